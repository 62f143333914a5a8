#!/usr/bin/env bash
# The window's conveniences under Xvfb: the title (object, mode, rate), F12
# writing the picture on screen as veltrix-0001.png in the current directory
# (the same picture as veltrix-render's, the frame-rate rows aside) and
# printing its name, and the 4:3 picture letterboxed in a resized window.
# Usage: window_extras.sh BUILD_DIR SOURCE_DIR (exit 77: skipped)
set -u

# shellcheck source=x11_session.bash
. "$(dirname "$0")/x11_session.bash"

begin_window_test "${1:-}" "${2:-}" 1280x720x24 xprop xwd xwininfo
printf 'k' | "$viewer" "$torus" "$map" >"$work/out" 2>"$work/err" &
viewer_pid=$!

wait_for_window

title() { xprop -id "$window" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'; }
expect_title() {
    local t=""
    for _ in $(seq 50); do
        t=$(title)
        printf '%s' "$t" | grep -qE "$1" && return 0
        sleep 0.1
    done
    fail "title '$t' does not match $1"
}
expect_title '^Veltrix — torus — dots — -?[0-9]+ fps$'
# Window tools find it by name, from the plain WM_NAME, in the C locale.
LC_ALL=C xdotool search --name '^Veltrix - torus - dots' | grep -qx "$window" ||
    fail "xdotool search --name does not find the window: $(xprop -id "$window" WM_NAME)"

# The picture keeps its shape in a wide window: the largest 4:3 rectangle,
# centred; the marks of row 1 at columns 0 and 80 land where it puts them,
# with black beside them and in the bar to the left.
xdotool windowsize --sync "$window" 1000 500 || fail "cannot resize the window"
pixel() { convert "$work/win.png" -format "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]" -crop "1x1+$1+$2" info:; }
ok=""
for _ in $(seq 30); do
    sleep 0.2
    xwd -id "$window" -silent | convert xwd:- png:"$work/win.png" || continue
    read -r w h < <(convert "$work/win.png" -format '%w %h' info:)
    [ "$w" -gt $((h * 4 / 3 + 4)) ] || continue  # not resized yet
    read -r x0 pw ph < <(awk -v w="$w" -v h="$h" 'BEGIN { pw = int(h * 4 / 3); print int((w - pw) / 2), pw, h }')
    at() { awk -v x0="$x0" -v pw="$pw" -v c="$1" 'BEGIN { print x0 + int((c + 0.5) * pw / 320) }'; }
    y=$(awk -v ph="$ph" 'BEGIN { print int(1.5 * ph / 200) }')
    if [ "$(pixel "$(at 0)" "$y")" != "0,0,0" ] && [ "$(pixel "$(at 80)" "$y")" != "0,0,0" ] &&
        [ "$(pixel "$(at 1)" "$y")" = "0,0,0" ] && [ "$(pixel "$((x0 - 2))" "$y")" = "0,0,0" ] &&
        [ "$(pixel "$(at 0)" "$(awk -v ph="$ph" 'BEGIN { print int(2.5 * ph / 200) }')")" = "0,0,0" ]; then
        ok=1
        break
    fi
done
[ -n "$ok" ] || { cp "$work/win.png" "$build_dir/window_extras_letterbox.png"; fail "picture not letterboxed at 4:3 (see $build_dir/window_extras_letterbox.png)"; }

# F11 with no window manager: the window itself covers the screen, the
# picture scaled to it; F11 again gives the window back at its size.
xdotool key F11 || fail "xdotool key F11"
ok=""
for _ in $(seq 30); do
    sleep 0.2
    xwd -id "$window" -silent | convert xwd:- png:"$work/win.png" || continue
    read -r w h < <(convert "$work/win.png" -format '%w %h' info:)
    { [ "$w" = 1280 ] && [ "$h" = 720 ]; } || continue
    read -r x0 pw ph < <(awk -v w="$w" -v h="$h" 'BEGIN { pw = int(h * 4 / 3); print int((w - pw) / 2), pw, h }')
    y=$(awk -v ph="$ph" 'BEGIN { print int(1.5 * ph / 200) }')
    if [ "$(pixel "$(at 0)" "$y")" != "0,0,0" ] && [ "$(pixel "$(at 80)" "$y")" != "0,0,0" ] &&
        [ "$(pixel "$((x0 - 2))" "$y")" = "0,0,0" ]; then
        ok=1
        break
    fi
done
[ -n "$ok" ] || { cp "$work/win.png" "$build_dir/window_extras_full.png"; fail "full screen: picture not scaled to the 1280 x 720 window (see $build_dir/window_extras_full.png)"; }
# expect_size W H WHAT: the window becomes W x H within 6 s.
expect_size() {
    local w h
    for _ in $(seq 30); do
        read -r w h < <(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
        [ "$w" = "$1" ] && [ "$h" = "$2" ] && return 0
        sleep 0.2
    done
    fail "$3: the window is ${w}x$h, not $1x$2"
}
xdotool key F11 || fail "xdotool key F11"
expect_size 1000 500 "after full screen"

# The picture below the frame-rate rows (which change every second), as
# $work/$1.rgb.
picture() { xwd -id "$window" -silent | convert xwd:- -crop +0+12 +repage rgb:"$work/$1.rgb"; }
# settles_after NAME: waits (at most 5 s) until the picture differs from
# picture NAME and then holds still for one more look, so that the keys or
# the pointer before it have all been handled and drawn.
settles_after() {
    rm -f "$work/last.rgb"
    for _ in $(seq 50); do
        sleep 0.1
        picture now || continue
        cmp -s "$work/now.rgb" "$work/$1.rgb" && continue
        [ -f "$work/last.rgb" ] && cmp -s "$work/now.rgb" "$work/last.rgb" && return 0
        mv "$work/now.rgb" "$work/last.rgb"
    done
    return 1
}

picture dots || fail "cannot take the window's picture"
xdotool key --delay 50 6 || fail "xdotool key"
expect_title '^Veltrix — torus — phong shading — -?[0-9]+ fps$'
settles_after dots || fail "the window does not show the Phong picture"
xdotool key F12 || fail "xdotool key F12"
for _ in $(seq 50); do [ -f veltrix-0001.png ] && break; sleep 0.1; done
[ -f veltrix-0001.png ] || fail "F12 wrote no veltrix-0001.png"

# Over the picture only: "saved veltrix-0001.png" along its bottom for two
# seconds, and the help in its middle while H is on. (Both stand where the
# torus at these angles leaves the picture black.)
shot() { xwd -id "$window" -silent | convert xwd:- png:"$work/win.png"; }
brightest() { convert "$work/win.png" -crop "$3x$4+$1+$2" -colorspace gray -format "%[fx:int(255*maxima)]" info:; }
# Whether the area x y w h becomes lit (lit) or black (dark) within about
# five seconds: the window shows a change with its next frame, which a
# loaded machine (or a sanitizer build) may present late.
becomes() {
    local want=$1 _ level
    shift
    for _ in $(seq 50); do
        shot || return 1
        level=$(brightest "$@")
        if [ "$want" = lit ] && [ "$level" -gt 128 ]; then return 0; fi
        if [ "$want" = dark ] && [ "$level" = 0 ]; then return 0; fi
        sleep 0.1
    done
    return 1
}
read -r x0 pw ph < <(awk 'BEGIN { pw = int(500 * 4 / 3); print int((1000 - pw) / 2), pw, 500 }')
becomes lit $((x0 + 10)) 465 150 20 || fail "no message over the picture after F12"
lit_at=$(date +%s%N)
becomes dark $((x0 + 10)) 465 150 20 || fail "the F12 message is still shown after five seconds"
shown_ms=$(( ($(date +%s%N) - lit_at) / 1000000 ))
[ "$shown_ms" -ge 1500 ] || fail "the F12 message went after $shown_ms ms, not two seconds"
xdotool key h || fail "xdotool key h"
becomes lit $((x0 + 60)) 100 60 12 || fail "no help over the picture after H"
xdotool key Escape || fail "xdotool key Escape"
becomes dark $((x0 + 60)) 100 60 12 || fail "the help is still shown after Esc"
kill -0 "$viewer_pid" 2>/dev/null || fail "Esc over the help ended the viewer"

# The mouse: a drag to the right turns the object about the screen's
# vertical axis (angle z, a degree per picture pixel: 200 window pixels of
# a 666-pixel picture are 96), and two wheel notches zoom as + + do; the
# second screenshot is checked against veltrix-render below.
cx=$((x0 + pw / 2))
picture before_drag || fail "cannot take the window's picture"
xdotool mousemove --window "$window" "$cx" 250 mousedown 1 mousemove --window "$window" $((cx + 200)) 250 mouseup 1 ||
    fail "xdotool drag"
xdotool click 4 click 4 || fail "xdotool wheel"
settles_after before_drag || fail "the picture did not change after the drag and the wheel"
xdotool key F12 || fail "xdotool key F12"
for _ in $(seq 50); do [ -f veltrix-0002.png ] && break; sleep 0.1; done
[ -f veltrix-0002.png ] || fail "F12 wrote no veltrix-0002.png"

# Up and Left match nothing and take no screenshot; the full screen that
# follows shows that they have been read.
xdotool key Up Left F11 || fail "xdotool key"
expect_size 1280 720 "full screen after Up and Left"
xdotool key F11 || fail "xdotool key F11"
expect_size 1000 500 "after full screen again"
xdotool key Escape || fail "xdotool key Escape"
for _ in $(seq 100); do kill -0 "$viewer_pid" 2>/dev/null || break; sleep 0.1; done
wait "$viewer_pid"
status=$?
viewer_pid=""
[ "$status" = 0 ] || fail "exit status $status: $(cat "$work/err")"
[ -s "$work/err" ] && fail "unexpected standard error: $(cat "$work/err")"
grep -qx "veltrix-0001.png" "$work/out" || fail "the screenshot's name was not printed: $(tail -n 3 "$work/out")"
[ "$(printf '%s ' veltrix-*.png)" = "veltrix-0001.png veltrix-0002.png " ] || fail "screenshots: $(ls)"

# The same state drawn by veltrix-render; rows 0 and 1 hold the frame-rate
# marks, and a rate of 640 or more puts its marker further down (one pixel).
"$render" "$torus" "$map" --keys 6 --angles 0,0,0 --png "$work/render.png" || fail "veltrix-render"
{ convert veltrix-0001.png -crop 320x198+0+2 +repage "$work/shot_rows.png" &&
    convert "$work/render.png" -crop 320x198+0+2 +repage "$work/render_rows.png"; } || fail "convert"
differing=$(compare -metric AE "$work/shot_rows.png" "$work/render_rows.png" null: 2>&1)
[ "${differing%% *}" -le 1 ] 2>/dev/null || fail "screenshot and veltrix-render differ in $differing pixels"

# After the drag and the wheel: veltrix-render with + + at angle z near 96
# (how the pointer's motion is cut into events may move it a degree).
same_as_render() {
    "$render" "$torus" "$map" --keys "$1" --angles "$2" --png "$work/render2.png" || fail "veltrix-render"
    { convert veltrix-0002.png -crop 320x198+0+2 +repage "$work/shot2_rows.png" &&
        convert "$work/render2.png" -crop 320x198+0+2 +repage "$work/render2_rows.png"; } || fail "convert"
    d=$(compare -metric AE "$work/shot2_rows.png" "$work/render2_rows.png" null: 2>&1)
    [ "${d%% *}" -le 1 ] 2>/dev/null
}
turned=""
for z in 96 95 97 94 98; do same_as_render 6++ "0,0,$z" && turned=$z && break; done
[ -n "$turned" ] || fail "after the drag and the wheel the picture is not the torus zoomed twice at angle z 94..98"
same_as_render 6 0,0,0 && fail "the drag and the wheel changed nothing"
echo "ok: title, letterboxed 4:3, full screen, help and message over the picture, F12 screenshot as veltrix-render draws it, drag (z $turned) and wheel"
exit 0
