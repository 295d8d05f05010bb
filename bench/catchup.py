#!/usr/bin/env python3
"""qrx-poll's MQTT queue: the catch-up to a local mosquitto when the broker
comes back, and the syncs and writes of the queue while the broker keeps pace.

Catch-up: a queue file of --messages readings (as a poller of 8 lines of 4
modules leaves it after an outage) is laid in a state folder of the run's
own; mosquitto starts, a subscriber waits for that many readings, qrx-poll
starts on the same queue, and the time from its "已连接" to the subscriber's
last reading gives the messages a second (and qrx-poll's CPU meanwhile).

Syncs: qrx-poll on its simulated bus at the wire's pace (--port sim, three
modules, --interval 0) publishing to the broker for --seconds under strace:
the fsync and write calls a second and a reading.

Figures only, nothing passes or fails.

    bench/catchup.py --build build-bench --messages 100000

See docs/performance.md.
"""

import argparse
import os
import re
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path


def program(build, name):
    p = Path(build) / "tools" / name
    return p if p.is_file() else Path(build) / "tools" / name / name


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_broker(work):
    exe = shutil.which("mosquitto") or shutil.which("mosquitto", path="/usr/sbin")
    port = free_port()
    conf = work / "mosquitto.conf"
    conf.write_text(f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence false\n"
                    "max_queued_messages 0\n")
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


def cpu_s(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def lay_queue(path, messages):
    """A queue file as qrx-poll leaves it: its schema, counter and messages."""
    db = sqlite3.connect(path)
    db.execute("PRAGMA auto_vacuum=INCREMENTAL")
    db.execute("PRAGMA journal_mode=WAL")
    db.execute("PRAGMA application_id=1364351057")  # 0x51525851
    db.execute("PRAGMA user_version=1")
    db.execute("CREATE TABLE messages(seq INTEGER PRIMARY KEY, kind INTEGER NOT NULL, "
               "topic BLOB NOT NULL, payload BLOB NOT NULL, retain INTEGER NOT NULL)")
    db.execute("CREATE TABLE meta(key TEXT PRIMARY KEY, value) WITHOUT ROWID")
    state = ('"state":{"upper":[0,0,0,0,0,0,0,0],"lower":[0,0,0,0,0,0,0,0],"inputs":[0,0,0,0],'
             '"outputs":[0,0,0,0,0,0,0,0,0],"control":0,"enables":[0,0,0,0,0,0,0,0,0]}')
    rows = []
    for seq in range(1, messages + 1):
        line, address = f"line{seq % 8}", 1 + seq % 4
        ms = seq * 3
        payload = (f'{{"time":"2026-12-12T{9 + ms // 3600000:02}:{ms // 60000 % 60:02}:'
                   f'{ms // 1000 % 60:02}.{ms % 1000:03}+08:00","line":"{line}","address":{address},'
                   f'"channels":[251,248,-15,300,301,302,303,{seq % 1000}],"aux":null,{state},'
                   f'"seq":{seq}}}')
        rows.append((seq, 0, f"qrx/{line}/{address}/reading".encode(), payload.encode(), 0))
    db.executemany("INSERT INTO messages VALUES(?, ?, ?, ?, ?)", rows)
    db.executemany("INSERT INTO meta VALUES(?, ?)",
                   [("next", messages + 1), ("reserved", messages + 1), ("clean", 1)])
    db.commit()
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    db.close()
    return len(rows[0][3])


def catch_up(poll, work, messages):
    state = work / "state"
    state.mkdir()
    queue = state / f"mqtt-queue-{socket.gethostname()}.sqlite"
    size = lay_queue(queue, messages)
    print(f"queue file: {messages} readings of {size} bytes, {queue.stat().st_size / 1e6:.1f} MB")
    broker, port = start_broker(work)
    sub = subprocess.Popen(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(port), "-q", "1",
                            "-t", "qrx/+/+/reading", "-C", str(messages)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)  # subscribed
    env = dict(os.environ, STATE_DIRECTORY=str(state))
    p = subprocess.Popen([str(poll), "--port", "sim", "--module", "1", "--readings-only",
                          "--interval", "3600000", "--mqtt", f"127.0.0.1:{port}"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    connected = {}
    err = []

    def read_err():
        for raw in p.stderr:
            text = raw.decode("utf-8", "replace")
            err.append(text)
            if "已连接" in text and "t" not in connected:
                connected["t"] = time.monotonic()
                connected["cpu"] = cpu_s(p.pid)

    reader = threading.Thread(target=read_err, daemon=True)
    reader.start()
    try:
        sub.wait(600)
        done = time.monotonic()
        cpu = cpu_s(p.pid) - connected.get("cpu", 0)
    finally:
        p.terminate()
        p.wait(30)
        reader.join(5)
        broker.terminate()
        broker.wait(10)
    seconds = done - connected["t"]
    print(f"catch-up: {messages} messages in {seconds:.2f} s = {messages / seconds:.0f} a second; "
          f"qrx-poll's CPU {cpu:.2f} s ({1e6 * cpu / messages:.1f} µs a message)")
    print("".join(l for l in err if l.startswith("qrx-poll: 已连接") or l.startswith("MQTT")),
          end="")


def syncs(poll, work, seconds):
    if not shutil.which("strace"):
        print("strace is missing: no count of syncs")
        return
    broker, port = start_broker(work)
    env = dict(os.environ, STATE_DIRECTORY=str(work / "state-syncs"))
    trace = work / "strace.txt"
    try:
        p = subprocess.run(["strace", "-f", "-qq", "-c", "-o", str(trace), "-e",
                            "trace=fsync,fdatasync,write,pwrite64", str(poll), "--port", "sim",
                            "--module", "1", "--module", "17:ascii", "--module", "200",
                            "--interval", "0", "--format", "csv", "--duration", str(seconds),
                            "--mqtt", f"127.0.0.1:{port}"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    finally:
        broker.terminate()
        broker.wait(10)
    readings = max(1, len(p.stdout.splitlines()) - 1)
    calls = {}
    for m in re.finditer(r"^\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?(\w+)\s*$",
                         trace.read_text(), re.M):
        calls[m.group(2)] = int(m.group(1))
    print(f"broker up, {readings} readings in {seconds} s ({readings / seconds:.0f} a second):")
    for name in ("fsync", "fdatasync", "pwrite64", "write"):
        n = calls.get(name, 0)
        print(f"  {name:10} {n:7} calls, {n / seconds:8.1f} a second, {n / readings:6.3f} a reading")
    summary = re.search(r"^MQTT: .*$", p.stderr.decode("utf-8", "replace"), re.M)
    if summary:
        print("  " + summary.group(0))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default="build-bench")
    ap.add_argument("--messages", type=int, default=100000)
    ap.add_argument("--seconds", type=int, default=20, help="seconds of the sync count")
    a = ap.parse_args()
    poll = program(a.build, "qrx-poll")
    work = Path(tempfile.mkdtemp(prefix="qrx-catchup-"))
    try:
        catch_up(poll, work, a.messages)
        syncs(poll, work, a.seconds)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
