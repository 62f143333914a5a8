#!/usr/bin/env python3
"""Medians and the Markdown table of tools/bench_peer.sh's raw outputs.

Reads OUT/cases.tsv and OUT/round-*/ (see bench_peer.sh), prints the table
and puts it into docs/performance.md between the bench-peer table markers.
"""
import argparse
import datetime
import glob
import json
import os
import statistics
import sys
import textwrap

BEGIN = "<!-- bench-peer table -->"
END = "<!-- /bench-peer table -->"
DETAIL_BEGIN = "<!-- bench-peer detail table -->"
DETAIL_END = "<!-- /bench-peer detail table -->"
SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def fail(message):
    sys.exit(f"bench-peer: {message}")


def veltrix_rates(path):
    """Case name -> frames per wall-clock second, from a JSON report."""
    try:
        with open(path) as f:
            report = json.load(f)
    except (OSError, ValueError) as e:
        fail(f"cannot read {path}: {e}")
    rates = {}
    for b in report.get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        rates[b["name"]] = 1.0 / (b["real_time"] * SECONDS[b.get("time_unit", "ns")])
    return rates


def peer_rate(path, mode):
    """The fps column of the peer's line for `mode`."""
    try:
        with open(path) as f:
            for line in f:
                cols = line.rstrip("\n").split("\t")
                if len(cols) >= 4 and cols[0] == mode:
                    return float(cols[3])
    except OSError as e:
        fail(f"cannot read {path}: {e}")
    fail(f"no line for mode {mode} in {path}")


def copies(prefix, cores):
    paths = [p for p in glob.glob(glob.escape(prefix) + ".*") if not p.endswith(".err")]
    if len(paths) != cores:
        fail(f"{len(paths)} outputs for {prefix}.*, expected one per core ({cores})")
    return paths


def median_fps(rates):
    """Frames per second at the median wall time per frame."""
    return 1.0 / statistics.median(1.0 / r for r in rates) if rates else None


def read_plg(path):
    with open(path, newline="") as f:
        lines = [l for l in f.read().replace("\r\n", "\n").split("\n") if l.strip() and not l.startswith("#")]
    _, points, polys = lines[0].split()[:3]
    points, polys = int(points), int(polys)
    coords = [tuple(map(float, l.split()[:3])) for l in lines[1:1 + points]]
    faces = [tuple(map(int, l.split()[2:])) for l in lines[1 + points:1 + points + polys]]
    return coords, faces


def same_mesh(ours, theirs):
    """A few words on how the peer's mesh file relates to ours."""
    with open(ours, "rb") as a, open(theirs, "rb") as b:
        if a.read() == b.read():
            return "our file"
    (pa, fa), (pb, fb) = read_plg(ours), read_plg(theirs)
    turn = lambda f: min(f[i:] + f[:i] for i in range(len(f)))
    if len(pa) == len(pb) and len(fa) == len(fb) and all(turn(x) == turn(y) for x, y in zip(fa, fb)):
        return (f"our grid ({len(pa)} points, {len(fa)} triangles, the same order and winding)"
                " at other coordinates")
    return f"another mesh ({len(pb)} points, {len(fb)} faces against our {len(pa)} and {len(fa)})"


def machine():
    try:
        with open("/proc/cpuinfo") as f:
            return next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        return "unknown CPU"


