#!/usr/bin/env bash
# Times a burn to the emulated recorder (no command delay, no busy polls) against sorvin-iso build of the
# same tree; prints the ratio. (Verifying the disc: verify_vs_md5sum.sh.)
#
#   bench/burner/disc_burn_bench.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR defaults to build/default; WORK_DIR (default: a new folder below /var/tmp) needs about 3 GB free.
# The tree: 200 files of 5 MB and 2,000 files of 16 KB. The disc is a BD-R (room for the tree), blank for
# every run. Sources are read once before timing; each time is the best of BENCH_RUNS runs (default 3).
# Aim: burn <= 1.5 x build. Not registered in ctest.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build/default}
work=${2:-$(mktemp -d /var/tmp/sorvin-burn-bench-XXXXXX)}
iso=$build/tools/sorvin-iso/sorvin-iso
[ -x "$iso" ] || { echo "build sorvin-iso first" >&2; exit 2; }
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

src=$work/src
. "$here/bench/burner/bench_trees.sh"
make_burn_tree "$src"
find "$src" -type f -exec cat {} + > /dev/null

export SORVIN_VIRTUAL_DRIVES=$work/drives
blank_disc() {
  rm -rf "$work/drives"
  mkdir -p "$work/drives/d0"
  echo mtBDR > "$work/drives/d0/medium"
  echo background_polls=0 > "$work/drives/d0/faults"
}

runs=${BENCH_RUNS:-3}
best() {  # prepare-command, then the timed command: best time in seconds (sync counted)
  local prep=$1; shift
  local best="" start end
  for _ in $(seq "$runs"); do
    $prep
    sync
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1 || { echo "FAILED: $*" >&2; return 1; }
    sync
    end=$(date +%s.%N)
    best=$(python3 -c "print('%.3f' % min($end - $start, ${best:-1e9}))")
  done
  echo "$best"
}
none() { rm -f "$work/x.iso"; }
ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }

t_build=$(best none "$iso" build "$work/x.iso" "$src")
t_burn=$(best blank_disc "$iso" burn 0 "$src")

echo "build   ${t_build}s"
echo "burn    ${t_burn}s   burn / build   = $(ratio "$t_burn" "$t_build")   (aim <= 1.5)"
