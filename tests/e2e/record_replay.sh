#!/usr/bin/env bash
# A session recorded under Xvfb (keys, drags, wheel notches, a dropped file,
# F12 screenshots) and replayed by veltrix-render: the replay's frame of
# each F12 press is its screenshot byte for byte. Then a recording that
# SIGTERM ends is written whole.
# Usage: record_replay.sh BUILD_DIR SOURCE_DIR (exit 77: skipped)
set -u

build_dir=$(cd "${1:?BUILD_DIR}" && pwd)
source_dir=$(cd "${2:?SOURCE_DIR}" && pwd)
viewer="$build_dir/veltrix"
render="$build_dir/veltrix-render"
drop="$build_dir/xdnd_drop"

# shellcheck source=x11_session.bash
. "$(dirname "$0")/x11_session.bash"

{ [ -x "$viewer" ] && [ -x "$render" ] && [ -x "$drop" ]; } || fail "no viewer, veltrix-render or xdnd_drop in $build_dir"
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool not found (packages xvfb, xdotool)"
done

e2e_begin
start_xvfb 1280x720x24

{ mkdir "$work/shots" && cd "$work/shots"; } || fail "cannot make the screenshot directory"
torus="$source_dir/assets/torus.plg"
map="$source_dir/assets/env09.gif"
cp "$source_dir/assets/cube.plg" "$work/cube.plg" || fail "no assets/cube.plg"

shots=0
# screenshot: F12, then the next veltrix-NNNN.png.
screenshot() {
    shots=$((shots + 1))
    local name
    name=$(printf 'veltrix-%04d.png' "$shots")
    xdotool key F12 || fail "xdotool key F12"
    for _ in $(seq 100); do [ -f "$name" ] && return 0; sleep 0.1; done
    fail "F12 wrote no $name"
}

"$viewer" "$torus" "$map" --record "$work/session.rec" >"$work/out" 2>"$work/err" &
viewer_pid=$!
wait_for_window
xdotool key --delay 80 6 q q w || fail "xdotool key"
sleep 0.3
screenshot
# A drag across and down, then two wheel notches in and one out.
xdotool mousemove --window "$window" 400 300 mousedown 1 mousemove --window "$window" 470 330 \
    mousemove --window "$window" 520 310 mouseup 1 || fail "xdotool drag"
sleep 0.2
screenshot
xdotool click 4 click 4 click 5 || fail "xdotool wheel"
sleep 0.2
screenshot
"$drop" "$window" "$work/cube.plg" || fail "the cube was not dropped"
sleep 0.3
screenshot
# Another mode and a palette key (its colours last until the next frame),
# the help over the picture (not in a screenshot), Esc to hide it.
xdotool key --delay 80 7 p e || fail "xdotool key"
screenshot
xdotool key h || fail "xdotool key h"
screenshot
xdotool key Escape || fail "xdotool key Escape"
sleep 0.3
kill -0 "$viewer_pid" 2>/dev/null || fail "Esc over the help ended the viewer"
xdotool key Escape || fail "xdotool key Escape"
wait "$viewer_pid"
status=$?
viewer_pid=""
[ "$status" = 0 ] || fail "exit status $status: $(cat "$work/err")"
[ -s "$work/err" ] && fail "unexpected standard error: $(cat "$work/err")"

rec="$work/session.rec"
[ "$(head -n 1 "$rec")" = "veltrix-record 1" ] || fail "the recording does not begin with its version: $(head -n 1 "$rec")"
for what in ' turn ' ' key + ' ' key - ' ' key h' " drop sha256:$(sha256sum "$work/cube.plg" | cut -c1-64) $work/cube.plg" \
    ' key esc' ' end'; do
    grep -q -- "$what" <(sed 's/$/ /' "$rec") || fail "no '$what' in the recording: $(cat "$rec")"
done
f12=$(awk '$2 == "key" && $3 == "F12" { print $1 }' "$rec")
[ "$(printf '%s\n' "$f12" | wc -l)" = "$shots" ] || fail "the recording has F12 at frames $f12, not $shots presses"

"$render" --replay "$rec" --png-frames "$work/frame-%05d.png" 2>"$work/render.err" ||
    fail "veltrix-render --replay: $(cat "$work/render.err")"
[ -s "$work/render.err" ] && fail "the replay said: $(cat "$work/render.err")"
k=0
for n in $f12; do
    k=$((k + 1))
    shot=$(printf 'veltrix-%04d.png' "$k")
    frame=$(printf '%s/frame-%05d.png' "$work" "$n")
    cmp -s "$shot" "$frame" || { cp "$shot" "$frame" "$build_dir/" 2>/dev/null; fail "$shot is not the replay's frame $n (both in $build_dir)"; }
done

# SIGTERM: the loop ends, the recording is written whole, and the viewer
# ends as the signal ends it.
"$viewer" "$torus" "$map" --record "$work/term.rec" >"$work/out" 2>"$work/err" &
viewer_pid=$!
wait_for_window
xdotool key --delay 80 5 w || fail "xdotool key"
sleep 0.5
kill -TERM "$viewer_pid"
wait "$viewer_pid"
status=$?
viewer_pid=""
[ "$status" = 143 ] || fail "after SIGTERM: exit status $status, not 143: $(cat "$work/err")"
[ "$(tail -n 1 "$work/term.rec" | cut -d' ' -f2)" = end ] || fail "the recording after SIGTERM has no end: $(tail -n 3 "$work/term.rec")"
grep -q ' key w$' "$work/term.rec" || fail "the recording after SIGTERM lost its keys: $(cat "$work/term.rec")"
for left in "$work"/.term.rec.*; do [ -e "$left" ] && fail "a temporary file was left beside the recording: $left"; done
"$render" --replay "$work/term.rec" --png "$work/last.png" || fail "veltrix-render --replay of the ended session"
echo "ok: $shots F12 screenshots equal the replay's frames ($(echo "$f12" | tr '\n' ' ')), drag, wheel, drop; SIGTERM writes the recording"
exit 0
