#!/bin/sh
# Times `sorvin-chain eq` against `sox IN OUT fir TAPS` with the same taps (the window's ten bands with a few
# bars moved, 41 taps at 44.1 kHz) on one stereo 44.1 kHz file of MINUTES minutes. Prints the best-of-RUNS
# wall times, the ratio sox / ours (1.0 = as fast; aim >= 1.0), and our CPU milliseconds per second of
# audio (aim < 5). Both filter every sample in double precision with the same 41 taps; sox's fir effect
# runs a plain direct-form FIR as well, so the same taps are the same work.
# Not run by ctest. Usage: bench/chain/eq_vs_sox_fir.sh [BUILD_DIR] [MINUTES] [RUNS]
set -eu
build=${1:-build/default}
minutes=${2:-10}
runs=${3:-3}
tool="$build/tools/sorvin-chain/sorvin-chain"
[ -x "$tool" ] || { echo "no $tool (build sorvin-chain first)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/../timing.sh"

seconds=$((minutes * 60))
music_input "$work/in.wav" "$seconds"
bands="--band 62.5=20 --band 1000=45 --band 8000=10"
"$tool" taps --rate 44100 $bands >"$work/taps.txt"

ours=$(best "$tool" eq "$work/in.wav" "$work/ours.wav" $bands)
theirs=$(best sox -D "$work/in.wav" "$work/sox.wav" fir "$work/taps.txt")
# CPU time of one run of ours (user + system), from the shell's times.
cpu=$( { /usr/bin/time -f "%U %S" "$tool" eq "$work/in.wav" "$work/ours.wav" $bands >/dev/null; } 2>&1 | tail -1)
cpu_ms=$(echo "$cpu" | awk -v s="$seconds" '{ printf "%.2f", ($1 + $2) * 1000 / s }')
sox_cpu=$( { /usr/bin/time -f "%U %S" sox -D "$work/in.wav" "$work/sox.wav" fir "$work/taps.txt" >/dev/null; } 2>&1 | tail -1)
sox_cpu_ms=$(echo "$sox_cpu" | awk -v s="$seconds" '{ printf "%.2f", ($1 + $2) * 1000 / s }')
echo "sorvin-chain eq: ${ours} s   sox fir: ${theirs} s   ratio sox/ours: $(echo "$theirs / $ours" | bc -l | cut -c1-5)"
# On a busy machine wall times mostly measure the scheduler; the CPU times compare the work.
echo "CPU per second of audio: sorvin-chain eq ${cpu_ms} ms, sox fir ${sox_cpu_ms} ms"
