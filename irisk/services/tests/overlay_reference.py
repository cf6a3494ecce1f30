#!/usr/bin/python3
"""The reference picture for the overlay's drawing test, drawn here with numpy from the drawing
primitives' written rules, independently of the C++: boxes, lines, text over a box and a false-colour
map, some of each running off the frame. It prints overlay_reference.h, which the test includes.

    /usr/bin/python3 irisk/services/tests/overlay_reference.py > irisk/services/tests/overlay_reference.h

The glyph bitmaps are data, not rules, so they are read from the font's table in overlay_font.cpp.
The scene below must stay the same as the test's.
"""
import math
import os
import re

import numpy as np

W, H, STRIDE = 64, 48, 64
HERE = os.path.dirname(os.path.abspath(__file__))


def load_font():
    text = open(os.path.join(HERE, "..", "overlay_font.cpp")).read()
    glyphs = {}
    for m in re.finditer(r"\{'(\\.|.)', (\d+), (\d+),((?:\s*\"[^\"]*\")+)\s*\}", text):
        code = m.group(1)[-1] if m.group(1).startswith("\\") else m.group(1)
        rows = re.findall(r"\"([^\"]*)\"", m.group(4))
        glyphs[code] = (int(m.group(2)), int(m.group(3)), "".join(rows))
    assert len(glyphs) == 87, len(glyphs)
    return glyphs


FONT = load_font()


def glyph(c):
    return FONT.get(c, FONT[" "])


