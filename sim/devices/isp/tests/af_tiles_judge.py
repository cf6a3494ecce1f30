"""Recomputes the statistics pipe's AF tiles in numpy, from the rule that the model's header writes
down, and compares them with what the model wrote.

usage: af_tiles_judge.py DIR

DIR holds raw.bin (the mosaic, red first: one byte a pixel, taken at 16 bits as p << 8), size.txt
("width height"), registers.txt (lines "offset value" in hexadecimal, offsets in the pipe's block:
every register of the focus block that the case wrote; the rest read 0) and tiles.bin (the AF tile
area that the model wrote). Exits 0 when every record matches, else prints the first difference.
"""

import pathlib
import sys

import numpy as np

WORDS = 18  # 64-bit words a record
MEASURED = 10


def signed16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def main(folder):
    folder = pathlib.Path(folder)
    w, h = (int(v) for v in (folder / "size.txt").read_text().split())
    regs = {}
    for line in (folder / "registers.txt").read_text().split("\n"):
        if line.strip():
            offset, value = line.split()
            regs[int(offset, 16)] = int(value, 16)
    reg = lambda offset: regs.get(offset, 0)
    raw = np.fromfile(folder / "raw.bin", dtype=np.uint8).reshape(h, w).astype(np.int64) << 8

    # The quads and their AF luma.
    red = raw[0::2, 0::2]
    green = (raw[0::2, 1::2] + raw[1::2, 0::2]) >> 1
    blue = raw[1::2, 1::2]
    a = [signed16(reg(0x45B4 + 4 * k)) for k in range(3)]
    y = np.clip((a[0] * red + a[1] * green + a[2] * blue) >> 22, 0, 255)

    start, end, interval = reg(0x4858), reg(0x485C), reg(0x4860)
    x0, y0 = start & 0x1FFF, start >> 16 & 0x1FFF
    x1, y1 = end & 0x1FFF, end >> 16 & 0x1FFF
    tw, th = interval & 0xFFF, interval >> 16 & 0xFFF
    columns = (x1 - x0) // tw if tw else 0
    rows = (y1 - y0) // th if th else 0
    outputs, integral, enables = reg(0x4864), reg(0x4868), reg(0x4560)

    own = np.zeros((rows, columns, WORDS), dtype=np.uint64)
    for r in range(rows):
        for c in range(columns):
            # The quads whose four pixels lie in the tile.
            tx0, ty0 = x0 + c * tw, y0 + r * th
            tx1, ty1 = min(tx0 + tw, w), min(ty0 + th, h)
            q = y[(ty0 + 1) // 2 : ty1 // 2, (tx0 + 1) // 2 : tx1 // 2]
            own[r, c, 8] = q.sum()
            own[r, c, 9] = (q * q).sum()
            for f in range(4):
                if not enables >> (4 + f) & 1 or q.shape[1] < 4:
                    continue
                taps = [signed16(reg(0x4574 + 16 * f + 4 * n)) for n in range(4)]
                n = q.shape[1] - 3
                response = sum(taps[k] * q[:, k : k + n] for k in range(4)) >> 8
                own[r, c, f] = np.abs(response).sum()
                own[r, c, 4 + f] = (response * response).sum()

    expected = np.zeros_like(own)
    for k in range(MEASURED):
        if not outputs >> k & 1:
            continue
        plane = own[:, :, k]
        if integral >> k & 1:
            plane = plane.cumsum(axis=0, dtype=np.uint64).cumsum(axis=1, dtype=np.uint64)
        expected[:, :, k] = plane

    written = np.fromfile(folder / "tiles.bin", dtype="<u8")
    if written.size != rows * columns * WORDS:
        print(f"{written.size} words written, {rows} x {columns} tiles of {WORDS} expected")
        return 1
    written = written.reshape(rows, columns, WORDS)
    wrong = np.argwhere(written != expected)
    if wrong.size:
        r, c, k = wrong[0]
        print(f"tile ({c}, {r}) word {k}: {written[r, c, k]}, expected {expected[r, c, k]}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
