"""Judges a sensor's previews of a picture from outside the firmware: the luma of the film's last
frame, once the loops have settled, against the picture's own luma at the film's size, by
structural similarity. Input: JSON with "film" (a Y4M), "picture" (the PPM the sensor looked at)
and "least" (the similarity the frame must reach). The frame must also show the whole picture: it
must be more like the whole than like any part of it (the picture zoomed about a corner or its
centre), or the preview is a crop that the similarity alone could let through. Prints "all judged"
when both hold."""

import json
import sys

import numpy as np
from skimage.metrics import structural_similarity
from skimage.transform import resize
from y4m_film import last_frame


def read_ppm(path):
    with open(path, "rb") as file:
        data = file.read()
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P6" and fields[3] == b"255", "a binary PPM of 8-bit samples"
    width, height = int(fields[1]), int(fields[2])
    pixels = np.frombuffer(fields[4][: width * height * 3], np.uint8)
    return pixels.reshape(height, width, 3).astype(np.float64)


def main():
    with open(sys.argv[1]) as file:
        job = json.load(file)
    (luma, _, _), _ = last_frame(job["film"])
    rgb = read_ppm(job["picture"])
    # BT.709 luma of the picture, taken to the film's size by area.
    scene = rgb @ np.array([0.2126, 0.7152, 0.0722])

    def likeness(left, top, width, height):
        part = scene[top : top + height, left : left + width]
        part = resize(part, luma.shape, anti_aliasing=True, preserve_range=True)
        return structural_similarity(luma, part, data_range=255)

    rows, columns = scene.shape
    similarity = likeness(0, 0, columns, rows)
    print(f"structural similarity {similarity:.3f} (at least {job['least']})")
    judged = similarity >= job["least"]
    for share in (0.9, 0.75, 0.6):
        width, height = round(columns * share), round(rows * share)
        for left, top in ((0, 0), (columns - width, 0), (0, rows - height),
                          (columns - width, rows - height),
                          ((columns - width) // 2, (rows - height) // 2)):
            part = likeness(left, top, width, height)
            if part >= similarity:
                print(f"more like the part of {width} x {height} at ({left}, {top}): {part:.3f}")
                judged = False
    if judged:
        print("all judged")
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
