#!/usr/bin/env bash
# GNOME on Wayland (headless mutter) with the Qt platform chosen as wayland: the program obeys the choice and
# runs as a Wayland client. A compositor lets no client raise itself, so when an alarm fires while another
# program has the focus, the alarm's desktop notification goes up ("Будильник 1", the alarm's time, urgent, a
# default action); unticking the row takes it down, and choosing it hands the desktop's activation token
# back to the compositor. Hidden without a tray the window is minimised, and a due alarm maps it anew in
# front. Nothing of the program's own reaches stderr. Headless mutter has no input device: the program is
# driven over AT-SPI, as a screen reader would drive it.
export ZARN_E2E_WM=mutter
. "$(dirname "$0")/harness.sh"
harness_desktop --no-tray
harness_start_notifications
E2E=$(dirname "$0")

atspi_bus=/usr/libexec/at-spi-bus-launcher
[ -x "$atspi_bus" ] || harness_fail "at-spi2-core is not installed"
unset NO_AT_BRIDGE
harness_spawn "$atspi_bus" --launch-immediately 2>"$H_DIR/atspi.log"
harness_wait_for 10 harness_bus_has org.a11y.Bus || harness_fail "the accessibility bus did not start"

# The client side of the protocol goes to stderr: it shows what the program asked of the compositor.
log=$H_DIR/app.log
QT_QPA_PLATFORM=wayland QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 WAYLAND_DEBUG=client harness_start_app
pid=$APP_PID
toplevels() { harness_wayland_log "$log" | grep -ac 'xdg_toplevel@[0-9]*\.set_title("ZARN - Будильник")' || true; }
mapped() { harness_wayland_has "$log" 'xdg_toplevel@[0-9]*\.configure' && harness_wayland_has "$log" 'wl_surface@[0-9]*\.attach(wl_buffer'; }
harness_wait_for 20 mapped || harness_fail "the main window was never drawn"
[ "$(toplevels)" = 1 ] || harness_fail "not one toplevel titled ZARN - Будильник"
[ -z "$(xdotool search --all --pid "$pid" 2>/dev/null)" ] || harness_fail "the program has X windows although wayland was chosen"

# The last configure of the newest toplevel: array[4] holds the activated state.
last_configure() { harness_wayland_grep "$log" 'xdg_toplevel@[0-9]*\.configure' | tail -n 1; }
activated() { [[ $(last_configure) == *'array[4]'* ]]; }
not_activated() { [[ $(last_configure) == *'array[0]'* ]]; }

harness_log "another program takes the focus"
harness_wait_for 10 activated || harness_fail "the program did not get the focus at its start"
harness_spawn weston-simple-shm >"$H_DIR/other.log" 2>&1
harness_wait_for 10 not_activated || harness_fail "the program kept the focus beside another program"


harness_log "an alarm behind another program's window: its notification goes up"
harness_fire_atspi 1
harness_wait_for 5 harness_notification_calls_at_least 1 || harness_fail "no notification for the alarm"
harness_expect_notification 1 call '"Notify"'
harness_expect_notification 1 summary '"Будильник 1"'
harness_expect_notification 1 body "\"$H_ALARM\""
harness_expect_notification 1 app_name '"ZARN - Будильник"'
harness_expect_notification 1 app_icon '"org.example.ZarnAlarm"'
harness_expect_notification 1 desktop_entry '"org.example.ZarnAlarm"'
harness_expect_notification 1 urgency 2
harness_expect_notification 1 expire_timeout 0
harness_notification_field 1 actions | grep -q '^\["default", ' || harness_fail "no default action"
first=$(harness_notification_field 1 id)

harness_log "unticking the row takes the notification down"
harness_untick_atspi 1
harness_wait_for 5 harness_notification_calls_at_least 2 || harness_fail "the notification stayed up after unticking"
harness_expect_notification 2 call '"CloseNotification"'
harness_expect_notification 2 id "$first"
harness_expect_notification 2 shown true

harness_log "choosing the notification hands its activation token to the compositor"
harness_fire_atspi 1
harness_wait_for 5 harness_notification_calls_at_least 3 || harness_fail "no notification for the second alarm"
harness_expect_notification 3 summary '"Будильник 1"'
second=$(harness_notification_field 3 id)
harness_invoke_notification "$second"
token_used() { harness_wayland_has "$log" "xdg_activation_v1@[0-9]*\.activate(\"fixture-token-$second\", wl_surface@"; }
harness_wait_for 5 token_used || harness_fail "the program did not ask the compositor to activate its window"
harness_untick_atspi 1

harness_log "hidden without a tray it minimises; a due alarm maps it anew, in front"
"$E2E/atspi-press.py" "Скрыть программу в трее" >>"$H_DIR/atspi-arm.log" 2>&1 || harness_fail "no hide button over AT-SPI"
minimised() { harness_wayland_has "$log" 'xdg_toplevel@[0-9]*\.set_minimized()'; }
harness_wait_for 5 minimised || harness_fail "the window was not minimised"
calls=$(harness_notification_calls)
harness_fire_atspi 2
harness_wait_for 5 test "$(toplevels)" = 2 || harness_fail "the alarm did not bring the minimised window back"
harness_wait_for 5 activated || harness_fail "the window came back without the focus"
harness_wait_for 3 harness_notification_calls_at_least $((calls + 1)) &&
    harness_fail "a notification went up although the window came forward"
harness_untick_atspi 2

kill -TERM "$pid"
harness_wait_gone "$pid" 10 || harness_fail "the program did not end on SIGTERM"
harness_exit_code "$pid"
[ "$H_RC" = 0 ] || harness_fail "exit code $H_RC after SIGTERM"

# Every line on stderr is the protocol log's: the program itself, and Qt for it, said nothing.
others=$(harness_wayland_others "$log")
[ -z "$others" ] || harness_fail "the program wrote to stderr: $(head -n 3 <<<"$others")"
harness_log PASS
