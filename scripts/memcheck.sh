#!/usr/bin/env bash
# Valgrind's memcheck on the real program under the end-to-end harness: start, arm an alarm a little ahead,
# hear it fire, disarm, hide to the tray, come back by the tray icon, close with alt+F4. Fails on any invalid
# read or write and on definite leaks that are not the system libraries' own (tests/sanitizers/valgrind.supp).
# Usage: scripts/memcheck.sh (build folder: $BUILD or build; the log is kept on failure)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-build}
case $build in /*) ;; *) build=$root/$build ;; esac

"$root/scripts/install-deps.sh" test
cmake -S "$root" -B "$build" -G Ninja -DZARN_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target ZARNAlarm trayprobe sound-probe

export ZARN_EXE=$build/bin/ZARNAlarm ZARN_TOOLS=$build/tests/e2e ZARN_SOUND_PROBE=$build/tests/tools/sound-probe
. "$root/tests/e2e/harness.sh"
H_NAME=memcheck
harness_init
harness_start_x
harness_start_wm
harness_start_pulse

MAIN='^ZARN - Будильник$'
log=$H_DIR/valgrind.log
harness_spawn valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=definite \
    --errors-for-leak-kinds=definite --num-callers=40 --gen-suppressions=all --child-silent-after-fork=yes \
    --suppressions="$root/tests/sanitizers/valgrind.supp" --log-file="$log" \
    "$ZARN_EXE" >>"$H_DIR/app.out.log" 2>>"$H_DIR/app.log"
pid=$H_LAST_PID

# Everything runs many times slower under valgrind: every wait is generous.
main=$(harness_wait_window "$MAIN" "$pid" 180) || harness_fail "no main window"
harness_log "main window up"
main_shown() { [ -n "$(xdotool search --all --onlyvisible --pid "$pid" --name "$MAIN" 2>/dev/null)" ]; }
main_hidden() { ! main_shown; }
# The tray icon is the only visible window of the program while it is hidden.
icon() { xdotool search --all --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$main" || true; }
one_icon() { [ "$(icon | wc -l)" = 1 ]; }

lead=30
target=$(($(date +%s) + lead))
read -r hh mm ss < <(date -d "@$target" '+%H %M %S')
harness_key "$main" ctrl+a
xdotool type --delay 60 "$hh"
xdotool key Tab
xdotool type --delay 60 "$mm"
xdotool key Tab
xdotool type --delay 60 "$ss"
harness_click "$main" 24 16
left=$((target - $(date +%s)))
[ "$left" -gt 2 ] || harness_fail "arming took too long"
harness_log "armed for $hh:$mm:$ss"
# harness_heard waits a minute at most for the probe to finish.
harness_listen fire $((left + 10))
ready=$(date +%s%N)
onset=$(harness_heard fire) || harness_fail "the alarm was not heard"
late=$((ready / 1000000 + onset - target * 1000))
# Late by valgrind's pace, but never before its second.
[ "$late" -ge -100 ] && [ "$late" -lt 8000 ] || harness_fail "the alarm sounded $late ms off its second"
harness_log "the alarm fired, $late ms after its second began"

harness_click "$main" 24 16
harness_listen off 8
harness_heard off >/dev/null || true
level=$(harness_level off 4000 8000)
awk -v l="$level" 'BEGIN {exit !(l < 0.001)}' || harness_fail "sound goes on after disarming ($level)"
harness_log "disarmed"

harness_click "$main" 217 151
harness_wait_for 60 main_hidden || harness_fail "the window did not hide"
harness_wait_for 60 one_icon || harness_fail "no tray icon"
harness_log "hidden to the tray"
harness_click "$(icon)" 10 10
harness_wait_for 60 main_shown || harness_fail "the tray icon did not bring the window back"
harness_log "restored"

harness_key "$main" alt+F4
harness_wait_gone "$pid" 300 || harness_fail "the program did not end"
harness_exit_code "$pid"
rc=$H_RC
grep -E 'ERROR SUMMARY|definitely lost' "$log" >&2 || true
[ "$rc" = 0 ] || {
    cat "$log" >&2
    harness_fail "valgrind found errors (exit code $rc)"
}
harness_log PASS
