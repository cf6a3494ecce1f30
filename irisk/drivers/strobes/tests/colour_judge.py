#!/usr/bin/python3
"""Judges the LM3566 and LM3567 drivers' colour and luminance model against a model of its own.

The test writes, for each call it made on a freshly built LM3566 or LM3567 driver (built-in
tables, dual LEDs), the arguments and what the driver answered. Here the same model is computed again from the
built-in tables, written out below, with integer arithmetic where the driver is integer, single
precision for the warm floors that it keeps as floats, and exact fractions for the mix. Prints "all judged" when every
answer agrees.
"""
import json
import math
import struct
import sys
from fractions import Fraction as F

# (K, flash selection, flash cool, flash warm, torch selection, torch cool, torch warm)
COLOUR_3566 = [
    (2500, 15139, 16, 64, 16176, 12, 22),
    (2550, 15635, 21, 59, 16098, 13, 22),
    (2600, 15740, 23, 57, 16020, 13, 21),
    (2650, 15833, 24, 56, 15942, 14, 20),
    (2700, 15885, 26, 54, 15864, 15, 20),
    (2750, 15933, 28, 52, 15786, 15, 19),
    (2800, 15944, 30, 50, 15651, 16, 18),
    (2850, 15955, 32, 48, 15480, 16, 18),
    (2900, 15932, 34, 46, 15310, 17, 17),
    (2950, 15905, 36, 44, 15140, 18, 16),
    (3000, 15849, 38, 42, 14969, 19, 16),
    (3050, 15786, 40, 40, 14799, 19, 15),
    (3100, 15698, 42, 38, 14606, 20, 14),
    (3150, 15606, 44, 36, 14374, 21, 14),
    (3200, 15495, 46, 34, 14142, 21, 13),
    (3250, 15384, 48, 32, 13910, 22, 12),
    (3300, 15265, 49, 31, 13677, 22, 12),
    (3350, 15144, 51, 29, 13445, 23, 11),
    (3400, 15007, 53, 27, 13213, 24, 11),
    (3450, 14855, 55, 25, 12939, 24, 10),
    (3500, 14697, 56, 24, 12664, 25, 9),
    (3550, 14518, 58, 22, 12389, 25, 9),
    (3600, 14339, 60, 20, 12114, 26, 8),
    (3650, 14136, 61, 19, 11839, 27, 8),
    (3700, 13928, 63, 17, 11564, 27, 7),
    (3750, 13735, 64, 16, 11293, 28, 7),
    (3800, 13561, 66, 14, 11025, 28, 6),
    (3850, 13386, 67, 13, 10756, 29, 5),
    (3900, 13211, 68, 12, 10488, 29, 5),
    (3950, 13008, 69, 11, 10219, 30, 4),
    (4000, 12804, 70, 10, 9950, 31, 4),
    (4050, 12601, 71, 9, 9682, 31, 3),
    (4100, 12391, 72, 8, 9413, 32, 3),
    (4150, 12171, 73, 7, 9144, 32, 2),
    (4200, 11950, 74, 6, 8876, 33, 2),
    (4250, 11729, 75, 5, 8607, 33, 1),
    (4300, 11514, 76, 4, 8339, 34, 0),
    (4350, 11310, 77, 3, 8123, 34, 0),
    (4400, 11106, 78, 2, 8123, 34, 0),
    (4450, 10902, 78, 2, 8123, 34, 0),
    (4500, 10698, 79, 1, 8123, 34, 0),
    (4550, 10494, 80, 0, 8123, 34, 0),
    (4600, 10413, 80, 0, 8123, 34, 0),
    (4650, 10413, 80, 0, 8123, 34, 0),
    (4700, 10413, 80, 0, 8123, 34, 0),
    (4750, 10413, 80, 0, 8123, 34, 0),
    (4800, 10413, 80, 0, 8123, 34, 0),
    (4850, 10413, 80, 0, 8123, 34, 0),
    (4900, 10413, 80, 0, 8123, 34, 0),
    (4950, 10413, 80, 0, 8123, 34, 0),
    (5000, 10413, 80, 0, 8123, 34, 0),
    (5050, 10413, 80, 0, 8123, 34, 0),
    (5100, 10413, 80, 0, 8123, 34, 0),
    (5150, 10413, 80, 0, 8123, 34, 0),
    (5200, 10413, 80, 0, 8123, 34, 0),
    (5250, 10413, 80, 0, 8123, 34, 0),
    (5300, 10413, 80, 0, 8123, 34, 0),
    (5350, 10413, 80, 0, 8123, 34, 0),
    (5400, 10413, 80, 0, 8123, 34, 0),
    (5450, 10413, 80, 0, 8123, 34, 0),
    (5500, 10413, 80, 0, 8123, 34, 0),
]

