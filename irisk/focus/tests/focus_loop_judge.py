"""Judges a one-shot focus search from outside: renders the scene at every lens position with
OpenCV's Gaussian blur, takes the sharpest position by the variance of the Laplacian, and checks
the search's answers against it. Prints "all judged" when every check holds."""

import json
import sys

import cv2
import numpy as np


def main():
    with open(sys.argv[1]) as f:
        run = json.load(f)
    scene = np.array(run["scene"], dtype=np.float64).reshape(run["height"], run["width"])

    def sharpness(lens):
        sigma = run["sigma0"] + run["sigmaPerCode"] * abs(lens - run["inFocus"])
        frame = cv2.GaussianBlur(scene, (0, 0), sigma)
        return cv2.Laplacian(frame, cv2.CV_64F).var()

    curve = [sharpness(p) for p in range(256)]
    truth = int(np.argmax(curve))
    failures = []
    if abs(run["plain"] - truth) > 16:
        failures.append(f"the plain search ends at {run['plain']}, the sharpest is {truth}")
    if abs(run["predicted"] - truth) > 4:
        failures.append(f"the predicted search ends at {run['predicted']}, the sharpest is {truth}")
    scanned = sorted(set(run["scanned"]))
    best = max(scanned, key=sharpness)
    if abs(best - run["plain"]) > 32:
        failures.append(f"the sharpest scanned frame is at {best}, the search chose {run['plain']}")
    for failure in failures:
        print(failure)
    if not failures:
        print(f"all judged (sharpest {truth}, plain {run['plain']}, predicted {run['predicted']})")


if __name__ == "__main__":
    main()
