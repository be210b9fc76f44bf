#!/usr/bin/env bash
# One ThreadSanitizer test run many times, each run a process of its own as the CI stage runs it, several at
# once so that they load the machine as the stage does: a race that shows once in a hundred runs fails here.
# CI runs every TSan test once and never again (scripts/test.sh). Not run by ctest.
#
#   bench/ci/tsan_repeat.sh [TEST] [RUNS] [AT_ONCE]
#
# TEST is a ctest test name of the tsan preset (default: the held-pulls test of the playback chain), RUNS the
# number of runs (200), AT_ONCE how many run side by side (4). Build the preset first:
#   cmake --preset tsan && cmake --build --preset tsan -j 4 --target tsan_tests
# SORVIN_REPEAT_BUILD=build/default runs a test of that build instead (any test, without TSan).
# Prints "N passed, M failed" and the output of the first failed run; exits 1 when any run failed.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
test_name=${1:-ChainDevices.HeldPullsLetAMutedStartBeUnmutedWithoutSilenceAhead}
runs=${2:-200}
at_once=${3:-4}
build=${SORVIN_REPEAT_BUILD:-$here/build/tsan}

# The test's command line and folder, as ctest would run it.
command_json=$(ctest --test-dir "$build" -R "^${test_name//./\\.}\$" --show-only=json-v1)
mapfile -t command < <(/usr/bin/python3 -c '
import json, sys
tests = json.load(sys.stdin)["tests"]
if len(tests) != 1:
    sys.exit("no single test of that name in the tsan build")
for word in tests[0]["command"]:
    print(word)
' <<<"$command_json")
workdir=$(/usr/bin/python3 -c '
import json, sys
for p in json.load(sys.stdin)["tests"][0].get("properties", []):
    if p["name"] == "WORKING_DIRECTORY":
        print(p["value"])
' <<<"$command_json")

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" QT_QPA_PLATFORM=offscreen
run_one() {
  local index=$1
  if (cd "${workdir:-.}" && timeout 300 "${command[@]}") >"$logs/$index.log" 2>&1; then
    rm "$logs/$index.log"
  fi
}
start=$(date +%s.%N)
for ((worker = 0; worker < at_once; worker++)); do
  (
    for ((index = worker; index < runs; index += at_once)); do run_one "$index"; done
  ) &
done
wait
end=$(date +%s.%N)
failed=$(find "$logs" -name '*.log' | wc -l)
echo "$test_name ($build), $runs runs, $at_once at once, $(echo "$end - $start" | bc -l | cut -c1-6) s:"
echo "$((runs - failed)) passed, $failed failed"
if [[ $failed != 0 ]]; then
  first=$(find "$logs" -name '*.log' | sort -V | head -n 1)
  echo "the first failed run ($first):"
  tail -n 40 "$first"
  exit 1
fi
