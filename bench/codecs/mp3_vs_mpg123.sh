#!/bin/sh
# MP3 decoding through sorvin-pipe (libmpg123) against mpg123 writing a WAV file, on SECONDS of music-like
# 16-bit stereo encoded by lame at VBR quality 2, in memory (tmpfs). Prints the best of RUNS alternated
# pairs and the ratios sorvin-pipe / mpg123 (aim: wall <= 1.02). Not run by ctest.
# Usage: bench/codecs/mp3_vs_mpg123.sh [BUILD_DIR] [SECONDS] [RUNS]
set -eu
. "$(dirname "$0")/../timing.sh"
pipe_bench 300 "$@"
lame --quiet -V 2 "$work/in.wav" "$work/in.mp3"
echo "MP3 VBR decode, $seconds s of 16-bit stereo:"
pairs sorvin-pipe "$pipe convert $work/in.mp3 $work/ours.wav" mpg123 "mpg123 -q -w $work/tool.wav $work/in.mp3"
echo "samples: sorvin-pipe $(soxi -s "$work/ours.wav"), mpg123 $(soxi -s "$work/tool.wav")"
