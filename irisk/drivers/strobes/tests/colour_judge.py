#!/usr/bin/python3
"""Judges the LM3566 driver's colour and luminance model against a model of its own.

The test writes, for each call it made on a freshly built driver (built-in tables, dual LEDs),
the arguments and what the driver answered. Here the same model is computed again from the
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
COLOUR = [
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
LUMA = [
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

CCT_MIN, CCT_MAX = 3500, 5000
WARM_SCALE = 523
FLOOR_CAP = 0.35
FLASH_STEP, FLASH_OFFSET = 11.725, 10.9
TORCH_STEP, TORCH_OFFSET = 1.4, 0.977
MAIN_FLASH_MAX = 0xF302  # 16.16 A
MAIN_FLASH_PERCENT = 0x10000


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def cdiv(a, b):
    """Integer division toward zero, 0 for a divisor of 0."""
    if b == 0:
        return 0
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def cool_of(pair):
    return pair >> 8 & 0x7F


def warm_of(pair):
    return pair & 0x7F


def milliamps(code, flash):
    step, offset = (FLASH_STEP, FLASH_OFFSET) if flash else (TORCH_STEP, TORCH_OFFSET)
    return math.trunc(code * step + offset + 0.5)


def code_of(ma, flash):
    step, offset = (FLASH_STEP, FLASH_OFFSET) if flash else (TORCH_STEP, TORCH_OFFSET)
    return math.trunc(max(ma - offset, 0) / step + 0.5)


def flash_pair(r):
    return r[2] << 8 | r[3]


def torch_pair(r):
    return r[5] << 8 | r[6]


def warm_fraction(pair, flash, led_type=1):
    """The warm LED counts only for a dual-LED type."""
    c = float(milliamps(cool_of(pair), flash))
    w = float(milliamps(warm_of(pair), flash)) if led_type != 0 else 0.0
    return f32(w / f32(w + c))


class Model:
    def __init__(self):
        self.records = COLOUR
        n = len(COLOUR)
        self.step = COLOUR[1][0] - COLOUR[0][0]
        self.ranges = {}
        self.reference = {}
        for flash in (True, False):
            pair = flash_pair if flash else torch_pair
            first = next((i for i, r in enumerate(COLOUR) if pair(r) and r[0] >= CCT_MIN), n)
            first = min(first, n - 1)
            last = next((i for i in range(n - 1, -1, -1)
                         if pair(COLOUR[i]) and COLOUR[i][0] <= CCT_MAX), 0)
            self.ranges[flash] = (first, last)
            self.reference[flash] = next((pair(COLOUR[i]) for i in range(n - 1, -1, -1)
                                          if pair(COLOUR[i])), 0)
        self.full_scale = milliamps(cool_of(self.reference[True]), True)

        def pick(flash):
            first, last = self.ranges[flash]
            end = last - 1 if last > first else first
            sel = 1 if flash else 4
            best, nearest = first, None
            for i in range(first, end + 1):
                d = abs(COLOUR[i][sel] / 1000.0 - 19.0)
                if nearest is None or d < nearest:
                    best, nearest = i, d
            return best

        # The built-in tables are loaded as the driver is made, before it learns that its LEDs
        # are a pair: the floors are taken with the single-LED type.
        flash_pick = pick(True)
        first, last = self.ranges[False]
        torch_pick = pick(False) if last > first else flash_pick
        self.floor = {
            True: min(warm_fraction(flash_pair(COLOUR[flash_pick]), True, 0), f32(FLOOR_CAP)),
            False: min(warm_fraction(torch_pair(COLOUR[torch_pick]), False, 0), f32(FLOOR_CAP)),
        }
        self.mode = 0
        self.mode_pairs = (0, 0)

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
        index = cdiv(cct - COLOUR[0][0] + self.step // 2, self.step)
        first, last = self.ranges[flash]
        selected = min(max(index, first), last)
        codes = pair(COLOUR[selected])

        def fraction(p):
            c = milliamps(cool_of(p), flash)
            w = milliamps(warm_of(p), flash)
            return F(w, w + c)

        total = milliamps(cool_of(codes), flash) + milliamps(warm_of(codes), flash)
        e = self.level_weight(level)
        w = max(F(self.floor[flash]) * e + fraction(codes) * (1 - e), fraction(pair(COLOUR[last])))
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
            index = cdiv(value - COLOUR[0][0] + self.step // 2, self.step)
            r = COLOUR[min(max(index, 0), len(COLOUR) - 1)]
            self.mode_pairs = (torch_pair(r), flash_pair(r))
        elif mode == 2:
            v = min(value, 100)

            def pair(full):
                return (math.trunc((100 - v) * full / 100) << 8) | math.trunc(v * full / 100)

            self.mode_pairs = (pair(127.65928571428572), pair(93.38699360341151))
        elif mode == 3:
            c = milliamps(cool_of(value), False)
            w = milliamps(warm_of(value), False)
            u = 1100 / (c + w)

            def flash_code(ma):
                return math.trunc(max(math.trunc(u * ma + 0.5) - 10.9, 0) / 11.725 + 0.5)

            self.mode_pairs = (value, flash_code(c) << 8 | flash_code(w))

    @staticmethod
    def interpolate(value, column, target):
        i = len(LUMA) - 2
        for k in range(len(LUMA) - 1):
            if LUMA[k + 1][column] >= value:
                i = k
                break
        diff = LUMA[i + 1][column] - LUMA[i][column]
        t = ((value - LUMA[i][column]) << 8) // (diff if diff >= 2 else 1)
        return (t * LUMA[i + 1][target] + (256 - t) * LUMA[i][target] + 128) >> 8

    def to_luminance(self, kind, codes):
        flash = kind == 0
        out = []
        for led, code in enumerate((cool_of(codes), warm_of(codes))):
            ma = milliamps(code, flash)
            p = (ma * 1000 + self.full_scale // 2) // self.full_scale
            out.append(self.interpolate(p, 0, 1 + led) if p < 1000 else p)
        out[1] = (out[1] * WARM_SCALE + 500) // 1000
        return out

    def to_register(self, kind, light):
        flash = kind == 0
        cool_light = light[0]
        warm_light = (light[1] * 1000 + WARM_SCALE // 2) // WARM_SCALE
        codes = []
        for led, value in enumerate((cool_light, warm_light)):
            per_mille = self.interpolate(value, 1 + led, 0) if value < 1000 else value
            ma = ((per_mille * self.full_scale + 500) // 1000) & 0xFFFF
            codes.append(code_of(ma, flash))
        return codes[1] | codes[0] << 8

    def str_lookup(self, pre, main):
        p = self.to_luminance(1, pre)
        f = self.to_luminance(0, main)
        ratio = ((f[0] + f[1]) << 8) // (p[0] + p[1]) if p[0] + p[1] else 0
        ratio = min(ratio, 0xFFFF)
        return math.trunc(MAIN_FLASH_MAX / 62210.0 * ratio * MAIN_FLASH_PERCENT / 65536.0)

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
    model = Model()
    problems = []
    for case in cases:
        op, args, got = case["op"], case["args"], case["got"]
        if op == "SetColorMode":
            model.set_color_mode(*args)
            continue
        if op == "SetCCT":
            want = list(model.set_cct(*args))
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
            problems.append(f"{op}{tuple(args)} in mode {model.mode}: got {got}, want {want}")
    for p in problems[:40]:
        print(p)
    if problems:
        print(f"{len(problems)} of {len(cases)} answers differ")
        sys.exit(1)
    print(f"all judged: {len(cases)} answers")


if __name__ == "__main__":
    main()