def copies_table(args):
    """The first table: one core, and one copy per core."""
    with open(os.path.join(args.out, "cases.tsv")) as f:
        cases = [line.rstrip("\n").split("\t") for line in f if line.strip()]

    samples = {}  # (side, scope, key) -> one rate per round
    add = lambda key, rate: samples.setdefault(key, []).append(rate)
    for r in range(1, args.rounds + 1):
        rd = os.path.join(args.out, f"round-{r}")
        one = veltrix_rates(os.path.join(rd, "veltrix-1.json"))
        for i, (name, mode, mesh, pm) in enumerate(cases):
            if name not in one:
                fail(f"round {r}: no result for {name} on one core")
            add(("veltrix", "one", name), one[name])
            total = 0.0
            for path in copies(os.path.join(rd, "veltrix-all", str(i)), args.cores):
                rates = veltrix_rates(path)
                if name not in rates:
                    fail(f"no result for {name} in {path}")
                total += rates[name]
            add(("veltrix", "all", name), total)
        for pm, mesh in sorted({(c[3], c[2]) for c in cases if c[3]}):
            stem = f"{pm}.{mesh}"
            add(("peer", "one", stem), peer_rate(os.path.join(rd, "peer-1", stem), pm))
            prefix = os.path.join(rd, "peer-all", stem)
            add(("peer", "all", stem), sum(peer_rate(p, pm) for p in copies(prefix, args.cores)))

    fps = lambda x: "-" if x is None else f"{x:,.0f}"
    n = args.cores
    rows = [f"| mode | mesh | peer mode | Veltrix, 1 core | peer, 1 core | ratio | Veltrix, {n} cores | peer, {n} cores |",
            "|---|---|---|---:|---:|---:|---:|---:|"]
    meshes = list(dict.fromkeys(c[2] for c in cases))
    for mesh in meshes:
        for name, mode, m, pm in cases:
            if m != mesh:
                continue
            v1, vn = median_fps(samples[("veltrix", "one", name)]), median_fps(samples[("veltrix", "all", name)])
            p1 = median_fps(samples.get(("peer", "one", f"{pm}.{mesh}"), []))
            pn = median_fps(samples.get(("peer", "all", f"{pm}.{mesh}"), []))
            ratio = "-" if p1 is None else f"{v1 / p1:.1f}"
            rows.append(f"| {mode} | {mesh} | {pm or '-'} | {fps(v1)} | {fps(p1)} | {ratio} | {fps(vn)} | {fps(pn)} |")

    cpu = machine()
    def note(m):
        if m == "large":
            return (f"`large` is the knot of `{args.large}` (100,000 points, 200,000 triangles), the same mesh"
                    " on both sides (ours read as a binary STL, the peer's as a .plg)")
        return f"`{m}.plg` is {same_mesh(os.path.join(args.ours, m + '.plg'), os.path.join(args.peer_dir, m + '.plg'))}"
    notes = "; ".join(note(m) for m in meshes)
    rounds = f"{args.rounds} interleaved round{'s' if args.rounds != 1 else ''}"
    caption = textwrap.wrap(
        f"Frames per second, medians of wall time over {rounds} (`make bench-peer`,"
        f" {datetime.date.today().isoformat()}, {cpu}, {n} cores). One core: both pinned to core"
        f" {args.core} with `taskset`. {n} cores: {n} independent copies at once, one pinned to each"
        " core, their rates summed. The peer is Mesa's OSMesa (llvmpipe) with `LP_NUM_THREADS=0` in its"
        " nearest mode (it has no environment map: its texture modes stand in), drawing its own meshes"
        f" from `../shared/peers/`: {notes}.",
        width=76, break_on_hyphens=False)
    return "\n".join(caption + [""] + rows)



