#!/usr/bin/python3
"""Writes imx248_white_balance_data.h: a stand-in white-balance tuning for the simulated IMX248, made
from the simulated sensor's own colour model, for the host to send as a real host sends a set file.

No measured tuning exists for this sensor here. These numbers come from sim/devices/sensor/scene.h:
a grey lit by a Planckian illuminant gives the camera channels
    diag(kSensitivity) x kCrosstalk x M_xyz_to_rgb x Bradford(D65 -> white) x M_rgb_to_xyz x grey,
and the tuning places those greys in the white-balance engine's chroma histogram:
  - the statistics colour conversion keeps the controller's default luma weights and takes a
    rotation that lays this sensor's Planckian greys along the histogram's x axis, and offsets that
    put 2500 K at x 22.7 and the locus at y 18.75, where the engine's own default tables lie;
  - the histogram's x scale makes 2500 K to 6500 K span twelve bins, as those tables do;
  - the temperature table gives the x of this sensor's greys at eight temperatures;
  - every lux zone's white region (five vertices) is a band 2.5 bins above and below the
    Planckian greys from 2200 K to 8000 K;
  - the colour-correction matrix of each of the simulator's lights (A, D65, F2) takes the
    white-balanced camera channels back to the surface's own linear sRGB: with C the camera's
    matrix under the light and g = C x (1, 1, 1) its grey, M = C^-1 x diag(g), whose rows sum to
    1; the engine's two-dimensional matrix terms (base, x, y; Q12) put M at the histogram x and y
    of each light's grey, and leave the squares and the lux term at 0.
The chroma mapping is the engine's: log steps of 32 an octave, Y by the luma weights, u and v the
rotation of (R' - Y', B' - Y'), x = xScale / 65536 (u + offX) - 16, y = yScale / 65536 (v + offY)
- 16, with offsets in whole steps (the default histogram table's first entry is below 256).

Run: /usr/bin/python3 sim/host/irisk/imx248_white_balance.py > sim/host/irisk/imx248_white_balance_data.h
"""
import math

import numpy as np
import colormath.spectral_constants as sc

# sim/devices/sensor/scene.h
RGB_TO_XYZ = np.array([[0.4124, 0.3576, 0.1805], [0.2126, 0.7152, 0.0722], [0.0193, 0.1192, 0.9505]])
BRADFORD = np.array([[0.8951, 0.2664, -0.1614], [-0.7502, 1.7135, 0.0367], [0.0389, -0.0685, 1.0296]])
CROSSTALK = np.array([[0.86, 0.12, 0.02], [0.08, 0.84, 0.08], [0.02, 0.14, 0.84]])
SENSITIVITY = np.diag([0.62, 1.0, 0.78])
D65 = (0.31271, 0.32902)

# The controller's default statistics colour conversion (its luma weights) and histogram scale.
LUMA = np.array([989.0, 2994.0, 113.0])
Y_SCALE = 65536
TEMPERATURES = [2500, 2850, 3300, 3800, 4300, 5000, 5800, 6500]
X_AT_2500, X_AT_6500, LOCUS_Y = 22.7, 10.7, 18.75
BAND = 2.5  # bins above and below the locus
ZONE_LUX = [1, 60, 400, 1500, 6400, 20000]
# The simulator's lights (scene.h): CIE 1931 chromaticities of their whites.
LIGHTS = {"A": (0.44757, 0.40745), "D65": (0.31271, 0.32902), "F2": (0.37208, 0.37529)}

C2 = 1.4387769e-2
WAVELENGTHS = np.arange(340.0, 840.0, 10.0) * 1e-9
OBSERVER = [np.asarray(v, float) for v in (sc.STDOBSERV_X2, sc.STDOBSERV_Y2, sc.STDOBSERV_Z2)]


def planck_xy(kelvin):
    power = 1.0 / (WAVELENGTHS ** 5 * np.expm1(C2 / (WAVELENGTHS * kelvin)))
    x, y, z = ((power * o).sum() for o in OBSERVER)
    return x / (x + y + z), y / (x + y + z)


def white(xy):
    x, y = xy
    return np.array([x / y, 1.0, (1 - x - y) / y])


def camera(xy):
    """The camera's R, G, B of a surface's linear sRGB under the illuminant whose white is xy."""
    scale = np.diag((BRADFORD @ white(xy)) / (BRADFORD @ white(D65)))
    adapt = np.linalg.inv(BRADFORD) @ scale @ BRADFORD
    return SENSITIVITY @ CROSSTALK @ np.linalg.inv(RGB_TO_XYZ) @ adapt @ RGB_TO_XYZ


def grey(xy):
    """The camera's R, G, B for a grey under the illuminant whose white is xy."""
    return camera(xy) @ np.ones(3)


def colour_matrix(xy):
    """The matrix that takes the white-balanced camera back to the surface under the light."""
    c = camera(xy)
    return np.linalg.inv(c) @ np.diag(c @ np.ones(3))


