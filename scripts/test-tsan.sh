#!/usr/bin/env bash
# The player's tests built with ThreadSanitizer: the player's own thread (libpulse's loop) and the sound
# probe's recorder against the callers'. Only the player and its tests: Qt is not built for the
# sanitizer, and its threads would report what they cannot show. The playback tests run against the
# harness's private PulseAudio, and on the stand-in ALSA card (with its own writing thread) without it. Usage: scripts/test-tsan.sh (build folder: $TSAN_BUILD or build-tsan)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TSAN_BUILD:-$root/build-tsan}
jobs=${JOBS:-$(nproc)}

# Exported before the build too: test discovery runs the test programs. libpulse is not built for the
# sanitizer and hands its own mutexes between threads through atomics the sanitizer cannot see, so the
# calls it makes itself (pthread_mutex_lock, memcpy) are not judged; every access of ours still is.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 exitcode=66 ignore_noninstrumented_modules=1"

cmake -S "$root" -B "$build" -G Ninja -DZARN_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
cmake --build "$build" -j "$jobs" --target player_file_test player_playback_test \
    player_card_test sound-probe
"$build/tests/player/player_file_test"
bash "$root/tests/player/with-sound-server.sh" "$build/tests/player/player_playback_test"
ZARN_CARD=1 ZARN_SOUND_PROBE="$build/tests/tools/sound-probe" \
    bash "$root/tests/player/with-sound-server.sh" "$build/tests/player/player_card_test"
