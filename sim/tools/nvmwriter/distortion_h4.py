"""The distortion sub-blocks of the revision-4 sectioned images, by module integrator: the lens
model (focal length, radius, the centres, the four coefficient sets and their orders), the focus
calibration values, the actuator-position model line, the focus range, the pixel size and the
output scale; the distortion record that their readers fill, in its 0xC306 arrangement, with the
output sizes and nominal pixel size that the camera project decides; and what the readers add to
the focus-sensor record, for the main sub-block and for the overlay one.

The long and short forms share their first 250 bytes and differ from there; the PA form is a
layout of its own, with one centre and no focus calibration values. Each expected value is worked
out here from the layouts alone: nothing is taken from the firmware."""

import struct

from checks import single
from fields import Block, saturate

# Where the fields of each form lie: the single-precision focal length, the radius and centres
# (24-bit floats), the four coefficient groups, the orders, the eight focus values (half floats),
# the model line and optical offset (f32), the focus range (f32), the pixel size and the output
# scale (half floats).
H4 = {'efl': 0x0B, 'radius': 0x0F, 'dis_oc_x': 0x12, 'dis_oc_y': 0x15, 'oc_X': 0x18, 'oc_Y': 0x1B,
      'groups': (('baseCoef', 0x1E), ('dynCoef', 0x4A), ('baseInverseCoef', 0x76),
                 ('dynInverseCoef', 0xA2)),
      'orders': (('basePolynomialOrder', 0xCE), ('dynPolynomialOrder', 0xD6)),
      'charts': 0xDE, 'M': 0xEE, 'B': 0xF2, 'offset': 0xF6}
LONG = dict(H4, min=0xFE, max=0x102, pixel=0x113, aux=0x11D)
SHORT = dict(H4, min=0xFA, max=0xFE, pixel=0x10F, aux=0x119)
PA = {'efl': 0x0B, 'radius': 0x0F, 'centre': (0x12, 0x15),
      'groups': (('baseCoef', 0x18), ('dynCoef', 0x44), ('baseInverseCoef', 0x70),
                 ('dynInverseCoef', 0x9C)),
      'orders': (('basePolynomialOrder', 0xC8), ('dynPolynomialOrder', 0xD0)),
      'charts': None, 'M': 0xD8, 'B': 0xDC, 'offset': 0xE0, 'min': 0xE4, 'max': 0xE8,
      'pixel': 0xF5, 'aux': 0xFF}
# Three half floats and a flag byte that two readers add to the focus-sensor record.
EXTRAS = (0x11F, 0x121, 0x123)
EXTRAS_FLAG = 0x125

# The output sizes (widths, 4:3 heights, 16:9 heights; each the primary and the secondary) by
# camera project, and those of board 196 where they differ.
WIDE_PAIR = ((672, 1152), (480, 864), (360, 648))
SQUARE = ((640, 640), (480, 480), (360, 360))
LARGE = ((1224, 1224), (936, 936), (720, 720))
BOARD_196 = ((640, 640), (512, 512), (400, 400))
KQ9X_SIZES = {0x39: WIDE_PAIR, 0x58: WIDE_PAIR, 0x36: SQUARE, 0x3F: SQUARE, 0x28: LARGE,
              0x35: LARGE}
KQ9X_SIZES_196 = {0x39: BOARD_196, 0x58: BOARD_196, 0x28: BOARD_196}
SWIDE_SIZES = {0x28: LARGE, 0x3E: LARGE, 0x3D: LARGE}
UQ52_SIZES = {0x31: WIDE_PAIR, 0x3C: SQUARE}
# The pixel size of a module whose sub-block stores none, as single precision holds it.
KQ9X_PIXEL = {0x39: single(1.4), 0x58: single(1.4), 0x28: 1.0}
SWIDE_PIXEL = {0x28: 1.0, 0x3E: 1.0, 0x3D: 1.0}
UQ52_PIXEL = {0x31: single(1.7), 0x3C: 1.0}
PA_PIXEL = {0x47: 1.0, 0x2E: 1.0}
# The PA module's builds whose zero radius stands for the nominal one.
PA_NOMINAL_RADIUS_BUILDS = (0x30, 0x40, 0x41, 0x50)
PA_NOMINAL_RADIUS = 1.9

