"""Judges the blur metric from outside.

`make DIR` writes the test's pictures: a textured scene of blocks of many sizes and greys, seen
through a lens (a Gaussian of 1.5 full-frame pixels), halved to pyramid level 0 of a 1920 x 1080
frame and blurred further by SciPy's Gaussian filter of 0, 0.5, 1, 2 and 3 pixels; each blur as the
three pyramid levels (2 x 2 rounded means), one raw file a level.

`FILE` alone reads what the firmware measured on them (its tile grids and tile results, as JSON)
and checks two things:
- with more blur, in every tile of every region, both sharpness values and the share of sharp
  edges fall and the blur extent rises;
- every tile result agrees with the edge-type blur detection worked out here on PyWavelets' Haar
  transform of the same tile, in floating point (the firmware's lifting gives the same details as
  the orthonormal transform up to a power of two a band: the horizontal detail as it is, the
  vertical and diagonal halved, and rounding).
Prints "all judged" when every check holds.
"""

import json
import os
import sys

import numpy as np
import pywt
from scipy import ndimage

FRAME = (1920, 1080)
SIGMAS = [0.0, 0.5, 1.0, 2.0, 3.0]
OPTICS = 1.5
# One edge more or less moves a tile's extent by about this much.
EXTENT_GRAIN = 0.05


def level_size(k):
    w, h = (FRAME[0] + 1) >> 1, (FRAME[1] + 1) >> 1
    for _ in range(k):
        w, h = (w + 1) >> 1, (h + 1) >> 1
    return w, h


