#!/usr/bin/env bash
# veltrix-render --video: MP4, WebM and animated WebP with the frame count,
# size and pixel format asked for; a lossless clip's first frame is the
# --png of the same view byte for byte, a lossy one stays close; a refused
# name or an interrupted run leaves no file, the old one stays.
# ffprobe of FFmpeg 5.1 cannot read animated WebP: ImageMagick reads those.
# Usage: video_export.sh BUILD_DIR SOURCE_DIR (exit 77: skipped)
set -u

build_dir=$(cd "${1:?BUILD_DIR}" && pwd)
source_dir=$(cd "${2:?SOURCE_DIR}" && pwd)
render="$build_dir/veltrix-render"

fail() { echo "FAIL: $*" >&2; exit 1; }

[ -x "$render" ] || fail "no veltrix-render at $render"
for tool in ffprobe ffmpeg compare identify; do
    command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$source_dir/assets" || fail "cannot enter assets"

view=(torus env09 --keys 6 --angles "30,10,0")
turn=(--turntable 24 --spin "3,5,0" --jobs 3)
"$render" "${view[@]}" --scale 2 --png "$work/first.png" || fail "--png failed"

# file | options | codec | width x height | pixel format
cases=(
    "turn.mp4|--scale 2|h264|640x400|yuv444p"
    "turn.webm|--scale 2|vp9|640x400|yuv444p"
    "exact.mp4|--scale 2 --lossless|h264|640x400|gbrp"
    "exact.webm|--scale 2 --lossless|vp9|640x400|gbrp"
    "av1.webm|--scale 2 --codec av1|av1|640x400|yuv444p"
    "exact-av1.webm|--scale 2 --codec av1 --lossless|av1|640x400|gbrp"
    "boxed.mp4|--size 701x455 --fps 25|h264|701x455|yuv444p"
    "fine.webm|--detail 2 --crf 40|vp9|640x400|yuv444p"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name options codec size format <<<"$c"
    read -r -a words <<<"$options"
    "$render" "${view[@]}" "${turn[@]}" "${words[@]}" --video "$work/$name" 2>"$work/err" ||
        fail "$name: $(cat "$work/err")"
    [ -s "$work/err" ] && fail "$name: said $(cat "$work/err")"
    got=$(ffprobe -v error -count_frames -select_streams v:0 \
        -show_entries stream=codec_name,width,height,pix_fmt,nb_read_frames -of csv=p=0 "$work/$name")
    want="$codec,${size%x*},${size#*x},$format,24"
    [ "$got" = "$want" ] || fail "$name: ffprobe says $got, not $want"
done
rate=$(ffprobe -v error -show_entries stream=r_frame_rate -of csv=p=0 "$work/boxed.mp4")
[ "$rate" = "25/1" ] || fail "boxed.mp4 at $rate frames/s, not 25/1"
rate=$(ffprobe -v error -show_entries stream=r_frame_rate -of csv=p=0 "$work/turn.mp4")
[ "$rate" = "70/1" ] || fail "turn.mp4 at $rate frames/s, not the viewer's 70/1"

# The first frame: exact when lossless, a mean difference under 1% of the
# range when not.
for name in exact.mp4 exact.webm exact-av1.webm turn.mp4 turn.webm av1.webm; do
    ffmpeg -v error -i "$work/$name" -frames:v 1 -pix_fmt rgb24 "$work/$name.png" || fail "$name does not decode"
    differing=$(compare -metric AE "$work/first.png" "$work/$name.png" null: 2>&1)
    mean=$(compare -metric MAE "$work/first.png" "$work/$name.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/')
    case $name in
    exact.*) [ "$differing" = 0 ] || fail "$name: $differing pixels differ from --png" ;;
    *) awk -v m="$mean" 'BEGIN { exit !(m < 0.01) }' || fail "$name: mean difference $mean of the range" ;;
    esac
done
# The whole-number scale of --size, centred: the frame twice over, black around.
ffmpeg -v error -i "$work/boxed.mp4" -frames:v 1 -pix_fmt rgb24 "$work/boxed.png" || fail "boxed.mp4 does not decode"
convert "$work/boxed.png" -crop 640x400+30+27 +repage "$work/boxed-inner.png" || fail "cannot crop"
mean=$(compare -metric MAE "$work/first.png" "$work/boxed-inner.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/')
awk -v m="$mean" 'BEGIN { exit !(m < 0.01) }' || fail "boxed.mp4: not the frame at scale 2 in the middle ($mean)"

# Animated WebP: lossless (VP8L) by default, lossy with --quality.
"$render" "${view[@]}" "${turn[@]}" --scale 2 --video "$work/turn.webp" || fail "turn.webp failed"
"$render" "${view[@]}" "${turn[@]}" --quality 70 --video "$work/lossy.webp" || fail "lossy.webp failed"
[ "$(identify "$work/turn.webp" | wc -l)" = 24 ] || fail "turn.webp: not 24 frames"
identify -format '%W %H\n' "$work/turn.webp" | head -1 | grep -qx '640 400' || fail "turn.webp: not 640 x 400"
grep -q VP8L "$work/turn.webp" || fail "turn.webp is not lossless"
grep -q 'VP8 ' "$work/lossy.webp" || fail "lossy.webp is not lossy"
convert "$work/turn.webp[0]" "$work/webp.png" || fail "turn.webp does not decode"
[ "$(compare -metric AE "$work/first.png" "$work/webp.png" null: 2>&1)" = 0 ] || fail "turn.webp: frame 0 is not --png"

# Refusals: one line, status 1 (a name) or 2 (an option), no file.
refusals=(
    "1|clip.avi|unknown extension .avi"
    "1|clip|no extension"
    "2|clip.mp4 --crf 52|--crf is 0 to 51"
    "2|clip.webp --crf 10|a .webp takes --quality"
    "2|clip.mp4 --codec av1|--codec is for .webm"
    "2|clip.mp4 --size 300x300|smaller than the frame (320x200)"
    "2|clip.webm --size 500x500 --detail 2|smaller than the frame (640x400)"
    "2|clip.webp --size 9000x100|too large for a video"
)
for r in "${refusals[@]}"; do
    IFS='|' read -r want args words <<<"$r"
    read -r -a list <<<"$args"
    list[0]="$work/${list[0]}"
    "$render" "${view[@]}" "${turn[@]}" --video "${list[@]}" >/dev/null 2>"$work/err"
    status=$?
    [ "$status" = "$want" ] || fail "--video $args: status $status, not $want"
    if [ "$(wc -l <"$work/err")" != 1 ] || ! grep -qF -- "$words" "$work/err"; then
        fail "--video $args: $(cat "$work/err")"
    fi
    [ -e "${list[0]}" ] && fail "--video $args left a file"
done

# Ctrl-C during a long clip: status 130, the old file as it was, nothing hidden left.
mkdir "$work/stop" && echo "the old clip" >"$work/stop/long.mp4"
"$render" "${view[@]}" --turntable 100000 --spin 1,2,0 --scale 4 --video "$work/stop/long.mp4" 2>"$work/err" &
pid=$!
sleep 1
kill -INT "$pid"
wait "$pid"
status=$?
[ "$status" = 130 ] || fail "interrupted: status $status, not 130"
[ "$(cat "$work/stop/long.mp4")" = "the old clip" ] || fail "interrupted: the old file was changed"
[ "$(ls -A "$work/stop")" = long.mp4 ] || fail "interrupted: left $(ls -A "$work/stop")"
echo "ok"
