#!/usr/bin/env bash
# Runs the tests on another Debian release, in a root built with debootstrap and kept between runs.
# Usage: scripts/lane.sh debian13|debian-testing [bench | run COMMAND...]
#   debian13        Debian 13 (trixie): make test, whose status is the lane's
#   debian-testing  Debian testing: the build, the unit and widget tests (required) and the end-to-end
#                   tests (printed, not required)
#   bench           make bench instead, in a root of its own that also holds the peers and the
#                   measuring tools
#   run COMMAND...  runs COMMAND (by bash -c) in the root's clone of the last run, as the tests run, e.g.
#                   scripts/lane.sh debian13 run 'cd build && ctest -R e2e_wayland --output-on-failure'
# ZARN_LANE_CACHE  where the roots live (default /var/cache/zarn-lanes); ZARN_LANE_MIRROR  the Debian mirror
# (default: the one apt uses here). The root is rebuilt when install-deps.sh's package lists change.
#
# The host is kept out of reach: every mount is made in a private mount namespace that ends with the
# lane, also on failure; the root gets a /dev of its own, never the host's; a root is removed only with
# rm --one-file-system and only when nothing is mounted in it. The tests run in a network namespace of
# their own (loopback only), so their X servers' abstract sockets cannot meet the host's.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
self=$src/scripts/lane.sh
cache=${ZARN_LANE_CACHE:-/var/cache/zarn-lanes}

# $2 is the package set the root holds: test (the default) or bench.
lane_config() {
    L_SET=${2:-test}
    case "$1" in
        debian13) L_NAME=trixie L_SUITE=trixie L_SCRIPT=trixie L_UPDATES=1 ;;
        debian-testing) L_NAME=testing L_SUITE=testing L_SCRIPT=/usr/share/debootstrap/scripts/sid L_UPDATES=0 ;;
        *) echo "usage: $0 debian13|debian-testing" >&2; exit 2 ;;
    esac
    L_LANE=$1
    [ "$L_SET" = test ] || L_NAME=$L_NAME-$L_SET
    L_ROOT=$cache/$L_NAME
}

log() { printf '[lane %s] %s\n' "$(date +%T)" "$*" >&2; }
die() { log "FAIL: $*"; exit 1; }

# Mount points at or below $1 in the calling process's mount namespace.
mounts_under() {
    local p=${1%/}
    awk -v p="$p" '$5 == p || index($5, p "/") == 1 { print $5 }' /proc/self/mountinfo
}

remove_root() {
    local dir=$1
    [ -e "$dir" ] || return 0
    if [ -n "$(mounts_under "$dir")" ]; then
        die "not removing $dir: something is mounted in it: $(mounts_under "$dir" | tr '\n' ' ')"
    fi
    rm -rf --one-file-system "$dir"
}

# ---- inside the lane's namespaces (the script runs itself as their first process) -------------------------

# The root as a machine of its own: a mount point, /proc and /sys, a /dev with the basic nodes and a devpts
# of its own, and fresh /dev/shm, /tmp and /run.
inside_mount() {
    local r=$1
    mount --make-rprivate /
    mount --bind "$r" "$r"
    mount -t proc -o nosuid,nodev,noexec proc "$r/proc"
    mount -t sysfs -o nosuid,nodev,noexec,ro sysfs "$r/sys"
    mount -t tmpfs -o nosuid,mode=0755,size=64m zarn-dev "$r/dev"
    local node
    for node in "null 1 3" "zero 1 5" "full 1 7" "random 1 8" "urandom 1 9" "tty 5 0"; do
        set -- $node
        mknod -m 0666 "$r/dev/$1" c "$2" "$3"
    done
    mkdir -m 0755 "$r/dev/pts"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5,nosuid,noexec devpts "$r/dev/pts"
    ln -s pts/ptmx "$r/dev/ptmx"
    ln -s /proc/self/fd "$r/dev/fd"
    ln -s /proc/self/fd/0 "$r/dev/stdin"
    ln -s /proc/self/fd/1 "$r/dev/stdout"
    ln -s /proc/self/fd/2 "$r/dev/stderr"
    mkdir -m 1777 "$r/dev/shm"
    mount -t tmpfs -o nosuid,nodev,mode=1777 zarn-shm "$r/dev/shm"
    mount -t tmpfs -o nosuid,nodev,mode=1777 zarn-tmp "$r/tmp"
    # What a booting system's tmpfiles make in a fresh /tmp (XWayland, for one, will not create them).
    mkdir -m 1777 "$r/tmp/.X11-unix" "$r/tmp/.ICE-unix"
    mount -t tmpfs -o nosuid,nodev,mode=0755 zarn-run "$r/run"
    mkdir -m 1777 "$r/run/lock"
    mkdir -p "$r/run/dbus"
}

