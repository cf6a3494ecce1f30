#!/usr/bin/python3
"""Judges the raw noise filter's and HRD's noise tables from outside: reads the JSON that the
raw-processing test writes (the sensor's noise model words, and for each case the driver's inputs
and the tables it programmed) and recomputes each entry in double precision from the written
description alone, to within one unit:

- the model's deviation at signal level x and gain G, with K, A, B the model words / 65536,
  g = sqrt(A^2 64/63 - B^2/63), h = sqrt(B^2 64/63 - A^2 64/63):
  sigma(x, G) = K 2^22 sqrt(h^2 + G^2 g^2 + G x / K), G the analog gain / 256;
- RNF: the total gain t = gain0 gain1 gain2 / 2^16 in 8.8; the strength factor F (1.25 in Q16
  times the factor 1.0, 0.75, 0.5, 0.25, 0.25 interpolated between the gains 1, 8, 64, 512, 4096,
  or 1.25 fixed); K = strength 2^9 F / 2^16; the white-balance scales trunc(4096 sqrt(R/G)) and
  trunc(4096 sqrt(B/G)); channel c (G, R, B, G) at level j: scale sigma_j K / 2^44;
- HRD: entry k = min(65535, s (0.2 sigma_k + 8 sigma_0) / 65536 + 0.5), s = strength / 128, at the
  levels 0, 32, ... 1024, where the model answers a level off its own 33 levels by the straight
  line between the two around it (and 1023 or more by its last).

    /usr/bin/python3 noise_judge.py input.json

Prints "all judged" and exits 0 when every item holds.
"""
import json
import math
import sys

sys.dont_write_bytecode = True  # no cache beside the sources
from judge_report import fault, verdict  # noqa: E402

AXIS = [0, 2, 4, 6, 8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192,
        224, 256, 320, 384, 448, 512, 640, 768, 896, 1023]
BREAKS = [1, 8, 64, 512, 4096]
FACTORS = [1.0, 0.75, 0.5, 0.25, 0.25]
def sigma(words, x, gain):
    k, a, b = (w / 65536.0 for w in words[1:4])
    g2 = max(a * a * 64 / 63 - b * b / 63, 0.0)
    h2 = max(b * b * 64 / 63 - a * a * 64 / 63, 0.0)
    inverse = 1.0 / k if k > 0 else 0.0
    return k * 2 ** 22 * math.sqrt(h2 + gain * gain * g2 + inverse * gain * x)


def on_axis(words, x, gain):
    """The model's answer at a level of a caller's axis: its curve on its own levels, read
    linearly in between."""
    if x >= AXIS[-1]:
        return sigma(words, AXIS[-1], gain)
    k = next(i for i, p in enumerate(AXIS) if p >= x)
    if AXIS[k] == x:
        return sigma(words, x, gain)
    low, high = AXIS[k - 1], AXIS[k]
    return (sigma(words, low, gain) * (high - x) + sigma(words, high, gain) * (x - low)) / (
        high - low)


def strength_factor(total, fixed):
    if fixed:
        return 81920
    g = total / 256.0
    i = 1 if g <= 8 else 2 if g <= 64 else 3 if g <= 512 else 4
    f = FACTORS[i - 1] + (FACTORS[i] - FACTORS[i - 1]) * (g - BREAKS[i - 1]) / (
        BREAKS[i] - BREAKS[i - 1])
    return math.trunc(f * 81920)


def judge_rnf(words, case):
    total = case["gain0"] * case["gain1"] * case["gain2"] >> 16
    k = (case["strength"] << 9) * strength_factor(total, case["fixed"]) >> 16
    r, g, b = case["wb"]
    scale = {"R": math.trunc(4096 * math.sqrt(r / g)), "G": 4096,
             "B": math.trunc(4096 * math.sqrt(b / g))}
    gain = case["gain0"] / 256.0
    for c, name in enumerate("GRBG"):
        for j, x in enumerate(AXIS):
            want = scale[name] * sigma(words, x, gain) * k / 2 ** 44
            got = case["tables"][c][j]
            if abs(got - want) > 1:
                fault(f"RNF gain {case['gain0']}/{case['gain2']} strength {case['strength']} "
                      f"channel {c} level {x}: {got}, not {want:.2f}")


def judge_hrd(words, case):
    gain = case["gainA"] / 256.0
    s = case["strength"] / 128.0
    base = 8 * sigma(words, 0, gain)
    for k in range(33):
        want = min(65535.0, s * (0.2 * on_axis(words, 32 * k, gain) + base) / 65536 + 0.5)
        got = case["table"][k]
        if abs(got - math.floor(want)) > 1:
            fault(f"HRD gain {case['gainA']} strength {case['strength']} entry {k}: {got}, "
                  f"not {math.floor(want)}")


def main():
    data = json.load(open(sys.argv[1]))
    words = data["model"]
    if not data["rnf"] or not data["hrd"]:
        fault("no cases")
    for case in data["rnf"]:
        judge_rnf(words, case)
    for case in data["hrd"]:
        judge_hrd(words, case)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