# (current, cool, warm), per mille
LUMA_3566 = [
    (0, 0, 0),
    (25, 49, 55),
    (50, 95, 108),
    (75, 138, 158),
    (100, 177, 204),
    (125, 213, 248),
    (150, 245, 289),
    (175, 276, 328),
    (200, 307, 364),
    (225, 338, 400),
    (250, 370, 434),
    (275, 401, 467),
    (300, 432, 499),
    (325, 462, 530),
    (350, 492, 560),
    (375, 521, 589),
    (400, 549, 616),
    (425, 576, 643),
    (450, 602, 668),
    (475, 628, 693),
    (500, 652, 717),
    (525, 677, 740),
    (550, 700, 762),
    (575, 722, 782),
    (600, 744, 802),
    (625, 764, 820),
    (650, 785, 838),
    (675, 804, 855),
    (700, 823, 872),
    (725, 841, 887),
    (750, 858, 902),
    (775, 875, 915),
    (800, 891, 928),
    (825, 907, 939),
    (850, 922, 950),
    (875, 936, 960),
    (900, 950, 969),
    (925, 963, 978),
    (950, 976, 987),
    (975, 988, 994),
    (1000, 1000, 1000),
]


COLOUR_3567 = [
    (2500, 12837, 0, 159, 15196, 0, 34),
    (2550, 12837, 0, 159, 15196, 0, 34),
    (2600, 12837, 0, 159, 15363, 1, 34),
    (2650, 12837, 0, 159, 15817, 1, 33),
    (2700, 13062, 2, 158, 16270, 2, 33),
    (2750, 13466, 4, 155, 16724, 3, 32),
    (2800, 13871, 7, 152, 17177, 3, 31),
    (2850, 14276, 10, 149, 17630, 4, 31),
    (2900, 14603, 13, 146, 17943, 5, 30),
    (2950, 14929, 17, 142, 18257, 6, 29),
    (3000, 15254, 20, 139, 18571, 6, 28),
    (3050, 15509, 24, 135, 18885, 7, 28),
    (3100, 15765, 27, 132, 19199, 8, 27),
    (3150, 16004, 31, 128, 19422, 9, 26),
    (3200, 16202, 35, 124, 19641, 9, 25),
    (3250, 16400, 39, 120, 19859, 10, 25),
    (3300, 16570, 43, 116, 20078, 11, 24),
    (3350, 16732, 47, 112, 20297, 11, 23),
    (3400, 16887, 51, 108, 20467, 12, 22),
    (3450, 17015, 55, 104, 20614, 13, 22),
    (3500, 17142, 59, 100, 20761, 14, 21),
    (3550, 17252, 63, 96, 20907, 15, 20),
    (3600, 17353, 67, 92, 21054, 15, 19),
    (3650, 17449, 71, 88, 21184, 16, 19),
    (3700, 17532, 75, 84, 21278, 17, 18),
    (3750, 17614, 79, 80, 21372, 18, 17),
    (3800, 17677, 82, 77, 21466, 18, 16),
    (3850, 17730, 86, 73, 21560, 19, 16),
    (3900, 17783, 90, 69, 21654, 20, 15),
    (3950, 17821, 93, 66, 21711, 20, 14),
    (4000, 17858, 97, 62, 21762, 21, 14),
    (4050, 17893, 100, 59, 21813, 21, 13),
    (4100, 17911, 103, 56, 21865, 22, 13),
    (4150, 17929, 106, 53, 21916, 23, 12),
    (4200, 17947, 110, 49, 21967, 23, 11),
    (4250, 17952, 112, 47, 22011, 24, 11),
    (4300, 17955, 115, 44, 22026, 24, 10),
    (4350, 17957, 118, 41, 22040, 25, 10),
    (4400, 17955, 121, 38, 22055, 26, 9),
    (4450, 17942, 123, 36, 22070, 26, 8),
    (4500, 17928, 126, 33, 22084, 27, 8),
    (4550, 17914, 128, 31, 22099, 27, 7),
    (4600, 17896, 131, 28, 22108, 28, 7),
    (4650, 17867, 133, 26, 22088, 28, 6),
    (4700, 17838, 135, 24, 22068, 29, 6),
    (4750, 17809, 137, 22, 22049, 29, 5),
    (4800, 17781, 139, 20, 22029, 30, 5),
    (4850, 17741, 141, 18, 22009, 30, 4),
    (4900, 17690, 142, 17, 21989, 31, 4),
    (4950, 17639, 144, 15, 21970, 31, 4),
    (5000, 17587, 145, 14, 21950, 32, 3),
    (5050, 17536, 146, 13, 21930, 32, 3),
    (5100, 17484, 148, 11, 21911, 32, 2),
    (5150, 17433, 149, 10, 21891, 33, 2),
    (5200, 17382, 151, 8, 21871, 33, 1),
    (5250, 17330, 152, 7, 21851, 34, 1),
    (5300, 17279, 154, 5, 21832, 34, 1),
    (5350, 17228, 155, 4, 21820, 34, 0),
    (5400, 17176, 157, 2, 21820, 34, 0),
    (5450, 17125, 158, 1, 21820, 34, 0),
    (5500, 17086, 159, 0, 21820, 34, 0),
]

