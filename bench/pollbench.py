#!/usr/bin/env python3
"""qrx-poll against mbpoll, side by side in one run: the same qrx-modsim on
the same pseudo-terminal, the same module, the same interval. For each:
cadence (replies per minute as the simulator saw them, against the nominal
one of the interval), CPU per request over the steady part of the run (the
scheduler's exact count from /proc/<pid>/task/*/schedstat, and utime + stime
from /proc/<pid>/stat, which the kernel keeps in clock ticks), the waits per
request (voluntary context switches) and resident memory.

    bench/pollbench.py --build build-bench    # 2 minutes of each program per configuration
    bench/pollbench.py --build build-h --smoke  # a few seconds (ctest runs this)

mbpoll's -l is a pause after each exchange, not an interval: it is given the
same number, as a user would, and its cadence shows what that costs. See
docs/performance.md.
"""

import argparse
import datetime
import json
import os
import platform
import re
import shutil
import signal
import subprocess
import sys
import termios
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from qrxbench import Modsim, fmt, mark  # noqa: E402  the simulator as the console's benchmark runs it

ROOT = Path(__file__).resolve().parent.parent
CLK_TCK = os.sysconf("SC_CLK_TCK")

GOALS = {"cadence_ratio": 0.995, "rss_mb": 12.0}


def log(*parts):
    print("[pollbench]", *parts, file=sys.stderr, flush=True)


def proc_cpu_s(pid):
    """utime + stime of a process, seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def proc_run_ns(pid):
    """Time on the CPU of every thread of a process, ns (the scheduler's own
    count: exact, where utime + stime are sampled at the clock tick)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as f:
            total += int(f.read().split()[0])
    return total


def proc_switches(pid):
    """Voluntary context switches (the process waited) of every thread."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/status") as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches:"):
                    total += int(line.split()[1])
    return total


def proc_status_kb(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return None


class Peak(threading.Thread):
    """The highest resident memory of a process, sampled every 0.5 s."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.rss_kb = pid, 0
        self.halt = threading.Event()
        self.start()

    def run(self):
        while not self.halt.is_set():
            try:
                self.rss_kb = max(self.rss_kb, proc_status_kb(self.pid, "VmRSS") or 0)
            except (FileNotFoundError, ProcessLookupError, ValueError):
                pass
            self.halt.wait(0.5)

    def stop(self):
        self.halt.set()
        self.join()
        return self.rss_kb


def drain(path):
    """Drops whatever waits on the terminal: a reply to the last request of the
    program before, which came after it had ended. mbpoll does not flush on
    opening, and would take it for the answer to its own first request and
    stay one exchange behind."""
    time.sleep(0.5)
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        termios.tcflush(fd, termios.TCIFLUSH)
    finally:
        os.close(fd)


def measure(name, args, sim, seconds, warmup, outdir, env=None):
    """Runs one poller for `seconds`; its figures over the part after `warmup`."""
    drain(sim.path)
    out_path = outdir / f"{name}.out"
    err_path = outdir / f"{name}.err"
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        t0 = time.monotonic()
        proc = subprocess.Popen(args, stdout=out, stderr=err, env=env)
        peak = Peak(proc.pid)
        time.sleep(warmup)
        cpu0, run0, sw0 = proc_cpu_s(proc.pid), proc_run_ns(proc.pid), proc_switches(proc.pid)
        mark0, w0 = sim.offset(), time.monotonic()
        time.sleep(seconds - warmup)
        cpu1, run1, sw1 = proc_cpu_s(proc.pid), proc_run_ns(proc.pid), proc_switches(proc.pid)
        mark1, w1 = sim.offset(), time.monotonic()
        rss_kb = proc_status_kb(proc.pid, "VmRSS")
        hwm_kb = proc_status_kb(proc.pid, "VmHWM")
        proc.send_signal(signal.SIGINT)  # both print their figures and end
        try:
            proc.wait(15)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        peak_kb = peak.stop()
        wall = time.monotonic() - t0
    requests = sim.frames(mark0, mark1, "收")
    replies = sim.frames(mark0, mark1, "发")
    rate = None
    if len(replies) > 1 and replies[-1] > replies[0]:
        rate = (len(replies) - 1) * 60.0 / (replies[-1] - replies[0])
    return {
        "name": name,
        "args": [str(a) for a in args],
        "exit": proc.returncode,
        "wall_s": wall,
        "steady_s": w1 - w0,
        "steady_cpu_s": cpu1 - cpu0,
        "steady_requests": len(requests),
        "steady_replies": len(replies),
        "rate_per_min": rate,
        "steady_run_ns": run1 - run0,
        "tick_cpu_per_request_us": (cpu1 - cpu0) * 1e6 / len(requests) if requests else None,
        "cpu_per_request_us": (run1 - run0) / 1e3 / len(requests) if requests else None,
        "waits_per_request": (sw1 - sw0) / len(requests) if requests else None,
        "rss_kb": rss_kb,
        "hwm_kb": hwm_kb,
        "peak_rss_kb": peak_kb,
        "stderr_tail": err_path.read_text("utf-8", "replace")[-1500:],
        "stdout_tail": out_path.read_text("utf-8", "replace")[-600:],
    }


