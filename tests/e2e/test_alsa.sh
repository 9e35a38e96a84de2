#!/usr/bin/env bash
# A session with no sound server, as a plain window-manager session has it: the melody goes to ALSA's
# default device, here a stand-in card (harness.d/alsa.sh). An alarm is heard within 500 ms of its second,
# play by hand plays the whole melody, pause silences it, and the device is held only while the melody
# sounds. With no device either, each firing is reported once, and the program goes on.
. "$(dirname "$0")/harness.sh"
harness_init
unset PULSE_SERVER PULSE_RUNTIME_PATH
harness_start_x
harness_start_wm
harness_start_card
harness_start_main

now_ns() { date +%s%N; }
# Whether the program holds the card's FIFO open for writing: ALSA's file plugin does while the device is.
holds_card() {
    local fd flags
    for fd in /proc/"$pid"/fd/*; do
        [ "$(readlink "$fd")" = "$ZARN_CARD_FIFO" ] || continue
        flags=$(awk '/^flags:/ {print $2}' /proc/"$pid"/fdinfo/"${fd##*/}")
        (((8#$flags & 3) == 1)) && return 0
    done
    return 1
}
releases_card() { harness_wait_for "${2:-2}" eval '! holds_card' || harness_fail "$1: the card is still held"; }
silent_from() {
    local level
    level=$(harness_level "$1" "$2" "$3") || harness_fail "$1: the probe recorded too little"
    awk -v l="$level" 'BEGIN {exit !(l < 0.001)}' || harness_fail "$1: sound from $2 ms on ($level)"
}
still_there() {
    harness_alive "$pid" || harness_fail "$1: the program has ended"
    "$ZARN_TOOLS/xping" "$main" 2000 || harness_fail "$1: the program does not answer"
}

! holds_card || harness_fail "the card is held while the program waits"

harness_log "an alarm is heard on the card within 500 ms of its second"
harness_listen fire 9 "$ZARN_CARD_FIFO"
ready=$(now_ns)
target=$(($(date +%s) + 5))
harness_set_alarm "$main" 1 "$target"
[ "$(date +%s)" -lt "$target" ] || harness_fail "typing took too long"
onset=$(harness_heard fire) || harness_fail "the alarm was not heard"
late=$((ready / 1000000 + onset - target * 1000))
harness_log "first sound $late ms after the alarm's second began"
[ "$late" -ge -50 ] && [ "$late" -lt 500 ] || harness_fail "the alarm sounded $late ms off its second"
! harness_wait_window '^ZARN\.Alarm$' "$pid" 0 >/dev/null || harness_fail "an error box with the card playing"
harness_listen off 3 "$ZARN_CARD_FIFO"
harness_click "$main" 24 16
releases_card "unticked"
harness_heard off >/dev/null || true
silent_from off 500 3000

harness_log "play by hand, pause, play again"
harness_listen play 3 "$ZARN_CARD_FIFO"
harness_click "$main" 154 151
onset=$(harness_heard play) || harness_fail "play was not heard"
harness_listen pause 3 "$ZARN_CARD_FIFO"
harness_click "$main" 186 151
releases_card "paused"
harness_heard pause >/dev/null || true
silent_from pause 500 3000

# Unticking and pause halt without rewinding: play goes on from where the melody stopped.
harness_log "the melody plays on to its end, and the card is let go"
harness_listen whole 16 "$ZARN_CARD_FIFO"
harness_click "$main" 154 151
harness_heard whole >/dev/null || harness_fail "play after pause was not heard"
last=$(awk '$1 ~ /^[0-9]+$/ && $2 > 0.01 {last = $1} END {print last + 0}' "$H_DIR/whole.probe")
harness_log "heard up to $last ms"
[ "$last" -ge 3000 ] && [ "$last" -lt 14000 ] || harness_fail "the melody went on to $last ms"
! holds_card || harness_fail "the card is held after the melody"
still_there "after the melody"
harness_expect_quiet

harness_log "no card either: each firing is reported once, and the program goes on"
harness_no_card
harness_spawn "$ZARN_TOOLS/textwindow" other 300 200 400 300 2>"$H_DIR/other.log"
other=$(harness_wait_window '^other$' "$H_LAST_PID" 10) || harness_fail "no other window"
target=$(($(date +%s) + 5))
harness_set_alarm "$main" 2 "$target"
fired=$(now_ns)
# Another program's window has the focus when the alarm fires: the window comes in front and focused, so
# it is the active window and asks for no attention (Qt alerts only a window that is not).
xdotool windowactivate --sync "$other" >/dev/null 2>&1 || true
active_other() { [ "$(xdotool getactivewindow)" = "$other" ]; }
harness_wait_for 5 active_other || harness_fail "the other program did not become active"
[ "$(date +%s)" -lt "$target" ] || harness_fail "setting up took too long"
sleep_until() { while [ "$(date +%s)" -lt "$1" ]; do sleep 0.05; done; }
sleep_until $((target + 2))
harness_is_focused "$main" || harness_fail "the window is not focused after the alarm"
! xprop -id "$main" WM_HINTS | grep -qi urgency || harness_fail "an urgency hint on the active window"
! xprop -id "$main" _NET_WM_STATE | grep -q DEMANDS_ATTENTION || harness_fail "the active window demands attention"
report=$(harness_wait_window '^ZARN\.Alarm$' "$pid" 15) || harness_fail "no report of the silence"
after=$((($(now_ns) - fired) / 1000000))
harness_log "the silence reported $after ms after the alarm was set"
harness_key "$report" Return
gone() { [ "$(harness_window_count '^ZARN\.Alarm$')" = 0 ]; }
harness_wait_for 10 gone || harness_fail "the report did not close"
! harness_wait_window '^ZARN\.Alarm$' "$pid" 7 >/dev/null || harness_fail "the silence was reported twice"
still_there "after the report"
# The next firing is watched as well.
target=$(($(date +%s) + 4))
harness_set_alarm "$main" 1 "$target"
report=$(harness_wait_window '^ZARN\.Alarm$' "$pid" 15) || harness_fail "the next firing was not reported"
harness_key "$report" Return
harness_wait_for 10 gone || harness_fail "the second report did not close"
still_there "after the second report"
harness_expect_quiet
harness_log PASS
