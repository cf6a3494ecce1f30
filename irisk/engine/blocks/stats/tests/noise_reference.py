#!/usr/bin/python3
"""Reference values for the noise driver's per-frame tables, worked out here in double precision
from the tables' written description and a synthetic sensor, independently of the C++. The cases
and their expected results are printed as noise_reference_values.h, which the tests include:

    /usr/bin/python3 irisk/engine/blocks/stats/tests/noise_reference.py \
        > irisk/engine/blocks/stats/tests/noise_reference_values.h

The sensor's noise is sigma(S) = sqrt(A S + B) on the 16-bit signal scale S = 64 L of a 10-bit level
L, given to the driver as 16.16 fixed point. The firmware computes in single precision; the tests
allow one unit in the last place for that.
"""
import numpy as np

A, B = 2.0, 400.0

NF_LEVELS = list(range(0, 257, 16)) + list(range(288, 513, 32)) + list(range(576, 1025, 64))
CTF_LEVELS = list(range(0, 1025, 32))
YCC = [1224, 2404, 466, -691, -1356, 2048, 2048, -1715, -333]
TUNING = {True: ([1536, 512, 512, 512, 512, 512], 1024),
          False: ([717, 717, 614, 614, 512, 512], 717)}


def sigma(levels):
    s = 64.0 * np.array(levels, dtype=np.float64)
    return np.sqrt(A * s + B)


def std16(levels):
    """The model's table as the noise model hands it over: 16.16, rounded."""
    return [int(round(v * 65536.0)) for v in sigma(levels)]


