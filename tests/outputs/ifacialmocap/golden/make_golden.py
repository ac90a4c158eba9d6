#!/usr/bin/env python3
"""Writes the expected iFacialMocap packet <case>.txt for every case of cases.json.

Computed independently of the C++ encoder: single precision is emulated by rounding every
intermediate result to float32, integers round halves away from zero, numbers use "%.6f".
"""
import json
import math
import pathlib
import re
import struct

NAMES = """eyeLookIn_L eyeLookOut_L eyeLookDown_L eyeLookUp_L eyeBlink_L eyeSquint_L eyeWide_L
eyeLookIn_R eyeLookOut_R eyeLookDown_R eyeLookUp_R eyeBlink_R eyeSquint_R eyeWide_R
browDown_L browOuterUp_L browDown_R browOuterUp_R browInnerUp noseSneer_L noseSneer_R
cheekSquint_L cheekSquint_R cheekPuff mouthLeft mouthDimple_L mouthFrown_L mouthLowerDown_L
mouthPress_L mouthSmile_L mouthStretch_L mouthUpperUp_L mouthRight mouthDimple_R mouthFrown_R
mouthLowerDown_R mouthPress_R mouthSmile_R mouthStretch_R mouthUpperUp_R mouthClose mouthFunnel
mouthPucker mouthRollLower mouthRollUpper mouthShrugLower mouthShrugUpper jawLeft jawRight
jawForward jawOpen tongueOut""".split()


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def number(value):
    return float(value)


def normalize_face_kit(name):
    n = name.strip()
    if n in ("tongue_out", "tongueOut"):
        return "tongueOut"
    n = n.replace("_L", "Left").replace("_R", "Right")
    if "_" not in n:
        return n
    pieces = [p for p in n.split("_") if p]
    return pieces[0] + "".join(p[0].upper() + p[1:] for p in pieces[1:])


def ifacial_name(name):
    n = normalize_face_kit(name)
    if n in NAMES:
        return n
    if n.endswith("Left"):
        return n[:-4] + "_L"
    if n.endswith("Right"):
        return n[:-5] + "_R"
    if "_L" in name or "_R" in name:
        return name.replace("Left", "_L").replace("Right", "_R")
    return n


def unit(value):
    v = f32(value)
    if abs(v) > 1.5:
        v = f32(v / 100.0)
    v = 1.0 if math.isnan(v) else min(v, 1.0)
    return 0.0 if v < 0 else v


def percent(v):
    if v >= 1.0:
        return 100
    scaled = f32(max(v, 0.0) * 100.0)
    return int(math.floor(scaled + 0.5))


def degrees(a):
    a = f32(a)
    if abs(a) <= f32(3.2415924):
        return f32(f32(a * 180.0) / f32(3.1415925))
    return a


def fixed(v):
    return "%.6f" % (v if math.isfinite(v) else 0.0)


def packet(case):
    values = {}
    for name, value in case.get("blendshapes", []):
        values[ifacial_name(name)] = unit(number(value))
    values["tongueOut"] = unit(number(case.get("tongueOut", 0)))
    sep = "-" if case["version"] == "v1" else "&"
    fields = ["%s%s%d" % (n, sep, percent(values.get(n, 0.0))) for n in NAMES]

    mirrored = case.get("mirrored", False)
    s = -1.0 if mirrored else 1.0
    t = [f32(number(x)) for x in case.get("poseTranslation", [0, 0, 0])]
    if len(t) < 3:
        pos = [0.0, 0.0, 0.0]
    else:
        x, y, z = t[:3]
        if max(abs(x), abs(y), abs(z)) > 5:
            x, y, z = f32(x * f32(0.001)), f32(y * f32(0.001)), f32(z * f32(0.001))
        pos = [-x if mirrored else x, -y, -z]
    angle = lambda key: degrees(number(case.get(key, 0)))
    head = [angle("anglePitch"), s * angle("angleYaw"), s * angle("angleRoll")] + pos
    fields.append("=head#" + ",".join(fixed(v) for v in head))
    for eye in ("right", "left"):
        fields.append("%sEye#%s,%s,%s" % (eye, fixed(angle(eye + "EyePitch")), fixed(angle(eye + "EyeYaw")), fixed(0.0)))
    return "|".join(fields) + "|"


def main():
    here = pathlib.Path(__file__).resolve().parent
    cases = json.loads((here / "cases.json").read_text())
    for name, case in cases.items():
        (here / (name + ".txt")).write_text(packet(case))


if __name__ == "__main__":
    main()
