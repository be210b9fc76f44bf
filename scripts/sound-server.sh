# A private PulseAudio server for the tests that play and record (source this file).
# sound_server_start: a server in a fresh runtime folder with two null sinks, "play" (the default sink; its
# monitor captures what Sorvin plays) and "rec" (its monitor is the default source; paplay --device=rec feeds
# it). norewinds=1: without it a monitor misses the first 0.1 s of every stream. ALSA's "default" device
# reaches the server through libasound2-plugins. sound_server_stop ends it by its process id.
# `sound_server_start child` keeps the server a child of the calling shell instead of a daemon, so that
# whoever ends the shell's process tree (ctest on a timeout) ends the server with it.

sound_server_start() {
  local daemonize=yes
  [[ ${1:-} == child ]] && daemonize=no
  SORVIN_SOUND_DIR=$(mktemp -d /tmp/sorvin-sound.XXXXXX)
  export PULSE_RUNTIME_PATH=$SORVIN_SOUND_DIR/runtime
  export PULSE_STATE_PATH=$SORVIN_SOUND_DIR/state
  export PULSE_SERVER=unix:$PULSE_RUNTIME_PATH/native
  mkdir -p "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH"
  chmod 700 "$PULSE_RUNTIME_PATH"
  # The ALSA configuration that sends "default" to the server, whatever the system's own says.
  cat >"$SORVIN_SOUND_DIR/asound.conf" <<'CONF'
</usr/share/alsa/alsa.conf>
pcm.!default { type pulse hint { show on description "Default ALSA Output (PulseAudio)" } }
ctl.!default { type pulse }
CONF
  export ALSA_CONFIG_PATH=$SORVIN_SOUND_DIR/asound.conf
  local server=(pulseaudio --daemonize=$daemonize --exit-idle-time=-1 -n --use-pid-file=yes
    --log-target=file:"$SORVIN_SOUND_DIR/pulse.log"
    --load="module-native-protocol-unix socket=$PULSE_RUNTIME_PATH/native"
    --load="module-null-sink sink_name=play norewinds=1"
    --load="module-null-sink sink_name=rec norewinds=1")
  if [[ $daemonize == yes ]]; then
    "${server[@]}" 2>>"$SORVIN_SOUND_DIR/pulse.log"
  else
    "${server[@]}" </dev/null >/dev/null 2>>"$SORVIN_SOUND_DIR/pulse.log" &
  fi
  local i
  for i in $(seq 1 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  if ! pactl info >/dev/null 2>&1; then
    echo "the private sound server did not start:" >&2
    cat "$SORVIN_SOUND_DIR/pulse.log" >&2
    return 1
  fi
  pactl set-default-sink play
  pactl set-default-source rec.monitor
  export SORVIN_SOUND_SERVER=1
}

sound_server_stop() {
  [[ -n ${SORVIN_SOUND_DIR:-} ]] || return 0
  local pid
  pid=$(cat "$PULSE_RUNTIME_PATH/pid" 2>/dev/null || true)
  if [[ -n $pid ]]; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$SORVIN_SOUND_DIR"
  unset SORVIN_SOUND_DIR SORVIN_SOUND_SERVER PULSE_SERVER PULSE_RUNTIME_PATH PULSE_STATE_PATH ALSA_CONFIG_PATH
}
