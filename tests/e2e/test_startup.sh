#!/usr/bin/env bash
# Start-up and the single running copy: the refusal box captioned from the program file's name (its text
# is checked by tests/app), the marker kept by a refused copy, and nothing stale after a kill.
. "$(dirname "$0")/harness.sh"
harness_desktop

MAIN='^ZARN - Будильник$'

# Starts a copy in a session changed by env(1) arguments, such as -u XDG_RUNTIME_DIR; its PID is in APP_PID.
start_in_session() {
    harness_spawn env "$@" "$ZARN_EXE" >>"$H_DIR/app.out.log" 2>>"$H_DIR/app.log"
    APP_PID=$H_LAST_PID
}

# Starts a copy that must be refused (in a session changed by the further arguments to env(1), if any);
# checks its box and leaves it open in REF_PID and REF_WIN.
start_refused() {
    local exe=$1 caption=$2
    shift 2
    if [ $# -gt 0 ]; then
        start_in_session "$@"
    else
        harness_start_app "$exe"
    fi
    local pid=$APP_PID win
    win=$(harness_wait_window "^$caption\$" "$pid") || harness_fail "no refusal box captioned $caption from $exe"
    # The box is centred on the screen (1024x768).
    local geo x y w h
    geo=$(xwininfo -id "$win")
    x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$geo")
    y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$geo")
    w=$(awk '/Width:/ {print $2}' <<<"$geo")
    h=$(awk '/Height:/ {print $2}' <<<"$geo")
    [ $((x + w / 2 - 512)) -le 24 ] && [ $((512 - x - w / 2)) -le 24 ] &&
        [ $((y + h / 2 - 384)) -le 64 ] && [ $((384 - y - h / 2)) -le 64 ] ||
        harness_fail "refusal box is not centred: $x,$y ${w}x$h"
    REF_PID=$pid REF_WIN=$win
}

# Presses OK and expects the copy to end with exit code 0.
press_ok() {
    local pid=$1 win=$2
    harness_key "$win" Return
    harness_wait_gone "$pid" 10 || harness_fail "refused copy $pid did not end after OK"
    local rc
    harness_exit_code "$pid"
    rc=$H_RC
    [ "$rc" = 0 ] || harness_fail "refused copy exited with $rc"
}

harness_log "first copy starts and shows its window"
harness_start_app
first=$APP_PID
main=$(harness_wait_window "$MAIN" "$first") || harness_fail "main window did not appear"
harness_wait_settled "$main"
before=$(harness_placement "$main")

harness_log "a second copy is refused, captioned by the program file's name"
start_refused "$ZARN_EXE" Zarnalarm
press_ok "$REF_PID" "$REF_WIN"
harness_alive "$first" || harness_fail "the first copy ended"
[ "$(harness_placement "$main")" = "$before" ] || harness_fail "the first copy's window changed: $(harness_placement "$main")"
[ "$(harness_window_count "$MAIN")" = 1 ] || harness_fail "more than one main window"

harness_log "copies named ALARM.EXE and Alarm.Clock.exe are captioned Alarm"
mkdir -p "$H_DIR/copies"
for name in ALARM.EXE Alarm.Clock.exe; do
    cp "$ZARN_EXE" "$H_DIR/copies/$name"
    start_refused "$H_DIR/copies/$name" Alarm
    press_ok "$REF_PID" "$REF_WIN"
done

harness_log "a refused copy keeps the marker while its box is up"
start_refused "$ZARN_EXE" Zarnalarm
second=$REF_PID secondwin=$REF_WIN
kill "$first"
harness_wait_gone "$first" 10 || harness_fail "first copy did not end"
start_refused "$ZARN_EXE" Zarnalarm
third=$REF_PID thirdwin=$REF_WIN
press_ok "$second" "$secondwin"
press_ok "$third" "$thirdwin"

harness_log "once every copy has ended a new one starts normally"
harness_start_app
fourth=$APP_PID
harness_wait_window "$MAIN" "$fourth" >/dev/null || harness_fail "a new copy did not start after the others ended"

harness_log "a killed copy leaves nothing stale"
harness_kill9 "$fourth"
harness_start_app
fifth=$APP_PID
harness_wait_window "$MAIN" "$fifth" >/dev/null || harness_fail "a new copy did not start after kill -9"

harness_log "closing the main window ends the program with exit code 0"
harness_key "$(harness_wait_window "$MAIN" "$fifth")" alt+F4
harness_wait_gone "$fifth" 10 || harness_fail "the program did not end when its window closed"
harness_exit_code "$fifth"
rc=$H_RC
[ "$rc" = 0 ] || harness_fail "exit code $rc"
harness_log "without a display: one line on stderr, and exit status 1"
dead=900
while [ -e "/tmp/.X11-unix/X$dead" ]; do dead=$((dead + 1)); done
for session in "-u DISPLAY -u WAYLAND_DISPLAY" "-u WAYLAND_DISPLAY DISPLAY=:$dead"; do
    rc=0
    # shellcheck disable=SC2086 # the session is a list of env(1) arguments
    env $session "$ZARN_EXE" >"$H_DIR/nodisplay.out" 2>"$H_DIR/nodisplay.err" || rc=$?
    [ "$rc" = 1 ] || harness_fail "without a display ($session) the exit status was $rc"
    [ "$(wc -l <"$H_DIR/nodisplay.err")" = 1 ] && grep -q '^ZARNAlarm: cannot open the display: ' "$H_DIR/nodisplay.err" ||
        harness_fail "without a display ($session) stderr was: $(head -c 500 "$H_DIR/nodisplay.err")"
    [ ! -s "$H_DIR/nodisplay.out" ] || harness_fail "without a display the program wrote to stdout"
done

harness_log "a session whose runtime folder is missing, a file or open to all still runs one copy, quietly"
mkdir -m 0700 "$H_DIR/tmp"
touch "$H_DIR/runtime-file"
mkdir -m 0777 "$H_DIR/runtime-open"
for session in "-u XDG_RUNTIME_DIR" "XDG_RUNTIME_DIR=$H_DIR/runtime-file" "XDG_RUNTIME_DIR=$H_DIR/runtime-open"; do
    # shellcheck disable=SC2086
    start_in_session $session TMPDIR="$H_DIR/tmp"
    first=$APP_PID
    harness_wait_window "$MAIN" "$first" >/dev/null || harness_fail "no main window ($session)"
    # shellcheck disable=SC2086
    start_refused "$ZARN_EXE" Zarnalarm $session TMPDIR="$H_DIR/tmp"
    press_ok "$REF_PID" "$REF_WIN"
    kill "$first"
    harness_wait_gone "$first" 10 || harness_fail "the first copy did not end ($session)"
    harness_exit_code "$first"
    [ "$H_RC" = 0 ] || harness_fail "the first copy exited with $H_RC ($session)"
done
[ ! -e "$H_DIR/runtime-open/ZARN.Alarm" ] || harness_fail "the marker went into a folder open to all"

harness_expect_quiet
harness_log PASS
