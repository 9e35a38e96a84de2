#!/usr/bin/env bash
# Ten real firings, both rows in turn, each heard on its second after silence and each silenced by
# unticking; resident memory grows by less than 1 MB over them.
. "$(dirname "$0")/harness.sh"
harness_desktop

MAIN='^ZARN - Будильник$'
harness_start_main
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"; }

fire_once() {
    local n=$1 row=$(($1 % 2 + 1)) target ready onset late level
    harness_listen "fire-$n" 7
    ready=$(date +%s%N)
    target=$(($(date +%s) + 4))
    harness_set_alarm "$main" "$row" "$target"
    # The first sound of the recording falls in the alarm's second: silence until then, so nothing of
    # an earlier firing is still playing.
    onset=$(harness_heard "fire-$n") || harness_fail "firing $n (row $row) was not heard"
    late=$((ready / 1000000 + onset - target * 1000))
    [ "$late" -ge -50 ] && [ "$late" -lt 1000 ] ||
        harness_fail "firing $n (row $row): first sound $late ms off the alarm's second"

    harness_listen "off-$n" 2
    harness_click "$main" 24 $((row == 1 ? 16 : 80)) # untick: silence, fields black again
    harness_heard "off-$n" >/dev/null || true
    level=$(harness_level "off-$n" 500 2000) || harness_fail "firing $n: the probe recorded too little"
    awk -v l="$level" 'BEGIN {exit !(l < 0.001)}' || harness_fail "firing $n (row $row): sound goes on after unticking ($level)"
}

fire_once 0 # the first firing loads what every later one reuses
before=$(rss_kb)
for n in $(seq 1 10); do
    fire_once "$n"
done
after=$(rss_kb)
harness_log "resident memory ${before} kB after the first firing, ${after} kB after ten more"
[ $((after - before)) -lt 1024 ] || harness_fail "resident memory grew by $((after - before)) kB"
harness_expect_quiet
harness_log PASS
