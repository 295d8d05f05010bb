#!/usr/bin/env python3
"""The overview's benchmark: the console's 总览 polling 30 modules of a
qrx-modsim line at 38400 baud (pseudo-terminal, wire timing), at each pace:
CPU of the console, its resident memory over the run, readings per module.
Bounded by --seconds; figures only, nothing passes or fails on a timing.

    bench/overviewbench.py --build build-bench --seconds 600

See docs/performance.md.
"""

import argparse
import json
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from qrxbench import Modsim, console_env, log, ROOT  # noqa: E402


def run(build, baud, count, pace, seconds, warmup, workdir, monitor=False):
    # Models 1, 2 and 3 in turn, RTU, at the line speed.
    modules = [f"{a}:rtu:{a % 3 + 1}:{baud}" for a in range(1, count + 1)]
    sim = Modsim(Path(build) / "tools" / "qrx-modsim", modules,
                 Path(workdir) / f"modsim-{pace}.log", ["--baud", str(baud)])
    try:
        args = [str(Path(build) / "bench/qrx-bench-overview"), "--port", sim.path,
                "--baud", str(baud), "--modules", f"1-{count}", "--pace", pace,
                "--seconds", str(seconds), "--warmup", str(warmup)]
        if monitor:
            args.append("--monitor")
        out = subprocess.run(args, capture_output=True, text=True, env=console_env(),
                             timeout=seconds + warmup + 60)
    finally:
        sim.stop()
    for line in out.stdout.splitlines():
        if line.startswith("BENCH "):
            return json.loads(line[6:])
    raise RuntimeError(f"qrx-bench-overview gave no result (exit {out.returncode}): "
                       + out.stderr[-2000:])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=str(ROOT / "build-bench"))
    ap.add_argument("--baud", type=int, default=38400)
    ap.add_argument("--modules", type=int, default=30)
    ap.add_argument("--seconds", type=int, default=600)
    ap.add_argument("--warmup", type=int, default=10)
    ap.add_argument("--paces", default="normal,fast")
    ap.add_argument("--monitor", action="store_true",
                    help="the traffic monitor open beside it (its table fills with the line)")
    ap.add_argument("--out", help="JSON of every figure")
    a = ap.parse_args()
    results = {}
    with tempfile.TemporaryDirectory() as work:
        for pace in a.paces.split(","):
            log("overview", pace, f"{a.modules} modules at {a.baud},", a.seconds, "s")
            results[pace] = run(a.build, a.baud, a.modules, pace, a.seconds, a.warmup, work,
                                a.monitor)
    if a.out:
        Path(a.out).write_text(json.dumps(results, indent=1))
    print(f"| pace | monitor | interval | seconds | CPU % of one core | readings/s (all) | "
          f"readings/s per module (min–max) | time-outs | RSS start → end (MB) | "
          f"monitor's rows at the end |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for pace, r in results.items():
        per = [m["readings"] / r["seconds"] for m in r["modules"]]
        rss = [k for k in r["rss_kb"] if k > 0]
        interval = f"{r['interval_ms']} ms" if r["interval_ms"] else "line pace"
        rows = r.get("traffic_rows") or [0]
        print(f"| {pace} | {'open' if a.monitor else 'closed'} | {interval} | {r['seconds']:.0f} | "
              f"{r['cpu_pct']:.2f} | {r['readings'] / r['seconds']:.1f} | "
              f"{min(per):.2f}–{max(per):.2f} | {r['timeouts']} | "
              f"{rss[0] / 1024:.1f} → {max(rss) / 1024:.1f} | {rows[-1]} |")
    # The resident memory's parts every five minutes (a sample every 5 s).
    print()
    print("| pace | minute | RSS MB | anonymous MB | file MB | heap in use MB | "
          "heap held MB | monitor's rows |")
    print("|---|---|---|---|---|---|---|---|")
    for pace, r in results.items():
        memory = r.get("memory_kb") or []
        rows = r.get("traffic_rows") or []
        for i in list(range(0, len(memory), 60)) + [len(memory) - 1]:
            if i < 0 or (i == len(memory) - 1 and i % 60 == 0 and i):
                continue
            m = memory[i]
            print(f"| {pace} | {i * 5 / 60:.1f} | {r['rss_kb'][i] / 1024:.1f} | "
                  f"{m['anon'] / 1024:.1f} | {m['file'] / 1024:.1f} | "
                  f"{m['heap_in_use'] / 1024:.1f} | {m['heap_held'] / 1024:.1f} | "
                  f"{rows[i] if i < len(rows) else ''} |")


if __name__ == "__main__":
    main()