# Its rows start at 25 per mille; below them the light runs straight down to (0, 0, 0).
LUMA_3567 = [
    (25, 35, 37),
    (50, 69, 73),
    (75, 103, 108),
    (100, 136, 142),
    (125, 168, 176),
    (150, 200, 208),
    (175, 230, 239),
    (200, 260, 270),
    (225, 290, 299),
    (250, 319, 328),
    (275, 347, 356),
    (300, 374, 384),
    (325, 401, 411),
    (350, 427, 437),
    (375, 452, 462),
    (400, 477, 487),
    (425, 502, 512),
    (450, 527, 537),
    (475, 552, 562),
    (500, 577, 586),
    (525, 601, 611),
    (550, 625, 634),
    (575, 648, 658),
    (600, 671, 680),
    (625, 693, 702),
    (650, 715, 724),
    (675, 736, 745),
    (700, 758, 766),
    (725, 779, 787),
    (750, 799, 807),
    (775, 820, 826),
    (800, 840, 845),
    (825, 860, 864),
    (850, 880, 884),
    (875, 900, 903),
    (900, 920, 922),
    (925, 940, 942),
    (950, 960, 961),
    (975, 980, 981),
    (1000, 1000, 1000),
]

CCT_MIN, CCT_MAX = 3500, 5000


class Chip:
    def __init__(self, number):
        self.number = number
        if number == 3566:
            self.colour, self.luma, self.warm_scale = COLOUR_3566, LUMA_3566, 523
            self.flash = (11.725, 10.9)
            self.torch = (1.4, 0.977)
            self.mask, self.floor_cap = 0x7F, 0.35
            self.main_flash_max = 0xF302  # 16.16 A
        else:
            self.colour, self.luma, self.warm_scale = COLOUR_3567, LUMA_3567, 832
            self.flash = (7.8, 7.325)
            self.torch = (1.41, 0.525)
            self.mask, self.floor_cap = 0xFF, 0.1
            self.main_flash_max = 0x28000
        self.main_flash_percent = 0x10000
        self.preflash_max = 100 << 16  # the LM3567's, which its colour mode 2 reads


