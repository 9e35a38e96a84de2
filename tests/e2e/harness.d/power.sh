# Stand-ins for the session's power services (tests/e2e/power-fixture.py) on the session bus: each call
# is recorded in $H_POWER_DIR/ROLE.jsonl, one JSON line per call.

# harness_start_power ROLE: starts the stand-in (and a session bus, if there is none yet); sets H_LAST_PID.
harness_start_power() {
    [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || harness_start_session_bus
    H_POWER_DIR=$H_DIR/power
    mkdir -p "$H_POWER_DIR"
    : >"$H_POWER_DIR/$1.jsonl"
    harness_spawn /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/../power-fixture.py" "$1" "$H_POWER_DIR/$1.jsonl" \
        >"$H_DIR/power-$1.out" 2>"$H_DIR/power-$1.log"
    harness_wait_for 10 grep -q '^ready' "$H_DIR/power-$1.out" || harness_fail "the $1 stand-in did not start"
}

# harness_power_calls ROLE METHOD: the arguments of each such call, one JSON array a line.
harness_power_calls() {
    /usr/bin/python3 -c 'import json, sys
for line in open(sys.argv[1]):
    call = json.loads(line)
    if call["method"] == sys.argv[2]:
        print(json.dumps(call["args"], ensure_ascii=False))' "$H_POWER_DIR/$1.jsonl" "$2"
}

# harness_power_last ROLE METHOD N: argument N of the last such call.
harness_power_last() {
    local last
    last=$(harness_power_calls "$1" "$2" | tail -n 1)
    [ -n "$last" ] || return 1
    /usr/bin/python3 -c 'import json, sys; print(json.loads(sys.argv[1])[int(sys.argv[2])])' "$last" "$3"
}
harness_power_last_is() { [ "$(harness_power_last "$1" "$2" "$3")" = "$4" ]; }
harness_power_count() { harness_power_calls "$1" "$2" | grep -c . || true; }
