#!/bin/sh
# Times `sorvin-chain eq` against `sox IN OUT fir TAPS` with the same taps (the window's ten bands with a few
# bars moved, at 44.1 kHz) on one stereo 44.1 kHz file of MINUTES minutes in memory (tmpfs), at each order
# of ORDERS: the default 41 (the direct form) and orders the block convolution takes, up to 1000 (1001
# taps, the top of the design range). Both filter every sample in double precision with the same taps
# (sox by FFT convolution at every order). Prints per order the best of RUNS alternated pairs and the ratios
# sorvin-chain / sox, then one line per order: the ratios (aim: wall <= 0.5 at 41 and <= 1.0 at every
# order), our CPU milliseconds per second of audio and the load average (1 minute) before and after.
# Not run by ctest. Usage: bench/chain/eq_vs_sox_fir.sh [BUILD_DIR] [MINUTES] [RUNS] [ORDERS]
set -eu
build=${1:-build/default}
minutes=${2:-10}
runs=${3:-5}
orders=${4:-41 200 500 1000}
. "$(dirname "$0")/../timing.sh"
bench_setup "$build" sorvin-chain

seconds=$((minutes * 60))
music_input "$work/in.wav" "$seconds"
bars="--band 62.5=20 --band 1000=45 --band 8000=10"
for order in $orders; do
  bands="$bars --order $order"
  "$tool" taps --rate 44100 $bands >"$work/taps.txt"
  echo "ten-band equaliser, order $order ($(wc -l <"$work/taps.txt") taps), $seconds s of 16-bit stereo:"
  pairs sorvin-chain "$tool eq $work/in.wav $work/ours.wav $bands" sox "sox -D $work/in.wav $work/sox.wav fir $work/taps.txt" |
    tee "$work/figures.txt"
  awk -v order="$order" -v s="$seconds" '
    $1 == "sorvin-chain" && $2 == "wall" { cpu_ms = $6 * 1000 / s }
    $2 == "/" && $3 == "sox" { wall = $10; cpu = $12 }
    /load average/ { gsub(/[(),]/, ""); before = $3; after = $10 }
    END { printf "order %5s: wall %s  cpu %s  (%.2f ms of CPU per second of audio)  load %s -> %s\n", order, wall, cpu, cpu_ms, before, after }
  ' "$work/figures.txt" >>"$work/summary.txt"
done
echo "sorvin-chain / sox:"
cat "$work/summary.txt"