# reader: (its layout, sub-block length, output sizes, those of board 196, nominal pixel sizes,
# whether it adds the three extras)
READERS = {
    'CNVMParserDistCal_H4_Kq9xBase': (LONG, 293, KQ9X_SIZES, KQ9X_SIZES_196, KQ9X_PIXEL, False),
    'CNVMParserDistCal_MO_V2': (LONG, 294, KQ9X_SIZES, KQ9X_SIZES_196, KQ9X_PIXEL, True),
    'CNVMParserDistCal_H4_Kq9xSWideBase': (SHORT, 289, SWIDE_SIZES, {}, SWIDE_PIXEL, False),
    'CNVMParserDistCal_H4_Uq52Base': (SHORT, 289, UQ52_SIZES, {}, UQ52_PIXEL, False),
    'CNVMParserDistCal_H4_Uq52BaseV2': (SHORT, 306, UQ52_SIZES, {}, UQ52_PIXEL, True),
    'CNVMParserDistCal_PA_V1': (PA, 263, None, None, PA_PIXEL, False),
}
# The reader that also takes the overlay sub-block.
OVERLAY_READER = 'CNVMParserDistCal_H4_Kq9xSWideBase'
RECORD_VERSION = 0xC306
MIRRORED_MODEL = 1  # the optical centres' X coordinates are stored mirrored


def bits(value):
    """A single-precision value's 32-bit pattern."""
    return struct.unpack('<I', struct.pack('<f', value))[0]


