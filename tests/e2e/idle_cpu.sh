#!/usr/bin/env bash
# What the viewer costs at its default pace: the torus in Phong shading in
# a window under Xvfb, watching its files (at most 20% of one core), and in
# the terminal view in a pseudo-terminal (at most 5%), one thread in each. The CPU time is the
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
    threads=$(find "/proc/$1/task" -mindepth 1 -maxdepth 1 | wc -l)
    echo "$3: ${share}% of one core, $threads thread(s)"
    [ "$share" -le "$2" ] || fail "$3: ${share}% of one core, more than $2%"
    [ "$threads" = 1 ] || fail "$3: $threads threads: $(cat /proc/"$1"/task/*/comm | sort | uniq -c | tr '\n' ' ')"
}

# The window.
start_xvfb 1024x768x24
printf 'k' >"$work/input"
# Watching the files costs nothing while they keep still.
"$viewer" --watch torus.plg env09.gif <"$work/input" >"$work/out" 2>"$work/err" &
viewer_pid=$!
wait_for_window
xdotool key --delay 50 6 || fail "xdotool key"
# Past the first second: the title shows Phong and a measured rate.
title=""
for _ in $(seq 100); do
    title=$(xdotool getwindowname "$window" 2>/dev/null)
    printf '%s' "$title" | grep -qE "phong shading — [1-9][0-9]* fps" && break
    sleep 0.1
done
printf '%s' "$title" | grep -qE "phong shading — [1-9][0-9]* fps" || fail "window: no Phong title with a rate within 10 s: '$title'"
check_cpu "$viewer_pid" 20 "window"
xdotool key Escape
wait "$viewer_pid"
viewer_pid=""

# The terminal view. The shell that script starts execs the viewer, so the
# viewer is script's own child.
mkfifo "$work/keys" || fail "mkfifo"
env -u DISPLAY -u WAYLAND_DISPLAY script -qfec "stty rows 40 cols 120 && exec '$viewer' torus.plg env09.gif" /dev/null \
    <"$work/keys" >"$work/term.out" 2>"$work/term.err" &
script_pid=$!
exec 3>"$work/keys"
# term_wait PATTERN WHAT: the terminal's output matches the extended
# regular expression within 30 s.
term_wait() {
    for _ in $(seq 300); do
        grep -qaE -- "$1" "$work/term.out" && return 0
        kill -0 "$script_pid" 2>/dev/null || fail "terminal view ended while waiting for $2"
        sleep 0.1
    done
    fail "terminal view: no $2 within 30 s"
}
term_wait "Loading Done!" "'Loading Done!'"
printf 'k' >&3
term_wait $'\342\226\200' "picture (half blocks)"
printf '6' >&3
# Past the first second: the terminal's title shows Phong and a measured rate.
term_wait "phong shading — [1-9][0-9]* fps" "Phong title with a rate"
pid=$(pgrep -P "$script_pid" | head -n 1)
[ -n "$pid" ] || fail "script $script_pid has no child process"
[ "$(readlink "/proc/$pid/exe")" = "$(readlink -f "$viewer")" ] ||
    fail "script's child $pid is $(readlink "/proc/$pid/exe"), not the viewer"
check_cpu "$pid" 5 "terminal view"
printf '\033' >&3
exec 3>&-
for _ in $(seq 50); do kill -0 "$script_pid" 2>/dev/null || break; sleep 0.1; done
kill "$script_pid" 2>/dev/null
echo "ok: window and terminal view within their share of a core, one thread each"
exit 0