def mbpoll_errors(text):
    m = re.search(r"(\d+) frames transmitted, (\d+) received, (\d+) errors", text)
    return (int(m[3]) if m else None), (int(m[1]) if m else None)


def qrx_timeouts(text):
    """Time-outs of module 1 from qrx-poll's summary."""
    m = re.search(r"^\S+\s+1\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)$", text, re.M)
    return int(m[3]) if m else None


def console_timeout_s(baud):
    index = [1200, 2400, 4800, 9600, 19200, 38400].index(baud)
    return round(1150 / (index + 1)) / 1000


# The model-1 channel-data exchange both programs make: 8 registers from 0.
REQUEST_RTU, REPLY_RTU = 8, 5 + 16
TURNAROUND_S = 0.001  # qrx-modsim's, after the request's end


def wire_bytes(framing, rtu):
    return 2 * (rtu - 2) + 5 if framing == "ascii" else rtu


def silent_s(baud, framing):
    """The silence that ends an RTU frame: 3.5 characters, 1.75 ms above
    19200 baud. An ASCII frame ends with its CR LF."""
    if framing != "rtu":
        return 0.0
    return 0.00175 if baud > 19200 else 3.5 * 10 / baud


def wire_limit(baud, framing):
    """Exchanges a second the line carries at most: the request, the silence
    the module waits for, its turnaround, the reply, and the silence before
    the next request (10 bits a character)."""
    chars = wire_bytes(framing, REQUEST_RTU) + wire_bytes(framing, REPLY_RTU)
    exchange = chars * 10 / baud + 2 * silent_s(baud, framing) + TURNAROUND_S
    return 1.0 / exchange, exchange


def line_label(framing):
    return {"tcp": "tcp:// (RTU)", "mbtcp": "mbtcp://"}.get(framing, framing.upper())


