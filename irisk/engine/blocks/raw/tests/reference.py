#!/usr/bin/python3
"""Reference values for the raw-processing driver's tests, worked out here from the block's written
description, independently of the C++: the cases and their expected results are printed as
reference_values.h, which the tests include.

    /usr/bin/python3 irisk/engine/blocks/raw/tests/reference.py > irisk/engine/blocks/raw/tests/reference_values.h

Needs python3-numpy. Where the firmware computes in single precision, so does this script
(numpy.float32); exp may differ in its last bit, so the tests allow one unit on the weights.
"""
import math

import numpy as np

F = np.float32


def trunc(x):
    return math.trunc(float(x))


def round_half_away(x):
    return math.floor(x + 0.5) if x >= 0 else -math.floor(-x + 0.5)


# --- Front scaler steps ---------------------------------------------------------------------
# hRaw = in * 2^17 / out in whole numbers, made even by adding its low bit; the step is half of
# it, at most 4.0 (0x40000); the chroma planes' set is chosen for hRaw / 4.

def fscl_steps(i, o):
    raw = (i << 17) // o if o else 0
    raw += raw & 1
    return min(raw >> 1, 0x40000), raw >> 2


FSCL_CASES = [(4000, 1000), (5000, 1000), (1920, 1920), (1920, 1280), (4032, 1008), (640, 0),
              (65535, 1), (65535, 65535), (3, 2), (1000, 3000)]

# --- Raw noise filter kernel --------------------------------------------------------------
# corner = trunc(63 exp(-w)), edge = trunc(63 exp(-w/2)), centre 63, w = 1 / sigma^2; each
# element then becomes trunc(element * 63 / max + 0.499).

def rnf_kernel(sigma_q16):
    sigma = F(sigma_q16) / F(65536)
    w = F(1) / (sigma * sigma)
    corner = trunc(F(63) * np.exp(-w, dtype=F))
    edge = trunc(F(63) * np.exp(-w / F(2), dtype=F))
    largest = max(corner, edge, 63)
    norm = lambda e: trunc(F(e) * F(63) / F(largest) + F(0.499))
    return norm(63), norm(edge), norm(corner)


SIGMAS = [65536, 32768, 98304, 131072, 200000, 40000]

# --- The strength factor of the thresholds, Q16 ---------------------------------------------

def strength_factor(total_gain):
    b = [1, 8, 64, 512, 4096]
    f = [1.0, 0.75, 0.5, 0.25, 0.25]
    g = F(total_gain) / F(256)
    i = 1 if g <= 8 else 2 if g <= 64 else 3 if g <= 512 else 4
    v = F(f[i - 1]) + (F(f[i]) - F(f[i - 1])) * (g - F(b[i - 1])) / (F(b[i]) - F(b[i - 1]))
    return trunc(v * F(81920))


GAINS = [256, 2048, 2051, 128, 16384, 131072, 2 ** 20, 2 ** 21]

# --- The strength-scaled radial curve, held to 16 bits ------------------------------------

def radial(g, strength):
    s = (trunc(float(F(strength) * F(0.0078125) * F(160))) if False else
         math.floor(float(F(strength) * F(0.0078125) * F(160)) + 0.5))
    s = (s & 0xFFFF) * 512
    if g <= 4096:
        v = 4096 - (((4096 - g) * s) >> 16)
    else:
        v = (((g - 4096) * s) >> 16) + 4096
    return max(0, min(0xFFFF, v))


def inverse(e):
    return 4096 if e == 0 else min(0xFFFF, trunc(F(4096) / F(e) * F(4096)))


RADIAL_CASES = [(4096, 128), (8192, 128), (0, 128), (65535, 255), (0, 255), (2048, 64),
                (30000, 200), (1, 0), (5000, 1)]

# --- Dot-detection limits -------------------------------------------------------------------

def dot_limit(gain):
    x = F(max(gain, 1)) / F(256)
    return min(0xFFFF, trunc(F(128) / np.sqrt(x, dtype=F) + F(0.5)))


