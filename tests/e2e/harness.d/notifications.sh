# A desktop notification server (tests/e2e/notification-server.py) on the session bus: it records every
# notification in $H_NOTIFICATIONS, one JSON line per call, and invokes actions on request.

# harness_start_notifications: starts the server (and a session bus, if there is none yet).
harness_start_notifications() {
    [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || harness_start_session_bus
    H_NOTIFICATIONS=$H_DIR/notifications.jsonl
    : >"$H_NOTIFICATIONS"
    harness_spawn /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/../notification-server.py" "$H_NOTIFICATIONS" \
        >"$H_DIR/notifications.out" 2>"$H_DIR/notifications.log"
    harness_wait_for 10 grep -q '^ready' "$H_DIR/notifications.out" || harness_fail "the notification server did not start"
    harness_log "notification server up"
}

# harness_notification_field N FIELD: FIELD of the Nth recorded call (1 is the first), as JSON.
harness_notification_field() {
    /usr/bin/python3 -c 'import json, sys
calls = [json.loads(l) for l in open(sys.argv[1])]
n = int(sys.argv[2])
sys.exit(1) if len(calls) < n else print(json.dumps(calls[n - 1].get(sys.argv[3]), ensure_ascii=False))' \
        "$H_NOTIFICATIONS" "$1" "$2"
}

# harness_notification_calls: how many calls the server has recorded.
harness_notification_calls() { grep -c . "$H_NOTIFICATIONS" || true; }
harness_notification_calls_at_least() { [ "$(harness_notification_calls)" -ge "$1" ]; }

# harness_expect_notification N FIELD JSON: fails the test unless FIELD of the Nth call is JSON.
harness_expect_notification() {
    local got
    got=$(harness_notification_field "$1" "$2")
    [ "$got" = "$3" ] || harness_fail "notification call $1: $2 is $got, not $3"
}

# harness_invoke_notification ID [KEY]: the user clicks notification ID (its default action unless KEY).
harness_invoke_notification() {
    gdbus call --session -d org.freedesktop.Notifications -o /Fixture -m org.example.NotificationFixture.Invoke \
        "$1" "${2:-default}" >/dev/null
}
