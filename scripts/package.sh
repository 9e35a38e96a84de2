#!/usr/bin/env bash
# Builds the .deb: a release build in its own tree, then CPack; dependencies come from dpkg-shlibdeps.
# Usage: scripts/package.sh [BUILD_DIR]   (default build-package); prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}

scripts/install-deps.sh build
# dpkg-shlibdeps and file are on the test list.
command -v dpkg-shlibdeps >/dev/null && command -v file >/dev/null || scripts/install-deps.sh test

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/zarn-alarm_*.deb | head -n 1)
dpkg-deb --field "$deb" Package Version Depends >&2
echo "$deb"
