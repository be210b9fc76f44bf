#!/usr/bin/env bash
# Sorvin's window against Audacious's (window_bench.py): MODE start (start to the window shown), playlist
# (COUNT entries on the command line, to the window quiet) or idle (memory and threads once quiet), in RUNS
# alternated runs under Xvfb, with the private sound server and a virtual drive, inside a session bus of
# its own. Installs the Debian package audacious when it is absent (as root; otherwise Sorvin's figures
# alone are printed). Not run by ctest.
#
#   bench/app/window_vs_audacious.sh MODE [BUILD_DIR] [RUNS] [COUNT]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
mode=${1:?MODE is start, playlist or idle}
build=${2:-$here/build/default}
runs=${3:-5}
count=${4:-10000}
sorvin=$build/src/ui/qt/sorvin
[ -x "$sorvin" ] || { echo "no $sorvin (build the program first)" >&2; exit 2; }
if ! command -v audacious > /dev/null && [ "$(id -u)" = 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q audacious > /dev/null || echo "audacious could not be installed" >&2
fi
# shellcheck source=/dev/null
source "$here/scripts/sound-server.sh"
sound_server_start
trap sound_server_stop EXIT
dbus-run-session -- /usr/bin/python3 "$here/bench/app/window_bench.py" "$mode" "$sorvin" --runs "$runs" --count "$count"