def detail_table(args):
    """The larger frames: one thread each side, and all threads."""
    with open(os.path.join(args.out, "detail.tsv")) as f:
        cases = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    samples = {}
    add = lambda key, rate: samples.setdefault(key, []).append(rate)
    for r in range(1, args.rounds + 1):
        rd = os.path.join(args.out, f"round-{r}")
        one = veltrix_rates(os.path.join(rd, "detail-veltrix-1.json"))
        every = veltrix_rates(os.path.join(rd, "detail-veltrix-all.json"))
        for name_one, name_all, mode, mesh, detail in cases:
            for name, rates in ((name_one, one), (name_all, every)):
                if name not in rates:
                    fail(f"round {r}: no result for {name}")
                add(("veltrix", name), rates[name])
            for scope in ("one", "all"):
                stem = f"{mode}.{mesh}.{detail}"
                add(("peer", scope, stem), peer_rate(os.path.join(rd, f"detail-peer-{scope}", stem), mode))

    fps = lambda x: f"{x:,.1f}" if x < 100 else f"{x:,.0f}"
    t = args.threads
    rows = [f"| mode | mesh | detail | Veltrix, 1 thread | peer, 1 thread | ratio | Veltrix, {t} threads"
            " | peer, default threads | ratio |",
            "|---|---|---:|---:|---:|---:|---:|---:|---:|"]
    for name_one, name_all, mode, mesh, detail in cases:
        stem = f"{mode}.{mesh}.{detail}"
        v1, vn = median_fps(samples[("veltrix", name_one)]), median_fps(samples[("veltrix", name_all)])
        p1, pn = median_fps(samples[("peer", "one", stem)]), median_fps(samples[("peer", "all", stem)])
        rows.append(f"| {mode} | {mesh} | {detail} ({320 * int(detail)} x {200 * int(detail)}) | {fps(v1)} | {fps(p1)}"
                    f" | {v1 / p1:.1f} | {fps(vn)} | {fps(pn)} | {vn / pn:.1f} |")
    rounds = f"{args.rounds} interleaved round{'s' if args.rounds != 1 else ''}"
    caption = textwrap.wrap(
        f"One frame shared among threads. Frames per second, medians of wall time over {rounds} (`make"
        f" bench-peer`, {datetime.date.today().isoformat()}, {machine()}, {args.cores} cores), the same"
        " mesh and view on both sides at the same detail K (a frame of 320K x 200K pixels; the peer's"
        " `--detail K`). One thread: Veltrix `--threads 1` and the peer with `LP_NUM_THREADS=0`, both"
        f" pinned to core {args.core}. Many threads: Veltrix `--threads {t}` and the peer with its default"
        " thread count (one rasteriser thread per core), neither pinned. `huge` is the knot of"
        f" `{args.huge}` (1,000,000 points, 2,000,000 triangles); the peer's reader holds at most 2^20"
        f" faces, so it draws the knot of `{args.peer_huge}` (1,048,576 triangles), half the work. `large`"
        f" is the knot of `{args.large}` (200,000 triangles) on both sides, `torus` the peer's own"
        " torus.plg (our grid at other coordinates).",
        width=76, break_on_hyphens=False)
    return "\n".join(caption + [""] + rows)


def write_between(path, begin, end, table):
    """Puts table between the begin and end marker lines of path."""
    with open(path) as f:
        text = f.read()
    if text.count(begin) != 1 or text.count(end) != 1 or text.index(begin) > text.index(end):
        fail(f"{path} needs one {begin} line followed by one {end} line")
    head, rest = text.split(begin, 1)
    _, tail = rest.split(end, 1)
    tmp = path + ".bench-peer.tmp"
    with open(tmp, "w") as f:
        f.write(f"{head}{begin}\n{table}\n{end}{tail}")
    os.chmod(tmp, os.stat(path).st_mode & 0o7777)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--out", required=True)
    ap.add_argument("--rounds", type=int, required=True)
    ap.add_argument("--core", required=True)
    ap.add_argument("--cores", type=int, required=True)
    ap.add_argument("--ours", required=True, help="folder of our meshes")
    ap.add_argument("--peer-dir", required=True)
    ap.add_argument("--table-file", required=True)
    ap.add_argument("--large", required=True, help="the command that wrote the large mesh")
    ap.add_argument("--huge", required=True, help="the command that wrote the huge mesh")
    ap.add_argument("--peer-huge", required=True, help="the command that wrote the peer's huge mesh")
    ap.add_argument("--threads", type=int, required=True, help="Veltrix's threads in the larger frames")
    ap.add_argument("--parts", default="copies detail", help="the tables measured")
    args = ap.parse_args()
    parts = args.parts.split()
    if "copies" in parts:
        table = copies_table(args)
        print(table)
        write_between(args.table_file, BEGIN, END, table)
    if "detail" in parts:
        table = detail_table(args)
        print(table)
        write_between(args.table_file, DETAIL_BEGIN, DETAIL_END, table)
    print(f"# table written into {args.table_file}", file=sys.stderr)


if __name__ == "__main__":
    main()
