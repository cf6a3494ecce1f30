#!/usr/bin/python3
"""Reference values for the coefficient calculators' tests, worked out here from the calculators'
written description, independently of the C++: the cases and their expected results are printed as
reference_values.h, which the tests include.

    /usr/bin/python3 irisk/algo/tests/reference.py > irisk/algo/tests/reference_values.h

Needs python3-numpy and python3-scipy. Where the firmware computes in single precision, so does
this script (numpy.float32, with every constant made float32 too); the tests then allow one unit
for a last-bit difference in exp, pow or the order of a sum.
"""
import math

import numpy as np
from scipy import interpolate

F = np.float32
INF = float("inf")


def trunc(x):
    """Toward zero, of a float32 too."""
    return math.trunc(float(x))


# --- Scaler set selection -------------------------------------------------------------------

BES_LIMITS = [67535, 69501, 74744, 87196, 109478, 116556, 120160, 123503, 131105, 183534, 235962]
FSCL_LIMITS = [67535, 69501, 74744, 87196, 109478, 116556, 120029, 123503, 131105, 144212,
               183533, 196641]


def bes_selection(ratio):
    if ratio < 0x10000:
        return 0
    if ratio == 0x10000:
        return 1
    for i, limit in enumerate(BES_LIMITS):
        if ratio <= limit:
            return 2 + i
    return 13


def fscl_selection(ratio):
    if ratio == 0x10000:
        return 0
    if ratio < 0x10000:
        return 1
    for i, limit in enumerate(FSCL_LIMITS):
        if ratio <= limit:
            return 2 + i
    return 14


def selection_ratios():
    ratios = {0, 1, 0xFFFF, 0x10000, 0x10001, 0xFFFFFFFF}
    for limit in BES_LIMITS + FSCL_LIMITS:
        ratios |= {limit, limit + 1}
    return sorted(ratios)


# --- Inverse-noise words ----------------------------------------------------------------------

def inverse_noise_word(v, bits):
    """(1 + m / 2^bits) * 2^e with e = floor(log2 v) in -32..31; saturated beyond."""
    if not v > 0:
        return 0x200000
    if v == INF:
        return 31 << 16 | (1 << bits) - 1
    fraction, exponent = math.frexp(v)
    e = exponent - 1
    if e > 31:
        return 31 << 16 | (1 << bits) - 1
    if e < -32:
        return 0x200000
    m = trunc((v / 2.0 ** e - 1) * 2 ** bits)
    return (e & 0x3F) << 16 | m


WORD_VALUES = [1.0, 1.5, 0.75, 3.999, 123.456, 65535.0, 2.0 ** 31, 2.0 ** 31 * 1.99, 2.0 ** 32,
               2.0 ** 40, INF, 2.0 ** -32, 2.0 ** -32 * 1.5, 2.0 ** -33, 1e-12, 0.0, -2.0]

# Level knots of the generation-12 tables.
KNOTS = np.array([128 * i for i in range(9)] + [1024 + 256 * i for i in range(1, 5)]
                 + [2048 + 512 * i for i in range(1, 5)] + [4096 + 1024 * i for i in range(1, 5)]
                 + [8192 + 2048 * i for i in range(1, 5)] + [16384 + 4096 * i for i in range(1, 5)]
                 + [32768 + 8192 * i for i in range(1, 5)], dtype=F)
assert len(KNOTS) == 33 and KNOTS[-1] == 65536


def curve_at_knots(xs, ys):
    """The curve (xs, ys) at every knot, the end segments extended (scipy's linear spline)."""
    line = interpolate.interp1d(xs.astype(np.float64), ys.astype(np.float64),
                                fill_value="extrapolate", assume_sorted=True)
    return line(KNOTS.astype(np.float64)).astype(F)


def wexa_inverse_table(std, param, a, b):
    std = np.array(std, dtype=F)
    h, o = F(a[1]) / F(4096), F(a[2]) / F(4096)
    k = (F(b[1]) / F(4096)) * (F(a[0]) / F(4096))
    m = (F(b[0]) / F(4096)) * h
    n = (F(b[2]) / F(4096)) * o
    np.seterr(over="ignore")  # the last cases' squares pass the range of float32, as they do there
    va = curve_at_knots(h * KNOTS, std)
    vb = curve_at_knots(o * KNOTS, std)
    deviation = np.sqrt((k * std) ** 2 + (m * va) ** 2 + (n * vb) ** 2)
    with np.errstate(divide="ignore"):
        v = F(1) / (F(param) * F(1.1) / F(128) * deviation)
    return [inverse_noise_word(float(x), 7) for x in v]


