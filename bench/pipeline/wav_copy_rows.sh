#!/bin/sh
# The WAV copy rows of bench/README.md, each against cp in one run of wav_copy_vs_cp.sh: 200 MB of 16-bit
# stereo at 44.1 kHz, 200 MB of 24-bit stereo at 96 kHz, 50 MB of 8-bit mono at 44.1 kHz and 200 MB of
# 24-bit six-channel audio at 48 kHz, in memory or on disk (PLACE, default both). Not run by ctest.
# Usage: bench/pipeline/wav_copy_rows.sh [BUILD_DIR] [RUNS] [PLACE]
set -eu
build=${1:-build/default}
runs=${2:-5}
here=$(dirname "$0")
for place in ${3:-memory disk}; do
  "$here/wav_copy_vs_cp.sh" "$build" 16 44100 200 "$runs" 2 "$place"
  "$here/wav_copy_vs_cp.sh" "$build" 24 96000 200 "$runs" 2 "$place"
  "$here/wav_copy_vs_cp.sh" "$build" 8 44100 50 "$runs" 1 "$place"
  "$here/wav_copy_vs_cp.sh" "$build" 24 48000 200 "$runs" 6 "$place"
done
