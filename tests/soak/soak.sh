#!/usr/bin/env bash
# Soak: the viewer's window under Xvfb for a long while with random keys,
# mouse drags, wheel turns and window resizes, then Esc. Fails on an exit
# status other than 0, on resident memory at the end more than 1 MB above
# that at the early mark (plain build only), and on any sanitizer report
# (sanitizer build). Not part of `make test`: `make soak` runs it.
# Usage: soak.sh BUILD_DIR [SANITIZER_BUILD_DIR]
# Environment: SOAK_SECONDS (600) for BUILD_DIR, SOAK_ASAN_SECONDS (300) for
# the sanitizer build, SOAK_SEED (random, printed) to repeat a run's input.
set -u

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
soak_seconds=${SOAK_SECONDS:-600}
asan_seconds=${SOAK_ASAN_SECONDS:-300}
# Park-Miller needs a state in 1 .. 2^31-2.
seed=${SOAK_SEED:-$(( $(date +%s%N) % 2147483646 + 1 ))}

case "$soak_seconds$asan_seconds$seed" in *[!0-9]*) echo "soak: SOAK_SECONDS, SOAK_ASAN_SECONDS and SOAK_SEED are whole numbers" >&2; exit 2;; esac
{ [ "$seed" -ge 1 ] && [ "$seed" -le 2147483646 ]; } || { echo "soak: SOAK_SEED must be 1 to 2147483646" >&2; exit 2; }
{ [ $# -ge 1 ] && [ $# -le 2 ]; } || { echo "usage: soak.sh BUILD_DIR [SANITIZER_BUILD_DIR]" >&2; exit 2; }

# The generator is our own (not $RANDOM) so that a seed gives the same
# input on any bash; R is set without a subshell, which would lose the state.
rng=1
rnd() {
    rng=$(( rng * 48271 % 2147483647 ))
    R=$(( rng % $1 ))
}

# soak_one BUILD_DIR SECONDS sanitizer|plain: one run, in a subshell so that
# its Xvfb, scratch folder and clean-up are its own.
soak_one() (
    build_dir=$(cd "$1" && pwd) || exit 1
    seconds=$2
    kind=$3
    viewer="$build_dir/veltrix"

    # shellcheck source-path=SCRIPTDIR source=../e2e/x11_session.bash
    . "$source_dir/tests/e2e/x11_session.bash"
    tag="soak ($kind, $build_dir)"
    # The seed on every failure, so that the run can be repeated.
    fail() { echo "FAIL: $tag, seed $seed: $*" >&2; exit 1; }

    [ -x "$viewer" ] || fail "no viewer at $viewer"
    for tool in Xvfb xdotool; do
        command -v "$tool" >/dev/null 2>&1 || fail "$tool not found (packages xvfb, xdotool)"
    done
    [ "$seconds" -ge 30 ] || fail "a run needs at least 30 s, not $seconds"

    e2e_begin
    if [ "$kind" = sanitizer ]; then
        # Stop at the first finding, into a file here; leaks are off for the
        # block X11 keeps (see x11_session.bash).
        export ASAN_OPTIONS="abort_on_error=1:halt_on_error=1:detect_leaks=0:log_path=$work/asan"
        export UBSAN_OPTIONS="abort_on_error=1:halt_on_error=1:print_stacktrace=1:log_path=$work/ubsan"
    fi

    # The screen is larger than the largest size asked for, so that full
    # screen is a size of its own.
    start_xvfb 1920x1200x24
    mkdir "$work/shots" || fail "cannot make the screenshot folder"
    cd "$work" || fail "cannot enter $work"

    rng=$seed
    started=$(date +%s)
    "$viewer" --screenshots "$work/shots" "$source_dir/assets/torus.plg" "$source_dir/assets/env09.gif" \
        </dev/null >"$work/out" 2>"$work/err" &
    viewer_pid=$!
    wait_for_window

    # Anything the sanitizers wrote, and the end of standard error.
    report() {
        local f
        for f in "$work"/asan* "$work"/ubsan*; do
            [ -f "$f" ] || continue
            echo "--- $(basename "$f")"
            cat "$f"
        done
        [ -s "$work/err" ] && { echo "--- standard error"; tail -n 40 "$work/err"; }
        return 0
    }
    # A viewer that is gone: its status and reports.
    check_alive() {
        kill -0 "$viewer_pid" 2>/dev/null && return 0
        wait "$viewer_pid"
        local status=$?
        viewer_pid=""
        report >&2
        fail "the viewer ended by itself after $(( $(date +%s) - started )) s with status $status"
    }

    keys=0 key_h=0 key_f11=0 key_f12=0 drags=0 wheel_turns=0 notches=0 resizes=0 xdo_failures=0
    help=0 full=0
    table=(1 2 3 4 5 6 7 8 9 0 q a w s e d x plus minus o p)

    xdo() { xdotool "$@" >/dev/null 2>&1 || xdo_failures=$((xdo_failures + 1)); }
    # Without a window manager, focus can go when full screen remaps the
    # window; the keys need it.
    refocus() { timeout 5 xdotool windowfocus --sync "$window" >/dev/null 2>&1 || xdo_failures=$((xdo_failures + 1)); }

    send_key() {
        keys=$((keys + 1))
        xdo key "$1"
    }

    one_action() {
        rnd 1000
        if [ "$R" -lt 3 ]; then  # about one in 35 s at this pace: few screenshots
            key_f12=$((key_f12 + 1)); send_key F12
        elif [ "$R" -lt 8 ]; then
            key_h=$((key_h + 1)); help=$((1 - help)); send_key h
        elif [ "$R" -lt 12 ]; then
            key_f11=$((key_f11 + 1)); full=$((1 - full)); send_key F11
            sleep 0.3
            refocus
        elif [ "$R" -lt 620 ]; then
            rnd ${#table[@]}
            local k=${table[$R]}
            rnd 4
            # Letters in either case.
            [ "$R" = 0 ] && [ "${#k}" = 1 ] && k=${k^^}
            send_key "$k"
        elif [ "$R" -lt 780 ]; then
            # A drag: press inside the smallest window's area, move in a few
            # steps, release.
            local x y steps cmd=()
            rnd 190; x=$((R + 5))
            rnd 140; y=$((R + 5))
            cmd=(mousemove --window "$window" "$x" "$y" mousedown 1)
            rnd 8; steps=$((R + 1))
            for ((i = 0; i < steps; i++)); do
                rnd 81; local dx=$((R - 40))
                rnd 81; local dy=$((R - 40))
                cmd+=(mousemove_relative -- "$dx" "$dy" sleep 0.02)
            done
            cmd+=(mouseup 1)
            drags=$((drags + 1))
            xdo "${cmd[@]}"
        elif [ "$R" -lt 960 ]; then
            local button n
            rnd 2; button=$((R + 4))  # 4 up, 5 down
            rnd 4; n=$((R + 1))
            wheel_turns=$((wheel_turns + 1)); notches=$((notches + n))
            xdo mousemove --window "$window" 100 75 click --repeat "$n" --delay 15 "$button"
        else
            local width height
            rnd 1401; width=$((R + 200))
            rnd 1051; height=$((R + 150))
            resizes=$((resizes + 1))
            xdo windowsize "$window" "$width" "$height"
        fi
    }

    # The same state before each reading of the memory: windowed at its
    # first size, no message over the picture (it lasts 2 s), and the help
    # drawn once at that size and hidden: its lines stay cached at the size
    # they were last drawn at, megabytes at the largest.
    settle() {
        if [ "$full" = 1 ]; then
            key_f11=$((key_f11 + 1)); full=0; send_key F11
            sleep 0.3
            refocus
        fi
        timeout 5 xdotool windowsize --sync "$window" 960 720 >/dev/null 2>&1
        sleep 0.3
        key_h=$((key_h + 1)); help=$((1 - help)); send_key h
        if [ "$help" = 1 ]; then
            sleep 0.3
            key_h=$((key_h + 1)); help=0; send_key h
        fi
        sleep 3
        check_alive
    }
    # VmRSS, and its parts (heap and stacks, mapped files, the window's
    # shared memory) to tell a leak from pages of code first touched.
    rss() {
        read -r "$1" "$1_parts" < <(awk '/^(VmRSS|RssAnon|RssFile|RssShmem):/ { v[$1] = $2 }
            END { printf "%s anon %s, file %s, shmem %s\n", v["VmRSS:"], v["RssAnon:"], v["RssFile:"], v["RssShmem:"] }' \
            "/proc/$viewer_pid/status")
    }

    # Every kind of input once before the mark, so that what is set up on
    # first use (the PNG writer, the help's font at each size it takes,
    # full screen) is not counted as growth.
    warm_up() {
        key_f12=$((key_f12 + 1)); send_key F12
        key_h=$((key_h + 1)); send_key h
        local h
        for ((h = 150; h <= 1200; h += 30)); do
            resizes=$((resizes + 1))
            xdo windowsize "$window" $((h * 4 / 3)) "$h"
            sleep 0.05
        done
        key_h=$((key_h + 1)); send_key h
        key_f11=$((key_f11 + 1)); send_key F11
        sleep 0.3; refocus
        key_f11=$((key_f11 + 1)); send_key F11
        sleep 0.3; refocus
        check_alive
    }

    mark=$(( seconds / 10 > 20 ? seconds / 10 : 20 ))
    deadline=$((started + seconds))
    rss_mark="" rss_mark_parts="" rss_end="" rss_end_parts=""
    actions=0
    warm_up
    while :; do
        now=$(date +%s)
        [ $((now + 5)) -lt "$deadline" ] || break
        if [ -z "$rss_mark" ] && [ "$now" -ge $((started + mark)) ]; then
            settle
            rss rss_mark
            mark_at=$(( $(date +%s) - started ))
            continue
        fi
        one_action
        actions=$((actions + 1))
        [ $((actions % 100)) = 0 ] && refocus
        rnd 101
        printf -v pause '0.%03d' $((R + 20))  # 20 to 120 ms
        sleep "$pause"
        check_alive
    done
    settle
    rss rss_end
    end_at=$(( $(date +%s) - started ))

    # Esc quits; over the help it first hides it, so a second one may be needed.
    for _ in 1 2 3; do
        kill -0 "$viewer_pid" 2>/dev/null || break
        refocus
        xdo key Escape
        for _ in $(seq 20); do kill -0 "$viewer_pid" 2>/dev/null || break; sleep 0.1; done
    done
    # The sanitizer build takes a while to finish.
    for _ in $(seq 300); do kill -0 "$viewer_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$viewer_pid" 2>/dev/null && { report >&2; fail "the viewer is still running 30 s after Esc"; }
    wait "$viewer_pid"
    status=$?
    viewer_pid=""
    ran=$(( $(date +%s) - started ))

    shots=$(find "$work/shots" -name 'veltrix-*.png' | wc -l)
    named=$(grep -c 'veltrix-[0-9]*\.png$' "$work/out")
    growth=$((rss_end - rss_mark))

    echo "$tag: seed $seed"
    echo "  ran $ran s; sent $keys keys (h $key_h, F11 $key_f11, F12 $key_f12), $drags drags," \
        "$wheel_turns wheel turns ($notches notches), $resizes resizes; $xdo_failures xdotool failures"
    echo "  VmRSS at $mark_at s: $rss_mark kB ($rss_mark_parts)"
    echo "  VmRSS at $end_at s: $rss_end kB ($rss_end_parts): $( [ "$growth" -ge 0 ] && echo +)$growth kB"
    echo "  screenshots written: $shots (names printed: $named)"

    problems=()
    [ "$status" = 0 ] || problems+=("exit status $status")
    if [ "$kind" = sanitizer ]; then
        ls "$work"/asan* "$work"/ubsan* >/dev/null 2>&1 && problems+=("a sanitizer report")
    else
        # Under the sanitizers the quarantine of freed blocks fills over
        # the whole run, so only the plain build's memory is judged.
        [ "$growth" -le 1024 ] || problems+=("resident memory grew by $growth kB")
    fi
    [ "$shots" = "$key_f12" ] || problems+=("$key_f12 F12 presses wrote $shots screenshots")
    [ -s "$work/err" ] && problems+=("output on standard error")
    if [ ${#problems[@]} -gt 0 ]; then
        report >&2
        # Kept beside the build, the scratch folder goes.
        keep="$build_dir/soak-failure"
        rm -rf "$keep" && mkdir -p "$keep" && cp "$work"/out "$work"/err "$keep"/ 2>/dev/null
        cp "$work"/asan* "$work"/ubsan* "$keep"/ 2>/dev/null
        printf -v joined '%s; ' "${problems[@]}"
        fail "${joined%; } (output kept in $keep)"
    fi
    echo "  ok"
)

echo "soak: seed $seed (SOAK_SEED=$seed repeats the input)"
soak_one "$1" "$soak_seconds" plain || exit 1
if [ $# = 2 ]; then
    soak_one "$2" "$asan_seconds" sanitizer || exit 1
fi
exit 0
