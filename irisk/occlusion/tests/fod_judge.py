"""Judges the finger-occlusion detector's scores from outside.

For each pair of frames the test sent (camera 0's block statistics, then camera 1's, four channels
of columns x rows blocks, with the cross-camera scale of camera 0 and the two exposures), NumPy
works the score out again from the detector's formulas:
- each camera's 4 x 4 grid: the exact area mean of its statistics over the crop (camera 1 the whole
  window; camera 0 the part that camera 1 sees, (1 - G) / 2 from each edge for a scale G), then
  the log encoding log2(max((v + 10000) / 65536, 0.0015)) x 22465.652 + 60933;
- the cells brought to one brightness by the fourth channel, k = 4 / (1 + 3 v / 65536);
- camera 1's cell replaced by the one above where that one matches camera 0 better, from the end;
- each channel's mean removed; the measure is the larger of the mean of the cells' largest channel
  differences and 0.4 x the largest difference of means;
- the score on two lines that meet at 0.6 of 16000, clipped to [0, 1], or 0 when the exposures are
  more than 3 % off the expected ratio.
The detector's score must agree within 0.002, its level be int(score x 255), and a clear view score
below 0.2 and an occluded one above 0.5. Prints "all judged" when every case holds.
"""

import json
import sys

import numpy as np


def area_grid(plane, x0, y0, x1, y1):
    rows, columns = plane.shape
    xs = np.linspace(x0 * columns, x1 * columns, 5)
    ys = np.linspace(y0 * rows, y1 * rows, 5)

    def weights(edges, n):
        cells = np.arange(n)
        low, high = edges[:-1, None], edges[1:, None]
        return np.clip(np.minimum(high, cells + 1) - np.maximum(low, cells), 0, None)

    wx = weights(xs, columns)  # 4 x columns
    wy = weights(ys, rows)  # 4 x rows
    return (wy @ plane @ wx.T) / (wy.sum(axis=1)[:, None] * wx.sum(axis=1)[None, :])


def grids(values, columns, rows, corners):
    planes = np.array(values, dtype=np.float64).reshape(4, rows, columns)
    x0, y0, x1, y1 = corners
    out = np.array([area_grid(p, x0, y0, x1, y1) for p in planes]).reshape(4, 16)
    return np.log2(np.maximum((out + 10000) / 65536, 0.0015)) * 22465.6520106863 + 60933


def measure(b, a):
    b, a = b.copy(), a.copy()
    b[:3] *= 4 / (1 + b[3] * 3 / 65536)
    a[:3] *= 4 / (1 + a[3] * 3 / 65536)
    for k in range(15, 3, -1):
        same = np.abs(b[:3, k] - a[:3, k]).max()
        above = np.abs(b[:3, k] - a[:3, k - 4]).max()
        if above < same:
            a[:3, k] = a[:3, k - 4]
    mean_b = b[:3].mean(axis=1, keepdims=True)
    mean_a = a[:3].mean(axis=1, keepdims=True)
    gap = np.abs(mean_b - mean_a).max()
    cells = np.floor(np.abs((b[:3] - mean_b) - (a[:3] - mean_a)).max(axis=0))
    return np.floor(max(cells.sum() / 16, 0.4 * gap))


def expected_score(case, run):
    g = case["crossScale"]
    j = (1 - g) / 2
    first = grids(case["first"], run["columns"], run["rows"], (j, j, j + g, j + g))
    second = grids(case["second"], run["columns"], run["rows"], (0, 0, 1, 1))
    ratio = case["exposures"][1] / case["exposures"][0]
    if abs(ratio - run["sync"]) / run["sync"] * 100 >= 3:
        return 0.0
    a = float(np.float32(measure(first, second) / 16000))
    b = a * 2.183 - 0.4836 if a < 0.6 else a * 0.4887 + 0.533
    return min(1.0, max(0.0, b))


def main():
    with open(sys.argv[1]) as f:
        run = json.load(f)
    failures = []
    for case in run["cases"]:
        want = expected_score(case, run)
        got = case["score"]
        print(f"{case['what']}: score {got:.4f}, NumPy {want:.4f}")
        if case["valid"] != 1:
            failures.append(f"{case['what']}: not valid")
        if abs(got - want) > 0.002:
            failures.append(f"{case['what']}: score {got:.4f}, the formulas give {want:.4f}")
        if case["level"] != int(got * 255.0):
            failures.append(f"{case['what']}: level {case['level']} for score {got:.4f}")
        if case["what"].startswith("clear") and not want < 0.2:
            failures.append(f"{case['what']}: a clear view scores {want:.4f}")
        if case["what"] in ("occluded", "occluded, ratio 2.9") and not want > 0.5:
            failures.append(f"{case['what']}: an occluded view scores {want:.4f}")
    for failure in failures:
        print(failure)
    if not failures:
        print("all judged")


if __name__ == "__main__":
    main()
