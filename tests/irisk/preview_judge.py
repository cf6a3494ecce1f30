"""Judges a sensor's previews of a picture from outside the firmware: the luma of the film's last
frame, once the loops have settled, against the picture's own luma at the film's size, by
structural similarity. Input: JSON with "film" (a Y4M), "picture" (the PPM the sensor looked at)
and "least" (the similarity the frame must reach). The frame must also show the whole picture: it
must be more like the whole than like any part of it (the picture zoomed about a corner or its
centre), or the preview is a crop that the similarity alone could let through. With "black" in the
job, the frame's mean luma where the picture is black (away from its edges) must be at most that:
a preview that keeps the sensor's pedestal, or whose gain lifts it, shows grey there. With
"to picture mean" true in the job, the frame is brought to the picture's mean luma by one gain over
the whole frame, clipped at white, before its similarity is taken: an infrared camera's exposure
target lies below the picture's mid-level, and that level is its tuning, not a fault of what the
frame shows. Prints "all judged" when all hold."""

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


def to_picture_mean(luma, rgb):
    """The luma times the one gain that brings its mean to the picture's mean BT.709 luma, clipped
    at white; prints the gain."""
    gain = (rgb @ np.array([0.2126, 0.7152, 0.0722])).mean() / max(luma.mean(), 1e-9)
    print(f"brought to the picture's mean by a gain of {gain:.3f}")
    return np.minimum(luma * gain, 255)


def main():
    with open(sys.argv[1]) as file:
        job = json.load(file)
    (luma, _, _), _ = last_frame(job["film"])
    picture = read_netpbm(job["picture"], b"P6", 3)
    if "black" in job and not judge_black(luma, picture, job["black"]):
        return 1
    if job.get("to picture mean", False):
        luma = to_picture_mean(luma, picture)
    return judge_whole_picture(luma, picture, job["least"])


if __name__ == "__main__":
    sys.exit(main())
