#!/usr/bin/env bash
# What the program costs while it waits, in the states it spends its life in: shown with the text cursor in
# the hour field (as started), shown with both alarms armed and the focus on a box, hidden in the tray with
# both armed, and hidden with nothing armed. Each state is measured over SPAN seconds after SETTLE seconds
# without input: wake-ups are the voluntary and involuntary context switches of all threads per second,
# CPU the threads' run time per minute (from /proc/PID/task/*/schedstat).
#   idle.sh [EXE...]   (default $ZARN_EXE; several programs are measured one after the other, in one session)
# Needs ZARN_EXE, ZARN_TOOLS and ZARN_SOUND_PROBE as the end-to-end tests; IDLE_SPAN and IDLE_SETTLE change
# the 30 s and 12 s.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/e2e/harness.sh"
SPAN=${IDLE_SPAN:-30}
SETTLE=${IDLE_SETTLE:-12}
MAIN='^ZARN - Будильник$'
[ $# -gt 0 ] || set -- "$ZARN_EXE"

harness_desktop

# "SWITCHES NS" summed over the live threads.
usage() {
    local t s=0 ns=0 c n
    for t in /proc/"$1"/task/*; do
        c=$(awk '/ctxt_switches/ {s += $2} END {print s + 0}' "$t/status" 2>/dev/null) || continue
        n=$(awk '{print $1}' "$t/schedstat" 2>/dev/null) || continue
        s=$((s + c)) ns=$((ns + n))
    done
    echo "$s $ns"
}

# measure STATE: settles, then prints the state's row.
measure() {
    xdotool mousemove 1015 380 # off every window: no hover keeps anything awake
    sleep "$SETTLE"
    local s0 n0 s1 n1 t0 t1
    read -r s0 n0 < <(usage "$pid")
    t0=$(date +%s%N)
    sleep "$SPAN"
    read -r s1 n1 < <(usage "$pid")
    t1=$(date +%s%N)
    harness_alive "$pid" || harness_fail "the program ended while $1"
    awk -v st="$1" -v s=$((s1 - s0)) -v n=$((n1 - n0)) -v t=$((t1 - t0)) \
        'BEGIN {printf "| %s | %.2f | %.1f |\n", st, s / (t / 1e9), n / 1e6 * 60e9 / t}'
}

main_hidden() { [ "$(harness_window_count "$MAIN")" = 0 ]; }
main_shown() { [ "$(harness_window_count "$MAIN")" = 1 ]; }
hide() {
    harness_click "$main" 217 151
    harness_wait_for 10 main_hidden || harness_fail "the window did not hide"
}
tray_icon() { xdotool search --all --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$main" | head -n 1; }

for exe in "$@"; do
    echo "$exe"
    echo "| state | wake-ups/s | CPU ms/min |"
    echo "|---|---|---|"
    harness_start_main "$exe"
    measure "shown as started, the text cursor in the hour field"
    # Both armed three hours ahead; arming leaves the focus on the lower box.
    harness_set_alarm "$main" 1 $(($(date +%s) + 3 * 3600))
    harness_set_alarm "$main" 2 $(($(date +%s) + 3 * 3600 + 60))
    measure "shown, both alarms armed, the focus on a box"
    hide
    measure "hidden in the tray, both alarms armed"
    icon=$(tray_icon)
    [ -n "$icon" ] || harness_fail "no tray icon"
    harness_click "$icon" 10 10
    harness_wait_for 10 main_shown || harness_fail "the icon did not bring the window back"
    harness_click "$main" 24 16
    harness_click "$main" 24 80
    hide
    measure "hidden in the tray, nothing armed"
    kill "$pid"
    harness_wait_gone "$pid" 10 || harness_fail "the program did not end"
done
