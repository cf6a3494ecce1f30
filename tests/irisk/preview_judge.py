"""Judges a sensor's previews of a picture from outside the firmware: the luma of the film's last
frame, once the loops have settled, against the picture's own luma at the film's size, by
structural similarity. Input: JSON with "film" (a Y4M), "picture" (the PPM the sensor looked at)
and "least" (the similarity the frame must reach). The frame must also show the whole picture: it
must be more like the whole than like any part of it (the picture zoomed about a corner or its
centre), or the preview is a crop that the similarity alone could let through. Prints "all judged"
when both hold."""

import json
import sys

from pictures import judge_whole_picture, read_netpbm
from y4m_film import last_frame


def main():
    with open(sys.argv[1]) as file:
        job = json.load(file)
    (luma, _, _), _ = last_frame(job["film"])
    return judge_whole_picture(luma, read_netpbm(job["picture"], b"P6", 3), job["least"])


if __name__ == "__main__":
    sys.exit(main())
