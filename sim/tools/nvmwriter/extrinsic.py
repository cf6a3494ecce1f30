"""The extrinsic sub-blocks of the sectioned images: for one or two pairs of cameras the translation
and rotation of one relative to the other, in the axis convention of the module's model, and the
focal length's temperature data; and the extrinsic record that their readers fill, in the common
convention (model 3). The header-1 sub-block holds one pose unconverted, the chart distances, the
residuals and both lenses' thermal data, which its reader keeps in the record's one-value-per-field
arrangement.

The conversion of models 1 and 2 rebuilds the rotation from its matrix: the sines and cosines in
single precision on angles rounded to single precision, the matrix products and the arc tangents
in double precision, one square root in single precision, as the readers compute them. Each value
is worked out here from the sub-block layouts alone: nothing is taken from the firmware."""

import math
import struct

import distortion_h4
from checks import single
from fields import Block

# reader: (sub-block length, the pairs it holds, where its pair 0 starts (pair 1 follows at 30),
# where DEFLdt, the corrected focal length, its temperature and the reference temperature lie,
# and the pair flags it writes)
H2 = {
    'CNVMParserExtCal_H2V2': (77, (1,), {'DEFLdt': 51, 'EFL': 54, 'temp': 58, 'ref': 75}, (0, 1)),
    'CNVMParserExtCal_H2V3': (62, (0, 1), {'DEFLdt': 51, 'EFL': 54, 'temp': 58, 'ref': 60}, (1, 1)),
    'CNVMParserExtCal_H2V4': (50, (0,), {'DEFLdt': 33, 'EFL': 36, 'temp': 40, 'ref': 48}, (1, 0)),
    'CNVMParserExtCal_H2V5': (72, (0,), {'DEFLdt': 33, 'EFL': 36, 'temp': 40, 'ref': 42}, (1, 0)),
    'CNVMParserExtCal_H2V6': (72, (0,), {'DEFLdt': 33, 'EFL': 36, 'temp': 40, 'ref': 42}, (1, 0)),
    'CNVMParserExtCal_H2V7': (73, (0, 1), {'DEFLdt': 51, 'EFL': 54, 'temp': 58, 'ref': 60}, (1, 1)),
    # The revision-4 images' integrators: both pairs, the reference temperature by integrator.
    'CNVMParserExtCal_H4_Kq9xBase': (77, (0, 1), {'DEFLdt': 51, 'EFL': 54, 'temp': 58, 'ref': 75},
                                     (1, 1)),
    'CNVMParserExtCal_MB_V1': (77, (0, 1), {'DEFLdt': 51, 'EFL': 54, 'temp': 58, 'ref': 60},
                               (1, 1)),
    'CNVMParserExtCal_H4_Uq52Base': (77, (0, 1), {'DEFLdt': 51, 'EFL': 54, 'temp': 58, 'ref': 60},
                                     (1, 1)),
}
V2 = 'CNVMParserExtCalV2'
READERS = tuple(H2) + (V2,)
PAIR_AT = (12, 30)
MODEL_AT = 11
SERIAL_AT = 62  # the seventh revision's module serial, big-endian: 4, 3 and 4 bytes
PAIRS = 3  # the record's room: three camera pairs
AXES = ('transX', 'transY', 'transZ', 'rotX', 'rotY', 'rotZ')
RECORD_VERSION = 0x9030
DEGREE = math.pi / 180


def f32(value):
    return struct.unpack('<f', struct.pack('<f', value))[0]


def euler_to_rotation(a):
    """R = Rz Ry Rx of the angles a (radians)."""
    cx, sx = f32(math.cos(f32(a[0]))), f32(math.sin(f32(a[0])))
    cy, sy = f32(math.cos(f32(a[1]))), f32(math.sin(f32(a[1])))
    cz, sz = f32(math.cos(f32(a[2]))), f32(math.sin(f32(a[2])))
    rx = [[1.0, 0.0, 0.0], [0.0, cx, -sx], [0.0, sx, cx]]
    ry = [[cy, 0.0, sy], [0.0, 1.0, 0.0], [-sy, 0.0, cy]]
    rz = [[cz, -sz, 0.0], [sz, cz, 0.0], [0.0, 0.0, 1.0]]
    return product(product(rz, ry), rx)


