#!/usr/bin/env bash
# Both kinds of notification area at once, as on KDE Plasma with its XEmbed proxy: the icon goes to the
# StatusNotifierItem watcher; when the watcher goes while hidden, the icon moves to the XEmbed tray at once
# and the window stays hidden; the next hide with the watcher back uses the watcher again; a watcher that
# hangs before the first hide of a new run holds nothing up (the window answers within 100 ms, an alarm
# sounds on its second) and the icon goes into the XEmbed tray.
. "$(dirname "$0")/harness.sh"
harness_desktop
harness_start_sni_watcher

MAIN='^ZARN - Будильник$'
harness_start_main

main_shown() { [ "$(harness_window_count "$MAIN")" = 1 ]; }
main_hidden() { [ "$(harness_window_count "$MAIN")" = 0 ]; }
item() { harness_sni_items | grep "StatusNotifierItem-$pid-" || true; }
has_item() { [ -n "$(item)" ]; }
no_item() { [ -z "$(item)" ]; }
# The program's visible windows other than the main window and its tooltips: the XEmbed icon while hidden.
shown() { xdotool search --all --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$main" || true; }
others() { local w; for w in $(shown); do harness_is_tooltip "$w" || echo "$w"; done; }
has_others() { [ -n "$(others)" ]; }
no_others() { [ -z "$(others)" ]; }
root=$(xwininfo -root | awk '/Window id:/ {print $4}')
# An icon window that the tray has taken into its own window, not one left on the screen's root.
docked() {
    local w
    for w in $(others); do
        [ "$(xwininfo -id "$w" -tree | awk '/Parent window id:/ {print $4}')" = "$root" ] || return 0
    done
    return 1
}
passed() { [ "$(date +%s)" -ge "$1" ]; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

hide_into_watcher() {
    harness_click "$main" 217 151
    harness_wait_for 10 main_hidden || harness_fail "the window did not hide"
    harness_wait_for 10 has_item || harness_fail "no item in the watcher"
    ! harness_wait_for 1 has_others || harness_fail "an icon in the XEmbed tray as well"
}

harness_log "the watcher takes the icon when both are there"
hide_into_watcher

harness_log "the watcher goes: the icon moves to the XEmbed tray and the window stays hidden"
harness_stop_sni_watcher
gone=$(date +%s)
harness_wait_for 10 has_others || harness_fail "the icon did not move to the XEmbed tray"
! harness_wait_for $((gone + 7 - $(date +%s))) main_shown || harness_fail "the window came back although a tray is there"
harness_click "$(others | head -n 1)" 10 10 1
harness_wait_for 10 main_shown || harness_fail "the icon in the XEmbed tray did not bring the window back"
harness_wait_for 10 no_others || harness_fail "the icon stayed in the XEmbed tray"

harness_log "with the watcher back, the next hide uses it again"
harness_start_sni_watcher
hide_into_watcher
harness_sni_call "$(item)" Activate 0 0
harness_wait_for 10 main_shown || harness_fail "Activate did not bring the window back"
harness_wait_for 10 no_item || harness_fail "the item stayed"

harness_log "a new run whose first hide meets a watcher that hangs: nothing is held up, the icon goes into the XEmbed tray"
harness_key "$main" alt+F4
harness_wait_gone "$pid" 10 || harness_fail "the program did not end"
harness_start_main
target=$(($(date +%s) + 5))
harness_set_alarm "$main" 1 "$target"
harness_listen hung 8
ready=$(now_ms)
kill -STOP "$H_SNI_PID"
harness_click "$main" 217 151
longest=0
seen_docked=no
while ! passed "$target"; do
    asked=$(now_ms)
    "$ZARN_TOOLS/xping" "$main" 100 || harness_fail "the window did not answer within 100 ms while the watcher hung"
    took=$(($(now_ms) - asked))
    [ "$took" -le "$longest" ] || longest=$took
    [ "$seen_docked" = yes ] || ! docked || seen_docked=yes
done
onset=$(harness_heard hung) || harness_fail "the alarm was not heard while the watcher hung"
late=$((ready + onset - target * 1000))
harness_log "longest answer to a ping ${longest} ms; the alarm sounded ${late} ms into its second"
[ "$late" -lt 1000 ] || harness_fail "the alarm sounded ${late} ms after its second began"
[ "$seen_docked" = yes ] || harness_fail "the icon was not docked in the XEmbed tray while the watcher hung"
harness_wait_for 10 main_shown || harness_fail "the window did not come back for the alarm"
harness_wait_for 10 no_others || harness_fail "the icon stayed in the XEmbed tray after the alarm"
harness_click "$main" 24 16
kill -CONT "$H_SNI_PID"
harness_expect_quiet
harness_log PASS