def build(name, spec, values, parent, model, board=0):
    """A distortion sub-block; returns (its block, the record its reader fills into a cleared
    one, what it adds to the focus-sensor record). `model` is the extrinsic sub-block's model
    number, which the whole-image reader hands on; `board` the board's identifier.

    spec keys: "revision" (byte 0, required by the registry), "pixel" (the stored pixel size in
    micrometres, 0 for none; drawn), "radius" (the stored radius; drawn), "extras_flag" (byte
    0x125 of the readers that add the extras; drawn)."""
    layout, length, sizes, sizes_196, pixels, extras = READERS[name]
    project, camera_build = parent.get('project', 0), parent.get('build', 0)
    block = Block(length)
    for offset in range(length):
        block.u8(offset, values.integer(0, 255))
    block.u8(0, spec.get('revision', 1))
    block.f32(layout['efl'], values.fraction(3, 7, 1 << 12))
    block.f24(layout['radius'], spec.get('radius', values.fraction(1, 3, 1 << 10)))
    for key in ('dis_oc_x', 'dis_oc_y', 'oc_X', 'oc_Y'):
        if key in layout:
            block.f24(layout[key], values.fraction(-2000, 2000, 16))
    for offset in layout.get('centre', ()):
        block.f24(offset, values.fraction(-2000, 2000, 16))
    for _, start in layout['groups']:
        for i in range(5):
            block.f32(start + 4 * i, values.fraction(-1, 1, 1 << 16) * 2.0 ** -i)
        for i in range(3):
            block.f64(start + 20 + 8 * i, values.fraction(-1, 1, 1 << 20) * 2.0 ** -(5 + i))
    for _, start in layout['orders']:
        for i in range(8):
            block.u8(start + i, 2 * i + values.integer(1, 2))
    if layout['charts'] is not None:
        for i in range(8):
            block.f16(layout['charts'] + 2 * i, values.f16(10, 600))
    block.f32(layout['M'], values.fraction(-0.01, 0.01, 1 << 20))
    for key in ('B', 'offset', 'min', 'max'):
        block.f32(layout[key], values.fraction(-8, 8, 1 << 12))
    block.f16(layout['pixel'], spec.get('pixel', values.f16(0.5, 2)))
    block.f16(layout['aux'], values.f16(0.25, 1))
    if extras:
        for offset in EXTRAS:
            block.f16(offset, values.f16(-4, 4))
        block.u8(EXTRAS_FLAG, spec.get('extras_flag', values.integer(0, 1)))

    record = cleared()
    record['tag'] = RECORD_VERSION
    record['efl'] = block.get_f32(layout['efl'])
    record['radius'] = block.get_f24(layout['radius'])
    if layout is PA:
        if record['radius'] == 0 and camera_build in PA_NOMINAL_RADIUS_BUILDS:
            record['radius'] = PA_NOMINAL_RADIUS
        x, y = (block.get_f24(offset) for offset in layout['centre'])
        record.update(oc_X=x, oc_Y=y, dis_oc_x=x, dis_oc_y=y)
    else:
        for key in ('dis_oc_x', 'dis_oc_y', 'oc_X', 'oc_Y'):
            record[key] = block.get_f24(layout[key])
        if model == MIRRORED_MODEL:
            record['oc_X'] = -record['oc_X']
            record['dis_oc_x'] = -record['dis_oc_x']
        table = sizes_196 if board == 196 and project in sizes_196 else sizes
        if project in table:
            widths, heights4x3, heights16x9 = table[project]
            record.update(outputWidth=list(widths) + [0], outputHeight4x3=list(heights4x3) + [0],
                          outputHeight16x9=list(heights16x9) + [0])
    for field, start in layout['groups']:
        record[field] = ([block.get_f32(start + 4 * i) for i in range(5)] +
                         [block.get_f64(start + 20 + 8 * i) for i in range(3)])
    for field, start in layout['orders']:
        record[field] = list(block.bytes[start:start + 8])
    if layout['charts'] is not None:
        record['apsChartValues'] = [block.get_f16(layout['charts'] + 2 * i) for i in range(8)]
    # The PA form has no focus values: its temperature is the record's own element 6.
    record['temperature'] = record['apsChartValues'][6]
    record.update(apsModelLinearM=block.get_f32(layout['M']),
                  apsModelLinearB=block.get_f32(layout['B']),
                  apsOpticalOffset=block.get_f32(layout['offset']),
                  focusPFLChartMin=block.get_f32(layout['min']),
                  focusPFLChartMax=block.get_f32(layout['max']))
    if block.get_u16(layout['pixel']):
        record['pixSize_um'] = block.get_f16(layout['pixel'])
    elif project in pixels:
        record['pixSize_um'] = pixels[project]
    record['pixSize_nm'] = record['pixSize_um'] * 1000
    record['auxLensValue'] = block.get_f16(layout['aux'])

    focus = None
    if layout is not PA:
        efl = saturate(record['efl'] * 65536, 32)
        charts = [single(record['apsChartValues'][i]) for i in (0, 1, 2, 2, 3)]
        focus = {'words': [bits(record['apsModelLinearM']), bits(record['apsModelLinearB']), efl],
                 'zEstimate': single(record['apsChartValues'][2]), 'charts': charts,
                 'offset': bits(record['apsOpticalOffset']), 'second_efl': True}
        if extras:
            focus['extras'] = [block.get_f16(offset) for offset in EXTRAS]
            focus['extrasFlag'] = 1 if block.bytes[EXTRAS_FLAG] else 0
    return block, record, focus


# The bytes that the debug listing shows of each form's sub-block.
DUMP_BYTES = {'CNVMParserDistCal_H4_Kq9xBase': 293, 'CNVMParserDistCal_MO_V2': 293,
              'CNVMParserDistCal_H4_Kq9xSWideBase': 289, 'CNVMParserDistCal_H4_Uq52Base': 289,
              'CNVMParserDistCal_H4_Uq52BaseV2': 306, 'CNVMParserDistCal_PA_V1': 263}


