"""Judges the vision block's small image from outside: from the frame's own bytes it makes the
picture that the block's resizer reads (a Bayer frame's luma per 2 x 2 quad, (4 R + 8 G + 4 B) / 16
with G the mean of the two greens, then the subsampler's box means), cuts the crop out of it and has
OpenCV resize it by area to the output size. The block writes 14 bits of a 16-bit mean, so each
pixel must lie within one code of the reference. Prints "all judged" when every case holds."""

import json
import sys

import cv2
import numpy as np


def reference(case, out_w, out_h):
    frame = np.array(case["frame"], dtype=np.int64).reshape(case["height"], case["width"]) << 8
    fx, fy = case["factors"]
    if case["bayer"]:
        r = frame[0::2, 0::2]
        g = (frame[0::2, 1::2] + frame[1::2, 0::2]) // 2
        b = frame[1::2, 1::2]
        picture = np.minimum((4 * r + 8 * g + 4 * b) >> 4, 65535)
        fx, fy = fx // 2, fy // 2
    else:
        picture = frame
    h, w = picture.shape[0] // fy, picture.shape[1] // fx
    boxed = picture[: h * fy, : w * fx].reshape(h, fy, w, fx).sum(axis=(1, 3)) // (fx * fy)
    x, y, cw, ch = case["crop"]
    fx_total, fy_total = case["factors"]
    x, y, cw, ch = x // fx_total, y // fy_total, cw // fx_total, ch // fy_total
    crop = boxed[y : y + ch, x : x + cw].astype(np.float64)
    resized = cv2.resize(crop, (out_w, out_h), interpolation=cv2.INTER_AREA)
    return np.floor(np.floor(resized + 0.5) / 4)


def main():
    with open(sys.argv[1]) as f:
        run = json.load(f)
    out_w, out_h = run["output"]
    failures = []
    for case in run["cases"]:
        expected = reference(case, out_w, out_h)
        image = np.array(case["image"], dtype=np.float64).reshape(out_h, out_w)
        difference = np.abs(image - expected)
        worst = difference.max()
        if worst > 1:
            y, x = np.unravel_index(np.argmax(difference), difference.shape)
            failures.append(
                f"{case['what']}: pixel ({x}, {y}) is {image[y, x]:.0f}, OpenCV gives "
                f"{expected[y, x]:.0f}; {np.count_nonzero(difference > 1)} pixels off by more "
                f"than one code"
            )
        if image.std() < 100:
            failures.append(f"{case['what']}: the image is flat (spread {image.std():.1f})")
        print(f"{case['what']}: worst {worst:.0f}, mean {difference.mean():.3f} codes")
    for failure in failures:
        print(failure)
    if not failures:
        print("all judged")


if __name__ == "__main__":
    main()
