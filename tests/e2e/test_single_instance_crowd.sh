#!/usr/bin/env bash
# Twenty copies started at once: exactly one runs; each of the others shows its box and ends with 0 on OK.
. "$(dirname "$0")/harness.sh"
harness_desktop

pids=()
for _ in $(seq 20); do
    harness_start_app
    pids+=("$APP_PID")
done

at_least() { [ "$(harness_window_count "$1")" -ge "$2" ]; }
harness_wait_for 60 at_least '^ZARN - Будильник$' 1 || harness_fail "no main window"
harness_wait_for 60 at_least '^Zarnalarm$' 19 || harness_fail "not every refused copy shows its box"
exactly() { [ "$(harness_window_count "$1")" = "$2" ]; }
harness_wait_for 10 exactly '^ZARN - Будильник$' 1 ||
    harness_fail "$(harness_window_count '^ZARN - Будильник$') main windows"

runner=$(xdotool getwindowpid "$(harness_wait_window '^ZARN - Будильник$')")
for pid in "${pids[@]}"; do
    [ "$pid" = "$runner" ] && continue
    win=$(harness_wait_window '^Zarnalarm$' "$pid" 10) || harness_fail "copy $pid shows no refusal box"
    harness_key "$win" Return
    harness_wait_gone "$pid" 10 || harness_fail "copy $pid did not end after OK"
    harness_exit_code "$pid"
    rc=$H_RC
    [ "$rc" = 0 ] || harness_fail "copy $pid exited with $rc"
done
harness_alive "$runner" || harness_fail "the running copy is gone"
harness_wait_window '^ZARN - Будильник$' "$runner" >/dev/null || harness_fail "the running copy has no window"
harness_log PASS