def nf(area, gains, select, y_strength, c_strength):
    s = np.array(std16(NF_LEVELS), dtype=np.float64)
    if area < 1024:
        h = area / 1024.0
        s0 = s[0]
        s = np.concatenate(([h * s0], h * np.sqrt(np.maximum(s0 ** 2 + (s[1:] ** 2 - s0 ** 2) / h, 0))))
    g = s ** 2
    r_gain, gr, _, b_gain = gains
    u, w = (r_gain / gr, b_gain / gr) if gr else (1.0, 1.0)
    r = u * u * (g[0] + (g - g[0]) / u)
    b = w * w * (g[0] + (g - g[0]) / w)
    colours = [r, g, b]
    o = []
    for k in range(3):
        total = np.zeros(33)
        for j in range(3):
            c = abs(YCC[3 * k + j]) / 4096.0
            x = colours[j]
            total += c * np.sqrt(np.maximum(x[0] + (x - x[0]) / c, 0))
        o.append(total)
    y = o[0].copy()
    y[0] *= 4
    grid = 64.0 * np.array(NF_LEVELS)
    resampled = np.interp(2048.0 * np.arange(33), grid, y)
    yi = np.floor(resampled + 0.5).astype(np.int64)
    f, f6 = TUNING[select]
    g_y = (f6 * y_strength) >> 7
    y_lut = [min(0xFFFF, (int(v) * g_y + (1 << 25)) >> 26) for v in yi]
    idx = [0, 8, 16, 20, 24, 26, 28, 30, 32]
    cb9 = [int(np.floor(o[1][i] + 0.5)) for i in idx]
    cr9 = [int(np.floor(o[2][i] + 0.5)) for i in idx]
    sc = f[1] * c_strength
    a = [(cb9[abs(8 - j)] * sc) >> 17 for j in range(17)]
    bv = [(cr9[abs(8 - j)] * sc) >> 17 for j in range(17)]
    cb = [[(a[j] + bv[k] + 0x8000) >> 16 for k in range(17)] for j in range(17)]
    i_y = 16 * c_strength

    def ratio(v):
        return ((i_y * v) // g_y if g_y else 0) >> 7

    strength = [ratio(f[0]) & 0xFF, min(255, ratio(f[2])), min(255, (i_y * f[3] + 0x10000) >> 17),
                min(255, ratio(f[4])), min(255, (i_y * f[5] + 0x10000) >> 17)]
    return y_lut, cb, strength


def ctf(total_gain, noise_scale, strength, chroma, alt, high_weight):
    std = np.array(std16(CTF_LEVELS), dtype=np.float64)
    x = total_gain / 256.0
    gs = min(max(np.log2(x) if x > 0 else -np.inf, 0.0), 3.0)
    r = np.sqrt(noise_scale / 1024.0)
    t = [int(np.floor(r * v + 0.5)) * strength for v in std]
    std32 = [(v >> 7) & 0xFFFFFFFF for v in t]
    lut = [(v >> 23) & 0xFFFF for v in t]
    stops = int(np.floor(gs + 0.5))
    m = 3 - stops
    std_out = [std32[n << m] / 65536.0 for n in range(5)]
    c = 8 if chroma else 0
    f = 2.8 if high_weight else 2.1
    if alt:
        f *= 0.9
    weight = 8192.0 * f
    threshold = weight / (16 + 2 * c)
    k = np.ceil(5.0 / max(x, 1.0))
    n = max(int(np.floor(k + 0.5)) - 1, 0)
    s = std_out[n] if std_out[n] > 0 else 1.0
    q = min(max(int(np.floor(threshold * 64 * 0.2513158 / s + 0.5)), 1), 15)
    d = [min(255, v * q) for v in (16, c, c)]
    return lut, std_out, stops, d, weight / sum(d)


def row(values):
    return "{" + ", ".join(str(v) for v in values) + "}"


def main():
    print("// Made by irisk/engine/blocks/stats/tests/noise_reference.py from the noise tables' written")
    print("// description and a synthetic sensor, sigma(S) = sqrt(2 S + 400); not from the driver.")
    print("// clang-format off\n#pragma once\n\n#include <cstdint>\n\nnamespace irisk::noise_reference {\n")
    print("inline constexpr uint32_t kNFStd[33] = " + row(std16(NF_LEVELS)) + ";")
    print("inline constexpr uint32_t kCTFStd[33] = " + row(std16(CTF_LEVELS)) + ";\n")
    print("struct sNFCase {\n  uint32_t areaRatio;\n  uint16_t gains[4];\n  bool tuningSelect;")
    print("  uint8_t yStrength;\n  uint8_t chromaStrength;\n  uint16_t yLut[33];")
    print("  uint16_t cb[17][17];\n  uint8_t strength[5];\n};\n")
    nf_cases = [(1024, (256, 256, 256, 256), True, 128, 128),
                (256, (486, 256, 256, 384), False, 96, 64),
                (512, (300, 0, 0, 300), True, 128, 200),
                (1024, (400, 256, 256, 300), False, 0, 128)]
    print("inline constexpr sNFCase kNFCases[] = {")
    for area, gains, select, ys, cs in nf_cases:
        y_lut, cb, strength = nf(area, gains, select, ys, cs)
        print("    {%d, %s, %s, %d, %d,\n     %s,\n     {%s},\n     %s}," % (
            area, row(gains), "true" if select else "false", ys, cs, row(y_lut),
            ", ".join(row(r) for r in cb), row(strength)))
    print("};\n")
    print("struct sCTFCase {\n  uint32_t totalGain;\n  uint32_t noiseScale;\n  uint16_t strength;")
    print("  bool chromaWeight;\n  bool altMode;\n  bool highWeight;\n  uint16_t lut[33];")
    print("  double stdOut[5];\n  uint32_t gainStops;\n  uint8_t weights[3];\n  double threshold;\n};\n")
    ctf_cases = [(256, 1024, 128, True, False, False), (2048, 1024, 128, False, False, True),
                 (100, 2048, 160, True, True, False), (700, 512, 128, False, True, True),
                 (65536, 1024, 128, True, False, True)]
    print("inline constexpr sCTFCase kCTFCases[] = {")
    for gain, scale, strength, chroma, alt, high in ctf_cases:
        lut, std_out, stops, d, threshold = ctf(gain, scale, strength, chroma, alt, high)
        print("    {%d, %d, %d, %s, %s, %s,\n     %s,\n     {%s},\n     %d, %s, %.9g}," % (
            gain, scale, strength, *("true" if v else "false" for v in (chroma, alt, high)),
            row(lut), ", ".join("%.9g" % v for v in std_out), stops, row(d), threshold))
    print("};\n\n}  // namespace irisk::noise_reference")


main()
