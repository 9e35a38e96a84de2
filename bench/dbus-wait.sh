#!/usr/bin/env bash
# How long the GUI thread waits when the desktop's StatusNotifierItem watcher hangs: the program is hidden
# to a watcher that stops answering (SIGSTOP) with an alarm due, and its window is pinged through the
# event loop (_NET_WM_PING) every 20 ms until the alarm's second. Prints the longest and the median answer,
# beside the same with a watcher that answers, and how far into its second the alarm sounded. No verdicts.
# Needs ZARN_EXE, ZARN_TOOLS (with xping) and ZARN_SOUND_PROBE, as the end-to-end tests.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/e2e/harness.sh"
harness_desktop --no-tray
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || harness_start_session_bus
harness_start_sni_watcher
harness_start_main

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# measure LABEL STOP: one hide with an alarm 4 s ahead; prints the row.
measure() {
    local label=$1 stop=$2 target answers=() asked took
    harness_wait_for 10 test "$(harness_window_count '^ZARN - Будильник$')" = 1 || harness_fail "the window is not shown"
    target=$(($(date +%s) + 4))
    harness_set_alarm "$main" 1 "$target"
    harness_listen "$label" 7
    local ready
    ready=$(now_ms)
    [ "$stop" = no ] || kill -STOP "$H_SNI_PID"
    harness_click "$main" 217 151
    while [ "$(date +%s)" -lt "$target" ]; do
        asked=$(now_ms)
        "$ZARN_TOOLS/xping" "$main" 5000 || harness_fail "no answer to a ping within 5 s"
        took=$(($(now_ms) - asked))
        answers+=("$took")
        sleep 0.02
    done
    local onset late
    onset=$(harness_heard "$label") || harness_fail "the alarm was not heard ($label)"
    late=$((ready + onset - target * 1000))
    [ "$stop" = no ] || kill -CONT "$H_SNI_PID"
    harness_wait_for 10 test "$(harness_window_count '^ZARN - Будильник$')" = 1 || harness_fail "the window did not come back"
    harness_click "$main" 24 16
    printf '%s\n' "${answers[@]}" | sort -n | awk -v label="$label" -v late="$late" '
        {a[NR] = $1} END {printf "%-28s %6d %10d ms %8d ms %18d ms\n", label, NR, a[NR], a[int((NR + 1) / 2)], late}'
}

printf '%-28s %6s %13s %11s %21s\n' "watcher" "pings" "longest" "median" "alarm into its second"
measure "answering" no
measure "stopped (SIGSTOP)" yes
