#!/usr/bin/env bash
# ZARN and its two peers, GNOME Clocks and the Alarm Clock applet, measured in one session of the
# end-to-end harness, then ZARN's own firing delay; prints one table. Figures only: a peer that is
# missing or does not start is reported as such and the rest still runs.
#   side-by-side.sh [PLAYER_FIGURES]   (PLAYER_FIGURES: what bench/player's player_bench printed)
# Needs ZARN_EXE, ZARN_TOOLS, ZARN_SOUND_PROBE (as the end-to-end tests) and ZARN_BENCH_TOOLS, the
# folder of first-window and sound-onsets. scripts/bench.sh sets them all.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/e2e/harness.sh"
: "${ZARN_BENCH_TOOLS:?ZARN_BENCH_TOOLS must name the folder of first-window and sound-onsets}"
player_figures=${1:-}

START_RUNS=${ZARN_BENCH_START_RUNS:-10}
MEM_RUNS=${ZARN_BENCH_MEM_RUNS:-3}
IDLE_SECONDS=${ZARN_BENCH_IDLE_SECONDS:-60}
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

keys=(zarn clocks applet)
read -r -a only <<<"${ZARN_BENCH_ONLY:-}" # a subset, for a quick look at one program
declare -A title=([zarn]="ZARN" [clocks]="GNOME Clocks" [applet]="Alarm Clock applet")
declare -A command=([zarn]="$ZARN_EXE" [clocks]=gnome-clocks [applet]=alarm-clock-applet)
# Each figure is "main min max": start and memory a median, the idle figures the whole span's.
declare -A status start mem wake cpu

# Statistics over whitespace-separated numbers: "median min max" (nothing when there are none).
stats() {
    tr ' ' '\n' | { grep . || true; } | sort -g |
        awk '{v[++n] = $1} END {if (n) print (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2), v[1], v[n]}'
}

# Runs a program under first-window; sets RUN_PID (the program), RUN_WATCH (its watcher) and RUN_MS.
launch() {
    local key=$1 out=$H_DIR/launch.out
    : >"$out"
    harness_spawn "$ZARN_BENCH_TOOLS/first-window" --timeout 30 -- "${command[$key]}" \
        >"$out" 2>>"$H_DIR/$key.log"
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

# Context switches of every live thread of a process, "TID COUNT" a line; and the switches made between
# two such lists: each thread's own difference, a thread born in between counted from zero. A thread that
# ended in between takes its count along, so short-lived threads are counted short.
switches() {
    local t
    for t in /proc/"$1"/task/*; do
        awk -v tid="${t##*/}" '/ctxt_switches/ {s += $2} END {if (NR) print tid, s}' "$t/status" 2>/dev/null || true
    done
}
switches_between() { awk 'NR == FNR {a[$1] = $2; next} {s += $2 - ($1 in a ? a[$1] : 0)} END {print s + 0}' "$1" "$2"; }
cpu_ticks() { { sed 's/.*) //' /proc/"$1"/stat 2>/dev/null || true; } | awk '{t = $12 + $13} END {print t + 0}'; }
hwm_kb() { { cat /proc/"$1"/status 2>/dev/null || true; } | awk '/^VmHWM/ {k = $2} END {print k + 0}'; }
per_second() { awk -v n="$1" -v t="$2" -v u="$3" 'BEGIN {printf "%.2f", n / ((u - t) / 1e9)}'; }
tick_ms() { echo $(($1 * 1000 / $(getconf CLK_TCK))); }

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

arm_far_ahead() { # WINDOW: both rows, six and seven hours from now
    local win=$1
    harness_click "$win" 72 47
    type_row $(($(date +%s) + 6 * 3600))
    harness_click "$win" 24 16
    harness_click "$win" 72 111
    type_row $(($(date +%s) + 7 * 3600))
    harness_click "$win" 24 80
}

