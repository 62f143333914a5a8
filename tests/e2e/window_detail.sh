#!/usr/bin/env bash
# The window at --detail 3 under Xvfb: F12 writes the 960 x 600 frame, the
# same picture as veltrix-render --detail 3 of the same keys (the frame-rate
# rows aside, whose marks are 3 x 3 blocks); and --detail auto follows the
# window's size.
# Usage: window_detail.sh BUILD_DIR SOURCE_DIR (exit 77: skipped)
set -u

# shellcheck source=x11_session.bash
. "$(dirname "$0")/x11_session.bash"

begin_window_test "${1:-}" "${2:-}" 1280x1024x24

# screenshot N: presses F12 and waits for veltrix-000N.png.
screenshot() {
    xdotool key F12 || fail "xdotool key F12"
    for _ in $(seq 50); do [ -f "veltrix-000$1.png" ] && break; sleep 0.1; done
    [ -f "veltrix-000$1.png" ] || fail "F12 wrote no veltrix-000$1.png"
    sleep 0.2
}

"$viewer" "$torus" "$map" --detail 3 >"$work/out" 2>"$work/err" &
viewer_pid=$!
wait_for_window
xdotool key --delay 50 6 || fail "xdotool key"
sleep 0.5
screenshot 1
[ "$(convert veltrix-0001.png -format '%w %h' info:)" = "960 600" ] ||
    fail "the screenshot is $(convert veltrix-0001.png -format '%w x %h' info:), not 960 x 600"
"$render" "$torus" "$map" --detail 3 --keys 6 --angles 0,0,0 --png "$work/render.png" || fail "veltrix-render"
{ convert veltrix-0001.png -crop 960x594+0+6 +repage "$work/shot_rows.png" &&
    convert "$work/render.png" -crop 960x594+0+6 +repage "$work/render_rows.png"; } || fail "convert"
differing=$(compare -metric AE "$work/shot_rows.png" "$work/render_rows.png" null: 2>&1)
[ "${differing%% *}" = 0 ] || fail "screenshot and veltrix-render --detail 3 differ in $differing pixels"
# The mark of 0 frames per second in row 1, column 0: rows 3 to 5, columns 0 to 2.
marks=$(convert veltrix-0001.png -crop 4x7+0+0 +repage -colorspace gray -threshold 50% txt:- |
    awk -F'[,:]' 'NR > 1 { printf "%s", ($0 ~ /white|#FFFFFF/) ? "1" : "0" }')
[ "$marks" = "0000000000000000000000000000" ] && fail "no frame-rate marks in the screenshot"
[ "${marks:12:3}${marks:16:3}${marks:20:3}" = "111111111" ] ||
    fail "the mark in row 1 is not a 3 x 3 block: $marks"
[ "${marks:15:1}${marks:24:4}" = "00000" ] || fail "the mark in row 1 is larger than 3 x 3: $marks"
kill "$viewer_pid" 2>/dev/null
wait "$viewer_pid" 2>/dev/null
viewer_pid=""

# --detail auto: a window of 660 x 495 has a picture 660 wide (K = 2); at
# 1000 x 750 it is 1000 wide (K = 3).
"$viewer" "$torus" "$map" --detail auto >"$work/out" 2>"$work/err" &
viewer_pid=$!
wait_for_window
xdotool windowsize --sync "$window" 660 495 || fail "cannot resize the window"
sleep 0.5
screenshot 2
[ "$(convert veltrix-0002.png -format '%w %h' info:)" = "640 400" ] ||
    fail "auto in a 660 x 495 window: $(convert veltrix-0002.png -format '%w x %h' info:), not 640 x 400"
xdotool windowsize --sync "$window" 1000 750 || fail "cannot resize the window"
sleep 0.5
screenshot 3
[ "$(convert veltrix-0003.png -format '%w %h' info:)" = "960 600" ] ||
    fail "auto in a 1000 x 750 window: $(convert veltrix-0003.png -format '%w x %h' info:), not 960 x 600"
xdotool key Escape || fail "xdotool key Escape"
wait "$viewer_pid"
status=$?
viewer_pid=""
[ "$status" = 0 ] || fail "exit status $status: $(cat "$work/err")"
echo "ok: F12 at --detail 3 is veltrix-render --detail 3's 960 x 600 frame, 3 x 3 marks; --detail auto follows the window"
