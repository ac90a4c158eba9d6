#!/usr/bin/env python3
"""Writes the expected OSC messages as hex files: one 4-byte word per line, its ASCII after "#".

Built from OSC 1.0 directly (padded strings, big-endian float32), independently of the C++ encoder.
"""
import math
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


def matmul(a, b):
    return [[sum(a[r][k] * b[k][c] for k in range(3)) for c in range(3)] for r in range(3)]


def unity_head_quaternion(yaw, pitch, roll):
    """The tracker's R = Ry(yaw) Rx(pitch) Rz(roll) (right-handed, x the performer's left), reflected
    into Unity's x-to-the-right axes as S R S, S = diag(-1, 1, 1), and read back as a quaternion."""
    c, s = math.cos, math.sin
    ry = [[c(yaw), 0, s(yaw)], [0, 1, 0], [-s(yaw), 0, c(yaw)]]
    rx = [[1, 0, 0], [0, c(pitch), -s(pitch)], [0, s(pitch), c(pitch)]]
    rz = [[c(roll), -s(roll), 0], [s(roll), c(roll), 0], [0, 0, 1]]
    m = matmul(matmul(ry, rx), rz)
    reflect = [[-1, 0, 0], [0, 1, 0], [0, 0, 1]]
    m = matmul(matmul(reflect, m), reflect)
    w = math.sqrt(max(0.0, 1 + m[0][0] + m[1][1] + m[2][2])) / 2
    return ((m[2][1] - m[1][2]) / (4 * w), (m[0][2] - m[2][0]) / (4 * w), (m[1][0] - m[0][1]) / (4 * w), w)


def head_bone(yaw, pitch, roll):
    return message("/VMC/Ext/Bone/Pos", "Head", 0.0, 0.0, 0.0, *unity_head_quaternion(yaw, pitch, roll))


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
    # Head bones for the tracker's yaw, pitch and roll in radians.
    "bone-head-rest": head_bone(0.0, 0.0, 0.0),
    "bone-head-yaw0.5-pitch-0.25-roll0.125": head_bone(0.5, -0.25, 0.125),
}

if __name__ == "__main__":
    here = pathlib.Path(__file__).resolve().parent
    for name, data in CASES.items():
        (here / (name + ".hex")).write_text(hex_lines(data))
