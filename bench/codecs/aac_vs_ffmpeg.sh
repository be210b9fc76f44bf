#!/bin/sh
# AAC decoding through sorvin-pipe (our MP4 reader and FAAD2) against ffmpeg writing a WAV file, for an M4A
# file and a raw ADTS stream made by ffmpeg's encoder at 192 kbit/s from SECONDS of music-like 16-bit
# stereo, in memory (tmpfs). Prints the best of RUNS alternated pairs and the ratios sorvin-pipe / ffmpeg
# (aim: wall <= 1.0 on an idle machine). Not run by ctest.
# Usage: bench/codecs/aac_vs_ffmpeg.sh [BUILD_DIR] [SECONDS] [RUNS]
set -eu
. "$(dirname "$0")/../timing.sh"
pipe_bench 300 "$@"
ffmpeg -v error -y -i "$work/in.wav" -c:a aac -b:a 192k "$work/in.m4a"
ffmpeg -v error -y -i "$work/in.wav" -c:a aac -b:a 192k -f adts "$work/in.aac"
for kind in m4a aac; do
  echo "$kind decode, $seconds s of 16-bit stereo:"
  pairs sorvin-pipe "$pipe convert $work/in.$kind $work/ours_$kind.wav" \
    ffmpeg "ffmpeg -v error -y -i $work/in.$kind $work/tool_$kind.wav"
done
