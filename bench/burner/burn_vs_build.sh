#!/usr/bin/env bash
# Times a burn to a virtual drive (the emulated recorder, no command delay, no busy polls) against building
# the image of the same tree, in RUNS alternated pairs; prints the best wall and CPU time and peak memory of
# each, the ratios burn / build and the load average before and after (aim: wall <= 1.5).
#
#   bench/burner/burn_vs_build.sh [BUILD_DIR | SORVIN_ISO] [ROW] [RUNS] [WORK_DIR]
#
# ROW: bd  - 40 files of 5 MB onto a BD-R (the default)
#      dvd - 2,000 files of 100 KB in two folders onto a DVD+R
# The disc is blank and the image absent before every run; both write to WORK_DIR (default: a new folder
# below /var/tmp, on disk), so the disc's data file and the image land on the same file system. With SYNC=1
# each run's time includes a sync (the writes still in the page cache). The sources are read once before
# timing. Not run by ctest.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/bench/burner/bench_trees.sh"
row=${2:-bd}
runs=${3:-5}
iso_bench_setup "${1:-$here/build/default}" "${4:-}" sorvin-burn-build

case $row in
  bd) medium=mtBDR; make_flat_tree "$work/src" 40 $((5 * 1048576)) 0; what="40 files of 5 MB to a BD-R" ;;
  dvd) medium=mtDVDPLUSR; make_flat_tree "$work/src" 2000 102400; what="2,000 files of 100 KB to a DVD+R" ;;
  *) echo "ROW is bd or dvd" >&2; exit 2 ;;
esac
read_once "$work/src"

drive=$work/drives/d0
mkdir -p "$drive"
echo "$medium" > "$drive/medium"
echo background_polls=0 > "$drive/faults"
export SORVIN_VIRTUAL_DRIVES=$work/drives

echo "burn of $what ($(du -sm "$work/src" | cut -f1) MB) vs building its image, $(cat /proc/loadavg | cut -d' ' -f1-3) before:"
python3 "$here/bench/pairs.py" --runs "$runs" "${sync_option[@]}" \
  --prep "rm -f '$work/x.iso' '$drive/medium.data' '$drive/medium.layout'" \
  "burn" "'$iso' burn 0 '$work/src'" "build" "'$iso' build '$work/x.iso' '$work/src'"
