#!/usr/bin/python3
"""Judges the depth engine's register images from outside.

The test writes, for every preset, the image that the register update built from a synthetic
projector calibration, and a JSON file naming them. This script builds its own expectation of
each image from the engine's written description: the reset state, the base preset's stated
fields and interpolation table, the base configuration (input units, window units) with the
camera sizes that the chip configuration derives, and the register update's own bits. It compares
only the bits that the description fixes, and prints "all judged" when every one holds. It also
checks the plane-induced homography and the fundamental matrix of a camera pair against numpy,
and the split-PD image after each phase-detection frame's geometry is set on it: the geometry's
fields hold their values and every other bit is as it was.
"""
import json
import struct
import sys

import numpy as np

WORDS = 0x23400 // 4


# ---- the reset state ------------------------------------------------------------------------

def reset_image():
    img = np.zeros(WORDS, dtype=np.uint64)

    def put(offset, value):
        img[offset // 4] = value & 0xFFFFFFFF

    for o in range(0x074, 0x090, 4):
        put(o, 0x100 if o == 0x07C else 0x180)
    for rec in [0x0B0 + 0x14 * k for k in range(7)] + [0x13C, 0x160]:
        put(rec, 0x051E0450)
        put(rec + 8, 0xFFFFFFFF)
    for u in (0x1000, 0x2000):
        for o, v in [(0x004, 0x001FFCFF), (0x008, 0x005996FF), (0x00C, 0x3FFDB6DB),
                     (0x010, 0x3FFDB6DB), (0x014, 0x00016DB7), (0x018, 0x00016DB7),
                     (0x01C, 0x001FF800), (0x024, 0x01010000), (0x028, 0x01010000),
                     (0x05C, 0x01010004), (0x800, 0xFFF06000), (0x804, 0x99),
                     (0x808, 0x83FF3FFF), (0x80C, 0x83FF3FFF), (0x810, 0x00380638),
                     (0x81C, 0x00380638), (0x814, 0x00FE06FE), (0x820, 0x03FF050F),
                     (0x824, 0x0101000B)]:
            put(u + o, v)
        for kernel in range(5):
            base = u + 0x9A0 + 36 * kernel
            for w in range(8):
                put(base + 4 * w, 4 | 4 << 10 | 4 << 20)
            put(base + 32, 4)
    for unit in [0x4000 + 0x800 * k for k in range(10)] + [0x21000, 0x21800]:
        for w in range(4):
            put(unit + 0x10 + 4 * w, 0x05000000)
            put(unit + 0x20 + 4 * w, 0x03FF0000)
    for o, v in [(0x900C, 6), (0x9040, 0x50015801), (0x9044, 0x16B), (0x9058, 0x00080002),
                 (0x905C, 0x00800020), (0x9060, 0x555), (0x90A0, 0x03006918),
                 (0x90A4, 0x0AC00169), (0x90A8, 0x8484016A), (0x90AC, 0x1212AA00),
                 (0x90B0, 0x03780000), (0x90B4, 0x02C80000), (0x90B8, 0x02CF037F),
                 (0x90BC, 0xF), (0x90C0, 0x07FF0000), (0x90C4, 0x05DB0000), (0x90D0, 0x007F0000),
                 (0x90D4, 0x007F0000), (0x90EC, 0x05000032), (0x90FC, 0x04020000),
                 (0x911C, 0x82800F06), (0x9128, 0x00010001), (0x9154, 0x5F0F0F1F),
                 (0x9158, 0x80202040), (0x915C, 0x00800080), (0x9160, 0x101),
                 (0x9180, 0x20A38400), (0x9264, 0x037F0000), (0x9268, 0x02CF0000),
                 (0xC000, 2), (0xC020, 0x07800450), (0xE000, 0x100C), (0x1005C, 1),
                 (0x15000, 0x00020220), (0x15004, 0xFFF), (0x1500C, 0x44), (0x15018, 1),
                 (0x1503C, 0x1F), (0x15040, 0x1F), (0x16004, 0x000DD800), (0x1600C, 0x000DD800),
                 (0x16008, 0x000D7000), (0x16010, 0x000D7000), (0x16014, 0x00100000),
                 (0x16030, 0x00800000), (0x16038, 0x00FF0000), (0x16040, 0x01000000),
                 (0x16058, 0x01000000), (0x16068, 0x01000000), (0x16054, 0x00400000),
                 (0x16078, 0x00400000), (0x1A150, 0xFFFFFFFF), (0x1B020, 0x2201FF7C),
                 (0x1B028, 4), (0x1B02C, 4), (0x1B048, 4), (0x1E004, 0xD53F), (0x1E00C, 3),
                 (0x2002C, 0xFFFFFFFF), (0x20138, 0xF8), (0x2013C, 0x400), (0x22004, 0xCD36),
                 (0x2200C, 3), (0x22810, 0x20000000), (0x2281C, 0x04000300),
                 (0x22820, 0x04000300), (0x22824, 0x04000300)]:
        put(o, v)
    for o in range(0x9280, 0x92C0, 4):
        put(o, 0xFFFFFFFF)
    for blk in (0x17000, 0x19000):
        put(blk + 0x10, 0x01010001)
        put(blk + 0x14, 0x01010001)
    for aux in (0x1C000, 0x1C800, 0x1D000):
        put(aux + 4, 0x280)
        put(aux + 0xC, 0x00010001)
        put(aux + 0x10, 0xFFFF0000)
        put(aux + 0x18, 0xFFFF)

    def read_descriptor(at, k, tag):
        put(at, 0x08000000)
        put(at + 4, (2 * k << 16) + tag)
        put(at + 12, 0x400)
        put(at + 16, 0x80000000)
        put(at + 28, 0x01E00280)

    for k in range(7):
        read_descriptor(0x1E040 + 0x28 * k, k, 0x20)
    writes = [(0x1F040, 52), (0x1F074, 52), (0x1F0A8, 48), (0x1F0D8, 52), (0x1F10C, 52)] + \
        [(0x1F140 + 0x30 * j, 48) for j in range(10)]
    for k, (at, size) in enumerate(writes):
        put(at, 0x08000000)
        put(at + 4, (2 * k << 16) + 8)
        put(at + 20, 0x80000000)
        put(at + 32, 0x01E00280)
        put(at + size - 4, 3)
    for o in range(0x20150, 0x20290, 4):
        put(o, 0xFF)
    for o in range(0x20290, 0x202B4, 4):
        put(o, 0x00010000)
    for k in range(14):
        read_descriptor(0x22040 + 0x28 * k, k, 9)
    for k in range(8):
        at = 0x22440 + 0x30 * k
        put(at, 0x08000000)
        put(at + 4, (2 * k << 16) + 0x10)
        put(at + 16, 0x400)
        put(at + 20, 0x80000000)
        put(at + 32, 0x01E00280)
        put(at + 40, 3)
    for k in range(14):
        put(0x22C74 + 0x20 * k, 0x051E0450)
        put(0x22C7C + 0x20 * k, 0xFFFFFFFF)
    for k in range(8):
        put(0x2306C + 0x1C * k, 0xFFFFFFFF)
    return img


# ---- the expectation: a value and the bits of it that are fixed ------------------------------

class Expect:
    def __init__(self, reset):
        self.value = reset.copy()
        self.mask = np.zeros(WORDS, dtype=np.uint64)

    def field(self, offset, shift, width, value):
        m = ((1 << width) - 1) << shift
        w = offset // 4
        v = (int(value) << shift) & m
        self.value[w] = (int(self.value[w]) & ~m & 0xFFFFFFFF) | v
        self.mask[w] = int(self.mask[w]) | m

    def masked(self, offset, mask, value):
        w = offset // 4
        self.value[w] = (int(self.value[w]) & ~mask & 0xFFFFFFFF) | (value & mask)
        self.mask[w] = int(self.mask[w]) | mask

    def word(self, offset, value):
        self.masked(offset, 0xFFFFFFFF, value)

    def keep(self, first, last):
        """Words that keep the value they have: the whole of first..last is fixed."""
        for o in range(first, last + 1, 4):
            self.mask[o // 4] = 0xFFFFFFFF

    def set_bits(self, offset, bits):
        self.masked(offset, bits, bits)

    def clear_bits(self, offset, bits):
        self.masked(offset, bits, 0)


def rnd(x):
    """Round half away from zero."""
    return int(np.sign(x) * np.floor(abs(x) + 0.5))


def keys(t):
    s = abs(t)
    if s <= 1:
        return 1.5 * s ** 3 - 2.5 * s ** 2 + 1
    if s <= 2:
        return -0.5 * s ** 3 + 2.5 * s ** 2 - 4 * s + 2
    return 0.0


def block_rules_of_reset(e):
    """What the base preset leaves alone keeps its reset value."""
    for first, last in [(0x0000, 0x0FFC), (0x4000, 0x8FFC), (0xB000, 0xBFFC), (0xC000, 0xFFFC),
                        (0x10000, 0x14FFC), (0x18000, 0x18FFC), (0x1C000, 0x1FFFC),
                        (0x20000, 0x233FC), (0x19A0, 0x1A50), (0x29A0, 0x2A50),
                        (0x1A000, 0x1AFFC)]:
        e.keep(first, last)
    e.mask[0x1A168 // 4] = 0  # the base preset sets bits of it whose values are not given


def lorp(e):
    for o in (0x074, 0x078, 0x080, 0x084, 0x088, 0x08C):
        e.clear_bits(o, 1 << 7)
    for unit, dr in ((0x1000, 0x3FE18702), (0x2000, 0x3FE38702)):
        for o, m, v in [(0x000, 0xE0000001, 0x20000001), (0x004, 0x003FFFFF, 0x000EFA7F),
                        (0x008, 0x00FFFFFF, 0x002FF3FF), (0x00C, 0x3FFFFFFF, 0x3FFD9697),
                        (0x010, 0x3FFFFFFF, 0x3FFD9697), (0x014, 0x0003FFFF, 0x00014000),
                        (0x018, 0x0003FFFF, 0x00014000), (0x01C, 0x003FFFFF, 0x000EF800),
                        (0x800, 0xFFF3FF07, dr), (0x824, 0xFFFFFFFF, 0x01010007)]:
            e.masked(unit + o, m, v)
        # The pass-through weights and the zero words that the rear configurations state.
        for k in range(4):
            e.field(unit + 0x02C + 4 * k, 0, 19, 0x40000 if k == 0 else 0)
        for k in range(8):
            e.field(unit + 0x03C + 4 * k, 0, 20, 0x40000 if k == 0 else 0)
        for o in range(0x830, 0x84C, 4):
            e.word(unit + o, 0)
        for p in range(32):
            t = (p + 0.5) / 32
            e.field(unit + 0x060 + 4 * p, 0, 11, rnd(4096 * keys(1 + t)))
            e.field(unit + 0x0E0 + 4 * p, 0, 14, rnd(4096 * keys(t)))
            e.field(unit + 0x160 + 4 * p, 0, 14, rnd(4096 * keys(1 - t)))
            e.field(unit + 0x1E0 + 4 * p, 0, 11, rnd(4096 * keys(2 - t)))
    for k in range(10):
        unit = 0x4000 + 0x800 * k
        e.clear_bits(unit, 1)
        single = k in (2, 3, 6, 7)
        for w in range(4):
            e.word(unit + 0x10 + 4 * w, 0 if single and w else 0x05000000)
            e.word(unit + 0x20 + 4 * w, 0 if single and w else 0x03FF0000)
        for o in range(0x30, 0x50, 4):
            e.word(unit + o, 0)
    for o, m, v in [(0x90B8, 0x03FF03FF, 0x017F01FF), (0x90B0, 0x03FF03FF, 0x01F70000),
                    (0x90B4, 0x03FF03FF, 0x01780000), (0x9264, 0x07FF07FF, 0),
                    (0x9268, 0x07FF07FF, 0), (0x15000, 0x071F1F3F, 0xB00),
                    (0x15004, 0x3FFF, 600), (0x15020, 0xFFFFFFFF, 0x0190000A),
                    (0x15024, 0xFFFFFFFF, 0x012C000A), (0x16000, 3, 3),
                    (0x18000, 0x011F1F1F, 0x010C0804), (0x18004, 0x1F1F1F1F, 0x1C181410),
                    (0x1A0B0, 2, 2), (0x1E000, 1, 1), (0x1E004, 0xFF, 0x36), (0x2303C, 2, 2)]:
        e.masked(o, m, v)
    for o in range(0x91C0, 0x9200, 4):
        e.word(o, 0x283287FF)
    for o in range(0x9300, 0x9400, 4):
        e.word(o, 0)
    # The base preset's values that the rear configurations state as "preset".
    for o, v in [(0x9008, 0xDCF), (0x9060, 0x78A), (0x90A4, 0x1AC00178), (0x17000, 0x000C70A3),
                 (0x19000, 0x00007023), (0x1B00C, 0), (0x1B030, 0x10), (0x1B038, 1),
                 (0xB800, 0), (0xB804, 0)]:
        e.word(o, v)


# ---- the calibration and the cameras' sizes ---------------------------------------------------

def read_calibration(path):
    raw = open(path, "rb").read()
    assert len(raw) == 13128
    d = lambda o: struct.unpack_from("<d", raw, o)[0]
    u16 = lambda o: struct.unpack_from("<H", raw, o)[0]
    s16 = lambda o: struct.unpack_from("<h", raw, o)[0]
    cal = {
        "P": dict(ps=d(24), f=d(32), cx=d(40), cy=d(48)),
        "IR": dict(ps=d(4288), f=d(4296), cx=d(4304), cy=d(4312), nw=u16(8544), nh=u16(8546)),
        "C": dict(ps=d(8744), f=d(8752), cx=d(8760), cy=d(8768), nw=u16(13000), nh=u16(13002)),
        "marginLeft": s16(8704) & 0xFF, "marginRight": s16(8706) & 0xFF,
    }
    return cal


def ceil8(x):
    return 8 * int(np.ceil(x / 8))


def pad16(n):
    return (n + 15) // 16 * 16


def corrected_size(cfg):
    if cfg["preset"] not in (21, 22, 23, 24, 25, 26, 29, 30, 31):
        return cfg["outWidth"], cfg["outHeight"]
    h = cfg["multiPassHeight"]
    r = max(cfg["outWidth"], cfg["outHeight"]) / min(cfg["outWidth"], cfg["outHeight"])
    if r > 1.4333333333333333:
        w = {320: 180, 640: 360, 672: 392}.get(h, 2 * (9 * h // 32))
    else:
        w = {320: 240, 640: 480, 672: 512, 688: 528}.get(h, 2 * (3 * h // 8))
    return w, h


def cameras(cal, cfg):
    """Working and calibration sizes of the cameras [0] and [1] after set-up, and the reference
    camera's scale, as the chip configuration derives them."""
    ss = cfg["sensorScale"]
    W, H = corrected_size(cfg)
    C, IR = cal["C"], cal["IR"]
    if cfg["preset"] in (29, 30):
        cam1 = dict(w=ceil8(rnd(ss * C["nw"])), h=ceil8(rnd(ss * C["nh"])), cw=C["nw"], ch=C["nh"])
        cam0 = dict(w=ceil8(rnd(ss * IR["nw"])), h=ceil8(rnd(ss * IR["nh"])), cw=IR["nw"],
                    ch=IR["nh"])
        return cam0, cam1, None
    if cfg["rotatedMode"]:
        a, b = (H, W)
        cam0 = dict(w=pad16(W), h=pad16(H))
        cam1 = dict(w=pad16(b + 40), h=pad16(a + 40))
        for cam in (cam0, cam1):
            cam["cw"], cam["ch"] = cam["w"], cam["h"]
        scale = ss if cfg["preset"] in (22, 25) else None
    elif cfg["cropMode"]:
        u = IR["ps"] * cfg["cropWidth"] / cfg["outHeight"]
        cam0 = dict(w=pad16(cfg["outWidth"]), h=pad16(cfg["outHeight"]))
        cam0["cw"], cam0["ch"] = cam0["w"], cam0["h"]
        s = rnd(32 * (IR["f"] / u) * (C["ps"] / C["f"])) / 32
        cam1 = dict(w=ceil8(s * C["nw"]), h=ceil8(s * C["nh"]), cw=C["nw"], ch=C["nh"])
        scale = s
    else:
        cam0 = dict(w=ceil8(ss * C["nw"]), h=ceil8(ss * C["nh"]), cw=C["nw"], ch=C["nh"])
        cw = cal["marginLeft"] + C["nw"] + cal["marginRight"]
        cam1 = dict(w=ceil8(ss * cw), h=ceil8(ss * C["nh"]), cw=cw, ch=C["nh"])
        scale = ss
    if cfg["swapCams"]:
        cam0, cam1 = cam1, cam0
    return cam0, cam1, scale


# ---- the base configuration -------------------------------------------------------------------

STEREO = [0.3991, 0.2420, 0.0540, 0.0044]
ALL_STEREO = (11, 12, 13, 21, 22, 23, 24, 25, 26, 29, 30, 31)


def cubic_coeff(points, x):
    return [x * keys(x * p) if x < 1 else keys(p) for p in points]


def weights(e, unit, w):
    for k in range(4):
        e.field(unit + 0x02C + 4 * k, 0, 19, rnd(w[k] * 2 ** 17))
        e.field(unit + 0x03C + 4 * k, 0, 20, rnd(w[k] * 2 ** 18))


def phase_step(e, unit, phase, step):
    for o in (0x00C, 0x010):
        e.field(unit + o, 0, 30, rnd(phase * 2 ** 17))
    for o in (0x014, 0x018):
        e.field(unit + o, 0, 18, rnd(step * 2 ** 17))


def sizes(e, unit, cw, ch, w=None, h=None):
    e.field(unit + 0x004, 0, 11, cw - 1)
    e.field(unit + 0x004, 11, 11, ch - 1)
    e.field(unit + 0x01C, 11, 11, ch - 1)
    if w is not None:
        e.field(unit + 0x008, 0, 12, w - 1)
        e.field(unit + 0x008, 12, 12, h - 1)


def base_config(e, cal, cfg):
    cam0, cam1, scale = cameras(cal, cfg)
    src = cam1 if cfg["swapCams"] else cam0
    s = cfg["sensorScale"]
    through = s == 1 and cfg["inputOffset"] == 0
    e.field(0x1000, 29, 3, 2 if through else 1)
    for unit in (0x1000, 0x2000):
        sizes(e, unit, src["cw"], src["ch"], src["w"], src["h"])
        e.field(unit + 0x01C, 0, 11, 0)
        for o, v in ((0x024, 0x01010000), (0x028, 0x01010000), (0x05C, 0x01010004)):
            e.word(unit + o, v)
        if scale is not None:  # the wide-superwide tail below writes every weight
            weights(e, unit, cubic_coeff([0, 1, 2, 3], scale))
        for k in range(4):
            e.field(unit + 0x04C + 4 * k, 0, 20, 0)
        e.field(unit + 0x824, 16, 16, 0x0101)
    phase_step(e, 0x1000, 0.5 / s - 1.5 + cfg["inputOffset"] / s, 1 / s)
    phase_step(e, 0x2000, 0.5 / s - 1.5, 1 / s)
    for b in (1, 3, 5):
        e.clear_bits(0x1B030, 1 << b)
    for k in range(10):
        unit = 0x4000 + 0x800 * k
        for w in range(4):
            e.field(unit + 0x10 + 4 * w, 16, 16, src["w"] - 1)
            e.field(unit + 0x20 + 4 * w, 16, 16, src["h"] - 1)
    e.field(0x1000, 0, 1, 1)
    e.field(0x2000, 29, 3, 2)
    e.field(0x2000, 0, 1, 1)
    if cfg["psbEnable"]:
        e.clear_bits(0x1B010, 3)
    p = cfg["preset"]
    if p in (29, 30):
        wide = cubic_coeff([-3, -2, -1, 0, 1, 2, 3], s)[3:]
        for unit, cam in ((0x1000, cam0), (0x2000, cam1)):
            e.field(unit, 29, 3, 1)
            e.field(unit, 0, 1, 0)
            sizes(e, unit, cam["cw"], cam["ch"], int(s * cam["cw"]), int(s * cam["ch"]))
            weights(e, unit, wide)
            e.field(unit, 8, 3, 0)
    elif p in ALL_STEREO:
        if p in (22, 25):
            e.field(0x1000, 29, 3, 5)
            e.field(0x1000, 0, 1, 1)
            weights(e, 0x2000, STEREO)
        else:
            e.field(0x1000, 29, 3, 1)
            e.field(0x1000, 0, 1, 0)
        t = scale
        sizes(e, 0x1000, cam1["cw"], cam1["ch"], ceil8(t * cam1["cw"]), ceil8(t * cam1["ch"]))
        phase_step(e, 0x1000, 0.5 / t - 1.5, 1 / t)
        e.field(0x2000, 29, 3, 5)
        e.field(0x2000, 0, 1, 1)
        for i in range(32):
            q = i / 32
            e.field(0x1060 + 4 * i, 0, 11, rnd(4096 * keys(-1 - q)))
            e.field(0x10E0 + 4 * i, 0, 14, rnd(4096 * keys(-q)))
            e.field(0x1160 + 4 * i, 0, 14, rnd(4096 * keys(1 - q)))
            e.field(0x11E0 + 4 * i, 0, 11, rnd(4096 * keys(2 - q)))
        weights(e, 0x1000, STEREO)
    return cam0, cam1


def update_bits(e, cfg, cam0, cam1, image):
    if cfg["rgsBlock0Off"]:
        e.clear_bits(0x17000, 1)
    if cfg["rgsBlock1Off"]:
        e.clear_bits(0x19000, 1)
        e.set_bits(0x17000, 1 << 20)
    else:
        e.clear_bits(0x17000, 1 << 20)
    e.field(0x1B050, 12, 2, 2 if cfg["swapCams"] else 0)
    if cfg["preset"] in (12, 13):
        # The read window fits the depth camera's lines at the input unit's step.
        offset = int(image[0x900C // 4]) & 0x7FF
        offset = offset - 2048 if offset >= 1024 else offset
        lines = (cam0["h"] + offset + 7) // 8 * 8
        step = (int(e.value[0x1018 // 4]) & 0x3FFFF) / 2 ** 17
        m = int(np.ceil(step * lines))
        if m + 4 < cam1["ch"]:
            e.field(0x00B0, 16, 16, m + 4)
            e.field(0x1E05C, 16, 14, m + 4)
            e.field(0x90C4, 16, 11, lines - 1)
            e.field(0x1008, 12, 12, lines - 1)
            e.field(0x1004, 11, 11, m + 3)
            e.field(0x101C, 11, 11, m + 3)


# ---- the rear portrait configurations ----------------------------------------------------------

def size(w, h):
    return h << 16 | w


def kernel_bank(e, unit, kernels):
    """Five 5 x 5 kernels, three signed 9-bit taps a word at bits 0, 10 and 20."""
    for k, kern in enumerate(kernels):
        taps = list(np.asarray(kern).reshape(25))
        for w in range(9):
            word = mask = 0
            for t, tap in enumerate(taps[3 * w:3 * w + 3]):
                word |= (int(tap) & 0x1FF) << (10 * t)
                mask |= 0x1FF << (10 * t)
            # The bits between and above the taps keep what they held.
            at = unit + 0x9A0 + 36 * k + 4 * w
            e.keep(at, at)
            e.masked(at, mask, word)


def rg_grid(e):
    """RG ROI 0 over the 320 x 240 grid of 672 x 480 inputs, and the four ramps."""
    e.word(0x90B0, 312 << 16)
    e.word(0x90B4, 232 << 16)
    e.word(0x90B8, size(319, 239))
    e.word(0x90C0, 671 << 16)
    e.word(0x90C4, 479 << 16)
    e.word(0x9264, 319 << 16)
    e.word(0x9268, 239 << 16)
    for run in range(4):
        for i in range(16):
            e.word(0x9300 + 4 * (16 * run + i), (2 * i + 1) * 256)


def unit_geometry(e, mode):
    for unit, width in ((0x1000, 640), (0x2000, 672)):
        e.word(unit, mode)
        e.word(unit + 4, (width - 1) | 479 << 11)
        e.word(unit + 8, (width - 1) | 479 << 12)
        for o in (0x0C, 0x10):
            e.word(unit + o, (-(1 << 17)) & 0x3FFFFFFF)  # -1.0
        for o in (0x14, 0x18):
            e.word(unit + o, 1 << 17)  # 1.0


def read_channel(e, at, word3, address, stride, sz=None):
    e.word(at, 1)
    e.word(at + 0x0C, word3)
    e.word(at + 0x10, address)
    e.word(at + 0x14, stride)
    if sz is not None:
        e.word(at + 0x1C, sz)


def write_channel(e, at, address, stride, sz, word3=None, word10=None):
    e.word(at, 1)
    e.word(at + 0x14, address)
    e.word(at + 0x18, stride)
    e.word(at + 0x20, sz)
    if word3 is not None:
        e.word(at + 0x0C, word3)
    if word10 is not None:
        e.word(at + 0x28, word10)


def kq8x(e):
    for o, v in [(0x74, 1), (0x78, 1), (0xB0, size(640, 480)), (0xC4, size(672, 480))]:
        e.word(o, v)
    unit_geometry(e, 0x40000001)
    k0 = np.array([[96, -8, -62, -8, 96], [96, -56, -132, -56, 96], [96, -72, -160, -72, 96],
                   [96, -56, -132, -56, 96], [96, -8, -62, -8, 96]])
    k1 = np.array([[96, 68, 0, -68, -96], [68, 48, 0, -48, -68], [0] * 5,
                   [-68, -48, 0, 48, 68], [-96, -68, 0, 68, 96]])
    k3 = np.array([[192, 192, 160, 68, 0], [192, 192, 112, 0, -68], [160, 112, 0, -112, -160],
                   [68, 0, -112, -192, -192], [0, -68, -160, -192, -192]])
    runs = [[0, 1852, 1748, 1868, 2020], [4096, 3948, 2980, 1596, 372],
            [0, 372, 1596, 2980, 3948], [0, 2020, 1868, 1748, 1852]]
    for unit in (0x1000, 0x2000):
        for k in range(4):
            e.field(unit + 0x2C + 4 * k, 0, 19, 1 if k == 0 else 0)
        for k in range(8):
            e.field(unit + 0x3C + 4 * k, 0, 20, 1 if k == 0 else 0)
        for r, values in enumerate(runs):
            for p, v in zip((0, 4, 12, 20, 28), values):
                e.word(unit + 0x60 + 4 * (32 * r + p), v)
        e.word(unit + 0x800, 0xFFF00703)
        kernel_bank(e, unit, [k0, k1, k0.T, k3, np.fliplr(k3)])
    rg_grid(e)
    for o in range(0x91C0, 0x9200, 4):
        e.word(o, 0x32)
    for o, v in [(0x9008, 0), (0x9040, 0x26011C01), (0x9044, 0x1A2), (0x9058, 0x00040001),
                 (0x905C, 0x00400010), (0x9060, 0x100), (0x9068, 0), (0x90A0, 0x03015038),
                 (0x90A8, 0x78600151), (0x90AC, 0x0A0F7801), (0x90CC, 0xFC8),
                 (0x90D0, 0x008C000E), (0x90D4, 0x0084000E), (0x90D8, 0x000A00F6),
                 (0x90DC, 0x000A00F6), (0x90EC, 0x00010032), (0x90F8, 0x100), (0x90FC, 0x200),
                 (0x911C, 0xA7A0A925), (0x9130, 3), (0x9184, 0x0008143C), (0x9194, 0x2000FFFF),
                 (0x9198, 0xFF), (0xC000, 0), (0xE000, 0)]:
        e.word(o, v)
    # DSC on: two sets of six limits in 1/256 pixel.
    e.word(0x10000, 1)
    for i, v in enumerate([640 * 256, 480 * 256, 0x001D4000, 0x001DE000, 704 * 256, 544 * 256,
                           784 * 256, 480 * 256, 0x001D2000, 0x001DE000, 736 * 256, 544 * 256]):
        e.word(0x10004 + 4 * i, v)
    for o in range(0x10034, 0x10044, 4):
        e.word(o, 0x400)
    e.word(0x10054, 0x03F7FFC0)
    e.word(0x10058, 0x03F7FFC0)
    e.word(0x1005C, 0)
    for o, v in [(0x15000, 0x0412143F), (0x15004, 1), (0x15008, 1), (0x1501C, 1)]:
        e.word(o, v)
    for o in (0x15020, 0x15028):
        e.word(o, 300 << 16 | 20)
        e.word(o + 4, 220 << 16 | 20)
    for o, v in [(0x16014, 0x00100000), (0x16030, 0x00800000), (0x16040, 0x01000000),
                 (0x16058, 0x01000000), (0x16068, 0x01000000), (0x16054, 0x00400000),
                 (0x16078, 0x00400000)]:
        e.word(o, v)
    e.word(0x17000, 0x003C70A2)
    e.word(0x17008, size(319, 239))
    b = 0x19000
    for copy in (0x098, 0x0F4):
        for m, v in enumerate([1 << 24, 0, 4 << 12, 0, 1 << 24, 4 << 12, 0, 0, 1 << 22]):
            e.word(b + copy + 4 * m, v)
    for g in range(8):
        e.word(b + 0x214 + 0x20 * g, 1 << 17)
    for o in (0x02C, 0x030, 0x034, 0x038):
        e.word(b + o, 115 << 16 | 155)
    e.word(b + 0x03C, 116 << 16 | 156)
    e.word(b + 0x054, 128 * 160)
    e.word(b + 0x058, 128 * 120)
    c = 116  # centre A's y; its x is 156
    for o, v in [(0x00C, 0), (0x01C, 0x02020202), (0x024, 0),
                 (0x040, ((-32 - c) & 0x7FF) << 16 | ((-32 - 156) & 0x7FF)),
                 (0x044, (c + 32) << 16 | (156 + 32)), (0x048, 0x400), (0x04C, 0x400),
                 (0x05C, (128 * (-32 - 160)) & 0x7FFFF), (0x060, (128 * (-32 - 120)) & 0x7FFFF),
                 (0x064, 128 * (160 + 32)), (0x068, 128 * (120 + 32)), (0x06C, 0x400),
                 (0x070, 0x400), (0x084, 0x03BFFFC0), (0x088, 0x03BFFFC0), (0x0C8, 0x0E000000)]:
        e.word(b + o, v)
    for o in (0x0BC, 0x0C0, 0x118, 0x11C, 0x0CC, 0x0D0, 0x0D4, 0x0DC, 0x0E0, 0x0E4, 0x0F0):
        e.word(b + o, 0)
    for o, v in [(0x1A000, 0x725), (0x1A080, 0x725), (0x1A02C, 2), (0x1B030, 0x30),
                 (0x1B03C, 0x012CB1D1), (0x1E004, 0x36)]:
        e.word(o, v)
    read_channel(e, 0x1E040, 0x100, 0x00A00000, 0x380, size(640, 480))
    read_channel(e, 0x1E068, 0x100, 0x01400000, 0x380, size(672, 480))
    for at, address, w, stride, sz in [(0x1F074, 0x04600000, 320, 0x280, 240),
                                       (0x1F0A8, 0x05000000, 160, 0x140, 240),
                                       (0x1F140, 0x03C00000, 8000, 0xFA00, 1),
                                       (0x1F1D0, 0x01E00000, 320, 0x280, 240),
                                       (0x1F200, 0x02800000, 320, 0x280, 240),
                                       (0x1F230, 0x03200000, 160, 0x140, 240)]:
        write_channel(e, at, address, stride, size(w, sz), 1 if at == 0x1F230 else None)


def sixteen_by_nine(e):
    """Every size that depends on the input height, at 360 rows (180 on the grid)."""
    e.word(0xB0, size(640, 360))
    e.word(0xC4, size(672, 360))
    for unit, width in ((0x1000, 640), (0x2000, 672)):
        e.word(unit + 4, (width - 1) | 359 << 11)
        e.word(unit + 8, (width - 1) | 359 << 12)
        e.word(unit + 0x1C, 359 << 11)
    e.word(0x9040, 0x26011401)
    e.word(0x90B4, 172 << 16)
    e.word(0x90B8, size(319, 179))
    e.word(0x90C4, 359 << 16)
    e.word(0x9268, 179 << 16)
    for o, v in [(0x10008, 360 * 256), (0x10020, 360 * 256), (0x10010, 0x001E5800),
                 (0x10028, 0x001E5800), (0x10018, 424 * 256), (0x10030, 424 * 256)]:
        e.word(o, v)
    e.word(0x15024, 160 << 16 | 20)
    e.word(0x1502C, 160 << 16 | 20)
    e.word(0x17008, size(319, 179))
    c = 86
    for o, v in [(0x1903C, c << 16 | 156), (0x19040, ((-32 - c) & 0x7FF) << 16 | 0x744),
                 (0x19044, (c + 32) << 16 | 0xBC), (0x19058, 128 * 90),
                 (0x19060, (128 * (-32 - 90)) & 0x7FFFF), (0x19068, 128 * (90 + 32))]:
        e.word(o, v)
    e.word(0x1E05C, size(640, 360))
    e.word(0x1E084, size(672, 360))
    for at, w in [(0x1F074, 320), (0x1F0A8, 160), (0x1F1D0, 320), (0x1F200, 320), (0x1F230, 160)]:
        e.word(at + 0x20, size(w, 180))


def scale_rgs(e, cfg):
    """One uniform scale and a centring offset from the RG grid onto the requested output."""
    def signed10(v):
        return v - 1024 if v >= 512 else v

    x0, x1 = signed10(int(e.value[0x90B0 // 4]) & 0x3FF), signed10(int(e.value[0x90B0 // 4]) >> 16 & 0x3FF)
    y0, y1 = signed10(int(e.value[0x90B4 // 4]) & 0x3FF), signed10(int(e.value[0x90B4 // 4]) >> 16 & 0x3FF)
    nx, ny = x1 - x0 + 8, y1 - y0 + 8
    W, H, Sx, Sy = cfg["cropWidth"], cfg["cropHeight"], cfg["scaledCamWidth"], cfg["scaledCamHeight"]
    k = max(Sx / nx, Sy / ny)
    ox = (3.5 - x0) * k + (W - k * nx) * 0.5
    oy = (3.5 - y0) * k + (H - k * ny) * 0.5
    if Sx / nx == Sy / ny:
        ox = (W - Sx) * 0.5 + (3.5 - x0) * k
        oy = (H - Sy) * 0.5 + (3.5 - y0) * k
    b = 0x19000
    for copy in (0x098, 0x0F4):
        e.field(b + copy, 0, 26, rnd(k * 2 ** 24))
        e.field(b + copy + 0x10, 0, 26, rnd(k * 2 ** 24))
        e.field(b + copy + 0x08, 0, 25, rnd(ox * 2 ** 12))
        e.field(b + copy + 0x14, 0, 25, rnd(oy * 2 ** 12))
    for g in range(8):
        e.field(b + 0x214 + 0x20 * g, 0, 23, rnd(k * 2 ** 17))
    for o in (0x02C, 0x030, 0x034, 0x038):
        e.field(b + o, 0, 11, nx // 2)
        e.field(b + o, 16, 11, ny // 2)
    e.field(b + 0x03C, 0, 10, nx // 2)
    e.field(b + 0x03C, 16, 10, ny // 2)
    e.field(b + 0x054, 0, 18, W // 2)
    e.field(b + 0x058, 0, 18, H // 2)
    e.field(b + 0x090, 0, 11, -10)
    e.field(b + 0x090, 16, 11, W + 9)
    e.field(b + 0x008, 0, 10, W - 1)
    e.field(b + 0x008, 16, 10, H - 1)
    e.field(b, 0, 3, 3)


def ctm_first_pass(e):
    for o, v in [(0x74, 3), (0x78, 3), (0xB0, size(640, 480)), (0xC4, size(672, 480))]:
        e.word(o, v)
    unit_geometry(e, 0x40000000)
    surround = [[34, 17, 7, 17, 34], [17, -24, -36, -24, 17], [7, -36, -60, -36, 7],
                [17, -24, -36, -24, 17], [34, 17, 7, 17, 34]]
    assert np.sum(surround) == 0
    box = [[16] * 5] * 5
    for unit, dr in ((0x1000, 0xFFF01004), (0x2000, 0xFFF00004)):
        for k, v in enumerate([31931, 26858, 15983, 6729, 63862, 53716, 31966, 13459]):
            e.word(unit + 0x2C + 4 * k, v)
        e.word(unit + 0x800, dr)
        e.word(unit + 0x824, 0x0101000B)
        for k, v in enumerate([0x51, 0x04950008, 0x7D537BFC, 0x7FFF7EA9, 0x02AC0156, 0x403,
                               0x32E41B00]):
            e.word(unit + 0x830 + 4 * k, v)
        kernel_bank(e, unit, [surround] * 3 + [box] * 2)
    rg_grid(e)
    for o, v in [(0x9008, 0), (0x9040, 0x24011A01), (0x9044, 0xA2), (0x9058, 0x002E000B),
                 (0x905C, 0x01500068), (0x9060, 0x29000540), (0x9064, 0xE000B800), (0x9068, 0x49),
                 (0x90A0, 0x03015A38), (0x90A4, 0x1AC0017D), (0x90A8, 0x7D6E015B),
                 (0x90CC, 0xFC8), (0x90D0, 0x0062000D), (0x90D4, 0x0062000D),
                 (0x90D8, 0x000A00F6), (0x90DC, 0x000A00F6), (0x90E4, 0x707F7070),
                 (0x90EC, 0x00010032), (0x90F8, 0x25), (0x90FC, 0x04020019),
                 (0x911C, 0xA7A0A925), (0x9130, 3), (0x9194, 0x2000FFFF), (0x9198, 0xC8),
                 (0x91B4, 0xFFFF), (0xB000, 0x00060001), (0xC000, 0), (0xE000, 0),
                 (0x15000, 0x0410113F), (0x15004, 1), (0x15008, 1), (0x1500C, 0x41),
                 (0x1501C, 1), (0x16000, 2), (0x17000, 0x003C70A2), (0x19000, 0x00207022),
                 (0x1A000, 0x7720), (0x1A080, 0x7720), (0x1A02C, 2), (0x1B030, 0x30),
                 (0x1B038, 0), (0x1E004, 0x36)]:
        e.word(o, v)
    for o in (0x15020, 0x15028):
        e.word(o, 315 << 16 | 5)
        e.word(o + 4, 235 << 16 | 5)
    read_channel(e, 0x1E040, 0x100, 0x00A00000, 0x600)
    read_channel(e, 0x1E068, 0x100, 0x01400000, 0x600, size(672, 480))
    for at, address, w, stride, h, w3, w10 in [
            (0x1F140, 0x03C00000, 8000, 0xFA00, 1, None, None),
            (0x1F1D0, 0x01E00000, 320, 0x280, 240, None, None),
            (0x1F200, 0x02800000, 320, 0x280, 240, None, None),
            (0x1F230, 0x03200000, 160, 0x140, 240, 1, None),
            (0x1F290, 0x04600000, 320, 0x280, 240, None, 2),
            (0x1F2C0, 0x05000000, 320, 0x280, 240, None, 2),
            (0x1F2F0, 0x05A00000, 160, 0x140, 240, 1, 2)]:
        write_channel(e, at, address, stride, size(w, h), w3, w10)


def ctm_second_pass(e):
    for o, v in [(0x80, 0xF), (0x84, 0xF), (0x88, 0xE), (0xEC, size(320, 240)),
                 (0x100, size(320, 240)), (0x114, size(320, 240)), (0x1800, 0x3FE38702),
                 (0x9008, 0), (0x9060, 0x38A), (0x90A4, 0x0AC00178), (0xB800, 0x00070101),
                 (0xB804, 0x018D3220), (0xC000, 0), (0xE000, 0), (0x16000, 2),
                 (0x17000, 0x001C70A2), (0x19000, 0x00007022), (0x1A000, 0x7000),
                 (0x1A080, 0x7000), (0x1B00C, 0x60), (0x1B038, 0), (0x1E004, 0x36)]:
        e.word(o, v)
    for at, address, stride, w in [(0x1E0B8, 0x00A00000, 0x280, 320),
                                   (0x1E0E0, 0x01400000, 0x280, 320),
                                   (0x1E108, 0x01E00000, 0x140, 160)]:
        read_channel(e, at, 0x00010400, address, stride, size(w, 240))
    for at, address, stride, w in [(0x1F290, 0x02800000, 0x280, 320),
                                   (0x1F2C0, 0x03200000, 0x280, 320),
                                   (0x1F2F0, 0x03C00000, 0x140, 160)]:
        write_channel(e, at, address, stride, size(w, 240), None, 2)
    # Nothing of the first pass is left: the input units keep the base preset's mode word and
    # the seven words that the first pass sets stay zero.
    for unit in (0x1000, 0x2000):
        e.masked(unit, 0xE0000001, 0x20000001)


def rear_portrait(e, cfg):
    p = cfg["preset"]
    if p in (14, 15):
        kq8x(e)
        if p == 15:
            sixteen_by_nine(e)
        scale_rgs(e, cfg)
    elif p == 27:
        ctm_first_pass(e)
    elif p == 28:
        ctm_second_pass(e)


GENERAL = [p for p in range(32) if p not in (11, 14, 15, 20, 21, 23, 24, 26, 27, 28, 31)]


# ---- the RG block -----------------------------------------------------------------------------

RAMP = [0.0312, 0.0938, 0.1562, 0.2188, 0.2812, 0.3438, 0.4062, 0.4688, 0.5312, 0.5938, 0.6562,
        0.7188, 0.7812, 0.8438, 0.9062, 0.9688]
ALT_RAMP = [0.0159, 0.0492, 0.0847, 0.1228, 0.1636, 0.2075, 0.2549, 0.3061, 0.3617, 0.4222,
            0.4884, 0.561, 0.641, 0.7297, 0.8286, 0.9394]


def rg_config(e, cal, cfg, cam0, cam1):
    p = cfg["preset"]
    W0, H0, W1, H1, C1 = cam0["w"], cam0["h"], cam1["w"], cam1["h"], cam1["cw"]
    s = cfg["sensorScale"]
    all_stereo = p in ALL_STEREO
    e.field(0x9040, 0, 7, 1)
    e.field(0x9040, 8, 7, (H0 >> 4) - 2)
    e.field(0x9040, 16, 7, 1)
    e.field(0x9040, 24, 7, (W0 >> 4) - 2)
    e.masked(0x90B0, 0x03FF03FF, (W0 // 2 - 8) << 16)
    e.masked(0x90B4, 0x03FF03FF, (H0 // 2 - 8) << 16)
    e.masked(0x90B8, 0x03FF03FF, (H0 // 2 - 1) << 16 | (W0 // 2 - 1))
    if cfg["rgFullWidth"]:
        e.masked(0x90C0, 0x07FF07FF, (W1 - 1) << 16)
    else:
        # The chip configuration's margins: the calibration's, but none in the crop mode and
        # none for the wide-superwide presets.
        own = not cfg["cropMode"] and p not in (29, 30, 31)
        mL, mR = (cal["marginLeft"], cal["marginRight"]) if own else (0, 0)
        e.field(0x90C0, 16, 11, int(np.ceil(s * (C1 - 1 - mR))))
        e.field(0x90C0, 0, 11, int(np.floor(s * mL)))
    e.masked(0x90C4, 0x07FF07FF, (H1 - 1) << 16)
    e.set_bits(0x9044, 1 << 7)
    e.masked(0x9264, 0x07FF07FF, (W0 // 2 - 1) << 16)
    e.masked(0x9268, 0x07FF07FF, (H0 // 2 - 1) << 16)
    k = cfg["rgWindowSize"]
    e.field(0x90A0, 8, 8, int(np.ceil(cfg["rgParamA"] * k * k / 256)))
    e.field(0x90A4, 0, 8, cfg["rgLevels"][0])
    e.field(0x90A8, 0, 8, int(np.floor(cfg["rgParamB"] * k * k / 256)))
    e.field(0x90A8, 16, 8, cfg["rgLevels"][1])
    e.field(0x90A8, 24, 8, cfg["rgLevels"][2])
    e.word(0x90E4, sum((n & 0xF) << 4 * i for i, n in enumerate(cfg["rgNibbles"])))
    c = cfg["rgCtl"]
    e.masked(0x90F8, 0x137, c[0] | c[1] << 4 | c[2] << 8)
    e.masked(0x90FC, 0x1F1F03FF, c[3] | c[4] << 9 | c[5] << 16 | c[6] << 24)
    if all_stereo:
        words = (0x002E000B, 0x01500068, 0x29000540, 0xE000B800, 0x45)
    elif cfg["swapCams"]:
        words = (0x015802AB, 0x01940164, 0x254, 0, 0x59)
    elif p in (1, 4, 6, 8):
        words = (0x01580003, 0x01940164, 0x254, 0, 0x59)
    else:
        words = (0x015A0003, 0x01960166, 0x256, 0, 0x59)
    for o, v in zip((0x9058, 0x905C, 0x9060, 0x9064), words):
        e.word(o, v)
    e.field(0x9068, 0, 8, words[4])
    if all_stereo:
        e.masked(0x90AC, 0xFFFFFF01, 0x0A0F0001 | (0 if p in (22, 29) else 0x78) << 8)
        e.set_bits(0x90A0, 1 << 16)
    m = (16 - k) >> 1
    rows = [((1 << k) - 1) << m if m <= r <= 15 - m else 0 for r in range(16)]
    for j in range(8):
        e.word(0x9280 + 4 * j, rows[2 * j] | rows[2 * j + 1] << 16)
    e.field(0x9198, 0, 9, {1: 160, 2: 200, 3: 200, 4: 160, 5: 200, 6: 160, 7: 200, 8: 160}.get(p, 200))
    e.field(0x9194, 0, 16, 0xFFFF)
    for o in range(0x91C0, 0x9200, 4):
        e.word(o, cfg["rgBinWord"])
    ramp = ALT_RAMP if cfg["rgAltRamp"] else RAMP
    for base in (0x9300, 0x9340, 0x9380, 0x93C0):
        for i, t in enumerate(ramp):
            e.field(base + 4 * i, 0, 14, rnd(t * 8192))
    if all_stereo:
        e.field(0x9008, 0, 16, 3435)
        e.clear_bits(0x9130, 1 << 8)
    e.field(0x90EC, 16, 16, 1)
    bit20 = bool(cfg["swapCams"])
    if all_stereo:
        for o in (0x1B028, 0x1B02C):
            e.set_bits(o, 1 << 2)
        e.field(0x1B030, 4, 2, 1)
        e.set_bits(0x90A4, 1 << 28)
        bit20 = True
    if p in (22, 25, 29, 30):
        e.clear_bits(0x1B030, 1 << 4)
        low = 0x1FFF0 if p in (29, 30) else 0x1FFF3
        e.masked(0x1B048, 0x000FFFF7, low)
        bit20 = False
        e.field(0x9044, 0, 3, 3)
        if p in (29, 30):
            e.field(0x1B030, 0, 6, 0x30)
            for o in (0x1B028, 0x1B02C):
                e.set_bits(o, 1 << 2)
    e.field(0x90A0, 20, 1, 1 if bit20 else 0)


def psb(e, cfg):
    if not cfg["psbEnable"]:
        return
    e.field(0x8000, 0, 1, 1)
    e.field(0x8000, 8, 3, 4)
    e.field(0x8010, 0, 16, 0)
    e.field(0x8020, 0, 16, 0)
    e.word(0x8030, 0x3FC00000)


# Where the split-PD image writes words whose values the engine description leaves open: only
# the words it names there are judged. Every block it does not write, and every block it writes
# in full, keeps or takes its stated values word for word.
SPLIT_PD_OPEN = [(0x1000, 0x1FFC), (0x2000, 0x2FFC), (0x9000, 0x9400), (0xA048, 0xA134),
                 (0x15000, 0x1504C), (0x16000, 0x1607C), (0x17000, 0x178AC), (0x19000, 0x198AC),
                 (0x1A000, 0x1A190), (0x1B000, 0x1B068), (0x1E000, 0x1E12C), (0x1F000, 0x1F32C)]


def split_pd(e):
    """The split-PD image's stated words over the reset image; the words it does not write stay
    reset."""
    e.keep(0, 0x233FC)
    for first, last in SPLIT_PD_OPEN:
        e.mask[first // 4:last // 4 + 1] = 0
    for o, v in [(0x000, 0), (0x03C, 0), (0x040, 0), (0x074, 5), (0x078, 5),
                 (0x9040, 0x1D011501), (0x9058, 0x002E000B), (0x90B0, 0x01000000),
                 (0x90B4, 0x00C00000), (0x90C0, 0x020F0000), (0x90C4, 0x018F0000),
                 (0x9264, 0x01070000), (0x9268, 0x00C70000), (0xB000, 0), (0xB800, 0),
                 (0x10000, 0), (0xC000, 0), (0xE000, 0), (0x15000, 0x0410113F), (0x16000, 2),
                 (0x17000, 0x003C70A2), (0x19000, 0x00207022), (0x18000, 0x010C0804),
                 (0x18004, 0x1C181410), (0x1A000, 0x500), (0x1A080, 0x500), (0x1B010, 0x21),
                 (0x1B01C, 2), (0x1B024, 1), (0x1B030, 0x30), (0x1B038, 0), (0x1B03C, 0),
                 (0x1B040, 0), (0x1E000, 1), (0x1E004, 0x36), (0x1E040, 1), (0x1E068, 1),
                 (0x1E04C, 0x200), (0x1E074, 0x200), (0x1F1D0, 1), (0x1F230, 1), (0x1F140, 0),
                 (0x1F200, 0)]:
        e.word(o, v)
    for o in range(0x91C0, 0x9200, 4):
        e.word(o, 0x283287FF)
    for k in range(64):
        e.field(0x9300 + 4 * k, 0, 14, 256 + 512 * (k % 16))
    zero_sum = [[34, 17, 7, 17, 34], [17, -24, -36, -24, 17], [7, -36, -60, -36, 7],
                [17, -24, -36, -24, 17], [34, 17, 7, 17, 34]]
    flat = [[16] * 5] * 5
    for unit in (0x1000, 0x2000):
        for o, v in [(0x000, 0x20000300), (0x010, 0x3FFE0000), (0x018, 0x20000),
                     (0x01C, 0x000C6000), (0x020, 0), (0x024, 0x01010000), (0x028, 0x01010000),
                     (0x05C, 0x01010004), (0x800, 0x7D019004), (0x804, 0x99),
                     (0x808, 0x83FF21FF), (0x80C, 0x83FF21FF)]:
            e.word(unit + o, v)
        for i in range(128):
            o = 0x060 + 4 * i
            e.word(unit + o, 0x1000 if 0x0E0 <= o < 0x120 or 0x1A0 <= o < 0x1E0 else 0)
        kernel_bank(e, unit, [zero_sum] * 3 + [flat] * 2)
    for k in range(10):
        unit = 0x4000 + 0x800 * k
        single = k in (2, 3, 6, 7)
        e.word(unit, 0)
        for w in range(4):
            e.word(unit + 0x10 + 4 * w, 0 if single and w else 0x05000000)
            e.word(unit + 0x20 + 4 * w, 0 if single and w else 0x03FF0000)
        for o in range(0x30, 0x50, 4):
            e.word(unit + o, 0)


# The phase-detection frame's decimation: row period, width divisor, horizontal offset and step
# (2^-17 units), horizontal filter (centre and three sides, 19 bits) and vertical filter (centre
# and seven sides, 20 bits).
SPLIT_PD_MODES = {
    0: (4, 1, -131072, 0x20000, [0x20000, 0, 0, 0],
        [65921, 57705, 37477, 15273, 0, -5542, -4651, -2150]),
    1: (8, 2, -65536, 0x3FFFF, [66322, 39009, -65, -6569],
        [30063, 29083, 26284, 22065, 17005, 11752, 6911, 2943]),
    2: (2, 1, -131072, 0x20000, [0x20000, 0, 0, 0],
        [130954, 79647, 0, -18142, 0, 4536, 0, -446]),
}


def split_pd_frame(before, w, hl, stride, mode, top0, top1):
    """The image after one phase-detection frame's geometry is set over `before`: every bit that
    the geometry does not name keeps its value."""
    e = Expect(before)
    e.keep(0, 0x233FC)
    u32 = lambda v: v & 0xFFFFFFFF
    period, divisor, offset, step, horizontal, vertical = SPLIT_PD_MODES[mode]
    e.field(0x1800, 20, 12, top0)
    e.field(0x2800, 20, 12, top1)
    for size, at in ((0x0B0, 0x1E040), (0x0C4, 0x1E068)):
        e.word(size, hl << 16 | w & 0xFFFF)
        e.field(at + 0x14, 6, 24, stride)
        e.field(at + 0x1C, 0, 14, w)
        e.field(at + 0x1C, 16, 14, hl)
    rows = u32(hl - period // 2) // period
    out_h = u32(rows + 3) & ~3
    out_w = u32(w // divisor + 3) & ~7
    for unit in (0x1000, 0x2000):
        e.field(unit + 0x004, 0, 11, u32(w - 1))
        e.field(unit + 0x004, 11, 11, rows)
        e.field(unit + 0x008, 0, 12, u32(out_w - 1))
        e.field(unit + 0x008, 12, 12, u32(out_h - 1))
        e.field(unit + 0x01C, 11, 11, rows)
        e.field(unit + 0x00C, 0, 30, offset)
        e.field(unit + 0x014, 0, 18, step)
        e.field(unit, 8, 3, period - 1)
        for k, tap in enumerate(horizontal):
            e.field(unit + 0x02C + 4 * k, 0, 19, tap)
        for k, tap in enumerate(vertical):
            e.field(unit + 0x03C + 4 * k, 0, 20, tap)
    e.field(0x90C0, 16, 11, u32(out_w - 1))
    e.field(0x90C4, 16, 11, u32(out_h - 1))
    p, q = u32(out_h // 2 - 6), u32(out_w // 2 - 6)
    e.field(0x9040, 8, 7, u32((p >> 3) - 4))
    e.field(0x9040, 24, 7, u32((q >> 3) - 4))
    e.field(0x90B0, 16, 10, u32(out_w // 2 - 8))
    e.field(0x90B4, 16, 10, u32(out_h // 2 - 8))
    e.field(0x90B8, 0, 10, u32(out_w // 2 - 7))
    e.field(0x90B8, 16, 10, u32(out_h // 2 - 7))
    e.field(0x9264, 16, 11, u32(out_w // 2 - 7))
    e.field(0x9268, 16, 11, u32(out_h // 2 - 7))
    e.field(0x1F1E8, 6, 24, (out_w + 50) >> 6)
    e.field(0x1F1F0, 0, 14, q)
    e.field(0x1F1F0, 16, 14, p)
    e.field(0x1F248, 6, 24, (out_w // 2 + 57) >> 6)
    e.field(0x1F250, 0, 14, q // 2)
    e.field(0x1F250, 16, 14, p)
    return e


# ---- the rear stereo passes and the SIP units --------------------------------------------------

def ceil_div(a, b):
    return -(-a // b)


def read_desc(e, at, control, address, stride, w, h):
    e.set_bits(at, 1)
    e.field(at + 0x0C, 8, 9, control)
    e.word(at + 0x10, address)
    e.field(at + 0x14, 6, 24, stride)
    e.masked(at + 0x1C, 0x3FFF3FFF, h << 16 | w)


def sip_timing(e, block):
    e.masked(block + 4, 0x03FFFF3F, 397 << 16 | 50 << 8 | 32)


def sip_unit1(e):
    e.masked(0xB800, 0x000F0101, 0x00070101)
    sip_timing(e, 0xB800)


def sip_config(e):
    e.masked(0xB000, 0x000F0101, 0x00060001)
    sip_timing(e, 0xB000)
    sip_unit1(e)


def first_pass(e, cal, cfg):
    Wo, Ho = corrected_size(cfg)
    cams = ((0x1000, cal["IR"]["nw"], cal["IR"]["nh"]), (0x2000, cal["C"]["nw"], cal["C"]["nh"]))
    (_, W0, H0), (_, W1, H1) = cams
    r1, r2 = Ho / W0, Wo / H0
    f = 2 * r1 * r2 / (r1 + r2)
    c = cubic_coeff([-3, -2, -1, 0, 1, 2, 3], f)
    for unit, W, H in cams:
        e.field(unit, 0, 1, 0)
        e.field(unit, 29, 3, 1)
        e.field(unit, 8, 3, 0)
        sizes(e, unit, W, H, rnd(f * W), rnd(f * H))
        phase_step(e, unit, 0.5 / f - 1.5, 1 / f)
        weights(e, unit, c[3:])
        for k in range(4):
            e.field(unit + 0x04C + 4 * k, 0, 20, 0)
        for o, v in ((0x024, 0x01010000), (0x028, 0x01010000), (0x05C, 0x01010004)):
            e.word(unit + o, v)
    e.clear_bits(0x000, 1 << 12 | 1 << 17)
    for o in (0x074, 0x078):
        e.masked(o, 0x18F, 3)
    for o in range(0x07C, 0x090, 4):
        e.clear_bits(o, 1 << 8)
    e.word(0x0B0, H0 << 16 | W0)
    e.word(0x0C4, H1 << 16 | W1)
    e.clear_bits(0x03C, 1)
    e.clear_bits(0x040, 1)
    e.clear_bits(0x90A4, 1 << 28)
    e.masked(0x1800, 1 << 17 | 1 << 12, 1 << 12)
    e.field(0x1B068, 0, 3, 1)
    L = int(np.ceil(max(W0, W1) * 1.25 / 64))
    read_desc(e, 0x1E040, 1, 0x1400000, L, W0, H0)
    read_desc(e, 0x1E068, 1, 0x1E00000, L, W1, H1)
    for at, address, W, H in ((0x1F0D8, 0x2800000, W0, H0), (0x1F10C, 0x3200000, W1, H1)):
        a, b = int(np.ceil(f * H / 16)), int(np.ceil(f * W / 16))
        e.set_bits(at, 1)
        e.set_bits(at + 0x28, 1)
        e.masked(at + 0x20, 0x3FFF3FFF, b << 16 | 64 * a)
        e.field(at + 0x18, 6, 24, 2 * a)
        e.word(at + 0x14, address)
    for o in (0x1A000, 0x1A080):
        e.masked(o, 0x73F, 0x18)
    for o in (0x1A084, 0x1A088):
        e.clear_bits(o, 0x73F)
    for o in (0x1A030, 0x1A034):
        e.set_bits(o, 1)
    for o in (0x16000, 0x17000, 0x19000, 0x1B038):
        e.clear_bits(o, 1)
    return f


def third_pass(e, cfg):
    Wo, Ho = corrected_size(cfg)
    h, w = Ho // 2, Wo // 2
    hr, wr = 8 * ceil_div(h, 8), 8 * ceil_div(w, 8)
    e.set_bits(0x1B020, 0x2201FF7C)
    e.set_bits(0x22000, 1)
    e.masked(0x20000, 0x33, 2)
    e.field(0x20004, 0, 4, 0)
    e.field(0x20008, 0, 4, 0xC)
    for o in (0x2000C, 0x20010):
        e.masked(o, 0x07FF07FF, (w - 1) << 16)
    for o in (0x20014, 0x20018):
        e.masked(o, 0x03FF03FF, (h - 1) << 16)
    e.masked(0x22090, ~0xF7FF00E2 & 0xFFFFFFFF, 1)
    e.field(0x2209C, 8, 9, 0x104)
    e.word(0x220A0, 0x5000000)
    e.field(0x220A4, 6, 24, 10)
    e.word(0x220AC, wr << 16 | hr)
    e.masked(0x22500, ~0xF7FF00E0 & 0xFFFFFFFF, 1)
    e.field(0x22510, 8, 9, 0x104)
    e.word(0x22514, 0x5A00000)
    e.field(0x22518, 6, 24, ceil_div(2 * hr, 64))
    e.word(0x22520, w << 16 | h)
    e.clear_bits(0x22C00, ~0xC000FFBB & 0xFFFFFFFF)
    e.set_bits(0x22CB0, 0xF)
    e.clear_bits(0x22CA8, 1)
    e.word(0x22CB4, wr << 16 | hr)
    for o in (0x22C04, 0x22C08, 0x22C0C):
        e.field(o, 0, 14, 4)
    e.masked(0x23000, 0x00FF00FF, 0x10)
    e.field(0x23004, 0, 8, 16)
    e.field(0x23008, 0, 8, 0)
    e.field(0x2300C, 0, 8, 0)
    for unit in (0x1000, 0x2000):
        e.field(unit, 29, 3, 2)
        e.set_bits(unit + 0x800, 1 << 17)
    return wr << 16 | hr


def third_pass_ctm(e, cfg):
    Wo, Ho = corrected_size(cfg)
    a, b = ceil_div(Wo, 16), ceil_div(Ho, 16)
    t, u = (8 * a, 8 * b) if cfg["outHeight"] < cfg["outWidth"] else (8 * b, 8 * a)
    e.clear_bits(0xB000, 1)
    sip_unit1(e)
    for o in (0x0EC, 0x100, 0x114):
        e.word(o, t << 16 | u)
    e.set_bits(0x080, 0xF)
    e.set_bits(0x084, 0xF)
    e.field(0x088, 0, 4, 0xE)
    for o in (0x048, 0x04C, 0x050, 0x054):
        e.clear_bits(o, 1)
    full, half = ceil_div(2 * u, 64), ceil_div(u, 64)
    read_desc(e, 0x1E0B8, 0x104, 0xF000000, full, u, t)
    read_desc(e, 0x1E0E0, 0x104, 0xFA00000, full, u, t)
    read_desc(e, 0x1E108, 0x104, 0x10400000, half, u // 2, t)
    for at, address, on in ((0x1F290, 0xC800000, True), (0x1F2C0, 0xD200000, True),
                            (0x1F2F0, 0xDC00000, False)):
        e.field(at, 0, 1, 1 if on else 0)
        if not on:
            e.clear_bits(at + 0x0C, 1)
        e.set_bits(at + 0x28, 2)
        e.masked(at + 0x20, 0x3FFF3FFF, t << 16 | (u if on else u // 2))
        e.field(at + 0x18, 6, 24, full if on else half)
        e.word(at + 0x14, address)
    e.masked(0x19008, 0x03FF03FF, (t - 1) << 16 | (u - 1))
    e.field(0x1A000, 12, 3, 3)
    e.field(0x1B00C, 5, 3, 3)


# ---- the DMA configuration ---------------------------------------------------------------------

READ = [0x1E040, 0x1E068, 0x1E0B8, 0x1E0E0, 0x1E108]


def write_desc(ch):
    return [0x1F074, 0x1F040, 0x1F0A8, 0x1F0D8, 0x1F10C][ch] if ch < 5 else 0x1F140 + 0x30 * (ch - 5)


def lcm(a, b):
    return 0 if a == 0 and b == 0 else a * b // np.gcd(a, b)


def dsize(e, at, h, w):
    e.masked(at, 0x3FFF3FFF, (h & 0x3FFF) << 16 | (w & 0x3FFF))


def dstride(e, at, x):
    e.field(at, 6, 24, x)


def daddress(e, at, a):
    e.masked(at, 0xFFFFFFC0, a)


def program_read(e, ch, h, w, stride):
    e.set_bits(READ[ch], 1)
    dsize(e, READ[ch] + 0x1C, h, w)
    dstride(e, READ[ch] + 0x14, stride)


def program_write(e, ch, address, stride, h, w):
    d = write_desc(ch)
    e.set_bits(d, 1)
    daddress(e, d + 0x14, address)
    dstride(e, d + 0x18, stride)
    dsize(e, d + 0x20, h, w)
    e.set_bits(0x1A000, 1 << ch)


def tiled_output(e, ch):
    e.set_bits(write_desc(ch), 1)
    e.set_bits(0x1A030 if ch == 3 else 0x1A034, 1)
    e.set_bits(0x1A000, 1 << ch)


def fixed_point_output(e):
    e.field(0x1A028, 0, 16, 0)
    e.field(0x1A01C, 0, 2, 0)
    e.field(0x1A020, 24, 2, 2)
    e.field(0x1A008, 0, 2, 0)
    e.field(0x1A00C, 24, 2, 1)
    e.field(0x1A014, 0, 16, 0x1FFF)


def output_format(e, fp16):
    """The WMA format words of the general DMA configuration."""
    if not fp16:
        fixed_point_output(e)
        return
    e.field(0x1A01C, 0, 2, 3)
    e.field(0x1A020, 24, 2, 2)
    e.field(0x1A008, 0, 2, 3)
    e.field(0x1A00C, 24, 2, 2)


# Input sample width: the format code in 0x074 bits 3:1 and read channel 0's bits 15:8.
SAMPLE_CODES = {10: (1, 1), 12: (2, 4), 13: (3, 4), 14: (4, 4), 15: (5, 4)}


def sixteenths(n):
    return 16 * ceil_div(n, 16)


def dma_config(e, cfg, cam0, cam1, work):
    """The general DMA configuration, with the input format and output format the build took."""
    p = cfg["preset"]
    pack = work["pack"]
    mask = cfg["outputMask"]
    direct = cfg["swapCams"] or p in ALL_STEREO
    A, B = (cam0, cam1) if direct else (cam1, cam0)
    aw, ah, bw, bh = A["w"], A["h"], B["cw"], B["ch"]
    e.word(0x0B0, bh << 16 | bw)
    e.word(0x0C4, ah << 16 | aw)
    e.field(0x074, 0, 4, 2)
    e.masked(0x078, 0x8F, 0xD)
    e.field(0x000, 0, 2, 0)
    for o in (0x03C, 0x040, 0x044, 0x048, 0x04C, 0x050, 0x054):
        e.clear_bits(o, 1)
    if p in (22, 25, 29, 30):
        for o in (0x1B028, 0x1B02C):
            e.field(o, 1, 2, 2)
        program_read(e, 1, cam1["h"], 4 * cam1["w"], ceil_div(8 * cam1["w"], 64))
        program_read(e, 0, cam0["h"], 4 * cam0["w"], ceil_div(8 * cam0["w"], 64))
    else:
        for o in (0x1B028, 0x1B02C):
            e.clear_bits(o, 4)
        program_read(e, 0, bh, bw, ceil_div(pack["stride"], 64))
        r = aw // 2
        L = lcm(r, 64)
        n = L // r if r else 0
        program_read(e, 1, ah // n if n else 0, n * (aw // 4), L // 64)
    for o in (0x1B028, 0x1B02C):
        e.clear_bits(o, 1)
    daddress(e, READ[0] + 0x10, 0xA00000)
    daddress(e, READ[1] + 0x10, 0x1400000)
    e.field(READ[1] + 0x0C, 8, 9, 0x104)
    e.field(READ[0] + 0x0C, 16, 1, 0 if pack["unpacked"] else 1)
    output_format(e, pack["fp16"])
    code, unit = SAMPLE_CODES[pack["bits"]]
    e.field(READ[0] + 0x0C, 8, 8, unit)
    e.field(0x074, 0, 4, code << 1 | (0 if pack["second"] else 1))
    if mask & 8:
        for ch in (3, 4):
            e.set_bits(write_desc(ch), 1)
        dsize(e, write_desc(4) + 0x20, ah, aw // 4)
        dstride(e, write_desc(4) + 0x18, ceil_div(aw // 2, 64))
        bw0, bh0 = work["baseInput"]
        dsize(e, write_desc(3) + 0x20, bh0, bw0 // 4)
        dstride(e, write_desc(3) + 0x18, ceil_div(bw0 // 2, 64))
    a, g = corrected_size(cfg) if cfg["outputCropScale"] else work["scaled"]
    w2, h2 = cam0["w"] // 2, cam0["h"] // 2
    table = {8: (8, 0x1E00000, ceil_div(2 * w2, 64), h2, w2),
             9: (9, 0x5000000, ceil_div(2 * w2, 64), h2, w2),
             10: (10, 0x5A00000, ceil_div(w2, 64), h2, cam0["w"] // 4),
             1: (0, 0x2800000, ceil_div(2 * a, 64), g, a),
             2: (2, 0x4600000, ceil_div(a, 64), g, a // 2),
             0: (1, 0x3200000, ceil_div(2 * a, 64), g, a),
             5: (5, 0x3C00000, 0x3E8, 1, 8000)}
    for bit in (8, 9, 10, 1, 2, 0, 5, 3, 4):
        if mask & (1 << bit):
            if bit in (3, 4):
                tiled_output(e, bit)
            else:
                program_write(e, *table[bit])
    e.clear_bits(0x1C000, 1)
    e.set_bits(0x1A080, 0x103)
    if p in (25, 30):
        w4 = cam0["w"] // 4
        program_write(e, 12, 0xC800000, ceil_div(2 * w2, 64), h2, w2)
        program_write(e, 13, 0xD200000, ceil_div(2 * w2, 64), h2, w2)
        program_write(e, 14, 0xDC00000, ceil_div(w2, 64), h2, w4)
        e.set_bits(write_desc(14) + 0x0C, 1)
        for ch in (12, 13, 14):
            e.set_bits(write_desc(ch) + 0x28, 2)
        for o in (0x0EC, 0x100, 0x114):
            e.word(o, h2 << 16 | w2)
        for o in (0x048, 0x04C, 0x050, 0x054):
            e.clear_bits(o, 1)
        e.field(0x080, 0, 4, 0xF)
        e.field(0x084, 0, 4, 0xF)
        e.field(0x088, 0, 4, 0xE)
        for ch, address, stride, w in ((2, 0xF000000, ceil_div(2 * w2, 64), w2),
                                       (3, 0xFA00000, ceil_div(2 * w2, 64), w2),
                                       (4, 0x10400000, ceil_div(w2, 64), w4)):
            program_read(e, ch, h2, w, stride)
            daddress(e, READ[ch] + 0x10, address)
            e.field(READ[ch] + 0x0C, 8, 9, 0x104)
        e.set_bits(0x1B00C, 1 << 5)
    if p in (12, 13):
        pw, ph = sixteenths(aw), sixteenths(ah)
        e.word(0x0C4, ph << 16 | pw)
        e.masked(0x078, 0x8F, 0x8D)
        dsize(e, READ[1] + 0x1C, ph // 16, 4 * pw)
        dstride(e, READ[1] + 0x14, pw // 8)
        e.set_bits(write_desc(3), 1)
        sc = work["shiftScale"]
        sw, sh = ceil8(sc * bw), ceil8(sc * bh)
        ee = sw // 2
        L = lcm(ee, 64)
        n = L // ee if ee else 0
        lines = int(np.ceil(np.float32(sh) / np.float32(n))) if n else 0
        dsize(e, write_desc(3) + 0x20, lines, n * (sw // 4))
        dstride(e, write_desc(3) + 0x18, L // 64)
        e.set_bits(0x1A030, 1)
        e.clear_bits(0x1A034, 1)
        e.clear_bits(0x1A000, 1 << 4)
    elif p in (22, 25):
        if p == 25:
            for o in (0x10000, 0x16000, 0x19000, 0x1B038, 0xB800, 0x1B048):
                e.clear_bits(o, 1)
        e.word(0x0B0, cam0["h"] << 16 | cam0["w"])
        e.word(0x0C4, cam1["h"] << 16 | cam1["w"])
        for o in (0x074, 0x078):
            e.masked(o, 0x8F, 0x8D)
        e.field(0x1A02C, 0, 2, 2)
        e.clear_bits(0x1A000, 0x18)
        for o in (0x1A084, 0x1A088):
            e.clear_bits(o, 0x73F)
        e.masked(0x1A080, 0x73F, 0x720)
        q = ceil_div(cam0["h"], 16)
        e.clear_bits(write_desc(1), 1)
        d = write_desc(0)
        e.set_bits(d, 1)
        daddress(e, d + 0x14, 0x5000000)
        dstride(e, d + 0x18, 2 * q)
        dsize(e, d + 0x20, cam0["w"] // 16, (q % 256) << 6)
        e.set_bits(d + 0x28, 1)
        e.clear_bits(write_desc(2), 1)
    elif p in (29, 30):
        e.word(0x0C4, cam1["ch"] << 16 | cam1["cw"])
        e.word(0x0B0, cam0["ch"] << 16 | cam0["cw"])
        for o in (0x074, 0x078):
            e.masked(o, 0x8F, 3)
        t = int(np.ceil(1.25 * max(cam0["cw"], cam1["cw"]) / 64))
        for ch, cam in ((0, cam0), (1, cam1)):
            program_read(e, ch, cam["ch"], cam["cw"], t)
            e.field(READ[ch] + 0x0C, 8, 9, 1)
        for o in (0x1A084, 0x1A088):
            e.clear_bits(o, 0x73F)
        e.masked(0x1A080, 0x73F, 0x720)
        e.masked(0x1A000, 0x73F, 0x727)
        e.field(0x1A02C, 0, 2, 2)
        for ch in (1, 3, 4):
            e.clear_bits(write_desc(ch), 1)
        if p == 30:
            e.clear_bits(write_desc(0), 1)
        e.set_bits(0x1A0B0, 2)
        for o in (0x0D8, 0x0EC, 0x100, 0x114, 0x128, 0x13C, 0x160):
            e.word(o, 0)
        d0, d2 = write_desc(0), write_desc(2)
        for d in (d0, d2):
            e.word(d + 4, int(e.value[(d + 4) // 4]) & 0xFF80FF80)
        e.clear_bits(d0, 1 << 27)
        e.clear_bits(d0 + 0x30, 3)
        e.set_bits(d2, 1)
        e.clear_bits(d2, 1 << 27)
        e.clear_bits(d2 + 0x2C, 3)
    elif p == 11:
        front_overrides(e, cfg, pack)
    else:
        e.clear_bits(0x1A080, 1 << 4)


def front_overrides(e, cfg, pack):
    wc, hc = cfg["outWidth"], cfg["outHeight"]
    u = 0x2000
    e.masked(u + 0x008, 0xFFFFFF, (wc - 1) << 12 | (hc - 1))
    e.masked(u + 0x004, 0x3FFFFF, (wc - 1) << 11 | (hc - 1))
    e.masked(u + 0x01C, 0x3FFFFF, (wc - 1) << 11)
    e.masked(u, 0xE0000001, 1 << 29)
    e.masked(0x1000, 0xE0000001, 2 << 29 | 1)
    phase_step(e, u, -90863.922705314 / 2 ** 17, 1)
    weights(e, u, STEREO)
    e.word(0x0C4, wc << 16 | hc)
    e.word(READ[0] + 0x0C, 0)
    e.word(0x0B0, 0)
    e.set_bits(0x1800, 1 << 17 | 1 << 12)
    e.clear_bits(0x90A4, 1 << 28)
    e.masked(0x2800, 1 << 17 | 1 << 12, 1 << 12)
    e.masked(0x1B028, 5, 4)
    e.masked(0x1B02C, 5, 1)
    e.clear_bits(0x03C, 1)
    e.clear_bits(0x040, 1)
    e.clear_bits(READ[0], 1)
    e.word(READ[0] + 0x14, 0)
    e.word(READ[0] + 0x1C, 0)
    e.set_bits(READ[1], 1)
    if pack["unpacked"] and pack["bits"] == 10:
        e.field(READ[1] + 0x0C, 8, 9, 1)
        e.field(0x078, 0, 4, 3)
        dstride(e, READ[1] + 0x14, ceil_div(pack["stride"], 64))
    else:
        e.field(READ[1] + 0x0C, 8, 9, 0x104)
        e.field(0x078, 0, 4, 0xF)
        dstride(e, READ[1] + 0x14, ceil_div(2 * hc, 64))
    dsize(e, READ[1] + 0x1C, wc, hc)
    e.clear_bits(0x078, 1 << 7)
    pw, ph = sixteenths(wc), sixteenths(hc)
    d = write_desc(4)
    e.set_bits(d, 1)
    dsize(e, d + 0x20, ph // 16, 4 * pw)
    e.set_bits(d + 0x28, 1)
    daddress(e, d + 0x14, 0x1E00000)
    dstride(e, d + 0x18, pw // 8)
    e.clear_bits(0x1A030, 1)
    e.set_bits(0x1A034, 1)
    for o in (0x1A000, 0x1A080):
        e.masked(o, 0x73F, 0x10)
    for o in (0x1A084, 0x1A088):
        e.clear_bits(o, 0x73F)


def rear_dma(e, cfg, work):
    mask = cfg["outputMask"]
    for o in (0x03C, 0x040, 0x044, 0x048, 0x04C, 0x050, 0x054):
        e.clear_bits(o, 1)
    e.field(0x000, 0, 2, 0)
    daddress(e, READ[0] + 0x10, 0xA00000)
    daddress(e, READ[1] + 0x10, 0x1400000)
    if work["pack"]["fp16"]:
        e.field(0x1A01C, 0, 2, 3)
        e.field(0x1A020, 24, 2, 0)
        e.field(0x1A028, 0, 16, 0xFFFF)
        e.field(0x1A008, 0, 2, 3)
        e.field(0x1A00C, 24, 2, 1)
        e.field(0x1A014, 0, 16, 0xFFFF)
    else:
        fixed_point_output(e)
    word = lambda o: int(e.value[o // 4])
    if mask & 8:
        for ch, size in ((3, word(0x0B0)), (4, word(0x0C4))):
            w, h = (size & 0xFFFF) // 2, (size >> 16) // 2
            e.set_bits(write_desc(ch), 1)
            dsize(e, write_desc(ch) + 0x20, h, w)
            dstride(e, write_desc(ch) + 0x18, ceil_div(w, 64))
    rw, rh = (word(0x90B8) & 0x3FF) + 1, (word(0x90B8) >> 16 & 0x3FF) + 1
    gw, gh = (word(0x19008) & 0x3FF) + 1, (word(0x19008) >> 16 & 0x3FF) + 1
    for bit, ch, address, w, h, half in ((8, 8, 0x1E00000, rw, rh, False),
                                         (9, 9, 0x5000000, rw, rh, False),
                                         (10, 10, 0x5A00000, rw, rh, True),
                                         (1, 0, 0x2800000, gw, gh, False),
                                         (0, 1, 0x3200000, gw, gh, False),
                                         (2, 2, 0x4600000, gw, gh, True)):
        if mask & (1 << bit):
            program_write(e, ch, address, ceil_div(w if half else 2 * w, 64), h,
                          w // 2 if half else w)
    if mask & (1 << 5):
        program_write(e, 5, 0x3C00000, 0x3E8, 1, 8000)
    for ch in (3, 4):
        if mask & (1 << ch):
            tiled_output(e, ch)
    e.clear_bits(0x1C000, 1)
    e.set_bits(0x1A080, 0x103)


KD = [[9, 4, 2, 4, 9], [4, -5, -10, -5, 4], [2, -10, -16, -10, 2], [4, -5, -10, -5, 4],
      [9, 4, 2, 4, 9]]
KS = [[146, 67, 26, 67, 146], [67, -85, -159, -85, 67], [26, -159, -248, -159, 26],
      [67, -85, -159, -85, 67], [146, 67, 26, 67, 146]]
KB = [[16] * 5] * 5
N0 = [[96, -8, -62, -8, 96], [96, -56, -132, -56, 96], [96, -72, -160, -72, 96],
      [96, -56, -132, -56, 96], [96, -8, -62, -8, 96]]
N1 = [[96, 68, 0, -68, -96], [68, 48, 0, -48, -68], [0, 0, 0, 0, 0], [-68, -48, 0, 48, 68],
      [-96, -68, 0, 68, 96]]
N2 = [[96, 96, 96, 96, 96], [-8, -56, -72, -56, -8], [-62, -132, -160, -132, -62],
      [-8, -56, -72, -56, -8], [96, 96, 96, 96, 96]]
N3 = [[192, 192, 160, 68, 0], [192, 192, 112, 0, -68], [160, 112, 0, -112, -160],
      [68, 0, -112, -192, -192], [0, -68, -160, -192, -192]]
N4 = [[0, 68, 160, 192, 192], [-68, 0, 112, 192, 192], [-160, -112, 0, 112, 160],
      [-192, -192, -112, 0, 68], [-192, -192, -160, -68, 0]]


def extracted_preset(e, cfg):
    p = cfg["preset"]
    if p not in ALL_STEREO:
        for unit in (0x1000, 0x2000):
            kernel_bank(e, unit, [N0, N1, N2, N3, N4])
        e.set_bits(0x90F8, 1 << 8)
        e.set_bits(0x90FC, 1 << 9)
        return
    kern = [KD, KD, KD, KB, KB] if p in (21, 22, 24, 25, 29, 30) else [KD, KS, KS, KB, KB]
    a = p in (21, 29)
    w34 = {21: (0x0A09, 0x0E), 22: (0x029A, 0x0E), 24: (0x029A, 0x0E), 25: (0x029A, 0x0E),
           29: (0x0A09, 0x0E), 30: (0x029A, 0x0E)}.get(p, (0x03B7, 0x13))
    for unit in (0x1000, 0x2000):
        kernel_bank(e, unit, kern)
        back = unit + 0x800
        e.field(back + 0x024, 16, 16, 0x0101)
        e.masked(back + 0x030, 0x71, 0x71 if a else 0)
        hi, lo = w34 if unit == 0x1000 else ((0x0A09, 0x0E) if a else (0x029A, 0x0E))
        e.masked(back + 0x034, 0xFFFF00FF, hi << 16 | lo)
        for o, (h, l) in ((0x038, (0x7BAA, 0x7980) if a else (0x77A4, 0x7376)),
                          (0x03C, (0x7FFF, 0x7FBB) if a else (0x7FFF, 0x7BD2)),
                          (0x040, (0x0455, 0x0044) if a else (0x085B, 0x042D))):
            e.masked(back + o, 0x7FFF7FFF, h << 16 | l)
        e.field(back + 0x044, 0, 15, 1663 if a else 3209)
        e.word(back + 0x048, 0x32E41B00)
        e.field(back + 0x04C, 0, 2, 0)
    bits0 = 1 << 17 | 1 << 12 if p in (22, 25) else 0
    e.masked(0x1800, 0xFFF3BF00, 0xFFF00000 | bits0)
    e.masked(0x2800, 0xFFF3BF00, 0xFFF00000 | (0 if a else 1 << 17))
    if cfg["cropMode"]:
        e.field(0x1800, 0, 3, 4)
        e.field(0x2800, 0, 3, 4)
    if p in (29, 30):
        e.masked(0x1800, 1 << 17 | 1 << 12, 1 << 12)
        if p == 30:
            e.clear_bits(0x2800, 1 << 17 | 1 << 12)


def gms_config(e, cfg, cam0):
    p = cfg["preset"]
    e.masked(0x15000, 0x171F1F3F, 63 | cfg["gmsParamB"] << 8 | cfg["gmsParamC"] << 16 | 1 << 26)
    e.field(0x15004, 0, 14, 1)
    e.masked(0x15008, 0x7FF, cfg["gmsParamA"])
    e.field(0x1500C, 5, 2, 2)
    e.field(0x1501C, 0, 10, 1)
    e.set_bits(0x15040, 0x1F)
    if p in (13, 22, 25, 29, 30):
        a, b = int(cam0["w"] / 2 - 5), int(cam0["h"] / 2 - 5)
        for o, v in ((0x15020, a), (0x15024, b), (0x15028, a), (0x1502C, b)):
            e.word(o, 5 | v << 16)
    else:
        w = cfg["gmsWindow"]
        for i in range(4):
            e.word(0x15020 + 4 * i, w[2 * i] | w[2 * i + 1] << 16)


def dr_config(e, cfg):
    p = cfg["preset"]
    if p in (21, 24, 29, 30):
        e.masked(0x1800, 0xFFF00007, 0xFFF00004)
        e.field(0x2800, 0, 3, 4)
        e.field(0x1824, 0, 16, 11)
        e.field(0x2824, 0, 16, 11)
    elif p not in ALL_STEREO:
        e.masked(0x1800, 0xFFF00007, 0xFFF00003)
        e.field(0x2800, 0, 3, 3)


def expected(reset, cal, cfg, image, work):
    e = Expect(reset)
    block_rules_of_reset(e)
    p = cfg["preset"]
    if p == 20:
        split_pd(e)
        return e
    lorp(e)
    rear_portrait(e, cfg)
    if p in (14, 15):
        rear_dma(e, cfg, work)
    elif p == 11:
        cam0, cam1, _ = cameras(cal, cfg)
        extracted_preset(e, cfg)
        dma_config(e, cfg, cam0, cam1, work)
    if p in (21, 24):
        extracted_preset(e, cfg)
        dr_config(e, cfg)
        first_pass(e, cal, cfg)
    elif p == 23:
        third_pass(e, cfg)
    elif p in (26, 31):
        third_pass_ctm(e, cfg)
    if p in GENERAL:
        # The RGS-RFV blocks and the S2D words are the producers' own, judged on their own
        # cameras elsewhere; here only the register update's bits of them are.
        for o in (0x17000, 0x19000, 0x1B038):
            e.mask[o // 4] = 0
        cam0, cam1 = base_config(e, cal, cfg)
        extracted_preset(e, cfg)
        dr_config(e, cfg)
        # The DSC, DXC and prediction blocks and the RG block's search words are judged on
        # cameras of their own elsewhere.
        for o in (list(range(0x10000, 0x13030, 4)) + list(range(0x16000, 0x16080, 4)) +
                  list(range(0xA000, 0xA500, 4)) + [0x900C, 0x90CC, 0x90D0, 0x90D4, 0x90D8,
                                                    0x90DC]):
            e.mask[o // 4] = 0
        for o, bits in ((0x911C, 3 << 27), (0x90A0, 1 << 19)):
            e.mask[o // 4] = int(e.mask[o // 4]) & ~bits & 0xFFFFFFFF
        gms_config(e, cfg, cam0)
        rg_config(e, cal, cfg, cam0, cam1)
        if p in (25, 30):
            sip_config(e)
        dma_config(e, cfg, cam0, cam1, work)
        update_bits(e, cfg, cam0, cam1, image)
        psb(e, cfg)
    return e


# ---- two-camera geometry ----------------------------------------------------------------------

def intrinsics(c):
    s = c["pixelScale"]
    return np.array([[c["f"] / s, 0, c["cx"] / s], [0, c["f"] / s, c["cy"] / s], [0, 0, 1]])


def judge_geometry(g, failures):
    a, b = g["a"], g["b"]
    Ra, Rb = np.array(a["R"]).reshape(3, 3), np.array(b["R"]).reshape(3, 3)
    Ta, Tb = np.array(a["T"]), np.array(b["T"])
    n, d = np.array(g["n"]), g["d"]
    Ka, Kb = intrinsics(a), intrinsics(b)
    M = (d - n @ Ta) * np.eye(3) + np.outer(Ta - Tb, n)
    H = Kb @ Rb.T @ M @ Ra @ np.linalg.inv(Ka)
    H /= H[2, 2]
    if not np.allclose(np.array(g["H"]).reshape(3, 3), H, rtol=1e-9, atol=1e-12):
        failures.append("homography")
    # Points on the plane, seen by both cameras: the epipolar constraint and the transfer.
    rng = np.random.default_rng(7)
    F = np.array(g["F"]).reshape(3, 3)
    for _ in range(20):
        xa = np.array([rng.uniform(0, 500), rng.uniform(0, 600), 1.0])
        ray = Ra @ (np.linalg.inv(Ka) @ xa)
        lam = (d - n @ Ta) / (n @ ray)
        X = Ta + lam * ray
        xb = Kb @ (Rb.T @ (X - Tb))
        xb /= xb[2]
        if abs(xb @ F @ xa) > 1e-9 * np.linalg.norm(F) * 1e3:
            failures.append("epipolar constraint")
            break
        hb = H @ xa
        if not np.allclose(hb[:2] / hb[2], xb[:2], atol=1e-6):
            failures.append("plane transfer")
            break
    # Points on one plane fit any [v]x H, so the matrix is also judged off the plane: against the
    # pair's own Kb^-T [t]x R Ka^-1 (up to scale), and on points at many depths, by how far each
    # lies from its epipolar line in B, in pixels.
    R = Rb.T @ Ra
    t = Rb.T @ (Ta - Tb)
    cross = np.array([[0, -t[2], t[1]], [t[2], 0, -t[0]], [-t[1], t[0], 0]])
    expected = np.linalg.inv(Kb).T @ cross @ R @ np.linalg.inv(Ka)
    scale = np.sum(F * expected) / np.sum(expected * expected)
    if not np.allclose(F, scale * expected, rtol=1e-9, atol=1e-12 * np.linalg.norm(F)):
        failures.append("fundamental matrix")
    for _ in range(50):
        xa = np.array([rng.uniform(0, 500), rng.uniform(0, 600), 1.0])
        X = Ta + rng.uniform(50, 5000) * (Ra @ (np.linalg.inv(Ka) @ xa))
        xb = Kb @ (Rb.T @ (X - Tb))
        xb /= xb[2]
        line = F @ xa
        if abs(xb @ line) > 1e-6 * np.hypot(line[0], line[1]):
            failures.append("epipolar constraint off the plane")
            break


def main():
    spec = json.load(open(sys.argv[1]))
    reset = reset_image()
    if int(np.count_nonzero(reset)) != 701:
        print("the judge's own reset state holds", np.count_nonzero(reset), "words")
        return 1
    cal = read_calibration(spec["calibration"]) if "calibration" in spec else None
    failures = []
    for build in spec.get("builds", []):
        cfg = build["config"]
        if build["rc"] != 0:
            failures.append(f"preset {cfg['preset']}: build answered {build['rc']}")
            continue
        image = np.frombuffer(open(build["image"], "rb").read(), dtype="<u4").astype(np.uint64)
        own = read_calibration(build["calibration"]) if "calibration" in build else cal
        e = expected(reset, own, cfg, image, build["work"])
        bad = np.nonzero((image ^ e.value) & e.mask)[0]
        for w in bad[:5]:
            failures.append(f"preset {cfg['preset']}: 0x{w * 4:05X} = 0x{int(image[w]):08X}, "
                            f"expected 0x{int(e.value[w]):08X} under 0x{int(e.mask[w]):08X}")
        if cfg["preset"] == 0:
            print("words judged in preset 0:", int(np.count_nonzero(e.mask)))
    for frame in spec.get("splitPdFrames", []):
        load = lambda key: np.frombuffer(open(frame[key], "rb").read(),
                                         dtype="<u4").astype(np.uint64)
        before, after = load("before"), load("after")
        e = split_pd_frame(before, *frame["args"])
        for w in np.nonzero((after ^ e.value) & e.mask)[0][:5]:
            failures.append(f"split-PD frame {frame['args']}: 0x{w * 4:05X} = "
                            f"0x{int(after[w]):08X}, expected 0x{int(e.value[w]):08X}")
    if "geometry" in spec:
        judge_geometry(spec["geometry"], failures)
    for f in failures:
        print(f)
    if not failures:
        print("all judged")
    return 0


if __name__ == "__main__":
    sys.exit(main())
