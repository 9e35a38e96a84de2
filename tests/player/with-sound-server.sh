#!/usr/bin/env bash
# Runs a test program against the harness's private sound server (PulseAudio, or PipeWire when
# ZARN_E2E_SOUND=pipewire) with a null sink.
#   with-sound-server.sh PROGRAM [ARGS...]
# The program may have the server killed (SIGUSR1 to $ZARN_SOUND_CONTROL) and started again on the same
# socket (SIGUSR2); each request is answered with SIGUSR1 once it is done. The part of the sound system the
# request is for (harness_stop_sound_server's PART) is in the file $ZARN_SOUND_PART_FILE, "server" when
# it is missing. The server's PID is in the file
# $ZARN_SOUND_PID_FILE, for a program that pauses it (SIGSTOP, SIGCONT) itself.
here=$(cd "$(dirname "$0")" && pwd)
# The harness names the program under test; these tests drive the player library instead.
export ZARN_EXE=${ZARN_EXE:-none}
. "$here/../e2e/harness.sh"
harness_init
harness_start_sound

export ZARN_SOUND_CONTROL=$$ ZARN_SOUND_PART_FILE=$H_DIR/sound-part
"$@" &
test_pid=$!
# The traps only note a request: bash runs a trap between two commands, and a trap that did the work
# could be entered again by the next request while it answers the last one.
requests=
trap 'requests+=k' USR1
trap 'requests+=s' USR2
while harness_alive "$test_pid" || [ -n "$requests" ]; do
    while [ -n "$requests" ]; do
        request=${requests:0:1}
        requests=${requests:1}
        part=$(cat "$ZARN_SOUND_PART_FILE" 2>/dev/null || echo server)
        case $request in
            k) harness_stop_sound_server "$part" ;;
            s) harness_start_sound_server "$part" ;;
        esac
        kill -USR1 "$test_pid" 2>/dev/null || true
    done
    # A request that comes just before this wait is taken at the next turn.
    sleep 0.05 &
    wait "$!" 2>/dev/null || true
done
rc=0
wait "$test_pid" || rc=$?
# A paused server must not outlive a failed test in that state.
kill -CONT "$H_SOUND_PID" 2>/dev/null || true
exit "$rc"