def noise_curve(scale):
    """A deviation rising with the square root of the level, as shot noise does."""
    return [scale * (20 + math.sqrt(float(x))) for x in KNOTS]


WEXA_INVERSE_CASES = [  # std curve, invStdParam, invStdA, invStdB
    (noise_curve(1.0), 128, (4096, 4096, 4096), (4096, 4096, 4096)),
    (noise_curve(3.5), 64, (3000, 5000, 8000), (1024, 2048, -700)),
    (noise_curve(0.01), 200, (4096, 2048, 6144), (0, 4096, 0)),
    (noise_curve(1e-14), 1, (4096, 4096, 4096), (4096, 4096, 4096)),  # above 2^31: saturates
    (noise_curve(1e30), 255, (4096, 4096, 4096), (4096, 4096, 4096)),  # below 2^-32: zero
]

MS_INVERSE_CASES = [  # std, strength
    ([1 + 1000 * i for i in range(33)], 16),
    ([0] + [i * i for i in range(1, 33)], 255),
    ([7] * 33, 0),
]


def ms_inverse_table(std, strength):
    words = []
    for s in std:
        b = F(strength) * F(s)
        v = INF if b == 0 else float(F(8388608) / b)
        words.append(inverse_noise_word(v, 7))
    return words


def linear_interpolate(xs, ys, qs):
    """The firmware's integer resampling: truncating divisions, a zero divisor giving 0."""
    def div(a, b):
        if b == 0:
            return 0
        q = abs(a) // abs(b)
        return q if (a >= 0) == (b > 0) else -q
    out, j = [], 1
    for q in qs:
        while j < len(xs) - 1 and q > xs[j]:
            j += 1
        x0, x1, y0, y1 = xs[j - 1], xs[j], ys[j - 1], ys[j]
        if x0 <= q <= x1:
            out.append(div(y0 * (x1 - q) + y1 * (q - x0), x1 - x0))
        else:
            out.append(y0 + div((q - x0) * (y1 - y0), x1 - x0))
    return out


BASE_INVERSE_CASES = [  # levels, stds (16.16), strength
    ([0, 8192, 20000, 32768], [3 << 16, 5 << 16, 9 << 16, 12 << 16], 128),
    ([1000, 30000], [70000, 500000], 40),
    ([0, 16384, 40000], [1 << 16, 1 << 20, 1 << 24], 255),
]


def base_inverse_table(levels, stds, strength):
    samples = linear_interpolate(levels, stds, [1024 * k for k in range(33)])
    factor = F(strength * 0.8 / 128)
    words = []
    for s in samples:
        c = F(s) * factor
        v = INF if c == 0 else float(F(65536) / c)
        words.append(inverse_noise_word(v, 16))
    return words


# --- Noise-filter kernels ---------------------------------------------------------------------

def weights(sigma, centre, bias, count):
    d2 = [1, 2, 4, 5, 8]
    if sigma == 0:
        return [0] * 5
    w = [trunc(F(centre) * np.exp(F(-d) / (F(2) * sigma * sigma)) + F(bias)) for d in d2]
    return w[:count] + [0] * (5 - count)


def full(w, centre):
    w1, w2, w4, w5, w8 = w
    return [w8, w5, w4, w5, w8, w5, w2, w1, w2, w5, w4, w1, centre, w1, w4,
            w5, w2, w1, w2, w5, w8, w5, w4, w5, w8]


def quadrant(w, centre):
    w1, w2, w4, w5, w8 = w
    return [centre, w1, w4, w1, w2, w5, w4, w5, w8]


BASE_KERNEL_CASES = [  # gain, strength1, strength2, mode
    (256, 128, 0, 0), (0x4000, 128, 0, 0), (0x8000, 200, 0, 0), (100, 64, 0, 0),
    (256, 0, 0, 0), (256, 128, 128, 1), (256, 255, 30, 2), (256, 90, 0, 3), (256, 140, 140, -1),
]