class Frame:
    def __init__(self):
        self.luma = np.full((H, STRIDE), 60, np.uint8)
        self.chroma = np.full((H // 2, STRIDE), 128, np.uint8)
        self.xo = 0
        self.yo = 0

    def inside(self, c, r):
        return 0 <= c < W and 0 <= r < H

    def pair(self, c, r, yuv):
        self.chroma[r // 2, c & ~1] = yuv[1]
        self.chroma[r // 2, (c & ~1) + 1] = yuv[2]


def fill_rect(f, x, y, w, h, yuv, chroma):
    c0, c1 = max(0, x + f.xo), min(W, x + f.xo + w)
    r0, r1 = max(0, y + f.yo), min(H, y + f.yo + h)
    if chroma:
        c0, r0 = c0 // 2 * 2, r0 // 2 * 2
        c1 = c1 + (c1 % 2)
    if not chroma:
        return
    for r in range(r0, r1):
        for c in range(c0, c1):
            f.luma[r, c] = yuv[0]
            f.pair(c, r, yuv)


def even_up(v):
    return v + (v % 2)


def draw_line(f, x0, y0, x1, y1, yuv, chroma):
    x0, x1 = even_up(x0 + f.xo), even_up(x1 + f.xo)
    y0, y1 = even_up(y0 + f.yo), even_up(y1 + f.yo)
    if x0 == x1:
        if not 0 <= x0 < W:
            return
        for r in range(min(y0, y1), max(y0, y1) + 1):
            if not 0 < r < H:
                continue
            f.luma[r, x0] = yuv[0]
            if chroma:
                if f.inside(x0 + 1, r + 1):
                    f.luma[r + 1, x0 + 1] = yuv[0]
                f.pair(x0, r, yuv)
        return
    along_x = abs(x1 - x0) > abs(y1 - y0)
    a = (x0, y0) if along_x else (y0, x0)
    b = (x1, y1) if along_x else (y1, x1)
    if b[0] < a[0]:
        a, b = b, a
    minor = a[1]
    step = 1 if b[1] >= a[1] else -1
    slope = np.float32(abs((b[1] - a[1]) / (b[0] - a[0])))
    err = np.float32(0)
    for major in range(a[0], b[0] + 1):
        if major != a[0]:
            err = np.float32(err + slope)
            if err >= 0.5:
                minor += step
                err = np.float32(err - 1)
        c, r = (major, minor) if along_x else (minor, major)
        if f.inside(c, r):
            f.luma[r, c] = yuv[0]
            if chroma:
                f.pair(c, r, yuv)


def draw_whole_rect(f, x, y, w, h, yuv):
    """The planar form; the outline is two pixels thick."""
    if not (0 < w < 1 and 0 < h < 1):
        return
    x, y = max(x, 0.0), max(y, 0.0)
    if not (x < 1 and y < 1):
        return
    left = f.xo + int(np.float32(x) * np.float32(W))
    top = f.yo + int(np.float32(y) * np.float32(H))
    iw, ih = int(np.float32(w) * np.float32(W)), int(np.float32(h) * np.float32(H))
    if not (left < W - 4 and top < H - 4):
        return
    right = left + min(iw, W - left - 2)
    bottom = top + min(ih, H - top - 2)
    left, right = left // 2 * 2, right // 2 * 2
    for edge in (top, bottom):
        for r in (edge // 2 * 2, edge // 2 * 2 + 1):
            f.luma[r, left:right] = yuv[0]
        for c in range(left, right - 1, 2):
            f.pair(c, edge, yuv)
    for r in range(top // 2 * 2, bottom // 2 * 2):
        for c in (left, left + 1, right, right + 1):
            f.luma[r, c] = yuv[0]
    for pr in range(top // 2, bottom // 2):
        f.pair(left, 2 * pr, yuv)
        f.pair(right, 2 * pr, yuv)


def draw_char(f, ch, pen, baseline, yuv, chroma, scale):
    gw, gh, bits = glyph(ch)
    if pen + gw >= W:
        return None
    foot = (baseline + f.yo) // 2 * 2
    for i in range(gh):
        top = foot + scale * (i - gh)
        if top < 0 or top + scale >= H:
            continue
        for j in range(gw):
            if bits[i * gw + j] != "#":
                continue
            left = f.xo + pen + scale * j
            for col in range(left, left + scale):
                if not 0 <= col < W:
                    continue
                for row in range(top, top + scale):
                    f.luma[row, col] = yuv[0]
                    if chroma:
                        f.pair(col, row, yuv)
    return pen + scale * (gw + 1)


def draw_string(f, text, x, baseline, yuv, chroma, scale, background):
    if x + f.xo > W or baseline + f.yo > H:
        return
    if background >= 0:
        tw = sum(scale * (glyph(c)[0] + 1) for c in text)
        gh = max(glyph(c)[1] for c in text)
        fill_rect(f, x - 2, baseline - scale * (gh + 1), tw + 4, scale * (gh + 2),
                  (background % 256, yuv[1], yuv[2]), chroma)
    pen = x
    for c in text:
        pen = draw_char(f, c, pen, baseline, yuv, chroma, scale)
        if pen is None:
            break


def jet(v):
    def c4(t):
        return 0 if t < 0 else min(4 * t, 255)
    r = c4(v - 96 if v < 192 else 288 - v)
    g = c4(v - 32 if v < 128 else 224 - v)
    b = c4(v + 32 if v < 64 else 160 - v)
    return (((66 * r + 129 * g + 25 * b + 128) >> 8) + 16,
            ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128,
            ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128)


def draw_map(f, x, y, cells, cell):
    """Cells of `cell` pixels from (x, y) rounded down to even, left out where off the frame."""
    cell = cell // 2 * 2
    x, y = x // 2 * 2, y // 2 * 2
    rows, cols = cells.shape
    for r in range(y, y + rows * cell):
        for c in range(x, x + cols * cell):
            if f.inside(c, r):
                yuv = jet(int(cells[(r - y) // cell, (c - x) // cell]))
                f.luma[r, c] = yuv[0]
                f.pair(c, r, yuv)


def scene():
    f = Frame()
    fill_rect(f, -3, 40, 20, 20, (200, 90, 160), True)
    draw_line(f, 1, 1, 61, 9, (235, 128, 128), True)
    draw_line(f, 0, 20, 70, 20, (180, 60, 200), False)
    draw_line(f, 50, -5, 50, 30, (120, 200, 60), True)
    draw_line(f, 10, 47, 20, 10, (235, 128, 128), True)
    draw_whole_rect(f, 0.5, 0.55, 0.6, 0.5, (81, 90, 240))
    f.xo, f.yo = 4, 2
    draw_whole_rect(f, 0.05, 0.5, 0.25, 0.2, (145, 54, 34))
    f.xo, f.yo = 0, 0
    draw_string(f, "Hi 0.5", 2, 16, (235, 128, 128), True, 1, 0x1F0)
    draw_string(f, "ABCDEFGHIJ", 30, 32, (16, 128, 128), True, 1, -1)
    draw_map(f, 53, 39, np.array([[0, 40, 80, 120], [160, 200, 240, 255], [10, 70, 130, 190]]), 5)
    return f


def array(name, data):
    rows = [", ".join("%d" % v for v in data[i:i + 16]) for i in range(0, len(data), 16)]
    return "inline constexpr uint8_t %s[] = {\n    %s,\n};\n" % (name, ",\n    ".join(rows))


def main():
    f = scene()
    print("// Made by irisk/services/tests/overlay_reference.py from the drawing rules, not from the")
    print("// drawing code; regenerate with it rather than edit.")
    print("// clang-format off")
    print("#pragma once\n\n#include <cstdint>\n\nnamespace irisk::reference {\n")
    print("inline constexpr int kWidth = %d, kHeight = %d, kStride = %d;\n" % (W, H, STRIDE))
    print(array("kLuma", f.luma.flatten()))
    print(array("kChroma", f.chroma.flatten()))
    print("}  // namespace irisk::reference")


if __name__ == "__main__":
    main()
