#!/bin/bash
# The MIDI library's pause and resume timed over PAUSES tries (midi_pause_bench.cpp), in a private sound
# server of its own. Not run by ctest. Usage: bench/playback/midi_pause_bench.sh [BUILD_DIR] [PAUSES] [PAUSE_MS] [PLAY_MS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=${1:-$source_dir/build/default}
bench="$build/bench/playback/midi_pause_bench"
[ -x "$bench" ] || { echo "build midi_pause_bench first ($build)" >&2; exit 2; }
source "$source_dir/scripts/sound-server.sh"
sound_server_start
trap sound_server_stop EXIT
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
"$bench" "${2:-20}" "${3:-1000}" "${4:-1400}" || status=$?
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
