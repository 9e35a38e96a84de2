#!/usr/bin/env bash
# At a scale factor of 2 both windows are twice as large in device pixels, the SVG pictures are drawn
# at the new size rather than enlarged, and the layout is the same one, only bigger: nothing is cut off.
# The screenshots stay in the scratch folder with ZARN_E2E_KEEP=1.
. "$(dirname "$0")/harness.sh"
harness_init
harness_start_x
harness_start_wm
harness_start_pulse

MAIN='^ZARN - Будильник$'
ABOUT='^О программе$'

size_of() { xwininfo -id "$1" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}'; }
frame_of() { xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3 \4/p'; }

# shoot WINDOW NAME: the window's client area cut out of a screenshot of the screen, as NAME.png, once two
# shots in a row agree (the window has painted).
shoot() {
    local win=$1 name=$2
    harness_wait_for 10 shot_settled "$win" "$name" || harness_fail "$name does not settle"
}
shot_settled() {
    local win=$1 name=$2 x y w h
    read -r x y < <(harness_origin "$win")
    read -r w h < <(size_of "$win")
    [ -f "$H_DIR/$name.png" ] && mv "$H_DIR/$name.png" "$H_DIR/$name-before.png"
    harness_screenshot "$H_DIR/screen-$name.png"
    /usr/bin/convert "$H_DIR/screen-$name.png" -crop "${w}x$h+$x+$y" +repage "$H_DIR/$name.png"
    [ -f "$H_DIR/$name-before.png" ] &&
        [ "$(harness_pixels_differing "$H_DIR/$name.png" "$H_DIR/$name-before.png")" = 0 ]
}

# Normalised root-mean-square difference of two images of one size (compare exits 1 when they differ).
# Fails when compare gives no figure, as for images of different sizes: no figure is no match.
rmse() {
    local out figure
    out=$({ /usr/bin/compare -metric RMSE "$1" "$2" null: 2>&1 || true; })
    figure=$(awk -F'[()]' 'NF > 1 {print $2}' <<<"$out")
    [[ $figure =~ ^[0-9.]+(e-?[0-9]+)?$ ]] || harness_fail "no difference of $(basename "$1") and $(basename "$2"): $out"
    echo "$figure"
}
less_than() { awk -v a="$1" -v b="$2" 'BEGIN {exit !(a < b)}'; }

# run SCALE: starts the program at that scale, shoots both windows, ends it; leaves sizes in MAIN_* and ABOUT_*.
run() {
    local scale=$1 main about rc
    QT_SCALE_FACTOR=$scale harness_start_app
    local pid=$APP_PID
    main=$(harness_wait_window "$MAIN" "$pid") || harness_fail "scale $scale: no main window"
    harness_wait_for 10 test -n "$(frame_of "$main")" || harness_fail "scale $scale: the main window has no frame"
    # The window takes its final size once the window manager has told the frame's.
    harness_wait_for 10 main_fitted "$main" "$scale" || true
    read -r MAIN_W MAIN_H < <(size_of "$main")
    read -r FRAME_L FRAME_R FRAME_T FRAME_B < <(frame_of "$main")
    shoot "$main" "main-x$scale"
    # The About button, at its place in the window's own pixels.
    harness_click "$main" $((25 * scale)) $((151 * scale))
    about=$(harness_wait_window "$ABOUT" "$pid") || harness_fail "scale $scale: the About box did not open"
    read -r ABOUT_W ABOUT_H < <(size_of "$about")
    shoot "$about" "about-x$scale"
    kill "$pid"
    harness_wait_gone "$pid" 10 || harness_fail "scale $scale: the program did not end"
    harness_exit_code "$pid"
    rc=$H_RC
    [ "$rc" = 0 ] || harness_fail "scale $scale: exit code $rc"
    harness_log "scale $scale: main ${MAIN_W}x$MAIN_H (frame $FRAME_L $FRAME_R $FRAME_T $FRAME_B), About ${ABOUT_W}x$ABOUT_H"
}
main_fitted() {
    local w h l r t b
    read -r w h < <(size_of "$1")
    read -r l r t b < <(frame_of "$1")
    [ $((w + l + r)) -ge $((249 * $2 - 2)) ] && [ $((w + l + r)) -le $((249 * $2 + 2)) ]
}

run 1
read -r about1_w about1_h <<<"$ABOUT_W $ABOUT_H"
run 2

harness_log "sizes"
[ "$ABOUT_W" = $((2 * about1_w)) ] && [ "$ABOUT_H" = $((2 * about1_h)) ] ||
    harness_fail "About box ${ABOUT_W}x$ABOUT_H at scale 2, ${about1_w}x$about1_h at scale 1"
[ "$ABOUT_W" = 596 ] && [ "$ABOUT_H" = 450 ] || harness_fail "About box ${ABOUT_W}x$ABOUT_H, not 596x450"
outer_w=$((MAIN_W + FRAME_L + FRAME_R)) outer_h=$((MAIN_H + FRAME_T + FRAME_B))
[ $((outer_w - 498)) -le 2 ] && [ $((498 - outer_w)) -le 2 ] && [ $((outer_h - 400)) -le 2 ] &&
    [ $((400 - outer_h)) -le 2 ] || harness_fail "main window ${outer_w}x$outer_h with its frame, not 498x400"
# The controls reach 234x166: with room for them at twice that, no scroll bar and nothing cut off.
[ "$MAIN_W" -ge 468 ] && [ "$MAIN_H" -ge 332 ] || harness_fail "main window ${MAIN_W}x$MAIN_H is too small for its controls"

harness_log "pictures"
# Image1, the clock face, lies at 8,31 in the window and is 32x32 at scale 1. Drawn from the SVG at scale 2 it
# is close to librsvg's own 64-pixel rendering; an enlarged 32-pixel picture is not.
/usr/bin/convert "$H_DIR/main-x2.png" -crop 64x64+16+62 +repage "$H_DIR/face-x2.png"
/usr/bin/convert "$H_DIR/main-x1.png" -crop 32x32+8+31 +repage -filter Triangle -resize 64x64 "$H_DIR/face-enlarged.png"
background=$(/usr/bin/convert "$H_DIR/main-x2.png" -format '%[pixel:p{2,2}]' info:)
rsvg-convert --width=64 --height=64 "$ZARN_SOURCE_DIR/resources/clock-face.svg" |
    /usr/bin/convert - -background "$background" -flatten "$H_DIR/face-reference.png"
sharp=$(rmse "$H_DIR/face-x2.png" "$H_DIR/face-reference.png") || exit 1
blurred=$(rmse "$H_DIR/face-enlarged.png" "$H_DIR/face-reference.png") || exit 1
harness_log "clock face against a 64-pixel rendering: $sharp at scale 2, $blurred enlarged from scale 1"
less_than "$sharp" "$(awk -v b="$blurred" 'BEGIN {print b * 0.6}')" || harness_fail "the pictures are enlarged, not drawn anew"

harness_log "layout"
# Halved, each scale-2 window is its scale-1 self but for text rendering: a control moved, cut off or left
# at its old size stands out in one part of a 3x3 grid. The clock is masked: its seconds differ between runs.
# Every part counts: one that cannot be compared fails the whole.
worst_part() {
    local a=$1 b=$2 w h i j figure worst=0
    read -r w h < <(/usr/bin/identify -format '%w %h' "$b")
    local pw=$((w / 3)) ph=$((h / 3))
    for i in 0 1 2; do
        for j in 0 1 2; do
            /usr/bin/convert "$a" -crop "${pw}x$ph+$((i * pw))+$((j * ph))" +repage "$H_DIR/part-a.png"
            /usr/bin/convert "$b" -crop "${pw}x$ph+$((i * pw))+$((j * ph))" +repage "$H_DIR/part-b.png"
            figure=$(rmse "$H_DIR/part-a.png" "$H_DIR/part-b.png") || return 1
            less_than "$worst" "$figure" && worst=$figure
        done
    done
    echo "$worst"
}
/usr/bin/convert "$H_DIR/about-x2.png" -filter Box -resize 50% "$H_DIR/about-halved.png"
/usr/bin/convert "$H_DIR/main-x2.png" -filter Box -resize 50% -crop 234x166+0+0 +repage \
    -fill black -draw 'rectangle 56,136 137,165' "$H_DIR/main-halved.png"
/usr/bin/convert "$H_DIR/main-x1.png" -crop 234x166+0+0 +repage \
    -fill black -draw 'rectangle 56,136 137,165' "$H_DIR/main-x1-controls.png"
about_diff=$(worst_part "$H_DIR/about-halved.png" "$H_DIR/about-x1.png") || exit 1
main_diff=$(worst_part "$H_DIR/main-halved.png" "$H_DIR/main-x1-controls.png") || exit 1
harness_log "halved against scale 1, worst part: About $about_diff, main window $main_diff"
less_than "$about_diff" 0.09 || harness_fail "the About box at scale 2 is not its scale-1 layout ($about_diff)"
less_than "$main_diff" 0.09 || harness_fail "the main window at scale 2 is not its scale-1 layout ($main_diff)"
harness_log PASS
