#!/usr/bin/env bash
# KDE Plasma on Wayland (headless kwin_wayland) with the Qt platform chosen as wayland: the program obeys the
# choice and runs as KWin's Wayland client. KWin lets no client take the focus by itself, so when an alarm
# fires while another program has the focus, the alarm's desktop notification goes up ("Будильник 1", the
# alarm's time, urgent, a default action); unticking the row takes it down, and choosing it hands the
# desktop's activation token to the compositor; a KWin that grants the program's own activation token (6.7
# does: the other program, with no input device here, never had the user's input) focuses the window
# instead, and then no notification goes up. Hidden without a tray the window is minimised, and a due
# alarm maps it anew, focused, with no notification; hidden into a StatusNotifierItem tray that came later,
# the tray's click and a due alarm bring it back, focused. The headless KWin has no input device: the program
# is driven over AT-SPI, as a screen reader would drive it.
export ZARN_E2E_WM=kwin_wayland
. "$(dirname "$0")/harness.sh"
harness_desktop --no-tray
harness_start_notifications
E2E=$(dirname "$0")

harness_log "the desktop: kwin_wayland and its socket, the sound server, the notifications"
[ "$(ps -o comm= -p "$H_WM_PID")" = kwin_wayland ] || harness_fail "the compositor is not kwin_wayland"
[ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] || harness_fail "no Wayland socket $WAYLAND_DISPLAY"
server=$(pactl info | sed -n 's/^Server Name: //p')
case "${ZARN_E2E_SOUND:-pulseaudio}:$server" in
    pulseaudio:pulseaudio | pipewire:*PipeWire*) ;;
    *) harness_fail "the sound server is '$server'" ;;
esac
harness_bus_has org.freedesktop.Notifications || harness_fail "nobody owns org.freedesktop.Notifications"

# The harness drives the program over AT-SPI on KWin (harness.d/kwin_wayland.sh): its bus is up already.
harness_bus_has org.a11y.Bus || harness_fail "the accessibility bus did not start"

# The client side of the protocol goes to stderr: it shows what the program asked of the compositor. It is
# read through harness_wayland_log, which knows each libwayland's form of it.
log=$H_DIR/app.log
id='@[0-9]*'
QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client harness_start_app
pid=$APP_PID
toplevels() { harness_wayland_log "$log" | grep -ac "xdg_toplevel$id\.set_title(\"ZARN - Будильник\")" || true; }
mapped() { harness_wayland_has "$log" "xdg_toplevel$id\.configure" && harness_wayland_has "$log" "wl_surface$id\.attach(wl_buffer"; }
harness_wait_for 20 mapped || harness_fail "the main window was never drawn"
[ "$(toplevels)" = 1 ] || harness_fail "not one toplevel titled ZARN - Будильник"
[ -z "$(xdotool search --all --pid "$pid" 2>/dev/null)" ] || harness_fail "the program has X windows although wayland was chosen"
# Only KWin offers its own globals: the compositor that answered the program is KWin.
harness_wayland_has "$log" "wl_registry$id\.global([0-9]*, \"org_kde_kwin_" || harness_fail "the compositor offers no KWin globals"
harness_log "KWin $KWIN_VERSION, sound server '$server'"

# The last configure of the newest toplevel: array[4] holds the activated state.
configures() { { harness_wayland_grep "$log" "xdg_toplevel$id\.configure" || true; } | tail -n "${1:-2}"; }
activated() { [[ $(configures 1) == *'array[4]'* ]]; }
not_activated() { [[ $(configures 1) == *'array[0]'* ]]; }

harness_log "another program takes the focus"
harness_wait_for 10 activated || harness_fail "the program did not get the focus at its start: $(configures | tr '\n' ' ')"
harness_spawn weston-simple-shm >"$H_DIR/other.log" 2>&1
other=$H_LAST_PID
harness_wait_for 10 not_activated || {
    harness_alive "$other" || harness_fail "the other program ended: $(tail -n 3 "$H_DIR/other.log")"
    harness_fail "the program kept the focus beside another program: $(configures | tr '\n' ' ')"
}


harness_log "an alarm behind another program's window: its notification goes up, or KWin focuses the window"
harness_fire_atspi 1
noticed_or_focused() { harness_notification_calls_at_least 1 || activated; }
harness_wait_for 5 noticed_or_focused || harness_fail "no notification for the alarm, and the window has no focus"
if ! harness_notification_calls_at_least 1; then
    harness_log "(KWin $KWIN_VERSION focused the window: no notification is wanted)"
    harness_wait_for 3 harness_notification_calls_at_least 1 &&
        harness_fail "a notification went up although the window came forward"
    harness_untick_atspi 1
