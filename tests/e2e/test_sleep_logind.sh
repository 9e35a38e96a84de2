#!/usr/bin/env bash
# A window manager alone, no power daemon of the desktop's: what suspends the idle session is logind's
# IdleAction (logind.conf IdleAction=suspend), which logind's idle lock holds off. logind from dbusmock on
# a private system bus, which lists the locks held and drops one whose descriptor is closed. An armed
# alarm holds one idle lock, never a sleep one, naming the alarm's time; a second alarm moves it to a lock
# naming both; disarmed, it is let go. ZARN_E2E_NO_SESSION_BUS=1: the same without a session bus, as in a
# session started by hand.
. "$(dirname "$0")/harness.sh"
harness_desktop
harness_start_mock logind org.freedesktop.login1
[ "${ZARN_E2E_NO_SESSION_BUS:-0}" = 1 ] || harness_start_session_bus

# The program's locks, one "what|why|mode" a line.
held() {
    /usr/bin/python3 -c 'from gi.repository import Gio
bus = Gio.bus_get_sync(Gio.BusType.SYSTEM)
locks = bus.call_sync("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                      "ListInhibitors", None, None, Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
for what, who, why, mode, uid, pid in locks:
    if who == "ZARN.Alarm":
        print(what, why, mode, sep="|")'
}
holds() { [ "$(held)" = "$1" ]; }

harness_start_main
target1=$(($(date +%s) + 3600))
target2=$((target1 + 1800))
reason1="Будильник 1: $(date -d "@$target1" +%H:%M:%S)"
reason2="Будильник 2: $(date -d "@$target2" +%H:%M:%S)"
harness_set_alarm "$main" 1 "$target1"
harness_wait_for 10 holds "idle|$reason1|block" || harness_fail "armed, the locks held are '$(held)', not an idle one for '$reason1'"
harness_log "armed: logind's idle lock for '$reason1'"
harness_set_alarm "$main" 2 "$target2"
harness_wait_for 10 holds "idle|$reason1, $reason2|block" || harness_fail "two armed, the locks held are '$(held)'"
harness_toggle_row "$main" 1
harness_wait_for 10 holds "idle|$reason2|block" || harness_fail "one disarmed, the locks held are '$(held)'"
harness_toggle_row "$main" 2
harness_wait_for 10 holds "" || harness_fail "disarmed, the locks held are '$(held)'"
harness_log "disarmed: no lock held"

kill "$pid"
harness_wait_gone "$pid" 10 || harness_fail "the program did not end"
harness_expect_quiet
harness_log PASS
