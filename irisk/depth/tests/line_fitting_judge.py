#!/usr/bin/python3
"""Judges the line fitting of the tele and wide pair with numpy's polyfit.

The test writes each case: the packed matches, the scale, the centre of the coverage test and what
the fitting answered. Here the 300 samples are taken and unpacked again, the offset dy is fitted
against the row y by numpy.polyfit (degree 1), the tenth of the samples farthest from that line is
dropped, and the line is fitted again over the rest. Its slope, the mean offset of the kept
samples and the share of matches at the ends of the search range give the three answers, held to
their limits. Prints "all judged" when every case agrees.
"""
import json
import sys

import numpy as np

SAMPLES = 300
KEPT = 270


def unpack(word):
    x = 2.0 * (word & 0xFFFF)
    y = 2.0 * ((word >> 16) & 0xFFF)
    dx = ((word >> 28) & 0x3FFF) * 0.03125 - 56 - 0.5
    raw = (word >> 42) & 0x3FFF
    dy = (raw * 0.03125 if raw <= 4095 else (8192 - raw) * -0.03125) - 0.5
    return np.float32(x), np.float32(y), np.float32(dx), np.float32(dy)


def expected(case):
    words = case["points"]
    count = len(words)
    if count < 540:
        return None
    step = np.float32(count) / np.float32(SAMPLES)
    picked = [int(float(np.float32(step * np.float32(j))) + 0.5) for j in range(SAMPLES)]
    s = np.array([unpack(words[i]) for i in picked], dtype=np.float64)
    x, y, dx, dy = s[:, 0], s[:, 1], s[:, 2], s[:, 3]
    a, b = np.polyfit(y, dy, 1)
    distance = np.abs(b + a * y - dy) / np.sqrt(a * a + 1)
    keep = np.argsort(distance, kind="stable")[:KEPT]
    x, y, dx, dy = x[keep], y[keep], dx[keep], dy[keep]
    slope = np.polyfit(y, dy, 1)[0]
    ex = np.float32(case["splitX"] + 8)
    ey = np.float32(case["splitY"] + 8)
    regions = [np.sum((x < ex) & (y < ey)), np.sum((x >= ex) & (y < ey)),
               np.sum((x < ex) & (y >= ey)), np.sum((x >= ex) & (y >= ey)),
               np.sum((x > 0.5 * ex) & (x < 1.5 * ex) & (y > 0.5 * ey) & (y < 1.5 * ey))]
    threshold = np.float32(180.0) / step
    if sum(1 for r in regions if r > threshold) < 3:
        return None
    mean = float(np.clip(dy.mean(), -4.5, 4.5))
    low = np.sum(np.abs(dx + 35) < 5) / KEPT > 0.05
    high = np.sum(np.abs(dx - 50) < 5) / KEPT > 0.05
    shift = 4.5 if low else -4.5 if high else 0.0
    scale = case["scale"]
    return {
        "shift": shift * scale if shift != 0 else None,
        "multiplier": float(np.clip(slope, -0.03, 0.03)) + 1 if abs(slope) >= 0.0005 else None,
        "offset": mean * scale if abs(mean) >= 0.3 else None,
    }


def main():
    failures = []
    for case in json.load(open(sys.argv[1])):
        want = expected(case)
        for name in ("shift", "multiplier", "offset"):
            got = case[name] if case[name + "Valid"] else None
            expect = None if want is None else want[name]
            if (got is None) != (expect is None):
                failures.append(f"{case['name']}: {name} {got}, numpy gives {expect}")
            elif got is not None and abs(got - expect) > 1e-6 * max(1.0, abs(expect)):
                failures.append(f"{case['name']}: {name} {got:.9f}, numpy gives {expect:.9f}")
    for f in failures:
        print(f)
    if not failures:
        print("all judged")
    return 0


if __name__ == "__main__":
    sys.exit(main())
