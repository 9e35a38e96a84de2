#!/usr/bin/env bash
# Random input from a seeded generator over the real program: printable keys under every combination of
# modifiers, function and editing keys, clicks, double clicks, drags and held buttons on every control,
# the wheel, focus moving between the main window, the About box and another program, the hide button and
# the tray icon. After each burst the program must be alive and answer through its event loop within 2 s;
# at the end nothing may be on its stderr and an alarm armed after the storm is heard on its second.
# Every window the program opens is read over the accessibility bus as it comes: a box other than the
# refusal of a field's text that the storm typed fails the run with its text.
#
# MONKEY_SECONDS (60) long, MONKEY_SEED (fixed) replays a run. Closing the main window with Alt+F4 (or F4,
# where the window manager closes on it alone) is a user's right: when the driver did so in a burst, the program's end in that burst is counted, not failed,
# and it is started again. Any other end is a crash, whatever its status: the program also ends with 0
# after a box it raised on its own. Only events that reached a window of the running program are counted.
# Keys that the X server or the window manager keep for themselves (Ctrl+Alt+..., the window manager's
# Alt+F-keys and menus) are left out: they would test the desktop, not the program.
. "$(dirname "$0")/harness.sh"
harness_desktop
harness_start_atspi

SECONDS_WANTED=${MONKEY_SECONDS:-60}
SEED=${MONKEY_SEED:-20261222}
RANDOM=$SEED
EVENTS=$H_DIR/monkey-events.log
: >"$EVENTS"
harness_log "seed $SEED, $SECONDS_WANTED s"
trap 'harness_log "the driver stopped at line $LINENO: $BASH_COMMAND"' ERR

MAIN='^ZARN - Будильник$'
ABOUT='^О программе$'
events=0 crashes=0 hangs=0 closes=0 reported=0 closed_by_driver=0
declare -a findings=()

