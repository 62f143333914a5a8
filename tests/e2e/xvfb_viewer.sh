#!/usr/bin/env bash
# The real viewer end to end: the dialogue on standard input, the SDL window
# under Xvfb, mode and zoom keys sent to the window, screenshots that must
# show the object, Esc and a clean exit. Also: no display gives exit 1 with
# one line on standard error.
# Usage: xvfb_viewer.sh BUILD_DIR SOURCE_DIR (exit 77: skipped)
set -u

build_dir=$(cd "${1:?BUILD_DIR}" && pwd)
source_dir=$(cd "${2:?SOURCE_DIR}" && pwd)
viewer="$build_dir/veltrix"

# shellcheck source=x11_session.bash
. "$(dirname "$0")/x11_session.bash"

[ -x "$viewer" ] || fail "no viewer at $viewer"
{ [ -f "$source_dir/assets/torus.plg" ] && [ -f "$source_dir/assets/env09.gif" ]; } ||
    fail "assets/torus.plg and assets/env09.gif are needed"

e2e_begin

printf '\n\nk' >"$work/input"  # Enter twice (the defaults), then the key at "Press a key"
cd "$source_dir/assets" || fail "cannot enter assets"

# Without a display: one clear line, exit 1.
env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 timeout 60 "$viewer" <"$work/input" \
    >"$work/nodisplay.out" 2>"$work/nodisplay.err"
status=$?
[ "$status" = 1 ] || fail "no display: exit status $status, expected 1"
{ [ "$(wc -l <"$work/nodisplay.err")" = 1 ] && grep -q "cannot open a display" "$work/nodisplay.err"; } ||
    fail "no display: standard error was: $(cat "$work/nodisplay.err")"
grep -q "^Press a key$" "$work/nodisplay.out" || fail "no display: the dialogue did not finish"

for tool in Xvfb xdotool xwd convert; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool not found (packages xvfb, xdotool, x11-apps, imagemagick)"
done

start_xvfb 1024x768x24

"$viewer" <"$work/input" >"$work/out" 2>"$work/err" &
viewer_pid=$!

wait_for_window

# Number of colours in a screenshot of the window.
colours() {
    xwd -id "$window" -silent | convert xwd:- png:"$work/shot.png" &&
        convert "$work/shot.png" -format '%k' info:
}

# Dots and the frame-rate marks give at most three colours; a shaded or
# mapped object many more, so this also shows that the mode key arrived.
expect_object() {
    local n=0
    for _ in $(seq 50); do
        n=$(colours) || n=0
        [ "$n" -gt 8 ] && return 0
        sleep 0.1
    done
    cp "$work/shot.png" "$build_dir/xvfb_viewer_$1.png" 2>/dev/null
    fail "mode $1: the window shows $n colours (screenshot in $build_dir/xvfb_viewer_$1.png)"
}

xdotool key --delay 30 2 3 plus minus w q 4 || fail "xdotool key"
expect_object 4
xdotool key --delay 30 7 || fail "xdotool key"
expect_object 7

xdotool key Escape || fail "xdotool key Escape"
for _ in $(seq 100); do
    kill -0 "$viewer_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$viewer_pid" 2>/dev/null && fail "viewer still running 10 s after Esc"
wait "$viewer_pid"
status=$?
viewer_pid=""
[ "$status" = 0 ] || fail "exit status $status after Esc: $(cat "$work/err")"
[ -s "$work/err" ] && fail "unexpected standard error: $(cat "$work/err")"
grep -q "torus has 800 points and 1600 polygons." "$work/out" || fail "count line missing"
echo "ok: dialogue, window, modes 4 and 7 visible, Esc exit 0, no-display exit 1"
exit 0
