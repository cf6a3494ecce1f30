#!/usr/bin/python3
"""Judges the stereo geometry producers from outside.

The test hands this script, for each case, the cameras and settings that one RGS-RFV block or
the S2D words were built from, the words before the build and the words after. The script works
out every field from the engine's written description with numpy (the pixel-to-pixel matrix and
translation, the disparity quadratic, the principal points, the radial tables, the scales) and
requires each word after the build to hold exactly the expected fields, with every other bit as
it was before. It prints "all judged" when every case holds.
"""
import json
import sys

import numpy as np

ALL_STEREO = (11, 12, 13, 21, 22, 23, 24, 25, 26, 29, 30, 31)


def rnd(x):
    """Round half away from zero."""
    return int(np.sign(x) * np.floor(abs(x) + 0.5))


class Words:
    def __init__(self, before):
        self.value = [int(w) for w in before]

    def field(self, offset, shift, width, value):
        m = ((1 << width) - 1) << shift
        w = offset // 4
        self.value[w] = (self.value[w] & ~m & 0xFFFFFFFF) | ((int(value) << shift) & m)

    def fixed(self, offset, width, x, bits):
        self.field(offset, 0, width, rnd(x * 2.0 ** bits))

    def pair(self, offset, width, low, high):
        self.field(offset, 0, width, low)
        self.field(offset, 16, width, high)


# ---- the radial tables ----------------------------------------------------------------------

def interp(x, y, q):
    n = len(x)
    i = 0
    if q >= x[n - 1]:
        i = n - 2
    else:
        for k in range(n):
            if x[k] <= q:
                i = k
    i = min(i, n - 2)
    return y[i] + (y[i + 1] - y[i]) * (q - x[i]) / (x[i + 1] - x[i])


def radial_table(cam, undistort, n=76, coarse=14, norm_shift=10, fine_shift=2, fine_cells=2,
                 span=0):
    """n correction factors less one, sampled at squared radii, and the normalisation."""
    ideal, distorted = cam["ideal"], cam["distorted"]
    if len(ideal) == 0 or ideal == distorted or (len(ideal) == 2 and ideal == [0, 1]
                                                  and distorted == [0, 1]):
        return [0.0] * n, 1024
    src, dst = (distorted, ideal) if undistort else (ideal, distorted)
    last = src[-1]
    radius = last / cam["s"]
    top = 2 ** coarse * (n - 2 ** fine_cells * (2 ** fine_shift - 1) - 1)
    g = span if span else top
    norm = np.floor(g / radius ** 2 * 2 ** norm_shift)
    m = norm / 2 ** norm_shift
    qs = [k * 2 ** (coarse - fine_shift) for k in range(2 ** (fine_cells + fine_shift))]
    q = 2 ** (coarse + fine_cells)
    while q <= top and len(qs) < n:
        qs.append(q)
        q += 2 ** coarse
    table = []
    for q in qs[:n]:
        r = np.sqrt(q / m) * cam["s"]
        if r <= 2.0 ** -52:
            ratio = 1.0
        else:
            rc = min(r, last)
            ratio = interp(src, dst, rc) / rc
        table.append(float(np.clip(ratio - 1, -0.7, 0.7)))
    table += [0.0] * (n - len(table))
    return table, int(norm)


# ---- one RGS-RFV block ----------------------------------------------------------------------

def K(f_x, f_y, cx, cy, s):
    return np.array([[f_x / s, 0, cx / s], [0, f_y / s, cy / s], [0, 0, 1]])


def Kinv(c):
    s, f = c["s"], c["f"]
    return np.array([[s / f, 0, -c["cx"] / f], [0, s / f, -c["cy"] / f], [0, 0, 1]])


def mat(c):
    return np.array(c["R"]).reshape(3, 3)


