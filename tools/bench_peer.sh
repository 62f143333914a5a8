#!/bin/bash
# bench_peer.sh: frame rates of Veltrix beside the OSMesa (llvmpipe) peer,
# on one core and on all cores, written into docs/performance.md.
#
# Each round runs, sides in turn (the side that goes first alternates):
#   one core:  veltrix-bench's BM_Frame/<mode>/<mesh> cases in one process
#              (the large 200,000-triangle knot in flat and Phong only),
#              and the peer (LP_NUM_THREADS=0) once per nearest mode and mesh,
#              every process under taskset -c $CORE;
#   all cores: the same work, case by case, as one copy per allowed core,
#              each pinned to its own core, all at once; rates are summed.
# Rates are frames over wall time: 1 / real_time for Veltrix, the peer's own
# CLOCK_MONOTONIC fps. The table shows medians of wall time over the rounds.
#
# Each round then draws the larger frames (flat and Phong: the 2,000,000-
# triangle knot at detail 1, the 200,000-triangle knot and the torus at
# detail 6), one frame shared among threads, sides in turn:
#   one thread:  BM_Frame/<mode>/<mesh>/K<k> and the peer's --detail K with
#                LP_NUM_THREADS=0, both pinned to $CORE;
#   all threads: BM_Frame/<mode>/<mesh>/K<k>/T<n> (--threads n, n the
#                allowed cores) and the peer with its default thread count,
#                neither pinned (both may use every allowed core).
#
# Settings (environment or make variables):
#   ROUNDS=9            interleaved rounds
#   CORE=               the one core (default: the second allowed core)
#   PEER_DIR=<repo>/../shared/peers   the peer's sources and meshes
#   PEER_BUILD=/tmp/veltrix-peer      where build.sh puts osmesa_bench
#   MIN_TIME=0.3        seconds per Veltrix case (--benchmark_min_time)
#   PEER_SECONDS=0.3    seconds per peer run (frames sized from a trial run)
#   BUILD_DIR=<repo>/build   the Release tree
#   TABLE_FILE=<repo>/docs/performance.md  file holding the table markers
#   OUT=                raw outputs (default: a new /tmp/bench-peer.* folder)
#   PARTS="copies detail"  the tables to measure (copies: the first table,
#                       detail: the larger frames)
set -euo pipefail

die() { echo "bench-peer: $*" >&2; exit 1; }

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ROUNDS=${ROUNDS:-9}
PEER_DIR=${PEER_DIR:-$ROOT/../shared/peers}
PEER_BUILD=${PEER_BUILD:-/tmp/veltrix-peer}
MIN_TIME=${MIN_TIME:-0.3}
PEER_SECONDS=${PEER_SECONDS:-0.3}
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
TABLE_FILE=${TABLE_FILE:-$ROOT/docs/performance.md}
MESHES=(torus dense large)
# The large mesh is make_knot's knot, which veltrix-bench also draws; the
# peer reads it as a .plg written for the run.
LARGE_ARGS=(--segments 12500 --sides 8)
# The peer's .plg reader holds at most 2^20 faces: for the 2,000,000-
# triangle knot it draws the largest knot it can read, half the work.
HUGE_ARGS=(--segments 125000 --sides 8)
PEER_HUGE_ARGS=(--segments 65536 --sides 8)
PARTS=${PARTS:-copies detail}
# The larger frames: mesh/detail, each in flat and Phong.
DETAIL_RUNS=(huge/1 large/6 torus/6)
DETAIL_MODES=(flat phong)

[[ $ROUNDS =~ ^[1-9][0-9]*$ ]] || die "ROUNDS must be a positive integer, not '$ROUNDS'"
for part in $PARTS; do
    [[ $part == copies || $part == detail ]] || die "PARTS takes copies and detail, not '$part'"
done
[ -n "${PARTS// /}" ] || die "PARTS names no table (copies, detail)"
has_part() { [[ " $PARTS " == *" $1 "* ]]; }
command -v taskset >/dev/null || die "taskset not found (Debian package util-linux); it pins each run to a core"
command -v python3 >/dev/null || die "python3 not found; it computes the medians and writes the table"
command -v cmake >/dev/null || die "cmake not found (make deps installs it)"
[ -d "$PEER_DIR" ] || die "peer folder not found: $PEER_DIR (set PEER_DIR)"
PEER_DIR=$(cd "$PEER_DIR" && pwd)
[ -f "$PEER_DIR/build.sh" ] || die "no build.sh in the peer folder $PEER_DIR"
for mesh in torus dense; do
    [ -f "$PEER_DIR/$mesh.plg" ] || die "the peer's mesh is missing: $PEER_DIR/$mesh.plg"
    [ -f "$ROOT/assets/$mesh.plg" ] || die "our mesh is missing: $ROOT/assets/$mesh.plg"
