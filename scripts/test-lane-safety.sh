#!/usr/bin/env bash
# The lane must leave the host as it found it, also when it fails halfway: a lane run over a stand-in root
# fails on purpose once its mounts are made and a process is running in it; afterwards the host's mount
# table and /dev are unchanged, the process is gone, the root was a machine of its own while it ran (its
# own /dev, devpts and /proc), and the root can be removed. A root with something mounted in it is never
# removed. Runs as root in a few seconds; make test-debian13 runs it first.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "test-lane-safety: needs root" >&2; exit 1; }

scratch=$(mktemp -d /var/tmp/zarn-lane-safety.XXXXXX)
fail=0
sleeper=
cleanup() {
    # The injected process is ours too: if the lane left it, it goes now (by its PID), and so does the scratch.
    if [ -n "$sleeper" ] && [ "$(cat "/proc/$sleeper/cmdline" 2>/dev/null | tr '\0' ' ')" = "sleep 600 " ]; then
        kill "$sleeper" 2>/dev/null || true
    fi
    if grep -q " $scratch" /proc/self/mountinfo; then
        echo "test-lane-safety: leaving $scratch, something is mounted in it" >&2
    else
        rm -rf --one-file-system "$scratch"
    fi
}
trap cleanup EXIT

check() { # check WHAT COMMAND...
    local what=$1
    shift
    if "$@"; then echo "ok   $what"; else echo "FAIL $what"; fail=$((fail + 1)); fi
}

host_state() {
    find /dev -maxdepth 1 -printf '%y %m %U:%G %p %l\n' | sort >"$1.dev"
    cp /proc/self/mountinfo "$1.mounts"
}

# A stand-in root the lane takes for built: the folders it mounts on, and the hash of the packages.
cache=$scratch/cache
root=$cache/trixie
mkdir -p "$root"/{proc,sys,dev,tmp,run,srv,usr/bin,etc}
install -m 0755 /dev/null "$root/usr/bin/make"
ZARN_LANE_CACHE=$cache "$src/scripts/lane.sh" --root-hash debian13 >"$cache/trixie.hash"

host_state "$scratch/before"
rc=0
ZARN_LANE_CACHE=$cache ZARN_LANE_FAIL_AFTER_MOUNTS=$scratch/inside "$src/scripts/lane.sh" debian13 \
    >"$scratch/lane.log" 2>&1 || rc=$?
host_state "$scratch/after"
sleeper=$(cat "$scratch/inside.pid" 2>/dev/null || true)

check "the lane failed where the failure was injected" \
    bash -c '[ "$1" -ne 0 ] && grep -q "failure injected after the mounts" "$2"' _ "$rc" "$scratch/lane.log"
# What the namespace had mounted, from its own mount table: "MOUNT-POINT FSTYPE SOURCE OPTIONS" a line.
awk '{ for (i = 7; $i != "-"; i++); print $5, $(i + 1), $(i + 2), $(i + 3) }' "$scratch/inside.mountinfo" \
    >"$scratch/inside.mounts" 2>/dev/null || true
inside_has() { awk -v m="$root$1" -v t="$2" -v o="${3:-}" '$1 == m && $2 == t && index($4, o) { f = 1 } END { exit !f }' \
    "$scratch/inside.mounts"; }
check "the root was a mount point of its own" awk -v r="$root" '$1 == r { f = 1 } END { exit !f }' "$scratch/inside.mounts"
for m in "/proc proc" "/sys sysfs" "/dev tmpfs" "/dev/pts devpts ptmxmode=666" "/dev/shm tmpfs" "/tmp tmpfs" "/run tmpfs"; do
    check "the root had ${m// / as }" inside_has $m
done
check "no devtmpfs (the host's /dev) was mounted in the root" \
    awk -v r="$root" 'index($1, r) == 1 && $2 == "devtmpfs" { f = 1 } END { exit f }' "$scratch/inside.mounts"
check "the host's mount table is unchanged" diff "$scratch/before.mounts" "$scratch/after.mounts"
check "the host's /dev is unchanged" diff "$scratch/before.dev" "$scratch/after.dev"
check "nothing is mounted in the root on the host" bash -c '! grep -q " $1" /proc/self/mountinfo' _ "$scratch"
check "the process started in the root is gone" \
    bash -c '[ -n "$1" ] && [ ! -e "/proc/$1" ] || [ "$(tr "\0" " " <"/proc/$1/cmdline" 2>/dev/null)" != "sleep 600 " ]' _ "$sleeper"

# The removal guard: in a mount namespace of this test's own, a tmpfs in the root keeps it from removal.
guard=$scratch/guarded
mkdir -p "$guard/tmp"
touch "$guard/keep"
check "a root with a mount in it is not removed" unshare --mount --propagation private bash -c '
    mount -t tmpfs zarn-guard "$2/tmp" && ! ZARN_LANE_CACHE="$3" "$1/scripts/lane.sh" --remove "$2" 2>/dev/null && [ -e "$2/keep" ]
' _ "$src" "$guard" "$cache"
check "a root with nothing mounted in it is removed" bash -c '"$1/scripts/lane.sh" --remove "$2" && [ ! -e "$2" ]' _ "$src" "$guard"

if [ "$fail" -ne 0 ]; then
    echo "--- lane output" >&2
    cat "$scratch/lane.log" >&2
    echo "$fail lane safety checks failed" >&2
    exit 1
fi
echo "lane safety: every check passed"
