#!/usr/bin/env bash
# What a screen reader reads of the program over AT-SPI, through Qt's own bridge: every control of both
# windows by its name and hint; the tray icon's tooltip; the clock, which announces each new second as its
# name, the shown time; and the program's three kinds of box as the user sees them: the refusal of a second
# copy, the error report of a failing handler and the melody's error dialog.
. "$(dirname "$0")/harness.sh"
harness_desktop
harness_start_atspi

MAIN='^ZARN - Будильник$'
read_atspi() { "$(dirname "$0")/atspi-read.py" "$@" 2>>"$H_DIR/atspi-read.log"; }
# The lines of a box read over AT-SPI, "role<TAB>name", the box itself first.
box_lines() { read_atspi window "$1" "$2" 15 || harness_fail "no box titled $2 over AT-SPI: $(tail -n 2 "$H_DIR/atspi-read.log")"; }
# expect_box LINES WHAT EXPECTED...: the box reads exactly these lines, in this order: the box with its title,
# its icon when it has one (nameless), its text and its buttons.
expect_box() {
    local lines=$1 what=$2
    shift 2
    local got
    harness_log "$what: $(tr '\t\n' ' |' <<<"$lines")"
    got=$(awk -F'\t' '{print $1 ": " $2}' <<<"$lines")
    [ "$got" = "$(printf '%s\n' "$@")" ] || harness_fail "$what reads
$got
instead of
$(printf '%s\n' "$@")"
}

dir=$H_DIR/program
mkdir -p "$dir"
cp "$ZARN_EXE" "$(dirname "$ZARN_EXE")/Default.mp3" "$dir/"
harness_start_main "$dir/ZARNAlarm"

harness_log "every control of both windows by its name and hint"
# "role: name: description" of each control a screen reader can name; the fields are read on their text part,
# where the focus lands.
read_atspi window "$pid" 'ZARN - Будильник' >"$H_DIR/main-tree" || harness_fail "the main window cannot be read"
expect_controls() {
    local tree=$1 what=$2 line missing=
    shift 2
    for line in "$@"; do
        awk -F'\t' '{print $1 ": " $2 ": " $3}' "$tree" | grep -qxF -- "$line" || missing+="
$line"
    done
    [ -z "$missing" ] || harness_fail "$what lacks$missing
it reads
$(awk -F'\t' '{print $1 ": " $2 ": " $3}' "$tree")"
}
fields=()
for row in 1 2; do
    fields+=("text: Будильник $row: час: Час срабатывания, от 0 до 23, будильник $row"
        "text: Будильник $row: минута: Минута срабатывания, от 0 до 59, будильник $row"
        "text: Будильник $row: секунда: Секунда срабатывания, от 0 до 59, будильник $row")
done
expect_controls "$H_DIR/main-tree" "the main window" \
    'filler: ZARN - Будильник: ' \
    'check box: Включить/Выключить будильник 1: Включить/Выключить будильник 1' \
    'check box: Включить/Выключить будильник 2: Включить/Выключить будильник 2' \
    'label: Час : ' 'label: Мин: ' 'label: Сек: ' 'label: Час: ' \
    "${fields[@]}" \
    'push button: О программе: О программе' \
    'push button: Проигрывание мелодии: Проигрывание мелодии' \
    'push button: Пауза в проигрывании: Пауза в проигрывании' \
    'push button: Скрыть программу в трее: Скрыть программу в трее'
harness_click "$main" 25 151 # the About button
read_atspi window "$pid" 'О программе' >"$H_DIR/about-tree" || harness_fail "the About box cannot be read"
expect_controls "$H_DIR/about-tree" "the About box" \
    'push button: OK: Closes the About box' \
    'image: ZARN-Alarm icon: Click twice here!' \
    'label: ZARN-Alarm: RX Library Web Site' \
    'label:  Version 1.03: ' 'label: Contact points are: : ' \
    'label: Возможность установить два\nвремени для срабатывания \nбудильника. Сигнал будильника -\nMP3-файл под именем Default.mp3: '
about=$(harness_wait_window '^О программе$' "$pid") || harness_fail "the About box is not on screen"
harness_key "$about" Return

