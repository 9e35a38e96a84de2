#!/usr/bin/env bash
# KDE Plasma on Wayland (headless kwin_wayland with XWayland), a StatusNotifierItem tray and a notification
# server on the session bus, the user having chosen no Qt platform: the program runs on X11 through XWayland,
# stays above another program's active window, hides into the tray and comes back from it in front, and a
# due alarm while hidden brings it back in front and sounds. Each part of the desktop is checked to be the
# real one first.
export ZARN_E2E_WM=kwin_wayland
. "$(dirname "$0")/harness.sh"
harness_desktop --no-tray
harness_start_sni_watcher
harness_start_notifications

harness_log "the desktop: KWin on Wayland with XWayland, the sound server, the tray and the notifications"
[ -n "${WAYLAND_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ] || harness_fail "kwin_wayland did not offer both displays"
[ -z "${QT_QPA_PLATFORM:-}" ] || harness_fail "QT_QPA_PLATFORM is set"
wm=$(harness_wm_name) || harness_fail "no live window manager check window"
[ "$wm" = KWin ] || harness_fail "the window manager is '$wm', not KWin"
[ "$(ps -o comm= -p "$H_WM_PID")" = kwin_wayland ] || harness_fail "the compositor is not kwin_wayland"
server=$(pactl info | sed -n 's/^Server Name: //p')
case "${ZARN_E2E_SOUND:-pulseaudio}:$server" in
    pulseaudio:pulseaudio | pipewire:*PipeWire*) ;;
    *) harness_fail "the sound server is '$server'" ;;
esac
for name in org.kde.StatusNotifierWatcher org.freedesktop.Notifications org.kde.kglobalaccel; do
    harness_bus_has "$name" || harness_fail "nobody owns $name on the session bus"
done
harness_log "KWin $KWIN_VERSION, sound server '$server'"

MAIN='^ZARN - Будильник$'
harness_start_main
harness_wait_settled "$main"
frame=$(harness_frame_of "$main")
main_shown() { [ "$(harness_window_count "$MAIN")" = 1 ]; }
main_hidden() { [ "$(harness_window_count "$MAIN")" = 0 ]; }
iconic() { xprop -id "$main" WM_STATE | grep -q 'window state: Iconic'; }
item() { harness_sni_items | grep "StatusNotifierItem-$pid-" || true; }
has_item() { [ -n "$(item)" ]; }
no_item() { [ -z "$(item)" ]; }
top_most_is_main() { [ "$(harness_top_most)" = "$(harness_frame_of "$main")" ]; }
focused() { [ "$(xdotool getactivewindow)" = "$main" ]; }

harness_log "above another program's active window"
harness_spawn "$ZARN_TOOLS/textwindow" other 300 200 400 300 2>"$H_DIR/other.log"
other=$(harness_wait_window '^other$' "$H_LAST_PID" 10) || harness_fail "no other window"
harness_wait_settled "$other"
xdotool windowactivate --sync "$other" >/dev/null 2>&1 || true
active_other() { [ "$(xdotool getactivewindow)" = "$other" ]; }
harness_wait_for 5 active_other || harness_fail "the other program did not become active"
other_frame=$(harness_frame_of "$other")
harness_wait_for 5 harness_above "$frame" "$other_frame" || harness_fail "the main window is below another program's window"
xprop -id "$main" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE || harness_fail "KWin does not keep the window above"

hide() {
    harness_hide "$main"
    harness_wait_for 10 main_hidden || harness_fail "the window did not hide"
    harness_wait_for 10 has_item || harness_fail "no item in the tray"
    ! iconic || harness_fail "the window was minimised although a tray is there"
}
restored() {
    harness_wait_for 10 main_shown || harness_fail "$1 did not bring the window back"
    harness_wait_for 10 no_item || harness_fail "the item stayed after $1"
    harness_wait_for 5 top_most_is_main || harness_fail "the window is not in front after $1"
    harness_wait_for 5 harness_above "$(harness_frame_of "$main")" "$other_frame" ||
        harness_fail "the window is below the other program's after $1"
}

harness_log "hidden into the tray, the tray's click brings it back in front"
hide
harness_wait_for 5 grep -q "^item .*StatusNotifierItem-$pid-" "$H_SNI_LOG" || harness_fail "the tray did not read the item"
xdotool windowactivate --sync "$other" >/dev/null 2>&1 || true
harness_sni_call "$(item)" Activate 0 0
restored "the tray's click"

harness_log "an alarm due while hidden brings the window back in front, focused, and sounds"
calls=$(harness_notification_calls)
target=$(($(date +%s) + 6))
harness_set_alarm "$main" 1 "$target"
hide
xdotool windowactivate --sync "$other" >/dev/null 2>&1 || true
harness_wait_for 5 active_other || harness_fail "the other program did not become active"
harness_listen due 8
[ "$(date +%s)" -lt "$target" ] || harness_fail "arming took too long"
onset=$(harness_heard due) || harness_fail "the alarm was not heard"
harness_log "heard $onset ms into the recording"
restored "the alarm"
harness_wait_for 5 focused || harness_fail "the alarm did not focus the window"
harness_wait_for 3 test "$(harness_notification_calls)" -gt "$calls" &&
    harness_fail "a notification went up although the window came forward: $(tail -n 1 "$H_NOTIFICATIONS")"
harness_toggle_row "$main" 1

harness_expect_quiet
harness_log PASS
