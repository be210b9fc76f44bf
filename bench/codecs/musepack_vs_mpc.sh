#!/bin/sh
# Musepack encoding through sorvin-pipe (which runs mpcenc with the PCM on a pipe) against mpcenc on the
# file, at the same quality (5, the writer's default), and decoding through sorvin-pipe (libmpcdec) against
# mpcdec, on SECONDS of music-like 16-bit stereo in memory (tmpfs). Prints the best of RUNS alternated pairs
# and the ratios sorvin-pipe / tool (aim: wall <= 1.02). Not run by ctest.
# Usage: bench/codecs/musepack_vs_mpc.sh [BUILD_DIR] [SECONDS] [RUNS]
set -eu
. "$(dirname "$0")/../timing.sh"
pipe_bench 120 "$@"
echo "Musepack encode, $seconds s of 16-bit stereo, quality 5:"
pairs sorvin-pipe "$pipe convert $work/in.wav $work/ours.mpc --set Quality=5" \
  mpcenc "mpcenc --silent --overwrite --quality 5 $work/in.wav $work/tool.mpc"
echo "Musepack decode:"
pairs sorvin-pipe "$pipe convert $work/tool.mpc $work/ours.wav" mpcdec "mpcdec $work/tool.mpc $work/tool.wav"
# The two round the decoder's floating-point samples each their own way: the lengths must agree.
echo "samples: sorvin-pipe $(soxi -s "$work/ours.wav"), mpcdec $(soxi -s "$work/tool.wav")"