def base_kernels(gain, s1, s2, mode):
    """Returns (kernel1, kernel2); kernel2 None where the operation leaves it."""
    kernel2 = None
    if mode != 0:
        sigma1 = F(s1) * F(0.9) / F(128)
    else:
        kernel2 = [0] * 25
        h = F(gain) / F(256)
        f = F(0.475) + (h - F(1)) * (F(0.8) - F(0.475)) / F(63) if h <= 64 else F(0.8)
        sigma1 = f * F(s1) / F(128)
    kernel1 = full(weights(sigma1, 64, 0.5, 5 if mode > 0 else 2), 64)
    if mode > 0:
        kernel2 = full(weights(F(s2) * F(1.8) / F(128), 64, 0.5, 5), 64)
    return kernel1, kernel2


FIVE_BY_FIVE_CASES = [  # sigma1, sigma2, both, compact
    (0.0, 0.0, False, True), (0.8, 0.0, False, True), (1.3, 0.6, True, True),
    (2.0, 1.0, True, False), (0.9, 3.0, False, False), (0.0, 1.5, True, True),
]


def five_by_five(sigma1, sigma2, both, compact):
    w1 = weights(F(sigma1), 63, 0.499, 5 if both else 2)
    if compact and both:
        k1 = quadrant(w1, 63)
    elif compact:
        k1 = [63, w1[0], w1[1]]
    else:
        k1 = full(w1, 63)
    k2 = None
    if both:
        w2 = weights(F(sigma2), 63, 0.499, 5)
        k2 = quadrant(w2, 63) if compact else full(w2, 63)
    return k1, k2


GAIN_NODES = [1, 8, 64, 512, 4096]
NOISE_ROW = [0.475, 0.65, 0.825, 1.0, 1.0]


def gain_node_value(row, v):
    """On segment s: row[s-1] + (row[s] - row[s-1]) * (v - node[s-1]) / (node[s] - node[s-1])."""
    v = F(v)
    s = 1 if v <= 8 else 2 if v <= 64 else 3 if v <= 512 else 4
    x0, x1 = F(GAIN_NODES[s - 1]), F(GAIN_NODES[s])
    return F(row[s - 1]) + (F(row[s]) - F(row[s - 1])) * (v - x0) / (x1 - x0)


WEXA_KERNEL_CASES = [  # gain, strength1, strength2, noise, mode, halfStrength
    (256, 128, 0, 0.0, 0, True), (256, 128, 0, 0.0, 0, False), (0x20000, 128, 0, 0.0, 0, False),
    (0x800, 100, 0, 2.5, 0, False), (0x20000, 150, 0, 1.7, 0, False), (300, 255, 0, 9.0, 0, False),
    (256, 128, 64, 1.0, 1, False), (256, 200, 255, 1.0, 2, True),
]


def wexa_kernels(gain, s1, s2, noise, mode, half):
    k2_prefix = None
    if mode != 0:
        sigma1 = F(1.2) * F(s1) / F(128)
    else:
        k2_prefix = [0, 0, 0]
        if half:
            sigma1 = F(0.5) * F(s1) / F(128)
        else:
            spread = np.sqrt(F(noise)) * gain_node_value(NOISE_ROW, F(gain) / F(256))
            sigma1 = max(F(0.475), spread) * F(s1) / F(128)
    sigma2 = F(1.2) * F(s2) / F(128) if mode > 0 else F(0)
    k1, k2 = five_by_five(sigma1, sigma2, mode > 0, True)
    return k1, (k2 if k2 is not None else k2_prefix)


# --- Highlight recovery ---------------------------------------------------------------------

def weightlum(values, hi, lo):
    hi, lo = F(hi), min(F(lo), F(hi))
    e, mid = (hi - lo) / F(2), (lo + hi) / F(2)
    out = []
    for v in values:
        v = min(F(v), hi)
        if v <= lo:
            out.append(F(0))
        elif v <= mid:
            t = float((v - lo) / e)
            out.append(F(0.5 * t * t))
        else:
            t = float((hi - v) / e)
            out.append(F(1 - 0.5 * t * t))
    return out


def quadra(t, d0, d1):
    """From (0, 0) to (1, 1): s = 1, so y = (t^2 + d0 t (1 - t)) / (1 + (d0 + d1 - 2) t (1 - t))."""
    s, one = F(1), F(1)
    tt = t * (one - t)
    return (s * t * t + d0 * tt) / (s + (d0 + d1 - F(2) * s) * tt)


def round_half_up(x):
    return trunc(F(4096) * x + F(0.5))


def hr_recovery(level):
    return [round_half_up(w) for w in weightlum([F(k) / F(16) for k in range(17)], 1, level)]


