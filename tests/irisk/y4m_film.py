"""Reads the last frame of a Y4M film of 4:2:0 frames, as the judges of the previews take it."""

import numpy as np


def last_frame(path):
    """The last frame's Y, Cb and Cr planes, as floats, and the film's header words."""
    with open(path, "rb") as file:
        data = file.read()
    end = data.index(b"\n")
    header = data[:end].split()
    assert header[0] == b"YUV4MPEG2", "a Y4M film"
    width = int(next(t for t in header if t.startswith(b"W"))[1:])
    height = int(next(t for t in header if t.startswith(b"H"))[1:])
    luma, chroma = width * height, (width // 2) * (height // 2)
    frame = len(b"FRAME\n") + luma + 2 * chroma
    frames = (len(data) - end - 1) // frame
    assert frames > 0, "the film holds frames"
    start = end + 1 + (frames - 1) * frame + len(b"FRAME\n")
    planes = np.frombuffer(data[start : start + luma + 2 * chroma], np.uint8).astype(np.float64)
    y = planes[:luma].reshape(height, width)
    cb = planes[luma : luma + chroma].reshape(height // 2, width // 2)
    cr = planes[luma + chroma :].reshape(height // 2, width // 2)
    return (y, cb, cr), header
