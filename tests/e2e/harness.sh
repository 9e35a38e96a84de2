# The end-to-end harness: a private X server, a window manager (IceWM, which is also the tray host, unless
# ZARN_E2E_WM names another) and a private PulseAudio with a null sink whose monitor can be recorded. Source it from a test script:
#
#   . "$(dirname "$0")/harness.sh"
#   harness_init; harness_start_x; harness_start_wm; harness_start_pulse
#   harness_start_app; w=$(harness_wait_window '^ZARN - Будильник$')
#
# Most tests want the whole desktop: harness_desktop [--no-tray] does the four starts at once.
#
# Every process started through the harness is stopped by its PID, in reverse order, when the test
# script exits, whether it passed or failed. Waits poll with time limits; there are no fixed sleeps.
# Set ZARN_E2E_KEEP=1 to keep the scratch folder (screenshots, recordings, logs) after the run.

set -euo pipefail

: "${ZARN_EXE:?ZARN_EXE must name the program under test}"
H_PIDS=()
H_DIR=
H_NAME=$(basename "$0" .sh)

harness_log() { printf '[%s %s] %s\n' "$H_NAME" "$(date +%T.%3N)" "$*" >&2; }
harness_fail() {
    harness_log "FAIL: $*"
    # A desktop that went away under the test explains what follows from it.
    [ -z "${H_WM_PID:-}" ] || harness_alive "$H_WM_PID" || harness_log "(the window manager, PID $H_WM_PID, has ended)"
    [ -n "${DISPLAY:-}" ] && [ -n "$H_DIR" ] && harness_capture "$H_DIR/failure.png"
    exit 1
}

# harness_skip REASON: the test cannot run on this desktop; CTest reports it skipped (SKIP_RETURN_CODE).
harness_skip() {
    harness_log "SKIP: $*"
    exit 77
}

# harness_capture PNG: the screen, or where the X server cannot give the root window's picture (a rootless
# XWayland, as KWin's), the program's window.
harness_capture() {
    /usr/bin/import -window root "$1" 2>/dev/null && return
    # The main window by the id the test holds, also while it is minimised.
    [ -n "${main:-}" ] && /usr/bin/import -window "$main" "$1" 2>/dev/null && return
    local w
    w=$( (xdotool search --onlyvisible --pid "${APP_PID:-0}" 2>/dev/null || true) | harness_not_frames | head -n 1)
    [ -n "$w" ] && /usr/bin/import -window "$w" "$1" 2>/dev/null
}

harness_init() {
    H_DIR=$(mktemp -d "${TMPDIR:-/tmp}/zarn-e2e.XXXXXX")
    trap harness_teardown EXIT
    trap 'exit 130' INT TERM
    export HOME=$H_DIR/home
    export XDG_CONFIG_HOME=$HOME/.config
    export XDG_RUNTIME_DIR=$H_DIR/run
    mkdir -p "$HOME" "$XDG_CONFIG_HOME"
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
    export NO_AT_BRIDGE=1
    unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER
    # The machine's system bus is not the test's: only the private one (harness.d/system-bus.sh), once started.
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$H_DIR/system_bus_socket
    unset QT_QPA_PLATFORM
    harness_log "scratch folder $H_DIR"
}

# Starts a process in the background and remembers its PID for the teardown.
harness_spawn() {
    "$@" &
    H_PIDS+=($!)
    H_LAST_PID=$!
}