def rgs_block(case):
    cfg, A, B = case["config"], case["camA"], case["camB"]
    p = cfg["preset"]
    mode0 = case["mode"] == 0
    all_stereo = p in ALL_STEREO
    flat = mode0 and p in (22, 29)
    e = Words(case["before"])

    cal = case["cal1"] if cfg["swapCams"] else case["cal0"]
    beta = -cal["s"] / (cal["f"] * case["baseline"])
    w0 = case["w0"]
    d = case["planeDist"]
    gamma = -beta * w0 if all_stereo else 1 / d - beta * w0
    ref = case["ref"]
    x = (np.array(B["T"]) - np.array(ref["T"])) @ mat(ref)[:, 2]
    if x == 0:
        q0, q1, q2 = 0.0, 1.0, 0.0
    else:
        q2 = np.polyval([9.463922584672482e-7, -0.0001037937287708287, 0.011039371132776,
                         -0.999999966914988, 1.102740098525856e-10], x)
        q1 = np.polyval([-3.085868774908691e-9, 3.033059709007154e-7, -2.453525427235669e-5,
                         -1.144642326119051e-10, 0.999999999999605], x)
        q0 = np.polyval([7.434758025171421e-13, -7.110416730675044e-11, 5.430460587647579e-9,
                         2.801983895882887e-14, 9.82304383217777e-17], x)
    c2 = q2 * beta ** 2
    c1 = q1 * beta + 2 * q2 * beta * gamma
    c0 = q0 + q1 * gamma + q2 * gamma ** 2

    half = bool(cfg["cropMode"]) and mode0
    for o in (0x0BC, 0x0C0, 0x118, 0x11C):
        e.field(o, 0, 25, 0x800 if half else 0)
    e.field(0x0D8, 0, 29, 0)

    h = g = 1.0
    cropped = mode0 and cfg["outputCropScale"]
    if cfg["swapCams"]:
        R2, T2 = mat(case["cam2"]), np.array(case["cam2"]["T"])
        R3, T3 = mat(case["cam3"]), np.array(case["cam3"]["T"])
        n = np.array(case["planeNormal"])
        KB = K(B["f"], B["f"], B["cx"], B["cy"], B["s"])
        M = KB @ mat(B).T @ R2 @ R3.T @ (d * np.eye(3) - np.outer(T3, n)) @ Kinv(A)
        tau = KB @ mat(B).T @ (T2 - np.array(B["T"]))
    else:
        fx = fy = B["f"]
        cx, cy = B["cx"], B["cy"]
        if cropped:
            sig = cfg["sensorScale"]
            c0w, c0h = case["cal0"]["calibWidth"], case["cal0"]["calibHeight"]
            if cfg["cropValid"]:
                x0, x1, y0, y1 = cfg["cropStartX"], cfg["cropEndX"], cfg["cropStartY"], cfg["cropEndY"]
            else:
                x0, x1, y0, y1 = 0, c0w - 1, 0, c0h - 1
            s16 = lambda v: ((v + 1) & 0xFFFF) - 0x10000 if ((v + 1) & 0xFFFF) >= 0x8000 else (v + 1) & 0xFFFF
            J = ref["width"] / (sig * c0w * 0.5)
            L = sig * x0 * 0.5 * J
            V = sig * y0 * 0.5 * J
            h = case["corrected"][0] / (sig * s16(x1) * 0.5 * J - L)
            g = case["corrected"][1] / (sig * s16(y1) * 0.5 * J - V)
            fx, fy = B["f"] * h, B["f"] * g
            cx, cy = (B["cx"] - B["s"] * L) * h, (B["cy"] - B["s"] * V) * g
        KB = K(fx, fy, cx, cy, B["s"])
        M = KB @ mat(B).T @ mat(A) @ Kinv(A)
        tau = KB @ mat(B).T @ (np.array(A["T"]) - np.array(B["T"]))

    Mf = M.flatten()
    I = max(1.0, abs(Mf[0]), abs(Mf[1]), abs(Mf[3]), abs(Mf[4]))
    m = Mf / I
    o = abs(c1) if abs(c1) < 1 else 1.0
    tz = -tau[2]
    e.fixed(0x0C4, 25, c2 / o, 30)
    e.fixed(0x0C8, 28, c1 / o, 25)
    e.fixed(0x0CC, 23, c0 / o, 12)
    e.fixed(0x0D0, 26, o * m[2] * tz, 23)
    e.fixed(0x0D4, 26, o * m[5] * tz, 23)
    e.fixed(0x0DC, 26, o * tau[0], 23)
    e.fixed(0x0E0, 26, o * tau[1], 23)
    for k, off in enumerate((0x0E4, 0x0E8, 0x0EC, 0x0F0)):
        e.fixed(off, 30, o * m[(0, 1, 3, 4)[k]] * tz, 34)
    fmt = [(26, 24), (26, 24), (25, 12), (26, 24), (26, 24), (25, 12), (31, 34), (31, 34), (24, 22)]
    for base in (0x098, 0x0F4):
        for i, (width, bits) in enumerate(fmt):
            e.fixed(base + 4 * i, width, m[i], bits)
    for k in range(8):
        grp = 0x200 + 0x20 * k
        for w in range(3):
            e.field(grp + 4 * w, 0, 18, 0)
        e.field(grp + 12, 0, 21, 0)
        e.field(grp + 16, 0, 21, 0)
        e.fixed(grp + 20, 23, h if k < 4 else g, 17)
    e.field(0x00C, 0, 26, 0)

    out_w, out_h = B["width"], B["height"]
    units = 7
    if mode0 and all_stereo:
        units = 5
        e.field(0x050, 0, 10, 0xF)
        if p not in (22, 29):
            e.field(0x214, 0, 23, 0x40000)
            e.field(0x294, 0, 23, 0x40000)
    if cropped:
        out_w, out_h = case["corrected"]
    e.pair(0x090, 11, 0x7F6, out_w + 9)
    e.pair(0x004, 10, 0, 0)
    e.field(0x018, 0, 27, 0x78280A)
    for sh in (0, 8, 16, 24):
        e.field(0x01C, sh, 6, 2)
    e.pair(0x020, 10, 3, 3)
    step = rnd(32 * cfg["rgsStep"][case["mode"]])
    for sh in (0, 5, 10, 15):
        e.field(0x024, sh, 5, step)

    ta, na = radial_table(A, True)
    tb, nb = radial_table(B, False)
    for i in range(76):
        e.fixed(0x480 + 4 * i, 20, ta[i], 19)
        e.fixed(0x300 + 4 * i, 20, tb[i], 19)
    cxa, cya = A["cx"] / A["s"], A["cy"] / A["s"]
    cxb, cyb = B["cx"] / B["s"], B["cy"] / B["s"]
    e.pair(0x03C, 10, rnd(cxa), rnd(cya))
    e.pair(0x040, 11, rnd(-32 - cxa), rnd(-32 - cya))
    e.pair(0x044, 11, rnd(cxa + 32), rnd(cya + 32))
    for o in (0x048, 0x04C):
        e.field(o, 0, 20, na)
    for o in (0x06C, 0x070):
        e.field(o, 0, 20, nb)
    e.fixed(0x054, 18, cxb, 7)
    e.fixed(0x058, 18, cyb, 7)
    e.fixed(0x05C, 19, -32 - cxb, 7)
    e.fixed(0x060, 19, -32 - cyb, 7)
    e.fixed(0x064, 19, cxb + 32, 7)
    e.fixed(0x068, 19, cyb + 32, 7)
    for o, width in ((0x074, 22), (0x078, 22), (0x07C, 21), (0x080, 21)):
        e.field(o, 0, width, 0)
    for o in (0x084, 0x088):
        e.field(o, 0, 26, 62914496)
    for o in range(0x5B0, 0x8B0, 4):
        e.field(o, 0, 20, 0)
    for o in range(0x02C, 0x03C, 4):
        e.pair(o, 11, rnd(cxa) - 1, rnd(cya) - 1)
    e.pair(0x008, 10, out_w - 1, out_h - 1)
    e.pair(0x028, 12, 0x7FF, 0x7FF)
    for o in (0x010, 0x014):
        e.field(o, 0, 32, 0x01010001 if mode0 else 0x04010001)
    e.field(0, 0, 1, 1)
    e.field(0, 1, 2, 0 if half or flat else 1)
    e.field(0, 3, 1, 1 if beta >= 0 else 0)
    e.field(0, 4, 1, 0)
    e.field(0, 5, 3, (0 if flat else 1) if mode0 else 5)
    e.field(0, 12, 6, units)
    if mode0:
        e.field(0, 18, 1, 0)
    else:
        e.field(0, 18, 2, 3)
    return e.value


