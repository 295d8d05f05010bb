#!/usr/bin/python3
"""An independent Modbus master (pymodbus) against qrx-modsim.

Usage: peer_pymodbus.py PORT rtu|ascii SLAVE
Prints one JSON object with what the module answered; the test judges it.
"""
import json
import sys

try:
    from pymodbus.client import ModbusSerialClient
    from pymodbus.other_message import ReportSlaveIdRequest
    from pymodbus.transaction import ModbusAsciiFramer, ModbusRtuFramer
except ImportError as error:  # the test reports this as a missing peer
    print(json.dumps({"missing": str(error)}))
    sys.exit(3)


def registers(reply):
    return None if reply.isError() else list(reply.registers)


def bits(reply, count):
    return None if reply.isError() else [int(b) for b in reply.bits[:count]]


def main():
    port, framing, slave = sys.argv[1], sys.argv[2], int(sys.argv[3])
    framer = ModbusAsciiFramer if framing == "ascii" else ModbusRtuFramer
    client = ModbusSerialClient(port=port, framer=framer, baudrate=9600, bytesize=8,
                                parity="N", stopbits=1, timeout=3, retries=0)
    if not client.connect():
        print(json.dumps({"error": "cannot open " + port}))
        return 1
    out = {}
    out["channels"] = registers(client.read_holding_registers(0, 8, slave=slave))
    out["control"] = registers(client.read_holding_registers(504, 3, slave=slave))
    out["outputs"] = bits(client.read_coils(0, 9, slave=slave), 9)
    out["inputs"] = bits(client.read_discrete_inputs(16, 20, slave=slave), 20)
    written = client.write_registers(434, [1000, 65436, 8292], slave=slave)
    out["written"] = None if written.isError() else [written.address, written.count]
    out["readBack"] = registers(client.read_holding_registers(434, 3, slave=slave))
    # pymodbus does not know the length of this reply in advance and takes a
    # pause between two pieces of it for its end; on a loaded machine it may
    # cut the reply short. It asks again, as a master on a real line would.
    for _ in range(3):
        ident = client.execute(ReportSlaveIdRequest(unit=slave))
        if not ident.isError():
            break
    out["identityError"] = str(ident) if ident.isError() else None
    out["identity"] = None if ident.isError() else list(ident.identifier)
    out["identityCount"] = None if ident.isError() else ident.byte_count
    bad = client.read_holding_registers(50, 1, slave=slave)
    out["exception"] = getattr(bad, "exception_code", None) if bad.isError() else None
    client.close()
    print(json.dumps(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
