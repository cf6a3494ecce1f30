"""The stabiliser's Z calibration sub-blocks of the WI and 0x4A modules' sectioned images, in their
three layouts: the Z sensing electronics' register values, the Z drift model in two postures and
the posture readings, seven coefficients, and in the third layout five pairs of coefficients whose
means it keeps and a posture offset; and the record that their readers fill.

Each expected value is worked out here from the sub-block layouts alone: nothing is taken from the
firmware."""

from checks import single
from fields import Block

# reader: its layout
READERS = {'CNVMParserOisZCal_WI_V0': 'A', 'CNVMParserOisZCal_WI_V2': 'B',
           'CNVMParserOisZCal_WI_V3': 'C', 'CNVMParserOisZCal_H4_Format1': 'C',
           'CNVMParserOisZCal_H4_Format2': 'C'}
# layout: where the twelve drift terms start (3 bytes each), the four posture values (2 bytes
# each) and the seven coefficients.
LAYOUTS = {'A': (10, 46, (78, 81, 84, 92, 95, 98, 101)),
           'B': (8, 44, (76, 79, 82, 90, 93, 96, 99)),
           'C': (8, 44, (76, 79, 82, 89, 92, 95, 98))}
LENGTH = {'A': 104, 'B': 102, 'C': 156}
DRIFT = ('OISZ_delta_0deg_x_c1', 'OISZ_delta_0deg_y_c1', 'OISZ_delta_0deg_z_c1',
         'OISZ_delta_0deg_z_c0', 'OISZ_delta_180deg_x_c1', 'OISZ_delta_180deg_y_c1',
         'OISZ_delta_180deg_z_c1', 'OISZ_delta_180deg_z_c0', 'OISZ_delta_z_a1_0deg',
         'OISZ_delta_z_a0_0deg', 'OISZ_delta_z_a1_180deg', 'OISZ_delta_z_a0_180deg')
POSTURE = ('OISZ_delta_posture_ADC_0deg', 'OISZ_delta_posture_ADC_180deg',
           'OISZ_delta_posture_zPos_0deg', 'OISZ_delta_posture_zPos_180deg')
MEANS = (123, 141)  # the two coefficient rows of the third layout, five each
SPAN = (115, 117)  # two readings whose mean scales the posture offset
SWAPPED_POSTURE = 119  # when this byte is 3 the offset is taken from the 0-degree side


def empty():
    record = {'oisZValid': 0, 'oisZBias': 0, 'oisZOffset': 0, 'oisZGain': 0}
    record.update({name: 0.0 for name in DRIFT + POSTURE})
    record['oisZCoef'] = [0.0] * 7
    record['oisZMeanCoef'] = [0.0] * 5
    record.update(oisZPostureHalfSpan=0.0, oisZPostureOffset=0.0)
    return record


def build(name, spec, values):
    """A sub-block for `name`; returns (its block, the record its reader fills). spec keys:
    "swapped" (byte 119 is 3, third layout only: true)."""
    layout = READERS[name]
    drift, posture, coefficients = LAYOUTS[layout]
    block = Block(LENGTH[layout])
    for offset in range(len(block.bytes)):
        block.u8(offset, values.integer(0, 255))
    for i in range(len(DRIFT)):
        block.f24(drift + 3 * i, values.fraction(-4, 4, 1 << 10))
    for i in range(len(POSTURE)):
        block.f16(posture + 2 * i, values.f16(-50, 50))
    for offset in coefficients:
        block.f24(offset, values.fraction(-4, 4, 64))
    if layout == 'C':
        for row in MEANS:
            for i in range(5):
                block.f24(row + 3 * i, values.fraction(-4, 4, 1 << 10))
        for offset in SPAN:
            block.s16(offset, values.integer(-100, 100))
        block.u8(SWAPPED_POSTURE, 3 if spec.get('swapped', True) else 2)
    block.u8(0, spec.get('first', 1))
    return block, {'GetOisZCalData': decode(layout, block)}


def decode(layout, block):
    """What a reader of `layout` makes of the bytes from the sub-block's start."""
    drift, posture, coefficients = LAYOUTS[layout]
    record = empty()
    record.update(oisZValid=1, oisZBias=block.get_u16(2), oisZOffset=block.get_u16(6),
                  oisZGain=block.get_u16(4))
    for i, name in enumerate(DRIFT):
        record[name] = block.get_f24(drift + 3 * i)
    for i, name in enumerate(POSTURE):
        record[name] = block.get_f16(posture + 2 * i)
    record['oisZCoef'] = [block.get_f24(offset) for offset in coefficients]
    if layout == 'C':
        record['oisZMeanCoef'] = [
            single(single(block.get_f24(MEANS[0] + 3 * i) + block.get_f24(MEANS[1] + 3 * i)) *
                   0.5) for i in range(5)]
        zero, opposite = record['OISZ_delta_posture_zPos_0deg'], \
            record['OISZ_delta_posture_zPos_180deg']
        record['oisZPostureHalfSpan'] = single(single(opposite - zero) * 0.5)
        mean = single((block.get_s16(SPAN[0]) + block.get_s16(SPAN[1])) * 0.5)
        scaled = single(record['oisZCoef'][5] * mean)
        record['oisZPostureOffset'] = (single(zero + single(scaled - opposite))
                                       if block.bytes[SWAPPED_POSTURE] == 3 else scaled)
    return record


def flat(record):
    """The record as the caller's memory holds it: three register values after the valid byte,
    then thirty single-precision values in their order."""
    values = [record[name] for name in DRIFT + POSTURE] + record['oisZCoef'] + \
        record['oisZMeanCoef'] + [record['oisZPostureHalfSpan'], record['oisZPostureOffset']]
    return {'oisZValid': record['oisZValid'], 'oisZBias': record['oisZBias'],
            'oisZOffset': record['oisZOffset'], 'oisZGain': record['oisZGain'], 'values': values}
