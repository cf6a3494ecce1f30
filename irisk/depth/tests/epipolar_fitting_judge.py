#!/usr/bin/python3
"""Judges the epipolar fitting of the wide and superwide pair with numpy's least squares.

The test writes each case: the two cameras (focal length, principal point, pixel scale, radius
tables, and camera 0's pose and image size), the horizontal search offset, the packed matches and
what the fitting answered. Here the matches are unpacked, undistorted and normalised again, the
system e + alpha s + beta = 0 is solved by numpy.linalg.lstsq over the samples, refitted over the
best 60 % by residual, and turned into a scale and a principal-point shift. Prints "all judged"
when every case agrees.
"""
import json
import sys

import numpy as np


def unpack(word):
    x = word & 0xFFFF
    y = (word >> 16) & 0xFFF
    dx = (word >> 28) & 0x3FFF
    dy = (word >> 42) & 0x3FFF
    return x, y, dx, dy


def undistort(cam, x, y):
    r = np.hypot(x, y)
    ideal = np.interp(r, cam["distorted"], cam["ideal"])
    with np.errstate(invalid="ignore", divide="ignore"):
        k = np.where(r > 0, ideal / r, 1.0)
    return x * k, y * k


def solve(s, e, l0, l1):
    a = np.column_stack([s, np.ones_like(s)])
    (alpha, beta), *_ = np.linalg.lstsq(a, -e, rcond=None)
    mean = np.array([l0.mean(), l1.mean()])
    shift = mean * beta / mean.dot(mean)
    return alpha, shift


def judge(case):
    c0, c1 = case["cam0"], case["cam1"]
    words = [int(w) for w in case["points"]]
    count = len(words)
    if count < 100:
        return case["valid"] is False, "fewer than 100 matches"
    ratio = int(count / 300.0 * 1000 + 0.5) / 1000.0
    m = 300 if ratio > 1 else count
    step = max(ratio, 1.0)
    picked = [words[min(int(step * i + 0.5), count - 1)] for i in range(m)]
    raw = np.array([unpack(w) for w in picked], dtype=float)
    x, y, dx, dy = raw.T
    qw, qh = float(c0["width"] >> 2), float(c0["height"] >> 2)
    regions = [np.sum((x < qw) & (y < qh)), np.sum((x >= qw) & (y < qh)),
               np.sum((x < qw) & (y >= qh)), np.sum((x >= qw) & (y >= qh)),
               np.sum((0.5 * qw < x) & (x < 1.5 * qw) & (0.5 * qh < y) & (y < 1.5 * qh))]
    px, py = 2 * x + 8, 2 * y + 8
    x0, y0 = undistort(c0, c0["scale"] * px - c0["cx"], c0["scale"] * py - c0["cy"])
    dyp = np.where(dy <= 4095, dy * 0.03125, (8192 - dy) * -0.03125)
    qx = dx * 0.03125 + case["dxOffset"] - 0.5 + px
    qy = dyp - 0.5 + py
    x1, y1 = undistort(c1, qx * c1["scale"] - c1["cx"], qy * c1["scale"] - c1["cy"])
    x0, y0, x1, y1 = x0 / c0["f"], y0 / c0["f"], x1 / c1["f"], y1 / c1["f"]
    t = np.array(c0["T"])
    cross = np.array([[0, -t[2], t[1]], [t[2], 0, -t[0]], [-t[1], t[0], 0]])
    essential = cross @ np.array(c0["R"]).reshape(3, 3)
    lines = essential.T @ np.vstack([x1, y1, np.ones_like(x1)])
    s = x0 * lines[0] + y0 * lines[1]
    e = s + lines[2]
    normal = np.array([[s.dot(s), s.sum()], [s.sum(), m]])
    eig = np.linalg.eigvalsh(normal)
    if eig[0] <= 0 or eig[1] / eig[0] >= 100 or sum(r > 20 for r in regions) < 3:
        return case["valid"] is False, "refused"
    alpha, shift = solve(s, e, lines[0], lines[1])
    residual = np.abs(lines[0] * ((1 + alpha) * x0 + shift[0]) +
                      lines[1] * ((1 + alpha) * y0 + shift[1]) + lines[2])
    keys = np.minimum(np.floor(residual * 1e6), 4294967295)
    order = np.argsort(keys, kind="stable")
    kept = order[:int(float(np.float32(m) * np.float32(0.6)) + 0.5)]
    alpha, shift = solve(s[kept], e[kept], lines[0][kept], lines[1][kept])
    scale = 1 + alpha
    pp = -c0["f"] * shift / scale
    if abs(scale - 1) > 0.03:
        scale = 1 + np.sign(alpha) * float(np.float32(0.03))
    pp = np.where(np.abs(pp) > 0.05, np.sign(pp) * float(np.float32(0.05)), pp)
    if not case["valid"]:
        return False, "refused by the firmware, fitted here"
    got = np.array([case["scale"], case["ppx"], case["ppy"]])
    want = np.array([scale, pp[0], pp[1]])
    ok = np.allclose(got, want, rtol=1e-7, atol=1e-9)
    return ok, f"got {got}, numpy {want}"


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    bad = 0
    for case in cases:
        ok, why = judge(case)
        if not ok:
            bad += 1
            print(f"{case['name']}: {why}")
    if bad == 0:
        print("all judged")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
