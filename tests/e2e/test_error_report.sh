#!/usr/bin/env bash
# An error in a handler reaches the user as the error report, above the main window, and the program goes
# on: here the melody vanishes while the program runs, so the alarm's own opening fails when it fires.
. "$(dirname "$0")/harness.sh"
harness_desktop

MAIN='^ZARN - Будильник$'
dir=$H_DIR/program
mkdir -p "$dir"
cp "$ZARN_EXE" "$(dirname "$ZARN_EXE")/Default.mp3" "$dir/"
harness_start_app "$dir/ZARNAlarm"
pid=$APP_PID
main=$(harness_wait_window "$MAIN" "$pid") || harness_fail "no main window"

target=$(($(date +%s) + 5))
harness_set_alarm "$main" 1 "$target"
rm "$dir/Default.mp3"

report=$(harness_wait_window '^ZARN\.Alarm$' "$pid" 15) || harness_fail "no error report when the alarm fired"
harness_wait_for 5 harness_above "$(harness_frame_of "$report")" "$(harness_frame_of "$main")" ||
    harness_fail "the error report is below the main window"
harness_key "$report" Return
gone() { [ "$(harness_window_count '^ZARN\.Alarm$')" = 0 ]; }
harness_wait_for 10 gone || harness_fail "the report did not close"
harness_alive "$pid" || harness_fail "the program ended after the report"
harness_wait_window "$MAIN" "$pid" 2 >/dev/null || harness_fail "the main window went away"
harness_log PASS
