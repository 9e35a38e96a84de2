# GNOME's compositor, headless: mutter as a Wayland compositor with its own XWayland server and no tray.
# ZARN_E2E_WM=mutter makes harness_start_x start it, so the program finds both WAYLAND_DISPLAY and DISPLAY,
# as in a GNOME session on Wayland.

# mutter 44 and later draw X11 frames in a client of their own, mutter-x11-frames, whose frame windows bear
# their client's title.
H_FRAME_CLASSES+=(mutter-x11-frames)

# Whether mutter takes an option; GNOME 49 dropped --sm-disable with its session-manager client, and --x11.
h_mutter_has() { [[ $(mutter --help 2>&1) == *"$1"* ]]; }
h_mutter_sm_disable() { if h_mutter_has --sm-disable; then echo --sm-disable; fi; }

# harness_start_x_mutter: a session bus (mutter will not start without one), then mutter; DISPLAY and
# XAUTHORITY name its XWayland server, WAYLAND_DISPLAY its Wayland socket.
harness_start_x_mutter() {
    harness_start_session_bus
    export WAYLAND_DISPLAY=zarn-mutter
    export XDG_SESSION_TYPE=wayland
    local log=$H_DIR/mutter.log
    # Where no X server ran before, mutter makes the sockets' folder under the umask and then refuses it as
    # not writable; X servers make it open to all, with the sticky bit.
    [ -d /tmp/.X11-unix ] || install -d -m 1777 /tmp/.X11-unix
    harness_spawn env -u DISPLAY -u XAUTHORITY mutter --wayland --headless --virtual-monitor 1024x768 \
        --wayland-display="$WAYLAND_DISPLAY" $(h_mutter_sm_disable) >"$log" 2>&1
    H_MUTTER_PID=$H_LAST_PID
    x_display() { grep -aq 'Using public X11 display :[0-9]*' "$log"; }
    harness_wait_for 20 x_display || harness_fail "mutter did not start its X server"
    export DISPLAY=$(grep -ao 'Using public X11 display :[0-9]*' "$log" | head -n 1 | grep -o ':[0-9]*')
    local auth
    auth=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -n 1)
    [ -n "$auth" ] || harness_fail "mutter wrote no X authority file"
    export XAUTHORITY=$auth
    harness_wait_for 20 test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" || harness_fail "mutter has no Wayland socket"
    harness_wait_for 20 xdpyinfo || harness_fail "mutter's X server $DISPLAY does not answer"
    harness_gnome_session
    harness_log "mutter on $WAYLAND_DISPLAY, XWayland on $DISPLAY"
}

# What a GNOME session gives its programs besides the compositor: its name, and the desktop portal.
harness_gnome_session() {
    export XDG_CURRENT_DESKTOP=GNOME
    harness_start_portal
}

# harness_start_wm_mutter [--no-tray]: mutter is its own window manager and has no tray either way.
harness_start_wm_mutter() {
    harness_wait_for 20 harness_wm_ready || harness_fail "mutter does not manage X windows"
    harness_log "mutter up (no tray)"
}

# harness_start_wm_mutter_x11 [--no-tray]: mutter as the X11 window manager of GNOME on Xorg, on the
# harness's X server; no tray either way.
harness_start_wm_mutter_x11() {
    h_mutter_has --x11 || harness_skip "this mutter has no X11 session (GNOME 49 dropped it)"
    [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || harness_start_session_bus
    harness_spawn mutter --x11 --replace $(h_mutter_sm_disable) >"$H_DIR/mutter.log" 2>&1
    harness_wait_for 20 harness_wm_ready || harness_fail "mutter did not start on $DISPLAY"
    harness_gnome_session
    harness_log "mutter (X11) up (no tray)"
}
