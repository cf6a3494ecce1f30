"""Judges a frame's lens host metadata from outside the firmware.

The host record is decoded from its byte offsets alone: the header's section offsets (section k at
header byte 20 + 4k), the stabiliser's sample section (13), the focus servo log (25), the statistics
records (49 orientation, 50 focus, 51 stabiliser) and the lens fields of the frame description
(section 0). The stabiliser's statistics and the lens fields' means are then recomputed with numpy
from the samples of the same section, the focus statistics from the servo log's records, and the
orientation statistics from the stabiliser section's motion samples. Prints "all judged" when
every item holds.

Input: a JSON file with the path of the host record's bytes, whether the channel has a stabiliser
("oisDevice") or a focus position sensor ("apsDevice"), whether the record carries motion samples
("motion", true by default), and the stabiliser's limited hard stops in micrometres ("stop", 100
by default)."""

import json
import struct
import sys

import numpy as np

OIS_SECTION, ORIENTATION, APS_STATISTICS, OIS_STATISTICS, LENS_FIELDS = 13, 49, 50, 51, 0
APS_SECTION, APS_RECORDS_AT, APS_RECORD, APS_FLAGS_AT = 25, 4, 120, 4 + 510 * 120
OIS_SAMPLES_AT, OIS_SAMPLE = 8, 80
MOTION_SAMPLES_AT, MOTION_SAMPLE = 8 + 510 * 80, 100


class Record:
    def __init__(self, data):
        self.data = data

    def u8(self, at):
        return self.data[at]

    def u16(self, at):
        return struct.unpack_from("<H", self.data, at)[0]

    def u32(self, at):
        return struct.unpack_from("<I", self.data, at)[0]

    def s32(self, at):
        return struct.unpack_from("<i", self.data, at)[0]

    def s16(self, at):
        return struct.unpack_from("<h", self.data, at)[0]

    def f32(self, at):
        return struct.unpack_from("<f", self.data, at)[0]

    def section(self, k):
        offset = self.u32(20 + 4 * k)
        return None if offset == 0 else Record(self.data[offset:])


def deviation(v):
    return float(np.sqrt(max(0.0, np.mean(v * v) - np.mean(v) ** 2))) if len(v) else 0.0


class Verdict:
    def __init__(self):
        self.faults = []

    def near(self, what, got, want, tolerance):
        if not abs(got - want) <= tolerance:
            self.faults.append(f"{what}: {got} against {want} (tolerance {tolerance})")

    def equal(self, what, got, want):
        if got != want:
            self.faults.append(f"{what}: {got} against {want}")


def judge_ois(host, stop, v):
    section = host.section(OIS_SECTION)
    statistics = host.section(OIS_STATISTICS)
    fields = host.section(LENS_FIELDS)
    v.equal("sample section type", section.u16(0), 4)
    n = section.u16(2)
    if n == 0:
        v.faults.append("the frame has no stabiliser samples")
        return
    times, targets, positions = [], [], []
    for i in range(n):
        at = OIS_SAMPLES_AT + i * OIS_SAMPLE
        times.append(struct.unpack_from("<Q", section.data, at)[0])
        targets.append((section.s32(at + 8), section.s32(at + 12)))
        positions.append((section.s32(at + 24), section.s32(at + 28)))
    if any(b < a for a, b in zip(times, times[1:])):
        v.faults.append("the samples are not in time order")
    t = np.array(targets, dtype=np.float64) / 256.0
    p = np.array(positions, dtype=np.float64) / 256.0
    r = np.hypot(p[:, 0], p[:, 1])
    tr = np.hypot(t[:, 0], t[:, 1])
    e = tr - r

    v.equal("statistics type", statistics.u16(0), 6)
    v.equal("statistics valid", statistics.u8(2), 1)
    # Single-precision sums over some thirty samples: a few parts in a million of the squares.
    v.near("deviation of r", statistics.f32(4), deviation(r), 1e-3 + 1e-4 * float(np.max(r)))
    v.near("deviation of t - r", statistics.f32(8), deviation(e), 1e-3 + 1e-4 * float(np.max(tr)))
    v.near("largest |t - r|", statistics.f32(12), float(np.max(np.abs(e))), 1e-3)
    v.near("largest r", statistics.f32(16), float(np.max(r)), 1e-3)
    v.near("smallest r", statistics.f32(20), float(np.min(r)), 1e-3)
    nearest = np.min(np.minimum(np.abs(stop - p), np.abs(-stop - p)))
    v.near("nearest hard stop", statistics.f32(24), float(nearest), 1e-3)
    bins = np.digitize(r, [90.0, 110.0, 130.0, 150.0])
    bins[r > 175.0] = 5
    for b in range(6):
        v.equal(f"radius bin {b}", statistics.u32(28 + 4 * b), int(np.sum(bins == b)))

    # The lens fields: the means of the frame's positions and errors, x 256, truncated.
    v.near("mean X x 256", fields.s32(612), np.trunc(np.mean(p[:, 0]) * 256.0), 2)
    v.near("mean Y x 256", fields.s32(616), np.trunc(np.mean(p[:, 1]) * 256.0), 2)
    error = np.abs(np.array(positions, dtype=np.int64) - np.array(targets, dtype=np.int64))
    v.near("mean |X - target|", fields.u32(448), np.trunc(np.mean(error[:, 0])), 1)
    v.near("mean |Y - target|", fields.u32(452), np.trunc(np.mean(error[:, 1])), 1)