# The generator is read only in this shell, never in a $(...) subshell, which would draw other numbers
# and leave the sequence unrepeatable: the helpers leave their pick in REPLY.
pick() { # pick WORD...: one of the words
    local words=("$@")
    REPLY=${words[RANDOM % ${#words[@]}]}
}

PRINTABLE=({a..z} {A..Z} {0..9} space minus plus equal period comma slash backslash semicolon apostrophe
    grave bracketleft bracketright exclam at numbersign dollar percent asciicircum ampersand asterisk
    parenleft parenright underscore colon quotedbl less greater question bar asciitilde
    Cyrillic_a Cyrillic_ka Cyrillic_YA eacute udiaeresis ssharp EuroSign dead_acute dead_diaeresis Multi_key)
CONTROL=(Return KP_Enter Escape Tab ISO_Left_Tab BackSpace Delete Insert Home End Prior Next Left Right Up
    Down KP_Add KP_Subtract KP_Decimal KP_Separator KP_0 KP_5 KP_9 KP_Home KP_Up Menu space)
FUNCTION=(F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12)
MODIFIERS=(shift ctrl alt super ISO_Level3_Shift)

# A random subset of the modifiers, joined with "+" (empty for none).
modifiers() {
    local m out=
    for m in "${MODIFIERS[@]}"; do
        ((RANDOM % 4 == 0)) && out+="$m+"
    done
    REPLY=${out%+}
}

# Combinations that belong to the X server or to IceWM rather than to the program.
reserved() {
    local mods="+$1+" key=$2
    [[ $mods == *+ctrl+* && $mods == *+alt+* ]] && return 0 # zap, VT switch, workspaces, system dialog
    if [[ $mods == *+alt+* ]]; then
        [[ $key == F* && ! ($key == F4 && $1 == alt) ]] && return 0 # window move, size, hide, roll-up...
        [[ $key == space || $key == Escape || $key == Tab && $mods == *+shift+* ]] && return 0
    fi
    [[ $key == Escape && ($mods == *+ctrl+* || $mods == *+shift+*) ]] && return 0 # the window manager's menus
    [[ $key == Menu && $mods == *+super+* ]] && return 0
    return 1
}

log_event() {
    events=$((events + 1))
    printf '%d %s\n' "$events" "$*" >>"$EVENTS"
}

# send_key KEYS: a key to whichever window has the focus, counted when that is one of the program's.
# Alt+F4 on the main window is the user closing it.
send_key() {
    local focus owner
    focus=$(xdotool getwindowfocus 2>/dev/null || true)
    owner=$(focus_pid)
    if [ "$owner" = "$pid" ]; then
        log_event "key $1"
        [[ " ${CLOSE_KEYS[*]} " == *" $1 "* ]] && [ "$focus" = "$main" ] && closed_by_driver=1
    fi
    xdotool key --clearmodifiers "$1" 2>/dev/null || true
}

# Controls as "x y width height" in the client area, the main window's and the About box's.
MAIN_CONTROLS=("16 4 17 25" "64 8 32 16" "8 31 32 32" "56 32 50 30" "92 32 14 15" "92 47 14 15" "120 32 50 30"
    "156 32 14 30" "184 32 50 30" "220 32 14 30" "16 68 17 25" "56 96 50 30" "92 96 14 30" "120 96 50 30"
    "184 96 50 30" "220 96 14 30" "11 137 29 29" "56 136 82 30" "139 136 30 30" "171 136 30 30"
    "202 136 30 30" "0 0 241 170")
ABOUT_CONTROLS=("111 196 75 25" "8 8 281 185" "96 18 185 15" "20 16 32 32" "0 0 298 225")

point_in() { # point_in "x y w h": a random point inside, in X and Y
    local x0 y0 w h
    read -r x0 y0 w h <<<"$1"
    X=$((x0 + RANDOM % w)) Y=$((y0 + RANDOM % h))
}

# The program's process behind the window that has the keyboard (the active one when the focus is on
# none of a client's), empty when it is no one's.
focus_pid() {
    xdotool getwindowfocus getwindowpid 2>/dev/null || xdotool getactivewindow getwindowpid 2>/dev/null || true
}
# Whether the pointer is over WIN itself, not over a window or a frame that covers it there.
pointer_on() { [ "$(xdotool getmouselocation --shell 2>/dev/null | sed -n 's/^WINDOW=//p')" = "$1" ]; }

visible_of_pid() { xdotool search --all --onlyvisible --pid "$pid" 2>/dev/null || true; }
about_window() { xdotool search --all --onlyvisible --pid "$pid" --name "$ABOUT" 2>/dev/null | head -n 1 || true; }
# Shown: mapped and not minimised. mutter keeps a minimised window mapped, stacked below its guard window,
# which takes every click there: only WM_STATE tells.
main_visible() {
    xdotool search --all --onlyvisible --pid "$pid" --name "$MAIN" >/dev/null 2>&1 &&
        ! xprop -id "$main" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'
}
main_hidden() { ! main_visible; }
# Brings a hidden or minimised main window back as the user would: from the tray icon where there is one,
# else from the taskbar (an activation, as a pager asks).
bring_back() {
    local icon
    main_visible && return 0
    icon=$(tray_icon)
    [ -n "$icon" ] && xdotool mousemove --window "$icon" 5 5 click 1
    harness_wait_for 5 main_visible || xdotool windowactivate "$main" 2>/dev/null || true
    harness_wait_for 5 main_visible
}
# The tray icon while hidden: the program's visible window that is neither the main window, the About box
# nor a box of its own (small).
tray_icon() {
    local w width
    for w in $(visible_of_pid); do
        [ "$w" = "$main" ] && continue
        width=$(xwininfo -id "$w" 2>/dev/null | awk '/Width:/ {print $2}') || true
        [ "${width:-999}" -le 64 ] && { echo "$w"; return 0; }
    done
    return 0
}
# The program's modal box (the error report), when one is open.
modal_box() {
    local w width
    for w in $(xdotool search --all --onlyvisible --pid "$pid" --name '^ZARN\.Alarm$' 2>/dev/null); do
        width=$(xwininfo -id "$w" 2>/dev/null | awk '/Width:/ {print $2}') || true
        [ "${width:-0}" -gt 64 ] && { echo "$w"; return 0; }
    done
    return 0
}

start_program() {
    harness_start_main
    harness_log "program $pid, main window $main"
}

# One random event.
# What the windows look like, looked at once a burst (the pointer and keys go on regardless).
look() {
    harness_alive "$other_pid" || start_other
    about=$(about_window) icon= shown=0
    if main_visible; then
        shown=1
    else
        icon=$(tray_icon)
    fi
}

one_event() {
    local r=$((RANDOM % 1000)) win target mods key x y button
    if [ "$shown" = 0 ]; then
        if [ -n "$icon" ] && ((r < 600)); then
            pick 1 1 3 2 1
            button=$REPLY
            # Counted only when the icon was still there to take it.
            if ((RANDOM % 5 == 0)); then
                xdotool mousemove --window "$icon" 5 5 click --repeat 2 --delay 60 "$button" 2>/dev/null &&
                    log_event "tray icon double click $button"
            else
                xdotool mousemove --window "$icon" 5 5 click "$button" 2>/dev/null && log_event "tray icon click $button"
            fi
            return 0
        fi
    fi
    if ((r < 3)); then
        # The user closes whichever window has the focus.
        send_key alt+F4
        return 0
    fi
    if ((r < 400)); then
        # A key, with or without modifiers, to whichever window has the focus.
        case $((RANDOM % 10)) in
        0 | 1 | 2 | 3 | 4) pick "${PRINTABLE[@]}" ;;
        5 | 6 | 7 | 8) pick "${CONTROL[@]}" ;;
        *) pick "${FUNCTION[@]}" ;;
        esac
        key=$REPLY mods=
        if ((RANDOM % 3 == 0)); then
            modifiers
            mods=$REPLY
        fi
        reserved "$mods" "$key" && return 0
        send_key "${mods:+$mods+}$key"
        return 0
    fi
    if ((r < 460)); then
        # A few characters typed at once, as into a field.
        pick 7 07 "7." 23 59 60 75 abc -1 +5 " 7 " 99999 "1e3" 0x1F
        key=$REPLY
        [ "$(focus_pid)" = "$pid" ] || return 0
        log_event "type '$key'"
        if [[ $key == -* ]]; then # xdotool would read it as an option
            xdotool key minus 2>/dev/null || true
            key=${key#-}
        fi
        xdotool type --delay 15 "$key" 2>/dev/null || true
        return 0
    fi
    if ((r < 520)); then
        # Focus moves: the main window, the About box, the other program.
        pick main about other
        target=$REPLY
        case $target in
        main) win=$main ;;
        about) win=$about ;;
        other) win=$other ;;
        esac
        [ -n "$win" ] || return 0
        # The other program's window is no event of this program's; it only takes the focus away.
        xdotool windowactivate "$win" 2>/dev/null && [ "$target" != other ] && log_event "activate $target"
        return 0
    fi
    # The pointer, on a control of the main window or of the About box.
    if [ -n "$about" ] && ((RANDOM % 3 == 0)); then
        win=$about target=about
        pick "${ABOUT_CONTROLS[@]}"
        point_in "$REPLY"
    else
        [ "$shown" = 1 ] || return 0
        win=$main target=main
        pick "${MAIN_CONTROLS[@]}"
        point_in "$REPLY"
    fi
    x=$X y=$Y
    # Not on a window that went meanwhile: the pointer would land on the desktop, whose menus can close
    # windows (those are the window manager's, not the program's).
    xwininfo -id "$win" 2>/dev/null | grep -q 'IsViewable' || return 0
    # Nor where another window or the window manager's frame lies over it: that click would be theirs.
    xdotool mousemove --window "$win" "$x" "$y" 2>/dev/null || return 0
    pointer_on "$win" || return 0
    case $((RANDOM % 12)) in
    0 | 1 | 2 | 3 | 4)
        pick 1 1 1 1 3 2
        button=$REPLY mods=
        if ((RANDOM % 6 == 0)); then
            pick shift ctrl ctrl+shift
            mods=$REPLY
        fi
        log_event "$target click $button at $x,$y${mods:+ with $mods}"
        if [ -n "$mods" ]; then
            xdotool keydown "$mods" mousemove --window "$win" "$x" "$y" click "$button" keyup "$mods" 2>/dev/null || true
        else
            xdotool mousemove --window "$win" "$x" "$y" click "$button" 2>/dev/null || true
        fi
        ;;
    5)
        log_event "$target double click at $x,$y"
        xdotool mousemove --window "$win" "$x" "$y" click --repeat 2 --delay 60 1 2>/dev/null || true
        ;;
    6 | 7)
        pick 4 5 4 5 6 7
        button=$REPLY
        log_event "$target wheel $button x3 at $x,$y"
        xdotool mousemove --window "$win" "$x" "$y" click --repeat 3 --delay 20 "$button" 2>/dev/null || true
        ;;
    8 | 9)
        # Not past the window's top or left edge: xdotool reads a negative number as an option.
        local dx=$((RANDOM % 121 - 60)) dy=$((RANDOM % 81 - 40))
        ((x + dx >= 0)) || dx=$((-x))
        ((y + dy >= 0)) || dy=$((-y))
        log_event "$target drag from $x,$y by $dx,$dy"
        # One xdotool run: the X server lets go of the buttons a client pressed when it disconnects.
        xdotool mousemove --window "$win" "$x" "$y" mousedown 1 \
            mousemove --window "$win" $((x + dx / 2)) $((y + dy / 2)) sleep 0.05 \
            mousemove --window "$win" $((x + dx)) $((y + dy)) mouseup 1 2>/dev/null || true
        ;;
    *)
        local hold=$((RANDOM % 5 + 1))
        log_event "$target hold at $x,$y for ${hold}00 ms"
        xdotool mousemove --window "$win" "$x" "$y" mousedown 1 sleep "0.$hold" mouseup 1 2>/dev/null || true
        ;;
    esac
}

