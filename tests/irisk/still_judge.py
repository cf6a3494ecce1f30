"""Judges a still's picture from outside the firmware: its luma against the picture that the
sensor looked at, taken to the still's size, by structural similarity, and it must show the whole
picture rather than a part of it. The picture holds linear reflectances and the still is for a
display, so the picture's luma is encoded with the sRGB transfer function (IEC 61966-2-1) first.
Input: JSON with "still" (a binary PGM of the still's luma), "picture" (a PPM of the reflectances
the sensor looked at) and "least" (the similarity the still must reach). Prints "all judged" when
both hold."""

import json
import sys

import numpy as np
from pictures import judge_whole_picture, read_netpbm


def srgb(scene):
    linear = scene / 255
    return 255 * np.where(linear <= 0.0031308, 12.92 * linear, 1.055 * linear ** (1 / 2.4) - 0.055)


def main():
    with open(sys.argv[1]) as file:
        job = json.load(file)
    luma = read_netpbm(job["still"], b"P5", 1)[:, :, 0]
    return judge_whole_picture(luma, read_netpbm(job["picture"], b"P6", 3), job["least"], srgb)


if __name__ == "__main__":
    sys.exit(main())