def halve(plane):
    p = plane.astype(np.int32)
    if p.shape[0] % 2:
        p = np.vstack([p, p[-1:]])
    if p.shape[1] % 2:
        p = np.hstack([p, p[:, -1:]])
    s = p[0::2, 0::2] + p[0::2, 1::2] + p[1::2, 0::2] + p[1::2, 1::2]
    return ((s + 2) // 4).astype(np.uint8)


def scene():
    rng = np.random.default_rng(11)
    w, h = FRAME
    picture = np.full((h, w), 128.0)
    for _ in range(w * h // 150):
        bw, bh = rng.integers(3, 41, size=2)
        x0, y0 = rng.integers(0, w), rng.integers(0, h)
        picture[y0 : y0 + bh, x0 : x0 + bw] = rng.integers(20, 236)
    lens = ndimage.gaussian_filter(picture, OPTICS, mode="nearest")
    return halve(np.clip(np.rint(lens), 0, 255).astype(np.uint8))


def make(folder):
    level0 = scene()
    for i, sigma in enumerate(SIGMAS):
        blurred = level0
        if sigma > 0:
            smooth = ndimage.gaussian_filter(level0.astype(np.float64), sigma, mode="nearest")
            blurred = np.clip(np.rint(smooth), 0, 255).astype(np.uint8)
        levels = [blurred, halve(blurred), halve(halve(blurred))]
        for k, plane in enumerate(levels):
            assert plane.shape == level_size(k)[::-1]
            plane.tofile(os.path.join(folder, f"blur_s{i}_l{k}.raw"))
    print(f"made {len(SIGMAS)} pyramids")


def details(image):
    """The firmware's three details and approximation of one Haar level, from PyWavelets."""
    approximation, (horizontal, vertical, diagonal) = pywt.dwt2(image, "haar")
    return approximation, horizontal, vertical / 2, diagonal / 2


def thresholded(horizontal, vertical, diagonal):
    edges = np.sqrt(horizontal**2 + vertical**2 + diagonal**2)
    mad = np.mean(np.abs(diagonal - diagonal.mean()))
    sigma = 1.25 * mad
    return np.maximum(edges - (edges.mean() + sigma / 2), 0)


def sharpness(values):
    positive = values[values > 0]
    return float(positive.mean() / 16) if positive.size else 0.0


def reference(tile, threshold):
    """Sharpness at both scales, the share of sharp edges and the blur extent of one tile."""
    a1, h1, v1, d1 = details(tile.astype(np.float64) * 16)
    th1 = thresholded(h1, v1, d1)
    rows, columns = th1.shape
    pooled = th1[: rows // 2 * 2, : columns // 2 * 2].reshape(rows // 2, 2, columns // 2, 2)
    pooled = pooled.max(axis=(1, 3))
    _, h2, v2, d2 = details(a1)
    th2 = thresholded(h2, v2, d2)
    a = np.floor(pooled / 16)
    b = np.floor(th2 / 16)
    t = int(threshold)
    edge = np.maximum(a, b) > t
    sharp = np.count_nonzero(edge & (a > b))
    gradual = np.count_nonzero(edge & (b > a))
    blurred = np.count_nonzero(edge & (b > a) & (a < t))
    edges = np.count_nonzero(edge)
    return {
        "sharpnessL1": sharpness(pooled),
        "sharpnessL2": sharpness(th2),
        "blurConf": sharp / edges if edges else 0.0,
        "blurExtent": blurred / gradual if gradual else 1.0,
    }


# How far the firmware's integer computation may lie from the floating-point one: sharpness in
# luma steps (relative, with a floor), the two shares as fractions of the tile's edges.
TOLERANCE = {"sharpnessL1": 0.04, "sharpnessL2": 0.04, "blurConf": 0.04, "blurExtent": 0.06}


def judge(path):
    with open(path) as f:
        run = json.load(f)
    folder = run["folder"]
    failures = []
    worst = {name: 0.0 for name in TOLERANCE}
    measured = 0
    regions = run["runs"][0]["regions"]
    for i, measurement in enumerate(run["runs"]):
        level = measurement["level"]
        w, h = level_size(level)
        plane = np.fromfile(os.path.join(folder, f"blur_s{i}_l{level}.raw"), dtype=np.uint8)
        plane = plane.reshape(h, w)
        for region in measurement["regions"]:
            p, q = region["tile"]
            for t, result in enumerate(region["tiles"]):
                x, y = result["at"]
                tile = plane[y : y + q, x : x + p]
                expected = reference(tile, region["threshold"])
                measured += 1
                for name, limit in TOLERANCE.items():
                    got = result[name]
                    want = expected[name]
                    scale = max(abs(want), 1.0) if name.startswith("sharpness") else 1.0
                    off = abs(got - want) / scale
                    worst[name] = max(worst[name], off)
                    if off > limit:
                        failures.append(
                            f"sigma {SIGMAS[i]} {region['name']} tile {t}: {name} {got:.4f}, "
                            f"the wavelet reference gives {want:.4f}"
                        )
    # More blur: every tile's sharpness and share of sharp edges fall, its extent rises.
    for r, region in enumerate(regions):
        for t in range(len(region["tiles"])):
            series = [m["regions"][r]["tiles"][t] for m in run["runs"]]
            where = f"{region['name']} tile {t}"
            for before, after, sigma in zip(series, series[1:], SIGMAS[1:]):
                for name in ("sharpnessL1", "sharpnessL2"):
                    if not after[name] < before[name]:
                        failures.append(f"{where}: {name} does not fall at sigma {sigma}")
                if not after["blurConf"] <= before["blurConf"]:
                    failures.append(f"{where}: blurConf rises at sigma {sigma}")
                if not after["blurExtent"] >= before["blurExtent"] - EXTENT_GRAIN:
                    failures.append(f"{where}: blurExtent falls at sigma {sigma}")
            if not series[-1]["blurExtent"] > series[0]["blurExtent"] + 2 * EXTENT_GRAIN:
                failures.append(f"{where}: blurExtent does not rise from sigma 0 to 3")
    print(f"{measured} tile results; worst distance from the reference: "
          + ", ".join(f"{name} {value:.4f}" for name, value in worst.items()))
    if measured < 3 * 10 * len(SIGMAS):
        failures.append(f"only {measured} tiles measured")
    for failure in failures[:40]:
        print(failure)
    if not failures:
        print("all judged")


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        judge(sys.argv[1])