def hr_blend(level):
    out = []
    for w in weightlum([F(k) / F(128) for k in range(129)], 1, level):
        x = (F(1) - w) * F(4096)
        out.append(trunc(x + F(0.5)) if x > 0 else trunc(x - F(0.5)))
    return out


def hr_soft_clip(level):
    level = F(min(max(level, 0.0), 0.999))
    out = []
    for n in range(5):
        if n == 0:
            d0 = (F(1) - level) / (F(2) - level)
            d1 = F(math.e) * d0
        else:
            d0 = (F(2 ** n) - level) / (F(1) - level)
            d1 = np.exp(F(-(2 ** (n + 1) - 2))) * d0
        out += [round_half_up(quadra(F(k) / F(64), d0, d1)) for k in range(65)]
    return out


HR_LEVELS = [0.6, 0.25, 0.8, 0.95, 1.0, 1.5]


# --- HPP grid tables ------------------------------------------------------------------------

SLOPE_ROW = [5.4 / 65536, 4.0 / 65536, 2.6 / 65536, 1.2 / 65536, 1.2 / 65536]


def slope_factor(frame_gain):
    """The gain-node curve, its segment chosen by the integer base-2 exponent of the gain."""
    e = math.frexp(frame_gain)[1] - 1
    s = 4 if e >= 9 else max(int(e / 3) + 1, 1)
    v = F(frame_gain)
    row = [F(x) for x in SLOPE_ROW]
    x0, x1 = F(GAIN_NODES[s - 1]), F(GAIN_NODES[s])
    return row[s - 1] + (row[s] - row[s - 1]) * (v - x0) / (x1 - x0)


def on_nodes(curve, v, step, last):
    """A curve on the nodes 0, step, ..., last * step at v, its end segments extended."""
    c = math.ceil(v)
    if step == 256:
        j = 1 if c <= 256 else min(((c - 1) >> 8) + 1, last)
    else:
        j = min(max(1, (c + 1023) >> 10), last)
    return curve[j - 1] + (curve[j] - curve[j - 1]) * (v - F(step * (j - 1))) / F(step)


def half_away(x):
    a = math.floor(abs(x))
    a += 1 if abs(x) - a >= 0.5 else 0
    return math.copysign(a, x)


def hpp_cell(cell, inp, mid, out, gain, apply_gain, factor):
    def tone(v):
        x = on_nodes(cell, v, 1024, 64)
        x = on_nodes(mid, x, 256, 256)
        if apply_gain:
            x = min(max(x * gain, F(0)), F(65535))
        return on_nodes(out, x, 256, 256)

    fend = tone(inp[256])
    f, n = [], 256
    for k in range(257):
        f.append(tone(inp[k]))
        if f[k] >= F(0.93) * fend:
            n = k
            break
    start = max(trunc(F(n + 1) / F(12) + F(0.5)) - 1, 0)
    xs, ys = [F(256 * start)], [f[start]]
    for k in range(start + 1, n + 1):
        if half_away(f[k] / F(256)) > half_away(f[k - 1] / F(256)):
            xs.append(F(256 * k))
            ys.append(f[k])
    g, j = [], 1
    for i in range(321):
        q = F(-8192 + 256 * i)
        if len(xs) == 1:
            g.append(ys[0])
            continue
        while j < len(xs) - 1 and q > xs[j]:
            j += 1
        g.append(ys[j - 1] + (ys[j] - ys[j - 1]) * (q - xs[j - 1]) / (xs[j] - xs[j - 1]))
    d = [factor * (g[t + 64] - g[t]) for t in range(257)]

    def frac(target, a, b):
        return F(0) if b == a else (target - a) / (b - a)

    o = [F(0)] * 65
    count = min(max(trunc(g[288] / F(1024)) + 1, 0), 65)
    i = 1
    for jj in range(count):
        level = F(1024 * jj)
        while i < 256 and not g[32 + i] >= level:
            i += 1
        u = frac(level, g[i + 31], g[i + 32])
        o[jj] = d[i - 1] + u * (d[i] - d[i - 1])
    for jj in range(count, 65):
        u = frac(F(1024 * jj), g[287], g[288])
        o[jj] = d[255] + u * (d[256] - d[255])

    n_end = trunc(fend / F(1024))
    if 1 <= n_end <= 63:
        r0 = trunc(F(n_end + 2) / np.sqrt(gain) + F(0.5) - F(2))
        if 1 <= r0 <= n_end:
            for k in range(r0, n_end + 1):
                taper = F(1) - F(k - r0 + 1) / F(n_end + 2 - r0)
                o[k] = o[k] * max(taper, F(0.01))
    lo = min(max(trunc(f[0] / F(1024)), 0), 65)
    entries = []
    for jj in range(65):
        s = F(1024) if (1 <= n_end and lo <= n_end and lo <= jj <= n_end) else F(10.24)
        entries.append(min(trunc(max(o[jj], F(0)) * s + F(0.5)), 65535))
    return entries


