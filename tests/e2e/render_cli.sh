#!/usr/bin/env bash
# veltrix-render's turntable on a terminal: a progress bar on standard error
# that ends at 100%, and the same GIF as without a terminal.
# Usage: render_cli.sh BUILD_DIR SOURCE_DIR (exit 77: skipped)
set -u

build_dir=$(cd "${1:?BUILD_DIR}" && pwd)
source_dir=$(cd "${2:?SOURCE_DIR}" && pwd)
render="$build_dir/veltrix-render"

fail() { echo "FAIL: $*" >&2; exit 1; }

[ -x "$render" ] || fail "no veltrix-render at $render"
command -v script >/dev/null || { echo "skipped: no script(1) to give a terminal"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$source_dir/assets" || fail "cannot enter assets"

args=(torus env09 --keys 6 --angles "50,0,20" --turntable 30 --spin "3,6,3" --jobs 3)
"$render" "${args[@]}" --gif "$work/plain.gif" 2>"$work/plain.err" || fail "plain run failed"
[ -s "$work/plain.err" ] && fail "output on standard error without a terminal: $(cat "$work/plain.err")"

# script(1) runs the tool on a pseudo-terminal; its transcript is the tty output.
script -qec "'$render' ${args[*]} --gif '$work/tty.gif'" "$work/tty.log" >/dev/null </dev/null ||
    fail "run on a terminal failed: $(cat "$work/tty.log")"
grep -q 'veltrix-render: \[#*\] 100%' "$work/tty.log" || fail "no finished progress bar: $(cat -v "$work/tty.log")"
grep -q '\[\.\.\.' "$work/tty.log" || fail "the bar did not start empty: $(cat -v "$work/tty.log")"
cmp -s "$work/plain.gif" "$work/tty.gif" || fail "the GIF differs on a terminal"
echo "ok"
