#!/usr/bin/env bash
# A session in the terminal view recorded and ended with Ctrl-C: the
# recording is written whole, the terminal given back, the viewer ends as
# the signal ends it, and each F12 screenshot equals the replay's frame of
# its number.
# Usage: terminal_record.sh BUILD_DIR SOURCE_DIR (exit 77: skipped)
set -u

build_dir=$(cd "${1:?BUILD_DIR}" && pwd)
source_dir=$(cd "${2:?SOURCE_DIR}" && pwd)
viewer="$build_dir/veltrix"
render="$build_dir/veltrix-render"

# shellcheck source=pty_session.bash
. "$(dirname "$0")/pty_session.bash"

[ -x "$render" ] || fail "no veltrix-render in $build_dir"
start_view --record session.rec

# shot N: F12, then veltrix-000N.png.
shot() {
    printf '\033[24~' >&3
    for _ in $(seq 100); do [ -f "veltrix-000$1.png" ] && return 0; sleep 0.1; done
    fail "F12 wrote no veltrix-000$1.png"
}

wait_for $'\342\226\200' "half blocks"
printf '6' >&3
wait_for "phong shading" "the Phong title"
shot 1
printf 'qqw7' >&3
wait_for "environment mapping" "the mapping title"
shot 2
printf '\003' >&3  # Ctrl-C
wait_for "status=" "the viewer's end"
for _ in $(seq 50); do kill -0 "$script_pid" 2>/dev/null || break; sleep 0.1; done
script_pid=""

grep -qa "status=130" "$work/out" || fail "after Ctrl-C: $(grep -a status= "$work/out"), not 130"
modes=$(sed -n '/status=/,$p' "$work/out")
for mode in icanon echo; do
    printf '%s' "$modes" | grep -qE "(^|[^-])\\b$mode\\b" || fail "terminal mode $mode not restored: $modes"
done
[ "$(tail -n 1 session.rec | cut -d' ' -f2)" = end ] || fail "the recording has no end: $(tail -n 3 session.rec)"
f12=$(awk '$2 == "key" && $3 == "F12" { print $1 }' session.rec)
k=0
for n in $f12; do
    k=$((k + 1))
    "$render" --replay session.rec --frame "$n" --png replayed.png || fail "veltrix-render --replay"
    cmp -s "veltrix-000$k.png" replayed.png || fail "screenshot $k is not the replay's frame $n"
done
[ "$k" = 2 ] || fail "the recording has $k F12 presses, not 2: $(cat session.rec)"
echo "ok: the terminal view's session, ended by Ctrl-C, recorded whole; screenshots at frames $(echo "$f12" | tr '\n' ' ')equal the replay's"
exit 0
