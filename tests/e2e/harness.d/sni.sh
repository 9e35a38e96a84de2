# A StatusNotifierItem tray, as KDE Plasma, XFCE's panel or GNOME's AppIndicator extension offer one: the
# watcher and its host of sni-watcher.py on the session bus (a private one is started when there is none).
H_SNI_SCRIPT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/sni-watcher.py
H_SNI_RUNS=0

# harness_start_sni_watcher [--host-after SECONDS]: its PID in H_SNI_PID, what its host shows in $H_SNI_LOG
# (one file per start).
harness_start_sni_watcher() {
    [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || harness_start_session_bus
    H_SNI_RUNS=$((H_SNI_RUNS + 1))
    H_SNI_LOG=$H_DIR/sni.$H_SNI_RUNS.out
    harness_spawn /usr/bin/python3 "$H_SNI_SCRIPT" "$@" >"$H_SNI_LOG" 2>>"$H_DIR/sni.log"
    H_SNI_PID=$H_LAST_PID
    harness_wait_for 10 grep -q '^ready' "$H_SNI_LOG" || harness_fail "the StatusNotifierItem watcher did not start"
    harness_log "StatusNotifierItem watcher up (PID $H_SNI_PID)"
}

harness_stop_sni_watcher() {
    kill "$H_SNI_PID" 2>/dev/null || true
    harness_wait_gone "$H_SNI_PID" 10 || harness_kill9 "$H_SNI_PID"
}

# The items the watcher holds now, one "BUS-NAME/PATH" a line.
harness_sni_items() {
    gdbus call --session -d org.kde.StatusNotifierWatcher -o /StatusNotifierWatcher \
        -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems 2>/dev/null |
        grep -o "'[^']*'" | tr -d "'"
}

# harness_sni_call ITEM METHOD ARGS...: a call on an item as the host makes it, e.g. Activate 0 0.
harness_sni_call() {
    local item=$1 method=$2
    shift 2
    gdbus call --session -d "${item%%/*}" -o "/${item#*/}" -m "org.kde.StatusNotifierItem.$method" "$@" >/dev/null
}