CHIP = Chip(3566)


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def cdiv(a, b):
    """Integer division toward zero, 0 for a divisor of 0."""
    if b == 0:
        return 0
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def cool_of(pair):
    return pair >> 8 & CHIP.mask


def warm_of(pair):
    return pair & CHIP.mask


def milliamps(code, flash):
    step, offset = CHIP.flash if flash else CHIP.torch
    return math.trunc(code * step + offset + 0.5)


def code_of(ma, flash):
    step, offset = CHIP.flash if flash else CHIP.torch
    return math.trunc(max(ma - offset, 0) / step + 0.5)


def lm3567_torch_code(ma):
    """An output is rated for 180 mA in torch mode: nothing above that code."""
    if ma > 180:
        return 127
    return math.trunc((ma - 0.525) / 1.41 + 0.5) if ma >= 0.525 else 0


def lm3567_flash_code(ma):
    if ma > 2000:
        return 0xFF
    return math.trunc((ma - 7.325) / 7.8 + 0.5) if ma >= 7.325 else 0


def flash_pair(r):
    return r[2] << 8 | r[3]


def torch_pair(r):
    return r[5] << 8 | r[6]


def warm_fraction(pair, flash, led_type=1):
    """The LM3566's warm LED counts only for a dual-LED type; the LM3567's always."""
    c = float(milliamps(cool_of(pair), flash))
    w = float(milliamps(warm_of(pair), flash)) if led_type != 0 or CHIP.number == 3567 else 0.0
    return f32(w / f32(w + c))


