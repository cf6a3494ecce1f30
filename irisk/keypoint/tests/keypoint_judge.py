"""Judges the keypoint loop from outside, on a chart whose corners are known.

`make DIR` draws the chart, 640 x 480: a grey field with 6 x 4 squares of 40 pixels, 80 apart,
darker and lighter by turns and each by its own step, so that every square's corners have their
own contrast, seen through a lens (OpenCV's
Gaussian blur of 0.7 pixels); OpenCV's FAST detector plays the vision detector on it, and each key goes out as x, y, sign (the corner darker than its ring) and
magnitude (FAST's response, at most 511), one line a key.

`FILE` alone reads what the firmware made of those keys (the host's keypoint section and the
overlay drawn over the chart) and checks that
- the chart's corners are where FAST found keys, and the host's section carries exactly those keys,
  with their signs and magnitudes, in the detector's order;
- the overlay shows a box of the key's size centred on each of the 32 strongest keys, and nothing
  anywhere else.
Prints "all judged" when every check holds.
"""

import json
import os
import sys

import cv2
import numpy as np
from scipy import ndimage

WIDTH, HEIGHT = 640, 480
SQUARE, PITCH, ORIGIN = 40, 80, (60, 60)
COLUMNS, ROWS = 6, 4
SHOWN = 32
# A key lies this close to the corner it marks, and a drawn box this close to its key.
NEAR = 2.5
LENS = 0.7


def chart():
    picture = np.full((HEIGHT, WIDTH), 128, np.uint8)
    corners = []
    for r in range(ROWS):
        for c in range(COLUMNS):
            x0, y0 = ORIGIN[0] + c * PITCH, ORIGIN[1] + r * PITCH
            i = r * COLUMNS + c
            step = 30 + 4 * i
            picture[y0 : y0 + SQUARE, x0 : x0 + SQUARE] = 128 - step if i % 2 == 0 else 128 + step
            corners += [(x, y) for x in (x0, x0 + SQUARE - 1) for y in (y0, y0 + SQUARE - 1)]
    return cv2.GaussianBlur(picture, (0, 0), LENS), np.array(corners, np.float64)


def make(folder):
    picture, _ = chart()
    picture.tofile(os.path.join(folder, "chart.raw"))
    fast = cv2.FastFeatureDetector_create(threshold=20, nonmaxSuppression=True)
    keys = fast.detect(picture, None)
    with open(os.path.join(folder, "keys.txt"), "w") as f:
        for key in keys:
            x, y = (int(round(v)) for v in key.pt)
            ring = cv2.getRectSubPix(picture.astype(np.float32), (7, 7), (x, y)).mean()
            sign = 1 if picture[y, x] < ring else 0
            f.write(f"{x} {y} {sign} {min(511, int(key.response))}\n")
    print(f"made a chart and {len(keys)} keys")


def judge(path):
    with open(path) as f:
        run = json.load(f)
    folder = run["folder"]
    picture, corners = chart()
    failures = []
    made = np.loadtxt(os.path.join(folder, "keys.txt"), dtype=np.int64, ndmin=2)
    if len(made) < len(corners):
        failures.append(f"FAST found {len(made)} keys for {len(corners)} corners")
    # Each key marks a corner of the chart, and each corner has a key.
    distance = np.hypot(*(made[:, None, :2] - corners[None, :, :]).transpose(2, 0, 1))
    if distance.min(axis=1).max() > NEAR:
        failures.append(f"a key lies {distance.min(axis=1).max():.1f} pixels from every corner")
    if distance.min(axis=0).max() > NEAR:
        failures.append(f"a corner is {distance.min(axis=0).max():.1f} pixels from every key")

    host = np.array(run["host"], dtype=np.int64).reshape(-1, 3)
    if run["keyCount"] != len(made) or len(host) != len(made):
        failures.append(f"the host has {run['keyCount']} keys, the detector gave {len(made)}")
    else:
        signed = np.where(made[:, 2] == 1, -made[:, 3], made[:, 3])
        expected = np.column_stack([made[:, 0], made[:, 1], signed])
        wrong = np.flatnonzero((host != expected).any(axis=1))
        for i in wrong[:5]:
            failures.append(f"host key {i} is {host[i].tolist()}, the detector's {expected[i].tolist()}")
    if any(v != 0 for v in run["hostRest"]):
        failures.append("the host's entries past the keys are not zero")

    drawn = np.fromfile(os.path.join(folder, "drawn.raw"), dtype=np.uint8).reshape(HEIGHT, WIDTH)
    changed = drawn != picture
    labels, count = ndimage.label(changed, structure=np.ones((3, 3)))
    boxes = ndimage.find_objects(labels)
    side = run["side"]
    strongest = made[np.argsort(-made[:, 3], kind="stable")]
    floor = strongest[SHOWN - 1, 3]
    eligible = made[made[:, 3] >= floor][:, :2].astype(np.float64)
    centres = []
    for box in boxes:
        y, x = box
        centres.append(((x.start + x.stop - 1) / 2, (y.start + y.stop - 1) / 2))
        w, h = x.stop - x.start, y.stop - y.start
        if abs(w - side) > 2 or abs(h - side) > 2:
            failures.append(f"a box of {w} x {h} at ({x.start}, {y.start}); keys are {side} wide")
    centres = np.array(centres).reshape(-1, 2)
    if count != SHOWN:
        failures.append(f"{count} boxes drawn, not {SHOWN}")
    if len(centres):
        near = np.hypot(*(centres[:, None, :] - eligible[None, :, :]).transpose(2, 0, 1)).min(axis=1)
        for (x, y), d in zip(centres, near):
            if d > NEAR:
                failures.append(f"a box centred at ({x}, {y}) is on none of the {SHOWN} strongest keys")
        on = np.hypot(*(strongest[:SHOWN, None, :2] - centres[None, :, :]).transpose(2, 0, 1))
        if strongest[SHOWN, 3] < floor and on.min(axis=1).max() > NEAR:
            failures.append("one of the strongest keys has no box")
    print(f"{len(made)} keys on {len(corners)} corners, {count} boxes drawn")
    for failure in failures[:20]:
        print(failure)
    if not failures:
        print("all judged")


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        judge(sys.argv[1])
