#!/usr/bin/env bash
# Runs a test program against the harness's private sound server (PulseAudio, or PipeWire when
# ZARN_E2E_SOUND=pipewire) with a null sink, and with ZARN_CARD=1 beside a stand-in ALSA card.
#   with-sound-server.sh PROGRAM [ARGS...]
# The program may have the server killed and started again on the same socket by writing a line to the FIFO
# $ZARN_SOUND_CONTROL: "stop PART" or "start PART", PART being harness_stop_sound_server's (server or all).
# Each request is answered with SIGUSR1 once it is done. The server's PID is in the file
# $ZARN_SOUND_PID_FILE, for a program that pauses it (SIGSTOP, SIGCONT) itself.
# Requests come by FIFO, not by signal: a trap that lands while bash reads a $(...) breaks its parser
# ("unexpected EOF while looking for matching `)'").
here=$(cd "$(dirname "$0")" && pwd)
# The harness names the program under test; these tests drive the player library instead.
export ZARN_EXE=${ZARN_EXE:-none}
. "$here/../e2e/harness.sh"
harness_init
# ZARN_CARD=1: the stand-in ALSA card too, set up before the server (tests/e2e/harness.d/alsa.sh).
[ "${ZARN_CARD:-0}" != 1 ] || harness_start_card
harness_start_sound

export ZARN_SOUND_CONTROL=$H_DIR/sound-control
mkfifo -m 0600 "$ZARN_SOUND_CONTROL"
# Open for reading and writing, so that the FIFO never reads as ended between two writers.
exec {control}<>"$ZARN_SOUND_CONTROL"
"$@" &
test_pid=$!
line=
while harness_alive "$test_pid"; do
    # Bash reads a FIFO a byte at a time, and on a busy machine the timeout may fall between two bytes of a
    # request: the part read so far is kept for the rest of the line, not dropped ("tart server").
    if ! IFS= read -r -t 0.2 piece <&"$control"; then
        line+=$piece
        continue
    fi
    read -r request part <<<"$line$piece"
    line=
    case $request in
        stop) harness_stop_sound_server "$part" ;;
        start) harness_start_sound_server "$part" ;;
        *) harness_log "unknown request: $request $part" ;;
    esac
    kill -USR1 "$test_pid" 2>/dev/null || true
done
rc=0
wait "$test_pid" || rc=$?
# A paused server must not outlive a failed test in that state.
kill -CONT "$H_SOUND_PID" 2>/dev/null || true
exit "$rc"
