#!/usr/bin/env bash
# WAV to WAV through sorvin-pipe against cp, on a 200 MB file in memory (tmpfs), as a user copies one.
# Runs both in turns and compares the best CPU times (user + system: on a shared machine the wall time
# mostly measures the neighbours; noise only ever adds time, so the best of several rounds counts).
#   bench/pipeline/wav_copy_vs_cp.sh [BUILD_DIR] [ROUNDS]
# Prints the two best times and the pipe's speed as a fraction of cp's (aim: at least 0.9).
set -euo pipefail
build=${1:-build/default}
rounds=${2:-9}
pipe="$build/tools/sorvin-pipe/sorvin-pipe"
work=$(mktemp -d /dev/shm/sorvin-copy-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
sox -n -r 44100 -c 2 -b 16 "$work/in.wav" synth 1130 whitenoise 2>/dev/null
best() { sort -n | head -n 1; }
seconds() { /usr/bin/time -f '%U + %S' -o "$work/time.txt" "$@" >/dev/null; bc <<<"$(cat "$work/time.txt")"; }
cp_times=() pipe_times=()
for ((i = 0; i < rounds; ++i)); do
  rm -f "$work/cp.wav" "$work/pipe.wav"
  cp_times+=("$(seconds cp "$work/in.wav" "$work/cp.wav")")
  pipe_times+=("$(seconds "$pipe" convert "$work/in.wav" "$work/pipe.wav")")
done
cmp "$work/cp.wav" "$work/pipe.wav"
cp_best=$(printf '%s\n' "${cp_times[@]}" | best)
pipe_best=$(printf '%s\n' "${pipe_times[@]}" | best)
echo "bytes=$(stat -c %s "$work/in.wav") cpu: cp=${cp_best}s sorvin-pipe=${pipe_best}s"
echo "pipe/cp speed: $(echo "scale=2; $cp_best / $pipe_best" | bc)"
