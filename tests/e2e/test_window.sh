#!/usr/bin/env bash
# The main window on a real desktop: at its first show it is 249x200 with a thin frame and grows where a
# thick frame would crowd the controls, so no scroll bar shows and the button row is whole; it is centred;
# it stays above another program's active window, leaves the top layer for its own modal box while that is
# open, and shrinking it brings the scroll bars.
. "$(dirname "$0")/harness.sh"
harness_desktop

# A copy of its own, whose melody can be taken away to bring up the program's error report.
dir=$H_DIR/program
mkdir -p "$dir"
cp "$ZARN_EXE" "$(dirname "$ZARN_EXE")/Default.mp3" "$dir/"
harness_start_main "$dir/ZARNAlarm"
frame=$(harness_frame_of "$main")

# x y width height of a window as the X server has it
geometry() { xwininfo -id "$1" | awk '/Width:/ {w=$2} /Height:/ {h=$2} /Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y, w, h}'; }
extents() { xprop -id "$main" _NET_FRAME_EXTENTS | grep -o '[0-9]*, [0-9]*, [0-9]*, [0-9]*$' | tr -d ,; }
# How many colours a rectangle of a screenshot holds, in window client coordinates.
colours() { /usr/bin/convert "$1" -crop "$4x$5+$((cx + $2))+$((cy + $3))" +repage -format %k info:; }

harness_log "the first show's size fits the frame"
harness_wait_for 5 extents || harness_fail "the window manager tells no frame extents"
read -r left right top bottom < <(extents)
# 241x170 are the controls (234x166) and the margin a classic frame leaves them inside 249x200.
want_w=$((249 - left - right)) want_h=$((200 - top - bottom))
[ "$want_w" -ge 241 ] || want_w=241
[ "$want_h" -ge 170 ] || want_h=170
fitted() { read -r _ _ w h < <(geometry "$main") && [ "$w $h" = "$want_w $want_h" ]; }
harness_wait_for 5 fitted || harness_fail "client area $(geometry "$main"), frame $left,$right,$top,$bottom: want ${want_w}x$want_h"
read -r fx fy fw fh < <(geometry "$frame")
harness_log "frame $left,$right,$top,$bottom: client ${want_w}x$want_h, outer ${fw}x$fh at $fx,$fy"
[ "$fw $fh" = "$((want_w + left + right)) $((want_h + top + bottom))" ] || harness_fail "outer size ${fw}x$fh"
[ "$fx $fy" = "$(((1024 - fw) / 2)) $(((768 - fh) / 2))" ] || harness_fail "not centred: $fx,$fy"

harness_log "no scroll bar, the button row whole"
xdotool mousemove 0 0 # no tooltip
read -r cx cy _ _ < <(geometry "$main")
fx0=$cx fy0=$cy
harness_screenshot "$H_DIR/first.png"
# Right of and below the controls there is only the window's background; a scroll bar would lie there.
[ "$(colours "$H_DIR/first.png" 235 0 $((want_w - 235)) "$want_h")" = 1 ] || harness_fail "something right of the controls"
[ "$(colours "$H_DIR/first.png" 0 167 "$want_w" $((want_h - 167)))" = 1 ] || harness_fail "something below the controls"
# The hide button's yellow note, down to the bottom of its picture.
yellow=$(harness_count_colour "$H_DIR/first.png" $((cx + 202)) $((cy + 150)) 30 16 FFFF80)
[ "$yellow" -gt 40 ] || harness_fail "the hide button's picture is cut ($yellow yellow pixels in its lower half)"

harness_log "another program's window, active and over the same place, stays below"
harness_spawn xmessage -geometry 400x300+300+200 -title other 'another program'
other=$(harness_wait_window '^other$' "" 10) || harness_fail "no other window"
xdotool windowactivate --sync "$other" >/dev/null 2>&1 || true
active_other() { [ "$(xdotool getactivewindow)" = "$other" ]; }
harness_wait_for 5 active_other || harness_fail "the other program did not become active"
other_frame=$(harness_frame_of "$other")
harness_wait_for 5 harness_above "$frame" "$other_frame" || harness_fail "the main window is below another program's window"
[ "$(harness_top_most)" = "$frame" ] || harness_fail "the main window is not the top-most window"

harness_log "its own modal box lies above it while open; afterwards it is on top again"
target=$(($(date +%s) + 4))
harness_set_alarm "$main" 1 "$target"
rm "$dir/Default.mp3" # the firing's opening of the melody fails: the error report comes up
report=$(harness_wait_window '^ZARN\.Alarm$' "$pid" 15) || harness_fail "no error report when the alarm fired"
harness_wait_for 5 harness_above "$(harness_frame_of "$report")" "$frame" ||
    harness_fail "the main window is above its own modal box"
# A window manager keeps a transient box above its owner anyway; the owner must also have left the top layer,
# or the box would hide below it where the box is not stacked with its owner. IceWM keeps a window's layer
# against such requests, so there the box above is all there is to see.
on_top() { xprop -id "$main" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }
in_ordinary_layer() { ! on_top; }
layers=$([ "${ZARN_E2E_WM:-icewm}" = icewm ] && echo no || echo yes)
[ "$layers" = no ] || harness_wait_for 5 in_ordinary_layer ||
    harness_fail "the main window stays in the top layer under its modal box"
harness_key "$report" Return
closed() { [ "$(harness_window_count '^ZARN\.Alarm$')" = 0 ]; }
harness_wait_for 10 closed || harness_fail "the error report did not close"
[ "$layers" = no ] || harness_wait_for 5 on_top ||
    harness_fail "the main window did not return to the top layer after its box"
xdotool windowactivate --sync "$other" >/dev/null 2>&1 || true
harness_wait_for 5 active_other || harness_fail "the other program did not become active again"
harness_wait_for 5 harness_above "$frame" "$other_frame" ||
    harness_fail "after the box the main window stays below another program's window"
kill "$H_LAST_PID"

harness_log "shrunk below the controls, the window scrolls them"
xdotool windowsize "$main" 180 120
shrunk() { read -r _ _ w h < <(geometry "$main") && [ "$w $h" = "180 120" ]; }
harness_wait_for 5 shrunk || harness_fail "the window did not keep the size the user gave it: $(geometry "$main")"
xdotool mousemove 0 0
read -r cx cy _ _ < <(geometry "$main")
harness_screenshot "$H_DIR/shrunk.png"
# Where the bars would be, the shrunk window shows something other than the controls it first showed there.
differs() {
    /usr/bin/convert "$H_DIR/first.png" -crop "$3x$4+$((fx0 + $1))+$((fy0 + $2))" +repage "$H_DIR/a.png"
    /usr/bin/convert "$H_DIR/shrunk.png" -crop "$3x$4+$((cx + $1))+$((cy + $2))" +repage "$H_DIR/b.png"
    ! /usr/bin/compare -metric AE "$H_DIR/a.png" "$H_DIR/b.png" null: 2>/dev/null
}
differs 0 106 164 14 || harness_fail "no horizontal scroll bar"
differs 166 0 14 104 || harness_fail "no vertical scroll bar"

harness_expect_quiet
harness_log PASS
