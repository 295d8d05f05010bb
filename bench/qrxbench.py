#!/usr/bin/env python3
"""The console's benchmark: cadence, host overhead, footprint, scan time, and
mbpoll side by side, against qrx-modsim on a pseudo-terminal with wire timing.

Runs the Release build's qrx-bench-console (the console program with
measurement hooks) and qrx-modsim as separate processes, prints the figures as
Markdown tables and writes them, with every raw result, to the output folder.
Figures only: nothing here passes or fails on a timing.

    bench/run.sh            # everything, a bit over an hour
    bench/run.sh --quick    # 30 s per configuration, a few minutes

See docs/performance.md.
"""

import argparse
import datetime
import json
import os
import platform
import re
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CLK_TCK = os.sysconf("SC_CLK_TCK")
PAGE_KB = os.sysconf("SC_PAGE_SIZE") // 1024

# Goals the figures are held against in the summary.
GOALS = {
    "cadence_ratio": 0.995,
    "overhead_p50_ms": 0.5,
    "overhead_p99_ms": 2.0,
    "overhead_p99_idle_ms": 1.0,  # reply to screen, nothing else running
    "cpu_pct_one_core": 0.6,      # the console alone at 38400
    "cpu_pct_with_window": 1.5,   # with the trend chart or the traffic monitor open
    "rss_mb": 60.0,
    "startup_s": 0.5,
}


def log(*parts):
    print("[bench]", *parts, file=sys.stderr, flush=True)


# ------------------------------------------------------------------ processes


class Modsim:
    """qrx-modsim on a new pseudo-terminal, every frame logged with its time."""

    def __init__(self, exe, modules, logpath, extra=()):
        self.logpath = Path(logpath)
        args = [str(exe), "--verbose"] + list(extra)
        for m in modules:
            args += ["--module", m]
        self.out = open(self.logpath, "wb")
        self.proc = subprocess.Popen(args, stdout=self.out, stderr=subprocess.STDOUT)
        self.path = None
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            text = self.logpath.read_text("utf-8", "replace")
            m = re.search(r"^伪终端: (\S+)$", text, re.M)
            if m and "运行中" in text:
                self.path = m.group(1)
                break
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        if not self.path:
            self.stop()
            raise RuntimeError("qrx-modsim did not start: " + self.logpath.read_text("utf-8", "replace"))
        # Its network lines, when it serves them.
        text = self.logpath.read_text("utf-8", "replace")
        self.tcp = next(iter(re.findall(r"(tcp://\S+)", text)), None)
        self.mbtcp = next(iter(re.findall(r"(mbtcp://\S+)", text)), None)

    def offset(self):
        self.out.flush()
        return self.logpath.stat().st_size

    def frames(self, start, end, kind):
        """Times (s since midnight) of the requests ("收") or replies ("发")
        logged between two offsets."""
        with open(self.logpath, "rb") as f:
            f.seek(start)
            chunk = f.read(end - start).decode("utf-8", "replace")
        times = []
        last = None
        for line in chunk.splitlines():
            m = re.match(rf"^(\d\d):(\d\d):(\d\d)\.(\d\d\d) {kind} ", line)
            if not m:
                continue
            t = int(m[1]) * 3600 + int(m[2]) * 60 + int(m[3]) + int(m[4]) / 1000
            if last is not None and t < last - 43200:
                t += 86400  # past midnight
            times.append(t)
            last = t
        return times

    def replies(self, start, end):
        return self.frames(start, end, "发")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.out.close()
        text = self.logpath.read_text("utf-8", "replace")
        m = re.search(r"^已停止: .*$", text, re.M)
        return m.group(0) if m else ""


class Load:
    """Two busy loops (`yes > /dev/null`), one for each core of a two-core machine."""

    def __init__(self, count):
        self.procs = [subprocess.Popen(["yes"], stdout=subprocess.DEVNULL) for _ in range(count)]

    def stop(self):
        for p in self.procs:
            p.terminate()
        for p in self.procs:
            p.wait()


