# harness_start_atspi: a private session bus and on it the accessibility bus that screen readers and Qt's
# bridge meet on. Programs started afterwards have their bridge on from the start, as if a screen reader
# had announced itself (QT_LINUX_ACCESSIBILITY_ALWAYS_ON is Qt's own switch for that). Once is enough.
harness_start_atspi() {
    [ -z "${H_ATSPI_STARTED:-}" ] || return 0
    H_ATSPI_STARTED=1
    local launcher=/usr/libexec/at-spi-bus-launcher
    [ -x "$launcher" ] || harness_fail "at-spi2-core is not installed"
    harness_start_session_bus
    unset NO_AT_BRIDGE
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    harness_spawn "$launcher" --launch-immediately 2>"$H_DIR/atspi.log"
    harness_wait_for 10 h_a11y_bus || harness_fail "the accessibility bus did not start"
}
h_a11y_bus() {
    gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
        -m org.freedesktop.DBus.NameHasOwner org.a11y.Bus | grep -q true
}

# harness_fire_atspi ROW: arms ROW four seconds ahead over AT-SPI and waits until the alarm is heard; the
# time it was armed for in $H_ALARM.
harness_fire_atspi() {
    harness_listen "fire$1" 8
    local target=$(($(date +%s) + 4)) hh mm ss
    read -r hh mm ss < <(date -d "@$target" '+%H %M %S')
    H_ALARM=$hh:$mm:$ss
    "$(dirname "${BASH_SOURCE[0]}")/../atspi-arm.py" "$1" "$hh" "$mm" "$ss" >>"$H_DIR/atspi-arm.log" 2>&1 ||
        harness_fail "arming over AT-SPI failed: $(tail -n 3 "$H_DIR/atspi-arm.log")"
    harness_heard "fire$1" >/dev/null || harness_fail "alarm $1 was not heard"
}

# harness_untick_atspi ROW: unticks ROW, armed by harness_fire_atspi, over AT-SPI.
harness_untick_atspi() {
    "$(dirname "${BASH_SOURCE[0]}")/../atspi-arm.py" "$1" ${H_ALARM//:/ } >>"$H_DIR/atspi-arm.log" 2>&1 ||
        harness_fail "unticking over AT-SPI failed: $(tail -n 3 "$H_DIR/atspi-arm.log")"
}