def cell_curve(index):
    """The test's cell curves: bowed up or down by a = index % 7 - 3."""
    a = index % 7 - 3
    return [min(65535, 1024 * k + a * 4 * k * (64 - k)) for k in range(65)]


def tone_curves():
    nodes = np.arange(257) * 256
    identity = nodes.astype(np.int64)
    s_curve = np.round(65536 * (0.5 - 0.5 * np.cos(np.pi * nodes / 65536))).astype(np.int64)
    gamma = np.round(65536 * (nodes / 65536) ** (1 / 2.2)).astype(np.int64)
    flat = np.full(257, 30000, dtype=np.int64)
    return {"identity": identity, "s_curve": s_curve, "gamma": gamma, "flat": flat}


CURVES = tone_curves()

HPP_CASES = [  # name, input, mid, output, gainQ12, unityGain, frameGain, useGrid, wide
    ("NoGridUnity", "identity", "identity", "gamma", 4096, 1, 1.0, False, False),
    ("GridToneGainAboveOne", "identity", "s_curve", "gamma", 6144, 0, 20.0, True, False),
    ("GridWideToneGainBelowOne", "gamma", "identity", "s_curve", 2048, 0, 300.0, True, True),
    ("GridHighFrameGain", "identity", "gamma", "identity", 4096, 0, 5000.0, True, False),
    ("ToneGainRaisedToMinimum", "identity", "identity", "gamma", 0, 0, 3.0, False, False),
    ("FlatOutputCurve", "identity", "identity", "flat", 4096, 1, 2.0, True, False),
]
HPP_CELLS_CHECKED = [0, 5, 11, 19, 26, 34, 40, 47]


def hpp_case(inp, mid, out, gain_q12, unity, frame_gain, use_grid):
    tone_gain = max(F(1) if unity else F(gain_q12) / F(4096), F(1) / F(255))
    inp = CURVES[inp].astype(F)
    if tone_gain < 1:
        inp = inp * tone_gain
        gain = F(1)
    else:
        gain = tone_gain
    mid, out = CURVES[mid].astype(F), CURVES[out].astype(F)
    factor = slope_factor(frame_gain)
    identity_cell = [F(1024 * k) for k in range(65)]
    tables = []
    for index in HPP_CELLS_CHECKED:
        cell = [F(x) for x in cell_curve(index)] if use_grid else identity_cell
        tables.append(hpp_cell(cell, inp, mid, out, gain, tone_gain > 1, factor))
    return tables


# --- Tile lines, converters, gamma ----------------------------------------------------------

TILE_CASES = [  # name, width, height, offsets (mm), pitch (um), P, Q, blend, maxRadius (mm)
    ("NoDistortion", 4224, 3176, (0, 0), 1.0, [0] * 8, [0] * 8, 0.0, 10.0),
    ("Barrel", 4224, 3176, (0, 0), 1.0, [0, -2.0, 0.1], [0] * 8, 0.0, 10.0),
    ("BlendedAndOffCentre", 4224, 3176, (0.2, -0.1), 1.12, [0, -1.0], [0, 0.5, 0.02], 0.7, 2.0),
    ("SmallSpread", 1920, 1080, (0, 0), 1.4, [0, 0.3743], [0] * 8, 0.0, 10.0),
    ("SpreadOfSixHundred", 4224, 3176, (0, 0), 1.0, [0, 4.2065], [0] * 8, 0.0, 10.0),
    ("ClampedByWidth", 640, 480, (0, 0), 5.0, [0, -24.75], [0] * 8, 0.0, 10.0),
    ("FoldsBack", 4224, 3176, (0, 0), 1.0, [-150.0], [0] * 8, 0.0, 10.0),
]