def proc_cpu_s(pid):
    """utime + stime of a process from /proc/<pid>/stat, seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def proc_rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return None


class Sampler(threading.Thread):
    """Samples a process's CPU time and resident memory from /proc, and the
    machine's load average, every `period` seconds."""

    def __init__(self, pid, period):
        super().__init__(daemon=True)
        self.pid, self.period = pid, period
        self.samples = []
        self.halt = threading.Event()
        self.start()

    def run(self):
        t0 = time.monotonic()
        while not self.halt.is_set():
            try:
                s = {
                    "t": time.monotonic() - t0,
                    "cpu_s": proc_cpu_s(self.pid),
                    "rss_kb": proc_rss_kb(self.pid),
                    "load1": os.getloadavg()[0],
                }
                self.samples.append(s)
            except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
                pass
            self.halt.wait(self.period)

    def stop(self):
        self.halt.set()
        self.join()
        return self.samples


def console_env():
    env = dict(os.environ)
    env["QT_QPA_PLATFORM"] = "offscreen"
    env.setdefault("XDG_RUNTIME_DIR", "/tmp/runtime-" + str(os.getuid()))
    return env


def run_console(exe, args, limit_s, sample_period=5.0):
    """Runs qrx-bench-console to its end; its result, /proc samples and times."""
    t_spawn = time.monotonic_ns()
    proc = subprocess.Popen([str(exe)] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=console_env(), text=True)
    sampler = Sampler(proc.pid, sample_period)
    try:
        out, err = proc.communicate(timeout=limit_s)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        sampler.stop()
        raise RuntimeError("qrx-bench-console did not finish: " + err[-2000:])
    samples = sampler.stop()
    result = None
    for line in out.splitlines():
        if line.startswith("BENCH "):
            result = json.loads(line[6:])
    if result is None:
        raise RuntimeError(f"qrx-bench-console gave no result (exit {proc.returncode}): {err[-2000:]}")
    result["t_spawn_ns"] = t_spawn
    result["proc_samples"] = samples
    noise = [l for l in err.splitlines() if "message:" in l]
    if noise:
        result["messages"] = noise
    return result


def run_mbpoll(path, baud, interval_ms, timeout_ms, seconds, outpath):
    """mbpoll polling the model-3 data block (12 registers from 0) of slave 1."""
    args = ["mbpoll", "-m", "rtu", "-P", "none", "-b", str(baud), "-0", "-a", "1", "-r", "0",
            "-c", "12", "-l", str(interval_ms), "-o", f"{timeout_ms / 1000:.2f}", path]
    with open(outpath, "wb") as out:
        t0 = time.monotonic()
        proc = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT)
        sampler = Sampler(proc.pid, 5.0)
        time.sleep(seconds)
        proc.send_signal(signal.SIGINT)  # mbpoll prints its statistics and ends
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        wall = time.monotonic() - t0
        samples = sampler.stop()
    text = Path(outpath).read_text("utf-8", "replace")
    m = re.search(r"(\d+) frames transmitted, (\d+) received, (\d+) errors", text)
    sent, received, errors = (int(x) for x in m.groups()) if m else (0, 0, -1)
    return {
        "args": args,
        "wall_s": wall,
        "cpu_s": usage.ru_utime + usage.ru_stime,
        "maxrss_kb": usage.ru_maxrss,
        "sent": sent,
        "received": received,
        "errors": errors,
        "proc_samples": samples,
    }


# ------------------------------------------------------------------ figures


def rate_per_min(times_s):
    """Events per minute from the first to the last of a list of times (s)."""
    if len(times_s) < 2 or times_s[-1] <= times_s[0]:
        return None
    return (len(times_s) - 1) * 60.0 / (times_s[-1] - times_s[0])


