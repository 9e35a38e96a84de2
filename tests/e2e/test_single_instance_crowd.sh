#!/usr/bin/env bash
# Twenty copies started at once: exactly one runs; each of the others shows its box and ends with 0 on OK.
. "$(dirname "$0")/harness.sh"
harness_init
harness_start_x
harness_start_wm
harness_start_pulse

pids=()
for _ in $(seq 20); do
    harness_start_app
    pids+=("$APP_PID")
done

harness_wait_for 60 test "$(harness_window_count '^ZARN - Будильник$')" -ge 1 || harness_fail "no main window"
harness_wait_for 60 test "$(harness_window_count '^Zarnalarm$')" -ge 19 || harness_fail "not every refused copy shows its box"
[ "$(harness_window_count '^ZARN - Будильник$')" = 1 ] || harness_fail "more than one copy runs"

runner=
for pid in "${pids[@]}"; do
    if win=$(harness_wait_window '^Zarnalarm$' "$pid" 0); then
        harness_key "$win" Return
        harness_wait_gone "$pid" 10 || harness_fail "copy $pid did not end after OK"
        rc=$(harness_exit_code "$pid")
        [ "$rc" = 0 ] || harness_fail "copy $pid exited with $rc"
    else
        [ -z "$runner" ] || harness_fail "two copies without a refusal box: $runner and $pid"
        runner=$pid
    fi
done
[ -n "$runner" ] && harness_alive "$runner" || harness_fail "the running copy is gone"
harness_wait_window '^ZARN - Будильник$' "$runner" >/dev/null || harness_fail "the running copy has no window"
harness_log PASS
