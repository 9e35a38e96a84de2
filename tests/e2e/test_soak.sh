#!/usr/bin/env bash
# Ten real firings, both rows in turn, each heard; resident memory grows by less than 1 MB over them.
. "$(dirname "$0")/harness.sh"
harness_desktop

MAIN='^ZARN - Будильник$'
harness_start_main
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"; }

fire_once() {
    local n=$1 row=$(($1 % 2 + 1)) target
    harness_listen "fire-$n" 7
    target=$(($(date +%s) + 4))
    harness_set_alarm "$main" "$row" "$target"
    harness_heard "fire-$n" >/dev/null || harness_fail "firing $n (row $row) was not heard"
    harness_click "$main" 24 $((row == 1 ? 16 : 80)) # untick: silence, fields black again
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
