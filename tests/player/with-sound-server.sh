#!/usr/bin/env bash
# Runs a test program against the harness's private PulseAudio with a null sink.
#   with-sound-server.sh PROGRAM [ARGS...]
# The program may have the server killed (SIGUSR1 to $ZARN_SOUND_CONTROL) and started again (SIGUSR2);
# each request is answered with SIGUSR1 once it is done.
here=$(cd "$(dirname "$0")" && pwd)
# The harness names the program under test; these tests drive the player library instead.
export ZARN_EXE=${ZARN_EXE:-none}
. "$here/../e2e/harness.sh"
harness_init
harness_start_pulse

export ZARN_SOUND_CONTROL=$$
"$@" &
test_pid=$!
trap 'harness_stop_pulse; kill -USR1 "$test_pid"' USR1
trap 'harness_start_pulse; kill -USR1 "$test_pid"' USR2
while :; do
    rc=0
    wait "$test_pid" || rc=$?
    harness_alive "$test_pid" || break
done
exit "$rc"
