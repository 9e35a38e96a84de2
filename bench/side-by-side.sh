#!/usr/bin/env bash
# ZARN beside two floors and its two peers, GNOME Clocks and the Alarm Clock applet, all measured in one
# session of the end-to-end harness; then ZARN's own firing delay. The floors: a bare Qt Widgets window of
# ZARN's size (bench/tools/floor-window), and the same window as ZARN's in plain Qt (bench/tools/
# plain-window: its controls, captions, pictures and live clock, with no sound, tray, settings or marker),
# which does the same drawing work. Prints one table with every ZARN figure also as a ratio to both
# floors, where ZARN's memory goes beyond the plain window's, and the goals with their verdicts.
#   side-by-side.sh [PLAYER_FIGURES]   (PLAYER_FIGURES: what bench/player's player_bench printed)
# Needs ZARN_EXE, ZARN_TOOLS, ZARN_SOUND_PROBE (as the end-to-end tests) and ZARN_BENCH_TOOLS, the
# folder of first-window, floor-window, plain-window, sound-onsets, clock-steps and stream-starts.
# scripts/bench.sh sets them all.
# Exits 1 when a figure of ZARN's (or of a floor, which the ratios need) could not be measured; a
# peer that is missing or does not start is reported as such. A goal that is missed fails nothing.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/e2e/harness.sh"
: "${ZARN_BENCH_TOOLS:?ZARN_BENCH_TOOLS must name the folder of first-window, floor-window, plain-window, sound-onsets, clock-steps and stream-starts}"
player_figures=${1:-}

START_RUNS=${ZARN_BENCH_START_RUNS:-10}
MEM_RUNS=${ZARN_BENCH_MEM_RUNS:-3}
IDLE_SECONDS=${ZARN_BENCH_IDLE_SECONDS:-30} # each idle row's span
FIRINGS=${ZARN_BENCH_FIRINGS:-10}
SHOWN_SECONDS=10
MAIN='^ZARN - Будильник$'

harness_init
harness_start_x
harness_start_wm
harness_start_pulse

# A private session bus without service activation: every program finds a bus, none starts helpers.
harness_start_session_bus
# No system bus (so no location lookup), settings in memory, no accessibility bus to look for.
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$H_DIR/no-system-bus
export GSETTINGS_BACKEND=memory GTK_A11Y=none

# Each set of the wall clock wakes a program that watches for it, as ZARN does: they are counted per span.
clock_steps=$H_DIR/clock-steps.out
harness_spawn "$ZARN_BENCH_TOOLS/clock-steps" >"$clock_steps" 2>>"$H_DIR/clock-steps.log"
steps_so_far() { grep -c '^step' "$clock_steps" || true; }

keys=(floor plain zarn clocks applet)
read -r -a only <<<"${ZARN_BENCH_ONLY:-}" # a subset, for a quick look at one program (the floors stay)
declare -A title=([floor]="bare Qt window" [plain]="plain Qt window" [zarn]="ZARN" [clocks]="GNOME Clocks"
    [applet]="Alarm Clock applet")
declare -A command=([floor]="$ZARN_BENCH_TOOLS/floor-window" [plain]="$ZARN_BENCH_TOOLS/plain-window"
    [zarn]="$ZARN_EXE" [clocks]=gnome-clocks [applet]=alarm-clock-applet)
# The first frame, as first-window --drawn reads it: a rectangle of the window, the colour that covers
# most of it, and ink on it. ZARN's and the plain window's clock face with its digits; the peers show no
# clock on their first page, so their first frame is their page with its text and pictures drawn. The bare
# window draws nothing but its background, so that is its first frame.
declare -A drawn=([floor]=0,0,240,170,efefef,0 [plain]=56,136,82,30,e9e9e9 [zarn]=56,136,82,30,e9e9e9 [clocks]=0,0,800,600,fafafa
    [applet]=0,0,400,190,ffffff)
# The first time field, where a program has one on its first page.
declare -A field=([plain]="72 47" [zarn]="72 47")
# Idle rows: shown or hidden, the keyboard focus in the program's first time field or in another
# program's window. ZARN hides with its own button (which takes the focus from the field); the others
# are minimised by the window manager.
idle_rows=(shown-field shown-other hidden-field hidden-other)
declare -A idle_title=([shown-field]="idle shown, focus in a field" [shown-other]="idle shown, focus elsewhere"
    [hidden-field]="idle hidden, a field focused before" [hidden-other]="idle hidden, focus elsewhere")
# Each figure is "median min max" over the runs that produced it; n_* counts those runs. Idle figures are
# kept per program and row ("zarn shown-field"); a row whose program ended, or could not be put in its
# state, holds the reason instead.
declare -A status start hwm pss anon threads wake cpu n_start n_mem steps

