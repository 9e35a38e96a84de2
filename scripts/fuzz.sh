#!/usr/bin/env bash
# Builds the libFuzzer fuzzers (tests/fuzz) with clang and runs each for a bounded time.
# Usage: scripts/fuzz.sh [time_text|lang_info|melody ...]
#   ZARN_FUZZ_SECONDS  time per fuzzer (default 60); FUZZ_BUILD  build folder (default build-fuzz)
# Inputs the fuzzers find go to a scratch corpus in the build folder, seeded from tests/fuzz/corpus/<fuzzer>.
# An input that finds a fault is written straight into tests/fuzz/corpus/<fuzzer>/: fix the fault, then
# commit the input with the fix, and make test replays it from then on.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-build-fuzz}
case $build in /*) ;; *) build=$root/$build ;; esac
seconds=${ZARN_FUZZ_SECONDS:-60}
fuzzers=("$@")
[ ${#fuzzers[@]} -gt 0 ] || fuzzers=(time_text lang_info melody)

"$root/scripts/install-deps.sh" test
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DZARN_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${fuzzers[@]/#/fuzz_}"

failed=()
for f in "${fuzzers[@]}"; do
    corpus=$root/tests/fuzz/corpus/$f
    work=$build/corpus/$f
    mkdir -p "$work"
    # Texts are short; a melody needs room for a few frames.
    max_len=256
    [ "$f" = melody ] && max_len=16384
    echo "fuzzing $f for $seconds s"
    if ! "$build/tests/fuzz/fuzz_$f" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
        -artifact_prefix="$corpus/" "$work" "$corpus" >"$build/fuzz-$f.log" 2>&1; then
        failed+=("$f")
        tail -n 40 "$build/fuzz-$f.log" >&2
    fi
    grep -E '^(Done|#[0-9]+ +DONE)' "$build/fuzz-$f.log" | tail -n 1 || true
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "faults found by: ${failed[*]} (inputs saved in tests/fuzz/corpus/)" >&2
    exit 1
fi
echo "no faults found"
