#!/bin/sh
# Musepack encoding through sorvin-pipe (which runs mpcenc with the PCM on a pipe) against mpcenc on the
# file, at the same quality (5, the writer's default), and decoding through sorvin-pipe (libmpcdec) against
# mpcdec, on SECONDS of music-like 16-bit stereo in memory (tmpfs). Prints the best of RUNS alternated pairs
# and the ratios sorvin-pipe / tool (aim: wall <= 1.02). Not run by ctest.
# Usage: bench/codecs/musepack_vs_mpc.sh [BUILD_DIR] [SECONDS] [RUNS]
set -eu
build=${1:-build/default}
seconds=${2:-120}
runs=${3:-5}
pipe="$build/tools/sorvin-pipe/sorvin-pipe"
[ -x "$pipe" ] || { echo "no $pipe (build sorvin-pipe first)" >&2; exit 2; }
work=$(mktemp -d /dev/shm/sorvin-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/../timing.sh"

music_input "$work/in.wav" "$seconds"
echo "Musepack encode, $seconds s of 16-bit stereo, quality 5:"
pairs sorvin-pipe "$pipe convert $work/in.wav $work/ours.mpc --set Quality=5" \
  mpcenc "mpcenc --silent --overwrite --quality 5 $work/in.wav $work/tool.mpc"
echo "Musepack decode:"
pairs sorvin-pipe "$pipe convert $work/tool.mpc $work/ours.wav" mpcdec "mpcdec $work/tool.mpc $work/tool.wav"
same_pcm "$work/ours.wav" "$work/tool.wav"