def rss_trend(samples, from_s):
    """RSS at the first sample after `from_s`, at the end, and the slope (kB/min)
    of a least-squares line through the samples after `from_s`."""
    pts = [(s["t"], s["rss_kb"]) for s in samples if s["rss_kb"] and s["t"] >= from_s]
    if len(pts) < 2:
        return None
    n = len(pts)
    mt = sum(t for t, _ in pts) / n
    mr = sum(r for _, r in pts) / n
    var = sum((t - mt) ** 2 for t, _ in pts)
    slope = sum((t - mt) * (r - mr) for t, r in pts) / var * 60 if var else 0.0
    return {"first_kb": pts[0][1], "first_t": pts[0][0], "last_kb": pts[-1][1],
            "last_t": pts[-1][0], "max_kb": max(r for _, r in pts), "slope_kb_per_min": slope}


def cadence_figures(res, sim_times):
    nominal = 60000.0 / res["timer1_ms"]
    first, last = res.get("first_record_ns"), res.get("last_record_ns")
    rate = None
    if first and last and last > first and res["records"] > 1:
        rate = (res["records"] - 1) * 60e9 / (last - first)
    sim_rate = rate_per_min(sim_times)
    steady_min = res.get("steady_s", 0) / 60
    cpu_ms_min = res["steady_cpu_us"] / 1000 / steady_min if steady_min else None
    load = [s["load1"] for s in res["proc_samples"]]
    return {
        "nominal_per_min": nominal,
        "records": res["records"],
        "rate_per_min": rate,
        "ratio": rate / nominal if rate else None,
        "sim_rate_per_min": sim_rate,
        "sim_ratio": sim_rate / nominal if sim_rate else None,
        "timeouts": res["timeouts"],
        "writes": res["writes"],
        "replies": res["replies"],
        "model": res["model"],
        "gap_max_ms": res.get("gaps", {}).get("max_ms"),
        "overhead": res["record_cost"],
        "overhead_cpu": res["record_cpu"],
        "painted": res["paint_cost"],
        "cpu_ms_per_min": cpu_ms_min,
        "cpu_pct": cpu_ms_min / 600 if cpu_ms_min is not None else None,
        "cpu_per_request_us": res["steady_cpu_us"] / res["steady_writes"]
        if res.get("steady_writes") else None,
        "rss": rss_trend(res["proc_samples"], 60),
        "rss_end_kb": res["rss_kb"],
        "hwm_kb": res["hwm_kb"],
        "load_avg": statistics.mean(load) if load else None,
    }


# ------------------------------------------------------------------ runs


def machine():
    model = ""
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    try:
        commit = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--short", "HEAD"],
                                capture_output=True, text=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", str(ROOT), "status", "--porcelain", "--untracked-files=no"],
                               capture_output=True, text=True).stdout.strip()
    except OSError:
        commit, dirty = "", ""
    mbpoll = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "mbpoll"],
                            capture_output=True, text=True).stdout.strip()
    return {
        "nproc": os.cpu_count(),
        "cpu": model,
        "kernel": platform.release(),
        "mem_mb": os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE") // 2**20,
        "commit": commit + ("+changes" if dirty else ""),
        "mbpoll": "mbpoll " + (mbpoll or "?"),
        "date": datetime.datetime.now().astimezone().isoformat(timespec="seconds"),
    }


def run_startup(cfg, runs):
    results = []
    for i in range(runs):
        r = run_console(cfg.console, ["--mode", "startup"], 60, sample_period=10)
        results.append({
            "exec_to_main_ms": (r["t_main_ns"] - r["t_spawn_ns"]) / 1e6,
            "main_to_built_ms": (r["t_built_ns"] - r["t_main_ns"]) / 1e6,
            "built_to_painted_ms": (r["t_painted_ns"] - r["t_built_ns"]) / 1e6,
            "total_ms": (r["t_painted_ns"] - r["t_spawn_ns"]) / 1e6,
            "cpu_ms": r["cpu_us"] / 1000,
            "rss_kb": r["rss_kb"],
            "qt": r.get("qt", ""),
        })
        log(f"start-up {i + 1}/{runs}: {results[-1]['total_ms']:.0f} ms")
    return results


