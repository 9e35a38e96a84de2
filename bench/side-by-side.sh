#!/usr/bin/env bash
# ZARN beside a floor (a bare Qt Widgets window of the same size, bench/tools/floor-window) and its two
# peers, GNOME Clocks and the Alarm Clock applet, all measured in one session of the end-to-end harness;
# then ZARN's own firing delay. Prints one table with every ZARN figure also as a ratio to the floor,
# where ZARN's memory goes beyond the floor's, and the goals with their verdicts.
#   side-by-side.sh [PLAYER_FIGURES]   (PLAYER_FIGURES: what bench/player's player_bench printed)
# Needs ZARN_EXE, ZARN_TOOLS, ZARN_SOUND_PROBE (as the end-to-end tests) and ZARN_BENCH_TOOLS, the
# folder of first-window, floor-window and sound-onsets. scripts/bench.sh sets them all.
# Exits 1 when a figure of ZARN's (or of the floor, which the ratios need) could not be measured; a
# peer that is missing or does not start is reported as such. A goal that is missed fails nothing.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/e2e/harness.sh"
: "${ZARN_BENCH_TOOLS:?ZARN_BENCH_TOOLS must name the folder of first-window, floor-window and sound-onsets}"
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

keys=(floor zarn clocks applet)
read -r -a only <<<"${ZARN_BENCH_ONLY:-}" # a subset, for a quick look at one program (the floor stays)
declare -A title=([floor]="Qt floor" [zarn]="ZARN" [clocks]="GNOME Clocks" [applet]="Alarm Clock applet")
declare -A command=([floor]="$ZARN_BENCH_TOOLS/floor-window" [zarn]="$ZARN_EXE" [clocks]=gnome-clocks
    [applet]=alarm-clock-applet)
