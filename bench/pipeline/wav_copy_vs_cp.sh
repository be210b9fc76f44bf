#!/bin/sh
# WAV to WAV through sorvin-pipe against cp, on a white-noise file of MEGABYTES MB with CHANNELS channels of
# BITS bits at RATE Hz made by sox, in memory (PLACE memory: tmpfs) or on disk (PLACE disk: see timing.sh), as
# a user copies one. The samples pass unchanged, so sorvin-pipe copies them inside the system as cp does.
# Prints where the samples start in both files (an input and an output whose samples start at different
# places within a page make the system copy every page from two), the best of RUNS alternated pairs and the
# ratios sorvin-pipe / cp in wall and CPU time, with the load. bench/pipeline/wav_copy_rows.sh runs the rows
# of bench/README.md. Not run by ctest.
# Usage: bench/pipeline/wav_copy_vs_cp.sh [BUILD_DIR] [BITS] [RATE] [MEGABYTES] [RUNS] [CHANNELS] [PLACE]
set -eu
build=${1:-build/default}
bits=${2:-16}
rate=${3:-44100}
megabytes=${4:-200}
runs=${5:-5}
channels=${6:-2}
place=${7:-memory}
. "$(dirname "$0")/../timing.sh"
bench_setup "$build" sorvin-pipe "$place"
pipe=$tool

seconds=$(echo "$megabytes * 1000000 / ($rate * $channels * $bits / 8)" | bc)
sox -V1 -D -R -n -r "$rate" -c "$channels" -b "$bits" "$work/in.wav" synth "$seconds" whitenoise vol 0.4
"$pipe" convert "$work/in.wav" "$work/pipe.wav" > /dev/null
# The offset of the first sample: the "data" chunk's id plus 8.
data_offset() {
  /usr/bin/python3 -c 'import sys; b = open(sys.argv[1], "rb").read(4096); print(b.find(b"data") + 8)' "$1"
}
echo "WAV -> WAV ($place), $(stat -c %s "$work/in.wav") bytes, $bits-bit, $channels channels at $rate Hz;" \
  "samples at byte $(data_offset "$work/in.wav") in, $(data_offset "$work/pipe.wav") out:"
same_pcm "$work/in.wav" "$work/pipe.wav"
# The outputs of the run before are deleted untimed, and the machine left 1.2 s before the next run: right
# after a delete of this size the freed pages wait on the deleting processor's free lists, and a program that
# starts on it next copies faster than one whose copy runs on a worker thread elsewhere (pairs.py --settle).
# Both copies run on the same processor, the last one (pairs.py --cpu): a virtual machine's processors copy
# at speeds further apart than the two programs.
pairs sorvin-pipe "$pipe convert $work/in.wav $work/pipe.wav" cp "cp $work/in.wav $work/cp.wav" \
  --prep "rm -f $work/pipe.wav $work/cp.wav" --settle 1.2 --cpu $(($(nproc) - 1))
