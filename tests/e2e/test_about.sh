#!/usr/bin/env bash
# The About box: the About button opens it active, a second press while it is open changes nothing,
# Enter closes it, it has no taskbar entry, and hiding the main window into the tray leaves it on screen.
. "$(dirname "$0")/harness.sh"
harness_desktop

MAIN='^ZARN - Будильник$'
ABOUT='^О программе$'
harness_start_main
about_shown() { [ "$(harness_window_count "$ABOUT")" = 1 ]; }
about_hidden() { [ "$(harness_window_count "$ABOUT")" = 0 ]; }
about_active() { [ "$(xdotool getactivewindow)" = "$about" ]; }

harness_log "the About button opens the box, active, without a taskbar entry of its own"
harness_click "$main" 25 151
about=$(harness_wait_window "$ABOUT" "$pid") || harness_fail "no About box"
harness_wait_for 5 about_active || harness_fail "the About box is not active"
xprop -id "$about" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR || harness_fail "the About box has a taskbar entry"
read -r w h < <(xwininfo -id "$about" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
[ "$w x $h" = "298 x 225" ] || harness_fail "the About box's client area is ${w}x$h"

harness_log "a second press while it is open changes nothing"
# The box opens over the main window; the user moves it aside first.
xdotool windowmove "$about" 20 20
moved() { xwininfo -id "$about" | grep -q 'Absolute upper-left X: *2[0-9]$'; }
harness_wait_for 5 moved || harness_fail "the About box cannot be moved"
before=$(xwininfo -id "$about" | grep -E 'Absolute|Map State')
harness_click "$main" 25 151
main_active() { [ "$(xdotool getactivewindow)" = "$main" ]; }
harness_wait_for 5 main_active || harness_fail "clicking the main window did not activate it"
harness_wait_for 1 about_active && harness_fail "a second press activated the box"
[ "$(xwininfo -id "$about" | grep -E 'Absolute|Map State')" = "$before" ] || harness_fail "a second press moved the box"
about_shown || harness_fail "a second press hid the box"

harness_log "hiding the main window into the tray leaves the box on screen"
harness_click "$main" 217 151
main_hidden() { [ "$(harness_window_count "$MAIN")" = 0 ]; }
harness_wait_for 10 main_hidden || harness_fail "the main window did not hide"
about_shown || harness_fail "hiding the main window hid the About box"

harness_log "Enter closes the box"
harness_key "$about" Return
harness_wait_for 10 about_hidden || harness_fail "Enter did not close the About box"
harness_alive "$pid" || harness_fail "closing the About box ended the program"
harness_expect_quiet
harness_log PASS