def tile_lines(width, height, offsets, pitch_um, p, q, blend, max_radius):
    pitch = F(pitch_um) * 0.001
    if not pitch > 0:
        return 0
    pitch = float(pitch)
    cx = (width - 1) * 0.5 + float(F(offsets[0])) / pitch
    cy = (height - 1) * 0.5 + float(F(offsets[1])) / pitch
    corners = [(0, 0), (width - 1, 0), (0, height - 1), (width - 1, height - 1)]
    radius = max([0.0] + [math.hypot(x - cx, y - cy) for x, y in corners])
    p = np.polynomial.Polynomial(p + [0] * (8 - len(p)))
    q = np.polynomial.Polynomial(q + [0] * (8 - len(q)))
    largest, smallest = -radius, radius
    for k in range(1, 257):
        r = radius * k / 256 * pitch
        s = min(r, float(F(max_radius))) ** 2
        d = (p(s) + q(s) * float(F(blend))) / 100
        if not 1 + d > 0:
            continue
        displacement = (r - r / (1 + d)) / pitch
        largest, smallest = max(largest, displacement), min(smallest, displacement)
    spread = largest - smallest
    return min(max(math.ceil(min(1.2 * spread, spread + 100)), 0), width)


CONVERTER_CASES = [  # name, matrix (4.12), gains (4.12)
    ("Identity", [4096, 0, 0, 0, 4096, 0, 0, 0, 4096], [4096] * 4),
    ("Bt601FullRange", [1224, 2404, 466, -691, -1356, 2048, 2048, -1715, -333],
     [7000, 4096, 6000, 4200]),
    ("Bt709Limited", [747, 2516, 254, -411, -1386, 1797, 1797, -1632, -165],
     [4096, 5000, 3000, 5100]),
    ("NearSingularSaturates", [4096, 4096, 0, 4096, 4100, 0, 0, 0, 4096], [4096] * 4),
]


def q12(x):
    v = x * 4096
    t = trunc(v + 0.5) if v > 0 else trunc(v - 0.5)
    return min(max(t, -32768), 32767)


def converter_inverse(matrix):
    return [q12(x) for x in np.linalg.inv(np.array(matrix, dtype=np.float64).reshape(3, 3) / 4096)
            .flatten()]


def converter_with_gains(matrix, gains):
    g = np.diag([gains[1] / 4096, ((gains[0] + gains[3]) >> 1) / 4096, gains[2] / 4096])
    m = np.array(matrix, dtype=np.float64).reshape(3, 3) / 4096
    return [q12(x) for x in np.linalg.inv(m @ g).flatten()]


def bt709(x):
    return 4.5 * x if x < 0.018 else 1.099 * x ** 0.45 - 0.099


GAMMA = [math.floor(65280 * bt709(i / 256) + 0.5) for i in range(257)]


# --- SBM weight-mix table ------------------------------------------------------------------

def node_curve_at(curve, v):
    """A 257-node curve at v, by the firmware's integer resampling."""
    return linear_interpolate([256 * k for k in range(257)], list(curve), [v])[0]


def sbm_mix(curve, target, remap_a, remap_b):
    c = linear_interpolate([2048 * i for i in range(33)], list(curve), [256 * k for k in range(257)])
    for remap in (remap_a, remap_b):
        if remap is not None:
            c = [node_curve_at(remap, v) for v in c]
    xs, ys = [0], [c[0]]
    for k in range(1, 257):
        if c[k] != c[k - 1]:
            xs.append(256 * k)
            ys.append(c[k])
    ramp = linear_interpolate(xs, ys, [256 * k for k in range(257)]) if len(xs) > 1 else c
    seen = linear_interpolate(ramp, list(target), [256 * k for k in range(257)])
    return len(xs), [min(max(v, 0), 32768) for v in seen]


def sbm_cases():
    identity33 = [min(2048 * i, 65535) for i in range(33)]
    # Flat below 8192 and above 57344: both stretches become ramps.
    clipped33 = [min(max(2048 * i, 8192), 57344) for i in range(33)]
    target = [min(128 * k, 32768) for k in range(257)]
    wavy = [16384 + int(12000 * math.sin(k / 20)) for k in range(257)]
    square = [min(k * k, 65536) for k in range(257)]
    return [
        ("Identity", identity33, target, None, None),
        ("FlatStretches", clipped33, wavy, None, None),
        ("Remapped", identity33, target, square, [256 * k for k in range(257)]),
    ]


# --- Output ---------------------------------------------------------------------------------

def ints(values):
    return "{" + ", ".join(str(int(v)) for v in values) + "}"


def floats(values):
    return "{" + ", ".join(repr(float(v)) + ("f" if math.isfinite(v) else "") for v in values) + "}"


