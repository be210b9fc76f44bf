# What the timing scripts share (source this file; it needs $runs and $work):
#   music_input FILE SECONDS   music-like input: independent noise and tones per channel, 16-bit stereo 44.1 kHz
#   best CMD...                the best wall time in seconds of running CMD $runs times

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
