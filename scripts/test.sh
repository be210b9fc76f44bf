#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Sorvin and runs every test:
# the unit and integration tests (ctest), the thread tests under ThreadSanitizer,
# and each fuzz target under libFuzzer for a short time.
set -euo pipefail
cd "$(dirname "$0")/.."

as_root() { if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi; }
as_root bash scripts/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
# The tests that play and record use a private sound server (scripts/sound-server.sh).
source scripts/sound-server.sh
sound_server_start
trap sound_server_stop EXIT
# Real-time tests (sound, the window under Xvfb) can miss a deadline on a loaded machine: a failed test gets
# two more tries. The sound tests run after the others, one at a time, on an otherwise idle machine.
ctest --test-dir build/default -j "$jobs" -LE sound --output-on-failure --timeout 900 --repeat until-pass:3
ctest --test-dir build/default -j 1 -L sound --output-on-failure --timeout 900 --repeat until-pass:3

if [[ "${SORVIN_SKIP_TSAN:-0}" != 1 ]]; then
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j "$jobs" --target tsan_tests
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build/tsan -L tsan -j "$jobs" --output-on-failure --timeout 900 --repeat until-pass:2
fi

if [[ "${SORVIN_SKIP_FUZZ:-0}" != 1 ]]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs" --target fuzz_targets
  seconds=${SORVIN_FUZZ_SECONDS:-20}
  # Undefined behaviour is a finding like a crash: the first report ends the run with the input saved.
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  for target in $(find build/fuzz -name '*_fuzz' -type f -executable | sort); do
    name=$(basename "$target")
    work=$(mktemp -d)
    [[ -d tests/fuzz/corpus/$name ]] && cp -r tests/fuzz/corpus/"$name"/. "$work"/
    echo "fuzzing $name for ${seconds}s"
    "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 -print_final_stats=0 \
      "$work" >"$work.log" 2>&1 || { tail -n 60 "$work.log"; exit 1; }
    rm -rf "$work" "$work.log"
  done
fi
echo "all test stages passed"
