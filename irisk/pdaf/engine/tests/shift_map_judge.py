"""Judges the engine's shift-map results from the map alone.

Each tile's samples are binned by the logarithmic table (np.digitize on its edges), the histograms
of a square window of tiles summed, the bins that hold the central share of the window's samples
kept, and the mean of the kept samples turned into a defocus. Prints "all judged" when every tile
of the firmware's results agrees.
"""
import json
import sys

import numpy as np

EDGES = np.array([-32, -16, -8, -4, -2, -1, 0, 1, 2, 4, 8, 16, 32])  # bin b: EDGES[b-1] <= v < EDGES[b]


def main(path):
    job = json.load(open(path))
    rows, cols = job["rows"], job["cols"]
    tiles_x, tiles_y = job["tilesX"], job["tilesY"]
    th, tw = job["tileHeight"], job["tileWidth"]
    raw = np.array(job["map"], dtype=np.int64).reshape(rows, cols)
    valid = raw != 16383
    bins = np.digitize(raw + job["bias"], EDGES)
    ty = np.minimum(np.arange(rows) // th, tiles_y - 1)
    tx = np.minimum(np.arange(cols) // tw, tiles_x - 1)
    sums = np.zeros((tiles_y, tiles_x, 14))
    counts = np.zeros((tiles_y, tiles_x, 14), dtype=np.int64)
    for y in range(rows):
        for x in range(cols):
            if valid[y, x]:
                sums[ty[y], tx[x], bins[y, x]] += raw[y, x]
                counts[ty[y], tx[x], bins[y, x]] += 1
    e = job["window"] // 2
    low = (100 - job["keep"]) / 200
    failures = []
    for i in range(tiles_y):
        for j in range(tiles_x):
            window = (slice(max(i - e, 0), i + e + 1), slice(max(j - e, 0), j + e + 1))
            c = counts[window].sum(axis=(0, 1))
            s = sums[window].sum(axis=(0, 1))
            share = np.cumsum(c) / c.sum() if c.sum() else np.zeros(14)
            lower = next((b for b in range(14) if share[b] > low), 14)
            upper = next((b for b in range(1, 14) if share[b - 1] < 1 - low <= share[b]), 13)
            n = int(c[lower:upper + 1].sum())
            k = -(s[lower:upper + 1].sum() / n + job["bias"]) * job["scale"] / 32768 if n else 0.0
            defocus = job["defocusGain"] * job["shiftGain"] * (k - job["shiftOffset"])
            got = job["results"][i * tiles_x + j]
            if got["a"] != n or abs(got["defocus"] - defocus) > 1e-3 * max(1, abs(defocus)):
                failures.append(f"tile {i},{j}: engine {got}, judge n={n} defocus={defocus:.4f}")
            if got["valid"] != (n >= job["minCount"]):
                failures.append(f"tile {i},{j}: validity {got['valid']} for n={n}")
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("all judged")


if __name__ == "__main__":
    main(sys.argv[1])
