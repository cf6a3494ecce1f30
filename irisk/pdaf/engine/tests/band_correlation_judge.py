"""Judges the band processor from the band lines alone.

For every case: the upsampled lines are rebuilt with numpy (midpoints rounded half up, quarter
points from the rounded midpoint) and checked against np.interp; the windows are cut from the
plan; the five sums of every shift -8 ... 7 are formed over the pairs in which neither sample is
missing (0xFFFF), wrapped to 32 bits and compared with the records. Where a case has no missing
sample, the normalised correlation of every shift is np.corrcoef of the shifted pair, and the
disparity is the vertex of the parabola through the best shift and its neighbours, times -2.
Prints "all judged" when everything agrees.
"""
import json
import sys

import numpy as np

MISSING = 0xFFFF


def upsample(line, factor):
    x = np.array(line, dtype=np.int64)
    if factor == 1:
        return x.copy()
    a, b = x[:-1], x[1:]
    gap = (a == MISSING) | (b == MISSING)
    m = (a + b + 1) >> 1
    out = np.zeros(factor * (len(x) - 1) + 1, dtype=np.int64)
    out[::factor] = x
    if factor == 2:
        out[1::2] = np.where(gap, MISSING, m)
    else:
        out[1::4] = np.where(gap, MISSING, (a + m + 1) >> 1)
        out[2::4] = np.where(gap, MISSING, m)
        out[3::4] = np.where(gap, MISSING, (m + b + 1) >> 1)
    # Where no sample is missing, the rounding steps stay within one of the exact interpolation.
    if not gap.any():
        exact = np.interp(np.arange(len(out)) / factor, np.arange(len(x)), x)
        assert np.all(np.abs(out - exact) <= 1.0), "upsampling strays from np.interp"
    return out


def windows(plan):
    end = 0
    for r in range(plan["windows"]):
        start = plan["margin"] if r == 0 else end
        end = min(end + plan["windowLength"], plan["span"])
        n = (end - start) // 8 * 8 if end > start else 0
        yield start, n


def main(path):
    cases = json.load(open(path))
    failures = []
    for ci, case in enumerate(cases):
        wa = upsample(case["a"], case["upsample"])
        wb = upsample(case["b"], case["upsample"])
        for r, (start, n) in enumerate(windows(case["plan"])):
            rec = case["records"][r]
            if rec["count"] != n:
                failures.append(f"case {ci} window {r}: count {rec['count']} != {n}")
                continue
            x = wa[start:start + n]
            nccs = []
            for k, s in enumerate(range(-8, 8)):
                y = wb[start + s:start + s + n]
                keep = (x != MISSING) & (y != MISSING)
                xs, ys = x[keep], y[keep]
                want = [int(v) % 2**32 for v in (xs.sum(), (xs * xs).sum(), ys.sum(), (xs * ys).sum(),
                                                 (ys * ys).sum())]
                got = rec["sums"][5 * k:5 * k + 5]
                if not np.array_equal(np.float32(want), np.float32(got)):
                    failures.append(f"case {ci} window {r} shift {s}: {got} != {want}")
                if keep.all() and n > 1:
                    nccs.append(np.corrcoef(xs, ys)[0, 1])
            if len(nccs) != 16 or "disparity" not in rec:
                continue
            ncc = np.array(nccs)
            d = int(np.argmax(ncc))
            if 0 < d < 15:
                l, m, h = ncc[d - 1], ncc[d], ncc[d + 1]
                t = 2 * m - l - h
                vertex = d if t == 0 else d + (h - l) / (2 * t)
            else:
                vertex = d
            if abs(rec["disparity"] - (-2 * (vertex - 8))) > 2e-3:
                failures.append(f"case {ci} window {r}: disparity {rec['disparity']} != "
                                f"{-2 * (vertex - 8)}")
            if abs(rec["confidence"] - min(max(ncc[d], 0), 1)) > 1e-4:
                failures.append(f"case {ci} window {r}: confidence {rec['confidence']} != {ncc[d]}")
    if failures:
        print("\n".join(failures[:20]))
        sys.exit(1)
    print("all judged")


if __name__ == "__main__":
    main(sys.argv[1])
