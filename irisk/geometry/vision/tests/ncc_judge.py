#!/usr/bin/python3
"""Judges the cross-correlation filter's test from outside, with OpenCV's template matching.

The test writes the two vision images, the key points with the offsets that its engine model
reported for them, and the transform the filter wrote into the frame's metadata. This script
finds each point's 16 x 16 template of the second image in its 36 x 36 window of the first with
cv2.matchTemplate (normalised correlation), and the whole images' displacement from a large
central template; the filter's transform must be that displacement, in frame pixels (four per
vision pixel). It prints "all judged" when both hold.
"""
import json
import sys

import cv2
import numpy as np


def image(path, width, height, stride):
    raw = np.fromfile(path, dtype=np.uint16)
    return raw.reshape(height, stride // 2)[:, :width].astype(np.float32)


def main():
    with open(sys.argv[1]) as f:
        case = json.load(f)
    w, h, stride = case["width"], case["height"], case["stride"]
    first = image(case["first"], w, h, stride)
    second = image(case["second"], w, h, stride)
    failures = 0

    agree = 0
    for x, y, kx, ky in case["keys"]:
        template = second[y - 8:y + 8, x - 8:x + 8]
        window = first[y - 18:y + 18, x - 18:x + 18]
        scores = cv2.matchTemplate(window, template, cv2.TM_CCOEFF_NORMED)
        _, _, _, (bx, by) = cv2.minMaxLoc(scores)
        agree += (bx, by) == (kx, ky)
    keys = len(case["keys"])
    if keys == 0 or agree < 0.95 * keys:
        print(f"the engine model agrees with matchTemplate on {agree} of {keys} points")
        failures += 1

    x0, y0 = 30, 20
    template = second[y0:h - y0, x0:w - x0]
    _, _, _, (bx, by) = cv2.minMaxLoc(cv2.matchTemplate(first, template, cv2.TM_CCOEFF_NORMED))
    dx, dy = bx - x0, by - y0
    if [dx, dy] != case["shift"]:
        print(f"matchTemplate finds a shift of ({dx}, {dy}), the test made {case['shift']}")
        failures += 1
    t = np.array(case["transform"], dtype=np.float64)
    expected = np.array([1, 0, 4 * dx, 0, 1, 4 * dy, 0, 0, 1], dtype=np.float64)
    if np.abs(t - expected).max() > 1e-3:
        print(f"the frame's transform {t.tolist()} is not the shift's {expected.tolist()}")
        failures += 1
    if failures:
        sys.exit(1)
    print(f"all judged: {agree} of {keys} matches as matchTemplate's, shift ({dx}, {dy})")


main()