DOT_GAINS = [0, 1, 256, 1024, 4096, 65536, 300]

# --- Highlight recovery -------------------------------------------------------------------

def hr_case(level, wb, scale_b, width, height, div_x, div_y):
    clip = lambda g: round_half_away(min(float(F(g)), 1.0) * level)
    b = float(F(scale_b)) if scale_b > 0 else 1.0
    nx = (width // 2) // div_x if div_x else 0
    ny = (height // 2) // div_y if div_y else 0
    step = lambda n, d: 0 if d == 0 else int(((n - 1) * 2 ** 32) / d) & 0xFFFFFFFF
    return ([clip(wb[1]), clip(wb[0]), clip(wb[2]), clip(wb[1])], round_half_away(level / b),
            nx, ny, step(nx, width), step(ny, height), round_half_away(b * 4096))


HR_CASES = [(1000, (0.5, 1.0, 2.0), 0.75, 4000, 3000, 32, 24),
            (4095, (1.2, 0.9, 0.3333), 1.0, 1920, 1080, 16, 16),
            (800, (0.0, 0.5, 1.0), 0.0, 640, 480, 0, 10)]


def main():
    w = print
    w("// Made by irisk/engine/blocks/raw/tests/reference.py from the block's written description,")
    w("// not from the driver. Do not edit: run the script again.")
    w("// clang-format off")
    w("#pragma once")
    w("#include <cstdint>")
    w("namespace irisk::raw_reference {")
    w("struct sFsclCase { uint16_t in, out; uint32_t step, chromaRatio; };")
    w("inline constexpr sFsclCase kFsclCases[] = {")
    for i, o in FSCL_CASES:
        s, c = fscl_steps(i, o)
        w(f"    {{{i}, {o}, {s}, {c}}},")
    w("};")
    w("struct sKernelCase { uint32_t sigmaQ16; int32_t centre, edge, corner; };")
    w("inline constexpr sKernelCase kKernelCases[] = {")
    for s in SIGMAS:
        c, e, k = rnf_kernel(s)
        w(f"    {{{s}, {c}, {e}, {k}}},")
    w("};")
    w("struct sFactorCase { uint32_t totalGain, factor; };")
    w("inline constexpr sFactorCase kFactorCases[] = {")
    for g in GAINS:
        w(f"    {{{g}u, {strength_factor(g)}u}},")
    w("};")
    w("struct sRadialCase { uint16_t gain; uint8_t strength; uint16_t scaled, inverse; };")
    w("inline constexpr sRadialCase kRadialCases[] = {")
    for g, s in RADIAL_CASES:
        v = radial(g, s)
        w(f"    {{{g}, {s}, {v}, {inverse(v)}}},")
    w("};")
    w("struct sDotCase { uint32_t gain; uint16_t limit; };")
    w("inline constexpr sDotCase kDotCases[] = {")
    for g in DOT_GAINS:
        w(f"    {{{g}u, {dot_limit(g)}}},")
    w("};")
    w("struct sHrCase { uint16_t level; float wb[3]; float scaleB; uint16_t width, height;")
    w("  uint32_t divX, divY; uint16_t clip[4]; uint16_t levelScale; uint16_t nx, ny;")
    w("  uint32_t stepX, stepY; uint16_t scaleBQ12; };")
    w("inline constexpr sHrCase kHrCases[] = {")
    for level, wb, sb, wd, ht, dx, dy in HR_CASES:
        clip, ls, nx, ny, sx, sy, sbq = hr_case(level, wb, sb, wd, ht, dx, dy)
        wbs = ", ".join(f"{x}f" for x in wb)
        clips = ", ".join(str(c) for c in clip)
        w(f"    {{{level}, {{{wbs}}}, {sb}f, {wd}, {ht}, {dx}, {dy}, {{{clips}}}, {ls}, {nx}, {ny},")
        w(f"     {sx}u, {sy}u, {sbq}}},")
    w("};")
    w("}  // namespace irisk::raw_reference")


main()