# ---- the S2D words --------------------------------------------------------------------------

def s2d(case):
    cfg = case["config"]
    p = cfg["preset"]
    d = case["planeDist"]
    c0 = case["cal0"]
    if p in (29, 30):
        a = c0["s"] / (c0["f"] * case["baseline"])
        b = a * np.ceil(c0["f"] * case["baseline"] / (c0["s"] * cfg["minDepth"]))
    elif p in ALL_STEREO:
        b2 = case["cam2"]["T"][0]
        a = (case["blockC"]["ps"] / 0.8) / (case["blockC"]["f"] * b2)
        if b2 > 0:
            ev = np.ceil((1 / a) * (1 / cfg["minDepth"] - 1 / d))
        else:
            ev = np.ceil((1 / a) * (-1 / d + 1e-5)) + 10
        b = a * ev + 1 / d
    else:
        gain = case["gain"]
        a = -gain
        b = 1 / d - gain * case["w0"]
    e = Words(case["before"])
    e.field(0, 0, 2, 3 if a < 0 else 1)
    e.field(4, 0, 32, rnd(a * 2.0 ** 38) & 0xFFFFFFFF)
    e.field(8, 0, 32, rnd(b * 2.0 ** 29) & 0xFFFFFFFF)
    return e.value, a, b


