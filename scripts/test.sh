#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Sorvin and runs every test:
# the unit and integration tests (ctest), the thread tests under ThreadSanitizer,
# and each fuzz target under libFuzzer for a short time.
# Each stage prints its wall and CPU time ("stage NAME: ..."); docs/architecture.md lists the stages, their
# usual times and the switches (SORVIN_SKIP_TSAN, SORVIN_SKIP_FUZZ, SORVIN_FUZZ_SECONDS).
set -euo pipefail
cd "$(dirname "$0")/.."

as_root() { if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi; }
as_root bash scripts/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1

# stage NAME COMMAND...: runs the command and prints the wall and CPU time it and its children took.
stage_format() { echo "stage $1: %e s wall, %U s user + %S s system"; }
stage() {
  local name=$1
  shift
  /usr/bin/time -f "$(stage_format "$name")" "$@"
}

# On CI (a fresh machine, nothing kept) the builds carry line tables only: failures still show file and line
# in sanitizer reports and backtraces, and compiling and linking cost much less than with full debug
# information. A developer's build keeps the presets' full debug information. Nor is a compiler cache of use
# there: an empty cache only adds its look-ups, and without it the tests share a precompiled header
# (cmake/SorvinPrecompiledHeaders.cmake).
config_args=()
if [[ "${CI:-}" == true ]]; then
  export CCACHE_DISABLE=1
  config_args=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
fi

stage "configure" cmake --preset default "${config_args[@]}" >/dev/null
stage "build" cmake --build --preset default -j "$jobs"
# The tests that play and record use a private sound server (scripts/sound-server.sh).
source scripts/sound-server.sh
sound_server_start
trap sound_server_stop EXIT

# ctest_stage NAME LOG CTEST-ARGUMENTS...: runs ctest as the stage NAME, its output kept in LOG too. After it
# (passed or not) it names every test that failed and then passed on a retry: a retry keeps a real-time
# test that missed its time on a loaded machine from failing the run, and it must not hide a test that
# fails now and then.
ctest_stage() {
  local name=$1 log=$2 status=0
  shift 2
  stage "$name" ctest --output-log "$log" "$@" || status=$?
  local retried
  retried=$(retried_tests "$log")
  if [[ -n $retried ]]; then
    echo "stage $name: these tests passed only on a retry:"
    sed 's/^/  /' <<<"$retried"
  fi
  return "$status"
}
# The tests of a ctest log that have a failed run and a passed one (ctest prints one line per run:
# "Test #N: NAME ....   Passed", "***Failed", "***Timeout", "***Exception: ..."; a skip is no failure).
retried_tests() {
  awk 'match($0, /Test +#[0-9]+: [^ ]+/) {
         split(substr($0, RSTART, RLENGTH), words, ": ")
         if ($0 ~ / Passed /) passed[words[2]] = 1
         else if ($0 !~ /\*\*\*Skipped/) missed[words[2]] = 1
       }
       END { for (test in passed) if (test in missed) print test }' "$1" | sort
}

# Only the tests labelled "realtime" get more tries (two): those that play or record through the sound
# server and the window tests under Xvfb, whose timing a loaded machine can upset. Every other test, and
# every test under ThreadSanitizer, runs once: a failure is a failure. The real-time tests run after the
# others, each on a sound server of its own (scripts/with-sound-server.sh), as many at once as there are
# cores.
ctest_stage "tests" build/ctest-tests.log --test-dir build/default -j "$jobs" -LE realtime --output-on-failure \
  --timeout 900
# The real-time tests mostly wait in real time: the TSan build runs beside them at the lowest priority, so it
# takes only the CPU time they leave, in a process group of its own (ended with the script). Its output goes
# to build/tsan-build.log, shown if it fails.
tsan_build=""
if [[ "${SORVIN_SKIP_TSAN:-0}" != 1 ]]; then
  stage "tsan configure" cmake --preset tsan "${config_args[@]}" >/dev/null
  setsid -w /usr/bin/time -f "$(stage_format "tsan build")" -o build/tsan-build.time \
    nice -n 19 cmake --build --preset tsan -j "$jobs" --target tsan_tests >build/tsan-build.log 2>&1 &
  tsan_build=$!
  trap 'kill -- -"$tsan_build" 2>/dev/null || true; sound_server_stop' EXIT
fi
ctest_stage "real-time tests" build/ctest-realtime.log --test-dir build/default -j "$jobs" -L realtime \
  --output-on-failure --timeout 900 --repeat until-pass:3

if [[ -n $tsan_build ]]; then
  tsan_status=0
  wait "$tsan_build" || tsan_status=$?
  trap sound_server_stop EXIT
  cat build/tsan-build.time
  if [[ $tsan_status != 0 ]]; then
    tail -n 100 build/tsan-build.log
    echo "the TSan build failed (status $tsan_status)"
    exit 1
  fi
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    stage "tsan tests" ctest --test-dir build/tsan -L tsan -j "$jobs" --output-on-failure --timeout 900
fi

# One fuzz target for its time in its own work folder (a copy of its seed corpus); on a finding, the end of its
# log (the report and where the input was saved) is printed and the call fails.
fuzz_one() {
  local target=$1 name work status=0
  name=$(basename "$target")
  work=$(mktemp -d)
  [[ -d tests/fuzz/corpus/$name ]] && cp -r tests/fuzz/corpus/"$name"/. "$work"/
  "$target" -max_total_time="$SORVIN_FUZZ_SECONDS" -rss_limit_mb=2048 -max_len=65536 -print_final_stats=0 \
    "$work" >"$work.log" 2>&1 || status=$?
  if [[ $status != 0 ]]; then
    echo "fuzzing $name found a fault (status $status):"
    tail -n 60 "$work.log"
  else
    echo "fuzzed $name for ${SORVIN_FUZZ_SECONDS}s"
  fi
  rm -rf "$work" "$work.log"
  return "$status"
}

if [[ "${SORVIN_SKIP_FUZZ:-0}" != 1 ]]; then
  stage "fuzz configure" cmake --preset fuzz "${config_args[@]}" >/dev/null
  stage "fuzz build" cmake --build --preset fuzz -j "$jobs" --target fuzz_targets
  export SORVIN_FUZZ_SECONDS=${SORVIN_FUZZ_SECONDS:-20}
  # Undefined behaviour is a finding like a crash: the first report ends the target's run with the input saved.
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  export -f fuzz_one
  # Each target keeps its full time with a core to itself, as many at once as there are cores. Every target
  # runs even after another's finding; any finding fails the stage.
  find build/fuzz -name '*_fuzz' -type f -executable | sort |
    stage "fuzz run" xargs -P "$jobs" -I '{}' bash -c 'fuzz_one "$1"' _ '{}' ||
    { echo "the fuzz stage found faults (above)"; exit 1; }
fi
echo "all test stages passed"