# Each figure is "median min max" over the runs that produced it; n_* counts those runs.
declare -A status start hwm pss anon threads wake cpu n_start n_mem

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
    if [ ${#only[@]} -gt 0 ] && [ "$key" != floor ] && [[ " ${only[*]} " != *" $key "* ]]; then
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

    harness_log "${title[$key]}: memory $SHOWN_SECONDS s after the window ($MEM_RUNS runs), the last then $IDLE_SECONDS s idle"
    hwms=() psss=() anons=() nthreads=()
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
        [ "$m" -eq "$MEM_RUNS" ] || stop_run
    done
    n_mem[$key]=${#hwms[@]}
    if [ ${#hwms[@]} -gt 0 ]; then
        hwm[$key]=$(echo "${hwms[*]}" | stats)
        pss[$key]=$(echo "${psss[*]}" | stats)
        anon[$key]=$(echo "${anons[*]}" | stats)
        threads[$key]=$(echo "${nthreads[*]}" | stats)
    fi
    if [ -z "$RUN_PID" ] || ! harness_alive "$RUN_PID"; then
        status[$key]="ended before the idle span"
        stop_run
        continue
    fi

    # Six slices of the idle span: the whole span's rate, and the spread of the slices' rates.
    slice=$(awk -v s="$IDLE_SECONDS" 'BEGIN {print s / 6}')
    u=$H_DIR/usage
    usage "$RUN_PID" >"$u.start"
    cp "$u.start" "$u.0"
    t0=$(date +%s%N)
    ts=$t0
    wl=()
    for ((j = 0; j < 6; j++)); do
        sleep "$slice"
        usage "$RUN_PID" >"$u.1"
        t1=$(date +%s%N)
        wl+=("$(per_second "$(usage_between "$u.0" "$u.1" 2)" "$t0" "$t1")")
        mv "$u.1" "$u.0"
        t0=$t1
    done
    read -r _ wmin wmax < <(echo "${wl[*]}" | stats)
    wake[$key]="$(per_second "$(usage_between "$u.start" "$u.0" 2)" "$ts" "$t1") $wmin $wmax"
    # CPU time as milliseconds per minute of the whole span.
    cpu_ns=$(usage_between "$u.start" "$u.0" 3)
    c=$(awk -v n="$cpu_ns" -v t="$ts" -v u="$t1" 'BEGIN {printf "%.2f", n / 1e6 * 60e9 / (u - t)}')
    cpu[$key]="$c $c $c"
    if harness_alive "$RUN_PID"; then status[$key]=ok; else status[$key]="ended during the idle span"; fi
    stop_run
done

# Firing delay: one row re-armed a little ahead, again and again; the sink's onsets against the seconds.
# Every attempt counts: one that could not be made or was not heard is told with its reason.
fire_delays=() fire_bounds=()
declare -A fire_failed=()
fail_firing() { fire_failed[$1]=$((${fire_failed[$1]:-0} + 1)); }
harness_log "ZARN: $FIRINGS firings"
win= onsets_pid=
onsets=$H_DIR/onsets.out
launch zarn
if ! launched; then
    why="ZARN did not start ($RUN_MS)"
elif ! win=$(harness_wait_window "$MAIN" "$RUN_PID"); then
    why="its main window was not found"
    win=
else
    harness_spawn "$ZARN_BENCH_TOOLS/sound-onsets" $((FIRINGS * 5 + 30)) >"$onsets" 2>>"$H_DIR/onsets.log"
    onsets_pid=$H_LAST_PID
    harness_wait_for 30 grep -q '^ready' "$onsets" || why="the sound recorder did not start"
fi
targets=()
for ((i = 0; i < FIRINGS; i++)); do
    if [ -z "$win" ] || ! grep -q '^ready' "$onsets" 2>/dev/null; then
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
for target in "${targets[@]}"; do
    d= b=
    read -r d b < <(awk -v t="$target" '$1 == "onset" && $2 >= t - 0.5 && $2 < t + 1.5 {
        printf "%.2f %.2f\n", ($2 - t) * 1000, ($3 - t) * 1000; exit}' "$onsets") || true
    if [ -n "$d" ]; then
        fire_delays+=("$d")
        fire_bounds+=("$b")
    elif grep -q '^done' "$onsets"; then
        fail_firing "no sound within 1.5 s of its second"
    else
        fail_firing "the recording did not finish"
    fi
done
stop_run

# The table's runs keep settings in memory, like every program here. A GNOME session reads them through
# dconf, whose client starts threads of its own: ZARN once more with the desktop's settings backend.
dconf_threads= dconf_names= dconf_hwm=
harness_log "ZARN: threads with the dconf settings backend"
unset GSETTINGS_BACKEND
launch zarn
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
cell() { # KEY ARRAYNAME DECIMALS: "median (min-max)", or the median alone when all runs agree
    local -n data=$2
    [ -n "${data[$1]:-}" ] || { echo "-"; return; }
    echo "${data[$1]}" | awk -v d="$3" '{
        f = "%." d "f"
        if (sprintf(f, $2) == sprintf(f, $3)) printf f, $1
        else printf f " (" f "-" f ")", $1, $2, $3
    }'
}
ratio() { # ARRAYNAME: ZARN's median over the floor's
    local -n data=$1
    local z f
    z=$(first "${data[zarn]:-}") f=$(first "${data[floor]:-}")
    [ -n "$z" ] && [ -n "$f" ] || { echo "-"; return; }
    awk -v z="$z" -v f="$f" 'BEGIN {if (f > 0) printf "%.2fx", z / f; else print "-"}'
}
row() { # LABEL ARRAYNAME DECIMALS
    printf '%-34s' "$1"
    local key
    for key in floor zarn; do printf ' | %-22s' "$(cell "$key" "$2" "$3")"; done
    printf ' | %-10s' "$(ratio "$2")"
    for key in clocks applet; do printf ' | %-22s' "$(cell "$key" "$2" "$3")"; done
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
printf '%-34s' ""
printf ' | %-22s' "${title[floor]}" "${title[zarn]}"
printf ' | %-10s' "ZARN/floor"
printf ' | %-22s' "${title[clocks]}" "${title[applet]}"
echo
row "exec to first window mapped, ms" start 1
row "peak resident (VmHWM), MB" hwm 1
row "proportional set (PSS), MB" pss 1
row "private anonymous, MB" anon 1
row "threads" threads 0
row "idle wake-ups per second" wake 2
row "idle CPU, ms per minute" cpu 1
for key in "${keys[@]}"; do
    [ "${status[$key]:-}" = ok ] || printf '  %s: %s\n' "${title[$key]}" "${status[$key]:-not measured}"
done
cat <<EOF
  Start: median (min-max) after one warm-up, from just before exec to the X map event that made the
  first window viewable (timed by the event itself, well under 1 ms). Memory and threads: $SHOWN_SECONDS s after
  the window. Idle: the last memory run over $IDLE_SECONDS s more, ZARN with both alarms armed hours ahead:
  voluntary + involuntary context switches of all threads per second over the whole span (min-max of
  its six slices), and the threads' CPU time (scheduler nanoseconds) per minute. The floor: a bare Qt
  Widgets window of ZARN's size (bench/tools/floor-window.cpp). Runs that produced figures:
    start: $(runs n_start)
    memory: $(runs n_mem)
EOF

# Where ZARN's resident memory goes beyond the floor's, from both programs' smaps of the runs above.
if [ -s "$H_DIR/zarn.smaps" ] && [ -s "$H_DIR/floor.smaps" ]; then
    echo
    echo "ZARN's resident memory beyond the floor's, $SHOWN_SECONDS s after the window (kB)"
    smaps_by_object() {
        awk '/^[0-9a-f]+-[0-9a-f]+ / {n = ($6 == "" ? "[anonymous]" : $6); sub(".*/", "", n); next}
             /^Rss:/ {r[n] += $2} END {for (n in r) print n, r[n]}' "$1" | sort
    }
    join -a 2 -e 0 -o 0,1.2,2.2 <(smaps_by_object "$H_DIR/floor.smaps") <(smaps_by_object "$H_DIR/zarn.smaps") |
        awk '{d = $3 - $2; n = $1
              if (n ~ /^\[(anonymous|heap|stack)/) k = "heap, stacks and anonymous memory"
              else if (n ~ /\.(ttf|otf|pcf|cache-[0-9]+)$/) k = "fonts and their caches"
              else if ($2 == 0) k = "files only ZARN maps"
              else k = "files both map, more of them touched"
              sum[k] += d; total += d
              if (d >= 128 || d <= -128) top[k] = top[k] sprintf(" %s %+d", n, d)}
             END {
                 for (k in sum) printf "%d\t  %-40s %+7d  %s\n", sum[k], k, sum[k], substr(top[k], 2)
                 printf "%d\t  %-40s %+7d\n", -1e9, "in all (Rss summed over mappings)", total
             }' | sort -t "$(printf '\t')" -k1,1 -rn | cut -f2- | fold -s -w 120 | sed '2,$s/^\([^ ]\)/        \1/'
    mapfile -t zarn_threads <"$H_DIR/zarn.threads" || true
    mapfile -t floor_threads <"$H_DIR/floor.threads" || true
    printf '  threads: ZARN %s; the floor %s\n' "$(joined "${zarn_threads[@]}")" "$(joined "${floor_threads[@]}")"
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
else
    echo "firing: alarm's second to first sound: not measured"
fi
[ "$failed_total" -eq 0 ] || printf '  %d of %d firings not measured: %s\n' "$failed_total" "$FIRINGS" "${reasons%; }"
[ ${#fire_delays[@]} -gt 0 ] && [ "$failed_total" -eq 0 ] || missing+=("firing delay")
if [ -n "$dconf_threads" ]; then
    printf '%-44s %s threads (%s), VmHWM %s MB\n' "with the dconf settings backend, 10 s after" \
        "$dconf_threads" "$dconf_names" "$dconf_hwm"
else
    echo "with the dconf settings backend: ZARN did not start"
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
fs=$(first "${start[floor]:-}") zs=$(first "${start[zarn]:-}")
fh=$(first "${hwm[floor]:-}") zh=$(first "${hwm[zarn]:-}") ah=$(first "${hwm[applet]:-}")
zt=$(first "${threads[zarn]:-}")
fw=$(first "${wake[floor]:-}") zw=$(first "${wake[zarn]:-}")
goal() { printf '  %-62s %-13s %s\n' "$1" "$2" "$3"; }
[ -z "$fs" ] || fs=$(printf '%.1f' "$fs")
[ -z "$zs" ] || zs=$(printf '%.1f' "$zs")
[ -z "$fm" ] || fm=$(printf '%.2f' "$fm")
goal "start at most 1.2x the floor's" "$(verdict "$zs <= 1.2 * $fs" "$zs" "$fs")" "$zs ms vs $fs ms"
goal "peak resident at most 1.15x the floor's" "$(verdict "$zh <= 1.15 * $fh" "$zh" "$fh")" "$zh MB vs $fh MB"
goal "peak resident below the applet's" "$(verdict "$zh < $ah" "$zh" "$ah")" "$zh MB vs ${ah:--} MB"
goal "at most 5 threads" "$(verdict "$zt <= 5" "$zt")" "$zt (${dconf_threads:--} with the dconf settings backend)"
goal "idle wake-ups per second at most the floor's" "$(verdict "$zw <= $fw" "$zw" "$fw")" "$zw vs $fw"
goal "firing delay at most 10 ms median" "$(verdict "$fm <= 10" "$fm")" "${fm:--} ms"

for a in start hwm pss anon threads wake cpu; do
    declare -n data=$a
    [ -n "${data[zarn]:-}" ] || missing+=("ZARN's $a")
    [ -n "${data[floor]:-}" ] || missing+=("the floor's $a")
    unset -n data
done
if [ ${#missing[@]} -gt 0 ]; then
    echo
    printf 'Not measured: %s\n' "$(joined "${missing[@]}")"
    exit 1
fi
