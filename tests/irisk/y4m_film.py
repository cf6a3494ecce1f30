"""Reads the last frame of a Y4M film of 4:2:0 frames, as the judges of the previews take it, and
the colour of a patch of the chart in it."""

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


def chart_patch(y, cb, cr, patch, columns=6, rows=4):
    """The luma and the R', G' and B' (full-range BT.601) of a patch of a chart of `columns` by
    `rows` cells, numbered row by row: the mean of the middle half of its cell."""
    height, width = y.shape
    column, row = patch % columns, patch // columns
    x0, x1 = column * width // columns, (column + 1) * width // columns
    y0, y1 = row * height // rows, (row + 1) * height // rows
    mx, my = (x1 - x0) // 4, (y1 - y0) // 4
    x0, x1, y0, y1 = x0 + mx, x1 - mx, y0 + my, y1 - my
    luma = y[y0:y1, x0:x1].mean()
    u = cb[y0 // 2 : y1 // 2, x0 // 2 : x1 // 2].mean() - 128
    v = cr[y0 // 2 : y1 // 2, x0 // 2 : x1 // 2].mean() - 128
    return luma, np.array([luma + 1.402 * v, luma - 0.344136 * u - 0.714136 * v, luma + 1.772 * u])
