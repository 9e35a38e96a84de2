#!/usr/bin/env bash
# The .deb as a user gets it, unpacked into a scratch root with dpkg-deb -x (no root needed, and the
# machine's own packages are left alone): the files land where the desktop looks for them, the command
# leads to the real executable, the program started by that command from another folder shows its
# window and opens the melody beside the real executable (no "Error" box), and the package holds no
# maintainer scripts, so removing it takes away exactly the files it brought.
. "$(dirname "$0")/harness.sh"

PKG=zarn-alarm
MAIN='^ZARN - Будильник$'

harness_init

if [ -n "${ZARN_DEB:-}" ]; then
    deb=$ZARN_DEB
else
    : "${ZARN_CPACK_CONFIG:?ZARN_CPACK_CONFIG must name CPackConfig.cmake of the build tree}"
    harness_log "building the package"
    cpack -G DEB --config "$ZARN_CPACK_CONFIG" -B "$H_DIR/pkg" >"$H_DIR/cpack.log" 2>&1 ||
        harness_fail "cpack failed"
    deb=$(ls "$H_DIR"/pkg/"$PKG"_*.deb)
fi
[ "$(dpkg-deb --field "$deb" Package)" = "$PKG" ] || harness_fail "the package is not named $PKG"

dpkg-deb -e "$deb" "$H_DIR/control" || harness_fail "dpkg-deb cannot read the control part"
for script in preinst postinst prerm postrm; do
    [ ! -e "$H_DIR/control/$script" ] || harness_fail "the package runs a $script script"
done
others=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | grep -v '^\./usr/\(bin\|lib/zarn-alarm\|share\)/' || true)
[ -z "$others" ] || harness_fail "the package puts files outside its places: $others"

root=$H_DIR/root
dpkg-deb -x "$deb" "$root" || harness_fail "dpkg-deb cannot unpack the package"
[ "$(readlink "$root/usr/bin/zarn-alarm")" = ../lib/zarn-alarm/ZARNAlarm ] ||
    harness_fail "usr/bin/zarn-alarm does not lead to ../lib/zarn-alarm/ZARNAlarm but to $(readlink "$root/usr/bin/zarn-alarm")"
[ -x "$root/usr/lib/zarn-alarm/ZARNAlarm" ] || harness_fail "usr/lib/zarn-alarm/ZARNAlarm is not executable"
for f in usr/lib/zarn-alarm/Default.mp3 usr/share/applications/org.example.ZarnAlarm.desktop \
    usr/share/metainfo/org.example.ZarnAlarm.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/org.example.ZarnAlarm.svg \
    usr/share/icons/hicolor/48x48/apps/org.example.ZarnAlarm.png; do
    [ -s "$root/$f" ] || harness_fail "the package does not hold $f"
done
cmp -s "$root/usr/lib/zarn-alarm/Default.mp3" "$(dirname "$ZARN_EXE")/Default.mp3" ||
    harness_fail "the packaged melody is not the program's"
grep -qx 'Exec=zarn-alarm' "$root/usr/share/applications/org.example.ZarnAlarm.desktop" ||
    harness_fail "the launcher entry does not run zarn-alarm"
# Every library comes from the system: nothing from the build tree, nothing missing.
libs=$(ldd "$root/usr/lib/zarn-alarm/ZARNAlarm")
! grep -q 'not found' <<<"$libs" || harness_fail "libraries missing: $(grep 'not found' <<<"$libs")"
build_tree=$(dirname "$(dirname "$ZARN_EXE")")
! grep -qF "$build_tree" <<<"$libs" || harness_fail "the packaged program loads libraries from the build tree"

# It depends on the packages that hold the libraries it loads, by their names on this release (Debian 13's
# 64-bit time renamed some, libmpg123-0 to libmpg123-0t64), and on Qt's platform plugins, which it loads
# at run time.
owner_of() {
    local path p owner
    path=$(awk -v s="$1" '$1 == s && $2 == "=>" {print $3}' <<<"$libs")
    [ -n "$path" ] || return 1
    # dpkg knows each file by the path its package ships, which /usr-merged systems reach by two.
    for p in "$path" "/usr$path" "${path#/usr}" "$(readlink -f "$path")"; do
        owner=$(dpkg-query -S "$p" 2>/dev/null) && { echo "${owner%%:*}"; return; }
    done
    return 1
}
depends=$(dpkg-deb --field "$deb" Depends)
harness_log "Depends: $depends"
needed=(qt6-qpa-plugins)
for so in libQt6Widgets.so.6 libmpg123.so.0 libpulse.so.0 libc.so.6; do
    pkg=$(owner_of "$so") || harness_fail "no installed package holds $so, which the program loads"
    needed+=("$pkg")
done
# The SVG image plugin draws the pictures at pixel ratios other than 1 and 2; Debian 13 ships it apart from
# the SVG library.
svg_plugin=$(ls /usr/lib/*/qt6/plugins/imageformats/libqsvg.so 2>/dev/null | head -n 1)
[ -n "$svg_plugin" ] || harness_fail "Qt's SVG image plugin is not installed"
svg_owner=$(dpkg-query -S "$svg_plugin" 2>/dev/null) || harness_fail "no installed package holds $svg_plugin"
needed+=("${svg_owner%%:*}")
for pkg in "${needed[@]}"; do
    grep -q "\(^\|[ ,|]\)$pkg\([ ,(|]\|$\)" <<<"$depends" || harness_fail "the package does not depend on $pkg"
done

harness_start_x
harness_start_wm
harness_start_pulse

harness_log "starting zarn-alarm from another folder"
mkdir "$H_DIR/elsewhere"
cd "$H_DIR/elsewhere"
PATH=$root/usr/bin:$PATH harness_start_app zarn-alarm
cd - >/dev/null
pid=$APP_PID
harness_wait_window "$MAIN" "$pid" >/dev/null || harness_fail "the packaged program showed no window"
[ "$(readlink -f "/proc/$pid/exe")" = "$(readlink -f "$root/usr/lib/zarn-alarm/ZARNAlarm")" ] ||
    harness_fail "the command ran $(readlink -f "/proc/$pid/exe")"
# The melody is opened at the show: a paused stream of this process on the sound server.
melody_open() { pactl list sink-inputs | grep -q "application.process.id = \"$pid\""; }
harness_wait_for 10 melody_open || harness_fail "the packaged program opened no melody"
[ -z "$(xdotool search --all --onlyvisible --pid "$pid" --name '^Error$' 2>/dev/null)" ] || harness_fail "an Error box came up"
harness_alive "$pid" || harness_fail "the packaged program ended"

kill -TERM "$pid"
harness_wait_gone "$pid" 10 || harness_fail "the packaged program did not end on SIGTERM"
harness_exit_code "$pid"
rc=$H_RC
[ "$rc" = 0 ] || harness_fail "exit code $rc after SIGTERM"
harness_log PASS
