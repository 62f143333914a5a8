#!/usr/bin/env bash
# The terminal view's colours and its message line, end to end in a
# pseudo-terminal (util-linux script), which answers no question: without
# COLORTERM the picture comes in the 256-colour palette (38;5;N and 48;5;N)
# and the line under it says how to get full colour; with
# COLORTERM=truecolor in 24-bit colour, and nothing is asked. A DISPLAY with
# no server behind it is named on the line. Every frame is one synchronized
# update. A key typed while the terminal is asked still counts.
# Usage: terminal_colours.sh BUILD_DIR SOURCE_DIR (exit 77: skipped)
set -u

build_dir=$(cd "${1:?BUILD_DIR}" && pwd)
source_dir=$(cd "${2:?SOURCE_DIR}" && pwd)
viewer="$build_dir/veltrix"

# shellcheck source=pty_session.bash
. "$(dirname "$0")/pty_session.bash"

half_block=$'\342\226\200'
colour_note='256 colours: set COLORTERM=truecolor for full colour'

# Runs the viewer in a pseudo-terminal of 80 x 24 with the environment
# changes given (env arguments), then `--` and the viewer's own options: a
# key (nothing waits: both files are named) with F12 right behind it, the first frame, Esc.
# Leaves its output in $work/NAME/out (as cat -v shows it in $out).
run() {
    local name=$1
    shift
    local env_args=()
    while [ "$1" != "--" ]; do env_args+=("$1"); shift; done
    shift
    local dir="$work/$name"
    { mkdir "$dir" && cp "$source_dir/assets/torus.plg" "$source_dir/assets/env09.gif" "$dir/"; } || fail "$name: set-up"
    mkfifo "$dir/keys" || fail "mkfifo"
    (cd "$dir" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u COLORTERM "${env_args[@]}" script -qfec \
        "stty rows 24 cols 80 && '$viewer' $* torus.plg env09.gif; echo \"status=\$?\"" \
        /dev/null <"$dir/keys" >"$dir/out" 2>"$dir/err") &
    script_pid=$!
    exec 3>"$dir/keys"
    wait_for "$dir" "Loading Done!"
    # F12 comes while the terminal may be asked about its colours.
    printf 'k\033[24~' >&3
    wait_for "$dir" "$half_block"
    for _ in $(seq 100); do [ -f "$dir/veltrix-0001.png" ] && break; sleep 0.1; done
    [ -f "$dir/veltrix-0001.png" ] || fail "$name: the F12 typed at the start was lost"
    printf '\033' >&3
    wait_for "$dir" "status="
    exec 3>&-
    wait "$script_pid"
    script_pid=""
    grep -qa "status=0" "$dir/out" || fail "$name: exit status: $(grep -a status= "$dir/out")"
    [ -s "$dir/err" ] && fail "$name: unexpected standard error: $(cat "$dir/err")"
    out=$(cat -v "$dir/out")
    check_updates "$name"
}

# Waits until $1/out holds the fixed string $2.
wait_for() {
    for _ in $(seq 300); do
        grep -qaF -- "$2" "$1/out" && return 0
        kill -0 "$script_pid" 2>/dev/null || fail "ended while waiting for '$2': $(tr -d '\033' <"$1/out" | tail -c 600)"
        sleep 0.1
    done
    fail "no '$2' within 30 s"
}

# Every half block, and the line under the picture, inside a synchronized
# update, and the updates not nested.
check_updates() {
    local rest=$out before inside updates=0
    while [[ $rest == *'^[[?2026h'* ]]; do
        before=${rest%%'^[[?2026h'*}
        [[ $before == *'M-bM-^VM-^@'* ]] && fail "$1: a half block outside a synchronized update"
        rest=${rest#*'^[[?2026h'}
        [[ $rest == *'^[[?2026l'* ]] || fail "$1: a synchronized update not ended"
        inside=${rest%%'^[[?2026l'*}
        [[ $inside == *'^[[?2026h'* ]] && fail "$1: nested synchronized updates"
        rest=${rest#*'^[[?2026l'}
        updates=$((updates + 1))
    done
    [ "$updates" -gt 0 ] || fail "$1: no synchronized update"
    [[ $rest == *'M-bM-^VM-^@'* ]] && fail "$1: a half block after the last synchronized update"
    return 0
}

has() { [[ $out == *"$1"* ]]; }
# The colour question as cat -v shows it (the $ is part of it).
# shellcheck disable=SC2016
asked='^[P$qm'

# No COLORTERM, and a terminal that does not answer: 256 colours.
run palette --
has "$asked" || fail "palette: the terminal was not asked about its colours"
{ has '^[[38;5;' && has '^[[48;5;'; } || fail "palette: no 256-colour escapes"
has '^[[38;2;' || has '^[[48;2;' && fail "palette: 24-bit colours without COLORTERM"
has "$colour_note" || fail "palette: no '$colour_note' on the message line"
has 'no window' && fail "palette: a window was not asked for"

# COLORTERM=truecolor: 24-bit colour, no question, no word about colours.
run truecolor COLORTERM=truecolor --
{ has '^[[38;2;' && has '^[[48;2;'; } || fail "truecolor: no 24-bit colours"
has '^[[38;5;' || has '^[[48;5;' && fail "truecolor: 256-colour escapes"
has '256 colours' && fail "truecolor: the 256-colour note"
has "$asked" && fail "truecolor: the terminal was asked though COLORTERM said"

# A DISPLAY that cannot be opened: said on the line, and again after the end.
if [ -e /tmp/.X11-unix/X77 ]; then
    echo "note: display :77 exists here; its message is not checked"
else
    run display COLORTERM=truecolor DISPLAY=:77 --
    has '^[[38;2;' || fail "display: no 24-bit colours"
    has 'no window: cannot open display :77^M' || has 'no window: cannot open display :77^[' ||
        fail "display: no 'no window: cannot open display :77' alone on the message line"
    [[ ${out##*'^[[?1049l'} == *'no window: cannot open display :77'* ]] ||
        fail "display: the message not repeated after the end"

    run display_palette DISPLAY=:77 --
    has '^[[38;5;' || fail "display_palette: no 256-colour escapes"
    has 'no window: cannot open display :77; 256 colours: set COLORTERM=truecolor' ||
        fail "display_palette: no message naming both"
fi

# --colors decides over COLORTERM and asks nothing.
run forced_palette COLORTERM=truecolor -- --colors 256
has '^[[38;5;' || fail "--colors 256: no 256-colour escapes"
has '^[[38;2;' && fail "--colors 256: 24-bit colours"
has '256 colours' && fail "--colors 256: the note (it was asked for)"
run forced_truecolor -- --colors truecolor
has '^[[38;2;' || fail "--colors truecolor: no 24-bit colours"
has '^[[38;5;' && fail "--colors truecolor: 256-colour escapes"
has "$asked" && fail "--colors truecolor: the terminal was asked"

echo "ok: 256 colours without COLORTERM (with the note), 24-bit with it, the display named, synchronized updates"
exit 0