# The boxes the watcher read since the last look: a refusal of a field's text is the storm's doing when
# the text is one a keyboard types (letters, digits, signs, blanks), and so is a refused time whose fields
# hold numbers typed beyond their range and not yet corrected (the value is read as typed); every other
# box is a finding.
boxes_read=0 refusals=0 boxes=0
# A refused time explained by its fields: one of them holds a number outside its range.
typed_time_refused() {
    awk -F: "/^'[0-9-]+:[0-9-]+:[0-9-]+' is not a valid time\\. \\| OK\$/ {
        gsub(/'.*/, \"\", \$3); h = substr(\$1, 2); m = \$2; s = \$3
        bad = h ~ /-/ || m ~ /-/ || s ~ /-/ || h + 0 > 23 || m + 0 > 59 || s + 0 > 59
        exit !bad } { exit 1 }" <<<"$1"
}
read_boxes() {
    local line title text
    harness_alive "$watcher_pid" || harness_fail "the box watcher ended: $(tail -n 3 "$H_DIR/boxes.log")"
    while IFS= read -r line; do
        boxes_read=$((boxes_read + 1))
        IFS=$'\t' read -r _ _ _ title text <<<"$line"
        printf '%d box: %s\n' "$events" "$line" >>"$EVENTS"
        if [ "$title" = ZARN.Alarm ] &&
            { LC_ALL=C.UTF-8 grep -qP "^'[\\p{L}\\p{N}\\p{P}\\p{S} ]*' is not a valid integer value\\. \\| OK\$" <<<"$text" ||
                typed_time_refused "$text"; }; then
            refusals=$((refusals + 1))
        else
            boxes=$((boxes + 1))
            findings+=("box \"$title\": $text (after event $events)")
        fi
    done < <(grep -v '^ready$' "$H_DIR/boxes.log" | tail -n +$((boxes_read + 1)))
}

