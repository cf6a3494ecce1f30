"""Judges the colours of the IMX248's previews of the chart from outside the firmware: in the film's
last frame each colour patch must come out near the chart's own colour, as CIELAB sees it.

The film is full-range BT.601 YCbCr (the Y4M's C420jpeg), each patch the mean of the middle half
of its cell of the chart's six columns and four rows. The picture's transfer curve is not taken
from the firmware: it is measured on the chart's greys, whose reflectances are known, by
interpolating each grey's film value against its reflectance (in the log of both), so that
every colour patch's R', G' and B' go back to linear reflectances on the chart's own scale. A
patch's truth is its reflectance, linear sRGB as the chart gives it (what the surface is under
the reference daylight): both go to CIELAB with the D65 white of the sRGB primaries, and the
judge takes the CIE 1976 difference of each patch.

Below the darkest grey the curve is taken as the straight line from black to it. The patches whose
red the sensor clips under the warm light before any balance acts (orange, amber, yellow), and
the darkest colour (plum), whose channels lie below the darkest grey, are left out. Input: JSON with "film", "light" (its
name, for the report), "mean" and "worst" (the largest mean and single difference allowed).
Prints "all judged" when both hold."""

import json
import sys

import numpy as np

from y4m_film import chart_patch, last_frame

COLUMNS, ROWS = 6, 4
# The chart, as sim/devices/sensor/scene.h has it: 18 colours, then six greys.
PATCHES = [
    ("brown", (0.17, 0.09, 0.06)), ("tan", (0.55, 0.33, 0.25)),
    ("steel blue", (0.12, 0.19, 0.33)), ("olive", (0.10, 0.15, 0.06)),
    ("lavender", (0.24, 0.22, 0.43)), ("teal", (0.13, 0.52, 0.41)),
    ("orange", (0.68, 0.20, 0.03)), ("indigo", (0.07, 0.10, 0.38)),
    ("rose", (0.54, 0.09, 0.12)), ("plum", (0.10, 0.04, 0.14)),
    ("lime", (0.33, 0.50, 0.05)), ("amber", (0.72, 0.36, 0.02)),
    ("blue", (0.02, 0.05, 0.29)), ("green", (0.06, 0.29, 0.07)),
    ("red", (0.43, 0.03, 0.04)), ("yellow", (0.78, 0.58, 0.01)),
    ("magenta", (0.50, 0.08, 0.29)), ("cyan", (0.00, 0.24, 0.38)),
    ("white", (0.88,) * 3), ("light grey", (0.58,) * 3), ("grey", (0.36,) * 3),
    ("mid grey", (0.19,) * 3), ("dark grey", (0.09,) * 3), ("black", (0.03,) * 3),
]
GREYS = range(18, 24)
LEFT_OUT = {"orange", "amber", "yellow", "plum"}

RGB_TO_XYZ = np.array([[0.4124, 0.3576, 0.1805], [0.2126, 0.7152, 0.0722],
                       [0.0193, 0.1192, 0.9505]])
WHITE = RGB_TO_XYZ @ np.ones(3)


def lab(rgb):
    """CIELAB of a linear sRGB triple, white (1, 1, 1)."""
    t = (RGB_TO_XYZ @ np.asarray(rgb, float)) / WHITE
    f = np.where(t > (6 / 29) ** 3, np.cbrt(t), t / (3 * (6 / 29) ** 2) + 4 / 29)
    return np.array([116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])])


def patch_means(y, cb, cr, patch):
    """The film's R', G' and B' of a patch."""
    return chart_patch(y, cb, cr, patch, COLUMNS, ROWS)[1]


def main():
    with open(sys.argv[1]) as file:
        job = json.load(file)
    (y, cb, cr), header = last_frame(job["film"])
    assert b"C420jpeg" in header, "full-range 4:2:0"
    # The transfer curve, from the greys: film value against reflectance, both in logs.
    greys = sorted((patch_means(y, cb, cr, p).mean(), PATCHES[p][1][0]) for p in GREYS)
    values = np.log([max(v, 1e-3) for v, _ in greys])
    reflectances = np.log([r for _, r in greys])
    assert np.all(np.diff(values) > 0), f"the greys' film values rise with their reflectance: {greys}"

    def linear(prime):
        # Between the greys in the logs, beyond the lightest along its last step; below the
        # darkest, on the straight line from black to it.
        slope = (reflectances[-1] - reflectances[-2]) / (values[-1] - values[-2])
        out = []
        for v in np.maximum(prime, 0.0):
            if v < greys[0][0]:
                out.append(greys[0][1] * v / greys[0][0])
            elif v > greys[-1][0]:
                out.append(np.exp(reflectances[-1] + slope * (np.log(v) - values[-1])))
            else:
                out.append(np.exp(np.interp(np.log(v), values, reflectances)))
        return np.array(out)

    report, differences = [], []
    for patch in range(18):
        name, truth = PATCHES[patch]
        if name in LEFT_OUT:
            continue
        difference = float(np.linalg.norm(lab(linear(patch_means(y, cb, cr, patch))) - lab(truth)))
        differences.append(difference)
        report.append((name, round(difference, 1)))
    mean, worst = float(np.mean(differences)), float(np.max(differences))
    print(job["light"], "colour patches (name, delta E)", report, "mean", round(mean, 1),
          "worst", round(worst, 1))
    if mean <= job["mean"] and worst <= job["worst"]:
        print("all judged")


if __name__ == "__main__":
    main()
