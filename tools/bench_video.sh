#!/bin/bash
# bench_video.sh: veltrix-render --video on the default torus in Phong
# shading at --scale 4 (1280 x 800), turning by 1,2,0 a frame: the wall
# time of a 3,000-frame MP4, and the size of 30 seconds of it (2,100
# frames at 70 frames a second), as medians over interleaved rounds (the
# two runs alternate which goes first). Add KINDS="webm webp" for the
# others' times.
#
# Settings (environment):
#   ROUNDS=5            rounds
#   KINDS=mp4           the extensions timed
#   BUILD_DIR=<repo>/build   the Release tree
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ROUNDS=${ROUNDS:-5}
KINDS=${KINDS:-mp4}
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
render="$BUILD_DIR/veltrix-render"
[ -x "$render" ] || { echo "bench-video: no $render (build first)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$ROOT/assets"

# Seconds of one run, its file's bytes after.
run() {  # frames extension
    local start end
    start=$(date +%s.%N)
    "$render" torus env09 --keys 6 --turntable "$1" --spin 1,2,0 --scale 4 --video "$work/clip.$2"
    end=$(date +%s.%N)
    echo "$(echo "$end - $start" | bc) $(stat -c %s "$work/clip.$2")"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for kind in $KINDS; do
    : >"$work/long.$kind"
    : >"$work/short.$kind"
    for ((r = 1; r <= ROUNDS; ++r)); do
        order=(long short)
        ((r % 2 == 0)) && order=(short long)
        for which in "${order[@]}"; do
            if [ "$which" = long ]; then
                read -r seconds bytes < <(run 3000 "$kind")
            else
                read -r seconds bytes < <(run 2100 "$kind")
            fi
            echo "$seconds $bytes" >>"$work/$which.$kind"
            echo "round $r $kind $which: $seconds s, $bytes bytes, load $(cut -d' ' -f1 /proc/loadavg)"
        done
    done
    printf '%s: 3,000 frames in %.2f s (median of %d); 2,100 frames (30 s) are %.2f MB\n' "$kind" \
        "$(cut -d' ' -f1 "$work/long.$kind" | median)" "$ROUNDS" \
        "$(cut -d' ' -f2 "$work/short.$kind" | median | awk '{ print $1 / 1e6 }')"
done
