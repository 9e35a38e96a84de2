#!/usr/bin/env bash
# The user switches between a 24-hour and a 12-hour clock while an alarm is armed (KDE's formats file
# names another time locale): the alarm still fires on its second, in both directions.
. "$(dirname "$0")/harness.sh"
harness_desktop

locales=$H_DIR/locales
mkdir -p "$locales"
localedef -i en_US -f UTF-8 "$locales/en_US.UTF-8" 2>>"$H_DIR/localedef.log" || true
[ -d "$locales/en_US.UTF-8" ] || harness_fail "cannot make the en_US locale"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The desktop saves its settings whole, by renaming a new file over the old one.
set_time_locale() {
    printf '[Formats]\nLC_TIME=%s\n' "$1" >"$XDG_CONFIG_HOME/plasma-localerc.new"
    mv "$XDG_CONFIG_HOME/plasma-localerc.new" "$XDG_CONFIG_HOME/plasma-localerc"
}

export LOCPATH=$locales LC_TIME=C.UTF-8
harness_start_main
unset LOCPATH LC_TIME

# switch ROW LOCALE: arms the row a few seconds ahead, switches the time locale, and listens for the alarm.
switch() {
    local row=$1 locale=$2 name=to-$2 ready target onset late
    harness_listen "$name" 12
    ready=$(now_ms)
    target=$(($(date +%s) + 6))
    harness_set_alarm "$main" "$row" "$target"
    [ "$(date +%s)" -lt $((target - 1)) ] || harness_fail "typing took too long"
    set_time_locale "$locale"
    harness_log "switched to $locale while armed for $(date -d "@$target" +%T)"
    onset=$(harness_heard "$name") || harness_fail "after the switch to $locale the alarm was not heard"
    late=$((ready + onset - target * 1000))
    harness_log "first sound $late ms after the alarm's second began"
    [ "$late" -ge -50 ] && [ "$late" -lt 1000 ] || harness_fail "the alarm sounded $late ms off its second"
    harness_click "$main" 24 $((row == 1 ? 16 : 80))
}

switch 1 en_US.UTF-8
switch 2 C.UTF-8

kill "$pid"
harness_wait_gone "$pid" 10 || harness_fail "the program did not end"
harness_expect_quiet
harness_log PASS
