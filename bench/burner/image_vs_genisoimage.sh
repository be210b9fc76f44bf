#!/usr/bin/env bash
# Builds an image of COUNT files of SIZE bytes (1,000 to a folder) with sorvin-iso and with genisoimage, in
# RUNS alternated pairs, and prints the best wall time, CPU time and peak memory of each and the ratios
# sorvin-iso / genisoimage. MODE joliet compares `sorvin-iso build` with `genisoimage -J`, MODE udf
# `sorvin-iso build --udf` with `genisoimage -J -udf`. Every run ends with sync, so writes still in the
# page cache count; the sources are read once before timing. The rows measured:
#   image of 100,000 small files, peak memory:        image_vs_genisoimage.sh BUILD 100000 100 joliet
#   10,000 files of 4 KB with UDF, time and memory:   image_vs_genisoimage.sh BUILD 10000 4096 udf
# Aims: memory <= genisoimage's; with UDF also wall time <= 0.7 of genisoimage's.
#
#   bench/burner/image_vs_genisoimage.sh [BUILD_DIR] [COUNT] [SIZE] [MODE] [RUNS] [WORK_DIR]
#
# WORK_DIR defaults to a new folder below /var/tmp. Not run by ctest.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build/default}
count=${2:-100000}
size=${3:-100}
mode=${4:-joliet}
runs=${5:-5}
work=${6:-$(mktemp -d /var/tmp/sorvin-image-bench-XXXXXX)}
iso=$build/tools/sorvin-iso/sorvin-iso
[ -x "$iso" ] || { echo "no $iso (build sorvin-iso first)" >&2; exit 2; }
case $mode in
  joliet) ours="$iso build $work/s.iso $work/src" theirs="genisoimage -quiet -J -o $work/g.iso $work/src" ;;
  udf) ours="$iso build $work/s.iso --udf $work/src" theirs="genisoimage -quiet -J -udf -o $work/g.iso $work/src" ;;
  *) echo "MODE is joliet or udf" >&2; exit 2 ;;
esac
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
. "$here/bench/burner/bench_trees.sh"

make_flat_tree "$work/src" "$count" "$size"
find "$work/src" -type f -exec cat {} + > /dev/null
echo "image of $count files of $size bytes ($mode):"
python3 "$here/bench/pairs.py" --runs "$runs" --sync --prep "rm -f $work/s.iso $work/g.iso" \
  sorvin-iso "$ours" genisoimage "$theirs"
