#!/usr/bin/env bash
# Plasma's power daemon wakes the machine for each armed alarm (a stand-in that records scheduleWakeup
# and clearWakeup on the session bus: a suspend cannot be tried here). The wake-up is asked for the
# alarm's second; a firing moves it to the next day, a new time zone and a clock set move it to where the
# local clock next shows the alarm; disarming clears it, and so does the program's end; one left by a
# program killed outright is cleared at the next start. Runs in a private mount namespace with a writable
# layer over /etc, so the zone changes for this test alone.
if [ "${ZARN_E2E_PRIVATE_MOUNTS:-}" != 1 ]; then
    exec unshare --mount --propagation private env ZARN_E2E_PRIVATE_MOUNTS=1 bash "$0" "$@"
fi
. "$(dirname "$0")/harness.sh"
unset TZ
harness_desktop
harness_start_power plasma

layer=$H_DIR/etc-layer
mkdir -p "$layer/up" "$layer/work"
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$layer/up,workdir=$layer/work" /etc ||
    harness_fail "cannot lay a writable layer over /etc"
use_zone() {
    ln -s "/usr/share/zoneinfo/$1" /etc/localtime.new && mv -T /etc/localtime.new /etc/localtime ||
        harness_fail "cannot link /etc/localtime to $1"
}
faketime_lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
[ -r "$faketime_lib" ] || harness_fail "libfaketime is not installed"
offset_file=$H_DIR/faketime.rc
echo "+0" >"$offset_file"
start() {
    LD_PRELOAD=$faketime_lib FAKETIME_TIMESTAMP_FILE=$offset_file FAKETIME_NO_CACHE=1 \
        FAKETIME_DONT_FAKE_MONOTONIC=1 harness_start_main
}
# expect_wake WHAT EPOCH: the last wake-up asked is for EPOCH.
expect_wake() {
    harness_wait_for 10 harness_power_last_is plasma scheduleWakeup 2 "$2" ||
        harness_fail "$1: the last wake-up is for $(harness_power_last plasma scheduleWakeup 2 || echo none), not $2"
    harness_log "$1: wake-up at $(date -d "@$2" '+%F %T %Z')"
}
# expect_cleared WHAT COOKIE: the last wake-up cleared is COOKIE.
expect_cleared() {
    harness_wait_for 10 harness_power_last_is plasma clearWakeup 0 "$2" ||
        harness_fail "$1: the last wake-up cleared is $(harness_power_last plasma clearWakeup 0 || echo none), not $2"
}

use_zone Etc/GMT+2
start
target=$(($(date +%s) + 8))
harness_set_alarm "$main" 1 "$target"
expect_wake "armed" "$target"
[ "$(harness_power_last plasma scheduleWakeup 1)" = /ZARNAlarm/Wake ] || harness_fail "no callback path"

harness_listen fired 12
harness_heard fired >/dev/null || harness_fail "the alarm was not heard"
expect_wake "fired" $((target + 86400))
expect_cleared "fired" 1

# An hour further east, the alarm's local time comes an hour sooner.
use_zone Etc/GMT+1
expect_wake "zone an hour ahead" $((target + 86400 - 3600))
expect_cleared "zone an hour ahead" 2

# The clock set back a day: the alarm's time is ahead again today.
echo "-86400" >"$offset_file.new" && mv "$offset_file.new" "$offset_file"
expect_wake "clock set back a day" $((target - 3600))
expect_cleared "clock set back a day" 3

asked=$(harness_power_count plasma scheduleWakeup)
harness_click "$main" 24 16
expect_cleared "disarmed" 4
[ "$(harness_power_count plasma scheduleWakeup)" = "$asked" ] || harness_fail "disarmed, a wake-up was asked"
echo "+0" >"$offset_file.new" && mv "$offset_file.new" "$offset_file"

# Killed outright, the program leaves its wake-up; the next run clears it.
target=$(($(date +%s) + 3600))
harness_set_alarm "$main" 2 "$target"
expect_wake "armed again" "$target"
stale=$(harness_power_count plasma scheduleWakeup)
kill -9 "$pid"
harness_wait_gone "$pid" 10 || harness_fail "the program did not end"
start
expect_cleared "after kill -9" "$stale"

# Ended as usual, with an alarm armed: its wake-up goes.
harness_set_alarm "$main" 2 "$target"
expect_wake "armed at the end" "$target"
last=$(harness_power_count plasma scheduleWakeup)
last=$((last))
kill "$pid"
harness_wait_gone "$pid" 10 || harness_fail "the program did not end"
expect_cleared "at the end" "$last"
harness_expect_quiet
harness_log PASS
