"""A module's lens-shading grid made from its lens's fall-off rather than from random bytes.

The grid is the IMX343 and IMX403 modules' coarse one: 15 columns by 11 rows at fixed places (fractions of the image's
width and height), four colour planes back to back in the order R, Gr, Gb, B, each plane row by
row, one byte a point: 660 bytes.

A byte b stands for the gain 1 + b / 256 that brings the point's light back to the level of the
image's centre, so 0 is unity and 255 nearly 2. The unit is ours (the module's layout gives
none); the host that sends the grid on reads it the same way.

The fall-off is 1 - r2 x r^2 - r4 x r^4 per colour, r the distance from the image's centre in
sites, 1 at its corners; the bench's sensor model renders the same."""

COLUMNS = [0.01, 0.04, 0.12, 0.20, 0.28, 0.36, 0.43, 0.50, 0.57, 0.64, 0.72, 0.80, 0.88, 0.96, 0.99]
ROWS = [0.01, 0.05, 0.17, 0.28, 0.40, 0.50, 0.60, 0.72, 0.83, 0.95, 0.99]
GAIN_UNIT = 256

# The IMX343 module's lens (R, Gr, Gb, B) on its 4224 x 3024 array: the model's values.
IMX343_LENS = {'r2': [0.34, 0.28, 0.28, 0.24], 'r4': [0.06, 0.05, 0.05, 0.04],
               'width': 4224, 'height': 3024}
# Board 173's wide module, the IMX403's 4224 x 3176 array behind the bench's wide lens: ours, a
# little gentler than the IMX343 module's.
IMX403_WIDE_LENS = {'r2': [0.30, 0.25, 0.25, 0.21], 'r4': [0.05, 0.04, 0.04, 0.03],
                    'width': 4224, 'height': 3176}
LENSES = {'imx343': IMX343_LENS, 'imx403-wide': IMX403_WIDE_LENS}


def transmission(lens, colour, u, v):
    width, height = lens['width'], lens['height']
    dx, dy = (u - 0.5) * width, (v - 0.5) * height
    rr = (dx * dx + dy * dy) / (0.25 * (width * width + height * height))
    return max(0.0, 1.0 - lens['r2'][colour] * rr - lens['r4'][colour] * rr * rr)


def grid(lens):
    """The 660 bytes of the grid for a lens."""
    out = bytearray()
    for colour in range(4):
        for v in ROWS:
            for u in COLUMNS:
                t = transmission(lens, colour, u, v)
                gain = 1.0 / t if t > 0 else 2.0
                out.append(max(0, min(255, round((gain - 1.0) * GAIN_UNIT))))
    return bytes(out)
