#!/usr/bin/python3
"""Two temperature modules of pymodbus on one RTU line, module 1 slow.

Usage: peer_pymodbus_late.py GAP_MS

pymodbus makes the modules: its RTU framer takes the requests apart, its
request objects execute them on its register store and its framer frames the
replies. Module 1 (channels near 900.0 degrees) and module 2 (near 25.0) are
both model 1 (CCIQRX2800CONM). In front of them sits a relay, as a slow
module or a buffering gateway behaves: every third reply of module 1 is held
back and delivered in the window of the next request for module 2, GAP_MS
before module 2's own reply. Other addresses stay silent.

Opens a pseudo-terminal, prints "pty PATH" once a master may open it, and
serves until its standard input closes; then prints "late N", the replies
delivered late.
"""
import os
import select
import sys
import time
import tty

try:
    from pymodbus.datastore import ModbusSequentialDataBlock, ModbusSlaveContext
    from pymodbus.factory import ServerDecoder
    from pymodbus.framer.rtu_framer import ModbusRtuFramer
except ImportError as error:  # the test reports this as a missing peer
    print("missing " + str(error), flush=True)
    sys.exit(3)


def module(unit, reading):
    hr = [0] * 600
    hr[0:8] = [reading + unit + i for i in range(8)]  # channel data
    hr[18:24] = [4321, 0x0305, 2024, 0x060F, 0x0A1E, unit]  # system information
    context = ModbusSlaveContext(
        hr=ModbusSequentialDataBlock(0, hr),
        co=ModbusSequentialDataBlock(0, [0] * 64),
        di=ModbusSequentialDataBlock(0, [0] * 64),
        ir=ModbusSequentialDataBlock(0, [0] * 16),
        zero_mode=True)
    context.reportSlaveIdData = b"CCIQRX2800CONM" + bytes([1])
    return context


def main():
    gap = int(sys.argv[1]) / 1000.0
    slaves = {1: module(1, 9000), 2: module(2, 250)}
    master, slave = os.openpty()
    tty.setraw(master)
    tty.setraw(slave)
    framer = ModbusRtuFramer(ServerDecoder())
    state = {"held": [], "answered1": 0, "late": 0}

    def answer(request):
        unit = request.unit_id
        if unit not in slaves:
            return
        response = request.execute(slaves[unit])
        response.unit_id = unit
        response.transaction_id = request.transaction_id
        frame = framer.buildPacket(response)
        time.sleep(0.002)  # the module turns round
        if unit == 1:
            state["answered1"] += 1
            if state["answered1"] % 3 == 0:
                state["held"].append(frame)
                return
        else:
            for late in state["held"]:
                os.write(master, late)
                state["late"] += 1
                time.sleep(gap)
            state["held"] = []
        os.write(master, frame)

    print("pty " + os.ttyname(slave), flush=True)
    while True:
        ready, _, _ = select.select([master, sys.stdin], [], [])
        if sys.stdin in ready and not sys.stdin.readline():
            break
        if master in ready:
            try:
                data = os.read(master, 512)
            except OSError:
                data = b""
            if data:
                framer.processIncomingPacket(data, answer, unit=list(slaves), single=False)
    print("late %d" % state["late"], flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