# Fault injection for the safety test: fail once everything is mounted, with a process still running.
inside_injected_failure() {
    [ -n "${ZARN_LANE_FAIL_AFTER_MOUNTS:-}" ] || return 0
    (cd "$1/tmp" && exec sleep 600) &
    echo "$!" >"$ZARN_LANE_FAIL_AFTER_MOUNTS.pid"
    cat /proc/self/mountinfo >"$ZARN_LANE_FAIL_AFTER_MOUNTS.mountinfo"
    die "failure injected after the mounts"
}

in_root() {
    chroot "$L_ROOT" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root TERM=dumb LANG=C.UTF-8 CI="${CI:-}" DEBIAN_FRONTEND=noninteractive "$@"
}

inside_build() {
    local new=$1 mirror=$2
    log "debootstrap $L_SUITE from $mirror"
    debootstrap --variant=minbase "$L_SUITE" "$new" "$mirror" "$L_SCRIPT" >"$cache/$L_NAME.debootstrap.log" 2>&1 ||
        { tail -n 30 "$cache/$L_NAME.debootstrap.log" >&2; die "debootstrap failed (log: $cache/$L_NAME.debootstrap.log)"; }
    {
        echo "deb $mirror $L_SUITE main"
        [ "$L_UPDATES" = 0 ] || echo "deb $mirror $L_SUITE-updates main"
    } >"$new/etc/apt/sources.list"
    # A mirror may hold testing as it was some weeks ago, past its Release file's Valid-Until; the
    # signatures are still checked.
    [ "$L_SUITE" != testing ] || echo 'Acquire::Check-Valid-Until "false";' >"$new/etc/apt/apt.conf.d/99zarn-lane"
    cp /etc/resolv.conf "$new/etc/resolv.conf"
    inside_mount "$new"
    install -m 0755 "$src/scripts/install-deps.sh" "$new/tmp/install-deps.sh"
    L_ROOT=$new
    log "installing the $L_SET packages in the root (log: $cache/$L_NAME.install.log)"
    in_root /tmp/install-deps.sh "$L_SET" >"$cache/$L_NAME.install.log" 2>&1 ||
        { tail -n 30 "$cache/$L_NAME.install.log" >&2; die "the packages did not install"; }
    in_root apt-get clean
}

inside_test() {
    inside_mount "$L_ROOT"
    inside_injected_failure "$L_ROOT"
    ip link set lo up
    local jobs
    jobs=$(nproc)
    if [ -n "${ZARN_LANE_COMMAND:-}" ]; then
        in_root bash -c 'cd /srv/zarn && eval "$1"' _ "$ZARN_LANE_COMMAND"
        return
    fi
    if [ "$L_SET" = bench ]; then
        in_root bash -c 'cd /srv/zarn && make bench'
        return
    fi
    case "$L_LANE" in
        debian13) in_root bash -c 'cd /srv/zarn && make test' ;;
        debian-testing)
            in_root bash -c '
                set -e
                cd /srv/zarn
                make test-deps
                cmake -S . -B build -G Ninja -DZARN_TESTS=ON
                cmake --build build -j "$1"
                cd build
                rc=0
                ctest --output-on-failure -LE e2e -j "$1" || rc=$?
                ctest --output-on-failure -L e2e || echo "end-to-end tests failed (not required on Debian testing)"
                exit "$rc"' _ "$jobs" ;;
    esac
}

lane_mirror() {
    local m=${ZARN_LANE_MIRROR:-$(apt-get indextargets --format '$(LABEL) $(CODENAME) $(REPO_URI)' 2>/dev/null |
        awk '$1 == "Debian" && $2 !~ /-/ { print $3; exit }')}
    echo "${m:-http://deb.debian.org/debian/}"
}

# The root is what debootstrap and the package lists make of it; the format number changes with the way
# this script lays a root out.
root_hash() {
    local root_format=1
    { echo "$root_format $L_SUITE $L_SCRIPT $1"; "$src/scripts/install-deps.sh" --list "$L_SET"; } | sha256sum | cut -d' ' -f1
}
# Internal entry points: the inner part of the lane, and what the safety test calls.
case "${1:-}" in
    --root-hash) lane_config "$2" "${3:-}"; root_hash "$(lane_mirror)"; exit ;;
    --remove) remove_root "$2"; exit ;;
esac
if [ "${1:-}" = --inside ]; then
    lane_config "$2" "$3"
    case "$4" in
        build) inside_build "$5" "$6" ;;
        test) inside_test ;;
    esac
    exit
fi

# ---- on the host -------------------------------------------------------------------------------------------

