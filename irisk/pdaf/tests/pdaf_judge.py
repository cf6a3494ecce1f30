#!/usr/bin/python3
"""Judges the phase-detection library's curves, histograms and lattice resampling from outside.

Input: a JSON file with any of
  "curves":     [{x, y, at: [[x, value], ...]}]           np.interp of the curve, within 1e-5
  "histograms": [{counts, scaled, weights, cases: [...]}]  percentiles of bins whose mass is
                spread evenly over (location - 4, location], by cumulative sums
  "resample":   [{nx, ny, v, n, sx, sy, out}]              bilinear interpolation clamped to the
                node lattice (scipy), within 2 for the integer stages
Prints "all judged" when every item holds.
"""
import json
import sys

import numpy as np
from scipy.interpolate import RegularGridInterpolator

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def judge_curves(curves):
    for c in curves:
        xs, ys = np.array(c["x"], float), np.array(c["y"], float)
        for x, got in c["at"]:
            want = np.interp(x, xs, ys)
            check(abs(got - want) <= 1e-5 * max(1.0, abs(want)), f"curve at {x}: {got} != {want}")


LOCATIONS = 4.0 * np.arange(93) - 184.0


def percentile_location(series, p):
    """Where p percent of the mass lies, each bin's mass spread over (loc - 4, loc]."""
    total = series.sum()
    if total == 0:
        return 0.0
    target = total * min(max(p, 0.0), 100.0) / 100.0
    cumulative = np.cumsum(series)
    k = int(np.searchsorted(cumulative, target, side="right"))
    if k >= 93:
        return LOCATIONS[np.nonzero(series)[0][-1]]
    before = cumulative[k] - series[k]
    f = (target - before) / series[k]
    nonzero = np.nonzero(series)[0]
    return float(np.clip(LOCATIONS[k] - 4.0 * (1.0 - f), LOCATIONS[nonzero[0]],
                         LOCATIONS[nonzero[-1]]))


def percentile_below(series, x):
    """The percentage of the mass below x, linear between the bins' cumulative sums."""
    total = series.sum()
    if total == 0:
        return 50.0
    return 100.0 * np.interp(x, LOCATIONS, np.cumsum(series)) / total


def judge_histograms(histograms):
    for h in histograms:
        series = [np.array(h["counts"], float), np.array(h["scaled"], float)]
        for case in h["cases"]:
            s = series[case["series"]]
            if case["kind"] == "location":
                want = percentile_location(s, case["p"])
            else:
                want = percentile_below(s, case["x"])
            got = case["got"]
            check(abs(got - want) <= 1e-3 * max(1.0, abs(want)),
                  f"{case['kind']} {case}: {got} != {want}")


def judge_resample(items):
    for r in items:
        xs, ys = np.array(r["x"], float), np.array(r["y"], float)
        v = np.array(r["v"], float).reshape(len(ys), len(xs))
        f = RegularGridInterpolator((ys, xs), v)
        n = r["n"]
        out = np.array(r["out"], float).reshape(n, n)
        for j in range(n):
            for i in range(n):
                y = min(max(j * r["sy"], ys[0]), ys[-1])
                x = min(max(i * r["sx"], xs[0]), xs[-1])
                want = f([y, x])[0] * r.get("scale", 1.0)
                check(abs(out[j, i] - want) <= 2.0, f"resample ({i},{j}): {out[j, i]} != {want}")


def main():
    with open(sys.argv[1]) as f:
        data = json.load(f)
    judge_curves(data.get("curves", []))
    judge_histograms(data.get("histograms", []))
    judge_resample(data.get("resample", []))
    if failures:
        print("\n".join(failures[:20]))
        sys.exit(1)
    print("all judged")


main()
