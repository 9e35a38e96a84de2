#!/usr/bin/env bash
# The .deb as a user gets it: installed on this machine, started by its command from another folder (the
# window comes up and the melody beside the real executable is opened, no "Error" box), then purged
# without a trace. Needs root; skipped (77) when a zarn-alarm package is already installed here.
. "$(dirname "$0")/harness.sh"

PKG=zarn-alarm
MAIN='^ZARN - Будильник$'
pkg_installed() { dpkg-query -W -f='${Status}' "$PKG" 2>/dev/null | grep -q 'ok installed'; }

[ "$(id -u)" -eq 0 ] || { echo "installing a package needs root: skipped"; exit 77; }
pkg_installed && { echo "$PKG is installed on this machine already: left alone, skipped"; exit 77; }

harness_init
# A failed run must not leave the package behind; the harness's teardown then sees the script's status.
pkg_teardown() {
    local rc=$1
    set +e
    pkg_installed && dpkg --purge "$PKG" >>"$H_DIR/dpkg.log" 2>&1
    (exit "$rc")
    harness_teardown
}
trap 'pkg_teardown $?' EXIT

# dpkg refuses at once while another package run holds its lock: wait for it.
dpkg_retry() {
    local deadline=$(($(date +%s) + 120)) rc
    while :; do
        rc=0
        dpkg "$@" >>"$H_DIR/dpkg.log" 2>&1 || rc=$?
        [ "$rc" -ne 0 ] && tail -n 3 "$H_DIR/dpkg.log" | grep -q 'lock' && [ "$(date +%s)" -lt "$deadline" ] ||
            return "$rc"
        sleep 1
    done
}

if [ -n "${ZARN_DEB:-}" ]; then
    deb=$ZARN_DEB
else
    : "${ZARN_CPACK_CONFIG:?ZARN_CPACK_CONFIG must name CPackConfig.cmake of the build tree}"
    harness_log "building the package"
    cpack -G DEB --config "$ZARN_CPACK_CONFIG" -B "$H_DIR/pkg" >"$H_DIR/cpack.log" 2>&1 ||
        harness_fail "cpack failed"
    deb=$(ls "$H_DIR"/pkg/"$PKG"_*.deb)
fi
depends=$(dpkg-deb --field "$deb" Depends)
harness_log "Depends: $depends"
for lib in libqt6widgets6 libmpg123-0 libpulse0 libc6; do
    grep -q "\b$lib\b" <<<"$depends" || harness_fail "the package does not depend on $lib"
done

harness_log "installing $deb"
if ! dpkg_retry -i "$deb"; then
    # Libraries missing on this machine: apt brings them and finishes the configuration.
    DEBIAN_FRONTEND=noninteractive apt-get -f install -y -q -o DPkg::Lock::Timeout=120 >>"$H_DIR/dpkg.log" 2>&1 ||
        harness_fail "the package's dependencies could not be installed"
fi
pkg_installed || harness_fail "the package is not installed"

[ "$(readlink -f /usr/bin/zarn-alarm)" = /usr/lib/zarn-alarm/ZARNAlarm ] ||
    harness_fail "/usr/bin/zarn-alarm does not lead to /usr/lib/zarn-alarm/ZARNAlarm"
for f in /usr/lib/zarn-alarm/Default.mp3 /usr/share/applications/org.example.ZarnAlarm.desktop \
    /usr/share/metainfo/org.example.ZarnAlarm.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/org.example.ZarnAlarm.svg \
    /usr/share/icons/hicolor/48x48/apps/org.example.ZarnAlarm.png; do
    [ -s "$f" ] || harness_fail "the package did not install $f"
done

harness_start_x
harness_start_wm
harness_start_pulse

harness_log "starting zarn-alarm from another folder"
mkdir "$H_DIR/elsewhere"
cd "$H_DIR/elsewhere"
PATH=/usr/bin:$PATH harness_start_app zarn-alarm
cd - >/dev/null
pid=$APP_PID
harness_wait_window "$MAIN" "$pid" >/dev/null || harness_fail "the installed program showed no window"
# The melody is opened at the show: a paused stream of this process on the sound server.
melody_open() { pactl list sink-inputs | grep -q "application.process.id = \"$pid\""; }
harness_wait_for 10 melody_open || harness_fail "the installed program opened no melody"
[ -z "$(xdotool search --all --onlyvisible --pid "$pid" --name '^Error$' 2>/dev/null)" ] || harness_fail "an Error box came up"
harness_alive "$pid" || harness_fail "the installed program ended"

kill -TERM "$pid"
harness_wait_gone "$pid" 10 || harness_fail "the installed program did not end on SIGTERM"
harness_exit_code "$pid"
rc=$H_RC
[ "$rc" = 0 ] || harness_fail "exit code $rc after SIGTERM"

harness_log "purging"
dpkg_retry --purge "$PKG" || harness_fail "dpkg --purge failed"
pkg_installed && harness_fail "the package is still installed"
for f in /usr/lib/zarn-alarm /usr/bin/zarn-alarm /usr/share/applications/org.example.ZarnAlarm.desktop \
    /usr/share/metainfo/org.example.ZarnAlarm.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/org.example.ZarnAlarm.svg; do
    [ ! -e "$f" ] && [ ! -L "$f" ] || harness_fail "$f is left after the purge"
done
harness_log PASS
