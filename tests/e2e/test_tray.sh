#!/usr/bin/env bash
# Hiding into an XEmbed tray (IceWM's) and coming back: by the left or right button on the icon, never by
# the middle one; an alarm that comes due while hidden brings the window back, then sounds; a tray that
# restarts while hidden gets the icon again; a tray gone for good gives the window back.
. "$(dirname "$0")/harness.sh"
harness_desktop

MAIN='^ZARN - Будильник$'
harness_start_main

# The program's visible windows other than the main window and its tooltips: the tray icon while hidden.
shown() { xdotool search --all --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$main" || true; }
others() { local w; for w in $(shown); do harness_is_tooltip "$w" || echo "$w"; done; }
tooltips() { local w; for w in $(shown); do ! harness_is_tooltip "$w" || echo "$w"; done; }
has_others() { [ -n "$(others)" ]; }
no_others() { [ -z "$(others)" ]; }
main_shown() { [ "$(harness_window_count "$MAIN")" = 1 ]; }
main_hidden() { [ "$(harness_window_count "$MAIN")" = 0 ]; }

hide() {
    harness_click "$main" 217 151
    harness_wait_for 10 main_hidden || harness_fail "the window did not hide"
    harness_wait_for 10 has_others || harness_fail "no tray icon"
    icon=$(others | head -n 1)
    local size
    size=$(xwininfo -id "$icon" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
    [ "$size" != 0x0 ] || harness_fail "the tray icon has no size"
}

top_most_is_main() { [ "$(harness_top_most)" = "$(harness_frame_of "$main")" ]; }

harness_log "hide: the window goes, the icon comes; hovering shows a tooltip"
hide
xdotool mousemove --window "$icon" 10 10
tooltip_up() { [ -n "$(tooltips)" ]; }
harness_wait_for 5 tooltip_up || harness_fail "no tooltip over the tray icon"
main_hidden || harness_fail "hovering brought the window back"

for button in 1 3; do
    harness_log "button $button on the icon brings the window back in front and removes the icon"
    harness_click "$icon" 10 10 "$button"
    harness_wait_for 10 main_shown || harness_fail "button $button did not bring the window back"
    harness_wait_for 10 no_others || harness_fail "the icon stayed after button $button"
    harness_wait_for 5 top_most_is_main || harness_fail "the window is not in front after button $button"
    hide
done

harness_log "the middle button does nothing"
harness_click "$icon" 10 10 2
! harness_wait_for 2 main_shown || harness_fail "the middle button brought the window back"
has_others || harness_fail "the middle button removed the icon"
harness_click "$icon" 10 10 1
harness_wait_for 10 main_shown || harness_fail "the window did not come back"

harness_log "an alarm due while hidden brings the window back, removes the icon, then sounds"
target=$(($(date +%s) + 6))
harness_set_alarm "$main" 1 "$target"
hide
harness_listen due 8
[ "$(date +%s)" -lt "$target" ] || harness_fail "arming took too long"
onset=$(harness_heard due) || harness_fail "the alarm was not heard"
# The sound may reach the recording before the window manager has mapped the window.
harness_wait_for 2 main_shown || harness_fail "the window did not come back for the alarm"
no_others || harness_fail "the icon stayed after the alarm"
harness_log "heard ${onset} ms into the listening"

harness_log "a tray restarted while hidden gets the icon again, and the window stays hidden"
hide
kill "${H_PIDS[1]}"
harness_wait_gone "${H_PIDS[1]}" 10 || harness_fail "IceWM did not end"
gone=$(date +%s)
harness_start_wm
wm=$H_LAST_PID
harness_wait_for 10 has_others || harness_fail "the icon did not come back into the new tray"
! harness_wait_for $((gone + 7 - $(date +%s))) main_shown || harness_fail "the window came back although the tray did"
icon=$(others | head -n 1)
harness_click "$icon" 10 10 1
harness_wait_for 10 main_shown || harness_fail "the icon in the new tray did not bring the window back"
harness_wait_for 10 no_others || harness_fail "the icon stayed"

harness_log "a tray gone for good gives the window back after a grace of 5 s"
hide
kill "$wm"
harness_wait_gone "$wm" 10 || harness_fail "IceWM did not end"
gone=$(($(date +%s%N) / 1000000))
harness_wait_for 15 main_shown || harness_fail "the window did not come back without a tray"
waited=$(($(date +%s%N) / 1000000 - gone))
[ "$waited" -ge 4500 ] || harness_fail "the window came back after $waited ms, before the grace"
no_others || harness_fail "an icon window stayed on screen"
harness_log "the window came back ${waited} ms after the tray went"

harness_log "closing the window ends the program and removes the icon"
harness_start_wm
harness_key "$main" alt+F4
harness_wait_gone "$pid" 10 || harness_fail "the program did not end"
harness_expect_quiet
harness_log PASS