# ---- the DSC and DXC blocks ------------------------------------------------------------------

def dsc(case):
    cfg, c0, c1 = case["config"], case["cal0"], case["cal1"]
    e = Words(case["before"])  # from 0x10000
    span = 1040384
    t1, n1 = radial_table(c1, True, 316, 12, 10, 4, 2, span)
    t0, n0 = radial_table(c0, True, 316, 12, 10, 4, 2, span)
    e.field(0, 0, 1, 1)
    sx, sy = case["shift"]
    for at, x, y in ((0x04, c0["cx"] / c0["s"] - 8, c0["cy"] / c0["s"] - 8),
                     (0x1C, c1["cx"] / c1["s"] - 8 - sx + cfg["refOffsetX"],
                      c1["cy"] / c1["s"] - 8 - sy + cfg["refOffsetY"])):
        e.fixed(at, 20, x, 9)
        e.fixed(at + 4, 20, y, 9)
        for k, v in enumerate((-1024000, -1024000, 1024000, 1024000)):
            e.field(at + 8 + 4 * k, 0, 21, v)
    for o in (0x34, 0x38):
        e.field(o, 0, 20, n0)
    for o in (0x3C, 0x40):
        e.field(o, 0, 20, n1)
    for o in range(0x44, 0x54, 4):
        e.field(o, 0, 24, 0)
    for o in (0x54, 0x58):
        e.field(o, 0, 26, 64 * (span - 1))
    e.field(0x5C, 0, 1, 0)
    for i in range(316):
        e.fixed(0x800 + 4 * i, 20, t1[i], 19)
        e.fixed(0x200 + 4 * i, 20, t0[i], 19)
    for k in range(12):
        for j in range(140):
            e.field(0xD00 + 0x300 * k + 4 * j, 0, 20, 0)
    return e.value


def homography(a, b, n, d):
    Ta, Tb = np.array(a["T"]), np.array(b["T"])
    M = (d - n @ Ta) * np.eye(3) + np.outer(Ta - Tb, n)
    H = K(b["f"], b["f"], b["cx"], b["cy"], b["s"]) @ mat(b).T @ M @ mat(a) @ Kinv(a)
    return H / H[2, 2]