# After a burst: the program is alive and its event loop answers; a program that ended is examined.
check_program() {
    local burst_first=$1 rc
    read_boxes
    # Closed by the user at the end of a burst: the program goes in its own time.
    if [ "$closed_by_driver" = 1 ] && ! xwininfo -id "$main" >/dev/null 2>&1; then
        harness_wait_gone "$pid" 5 || true
    fi
    if harness_alive "$pid" && "$ZARN_TOOLS/xping" "$main" 2000; then
        report_findings "$burst_first"
        return 0
    fi
    if harness_alive "$pid"; then
        hangs=$((hangs + 1))
        local why="no answer within 2 s"
        xwininfo -id "$main" >/dev/null 2>&1 || why="its main window gone, the process still there"
        # Where it stands, for the replay: every thread's stack, where gdb is at hand.
        if command -v gdb >/dev/null; then
            timeout 30 gdb -p "$pid" -batch -ex 'thread apply all bt' >"$H_DIR/hang-$hangs.txt" 2>&1 || true
            why+="; stacks in hang-$hangs.txt"
        fi
        findings+=("hang: $why after events $burst_first..$events")
        kill -9 "$pid" 2>/dev/null || true
        harness_wait_gone "$pid" 10 || true
        harness_exit_code "$pid"
    else
        harness_exit_code "$pid"
        rc=$H_RC
        # Status 0 says nothing: the program ends so on every way out, the one after a box of its own too.
        if [ "$rc" = 0 ] && [ "$closed_by_driver" = 1 ]; then
            closes=$((closes + 1))
        else
            crashes=$((crashes + 1))
            findings+=("crash: exit status $rc with no close by the driver after events $burst_first..$events")
        fi
    fi
    report_findings "$burst_first"
    start_program
}
report_findings() {
    if [ "${#findings[@]}" -gt "$reported" ]; then
        reported=${#findings[@]}
        harness_log "${findings[-1]}; the events before it:"
        awk -v f="$1" '$1 >= f' "$EVENTS" | tail -n 15 >&2
    fi
}

# The upper row's box, read as a screen reader reads it: the desktop's screenshots are not the same
# everywhere (XWayland's root window holds no picture).
unticked() {
    local state=0
    "$(dirname "$0")/atspi-checked.py" "$pid" 'Включить/Выключить будильник 1' 2>>"$H_DIR/atspi-checked.log" || state=$?
    [ "$state" = 1 ]
}
# Another program beside the alarm clock, clear of its windows, that the focus can move to; started again
# when a random Alt+F4 closed it.
start_other() {
    harness_spawn xmessage -geometry 220x120+780+620 -title other 'another program'
    other_pid=$H_LAST_PID
    other=$(harness_wait_window '^other$' "" 10) || harness_fail "no other window"
}
# What is on the screen when the calming fails.
windows_of_pid() {
    local w
    for w in $(visible_of_pid); do
        printf '%s "%s" %s; ' "$w" "$(xdotool getwindowname "$w" 2>/dev/null)" \
            "$(xwininfo -id "$w" 2>/dev/null | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')"
    done
    echo "focus $(xdotool getwindowfocus 2>/dev/null)"
}
# The mapped top-level windows, top first, each by its own name or its client's (a frame has none).
stacking() {
    local w name out=
    for w in $(xwininfo -root -children 2>/dev/null | awk '/^     0x/ {print $1}'); do
        xwininfo -id "$w" 2>/dev/null | grep -q IsViewable || continue
        name=$(xwininfo -id "$w" -tree 2>/dev/null | grep -o '0x[0-9a-f]* "[^"]*"' | head -n 1)
        out+="${name:-$w}, "
    done
    echo "${out%, }"
}
# Where clicks and keys went when one of them did nothing: the windows, the focus, the window under the
# pointer, and whether another client holds the pointer or the keyboard.
calm_report() {
    local under
    under=$(xdotool getmouselocation --shell 2>/dev/null | sed -n 's/^WINDOW=//p')
    echo "$(windows_of_pid); active $(xdotool getactivewindow 2>/dev/null);" \
        "main window's WM_STATE $(xprop -id "$main" WM_STATE 2>/dev/null | awk '/window state/ {print $3}')," \
        "$(xprop -id "$main" _NET_WM_STATE 2>/dev/null); stacking, top first: $(stacking);" \
        "pointer over $under \"$(xdotool getwindowname "$under" 2>/dev/null)\";" \
        "$(python3 "$(dirname "$0")/grab-state.py" 2>&1)"
    grep -v '^ready$' "$H_DIR/boxes.log" | tail -n +$((boxes_read + 1)) | sed 's/^/box read: /'
}
start_other
start_program
harness_wait_for 10 unticked || harness_fail "the upper row's box of a fresh program does not read unticked"

# The known windows: the main window, the About box, and the XEmbed tray icon's own window.
harness_spawn "$(dirname "$0")/atspi-boxes.py" 'ZARN - Будильник' 'О программе' 'Будильник' >"$H_DIR/boxes.log" 2>&1
watcher_pid=$H_LAST_PID
harness_wait_for 20 grep -q '^ready$' "$H_DIR/boxes.log" || harness_fail "the box watcher did not start"
# The watcher reads a box on this desktop: a field's text refused on arming, then its box closed.
harness_click "$main" 70 47
harness_key "$main" ctrl+a
xdotool type --delay 20 7.
harness_click "$main" 24 16
box=$(harness_wait_window '^ZARN\.Alarm$' "$pid" 10) || harness_fail "no refusal of '7.'"
harness_wait_for 10 grep -q "'7\.' is not a valid integer value" "$H_DIR/boxes.log" ||
    harness_fail "the box watcher did not read the refusal: $(cat "$H_DIR/boxes.log")"
harness_key "$box" Return
harness_wait_for 5 test -z "$(modal_box)" || harness_fail "the refusal does not close"
boxes_read=$(grep -vc '^ready$' "$H_DIR/boxes.log")
# The driver reads the hide button's outcome on this desktop as hidden (in the tray, or minimised where
# there is none), and brings the window back.
harness_click "$main" 217 151
harness_wait_for 5 main_hidden || harness_fail "the hide button's outcome reads as shown: $(calm_report)"
bring_back || harness_fail "the main window does not come back after its hide button: $(calm_report)"

# Under KWin a storm of synthetic keys now and then leaves a modifier down in the X server (Mod4 was
# seen) after every xdotool run has ended: every later key then reaches the program with that modifier,
# and KWin takes clicks as its own window actions. That is the desktop's state, not the program's: it is
# let go of after each burst and counted.
held=0
let_go() {
    local what
    what=$(python3 "$(dirname "$0")/grab-state.py" --release 2>&1) || harness_fail "grab-state: $what"
    if [ -n "$what" ]; then
        held=$((held + 1))
        printf '%d desktop: let go of %s\n' "$events" "$what" >>"$EVENTS"
    fi
}

# The keys with which this desktop closes the focused window: Alt+F4, and F4 alone where the window
# manager takes that too (IceWM 4.1 on Debian testing does). Tried on a window of another program (one the
# box watcher does not read), before the storm, so that the generator's sequence stays the same.
CLOSE_KEYS=(alt+F4)
harness_spawn xmessage -geometry 200x100+600+420 -title "close probe" probe 2>"$H_DIR/close-probe.log"
probe_pid=$H_LAST_PID
probe_win=$(harness_wait_window '^close probe$' "" 10) || harness_fail "the close probe's window did not show"
xdotool windowactivate --sync "$probe_win" 2>/dev/null || xdotool windowfocus --sync "$probe_win"
harness_wait_for 5 harness_is_focused "$probe_win" || harness_fail "the close probe's window did not take the focus"
xdotool key --clearmodifiers F4
if harness_wait_gone "$probe_pid" 2; then
    CLOSE_KEYS+=(F4)
    harness_log "this desktop closes the focused window on F4 alone"
else
    harness_stop_pid "$probe_pid"
fi
xdotool windowactivate "$main" 2>/dev/null || true

storm_start=$(date +%s%N)
deadline=$(($(date +%s) + SECONDS_WANTED))
while [ "$(date +%s)" -lt "$deadline" ]; do
    first=$((events + 1)) closed_by_driver=0
    burst=$((RANDOM % 20 + 10))
    look
    for ((i = 0; i < burst; i++)); do
        one_event
    done
    check_program "$first"
    let_go
done
storm_ms=$((($(date +%s%N) - storm_start) / 1000000))
rate=$(awk -v e="$events" -v ms="$storm_ms" 'BEGIN {printf "%.1f", e * 1000 / ms}')
harness_log "storm over: $events events in $((storm_ms / 1000)) s ($rate a second), $crashes crashes, $hangs hangs," \
    "$closes closes by the user, $refusals refusals of typed text, $boxes other boxes, modifiers the desktop left down $held"

harness_log "after the storm: a calm desktop, then an alarm"
harness_alive "$pid" || start_program
let_go
xdotool key Escape Escape # open menus and the like close
for _ in 1 2 3 4 5; do
    box=$(modal_box)
    [ -n "$box" ] || break
    harness_key "$box" Return
done
[ -z "$(modal_box)" ] || harness_fail "a modal box does not close: $(calm_report)"
bring_back || harness_fail "the main window cannot be brought back: $(calm_report)"
about=$(about_window)
# Enter presses its OK: a click might land on the main window's frame, which a storm can leave over it.
[ -z "$about" ] || harness_key "$about" Return
harness_wait_for 5 test -z "$(about_window)" || harness_fail "the About box does not close: $(calm_report)"
xdotool windowsize "$main" 249 200
harness_click "$main" 186 151 # pause: no melody left playing from the storm
unticked || harness_click "$main" 24 16
harness_wait_for 5 unticked || harness_fail "the upper row's box cannot be unticked: $(calm_report)"

harness_listen after 9
ready=$(date +%s%N)
target=$(($(date +%s) + 5))
harness_set_alarm "$main" 1 "$target"
onset=$(harness_heard after) || harness_fail "the alarm armed after the storm was not heard: $(calm_report)"
late=$((ready / 1000000 + onset - target * 1000))
harness_log "the alarm after the storm: first sound $late ms after its second began"
[ "$late" -ge -50 ] && [ "$late" -lt 1000 ] || harness_fail "the alarm after the storm sounded $late ms off its second"

read_boxes
stderr_lines=$(wc -l <"$H_DIR/app.log")
harness_log "seed $SEED, events $events, $rate events a second, crashes $crashes, hangs $hangs," \
    "stderr lines $stderr_lines, boxes $boxes (and $refusals refusals of typed text), closes by the user $closes," \
    "modifiers the desktop left down $held"
for f in "${findings[@]}"; do harness_log "$f"; done
[ "$stderr_lines" = 0 ] || head -n 20 "$H_DIR/app.log" >&2
if [ "$crashes" != 0 ] || [ "$hangs" != 0 ] || [ "$stderr_lines" != 0 ] || [ "$boxes" != 0 ]; then
    harness_fail "the storm broke the program (replay with MONKEY_SEED=$SEED; every event is in monkey-events.log)"
fi
harness_log PASS
