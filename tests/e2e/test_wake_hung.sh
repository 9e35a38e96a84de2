#!/usr/bin/env bash
# Plasma's power daemon hangs (SIGSTOP) as an alarm is armed: the window answers within 100 ms all along,
# the session is kept awake instead once the daemon has had its second to answer, and the alarm sounds on
# its second. Let go again, the daemon's late wake-up is given back, a fresh one is asked and the
# inhibitor goes. Stand-ins for both daemons record their calls on the session bus.
. "$(dirname "$0")/harness.sh"
harness_desktop
harness_start_power session
harness_start_power plasma
plasma_pid=$H_LAST_PID
now_ms() { echo $(($(date +%s%N) / 1000000)); }

harness_start_main
kill -STOP "$plasma_pid"
target=$(($(date +%s) + 6))
harness_set_alarm "$main" 1 "$target"
harness_listen hung 8
armed=$(now_ms)
reason="Будильник 1: $(date -d "@$target" +%H:%M:%S)"
# The window answers throughout, before and after the daemon's time is up.
while [ $(($(now_ms) - armed)) -lt 2500 ]; do
    "$ZARN_TOOLS/xping" "$main" 100 || harness_fail "the window did not answer within 100 ms while the daemon hung"
    sleep 0.1
done
harness_power_last_is session Inhibit 2 "$reason" || harness_fail "the session was not kept awake for '$reason'"
harness_log "kept awake while Plasma's daemon hangs"
onset=$(harness_heard hung) || harness_fail "the alarm was not heard"
late=$((armed + onset - target * 1000))
harness_log "first sound $late ms after the alarm's second"
[ "$late" -lt 1000 ] || harness_fail "the alarm sounded $late ms after its second"

kill -CONT "$plasma_pid"
harness_wait_for 10 harness_power_last_is plasma clearWakeup 0 1 || harness_fail "the late wake-up was not given back"
asked_again() { [ "$(harness_power_count plasma scheduleWakeup)" -ge 2 ]; }
harness_wait_for 10 asked_again || harness_fail "no wake-up asked of the daemon come back"
harness_power_last_is plasma scheduleWakeup 2 $((target + 86400)) ||
    harness_fail "the wake-up is for $(harness_power_last plasma scheduleWakeup 2), not the next day's second"
harness_wait_for 10 harness_power_last_is session Uninhibit 0 "$(harness_power_count session Inhibit)" ||
    harness_fail "the inhibitor stayed once the daemon woke"
harness_click "$main" 24 16
kill "$pid"
harness_wait_gone "$pid" 10 || harness_fail "the program did not end"
harness_expect_quiet
harness_log PASS
