#!/usr/bin/python3
"""Writes locus_tables.h: the chromaticities of the Planckian locus and of the CIE daylight locus
that the white-balance engine interpolates in reciprocal temperature.

The Planckian points integrate Planck's law (c2 = 1.4388e-2 m K) against the CIE 1931 2-degree
observer in 1 nm steps from 360 to 830 nm; the limit at 0 mired is the Rayleigh-Jeans spectrum,
lambda^-4. A coarser observer is not enough: 10 nm steps move the points by up to 1.3e-4, more
than the table's five decimals. The 1 nm observer is read from Argyll's spec2cie (the argyll
package), which is given one narrow line at each wavelength under an equal-energy light. The
daylight points follow the CIE daylight-locus formula.

Run: /usr/bin/python3 irisk/whitebalance/locus_tables.py > irisk/whitebalance/locus_tables.h
"""
import os
import subprocess
import tempfile

import numpy as np

C2 = 1.4388e-2  # m K
NM = np.arange(360, 831)
WAVELENGTHS = NM * 1e-9


def spectral_header(kind, extra=""):
    text = '%s\n\nDESCRIPTOR "locus tables"\nORIGINATOR "locus_tables.py"\n' % kind
    text += 'CREATED "Fri Jan 01 00:00:00 2027"\n' + extra
    for key, value in (("SPECTRAL_BANDS", "%d" % len(NM)), ("SPECTRAL_START_NM", "%f" % NM[0]),
                       ("SPECTRAL_END_NM", "%f" % NM[-1]), ("SPECTRAL_NORM", "1.0")):
        text += 'KEYWORD "%s"\n%s "%s"\n' % (key, key, value)
    return text


def data(fields, rows):
    return ("\nNUMBER_OF_FIELDS %d\nBEGIN_DATA_FORMAT\n%s\nEND_DATA_FORMAT\n\n"
            "NUMBER_OF_SETS %d\nBEGIN_DATA\n%s\nEND_DATA\n"
            % (len(fields), " ".join(fields), len(rows), "\n".join(rows)))


def observer():
    """The 1 nm CIE 1931 2-degree observer, as rows of (x, y, z), to a common scale."""
    spectra = ["SPEC_%d" % n for n in NM]
    with tempfile.TemporaryDirectory() as room:
        light = os.path.join(room, "equal.sp")
        lines = os.path.join(room, "lines.ti3")
        out = os.path.join(room, "xyz.ti3")
        with open(light, "w") as f:
            f.write(spectral_header("SPECT") + data(spectra, [" ".join(["1.0"] * len(NM))]))
        rows = []
        for i, n in enumerate(NM):
            values = ["0.0"] * len(NM)
            values[i] = "1000000.0"
            rows.append("%d 0 0 0 0 0 0 %s" % (n, " ".join(values)))
        fields = ["SAMPLE_ID", "RGB_R", "RGB_G", "RGB_B", "XYZ_X", "XYZ_Y", "XYZ_Z"] + spectra
        with open(lines, "w") as f:
            f.write(spectral_header("CTI3", 'DEVICE_CLASS "OUTPUT"\nCOLOR_REP "RGB_XYZ"\n'))
            f.write(data(fields, rows))
        subprocess.run(["spec2cie", "-n", "-i", light, "-o", "1931_2", lines, out], check=True,
                       stdout=subprocess.DEVNULL)
        table = []
        inside = False
        for line in open(out):
            if line.strip() == "BEGIN_DATA":
                inside = True
            elif line.startswith("END_DATA"):
                inside = False
            elif inside:
                words = line.split()
                table.append([float(w) for w in words[4:7]])
    table = np.asarray(table)
    assert table.shape == (len(NM), 3)
    return table


OBSERVER = observer()


def planck_xy(mired):
    if mired == 0:
        power = WAVELENGTHS ** -4
    else:
        t = 1e6 / mired
        power = 1.0 / (WAVELENGTHS ** 5 * np.expm1(C2 / (WAVELENGTHS * t)))
    x, y, z = (power @ OBSERVER)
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