def run_scan(cfg, ticks):
    # A module at another speed only: nothing answers at 9600.
    sim = Modsim(cfg.modsim, ["1:rtu:3:38400"], cfg.out / "modsim-scan.log")
    try:
        args = ["--mode", "scan", "--port", sim.path, "--baud", "9600"]
        if ticks:
            args += ["--scan-ticks", str(ticks)]
        r = run_console(cfg.console, args, 600)
    finally:
        sim.stop()
    nominal_ms = r["ticks"] * r["interval_ms"]
    return {
        "ticks": r["ticks"], "whole": r["whole"], "interval_ms": r["interval_ms"],
        "wall_ms": r["wall_ms"], "nominal_ms": nominal_ms, "ratio": r["wall_ms"] / nominal_ms,
        "timeouts": r["timeouts"], "found": r["found"], "writes": r["writes"],
    }


def run_cadence(cfg, baud, protocol, seconds, loaded, mbpoll_seconds, variant=""):
    """`variant`: "" (the console alone on a pseudo-terminal), "trend" or
    "monitor" (that window open too), "tcp" or "mbtcp" (the module behind
    qrx-modsim's transparent or Modbus TCP gateway on loopback)."""
    name = f"{baud}-{protocol}-{'loaded' if loaded else 'idle'}" + (f"-{variant}" if variant else "")
    log(f"{name}: {seconds} s" + (f", then mbpoll {mbpoll_seconds} s" if mbpoll_seconds else ""))
    # A gateway passes the frames to its line at the line's speed, which is the module's.
    extra = ["--tcp", "0"] if variant == "tcp" else ["--mbtcp", "0"] if variant == "mbtcp" else []
    if extra:
        extra += ["--baud", str(baud)]
    sim = Modsim(cfg.modsim, [f"1:{protocol}:3:{baud}"], cfg.out / f"modsim-{name}.log", extra)
    load = Load(2) if loaded else None
    entry = {"baud": baud, "protocol": protocol, "loaded": loaded, "seconds": seconds,
             "variant": variant}
    port = sim.tcp if variant == "tcp" else sim.mbtcp if variant == "mbtcp" else sim.path
    args = ["--mode", "poll", "--port", port, "--baud", str(baud), "--protocol", protocol,
            "--seconds", str(seconds), "--warmup", str(cfg.warmup),
            "--log", str(cfg.out / f"log-{name}.DAT")]
    if variant in ("trend", "monitor", "monitor-filled"):
        args += ["--open", variant.split("-")[0]]
    if variant in ("filled", "monitor-filled"):
        # The monitor's table as hours of polling leave it, from the start.
        args += ["--fill-traffic", "100000"]
    # A log left by an earlier run would be replaced after the question, and
    # its old size would be taken for records.
    (cfg.out / f"log-{name}.DAT").unlink(missing_ok=True)
    try:
        start = sim.offset()
        res = run_console(cfg.console, args, seconds + 300)
        end = sim.offset()
        # The steady part of the run, as the simulator saw it: the last
        # records, after the scan and the start-up reads.
        sim_times = sim.replies(start, end)
        steady = sim_times[-max(2, res["steady_records"]):] if res.get("steady_records") else []
        entry["console"] = cadence_figures(res, steady)
        entry["raw"] = res
        if mbpoll_seconds and not shutil.which("mbpoll"):
            log("mbpoll is not installed (Debian package mbpoll): no side-by-side figures")
        elif mbpoll_seconds:
            start = sim.offset()
            mb = run_mbpoll(sim.path, baud, res["timer1_ms"], res["timeout_ms"], mbpoll_seconds,
                            cfg.out / f"mbpoll-{name}.txt")
            end = sim.offset()
            times = sim.replies(start, end)
            mb["sim_rate_per_min"] = rate_per_min(times[1:])  # its first poll comes at once
            mb["ratio"] = (mb["sim_rate_per_min"] / entry["console"]["nominal_per_min"]
                           if mb["sim_rate_per_min"] else None)
            mb["cpu_per_request_us"] = mb["cpu_s"] * 1e6 / mb["sent"] if mb["sent"] else None
            entry["mbpoll"] = mb
    finally:
        if load:
            load.stop()
        entry["modsim"] = sim.stop()
    c = entry["console"]
    log(f"{name}: {c['records']} records, {fmt(c['ratio'], '.2%')} of nominal, "
        f"{c['timeouts']} time-outs, overhead p50 {fmt(c['overhead'].get('p50_ms'), '.3f')} ms")
    return entry


