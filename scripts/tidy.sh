#!/usr/bin/env bash
# clang-tidy over the project's own sources, with the checks of .clang-tidy: the production folders, the
# tests and the benchmarks. Prints each finding once and the count by check, and fails when there is one.
# Usage: scripts/tidy.sh (build folder: $TIDY_BUILD or build-tidy)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TIDY_BUILD:-$root/build-tidy}
jobs=$(nproc)

# run-clang-tidy is the unversioned name of the release's default clang-tidy; take the newest versioned
# one where only that is there.
runner=$(command -v run-clang-tidy || ls /usr/bin/run-clang-tidy-[0-9]* 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$runner" ]; then
  echo "run-clang-tidy not found: scripts/install-deps.sh tidy installs it" >&2
  exit 1
fi

# Built whole: the sources include what moc, rcc and the build's own steps generate.
cmake -S "$root" -B "$build" -G Ninja -DZARN_TESTS=ON -DZARN_BENCH=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
cmake --build "$build" -j "$jobs"

# Our folders only, so neither the build tree's generated files nor the system's headers are looked at.
quoted=$(printf '%s' "$root" | sed 's/[][\.*^$+?(){}|]/\\&/g')
own="^$quoted/(app|alarm|player|ui|platform|controls|desktop|resources|tests|bench)/"
log=$build/tidy.log
status=0
"$runner" -quiet -j "$jobs" -p "$build" -header-filter "$own" "$own" 2>&1 |
  sed 's/\x1b\[[0-9;]*m//g' >"$log" || status=$?

# A header's finding comes once from each file that includes it, under each path it was reached by.
findings=$(grep -E '^/[^ ]+:[0-9]+:[0-9]+: (warning|error): ' "$log" |
  sed -E -e "s|^$quoted/||" -e ':a' -e 's|[^/.][^/]*/\.\./||' -e 'ta' | sort -u -t: -k1,1 -k2,2n -k3,3n -k4 || true)
if [ -n "$findings" ]; then
  printf '%s\n' "$findings"
  echo
  printf '%s\n' "$findings" | grep -oE '\[[^]]+\]$' | sort | uniq -c | sort -rn
  echo "clang-tidy: $(printf '%s\n' "$findings" | wc -l) findings; each with its context in $log"
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "run-clang-tidy failed ($status); see $log" >&2
  exit "$status"
fi
echo "clang-tidy: no findings"
