"""Recomputes the engine's reference pipeline in numpy, from the rules that its header writes down.

usage: reference_pipeline.py DIR

DIR holds raw.bin (the mosaic: little-endian uint16, on the 16-bit scale), registers.txt (lines
"offset value" in hexadecimal: every register that the case wrote; the rest read 0), gamma.txt (the
257 entries of the tone curve's table, or nothing), memory.bin and memory.txt (the memory that the
blocks' inputs read, and its address in hexadecimal) and size.txt ("frame width, frame height,
output width, output height, scaler"). Writes expected.bin: Y, Cb and Cr at the output size as
little-endian float64 planes, one after the other.
"""

import pathlib
import sys

import numpy as np

FULL = 65535.0


def bilinear(picture, x0, y0, sx, sy, ow, oh):
    """Samples an H x W x 3 picture at ow x oh places from (x0, y0), steps sx and sy apart, each
    between its four neighbours, the places clamped to the picture."""
    h, w = picture.shape[:2]
    x = np.clip(x0 + (np.arange(ow) + 0.5) * sx - 0.5, 0, w - 1)
    y = np.clip(y0 + (np.arange(oh) + 0.5) * sy - 0.5, 0, h - 1)
    xa = np.floor(x).astype(int)
    ya = np.floor(y).astype(int)
    xb = np.minimum(xa + 1, w - 1)
    yb = np.minimum(ya + 1, h - 1)
    fx = (x - xa)[None, :, None]
    fy = (y - ya)[:, None, None]
    top = picture[ya][:, xa] + fx * (picture[ya][:, xb] - picture[ya][:, xa])
    bottom = picture[yb][:, xa] + fx * (picture[yb][:, xb] - picture[yb][:, xa])
    return top + fy * (bottom - top)


LENS_SHADING = 0x44530
SHADING_INPUT = 0x91240  # the register set of DMA 77, the shading unit's table input


def lens_shading(raw, reg, site, memory, memory_base):
    """The raw block's shading unit: each site times its colour's gain, bilinear over the grid."""
    L, S = LENS_SHADING, SHADING_INPUT
    ix, iy = reg(L + 0x18), reg(L + 0x1C)
    if reg(L) & 1 or not (ix or iy):
        return raw
    size = reg(S + 0x1C)
    count = (size & 0x3FFF) * (size >> 16 & 0x3FFF)
    start = reg(S + 0x10) - memory_base
    if not reg(S) & 1 or reg(S + 0x0C) >> 8 & 0xFF != 4 or start < 0 or start + 2 * count > len(memory):
        return raw
    gains = np.frombuffer(memory[start:start + 2 * count], dtype="<u2").astype(np.float64) / 8192
    h, w = raw.shape
    begin, end = reg(L + 0x0C), reg(L + 0x10)
    x0, y0, x1, y1 = begin & 0x1FFF, begin >> 16 & 0x1FFF, end & 0x1FFF, end >> 16 & 0x1FFF
    if not (x1 > x0 and y1 > y0):
        x0, y0, x1, y1 = 0, 0, w, h
    x1, y1 = min(x1, w), min(y1, h)
    ox, oy = reg(L + 0x24) & 0x1FFFFFFF, reg(L + 0x28) & 0x1FFFFFFF
    sx, sy = reg(L + 0x20) & 3, reg(L + 0x20) >> 16 & 3

    def entry(position, step, offset):
        return (position * float(step) + offset * 2.0**17 + 2.0**16) / 2.0**32

    columns = int(entry(x1 - 1, ix, ox) / 2) + 2
    rows = int(entry(y1 - 1, iy, oy) / 2) + 2
    pitch = (4 * columns + 63) // 64 * 32  # gains a line
    if (2 * rows - 1) * pitch + 2 * columns > count:
        return raw
    ys, xs = np.mgrid[0:h, 0:w]
    # The table's quad is R Gr / Gb B whatever the mosaic: a site's place in it is its colour's.
    place = site ^ (reg(L + 0x14) & 3) ^ 1
    right, bottom = place & 1, place >> 1
    u = np.clip((entry(xs, ix, ox) - right * sx / 2) / 2, 0, columns - 1)
    v = np.clip((entry(ys, iy, oy) - bottom * sy / 2) / 2, 0, rows - 1)
    c0, r0 = np.floor(u).astype(int), np.floor(v).astype(int)
    c1, r1 = np.minimum(c0 + 1, columns - 1), np.minimum(r0 + 1, rows - 1)
    fu, fv = u - c0, v - r0

    def at(r, c):
        return gains[(2 * r + bottom) * pitch + 2 * c + right]

    top = at(r0, c0) + fu * (at(r0, c1) - at(r0, c0))
    low = at(r1, c0) + fu * (at(r1, c1) - at(r1, c0))
    inside = (xs >= x0) & (xs < x1) & (ys >= y0) & (ys < y1)
    return np.where(inside, raw * (top + fv * (low - top)), raw)


