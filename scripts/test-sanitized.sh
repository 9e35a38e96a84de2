#!/usr/bin/env bash
# The unit, widget and sound tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer and
# run with the leak checker on. Usage: scripts/test-sanitized.sh (build folder: $ASAN_BUILD or build-asan)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ASAN_BUILD:-$root/build-asan}
jobs=$(nproc)

# Exported before the build too: test discovery runs the test programs.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Without a session bus, no bus is started for the tests on the display: libdbus's autolaunch would leave
# a daemon behind and keeps its read buffer for good, which the leak checker could only be told to overlook
# in all of libdbus (it keeps no frame pointers), our own messages too.
export DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-disabled:}

cmake -S "$root" -B "$build" -G Ninja -DZARN_TESTS=ON -DZARN_SANITIZE=ON
cmake --build "$build" -j "$jobs"
cd "$build" && ctest --output-on-failure -L 'unit|widget|sound' -j "$jobs"
