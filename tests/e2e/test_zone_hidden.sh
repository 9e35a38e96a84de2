#!/usr/bin/env bash
# Hidden in the tray, an armed alarm's slot sleeps until its second; the time zone replaced as timedated
# does it (a new /etc/localtime link renamed over the old one) wakes it. A zone an hour ahead taken 5 s
# before the alarm's second, which the local clock so skips: the alarm sounds at the change. Runs in a
# private mount namespace with a writable layer over /etc, so the zone changes for this test alone.
# ZARN_E2E_TZ runs the program with that TZ (TZ=:/etc/localtime, as some shells and services set it).
if [ "${ZARN_E2E_PRIVATE_MOUNTS:-}" != 1 ]; then
    exec unshare --mount --propagation private env ZARN_E2E_PRIVATE_MOUNTS=1 bash "$0" "$@"
fi
. "$(dirname "$0")/harness.sh"
if [ -n "${ZARN_E2E_TZ:-}" ]; then export TZ=$ZARN_E2E_TZ; else unset TZ; fi
harness_desktop

layer=$H_DIR/etc-layer
mkdir -p "$layer/up" "$layer/work"
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$layer/up,workdir=$layer/work" /etc ||
    harness_fail "cannot lay a writable layer over /etc"
use_zone() {
    ln -s "/usr/share/zoneinfo/$1" /etc/localtime.new && mv -T /etc/localtime.new /etc/localtime ||
        harness_fail "cannot link /etc/localtime to $1"
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }
main_hidden() { [ "$(harness_window_count '^ZARN - Будильник$')" = 0 ]; }

use_zone Etc/GMT+2
[ "$(date +%z)" = -0200 ] || harness_fail "the zone did not take: $(date +%z)"
harness_start_main

target=$(($(date +%s) + 12))
harness_log "armed for $(date -d "@$target" +%T) in $(date +%Z)"
harness_set_alarm "$main" 1 "$target"
harness_click "$main" 217 151
harness_wait_for 10 main_hidden || harness_fail "the window did not hide"
harness_listen skip 12
ready=$(now_ms)
wait_ms=$(((target - 5) * 1000 - ready))
[ "$wait_ms" -gt 0 ] || harness_fail "arming and hiding took too long"
sleep "$(printf '%d.%03d' $((wait_ms / 1000)) $((wait_ms % 1000)))"
use_zone Etc/GMT+1
changed=$(now_ms)
harness_log "zone now $(date +%Z), $(date +%T)"
onset=$(harness_heard skip) || harness_fail "the alarm whose second the zone skipped was not heard"
late=$((onset - (changed - ready)))
harness_log "first sound $late ms after the change"
[ "$late" -lt 1000 ] || harness_fail "the alarm sounded $late ms after the change"
harness_click "$main" 24 16

kill "$pid"
harness_wait_gone "$pid" 10 || harness_fail "the program did not end"
harness_expect_quiet
harness_log PASS
