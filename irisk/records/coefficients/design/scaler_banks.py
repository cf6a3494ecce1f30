#!/usr/bin/python3
"""Designs the polyphase banks of the back-end scaler and the front scaler, and prints them as
irisk/records/coefficients/scaler_banks.cpp. These are our own designs: only the rows pinned below
are fixed by the hardware's documentation; the rest are Kaiser-windowed sinc filters whose cut-off
falls as the set's scaling step rises.

    /usr/bin/python3 irisk/records/coefficients/design/scaler_banks.py > irisk/records/coefficients/scaler_banks.cpp

Needs python3-numpy. The layout of a bank: a set is nine groups, one per tap, and group t holds tap
t of every phase. Taps are in 1/8192 and each phase sums to 8192.

The front scaler's sets have 16 phases; phase p is centred at 3.5 + p / 16 taps, so phase 0 lies
midway between taps 3 and 4, phase 8 is centred on tap 4 and phase 16 - p is phase p reversed.
The back-end scaler's sets have 8 phases: phases 1-7 as the front scaler's, and phase 0 packs the
half-sample filter (taps 0-3, its first half) with the zero-offset filter (taps 4-8, its second
half). Its 4-tap sets use taps 2-5 only.
"""
import numpy as np

ONE = 8192
TAPS = 9

# Cut-off (fraction of the input's Nyquist frequency), window half-width (taps) and Kaiser beta,
# fitted to the pinned rows of the enlarging and the strongest-reduction filters.
ENLARGE = (0.94028, 4.17730, 5.14364)
STRONGEST = (0.24575, 3.5, 1.39954)
STRONGEST_STEP = ENLARGE[0] / STRONGEST[0]  # the scaling step that the strongest filter suits

# The largest scaling step (16.16) of each reducing set, from set 2 on; the last set takes the rest.
FSCL_LIMITS = [67535, 69501, 74744, 87196, 109478, 116556, 120029, 123503, 131105, 144212,
               183533, 196641]
BES_LIMITS = [67535, 69501, 74744, 87196, 109478, 116556, 120160, 123503, 131105, 183534, 235962]

# Rows given by the hardware's documentation: (phase, taps) of 16-phase filters, and tap-0 rows.
ENLARGE_PHASE0 = [-81, 374, -1233, 5036, 5036, -1233, 374, -81, 0]
ENLARGE_PHASE8 = [-25, 115, -268, 427, 7694, 427, -268, 115, -25]
ENLARGE_TAP0 = [-81, -79, -76, -71, -63, -53, -44, -34]
STRONGEST_PHASE0 = [191, 725, 1379, 1801, 1801, 1379, 725, 191, 0]
STRONGEST_TAP0 = [191, 168, 145, 122, 101, 82, 63, 46]
STRONGEST_CENTRE = 1886  # tap 4 of the zero-offset filter
BES_UNITY = [  # set 1 of the back-end scaler, taps 2-5 (the other taps are 0)
    [-512, -415, -317, -225, -145, -81, -35, -8],
    [4608, 3906, 3212, 2541, 1909, 1328, 811, 366],
    [8192, 5299, 5961, 6573, 7115, 7567, 7907, 8119],
    [0, -598, -664, -697, -687, -622, -491, -285],
]
BES4_STRONGEST = [  # set 13 of the 4-tap bank, taps 2-5
    [1610, 1542, 1475, 1409, 1344, 1281, 1218, 1157],
    [2486, 2453, 2419, 2384, 2348, 2311, 2273, 2234],
    [3804, 2518, 2548, 2578, 2607, 2633, 2659, 2684],
    [2194, 1679, 1750, 1821, 1893, 1967, 2042, 2117],
]


def kaiser_taps(params, centre):
    cutoff, half_width, beta = params
    x = np.arange(TAPS) - centre
    r = np.clip(x / half_width, -1.0, 1.0)
    window = np.i0(beta * np.sqrt(1.0 - r * r)) / np.i0(beta)
    window[np.abs(x) > half_width] = 0.0
    h = cutoff * np.sinc(cutoff * x) * window
    return ONE * h / h.sum()


def settle(values, free):
    """Rounds to integers and gives the rounding remainder to tap `free`."""
    taps = [int(np.floor(v + 0.5)) for v in values]
    taps[free] += ONE - sum(taps)
    return taps


