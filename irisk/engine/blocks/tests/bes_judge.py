#!/usr/bin/python3
"""Judges the back-end scaler driver's numbers from outside: reads what the driver produced (a JSON
file that bes_test.cpp writes) and recomputes each item from the written formulas with numpy and
scipy, never from the driver's code.

    /usr/bin/python3 bes_judge.py input.json

- scaler: each DDA step is (in * 2^17 / out + 1) >> 1, at most 4.0 in 16.16; every programmed
  phase sums to 8192 (phase 0 packs the half-sample filter's taps 0-3 with the zero-offset
  filter's taps 4-8, both symmetric); the zero-offset filter's pass band (scipy.signal.freqz, the
  frequency where the gain falls to one half) narrows as the reduction grows.
- mesh: every word is round(16 (warped - origin)), half away from zero, where a grid point p at
  radius r mm from the centre moves to c + (p - c) M(r) / r with the first lens model.
- gdc: the table inverts the second lens model: for radius r_k = k step, r_k + d_k, d_k the entry
  times 2^(4 - F), solves M(x) = r_k (in input pixels) to within 1/16 pixel (scipy brentq), for
  every x that lies within the model's reach, where the table's own continuation begins; the
  header's centre, shift and fraction bits follow; the valid rectangle is the centred one that the
  edge probes give.
- radii: the output-pixel radius tables follow their formula, with the first model and the
  second's correction at 1% below a strength of 0.99, and the model's continuation beyond the
  farthest output corner.
- warp: the command buffers decode, by the layout alone, to the strips' homographies: per strip a
  record of (0, Y) and (32 tx, Y) mapped by the strip's matrix, and a closing record; 2 + 6 records
  words, or 139 + 6 n with the radial table.
Prints "all judged" and exits 0 when every item holds.
"""
import json
import math
import struct
import sys

import numpy as np
from scipy import optimize, signal

FAULTS = []


def fault(text):
    FAULTS.append(text)


def round_away(v):
    return math.floor(v + 0.5) if v >= 0 else -math.floor(-v + 0.5)


def polynomial(c, s):
    return sum(ci * s ** i for i, ci in enumerate(c))


def lens(cfg, p, q, r, clamp=None):
    a = min(r, clamp) if clamp is not None else r
    s = a * a
    return r / (1 + (polynomial(cfg[p], s) + polynomial(cfg[q], s) * cfg["blend"])
                * cfg["strength"] / 100)


