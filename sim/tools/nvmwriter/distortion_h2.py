"""The distortion sub-blocks of the header-2 and header-3 sectioned images: the lens model (focal
length, radius, two optical centres, the four coefficient sets of the radial polynomials and their
orders), eight focus-calibration values, the actuator-position model line and the focus range; and
the distortion record that their readers fill, in its 0xC306 arrangement, with the output sizes
and pixel size that the module's project decides; and what they add to the focus-sensor record,
the revisions' extras and the optical offset that a build-80 module without one works out.

Each expected value is worked out here from the sub-block layouts alone: nothing is taken from the
firmware."""

import struct

from checks import single
from fields import Block, saturate

# reader: (sub-block length, where its pixel size lies)
READERS = {
    'CNVMParserDistCal_H2V1': (439, 437),
    'CNVMParserDistCal_H2V2': (439, 437),
    'CNVMParserDistCal_H2V3': (439, 437),
    'CNVMParserDistCal_H2V4': (288, 275),
    'CNVMParserDistCal_H2V6': (447, 437),
    'CNVMParserDistCal_H2V9': (288, 275),
    'CNVMParserDistCal_H2V10': (288, 275),
    'CNVMParserDistCal_H2V11': (288, 275),
}
# The ninth revision and the tenth over it: the fourth's record, then a second pixel size and the
# output scale of their own.
NINTH = ('CNVMParserDistCal_H2V9', 'CNVMParserDistCal_H2V10', 'CNVMParserDistCal_H2V11')
NINTH_PIXEL, NINTH_SCALE = 271, 281
RECORD_VERSION = 0xC306
# The coefficient sets: where each starts (five f32 values, then three f64) and its record name.
COEFFICIENTS = (('baseCoef', 30), ('dynCoef', 74), ('baseInverseCoef', 118),
                ('dynInverseCoef', 162))
ORDERS = (('basePolynomialOrder', 206), ('dynPolynomialOrder', 214))
FOCUS_VALUES = 222  # eight half floats; element 6 is the calibration temperature
# The output sizes by camera project on a board other than 196: widths, 4:3 heights and 16:9
# heights, for the distortion driver's two modes.
OUTPUT_SIZES = {44: ((672, 1152), (480, 864), (360, 648)),
                54: ((640, 640), (480, 480), (360, 360)),
                63: ((640, 640), (480, 480), (360, 360)),
                40: ((1224, 1224), (936, 936), (720, 720))}
# The pixel size of a module whose sub-block stores none, as single precision holds it.
DEFAULT_PIXEL = {44: 1.399999976158142, 54: 1.0, 40: 1.0, 63: 1.0}
MIRRORED_MODEL = 1  # the optical centres' X coordinates are stored mirrored
# The eleventh revision: the tenth's sub-block with two extras and their flag for the focus-sensor
# record.
ELEVENTH = 'CNVMParserDistCal_H2V11'
ELEVENTH_EXTRAS, ELEVENTH_FLAG = (283, 285), 287
# The third revision's two extras, and the ninth's (and its successors') two focus values.
THIRD = 'CNVMParserDistCal_H2V3'
THIRD_WORD, THIRD_VALUE = 433, 435
# Modules of build 80 that store no optical offset have it worked out from the focus values; the
# nearest chart stands at 122.113 mm.
COMPUTED_OFFSET_PROJECTS, COMPUTED_OFFSET_BUILD = (44, 54, 63), 80
NEAR_CHART = 0.008189136291795305


