#!/bin/bash
# A FLAC entry whose decoded audio passes 4 GiB, played in the window (decoded_past_4gib.py), in a private
# sound server of its own. Not run by ctest. Usage: bench/playback/decoded_past_4gib.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=${1:-$source_dir/build/default}
program="$build/src/ui/qt/sorvin"
pipe="$build/tools/sorvin-pipe/sorvin-pipe"
[ -x "$program" ] && [ -x "$pipe" ] || { echo "build sorvin and sorvin-pipe first ($build)" >&2; exit 2; }
source "$source_dir/scripts/sound-server.sh"
sound_server_start
trap sound_server_stop EXIT
/usr/bin/python3 "$here/decoded_past_4gib.py" "$program" "$pipe" "$source_dir"