# Statistics over whitespace-separated numbers: "median min max" (nothing when there are none).
stats() {
    tr ' ' '\n' | { grep . || true; } | sort -g |
        awk '{v[++n] = $1} END {if (n) print (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2), v[1], v[n]}'
}

joined() { # ITEMS...: one line, "a, b, c"
    local out=$1
    shift
    for item in "$@"; do out="$out, $item"; done
    echo "$out"
}

# Runs a program under first-window; sets RUN_PID (the program), RUN_WATCH (its watcher) and RUN_MS.
launch() {
    local key=$1 out=$H_DIR/launch.out
    : >"$out"
    harness_spawn "$ZARN_BENCH_TOOLS/first-window" --timeout 30 ${drawn[$key]:+--drawn "${drawn[$key]}"} \
        -- "${command[$key]}" >"$out" 2>>"$H_DIR/$key.log"
    RUN_WATCH=$H_LAST_PID
    harness_wait_for 40 test -s "$out" || true
    RUN_PID= RUN_MS=none
    read -r RUN_PID RUN_MS <"$out" || true
}
launched() { case $RUN_MS in none | exited | '') return 1 ;; esac; }

stop_run() {
    kill "$RUN_WATCH" 2>/dev/null || true
    harness_wait_gone "$RUN_WATCH" 10 || kill -9 "$RUN_PID" "$RUN_WATCH" 2>/dev/null || true
    [ -z "$RUN_PID" ] || harness_wait_gone "$RUN_PID" 5 || kill -9 "$RUN_PID" 2>/dev/null || true
}

# Context switches and CPU nanoseconds of every live thread of a process, "TID SWITCHES NS" a line; and
# what was spent between two such lists: each thread's own difference, a thread born in between counted
# from zero. A thread that ended in between takes its counts along, so short-lived threads count short.
usage() {
    local t
    for t in /proc/"$1"/task/*; do
        { awk -v tid="${t##*/}" '/ctxt_switches/ {s += $2} END {if (NR) printf "%s %d ", tid, s}' "$t/status" &&
            awk '{print $1}' "$t/schedstat"; } 2>/dev/null || true
    done
}
usage_between() { # A B COLUMN
    awk -v c="$3" 'NR == FNR {a[$1] = $c; next} NF == 3 {s += $c - ($1 in a ? a[$1] : 0)} END {printf "%.0f\n", s}' "$1" "$2"
}
status_kb() { { cat /proc/"$1"/status 2>/dev/null || true; } | awk -v f="^$2:" '$0 ~ f {k = $2} END {print k + 0}'; }
rollup_kb() { { cat /proc/"$1"/smaps_rollup 2>/dev/null || true; } | awk -v f="^$2:" '$0 ~ f {k = $2} END {print k + 0}'; }
mb() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
per_second() { awk -v n="$1" -v t="$2" -v u="$3" 'BEGIN {printf "%.2f", n / ((u - t) / 1e9)}'; }

type_row() { # EPOCH: its hour, minute and second into the focused row, field by field
    local h m s
    read -r h m s < <(date -d "@$1" '+%H %M %S')
    xdotool key ctrl+a
    xdotool type --delay 10 "$h"
    xdotool key Tab
    xdotool type --delay 10 "$m"
    xdotool key Tab
    xdotool type --delay 10 "$s"
}

# An armed row shows the alarm clock (yellow) where the clock face was.
armed_row() { # WINDOW ROW
    local shot=$H_DIR/armed.png ox oy
    harness_screenshot "$shot"
    read -r ox oy < <(harness_origin "$1")
    [ "$(harness_count_colour "$shot" $((ox + 8)) $((oy + 31 + 64 * ($2 - 1))) 32 32 FFFF00)" -gt 0 ]
}

arm_far_ahead() { # WINDOW [ROW]: a row (the lower by default) seven hours from now, checked
    local win=$1 row=${2:-2}
    harness_click "$win" 72 $((47 + 64 * (row - 1)))
    type_row $(($(date +%s) + 7 * 3600))
    harness_click "$win" 24 $((16 + 64 * (row - 1)))
    harness_wait_for 5 armed_row "$win" "$row"
}

# The other program's window that takes the focus in the "elsewhere" rows, clear of the measured ones.
start_other_window() {
    harness_spawn "$ZARN_BENCH_TOOLS/floor-window"
    OTHER_PID=$H_LAST_PID
    OTHER_WIN=$(harness_wait_window '^Floor$' "$OTHER_PID") || harness_fail "the other window did not show"
    xdotool windowmove "$OTHER_WIN" 700 500
}
focus_other_window() {
    xdotool windowactivate --sync "$OTHER_WIN" 2>/dev/null || xdotool windowfocus --sync "$OTHER_WIN"
    harness_wait_for 5 harness_is_focused "$OTHER_WIN"
}

# The program's first top-level window that is shown.
shown_window() { xdotool search --all --onlyvisible --pid "$1" 2>/dev/null | head -n 1; }

