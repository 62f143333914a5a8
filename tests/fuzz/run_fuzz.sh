#!/usr/bin/env bash
# Runs every fuzz target for SECONDS, all at once, each on a scratch copy of
# its committed corpus (the committed corpus never grows by itself).
# Prints one line per target; exits non-zero on any finding or missing build.
# Usage: run_fuzz.sh BUILD_DIR SECONDS
# (The mesh_import seeds are written by make_mesh_seeds.sh BUILD_DIR.)
set -u

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR SECONDS" >&2
    exit 2
fi
build=$(cd "$1" 2>/dev/null && pwd) || { echo "fuzz: no build directory $1 (run make fuzz-build)" >&2; exit 1; }
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)

targets=(object_reader gif_reader renderer mesh_import plain_fast recording)
declare -A max_len=([object_reader]=8192 [gif_reader]=16384 [renderer]=4096 [mesh_import]=65536 [plain_fast]=2048 [recording]=4096)

for t in "${targets[@]}"; do
    if [ ! -x "$build/tests/fuzz/${t}_fuzz" ]; then
        echo "fuzz: $build/tests/fuzz/${t}_fuzz is missing: build it with make fuzz-build (clang, libclang-rt-14-dev)" >&2
        exit 1
    fi
done

work=$(mktemp -d /tmp/veltrix-fuzz.XXXXXX)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

for t in "${targets[@]}"; do
    mkdir -p "$work/$t/corpus"
    cp "$here/corpus/$t"/* "$work/$t/corpus/" 2>/dev/null
    dict=()
    [ -f "$here/$t.dict" ] && dict=(-dict="$here/$t.dict")
    (
        cd "$work/$t" &&
        "$build/tests/fuzz/${t}_fuzz" -max_total_time="$seconds" -max_len="${max_len[$t]}" -timeout=30 \
            -rss_limit_mb=3072 -print_final_stats=1 -artifact_prefix="$work/$t/" "${dict[@]}" corpus \
            >"$work/$t/log" 2>&1
        echo $? >"$work/$t/rc"
    ) &
done
wait

failed=0
for t in "${targets[@]}"; do
    rc=$(cat "$work/$t/rc" 2>/dev/null || echo 1)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t/log" | tail -n 1)
    seeds=$(find "$here/corpus/$t" -mindepth 1 -maxdepth 1 -name '[!.]*' | wc -l)
    grown=$(find "$work/$t/corpus" -mindepth 1 -maxdepth 1 -name '[!.]*' 2>/dev/null | wc -l)
    findings=$(find "$work/$t" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) \
        -printf '%f\n' 2>/dev/null | sort)
    if [ "$rc" = 0 ] && [ -z "$findings" ]; then
        echo "fuzz $t: ${runs:-0} runs in ${seconds} s, corpus $seeds -> $grown, no finding"
    else
        failed=1
        echo "fuzz $t: FINDING (exit $rc) after ${runs:-?} runs: ${findings:-see log} (kept in $work/$t)"
        grep -E '^(==[0-9]+==ERROR|SUMMARY|finding:|.*runtime error)' "$work/$t/log" | head -n 5 | sed 's/^/    /'
    fi
done

if [ "$failed" = 0 ]; then
    rm -rf "$work"
else
    echo "fuzz: logs and inputs in $work; replay one with: $build/tests/fuzz/TARGET_fuzz FILE" >&2
fi
exit "$failed"
