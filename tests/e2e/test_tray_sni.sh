#!/usr/bin/env bash
# A StatusNotifierItem tray, as KDE Plasma and the panels that follow it offer one, and no XEmbed tray: a
# watcher that starts after the program is used; its host's left and right calls bring the window back,
# with the focus also after the user typed into another program's window; the middle one and the wheel do
# nothing; an alarm due while hidden brings the window back and sounds; a watcher that restarts while
# hidden gets the icon again, also when its host comes after it; a watcher that stops answering holds
# nothing up (the window answers within 100 ms, an alarm sounds on its second); a tray gone for good gives
# the window back.
. "$(dirname "$0")/harness.sh"
harness_desktop --no-tray
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || harness_start_session_bus
! harness_tray_ready || harness_fail "the desktop has an XEmbed tray"

MAIN='^ZARN - Будильник$'
started=$(date +%s)
harness_start_main

main_shown() { [ "$(harness_window_count "$MAIN")" = 1 ]; }
main_hidden() { [ "$(harness_window_count "$MAIN")" = 0 ]; }
iconic() { xprop -id "$main" WM_STATE | grep -q 'window state: Iconic'; }
item() { harness_sni_items | grep "StatusNotifierItem-$pid-" || true; }
has_item() { [ -n "$(item)" ]; }
no_item() { [ -z "$(item)" ]; }
top_most_is_main() { [ "$(harness_top_most)" = "$(harness_frame_of "$main")" ]; }
passed() { [ "$(date +%s)" -ge "$1" ]; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

hide() {
    harness_hide "$main"
    harness_wait_for 10 main_hidden || harness_fail "the window did not hide"
    harness_wait_for 10 has_item || harness_fail "no item in the watcher"
    ! iconic || harness_fail "the window was minimised although a tray is there"
}

restored() {
    harness_wait_for 10 main_shown || harness_fail "$1 did not bring the window back"
    harness_wait_for 10 no_item || harness_fail "the item stayed after $1"
    harness_wait_for 5 top_most_is_main || harness_fail "the window is not in front after $1"
}

harness_log "with no tray yet, hiding minimises"
harness_hide "$main"
harness_wait_for 10 iconic || harness_fail "the window is not minimised"
xdotool windowactivate "$main"
harness_wait_for 10 main_shown || harness_fail "the window did not come back from the taskbar"

harness_log "a watcher that starts 5 s after the program takes the icon at the next hide"
harness_wait_for 10 passed $((started + 5))
harness_start_sni_watcher
hide
harness_wait_for 5 grep -q "^item .*StatusNotifierItem-$pid-" "$H_SNI_LOG" || harness_fail "the host did not read the item"
shown=$(grep "^item .*StatusNotifierItem-$pid-" "$H_SNI_LOG")
for want in ToolTip=Будильник Status=Active Category=ApplicationStatus 'IconPixmap=[0-9]'; do
    grep -q " $want" <<<"$shown" || harness_fail "the host shows no $want: $shown"
done

for call in Activate ContextMenu; do
    harness_log "$call brings the window back in front and removes the item"
    harness_sni_call "$(item)" "$call" 0 0
    restored "$call"
    hide
done

harness_log "the middle button and the wheel do nothing"
harness_sni_call "$(item)" SecondaryActivate 0 0
harness_sni_call "$(item)" Scroll 120 vertical
! harness_wait_for 2 main_shown || harness_fail "the middle button or the wheel brought the window back"
has_item || harness_fail "the middle button or the wheel removed the item"
if [ "$H_DRIVE" = x ]; then
    # The panel's click reaches the program over the bus, after keys it never saw: the window manager
    # must still hand the window the focus.
    harness_log "Activate after the user typed into another program's window gives the window the focus"
    harness_spawn "$ZARN_TOOLS/textwindow" other 300 200 400 300 2>"$H_DIR/other.log"
    other_pid=$H_LAST_PID
    other=$(harness_wait_window '^other$' "$other_pid" 10) || harness_fail "no other window"
    harness_type "$other" abc
    harness_sni_call "$(item)" Activate 0 0
    restored Activate
    harness_wait_for 5 harness_is_focused "$main" ||
        harness_fail "Activate left the focus in the other window: $(xprop -id "$main" _NET_WM_STATE)"
    kill "$other_pid"
else
    harness_sni_call "$(item)" Activate 0 0
    restored Activate
fi

harness_log "an alarm due while hidden brings the window back, removes the item, then sounds"
target=$(($(date +%s) + 6))
harness_set_alarm "$main" 1 "$target"
hide
harness_listen due 8
[ "$(date +%s)" -lt "$target" ] || harness_fail "arming took too long"
harness_heard due >/dev/null || harness_fail "the alarm was not heard"
# The sound may reach the recording before the window manager has mapped the window.
harness_wait_for 2 main_shown || harness_fail "the window did not come back for the alarm"
no_item || harness_fail "the item stayed after the alarm"
harness_wait_for 5 top_most_is_main || harness_fail "the window is not in front for the alarm"
harness_toggle_row "$main" 1

harness_log "a watcher restarted while hidden gets the item again, and the window stays hidden"
hide
harness_stop_sni_watcher
gone=$(date +%s)
harness_start_sni_watcher
harness_wait_for 10 has_item || harness_fail "the item was not registered again"
! harness_wait_for $((gone + 7 - $(date +%s))) main_shown || harness_fail "the window came back although the tray did"
harness_sni_call "$(item)" Activate 0 0
restored "Activate in the new watcher"

harness_log "a watcher restarted while hidden whose host comes a second after it gets the item again"
hide
harness_stop_sni_watcher
gone=$(date +%s)
harness_start_sni_watcher --host-after 1
harness_wait_for 10 grep -q '^host' "$H_SNI_LOG" || harness_fail "the host did not come"
harness_wait_for $((gone + 4 - $(date +%s))) has_item || harness_fail "the item was not registered again when the host came"
! harness_wait_for $((gone + 7 - $(date +%s))) main_shown || harness_fail "the window came back although the tray did"
harness_sni_call "$(item)" Activate 0 0
restored "Activate in the watcher with its late host"

harness_log "a watcher that stops answering holds up nothing: the window answers, the alarm sounds on its second"
target=$(($(date +%s) + 4))
harness_set_alarm "$main" 1 "$target"
harness_listen stalled 7
ready=$(now_ms)
kill -STOP "$H_SNI_PID"
harness_hide "$main"
longest=0
while ! passed "$target"; do
    asked=$(now_ms)
    "$ZARN_TOOLS/xping" "$main" 100 || harness_fail "the window did not answer within 100 ms while the watcher hung"
    took=$(($(now_ms) - asked))
    [ "$took" -le "$longest" ] || longest=$took
done
onset=$(harness_heard stalled) || harness_fail "the alarm was not heard while the watcher hung"
late=$((ready + onset - target * 1000))
harness_log "longest answer to a ping ${longest} ms; the alarm sounded ${late} ms into its second"
[ "$late" -lt 1000 ] || harness_fail "the alarm sounded ${late} ms after its second began"
harness_wait_for 10 main_shown || harness_fail "the window did not come back for the alarm"
harness_toggle_row "$main" 1
kill -CONT "$H_SNI_PID"
harness_stop_sni_watcher
harness_start_sni_watcher

harness_log "a tray gone for good gives the window back after a grace of 5 s"
hide
harness_stop_sni_watcher
gone=$(now_ms)
harness_wait_for 15 main_shown || harness_fail "the window did not come back without a tray"
waited=$(($(now_ms) - gone))
[ "$waited" -ge 4500 ] || harness_fail "the window came back after $waited ms, before the grace"
harness_wait_for 5 top_most_is_main || harness_fail "the window that came back is not in front"
harness_log "the window came back ${waited} ms after the tray went"

harness_log "and the next hide, with no tray, minimises"
harness_hide "$main"
harness_wait_for 10 iconic || harness_fail "the window is not minimised"
harness_expect_quiet
harness_log PASS