def build(name, spec, values, parent, model):
    """A distortion sub-block. `model` is the extrinsic sub-block's model number, which the
    whole-image reader hands on. spec keys: "pixel" (the stored pixel size in micrometres, 0 for none; drawn), for the
    ninth revision and its successors "second_pixel" (the one stored at 271, likewise),
    "zero_offset" and "zero_fourth" (the optical offset, or the fourth focus value, stored as 0),
    and for the eleventh "extras_flag" (1).

    Returns (its block, the record its reader fills into a cleared one, what it adds to the
    focus-sensor record)."""
    length, pixel_at = READERS[name]
    project = parent.get('project', 0)
    if project not in OUTPUT_SIZES:
        raise ValueError(f'this writer sizes no distortion output for project {project}')
    block = Block(length)
    for offset in range(length):
        block.u8(offset, values.integer(0, 255))
    block.u8(0, int(name.rsplit('V', 1)[1]))
    block.f32(11, values.fraction(3, 7, 1 << 12))
    for offset in (15, 18, 21, 24, 27):
        block.f24(offset, values.fraction(-2000, 2000, 16))
    for _, start in COEFFICIENTS:
        for i in range(5):
            block.f32(start + 4 * i, values.fraction(-1, 1, 1 << 16) * 2.0 ** -i)
        for i in range(3):
            block.f64(start + 20 + 8 * i, values.fraction(-1, 1, 1 << 20) * 2.0 ** -(5 + i))
    for _, start in ORDERS:
        for i in range(8):
            block.u8(start + i, 2 * i + 2)
    for i in range(8):
        block.f16(FOCUS_VALUES + 2 * i, values.f16(10, 600))
    block.f32(238, values.fraction(-0.01, 0.01, 1 << 20))
    for offset in (242, 246, 250, 254):
        block.f32(offset, values.fraction(-8, 8, 1 << 12))
    # A module that stores no optical offset, or no fourth focus value.
    if spec.get('zero_offset'):
        block.f32(246, 0.0)
    if spec.get('zero_fourth'):
        block.f16(FOCUS_VALUES + 6, 0.0)
    if name == ELEVENTH:
        for offset in ELEVENTH_EXTRAS:
            block.f16(offset, values.f16(-4, 4))
        block.u8(ELEVENTH_FLAG, spec.get('extras_flag', 1))
    pixel = spec.get('pixel', values.f16(0.5, 2))
    block.f16(pixel_at, pixel)
    if name in NINTH:
        block.f16(NINTH_PIXEL, spec.get('second_pixel', values.f16(0.5, 2)))
        block.f16(NINTH_SCALE, values.f16(0.25, 1))

    record = {'tag': RECORD_VERSION, 'efl': block.get_f32(11), 'radius': block.get_f24(15),
              'dis_oc_x': block.get_f24(18), 'dis_oc_y': block.get_f24(21),
              'oc_X': block.get_f24(24), 'oc_Y': block.get_f24(27)}
    if model == MIRRORED_MODEL:
        record['oc_X'] = -record['oc_X']
        record['dis_oc_x'] = -record['dis_oc_x']
    for field, start in COEFFICIENTS:
        record[field] = ([block.get_f32(start + 4 * i) for i in range(5)] +
                         [block.get_f64(start + 20 + 8 * i) for i in range(3)])
    for field, start in ORDERS:
        record[field] = list(block.bytes[start:start + 8])
    record['apsChartValues'] = [block.get_f16(FOCUS_VALUES + 2 * i) for i in range(8)]
    record['temperature'] = record['apsChartValues'][6]
    record.update(apsModelLinearM=block.get_f32(238), apsModelLinearB=block.get_f32(242),
                  apsOpticalOffset=block.get_f32(246), focusPFLChartMin=block.get_f32(250),
                  focusPFLChartMax=block.get_f32(254))
    record['pixSize_um'] = block.get_f16(pixel_at) if block.get_u16(pixel_at) else \
        DEFAULT_PIXEL[project]
    record['pixSize_nm'] = record['pixSize_um'] * 1000
    record['auxLensValue'] = 0.5 if project == 40 else 1.0
    if name in NINTH:
        if block.get_u16(NINTH_PIXEL):
            record['pixSize_um'] = block.get_f16(NINTH_PIXEL)
        elif project in DEFAULT_PIXEL:
            record['pixSize_um'] = DEFAULT_PIXEL[project]
        record['pixSize_nm'] = record['pixSize_um'] * 1000
        record['auxLensValue'] = block.get_f16(NINTH_SCALE)
    widths, heights4x3, heights16x9 = OUTPUT_SIZES[project]
    record.update(outputWidth=list(widths) + [0], outputHeight4x3=list(heights4x3) + [0],
                  outputHeight16x9=list(heights16x9) + [0], calibrationPosture=0)
    return block, record, focus(name, block, parent)


def focus(name, block, parent):
    """What the reader adds to a focus-sensor record: the model line's and the optical offset's
    bit patterns, the focal length in 16.16, the focus values, and the revisions' extras."""
    def word(offset):
        return struct.unpack_from('<I', block.bytes, offset)[0]

    efl = block.get_f32(11)
    values = [single(block.get_f16(FOCUS_VALUES + 2 * i)) for i in (0, 1, 2, 2, 3)]
    out = {'words': [word(238), word(242), saturate(efl * 65536, 32)], 'zEstimate': values[2],
           'charts': values, 'offset': word(246), 'second_efl': False, 'extras_h2': {}}
    if word(246) == 0 and parent.get('project') in COMPUTED_OFFSET_PROJECTS and \
            parent.get('build') == COMPUTED_OFFSET_BUILD:
        out['offset'] = struct.unpack('<I', struct.pack('<f', computed_offset(block)))[0]
        out['computed'] = True
    extras = out['extras_h2']
    if name == THIRD:
        extras.update(distCalAuxWord=block.get_u16(THIRD_WORD),
                      distCalAuxValue=single(block.get_f16(THIRD_VALUE)))
    if name in NINTH:
        extras['distCalAuxDouble'] = [block.get_f16(230), block.get_f16(232)]
    if name == ELEVENTH:
        out['extras'] = [block.get_f16(offset) for offset in ELEVENTH_EXTRAS] + [0.0]
        out['extrasFlag'] = block.bytes[ELEVENTH_FLAG]
    return out


def computed_offset(block):
    """The optical offset from the focal length and the lens positions at the charts, in single
    precision: the mean of three distances, or of four with the nearest chart's image distance."""
    f = block.get_f32(11)
    z = [block.get_f16(FOCUS_VALUES + 2 * i) for i in (0, 1, 2, 3)]

    def away(focal, position):
        return single(focal - single(position / 1000))

    if block.get_u16(FOCUS_VALUES + 6) == 0:
        total = single(single(away(f, z[0]) + away(f, z[1])) + away(f, z[2]))
        return single(total / 3)
    g = single(1 / (1 / f - NEAR_CHART))
    total = single(single(single(away(f, z[3]) + away(f, z[2])) + away(f, z[1])) + away(g, z[0]))
    return single(total * 0.25)
