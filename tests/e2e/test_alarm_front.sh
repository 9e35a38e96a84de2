#!/usr/bin/env bash
# An alarm brings the main window to the front while the user works in another program: with that
# program's window active and idle, while the user types into it, and with the program hidden by its hide
# button. Each time the alarm is heard on its second and the window is shown and top-most by the real
# stacking order. It has the focus, and then no desktop notification goes up; or the window manager guards
# the typing user's focus, and then the window is flagged as demanding attention and the alarm's
# notification goes up, whose action gives the window the focus, also after the user typed on.
. "$(dirname "$0")/harness.sh"
harness_desktop
harness_start_notifications

MAIN='^ZARN - Будильник$'
harness_start_main
harness_wait_settled "$main"

# The other program's window lies over the same place as the main window.
harness_spawn "$ZARN_TOOLS/textwindow" other 300 200 400 300 2>"$H_DIR/other.log"
other_pid=$H_LAST_PID
other=$(harness_wait_window '^other$' "$other_pid" 10) || harness_fail "no other window"
harness_wait_settled "$other"

now_ns() { date +%s%N; }
active_other() { [ "$(xdotool getactivewindow)" = "$other" ]; }
shown() { xwininfo -id "$main" | grep -q 'Map State: IsViewable'; }
# A window manager may frame a window anew each time it is shown.
top_most() { [ "$(harness_top_most)" = "$(harness_frame_of "$main")" ]; }
state() { xprop -id "$main" _NET_WM_STATE; }


# arm CASE: starts listening and arms slot 1 six seconds ahead, at TARGET.
arm() {
    calls=$(harness_notification_calls)
    harness_listen "$1" 10
    ready=$(now_ns)
    target=$(($(date +%s) + 6))
    harness_set_alarm "$main" 1 "$target"
}

# Makes the other program's window active before the alarm is due.
activate_other() {
    xdotool windowactivate --sync "$other" >/dev/null 2>&1 || true
    harness_wait_for 5 active_other || harness_fail "$1: the other program did not become active"
    [ "$(date +%s)" -lt "$target" ] || harness_fail "$1: setting up took too long"
}

# The user types into the other window until the alarm's second begins. Over AT-SPI the text reaches the
# box, but the window manager sees no input of the user's.
type_a() {
    if [ "$H_DRIVE" = atspi ]; then
        "$(dirname "$0")/atspi-type.py" "$other_pid" a >>"$H_DIR/atspi-type.log" 2>&1 ||
            harness_fail "typing over AT-SPI failed: $(tail -n 3 "$H_DIR/atspi-type.log")"
    else
        xdotool key a
    fi
}
type_until_due() {
    while [ "$(date +%s)" -lt "$target" ]; do
        type_a
        sleep 0.1
    done
}

# fired CASE: the alarm is heard on its second and the window is shown and on top; it has the focus and no
# notification goes up, or it asks for the focus and its notification goes up.
fired() {
    local onset late focus
    onset=$(harness_heard "$1") || harness_fail "$1: the alarm was not heard"
    late=$((ready / 1000000 + onset - target * 1000))
    harness_log "$1: first sound $late ms after the alarm's second began"
    [ "$late" -ge -50 ] && [ "$late" -lt 1000 ] || harness_fail "$1: the alarm sounded $late ms off its second"
    harness_wait_for 5 shown || harness_fail "$1: the window is not shown"
    harness_wait_for 5 top_most || harness_fail "$1: the window is not top-most: $(harness_stacking | tr '\n' ' ')"
    harness_wait_for 1 harness_is_focused "$main" || true
    focus=$(xdotool getactivewindow)
    harness_log "$1: active window $focus (main $main, other $other); $(state)"
    if [ "$focus" = "$main" ]; then
        harness_wait_for 3 harness_notification_calls_at_least $((calls + 1)) &&
            harness_fail "$1: a notification went up although the window has the focus: $(tail -n 1 "$H_NOTIFICATIONS")"
    else
        state | grep -q _NET_WM_STATE_DEMANDS_ATTENTION || harness_fail "$1: the window neither has the focus nor asks for it"
        harness_wait_for 5 harness_notification_calls_at_least $((calls + 1)) || harness_fail "$1: no notification although the window stayed back"
        harness_expect_notification $((calls + 1)) call '"Notify"'
        harness_expect_notification $((calls + 1)) summary '"Будильник 1"'
        harness_expect_notification $((calls + 1)) body "\"$(date -d "@$target" +%H:%M:%S)\""
        # The user goes on typing a moment: the choice comes after input the program never saw.
        type_a
        type_a
        harness_invoke_notification "$(harness_notification_field $((calls + 1)) id)"
        harness_wait_for 5 top_most || harness_fail "$1: choosing the notification left the window behind"
        harness_wait_for 5 harness_is_focused "$main" || harness_fail "$1: choosing the notification did not focus the window"
    fi
    harness_toggle_row "$main" 1
}

harness_log "another program's window active and idle"
arm idle
activate_other idle
fired idle

harness_log "the user types into another program's window"
arm typing
activate_other typing
type_until_due
fired typing

harness_log "the program hidden by its hide button"
arm hidden
harness_hide "$main"
hidden() { ! shown || xprop -id "$main" WM_STATE | grep -q 'window state: Iconic'; }
harness_wait_for 5 hidden || harness_fail "hidden: the hide button did not hide the window"
activate_other hidden
type_until_due
fired hidden

harness_expect_quiet
harness_log PASS
