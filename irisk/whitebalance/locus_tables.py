#!/usr/bin/python3
"""Writes locus_tables.h: the chromaticities of the Planckian locus and of the CIE daylight locus
that the white-balance engine interpolates in reciprocal temperature.

The Planckian points integrate Planck's law against the CIE 1931 2-degree observer as
python3-colormath ships it (10 nm steps, 340-830 nm); the limit at 0 mired is the Rayleigh-Jeans
spectrum, lambda^-4. (A 1 nm observer moves the points by about 1e-4.) The daylight points follow
the CIE daylight-locus formula.

Run: /usr/bin/python3 irisk/whitebalance/locus_tables.py > irisk/whitebalance/locus_tables.h
"""
import numpy as np
import colormath.spectral_constants as sc

C2 = 1.4387769e-2  # m K
WAVELENGTHS = np.arange(340.0, 840.0, 10.0) * 1e-9
OBSERVER = [np.asarray(v, float) for v in (sc.STDOBSERV_X2, sc.STDOBSERV_Y2, sc.STDOBSERV_Z2)]


def planck_xy(mired):
    if mired == 0:
        power = WAVELENGTHS ** -4
    else:
        t = 1e6 / mired
        power = 1.0 / (WAVELENGTHS ** 5 * np.expm1(C2 / (WAVELENGTHS * t)))
    x, y, z = ((power * o).sum() for o in OBSERVER)
    return x / (x + y + z), y / (x + y + z)


def daylight_xy(mired):
    t = 1e6 / mired
    if t > 7000:
        x = -2.0064e9 / t ** 3 + 1.9018e6 / t ** 2 + 247.48 / t + 0.237040
    else:
        x = -4.6070e9 / t ** 3 + 2.9678e6 / t ** 2 + 99.11 / t + 0.244063
    return x, -3.0 * x * x + 2.87 * x - 0.275


def table(name, mireds, fn):
    rows = []
    for m in mireds:
        x, y = fn(m)
        rows.append("    {%d, %.5ff, %.5ff}," % (m, x, y))
    return "inline constexpr sLocusPoint %s[] = {\n%s\n};\n" % (name, "\n".join(rows))


def main():
    planck = list(range(0, 101, 10)) + list(range(125, 601, 25))
    daylight = [100] + list(range(150, 401, 25)) + [450, 500]
    print("// Made by irisk/whitebalance/locus_tables.py; regenerate with it rather than edit.")
    print("// clang-format off")
    print("#pragma once\n")
    print("#include <cstdint>\n")
    print("namespace irisk {\n")
    print("/// A point of a locus: reciprocal temperature (mired) and CIE 1931 x, y.")
    print("struct sLocusPoint {\n  uint32_t mired;\n  float x;\n  float y;\n};\n")
    print("/// The Planckian locus at 0-100 mired in steps of 10, then to 600 in steps of 25.")
    print(table("kPlanckianLocus", planck, planck_xy))
    print("/// The daylight locus at 100, 150-400 mired in steps of 25, 450 and 500.")
    print(table("kDaylightLocus", daylight, daylight_xy))
    print("}  // namespace irisk")


main()
