#!/bin/bash
# How soon each playback route pauses and resumes (pause_latency.py), in a private sound server of its
# own. Not run by ctest. Usage: bench/playback/pause_latency.sh [BUILD_DIR] [RUNS] [ROUTE...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=${1:-$source_dir/build/default}
runs=${2:-2}
shift $(( $# > 2 ? 2 : $# ))
program="$build/src/ui/qt/sorvin"
pipe="$build/tools/sorvin-pipe/sorvin-pipe"
[ -x "$program" ] && [ -x "$pipe" ] || { echo "build sorvin and sorvin-pipe first ($build)" >&2; exit 2; }
source "$source_dir/scripts/sound-server.sh"
sound_server_start
trap sound_server_stop EXIT
/usr/bin/python3 "$here/pause_latency.py" "$program" "$pipe" "$source_dir" "$runs" "$@"
