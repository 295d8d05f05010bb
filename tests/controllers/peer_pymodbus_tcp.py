#!/usr/bin/python3
"""Temperature modules behind an independent Modbus TCP server (pymodbus).

Usage: peer_pymodbus_tcp.py socket|rtu

socket: a Modbus TCP server (MBAP headers); rtu: a transparent
serial-to-Ethernet gateway (RTU frames with their CRC inside TCP). Both hold
the register map of two modules: unit 1, model 2 (CCIQRX5600CONM), and unit
200, model 1 (CCIQRX2800CONM). Other unit ids stay silent, as on a bus.
Listens on 127.0.0.1, on a free port; prints "port N" once a client may
connect, and serves until its standard input closes.
"""
import asyncio
import sys

try:
    from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                    ModbusSlaveContext)
    from pymodbus.server.async_io import ModbusTcpServer
    from pymodbus.transaction import ModbusRtuFramer, ModbusSocketFramer
except ImportError as error:  # the test reports this as a missing peer
    print("missing " + str(error), flush=True)
    sys.exit(3)


def words(values):
    return [v & 0xFFFF for v in values]


def module(unit, model, ident):
    hr = [0] * 600
    # Channel data: eight readings, then status, alarm and output words.
    hr[0:8] = words([unit * 100 + 15 + 5 * i for i in range(8)])
    # System information (model 2 layout): series, baud byte, sensor byte,
    # year, month, day, hour, minute, address, cold-junction adjustment.
    hr[18:28] = words([4321, 0x03, 0x05, 2024, 6, 15, 10, 30, unit, -5])
    hr[98:106] = [4, 5, 6, 7, 8, 9, 10, 11]          # channel sensors
    hr[114] = 120                                    # parallel-port time
    hr[130:138] = words([11, 12, 13, 14, 15, 16, 17, -18])  # calibration
    for channel in range(9):                         # control blocks
        start = 0x0100 + 18 * channel + 2
        hr[start:start + 7] = [channel * 10 + k for k in range(7)]
    for block in range(8):                           # alarm blocks
        start = 424 + 10 * block
        hr[start:start + 3] = [300 + block, 100 + block, 5]
    hr[504:507] = [0x0001, 0x0001, 0x0003]           # module-control block
    coils = [0] * 64
    for i in (1, 3, 5):                              # digital outputs
        coils[i] = 1
    coils[36] = 1                                    # channel 0 control enabled
    inputs = [0] * 64
    for i in (16, 18, 33):                           # discrete inputs
        inputs[i] = 1
    context = ModbusSlaveContext(
        hr=ModbusSequentialDataBlock(0, hr),
        co=ModbusSequentialDataBlock(0, coils),
        di=ModbusSequentialDataBlock(0, inputs),
        ir=ModbusSequentialDataBlock(0, [0] * 16),
        zero_mode=True)
    # Report Slave ID: the identification, the version's first digit; the
    # server appends its run indicator (0xFF).
    context.reportSlaveIdData = ident.encode() + bytes([1])
    return context


async def main():
    framer = ModbusRtuFramer if sys.argv[1] == "rtu" else ModbusSocketFramer
    slaves = {1: module(1, 2, "CCIQRX5600CONM"), 200: module(200, 1, "CCIQRX2800CONM")}
    server = ModbusTcpServer(ModbusServerContext(slaves=slaves, single=False), framer,
                             address=("127.0.0.1", 0), allow_reuse_address=True,
                             ignore_missing_slaves=True)
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    print("port %d" % server.server.sockets[0].getsockname()[1], flush=True)
    # Until the test closes our input.
    await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)
    task.cancel()


if __name__ == "__main__":
    asyncio.run(main())
