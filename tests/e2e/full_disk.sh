#!/usr/bin/env bash
# Outputs on a full disk (a 64 KiB tmpfs): every output fails with status 1
# and one line naming its file, the old file under that name stays as it
# was, and no temporary file is left; with a little room left a file cut
# half-way is no better. Standard output on /dev/full fails as well.
# Needs a mount of its own (root, or a user namespace); else skipped.
# Usage: full_disk.sh BUILD_DIR SOURCE_DIR (exit 77: skipped)
set -u

build_dir=$(cd "${1:?BUILD_DIR}" && pwd)
source_dir=$(cd "${2:?SOURCE_DIR}" && pwd)
render="$build_dir/veltrix-render"
convert="$build_dir/veltrix-convert"

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "skipped: $*"; exit 77; }

for tool in "$render" "$convert"; do [ -x "$tool" ] || fail "no $tool"; done

# A mount namespace of our own, so the tmpfs goes with the script.
if [ -z "${VELTRIX_FULL_DISK_NS:-}" ]; then
    export VELTRIX_FULL_DISK_NS=1
    if unshare -m true 2>/dev/null; then exec unshare -m bash "$0" "$@"; fi
    if unshare -rm true 2>/dev/null; then exec unshare -rm bash "$0" "$@"; fi
    skip "no mount namespace (needs root or user namespaces) for a small tmpfs"
fi

work=$(mktemp -d)
trap 'umount "$work/disk" 2>/dev/null; rm -rf "$work"' EXIT
disk="$work/disk"
mkdir "$disk" || fail "cannot make $disk"
mount -t tmpfs -o size=64k tmpfs "$disk" 2>/dev/null || skip "cannot mount a tmpfs"
cd "$source_dir/assets" || fail "cannot enter assets"

# name | tool | arguments ($D: the disk) | big: more than 8 KiB
cases=(
    "out.png|$render|torus env09 --keys 6 --png \$D/out.png --scale 4|big"
    "out.gif|$render|torus env09 --keys 6 --turntable 20 --gif \$D/out.gif --jobs 2|big"
    "one.gif|$render|torus env09 --keys 6 --turntable 20 --gif \$D/one.gif --jobs 1|big"
    "out.raw|$render|torus env09 --raw \$D/out.raw|big"
    "out.dac|$render|torus env09 --dac \$D/out.dac|small"
    "f0.png|$render|torus env09 --keys 6 --turntable 3 --png-frames \$D/f%d.png --scale 4|big"
    "out.mp4|$render|torus env09 --keys 6 --turntable 20 --spin 3,5,0 --scale 4 --video \$D/out.mp4|big"
    "out.webp|$render|torus env09 --keys 6 --turntable 20 --spin 3,5,0 --scale 4 --video \$D/out.webp|big"
    "model.txt|$render|torus env09 --dump-model \$D/model.txt|big"
    "out.plg|$convert|torus.plg \$D/out.plg|big"
    "map.gif|$convert|env09.gif \$D/map.gif|small"
)

# Old files first, then the disk filled a page at a time.
for c in "${cases[@]}"; do
    IFS='|' read -r name _ _ _ <<<"$c"
    echo "the old $name" >"$disk/$name" || fail "cannot write the old $name"
done
i=0
while head -c 4096 /dev/zero >"$disk/filler$i" 2>/dev/null; do i=$((i + 1)); done
rm -f "$disk/filler$i"
while head -c 1 /dev/zero >>"$disk/filler0" 2>/dev/null; do :; done

# The disk's listing but for the fillers: old files only, nothing hidden.
listing() { find "$disk" -mindepth 1 -maxdepth 1 ! -name 'filler*' -printf '%f\n' | sort | tr '\n' ' '; }
expected=$(listing)

check() {  # room: "none" or "8 KiB"
    local room=$1 c name tool args size status words
    for c in "${cases[@]}"; do
        IFS='|' read -r name tool args size <<<"$c"
        [ "$room" = none ] || [ "$size" = big ] || continue
        read -r -a words <<<"${args//\$D/$disk}"
        "$tool" "${words[@]}" >/dev/null 2>"$work/err" </dev/null
        status=$?
        [ "$status" = 1 ] || fail "$name with $room free: status $status, not 1"
        [ "$(wc -l <"$work/err")" = 1 ] || fail "$name with $room free: not one line: $(cat "$work/err")"
        grep -q "$disk/$name: No space left on device" "$work/err" ||
            fail "$name with $room free: the message does not name the file: $(cat "$work/err")"
        [ "$(cat "$disk/$name")" = "the old $name" ] || fail "$name with $room free: the old file was changed"
        [ "$(listing)" = "$expected" ] || fail "$name with $room free: left $(listing), not $expected"
    done
}
check none
rm -f "$disk/filler1" "$disk/filler2"
check "8 KiB"

# Standard output that takes no byte.
for option in --png --raw --dac; do
    "$render" torus env09 "$option" - >/dev/full 2>"$work/err" </dev/null
    status=$?
    [ "$status" = 1 ] || fail "$option - on /dev/full: status $status, not 1"
    grep -q "cannot write standard output: No space left on device" "$work/err" ||
        fail "$option - on /dev/full: $(cat "$work/err")"
done
echo "ok"
