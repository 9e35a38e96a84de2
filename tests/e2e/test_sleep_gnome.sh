#!/usr/bin/env bash
# GNOME's own power daemon (gsd-power) puts an idle session to sleep after its timeout; an armed alarm
# keeps it awake where no wake-up can be had. GNOME on Xorg: mutter for the idle time, gsd-power with a
# timeout of a few seconds set through its own settings, a stand-in session manager, and logind and upower
# from dbusmock on a private system bus; the stand-in logind records the Suspend it is asked for. Idle
# with an alarm armed: no suspend after the timeout, and the inhibitor names the alarm's time and only
# idleness. Disarmed: it suspends (the control).
. "$(dirname "$0")/harness.sh"
export ZARN_E2E_WM=mutter_x11
harness_desktop
harness_start_mock logind org.freedesktop.login1
harness_start_mock upower org.freedesktop.UPower
harness_start_power session
[ -x /usr/libexec/gsd-power ] || harness_fail "gsd-power is not installed"

idle=6
export GSETTINGS_BACKEND=keyfile
mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
printf '[org/gnome/settings-daemon/plugins/power]\nsleep-inactive-ac-timeout=%d\nsleep-inactive-ac-type=%s\n' \
    "$idle" "'suspend'" >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
suspends() { grep -c ' Suspend ' "$H_DIR/mock-logind.log" || true; }
suspended() { [ "$(suspends)" -ge 1 ]; }

G_MESSAGES_DEBUG=all harness_spawn /usr/libexec/gsd-power --verbose >"$H_DIR/gsd-power.log" 2>&1
harness_wait_for 20 grep -q 'Adding lid switch system inhibitor' "$H_DIR/gsd-power.log" ||
    harness_fail "gsd-power did not start"
harness_start_main
target=$(($(date +%s) + 3600))
harness_set_alarm "$main" 1 "$target"
reason="Будильник 1: $(date -d "@$target" +%H:%M:%S)"
sleep $((idle + 4))
[ "$(suspends)" = 0 ] || harness_fail "armed, the idle session was suspended"
harness_log "armed: no suspend after $((idle + 4)) s idle"
harness_power_last_is session Inhibit 2 "$reason" || harness_fail "no inhibitor for '$reason'"
[ "$(harness_power_last session Inhibit 3)" = 8 ] || harness_fail "the inhibitor is not for idleness alone"
cookie=$(harness_power_count session Inhibit)

harness_click "$main" 24 16
harness_wait_for 10 harness_power_last_is session Uninhibit 0 "$cookie" || harness_fail "disarmed, the inhibitor stayed"
harness_wait_for $((idle + 10)) suspended ||
    harness_fail "disarmed, the idle session was not suspended: is the stand-in right?"
harness_log "disarmed: suspended after the idle timeout"

kill "$pid"
harness_wait_gone "$pid" 10 || harness_fail "the program did not end"
harness_expect_quiet
harness_log PASS
