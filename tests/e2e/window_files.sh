#!/usr/bin/env bash
# The viewer's files under Xvfb: several objects named, stepped through with
# Page Down / Page Up (the title reads "2/3 torus", a file that cannot be
# read is said and skipped), and --watch, which reads the object again when
# its file is rewritten in place, replaced by a rename, or written in two
# halves, keeping the mode and the zoom. The pictures are F12 screenshots,
# checked against veltrix-render's frame of the same file and keys; the
# steps, recorded, replay to the same screenshots.
# Usage: window_files.sh BUILD_DIR SOURCE_DIR (exit 77: skipped)
set -u

# shellcheck source=x11_session.bash
. "$(dirname "$0")/x11_session.bash"

begin_window_test "${1:-}" "${2:-}" 1024x768x24
cp "$source_dir/assets/torus.plg" "$source_dir/assets/cube.plg" "$source_dir/assets/env09.gif" "$work/" ||
    fail "cannot copy the assets"
# A tetrahedron in OBJ, and an STL that is empty.
printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n' >"$work/tetra.obj"
: >"$work/broken.stl"

expect_title() {
    local t=""
    for _ in $(seq 100); do
        t=$(xdotool getwindowname "$window" 2>/dev/null)
        printf '%s' "$t" | grep -qE "$1" && return 0
        sleep 0.1
    done
    fail "title '$t' does not match $1"
}
shots=0
# shoot: F12, and the new screenshot's name in $shot.
shoot() {
    shots=$((shots + 1))
    shot=$(printf 'veltrix-%04d.png' "$shots")
    xdotool key F12 || fail "xdotool key F12"
    for _ in $(seq 100); do [ -f "$shot" ] && return 0; sleep 0.1; done
    fail "F12 wrote no $shot"
}
# same PNG PNG: the same below the frame-rate rows (a rate of 640 or more
# puts its marker one row further down: one pixel).
same() {
    local d
    { convert "$1" -crop 320x198+0+2 +repage "$work/a.png" && convert "$2" -crop 320x198+0+2 +repage "$work/b.png"; } ||
        fail "convert"
    d=$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1)
    [ "${d%% *}" -le 1 ] 2>/dev/null
}
# as_render SHOT OBJECT KEYS: the screenshot is veltrix-render's frame.
as_render() {
    "$render" "$2" "$work/env09.gif" --keys "$3" --png "$work/render.png" || fail "veltrix-render $2"
    same "$1" "$work/render.png"
}
stop_viewer() {
    xdotool key Escape || fail "xdotool key Escape"
    for _ in $(seq 100); do kill -0 "$viewer_pid" 2>/dev/null || break; sleep 0.1; done
    wait "$viewer_pid"
    local status=$?
    viewer_pid=""
    [ "$status" = 0 ] || fail "exit status $status: $(cat "$work/err")"
}

# Several files: the tetrahedron, the torus, the empty STL and the map.
"$viewer" "$work/tetra.obj" "$work/torus.plg" "$work/broken.stl" "$work/env09.gif" --record "$work/files.rec" \
    >"$work/out" 2>"$work/err" &
viewer_pid=$!
wait_for_window
xdotool key 4 || fail "xdotool key"
expect_title '^Veltrix — 1/3 tetra — flat shading — '
shoot
first=$shot
as_render "$first" "$work/tetra.obj" 4 || fail "1/3: the screenshot is not the tetrahedron"
xdotool key Next || fail "xdotool key Next"
expect_title '^Veltrix — 2/3 torus — flat shading — '
shoot
as_render "$shot" "$work/torus.plg" 4 || fail "2/3: the screenshot is not the torus"
# Past the empty file, round the end to the first again, and back.
xdotool key Next || fail "xdotool key Next"
expect_title '^Veltrix — 1/3 tetra — '
shoot
same "$shot" "$first" || fail "round the end: the screenshot is not the first one's"
xdotool key Prior || fail "xdotool key Prior"
expect_title '^Veltrix — 2/3 torus — '
stop_viewer
[ "$(grep -c 'broken.stl: the file is empty (skipped)' "$work/err")" = 2 ] ||
    fail "the empty file was not said twice: $(cat "$work/err")"
k=0
f12=$(awk '$2 == "key" && $3 == "F12" { print $1 }' "$work/files.rec")
for n in $f12; do
    k=$((k + 1))
    "$render" --replay "$work/files.rec" --frame "$n" --png "$work/replayed.png" || fail "veltrix-render --replay"
    cmp -s "$(printf 'veltrix-%04d.png' "$k")" "$work/replayed.png" || fail "screenshot $k is not the replay's frame $n"
done
[ "$k" = 3 ] || fail "the recording has $k F12 presses, not 3"

# --watch: w.plg turns from the torus into the cube and back, in flat
# shading zoomed in once.
cp "$work/torus.plg" "$work/w.plg" || fail "cp"
rm -f veltrix-*.png
shots=0
"$viewer" --watch "$work/w.plg" "$work/env09.gif" >"$work/out" 2>"$work/err" &
viewer_pid=$!
wait_for_window
xdotool key 4 plus || fail "xdotool key"
expect_title '^Veltrix — torus — flat shading — '
cat "$work/cube.plg" >"$work/w.plg"  # in place
expect_title '^Veltrix — cube — '
shoot
as_render "$shot" "$work/cube.plg" 4+ || fail "in place: the screenshot is not the cube zoomed in"
as_render "$shot" "$work/cube.plg" 4 && fail "in place: the zoom was lost"
cp "$work/torus.plg" "$work/w.new" && mv "$work/w.new" "$work/w.plg"  # by rename, as editors save
expect_title '^Veltrix — torus — '
shoot
as_render "$shot" "$work/torus.plg" 4+ || fail "by rename: the screenshot is not the torus zoomed in"
# Half the file, a second's pause with it open, then the rest: the half
# does not read, and is tried again until the whole does.
{ head -c 80 "$work/cube.plg"; sleep 1; tail -c +81 "$work/cube.plg"; } >"$work/w.plg"
expect_title '^Veltrix — cube — '
shoot
as_render "$shot" "$work/cube.plg" 4+ || fail "in two halves: the screenshot is not the cube zoomed in"
[ -s "$work/err" ] && fail "a half-written file was said: $(cat "$work/err")"
# A file that stays unreadable is said, once, and the cube stays.
printf 'not a mesh\n' >"$work/w.plg"
for _ in $(seq 100); do [ -s "$work/err" ] && break; sleep 0.1; done
grep -q 'w.plg' "$work/err" || fail "an unreadable file was not said: $(cat "$work/err")"
expect_title '^Veltrix — cube — '
stop_viewer
[ "$(wc -l <"$work/err")" = 1 ] || fail "more than one line for the unreadable file: $(cat "$work/err")"
echo "ok: Page Down / Page Up through three files (2/3 in the title, the empty one skipped), --watch in place, by rename and in halves"
exit 0
