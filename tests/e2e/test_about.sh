#!/usr/bin/env bash
# The About box: the About button opens it active, a second press while it is open changes nothing,
# Enter closes it, it has no taskbar entry, and hiding the main window into the tray leaves it on screen.
# By the real stacking order: above ordinary windows while the program is active, an ordinary window while
# another program is (never over the main window), below the program's modal boxes. A minimised box comes
# back with the About button.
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
xprop -id "$about" _NET_WM_WINDOW_TYPE | grep -q '= _NET_WM_WINDOW_TYPE_DIALOG$' || harness_fail "the About box is not a dialog"
# A fixed dialog frame: the window manager is told one size only, and offers neither to close nor to maximise.
hints=$(xprop -id "$about" WM_NORMAL_HINTS)
grep -q 'minimum size: 298 by 225' <<<"$hints" && grep -q 'maximum size: 298 by 225' <<<"$hints" ||
    harness_fail "the About box can be resized: $hints"
actions=$(xprop -id "$about" _NET_WM_ALLOWED_ACTIONS)
! grep -qE '_NET_WM_ACTION_(CLOSE|MAXIMIZE)' <<<"$actions" || harness_fail "the About box can be closed or maximised: $actions"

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

main_frame=$(harness_frame_of "$main")
about_frame=$(harness_frame_of "$about")
above() { harness_wait_for 5 harness_above "$1" "$2"; }

harness_log "another program's window, once active, covers the box but not the main window"
harness_spawn xmessage -geometry 700x560+0+0 -title other 'another program'
other=$(harness_wait_window '^other$' "" 10) || harness_fail "no other window"
other_frame=$(harness_frame_of "$other")
harness_click "$other" 500 100 # clear of both windows
above "$other_frame" "$about_frame" || harness_fail "the other program's window does not cover the box"
above "$main_frame" "$other_frame" || harness_fail "the other program's window covers the main window"

harness_log "the program active again: the box above ordinary windows, behind the main window just clicked"
harness_click "$main" 100 8
above "$about_frame" "$other_frame" || harness_fail "the box stays below another program's window"
above "$main_frame" "$about_frame" || harness_fail "the box is in front of the main window just clicked"
harness_click "$about" 250 150
above "$about_frame" "$main_frame" || harness_fail "a click on the box does not bring it in front"

harness_log "below the program's modal box"
harness_click "$main" 70 47
harness_key "$main" ctrl+a
xdotool type --delay 20 '7.'
harness_click "$main" 24 16 # the refused arming reports the field's text
report=$(harness_wait_window '^ZARN\.Alarm$' "$pid" 10) || harness_fail "no report of the refused arming"
report_frame=$(harness_frame_of "$report")
above "$report_frame" "$about_frame" || harness_fail "the box is above the program's modal box"
above "$report_frame" "$main_frame" || harness_fail "the main window is above the program's modal box"
harness_key "$report" Return
report_gone() { [ "$(harness_window_count '^ZARN\.Alarm$')" = 0 ]; }
harness_wait_for 10 report_gone || harness_fail "the report did not close"
harness_click "$main" 100 8
above "$about_frame" "$other_frame" || harness_fail "the box did not return above ordinary windows"
kill "$H_LAST_PID" 2>/dev/null || true

harness_log "a minimised box comes back with the About button, active with the focus on OK"
iconic() { xprop -id "$about" WM_STATE | grep -q 'window state: Iconic'; }
xdotool windowminimize "$about" 2>/dev/null || true
if harness_wait_for 3 iconic; then
    harness_click "$main" 25 151
    normal() { xprop -id "$about" WM_STATE | grep -q 'window state: Normal'; }
    harness_wait_for 5 normal || harness_fail "the About button left the box minimised"
    harness_wait_for 5 about_active || harness_fail "the box came back inactive"
    xdotool key space # the focus is on OK
    harness_wait_for 10 about_hidden || harness_fail "Space did not press OK: the focus is elsewhere"
    harness_click "$main" 25 151
    harness_wait_for 5 about_active || harness_fail "the About button did not open the box again"
else
    # A box without a minimise function (IceWM honours the request) cannot be lost this way.
    harness_log "the window manager refuses to minimise the box"
    xprop -id "$about" _NET_WM_ALLOWED_ACTIONS | grep -q MINIMIZE && harness_fail "minimising is allowed but did not happen"
fi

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