set_name=test
[ "${2:-}" != bench ] || set_name=bench
lane_config "${1:-}" "$set_name"
command=
if [ "${2:-}" = run ]; then
    shift 2
    command="$*"
    [ -n "$command" ] || die "run needs a command"
fi
[ "$(id -u)" -eq 0 ] || die "the lane needs root (mounts and chroot)"
"$src/scripts/install-deps.sh" lane

ns_pid= ns_init= ns_id=
# Ends the namespace's first process, which takes the whole PID namespace with it, and waits until no
# process of it is left: only then are its mounts gone and its root free.
stop_ns() {
    [ -n "$ns_pid" ] || return 0
    # The first process by its PID, as long as that PID is still the namespace's.
    if [ -n "$ns_init" ] && [ -n "$ns_id" ] && [ "$(readlink "/proc/$ns_init/ns/pid" 2>/dev/null)" = "$ns_id" ]; then
        kill -KILL "$ns_init" 2>/dev/null || true
    fi
    kill "$ns_pid" 2>/dev/null || true
    wait "$ns_pid" 2>/dev/null || true
    if [ -n "$ns_id" ]; then
        local i p
        for ((i = 0; i < 600; i++)); do
            for p in /proc/[0-9]*/ns/pid; do
                [ "$(readlink "$p" 2>/dev/null)" = "$ns_id" ] && { sleep 0.1; continue 2; }
            done
            break
        done
        [ "$i" -lt 600 ] || log "processes of the lane's namespace $ns_id are still there"
    fi
    ns_pid= ns_init= ns_id=
}
trap stop_ns EXIT
trap 'exit 130' INT TERM

# Runs the script's inner part as the first process of new mount and PID namespaces (and network, for the
# tests); --kill-child ends the whole PID namespace if unshare itself goes.
run_ns() {
    local rc=0 i
    unshare --mount --propagation private --pid --fork --kill-child "$@" &
    ns_pid=$!
    for ((i = 0; i < 100; i++)); do
        ns_init=$(cat "/proc/$ns_pid/task/$ns_pid/children" 2>/dev/null | cut -d' ' -f1)
        [ -z "$ns_init" ] || break
        sleep 0.05
    done
    [ -z "$ns_init" ] || ns_id=$(readlink "/proc/$ns_init/ns/pid" 2>/dev/null) || true
    wait "$ns_pid" || rc=$?
    stop_ns
    return "$rc"
}

mirror=$(lane_mirror)
want=$(root_hash "$mirror")
mkdir -p "$cache"
# One run at a time builds or tests a root; commands run in it may share it.
exec 9>"$cache/$L_NAME.lock"
if [ -n "$command" ]; then flock -s 9; else flock 9; fi
if [ "$(cat "$cache/$L_NAME.hash" 2>/dev/null)" != "$want" ] || [ ! -x "$L_ROOT/usr/bin/make" ]; then
    [ -z "$command" ] || die "the $L_NAME root is missing or out of date: run the lane first"
    log "building the $L_NAME root in $L_ROOT"
    start=$(date +%s)
    remove_root "$L_ROOT.new"
    mkdir -p "$L_ROOT.new"
    run_ns bash "$self" --inside "$L_LANE" "$L_SET" build "$L_ROOT.new" "$mirror" || { remove_root "$L_ROOT.new"; die "the root did not build"; }
    rm -f "$cache/$L_NAME.hash"
    remove_root "$L_ROOT"
    mv "$L_ROOT.new" "$L_ROOT"
    echo "$want" >"$cache/$L_NAME.hash"
    log "root built in $(($(date +%s) - start)) s"
fi

if [ -n "$command" ]; then
    [ -d "$L_ROOT/srv/zarn" ] || die "no clone in the root yet: run the lane once first"
    rc=0
    ZARN_LANE_COMMAND=$command run_ns --net bash "$self" --inside "$L_LANE" "$L_SET" test || rc=$?
    exit "$rc"
fi

# A clean clone of what is committed here, at the commit checked out.
remove_root "$L_ROOT/srv/zarn"
mkdir -p "$L_ROOT/srv/zarn"
git -C "$L_ROOT/srv/zarn" init -q
git -C "$L_ROOT/srv/zarn" fetch -q "$src" HEAD
git -C "$L_ROOT/srv/zarn" checkout -q FETCH_HEAD
log "testing $(git -C "$L_ROOT/srv/zarn" log -1 --format='%h %s') on $L_NAME"
start=$(date +%s)
rc=0
run_ns --net bash "$self" --inside "$L_LANE" "$L_SET" test || rc=$?
log "tests on $L_NAME ended with status $rc after $(($(date +%s) - start)) s"
exit "$rc"