def centred(c, s, w, h):
    c = dict(c)
    c["cx"] -= s * w / 2
    c["cy"] -= s * h / 2
    return c


def dxc(case):
    cfg = case["config"]
    p = cfg["preset"]
    all_stereo = p in ALL_STEREO
    swapped = cfg["swapCams"] and not all_stereo
    X, Y = (case["cal1"], case["cal0"]) if swapped else (case["cal0"], case["cal1"])
    X, Y = centred(X, X["s"], X["width"], X["height"]), centred(Y, Y["s"], Y["width"], Y["height"])
    e = Words(case["before"])  # from 0x16000
    G = M = np.eye(3)
    ox = oy = wt = ht = 0.0
    t, l, h, fq, m, o = 2.0 ** 20, case["w0"], 0.0, 0.0, 0.0, 2.0 ** 23
    z3 = np.array([0.0, 0.0, 1.0])
    if not cfg["rectifyBypass"]:
        v = np.array(Y["T"] if all_stereo else case["cam2"]["T"]) - np.array(X["T"])
        e1 = v / np.linalg.norm(v)
        if v[0] < 0:
            e1 = -e1
        zc = mat(case["cal0"])[:, 2]
        e3 = zc - (zc @ e1) * e1
        e3 /= np.linalg.norm(e3)
        e2 = np.cross(e3, e1)
        rect = np.column_stack([e1, e2, e3])
        RX = dict(X, cx=0.0, cy=0.0, R=list(rect.flatten()))
        M = homography(X, RX, z3, 1000)
        if all_stereo:
            G = homography(Y, dict(RX, T=Y["T"]), z3, 1000)
        else:
            c2, c3 = case["cam2"], case["cam3"]
            H1 = homography(Y, centred(c3, Y["s"], Y["width"], Y["height"]),
                            np.array(case["planeNormal"]), case["planeDist"])
            rect2 = dict(c2, f=X["f"], cx=0.0, cy=0.0, T=c3["T"], R=list(rect.flatten()))
            H2 = homography(centred(c2, c2["s"], c2["width"], c2["height"]), rect2, z3, 1000)
            G = H2 @ H1
            G = G / G[2, 2]
        w = 1
        near, far = X, Y
        if cfg["swapCams"]:
            G, M = M, G
            w = -1
            near, far = Y, X
        fbar = near["f"] / near["s"]
        ref = case["ref"]
        a = mat(ref)[:, 2]
        delta = np.array(ref["T"]) - np.array(near["T"])
        b = case["baseline"]
        sx, sy = case["shift"]
        ox = -far["width"] / 2 - cfg["refOffsetX"] + sx
        oy = -far["height"] / 2 - cfg["refOffsetY"] + sy
        wt, ht = -128.0 * near["width"], -128.0 * near["height"]
        t = w * abs(b / np.linalg.norm(v)) * 2 ** 20
        u = 0 if all_stereo else fbar * b / case["planeDist"]
        l = min(case["w0"] + u, 512)
        h = (a @ e1) / fbar * 2 ** 28
        fq = (a @ e2) / fbar * 2 ** 28
        o = (a @ e3) * 2 ** 23
        m = (a @ delta) / (fbar * b) * 2 ** 25
    if cfg["cropMode"]:
        c0, c1 = case["cal0"], case["cal1"]
        q = c1["s"] * case["shiftScale"] / 0.8
        rx = case["cam2"]["T"][0]
        k = np.ceil(c1["f"] * rx / q * (1e-5 - 1 / case["planeDist"]))
        qq = q / (c1["f"] * rx)
        e.field(0x14, 0, 24, rnd(-2 ** 20 * c0["s"] / (c0["f"] * c0["T"][0] * qq)))
        e.fixed(0x20, 21, (1 / case["planeDist"] + (k + 10) * qq) / qq, 10)
        e.field(0x7C, 0, 1, 1)
    else:
        e.field(0x14, 0, 24, rnd(t))
        e.fixed(0x20, 21, l, 10)
        e.field(0x7C, 0, 1, 0)
    e.field(0, 0, 2, 3)
    e.fixed(0x04, 20, ox, 8)
    e.fixed(0x08, 20, oy, 8)
    e.field(0x0C, 0, 20, rnd(wt))
    e.field(0x10, 0, 20, rnd(ht))
    e.field(0x18, 0, 21, 0)
    e.field(0x1C, 0, 25, 0)
    e.field(0x24, 0, 19, rnd(h))
    e.field(0x28, 0, 19, rnd(fq))
    e.field(0x2C, 0, 16, rnd(m))
    e.field(0x30, 0, 24, rnd(o))
    e.field(0x38, 16, 8, 0xFF)
    e.field(0x38, 0, 8, 0)

    def row(at, H, r):
        if r < 2:
            e.fixed(at, 26, H[r, 0], 24)
            e.fixed(at + 4, 26, H[r, 1], 24)
            e.fixed(at + 8, 27, H[r, 2], 14)
        else:
            e.fixed(at, 31, H[r, 0], 34)
            e.fixed(at + 4, 31, H[r, 1], 34)
            e.fixed(at + 8, 23, H[r, 2], 22)
    row(0x40, G, 0)
    row(0x4C, G, 2)
    row(0x58, M, 0)
    row(0x64, M, 1)
    row(0x70, M, 2)
    return e.value


