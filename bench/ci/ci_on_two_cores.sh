#!/usr/bin/env bash
# The whole CI (`bash .ci/run`: build, ctest, sound tests, TSan stage, fuzz stage) on two cores
# (`taskset -c 0,1`), from a clean clone of the current commit, as a machine without a warm build would
# run it. Prints the wall time in minutes against the aim of 40 (and the CPU time). Takes the better part of
# an hour and both cores: run it on a quiet machine. Not run by ctest.
#
#   bench/ci/ci_on_two_cores.sh [WORK_DIR]
#
# WORK_DIR (default: a new folder below /var/tmp) needs room for a full build of every preset; it is removed
# afterwards. ccache is left as it is: a persistent cache is part of the setting measured (CCACHE_DISABLE=1
# measures a machine without one). Each stage's wall and CPU time is printed after the total.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-$(mktemp -d /var/tmp/sorvin-ci-bench-XXXXXX)}
trap 'rm -rf "$work"' EXIT
git clone --quiet --no-hardlinks "$here" "$work/clone"
cd "$work/clone"
git checkout --quiet "$(git -C "$here" rev-parse HEAD)"
start=$(date +%s.%N)
status=0
/usr/bin/time -f '%U %S' -o "$work/cpu.txt" taskset -c 0,1 bash .ci/run > "$work/ci.log" 2>&1 || status=$?
end=$(date +%s.%N)
echo "taskset -c 0,1 bash .ci/run: status $status, $(echo "($end - $start) / 60" | bc -l | cut -c1-5) min wall" \
  "(aim <= 40), $(awk '{ printf "%.0f", $1 + $2 }' "$work/cpu.txt") s of CPU"
grep '^stage ' "$work/ci.log" || true
[ "$status" = 0 ] || tail -40 "$work/ci.log"
exit "$status"