# ------------------------------------------------------------------ report


def load_text(e):
    """The Load column: the machine's load, and what else runs beside the console."""
    text = "2 × yes" if e["loaded"] else "none"
    variant = {"trend": "trend chart open", "monitor": "traffic monitor open",
               "tcp": "tcp:// gateway", "mbtcp": "mbtcp:// gateway",
               "filled": "traffic table full (100 000 rows)",
               "monitor-filled": "traffic monitor open, its table full (100 000 rows)",
               }.get(e.get("variant", ""))
    return f"{text}, {variant}" if variant else text


def fmt(v, pattern=".1f", none="–"):
    return none if v is None else format(v, pattern)


def mark(ok):
    return "yes" if ok else "**no**"


def report(data):
    m, lines = data["machine"], []
    add = lines.append
    add(f"Machine: {m['nproc']} × {m['cpu']}, {m['mem_mb']} MB, Linux {m['kernel']}; "
        f"Qt {data.get('qt', '?')}; {m['mbpoll']}")
    add(f"Date: {m['date']}; commit {m['commit']}; command: `{data['command']}`")
    add("")

    runs = data.get("cadence", [])
    if runs:
        add("### Cadence and host overhead (model 3, data log on)")
        add("")
        add("| Baud | Protocol | Load | Minutes | Records | Per minute | Nominal | Ratio | Ratio (simulator) "
            "| Time-outs | Longest gap ms | Overhead p50 ms | p99 ms | CPU p50 ms | p99 ms "
            "| Painted p50 ms | p99 ms | Load avg |")
        add("|" + "---|" * 18)
        for e in runs:
            c = e["console"]
            add(f"| {e['baud']} | {e['protocol'].upper()} | {load_text(e)} "
                f"| {e['seconds'] / 60:.1f} | {c['records']} | {fmt(c['rate_per_min'], '.2f')} "
                f"| {c['nominal_per_min']:.0f} | {fmt(c['ratio'], '.2%')} | {fmt(c['sim_ratio'], '.2%')} "
                f"| {c['timeouts']} | {fmt(c['gap_max_ms'], '.0f')} "
                f"| {fmt(c['overhead'].get('p50_ms'), '.3f')} | {fmt(c['overhead'].get('p99_ms'), '.3f')} "
                f"| {fmt(c['overhead_cpu'].get('p50_ms'), '.3f')} | {fmt(c['overhead_cpu'].get('p99_ms'), '.3f')} "
                f"| {fmt(c['painted'].get('p50_ms'), '.3f')} | {fmt(c['painted'].get('p99_ms'), '.3f')} "
                f"| {fmt(c['load_avg'], '.2f')} |")
        add("")
        add("| Baud | Protocol | Load | CPU ms per minute | % of one core | RSS after 1 min MB "
            "| RSS at end MB | at minute | RSS slope kB/min | Peak RSS MB |")
        add("|" + "---|" * 10)
        for e in runs:
            c, r = e["console"], e["console"]["rss"] or {}
            add(f"| {e['baud']} | {e['protocol'].upper()} | {load_text(e)} "
                f"| {fmt(c['cpu_ms_per_min'], '.0f')} | {fmt(c['cpu_pct'], '.2f')} % "
                f"| {fmt(r.get('first_kb', None) and r['first_kb'] / 1024, '.1f')} "
                f"| {fmt(r.get('last_kb', None) and r['last_kb'] / 1024, '.1f')} "
                f"| {fmt(r.get('last_t', None) and r['last_t'] / 60, '.1f')} "
                f"| {fmt(r.get('slope_kb_per_min'), '+.1f')} | {c['hwm_kb'] / 1024:.1f} |")
        add("")

    side = [e for e in runs if "mbpoll" in e]
    if side:
        add("### Side by side with mbpoll (RTU, same pseudo-terminal and simulator, same interval)")
        add("")
        add("| Baud | Interval ms | Console per minute | mbpoll per minute | mbpoll / console "
            "| Console CPU µs per request | mbpoll CPU µs per request | Console / mbpoll "
            "| Console time-outs | mbpoll errors |")
        add("|" + "---|" * 10)
        for e in side:
            c, b = e["console"], e["mbpoll"]
            rate_ratio = (b["sim_rate_per_min"] / c["sim_rate_per_min"]
                          if b["sim_rate_per_min"] and c["sim_rate_per_min"] else None)
            cpu_ratio = (c["cpu_per_request_us"] / b["cpu_per_request_us"]
                         if c["cpu_per_request_us"] and b["cpu_per_request_us"] else None)
            add(f"| {e['baud']} | {e['raw']['timer1_ms']} | {fmt(c['sim_rate_per_min'], '.2f')} "
                f"| {fmt(b['sim_rate_per_min'], '.2f')} | {fmt(rate_ratio, '.3f')} "
                f"| {fmt(c['cpu_per_request_us'], '.0f')} | {fmt(b['cpu_per_request_us'], '.0f')} "
                f"| {fmt(cpu_ratio, '.1f')} | {c['timeouts']} | {b['errors']} |")
        add("")

    st = data.get("startup")
    if st:
        tot = [s["total_ms"] for s in st]
        add(f"### Start-up to the main window painted ({len(st)} runs)")
        add("")
        add("| | median ms | max ms |")
        add("|---|---|---|")
        for key, label in (("exec_to_main_ms", "exec to main()"),
                           ("main_to_built_ms", "main() to windows built"),
                           ("built_to_painted_ms", "built to first paint done"),
                           ("total_ms", "**total**"), ("cpu_ms", "CPU time")):
            vals = [s[key] for s in st]
            add(f"| {label} | {statistics.median(vals):.0f} | {max(vals):.0f} |")
        add(f"| RSS at first paint MB | {statistics.median(s['rss_kb'] for s in st) / 1024:.1f} | |")
        add("")

    sc = data.get("scan")
    if sc:
        add("### Scan of an empty bus at 9600")
        add("")
        add("| Ticks | Tick ms | Wall s | Nominal s | Ratio | Time-outs | Found |")
        add("|---|---|---|---|---|---|---|")
        add(f"| {sc['ticks']}{'' if sc['whole'] else ' (part)'} | {sc['interval_ms']} "
            f"| {sc['wall_ms'] / 1000:.2f} | {sc['nominal_ms'] / 1000:.2f} | {sc['ratio']:.4f} "
            f"| {sc['timeouts']} | {sc['found']} |")
        add("")

    add("### Against the goals")
    add("")
    add("| Figure | Goal | Worst measured | Met |")
    add("|---|---|---|---|")
    idle = [e for e in runs if not e["loaded"] and not e.get("variant")]
    if runs:
        worst = min((e["console"]["ratio"] or 0) for e in runs)
        add(f"| Cadence, all runs | ≥ 99.5 % | {worst:.2%} | {mark(worst >= GOALS['cadence_ratio'])} |")
        tos = sum(e["console"]["timeouts"] for e in runs)
        add(f"| Time-outs, all runs | 0 | {tos} | {mark(tos == 0)} |")
    for group, label in ((idle, "no load"), ([e for e in runs if e["loaded"]], "2 × yes")):
        if not group:
            continue
        p50 = max(e["console"]["overhead"].get("p50_ms", 0) for e in group)
        p99 = max(e["console"]["overhead"].get("p99_ms", 0) for e in group)
        add(f"| Overhead p50, {label} | < 0.5 ms | {p50:.3f} ms | {mark(p50 < GOALS['overhead_p50_ms'])} |")
        add(f"| Overhead p99, {label} | < 2 ms | {p99:.3f} ms | {mark(p99 < GOALS['overhead_p99_ms'])} |")
    if idle:
        p99 = max(e["console"]["overhead"].get("p99_ms", 0) for e in idle)
        add(f"| Reply to screen p99, no load | < 1 ms | {p99:.3f} ms "
            f"| {mark(p99 < GOALS['overhead_p99_idle_ms'])} |")
    fast = [e for e in idle if e["baud"] == 38400]
    if fast:
        pct = max(e["console"]["cpu_pct"] or 0 for e in fast)
        add(f"| CPU at 38400, no load | ≤ 0.6 % of one core | {pct:.2f} % "
            f"| {mark(pct <= GOALS['cpu_pct_one_core'])} |")
        rss = max((e["console"]["rss"] or {}).get("last_kb", 0) for e in fast) / 1024
        last_t = min((e["console"]["rss"] or {}).get("last_t", 0) for e in fast) / 60
        slope = max((e["console"]["rss"] or {}).get("slope_kb_per_min", 0) for e in fast)
        add(f"| RSS after {last_t:.1f} min at 38400 | < 60 MB, flat | {rss:.1f} MB, "
            f"{slope:+.1f} kB/min | {mark(rss < GOALS['rss_mb'])} |")
    for variant, label in (("trend", "trend chart open"), ("monitor", "traffic monitor open")):
        for e in [e for e in runs if e.get("variant") == variant]:
            pct = e["console"]["cpu_pct"] or 0
            add(f"| CPU at 38400, {label} | ≤ 1.5 % of one core | {pct:.2f} % "
                f"| {mark(pct <= GOALS['cpu_pct_with_window'])} |")
    for variant, label in (("filled", "table full"), ("monitor-filled", "monitor open, table full")):
        for e in [e for e in runs if e.get("variant") == variant]:
            rss = ((e["console"]["rss"] or {}).get("last_kb") or 0) / 1024
            pct = e["console"]["cpu_pct"] or 0
            add(f"| RSS at 38400, traffic {label} | < 50 MB | {rss:.1f} MB | {mark(rss < 50)} |")
            goal = GOALS['cpu_pct_with_window'] if variant.startswith("monitor") else \
                GOALS['cpu_pct_one_core']
            add(f"| CPU at 38400, traffic {label} | ≤ {goal} % of one core | {pct:.2f} % "
                f"| {mark(pct <= goal)} |")
    for variant in ("tcp", "mbtcp"):
        for e in [e for e in runs if e.get("variant") == variant]:
            c = e["console"]
            p99 = c["overhead"].get("p99_ms", 0)
            add(f"| {variant}:// over loopback: cadence, reply to screen p99 | 100 %, < 1 ms "
                f"| {fmt(c['ratio'], '.2%')}, {p99:.3f} ms "
                f"| {mark((c['ratio'] or 0) >= GOALS['cadence_ratio'] and p99 < 1.0)} |")
    if st:
        worst = max(s["total_ms"] for s in st) / 1000
        med = statistics.median(s["total_ms"] for s in st) / 1000
        add(f"| Start-up to window painted | < 0.5 s | {worst:.3f} s (median {med:.3f} s) "
            f"| {mark(worst < GOALS['startup_s'])} |")
    if sc:
        add(f"| Scan at 9600 / nominal | (figure) | {sc['ratio']:.4f} | – |")
    return "\n".join(lines)


