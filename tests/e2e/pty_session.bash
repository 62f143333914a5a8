# Shared by the terminal-view end-to-end scripts (sourced, not a test
# itself): the failure and skip exits, a scratch folder and a clean-up that
# ends the pseudo-terminal's script process, the start of a viewer in a
# pseudo-terminal and the wait for its output. Needs $viewer set first.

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

# Starts the viewer on the torus in a 24 x 80 pseudo-terminal that says it
# has 24-bit colour, in $work with the assets copied there (from
# $source_dir); its keys go in on descriptor 3, its screen to $work/out. The
# arguments follow the object and the map. After the viewer, its status and
# the terminal's modes, to see that they came back.
start_view() {
    cp "${source_dir:?}/assets/torus.plg" "$source_dir/assets/env09.gif" "$work/" || fail "cannot copy the assets"
    mkfifo "$work/keys" || fail "mkfifo"
    cd "$work" || fail "cannot enter $work"
    env -u DISPLAY -u WAYLAND_DISPLAY COLORTERM=truecolor script -qfec \
        "stty rows 24 cols 80 && '$viewer' torus.plg env09.gif $*; echo \"status=\$?\"; stty -a" \
        /dev/null <"$work/keys" >"$work/out" 2>"$work/err" &
    script_pid=$!
    exec 3>"$work/keys"
}

# Waits until the output holds the fixed string $1 ($2 names it).
wait_for() {
    for _ in $(seq 300); do
        grep -qaF -- "$1" "$work/out" && return 0
        kill -0 "$script_pid" 2>/dev/null || fail "ended while waiting for '$2': $(tr -d '\033' <"$work/out" | tail -c 600)"
        sleep 0.1
    done
    fail "no '$2' within 30 s"
}
