#!/usr/bin/env bash
# The main window on a real desktop: at its first show it is 249x200 with a thin frame and grows where a
# thick frame would crowd the controls, so no scroll bar shows and the button row is whole; it is centred;
# it stays above another program's active window, and shrinking it brings the scroll bars.
. "$(dirname "$0")/harness.sh"
harness_desktop

harness_start_main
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
