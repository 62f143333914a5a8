# Shared by the window end-to-end scripts (sourced, not a test itself): a
# scratch folder, an Xvfb of its own on a free display, the viewer's window,
# and a clean-up that always runs. Needs $work set by e2e_begin first.

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "skipped: $*"; exit 77; }

xvfb_pid=""
viewer_pid=""

e2e_cleanup() {
    if [ -n "$viewer_pid" ] && kill "$viewer_pid" 2>/dev/null; then
        for _ in $(seq 20); do kill -0 "$viewer_pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$viewer_pid" 2>/dev/null
    fi
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}

e2e_begin() {
    work=$(mktemp -d)
    trap e2e_cleanup EXIT
    trap 'exit 1' INT TERM HUP
    # A sanitizer build: X11 keeps a block that LeakSanitizer reports after
    # SDL has unloaded the library (no name to suppress it by); leaks of our
    # own code are the unit tests' business.
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
}

# start_xvfb WxHxD: Xvfb picks a free display itself and writes its number
# when it is ready; DISPLAY is set to it.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb gave no display number"
    DISPLAY=":$(head -n 1 "$work/display")"
    export DISPLAY
}

# wait_for_window: sets $window to the viewer's window (by its class: the
# title changes with the mode and rate) once it is shown, and focuses it;
# fails after 20 s. A window that is gone by the time it is focused (SDL
# may replace the first one it makes) is searched for again.
wait_for_window() {
    window=""
    for _ in $(seq 200); do
        window=$(xdotool search --onlyvisible --class '^veltrix$' 2>/dev/null | head -n 1)
        [ -n "$window" ] && xdotool windowfocus --sync "$window" 2>/dev/null && return 0
        kill -0 "$viewer_pid" 2>/dev/null || fail "viewer ended early: $(cat "$work/out" "$work/err")"
        sleep 0.1
    done
    fail "no Veltrix window to focus within 20 s"
}

# begin_window_test BUILD_DIR SOURCE_DIR SCREEN [TOOL...]: the set-up of the
# scripts that hold the window's picture against veltrix-render's: $viewer,
# $render, $torus and $map; a skip when Xvfb, xdotool, ImageMagick or a
# TOOL is missing; the session on an Xvfb screen SCREEN (WxHxD); and
# $work/shots as the current folder, where F12 writes.
# shellcheck disable=SC2034  # $torus and $map are for the sourcing script
begin_window_test() {
    build_dir=$(cd "${1:?BUILD_DIR}" && pwd) || exit 1
    source_dir=$(cd "${2:?SOURCE_DIR}" && pwd) || exit 1
    local screen=${3:?SCREEN} tool
    shift 3
    viewer="$build_dir/veltrix"
    render="$build_dir/veltrix-render"
    torus="$source_dir/assets/torus.plg"
    map="$source_dir/assets/env09.gif"
    { [ -x "$viewer" ] && [ -x "$render" ]; } || fail "no viewer or veltrix-render in $build_dir"
    for tool in Xvfb xdotool convert compare "$@"; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool not found (package $(package_of "$tool"))"
    done
    e2e_begin
    start_xvfb "$screen"
    { mkdir "$work/shots" && cd "$work/shots"; } || fail "cannot make the screenshot directory"
}

# package_of TOOL: the Debian package that has TOOL.
package_of() {
    case $1 in
        Xvfb) echo xvfb ;;
        xprop | xwininfo) echo x11-utils ;;
        xwd) echo x11-apps ;;
        convert | compare) echo imagemagick ;;
        *) echo "$1" ;;
    esac
}
