#!/usr/bin/env bash
# What the viewer costs at its default pace: the torus in Phong shading in
# a window under Xvfb (at most 20% of one core) and in the terminal view in
# a pseudo-terminal (at most 5%), one thread in each. The CPU time is the
# process's own (user + system, every thread), over three seconds of the
# running loop.
# Usage: idle_cpu.sh BUILD_DIR SOURCE_DIR (exit 77: skipped)
set -u

build_dir=$(cd "${1:?BUILD_DIR}" && pwd)
source_dir=$(cd "${2:?SOURCE_DIR}" && pwd)
viewer="$build_dir/veltrix"

# shellcheck source=x11_session.bash
. "$(dirname "$0")/x11_session.bash"

[ -x "$viewer" ] || fail "no viewer at $viewer"
for tool in Xvfb xdotool script; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool not found (packages xvfb, xdotool, util-linux)"
done
# A sanitizer build is several times slower than what users run.
case "$build_dir" in *asan*) skip "sanitizer build";; esac

e2e_begin
script_pid=""
trap '[ -n "$script_pid" ] && kill "$script_pid" 2>/dev/null; e2e_cleanup' EXIT
cp "$source_dir/assets/torus.plg" "$source_dir/assets/env09.gif" "$work/" || fail "cannot copy the assets"
cd "$work" || fail "cannot enter $work"

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# check_cpu PID LIMIT WHAT: the share of one core over 3 s, at most LIMIT %.
check_cpu() {
    local before after share threads
    before=$(ticks "$1") || fail "$3: the viewer is gone"
    sleep 3
    after=$(ticks "$1") || fail "$3: the viewer is gone"
    share=$(( (after - before) * 100 / (3 * $(getconf CLK_TCK)) ))
    threads=$(ls "/proc/$1/task" | wc -l)
    echo "$3: ${share}% of one core, $threads thread(s)"
    [ "$share" -le "$2" ] || fail "$3: ${share}% of one core, more than $2%"
    [ "$threads" = 1 ] || fail "$3: $threads threads: $(cat /proc/"$1"/task/*/comm | sort | uniq -c | tr '\n' ' ')"
}

# The window.
start_xvfb 1024x768x24
printf 'k' >"$work/input"
"$viewer" torus.plg env09.gif <"$work/input" >"$work/out" 2>"$work/err" &
viewer_pid=$!
wait_for_window
xdotool key --delay 50 6 || fail "xdotool key"
for _ in $(seq 50); do xdotool getwindowname "$window" | grep -q "phong" && break; sleep 0.1; done
sleep 1  # past the first second's rate
check_cpu "$viewer_pid" 20 "window"
xdotool key Escape
wait "$viewer_pid"
viewer_pid=""

# The terminal view.
mkfifo "$work/keys" || fail "mkfifo"
env -u DISPLAY -u WAYLAND_DISPLAY script -qfec "stty rows 40 cols 120 && '$viewer' torus.plg env09.gif" /dev/null \
    <"$work/keys" >"$work/term.out" 2>"$work/term.err" &
script_pid=$!
exec 3>"$work/keys"
for _ in $(seq 300); do grep -qaF "Press a key" "$work/term.out" && break; sleep 0.1; done
printf 'k' >&3
sleep 0.5
printf '6' >&3
sleep 1
pid=$(pgrep -P "$(pgrep -P "$script_pid" | head -n 1)" -f veltrix | head -n 1)
[ -n "$pid" ] || pid=$(pgrep -f "^$viewer torus.plg" | head -n 1)
[ -n "$pid" ] || fail "no terminal viewer process"
check_cpu "$pid" 5 "terminal view"
printf '\033' >&3
exec 3>&-
for _ in $(seq 50); do kill -0 "$script_pid" 2>/dev/null || break; sleep 0.1; done
kill "$script_pid" 2>/dev/null
echo "ok: window and terminal view within their share of a core, one thread each"
exit 0