def judge_scaler(items):
    widths = []
    for it in items:
        expected = min(((it["in"] << 17) // it["out"] + 1) >> 1, 0x40000)
        if it["step"] != expected:
            fault(f"scaler {it['in']}->{it['out']}: step {it['step']:#x}, not {expected:#x}")
        c = np.array(it["coeffs"], dtype=np.int64).reshape(9, 8)  # tap, phase
        for phase in range(1, 8):
            if c[:, phase].sum() != 8192:
                fault(f"scaler {it['out']}: phase {phase} sums to {c[:, phase].sum()}")
        half = c[0:4, 0]
        zero = c[4:9, 0]
        if 2 * half.sum() != 8192 or zero[0] + 2 * zero[1:].sum() != 8192:
            fault(f"scaler {it['out']}: phase 0 halves sum to {2 * half.sum()} and "
                  f"{zero[0] + 2 * zero[1:].sum()}")
        h = np.concatenate([zero[:0:-1], zero]) / 8192.0
        w, response = signal.freqz(h, worN=4096)
        gain = np.abs(response)
        below = np.nonzero(gain < 0.5)[0]
        widths.append((it["step"], w[below[0]] / np.pi if below.size else 1.0))
    reducing = [b for step, b in widths if step > 0x10000]
    for a, b in zip(reducing, reducing[1:]):
        if b > a + 1e-9:
            fault(f"scaler: a stronger reduction's pass band widens ({a:.4f} -> {b:.4f})")
    if reducing and not reducing[-1] < reducing[0]:
        fault("scaler: the pass band does not narrow over the reducing sets")


def judge_mesh(m):
    cfg, (x0, y0, w, h) = m["cfg"], m["window"]
    pitch = np.float32(cfg["pixelPitch"]) * 0.001
    cx = (w - 1) * 0.5 + cfg["centreOffsetX"] / pitch
    cy = (h - 1) * 0.5 + cfg["centreOffsetY"] / pitch
    nx, ny = ((w - 1) >> 5) + 2, ((h - 1) >> 5) + 2
    words = m["words"]
    if len(words) != 2 * nx * ny:
        fault(f"mesh: {len(words)} words for {nx} x {ny} points")
        return
    worst = 0
    for j in range(ny):
        for i in range(nx):
            px, py = x0 + 32 * i, y0 + 32 * j
            r = pitch * math.hypot(px - cx, py - cy)
            scale = lens(cfg, "first", "firstBlend", r) / r if r else 1.0
            ex = round_away(16 * ((px - cx) * scale + cx - x0))
            ey = round_away(16 * ((py - cy) * scale + cy - y0))
            n = 2 * (j * nx + i)
            worst = max(worst, abs(words[n] - ex), abs(words[n + 1] - ey))
    # The driver keeps positions in single precision: a word may fall on the other side of a half.
    if worst > 1:
        fault(f"mesh: a word is {worst} sixteenths from the model")


def bit_length(v):
    return int(v).bit_length()


def judge_gdc(g):
    cfg = g["cfg"]
    cropX, cropY = g["meta"]
    cropW, cropH = g["sizes"]
    winX, winY = g["win"]
    winW, winH, inW, inH, outW, outH = g["winSize"]
    sensorW, sensorH = g["sensor"]
    bx_shift, by_shift = g["bin"]
    pitch = float(np.float32(cfg["pixelPitch"])) * 0.001
    cws, chs = cropW << bx_shift, cropH << by_shift
    cxs, cys = cropX << bx_shift, cropY << by_shift
    bx = ((sensorW << bx_shift) % 65536) - 1
    by = ((sensorH << by_shift) % 65536) - 1
    ox = bx * 0.5 + cfg["centreOffsetX"] / pitch
    oy = by * 0.5 + cfg["centreOffsetY"] / pitch
    centre_x = (ox - cxs) * inW / cws
    centre_y = (oy - cys) * inH / chs
    sx = cws / inW
    # The range the table covers, and how far the model is evaluated before it continues.
    right = winX + 32 * math.ceil(outW / 32) * winW / outW
    bottom = winY + 32 * math.ceil(outH / 32) * winH / outH
    corners = [(winX, winY), (right, winY), (winX, bottom), (right, bottom)]
    reach = max(int(math.hypot(x - centre_x, y - centre_y)) for x, y in corners)
    n = bit_length(16 * reach)
    step = (1 << (n - 4)) >> 8
    limit = max(math.hypot(x - ox, y - oy) for x, y in [(0, 0), (bx, 0), (0, by), (bx, by)])
    limit = max([limit] + [math.hypot(int(x * sx + cxs) - ox, int(y * chs / inH + cys) - oy)
                           for x, y in corners])
    limit = min(limit * pitch, cfg["maxRadius"])

    def corrected(x):  # input pixels to input pixels, by the second model
        return lens(cfg, "second", "secondBlend", x * sx * pitch, cfg["maxRadius"]) / pitch / sx

    header, table = g["header"], g["table"]
    frac = header[5]
    if header[0] != round_away(16 * centre_x) or header[1] != round_away(16 * centre_y):
        fault(f"gdc: centre {header[:2]}, not {round_away(16 * centre_x)}, "
              f"{round_away(16 * centre_y)}")
    if header[2:5] != [8, 8, n + 3]:
        fault(f"gdc: grid and shift {header[2:5]}, not [8, 8, {n + 3}]")
    displacement = []
    worst = 0.0
    for k in range(256):
        r = k * step
        x = optimize.brentq(lambda v: corrected(v) - r, 0, 4 * (r + step)) if r else 0.0
        if (x + step) * sx * pitch > limit:
            break  # past the model's reach the table continues its last displacement
        displacement.append(x - r)
        worst = max(worst, abs(r + table[k] * 2.0 ** (4 - frac) - x))
    if len(displacement) < 128:
        fault(f"gdc: only {len(displacement)} entries lie within the model's reach")
    if worst > 1 / 16:
        fault(f"gdc: the table misses the inverse by {worst:.4f} pixels")
    largest = max(abs(d) for d in displacement)
    if frac != 19 - bit_length(math.ceil(largest)):
        fault(f"gdc: {frac} fraction bits for a largest displacement of {largest:.3f}")

    # The valid rectangle from the four edge probes.
    def probe(x, y):
        dx, dy = x * cws / inW + cxs - ox, y * chs / inH + cys - oy
        r = math.hypot(dx, dy) * pitch
        s = lens(cfg, "second", "secondBlend", r, cfg["maxRadius"]) / r if r else 1.0
        xo = ((dx * s + ox - cxs) * inW / cws - winX) * outW / winW
        yo = ((dy * s + oy - cys) * inH / chs - winY) * outH / winH
        return min(max(xo, 0), outW - 1), min(max(yo, 0), outH - 1)

    def inset(low, high, size):
        lo = math.floor(low + 0.5)
        lo += lo & 1
        hi = math.floor(high + 0.5)
        return min(max(lo, size - (lo + ((hi - lo + 1) & ~1))), size // 2)

    vx = inset(probe(0, centre_y)[0], probe(inW - 1, centre_y)[0], outW)
    vy = inset(probe(centre_x, 0)[1], probe(centre_x, inH - 1)[1], outH)
    if g["valid"] != [vx, vy, outW - 2 * vx, outH - 2 * vy]:
        fault(f"gdc: valid rectangle {g['valid']}, not {[vx, vy, outW - 2 * vx, outH - 2 * vy]}")


def judge_radii(t):
    cfg = t["cfg"]
    cropX, cropY = t["meta"]
    cropW, cropH = t["sizes"]
    winX, winY = t["win"]
    winW, winH, inW, inH, outW, outH = t["winSize"]
    sensorW, sensorH = t["sensor"]
    bx_shift, by_shift = t["bin"]
    pitch = float(np.float32(cfg["pixelPitch"])) * 0.001
    cws, chs = cropW << bx_shift, cropH << by_shift
    cxs, cys = cropX << bx_shift, cropY << by_shift
    bx = ((sensorW << bx_shift) % 65536) - 1
    by = ((sensorH << by_shift) % 65536) - 1
    ox = ((bx * 0.5 + cfg["centreOffsetX"] / pitch - cxs) * inW / cws - winX) * outW / winW
    oy = ((by * 0.5 + cfg["centreOffsetY"] / pitch - cys) * inH / chs - winY) * outH / winH
    g = math.hypot(outW // 2, outH // 2)
    for x, y in [(0, 0), (outW - 1, 0), (0, outH - 1), (outW, outH - 1)]:
        g = max(g, math.hypot(x - ox, y - oy))
    f = cws / inW * winW / outW
    g = max(g, cfg["maxRadius"] / pitch / f)
    h = math.ceil(np.float32(g / 256))
    name = f"radii at strength {cfg['strength']}"
    if t["step"] != h:
        fault(f"{name}: step {t['step']}, not {h}")
    shift = None
    for i in range(256):
        r = f * h * i * pitch
        if shift is not None:
            corrected = r + shift
        else:
            if cfg["strength"] > np.float32(0.99):
                corrected = lens(cfg, "second", "secondBlend", r, cfg["maxRadius"])
            else:
                first = lens(cfg, "first", "firstBlend", r)
                s = min(first, cfg["maxRadius"]) ** 2
                corrected = first / (1 + (polynomial(cfg["second"], s)
                                          + polynomial(cfg["secondBlend"], s) * cfg["blend"]) / 100)
            if h * i > g:
                shift = corrected - r
        for got, want, what in [(t["radius"][i], r / pitch / f, "radius"),
                                (t["corrected"][i], corrected / pitch / f, "corrected")]:
            if abs(got - want) > 1e-5 * max(1.0, abs(want)):
                fault(f"{name}: {what} {i} is {got}, not {want}")
                return


def f32(v):
    return np.float32(v)


def judge_warp(w):
    data = bytes(int(b) for b in w["bytes"])
    strips, height, out_w = w["strips"], w["height"], w["outW"]
    tx = ((out_w - 1) >> 5) + 1
    row_tiles = ((strips * height) >> 5) & 0xFF
    strip_tiles = (height >> 5) & 0xFF
    n = row_tiles // strip_tiles if strip_tiles else 0
    n = min(max(n, 1), strips)
    name = f"warp {'gdc' if w['gdc'] else 'm3'} {strips}x{height}"
    opcode, t0, rt, t1, st = struct.unpack_from("<HBBBB", data, 0)
    if (t0, rt, t1, st) != (tx, row_tiles, tx, strip_tiles):
        fault(f"{name}: header {(t0, rt, t1, st)}, not {(tx, row_tiles, tx, strip_tiles)}")
    if w["gdc"]:
        start, words = 532, 139 + 6 * n
        if opcode != 7 or struct.unpack_from("<H", data, 6)[0] != 0:
            fault(f"{name}: opcode {opcode}")
        centre = list(struct.unpack_from("<ii", data, 8))
        params = list(data[16:20])
        table = list(struct.unpack_from("<256h", data, 20))
        if centre != w["header"][:2] or params != w["header"][2:6] or table != w["table"]:
            fault(f"{name}: the radial header or table is not the one given")
    else:
        start, words = 8, 2 + 6 * (n + 1)
        if opcode != 3 or data[6] != 5 or data[7] != 6:
            fault(f"{name}: opcode {opcode}, parameters {data[6]}, {data[7]}")
    if w["words"] != words or len(data) != 4 * words:
        fault(f"{name}: {w['words']} words, not {words}")
        return
    m = np.array(w["matrices"], dtype=np.float32).reshape(-1, 9)
    for j in range(n + 1):
        h = m[min(j, n - 1)]
        y = f32(j * height)
        record = struct.unpack_from("<6i", data, start + 24 * j)
        expected = []
        for x in (f32(0), f32(32 * tx)):
            px = h[0] * x + h[1] * y + h[2]
            py = h[3] * x + h[4] * y + h[5]
            pw = h[6] * x + h[7] * y + h[8]
            expected += [int(f32(16) * px), int(f32(16) * py), int(f32(65536) * (pw - f32(1)))]
        if any(abs(a - b) > 1 for a, b in zip(record, expected)):
            fault(f"{name}: record {j} is {record}, not {expected}")


def main():
    with open(sys.argv[1]) as f:
        data = json.load(f)
    judge_scaler(data["scaler"])
    judge_mesh(data["mesh"])
    for g in data["gdc"]:
        judge_gdc(g)
    for t in data["radii"]:
        judge_radii(t)
    for w in data["warp"]:
        judge_warp(w)
    for text in FAULTS:
        print(text)
    if FAULTS:
        sys.exit(1)
    print("all judged")


if __name__ == "__main__":
    main()
