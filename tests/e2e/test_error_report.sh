#!/usr/bin/env bash
# An error in a handler reaches the user as the error report, above the main window, and the program goes
# on: here the melody vanishes while the program runs, so the alarm's own opening fails when it fires.
. "$(dirname "$0")/harness.sh"
harness_init
harness_start_x
harness_start_wm
harness_start_pulse

MAIN='^ZARN - Будильник$'
dir=$H_DIR/program
mkdir -p "$dir"
cp "$ZARN_EXE" "$(dirname "$ZARN_EXE")/Default.mp3" "$dir/"
harness_start_app "$dir/ZARNAlarm"
pid=$APP_PID
main=$(harness_wait_window "$MAIN" "$pid") || harness_fail "no main window"

target=$(($(date +%s) + 5))
read -r hh mm ss < <(date -d "@$target" '+%H %M %S')
harness_click "$main" 70 47
harness_key "$main" ctrl+a
xdotool type --delay 20 "$hh"
xdotool key Tab
xdotool type --delay 20 "$mm"
xdotool key Tab
xdotool type --delay 20 "$ss"
harness_click "$main" 24 16
rm "$dir/Default.mp3"

report=$(harness_wait_window '^ZARN\.Alarm$' "$pid" 15) || harness_fail "no error report when the alarm fired"
above() {
    local a=$1 b=$2 w
    for w in $(harness_stacking); do
        [ "$w" = "$a" ] && return 0
        [ "$w" = "$b" ] && return 1
    done
    return 1
}
harness_wait_for 5 above "$(harness_frame_of "$report")" "$(harness_frame_of "$main")" ||
    harness_fail "the error report is below the main window"
harness_key "$report" Return
gone() { [ "$(harness_window_count '^ZARN\.Alarm$')" = 0 ]; }
harness_wait_for 10 gone || harness_fail "the report did not close"
harness_alive "$pid" || harness_fail "the program ended after the report"
harness_wait_window "$MAIN" "$pid" 2 >/dev/null || harness_fail "the main window went away"
harness_log PASS
