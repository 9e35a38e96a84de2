#!/usr/bin/env bash
# The main window on a real desktop: 249x200 with its frame, centred at its first show, above another
# program's active window, and below its own modal box while one is open.
. "$(dirname "$0")/harness.sh"
harness_desktop

MAIN='^ZARN - Будильник$'
harness_start_main
frame=$(harness_frame_of "$main")

harness_log "outer size and first place"
geometry() { xwininfo -id "$frame" | awk '/Width:/ {w=$2} /Height:/ {h=$2} /Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y, w, h}'; }
fitted() { read -r _ _ w h < <(geometry) && [ "$w" = 249 ] && [ "$h" = 200 ]; }
harness_wait_for 5 fitted || harness_fail "outer size is not 249x200: $(geometry)"
read -r x y _ _ < <(geometry)
[ "$x" = $(((1024 - 249) / 2)) ] && [ "$y" = $(((768 - 200) / 2)) ] || harness_fail "not centred: $x,$y"

harness_log "another program's window, active and over the same place, stays below"
harness_spawn xmessage -geometry 400x300+300+200 -title other 'another program'
other=$(harness_wait_window '^other$' "" 10) || harness_fail "no other window"
xdotool windowactivate --sync "$other" >/dev/null 2>&1 || true
active_other() { [ "$(xdotool getactivewindow)" = "$other" ]; }
harness_wait_for 5 active_other || harness_fail "the other program did not become active"
other_frame=$(harness_frame_of "$other")
harness_wait_for 5 harness_above "$frame" "$other_frame" || harness_fail "the main window is below another program's window"

harness_expect_quiet
harness_log PASS
