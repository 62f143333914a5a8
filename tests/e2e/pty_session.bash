# Shared by the terminal-view end-to-end scripts (sourced, not a test
# itself): the failure and skip exits, a scratch folder and a clean-up that
# ends the pseudo-terminal's script process. Needs $viewer set first.

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "skipped: $*"; exit 77; }

[ -x "${viewer:?set viewer before sourcing pty_session.bash}" ] || fail "no viewer at $viewer"
command -v script >/dev/null 2>&1 || skip "script (util-linux) not found"

work=$(mktemp -d)
script_pid=""
cleanup() {
    exec 3>&- 2>/dev/null
    [ -n "$script_pid" ] && kill "$script_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
