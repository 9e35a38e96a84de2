#!/usr/bin/env bash
# The melody beside the executable: a bad or missing file ends the program after its error box; the file
# is found beside the real executable from any working folder and through a symlink; play and pause; a file
# damaged while the program waits in the tray does not silence the alarm, and is told after unticking.
. "$(dirname "$0")/harness.sh"
harness_desktop

MAIN='^ZARN - Будильник$'
bin=$(dirname "$ZARN_EXE")

# A copy of the program in a folder of its own, with FILE (or nothing) as its melody.
install_copy() {
    local dir=$H_DIR/$1
    mkdir -p "$dir"
    cp "$ZARN_EXE" "$dir/ZARNAlarm"
    echo "$dir/ZARNAlarm"
}

harness_log "bad melodies: the error box, no main window, the program ends after OK"
for case in missing empty text wav truncated folder; do
    exe=$(install_copy "bad-$case")
    dir=$(dirname "$exe")
    case $case in
        missing) ;;
        empty) : >"$dir/Default.mp3" ;;
        text) printf 'not a melody\n%.0s' $(seq 100) >"$dir/Default.mp3" ;;
        wav) sox -n -r 44100 -c 1 -b 16 -t wav "$dir/Default.mp3" synth 1 sine 440 ;;
        truncated) head -c $(($(stat -c %s "$bin/Default.mp3") / 2)) "$bin/Default.mp3" >"$dir/Default.mp3" ;;
        folder) mkdir "$dir/Default.mp3" ;;
    esac
    harness_start_app "$exe"
    pid=$APP_PID
    box=$(harness_wait_window '^Error$' "$pid") || harness_fail "$case: no error box"
    [ "$(harness_window_count "$MAIN")" = 0 ] || harness_fail "$case: the main window was drawn before the error box"
    harness_key "$box" Escape
    harness_wait_gone "$pid" 10 || harness_fail "$case: the program did not end after the error box"
    harness_exit_code "$pid"
    rc=$H_RC
    [ "$rc" = 0 ] || harness_fail "$case: exit code $rc"
done

harness_log "the melody is found beside the real executable, from another folder and through a symlink"
mkdir -p "$H_DIR/elsewhere/links"
ln -s "$ZARN_EXE" "$H_DIR/elsewhere/links/zarn-alarm"
cd "$H_DIR/elsewhere"
harness_start_app "$H_DIR/elsewhere/links/zarn-alarm"
pid=$APP_PID
cd - >/dev/null
main=$(harness_wait_window "$MAIN" "$pid") || harness_fail "the program started through a symlink shows no window"
! harness_wait_window '^Error$' "$pid" 1 >/dev/null || harness_fail "the melody was not found through the symlink"

harness_log "play is heard; pause brings silence"
harness_listen play 3
harness_click "$main" 154 151
onset=$(harness_heard play) || harness_fail "play was not heard"
harness_log "first sound ${onset} ms after the probe was ready"
harness_listen pause 3
harness_click "$main" 186 151
harness_heard pause >/dev/null || true
level=$(harness_level pause 500 3000) || harness_fail "the probe recorded too little"
awk -v l="$level" 'BEGIN {exit !(l < 0.001)}' || harness_fail "sound goes on after pause (level $level)"
# A program that ended is silent too: the silence counts only from one that is still there.
harness_alive "$pid" || harness_fail "the program ended after pause"
"$ZARN_TOOLS/xping" "$main" 2000 || harness_fail "the program does not answer after pause"
# The program's visible windows other than the main window and its tooltips: the tray icon while hidden.
tray_icon() {
    local w
    for w in $(xdotool search --all --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$main" || true); do
        harness_is_tooltip "$w" || echo "$w"
    done
}
has_icon() { [ -n "$(tray_icon)" ]; }
main_hidden() { [ "$(harness_window_count "$MAIN")" = 0 ]; }
main_shown() { [ "$(harness_window_count "$MAIN")" = 1 ]; }
hide_to_tray() {
    harness_click "$main" 217 151
    harness_wait_for 10 main_hidden || harness_fail "$1: the window did not hide"
    harness_wait_for 10 has_icon || harness_fail "$1: no tray icon"
}

harness_log "a melody damaged while hidden: the alarm sounds all the same, the box comes after unticking"
kill "$pid"
harness_wait_gone "$pid" 10 || harness_fail "the program did not end"
for case in cut removed; do
    exe=$(install_copy "hidden-$case")
    dir=$(dirname "$exe")
    cp "$bin/Default.mp3" "$dir/Default.mp3"
    harness_start_main "$exe"
    target=$(($(date +%s) + 7))
    harness_set_alarm "$main" 1 "$target"
    # With the lower alarm armed too the program must stay after the box, and a show the user asks for
    # still ends it.
    [ "$case" = cut ] || harness_set_alarm "$main" 2 $((target + 3600))
    hide_to_tray "$case"
    case $case in
        cut) head -c 20000 "$bin/Default.mp3" >"$dir/Default.mp3" ;;
        removed) rm "$dir/Default.mp3" ;;
    esac
    harness_listen "hidden-$case" 8
    [ "$(date +%s)" -lt "$target" ] || harness_fail "$case: arming and hiding took too long"
    onset=$(harness_heard "hidden-$case") || harness_fail "$case: the alarm was not heard"
    harness_log "$case: heard ${onset} ms into the listening"
    harness_wait_for 2 main_shown || harness_fail "$case: the window did not come back for the alarm"
    [ "$(harness_window_count '^Error$')" = 0 ] || harness_fail "$case: a box came up while the alarm sounded"
    harness_alive "$pid" || harness_fail "$case: the program ended at the alarm"

    harness_click "$main" 24 16
    box=$(harness_wait_window '^Error$' "$pid") || harness_fail "$case: no box after unticking"
    harness_key "$box" Escape
    if [ "$case" = cut ]; then
        harness_wait_gone "$pid" 10 || harness_fail "$case: the program did not end after the box"
        harness_exit_code "$pid"
        [ "$H_RC" = 0 ] || harness_fail "$case: exit code $H_RC"
        continue
    fi
    ! harness_wait_gone "$pid" 2 || harness_fail "$case: the program ended with an alarm armed"
    "$ZARN_TOOLS/xping" "$main" 2000 || harness_fail "$case: the program does not answer after the box"
    [ "$(harness_window_count '^Error$')" = 0 ] || harness_fail "$case: the box came twice"
    hide_to_tray "$case"
    harness_click "$(tray_icon | head -n 1)" 10 10
    box=$(harness_wait_window '^Error$' "$pid") || harness_fail "$case: no box when the window was brought back"
    harness_key "$box" Escape
    harness_wait_gone "$pid" 10 || harness_fail "$case: the program did not end after the box"
    harness_exit_code "$pid"
    [ "$H_RC" = 0 ] || harness_fail "$case: exit code $H_RC"
done
harness_expect_quiet
harness_log PASS
