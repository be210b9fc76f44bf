#!/usr/bin/env bash
# Times sorvin-iso build of a tree of large files against cat of the same files into one file, in RUNS
# alternated pairs; prints the best wall and CPU time and peak memory of each, the ratios build / cat and
# the load average before and after (aim: wall <= 1.1).
#
#   bench/burner/image_vs_cat.sh [BUILD_DIR | SORVIN_ISO] [ROW] [RUNS] [WORK_DIR]
#
# ROW: 5mb   - 400 files of 5 MB (the default)
#      100mb - 20 files of 100 MB
# Both write into WORK_DIR (default: a new folder below /var/tmp, on disk), the output removed before every
# run; with SYNC=1 each run's time includes a sync. The sources are read once before timing. Not run by
# ctest.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/bench/burner/bench_trees.sh"
row=${2:-5mb}
runs=${3:-5}
iso_bench_setup "${1:-$here/build/default}" "${4:-}" sorvin-image-cat

case $row in
  5mb) make_flat_tree "$work/src" 400 $((5 * 1048576)) 0; what="400 files of 5 MB" ;;
  100mb) make_flat_tree "$work/src" 20 $((100 * 1048576)) 0; what="20 files of 100 MB" ;;
  *) echo "ROW is 5mb or 100mb" >&2; exit 2 ;;
esac
read_once "$work/src"

echo "image of $what ($(du -sm "$work/src" | cut -f1) MB) vs cat, $(cat /proc/loadavg | cut -d' ' -f1-3) before:"
python3 "$here/bench/pairs.py" --runs "$runs" "${sync_option[@]}" --prep "rm -f '$work/x.iso' '$work/x.cat'" \
  "sorvin-iso build" "'$iso' build '$work/x.iso' '$work/src'" \
  "cat" "cat '$work/src'/* > '$work/x.cat'"
