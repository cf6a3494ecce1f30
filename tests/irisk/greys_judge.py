"""Judges the IMX248's previews of the chart from outside the firmware: in the film's last frame,
once the loops have settled, each grey patch that the judge takes must come out neutral, its red
and blue within a bound of its green. The film is full-range BT.601 YCbCr (the Y4M's C420jpeg);
each patch is the mean of the middle half of its cell of the chart's six columns and four rows,
and its R', G' and B' are the film's own values, as a person sees them. The chart's white (patch
18) is left out: its red clips in the sensor under the warm light before any balance can act, as
the raw judge leaves out every patch whose sites clip; "clipped" names the greys that clip so under
a light besides it. Input: JSON with "film", "light" (its name, for the report), "bound" (0.03 for
3 %) and "clipped" (patch numbers, none when not given). Prints "all judged" when it holds."""

import json
import sys

from y4m_film import chart_patch, last_frame

COLUMNS, ROWS = 6, 4
GREYS = range(19, 24)  # the chart's greys but its white, lightest first
LEAST_COLOUR = 20  # |Cb - 128| + |Cr - 128| of the most coloured patch


def patch_corners(height, width, patches):
    """The top left corner of the middle of each patch's cell, in a plane of this size."""
    for patch in patches:
        column, row = patch % COLUMNS, patch // COLUMNS
        yield (
            row * height // ROWS + height // (2 * ROWS) - 4,
            column * width // COLUMNS + width // (2 * COLUMNS) - 4,
        )


def main():
    with open(sys.argv[1]) as file:
        job = json.load(file)
    (y, cb, cr), header = last_frame(job["film"])
    assert b"C420jpeg" in header, "full-range 4:2:0"
    height, width = y.shape
    worst, report = 0.0, []
    for patch in (p for p in GREYS if p not in job.get("clipped", [])):
        luma, (red, green, blue) = chart_patch(y, cb, cr, patch, COLUMNS, ROWS)
        ratios = (red / green, blue / green)
        worst = max(worst, *(abs(q - 1) for q in ratios))
        report.append((patch, round(luma), round(ratios[0], 4), round(ratios[1], 4)))
    # Greys come out neutral in a film without colour too: the chart's colour patches must show
    # theirs.
    colour = max(
        abs(cb[y0 : y0 + 8, x0 : x0 + 8].mean() - 128) + abs(cr[y0 : y0 + 8, x0 : x0 + 8].mean() - 128)
        for y0, x0 in patch_corners(height // 2, width // 2, range(COLUMNS * (ROWS - 1)))
    )
    print(job["light"], "greys (patch, luma, R/G, B/G)", report, "worst", round(worst, 4),
          "most chroma of a colour patch", round(colour, 1))
    if worst <= job["bound"] and colour >= LEAST_COLOUR:
        print("all judged")
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
