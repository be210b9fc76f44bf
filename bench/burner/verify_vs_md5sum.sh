#!/usr/bin/env bash
# Times sorvin-drive verify of a burnt disc (the emulated recorder of a virtual drive, no command delay)
# against md5sum of the sources, in RUNS alternated pairs; prints the best figures and the ratios
# verify / md5sum (aim: wall <= 1.0; verifying reads the disc and the sources, md5sum only the sources).
#
#   bench/burner/verify_vs_md5sum.sh [BUILD_DIR] [RUNS] [WORK_DIR]
#
# BUILD_DIR defaults to build/default; WORK_DIR (default: a new folder below /var/tmp) needs about 2.2 GB
# free. The tree: 200 files of 5 MB and 2,000 files of 16 KB, burnt once onto a BD-R; the disc and the
# sources are read once before timing, so both sides read from the page cache. Not run by ctest.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build/default}
runs=${2:-5}
work=${3:-$(mktemp -d /var/tmp/sorvin-verify-bench-XXXXXX)}
iso=$build/tools/sorvin-iso/sorvin-iso
drive=$build/tools/sorvin-drive/sorvin-drive
[ -x "$iso" ] && [ -x "$drive" ] || { echo "build sorvin-iso and sorvin-drive first" >&2; exit 2; }
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
. "$here/bench/burner/bench_trees.sh"

make_burn_tree "$work/src"
export SORVIN_VIRTUAL_DRIVES=$work/drives
mkdir -p "$work/drives/d0"
echo mtBDR > "$work/drives/d0/medium"
echo background_polls=0 > "$work/drives/d0/faults"
"$iso" burn 0 "$work/src" > /dev/null
cat "$work/drives/d0/medium.data" > /dev/null
find "$work/src" -type f -exec cat {} + > /dev/null
# Only the sources of the run that made the disc are on it: check that verify passes before timing it.
"$drive" verify 0 "$work/src" > /dev/null || { echo "verify of the fresh disc failed" >&2; exit 1; }

echo "verify of 200 files of 5 MB and 2,000 of 16 KB ($(du -sm "$work/src" | cut -f1) MB):"
python3 "$here/bench/pairs.py" --runs "$runs" "sorvin-drive verify" "$drive verify 0 $work/src" \
  "md5sum of the sources" "find $work/src -type f -exec md5sum {} + > /dev/null"