harness_teardown() {
    local rc=$?
    local i
    for ((i = ${#H_PIDS[@]} - 1; i >= 0; i--)); do
        harness_own "${H_PIDS[i]}" && kill "${H_PIDS[i]}" 2>/dev/null || true
    done
    for ((i = ${#H_PIDS[@]} - 1; i >= 0; i--)); do
        harness_own "${H_PIDS[i]}" || continue
        harness_wait_gone "${H_PIDS[i]}" 5 || kill -9 "${H_PIDS[i]}" 2>/dev/null || true
    done
    if { [ "$rc" -ne 0 ] && [ "$rc" -ne 77 ]; } || [ "${ZARN_E2E_KEEP:-0}" = 1 ]; then
        harness_log "kept $H_DIR for inspection"
        for f in "$H_DIR"/*.log; do
            [ -s "$f" ] && { echo "--- $f"; tail -n 20 "$f"; } >&2
        done
    else
        rm -rf "$H_DIR"
    fi
    exit "$rc"
}

# The scratch folder, an X server, the window manager (with or without a tray) and PulseAudio.
harness_desktop() {
    harness_init
    harness_start_x
    harness_start_wm "$@"
    harness_start_sound
}

# harness_wait_for SECONDS CMD... : polls CMD every 50 ms until it succeeds or the time is up.
harness_wait_for() {
    local limit=$1
    shift
    local deadline=$(($(date +%s%N) + limit * 1000000000))
    until "$@" >/dev/null 2>&1; do
        [ "$(date +%s%N)" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# Whether PID is still a process this script started. The number of a child that has ended may since have
# gone to another process (PIDs wrap within minutes on a busy machine), such as another test's window manager.
harness_own() { [ "$(ps -o ppid= -p "$1" 2>/dev/null | tr -d ' ')" = "$$" ]; }
harness_alive() { kill -0 "$1" 2>/dev/null && [ "$(ps -o stat= -p "$1" | cut -c1)" != Z ]; }
harness_not_alive() { ! harness_alive "$1"; }
harness_wait_gone() { harness_wait_for "${2:-10}" harness_not_alive "$1"; }

# A desktop that brings its own X server (a Wayland compositor with XWayland) starts it in its
# harness_start_x_NAME.
harness_start_x() {
    if declare -F "harness_start_x_${ZARN_E2E_WM:-icewm}" >/dev/null; then
        "harness_start_x_${ZARN_E2E_WM:-icewm}"
        return
    fi
    local fifo=$H_DIR/displayfd
    : >"$fifo"
    harness_spawn Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp -noreset 9>"$fifo" 2>"$H_DIR/xvfb.log"
    harness_wait_for 20 test -s "$fifo" || harness_fail "Xvfb did not start"
    export DISPLAY=":$(tr -dc 0-9 <"$fifo")"
    harness_wait_for 20 xdpyinfo || harness_fail "X server $DISPLAY does not answer"
    harness_log "X server on $DISPLAY"
}

# harness_start_wm [--no-tray]: the window manager that ZARN_E2E_WM names (icewm unless set), each from its
# harness_start_wm_NAME; the others live in harness.d/ beside this file.
harness_start_wm() {
    local wm=${ZARN_E2E_WM:-icewm}
    declare -F "harness_start_wm_$wm" >/dev/null || harness_fail "no window manager '$wm' in the harness"
    harness_log "window manager: $wm"
    "harness_start_wm_$wm" "$@"
    H_WM_PID=$H_LAST_PID
}

# harness_start_wm_icewm [--no-tray]: IceWM with a scratch configuration. IceWM's taskbar holds its tray and owns
# the tray selection even with the tray hidden, so a desktop without a tray host has no taskbar either;
# minimised windows then come back through the window manager (xdotool windowactivate).
harness_start_wm_icewm() {
    mkdir -p "$HOME/.icewm"
    {
        echo 'TitleButtonsLeft=""'
        echo 'TitleButtonsRight="x"'
        echo 'TaskBarShowWorkspaces=0'
        echo 'TaskBarShowClock=0'
        echo 'TaskBarShowStartMenu=0'
        echo 'TaskBarShowWindowListMenu=0'
        echo 'TaskBarShowCPUStatus=0'
        echo 'TaskBarShowNetStatus=0'
        echo 'TaskBarShowMailboxStatus=0'
        echo 'ShowWelcome=0'
        echo 'FocusRequestFlashInterval=0'
        if [ "${1:-}" = --no-tray ]; then
            echo 'ShowTaskBar=0'
        else
            echo 'ShowTaskBar=1'
            echo 'TaskBarShowTray=1'
        fi
    } >"$HOME/.icewm/preferences"
    : >"$HOME/.icewm/startup"
    harness_spawn icewm --replace 2>"$H_DIR/icewm.log"
    harness_wait_for 20 harness_wm_ready || harness_fail "IceWM did not start"
    if [ "${1:-}" != --no-tray ]; then
        harness_wait_for 20 harness_tray_ready || harness_fail "IceWM's tray did not appear"
    fi
    harness_log "IceWM up${1:+ ($1)}"
}

harness_wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
harness_tray_ready() { "$ZARN_TOOLS/trayprobe"; }

# The sound server that ZARN_E2E_SOUND names (pulseaudio unless set), each from its harness_start_sound_NAME
# (PipeWire lives in harness.d/). Clients reach it at $PULSE_SERVER, with a null sink ci_sink as default.
# The server the clients talk to can be stopped and started again on the same socket; its PID is in
# H_SOUND_PID and in the file $ZARN_SOUND_PID_FILE (for a test that pauses it with SIGSTOP).
harness_start_sound() {
    local server=${ZARN_E2E_SOUND:-pulseaudio}
    declare -F "harness_start_sound_$server" >/dev/null || harness_fail "no sound server '$server' in the harness"
    export ZARN_SOUND_PID_FILE=$H_DIR/sound-server.pid
    "harness_start_sound_$server"
}
harness_start_pulse() { harness_start_sound; }

# harness_start_sound_server [PART], harness_stop_sound_server [PART]: PART is "server" (the default: the
# server the clients talk to) or "all" (the whole sound system: PipeWire with its session manager and
# pipewire-pulse), each from harness_start_sound_PART_NAME; a sound server without such parts is one daemon.
harness_sound_part() {
    local fn=harness_$1_sound_${2:-server}_${ZARN_E2E_SOUND:-pulseaudio}
    declare -F "$fn" >/dev/null || fn=harness_$1_sound_server_${ZARN_E2E_SOUND:-pulseaudio}
    "$fn"
}
harness_start_sound_server() { harness_sound_part start "${1:-server}"; }
harness_stop_sound_server() { harness_sound_part stop "${1:-server}"; }
harness_stop_sound_server_pulseaudio() { harness_stop_pid "$H_SOUND_PID"; }
harness_stop_sound_server_pipewire() { harness_stop_pid "$H_SOUND_PID"; }
harness_stop_pid() {
    kill "$1" 2>/dev/null || true
    harness_wait_gone "$1" 10 || harness_kill9 "$1"
    ! harness_own "$1" || harness_exit_code "$1"
}
harness_stop_pulse() { harness_stop_sound_server; }
harness_restart_sound_server() {
    harness_stop_sound_server "$@"
    harness_start_sound_server "$@"
}

harness_sound_server_started() {
    H_SOUND_PID=$H_LAST_PID
    echo "$H_SOUND_PID" >"$ZARN_SOUND_PID_FILE"
}
harness_sound_client_config() {
    export PULSE_CLIENTCONFIG=$H_DIR/pulse-client.conf
    echo 'autospawn = no' >"$PULSE_CLIENTCONFIG"
}
harness_sink_present() { pactl list short sinks | grep -q '^[0-9]*[[:space:]]ci_sink[[:space:]]'; }

harness_start_sound_pulseaudio() {
    local dir=$H_DIR/pulse
    mkdir -m 0700 -p "$dir"
    export PULSE_RUNTIME_PATH=$dir PULSE_STATE_PATH=$dir PULSE_SERVER=unix:$dir/native
    harness_sound_client_config
    harness_spawn_pulseaudio "$PULSE_SERVER"
    pactl set-default-sink ci_sink
    harness_log "PulseAudio at $PULSE_SERVER"
}

# harness_spawn_pulseaudio SOCKET: PulseAudio with the null sink, answering on SOCKET.
harness_spawn_pulseaudio() {
    harness_spawn pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=true \
        --realtime=false --high-priority=false \
        --load="module-null-sink sink_name=ci_sink rate=44100 channels=2" \
        --load="module-native-protocol-unix auth-anonymous=1 socket=${1#unix:}" 2>>"$H_DIR/pulse.log"
    harness_sound_server_started
    harness_wait_for 20 pactl -s "$1" info || harness_fail "PulseAudio did not start"
}

# PulseAudio again on the same socket. A null sink that nobody listens to at low latency renders two seconds
# ahead, and a fresh one starts so: a sound in its first two seconds would reach the monitor up to two seconds
# late, which no sound card does. So the server first answers on a socket of its own, where a reader of the
# monitor brings the sink to 10 ms blocks, and opens the clients' socket only then. The reader leaves once
# a playback stream (the program's) holds the sink.
harness_start_sound_server_pulseaudio() {
    local control=unix:$H_DIR/pulse/control
    harness_spawn_pulseaudio "$control"
    harness_spawn parecord -s "$control" --device=ci_sink.monitor --latency-msec=10 --raw /dev/null
    local reader=$H_LAST_PID
    harness_wait_for 10 harness_sink_latency_below 50000 "$control" || harness_fail "the null sink stays late"
    pactl -s "$control" load-module module-native-protocol-unix auth-anonymous=1 "socket=${PULSE_SERVER#unix:}" \
        >/dev/null || harness_fail "PulseAudio does not open $PULSE_SERVER"
    harness_spawn harness_release_reader "$reader" "$control"
}

# harness_sink_latency_below USEC SERVER
harness_sink_latency_below() {
    pactl -s "$2" list sinks | awk -v max="$1" '/^[[:space:]]*Latency:/ {found = 1; ok = $2 < max} END {exit !(found && ok)}'
}

harness_release_reader() {
    local deadline=$(($(date +%s) + 10))
    while [ "$(date +%s)" -lt "$deadline" ] && ! pactl -s "$2" list short sink-inputs | grep -q .; do
        sleep 0.05
    done
    kill "$1" 2>/dev/null || true
}

# A private session bus that activates nothing, so each service on it is one the teardown stops.
harness_start_session_bus() {
    [ -z "${H_BUS_ADDRESS:-}" ] || return 0
    cat >"$H_DIR/session.conf" <<EOF
<busconfig>
  <type>session</type>
  <listen>unix:dir=$H_DIR</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
    harness_spawn dbus-daemon --config-file="$H_DIR/session.conf" --nofork --print-address=3 \
        3>"$H_DIR/dbus.address" 2>"$H_DIR/dbus.log"
    harness_wait_for 10 test -s "$H_DIR/dbus.address" || harness_fail "the session bus did not start"
    H_BUS_ADDRESS=$(head -n 1 "$H_DIR/dbus.address")
    export DBUS_SESSION_BUS_ADDRESS=$H_BUS_ADDRESS
}

# harness_start_app [EXE] : starts the program (default $ZARN_EXE); its PID is in APP_PID.
harness_start_app() {
    local exe=${1:-$ZARN_EXE}
    harness_spawn "$exe" >>"$H_DIR/app.out.log" 2>>"$H_DIR/app.log"
    APP_PID=$H_LAST_PID
}

# harness_start_main [EXE]: starts the program and waits for its main window; sets pid and main.
harness_start_main() {
    harness_start_app "$@"
    pid=$APP_PID
    main=$(harness_wait_window '^ZARN - Будильник$' "$pid") || harness_fail "no main window"
}

# Waits for a visible window whose title matches REGEX (and of PID, when given); prints its id. A window
# manager's frame that bears the client's title (see H_FRAME_CLASSES) is not the client.
harness_wait_window() {
    local regex=$1 pid=${2:-} limit=${3:-20}
    local deadline=$(($(date +%s%N) + limit * 1000000000)) ids
    while :; do
        if [ -n "$pid" ]; then
            ids=$(xdotool search --all --onlyvisible --pid "$pid" --name "$regex" 2>/dev/null | harness_not_frames || true)
        else
            ids=$(xdotool search --onlyvisible --name "$regex" 2>/dev/null | harness_not_frames || true)
        fi
        if [ -n "$ids" ]; then
            echo "$ids" | head -n 1
            return 0
        fi
        [ "$(date +%s%N)" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# The WM_CLASS names of windows that a desktop's window manager draws as frames around clients, in a client
# of its own, with the client's title on them (a desktop file adds its own).
H_FRAME_CLASSES=()
# The window ids read on stdin that are not such frames.
harness_not_frames() {
    local w class c
    while read -r w; do
        class=$(xprop -id "$w" WM_CLASS 2>/dev/null || true)
        for c in "${H_FRAME_CLASSES[@]}"; do
            [[ $class == *"\"$c\""* ]] && continue 2
        done
        echo "$w"
    done
}

# Whether a window is a tooltip: the pointer resting on a control of a window that comes back under it
# shows one, which is not one of the program's windows in its own right.
harness_is_tooltip() { xprop -id "$1" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_TOOLTIP; }

harness_window_count() {
    local regex=$1
    xdotool search --onlyvisible --name "$regex" 2>/dev/null | harness_not_frames | wc -l
}

# The program writes nothing to stderr in normal use.
harness_expect_quiet() {
    [ ! -s "$H_DIR/app.log" ] || harness_fail "the program wrote to stderr: $(head -c 500 "$H_DIR/app.log")"
}

harness_title() { xdotool getwindowname "$1"; }

# Gives a window the keyboard focus through the window manager, then types real key events.
harness_key() {
    local win=$1
    shift
    xdotool windowactivate --sync "$win" >/dev/null 2>&1 || xdotool windowfocus --sync "$win"
    harness_wait_for 5 harness_is_focused "$win" || true
    xdotool key --delay 30 "$@"
}
harness_is_focused() { [ "$(xdotool getwindowfocus)" = "$1" ] || [ "$(xdotool getactivewindow)" = "$1" ]; }

harness_type() {
    local win=$1
    shift
    xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
    xdotool type --delay 30 "$@"
}

# Clicks at a point of a window, relative to its client area.
harness_click() {
    local win=$1 x=$2 y=$3 button=${4:-1}
    xdotool mousemove --window "$win" "$x" "$y" click "$button"
}

harness_screenshot() { /usr/bin/import -window root "$1"; }

# How the tests work the main window's controls: by X input (xdotool's clicks and keys), or, on a desktop
# that lets no simulated input reach X clients, over AT-SPI as a screen reader does (H_DRIVE=atspi: the
# desktop's part of the harness sets it and starts the accessibility bus before the program).
H_DRIVE=x
H_E2E=$(dirname "${BASH_SOURCE[0]}")

# harness_hide WIN: presses the main window's hide button.
harness_hide() {
    if [ "$H_DRIVE" = atspi ]; then
        "$H_E2E/atspi-press.py" "Скрыть программу в трее" >>"$H_DIR/atspi-arm.log" 2>&1 ||
            harness_fail "pressing the hide button over AT-SPI failed: $(tail -n 3 "$H_DIR/atspi-arm.log")"
    else
        harness_click "$1" 217 151
    fi
}

# harness_toggle_row WIN ROW: ticks or unticks the box of row 1 or 2.
harness_toggle_row() {
    if [ "$H_DRIVE" = atspi ]; then
        "$H_E2E/atspi-arm.py" "$2" >>"$H_DIR/atspi-arm.log" 2>&1 ||
            harness_fail "toggling row $2 over AT-SPI failed: $(tail -n 3 "$H_DIR/atspi-arm.log")"
    else
        harness_click "$1" 24 $(($2 == 1 ? 16 : 80))
    fi
}

# harness_set_alarm WIN ROW EPOCH: types the local time of EPOCH into row 1 or 2 of the main window and
# ticks the row's box. The fields take 24-hour values in every locale.
harness_set_alarm() {
    local win=$1 row=$2 hh mm ss
    local top=$((row == 1 ? 0 : 64))
    read -r hh mm ss < <(date -d "@$3" '+%H %M %S')
    if [ "$H_DRIVE" = atspi ]; then
        "$H_E2E/atspi-arm.py" "$row" "$hh" "$mm" "$ss" >>"$H_DIR/atspi-arm.log" 2>&1 ||
            harness_fail "arming row $row over AT-SPI failed: $(tail -n 3 "$H_DIR/atspi-arm.log")"
        return
    fi
    harness_click "$win" 70 $((47 + top))
    harness_key "$win" ctrl+a
    xdotool type --delay 20 "$hh"
    xdotool key Tab
    xdotool type --delay 20 "$mm"
    xdotool key Tab
    xdotool type --delay 20 "$ss"
    harness_click "$win" 24 $((16 + top))
}

# Whether frame A lies above frame B in the stacking order.
harness_above() {
    local w
    for w in $(harness_stacking); do
        [ "$w" = "$1" ] && return 0
        [ "$w" = "$2" ] && return 1
    done
    return 1
}

# Top-most first: the real stacking order of the top-level frames.
harness_stacking() { xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'; }

# The top-level frame (a child of the root) that holds a client window.
harness_frame_of() {
    local w root parent
    w=$(printf '0x%x' "$1")
    root=$(xwininfo -root | awk '/Window id:/ {print $4}')
    while parent=$(xwininfo -id "$w" -tree | awk '/Parent window id:/ {print $4}') && [ "$parent" != "$root" ]; do
        [ -n "$parent" ] || return 1
        w=$parent
    done
    echo "$w"
}

# The top-most viewable top-level frame of an application window. Only frames of the windows the window
# manager lists as its clients count, so its own windows (panels, edges, shadows, helpers) are left out.
harness_top_most() {
    local c w frames=" "
    for c in $(xprop -root _NET_CLIENT_LIST | grep -o '0x[0-9a-f]*'); do
        frames+="$(harness_frame_of "$c") "
    done
    for w in $(harness_stacking); do
        [[ $frames == *" $w "* ]] || continue
        xwininfo -id "$w" | grep -q 'Map State: IsViewable' || continue
        echo "$w"
        return 0
    done
    return 1
}

# harness_record_start FILE: records the null sink's monitor into a WAV file until harness_record_stop.
harness_record_start() {
    harness_spawn parecord --device=ci_sink.monitor --latency-msec=10 --file-format=wav "$1"
    H_REC_PID=$H_LAST_PID
    harness_wait_for 10 test -s "$1" || harness_fail "recording did not start"
}
harness_record_stop() {
    kill -INT "$H_REC_PID" 2>/dev/null || true
    harness_wait_gone "$H_REC_PID" 10 || harness_kill9 "$H_REC_PID"
}

# RMS amplitude of a WAV file (0..1).
harness_rms() { sox "$1" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}'; }

# harness_exit_code PID: the exit code of a process the harness started, in H_RC. It must run in the shell
# that started the process (never inside $(...)): only the parent can collect the code.
# Bash reports a child that died of a signal ("... Killed") on whatever stderr it has when it next
# reaps it, which may be a program's log that must stay quiet; reaping here keeps the report out.
harness_exit_code() {
    H_RC=0
    { wait "$1"; } 2>/dev/null || H_RC=$?
}
harness_kill9() {
    kill -9 "$1" 2>/dev/null || true
    if harness_own "$1"; then harness_exit_code "$1"; else harness_wait_gone "$1" 10 || true; fi
}

# harness_listen NAME SECONDS [SOURCE]: records the sink's monitor (or SOURCE, such as the stand-in card's
# FIFO) for SECONDS with the sound probe in the background; returns once the recording runs at real-time
# pace, so a sound made after it is caught.
harness_listen() {
    local name=$1 seconds=$2
    harness_spawn "$ZARN_SOUND_PROBE" "$seconds" ${3:+"$3"} >"$H_DIR/$name.probe" 2>>"$H_DIR/probe.log"
    H_PROBE_PID[$name]=$H_LAST_PID
    harness_wait_for 30 grep -q '^ready' "$H_DIR/$name.probe" || harness_fail "sound probe $name did not start"
}
declare -A H_PROBE_PID

# harness_heard NAME: waits for the probe to finish; prints the first sound's time in ms after "ready"
# and succeeds, or fails when the recording stayed silent.
harness_heard() {
    local name=$1
    harness_wait_gone "${H_PROBE_PID[$name]}" 60 || harness_fail "sound probe $name did not finish"
    awk '/^heard/ {print $2; found=1} END {exit !found}' "$H_DIR/$name.probe"
}

# Loudness (RMS) over the probe's 100 ms windows from FROM ms to TO ms. Fails when the recording holds
# fewer windows than that range, so that a probe which recorded nothing never passes for silence.
harness_level() {
    local name=$1 from=$2 to=$3
    awk -v f="$from" -v t="$to" -v name="$name" '
        $1 ~ /^[0-9]+$/ && $1 >= f && $1 < t {s += $2; n++}
        END {
            want = int((t - f + 99) / 100)
            if (n < want || n == 0) {
                printf "harness_level: %s holds %d of the %d windows from %d to %d ms\n", name, n, want, f, t > "/dev/stderr"
                exit 1
            }
            printf "%.4f\n", s / n
        }' "$H_DIR/$name.probe"
}

# harness_wait_settled WIN: waits until the window manager has framed WIN and its place, size and map state
# have held for half a second. A window is mapped before the window manager has placed it, and the program
# fits its first show to the frame, so what a test reads on the first sight of a window may still change.
harness_wait_settled() {
    local win=$1 last= now held=0 deadline=$(($(date +%s%N) + 10000000000))
    until [ "$held" -ge 10 ]; do
        [ "$(date +%s%N)" -lt "$deadline" ] || harness_fail "window $win did not settle: $now"
        now=$(xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | grep -o '= .*')$(harness_placement "$win")
        if [ "$now" = "$last" ] && [[ $now == =* ]]; then held=$((held + 1)); else held=0; fi
        last=$now
        sleep 0.05
    done
}
# Where a window is, how large and whether it is mapped, as the X server has it.
harness_placement() { xwininfo -id "$1" | grep -E 'Absolute|Width:|Height:|Map State' | tr -s ' '; }

# Absolute position of a window's client area: "X Y".
harness_origin() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}'
}

# harness_pixels_differing A B: how many pixels of two images differ. compare writes the count first and,
# from ImageMagick 7.1.2 on, the share in brackets after it.
harness_pixels_differing() {
    local out
    out=$({ /usr/bin/compare -metric AE "$1" "$2" null: 2>&1 || true; })
    echo "${out%% *}"
}

# harness_count_colour PNG X Y W H HEX: how many pixels of that colour lie in a rectangle of a screenshot.
harness_count_colour() {
    /usr/bin/convert "$1" -crop "$4x$5+$2+$3" +repage txt:- | grep -ci "#$6" || true
}

# Further desktops and fixtures (window managers, sound servers, tray and notification hosts): one file each.
for h_part in "$(dirname "${BASH_SOURCE[0]}")"/harness.d/*.sh; do
    [ -e "$h_part" ] && . "$h_part"
done
unset h_part
