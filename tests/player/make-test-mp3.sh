#!/usr/bin/env bash
# Test melodies, made at build time: three tones of one second each (440, 660, 880 Hz), by which a
# recording tells which second is playing, a six-minute drone, longer than a melody may be, and a
# three-minute one, the longest a melody may be.
#   make-test-mp3.sh OUTPUT_DIR
set -euo pipefail
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -R -n -r 44100 -c 2 "$work/tones.wav" synth 1 sine 440 vol 0.5 : synth 1 sine 660 vol 0.5 : \
  synth 1 sine 880 vol 0.5
lame --quiet --cbr -b 128 "$work/tones.wav" "$out/three-tones.mp3"
sox -R -n -r 8000 -c 1 "$work/long.wav" synth 360 sine 220 vol 0.3
lame --quiet --cbr -b 8 "$work/long.wav" "$out/too-long.mp3"
sox -R -n -r 44100 -c 2 "$work/longest.wav" synth 179 sine 440 vol 0.5
lame --quiet --cbr -b 128 "$work/longest.wav" "$out/longest.mp3"
