#!/bin/sh
# Times WAV -> FLAC through sorvin-pipe against the flac tool with the same encoder settings (block size
# 1024, fixed predictors only: max LPC order 0, coefficient precision 0 = encoder's choice, residual
# partition order 0, mid-side stereo, no exhaustive search), and FLAC decoding through sorvin-pipe against
# `flac -d`. Prints each best-of-N time and the ratio reference / ours (1.0 = as fast; aim >= 0.9).
# Not run by ctest. Usage: bench/codecs/flac_vs_reference.sh [BUILD_DIR] [SECONDS] [RUNS]
set -eu
build=${1:-build}
seconds=${2:-120}
runs=${3:-5}
pipe="$build/tools/sorvin-pipe/sorvin-pipe"
[ -x "$pipe" ] || { echo "no $pipe (build sorvin-pipe first)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/../timing.sh"

music_input "$work/in.wav" "$seconds"

ours_encode=$(best "$pipe" convert "$work/in.wav" "$work/ours.flac" --set BlockSize=1024 --set CompressionLevel=-1 \
  --set MaxLPCOrder=0 --set QLPCoeffPrecision=0 --set QLPCoeffPrecisionSearch=false \
  --set MinResidualPartitionOrder=0 --set MaxResidualPartitionOrder=0 --set EnableMidSideStereo=true \
  --set EnableLooseMidSideStereo=false --set BestModelSearch=false)
tool_encode=$(best flac -s -f -b 1024 -m -l 0 -q 0 -r 0 --no-padding --no-seektable "$work/in.wav" -o "$work/tool.flac")
ours_decode=$(best "$pipe" convert "$work/tool.flac" "$work/ours.wav")
tool_decode=$(best flac -s -f -d "$work/tool.flac" -o "$work/tool.wav")

flac -s -t "$work/ours.flac"
cmp "$work/ours.wav" "$work/tool.wav" >/dev/null 2>&1 || \
  [ "$(sox "$work/ours.wav" -t raw - | md5sum)" = "$(sox "$work/tool.wav" -t raw - | md5sum)" ] || \
  { echo "decoded PCM differs" >&2; exit 1; }

printf 'input: %s s of 16-bit stereo, best of %s runs\n' "$seconds" "$runs"
printf 'encode  sorvin-pipe %6.3f s  flac   %6.3f s  ratio %.2f  (sizes %s / %s bytes)\n' "$ours_encode" "$tool_encode" \
  "$(echo "$tool_encode / $ours_encode" | bc -l)" "$(stat -c %s "$work/ours.flac")" "$(stat -c %s "$work/tool.flac")"
printf 'decode  sorvin-pipe %6.3f s  flac -d %6.3f s  ratio %.2f\n' "$ours_decode" "$tool_decode" \
  "$(echo "$tool_decode / $ours_decode" | bc -l)"
