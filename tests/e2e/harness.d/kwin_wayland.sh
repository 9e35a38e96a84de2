# KDE Plasma's compositor on Wayland, headless: kwin_wayland on its virtual back end, drawing in software
# (QPainter, no GPU), with its own XWayland server; Plasma's panel, which holds the tray, is not there, so a
# test that needs a tray starts the StatusNotifierItem watcher beside it. ZARN_E2E_WM=kwin_wayland makes
# harness_start_x start it, so the program finds both WAYLAND_DISPLAY and DISPLAY, as in a Plasma session.

# The kwin_wayland to run. Debian's package gives it a file capability (CAP_SYS_RESOURCE on Plasma 5.27);
# where the capability bounding set lacks it, as in a container, the kernel refuses to run the file at all
# (EPERM). The same binary copied without the capability runs, only without the raised limit.
# (Through the dynamic loader it will not: KWin's own Qt platform plugin loads only into a program named so.)
harness_kwin_wayland_exe() {
    local exe rc=0
    exe=$(command -v kwin_wayland) || harness_fail "kwin_wayland is not installed"
    "$exe" --version >/dev/null 2>&1 || rc=$?
    if [ "$rc" = 126 ]; then
        mkdir -p "$H_DIR/bin"
        cp "$exe" "$H_DIR/bin/kwin_wayland"
        exe=$H_DIR/bin/kwin_wayland
        harness_log "kwin_wayland may not run here with its file capability: running a copy without it"
    fi
    echo "$exe"
}

# harness_start_x_kwin_wayland: a session bus, then KWin; DISPLAY (and XAUTHORITY, when KWin makes one) name
# its XWayland server, WAYLAND_DISPLAY its Wayland socket. KWin starts the programs named on its command
# line once XWayland is up, in the session's environment: the one here tells the harness that environment.
harness_start_x_kwin_wayland() {
    harness_start_session_bus
    harness_start_portal
    export WAYLAND_DISPLAY=zarn-kwin XDG_SESSION_TYPE=wayland
    local exe env=$H_DIR/kwin-session.env
    exe=$(harness_kwin_wayland_exe)
    KWIN_VERSION=$("$exe" --version 2>/dev/null | grep -o '[0-9][0-9.]*' | head -n 1)
    export XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=${KWIN_VERSION%%.*}
    printf '#!/bin/sh\nenv >"%s.part" && mv "%s.part" "%s"\n' "$env" "$env" "$env" >"$H_DIR/kwin-session.sh"
    chmod +x "$H_DIR/kwin-session.sh"
    # The session's names are for the program; KWin 6.3 told it runs in a full Plasma 6 session without the
    # rest of Plasma there crashes at its start.
    KWIN_COMPOSE=Q harness_spawn env -u DISPLAY -u XAUTHORITY -u QT_QPA_PLATFORM -u XDG_CURRENT_DESKTOP \
        -u KDE_FULL_SESSION -u KDE_SESSION_VERSION "$exe" --virtual --xwayland \
        --width 1024 --height 768 --socket "$WAYLAND_DISPLAY" --no-lockscreen "$H_DIR/kwin-session.sh" \
        >"$H_DIR/kwin.log" 2>&1
    H_KWIN_WAYLAND_PID=$H_LAST_PID
    harness_wait_for 30 test -s "$env" || harness_fail "kwin_wayland did not start its session"
    harness_wait_for 5 test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" || harness_fail "kwin_wayland has no Wayland socket"
    DISPLAY=$(sed -n 's/^DISPLAY=//p' "$env")
    [ -n "$DISPLAY" ] || harness_fail "kwin_wayland started no X server"
    export DISPLAY
    local auth
    auth=$(sed -n 's/^XAUTHORITY=//p' "$env")
    if [ -n "$auth" ]; then export XAUTHORITY=$auth; else unset XAUTHORITY; fi
    harness_wait_for 20 xdpyinfo || harness_fail "kwin_wayland's X server $DISPLAY does not answer"
    harness_log "kwin_wayland $KWIN_VERSION on $WAYLAND_DISPLAY, XWayland on $DISPLAY"
}

# harness_start_wm_kwin_wayland [--no-tray]: KWin manages the X windows itself and has no tray either way. Its
# global shortcuts run inside it on Wayland; where they do not, the daemon that holds them is started.
# KWin 6.7 hands XWayland's simulated input to libei, which lets none of it through unless allowed, and even
# allowed drops the first event and puts a press at the pointer's last place: the tests work the program
# over AT-SPI here, on every KWin alike.
harness_start_wm_kwin_wayland() {
    H_LAST_PID=$H_KWIN_WAYLAND_PID
    harness_wait_for 20 harness_wm_ready || harness_fail "kwin_wayland does not manage X windows"
    if ! harness_wait_for 5 harness_bus_has org.kde.kglobalaccel; then
        local daemon
        for daemon in /usr/lib/*/libexec/kglobalacceld /usr/bin/kglobalaccel5 ''; do
            [ ! -x "$daemon" ] || break
        done
        [ -n "$daemon" ] || harness_fail "no global-shortcut service"
        harness_spawn "$daemon" >"$H_DIR/kglobalaccel.log" 2>&1
        harness_wait_for 20 harness_bus_has org.kde.kglobalaccel || harness_fail "kglobalaccel did not start"
    fi
    H_DRIVE=atspi
    harness_start_atspi
    H_LAST_PID=$H_KWIN_WAYLAND_PID
    harness_log "kwin_wayland up (no tray)"
}

# The window manager's name as it shows it to X clients, from the live window it names for the check.
harness_wm_name() {
    local check
    check=$(xprop -root _NET_SUPPORTING_WM_CHECK | grep -o '0x[0-9a-f]*') || return 1
    xprop -id "$check" _NET_SUPPORTING_WM_CHECK | grep -q "# $check\$" || return 1
    xprop -id "$check" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'
}