def settle_symmetric(values, mirror):
    """Rounds a filter symmetric under `mirror` (tap t <-> tap mirror - t), keeping it so."""
    taps = [int(np.floor(v + 0.5)) for v in values]
    for t in range(TAPS):
        if 0 <= mirror - t < TAPS and mirror - t < t:
            taps[t] = taps[mirror - t]
    if mirror % 2 == 0:
        taps[mirror // 2] += ONE - sum(taps)
    else:
        rest = ONE - sum(taps)
        taps[mirror // 2] += rest // 2
        taps[mirror // 2 + 1] += rest // 2
    return taps


def params_for(step):
    """Kaiser parameters for a scaling step (1.0 = 1:1): the cut-off falls as 1 / step, and the
    window moves from the enlarging filter's to the strongest filter's with it."""
    cutoff = ENLARGE[0] / step
    u = (ENLARGE[0] - cutoff) / (ENLARGE[0] - STRONGEST[0])
    return (cutoff, ENLARGE[1] + u * (STRONGEST[1] - ENLARGE[1]),
            ENLARGE[2] + u * (STRONGEST[2] - ENLARGE[2]))


def sixteen_phase(params, phase0=None, phase8=None, tap0=None):
    """A 16-phase front-scaler set: phases[p][t]."""
    phases = [None] * 16
    phases[0] = phase0 or settle_symmetric(kaiser_taps(params, 3.5), 7)
    phases[8] = phase8 or settle_symmetric(kaiser_taps(params, 4.0), 8)
    for p in range(1, 8):
        values = kaiser_taps(params, 3.5 + p / 16)
        if tap0 is not None:
            values[0] = tap0[p]
        taps = settle(values, 4 if p >= 4 else 3)
        phases[p] = taps
        phases[16 - p] = taps[::-1]
    return phases


def pinned_zero_offset(params, centre):
    """The zero-offset filter with its centre tap pinned; the rest keep their shape."""
    values = kaiser_taps(params, 4.0)
    scale = (ONE - centre) / (values.sum() - values[4])
    values = values * scale
    values[4] = centre
    return settle_symmetric(values, 8)


def enlarging():
    return sixteen_phase(ENLARGE, ENLARGE_PHASE0, ENLARGE_PHASE8, ENLARGE_TAP0)


def strongest():
    return sixteen_phase(STRONGEST, STRONGEST_PHASE0,
                         pinned_zero_offset(STRONGEST, STRONGEST_CENTRE), STRONGEST_TAP0)


def tap_major(phases):
    return [phases[p][t] for t in range(TAPS) for p in range(len(phases))]


def packed(phases):
    """The back-end scaler's 8-phase form of a 16-phase filter."""
    rows = [list(phases[p]) for p in range(8)]
    rows[0] = phases[0][:4] + phases[8][4:]
    return tap_major(rows)


def four_tap(rows):
    out = [0] * (TAPS * 8)
    for i, row in enumerate(rows):
        out[(2 + i) * 8:(3 + i) * 8] = row
    return out


def blended_four_tap(u):
    """A 4-tap set between the 1:1 set (u = 0) and the strongest (u = 1), tap by tap."""
    rows = [[int(np.floor((1 - u) * a + u * b + 0.5)) for a, b in zip(unity, strong)]
            for unity, strong in zip(BES_UNITY, BES4_STRONGEST)]
    for p in range(1, 8):
        rows[1 if p < 4 else 2][p] += ONE - sum(row[p] for row in rows)
    # Phase 0: taps 2 and 3 are half of the half-sample filter, tap 4 the centre of the
    # zero-offset filter and tap 5 one of its two sides.
    rows[1][0] = ONE // 2 - rows[0][0]
    rows[2][0] = ONE - 2 * rows[3][0]
    return four_tap(rows)


def fscl_sets():
    identity = [[ONE if t == 4 else 0 for t in range(TAPS)] for _ in range(16)]
    sets = [identity, enlarging()]
    sets += [sixteen_phase(params_for(limit / 65536)) for limit in FSCL_LIMITS]
    sets.append(strongest())
    return [tap_major(s) for s in sets]


def bes_sets():
    unity = four_tap(BES_UNITY)
    sets = [packed(enlarging()), unity]
    sets += [packed(sixteen_phase(params_for(limit / 65536))) for limit in BES_LIMITS]
    sets.append(packed(strongest()))
    return sets


def bes4_sets():
    unity = four_tap(BES_UNITY)
    sets = [unity, unity]
    for limit in BES_LIMITS:
        cutoff = params_for(limit / 65536)[0]
        sets.append(blended_four_tap((ENLARGE[0] - cutoff) / (ENLARGE[0] - STRONGEST[0])))
    sets.append(four_tap(BES4_STRONGEST))
    return sets


def table(name, sets, phases):
    lines = [f"const int16_t AlgoMisc::{name}[{len(sets)}][{len(sets[0])}] = {{"]
    for index, entries in enumerate(sets):
        lines.append(f"    {{  // set {index}")
        for t in range(TAPS):
            row = ", ".join(str(v) for v in entries[t * phases:(t + 1) * phases])
            lines.append(f"        {row},")
        lines.append("    },")
    lines.append("};")
    return "\n".join(lines)


def main():
    print("// The polyphase banks of the back-end scaler and the front scaler, in 1/8192. Made by")
    print("// irisk/records/coefficients/design/scaler_banks.py, which says how; do not edit by hand.")
    print("// clang-format off")
    print()
    print('#include "irisk/records/coefficients/AlgoMisc.h"')
    print()
    print("namespace irisk {")
    print()
    print(table("mBESCoeffTable", bes_sets(), 8))
    print()
    print(table("mBESCoeffTable4Taps", bes4_sets(), 8))
    print()
    print(table("mGentleFlatCoeffTable", fscl_sets(), 16))
    print()
    print("}  // namespace irisk")


if __name__ == "__main__":
    main()