# ---- the prediction ---------------------------------------------------------------------------

def remap(c, x, y, undistort):
    r = np.hypot(x, y)
    if r == 0:
        return x, y
    src, dst = (c["distorted"], c["ideal"]) if undistort else (c["ideal"], c["distorted"])
    k = interp(src, dst, r) / r
    return k * x, k * y


def transfer(d, n, a, b, x, y):
    """The pixel of b that sees where the ray of a's pixel (x, y) meets the plane n.X = d."""
    u, v = remap(a, a["s"] * x - a["cx"], a["s"] * y - a["cy"], True)
    ray = mat(a) @ np.array([u / a["f"], v / a["f"], 1.0])
    Ta = np.array(a["T"])
    X = (d - n @ Ta) / (n @ ray) * ray + Ta
    Xc = mat(b).T @ (X - np.array(b["T"]))
    xd, yd = remap(b, b["f"] * Xc[0] / Xc[2], b["f"] * Xc[1] / Xc[2], False)
    return (b["cx"] + xd) / b["s"], (b["cy"] + yd) / b["s"]


def fundamental(a, b):
    t = mat(b).T @ (np.array(a["T"]) - np.array(b["T"]))
    tx = np.array([[0, -t[2], t[1]], [t[2], 0, -t[0]], [-t[1], t[0], 0]])
    return Kinv(b).T @ tx @ mat(b).T @ mat(a) @ Kinv(a)


