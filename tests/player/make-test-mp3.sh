#!/usr/bin/env bash
# Test melodies, made at build time: three tones of one second each (440, 660, 880 Hz), by which a
# recording tells which second is playing, a six-minute drone, longer than a melody may be, and a
# three-minute one, the longest a melody may be. Then a second of sound as ordinary encoders write it
# (other rates and channel counts, an ID3v2 tag, VBR with its Xing frame, no info frame at all), and plain
# pieces without an info frame that the tests stitch together into streams that change format midway.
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

second() { # RATE CHANNELS: one second of a chord
    sox -R -n -r "$1" -c "$2" "$work/second.wav" synth 1 sine 440 sine 550 vol 0.4
}
second 8000 1 && lame --quiet --cbr -b 16 --resample 8 "$work/second.wav" "$out/mono-8k.mp3"
second 22050 2 && lame --quiet --cbr -b 64 --resample 22.05 "$work/second.wav" "$out/stereo-22k.mp3"
second 48000 2 && lame --quiet --cbr -b 192 --resample 48 "$work/second.wav" "$out/stereo-48k.mp3"
second 44100 2
lame --quiet --cbr -b 128 --id3v2-only --tt "Мелодия" --ta "ZARN" "$work/second.wav" "$out/id3v2.mp3"
lame --quiet -V 4 "$work/second.wav" "$out/vbr.mp3"
lame --quiet -t --cbr -b 128 "$work/second.wav" "$out/stereo-44k-plain.mp3"
second 44100 1 && lame --quiet -t --cbr -b 128 "$work/second.wav" "$out/mono-44k-plain.mp3"
# Half a second, at a bitrate whose frames are about as long per sample as those at 44.1 kHz: stitched
# behind them, the stream's length told from its size stays close to the frames there.
sox -R -n -r 32000 -c 2 "$work/half.wav" synth 0.5 sine 440 vol 0.4
lame --quiet -t --cbr -b 96 --resample 32 "$work/half.wav" "$out/stereo-32k-plain.mp3"
