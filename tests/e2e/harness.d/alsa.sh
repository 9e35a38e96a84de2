# A sound card for a session without a sound server, standing in for a real one: ALSA's `default` (in the
# private HOME's .asoundrc) is a plug to the file plugin over null, whose file is a FIFO. The sound probe,
# given the FIFO as its source, reads it back at the pace of real time. The harness keeps the FIFO open
# itself, so that a program playing between two probes finds a stalled card, never a broken pipe.
# Under a running PulseAudio, Debian's 99-pulse.conf makes `default` the pulse plugin whatever .asoundrc
# says: start the card before any sound server.

# harness_start_card: the stand-in card, checked with aplay; its FIFO in $ZARN_CARD_FIFO.
harness_start_card() {
    export ZARN_CARD_FIFO=$H_DIR/card.fifo
    mkfifo -m 0600 "$ZARN_CARD_FIFO"
    exec {H_CARD_FD}<>"$ZARN_CARD_FIFO"
    cat >"$HOME/.asoundrc" <<CONF
pcm.!default {
    type plug
    slave {
        pcm { type file slave.pcm null file "$ZARN_CARD_FIFO" format raw }
        format S16_LE
        rate 44100
        channels 1
    }
}
CONF
    sox -n -r 44100 -c 1 -b 16 "$H_DIR/card-check.wav" synth 0.3 sine 440 vol 0.5
    harness_listen card-check 1.5 "$ZARN_CARD_FIFO"
    aplay -q "$H_DIR/card-check.wav" 2>>"$H_DIR/aplay.log" || harness_fail "aplay cannot play on the stand-in card"
    harness_heard card-check >/dev/null || harness_fail "the stand-in card does not reach the probe"
    harness_log "stand-in card at $ZARN_CARD_FIFO"
}

# harness_no_card: `default` names a card that is not there.
harness_no_card() {
    echo 'pcm.!default { type hw card 31 }' >"$HOME/.asoundrc"
    ! aplay -q -d 1 /dev/zero 2>/dev/null || harness_fail "ALSA plays without a card"
}
