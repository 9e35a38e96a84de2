# PipeWire as the sound server, as Debian's GNOME runs it: pipewire, wireplumber and pipewire-pulse, whose
# PulseAudio socket the program and the sound probe use. The null sink ci_sink lives in pipewire's own
# configuration, so it outlives a restart of pipewire-pulse.

harness_start_sound_pipewire() {
    [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || harness_start_session_bus
    local conf=$XDG_CONFIG_HOME/pipewire/pipewire.conf.d
    mkdir -p "$conf"
    cat >"$conf/ci-sink.conf" <<'CONF'
context.objects = [
    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = ci_sink media.class = Audio/Sink
               audio.position = [ FL FR ] audio.rate = 44100 monitor.channel-volumes = true
               object.linger = true } }
]
CONF
    harness_start_sound_core_pipewire
    harness_start_sound_session_pipewire
    export PULSE_RUNTIME_PATH=$XDG_RUNTIME_DIR/pulse PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
    harness_sound_client_config
    harness_start_sound_server_pipewire
    harness_wait_for 20 harness_sink_present || harness_fail "pipewire has no ci_sink"
    # pipewire-pulse answers "Not supported" until the session manager has made its table of defaults.
    harness_wait_for 10 pactl set-default-sink ci_sink || harness_fail "pipewire does not take ci_sink as the default"
    harness_log "PipeWire at $PULSE_SERVER"
}

# pipewire-pulse alone, on the socket it had before.
harness_start_sound_server_pipewire() {
    harness_spawn pipewire-pulse 2>>"$H_DIR/pipewire-pulse.log"
    harness_sound_server_started
    harness_wait_for 20 pactl info || harness_fail "pipewire-pulse did not start"
}

# pipewire itself, and the session manager wireplumber, which links the streams to the sink.
harness_start_sound_core_pipewire() {
    harness_spawn pipewire 2>>"$H_DIR/pipewire.log"
    H_PIPEWIRE_PID=$H_LAST_PID
    harness_wait_for 20 test -S "$XDG_RUNTIME_DIR/pipewire-0" || harness_fail "pipewire did not start"
}
harness_start_sound_session_pipewire() {
    harness_spawn wireplumber 2>>"$H_DIR/wireplumber.log"
    H_WIREPLUMBER_PID=$H_LAST_PID
}

# The whole of it, as when pipewire fails: its clients lose it, and go or are stopped with it.
harness_stop_sound_all_pipewire() {
    harness_stop_pid "$H_PIPEWIRE_PID"
    local pid
    for pid in "$H_WIREPLUMBER_PID" "$H_SOUND_PID"; do
        harness_wait_gone "$pid" 2 || harness_stop_pid "$pid"
    done
}
harness_start_sound_all_pipewire() {
    harness_start_sound_core_pipewire
    harness_start_sound_session_pipewire
    harness_start_sound_server_pipewire
    harness_wait_for 20 harness_sink_present || harness_fail "pipewire has no ci_sink"
}
