"""Judges the last stage's texture test and flare level from the raw data.

Texture: every tile's cell values are given; ten thousand times their squared coefficient of
variation (np.var / np.mean ** 2) must exceed the tile's threshold exactly when the engine calls
the tile textured (tiles within 1 of the threshold are not judged).

Flare: every tile's kind totals are given; a kind counts with more than 64 samples and non-zero
sums, its deviation is |sumValue / sumReference - 1|, a tile's the largest of its mode's kinds.
The values put in before the job come first, then the tiles' in order, at most 128; sorted with
np.sort, each percentile is the entry nearest rank * count / 100 (halves up, capped at the last),
and the level is the number of leading threshold rows that every percentile reaches.
Prints "all judged" when everything agrees.
"""
import json
import sys

import numpy as np

KINDS = {0: [0, 1], 1: [0, 1, 2, 3], 2: [0], 3: [0, 1, 2, 3], 4: [1, 3]}


def deviation(mode, totals):
    best = -1.0
    for k in KINDS[mode]:
        count, value, reference = totals[0][k], totals[1][k], totals[2][k]
        if count > 64 and value and reference:
            best = max(best, abs(np.float32(value) / np.float32(reference) - 1))
    return best


def main(path):
    job = json.load(open(path))
    failures = []
    for i, tile in enumerate(job["texture"]):
        cells = np.array(tile["cells"], dtype=np.float64)
        v = 1e4 * cells.var() / cells.mean() ** 2
        if abs(v - tile["threshold"]) > 1 and (v > tile["threshold"]) != bool(tile["textured"]):
            failures.append(f"texture tile {i}: v {v:.1f}, threshold {tile['threshold']}, "
                            f"engine {tile['textured']}")
    flare = job["flare"]
    values = list(flare["kept"])
    for totals in flare["tiles"]:
        g = deviation(flare["mode"], totals)
        if g >= 0 and len(values) < 128:
            values.append(g)
    values = np.sort(np.array(values, dtype=np.float32))
    if len(values) != flare["count"]:
        failures.append(f"flare count {flare['count']} != {len(values)}")
    percentiles = np.zeros(5, dtype=np.float32)
    if len(values):
        for k, rank in enumerate(flare["ranks"]):
            percentiles[k] = values[min((rank * len(values) + 50) // 100, len(values) - 1)]
    if not np.allclose(percentiles, flare["percentiles"], rtol=1e-6, atol=0):
        failures.append(f"percentiles {flare['percentiles']} != {percentiles.tolist()}")
    level = 0
    for row in flare["thresholds"]:
        if all(t >= 0 and p >= t for t, p in zip(row, percentiles)):
            level += 1
        else:
            break
    if level != flare["level"]:
        failures.append(f"level {flare['level']} != {level}")
    if failures:
        print("\n".join(failures[:20]))
        sys.exit(1)
    print("all judged")


if __name__ == "__main__":
    main(sys.argv[1])
