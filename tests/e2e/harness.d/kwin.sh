# KWin as the window manager (KDE Plasma on X11) with its default Breeze frame, compositing off as on a
# plain X server, and the global-shortcut service that gives KWin its keys (Alt+F4 and the like). KWin holds
# no tray: harness_start_wm_kwin [--no-tray] starts no tray host either way; a test that needs one starts it
# beside KWin.
harness_start_wm_kwin() {
    [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || harness_start_session_bus
    local daemon
    daemon=$(harness_kglobalaccel) || harness_fail "KDE's global-shortcut daemon is not installed"
    QT_QPA_PLATFORM=xcb harness_spawn "$daemon" >"$H_DIR/kglobalaccel.log" 2>&1
    harness_wait_for 20 harness_bus_has org.kde.kglobalaccel || harness_fail "kglobalaccel did not start"
    KWIN_COMPOSE=N QT_QPA_PLATFORM=xcb harness_spawn kwin_x11 --replace >"$H_DIR/kwin.log" 2>&1
    harness_wait_for 30 harness_wm_ready || harness_fail "KWin did not start"
    harness_log "KWin up"
}

# The global-shortcut daemon: kglobalaccel5 on the PATH with KDE Frameworks 5, Plasma 6's kglobalacceld in a
# libexec folder.
harness_kglobalaccel() {
    local f
    command -v kglobalaccel5 && return
    for f in /usr/libexec/kglobalacceld /usr/lib/*/libexec/kglobalacceld; do
        [ -x "$f" ] && { echo "$f"; return; }
    done
    return 1
}

harness_bus_has() {
    gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.NameHasOwner "$1" |
        grep -q true
}
