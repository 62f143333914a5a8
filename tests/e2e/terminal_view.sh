#!/usr/bin/env bash
# The terminal view end to end, in a pseudo-terminal (util-linux script):
# no window system, so the picture comes in the terminal; keys from the
# terminal (mode keys, F12 as its escape sequence, a cursor key that must
# change nothing, a lone Esc); the terminal given back as it was; the
# screenshot's name repeated on the normal screen.
# Usage: terminal_view.sh BUILD_DIR SOURCE_DIR (exit 77: skipped)
set -u

build_dir=$(cd "${1:?BUILD_DIR}" && pwd)
source_dir=$(cd "${2:?SOURCE_DIR}" && pwd)
viewer="$build_dir/veltrix"

# shellcheck source=pty_session.bash
. "$(dirname "$0")/pty_session.bash"

# A terminal that says it has 24-bit colour (terminal_colours.sh: one that
# does not).
# shellcheck disable=SC2119 # nothing after the map
start_view


wait_for "Loading Done!" "Loading Done!"
printf 'k' >&3
wait_for $'\033[?1049h' "the alternate screen"
wait_for $'\342\226\200' "half blocks"
printf '6' >&3
# The terminal's title names the mode once the loop has taken the key.
wait_for "phong shading" "the Phong title"
printf '\033[24~' >&3
for _ in $(seq 100); do [ -f veltrix-0001.png ] && break; sleep 0.1; done
[ -f veltrix-0001.png ] || fail "F12 wrote no veltrix-0001.png"
# Turning, every frame differs: about 30 a second reach the terminal (each
# update begins with the synchronised-output mark).
printf 'qqq' >&3
sleep 0.5
updates() { grep -aoF $'\033[?2026h' "$work/out" | wc -l; }
before=$(updates)
sleep 2
after=$(updates)
tenths=$(( (after - before) * 10 / 2 ))
{ [ "$tenths" -ge 260 ] && [ "$tenths" -le 340 ]; } ||
    fail "the terminal view drew $((tenths / 10)).$((tenths % 10)) frames a second, not about 30"
# A cursor key, then a mode key: once its title shows, the cursor key has
# been read too.
printf '\033[A5' >&3
wait_for "gouraud shading" "the Gouraud title after the cursor key"
printf '\033' >&3
wait_for "status=" "the viewer's end"
for _ in $(seq 50); do kill -0 "$script_pid" 2>/dev/null || break; sleep 0.1; done
script_pid=""

grep -qa "status=0" "$work/out" || fail "exit status: $(grep -a status= "$work/out")"
[ -s "$work/err" ] && fail "unexpected standard error: $(cat "$work/err")"
# The picture in 24-bit colour, the end after the last frame: colours reset,
# cursor shown, alternate screen left; then the screenshot's name. (grep and
# the last bytes only: a glob over seconds of frames takes bash minutes.)
{ grep -qaF $'\033[38;2;' "$work/out" && grep -qaF $'\033[48;2;' "$work/out"; } || fail "no 24-bit colours in the output"
tail=$(tail -c 4000 "$work/out" | cat -v)
case "$tail" in
*'^[[0m'*'^[[?25h'*'^[[?1049l'*veltrix-0001.png*status=0*) ;;
*) fail "the terminal was not given back in order: $(printf '%s' "$tail" | tail -c 300)" ;;
esac
modes=$(sed -n '/status=/,$p' "$work/out")
for mode in icanon echo icrnl ixon; do
    printf '%s' "$modes" | grep -qE "(^|[^-])\\b$mode\\b" || fail "terminal mode $mode not restored: $modes"
done
[ ! -e veltrix-0002.png ] || fail "the cursor key took a screenshot"
file_head=$(head -c 8 veltrix-0001.png | od -An -tx1 | tr -d ' \n')
[ "$file_head" = 89504e470d0a1a0a ] || fail "veltrix-0001.png is not a PNG"
echo "ok: terminal view drawn at $((tenths / 10)).$((tenths % 10)) frames a second, F12 screenshot, lone Esc ends it, terminal restored"
exit 0
