#!/usr/bin/env bash
# Under a Wayland compositor (weston's headless back end, no X server at all) with Qt's wayland plugin: the
# program starts, shows its main window titled "ZARN - Будильник", opens the melody beside its executable
# (a paused stream on the sound server, no "Error" window), stays silent while no alarm fires, fires an alarm
# armed a few seconds ahead, goes silent when it is disarmed, writes nothing of its own to stderr, and ends
# on SIGTERM with exit code 0. Headless weston has no input device, so the alarm is armed as assistive
# technology would arm it: over AT-SPI on a private session bus, through Qt's own accessibility bridge.
. "$(dirname "$0")/harness.sh"
harness_init
harness_start_pulse
unset DISPLAY

command -v weston >/dev/null || harness_fail "weston is not installed"
harness_start_atspi

export WAYLAND_DISPLAY=zarn-wayland
harness_spawn weston --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" --idle-time=0 \
    --width=1024 --height=768 >"$H_DIR/weston.log" 2>&1
weston_pid=$H_LAST_PID
harness_wait_for 20 test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" || harness_fail "weston did not start"
harness_log "weston on $WAYLAND_DISPLAY"

# The client side of the protocol goes to stderr: it shows what the program asked of the compositor.
log=$H_DIR/app.log
QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client harness_start_app
pid=$APP_PID

toplevel_titled() { harness_wayland_has "$log" "xdg_toplevel@[0-9]*\.set_title(\"$1\")"; }
# The window is on screen once its surface has a buffer after the compositor's first configure.
mapped() { harness_wayland_has "$log" 'xdg_toplevel@[0-9]*\.configure' && harness_wayland_has "$log" 'wl_surface@[0-9]*\.attach(wl_buffer'; }
harness_wait_for 20 toplevel_titled 'ZARN - Будильник' || harness_fail "no toplevel titled ZARN - Будильник"
harness_wait_for 20 mapped || harness_fail "the main window was never drawn"
harness_wayland_has "$log" 'xdg_toplevel@[0-9]*\.set_app_id("org.example.ZarnAlarm")' ||
    harness_fail "the window does not name the launcher entry as its app id"

melody_open() { pactl list sink-inputs | grep -q "application.process.id = \"$pid\""; }
harness_wait_for 10 melody_open || harness_fail "no melody stream of the program on the sound server"
toplevel_titled Error && harness_fail "an Error window came up"
harness_alive "$pid" || harness_fail "the program ended"

harness_listen quiet 3
level=$(harness_heard quiet >/dev/null; harness_level quiet 0 3000) || harness_fail "the probe recorded too little"
awk -v l="$level" 'BEGIN {exit !(l < 0.001)}' || harness_fail "sound with no alarm set ($level)"

# Four seconds ahead leaves time to find the program on the bus and fill in the row.
harness_listen fire 8
ready=$(date +%s%N)
target=$(($(date +%s) + 4))
read -r hh mm ss < <(date -d "@$target" '+%H %M %S')
"$(dirname "$0")/atspi-arm.py" 1 "$hh" "$mm" "$ss" >>"$H_DIR/atspi-arm.log" 2>&1 ||
    harness_fail "arming over AT-SPI failed: $(tail -n 3 "$H_DIR/atspi-arm.log")"
harness_log "$(tail -n 1 "$H_DIR/atspi-arm.log")"
[ "$(date +%s)" -lt "$target" ] || harness_fail "arming took too long"
onset=$(harness_heard fire) || harness_fail "the alarm was not heard"
late=$((ready / 1000000 + onset - target * 1000))
harness_log "first sound $late ms after the alarm's second began"
[ "$late" -ge -50 ] && [ "$late" -lt 1000 ] || harness_fail "the alarm sounded $late ms off its second"

harness_listen off 3
"$(dirname "$0")/atspi-arm.py" 1 "$hh" "$mm" "$ss" >>"$H_DIR/atspi-arm.log" 2>&1 ||
    harness_fail "disarming over AT-SPI failed: $(tail -n 3 "$H_DIR/atspi-arm.log")"
harness_heard off >/dev/null || true
level=$(harness_level off 500 3000) || harness_fail "the probe recorded too little"
awk -v l="$level" 'BEGIN {exit !(l < 0.001)}' || harness_fail "sound goes on after unticking ($level)"

kill -TERM "$pid"
harness_wait_gone "$pid" 10 || harness_fail "the program did not end on SIGTERM"
harness_exit_code "$pid"
rc=$H_RC
[ "$rc" = 0 ] || harness_fail "exit code $rc after SIGTERM"
harness_alive "$weston_pid" || harness_fail "weston ended with the program"

# Every line on stderr is the protocol log's: the program itself, and Qt for it, said nothing.
others=$(harness_wayland_others "$log")
[ -z "$others" ] || harness_fail "the program wrote to stderr: $(head -n 3 <<<"$others")"
harness_log PASS
