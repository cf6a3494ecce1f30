#!/usr/bin/python3
"""Reference values for the colour, multi-scale, vision and fusion drivers' tests, worked out here
from the standards (ITU-R BT.601 and BT.709) and from the drivers' written description,
independently of the C++. The output is reference_values.h, which the tests include:

    /usr/bin/python3 irisk/engine/blocks/colour/tests/reference.py \
        > irisk/engine/blocks/colour/tests/reference_values.h

Needs python3-numpy and python3-scipy. Where the firmware computes in single precision, so does
this script (numpy.float32); the tests allow one unit for a last-bit difference in exp or pow.
"""
import math

import numpy as np
from scipy import interpolate

F = np.float32


def rgb_to_ycbcr(kr, kb):
    """The full-range RGB to YCbCr matrix of a standard's luma weights."""
    kg = 1.0 - kr - kb
    return np.array([[kr, kg, kb],
                     [-kr / (2 * (1 - kb)), -kg / (2 * (1 - kb)), 0.5],
                     [0.5, -kg / (2 * (1 - kr)), -kb / (2 * (1 - kr))]])


BT601 = rgb_to_ycbcr(0.299, 0.114)
BT709 = rgb_to_ycbcr(0.2126, 0.0722)

# The fusion block's RGB-to-YCbCr converter as its default configuration gives it, in 4.12.
GIVEN_601 = np.array([[1224, 2404, 466], [-691, -1356, 2048], [2048, -1715, -333]], dtype=float)
INVERSE_601 = np.trunc(np.linalg.inv(GIVEN_601 / 4096.0) * 4096.0).astype(int)


def round_half_away(x):
    return int(math.floor(abs(x) + 0.5)) * (1 if x >= 0 else -1)


# --- YSH ------------------------------------------------------------------------------------

SHAPE_POINTS = ([0, 16, 32, 48, 56, 60, 63, 64],
                [-20480, -15896, -10883, -5559, -2816, -1292, -256, 0])


def ysh_shape():
    half = interpolate.PchipInterpolator(*SHAPE_POINTS)(np.arange(65))
    half = [round_half_away(v) for v in half]
    return half + [-half[128 - i] for i in range(65, 129)]


STANDARD = [(1, 1.0), (8, 0.75), (64, 0.5), (512, 0.25), (4096, 0.25)]
ALTERNATIVE = [(1, 1.0), (2, 1.0), (4, 0.6), (16, 0.2), (31, 0.075), (64, 0.075)]


def fall_off(curve, u):
    j = next((j for j in range(1, len(curve)) if curve[j][0] >= u), len(curve) - 1)
    (x0, y0), (x1, y1) = curve[j - 1], curve[j]
    return F(y0) + (F(y1) - F(y0)) * (F(u) - F(x0)) / (F(x1) - F(x0))


def ysh_levels(level, variance, valid):
    e = 256.0
    if valid and math.isfinite(variance) and variance > 0:
        e = round_half_away(256.0 / (math.sqrt(variance) * 1.875))
    f = level / 256.0
    h = 0.01 if f <= 0.5 else 1.0 if f >= 1 else 0.01 + 2 * 0.99 * (f - 0.5)
    return min(max(round_half_away(e / h), 0), 65535)


def ysh_kernel(level):
    f = level / 256.0
    sigma = F(0.425) if f < 0.5 else F(0.85) * F(f)
    s = F(sigma * sigma)
    w = [np.exp(F(-d) / s, dtype=F) for d in (0.5, 1, 2, 2.5, 4)]
    k = [round_half_away(float(F(64) * x / max(w))) for x in w]
    d_of = {1: 0, 2: 1, 4: 2, 5: 3, 8: 4}
    out = []
    for r in range(5):
        for c in range(5):
            r2 = (r - 2) ** 2 + (c - 2) ** 2
            out.append(0x100 | (0 if r2 == 0 else k[d_of[r2]]))
    return out


def ysh_gains(scale, gain, level, alt):
    f = level / 256.0
    g = fall_off(ALTERNATIVE if alt else STANDARD, gain / 256.0)
    g2 = ((f - 0.25) * 0.6 / 0.75 + 0.4) * float(g)
    p = g2 * scale / 128.0
    return [min(max(round_half_away(p * c), -65536), 65535) & 0xFFFFFFFF for c in ysh_shape()]


