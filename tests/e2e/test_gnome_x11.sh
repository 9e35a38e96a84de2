#!/usr/bin/env bash
# GNOME's window manager on X11: by default GNOME on Wayland with XWayland beside it (headless mutter), the
# user having chosen no Qt platform; with ZARN_E2E_WM=mutter_x11, GNOME on Xorg (mutter on the harness's
# X server). The program runs on X11, where X tools see it, shows its controls without a scroll bar, stays
# above another program's active window, minimises when hidden (GNOME has no tray), and a due alarm brings
# it back, focused, and sounds; with the window in front, no desktop notification goes up. When mutter
# keeps the window back, the alarm's notification goes up; choosing it brings the window, and bringing the
# window back by other means takes it down.
export ZARN_E2E_WM=${ZARN_E2E_WM:-mutter}
. "$(dirname "$0")/harness.sh"
harness_desktop --no-tray
harness_start_notifications
if [ "$ZARN_E2E_WM" = mutter ]; then
    [ -n "${WAYLAND_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ] || harness_fail "mutter did not offer both displays"
    [ -z "${QT_QPA_PLATFORM:-}" ] || harness_fail "QT_QPA_PLATFORM is set"
    harness_log "on X11 although a Wayland session is there"
fi
MAIN='^ZARN - Будильник$'
harness_start_main
iconic() { xprop -id "$main" WM_STATE | grep -q 'window state: Iconic'; }
frame=$(harness_frame_of "$main")

harness_log "every control in view"
client_size() { xwininfo -id "$main" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}'; }
framed() { xprop -id "$main" _NET_FRAME_EXTENTS | grep -q '='; }
harness_wait_for 5 framed || harness_fail "mutter never framed the window"
in_view() { read -r w h < <(client_size) && [ "$w" -ge 234 ] && [ "$h" -ge 166 ]; }
harness_wait_for 5 in_view || harness_fail "client area $(client_size) is smaller than the controls: a scroll bar"

harness_log "above another program's active window"
harness_spawn xmessage -geometry 400x300+300+200 -title other 'another program'
other=$(harness_wait_window '^other$' "" 10) || harness_fail "no other window"
xdotool windowactivate --sync "$other" >/dev/null 2>&1 || true
active_other() { [ "$(xdotool getactivewindow)" = "$other" ]; }
harness_wait_for 5 active_other || harness_fail "the other program did not become active"
other_frame=$(harness_frame_of "$other")
harness_wait_for 5 harness_above "$frame" "$other_frame" || harness_fail "the main window is below another program's window"

harness_log "hidden, it minimises; a due alarm brings it back in front, focused, and sounds"
target=$(($(date +%s) + 6))
harness_set_alarm "$main" 1 "$target"
harness_click "$main" 217 151
harness_wait_for 10 iconic || harness_fail "the window is not minimised"
harness_listen due 8
onset=$(harness_heard due) || harness_fail "the alarm was not heard"
harness_log "heard $onset ms into the recording"
restored() { ! iconic && [ "$(harness_window_count "$MAIN")" = 1 ]; }
harness_wait_for 5 restored || harness_fail "the alarm left the window minimised"
focused() { [ "$(xdotool getactivewindow)" = "$main" ]; }
harness_wait_for 5 focused || harness_fail "the alarm did not focus the window"
harness_wait_for 5 harness_above "$frame" "$other_frame" || harness_fail "the alarm left the window below"

# The notice would go up after its grace; wait past it with the window in front.
harness_wait_for 3 test -s "$H_NOTIFICATIONS" &&
    harness_fail "a notification went up although the window came forward: $(head -n 1 "$H_NOTIFICATIONS")"
harness_click "$main" 24 16

# mutter keeps a window back that asks for the focus after the user turned to another program: it stays
# minimised, flagged as demanding attention. The notification stands in, and choosing it brings the window.
harness_log "the user busy in another program since hiding: the alarm's notification brings the window"
target=$(($(date +%s) + 6))
harness_set_alarm "$main" 2 "$target"
harness_click "$main" 217 151
harness_wait_for 10 iconic || harness_fail "the window is not minimised"
xdotool windowactivate --sync "$other" >/dev/null 2>&1 || true
harness_wait_for 5 active_other || harness_fail "the other program did not become active"
harness_listen busy 8
harness_heard busy >/dev/null || harness_fail "the alarm was not heard"
harness_wait_for 5 test -s "$H_NOTIFICATIONS" || harness_fail "no notification although the window stayed back"
harness_expect_notification 1 call '"Notify"'
harness_expect_notification 1 summary '"Будильник 2"'
harness_expect_notification 1 body "\"$(date -d "@$target" +%H:%M:%S)\""
harness_expect_notification 1 urgency 2
iconic || harness_log "(mutter let the window come back this time)"
harness_invoke_notification "$(harness_notification_field 1 id)"
harness_wait_for 5 restored || harness_fail "the notification's action left the window minimised"
harness_wait_for 5 focused || harness_fail "the notification's action did not focus the window"
harness_click "$main" 24 80

harness_log "the user brings the window back from the taskbar: the notification goes"
calls=$(harness_notification_calls)
target=$(($(date +%s) + 6))
harness_set_alarm "$main" 1 "$target"
harness_click "$main" 217 151
harness_wait_for 10 iconic || harness_fail "the window is not minimised"
xdotool windowactivate --sync "$other" >/dev/null 2>&1 || true
harness_wait_for 5 active_other || harness_fail "the other program did not become active"
harness_listen taskbar 8
harness_heard taskbar >/dev/null || harness_fail "the alarm was not heard"
harness_wait_for 5 harness_notification_calls_at_least $((calls + 1)) || harness_fail "no notification although the window stayed back"
[ "$(harness_notification_field $((calls + 1)) summary)" = '"Будильник 1"' ] || harness_fail "not the upper alarm's notice"
notice=$(harness_notification_field $((calls + 1)) id)
xdotool windowactivate "$main" # as the taskbar or the overview does
harness_wait_for 5 focused || harness_fail "the window did not come back"
harness_wait_for 5 harness_notification_calls_at_least $((calls + 2)) || harness_fail "the notification stayed up with the window back"
[ "$(harness_notification_field $((calls + 2)) call)" = '"CloseNotification"' ] &&
    [ "$(harness_notification_field $((calls + 2)) id)" = "$notice" ] || harness_fail "not this notice withdrawn"
harness_click "$main" 24 16

harness_expect_quiet
harness_log PASS

