#!/usr/bin/env bash
# Times image builds with sorvin-iso against copying the same tree and against the peer image builders.
#
#   bench/burner/image_build_bench.sh [SORVIN_ISO] [WORK_DIR]
#
# SORVIN_ISO defaults to build/default/tools/sorvin-iso/sorvin-iso; WORK_DIR (default: a new folder below
# /var/tmp) needs about 7 GB free. Trees: 400 files of 5 MB, 20,000 files of 4 KB, and a flat folder of
# 50,000 small files. Every run ends with sync so that writes still in the page cache count; the sources are
# read once before timing so every tool starts from a warm cache; each time is the best of BENCH_RUNS runs
# (default 3), as the disk is shared. Not registered in ctest.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
sorvin_iso=${1:-$here/build/default/tools/sorvin-iso/sorvin-iso}
work=${2:-$(mktemp -d /var/tmp/sorvin-bench-XXXXXX)}
[ -x "$sorvin_iso" ] || { echo "no sorvin-iso at $sorvin_iso (build the target first)" >&2; exit 2; }
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

. "$here/bench/burner/bench_trees.sh"

runs=${BENCH_RUNS:-3}

seconds() {  # runs "$@" then sync, $runs times (output removed in between); prints the best time in seconds
  local best="" start end took out
  for _ in $(seq "$runs"); do
    sync
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1 || { echo "FAILED: $*" >&2; return 1; }
    sync
    end=$(date +%s.%N)
    took=$(python3 -c "print('%.3f' % ($end - $start))")
    best=$(python3 -c "print(min(float('$took'), float('${best:-1e9}')))")
    for out in "$work/out" "$work/x.iso" "$work/g.iso" "$work/s.iso" "$work/f.iso"; do rm -rf "$out"; done
  done
  echo "$best"
}

ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }

bench_tree() {  # label folder
  local label=$1 src=$2 out=$work/out
  find "$src" -type f -exec cat {} + > /dev/null
  local t_cp t_xorriso t_geniso t_sorvin t_sorvin_udf
  rm -rf "$out"
  t_cp=$(seconds cp -r --reflink=never "$src" "$out")
  t_xorriso=$(seconds xorriso -as mkisofs -J -o "$work/x.iso" "$src")
  t_geniso=$(seconds genisoimage -J -udf -o "$work/g.iso" "$src")
  t_sorvin=$(seconds "$sorvin_iso" build "$work/s.iso" "$src")
  t_sorvin_udf=$(seconds "$sorvin_iso" build "$work/s.iso" --udf "$src")
  echo "== $label"
  printf '  %-34s %8ss\n' "cp -r --reflink=never" "$t_cp" \
    "xorriso -as mkisofs -J" "$t_xorriso" "genisoimage -J -udf" "$t_geniso" \
    "sorvin-iso (Joliet)" "$t_sorvin" "sorvin-iso --udf (Joliet + UDF)" "$t_sorvin_udf"
  echo "  sorvin-iso / cp:                 $(ratio "$t_sorvin" "$t_cp")  (aim: 1.1 or less for large files)"
  echo "  sorvin-iso / xorriso:            $(ratio "$t_sorvin" "$t_xorriso")"
  echo "  sorvin-iso --udf / genisoimage:  $(ratio "$t_sorvin_udf" "$t_geniso")  (aim: 1.0 or less)"
}

echo "making trees in $work ..."
make_flat_tree "$work/large" 400 $((5 * 1048576)) 0
make_flat_tree "$work/small" 20000 4096
make_flat_tree "$work/flat" 50000 100 0  # one folder of 50,000 entries

bench_tree "400 files of 5 MB" "$work/large"
bench_tree "20,000 files of 4 KB" "$work/small"
t_flat=$(seconds "$sorvin_iso" build "$work/f.iso" --udf "$work/flat")
echo "== flat folder of 50,000 files: sorvin-iso --udf ${t_flat}s (aim: seconds, no quadratic steps)"
