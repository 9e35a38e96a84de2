#!/usr/bin/env bash
# The user's time zone replaced while an alarm is armed (/etc/localtime swapped, TZ unset): the program
# follows the new zone, and the alarm fires when the new zone's clock reaches it. Then a zone an hour ahead
# taken 5 s before an alarm's second, which the local clock so skips: the alarm sounds at the change. Runs
# in a private mount namespace, where a bind mount over /etc/localtime changes the zone for this test alone.
if [ "${ZARN_E2E_PRIVATE_MOUNTS:-}" != 1 ]; then
    exec unshare --mount --propagation private env ZARN_E2E_PRIVATE_MOUNTS=1 bash "$0" "$@"
fi
. "$(dirname "$0")/harness.sh"
unset TZ

zones=/usr/share/zoneinfo
use_zone() { mount --bind "$zones/$1" /etc/localtime || harness_fail "cannot put $1 over /etc/localtime"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

use_zone Etc/GMT+5
[ "$(date +%z)" = -0500 ] || harness_fail "the zone did not take: $(date +%z)"
harness_desktop
harness_start_main

harness_listen zone 16
ready=$(now_ms)
target=$(($(date +%s) + 10))
# A zone whose clock then shows an hour the fields take (1 to 23); Kolkata's half hour comes first.
for new in Asia/Kolkata Asia/Tokyo Europe/Berlin; do
    hour=$(TZ=$new date -d "@$target" +%-H)
    [ "$hour" -ge 1 ] && [ "$hour" -le 22 ] && break
done
harness_log "armed for $(TZ=$new date -d "@$target" +%T) in $new while the zone is $(date +%Z)"
TZ=$new harness_set_alarm "$main" 1 "$target"
[ "$(date +%s)" -lt $((target - 2)) ] || harness_fail "typing took too long"
use_zone "$new"
harness_log "zone now $(date +%Z)"

onset=$(harness_heard zone) || harness_fail "the alarm was not heard on the new zone's clock"
late=$((ready + onset - target * 1000))
harness_log "first sound $late ms after the alarm's second began in $new"
[ "$late" -ge -50 ] && [ "$late" -lt 1000 ] || harness_fail "the alarm sounded $late ms off its second"
harness_click "$main" 24 16

use_zone Etc/GMT+2
harness_listen skip 12
ready=$(now_ms)
target=$(($(date +%s) + 10))
harness_log "armed for $(date -d "@$target" +%T) in $(date +%Z)"
harness_set_alarm "$main" 2 "$target"
wait_ms=$(((target - 5) * 1000 - $(now_ms)))
[ "$wait_ms" -gt 0 ] || harness_fail "typing took too long"
sleep "$(printf '%d.%03d' $((wait_ms / 1000)) $((wait_ms % 1000)))"
use_zone Etc/GMT+1 # an hour ahead; never the zone /etc/localtime links to, which the mounts cover
changed=$(now_ms)
harness_log "zone now $(date +%Z), $(date +%T)"
onset=$(harness_heard skip) || harness_fail "the alarm whose second the zone skipped was not heard"
late=$((onset - (changed - ready)))
harness_log "first sound $late ms after the change"
[ "$late" -lt 1500 ] || harness_fail "the alarm sounded $late ms after the change"
harness_click "$main" 24 80

kill "$pid"
harness_wait_gone "$pid" 10 || harness_fail "the program did not end"
harness_expect_quiet
harness_log PASS
