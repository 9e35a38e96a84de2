#!/usr/bin/env bash
# The wall clock jumps under the running program: libfaketime moves the clock the program reads while its
# timers run on the real steady clock, as after a clock set by hand or an NTP step. A jump of 5 minutes
# past an alarm armed 2 minutes ahead is heard within 2 s of the jump; a jump of 40 minutes passes the
# alarm over as stale; an alarm a few seconds ahead still fires on its second after both, and again when a
# jump back brings its second round once more.
. "$(dirname "$0")/harness.sh"
harness_desktop

faketime_lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
[ -r "$faketime_lib" ] || harness_fail "libfaketime is not installed"
offset_file=$H_DIR/faketime.rc
offset=0
echo "+0" >"$offset_file"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# jump SECONDS: moves the program's wall clock (back when negative); the file is replaced whole, never seen
# half written.
jump() {
    offset=$((offset + $1))
    echo "+$offset" >"$offset_file.new"
    mv "$offset_file.new" "$offset_file"
}

# arm ROW SECONDS: arms a row for that many seconds ahead of the program's clock; prints the alarm's epoch.
arm() {
    local target=$(($(date +%s) + offset + $2))
    harness_set_alarm "$main" "$1" "$target"
    echo "$target"
}

export LD_PRELOAD=$faketime_lib FAKETIME_TIMESTAMP_FILE=$offset_file FAKETIME_NO_CACHE=1
export FAKETIME_DONT_FAKE_MONOTONIC=1
harness_start_main
unset LD_PRELOAD FAKETIME_TIMESTAMP_FILE FAKETIME_NO_CACHE FAKETIME_DONT_FAKE_MONOTONIC

harness_log "a jump of 5 minutes past an alarm 2 minutes ahead"
arm 1 120 >/dev/null
harness_listen jump5 6
ready=$(now_ms)
jump 300
jumped=$(now_ms)
onset=$(harness_heard jump5) || harness_fail "the alarm passed by the jump was not heard"
late=$((ready + onset - jumped))
harness_log "first sound $late ms after the jump"
[ "$late" -le 2000 ] || harness_fail "the alarm sounded $late ms after the jump"
harness_click "$main" 24 16

harness_log "a jump of 40 minutes past an alarm 2 minutes ahead"
arm 1 120 >/dev/null
harness_listen jump40 5
jump 2400
if onset=$(harness_heard jump40); then
    harness_fail "an alarm 38 minutes stale sounded ($onset ms into the recording)"
fi
# Not heard, and not because the recording failed or the program is gone.
harness_level jump40 0 5000 >/dev/null || harness_fail "the recording after the 40 minute jump failed"
harness_alive "$pid" || harness_fail "the program ended after the 40 minute jump"
"$ZARN_TOOLS/xping" "$main" 2000 || harness_fail "the program does not answer after the 40 minute jump"
harness_expect_quiet

harness_log "the timers still keep the seconds after both jumps"
harness_listen after 10
ready=$(now_ms)
target=$(arm 2 5)
onset=$(harness_heard after) || harness_fail "the alarm after the jumps was not heard"
late=$((ready + onset - (target - offset) * 1000))
harness_log "first sound $late ms after the alarm's second began"
[ "$late" -ge -50 ] && [ "$late" -lt 1000 ] || harness_fail "the alarm sounded $late ms off its second"

harness_log "a jump back before a second that fired: it is reached again and fires again"
harness_click "$main" 186 151 # pause, so that the second firing is heard from silence
harness_listen back 10
ready=$(now_ms)
jump $((target - 4 - ($(date +%s) + offset)))
onset=$(harness_heard back) || harness_fail "the second reached again did not fire again"
late=$((ready + onset - (target - offset) * 1000))
harness_log "first sound $late ms after the second began again"
[ "$late" -ge -50 ] && [ "$late" -lt 1000 ] || harness_fail "the alarm sounded $late ms off its second"
harness_click "$main" 24 80

kill "$pid"
harness_wait_gone "$pid" 10 || harness_fail "the program did not end"
harness_expect_quiet
harness_log PASS