for key in "${keys[@]}"; do
    if [ ${#only[@]} -gt 0 ] && [[ " ${only[*]} " != *" $key "* ]]; then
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
    if [ ${#times[@]} -eq 0 ]; then
        status[$key]="did not start (its messages: $key.log)"
        continue
    fi
    start[$key]=$(echo "${times[*]}" | stats)
    harness_log "${title[$key]}: ${times[*]} ms"

    harness_log "${title[$key]}: memory after $SHOWN_SECONDS s shown ($MEM_RUNS runs), the last then $IDLE_SECONDS s idle"
    kbs=()
    for ((m = 1; m <= MEM_RUNS; m++)); do
        launch "$key"
        if ! launched; then
            stop_run
            continue
        fi
        shown=$(date +%s%N)
        if [ "$key" = zarn ]; then
            win=$(harness_wait_window "$MAIN" "$RUN_PID") && arm_far_ahead "$win"
        fi
        # The pointer leaves every window, so that no hover or tooltip keeps anyone awake.
        xdotool mousemove 1015 380
        sleep "$(awk -v s="$shown" -v now="$(date +%s%N)" -v w="$SHOWN_SECONDS" \
            'BEGIN {d = w - (now - s) / 1e9; print (d > 0 ? d : 0)}')"
        kb=$(hwm_kb "$RUN_PID")
        harness_log "${title[$key]}: pid $RUN_PID, VmHWM $kb kB"
        [ "$kb" -eq 0 ] || kbs+=("$(awk -v k="$kb" 'BEGIN {printf "%.1f", k / 1024}')")
        [ "$m" -eq "$MEM_RUNS" ] || stop_run
    done
    [ ${#kbs[@]} -eq 0 ] || mem[$key]=$(echo "${kbs[*]}" | stats)
    if [ -z "$RUN_PID" ] || ! harness_alive "$RUN_PID"; then
        status[$key]="ended before the idle span"
        stop_run
        continue
    fi

    # Six slices of the idle span: the whole span's figure, and the spread between slices.
    slice=$(awk -v s="$IDLE_SECONDS" 'BEGIN {print s / 6}')
    sw=$H_DIR/switches
    switches "$RUN_PID" >"$sw.start"
    cp "$sw.start" "$sw.0"
    c0=$(cpu_ticks "$RUN_PID") t0=$(date +%s%N)
    cs=$c0 ts=$t0 whole=0
    wl=() cl=()
    for ((j = 0; j < 6; j++)); do
        sleep "$slice"
        switches "$RUN_PID" >"$sw.1"
        c1=$(cpu_ticks "$RUN_PID") t1=$(date +%s%N)
        n=$(switches_between "$sw.0" "$sw.1")
        whole=$((whole + n))
        wl+=("$(per_second "$n" "$t0" "$t1")")
        cl+=("$(tick_ms $((c1 - c0)))")
        mv "$sw.1" "$sw.0"
        c0=$c1 t0=$t1
    done
    read -r _ wmin wmax < <(echo "${wl[*]}" | stats)
    read -r _ cmin cmax < <(echo "${cl[*]}" | stats)
    wake[$key]="$(per_second "$whole" "$ts" "$t1") $wmin $wmax"
    cpu[$key]="$(tick_ms $((c1 - cs))) $cmin $cmax"
    if harness_alive "$RUN_PID"; then status[$key]=ok; else status[$key]="ended during the idle span"; fi
    stop_run
done

# Firing delay: one row re-armed a little ahead, again and again; the sink's onsets against the seconds.
fire_delays=() fire_bounds=() fire_missed=0
if [ "${status[zarn]:-}" = ok ]; then
    harness_log "ZARN: $FIRINGS firings"
    launch zarn
    win=
    if launched; then win=$(harness_wait_window "$MAIN" "$RUN_PID") || win=; fi
    onsets=$H_DIR/onsets.out
    harness_spawn "$ZARN_BENCH_TOOLS/sound-onsets" $((FIRINGS * 5 + 30)) >"$onsets" 2>>"$H_DIR/onsets.log"
    onsets_pid=$H_LAST_PID
    harness_wait_for 30 grep -q '^ready' "$onsets" || harness_log "the sound recorder did not start"
    targets=()
    for ((i = 0; i < FIRINGS && ${#win} > 0; i++)); do
        # At least 1.2 s ahead to type the time in; the check box then arms the row.
        target=$((($(date +%s%N) / 1000000 + 2200) / 1000))
        harness_click "$win" 72 47
        type_row "$target"
        harness_click "$win" 24 16
        if [ "$(date +%s)" -lt "$target" ]; then targets+=("$target"); else fire_missed=$((fire_missed + 1)); fi
        # Unticking silences it well after the onset and leaves the silence the next onset needs.
        until [ "$(date +%s%N)" -gt $((target * 1000000000 + 600000000)) ]; do sleep 0.05; done
        harness_click "$win" 24 16
    done
    sleep 1
    kill -INT "$onsets_pid" 2>/dev/null || true
    harness_wait_for 20 grep -q '^done' "$onsets" || true
    for target in "${targets[@]}"; do
        d= b=
        read -r d b < <(awk -v t="$target" '$1 == "onset" && $2 >= t - 0.5 && $2 < t + 1.5 {
            printf "%.2f %.2f\n", ($2 - t) * 1000, ($3 - t) * 1000; exit}' "$onsets") || true
        if [ -n "$d" ]; then
            fire_delays+=("$d")
            fire_bounds+=("$b")
        else
            fire_missed=$((fire_missed + 1))
        fi
    done
    stop_run
fi

first() { echo "${1%% *}"; }
cell() { # KEY ARRAYNAME DECIMALS: "main (min-max)" and, for a peer, its ratio to ZARN
    local key=$1
    local -n data=$2
    [ -n "${data[$key]:-}" ] || { echo "-"; return; }
    echo "${data[$key]}" | awk -v z="$(first "${data[zarn]:-}")" -v peer="$([ "$key" = zarn ] || echo 1)" -v d="$3" '{
        f = "%." d "f"
        printf f " (" f "-" f ")", $1, $2, $3
        if (peer && z > 0) printf "  %.1fx", $1 / z
    }'
}
row() { # LABEL ARRAYNAME DECIMALS
    printf '%-38s' "$1"
    for key in "${keys[@]}"; do printf ' | %-26s' "$(cell "$key" "$2" "$3")"; done
    echo
}

echo
echo "ZARN Alarm side by side ($(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores; Xvfb + IceWM, null-sink PulseAudio)"
printf '%-38s' ""
for key in "${keys[@]}"; do printf ' | %-26s' "${title[$key]}"; done
echo
row "exec to first window mapped, ms" start 1
row "peak resident (VmHWM) after 10 s, MB" mem 1
row "idle wake-ups per second" wake 2
row "idle CPU time in $IDLE_SECONDS s, ms" cpu 0
for key in "${keys[@]}"; do
    [ "${status[$key]:-}" = ok ] || printf '  %s: %s\n' "${title[$key]}" "${status[$key]:-not measured}"
done
cat <<EOF
  Start: median (min-max) of $START_RUNS runs after one warm-up, from just before exec to the X map event
  that made the first window viewable (timed by the event itself, well under 1 ms). Memory: median of
  $MEM_RUNS runs. Idle: voluntary + involuntary context switches and utime+stime (10 ms ticks) of all
  threads over $IDLE_SECONDS s, ZARN with both alarms armed hours ahead; (min-max) over six slices of
  the span, per second for wake-ups, per slice for CPU. Nx: the peer's figure over ZARN's.
EOF

echo
echo "ZARN alone"
fm=
if [ ${#fire_delays[@]} -gt 0 ]; then
    read -r fm _ fx < <(echo "${fire_delays[*]}" | stats)
    read -r bm _ bx < <(echo "${fire_bounds[*]}" | stats)
    printf '%-44s median %7.2f ms   max %7.2f ms   (%d firings%s)\n' "firing: alarm's second to first sound" \
        "$fm" "$fx" "${#fire_delays[@]}" "$([ "$fire_missed" -eq 0 ] || echo ", $fire_missed not measured")"
    printf '%-44s median %7.2f ms   max %7.2f ms\n' "  the same by its 10 ms block's arrival" "$bm" "$bx"
else
    echo "firing delay: not measured ($fire_missed firings missed)"
fi
if [ -n "$player_figures" ] && [ -s "$player_figures" ]; then
    grep -E '^(play call to first sound|open, our melody)' "$player_figures" || true
else
    echo "play call to first sound, Open: player_bench did not run"
fi

echo
echo "Goals"
verdict() { # CONDITION FIGURES...: met / NOT met, or not measured when a figure is missing
    local condition=$1 f
    shift
    for f in "$@"; do [ -n "$f" ] || { echo "not measured"; return; }; done
    if awk "BEGIN {exit !($condition)}"; then echo met; else echo "NOT met"; fi
}
zs=$(first "${start[zarn]:-}") cs=$(first "${start[clocks]:-}") as=$(first "${start[applet]:-}")
zm=$(first "${mem[zarn]:-}") cm=$(first "${mem[clocks]:-}") am=$(first "${mem[applet]:-}")
zw=$(first "${wake[zarn]:-}")
printf '%-64s %s\n' "start at most a third of GNOME Clocks' and below the applet's" \
    "$(verdict "$zs <= $cs / 3 && $zs < $as" "$zs" "$cs" "$as")"
printf '%-64s %s\n' "memory at most a third of GNOME Clocks' and below the applet's" \
    "$(verdict "$zm <= $cm / 3 && $zm < $am" "$zm" "$cm" "$am")"
printf '%-64s %s\n' "at most 1.2 wake-ups per second idle, both alarms armed" "$(verdict "$zw <= 1.2" "$zw")"
printf '%-64s %s\n' "firing delay under 10 ms median" "$(verdict "$fm < 10" "$fm")"
