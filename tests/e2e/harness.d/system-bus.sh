# A private system bus with the system's services from python3-dbusmock's templates (logind, upower), each
# recording its calls in $H_DIR/mock-TEMPLATE.log.

# harness_start_system_bus: a system bus of the test's own, at DBUS_SYSTEM_BUS_ADDRESS.
harness_start_system_bus() {
    [ -z "${H_SYSTEM_BUS:-}" ] || return 0
    cat >"$H_DIR/system.conf" <<EOC
<busconfig>
  <type>system</type>
  <listen>unix:path=$H_DIR/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOC
    harness_spawn dbus-daemon --config-file="$H_DIR/system.conf" --nofork 2>"$H_DIR/system-dbus.log"
    harness_wait_for 10 test -S "$H_DIR/system_bus_socket" || harness_fail "the system bus did not start"
    H_SYSTEM_BUS=unix:path=$H_DIR/system_bus_socket
    export DBUS_SYSTEM_BUS_ADDRESS=$H_SYSTEM_BUS
}

# harness_start_mock TEMPLATE BUSNAME: dbusmock's TEMPLATE on the system bus, once BUSNAME is owned.
harness_start_mock() {
    harness_start_system_bus
    harness_spawn /usr/bin/python3 -m dbusmock --system --template "$1" -l "$H_DIR/mock-$1.log" \
        >"$H_DIR/mock-$1.out" 2>&1
    has_name() { gdbus call --system -d org.freedesktop.DBus -o /org/freedesktop/DBus \
        -m org.freedesktop.DBus.NameHasOwner "$1" | grep -q true; }
    harness_wait_for 10 has_name "$2" || harness_fail "the $1 stand-in did not start"
}