def doubles(values):
    return "{" + ", ".join(repr(float(v)) for v in values) + "}"


def boolean(b):
    return "true" if b else "false"


def cxx_float(v):
    if v == INF:
        return "kInfinity"
    return repr(float(v))


def main():
    out = []
    w = out.append
    w("// Made by irisk/algo/tests/reference.py from the calculators' written description, not from")
    w("// their code; regenerate with it rather than edit.")
    w("// clang-format off")
    w("#pragma once")
    w("")
    w("#include <cstdint>")
    w("#include <limits>")
    w("#include <optional>")
    w("#include <vector>")
    w("")
    w("namespace irisk::reference {")
    w("")
    w("inline constexpr double kInfinity = std::numeric_limits<double>::infinity();")
    w("")
    w("struct sSelection { uint32_t ratio; int bes; int fscl; };")
    w("inline const sSelection kSelections[] = {")
    for r in selection_ratios():
        w(f"    {{{r}u, {bes_selection(r)}, {fscl_selection(r)}}},")
    w("};")
    w("")
    w("struct sWord { double value; uint32_t sevenBitMantissa; uint32_t sixteenBitMantissa; };")
    w("inline const sWord kWords[] = {")
    for v in WORD_VALUES:
        w(f"    {{{cxx_float(v)}, {inverse_noise_word(v, 7):#x}, {inverse_noise_word(v, 16):#x}}},")
    w("};")
    w("")
    w("struct sWexaInverse { std::vector<float> std; int param; int16_t a[3]; int16_t b[3];")
    w("                      std::vector<uint32_t> words; };")
    w("inline const sWexaInverse kWexaInverse[] = {")
    for std, param, a, b in WEXA_INVERSE_CASES:
        std32 = [F(x) for x in std]
        w(f"    {{{floats(std32)}, {param}, {ints(a)}, {ints(b)},")
        w(f"     {ints(wexa_inverse_table(std32, param, a, b))}}},")
    w("};")
    w("")
    w("struct sMsInverse { std::vector<uint32_t> std; int strength; std::vector<uint32_t> words; };")
    w("inline const sMsInverse kMsInverse[] = {")
    for std, strength in MS_INVERSE_CASES:
        w(f"    {{{ints(std)}, {strength}, {ints(ms_inverse_table(std, strength))}}},")
    w("};")
    w("")
    w("struct sBaseInverse { std::vector<int> levels; std::vector<uint32_t> stds; int strength;")
    w("                      std::vector<uint32_t> words; };")
    w("inline const sBaseInverse kBaseInverse[] = {")
    for levels, stds, strength in BASE_INVERSE_CASES:
        w(f"    {{{ints(levels)}, {ints(stds)}, {strength},")
        w(f"     {ints(base_inverse_table(levels, stds, strength))}}},")
    w("};")
    w("")
    w("struct sBaseKernel { uint32_t gain; int strength1; int strength2; int mode;")
    w("                     std::vector<int> kernel1; std::optional<std::vector<int>> kernel2; };")
    w("inline const sBaseKernel kBaseKernels[] = {")
    for gain, s1, s2, mode in BASE_KERNEL_CASES:
        k1, k2 = base_kernels(gain, s1, s2, mode)
        w(f"    {{{gain}, {s1}, {s2}, {mode}, {ints(k1)}, "
          f"{'std::vector<int>' + ints(k2) if k2 is not None else 'std::nullopt'}}},")
    w("};")
    w("")
    w("struct sFiveByFive { float sigma1; float sigma2; bool both; bool compact;")
    w("                     std::vector<int> kernel1; std::optional<std::vector<int>> kernel2; };")
    w("inline const sFiveByFive kFiveByFive[] = {")
    for s1, s2, both, compact in FIVE_BY_FIVE_CASES:
        k1, k2 = five_by_five(s1, s2, both, compact)
        w(f"    {{{s1}f, {s2}f, {boolean(both)}, {boolean(compact)}, {ints(k1)}, "
          f"{'std::vector<int>' + ints(k2) if k2 is not None else 'std::nullopt'}}},")
    w("};")
    w("")
    w("struct sWexaKernel { uint32_t gain; int strength1; int strength2; float noise; int mode;")
    w("                     bool halfStrength; std::vector<int> kernel1; std::vector<int> kernel2; };")
    w("inline const sWexaKernel kWexaKernels[] = {")
    for gain, s1, s2, noise, mode, half in WEXA_KERNEL_CASES:
        k1, k2 = wexa_kernels(gain, s1, s2, noise, mode, half)
        w(f"    {{{gain}, {s1}, {s2}, {noise}f, {mode}, {boolean(half)}, {ints(k1)}, {ints(k2)}}},")
    w("};")
    w("")
    w("struct sHighlight { float level; std::vector<uint16_t> recovery; std::vector<uint16_t> blend;")
    w("                    std::vector<uint16_t> softClip; };")
    w("inline const sHighlight kHighlight[] = {")
    for level in HR_LEVELS:
        w(f"    {{{level}f, {ints(hr_recovery(F(level)))},")
        w(f"     {ints(hr_blend(F(level)))},")
        w(f"     {ints(hr_soft_clip(F(level)))}}},")
    w("};")
    w("")
    w("// The tone curves of the grid cases, on the nodes 0, 256, ..., 65536.")
    for name, curve in CURVES.items():
        w(f"inline const uint32_t k{name.title().replace('_', '')}Curve[257] = {ints(curve)};")
    w("")
    w(f"inline constexpr int kHppCellsChecked[] = {ints(HPP_CELLS_CHECKED)};")
    w("struct sHpp { const char* name; const uint32_t* input; const uint32_t* mid;")
    w("              const uint32_t* output; uint16_t gainQ12; uint8_t unityGain; float frameGain;")
    w("              bool useGrid; bool wide; std::vector<std::vector<uint16_t>> cells; };")
    w("inline const sHpp kHpp[] = {")
    for name, inp, mid, outc, gain_q12, unity, frame_gain, use_grid, wide in HPP_CASES:
        tables = hpp_case(inp, mid, outc, gain_q12, unity, frame_gain, use_grid)
        curve = lambda n: f"k{n.title().replace('_', '')}Curve"
        w(f"    {{\"{name}\", {curve(inp)}, {curve(mid)}, {curve(outc)}, {gain_q12}, {unity}, "
          f"{frame_gain}f, {boolean(use_grid)}, {boolean(wide)}, {{")
        for t in tables:
            w(f"        {ints(t)},")
        w("    }},")
    w("};")
    w("")
    w("struct sTile { const char* name; uint32_t width; uint32_t height; float offsetX;")
    w("               float offsetY; float pitch; std::vector<double> p; std::vector<double> q;")
    w("               float blend; float maxRadius; uint32_t lines; };")
    w("inline const sTile kTiles[] = {")
    for name, width, height, offsets, pitch, p, q, blend, max_radius in TILE_CASES:
        lines = tile_lines(width, height, offsets, pitch, p, q, blend, max_radius)
        w(f"    {{\"{name}\", {width}, {height}, {float(offsets[0])!r}f, {float(offsets[1])!r}f, "
          f"{pitch}f, "
          f"{doubles(p)}, {doubles(q)}, {blend}f, {max_radius}f, "
          f"{lines}}},")
    w("};")
    w("")
    w("struct sConverter { const char* name; int16_t matrix[9]; uint16_t gains[4];")
    w("                    int16_t inverse[9]; int16_t inverseWithGains[9]; };")
    w("inline const sConverter kConverters[] = {")
    for name, matrix, gains in CONVERTER_CASES:
        w(f"    {{\"{name}\", {ints(matrix)}, {ints(gains)}, {ints(converter_inverse(matrix))}, "
          f"{ints(converter_with_gains(matrix, gains))}}},")
    w("};")
    w("")
    w(f"inline const uint16_t kBt709Gamma[257] = {ints(GAMMA)};")
    w("")
    w("struct sSbmMix { const char* name; std::vector<uint16_t> curve; std::vector<uint16_t> target;")
    w("                 std::vector<uint32_t> remapA; std::vector<uint32_t> remapB; int points;")
    w("                 std::vector<uint16_t> out; };")
    w("inline const sSbmMix kSbmMix[] = {")
    for name, curve, target, remap_a, remap_b in sbm_cases():
        points, table = sbm_mix(curve, target, remap_a, remap_b)
        w(f"    {{\"{name}\", {ints(curve)}, {ints(target)}, {ints(remap_a or [])}, "
          f"{ints(remap_b or [])}, {points}, {ints(table)}}},")
    w("};")
    w("")
    w("}  // namespace irisk::reference")
    print("\n".join(out))


if __name__ == "__main__":
    main()