def prediction(case):
    cfg = case["config"]
    pr = cfg["pred"]
    p = cfg["preset"]
    c0, c1, c2, c3 = case["cal0"], case["cal1"], case["cam2"], case["cam3"]
    n = np.array(case["planeNormal"])
    z = np.array([0.0, 0.0, 1.0])
    e = Words(case["before"])  # from 0x9000
    at = lambda o: o - 0x9000
    if pr["fromGeometry"]:
        W, H = c0["width"], c0["height"]
        dx, dy = [], []
        for depth in (pr["maxDepth"], cfg["minDepth"]):
            for i in range(16):
                x, y = (W - 1) * (i % 4) / 3, (H - 1) * (i // 4) / 3
                if cfg["cropMode"] or pr["rotated"]:
                    xt, yt = transfer(depth, z, c0, c1, x, y)
                elif cfg["swapCams"]:
                    xr, yr = transfer(case["planeDist"], n, c0, c3, x, y)
                    xt, yt = transfer(depth, z, c2, c1, xr, yr)
                else:
                    xr, yr = transfer(depth, z, c0, c2, x, y)
                    xt, yt = transfer(case["planeDist"], n, c3, c1, xr, yr)
                dx.append(xt - x)
                dy.append(yt - y)
        mx, my = pr["margin"]
        xmin, xmax = np.floor(min(dx) - mx), np.ceil(max(dx) + mx)
        ymin, ymax = np.floor(min(dy) - my), np.ceil(max(dy) + my)
    else:
        xmin, xmax, ymin, ymax = pr["searchRange"]
    sx, sy = pr["searchShift"]
    stereo = p in ALL_STEREO
    if stereo:
        if ymax > 127:
            sy = int(ymin)
        sx = 4 * ((int(np.floor(xmin)) - 10) // 4)
    if not pr["enable"]:
        e.field(at(0x911C), 27, 2, 0)
        e.field(at(0x90A0), 19, 1, 0)
    else:
        t1 = dict(c1, cx=c1["cx"] - c1["s"] * sx, cy=c1["cy"] - c1["s"] * sy)
        other = c1["T"][0] if stereo else c2["T"][0]
        dA, dB = ((cfg["minDepth"], pr["maxDepth"]) if c0["T"][0] < other
                  else (pr["maxDepth"], cfg["minDepth"]))
        if stereo:
            H1, H2, F = homography(c0, t1, z, dA), homography(c0, t1, z, dB), fundamental(c0, t1)
        else:
            P, Q = (t1, c0) if cfg["swapCams"] else (c0, t1)
            U, V = homography(P, c2, z, dA), homography(P, c2, z, dB)
            O = homography(c3, Q, n, case["planeDist"])
            Wm = homography(Q, c3, n, case["planeDist"])
            F = Wm.T @ fundamental(P, c2)
            H1, H2 = O @ U, O @ V
            if cfg["swapCams"]:
                F = F.T
                H1, H2 = np.linalg.inv(O @ V), np.linalg.inv(O @ U)
        H1, H2 = H1 / H1[2, 2], H2 / H2[2, 2]
        G = np.array([-F[0], -F[2], F[1]]) / F[1, 2]

        def matrix(o, M, g0, o0):
            for r, (g, off) in enumerate(((g0, o0), (19, 8), (35, 22))):
                width = 32 if r == 2 else 31
                e.fixed(at(o + 12 * r), width, M[r, 0], g)
                e.fixed(at(o + 12 * r + 4), width, M[r, 1], g)
                e.fixed(at(o + 12 * r + 8), 24 if r == 2 else 22, M[r, 2], off)
        matrix(0xA078, H1, 19, 8)
        matrix(0xA09C, H2, 19, 8)
        matrix(0xA0C0, G, 29, 18)
        matrix(0xA0E4, G, 29, 18)
        tap = lambda t, k: t[0] if k == 4 else (t[1] if k % 2 else t[2])
        T, S = pr["taps"], pr["scaleTaps"]
        for k in range(9):
            o = at(0xA000 + 4 * k)
            for i, (sh, w, neg) in enumerate(((0, 8, 1), (8, 8, 0), (16, 4, 1), (20, 4, 0),
                                              (24, 4, 1), (28, 4, 0))):
                e.field(o, sh, w, -tap(T[i], k) if neg else tap(T[i], k))
            e.field(at(0xA024 + 4 * k), 0, 4, -tap(T[6], k))
            e.field(at(0xA024 + 4 * k), 4, 4, -tap(T[7], k))
            e.field(at(0xA04C + 4 * k), 0, 8, 4 * tap(S[0], k))
            e.field(at(0xA04C + 4 * k), 8, 8, 4 * tap(S[1], k))
        W, H = c0["width"], c0["height"]
        sp = pr["span"]
        for i, v in enumerate(((sp[0] * W - 1) // 8, (sp[2] * H - 1) // 8, (sp[1] * W - 1) // 8,
                               (sp[3] * H - 1) // 8)):
            e.field(at(0xA048), 8 * i, 8, v)
            e.field(at(0xA070), 8 * i, 8, v)
        e.field(at(0xA074), 0, 8, rnd(-16 * pr["fine"][0]))
        e.field(at(0xA074), 8, 8, rnd(16 * pr["fine"][1]))
        ts = dict(c1, s=c0["s"] if cfg["swapCams"] else c1["s"])
        norms = []
        for t, (cam, und) in enumerate(((c0, True), (ts, True), (ts, False))):
            table, norm = radial_table(cam, und, 64, 14, 11, 1, 1, 0)
            norms.append(norm)
            for k in range(64):
                e.fixed(at(0xA200 + 0x100 * t + 4 * k), 16, table[k], 15)
        x1, y1 = rnd(c1["cx"] / c1["s"]) - sx, rnd(c1["cy"] / c1["s"]) - sy
        for o, x, y, norm in ((0xA108, rnd(c0["cx"] / c0["s"]), rnd(c0["cy"] / c0["s"]), norms[0]),
                              (0xA118, x1, y1, norms[2]), (0xA128, x1, y1, norms[1])):
            e.pair(at(o), 12, x, y)
            e.pair(at(o + 4), 13, 2000, 2000)
            e.pair(at(o + 8), 13, -2000, -2000)
            e.pair(at(o + 12), 15, norm, norm)
        e.field(at(0x911C), 27, 2, 3)
        e.field(at(0x90A0), 19, 1, pr["mode"])
    for o in (0x90D0, 0x90D4):
        e.field(at(o), 0, 9, rnd(xmin - sx))
        e.field(at(o), 16, 9, rnd(xmax - sx))
    for o in (0x90D8, 0x90DC):
        e.field(at(o), 0, 8, rnd(ymin - sy))
        e.field(at(o), 16, 8, rnd(ymax - sy))
    e.field(at(0x900C), 0, 11, 4 * int(np.ceil(ymax / 4)))
    e.field(at(0x90CC), 0, 12, sx)
    e.field(at(0x90CC), 16, 11, sy)
    return e.value


def compare(failures, name, base, got, want):
    bad = [i for i in range(len(got)) if got[i] != want[i]]
    for i in bad[:6]:
        failures.append(f"{name}: 0x{base + 4 * i:05X} = 0x{got[i]:08X}, expected 0x{want[i]:08X}")


def main():
    spec = json.load(open(sys.argv[1]))
    failures = []
    for case in spec["rgs"]:
        want = rgs_block(case)
        got = case["after"]
        bad = [i for i in range(len(got)) if got[i] != want[i]]
        for i in bad[:6]:
            failures.append(f"{case['name']}: +0x{4 * i:03X} = 0x{got[i]:08X}, "
                            f"expected 0x{want[i]:08X}")
    for case in spec["s2d"]:
        want, a, b = s2d(case)
        got = case["after"]
        for i in range(3):
            if got[i] != want[i]:
                failures.append(f"{case['name']}: 0x{0x1B038 + 4 * i:05X} = 0x{got[i]:08X}, "
                                f"expected 0x{want[i]:08X}")
        if not (np.isclose(case["slope"], a, rtol=1e-12) and np.isclose(case["offset"], b, rtol=1e-12)):
            failures.append(f"{case['name']}: shift parameters {case['slope']}, {case['offset']}, "
                            f"expected {a}, {b}")
    for case in spec.get("dsc", []):
        compare(failures, case["name"], 0x10000, case["after"], dsc(case))
    for case in spec.get("dxc", []):
        compare(failures, case["name"], 0x16000, case["after"], dxc(case))
    for case in spec.get("prediction", []):
        compare(failures, case["name"], 0x9000, case["after"], prediction(case))
    for f in failures:
        print(f)
    if not failures:
        print("all judged:", len(spec["rgs"]), "blocks,", len(spec["s2d"]), "S2D builds,",
              len(spec.get("dsc", [])), "DSC,", len(spec.get("dxc", [])), "DXC and",
              len(spec.get("prediction", [])), "prediction blocks")
    return 0


if __name__ == "__main__":
    sys.exit(main())