shown() { [ -n "$(shown_window "$1")" ]; }

# Puts a launched program into an idle row's state; sets ROW_WHY to why it could not ("n/a" where the
# state does not exist).
enter_row() { # KEY ROW
    local key=$1 row=$2 win
    ROW_WHY=
    case $row in *-field) [ -n "${field[$key]:-}" ] || { ROW_WHY=n/a; return; } ;; esac
    harness_wait_for 20 shown "$RUN_PID" || { ROW_WHY="no window"; return; }
    win=$(shown_window "$RUN_PID")
    if [ "$key" = zarn ]; then
        win=$(harness_wait_window "$MAIN" "$RUN_PID") || { ROW_WHY="no main window"; return; }
        arm_far_ahead "$win" || { ROW_WHY="the lower row was not armed"; return; }
        # Both alarms armed where no field is to hold the focus; the field rows keep the upper row free.
        case $row in
        *-other) arm_far_ahead "$win" 1 || { ROW_WHY="the upper row was not armed"; return; } ;;
        esac
    fi
    case $row in
    *-field)
        # shellcheck disable=SC2086
        harness_click "$win" ${field[$key]}
        ;;
    esac
    case $row in
    hidden-*)
        if [ "$key" = zarn ]; then
            harness_click "$win" 217 151
        else
            xdotool windowminimize --sync "$win"
        fi
        ;;
    esac
    case $row in
    *-other) focus_other_window || { ROW_WHY="the other window did not take the focus"; return; } ;;
    esac
    # The pointer leaves every window, so that no hover or tooltip keeps anyone awake.
    xdotool mousemove 1015 380
}

# One idle row: wake-ups and CPU time over IDLE_SECONDS in six slices. A program that is not alive at
# the end of every slice fails the row; a dead process would otherwise count as perfectly quiet.
measure_idle() { # KEY ROW
    local key=$1 row=$2 u=$H_DIR/usage t0 ts t1 j wl=() wmin wmax cpu_ns c slice
    slice=$(awk -v s="$IDLE_SECONDS" 'BEGIN {print s / 6}')
    # What the state change itself woke settles first. Shown with the focus in a field, so does the text
    # cursor's blink, which stops 10 s after the last input: ZARN's as GTK's (its cursor-blink-timeout).
    case $row in shown-field) sleep 12 ;; *) sleep 2 ;; esac
    usage "$RUN_PID" >"$u.start"
    cp "$u.start" "$u.0"
    local steps0
    steps0=$(steps_so_far)
    t0=$(date +%s%N)
    ts=$t0
    for ((j = 0; j < 6; j++)); do
        sleep "$slice"
        usage "$RUN_PID" >"$u.1"
        t1=$(date +%s%N)
        if ! harness_alive "$RUN_PID"; then
            wake["$key $row"]="failed: ended during the span"
            cpu["$key $row"]=${wake["$key $row"]}
            return
        fi
        wl+=("$(per_second "$(usage_between "$u.0" "$u.1" 2)" "$t0" "$t1")")
        mv "$u.1" "$u.0"
        t0=$t1
    done
    steps["$key $row"]=$(($(steps_so_far) - steps0))
    read -r _ wmin wmax < <(echo "${wl[*]}" | stats)
    wake["$key $row"]="$(per_second "$(usage_between "$u.start" "$u.0" 2)" "$ts" "$t1") $wmin $wmax"
    # CPU time as milliseconds per minute of the whole span.
    cpu_ns=$(usage_between "$u.start" "$u.0" 3)
    c=$(awk -v n="$cpu_ns" -v t="$ts" -v u="$t1" 'BEGIN {printf "%.2f", n / 1e6 * 60e9 / (u - t)}')
    cpu["$key $row"]="$c $c $c"
}