def phases_of(words, four_rows):
    """The 16 x 9 taps (phase, tap) of a scaler's 72-word table, or None when it is all 0.

    Word 8t + p is tap t of phase p. Phase 0 holds two symmetric filters by halves: the one half a
    sample before the centre tap (taps 0-3, mirrored into 4-7) and the one on it (taps 4-8,
    mirrored into 0-3), which is phase 8; phase 16 - p is phase p with its taps reversed."""
    table = np.array([((w & 0xFFFF) ^ 0x8000) - 0x8000 for w in words], dtype=np.float64)
    if not table.any():
        return None
    table = table.reshape(9, 8) / 8192.0  # [tap, phase]
    phases = np.zeros((16, 9))
    phases[0, :4] = table[:4, 0]
    phases[0, 4:8] = table[3::-1, 0]
    phases[8, 4:] = table[4:, 0]
    phases[8, :4] = table[:4:-1, 0]
    for p in range(1, 8):
        phases[p] = table[:, p]
        phases[16 - p] = table[::-1, p]
    if four_rows:
        for f in range(16):
            keep = range(2, 6) if f <= 8 else range(3, 7)
            phases[f, [t for t in range(9) if t not in keep]] = 0.0
    return phases


def weights(places, n, phases):
    """The len(places) x n matrix that resamples n samples at `places` (already clamped to the
    samples): by the phases' taps at the place rounded to a 16th, centred on the nearest sample, or
    between the two samples about the place when there are no phases."""
    m = np.zeros((len(places), n))
    for i, x in enumerate(places):
        if phases is None:
            a = int(np.floor(x))
            m[i, a] += 1 - (x - a)
            m[i, min(a + 1, n - 1)] += x - a
            continue
        q = int(np.floor(16 * x + 0.5))
        centre = (q + 8) // 16
        phase = q + 8 - 16 * centre
        for t in range(9):
            m[i, min(max(centre + t - 4, 0), n - 1)] += phases[phase, t]
    return m


