#!/bin/sh
# Times our TrueAudio encoder and decoder against ffmpeg's tta encoder and decoder, and our Monkey's Audio
# decoding (FFmpeg's ape decoder behind our reader) against ffmpeg's, all through sorvin-pipe on the same
# file in memory (tmpfs), in RUNS alternated pairs. Prints the best figures and the ratios ours / ffmpeg in
# wall and CPU time (aim for TrueAudio decoding: wall <= 0.8; a wall ratio far above the CPU ratio means the
# run waits), and our level-2000 APE encoding for reference. Not run by ctest.
# Usage: bench/codecs/tta_ape_vs_ffmpeg.sh [BUILD_DIR] [SECONDS] [RUNS]
set -eu
. "$(dirname "$0")/../timing.sh"
pipe_bench 120 "$@"
echo "input: $seconds s of 16-bit stereo"
echo "TTA decode:"
ffmpeg -v error -y -i "$work/in.wav" -c:a tta "$work/ffmpeg.tta"
pairs sorvin-pipe "$pipe convert $work/ffmpeg.tta $work/ours_tta.wav" ffmpeg "ffmpeg -v error -y -i $work/ffmpeg.tta $work/ffmpeg_tta.wav"
echo "TTA encode:"
pairs sorvin-pipe "$pipe convert $work/in.wav $work/ours.tta" ffmpeg "ffmpeg -v error -y -i $work/in.wav -c:a tta $work/ffmpeg.tta"
echo "APE decode (level 2000, our encoder):"
"$pipe" convert "$work/in.wav" "$work/ours.ape" --set CompressionLevel=2000 >/dev/null
pairs sorvin-pipe "$pipe convert $work/ours.ape $work/ours_ape.wav" ffmpeg "ffmpeg -v error -y -i $work/ours.ape $work/ffmpeg_ape.wav"
echo "APE encode (level 2000) against ffmpeg decoding it:"
pairs sorvin-pipe "$pipe convert $work/in.wav $work/ours.ape --set CompressionLevel=2000" ffmpeg "ffmpeg -v error -y -i $work/ours.ape $work/ffmpeg_ape.wav"
same_pcm "$work/in.wav" "$work/ours_tta.wav" "$work/ffmpeg_tta.wav" "$work/ours_ape.wav" "$work/ffmpeg_ape.wav"
