#!/usr/bin/env bash
# Keys a field refuses, as a user types them: letters alone and with Alt, AltGr, Meta, Ctrl or Shift,
# Enter in its forms, a dead key and a blank; and editing keys of X11's bindings it takes (Ctrl+K deletes a
# stray digit, Ctrl+Shift+A deselects). Each refused key rings the X bell once, the field keeps exactly the digits
# typed between them (the alarm set that way is heard on its second), and the program says nothing.
. "$(dirname "$0")/harness.sh"
harness_desktop

# The X server reports every bell; xkbevd writes one line per bell.
printf 'Bell() shell "echo bell >> %s"\n' "$H_DIR/bells" >"$H_DIR/xkbevd.cfg"
harness_spawn xkbevd -cfg "$H_DIR/xkbevd.cfg" -display "$DISPLAY" >"$H_DIR/xkbevd.out" 2>"$H_DIR/xkbevd.log"
harness_wait_for 10 test -s "$H_DIR/bells" || harness_fail "xkbevd did not start" # it rings once itself
bells() { grep -c bell "$H_DIR/bells"; }

harness_start_main
harness_listen fire 14
# Ten seconds ahead leaves time for the keys between the digits.
target=$(($(date +%s) + 10))
read -r hh mm ss < <(date -d "@$target" '+%H %M %S')
before=$(bells)

# Each field: its two digits with refused keys before, between and after them.
typed() {
    local digits=$1
    shift
    xdotool key --delay 40 "$1" "$2" "${digits:0:1}" "$3" "${digits:1:1}" "${@:4}"
}
harness_click "$main" 70 47
harness_key "$main" ctrl+a
typed "$hh" a alt+a ISO_Level3_Shift+a super+a
xdotool key Tab
typed "$mm" ctrl+b shift+a Return KP_Enter
xdotool key Tab
typed "$ss" alt+Return dead_acute e space ctrl+alt+a 9 Left ctrl+k ctrl+shift+a
refused=12 # the dead key rings nothing itself; the letter after it does
harness_wait_for 5 test "$(bells)" -ge $((before + refused)) ||
    harness_fail "$(($(bells) - before)) bells for $refused refused keys"
harness_alive "$pid" || harness_fail "the program ended while keys were typed"
harness_click "$main" 24 16
[ "$(date +%s)" -lt "$target" ] || harness_fail "typing took too long"

onset=$(harness_heard fire) || harness_fail "the alarm was not heard: a refused key reached a field"
harness_log "heard ${onset} ms after the probe was ready"
[ "$(bells)" = $((before + refused)) ] || harness_fail "$(($(bells) - before)) bells for $refused refused keys"
harness_expect_quiet
harness_log PASS
