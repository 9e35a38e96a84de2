#!/usr/bin/env bash
# make monkey: random input over the real program for ten minutes (MONKEY_SECONDS) with a fresh seed, or
# the one SEED names to replay a run; prints the seed, the events, the crashes, the hangs and the lines on
# the program's stderr, and fails when there was any of the last three or a box the storm's typing does
# not explain. ZARN_E2E_WM names the desktop as for the end-to-end tests: IceWM unless set, kwin, or mutter
# (GNOME's compositor with the program on its XWayland).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
seed=${SEED:-$(($(od -An -N4 -tu4 /dev/urandom) % 2147483647))}

cmake -S . -B "$BUILD" -G Ninja -DZARN_TESTS=ON >/dev/null
cmake --build "$BUILD" -j "${JOBS:-4}" --target ZARNAlarm trayprobe xping sound-probe >/dev/null
ZARN_EXE=$PWD/$BUILD/bin/ZARNAlarm \
ZARN_TOOLS=$PWD/$BUILD/tests/e2e \
ZARN_SOUND_PROBE=$PWD/$BUILD/tests/tools/sound-probe \
ZARN_SOURCE_DIR=$PWD \
MONKEY_SEED=$seed \
MONKEY_SECONDS=${MONKEY_SECONDS:-600} \
    bash tests/e2e/test_monkey.sh