def judge_aps(host, v):
    """The focus statistics: p the measured position (x 256) of each servo record, the error e the
    target less p, in micrometres; the lens fields' mean position x 256, truncated."""
    section = host.section(APS_SECTION)
    statistics = host.section(APS_STATISTICS)
    fields = host.section(LENS_FIELDS)
    v.equal("servo log type", section.u16(0), 6)
    n = section.u16(2)
    if n == 0:
        v.faults.append("the frame has no focus samples")
        return
    times, targets, measured, w, e = [], [], [], [], []
    for i in range(n):
        at = APS_RECORDS_AT + i * APS_RECORD
        times.append(struct.unpack_from("<Q", section.data, at)[0])
        targets.append(section.s32(at + 8))
        measured.append(section.s32(at + 12))
        w.append(section.s16(at + 16))
        e.append(section.s16(at + 18))
    if any(b < a for a, b in zip(times, times[1:])):
        v.faults.append("the focus samples are not in time order")
    p = np.array(measured, dtype=np.float64)
    error = np.array(targets, dtype=np.float64) / 256.0 - p / 256.0
    w, e = np.array(w, dtype=np.float64), np.array(e, dtype=np.float64)

    v.equal("focus statistics type", statistics.u16(0), 8)
    # Single-precision sums of squares of values near 25600: the variance to some 1e-6 of p^2.
    spread = 1e-6 * float(np.mean(p * p))
    v.near("variance of p", statistics.f32(4) ** 2, deviation(p) ** 2, spread + 1e-3 * deviation(p) ** 2)
    v.near("largest p", statistics.f32(8), float(np.max(p)), 0.5)
    v.near("smallest p", statistics.f32(12), float(np.min(p)), 0.5)
    v.near("deviation of e", statistics.f32(16), deviation(error), 1e-3 + 1e-3 * deviation(error))
    largest = float(error[np.argmax(np.abs(error))])
    v.near("largest error", statistics.f32(20), largest, 1e-3)
    v.near("mean position / 256", statistics.f32(24), float(np.mean(p)) / 256.0, 1e-3)
    v.near("mean W", statistics.f32(28), float(np.mean(w)), 1e-2)
    v.near("mean E", statistics.f32(32), float(np.mean(e)), 1e-2)

    v.near("mean position x 256", fields.s32(516), np.trunc(np.mean(p)), 2)
    v.equal("focus fields written", fields.u8(756), 1)
    v.equal("flags word", fields.u32(668), section.u32(APS_FLAGS_AT))


def judge_orientation(host, v):
    section = host.section(OIS_SECTION)
    statistics = host.section(ORIENTATION)
    v.equal("orientation type", statistics.u16(0), 4)
    m = section.u16(4)
    a, w, g = [], [], []
    for i in range(m):
        at = MOTION_SAMPLES_AT + i * MOTION_SAMPLE
        if section.u16(at + 16) != 2:
            continue
        accel = np.array([section.s32(at + 68 + 4 * k) for k in range(3)]) / 65536.0
        rotation = np.array([section.s32(at + 88 + 4 * k) for k in range(3)]) / 65536.0
        gravity = np.array([section.s32(at + 40 + 4 * k) for k in range(3)]) / 65536.0
        g.append(gravity)
        if np.dot(accel, accel) > 0:
            a.append(np.linalg.norm(accel))
            w.append(np.linalg.norm(rotation))
    if not a:
        v.faults.append("the frame has no motion samples")
        return
    a, w = np.array(a), np.array(w)
    v.near("deviation of |a|", statistics.f32(4), deviation(a), 1e-3)
    v.near("largest |a|", statistics.f32(8), float(np.max(a)), 1e-4)
    v.near("smallest |a|", statistics.f32(12), float(np.min(a)), 1e-4)
    v.near("deviation of |w|", statistics.f32(16), deviation(w), 1e-3)
    v.near("largest |w|", statistics.f32(20), float(np.max(w)), 1e-4)
    v.near("smallest |w|", statistics.f32(24), float(np.min(w)), 1e-4)
    mean = np.mean(np.array(g), axis=0)
    axis = int(np.argmax(np.abs(mean)))
    code = [(4, 2), (3, 1), (5, 6)][axis][0 if mean[axis] > 0 else 1]
    v.equal("orientation code", statistics.u32(28), code)


def main():
    with open(sys.argv[1]) as f:
        case = json.load(f)
    with open(case["host"], "rb") as f:
        host = Record(f.read())
    v = Verdict()
    if case.get("oisDevice"):
        judge_ois(host, float(case.get("stop", 100)), v)
    if case.get("apsDevice"):
        judge_aps(host, v)
    if case.get("motion", True):
        judge_orientation(host, v)
    if v.faults:
        print("\n".join(v.faults))
        sys.exit(1)
    print("all judged")


if __name__ == "__main__":
    main()
