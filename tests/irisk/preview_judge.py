"""Judges a sensor's previews of a picture from outside the firmware: the luma of the film's last
frame, once the loops have settled, against the picture's own luma at the film's size, by
structural similarity. Input: JSON with "film" (a Y4M), "picture" (the PPM the sensor looked at)
and "least" (the similarity the frame must reach). The frame must also show the whole picture: it
must be more like the whole than like any part of it (the picture zoomed about a corner or its
centre), or the preview is a crop that the similarity alone could let through. With "black" in the
job, the frame's mean luma where the picture is black (away from its edges) must be at most that:
a preview that keeps the sensor's pedestal, or whose gain lifts it, shows grey there. Prints "all
judged" when all hold."""

import json
import sys

import numpy as np
from skimage.transform import resize

from pictures import judge_whole_picture, read_netpbm
from y4m_film import last_frame


def judge_black(luma, rgb, most):
    """Whether the mean luma over the frame's pixels that see only black in the picture is at most
    `most`; prints it."""
    black = resize((rgb.max(axis=2) == 0).astype(np.float64), luma.shape, anti_aliasing=True)
    seen = black > 0.999
    if not seen.any():
        print("the picture has no black that the frame can show")
        return False
    level = luma[seen].mean()
    print(f"black at {level:.1f} (at most {most})")
    return level <= most


def main():
    with open(sys.argv[1]) as file:
        job = json.load(file)
    (luma, _, _), _ = last_frame(job["film"])
    picture = read_netpbm(job["picture"], b"P6", 3)
    if "black" in job and not judge_black(luma, picture, job["black"]):
        return 1
    return judge_whole_picture(luma, picture, job["least"])


if __name__ == "__main__":
    sys.exit(main())
