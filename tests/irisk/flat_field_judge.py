"""Judges a camera's previews of a flat grey field from outside the firmware: in the film's last
frame, once the loops have settled, the field must come out as even as it is, from the middle to
the corners. The frame is cut into a 5 x 5 lattice of 16 x 16 blocks from corner to corner; each
block's mean luma must lie within "bound" (0.01 for 1 %) of the middle block's, and its mean Cb and
Cr within "chroma" codes of the middle's, so that a lens's fall-off and its tint, which are largest
in the corners, both show. Input: JSON with "film", "bound" and "chroma". Prints "all judged" when
it holds."""

import json
import sys

from y4m_film import last_frame

LATTICE = 5
BLOCK = 16


def block_means(plane, block):
    """Each lattice block's mean, row by row, the last ones flush with the far edges."""
    height, width = plane.shape
    for i in range(LATTICE):
        for j in range(LATTICE):
            top = i * (height - block) // (LATTICE - 1)
            left = j * (width - block) // (LATTICE - 1)
            yield (i, j), plane[top : top + block, left : left + block].mean()


def main():
    with open(sys.argv[1]) as file:
        job = json.load(file)
    (y, cb, cr), _ = last_frame(job["film"])
    middle = (LATTICE // 2, LATTICE // 2)
    luma = dict(block_means(y, BLOCK))
    worst_luma = max(abs(v / luma[middle] - 1) for v in luma.values())
    worst_chroma = 0.0
    for plane in (cb, cr):
        means = dict(block_means(plane, BLOCK // 2))
        worst_chroma = max(worst_chroma, max(abs(v - means[middle]) for v in means.values()))
    print("middle luma", round(luma[middle], 1), "corners",
          [round(luma[(i, j)], 1) for i in (0, LATTICE - 1) for j in (0, LATTICE - 1)],
          "worst luma", round(worst_luma, 4), "worst chroma", round(worst_chroma, 2))
    if luma[middle] > 32 and worst_luma <= job["bound"] and worst_chroma <= job["chroma"]:
        print("all judged")
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
