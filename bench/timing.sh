# What the timing scripts share (source this file; best, pairs and music_input need $runs and $work):
#   bench_setup BUILD TOOL     $tool: TOOL of BUILD's tools folder (else the script ends, status 2); $work: a new
#                              folder in memory, removed when the script ends
#   pipe_bench SECONDS [BUILD_DIR] [SECONDS] [RUNS]
#                              the arguments of a sorvin-pipe bench (defaults: build/default, the first SECONDS,
#                              5 runs) into $build, $seconds and $runs; bench_setup of sorvin-pipe as $pipe; and
#                              $work/in.wav, music_input of $seconds
#   music_input FILE SECONDS   music-like input: independent noise and tones per channel, 16-bit stereo 44.1 kHz
#   best CMD...                the best wall time in seconds of running CMD $runs times
#   pairs ...                  two commands in alternated pairs, their best figures and ratios (below)
#   same_pcm FILE...           fails unless the files hold the same samples

bench_setup() {
  tool="$1/tools/$2/$2"
  [ -x "$tool" ] || { echo "no $tool (build $2 first)" >&2; exit 2; }
  work=$(mktemp -d /dev/shm/sorvin-bench-XXXXXX)
  trap 'rm -rf "$work"' EXIT
}

pipe_bench() {
  build=${2:-build/default}
  seconds=${3:-$1}
  runs=${4:-5}
  bench_setup "$build" sorvin-pipe
  pipe=$tool
  music_input "$work/in.wav" "$seconds"
}

music_input() {
  sox -D -R -n -r 44100 -c 2 -b 16 "$1" synth "$2" pinknoise sine 440 vol 0.4
}

best() {
  best_time=""
  i=0
  while [ "$i" -lt "$runs" ]; do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best_time" ] || [ "$(echo "$t < $best_time" | bc -l)" = 1 ]; then best_time=$t; fi
    i=$((i + 1))
  done
  echo "$best_time"
}

# pairs NAME_A SHELL_A NAME_B SHELL_B [pairs.py options]: the two commands timed in $runs alternated pairs
# (bench/pairs.py); prints both best figures and the ratios A / B of wall time, CPU time and peak memory.
bench_dir=$(cd "$(dirname "$0")/.." && pwd)
pairs() {
  name_a=$1 command_a=$2 name_b=$3 command_b=$4
  shift 4
  /usr/bin/python3 "$bench_dir/pairs.py" --runs "$runs" "$@" "$name_a" "$command_a" "$name_b" "$command_b"
}

# same_pcm FILE...: fails unless every file holds the same samples (the headers may differ).
same_pcm() {
  first=$(sox "$1" -t raw - | md5sum)
  for other in "$@"; do
    [ "$(sox "$other" -t raw - | md5sum)" = "$first" ] || { echo "$other: other samples than $1" >&2; return 1; }
  done
}