else
    harness_expect_notification 1 call '"Notify"'
    harness_expect_notification 1 summary '"Будильник 1"'
    harness_expect_notification 1 body "\"$H_ALARM\""
    harness_expect_notification 1 app_name '"ZARN - Будильник"'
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

    harness_log "choosing the notification hands its activation token to the compositor"
    harness_fire_atspi 1
    harness_wait_for 5 harness_notification_calls_at_least 3 || harness_fail "no notification for the second alarm"
    harness_expect_notification 3 summary '"Будильник 1"'
    second=$(harness_notification_field 3 id)
    harness_invoke_notification "$second"
    token_used() { harness_wayland_has "$log" "xdg_activation_v1$id\.activate(\"fixture-token-$second\", wl_surface$id)"; }
    harness_wait_for 5 token_used || harness_fail "the program did not ask the compositor to activate its window"
    harness_untick_atspi 1
fi

harness_log "hidden without a tray it minimises; a due alarm maps it anew, focused"
"$E2E/atspi-press.py" "Скрыть программу в трее" >>"$H_DIR/atspi-arm.log" 2>&1 || harness_fail "no hide button over AT-SPI"
minimised() { harness_wayland_has "$log" "xdg_toplevel$id\.set_minimized()"; }
harness_wait_for 5 minimised || harness_fail "the window was not minimised"
calls=$(harness_notification_calls)
harness_fire_atspi 2
harness_wait_for 5 test "$(toplevels)" = 2 || harness_fail "the alarm did not bring the minimised window back"
harness_wait_for 5 activated || harness_fail "the window came back without the focus"
harness_wait_for 3 harness_notification_calls_at_least $((calls + 1)) &&
    harness_fail "a notification went up although the window came forward"
harness_untick_atspi 2

# Plasma's panel, with its StatusNotifierItem tray, comes after the program in a session.
harness_log "a tray that comes later: hidden into it the window goes; its click and an alarm bring it back, focused"
harness_start_sni_watcher
harness_bus_has org.kde.StatusNotifierWatcher || harness_fail "nobody owns org.kde.StatusNotifierWatcher"
item() { harness_sni_items | grep "StatusNotifierItem-$pid-" || true; }
has_item() { [ -n "$(item)" ]; }
no_item() { [ -z "$(item)" ]; }
destroyed() { [ "$(harness_wayland_log "$log" | grep -ac "xdg_toplevel$id\.destroy()")" = "$1" ]; }
# hide N: into the tray, with N toplevels made so far and each of them gone.
hide() {
    "$E2E/atspi-press.py" "Скрыть программу в трее" >>"$H_DIR/atspi-arm.log" 2>&1 || harness_fail "no hide button over AT-SPI"
    harness_wait_for 10 has_item || harness_fail "no item in the tray"
    harness_wait_for 5 destroyed "$1" || harness_fail "the window did not go into the tray"
}
# back N WHAT: WHAT made the Nth toplevel, focused, and took the item away.
back() {
    harness_wait_for 5 test "$(toplevels)" = "$1" || harness_fail "$2 did not bring the window back"
    harness_wait_for 5 activated || harness_fail "$2 brought the window back without the focus"
    harness_wait_for 10 no_item || harness_fail "the item stayed after $2"
}
hide 2
harness_sni_call "$(item)" Activate 0 0
back 3 "the tray's click"
hide 3
calls=$(harness_notification_calls)
harness_fire_atspi 1
back 4 "the alarm"
harness_wait_for 3 harness_notification_calls_at_least $((calls + 1)) &&
    harness_fail "a notification went up although the window came forward"
harness_untick_atspi 1

kill -TERM "$pid"
harness_wait_gone "$pid" 10 || harness_fail "the program did not end on SIGTERM"
harness_exit_code "$pid"
[ "$H_RC" = 0 ] || harness_fail "exit code $H_RC after SIGTERM"

# Every line on stderr is the protocol log's: the program itself, and Qt for it, said nothing.
others=$(harness_wayland_others "$log")
[ -z "$others" ] || harness_fail "the program wrote to stderr: $(head -n 3 <<<"$others")"
harness_log PASS
