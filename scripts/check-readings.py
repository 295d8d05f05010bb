#!/usr/bin/env python3
"""Polls qrx-modsim with qrx-poll and checks every reading exactly.

    check-readings.py --bin DIR [--emulator "qemu-aarch64-static -L /"]

DIR holds qrx-modsim and qrx-poll (a build's or an unpacked package's
usr/bin); with --emulator they run under it, e.g. arm64 programs on an amd64
machine. The simulator serves its demonstration line (1 RTU model 2, 17
ASCII model 3, 200 RTU model 1) on a pseudo-terminal and through both of its
gateways and logs every frame; the poller reads three readings of each module
over the pseudo-terminal, then over tcp:// (1, 17) and mbtcp:// (200) at
once, publishing them to a mosquitto broker of its own when mosquitto is
installed. Checked:
  - both runs end with code 0, three readings per module;
  - each reading's channels (and the cold junction of module 17) are the
    values of the reply frame the simulator sent for it, decoded here from
    the frame log, in the same order;
  - those values are the simulator's: each channel between its starting
    temperature (18.0 + 1.5 * channel degrees) and the room's (25.0), give or
    take its noise; the identification replies name each module's model;
  - the readings published to the broker are the records printed.
Exit code 0 when all holds, 1 otherwise (what differs is printed).
"""

import argparse
import json
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

# The demonstration line: address -> (protocol, identification).
DEMO = {1: ("rtu", "CCIQRX5600CONM"), 17: ("ascii", "CCEQRX5600MVLM"), 200: ("rtu", "CCIQRX2800CONM")}
COUNT = 3
ROOM = 250  # tenths of a degree
NOISE = 1


def start_temperature(channel):
    return 180 + 15 * channel


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def frame_bytes(text):
    """The bytes of a logged frame: RTU as hex bytes, ASCII as ':...\\r\\n'
    (address to LRC, which is dropped here)."""
    text = text.strip()
    if text.startswith(":"):
        body = text[1:].replace("\\r\\n", "")
        return bytes.fromhex(body)[:-1]
    return bytes.fromhex(text)[:-2]  # without the CRC


def signed(high, low):
    v = high << 8 | low
    return v - 0x10000 if v & 0x8000 else v


def logged_exchanges(log_text):
    """(address, request bytes, reply bytes) for each reply in the log, paired
    with the last request to the same address (one request in flight each)."""
    pending = {}
    out = []
    for line in log_text.splitlines():
        m = re.match(r"^\S+ 收 .*地址 (\d+): (.+)$", line)
        if m:
            pending[int(m[1])] = frame_bytes(m[2])
            continue
        m = re.match(r"^\S+ 发 [^:]*: (.+)$", line)
        if m:
            reply = frame_bytes(m[1])
            address = reply[0]
            if address in pending:
                out.append((address, pending.pop(address), reply))
    return out


def readings_from_log(log_text):
    """Per address, the channel-data replies in order: (channels, aux)."""
    found = {}
    for address, request, reply in logged_exchanges(log_text):
        # Channel data: holding registers read from register 0.
        if request[1] != 0x03 or request[2:4] != b"\x00\x00" or reply[1] != 0x03:
            continue
        data = reply[3 : 3 + reply[2]]
        words = [signed(data[i], data[i + 1]) for i in range(0, len(data), 2)]
        aux = words[11] if len(words) >= 12 else None
        found.setdefault(address, []).append((words[:8], aux))
    return found


def identifications_from_log(log_text):
    names = {}
    for address, request, reply in logged_exchanges(log_text):
        if request[1] == 0x11 and reply[1] == 0x11:
            names[address] = reply[3:17].decode("ascii", "replace")
    return names


class Simulator:
    def __init__(self, run, workdir):
        self.log = Path(workdir) / "modsim.log"
        self.link = str(Path(workdir) / "ttyQRX")
        self.out = open(self.log, "wb")
        self.proc = subprocess.Popen(
            run("qrx-modsim") + ["--link", self.link, "--tcp", "0", "--mbtcp", "0", "--verbose"],
            stdout=self.out,
            stderr=subprocess.STDOUT,
        )
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            text = self.text()
            if "运行中" in text:
                self.tcp = re.search(r"(?<!mb)(tcp://\S+)", text)[1]
                self.mbtcp = re.search(r"(mbtcp://\S+)", text)[1]
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.1)
        self.stop()
        raise SystemExit("qrx-modsim did not start:\n" + self.text())

    def text(self):
        self.out.flush()
        return self.log.read_text("utf-8", "replace")

    def offset(self):
        self.out.flush()
        return self.log.stat().st_size

    def since(self, offset):
        with open(self.log, "rb") as f:
            f.seek(offset)
            return f.read().decode("utf-8", "replace")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.out.close()
        return self.proc.returncode