# --- Local contrast -------------------------------------------------------------------------

def lce(scale, g1, g2, g3, direct):
    h = F(g1 / 256.0) * F(g2 / 256.0) * F(g3 / 256.0)
    if direct:
        u = max(h - F(1), F(0))
        return (8192 if u > 8 else math.trunc(float(u * F(1024) + F(0.5)))), 16
    g = fall_off(STANDARD, float(h))
    return 0, math.trunc(float(F(scale / 128.0) * g * F(0.25) * F(64) + F(0.5))) % 1024


# --- Fusion ---------------------------------------------------------------------------------

def num2range(v):
    v = F(v)
    if v <= 0:
        e, m = -32, 0
    else:
        e = math.floor(math.log2(float(v)))
        m = math.trunc((float(v) / 2.0 ** e - 1) * 128)
        e = min(max(e, -32), 31)
    return ((e & 0x3F) << 7) | (m & 0x7F)


LARGEST = 2.0 ** 31 * (1 + 127 / 128)
DEFAULT_WB = [1.8581543, 1.0, 2.2419434]
BT601_FUSION = np.array([[0.299, 0.587, 0.114], [-0.168736, -0.331264, 0.5],
                         [0.5, -0.418688, -0.081312]], dtype=F)
DIVISORS = {0: (1.25, [1.25, 0.9, 0.7, 0.6, 0.15]),
            1: (0.8333333, [0.8333333, 0.6, 0.4666667, 0.4, 0.1])}


def fusion_tables(gains, s2):
    g = np.array(gains, dtype=F)
    a = BT601_FUSION @ np.diag(g)
    norm_y = np.sqrt((a @ a.T)[0, 0], dtype=F)
    norm_g = np.sqrt(np.sum(g * g), dtype=F)
    z, q = DIVISORS[s2]
    scales = [num2range(F(1.0 / float(F(qk)) / float(norm_g))) for qk in q]
    inverse_noise = num2range(F(F(LARGEST) / F(z) / (F(1.5) * norm_y)))
    return scales, inverse_noise


def exposure_gains(e1, g1, e2, g2):
    h = F(F(e2) * F(g2)) / F(F(e1) * F(g1))
    return round_half_away(float(h * F(4096))), round_half_away(float(np.power(h, F(0.9)) * F(4096)))


# --- Output ---------------------------------------------------------------------------------

def c_array(name, ctype, values, per_line=8):
    rows = [", ".join(str(v) for v in values[i:i + per_line])
            for i in range(0, len(values), per_line)]
    return f"inline constexpr {ctype} {name}[{len(values)}] = {{\n    " + ",\n    ".join(rows) + "};"


