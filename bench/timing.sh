# What the timing scripts share (source this file; best, pairs and music_input need $runs and $work):
#   bench_setup BUILD TOOL [PLACE]
#                              $tool: TOOL of BUILD's tools folder (else the script ends, status 2); $work: a new
#                              folder, removed when the script ends: in memory (PLACE "memory", the default:
#                              /dev/shm) or on disk (PLACE "disk": $SORVIN_BENCH_DISK, else /var/tmp)
#   pipe_bench SECONDS [BUILD_DIR] [SECONDS] [RUNS] [BITS]
#                              the arguments of a sorvin-pipe bench (defaults: build/default, the first SECONDS,
#                              5 runs, 16 bits) into $build, $seconds, $runs and $bits; bench_setup of sorvin-pipe
#                              as $pipe; and $work/in.wav, music_input of $seconds at $bits
#   music_input FILE SECONDS [BITS]
#                              music-like input: independent noise and tones per channel, stereo 44.1 kHz, 16
#                              bits unless BITS says otherwise
#   best CMD...                the best wall time in seconds of running CMD $runs times
#   pairs ...                  two commands in alternated pairs, their best figures and ratios (below)
#   instructions NAME_A SHELL_A NAME_B SHELL_B
#                              the user-space instructions of each command (valgrind's callgrind, all threads
#                              and children) and their ratio A / B; counts do not depend on the machine's load
#   same_pcm FILE...           fails unless the files hold the same samples

bench_setup() {
  tool="$1/tools/$2/$2"
  [ -x "$tool" ] || { echo "no $tool (build $2 first)" >&2; exit 2; }
  case "${3:-memory}" in
    memory) parent=/dev/shm ;;
    disk) parent=${SORVIN_BENCH_DISK:-/var/tmp} ;;
    *) echo "PLACE is memory or disk, not $3" >&2; exit 2 ;;
  esac
  work=$(mktemp -d "$parent/sorvin-bench-XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

pipe_bench() {
  build=${2:-build/default}
  seconds=${3:-$1}
  runs=${4:-5}
  bits=${5:-16}
  bench_setup "$build" sorvin-pipe
  pipe=$tool
  music_input "$work/in.wav" "$seconds" "$bits"
}

music_input() {
  sox -D -R -n -r 44100 -c 2 -b "${3:-16}" "$1" synth "$2" pinknoise sine 440 vol 0.4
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

# instructions NAME_A SHELL_A NAME_B SHELL_B: callgrind's count of instructions ("I refs") of each command.
instructions() {
  command -v valgrind >/dev/null || { echo "  (no valgrind: no instruction counts)"; return 0; }
  count_a=$(instruction_count "$2")
  count_b=$(instruction_count "$4")
  echo "  instructions: $1 $count_a, $3 $count_b, $1 / $3 $(echo "scale=3; $count_a / $count_b" | bc -l)"
}

instruction_count() {
  valgrind --tool=callgrind --trace-children=yes --callgrind-out-file=/dev/null /bin/sh -c "$1" 2>&1 >/dev/null |
    sed -n 's/.*I *refs: *//p' | tr -d , | awk '{ total += $1 } END { print total }'
}

# same_pcm FILE...: fails unless every file holds the same samples (the headers may differ).
same_pcm() {
  first=$(sox "$1" -t raw - | md5sum)
  for other in "$@"; do
    [ "$(sox "$other" -t raw - | md5sum)" = "$first" ] || { echo "$other: other samples than $1" >&2; return 1; }
  done
}
