"""The field-curvature sub-blocks of the revision-4 sectioned images: a curve of window values
at infinity focus and one at macro focus, with the tilt of each, in the first revision without a
checksum and fifteen values each, or in the second under a CRC-8 with counted values; and the
record that their readers copy them into.

Each expected value is worked out here from the sub-block layouts alone: nothing is taken from the
firmware."""

from checks import crc8
from fields import Block

READERS = ('CNVMParserFieldCurve_H4_Kq9xBase', 'CNVMParserFieldCurve_H4_Kq9xBaseV2')
WINDOWS = 15
# The module whose second-revision windows are stored as signed integers, not half floats.
INTEGER_MODULE = (0x3C, 0x30)


def empty():
    """A cleared record, as the caller hands it over."""
    return {'valid': 0, 'inf_win_count': 0, 'macro_win_count': 0, 'inf_win': [0.0] * WINDOWS,
            'macro_win': [0.0] * WINDOWS, 'inf_tiltX': 0.0, 'inf_tiltY': 0.0,
            'macro_tiltX': 0.0, 'macro_tiltY': 0.0}


def build(name, spec, values, parent):
    """A field-curvature sub-block; returns (its block, the record its reader fills into a cleared
    one). spec keys, for the second revision: "counts" ([15, 15], each at most 15), "crc_good"
    (true)."""
    record = empty()
    if name == READERS[0]:
        block = Block(0x45)
        block.u8(0, 1)
        for i in range(2 * WINDOWS + 4):
            block.f16(1 + 2 * i, values.f16(-50, 50))
        record.update(valid=1, inf_win_count=WINDOWS, macro_win_count=WINDOWS,
                      inf_win=[block.get_f16(0x01 + 2 * i) for i in range(WINDOWS)],
                      macro_win=[block.get_f16(0x1F + 2 * i) for i in range(WINDOWS)])
        tilts = 0x3D
    else:
        block = Block(72)
        block.u8(0, 2)
        counts = spec.get('counts', [WINDOWS, WINDOWS])
        if max(counts) > WINDOWS:
            raise ValueError('the record holds fifteen values a curve')
        block.u8(2, counts[0])
        block.u8(3, counts[1])
        integers = (parent.get('project'), parent.get('build')) == INTEGER_MODULE
        for i in range(2 * WINDOWS):
            if integers:
                block.s16(4 + 2 * i, values.integer(-2000, 2000))
            else:
                block.f16(4 + 2 * i, values.f16(-50, 50))
        for i in range(4):
            block.f16(0x40 + 2 * i, values.f16(-2, 2))
        crc = crc8(block.bytes[2:72])
        good = spec.get('crc_good', True)
        block.u8(1, crc if good else (crc + 1) & 0xFF)
        tilts = 0x40
        if good:
            def window(offset):
                return float(block.get_s16(offset)) if integers else block.get_f16(offset)
            record.update(valid=1, inf_win_count=counts[0], macro_win_count=counts[1])
            for i in range(counts[0]):
                record['inf_win'][i] = window(0x04 + 2 * i)
            for i in range(counts[1]):
                record['macro_win'][i] = window(0x22 + 2 * i)
    if record['valid']:
        record.update(zip(('inf_tiltX', 'inf_tiltY', 'macro_tiltX', 'macro_tiltY'),
                          (block.get_f16(tilts + 2 * i) for i in range(4))))
    return block, {'GetFieldCurveData': record, 'Valid': record['valid']}


