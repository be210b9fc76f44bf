#!/bin/sh
# WAV to WAV through sorvin-pipe against cp, on a stereo file of MEGABYTES MB at BITS bits and RATE Hz in
# memory (tmpfs), as a user copies one. Prints the best of RUNS alternated pairs and the ratios
# sorvin-pipe / cp in wall and CPU time (aim: wall <= 1.05). The rows measured: 24-bit 96 kHz, and 16-bit
# 44.1 kHz on a 53 MB and a 200 MB file. Not run by ctest.
# Usage: bench/pipeline/wav_copy_vs_cp.sh [BUILD_DIR] [BITS] [RATE] [MEGABYTES] [RUNS]
set -eu
build=${1:-build/default}
bits=${2:-16}
rate=${3:-44100}
megabytes=${4:-200}
runs=${5:-5}
. "$(dirname "$0")/../timing.sh"
bench_setup "$build" sorvin-pipe
pipe=$tool

seconds=$(echo "$megabytes * 1000000 / ($rate * 2 * $bits / 8)" | bc)
sox -V1 -D -R -n -r "$rate" -c 2 -b "$bits" "$work/in.wav" synth "$seconds" whitenoise vol 0.4
echo "WAV -> WAV, $(stat -c %s "$work/in.wav") bytes, $bits-bit stereo at $rate Hz:"
# The outputs of the run before are deleted untimed, and the machine left 1.2 s before the next run: right
# after a delete of this size the freed pages wait on the deleting processor's free lists, and a program that
# starts on it next copies faster than one whose copy runs on a worker thread elsewhere (pairs.py --settle).
# Both copies run on the same processor, the last one (pairs.py --cpu): a virtual machine's processors copy
# at speeds further apart than the two programs.
pairs sorvin-pipe "$pipe convert $work/in.wav $work/pipe.wav" cp "cp $work/in.wav $work/cp.wav" \
  --prep "rm -f $work/pipe.wav $work/cp.wav" --settle 1.2 --cpu $(($(nproc) - 1))
"$pipe" convert "$work/in.wav" "$work/pipe.wav" > /dev/null  # the runs' outputs are gone: one more to check
same_pcm "$work/in.wav" "$work/pipe.wav"