def product(a, b):
    out = [[0.0] * 3 for _ in range(3)]
    for i in range(3):
        for j in range(3):
            total = 0.0
            for k in range(3):
                total += a[i][k] * b[k][j]
            out[i][j] = total
    return out


def convert(model, t, r):
    """A pair's translation and rotation (degrees) in the common convention; the model they now
    follow (3 whatever the model was: an unknown one is left as it stands)."""
    t, r = list(t), list(r)
    if model == 1:
        angles = [-r[0], -r[1], -r[2]]
        t[0] = -t[0]
    elif model == 2:
        angles = [-r[0], r[1], -r[2]]
        t[2] = -t[2]
    else:
        return t, r, 3
    m = euler_to_rotation([angle * DEGREE for angle in angles])
    r[0] = math.atan2(m[1][2], m[2][2]) / DEGREE
    root = f32(math.sqrt(f32(m[1][2] * m[1][2] + m[2][2] * m[2][2])))
    r[1] = math.atan2(-m[0][2], root) / -DEGREE
    r[2] = math.atan2(m[0][1], m[0][0]) / -DEGREE
    return t, r, 3


def build(name, spec, values, parent):
    """An extrinsic sub-block; returns (its block, what its reader answers).

    spec keys: "model" (byte 11, the module's axis convention: 3), "serial_as_parent" (the seventh
    revision's serial equals the parent's: true)."""
    if name == V2:
        return build_v2(spec, values, parent)
    length, pairs, places, flags = H2[name]
    block = Block(length)
    for offset in range(length):
        block.u8(offset, values.integer(0, 255))
    block.u8(0, int(name[-1]) if '_H2V' in name else 1)
    model = spec.get('model', 3)
    block.u8(MODEL_AT, model)
    for pair in pairs:
        for i in range(6):
            low, high = (-20, 20) if i < 3 else (-5, 5)
            block.f24(PAIR_AT[pair] + 3 * i, values.fraction(low, high, 256))
    block.f24(places['DEFLdt'], values.fraction(-0.004, 0.004, 1 << 22))
    block.f32(places['EFL'], values.fraction(3, 7, 1 << 16))
    block.f16(places['temp'], values.f16(20, 60))
    block.f16(places['ref'], values.f16(20, 60))
    if name == 'CNVMParserExtCal_H2V7':
        serial = (parent.get('pppyww', 0), parent.get('dssss', 0), parent.get('eeeerx', 0))
        if not spec.get('serial_as_parent', True):
            serial = (serial[0], serial[1], serial[2] ^ 0x00010000)
        block.put(SERIAL_AT, serial[0].to_bytes(4, 'big') + serial[1].to_bytes(3, 'big') +
                  serial[2].to_bytes(4, 'big'))

    record = {'extVersion': RECORD_VERSION}
    for axis in AXES:
        record[axis] = [0.0] * PAIRS
    record['pairValid'] = list(flags) + [0]
    converted = 0
    for pair in pairs:
        read = [block.get_f24(PAIR_AT[pair] + 3 * i) for i in range(6)]
        t, r, converted = convert(model, read[:3], read[3:])
        for axis, value in zip(AXES, t + r):
            record[axis][pair] = value
    record.update(DEFLdt=block.get_f24(places['DEFLdt']),
                  tempCorrectedEFL=block.get_f32(places['EFL']),
                  tempCorrectedTemp=block.get_f16(places['temp']),
                  refTemp=block.get_f16(places['ref']), convertedModel=converted)
    getters = {'ParseExtBaseCalData': record, 'GetModelNumber': model}
    if name == 'CNVMParserExtCal_H2V7':
        getters['Valid'] = int(spec.get('serial_as_parent', True))
    # What the reader adds to the focus-sensor record: the corrected focal length's temperature
    # twice and the focal length's temperature slope in micrometres.
    temperature = block.get_f16(places['temp'])
    getters['FocusSensor'] = {'aps_EFL_Model_T': temperature, 'EFL_Temp_Delta': temperature,
                              'EFL_Model_Temp_COE': single(block.get_f24(places['DEFLdt']) * 1000)}
    if name == 'CNVMParserExtCal_H2V6':
        getters['FocusSensor']['aps_EFL_TempCoef'] = block.get_f24(places['DEFLdt'])
    if name in H4_READERS:
        getters['Listing'] = listing(block, record, model)
    return block, getters