def listing(name, block, record, model):
    """What the reader's debug entry prints for its sub-block: the record it parses, then the
    sub-block's bytes as a C initialiser."""
    lines = []
    for field, form in (('baseCoef', '%f'), ('baseInverseCoef', '%f'),
                        ('basePolynomialOrder', '%u'), ('dynCoef', '%f'),
                        ('dynInverseCoef', '%f'), ('dynPolynomialOrder', '%u')):
        lines += [f'  {field}[{i}] ' + (form % value if form == '%f' else str(value))
                  for i, value in enumerate(record[field])]
    if name == 'CNVMParserDistCal_PA_V1':
        lines.append('  Optical Center: X %f, Y %f' % (record['oc_X'], record['oc_Y']))
    else:
        lines.append('  Optical Center: X %f, Y %f, model number %u (1 for OC_X flipped)' %
                     (record['oc_X'], record['oc_Y'], model))
    lines.append('  focuslPFLChart: Min %f Max %f' % (record['focusPFLChartMin'],
                                                      record['focusPFLChartMax']))
    lines.append('  pixelSize:      %f um' % record['pixSize_um'])
    return lines + c_style(f'unsigned char RCAM_DISTORTION_H2V{block.bytes[0]}',
                           block.bytes[:DUMP_BYTES[name]])


def c_style(label, data):
    """Bytes as the parsers' dump prints them: the label line, sixteen " %02x," items a line,
    and the closing line (after an empty line that the label's line opens with)."""
    lines = ['', f'{label}[{len(data)}] = {{']
    lines += [''.join(f' {byte:02x},' for byte in data[at:at + 16])
              for at in range(0, len(data), 16)]
    return lines + ['};']
def cleared():
    """The distortion record as the whole-image reader starts it: every field zero."""
    record = {'tag': 0}
    for key in ('efl', 'radius', 'oc_X', 'oc_Y', 'dis_oc_x', 'dis_oc_y', 'temperature',
                'apsModelLinearM', 'apsModelLinearB', 'apsOpticalOffset', 'focusPFLChartMin',
                'focusPFLChartMax', 'pixSize_um', 'pixSize_nm', 'auxLensValue'):
        record[key] = 0.0
    for key in ('baseCoef', 'dynCoef', 'baseInverseCoef', 'dynInverseCoef', 'apsChartValues'):
        record[key] = [0.0] * 8
    for key in ('basePolynomialOrder', 'dynPolynomialOrder'):
        record[key] = [0] * 8
    for key in ('outputWidth', 'outputHeight4x3', 'outputHeight16x9'):
        record[key] = [0, 0, 0]
    record['calibrationPosture'] = 0
    return record


def focus_fields(main, overlay):
    """The distortion fields of the focus-sensor record, filled from a cleared one, from what the
    main and the overlay readers add (None for a reader that is absent or adds nothing)."""
    fields = {'dynamicDistortionFactor_m': 0, 'dynamicDistortionFactor_b': 0, 'EFL': 0,
              'aps_EFL': 0, 'pflZEstimate': 0.0, 'apsChartValues': [0.0] * 5,
              'apsOpticalOffset': 0, 'distCalAuxValues': [0.0] * 3, 'distCalAuxFlag': 0,
              'overlayValid': 0, 'overlayWords': [0, 0, 0], 'overlayValues': [0.0] * 6,
              'overlayWord': 0}
    if main is not None:
        fields.update(dynamicDistortionFactor_m=main['words'][0],
                      dynamicDistortionFactor_b=main['words'][1], EFL=main['words'][2],
                      aps_EFL=main['words'][2] if main['second_efl'] else 0,
                      pflZEstimate=main['zEstimate'], apsChartValues=list(main['charts']),
                      apsOpticalOffset=main['offset'])
        if 'extras' in main:
            fields.update(distCalAuxValues=list(main['extras']),
                          distCalAuxFlag=main['extrasFlag'])
    if overlay is not None:
        fields.update(overlayValid=1, overlayWords=list(overlay['words']),
                      overlayValues=[overlay['zEstimate']] + list(overlay['charts']),
                      overlayWord=overlay['offset'])
    return fields