def log_chroma(rgb):
    r, g, b = 200.0 * rgb / rgb.max()
    y = LUMA @ np.array([r, g, b]) / LUMA.sum()
    return 32 * math.log2(r / y), 32 * math.log2(b / y)


def main():
    kelvins = sorted(set(range(2200, 8001, 100)) | set(TEMPERATURES))
    greys = {k: log_chroma(grey(planck_xy(k))) for k in kelvins}
    # The rotation that makes the locus level: the direction from 6500 K to 2500 K along u.
    da, db = np.subtract(greys[2500], greys[6500])
    theta = math.atan2(-db, da)
    cos, sin = round(4096 * math.cos(theta)), round(4096 * math.sin(theta))

    def uv(ab):
        a, b = ab
        return (a * cos - b * sin) / 4096, (b * cos + a * sin) / 4096

    span = uv(greys[2500])[0] - uv(greys[6500])[0]
    x_scale = round((X_AT_2500 - X_AT_6500) * 65536 / span)
    off_x = round((X_AT_2500 + 16) * 65536 / x_scale - uv(greys[2500])[0])
    v_mean = np.mean([uv(greys[k])[1] for k in TEMPERATURES])
    off_y = round((LOCUS_Y + 16) * 65536 / Y_SCALE - v_mean)

    def xy(ab):
        u, v = uv(ab)
        return x_scale / 65536 * (u + off_x) - 16, Y_SCALE / 65536 * (v + off_y) - 16

    locus = {k: xy(ab) for k, ab in greys.items()}
    lut = [(round(256 * locus[k][0]), round(256 * locus[k][1]), k) for k in TEMPERATURES]
    xs = [p[0] for p in locus.values()]
    ys = [p[1] for p in locus.values()]
    left, right = min(xs) - 0.5, max(xs) + 0.5
    top, bottom = max(ys) + BAND, min(ys) - BAND
    pentagon = [(left, top), (right, top), (right, bottom), ((left + right) / 2, bottom),
                (left, bottom)]
    q8 = [(round(256 * px), round(256 * py)) for px, py in pentagon]
    # The engine's matrix element 3j + i is row i, column j; its terms weigh x / 16 and y / 16.
    places = {name: xy(log_chroma(grey(white_xy))) for name, white_xy in LIGHTS.items()}
    terms = np.array([[1.0, px / 16, py / 16] for px, py in places.values()])
    targets = np.array([4096 * colour_matrix(w).T.flatten() for w in LIGHTS.values()])
    ccm_terms = np.rint(np.linalg.solve(terms, targets)).astype(int)

    print("// Written by sim/host/irisk/imx248_white_balance.py; do not edit.")
    print("//")
    print("// A STAND-IN white-balance tuning for the simulated IMX248, derived from the simulator's")
    print("// colour model of the sensor, not measured on any sensor. The script says how.")
    print("// clang-format off")
    print("#pragma once")
    print()
    print("#include <cstdint>")
    print()
    print("namespace sim::imx248_white_balance {")
    print()
    print("/// The statistics colour conversion: rotation (Q12) and chroma offsets (whole log steps);")
    print("/// its luma weights are the controller's defaults.")
    print(f"inline constexpr int16_t kRotationCos = {cos};")
    print(f"inline constexpr int16_t kRotationSin = {sin};")
    print(f"inline constexpr int16_t kOffsetX = {off_x};")
    print(f"inline constexpr int16_t kOffsetY = {off_y};")
    print("/// The colour histogram's scales, unsigned 16.16.")
    print(f"inline constexpr uint32_t kScaleX = {x_scale};")
    print(f"inline constexpr uint32_t kScaleY = {Y_SCALE};")
    print("/// Histogram x (Q8), y (Q8) and kelvin of the sensor's greys, x descending.")
    print("inline constexpr uint16_t kXToCct[8][3] = {")
    for x, y, k in lut:
        print(f"    {{{x}, {y}, {k}}},")
    print("};")
    print("/// The white region of every lux zone: five vertices (Q8), the same in each zone.")
    print("inline constexpr int16_t kWhiteRegion[5][2] = {")
    for x, y in q8:
        print(f"    {{{x}, {y}}},")
    print("};")
    print("/// The lux thresholds of the six zones.")
    print("inline constexpr int16_t kZoneLux[6] = {" + ", ".join(map(str, ZONE_LUX)) + "};")
    print("/// The colour-correction matrix's base, x and y terms (Q12, element 3j + i is row i, column")
    print("/// j), which give each light's matrix at its grey:")
    for name, (px, py) in places.items():
        print(f"///   {name} at x {px:.2f}, y {py:.2f}")
    print("inline constexpr int16_t kColourMatrixTerms[3][9] = {")
    for row in ccm_terms:
        print("    {" + ", ".join(map(str, row)) + "},")
    print("};")
    print()
    print("}  // namespace sim::imx248_white_balance")


if __name__ == "__main__":
    main()
