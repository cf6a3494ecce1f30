#!/usr/bin/python3
"""Judges the front scaler's programming from outside: reads the JSON that the raw-processing test
writes (one item per picture size: input and output sizes, the two steps as programmed, and the
four coefficient banks of 144 words read back from the registers) and checks, from the block's
written description alone:

- each step is (in * 2^17 / out, made even by adding its low bit) / 2, at most 4.0 in 16.16, and
  0 for an output of 0;
- every bank holds 16 phases of 9 taps (word 16 t + p is tap t of phase p), and every phase sums
  to 8192;
- the vertical luma and chroma banks are one set;
- the zero-offset filter's pass band (scipy.signal.freqz, the frequency where the gain falls to one
  half) never widens as the reduction grows, and is narrower at the strongest reduction than at
  the gentlest; no reducing set passes more than the 1:1 set.

    /usr/bin/python3 fscl_judge.py input.json

Prints "all judged" and exits 0 when every item holds.
"""
import json
import sys

import numpy as np
from scipy import signal

sys.dont_write_bytecode = True  # no cache beside the sources
from judge_report import fault, verdict  # noqa: E402

PHASES = 16
TAPS = 9
def expected_step(i, o):
    if o == 0:
        return 0
    raw = (i << 17) // o
    raw += raw & 1
    return min(raw >> 1, 0x40000)


def half_gain_band(bank):
    c = np.array(bank, dtype=np.int64).reshape(TAPS, PHASES)  # tap, phase
    h = c[:, 0] / 8192.0
    w, response = signal.freqz(h, worN=4096)
    below = np.nonzero(np.abs(response) < 0.5)[0]
    return w[below[0]] / np.pi if below.size else 1.0


def main():
    items = json.load(open(sys.argv[1]))["items"]
    bands = []
    unity = None
    for it in items:
        name = f"{it['in']}->{it['out']}"
        for key, size in (("hStep", "in"), ("vStep", "in")):
            want = expected_step(it[size], it["out"])
            if it[key] != want:
                fault(f"{name}: {key} {it[key]:#x}, not {want:#x}")
        for bank in ("yh", "ch", "yv", "cv"):
            c = np.array(it[bank], dtype=np.int64).reshape(TAPS, PHASES)
            sums = c.sum(axis=0)
            for p in range(PHASES):
                if sums[p] != 8192:
                    fault(f"{name}: {bank} phase {p} sums to {sums[p]}")
        if it["yv"] != it["cv"]:
            fault(f"{name}: the vertical luma and chroma banks differ")
        if it["out"] == 0:
            continue
        band = half_gain_band(it["yh"])
        if it["hStep"] == 0x10000:
            unity = band
        elif it["hStep"] > 0x10000:
            bands.append((it["hStep"], band, name))
    bands.sort()
    for (_, a, na), (_, b, nb) in zip(bands, bands[1:]):
        if b > a + 1e-9:
            fault(f"the pass band widens from {na} ({a:.4f}) to {nb} ({b:.4f})")
    if len(bands) < 2 or not bands[-1][1] < bands[0][1]:
        fault("the pass band does not narrow over the reducing sets")
    if unity is None:
        fault("no 1:1 item")
    elif any(b > unity + 1e-9 for _, b, _ in bands):
        fault("a reducing set passes more than the 1:1 set")
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
