#!/usr/bin/python3
"""Temperature modules of an independent Modbus server (pymodbus) behind a
transparent serial-to-Ethernet gateway (RTU frames inside TCP), for writes.

Usage: peer_pymodbus_plant.py

Unit 1 and unit 2 are CCIQRX5600CONM modules (model 2): their channel data
carries the outputs and the control enables (registers 8 and 10), kept in
step with coils 0..8, 36..44 and 48 as a module keeps them; the set
temperatures are holding registers 0x0200..0x0207. Unit 1 refuses a write of
output 8 (coil 8) with exception 02, as a module whose output 8 is not
fitted would. Other unit ids stay silent, as on a bus.

Prints "port N" once a client may connect. Each line "dump" on standard input
prints one JSON object: for each unit, every write it took (function,
address, values) and its coils and set temperatures now. Serves until its
standard input closes.
"""
import asyncio
import json
import sys

try:
    from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                    ModbusSlaveContext)
    from pymodbus.server.async_io import ModbusTcpServer
    from pymodbus.transaction import ModbusRtuFramer
except ImportError as error:  # the test reports this as a missing peer
    print("missing " + str(error), flush=True)
    sys.exit(3)

SETPOINTS = 0x0200


class Module(ModbusSlaveContext):
    """A module's registers and coils, with what was written to it."""

    def __init__(self, unit, refuse_output8):
        hr = [0] * 600
        hr[0:8] = [200 + 10 * i for i in range(8)]   # channel data
        hr[18:28] = [4321, 0x03, 0x05, 2024, 6, 15, 10, 30, unit, 0]
        hr[SETPOINTS:SETPOINTS + 8] = [300 + 25 * i for i in range(8)]
        super().__init__(hr=ModbusSequentialDataBlock(0, hr),
                         co=ModbusSequentialDataBlock(0, [0] * 64),
                         di=ModbusSequentialDataBlock(0, [0] * 64),
                         ir=ModbusSequentialDataBlock(0, [0] * 16),
                         zero_mode=True)
        self.reportSlaveIdData = b"CCIQRX5600CONM" + bytes([1])
        self.refuse_output8 = refuse_output8
        self.writes = []

    def validate(self, fc_as_hex, address, count=1):
        if self.refuse_output8 and fc_as_hex == 5 and address == 8:
            return False
        return super().validate(fc_as_hex, address, count)

    def setValues(self, fc_as_hex, address, values):
        super().setValues(fc_as_hex, address, values)
        if fc_as_hex in (5, 6, 15, 16):
            self.writes.append([fc_as_hex, address, [int(v) for v in values]])
        if fc_as_hex in (5, 15):
            self.mirror()

    def coils(self):
        return [int(b) for b in self.store["c"].getValues(0, 49)]

    def mirror(self):
        """Registers 8 and 10 say what the coils hold."""
        c = self.coils()
        status = c[48] << 9 | c[43] << 14 | c[44] << 15
        word = sum(c[i] << i for i in range(9)) | sum(c[36 + k] << (9 + k) for k in range(7))
        self.store["h"].setValues(8, [status])
        self.store["h"].setValues(10, [word])

    def dump(self):
        return {"writes": self.writes, "coils": self.coils(),
                "setpoints": self.store["h"].getValues(SETPOINTS, 8)}


async def main():
    modules = {1: Module(1, True), 2: Module(2, False)}
    server = ModbusTcpServer(ModbusServerContext(slaves=modules, single=False), ModbusRtuFramer,
                             address=("127.0.0.1", 0), allow_reuse_address=True,
                             ignore_missing_slaves=True)
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    print("port %d" % server.server.sockets[0].getsockname()[1], flush=True)
    loop = asyncio.get_running_loop()
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line:
            break
        if line.strip() == "dump":
            print(json.dumps({str(u): m.dump() for u, m in modules.items()}), flush=True)
    task.cancel()
    server.server.close()


if __name__ == "__main__":
    asyncio.run(main())
