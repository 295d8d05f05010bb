#!/usr/bin/env python3
"""Writes the starting corpus of each fuzz target under corpus/<target>/seed-*.

The inputs are well-formed replies and files, so the fuzzer starts from the
paths the program takes every day; run it again after changing a format.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def with_crc(msg):
    c = crc16(msg)
    return msg + bytes([c & 0xFF, c >> 8])


def ascii_frame(msg):
    lrc = (-sum(msg)) & 0xFF
    return b":" + (msg + bytes([lrc])).hex().upper().encode() + b"\r\n"


def regs(values):
    return b"".join(struct.pack(">h" if v < 0 else ">H", v) for v in values)


def read_reply(values, address=1, function=3):
    data = regs(values)
    return bytes([address, function, len(data)]) + data


def write(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "seed-" + name), "wb") as f:
        f.write(data)


def console_seeds():
    commands = [0, 18, 98, 114, 130, 504, 800, -1]
    ident = b"CCEQRX5600MVLM"
    replies = {
        # (command index, device model, message)
        "data-model3": (0, 3, read_reply([100, -200, 300, 0, 32767, -32768, 5, 6, 0x8325, 0x1234, 0xFE01, -200])),
        "data-model2": (0, 2, read_reply([1, 2, 3, 4, 5, 6, 7, 8, 0x0105, 0x00FF, 0x0301])),
        "data-model1": (0, 1, read_reply([1, 2, 3, 4, 5, 6, 7, 8])),
        "data-13-registers": (0, 3, read_reply(list(range(13)))),
        "sys-10": (1, 2, read_reply([7, 3, 0xD8, 2007, 2, 27, 10, 5, 1, -2])),
        "sys-6": (1, 1, read_reply([7, 0x1203, 2007, 0x0502, 0x0A05, 0xFE01])),
        "sensors": (2, 2, read_reply([0, 1, 2, 3, 13, 15, 19, -1])),
        "pouttime": (3, 2, read_reply([0xDC00])),
        "calibration": (4, 2, read_reply([1, -1, 100, -100, 0, 32767, -32768, 9])),
        "modcon": (5, 2, read_reply([0x8305, 0x0001, 0x0107])),
        "unknown-start": (6, 2, read_reply([1, 2, 3])),
        "coils-2": (0, 2, bytes([1, 1, 2, 0x05, 0x01])),
        "coils-1": (0, 2, bytes([1, 1, 1, 0x01])),
        "coils-3": (0, 2, bytes([1, 1, 3, 1, 2, 3])),
        "inputs": (0, 2, bytes([1, 2, 3, 0xAA, 0x55, 0x0F])),
        "input-registers": (0, 2, read_reply(list(range(9)), function=4)),
        "coil-echo": (0, 2, bytes([1, 5, 0, 3, 0xFF, 0])),
        "register-echo": (0, 2, bytes([1, 6, 0, 20, 0, 5])),
        "identification": (0, 0, bytes([1, 17, 17]) + ident + bytes([1, 2, 0xFF])),
        "exception": (0, 2, bytes([1, 0x83, 2])),
    }
    for name, (command, model, msg) in replies.items():
        for ascii in (False, True):
            proto = "ascii" if ascii else "rtu"
            mode = (1 if ascii else 0) | (model << 3)
            # framed by the harness
            write("fuzz_console_reply", f"{name}-{proto}-framed", bytes([mode | 2, command]) + msg)
            # as received, check code included
            frame = ascii_frame(msg) if ascii else with_crc(msg)
            write("fuzz_console_reply", f"{name}-{proto}-raw", bytes([mode, command]) + frame)
        if name == "identification":
            write("fuzz_console_reply", "identification-scan", bytes([2 | 4, 0]) + msg)
    write("fuzz_console_reply", "noise", bytes([0, 0]) + bytes(range(0, 256, 7)))
    write("fuzz_console_reply", "ascii-no-colon", bytes([1, 0]) + b"01030000\r\n")


def parameter_seeds():
    control_block = read_reply([0x0100, 0x000A, 100, 20, 5, 0, 50])
    replies = {
        "control-read": (0, control_block),
        "control-write-echo": (0, bytes([1, 16, 1, 0x2C, 0, 7])),
        "settemp-echo": (0, bytes([1, 16, 2, 0, 0, 8])),
        "alarm-read": (1, read_reply([1000, 100, 0x1032])),
        "alarm-control-read": (1, read_reply([0x8305, 1, 7])),
        "alarm-register": (1, read_reply([-5])),
        "alarm-write-echo": (1, bytes([1, 16, 0x01, 0xF8, 0, 3])),
        "alarm-coil": (1, bytes([1, 1, 1, 1])),
        "alarm-coil-echo": (1, bytes([1, 5, 0, 48, 0xFF, 0])),
        "exception": (1, bytes([1, 0x83, 2])),
    }
    for name, (alarm, msg) in replies.items():
        for ascii in (False, True):
            proto = "ascii" if ascii else "rtu"
            for block in (0, 8):
                mode = alarm | (2 if ascii else 0)
                write("fuzz_parameter_reply", f"{name}-{proto}-{block}-framed",
                      bytes([mode | 4, block]) + msg)
                frame = ascii_frame(msg) if ascii else with_crc(msg)
                write("fuzz_parameter_reply", f"{name}-{proto}-{block}-raw",
                      bytes([mode, block]) + frame)


def ascii_seeds():
    for name, msg in {
        "data": read_reply([1, 2, 3, 4, 5, 6, 7, 8]),
        "identification": bytes([17, 17, 17]) + b"CCEQRX5600MVLM" + bytes([1, 2, 0xFF]),
        "empty": b"",
    }.items():
        write("fuzz_unframeascii", name, bytes([0, 0]) + ascii_frame(msg))
    write("fuzz_unframeascii", "lower-case", bytes([0, 5]) + b":01030000000afc\r\n")
    write("fuzz_unframeascii", "short", bytes([2, 9]) + b":0")


def file_seeds():
    line = "1  0  0  10  100  20  5  0  50"
    write("fuzz_confile", "valid", ("\r\n".join([line] * 9) + "\r\n").encode())
    placeholders = "StartStep  InSel  Phase  SamTime  SetValue  SeriesD0  SeriesD0  SeriesD0  CtrlArea"
    write("fuzz_confile", "placeholders", ("\r\n".join([placeholders] * 9) + "\r\n").encode())
    write("fuzz_confile", "commas-one-line", (",".join(["7"] * 81) + "\n").encode())
    write("fuzz_confile", "decimals", ("\r\n".join(["007  1.50  -2  +3  1e2  0.5  2.5  -0  9"] * 9)).encode())
    write("fuzz_confile", "short", ("\r\n".join([line] * 8) + "\r\n").encode())

    channel = "1000  50  100  1"
    write("fuzz_almfile", "valid", ("\r\n".join([channel] * 8) + "\r\n 1   5  7   0    1 \r\n").encode())
    write("fuzz_almfile", "fresh",
          ("\r\n".join(["InSel  SamTime  SetValue  PreAlmCon"] * 8)
           + "\r\n-1   COMMCtrl  ChnlSelect  -1   -1 \r\n").encode())
    write("fuzz_almfile", "odd", ("0\r\n005,+7\r\n 1.50\r\n" * 8 + " 1   \r\n 12  3\r\n  0   1 trailing\r\n").encode())
    write("fuzz_almfile", "bad-index", ("\r\n".join([channel] * 8) + "\r\n 2   5  7   0    1 \r\n").encode())


if __name__ == "__main__":
    console_seeds()
    parameter_seeds()
    ascii_seeds()
    file_seeds()
    sys.exit(0)
