#!/usr/bin/env bash
# The melody beside the executable: a bad or missing file ends the program after its error box; the file
# is found beside the real executable from any working folder and through a symlink; play and pause.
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
harness_expect_quiet
harness_log PASS
