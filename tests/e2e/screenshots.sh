#!/usr/bin/env bash
# Makes the README's pictures of the real program under the harness:
#   ZARN_EXE=build/bin/ZARNAlarm ZARN_TOOLS=build/tests/e2e bash tests/e2e/screenshots.sh docs
. "$(dirname "$0")/harness.sh"
out=$(cd "${1:?usage: screenshots.sh OUTPUT_FOLDER}" && pwd)
harness_desktop

# Crops a window with its frame out of a screenshot of the whole screen.
shoot() {
    local frame geometry
    frame=$(harness_frame_of "$1")
    geometry=$(xwininfo -id "$frame" |
        awk '/Width:/ {w=$2} /Height:/ {h=$2} /Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print w "x" h "+" x "+" y}')
    harness_screenshot "$H_DIR/screen.png"
    /usr/bin/convert "$H_DIR/screen.png" -crop "$geometry" +repage "$2"
}

harness_start_app
main=$(harness_wait_window '^ZARN - Будильник$' "$APP_PID") || harness_fail "no main window"
harness_click "$main" 24 16 # the upper alarm armed: its picture turns to the alarm clock
xdotool mousemove 0 0
shoot "$main" "$out/main-window.png"

harness_click "$main" 25 151
about=$(harness_wait_window '^О программе$' "$APP_PID") || harness_fail "no About box"
xdotool mousemove 0 0
shoot "$about" "$out/about-box.png"
harness_log "pictures in $out"