def strace_counts(args, sim, seconds, outdir, name):
    """System calls of a poller over `seconds` under strace -c, per exchange
    the simulator answered (strace slows the program; the counts per exchange
    are what is compared)."""
    if not shutil.which("strace"):
        return None
    drain(sim.path)
    table = outdir / f"strace-{name}.txt"
    # strace follows the program from outside: the program itself gets the
    # signal that ends it (a signal to strace would only detach it and leave
    # the program running), and strace ends with it.
    proc = subprocess.Popen([str(a) for a in args], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    tracer = subprocess.Popen(["strace", "-c", "-f", "-p", str(proc.pid), "-o", str(table)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    mark0 = sim.offset()
    time.sleep(seconds)
    mark1 = sim.offset()
    proc.send_signal(signal.SIGINT)
    for p in (proc, tracer):
        try:
            p.wait(15)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
    replies = len(sim.frames(mark0, mark1, "发"))
    calls = {}
    for line in table.read_text("utf-8", "replace").splitlines():
        f = line.split()
        # % time, seconds, usecs/call, calls, [errors], syscall
        if len(f) >= 5 and f[0][0].isdigit() and f[-1] != "total":
            calls[f[-1]] = int(f[3])
    return {"exchanges": replies, "calls": calls,
            "per_exchange": sum(calls.values()) / replies if replies else None}


def run_wire(cfg, baud, framing):
    """qrx-poll at --interval 0 and mbpoll at its fastest, against the wire's
    limit: on the pseudo-terminal in RTU or ASCII (mbpoll RTU only: libmodbus
    has no ASCII), or through one of qrx-modsim's gateways on loopback, whose
    serial line behind is the limit: `tcp` (RTU frames as they are) or
    `mbtcp` (Modbus TCP; mbpoll speaks it too)."""
    name = f"wire-{baud}-{framing}"
    network = framing in ("tcp", "mbtcp")
    with_mbpoll = framing in ("rtu", "mbtcp")
    log(f"{name}: qrx-poll --interval 0" + (", then mbpoll -l 10" if with_mbpoll else "")
        + f", {cfg.seconds} s each")
    extra = ["--baud", str(baud)] + ([f"--{framing}", "0"] if network else [])
    sim = Modsim(cfg.modsim, [f"1:{'rtu' if network else framing}:1:{baud}"],
                 cfg.out / f"modsim-{name}.log", extra)
    limit, exchange = wire_limit(baud, "rtu" if network else framing)
    entry = {"baud": baud, "framing": framing, "limit_per_s": limit, "exchange_ms": exchange * 1e3}
    port = (sim.tcp if framing == "tcp" else sim.mbtcp) if network else sim.path
    module = "1:ascii" if framing == "ascii" else "1"
    # The channel data alone, the request mbpoll makes (a model-1 module's
    # state would add shorter exchanges of its own).
    qrx_args = [cfg.poll, "--port", port, "--baud", str(baud), "--module", module,
                "--interval", "0", "--readings-only", "--format", "csv"]
    mb_common = ["-a", "1", "-r", "0", "-c", "8", "-t", "4", "-0", "-l", "10",
                 "-o", f"{console_timeout_s(baud):.2f}"]
    if framing == "mbtcp":
        host, tcp_port = port.split("://", 1)[1].rsplit(":", 1)
        mb_args = ["mbpoll", "-m", "tcp", "-p", tcp_port] + mb_common + [host]
    else:
        mb_args = ["mbpoll", "-m", "rtu", "-b", str(baud), "-P", "none"] + mb_common + [sim.path]
    try:
        env = dict(os.environ)
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
        qrx = measure(f"qrx-poll-{name}", qrx_args, sim, cfg.seconds, cfg.warmup, cfg.out, env)
        qrx["timeouts"] = qrx_timeouts(qrx["stderr_tail"])
        entry["qrx"] = qrx
        if with_mbpoll:
            mb = measure(f"mbpoll-{name}", mb_args, sim, cfg.seconds, cfg.warmup, cfg.out)
            mb["timeouts"], mb["sent"] = mbpoll_errors(mb["stdout_tail"])
            entry["mbpoll"] = mb
        if cfg.strace_seconds > 0:
            entry["qrx_strace"] = strace_counts(qrx_args, sim, cfg.strace_seconds, cfg.out,
                                                f"qrx-poll-{name}")
            if with_mbpoll:
                entry["mbpoll_strace"] = strace_counts(mb_args, sim, cfg.strace_seconds, cfg.out,
                                                       f"mbpoll-{name}")
    finally:
        sim.stop()
    for key in ("qrx", "mbpoll"):
        r = entry.get(key)
        if r:
            r["per_s"] = r["rate_per_min"] / 60 if r["rate_per_min"] else None
            r["share"] = r["per_s"] / limit if r["per_s"] else None
    log(f"{name}: limit {limit:.1f}/s; qrx-poll {fmt(entry['qrx']['per_s'], '.1f')}/s "
        f"({fmt(entry['qrx']['share'], '.1%')})")
    return entry


def run_pair(cfg, baud, interval):
    name = f"{baud}-{interval}ms"
    log(f"{name}: qrx-poll then mbpoll, {cfg.seconds} s each")
    sim = Modsim(cfg.modsim, [f"1:rtu:1:{baud}"], cfg.out / f"modsim-{name}.log",
                 ["--baud", str(baud)])
    # qrx-poll's reply time-out: the console's for the speed; mbpoll gets the same.
    timeout_s = console_timeout_s(baud)
    try:
        env = dict(os.environ)
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
        qrx = measure(f"qrx-poll-{name}",
                      [cfg.poll, "--port", sim.path, "--baud", str(baud), "--module", "1",
                       "--interval", str(interval), "--readings-only", "--format", "csv"],
                      sim, cfg.seconds, cfg.warmup, cfg.out, env)
        qrx["timeouts"] = qrx_timeouts(qrx["stderr_tail"])
        mb = measure(f"mbpoll-{name}",
                     ["mbpoll", "-m", "rtu", "-b", str(baud), "-P", "none", "-a", "1", "-r", "0",
                      "-c", "8", "-t", "4", "-0", "-l", str(interval), "-o", f"{timeout_s:.2f}",
                      sim.path],
                     sim, cfg.seconds, cfg.warmup, cfg.out)
        mb["timeouts"], mb["sent"] = mbpoll_errors(mb["stdout_tail"])
    finally:
        sim.stop()
    nominal = 60000.0 / interval
    for r in (qrx, mb):
        r["nominal_per_min"] = nominal
        r["ratio"] = r["rate_per_min"] / nominal if r["rate_per_min"] else None
    log(f"{name}: qrx-poll {fmt(qrx['ratio'], '.2%')} of nominal, "
        f"{fmt(qrx['cpu_per_request_us'], '.0f')} µs a request; mbpoll {fmt(mb['ratio'], '.2%')}, "
        f"{fmt(mb['cpu_per_request_us'], '.0f')} µs")
    return {"baud": baud, "interval_ms": interval, "qrx": qrx, "mbpoll": mb}


def machine():
    model = ""
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    commit = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip()
    mbpoll = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "mbpoll"],
                            capture_output=True, text=True).stdout.strip()
    return {"nproc": os.cpu_count(), "cpu": model, "kernel": platform.release(),
            "commit": commit, "mbpoll": mbpoll or "?",
            "date": datetime.datetime.now().astimezone().isoformat(timespec="seconds")}


def report(data):
    m, lines = data["machine"], []
    add = lines.append
    add(f"Machine: {m['nproc']} × {m['cpu']}, Linux {m['kernel']}; mbpoll {m['mbpoll']}; "
        f"commit {m['commit']}; {m['date']}; command: `{data['command']}`")
    add("")
    add("### qrx-poll and mbpoll side by side (one model-1 module, RTU, qrx-modsim on a "
        "pseudo-terminal)")
    add("")
    add("| Baud | Interval ms | Program | Steady s | Requests | Per minute | Nominal | Cadence "
        "| Time-outs | CPU µs per request | utime+stime µs | Waits per request | RSS MB "
        "| Peak RSS MB |")
    add("|" + "---|" * 14)
    for p in data["pairs"]:
        for key, label in (("qrx", "qrx-poll"), ("mbpoll", "mbpoll")):
            r = p[key]
            add(f"| {p['baud']} | {p['interval_ms']} | {label} | {r['steady_s']:.0f} "
                f"| {r['steady_requests']} | {fmt(r['rate_per_min'], '.2f')} "
                f"| {r['nominal_per_min']:.0f} | {fmt(r['ratio'], '.2%')} "
                f"| {fmt(r.get('timeouts'), 'd')} | {fmt(r['cpu_per_request_us'], '.0f')} "
                f"| {fmt(r['tick_cpu_per_request_us'], '.0f')} "
                f"| {fmt(r['waits_per_request'], '.2f')} "
                f"| {fmt(r['rss_kb'] and r['rss_kb'] / 1024, '.1f')} "
                f"| {fmt(r['peak_rss_kb'] and r['peak_rss_kb'] / 1024, '.1f')} |")
    if data.get("wire"):
        add("")
        add("### At the wire's limit: qrx-poll --interval 0 and mbpoll at its fastest (-l 10), "
            "one model-1 module on qrx-modsim (tcp:// and mbtcp://: through its gateway on "
            "loopback, the limit that of its RTU line)")
        add("")
        add("| Baud | Framing | Exchange on the wire ms | Wire limit /s | qrx-poll /s | Share "
            "| Time-outs | CPU µs per exchange | mbpoll /s | Share | Errors | CPU µs per exchange "
            "| qrx-poll / mbpoll CPU |")
        add("|" + "---|" * 13)
        for w in data["wire"]:
            q, mb = w["qrx"], w.get("mbpoll") or {}
            ratio = (q["cpu_per_request_us"] / mb["cpu_per_request_us"]
                     if mb.get("cpu_per_request_us") and q.get("cpu_per_request_us") else None)
            add(f"| {w['baud']} | {line_label(w['framing'])} | {w['exchange_ms']:.2f} "
                f"| {w['limit_per_s']:.1f} | {fmt(q['per_s'], '.1f')} | {fmt(q['share'], '.1%')} "
                f"| {fmt(q.get('timeouts'), 'd')} | {fmt(q['cpu_per_request_us'], '.0f')} "
                f"| {fmt(mb.get('per_s'), '.1f')} | {fmt(mb.get('share'), '.1%')} "
                f"| {fmt(mb.get('timeouts'), 'd')} | {fmt(mb.get('cpu_per_request_us'), '.0f')} "
                f"| {fmt(ratio, '.2f')} |")
        traced = [w for w in data["wire"] if w.get("qrx_strace")]
        if traced:
            add("")
            add("System calls per exchange (strace -c -f over "
                f"{data.get('strace_seconds', 0):.0f} s of each program):")
            add("")
            add("| Baud | Framing | Program | Exchanges | Calls per exchange | The calls |")
            add("|---|---|---|---|---|---|")
            for w in traced:
                for key, label in (("qrx_strace", "qrx-poll"), ("mbpoll_strace", "mbpoll")):
                    t = w.get(key)
                    if not t or not t["exchanges"]:
                        continue
                    calls = ", ".join(f"{n} {c / t['exchanges']:.2f}" for n, c in
                                      sorted(t["calls"].items(), key=lambda kv: -kv[1])
                                      if c / t["exchanges"] >= 0.01)
                    add(f"| {w['baud']} | {line_label(w['framing'])} | {label} | {t['exchanges']} "
                        f"| {fmt(t['per_exchange'], '.2f')} | {calls} |")
    add("")
    add("### Against the goals")
    add("")
    add("| Figure | Goal | Worst measured | Met |")
    add("|---|---|---|---|")
    pairs = data["pairs"]
    ratios = [p["qrx"]["ratio"] or 0 for p in pairs]
    if ratios:
        worst = min(ratios)
        add(f"| qrx-poll cadence | ≥ 99.5 % of nominal | {worst:.2%} "
            f"| {mark(worst >= GOALS['cadence_ratio'])} |")
    cpu = [(p["qrx"]["cpu_per_request_us"], p["mbpoll"]["cpu_per_request_us"]) for p in pairs]
    cpu = [(a, b) for a, b in cpu if a is not None and b]
    if cpu:
        worst = max(a / b for a, b in cpu)
        add(f"| qrx-poll CPU per request / mbpoll's | ≤ 1 | {worst:.2f} | {mark(worst <= 1.0)} |")
    runs = [p["qrx"] for p in pairs] + [w["qrx"] for w in data.get("wire") or []]
    rss = max((r["peak_rss_kb"] or 0) for r in runs) / 1024 if runs else 0
    add(f"| qrx-poll resident memory | ≤ 12 MB | {rss:.1f} MB | {mark(rss <= GOALS['rss_mb'])} |")
    mb = [p["mbpoll"]["ratio"] or 0 for p in pairs]
    if mb:
        add(f"| mbpoll cadence (for comparison) | – | {min(mb):.2%} | – |")
    wire = data.get("wire") or []
    if wire:
        worst = min((w["qrx"]["share"] or 0) for w in wire)
        add(f"| qrx-poll --interval 0, share of the wire's limit | ≥ 90 % | {worst:.1%} "
            f"| {mark(worst >= 0.9)} |")
        outs = sum((w["qrx"].get("timeouts") or 0) for w in wire)
        add(f"| qrx-poll --interval 0, time-outs | 0 | {outs} | {mark(outs == 0)} |")
        cpu = [w["qrx"]["cpu_per_request_us"] / w["mbpoll"]["cpu_per_request_us"] for w in wire
               if w.get("mbpoll") and w["mbpoll"].get("cpu_per_request_us")
               and w["qrx"].get("cpu_per_request_us")]
        if cpu:
            add(f"| qrx-poll --interval 0 CPU per exchange / mbpoll's at its fastest | ≤ 1 "
                f"| {max(cpu):.2f} | {mark(max(cpu) <= 1.0)} |")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=str(ROOT / "build-bench"), help="build folder")
    ap.add_argument("--out", help="output folder (default bench-results/poll-<date-time>)")
    ap.add_argument("--seconds", type=float, default=120, help="seconds of each program")
    ap.add_argument("--warmup", type=float, default=5, help="seconds before the figures start")
    ap.add_argument("--smoke", action="store_true", help="a few seconds (for ctest)")
    ap.add_argument("--configs", default="9600:300,38400:200,38400:50,38400:20",
                    help="comma list of baud:interval_ms ('' for none)")
    ap.add_argument("--wire", default="9600:rtu,9600:ascii,19200:rtu,19200:ascii,38400:rtu,"
                    "38400:ascii,38400:tcp,38400:mbtcp",
                    help="comma list of baud:framing run at --interval 0, framing rtu, ascii, "
                    "or tcp or mbtcp through qrx-modsim's gateway ('' for none)")
    ap.add_argument("--strace-seconds", type=float, default=10,
                    help="seconds of each program under strace -c at the wire's limit (0: none)")
    cfg = ap.parse_args()

    if not shutil.which("mbpoll"):
        sys.exit("mbpoll is not installed: install the Debian package mbpoll "
                 "(scripts/deps.sh test does)")
    build = Path(cfg.build)
    cfg.poll = build / "tools" / "qrx-poll"
    cfg.modsim = build / "tools" / "qrx-modsim"
    for exe in (cfg.poll, cfg.modsim):
        if not exe.exists():
            sys.exit(f"{exe} is missing: build it first "
                     f"(cmake --build {build} --target qrx-poll qrx-modsim)")
    if cfg.smoke:
        cfg.seconds, cfg.warmup, cfg.configs = 3, 1, "9600:100"
        cfg.wire, cfg.strace_seconds = "38400:rtu", 0
    stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
    cfg.out = Path(cfg.out) if cfg.out else ROOT / "bench-results" / f"poll-{stamp}"
    cfg.out.mkdir(parents=True, exist_ok=True)

    data = {"machine": machine(),
            "command": os.environ.get("QRX_BENCH_COMMAND")
            or " ".join(["bench/pollbench.py"] + sys.argv[1:]),
            "pairs": [], "wire": [], "strace_seconds": cfg.strace_seconds}
    for item in filter(None, cfg.configs.split(",")):
        baud, interval = (int(x) for x in item.split(":"))
        data["pairs"].append(run_pair(cfg, baud, interval))
        (cfg.out / "results.json").write_text(json.dumps(data, indent=1, ensure_ascii=False))
    for item in filter(None, cfg.wire.split(",")):
        baud, framing = item.split(":")
        data["wire"].append(run_wire(cfg, int(baud), framing.lower()))
        (cfg.out / "results.json").write_text(json.dumps(data, indent=1, ensure_ascii=False))
    text = report(data)
    (cfg.out / "results.md").write_text(text + "\n")
    print(text)


if __name__ == "__main__":
    main()