start_other_window
for key in "${keys[@]}"; do
    if [ ${#only[@]} -gt 0 ] && [ "$key" != floor ] && [ "$key" != plain ] && [[ " ${only[*]} " != *" $key "* ]]; then
        status[$key]="left out"
        continue
    fi
    if ! command -v "${command[$key]}" >/dev/null; then
        status[$key]="not installed"
        continue
    fi
    # The warm-up also takes what only the first program of a kind does in a fresh X session (GTK 3
    # probes OpenGL for its visuals once and leaves the answer on the root window).
    harness_log "${title[$key]}: start-up, one warm-up run and $START_RUNS measured"
    times=()
    for ((i = 0; i <= START_RUNS; i++)); do
        launch "$key"
        if [ "$i" -gt 0 ] && launched; then times+=("$RUN_MS"); fi
        stop_run
    done
    n_start[$key]=${#times[@]}
    if [ ${#times[@]} -eq 0 ]; then
        status[$key]="did not start (its messages: $key.log)"
        continue
    fi
    start[$key]=$(echo "${times[*]}" | stats)
    harness_log "${title[$key]}: ${times[*]} ms"

    harness_log "${title[$key]}: memory $SHOWN_SECONDS s after the window ($MEM_RUNS runs)"
    hwms=() psss=() anons=() nthreads=()
    for ((m = 1; m <= MEM_RUNS; m++)); do
        launch "$key"
        if ! launched; then
            stop_run
            continue
        fi
        shown=$(date +%s%N)
        if [ "$key" = zarn ]; then
            if ! win=$(harness_wait_window "$MAIN" "$RUN_PID") || ! arm_far_ahead "$win"; then
                harness_log "ZARN: the lower row was not armed; this run gives no figures"
                stop_run
                continue
            fi
        fi
        # The pointer leaves every window, so that no hover or tooltip keeps anyone awake.
        xdotool mousemove 1015 380
        sleep "$(awk -v s="$shown" -v now="$(date +%s%N)" -v w="$SHOWN_SECONDS" \
            'BEGIN {d = w - (now - s) / 1e9; print (d > 0 ? d : 0)}')"
        kb=$(status_kb "$RUN_PID" VmHWM)
        harness_log "${title[$key]}: pid $RUN_PID, VmHWM $kb kB"
        if [ "$kb" -gt 0 ]; then
            hwms+=("$(mb "$kb")")
            psss+=("$(mb "$(rollup_kb "$RUN_PID" Pss)")")
            anons+=("$(mb "$(rollup_kb "$RUN_PID" Anonymous)")")
            nthreads+=("$(status_kb "$RUN_PID" Threads)")
            cat /proc/"$RUN_PID"/smaps >"$H_DIR/$key.smaps" 2>/dev/null || true
            cat /proc/"$RUN_PID"/task/*/comm >"$H_DIR/$key.threads" 2>/dev/null || true
        fi
        stop_run
    done
    n_mem[$key]=${#hwms[@]}
    if [ ${#hwms[@]} -gt 0 ]; then
        hwm[$key]=$(echo "${hwms[*]}" | stats)
        pss[$key]=$(echo "${psss[*]}" | stats)
        anon[$key]=$(echo "${anons[*]}" | stats)
        threads[$key]=$(echo "${nthreads[*]}" | stats)
    fi
    status[$key]=ok
    for row in "${idle_rows[@]}"; do
        harness_log "${title[$key]}: ${idle_title[$row]}, $IDLE_SECONDS s"
        case $row in *-field) [ -n "${field[$key]:-}" ] || { wake["$key $row"]=n/a cpu["$key $row"]=n/a; continue; } ;; esac
        launch "$key"
        if ! launched; then
            wake["$key $row"]="failed: did not start ($RUN_MS)"
        else
            enter_row "$key" "$row"
            if [ -n "$ROW_WHY" ]; then
                wake["$key $row"]="failed: $ROW_WHY"
            else
                measure_idle "$key" "$row"
            fi
        fi
        [ -n "${cpu["$key $row"]:-}" ] || cpu["$key $row"]=${wake["$key $row"]}
        harness_log "${title[$key]}: ${idle_title[$row]}: ${wake["$key $row"]} wake-ups/s"
        stop_run
    done
done
kill "$OTHER_PID" 2>/dev/null || true
harness_wait_gone "$OTHER_PID" 5 || true

# Firing delay: one row re-armed a little ahead, again and again; the sink's onsets against the seconds.
# Every attempt counts: one that could not be made or was not heard is told with its reason.
fire_delays=() fire_bounds=() fire_starts=() early_firings=() early_datings=()
declare -A fire_failed=()
fail_firing() { fire_failed[$1]=$((${fire_failed[$1]:-0} + 1)); }
harness_log "ZARN: $FIRINGS firings"
fire_steps0=$(steps_so_far)
win= onsets_pid= starts_pid=
onsets=$H_DIR/onsets.out
starts=$H_DIR/stream-starts.out
launch zarn
if ! launched; then
    why="ZARN did not start ($RUN_MS)"
elif ! win=$(harness_wait_window "$MAIN" "$RUN_PID"); then
    why="its main window was not found"
    win=
else
    harness_spawn "$ZARN_BENCH_TOOLS/sound-onsets" $((FIRINGS * 5 + 30)) >"$onsets" 2>>"$H_DIR/onsets.log"
    onsets_pid=$H_LAST_PID
    # The server's word on when it started each stream: the one date no sound can come before.
    harness_spawn "$ZARN_BENCH_TOOLS/stream-starts" >"$starts" 2>>"$H_DIR/stream-starts.log"
    starts_pid=$H_LAST_PID
    harness_wait_for 30 grep -q '^ready' "$onsets" || why="the sound recorder did not start"
    harness_wait_for 10 grep -q '^ready' "$starts" || why="the stream watcher did not start"
fi
targets=()
for ((i = 0; i < FIRINGS; i++)); do
    if [ -z "$win" ] || ! grep -q '^ready' "$onsets" 2>/dev/null || ! grep -q '^ready' "$starts" 2>/dev/null; then
        fail_firing "${why:-the sound recorder did not start}"
        continue
    fi
    if ! harness_alive "$RUN_PID"; then
        fail_firing "ZARN had ended"
        continue
    fi
    # At least 1.2 s ahead to type the time in; the check box then arms the row.
    target=$((($(date +%s%N) / 1000000 + 2200) / 1000))
    harness_click "$win" 72 47
    type_row "$target"
    harness_click "$win" 24 16
    if [ "$(date +%s)" -lt "$target" ]; then
        targets+=("$target")
    else
        fail_firing "armed too late for its second"
    fi
    # Unticking silences it well after the onset and leaves the silence the next onset needs.
    until [ "$(date +%s%N)" -gt $((target * 1000000000 + 600000000)) ]; do sleep 0.05; done
    harness_click "$win" 24 16
done
if [ -n "$onsets_pid" ]; then
    sleep 1
    kill -INT "$onsets_pid" 2>/dev/null || true
    harness_wait_for 20 grep -q '^done' "$onsets" || harness_log "the sound recorder did not finish"
fi
[ -z "$starts_pid" ] || harness_stop_pid "$starts_pid"
fire_steps=$(($(steps_so_far) - fire_steps0))
for target in "${targets[@]}"; do
    d= b= s=
    read -r d b < <(awk -v t="$target" '$1 == "onset" && $2 >= t - 0.5 && $2 < t + 1.5 {
        printf "%.2f %.2f\n", ($2 - t) * 1000, ($3 - t) * 1000; exit}' "$onsets") || true
    # The server's start of the melody's stream for this firing: the last before its sound, or the
    # first within the second when it made no sound.
    s=$(awk -v t="$target" -v heard="${b:-}" '$1 == "start" && $2 >= t - 0.5 && $2 < t + 1.5 {
        ms = ($2 - t) * 1000; if (heard == "" || ms <= heard + 0) last = ms; if (heard == "") exit}
        END {if (last != "") printf "%.2f\n", last}' "$starts") || true
    if [ -n "$s" ] && awk -v s="$s" 'BEGIN {exit !(s < 0)}'; then
        # An alarm started before its second is a fault of the program, never a delay below zero.
        fail_firing "started before its second"
        early_firings+=("$s")
    elif [ -n "$d" ] && [ -z "$s" ]; then
        fail_firing "heard, but the server told of no start"
    elif [ -n "$d" ]; then
        # The recording dates a sound by its pace, and a null sink mixes ahead of the clock: a sound the
        # server started after the second may be dated a little before it. Kept as dated, and told.
        awk -v d="$d" 'BEGIN {exit !(d < 0)}' && early_datings+=("$d")
        fire_delays+=("$d")
        fire_bounds+=("$b")
        fire_starts+=("$s")
    elif grep -q '^done' "$onsets"; then
        fail_firing "no sound within 1.5 s of its second"
    else
        fail_firing "the recording did not finish"
    fi
done
stop_run

# The table's runs keep settings in memory, like every program here. A GNOME session reads them through
# dconf, whose client starts threads of its own, and names itself: ZARN once more as it would be there.
dconf_threads= dconf_names= dconf_hwm=
harness_log "ZARN: threads with the dconf settings backend in a GNOME session"
unset GSETTINGS_BACKEND
XDG_CURRENT_DESKTOP=GNOME launch zarn
export GSETTINGS_BACKEND=memory
if launched; then
    sleep "$SHOWN_SECONDS"
    dconf_threads=$(status_kb "$RUN_PID" Threads)
    dconf_hwm=$(mb "$(status_kb "$RUN_PID" VmHWM)")
    mapfile -t names < <(cat /proc/"$RUN_PID"/task/*/comm 2>/dev/null)
    dconf_names=$(joined "${names[@]}")
fi
stop_run


first() { echo "${1%% *}"; }
cell() { # KEY ARRAYNAME DECIMALS: "median (min-max)", the median alone when all runs agree, or the reason
    local -n data=$2
    local v=${data[$1]:-}
    [ -n "$v" ] || { echo "-"; return; }
    case $v in n/a) echo "-"; return ;; failed*) echo "FAILED"; return ;; esac
    [ "$3" != 0 ] || v=$(echo "$v" | awk '{printf "%.0f %s %s", $1, $2, $3}')
    echo "$v" | awk -v d="$3" '{
        f = "%." d "f"
        if (sprintf(f, $2) == sprintf(f, $3)) printf f, $1
        else printf f " (" f "-" f ")", $1, $2, $3
    }'
}
number() { case $1 in '' | n/a | failed*) ;; *) first "$1" ;; esac; }
ratio() { # ARRAYNAME ZARN-KEY FLOOR-KEY: ZARN's median over the floor's
    local -n data=$1
    local z f
    z=$(number "${data[$2]:-}") f=$(number "${data[$3]:-}")
    [ -n "$z" ] && [ -n "$f" ] || { echo "-"; return; }
    awk -v z="$z" -v f="$f" 'BEGIN {if (f > 0) printf "%.2fx", z / f; else print "-"}'
}
row() { # LABEL ARRAYNAME DECIMALS [SUFFIX]: SUFFIX picks per-row figures ("zarn shown-field")
    local label=$1 name=$2 decimals=$3 suffix=${4:+ $4} key
    printf '%-48s' "$label"
    for key in floor plain zarn; do printf ' | %-19s' "$(cell "$key$suffix" "$name" "$decimals")"; done
    printf ' | %-6s' "$(ratio "$name" "zarn$suffix" "floor$suffix")" "$(ratio "$name" "zarn$suffix" "plain$suffix")"
    for key in clocks applet; do printf ' | %-19s' "$(cell "$key$suffix" "$name" "$decimals")"; done
    echo
}
runs() { # ARRAYNAME: "floor N, ZARN N, ..." for the programs that were measured
    local -n n=$1
    local key out=()
    for key in "${keys[@]}"; do [ -z "${n[$key]:-}" ] || out+=("${title[$key]} ${n[$key]}"); done
    joined "${out[@]}"
}