# ------------------------------------------------------------------ main


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=str(ROOT / "build-bench"), help="Release build folder")
    ap.add_argument("--out", help="output folder (default bench-results/<date-time>)")
    ap.add_argument("--quick", action="store_true", help="30 s per configuration")
    ap.add_argument("--smoke", action="store_true", help="a few seconds of everything (for ctest)")
    ap.add_argument("--minutes", type=float, help="polling minutes per configuration")
    ap.add_argument("--footprint-minutes", type=float, help="minutes of the idle 38400 runs")
    ap.add_argument("--only", default="startup,scan,idle,loaded,extras",
                    help="comma list of parts: startup, scan, idle, loaded, extras (the trend "
                         "chart and the traffic monitor open, network lines)")
    ap.add_argument("--variants", default="trend,monitor,tcp,mbtcp",
                    help="comma list of the extras: trend, monitor, tcp, mbtcp, filled "
                    "(the traffic table full of 100 000 rows), monitor-filled, alone (the "
                    "console alone at 38400 RTU)")
    ap.add_argument("--keep", action="store_true",
                    help="start from the results.json in --out: the parts run now replace "
                         "theirs, the others stay (to finish a run that was cut short)")
    cfg = ap.parse_args()

    build = Path(cfg.build)
    cfg.console = build / "bench" / "qrx-bench-console"
    cfg.modsim = build / "tools" / "qrx-modsim"
    for exe in (cfg.console, cfg.modsim):
        if not exe.exists():
            sys.exit(f"{exe} is missing: build it first (bench/run.sh does)")
    stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
    cfg.out = Path(cfg.out) if cfg.out else ROOT / "bench-results" / stamp
    cfg.out.mkdir(parents=True, exist_ok=True)

    if cfg.smoke:
        minutes, footprint, mb_s, startups, scan_ticks, cfg.warmup = 0.1, 0.1, 4, 1, 5, 2
        configs = [(9600, "rtu")]
    elif cfg.quick:
        minutes, footprint, mb_s, startups, scan_ticks, cfg.warmup = 0.5, 0.5, 30, 3, 60, 5
        configs = [(9600, "rtu"), (9600, "ascii"), (38400, "rtu"), (38400, "ascii")]
    else:
        minutes, footprint, mb_s, startups, scan_ticks, cfg.warmup = 5, 10, 300, 10, 0, 10
        configs = [(9600, "rtu"), (9600, "ascii"), (38400, "rtu"), (38400, "ascii")]
    if cfg.minutes:
        minutes = cfg.minutes
        mb_s = int(minutes * 60)
    if cfg.footprint_minutes:
        footprint = cfg.footprint_minutes
    parts = set(cfg.only.split(","))

    data = {"machine": machine(), "command": " ".join([Path(sys.argv[0]).name] + sys.argv[1:])}
    if os.environ.get("QRX_BENCH_COMMAND"):
        data["command"] = os.environ["QRX_BENCH_COMMAND"]
    if cfg.keep and (cfg.out / "results.json").exists():
        kept = json.loads((cfg.out / "results.json").read_text())
        kept["command"] = kept.get("command", "") + "; then " + data["command"]
        data = kept
    log(f"results in {cfg.out}")

    def save():
        (cfg.out / "results.json").write_text(json.dumps(data, indent=1, ensure_ascii=False))

    if "startup" in parts:
        data["startup"] = run_startup(cfg, startups)
        data["qt"] = data["startup"][0]["qt"]
        save()
    if "scan" in parts:
        log("scan of an empty bus at 9600")
        data["scan"] = run_scan(cfg, scan_ticks)
        save()
    def add_cadence(entry):
        key = lambda e: (e["baud"], e["protocol"], e["loaded"], e.get("variant", ""))
        same = [i for i, e in enumerate(data["cadence"]) if key(e) == key(entry)]
        if same:
            data["cadence"][same[0]] = entry
        else:
            data["cadence"].append(entry)

    data.setdefault("cadence", [])
    for loaded in (False, True):
        if ("loaded" if loaded else "idle") not in parts:
            continue
        for baud, protocol in configs:
            seconds = int((footprint if baud == 38400 and not loaded else minutes) * 60)
            side = mb_s if protocol == "rtu" and not loaded else 0
            add_cadence(run_cadence(cfg, baud, protocol, seconds, loaded, side))
            data.setdefault("qt", data["cadence"][-1]["raw"].get("qt", ""))
            save()

    if "extras" in parts:
        for variant in cfg.variants.split(","):
            seconds = int(minutes * 60)
            # "alone": the console alone at 38400 RTU, as in the idle part
            # but without mbpoll after it.
            variant = "" if variant == "alone" else variant
            add_cadence(run_cadence(cfg, 38400, "rtu", seconds, False, 0, variant))
            save()

    text = report(data)
    (cfg.out / "results.md").write_text(text + "\n")
    save()
    print(text)


if __name__ == "__main__":
    main()
