# The desktop portal of a KDE or GNOME session (tests/e2e/portal.py) on the session bus: Qt registers the
# program with it and reads the desktop's appearance from it, and warns on stderr when no portal answers.

# harness_start_portal [NAMESPACE KEY VALUE]...: starts the portal (and a session bus, if there is none yet)
# holding those settings besides its own; a key it does not hold it answers as not found.
harness_start_portal() {
    [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || harness_start_session_bus
    harness_spawn /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/../portal.py" "$@" \
        >"$H_DIR/portal.out" 2>"$H_DIR/portal.log"
    harness_wait_for 10 grep -q '^ready' "$H_DIR/portal.out" || harness_fail "the desktop portal did not start"
}