H4_READERS = ('CNVMParserExtCal_H4_Kq9xBase', 'CNVMParserExtCal_MB_V1',
              'CNVMParserExtCal_H4_Uq52Base')
H4_DUMP_BYTES = 77
PAIR_LABELS = ('TELE_WIDE', 'WIDE_SWIDE')


def listing(block, record, model):
    """What the revision-4 images' readers print for their sub-block: the model and its
    conversion, each valid pair, the thermal data, then the sub-block's bytes as a C
    initialiser."""
    lines = ['  Distortion model number %u converted to %u' % (model, record['convertedModel'])]
    for pair, label in enumerate(PAIR_LABELS):
        if record['pairValid'][pair]:
            lines += ['  %s %s %f' % (label, axis if axis.startswith('trans') else axis + '  ',
                                      record[axis][pair]) for axis in AXES]
    lines += ['  refTemp %f' % record['refTemp'], '  DEFLdt  %f' % record['DEFLdt'],
              '  tempCorrectedEFL  %f' % record['tempCorrectedEFL'],
              '  tempCorrectedTemp %f' % record['tempCorrectedTemp']]
    return lines + distortion_h4.c_style(f'unsigned char EXTRINSIC_CAL_H2V{block.bytes[0]}',
                                         block.bytes[:H4_DUMP_BYTES])


# The header-1 sub-block: where each value lies and how it is stored.
V2_FIELDS = (
    [(axis, 2 + 3 * i, 'f24') for i, axis in enumerate(AXES)] +
    [(chart, 20 + 3 * i, 'f24') for i, chart in enumerate(
        ('disChart400', 'disChart700', 'disChart1000', 'disChart2000'))] +
    [(error, 32 + 2 * i, 'f16') for i, error in enumerate(
        ('errEuclideanMean', 'errParallelMean', 'errPerpendicularMean', 'errEuclideanMax',
         'errParallelMax', 'errPerpendicularMax'))] +
    [('wideDEFLdt', 44, 'f24'), ('teleDEFLdt', 47, 'f24'), ('wideTempCorrectedEFL', 50, 'f32'),
     ('wideTempCorrectedTemp', 54, 'f16'), ('teleTempCorrectedEFL', 56, 'f32'),
     ('teleTempCorrectedTemp', 60, 'f16'), ('refTemp', 62, 'f16'), ('wideAPSEFL', 64, 'f32'),
     ('teleAPSEFL', 68, 'f32'), ('wideAPSOffset', 72, 'f32'), ('teleAPSOffset', 76, 'f32')])
V2_BYTES = 80
V2_VERSION = 0x9020
# The record's one-value-per-field arrangement, in its order.
FLAT_FIELDS = (AXES + ('disChart400', 'disChart700', 'disChart1000', 'disChart1500',
                       'disChart2000', 'errEuclideanMean', 'errParallelMean',
                       'errPerpendicularMean', 'errEuclideanMax', 'errParallelMax',
                       'errPerpendicularMax') +
               tuple(f'wideThermCoefOrder{i}' for i in range(5)) +
               tuple(f'teleThermCoefOrder{i}' for i in range(4)) +
               ('teleDEFLdt', 'teleTempCorrectedEFL', 'teleTempCorrectedTemp', 'wideDEFLdt',
                'wideTempCorrectedEFL', 'wideTempCorrectedTemp', 'refTemp', 'wideAPSEFL',
                'wideAPSOffset', 'teleAPSEFL', 'teleAPSOffset'))
