#!/usr/bin/env bash
# `make bench`: installs the peers and the tools, builds the program and the benchmarks in their own
# build tree, and prints ZARN's figures beside a bare Qt window's, the same window's in plain Qt, GNOME
# Clocks' and the Alarm Clock applet's, with the goals and their verdicts. A missed goal fails nothing; a
# figure of ZARN's that could not be measured makes it exit non-zero. About twenty minutes.
#   BENCH_BUILD=<dir> picks the build tree (default build-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD:-build-bench}

scripts/install-deps.sh bench
cmake -S . -B "$build" -G Ninja -DZARN_TESTS=ON -DZARN_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target ZARNAlarm trayprobe xping sound-probe player_bench first-window floor-window plain-window sound-onsets clock-steps stream-starts

bin=$(cd "$build" && pwd)
export ZARN_EXE=$bin/bin/ZARNAlarm
export ZARN_TOOLS=$bin/tests/e2e
export ZARN_SOUND_PROBE=$bin/tests/tools/sound-probe
export ZARN_BENCH_TOOLS=$bin/bench/tools

player_figures=$bin/bench/player-figures.txt
# Under PulseAudio its figures go into the table's "ZARN alone"; under PipeWire they are printed here.
tests/player/with-sound-server.sh "$bin/bench/player/player_bench" >"$player_figures" 2>/dev/null ||
    echo "player_bench did not finish"
echo "The player under PipeWire"
ZARN_E2E_SOUND=pipewire tests/player/with-sound-server.sh "$bin/bench/player/player_bench" --server 2>/dev/null ||
    echo "player_bench --server did not finish under PipeWire"
echo "Side by side (the log of each step goes to stderr)"
bench/side-by-side.sh "$player_figures"
echo "The GUI thread beside a StatusNotifierItem watcher that hangs"
bench/dbus-wait.sh 2>/dev/null || echo "dbus-wait did not finish"
