#!/usr/bin/env bash
# with-sound-server.sh COMMAND [ARG]...: runs one test on a private sound server of its own
# (scripts/sound-server.sh), started before and stopped after it, so that sound tests can run side by side
# without hearing each other. Exits with the test's status. Listing a GoogleTest program's tests
# (--gtest_list_tests, at build time) needs no server; without pulseaudio installed the test runs as it is
# (and skips, as outside the test script).
set -uo pipefail
for arg in "$@"; do
  [[ $arg == --gtest_list_tests ]] && exec "$@"
done
command -v pulseaudio >/dev/null || exec "$@"
source "$(dirname "$0")/sound-server.sh"
sound_server_start child || exit 1
trap sound_server_stop EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
"$@"