def main(folder):
    folder = pathlib.Path(folder)
    w, h, ow, oh, scaler = (int(v) for v in (folder / "size.txt").read_text().split())
    regs = {}
    for line in (folder / "registers.txt").read_text().splitlines():
        offset, value = line.split()
        regs[int(offset, 16)] = int(value, 16)
    curve_text = (folder / "gamma.txt").read_text().split()
    curve = np.array([int(v) & 0xFFFF for v in curve_text], dtype=np.float64)

    def reg(offset):
        return regs.get(offset, 0)

    def s17(word):
        v = word & 0x1FFFF
        return float(v - 0x20000 if v & 0x10000 else v)

    def high(word):
        return float(word & 0xFFFF) or FULL

    raw = np.fromfile(folder / "raw.bin", dtype="<u2").reshape(h, w).astype(np.float64)

    # Black level and white balance: four-channel units over the colours (0 Gr, 1 R, 2 B, 3 Gb),
    # each site's by the demosaic's first pixel.
    ys, xs = np.mgrid[0:h, 0:w]
    site = 2 * (ys & 1) + (xs & 1)
    first = reg(0x48008) & 3
    channel = site ^ first
    memory = (folder / "memory.bin").read_bytes()
    memory_base = int((folder / "memory.txt").read_text(), 16)
    for base in (0x3C1FC, LENS_SHADING, 0x445B0):
        if base == LENS_SHADING:
            raw = lens_shading(raw, reg, site, memory, memory_base)
            continue
        if reg(base) & 1:
            continue
        gains = []
        for c in range(4):
            word = reg(base + 0x14 + 4 * c)
            gains.append(float((word & 0xFFFF) << ((word >> 20) & 7)))
        if not any(gains):
            continue
        start, end = reg(base + 0x0C), reg(base + 0x10)
        x0, y0, x1, y1 = start & 0x1FFF, start >> 16 & 0x1FFF, end & 0x1FFF, end >> 16 & 0x1FFF
        if not (x1 > x0 and y1 > y0):
            x0, y0, x1, y1 = 0, 0, w, h
        inside = (xs >= x0) & (xs < x1) & (ys >= y0) & (ys < y1)
        out = raw.copy()
        for c in range(4):
            g = gains[c] or 4096.0
            a = s17(reg(base + 0x24 + 4 * c))
            b = s17(reg(base + 0x34 + 4 * c))
            lo = s17(reg(base + 0x44 + 4 * c))
            hi = high(reg(base + 0x54 + 4 * c))
            sel = inside & (channel == c)
            out[sel] = np.clip((raw[sel] + a) * g / 4096.0 + b, lo, hi)
        raw = out

    # Demosaic: bilinear, the colour planes convolved over a mirrored border.
    if reg(0x48024) & 1:
        rgb = np.stack([raw, raw, raw], axis=-1)
    else:
        red_site = first ^ 1
        colour = np.where(site == red_site, 0, np.where(site == 3 - red_site, 2, 1))
        padded = np.pad(raw, 1, mode="reflect")
        cpad = np.pad(colour, 1, mode="reflect")
        k_green = np.array([[0, 1, 0], [1, 4, 1], [0, 1, 0]], dtype=np.float64)
        k_rb = np.array([[1, 2, 1], [2, 4, 2], [1, 2, 1]], dtype=np.float64)
        planes = []
        for k in range(3):
            kernel = k_green if k == 1 else k_rb
            masked = np.where(cpad == k, padded, 0.0)
            acc = np.zeros((h, w))
            for dy in range(3):
                for dx in range(3):
                    acc += kernel[dy, dx] * masked[dy:dy + h, dx:dx + w]
            planes.append(acc / 4)
        rgb = np.stack(planes, axis=-1)

    def gain_unit(rgb, base):
        if reg(base) & 1:
            return rgb
        g = np.array([float(reg(base + 0x0C + 4 * k) & 0xFFFF) for k in range(3)])
        if not g.any():
            return rgb
        g[g == 0] = 4096.0
        i = np.array([s17(reg(base + 0x18 + 4 * k)) for k in range(3)])
        o = np.array([s17(reg(base + 0x24 + 4 * k)) for k in range(3)])
        lo = np.array([s17(reg(base + 0x30 + 4 * k)) for k in range(3)])
        hi = np.array([high(reg(base + 0x3C + 4 * k)) for k in range(3)])
        return np.clip((rgb + i) * g / 4096.0 + o, lo, hi)

    def matrix_unit(rgb, base):
        if reg(base) & 1:
            return rgb
        m = np.array([float(((reg(base + 0x18 + 4 * n) & 0xFFFF) ^ 0x8000) - 0x8000)
                      for n in range(9)])
        if not m.any():
            return rgb
        m = m.reshape(3, 3)
        i = np.array([s17(reg(base + 0x0C + 4 * k)) for k in range(3)])
        o = np.array([s17(reg(base + 0x3C + 4 * k)) for k in range(3)])
        lo = np.array([s17(reg(base + 0x48 + 4 * k)) for k in range(3)])
        hi = np.array([high(reg(base + 0x54 + 4 * k)) for k in range(3)])
        return np.clip((rgb + i) @ m.T / 4096.0 + o, lo, hi)

    # The front scaler, bilinear at its steps; the stages after it see its picture.
    if reg(0x4C154) >> 1 & 3 == 1:
        fx0 = min(reg(0x4CA64) >> 16 & 0x3FFF, w - 1)
        fy0 = min(reg(0x4CA68) >> 16 & 0x3FFF, h - 1)
        out_size = reg(0x4CA60)
        fw = (out_size & 0x1FFF) or (w - fx0)
        fh = (out_size >> 16 & 0x1FFF) or (h - fy0)
        fsx = (reg(0x4CA6C) & 0xFFFFFF) / 65536.0 or (w - fx0) / fw
        fsy = (reg(0x4CA70) & 0xFFFFFF) / 65536.0 or (h - fy0) / fh
        rgb = bilinear(rgb, fx0, fy0, fsx, fsy, fw, fh)
        w, h = fw, fh

    rgb = matrix_unit(rgb, 0x50698)
    rgb = gain_unit(rgb, 0x68240)
    rgb = gain_unit(rgb, 0x68368)
    if not reg(0x683CC) & 1 and curve.size == 257 and curve.any():
        rgb = np.interp(np.clip(rgb, 0, FULL), np.arange(257) * 256.0, curve)
    ycc = matrix_unit(rgb, 0x684E0)

    # Crop and scale, bilinear at the programmed steps.
    b = (0x64000, 0x70000)[scaler]
    crop_x_reg, step_x_reg, crop_y_reg, step_y_reg = (
        (0x4EC, 0x4F0, 0x4F4, 0x4F8) if scaler == 0 else (0x0C, 0x10, 0x14, 0x18))
    cx = min(reg(b + crop_x_reg) >> 16 & 0x3FFF, w - 1)
    cy = min(reg(b + crop_y_reg) >> 16 & 0x3FFF, h - 1)
    # Its tables: luma across, luma down, chroma across, chroma down, 72 words each; the down
    # tables' tap codes in word 0. A bypassed scaler reads none.
    tables = [None] * 4
    if reg(b) & 1:
        sx = sy = 1.0
    else:
        source = reg(b + 4)
        sw = (source & 0x1FFF) or (w - cx)
        sh = (source >> 16 & 0x1FFF) or (h - cy)
        step_x, step_y = reg(b + step_x_reg) & 0xFFFFFF, reg(b + step_y_reg) & 0xFFFFFF
        sx = step_x / 65536.0 if step_x else sw / ow
        sy = step_y / 65536.0 if step_y else sh / oh
        first_table = b + (0x10 if scaler == 0 else 0x1C)
        luma_code, chroma_code = ((reg(b) >> 5 & 7, reg(b) >> 8 & 7) if scaler == 0 else
                                  (reg(b) >> 6 & 7, reg(b) >> 9 & 7))
        four_rows = (False, luma_code == 2, False, chroma_code == 2)
        for n in range(4):
            start = first_table + 0x120 * n
            tables[n] = phases_of([reg(start + 4 * k) for k in range(72)], four_rows[n])
    xs = np.clip(cx + (np.arange(ow) + 0.5) * sx - 0.5, 0, w - 1)
    ys = np.clip(cy + (np.arange(oh) + 0.5) * sy - 0.5, 0, h - 1)
    planes = []
    for k in range(3):
        across, down = (tables[0], tables[1]) if k == 0 else (tables[2], tables[3])
        planes.append(weights(ys, h, down) @ ycc[:, :, k] @ weights(xs, w, across).T)
    np.ascontiguousarray(np.stack(planes)).astype("<f8").tofile(folder / "expected.bin")


if __name__ == "__main__":
    main(sys.argv[1])