harness_log "the tray icon: none until the window hides, then its tooltip"
others() { xdotool search --all --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$main" || true; }
[ -z "$(others)" ] || harness_fail "the program shows a window beside its main window before hiding: $(others)"
harness_click "$main" 217 151 # the hide button
has_icon() { [ -n "$(others)" ]; }
harness_wait_for 10 has_icon || harness_fail "no tray icon after hiding"
icon=$(others | head -n 1)
xdotool mousemove --window "$icon" 10 10
tip=$(read_atspi role "$pid" "tool tip" 10) || harness_fail "no tooltip over the tray icon"
[ "$tip" = Будильник ] || harness_fail "the tray icon's tooltip reads $tip"
harness_click "$icon" 10 10
shown() { [ "$(harness_window_count "$MAIN")" = 1 ]; }
harness_wait_for 10 shown || harness_fail "the window did not come back from the tray"

harness_log "the clock announces every second"
read_atspi names "$pid" 'Текущее время' 3.6 >"$H_DIR/clock-names" || harness_fail "the clock cannot be read"
cat "$H_DIR/clock-names" >&2
# Each change comes with the time shown at that moment (the event arrives just after the second began), and
# the seconds follow one another without a gap.
awk -F'\t' '
    function hms(ms) { return strftime("%H:%M:%S", int(ms / 1000)) }
    function secs(t) { split(t, p, ":"); return p[1] * 3600 + p[2] * 60 + p[3] }
    {
        if ($2 !~ /^[0-9][0-9]:[0-9][0-9]:[0-9][0-9]$/) bad = bad "\n" $0 " (not a time)"
        else if ($2 != hms($1) && $2 != hms($1 - 300)) bad = bad "\n" $0 " (not the time of the event)"
        if (n > 0 && (secs($2) - secs(prev) + 86400) % 86400 != 1) bad = bad "\n" $0 " (not the second after " prev ")"
        prev = $2; n++
    }
    END {
        if (n < 3) { print "only " n + 0 " name changes in 3.6 s"; exit 1 }
        if (bad != "") { print bad; exit 1 }
    }' "$H_DIR/clock-names" >"$H_DIR/clock-check" || harness_fail "the clock's names: $(cat "$H_DIR/clock-check")"

harness_log "a second copy's refusal"
harness_start_app "$dir/ZARNAlarm"
second=$APP_PID
lines=$(box_lines "$second" Zarnalarm)
expect_box "$lines" "the refusal box" 'alert: Zarnalarm' 'label: Программа "ZARN-Будильник" уже работает!' \
    'push button: OK'
refusal=$(harness_wait_window '^Zarnalarm$' "$second") || harness_fail "no refusal box on screen"
harness_key "$refusal" Return
harness_wait_gone "$second" 10 || harness_fail "the second copy did not end after its box"

harness_log "the error report of a failing handler"
target=$(($(date +%s) + 4))
harness_set_alarm "$main" 1 "$target"
rm "$dir/Default.mp3" # the firing's opening of the melody fails
lines=$(box_lines "$pid" ZARN.Alarm)
expect_box "$lines" "the error report" 'alert: ZARN.Alarm' 'image: ' 'label: File not found.' 'push button: OK'
report=$(harness_wait_window '^ZARN\.Alarm$' "$pid") || harness_fail "no error report on screen"
harness_key "$report" Return
harness_alive "$pid" || harness_fail "the program ended after the report"
kill "$pid"
harness_wait_gone "$pid" 10 || harness_fail "the program did not end"

harness_log "the melody's error dialog"
harness_start_app "$dir/ZARNAlarm"
pid=$APP_PID
lines=$(box_lines "$pid" Error)
expect_box "$lines" "the melody's error dialog" 'alert: Error' 'image: ' 'label: Default.mp3 File not found' \
    'push button: OK'
box=$(harness_wait_window '^Error$' "$pid") || harness_fail "no error dialog on screen"
harness_key "$box" Return
harness_wait_gone "$pid" 10 || harness_fail "the program did not end after the dialog"
harness_log PASS