done
for marker in ${PARTS/copies/table}; do
    marker=${marker/detail/detail table}
    if ! grep -q "^<!-- bench-peer $marker -->\$" "$TABLE_FILE" || ! grep -q "^<!-- /bench-peer $marker -->\$" "$TABLE_FILE"; then
        die "$TABLE_FILE lacks the <!-- bench-peer $marker --> and <!-- /bench-peer $marker --> lines"
    fi
done

# The cores this process may use, e.g. "0-3,6" -> 0 1 2 3 6.
CORES=()
affinity=$(taskset -cp $$ | sed 's/.*: *//')
IFS=, read -ra parts <<<"$affinity"
for p in "${parts[@]}"; do
    if [[ $p == *-* ]]; then mapfile -t -O ${#CORES[@]} CORES < <(seq "${p%-*}" "${p#*-}"); else CORES+=("$p"); fi
done
[ ${#CORES[@]} -gt 0 ] || die "cannot read this process's cores from taskset"
# Core 0 often takes the interrupts, so one core runs on the next one.
CORE=${CORE:-${CORES[1]:-${CORES[0]}}}
[[ " ${CORES[*]} " == *" $CORE "* ]] || die "CORE=$CORE is not among the allowed cores ($affinity)"

echo "# building the Release tree ($BUILD_DIR) and the peer ($PEER_BUILD)" >&2
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target veltrix-bench make_knot >/dev/null ||
    die "building veltrix-bench failed (cmake --build $BUILD_DIR --target veltrix-bench make_knot)"
PEER_BUILD=$PEER_BUILD "$PEER_DIR/build.sh" >&2 || die "building the peer failed ($PEER_DIR/build.sh)"
BENCH=$BUILD_DIR/veltrix-bench
PEER=$PEER_BUILD/osmesa_bench
[ -x "$BENCH" ] || die "no veltrix-bench at $BENCH"
[ -x "$PEER" ] || die "no peer at $PEER after $PEER_DIR/build.sh"

OUT=${OUT:-$(mktemp -d /tmp/bench-peer.XXXXXX)}
mkdir -p "$OUT"
"$BUILD_DIR/make_knot" "$OUT/large.plg" "${LARGE_ARGS[@]}" >/dev/null || die "make_knot could not write $OUT/large.plg"
if has_part detail; then
    "$BUILD_DIR/make_knot" "$OUT/huge.plg" "${PEER_HUGE_ARGS[@]}" >/dev/null ||
        die "make_knot could not write $OUT/huge.plg"
fi
# The peer's file of a mesh.
peer_mesh() { case $1 in large | huge) echo "$OUT/$1.plg" ;; *) echo "$PEER_DIR/$1.plg" ;; esac; }

# Our mode -> the peer's nearest mode. GL has no environment map here, so the
# texture modes stand in for ours.
peer_mode() {
    case $1 in
        dots) echo dots ;;
        wireframe) echo wire ;;
        smooth-wireframe) echo aawire ;;
        flat | gouraud | phong | texture) echo "$1" ;;
        texture-bilinear) echo bilinear ;;
        envmap) echo texture ;;
        envmap-bilinear) echo bilinear ;;
        *) echo "" ;;
    esac
}

