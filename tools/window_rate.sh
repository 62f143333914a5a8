#!/bin/bash
# window_rate.sh: the frame rate the viewer's window holds with a large
# mesh, read from its title once a second, under an Xvfb screen of its own.
#
#   tools/window_rate.sh                  # the 2,000,000-triangle knot, Phong,
#                                         # --detail auto on a 1920x1200 screen
#   SCREEN=1280x800 DETAIL=2 MODE=4 tools/window_rate.sh
#
# Settings (environment):
#   BUILD_DIR=<repo>/build   the tree holding veltrix and make_knot
#   SCREEN=1920x1200         the screen; the window is sized to fill it
#   DETAIL=auto              the viewer's --detail
#   THREADS=                 the viewer's --threads (default: every core)
#   MODE=6                   the drawing key pressed (6: Phong, 4: flat)
#   KNOT="--segments 125000 --sides 8"   make_knot's arguments
#   SECONDS_MEASURED=20      how long the title is read
# Prints every reading, then the median, lowest and highest rate.
set -euo pipefail

die() { echo "window-rate: $*" >&2; exit 1; }

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
SCREEN=${SCREEN:-1920x1200}
DETAIL=${DETAIL:-auto}
THREADS=${THREADS:-}
MODE=${MODE:-6}
KNOT=${KNOT:---segments 125000 --sides 8}
SECONDS_MEASURED=${SECONDS_MEASURED:-20}

[[ $SCREEN =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] || die "SCREEN must be WIDTHxHEIGHT, not '$SCREEN'"
[[ $SECONDS_MEASURED =~ ^[1-9][0-9]*$ ]] || die "SECONDS_MEASURED must be a positive integer"
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || die "$tool not found (packages xvfb, xdotool)"
done
for tool in veltrix make_knot; do
    [ -x "$BUILD_DIR/$tool" ] || die "no $tool in $BUILD_DIR (cmake --build $BUILD_DIR --target $tool)"
done

work=$(mktemp -d /tmp/window-rate.XXXXXX)
xvfb_pid="" viewer_pid=""
cleanup() {
    [ -z "$viewer_pid" ] || kill "$viewer_pid" 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# shellcheck disable=SC2086 # KNOT is a list of arguments
"$BUILD_DIR/make_knot" $KNOT "$work/knot.stl" >/dev/null || die "make_knot $KNOT failed"
map=$ROOT/assets/env09.gif
[ -f "$map" ] || die "no map at $map"

Xvfb -displayfd 3 -screen 0 "${SCREEN}x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || die "Xvfb did not start: $(cat "$work/xvfb.log")"
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY

args=("$work/knot.stl" "$map" --detail "$DETAIL")
[ -z "$THREADS" ] || args+=(--threads "$THREADS")
"$BUILD_DIR/veltrix" "${args[@]}" >"$work/out" 2>"$work/err" &
viewer_pid=$!
window=""
for _ in $(seq 600); do
    window=$(xdotool search --onlyvisible --class '^veltrix$' 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && xdotool windowfocus --sync "$window" 2>/dev/null && break
    window=""
    kill -0 "$viewer_pid" 2>/dev/null || die "the viewer ended: $(cat "$work/out" "$work/err")"
    sleep 0.1
done
[ -n "$window" ] || die "no window within 60 s"
xdotool windowsize "$window" "${SCREEN%x*}" "${SCREEN#*x}" windowmove "$window" 0 0 || die "cannot size the window"
xdotool key "$MODE" || die "xdotool key $MODE"
sleep 3  # the first seconds count frames of the mode before

rates=()
for _ in $(seq "$SECONDS_MEASURED"); do
    sleep 1
    title=$(xdotool getwindowname "$window") || die "the window is gone: $(cat "$work/err")"
    rate=$(sed -n 's/.* \([0-9][0-9]*\) fps$/\1/p' <<<"$title")
    [ -n "$rate" ] || die "no rate in the title '$title'"
    echo "$title"
    rates+=("$rate")
done
printf '%s\n' "${rates[@]}" | sort -n | awk -v screen="$SCREEN" -v detail="$DETAIL" '
    { r[NR] = $1 }
    END { m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
          printf "window %s, --detail %s: median %s fps, lowest %s, highest %s (%d readings)\n", screen, detail, m, r[1], r[NR], NR }'
