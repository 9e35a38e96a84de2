# A Wayland client's protocol log (WAYLAND_DEBUG=client on its stderr), read in one form whichever libwayland
# wrote it: libwayland 1.23 puts the event queue's name ("{Default Queue}") before each message and writes
# objects as interface#id, where earlier releases wrote interface@id with no queue; later ones stamp each
# message with the time of day ([HH:MM:SS.micro]) instead of milliseconds ([ms.micro]).
H_WAYLAND_STAMP='^\[ *[0-9:]+\.[0-9]+\] '

# harness_wayland_log FILE: the log with queue names dropped and objects written interface@id.
harness_wayland_log() {
    sed -E 's/^(\[ *[0-9:]+\.[0-9]+\]) \{[^}]*\} /\1 /; s/\b([a-z][a-z0-9_]*)#([0-9]+)/\1@\2/g' "$1"
}
# harness_wayland_has FILE REGEX: whether a message matches (grep's regex, on the form above). Read whole:
# an early exit of grep -q would fail the pipe.
harness_wayland_has() { harness_wayland_log "$1" | grep -a -- "$2" >/dev/null; }
# harness_wayland_grep FILE REGEX: the messages that match, as grep -a prints them (status 1 for none).
harness_wayland_grep() { harness_wayland_log "$1" | grep -a -- "$2"; }
# harness_wayland_others FILE: the lines of FILE that are not protocol messages (what the program wrote).
harness_wayland_others() { grep -avE "$H_WAYLAND_STAMP" "$1" || true; }
