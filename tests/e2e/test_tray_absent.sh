#!/usr/bin/env bash
# A desktop without a notification area: hiding minimises to the taskbar instead of leaving the window
# unreachable; the taskbar and a due alarm bring it back; a tray host that appears later is used.
. "$(dirname "$0")/harness.sh"
harness_desktop --no-tray
! harness_tray_ready || harness_fail "the desktop has a tray although IceWM's is off"

MAIN='^ZARN - Будильник$'
harness_start_main
main_shown() { [ "$(harness_window_count "$MAIN")" = 1 ]; }
main_hidden() { [ "$(harness_window_count "$MAIN")" = 0 ]; }
iconic() { xprop -id "$main" WM_STATE | grep -q 'window state: Iconic'; }

harness_log "hiding minimises the window to the taskbar"
harness_click "$main" 217 151
harness_wait_for 10 main_hidden || harness_fail "the window did not go"
harness_wait_for 10 iconic || harness_fail "the window is not minimised to the taskbar"
xdotool windowactivate "$main"
harness_wait_for 10 main_shown || harness_fail "the taskbar did not bring the window back"

harness_log "a due alarm brings a minimised window back and sounds"
target=$(($(date +%s) + 6))
harness_set_alarm "$main" 1 "$target"
harness_click "$main" 217 151
harness_wait_for 10 iconic || harness_fail "the window is not minimised"
harness_listen due 8
harness_heard due >/dev/null || harness_fail "the alarm was not heard"
# The sound may reach the recording before the window manager has mapped the window.
harness_wait_for 2 main_shown || harness_fail "the alarm did not bring the window back"
harness_click "$main" 24 16

harness_log "minimised once more and brought back by the taskbar"
harness_click "$main" 217 151
harness_wait_for 10 iconic || harness_fail "the window is not minimised"
xdotool windowactivate "$main"
harness_wait_for 10 main_shown || harness_fail "the taskbar did not bring the window back"

harness_log "a tray host that appears later is used"
kill "${H_PIDS[1]}"
harness_wait_gone "${H_PIDS[1]}" 10
harness_start_wm
harness_click "$main" 217 151
harness_wait_for 10 main_hidden || harness_fail "the window did not hide"
tray_icon() { xdotool search --all --onlyvisible --pid "$pid" | grep -qvx "$main"; }
harness_wait_for 10 tray_icon || harness_fail "no tray icon once a tray host is there"
iconic && harness_fail "the window was minimised although a tray host is there"

harness_log "its icon brings the window back as a normal window, not minimised as it once was"
harness_click "$(xdotool search --all --onlyvisible --pid "$pid" | grep -vx "$main" | head -n 1)" 10 10 1
harness_wait_for 10 main_shown || harness_fail "the icon did not bring the window back"
iconic && harness_fail "the window came back minimised"
harness_expect_quiet
harness_log PASS
