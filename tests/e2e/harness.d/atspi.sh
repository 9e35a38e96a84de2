# harness_start_atspi: a private session bus and on it the accessibility bus that screen readers and Qt's
# bridge meet on. Programs started afterwards have their bridge on from the start, as if a screen reader
# had announced itself (QT_LINUX_ACCESSIBILITY_ALWAYS_ON is Qt's own switch for that).
harness_start_atspi() {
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