# The cases, as the binary names them (UseRealTime adds /real_time).
CASES=()
: >"$OUT/cases.tsv"
while read -r name; do
    rest=${name#BM_Frame/}; mode=${rest%%/*}; rest=${rest#*/}; mesh=${rest%%/*}
    [[ " ${MESHES[*]} " == *" $mesh "* ]] || continue
    [ "$mesh" != large ] || [ "$mode" = flat ] || [ "$mode" = phong ] || continue
    CASES+=("$name")
    printf '%s\t%s\t%s\t%s\n' "$name" "$mode" "$mesh" "$(peer_mode "$mode")" >>"$OUT/cases.tsv"
done < <("$BENCH" --benchmark_list_tests | grep -E '^BM_Frame/[^/]+/[^/]+(/real_time)?$')
[ ${#CASES[@]} -gt 0 ] || die "veltrix-bench lists no BM_Frame/<mode>/<mesh> case"

# The (peer mode, mesh) runs, each once however many of our modes map to it.
mapfile -t PEER_RUNS < <(awk -F'\t' '$4 != "" && !seen[$4 " " $3]++ { print $4 "/" $3 }' "$OUT/cases.tsv")

# The larger frames' cases: one thread, then all threads.
THREADS=${#CORES[@]}
DETAIL_ONE=() DETAIL_ALL=()
: >"$OUT/detail.tsv"
if has_part detail; then
    listed=$("$BENCH" --threads "$THREADS" --benchmark_list_tests)
    for run in "${DETAIL_RUNS[@]}"; do
        for mode in "${DETAIL_MODES[@]}"; do
            one=BM_Frame/$mode/${run%/*}/K${run#*/}
            all=$one/T$THREADS
            for name in "$one" "$all"; do
                grep -qE "^$name(/real_time)?\$" <<<"$listed" || die "veltrix-bench lists no $name case"
            done
            one=$(grep -E "^$one(/real_time)?\$" <<<"$listed")
            all=$(grep -E "^$all(/real_time)?\$" <<<"$listed")
            DETAIL_ONE+=("$one") DETAIL_ALL+=("$all")
            printf '%s\t%s\t%s\t%s\t%s\n' "$one" "$all" "$mode" "${run%/*}" "${run#*/}" >>"$OUT/detail.tsv"
        done
    done
fi

# Google Benchmark before 1.8 takes --benchmark_min_time=0.3, later ones 0.3s.
probe=$("$BENCH" --benchmark_list_tests --benchmark_filter='^$' --benchmark_min_time="${MIN_TIME}s" 2>&1 >/dev/null) || true
if grep -qi min_time <<<"$probe"; then MT=$MIN_TIME; else MT=${MIN_TIME}s; fi

exact() { local IFS='|'; echo "^($*)\$"; }

# A trial run of each peer mesh sizes every peer run to about PEER_SECONDS.
declare -A FRAMES=()
for mesh in "${MESHES[@]}"; do
    trial=$(LP_NUM_THREADS=0 taskset -c "$CORE" "$PEER" --no-header -n "$([ "$mesh" = large ] && echo 10 || echo 100)" \
        "$(peer_mesh "$mesh")" 2>/dev/null) || die "the peer's trial run on $(peer_mesh "$mesh") failed"
    while IFS=$'\t' read -r pm _ _ fps _; do
        FRAMES[$pm/$mesh]=$(awk -v s="$PEER_SECONDS" -v f="$fps" -v m="$([ "$mesh" = large ] && echo 20 || echo 100)" \
            'BEGIN { n = int(s * f + 0.999); print n < m ? m : n }')
    done <<<"$trial"
done
for run in "${PEER_RUNS[@]}"; do
    [ -n "${FRAMES[$run]:-}" ] || die "the peer did not report mode ${run%/*} on ${run#*/}.plg"
done

# The peer's larger frames, each sized from a trial run of its own.
declare -A DETAIL_FRAMES=()
if has_part detail; then
    for run in "${DETAIL_RUNS[@]}"; do
        for mode in "${DETAIL_MODES[@]}"; do
            trial=$(LP_NUM_THREADS=0 taskset -c "$CORE" "$PEER" --no-header -n 3 -w 2 -m "$mode" --detail "${run#*/}" \
                "$(peer_mesh "${run%/*}")" 2>/dev/null) || die "the peer's trial run at --detail ${run#*/} on ${run%/*} failed"
            fps=$(awk -F'\t' '{ print $4 }' <<<"$trial")
            DETAIL_FRAMES[$mode/$run]=$(awk -v s="$PEER_SECONDS" -v f="$fps" 'BEGIN { n = int(s * f + 0.999); print n < 5 ? 5 : n }')
        done
    done
fi

PIDS=()
trap '[ ${#PIDS[@]} -eq 0 ] || kill "${PIDS[@]}" 2>/dev/null' EXIT

# CMD... on every allowed core at once; stdout to PREFIX.<core>.
on_all_cores() {
    local prefix=$1 c p failed=0; shift
    PIDS=()
    for c in "${CORES[@]}"; do
        taskset -c "$c" "$@" >"$prefix.$c" 2>"$prefix.$c.err" &
        PIDS+=($!)
    done
    for p in "${PIDS[@]}"; do wait "$p" || failed=1; done
    PIDS=()
    [ $failed = 0 ] || die "a copy of $1 failed; see $prefix.*.err"
}

veltrix_one() { # ROUND-DIR
    taskset -c "$CORE" "$BENCH" --benchmark_filter="$(exact "${CASES[@]}")" --benchmark_min_time="$MT" \
        --benchmark_format=json >"$1/veltrix-1.json" 2>"$1/veltrix-1.err" ||
        die "veltrix-bench failed; see $1/veltrix-1.err"
}
veltrix_all() {
    local i
    mkdir -p "$1/veltrix-all"
    for i in "${!CASES[@]}"; do
        on_all_cores "$1/veltrix-all/$i" "$BENCH" --benchmark_filter="$(exact "${CASES[$i]}")" \
            --benchmark_min_time="$MT" --benchmark_format=json
    done
}
peer_one() {
    local run f
    mkdir -p "$1/peer-1"
    for run in "${PEER_RUNS[@]}"; do
        f=$1/peer-1/${run/\//.}
        LP_NUM_THREADS=0 taskset -c "$CORE" "$PEER" --no-header -n "${FRAMES[$run]}" -m "${run%/*}" \
            "$(peer_mesh "${run#*/}")" >"$f" 2>"$f.err" || die "the peer failed; see $f.err"
    done
}
peer_all() {
    local run
    mkdir -p "$1/peer-all"
    for run in "${PEER_RUNS[@]}"; do
        on_all_cores "$1/peer-all/${run/\//.}" env LP_NUM_THREADS=0 "$PEER" --no-header -n "${FRAMES[$run]}" \
            -m "${run%/*}" "$(peer_mesh "${run#*/}")"
    done
}

detail_veltrix_one() {
    taskset -c "$CORE" "$BENCH" --benchmark_filter="$(exact "${DETAIL_ONE[@]}")" --benchmark_min_time="$MT" \
        --benchmark_format=json >"$1/detail-veltrix-1.json" 2>"$1/detail-veltrix-1.err" ||
        die "veltrix-bench failed; see $1/detail-veltrix-1.err"
}
detail_veltrix_all() {
    "$BENCH" --threads "$THREADS" --benchmark_filter="$(exact "${DETAIL_ALL[@]}")" --benchmark_min_time="$MT" \
        --benchmark_format=json >"$1/detail-veltrix-all.json" 2>"$1/detail-veltrix-all.err" ||
        die "veltrix-bench failed; see $1/detail-veltrix-all.err"
}
# The peer at --detail K: one thread pinned, or its default threads.
detail_peer() { # ROUND-DIR one|all
    local run mode f
    mkdir -p "$1/detail-peer-$2"
    for run in "${DETAIL_RUNS[@]}"; do
        for mode in "${DETAIL_MODES[@]}"; do
            f=$1/detail-peer-$2/$mode.${run%/*}.${run#*/}
            if [ "$2" = one ]; then
                LP_NUM_THREADS=0 taskset -c "$CORE" "$PEER" --no-header -n "${DETAIL_FRAMES[$mode/$run]}" -m "$mode" \
                    --detail "${run#*/}" "$(peer_mesh "${run%/*}")" >"$f" 2>"$f.err" || die "the peer failed; see $f.err"
            else
                env -u LP_NUM_THREADS "$PEER" --no-header -n "${DETAIL_FRAMES[$mode/$run]}" -m "$mode" \
                    --detail "${run#*/}" "$(peer_mesh "${run%/*}")" >"$f" 2>"$f.err" || die "the peer failed; see $f.err"
            fi
        done
    done
}
detail_peer_one() { detail_peer "$1" one; }
detail_peer_all() { detail_peer "$1" all; }

echo "# $ROUNDS round(s); one core: $CORE; all cores: ${#CORES[@]} ($affinity); ${#CASES[@]} Veltrix cases," \
     "${#PEER_RUNS[@]} peer runs; raw output in $OUT" >&2
start=$SECONDS
for r in $(seq 1 "$ROUNDS"); do
    dir=$OUT/round-$r
    mkdir -p "$dir"
    if ((r % 2)); then order=(veltrix peer); else order=(peer veltrix); fi
    if has_part copies; then
        for scope in one all; do
            for side in "${order[@]}"; do
                echo "# round $r/$ROUNDS: $side, $scope core$([ $scope = all ] && echo s) ($((SECONDS - start)) s)" >&2
                "${side}_$scope" "$dir"
            done
        done
    fi
    if has_part detail; then
        for scope in one all; do
            for side in "${order[@]}"; do
                echo "# round $r/$ROUNDS: $side, larger frames, $scope thread$([ $scope = all ] && echo s) ($((SECONDS - start)) s)" >&2
                "detail_${side}_$scope" "$dir"
            done
        done
    fi
done
echo "# $((SECONDS - start)) s of measuring" >&2

python3 "$ROOT/tools/bench_peer_table.py" --out "$OUT" --rounds "$ROUNDS" --core "$CORE" \
    --cores "${#CORES[@]}" --ours "$ROOT/assets" --peer-dir "$PEER_DIR" --table-file "$TABLE_FILE" \
    --large "make_knot ${LARGE_ARGS[*]}" --huge "make_knot ${HUGE_ARGS[*]}" --peer-huge "make_knot ${PEER_HUGE_ARGS[*]}" --threads "$THREADS" --parts "$PARTS"
