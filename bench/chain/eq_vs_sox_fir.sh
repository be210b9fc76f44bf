#!/bin/sh
# Times `sorvin-chain eq` against `sox IN OUT fir TAPS` with the same taps (the window's ten bands with a few
# bars moved, 41 taps at 44.1 kHz) on one stereo 44.1 kHz file of MINUTES minutes in memory (tmpfs). Both
# filter every sample in double precision with the same 41 taps. Prints the best of RUNS alternated pairs,
# the ratios sorvin-chain / sox (aim: wall <= 0.5) and our CPU milliseconds per second of audio.
# Not run by ctest. Usage: bench/chain/eq_vs_sox_fir.sh [BUILD_DIR] [MINUTES] [RUNS]
set -eu
build=${1:-build/default}
minutes=${2:-10}
runs=${3:-5}
. "$(dirname "$0")/../timing.sh"
bench_setup "$build" sorvin-chain

seconds=$((minutes * 60))
music_input "$work/in.wav" "$seconds"
bands="--band 62.5=20 --band 1000=45 --band 8000=10"
"$tool" taps --rate 44100 $bands >"$work/taps.txt"
echo "ten-band equaliser, $seconds s of 16-bit stereo:"
pairs sorvin-chain "$tool eq $work/in.wav $work/ours.wav $bands" sox "sox -D $work/in.wav $work/sox.wav fir $work/taps.txt" |
  tee "$work/figures.txt"
awk -v s="$seconds" '$1 == "sorvin-chain" && $2 == "wall" { printf "  sorvin-chain CPU per second of audio: %.2f ms\n", $6 * 1000 / s }' "$work/figures.txt"
