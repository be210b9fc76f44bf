#!/bin/sh
# Times our TrueAudio encoder and decoder against ffmpeg's tta encoder and decoder, and our Monkey's Audio
# decoding (FFmpeg's ape decoder behind our reader) and level-2000 encoding against ffmpeg's ape decoder,
# all through sorvin-pipe on the same file. Prints each best-of-N time and the ratio reference / ours
# (1.0 = as fast; we aim at 0.8, APE encoding at 0.5). Not run by ctest.
# Usage: bench/codecs/tta_ape_vs_ffmpeg.sh [BUILD_DIR] [SECONDS] [RUNS]
set -eu
build=${1:-build/default}
seconds=${2:-120}
runs=${3:-3}
pipe="$build/tools/sorvin-pipe/sorvin-pipe"
[ -x "$pipe" ] || { echo "no $pipe (build sorvin-pipe first)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/../timing.sh"

music_input "$work/in.wav" "$seconds"

ours_tta_encode=$(best "$pipe" convert "$work/in.wav" "$work/ours.tta")
ffmpeg_tta_encode=$(best ffmpeg -v error -y -i "$work/in.wav" -c:a tta "$work/ffmpeg.tta")
ours_tta_decode=$(best "$pipe" convert "$work/ffmpeg.tta" "$work/ours_tta.wav")
ffmpeg_tta_decode=$(best ffmpeg -v error -y -i "$work/ffmpeg.tta" "$work/ffmpeg_tta.wav")
ours_ape_encode=$(best "$pipe" convert "$work/in.wav" "$work/ours.ape" --set CompressionLevel=2000)
ours_ape_decode=$(best "$pipe" convert "$work/ours.ape" "$work/ours_ape.wav")
ffmpeg_ape_decode=$(best ffmpeg -v error -y -i "$work/ours.ape" "$work/ffmpeg_ape.wav")

for f in ours_tta ffmpeg_tta ours_ape ffmpeg_ape; do
  [ "$(sox "$work/$f.wav" -t raw - | md5sum)" = "$(sox "$work/in.wav" -t raw - | md5sum)" ] || { echo "$f.wav differs" >&2; exit 1; }
done

ratio() { echo "$1 / $2" | bc -l; }
printf 'input: %s s of 16-bit stereo, best of %s runs\n' "$seconds" "$runs"
printf 'TTA encode  ours %7.3f s  ffmpeg %7.3f s  ratio %.2f\n' "$ours_tta_encode" "$ffmpeg_tta_encode" "$(ratio "$ffmpeg_tta_encode" "$ours_tta_encode")"
printf 'TTA decode  ours %7.3f s  ffmpeg %7.3f s  ratio %.2f\n' "$ours_tta_decode" "$ffmpeg_tta_decode" "$(ratio "$ffmpeg_tta_decode" "$ours_tta_decode")"
printf 'APE decode  ours %7.3f s  ffmpeg %7.3f s  ratio %.2f\n' "$ours_ape_decode" "$ffmpeg_ape_decode" "$(ratio "$ffmpeg_ape_decode" "$ours_ape_decode")"
printf 'APE encode (level 2000) ours %7.3f s  against ffmpeg decoding %7.3f s  ratio %.2f\n' "$ours_ape_encode" "$ffmpeg_ape_decode" \
  "$(ratio "$ffmpeg_ape_decode" "$ours_ape_encode")"