class Broker:
    """Debian's mosquitto on a free loopback port, and a subscriber to the
    readings."""

    def __init__(self, workdir):
        exe = shutil.which("mosquitto") or shutil.which("mosquitto", path="/usr/sbin")
        self.port = free_port()
        conf = Path(workdir) / "mosquitto.conf"
        conf.write_text(f"listener {self.port} 127.0.0.1\nallow_anonymous true\npersistence false\n")
        self.proc = subprocess.Popen([exe, "-c", str(conf)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.messages = Path(workdir) / "readings.mqtt"
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), 1).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise SystemExit("mosquitto did not start")
                time.sleep(0.1)
        self.sub_out = open(self.messages, "wb")
        self.sub = subprocess.Popen(
            ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(self.port), "-q", "1", "-t", "qrx/+/+/reading"],
            stdout=self.sub_out,
        )
        time.sleep(1)  # subscribed before anything is published

    def received(self, n, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.sub_out.flush()
            lines = self.messages.read_text("utf-8").splitlines()
            if len(lines) >= n:
                break
            time.sleep(0.2)
        return self.messages.read_text("utf-8").splitlines()

    def stop(self):
        for p in (self.sub, self.proc):
            p.terminate()
            p.wait(10)
        self.sub_out.close()


def poll(run, lines, extra=()):
    args = run("qrx-poll")
    for port, name, modules in lines:
        args += ["--port", port, "--name", name]
        for a in modules:
            args += ["--module", f"{a}:{DEMO[a][0]}"]
    args += ["--count", str(COUNT), "--format", "json"] + list(extra)
    p = subprocess.run(args, capture_output=True, text=True, timeout=300)
    return p.returncode, [json.loads(l) for l in p.stdout.splitlines() if l.strip()], p.stderr


def check_run(what, code, records, err, log_text, lines, problems):
    if code != 0:
        problems.append(f"{what}: qrx-poll ended with code {code}:\n{err}")
        return
    before = len(problems)
    logged = readings_from_log(log_text)
    names = identifications_from_log(log_text)
    for _, name, modules in lines:
        for a in modules:
            got = [(r["channels"], r["aux"]) for r in records if r["line"] == name and r["address"] == a]
            if len(got) != COUNT:
                problems.append(f"{what}: module {a}: {len(got)} readings, not {COUNT}")
            if got != logged.get(a, []):
                problems.append(f"{what}: module {a}: readings {got}\n  but the simulator sent {logged.get(a, [])}")
            if names.get(a) != DEMO[a][1]:
                problems.append(f"{what}: module {a} identified as {names.get(a)!r}, not {DEMO[a][1]!r}")
            for channels, aux in got:
                for c, v in enumerate(channels):
                    low = min(start_temperature(c), ROOM) - NOISE
                    high = max(start_temperature(c), ROOM) + NOISE
                    if not low <= v <= high:
                        problems.append(f"{what}: module {a} channel {c}: {v} outside {low}..{high}")
                if (aux is None) != (a != 17) or (aux is not None and abs(aux - ROOM) > NOISE):
                    problems.append(f"{what}: module {a}: cold junction {aux}")
    if len(problems) > before:
        problems.append(f"{what}: qrx-poll's standard error:\n{err}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", required=True, help="the folder of qrx-modsim and qrx-poll")
    ap.add_argument("--emulator", default="", help="command to run them under")
    opts = ap.parse_args()

    emulator = shlex.split(opts.emulator)

    def run(program):
        return emulator + [str(Path(opts.bin) / program)]

    problems = []
    with tempfile.TemporaryDirectory(prefix="qrx-readings-") as tmp:
        sim = Simulator(run, tmp)
        broker = None
        try:
            runs = [
                ("pseudo-terminal", [(sim.link, "pty", [1, 17, 200])]),
                ("tcp:// and mbtcp://", [(sim.tcp, "tcp", [1, 17]), (sim.mbtcp, "mbtcp", [200])]),
            ]
            for what, lines in runs:
                # The readings over the gateways also go to a broker.
                extra = []
                if len(lines) > 1 and (shutil.which("mosquitto") or Path("/usr/sbin/mosquitto").exists()):
                    broker = Broker(tmp)
                    extra = ["--mqtt", f"127.0.0.1:{broker.port}", "--queue", str(Path(tmp) / "queue")]
                start = sim.offset()
                code, records, err = poll(run, lines, extra)
                check_run(what, code, records, err, sim.since(start), lines, problems)
                if extra:
                    published = [json.loads(l) for l in broker.received(len(records), 20)]
                    # Each message carries a number of its own (states and
                    # events, not subscribed to here, take numbers between).
                    seqs = [r.pop("seq", None) for r in published]
                    if None in seqs or len(set(seqs)) != len(seqs):
                        problems.append(f"MQTT: the readings' seq are missing or repeated: {seqs}")
                    key = lambda r: (r["line"], r["address"], r["time"])
                    if sorted(published, key=key) != sorted(records, key=key):
                        problems.append(f"MQTT: published {published}\n  but printed {records}")
                    else:
                        print(f"MQTT: the {len(published)} readings published are those printed")
        finally:
            if broker:
                broker.stop()
            code = sim.stop()
        if code != 0:
            problems.append(f"qrx-modsim ended with code {code}")
        if problems:
            print("\n".join(problems), file=sys.stderr)
            print("--- qrx-modsim's frame log:\n" + sim.log.read_text("utf-8", "replace"), file=sys.stderr)
            return 1
    print(f"readings exact: {len(DEMO)} modules x {COUNT} over a pseudo-terminal, tcp:// and mbtcp://")
    return 0


if __name__ == "__main__":
    sys.exit(main())