echo
echo "ZARN Alarm side by side ($(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores; Xvfb + IceWM, null-sink PulseAudio)"
printf '%-48s' ""
printf ' | %-19s' "${title[floor]}" "${title[plain]}" "${title[zarn]}"
printf ' | %-6s' "/bare" "/plain"
printf ' | %-19s' "${title[clocks]}" "${title[applet]}"
echo
row "exec to first frame, ms" start 1
row "peak resident (VmHWM), MB" hwm 1
row "proportional set (PSS), MB" pss 1
row "private anonymous, MB" anon 1
row "threads" threads 0
for r in "${idle_rows[@]}"; do
    row "${idle_title[$r]}, wake-ups/s" wake 2 "$r"
    row "  the same, CPU ms per minute" cpu 1 "$r"
done
stepped=()
for key in "${keys[@]}"; do
    for r in "${idle_rows[@]}"; do
        [ "${steps["$key $r"]:-0}" -eq 0 ] || stepped+=("${title[$key]}, ${idle_title[$r]}: ${steps["$key $r"]}")
    done
done
# Each set wakes ZARN, which watches for it: a row with sets in it counts those wake-ups too.
[ ${#stepped[@]} -eq 0 ] || printf '  The wall clock was set during these spans (times): %s\n' "$(joined "${stepped[@]}")"
for key in "${keys[@]}"; do
    [ "${status[$key]:-}" = ok ] || printf '  %s: %s\n' "${title[$key]}" "${status[$key]:-not measured}"
    for r in "${idle_rows[@]}"; do
        case ${wake["$key $r"]:-} in failed*) printf '  %s, %s: %s\n' "${title[$key]}" "${idle_title[$r]}" \
            "${wake["$key $r"]}" ;; esac
    done
done
cat <<EOF
  Start: median (min-max) after one warm-up, from just before exec to the first frame read back from
  the X server (every millisecond): ZARN's and the plain window's with the clock's digits on its face;
  the peers show no clock on their first page, so theirs is that page drawn; the bare window's is its
  background filled. Memory and threads: $SHOWN_SECONDS s after the window, ZARN with its lower alarm
  armed hours ahead (checked on screen). Idle rows: a fresh run each, over $IDLE_SECONDS s once the state
  is set: voluntary + involuntary context switches of all threads per second (min-max of six slices),
  and the threads' CPU time per minute; a program that ends during the span fails its row; "-" where
  the state does not exist (no time field on the first page). Hidden: ZARN by its hide button, which
  takes the focus from the field; the others minimised. Elsewhere: another program's window has the
  focus, and ZARN has both alarms armed hours ahead (in the field rows only the lower, so that the upper
  row's field can take the focus). The bare window: bench/tools/floor-window.cpp; the plain window:
  bench/tools/plain-window.cpp.
  Runs that produced figures:
    start: $(runs n_start)
    memory: $(runs n_mem)
EOF

# Where ZARN's resident memory goes beyond the plain window's, from both programs' smaps of the runs above.
if [ -s "$H_DIR/zarn.smaps" ] && [ -s "$H_DIR/plain.smaps" ]; then
    echo
    echo "ZARN's resident memory beyond the plain Qt window's, $SHOWN_SECONDS s after the window (kB)"
    smaps_by_object() {
        awk '/^[0-9a-f]+-[0-9a-f]+ / {n = ($6 == "" ? "[anonymous]" : $6); sub(".*/", "", n); next}
             /^Rss:/ {r[n] += $2} END {for (n in r) print n, r[n]}' "$1" | sort
    }
    join -a 1 -a 2 -e 0 -o 0,1.2,2.2 <(smaps_by_object "$H_DIR/plain.smaps") <(smaps_by_object "$H_DIR/zarn.smaps") |
        awk '{d = $3 - $2; n = $1
              if (n ~ /^\[(anonymous|heap|stack)/) k = "heap, stacks and anonymous memory"
              else if (n ~ /\.(ttf|otf|pcf|cache-[0-9]+)$/) k = "fonts and their caches"
              else if ($2 == 0) k = "files only ZARN maps"
              else if ($3 == 0) k = "files only the plain window maps"
              else k = "files both map, more or fewer of them touched"
              sum[k] += d; total += d
              if (d >= 128 || d <= -128) top[k] = top[k] sprintf(" %s %+d", n, d)}
             END {
                 for (k in sum) printf "%d\t  %-46s %+7d  %s\n", sum[k], k, sum[k], substr(top[k], 2)
                 printf "%d\t  %-46s %+7d\n", -1e9, "in all (Rss summed over mappings)", total
             }' | sort -t "$(printf '\t')" -k1,1 -rn | cut -f2- | fold -s -w 120 | sed '2,$s/^\([^ ]\)/        \1/'
    for k in zarn plain floor; do
        mapfile -t names <"$H_DIR/$k.threads" 2>/dev/null || names=()
        printf '  threads of %s: %s\n' "${title[$k]}" "$(joined "${names[@]}")"
    done
fi

echo
echo "ZARN alone"
fm=
missing=()
failed_total=0
for why in "${!fire_failed[@]}"; do failed_total=$((failed_total + fire_failed[$why])); done
reasons=$(for why in "${!fire_failed[@]}"; do printf '%s: %s; ' "$why" "${fire_failed[$why]}"; done)
if [ ${#fire_delays[@]} -gt 0 ]; then
    read -r fm _ fx < <(echo "${fire_delays[*]}" | stats)
    read -r bm _ bx < <(echo "${fire_bounds[*]}" | stats)
    printf '%-44s median %7.2f ms   max %7.2f ms   (%d of %d firings)\n' "firing: alarm's second to first sound" \
        "$fm" "$fx" "${#fire_delays[@]}" "$FIRINGS"
    printf '%-44s median %7.2f ms   max %7.2f ms\n' "  the same by its 10 ms block's arrival" "$bm" "$bx"
    read -r sm sn sx < <(echo "${fire_starts[*]}" | stats)
    printf '%-44s median %7.2f ms   min %7.2f ms   max %7.2f ms\n' "  alarm's second to the server's start" "$sm" "$sn" "$sx"
    [ ${#early_datings[@]} -eq 0 ] || printf '  dated before its second by the recording, started after it by the server: %s ms\n' \
        "$(joined "${early_datings[@]}")"
else
    echo "firing: alarm's second to first sound: not measured"
fi
[ "$failed_total" -eq 0 ] || printf '  %d of %d firings not measured: %s\n' "$failed_total" "$FIRINGS" "${reasons%; }"
[ ${#early_firings[@]} -eq 0 ] || printf '  FAULT: started by the server before its second by %s ms\n' "$(joined "${early_firings[@]}")"
# The recorder dates each sound by its recording's pace from a wall-clock reading at its start, so a wall
# clock set meanwhile moves the dates of the sounds after it.
[ "$fire_steps" -eq 0 ] || printf '  the wall clock was set %d times during the firings\n' "$fire_steps"
[ ${#fire_delays[@]} -gt 0 ] && [ "$failed_total" -eq 0 ] || missing+=("firing delay")
if [ -n "$dconf_threads" ]; then
    printf '%-44s %s threads (%s), VmHWM %s MB\n' "as in a GNOME session (dconf), 10 s after" \
        "$dconf_threads" "$dconf_names" "$dconf_hwm"
else
    echo "as in a GNOME session (dconf): ZARN did not start"
    missing+=("threads with dconf")
fi
if [ -n "$player_figures" ] && [ -s "$player_figures" ]; then
    echo "the player (bench/player):"
    sed 's/^/  /' "$player_figures"
else
    echo "player figures: player_bench did not run"
fi
for figure in 'play call to first sound' 'open, our melody' 'GUI wait per command, server stopped' \
    'server back to sound, alarm while away'; do
    grep -q "^$figure.* median " "$player_figures" 2>/dev/null || missing+=("$figure")
done

echo
echo "Goals"
verdict() { # CONDITION FIGURES...: met / NOT met, or not measured when a figure is missing
    local condition=$1 f
    shift
    for f in "$@"; do [ -n "$f" ] || { echo "not measured"; return; }; done
    if awk "BEGIN {exit !($condition)}"; then echo met; else echo "NOT met"; fi
}
goal() { printf '  %-86s %-13s %s\n' "$1" "$2" "$3"; }
fig() { number "${1:-}"; } # the median of a figure, nothing when it is missing or failed
one() { [ -z "$1" ] || printf '%.1f' "$1"; }
fs=$(one "$(fig "${start[floor]:-}")") ps=$(one "$(fig "${start[plain]:-}")") zs=$(one "$(fig "${start[zarn]:-}")")
fh=$(fig "${hwm[floor]:-}") ph=$(fig "${hwm[plain]:-}") zh=$(fig "${hwm[zarn]:-}") ah=$(fig "${hwm[applet]:-}")
zp=$(fig "${pss[zarn]:-}") ap=$(fig "${pss[applet]:-}")
za=$(fig "${anon[zarn]:-}") aa=$(fig "${anon[applet]:-}")
zt=$(fig "${threads[zarn]:-}")
# Each goal is judged against the plain window of the same run, which does the same drawing work; the bare
# window's and the applet's figures stand beside it unjudged.
beside() { # BARE APPLET UNIT: "; bare window N UNIT, applet N UNIT" (unjudged), "-" for a missing one
    printf '; bare window %s, applet %s' "${1:-"-"}${1:+$3}" "${2:-"-"}${2:+$3}"
}
as=$(one "$(fig "${start[applet]:-}")")
goal "start at most 1.1x the plain window's" "$(verdict "$zs <= 1.1 * $ps" "$zs" "$ps")" \
    "${zs:--} ms vs ${ps:--} ms$(beside "$fs" "$as" " ms")"
goal "peak resident at most 1.15x the plain window's" "$(verdict "$zh <= 1.15 * $ph" "$zh" "$ph")" \
    "${zh:--} MB vs ${ph:--} MB$(beside "$fh" "$ah" " MB")"
goal "PSS below the applet's" "$(verdict "$zp < $ap" "$zp" "$ap")" "${zp:--} MB vs ${ap:--} MB"
goal "private anonymous below the applet's" "$(verdict "$za < $aa" "$za" "$aa")" "${za:--} MB vs ${aa:--} MB"
goal "at most 5 threads, also as in a GNOME session" "$(verdict "$zt <= 5 && $dconf_threads <= 5" "$zt" "$dconf_threads")" \
    "${zt:--}, ${dconf_threads:--} as in a GNOME session"
# Shown: one wake-up a second for the seconds on show, and no more CPU than the plain window in the same
# state of the same run. Hidden: asleep until the alarm.
for r in "${idle_rows[@]}"; do
    zw=$(fig "${wake["zarn $r"]:-}") zc=$(fig "${cpu["zarn $r"]:-}")
    need=("$zw" "$zc")
    case $r in
    shown-*)
        pc=$(fig "${cpu["plain $r"]:-}") fc=$(fig "${cpu["floor $r"]:-}") ac=$(fig "${cpu["applet $r"]:-}")
        what="at most 1.05 wake-ups/s, CPU at most the plain window's" test="$zw <= 1.05 && $zc <= $pc"
        figures="${zw:--}/s, ${zc:--} ms/min vs ${pc:--} ms/min$(beside "$fc" "$ac" " ms/min")"
        need+=("$pc")
        ;;
    hidden-*) what="at most 0.05 wake-ups/s and 1 ms CPU a minute" test="$zw <= 0.05 && $zc <= 1"
        figures="${zw:--}/s, ${zc:--} ms/min" ;;
    esac
    case ${wake["zarn $r"]:-} in
    failed*) goal "${idle_title[$r]}: $what" "NOT met" "${wake["zarn $r"]}" ;;
    *) goal "${idle_title[$r]}: $what" "$(verdict "$test" "${need[@]}")" "$figures" ;;
    esac
done
early=${#early_firings[@]}
[ -z "$fm" ] || fm=$(printf '%.2f' "$fm")
[ -z "${fx:-}" ] || fx=$(printf '%.2f' "$fx")
goal "firing: each sound at most 20 ms into its second, none before it" \
    "$(verdict "$fx <= 20 && $early == 0 && $failed_total == 0" "$fx")" \
    "${fx:--} ms at most (${fm:--} median), $early started before its second"

for a in start hwm pss anon threads; do
    declare -n data=$a
    [ -n "$(fig "${data[zarn]:-}")" ] || missing+=("ZARN's $a")
    [ -n "$(fig "${data[floor]:-}")" ] || missing+=("the bare window's $a")
    [ -n "$(fig "${data[plain]:-}")" ] || missing+=("the plain window's $a")
    unset -n data
done
for r in "${idle_rows[@]}"; do
    for k in zarn plain; do
        [ -n "$(fig "${wake["$k $r"]:-}")" ] || missing+=("${title[$k]}: ${idle_title[$r]}")
    done
done
if [ ${#missing[@]} -gt 0 ]; then
    echo
    printf 'Not measured: %s\n' "$(joined "${missing[@]}")"
    exit 1
fi
