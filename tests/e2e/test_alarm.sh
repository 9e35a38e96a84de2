#!/usr/bin/env bash
# An alarm set a few seconds ahead fires on its second: the melody is heard, the fields turn red;
# unticking brings silence and black fields. In a 24-hour, a "."-separated and a 12-hour locale.
. "$(dirname "$0")/harness.sh"
harness_desktop

MAIN='^ZARN - Будильник$'
locales=$H_DIR/locales
mkdir -p "$locales"
for l in fi_FI en_US; do
    localedef -i "$l" -f UTF-8 "$locales/$l.UTF-8" 2>>"$H_DIR/localedef.log" || true
    [ -d "$locales/$l.UTF-8" ] || harness_fail "cannot make the $l locale"
done

now_ns() { date +%s%N; }

red_in_row1() {
    local shot=$H_DIR/$1.png origin
    harness_screenshot "$shot"
    read -r ox oy < <(harness_origin "$main")
    # The three fields of the upper row: 56..234 x 32..62 in the window.
    harness_count_colour "$shot" $((ox + 56)) $((oy + 32)) 178 30 FF0000
}

for lc in C.UTF-8 fi_FI.UTF-8 en_US.UTF-8; do
    harness_log "locale $lc"
    export LOCPATH=$locales LC_TIME=$lc
    harness_start_app
    unset LOCPATH LC_TIME
    pid=$APP_PID
    main=$(harness_wait_window "$MAIN" "$pid") || harness_fail "$lc: no main window"

    harness_listen "fire-$lc" 9
    ready=$(now_ns)
    # Five seconds ahead leaves time to type; the fields take 24-hour values in every locale.
    target=$((($(date +%s) + 5)))
    harness_set_alarm "$main" 1 "$target"
    [ "$(date +%s)" -lt "$target" ] || harness_fail "$lc: typing took too long"

    onset=$(harness_heard "fire-$lc") || harness_fail "$lc: the alarm was not heard"
    heard=$((ready / 1000000 + onset))
    late=$((heard - target * 1000))
    harness_log "$lc: first sound $late ms after the alarm's second began"
    [ "$late" -ge -50 ] && [ "$late" -lt 1000 ] || harness_fail "$lc: the alarm sounded $late ms off its second"
    [ "$(red_in_row1 "fired-$lc")" -gt 20 ] || harness_fail "$lc: the fields are not red after firing"

    harness_listen "off-$lc" 3
    harness_click "$main" 24 16
    harness_heard "off-$lc" >/dev/null || true
    level=$(harness_level "off-$lc" 500 3000) || harness_fail "$lc: the probe recorded too little"
    awk -v l="$level" 'BEGIN {exit !(l < 0.001)}' || harness_fail "$lc: sound goes on after unticking ($level)"
    [ "$(red_in_row1 "off-$lc")" -eq 0 ] || harness_fail "$lc: the fields stay red after unticking"

    kill "$pid"
    harness_wait_gone "$pid" 10 || harness_fail "$lc: the program did not end"
done
harness_expect_quiet
harness_log PASS