# The modules whose focus-sensor record takes the wide lens's thermal data, and the tele's.
WIDE_PROJECTS = (13, 25, 23, 35, 44, 49, 57, 88)
TELE_PROJECTS = (14, 26, 24, 36, 54, 60, 63)
# Project 35's modules of version 25 and build 48 store no slope of their own: the lens decides.
LENS_SLOPES = {1: single(0.0008), 2: single(0.0009)}


def build_v2(spec, values, parent):
    """The header-1 extrinsic sub-block and what its reader answers. The parent's "project",
    "version", "build" and "lens" decide the corrections and which lens's thermal data the
    focus-sensor record takes."""
    block = Block(V2_BYTES)
    for offset in range(V2_BYTES):
        block.u8(offset, values.integer(0, 255))
    block.u8(0, 2)
    draws = {'f24': lambda: values.fraction(-20, 20, 256),
             'f16': lambda: values.f16(0, 2), 'f32': lambda: values.fraction(3, 7, 1 << 16)}
    for field, offset, form in V2_FIELDS:
        value = draws[form]()
        if field.endswith('DEFLdt'):
            value = values.fraction(-0.004, 0.004, 1 << 22)
        elif field.endswith('Temp'):
            value = values.f16(20, 60)
        getattr(block, form)(offset, value)

    record = {field: 0.0 for field in FLAT_FIELDS}
    record['extVersion'] = V2_VERSION
    for field, offset, form in V2_FIELDS:
        record[field] = getattr(block, 'get_' + form)(offset)
    project, version = parent.get('project', 0), parent.get('version', 0)
    if project == 35 and version == 27:
        record['wideTempCorrectedTemp'] = 0.0
    if project == 35 and version == 25 and parent.get('build', 0) == 48:
        record['wideDEFLdt'] = LENS_SLOPES.get(parent.get('lens', 0), record['wideDEFLdt'])

    focus = {'chartDistance': [single(record[chart]) for chart in (
        'disChart400', 'disChart700', 'disChart1000', 'disChart2000')]}
    if project == 35 and version == 27:
        focus['EFL_Model_Temp_COE'] = single(record['wideDEFLdt'] * 1000)
    else:
        for projects, lens in ((WIDE_PROJECTS, 'wide'), (TELE_PROJECTS, 'tele')):
            if project in projects:
                temperature = single(record[lens + 'TempCorrectedTemp'])
                focus.update(aps_EFL_Model_T=temperature, EFL_Temp_Delta=temperature,
                             EFL_Model_Temp_COE=single(record[lens + 'DEFLdt'] * 1000))
    return block, {'ParseExtBaseCalData': record, 'GetModelNumber': 0, 'FocusSensor': focus}


def examples():
    """The conversion against the worked examples of the axis conventions; the failures."""
    failures = []
    cases = [
        (1, (5, -3, 2), (4.8998, 3.1613, -1.7337)), (2, (5, -3, 2), (5.1078, -2.8123, -2.2565)),
        (1, (0, 0, 10), (0, 0, -10)), (1, (10, 0, 0), (10, 0, 0)), (1, (0, 10, 0), (0, -10, 0)),
        (2, (0, 10, 0), (0, 10, 0)), (2, (0, 0, 10), (0, 0, -10)),
    ]
    for model, rotation, wanted in cases:
        _, got, converted = convert(model, (1, 2, 3), rotation)
        if converted != 3 or any(abs(a - b) > 5e-5 for a, b in zip(got, wanted)):
            failures.append(f'model {model} rotation {rotation}: {got}, not {wanted}')
    for model, wanted in ((1, [-1, 2, 3]), (2, [1, 2, -3]), (3, [1, 2, 3]), (7, [1, 2, 3])):
        got, _, converted = convert(model, (1, 2, 3), (0, 0, 0))
        if got != wanted or converted != 3:
            failures.append(f'model {model} translation: {got}, not {wanted}')
    # About one axis a rotation in single precision comes back as -10.0000003.
    _, got, _ = convert(1, (0, 0, 0), (0, 0, 10))
    if f32(got[2]) != f32(-10.0000003):
        failures.append(f'model 1 about z: {got[2]!r}')
    return failures
