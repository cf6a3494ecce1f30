"""The stabilisation re-calibration sub-block of a sectioned image (its revision in the high nibble
of its first byte: 4 under headers 1 to 3, 1 or 4 for the integrators of revision-4 images), and
what its readers answer: the fudge factor when bit 2 says there is one, and the neutral Hall
positions when bit 1 says so, put in the drive-axis order and with the polarities of the
stabilisation sub-block that they are applied through. That sub-block is written too (revision
4), with the sensor and magnet directions that decide its alignment.

Each expected value is worked out from the sub-block layouts alone, written again from their
description: nothing is taken from the firmware."""

import math

import whole_v1
from checks import single
from fields import Block

READERS = ('CNVMParserTorviReCal_H2V4', 'CNVMParserTorviReCalV4',
           'CNVMParserTorviReCal_H4_Kq9xBase')
# What a test's record holds in its neutral positions before the reader is asked.
KEPT_NEUTRAL = (12345, -6789)
TORVI_BYTES = 134


def alignment(hall_x, hall_y, magnet_x, magnet_y):
    """Whether the Hall sensors are swapped against the magnets, and the two polarities: the
    angle between Hall X and magnet X decides, at 20 degrees or more the axes are swapped."""
    def cos_positive(a, b):
        return single(math.cos(single(single(a - b) * (math.pi / 180)))) > 0

    t = single(single(hall_x - magnet_x) * (math.pi / 180))
    if abs(single(math.sin(t))) < single(math.sin(single(0.34906584))):
        return False, (1 if cos_positive(hall_x, magnet_x) else -1,
                       1 if cos_positive(hall_y, magnet_y) else -1)
    return True, (1 if cos_positive(hall_y, magnet_x) else -1,
                  1 if cos_positive(hall_x, magnet_y) else -1)


def build(name, spec, values, parent):
    """A re-calibration sub-block for `name` and its stabilisation sub-block; returns (block,
    getters, what its creation reports, the stabilisation sub-block's bytes).

    spec keys: "first" (byte 0, 0x46); "fudge", "neutral" ([x, y]): the half floats at 2, 4 and 6
    (drawn by default); "angles": [Hall X, Hall Y, magnet X, magnet Y] in degrees ([0, 180, 0, 0])."""
    first = spec.get('first', 0x46)
    block = Block(8)
    block.u8(0, first)
    block.f16(2, spec.get('fudge', values.f16(0.9, 1.1)))
    neutral = spec.get('neutral') or [values.f16(-4, 4), values.f16(-4, 4)]
    block.f16(4, neutral[0])
    block.f16(6, neutral[1])

    torvi = Block(TORVI_BYTES)
    whole_v1.fill_torvi(torvi, values, 600)
    torvi.u8(0, 0x04)
    hall_x, hall_y, magnet_x, magnet_y = spec.get('angles', [0, 180, 0, 0])
    for offset, angle in ((36, hall_x), (40, hall_y), (12, magnet_x), (16, magnet_y)):
        torvi.f32(offset, float(angle))

    getters = {'GetFudgeFactor': block.get_f16(2) if first & 0x04 else -1.0,
               'GetAPSCalData': 0,
               'GetOISCalDataWithoutTorvi': {'result': 0, 'neutralHallPositionX': KEPT_NEUTRAL[0],
                                             'neutralHallPositionY': KEPT_NEUTRAL[1]}}
    x, y = KEPT_NEUTRAL
    if first & 0x02:
        swapped, signs = alignment(hall_x, hall_y, magnet_x, magnet_y)
        pair = [math.trunc(single(block.get_f16(4) * 256)),
                math.trunc(single(block.get_f16(6) * 256))]
        if swapped:
            pair.reverse()
        x, y = pair[0] * signs[0], pair[1] * signs[1]
    getters['GetOISCalData'] = {'result': 0, 'neutralHallPositionX': x,
                                'neutralHallPositionY': y}

    # Creation: the header-2 reader checks a revision nibble of 0 against the module, which
    # shows only in what it reports.
    version = first >> 4
    created = {'version': version, 'corrected': False, 'unexpected': False}
    if name == 'CNVMParserTorviReCal_H2V4' and first <= 15:
        if parent['project'] == 44 and parent['build'] == 80:
            created.update(corrected=True, version=4)
        else:
            created['unexpected'] = True
    return block, getters, created, bytes(torvi.bytes).hex()