def main():
    print("// Made by irisk/engine/blocks/colour/tests/reference.py from BT.601, BT.709 and the")
    print("// drivers' written description, not from the drivers. Do not edit.")
    print("#pragma once\n\n#include <cmath>\n#include <cstdint>\n\nnamespace irisk::reference {\n")
    print(c_array("kBt601", "double", [repr(v) for v in (BT601 * 4096).flatten()], 3))
    print(c_array("kBt709", "double", [repr(v) for v in (BT709 * 4096).flatten()], 3))
    print(c_array("kBt709Rounded", "int16_t",
                  [round_half_away(v) for v in (BT709 * 4096).flatten()], 9))
    print("/// The exact inverse of the fusion block's RGB-to-YCbCr matrix, truncated, in 4.12.")
    print(c_array("kInverse601", "int16_t", list(INVERSE_601.flatten()), 9))

    print("\nstruct sYshLevelCase {\n  uint16_t level;\n  float variance;\n  bool valid;\n"
          "  uint32_t expected;\n};")
    cases = [(128, 0.0, False), (256, 0.0, False), (300, 0.0, False), (192, 0.0, False),
             (256, 4.0, True), (128, 4.0, True), (256, 1e-9, True), (256, -4.0, True),
             (256, float("nan"), True), (256, float("inf"), True), (256, 0.0, True),
             (200, 0.25, True)]
    rows = []
    for level, variance, valid in cases:
        v = "NAN" if math.isnan(variance) else "INFINITY" if math.isinf(variance) else repr(variance) + "f"
        rows.append(f"{{{level}, {v}, {str(valid).lower()}, {ysh_levels(level, variance, valid)}}}")
    print("inline constexpr sYshLevelCase kYshLevels[] = {\n    " + ",\n    ".join(rows) + "};")
    for level in (0, 128, 200, 256, 512):
        print(c_array(f"kYshKernel{level}", "uint32_t", ysh_kernel(level), 5))
    print(c_array("kYshGainsStandard", "uint32_t", ysh_gains(128, 768, 256, False)))
    print(c_array("kYshGainsAlternative", "uint32_t", ysh_gains(100, 768, 200, True)))
    print(f"inline constexpr float kAltFallOffAt3 = {float(fall_off(ALTERNATIVE, 3.0))!r}f;")

    print("\nstruct sLceCase {\n  uint8_t scale;\n  uint16_t g1, g2, g3;\n  bool direct;\n"
          "  uint32_t gain, strength;\n};")
    rows = []
    for c in [(128, 256, 256, 256, True), (128, 512, 256, 256, True), (128, 256, 256, 2560, True),
              (128, 768, 768, 256, True), (128, 256, 256, 256, False), (200, 2048, 512, 256, False),
              (255, 65535, 65535, 256, False), (64, 768, 256, 256, False)]:
        gain, strength = lce(*c)
        rows.append(f"{{{c[0]}, {c[1]}, {c[2]}, {c[3]}, {str(c[4]).lower()}, {gain}, {strength}}}")
    print("inline constexpr sLceCase kLce[] = {\n    " + ",\n    ".join(rows) + "};")

    blend = [math.trunc(float(F(32768) * np.power(F((128 - k) / 128.0), F(1.4)))) for k in range(129)]
    print(c_array("kBlendWeightWhite", "uint32_t", blend))

    print("\nstruct sRangeCase {\n  float value;\n  uint32_t word;\n};")
    rows = [f"{{{float(F(v))!r}f, {num2range(v)}}}" for v in
            (1.0, 0.1, 0.0, 65536.0, 3.0, 0.75, 1e-6, 1000.5, 2.0 ** 31, 1.9999, 0.015625)]
    print("inline constexpr sRangeCase kRange[] = {\n    " + ",\n    ".join(rows) + "};")

    print("\nstruct sFusionCase {\n  uint16_t wb[3];\n  uint8_t s2;\n  uint32_t scales[5];\n"
          "  uint32_t inverseNoise;\n};")
    rows = []
    for wb, s2 in [((0, 4096, 8192), 0), ((8192, 4096, 6144), 0), ((4096, 4096, 4096), 1)]:
        gains = DEFAULT_WB if 0 in wb else [w / 4096.0 for w in wb]
        scales, inverse_noise = fusion_tables(gains, s2)
        rows.append(f"{{{{{wb[0]}, {wb[1]}, {wb[2]}}}, {s2}, {{{', '.join(map(str, scales))}}}, "
                    f"{inverse_noise}}}")
    print("inline constexpr sFusionCase kFusion[] = {\n    " + ",\n    ".join(rows) + "};")

    print("\nstruct sExposureCase {\n  uint32_t e1;\n  uint16_t g1;\n  uint32_t e2;\n  uint16_t g2;\n"
          "  uint16_t long1, long2;\n};")
    rows = []
    for e1, g1, e2, g2 in [(1000, 256, 1000, 256), (1000, 256, 4000, 512), (3000, 300, 1000, 256),
                           (10, 256, 5000, 256)]:
        l1, l2 = exposure_gains(e1, g1, e2, g2)
        rows.append(f"{{{e1}, {g1}, {e2}, {g2}, {min(l1, 65535)}, {min(l2, 65535)}}}")
    print("inline constexpr sExposureCase kExposure[] = {\n    " + ",\n    ".join(rows) + "};")
    print("\n}  // namespace irisk::reference")


if __name__ == "__main__":
    main()