class Model:
    def __init__(self):
        self.records = CHIP.colour
        n = len(CHIP.colour)
        self.step = CHIP.colour[1][0] - CHIP.colour[0][0]
        self.ranges = {}
        self.reference = {}
        for flash in (True, False):
            pair = flash_pair if flash else torch_pair
            first = next((i for i, r in enumerate(CHIP.colour) if pair(r) and r[0] >= CCT_MIN), n)
            first = min(first, n - 1)
            last = next((i for i in range(n - 1, -1, -1)
                         if pair(CHIP.colour[i]) and CHIP.colour[i][0] <= CCT_MAX), 0)
            self.ranges[flash] = (first, last)
            self.reference[flash] = next((pair(CHIP.colour[i]) for i in range(n - 1, -1, -1)
                                          if pair(CHIP.colour[i])), 0)
        self.full_scale = milliamps(cool_of(self.reference[True]), True)

        def pick(flash):
            first, last = self.ranges[flash]
            end = last - 1 if last > first else first
            sel = 1 if flash else 4
            best, nearest = first, None
            for i in range(first, end + 1):
                d = abs(CHIP.colour[i][sel] / 1000.0 - 19.0)
                if nearest is None or d < nearest:
                    best, nearest = i, d
            return best

        # The built-in tables are loaded as the driver is made, before it learns that its LEDs
        # are a pair: the floors are taken with the single-LED type.
        flash_pick = pick(True)
        first, last = self.ranges[False]
        torch_pick = pick(False) if last > first else flash_pick
        self.floor = {
            True: min(warm_fraction(flash_pair(CHIP.colour[flash_pick]), True, 0), f32(CHIP.floor_cap)),
            False: min(warm_fraction(torch_pair(CHIP.colour[torch_pick]), False, 0), f32(CHIP.floor_cap)),
        }
        self.mode = 0
        self.mode_pairs = (0, 0)
        self.cpre = self.reference[False]

    @staticmethod
    def level_weight(level):
        points = [(0, F(1)), (1, F(1, 2)), (2, F(1, 4)), (5, F(0))]
        seg = 0 if level == 0 else 1 if level == 1 else 2
        (x0, y0), (x1, y1) = points[seg], points[seg + 1]
        along = min(max(F(level - x0, x1 - x0), F(0)), F(1))
        return y0 + (y1 - y0) * along

    def map_one(self, cct, level, flash):
        """Exact arithmetic from the floors on: only the floors are kept in single precision."""
        pair = flash_pair if flash else torch_pair
        index = cdiv(cct - CHIP.colour[0][0] + self.step // 2, self.step)
        first, last = self.ranges[flash]
        selected = min(max(index, first), last)
        codes = pair(CHIP.colour[selected])

        def fraction(p):
            c = milliamps(cool_of(p), flash)
            w = milliamps(warm_of(p), flash)
            return F(w, w + c)

        total = milliamps(cool_of(codes), flash) + milliamps(warm_of(codes), flash)
        e = self.level_weight(level)
        w = max(F(self.floor[flash]) * e + fraction(codes) * (1 - e), fraction(pair(CHIP.colour[last])))
        warm = math.floor(w * total + F(1, 2))
        cool = total - min(warm, total)
        return code_of(warm, flash) | code_of(cool, flash) << 8

    def set_cct(self, cct, level):
        if self.mode in (1, 2, 3):
            return self.mode_pairs
        return self.map_one(cct, level, False), self.map_one(cct, level, True)

    def set_color_mode(self, mode, value):
        self.mode = mode
        if mode == 1:
            index = cdiv(value - CHIP.colour[0][0] + self.step // 2, self.step)
            r = CHIP.colour[min(max(index, 0), len(CHIP.colour) - 1)]
            self.mode_pairs = (torch_pair(r), flash_pair(r))
        elif mode == 2:
            v = min(value, 100)
            if CHIP.number == 3566:

                def pair(full):
                    return (math.trunc((100 - v) * full / 100) << 8) | math.trunc(v * full / 100)

                self.mode_pairs = (pair(127.65928571428572), pair(93.38699360341151))
            else:
                def ma(maximum, share):
                    return (maximum * share // 200) / 65536

                torch = (lm3567_torch_code(ma(CHIP.preflash_max, 100 - v)) << 8
                         | lm3567_torch_code(ma(CHIP.preflash_max, v)))
                flash = (lm3567_flash_code(ma(CHIP.main_flash_max, 100 - v) * 1000) << 8
                         | lm3567_flash_code(ma(CHIP.main_flash_max, v) * 1000))
                self.mode_pairs = (torch, flash)
        elif mode == 3:
            c = milliamps(cool_of(value), False)
            w = milliamps(warm_of(value), False)
            if CHIP.number == 3566:
                u = 1100 / (c + w)
                cool_ma, warm_ma = math.trunc(u * c + 0.5), math.trunc(u * w + 0.5)
            else:
                f = c / (c + w)
                cool_ma, warm_ma = math.trunc(f * 1248 + 0.5), math.trunc((1 - f) * 1248 + 0.5)
            self.mode_pairs = (value, code_of(cool_ma, True) << 8 | code_of(warm_ma, True))

    @staticmethod
    def interpolate(value, column, target):
        rows = CHIP.luma
        if rows[0][0] != 0:
            rows = [(0, 0, 0)] + rows
        i = len(rows) - 2
        for k in range(len(rows) - 1):
            if rows[k + 1][column] >= value:
                i = k
                break
        diff = rows[i + 1][column] - rows[i][column]
        t = ((value - rows[i][column]) << 8) // (diff if diff >= 2 else 1)
        return (t * rows[i + 1][target] + (256 - t) * rows[i][target] + 128) >> 8

    def to_luminance(self, kind, codes):
        flash = kind == 0
        out = []
        for led, code in enumerate((cool_of(codes), warm_of(codes))):
            ma = milliamps(code, flash)
            p = (ma * 1000 + self.full_scale // 2) // self.full_scale
            out.append(self.interpolate(p, 0, 1 + led) if p < 1000 else p)
        out[1] = (out[1] * CHIP.warm_scale + 500) // 1000
        return out

    def to_register(self, kind, light):
        flash = kind == 0
        cool_light = light[0]
        warm_light = (light[1] * 1000 + CHIP.warm_scale // 2) // CHIP.warm_scale
        codes = []
        for led, value in enumerate((cool_light, warm_light)):
            per_mille = self.interpolate(value, 1 + led, 0) if value < 1000 else value
            ma = ((per_mille * self.full_scale + 500) // 1000) & 0xFFFF
            # No code past the chip's width: more light than that gives the strongest code.
            codes.append(min(code_of(ma, flash), CHIP.mask))
        return codes[1] | codes[0] << 8

    def str_lookup(self, pre, main):
        if CHIP.number == 3567:
            k = CHIP.main_flash_max / 163840 * (CHIP.main_flash_percent / 65536)

            def scaled(code):
                return code_of(math.trunc(k * milliamps(code, True) + 0.5), True)

            main = scaled(cool_of(main)) << 8 | scaled(warm_of(main))
        p = self.to_luminance(1, pre)
        f = self.to_luminance(0, main)
        ratio = ((f[0] + f[1]) << 8) // (p[0] + p[1]) if p[0] + p[1] else 0
        ratio = min(ratio, 0xFFFF)
        if CHIP.number == 3567:
            return ratio
        return math.trunc(CHIP.main_flash_max / 62210.0 * ratio * CHIP.main_flash_percent / 65536.0)

    def fp2cpre(self, a, b, c, d, e):
        x = (c * d * a) // b if b else 0
        if x // 256 >= e:
            return self.cpre
        cool = milliamps(cool_of(self.cpre), False)
        warm = milliamps(warm_of(self.cpre), False)
        h = ((warm * 778 // 9380 + cool * 1040 // 9380) & 0xFFFF) // 1000
        if e >= h:
            return self.cpre
        n = (((cool + warm) * e) & 0xFFFF) // h // 234
        n = n - 1 if n else 0
        q = warm * 256 // cool + 256
        return n << 8 | (((n + 1) * 59904) & 0xFFFE00) // q // 15

    def adjust(self, scale, codes):
        light = [(scale * v + 128) >> 8 for v in self.to_luminance(0, codes)]
        return self.to_register(0, light)

    def white_point(self, codes):
        w = float(milliamps(warm_of(codes), True))
        c = float(milliamps(cool_of(codes), True))
        ref = self.reference[True]
        r = float(milliamps(cool_of(ref), True) + milliamps(warm_of(ref), True))
        return min(max(2.0 * (w + c) / r, 0.0), 1.0), w / (w + c)


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    global CHIP
    model = Model()
    problems = []
    for case in cases:
        op, args, got = case["op"], case["args"], case["got"]
        if op == "Chip":
            CHIP = Chip(args[0])
            model = Model()
            continue
        if op == "SetColorMode":
            model.set_color_mode(*args)
            continue
        if op == "SetCCT":
            want = list(model.set_cct(*args))
            model.cpre = want[0]
        elif op == "Fp2Cpre":
            want = model.fp2cpre(*args)
        elif op == "ToLuminance":
            want = model.to_luminance(*args)
        elif op == "ToRegister":
            want = model.to_register(args[0], args[1:])
        elif op == "gStrLookup":
            want = model.str_lookup(*args)
        elif op == "AdjustMainFlash":
            want = model.adjust(*args)
        elif op == "WhitePoint":
            want = model.white_point(*args)
            if all(abs(a - b) < 1e-6 for a, b in zip(want, got)):
                continue
        else:
            problems.append(f"unknown operation {op}")
            continue
        if not isinstance(want, list):
            want = [want]
        if want != got:
            problems.append(f"LM{CHIP.number} {op}{tuple(args)} in mode {model.mode}: got {got}, want {want}")
    for p in problems[:40]:
        print(p)
    if problems:
        print(f"{len(problems)} of {len(cases)} answers differ")
        sys.exit(1)
    print(f"all judged: {len(cases)} answers")


if __name__ == "__main__":
    main()
