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

make_tree() {  # folder count size_bytes
  local dir=$1 count=$2 size=$3
  mkdir -p "$dir"
  python3 - "$dir" "$count" "$size" <<'PY'
import os, sys
folder, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
block = os.urandom(min(size, 1 << 20)) if size else b""
for i in range(count):
    sub = os.path.join(folder, "d%03d" % (i // 1000)) if count > 5000 else folder
    os.makedirs(sub, exist_ok=True)
    with open(os.path.join(sub, "file %05d.bin" % i), "wb") as f:
        left = size
        while left > 0:
            f.write(block[: min(left, len(block))])
            left -= len(block)
PY
}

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
make_tree "$work/large" 400 $((5 * 1048576))
make_tree "$work/small" 20000 4096
make_tree "$work/flat" 50000 100
# The flat tree must be one folder of 50,000 entries.
python3 - "$work/flat" <<'PY'
import os, sys, shutil
root = sys.argv[1]
for sub in sorted(os.listdir(root)):
    path = os.path.join(root, sub)
    if os.path.isdir(path):
        for name in os.listdir(path):
            os.rename(os.path.join(path, name), os.path.join(root, sub + " " + name))
        os.rmdir(path)
PY

bench_tree "400 files of 5 MB" "$work/large"
bench_tree "20,000 files of 4 KB" "$work/small"
t_flat=$(seconds "$sorvin_iso" build "$work/f.iso" --udf "$work/flat")
echo "== flat folder of 50,000 files: sorvin-iso --udf ${t_flat}s (aim: seconds, no quadratic steps)"
