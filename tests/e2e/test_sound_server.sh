#!/usr/bin/env bash
# The melody survives the sound server: an alarm that fires while the server is away sounds once it is back,
# one across a stall of the server sounds once it goes on, a melody that plays while the server restarts
# plays on, and once it is halted nothing keeps the sink running. No error box and nothing on stderr.
. "$(dirname "$0")/harness.sh"
harness_desktop
harness_start_main

now_ms() { echo $(($(date +%s%N) / 1000000)); }
sleep_until_ms() {
    local wait=$(($1 - $(now_ms)))
    [ "$wait" -le 0 ] || sleep "$(awk -v w="$wait" 'BEGIN {printf "%.3f", w / 1000}')"
}

# first_sound_after NAME SINCE_MS: ms from SINCE_MS to the first sound that probe NAME recorded at all.
first_sound_after() {
    local at
    harness_heard "$1" >/dev/null || true
    at=$(awk '/^first-at/ {print $2}' "$H_DIR/$1.probe")
    [ -n "$at" ] || harness_fail "$1: nothing was heard"
    echo $((at - $2))
}

# still_there WHAT: silence, an idle sink and no box are also what a program that ended leaves, so each
# counts only from a program that is still there, answers, and has printed nothing.
still_there() {
    harness_alive "$pid" || harness_fail "$1: the program has ended"
    "$ZARN_TOOLS/xping" "$main" 2000 || harness_fail "$1: the program does not answer"
    harness_expect_quiet
}

expect_no_error_box() {
    ! harness_wait_window '^Error$' "$pid" 0 >/dev/null || harness_fail "$1: an error box"
}

# untick_and_expect_silence NAME: unticks the upper row; the melody halts.
untick_and_expect_silence() {
    harness_listen "$1" 3
    harness_click "$main" 24 16
    harness_heard "$1" >/dev/null || true
    level=$(harness_level "$1" 500 3000)
    awk -v l="$level" 'BEGIN {exit !(l < 0.001)}' || harness_fail "$1: sound goes on after unticking ($level)"
    still_there "$1"
}

harness_log "an alarm while the sound server is away sounds once it is back"
harness_stop_sound_server
target=$(($(date +%s) + 4))
harness_set_alarm "$main" 1 "$target"
[ "$(date +%s)" -lt "$target" ] || harness_fail "typing took too long"
sleep_until_ms $(((target + 2) * 1000))
harness_start_sound_server
back=$(now_ms)
harness_listen absent 4
late=$(first_sound_after absent "$back")
harness_log "heard $late ms after the server came back"
[ "$late" -le 2000 ] || harness_fail "the alarm was heard $late ms after the server came back"
expect_no_error_box "server away"
untick_and_expect_silence absent-off

harness_log "an alarm across a 1.5 s stall of the sound server sounds once it goes on"
harness_listen stall 10
target=$(($(date +%s) + 4))
harness_set_alarm "$main" 1 "$target"
[ "$(date +%s)" -lt "$target" ] || harness_fail "typing took too long"
sleep_until_ms $((target * 1000 - 500))
kill -STOP "$H_SOUND_PID"
sleep 1.5
kill -CONT "$H_SOUND_PID"
resumed=$(now_ms)
late=$(first_sound_after stall "$resumed")
harness_log "heard $late ms after the server went on"
[ "$late" -le 3000 ] || harness_fail "the alarm was heard $late ms after the stall ended"
expect_no_error_box "stall"
untick_and_expect_silence stall-off

harness_log "a melody that plays while the sound server restarts plays on"
harness_listen playing 2
harness_click "$main" 154 151
harness_heard playing >/dev/null || harness_fail "play was not heard"
harness_restart_sound_server
back=$(now_ms)
harness_listen restarted 3
late=$(first_sound_after restarted "$back")
harness_log "heard again $late ms after the server came back"
[ "$late" -le 2000 ] || harness_fail "the melody was heard again $late ms after the server came back"
expect_no_error_box "restart"

harness_log "halted, the melody lets the sink idle"
harness_click "$main" 186 151
halted=$(now_ms)
sink_quiet() {
    harness_sink_present || return 1
    pactl list short sinks | grep -qE '[[:space:]]ci_sink[[:space:]].*(IDLE|SUSPENDED)$' &&
        ! pactl list sink-inputs | grep -q 'Corked: no'
}
harness_wait_for 3 sink_quiet || harness_fail "the sink still runs 3 s after pause: $(pactl list short sinks)"
harness_log "the sink idles $(($(now_ms) - halted)) ms after pause"
still_there "the sink idles"

harness_expect_quiet
harness_log PASS
