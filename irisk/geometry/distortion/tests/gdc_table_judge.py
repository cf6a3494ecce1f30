#!/usr/bin/python3
"""Judges the distortion driver's correction tables from outside.

The test writes, for each lens and focus, the calibration values it wrote into the record, the
sensor and image sizes, and the table the driver returned. This script evaluates the lens model
from its written description: the radial distortion in percent is a polynomial in the squared
radius on the sensor, whose coefficients move linearly with the image distance; the table holds,
in 1/256 pixel, how far each sample radius moves to undo it. It prints "all judged" when every
table matches.
"""
import json
import math
import sys

import numpy as np

f32 = np.float32


def step_of(width, height):
    r = math.sqrt(width * width + height * height) / 2
    if r < 1020:
        return 4
    if r < 2040:
        return 8
    return 16


def expected(case):
    p = f32(case["pixel_um"] / 1000.0)
    w, h = case["sensor"]
    ex, ey = case["centre_mm"]
    cx = f32(f32(ex / float(p)) + ((w + 1) >> 1))
    cy = f32(f32(ey / float(p)) + ((h + 1) >> 1))
    corners = [(1, 1), (1, h), (w, 1), (w, h)]
    radius = max(int(math.sqrt((x - cx) ** 2 + (y - cy) ** 2)) for x, y in corners)
    iw, ih = case["image1"]
    scale = f32(w / iw)
    step = step_of(iw, ih)
    intercepts = np.array(case["intercepts"], dtype=np.float64)
    slopes = np.array(case["slopes"], dtype=np.float64)
    if case["single"]:
        intercepts = intercepts.astype(np.float32).astype(np.float64)
        slopes = slopes.astype(np.float32).astype(np.float64)
    if not case["constant_term"]:
        intercepts[0] = 0
        slopes[0] = 0
    z = case["code"] / 256000.0
    c = slopes * z + intercepts
    max_radius = float(f32(case["max_radius_mm"]))
    limit = min(math.floor(radius / float(scale)), max_radius / float(p) / float(scale))
    k = np.arange(256, dtype=np.float64)
    rk = np.minimum(k * step, limit)
    x = (float(p) * rk * float(scale)) ** 2
    percent = np.polynomial.polynomial.polyval(x, c)
    moved = rk * (1.0 / (1.0 + percent / 100.0) - 1.0) * 256.0
    table = np.sign(moved) * np.floor(np.abs(moved) + 0.5)
    # The entries are 16-bit: a displacement beyond 128 pixels holds at the end of the range.
    table = np.clip(table, -32768, 32767)
    return radius, table


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)["cases"]
    failures = 0
    for n, case in enumerate(cases):
        radius, table = expected(case)
        got = np.array(case["table"], dtype=np.float64)
        if case["radius"] != radius:
            print(f"case {n}: corner radius {case['radius']}, expected {radius}")
            failures += 1
        diff = np.abs(got - table)
        # Single-precision radii and centres may tip a value lying on a half by one.
        if diff.max() > 1 or np.count_nonzero(diff) > 3:
            print(f"case {n}: {np.count_nonzero(diff)} entries differ, worst {diff.max()} at "
                  f"{int(diff.argmax())}: {got[diff.argmax()]} vs {table[diff.argmax()]}")
            failures += 1
        if np.count_nonzero(table) < 200:
            print(f"case {n}: the lens barely distorts; the case shows nothing")
            failures += 1
    if failures:
        sys.exit(1)
    print(f"all judged: {len(cases)} tables")


main()
