#!/usr/bin/env bash
# Composes the alarm's chime tune and encodes it as Default.mp3 beside this script.
# Needs sox and lame (scripts/install-deps.sh test).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Four bars of a rising and falling chime in C major, then the call repeated a step higher and
# resolved: note and its start in beats. One beat is half a second; the last notes ring out.
tune=(
  C5 0 E5 1 G5 2 C6 3
  B5 4 G5 5 E5 6 D5 7
  F5 8 A5 9 C6 10 A5 11
  G5 12 E5 13 C5 14
  D5 16 F5 17 A5 18 D6 19
  C6 20 G5 21 E5 22 C6 23 G5 23
)
beat=0.5
ring=2.4

inputs=()
for ((i = 0; i < ${#tune[@]}; i += 2)); do
  note=${tune[i]}
  start=$(awk -v b="${tune[i + 1]}" -v len="$beat" 'BEGIN { print b * len }')
  out="$work/note$i.wav"
  # A plucked tone with a quiet sine an octave up gives a bell-like strike that decays on its own.
  sox -R -n -r 44100 -c 1 "$work/pluck.wav" synth "$ring" pluck "$note"
  sox -R -n -r 44100 -c 1 "$work/bell.wav" synth "$ring" sine "$note" fade q 0.01 "$ring" "$ring" vol 0.05 \
    pitch 1200
  sox -R -m "$work/pluck.wav" "$work/bell.wav" "$out" pad "$start"
  inputs+=("$out")
done

sox -R -m "${inputs[@]}" -c 2 "$work/tune.wav" pad 0 0.8 reverb 35 50 80 norm -1
lame --quiet --cbr -b 128 -q 2 "$work/tune.wav" "$here/Default.mp3"
echo "Wrote $here/Default.mp3 ($(soxi -D "$work/tune.wav") s)"
