#!/usr/bin/env python3
"""One qrx-poll carrying many lines at once: LINES qrx-modsim lines of
MODULES modules each (model 2, RTU), polled at the console's cadence for the
speed, with the modules' state read (the default). Prints, per line, the
requests it carried as a share of its cadence, and qrx-poll's CPU and peak
resident memory. Bounded by --seconds; figures only, nothing passes or fails.
With --mqtt every reading, state and event also goes to a local mosquitto
this script starts (the queue in a folder of the run's own), and the CPU is
also given per reading.

    bench/manylines.py --build build-package --lines 16 --modules 8 --seconds 60
    bench/manylines.py --build build-bench --mqtt

See docs/performance.md.
"""

import argparse
import re
import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from qrxbench import Modsim  # noqa: E402

# The console's tick for a speed: 1200 ms divided by the speed's place in
# the list (1200 … 38400) plus one, halves to even.
SPEEDS = [1200, 2400, 4800, 9600, 19200, 38400]


def tick_ms(baud):
    return round(1200 / (SPEEDS.index(baud) + 1))


def start_broker(work):
    """Debian's mosquitto on a free loopback port, without persistence."""
    exe = shutil.which("mosquitto") or shutil.which("mosquitto", path="/usr/sbin")
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    conf = work / "mosquitto.conf"
    conf.write_text(f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence false\n")
    proc = subprocess.Popen([exe, "-c", str(conf)], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), 1).close()
            return proc, port
        except OSError:
            time.sleep(0.1)
    proc.kill()
    raise SystemExit("mosquitto did not start")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default="build-package")
    ap.add_argument("--lines", type=int, default=16)
    ap.add_argument("--modules", type=int, default=8)
    ap.add_argument("--baud", type=int, default=9600)
    ap.add_argument("--seconds", type=int, default=60)
    ap.add_argument("--mqtt", action="store_true", help="publish to a local mosquitto")
    ap.add_argument("--interval", type=int, help="qrx-poll's --interval (0: the wire's pace)")
    a = ap.parse_args()
    tools = Path(a.build) / "tools"
    modsim = tools / "qrx-modsim"
    if not modsim.is_file():
        modsim = tools / "qrx-modsim" / "qrx-modsim"
    poll = tools / "qrx-poll"
    if not poll.is_file():
        poll = tools / "qrx-poll" / "qrx-poll"
    work = Path(tempfile.mkdtemp(prefix="qrx-manylines-"))
    sims = []
    broker = None
    env = dict(os.environ)
    try:
        args = [str(poll), "--duration", str(a.seconds), "--format", "csv"]
        if a.interval is not None:
            args += ["--interval", str(a.interval)]
        if a.mqtt:
            broker, port = start_broker(work)
            args += ["--mqtt", f"127.0.0.1:{port}"]
            # The queue's folder (a poller without one ignores it).
            env["STATE_DIRECTORY"] = str(work / "state")
        for n in range(a.lines):
            mods = [f"{m}:rtu:2" for m in range(1, a.modules + 1)]
            sim = Modsim(modsim, mods, work / f"line{n}.log", ["--baud", str(a.baud)])
            sims.append(sim)
            args += ["--port", sim.path, "--baud", str(a.baud)]
            for m in range(1, a.modules + 1):
                args += ["--module", str(m)]
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        started = time.monotonic()
        p = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        wall = time.monotonic() - started
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
    finally:
        for s in sims:
            s.stop()
        if broker:
            broker.terminate()
            broker.wait(10)
    err = p.stderr.decode("utf-8", "replace")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    # The summary: line, address, requests, replies, time-outs, check
    # errors, refusals, readings (the table of modules, before the table of
    # lines that follows it).
    per_line = {}
    modules_table = re.split(r"^线路\s+请求", err, maxsplit=1, flags=re.M)[0]
    readings = 0
    for row in re.findall(r"^(\S+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*$",
                          modules_table, re.M):
        line = row[0]
        readings += int(row[7])
        req, rep, to = int(row[2]), int(row[3]), int(row[4])
        t = per_line.setdefault(line, [0, 0, 0])
        t[0] += req
        t[1] += rep
        t[2] += to
    expected = a.seconds * 1000 / tick_ms(a.baud)
    shares = []
    for line, (req, rep, to) in sorted(per_line.items()):
        share = 100 * req / expected
        shares.append(share)
        print(f"{line:12} requests {req:5}  replies {rep:5}  time-outs {to:3}  "
              f"{share:6.2f} % of the cadence")
    print(f"qrx-poll exit {p.returncode}, {len(per_line)} lines × {a.modules} modules at "
          f"{a.baud}, {a.seconds} s (wall {wall:.1f} s)")
    if shares:
        print(f"cadence kept: min {min(shares):.2f} %, mean {sum(shares) / len(shares):.2f} %")
    print(f"CPU {cpu:.2f} s = {100 * cpu / wall:.2f} % of a core; "
          f"{1000 * cpu / max(1, sum(v[0] for v in per_line.values())):.3f} ms a request")
    print(f"{readings} readings: {1e6 * cpu / max(1, readings):.1f} µs of CPU a reading")
    mqtt = re.search(r"^MQTT: .*$", err, re.M)
    if mqtt:
        print(mqtt.group(0))
    print(f"peak resident memory (largest child) {after.ru_maxrss / 1024:.1f} MB")
    if p.returncode not in (0, 1):
        print(err, file=sys.stderr)


if __name__ == "__main__":
    main()
