#!/bin/sh
# WavPack encoding and decoding through sorvin-pipe against the wavpack and wvunpack tools, which call the
# same library in the same mode (fast, lossless, joint stereo left to the library, no tags, no correction
# file), on SECONDS of music-like stereo at BITS bits (16 or 24) in memory (tmpfs). Prints the best of RUNS
# alternated pairs and the ratios sorvin-pipe / tool (aim: wall <= 1.02) with the load, and, where valgrind
# is installed, the instructions of both on the first 30 s (they do not depend on the load). Not run by ctest.
# Usage: bench/codecs/wavpack_vs_wavpack.sh [BUILD_DIR] [SECONDS] [RUNS] [BITS]
set -eu
. "$(dirname "$0")/../timing.sh"
pipe_bench 300 "$@"
echo "WavPack encode, $seconds s of $bits-bit stereo:"
pairs sorvin-pipe "$pipe convert $work/in.wav $work/ours.wv --set CompressionLevel=wvclFast" \
  wavpack "wavpack -q -y -f $work/in.wav -o $work/tool.wv"
echo "WavPack decode:"
pairs sorvin-pipe "$pipe convert $work/tool.wv $work/ours.wav" wvunpack "wvunpack -q -y $work/tool.wv -o $work/tool.wav"
same_pcm "$work/in.wav" "$work/ours.wav" "$work/tool.wav"
wvunpack -q -v "$work/ours.wv"

music_input "$work/short.wav" 30 "$bits"
wavpack -q -y -f "$work/short.wav" -o "$work/short.wv"
echo "Instructions, 30 s:"
instructions encode "$pipe convert $work/short.wav $work/ours_short.wv --set CompressionLevel=wvclFast" \
  wavpack "wavpack -q -y -f $work/short.wav -o $work/tool_short.wv"
instructions decode "$pipe convert $work/short.wv $work/ours_short.wav" \
  wvunpack "wvunpack -q -y $work/short.wv -o $work/tool_short.wav"
