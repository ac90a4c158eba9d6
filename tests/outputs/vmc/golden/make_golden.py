#!/usr/bin/env python3
"""Writes the expected OSC messages as hex files: one 4-byte word per line, its ASCII after "#".

Built from OSC 1.0 directly (padded strings, big-endian float32), independently of the C++ encoder.
"""
import pathlib
import struct


def osc_string(text):
    data = text.encode("utf-8") + b"\0"
    return data + b"\0" * (-len(data) % 4)


def message(address, *args):
    tags = "," + "".join("f" if isinstance(a, float) else "s" for a in args)
    out = osc_string(address) + osc_string(tags)
    for a in args:
        out += struct.pack(">f", a) if isinstance(a, float) else osc_string(a)
    return out


def hex_lines(data):
    lines = []
    for i in range(0, len(data), 4):
        word = data[i:i + 4]
        text = "".join(chr(b) if 32 < b < 127 else "." for b in word)
        lines.append(" ".join("%02X" % b for b in word) + "  # " + text)
    return "\n".join(lines) + "\n"


CASES = {
    "blend-jawopen-0.5": message("/VMC/Ext/Blend/Val", "JawOpen", 0.5),
    "blend-mouthsmileleft-0.85": message("/VMC/Ext/Blend/Val", "MouthSmileLeft", 0.85),
    "apply": message("/VMC/Ext/Blend/Apply"),
}

if __name__ == "__main__":
    here = pathlib.Path(__file__).resolve().parent
    for name, data in CASES.items():
        (here / (name + ".hex")).write_text(hex_lines(data))
