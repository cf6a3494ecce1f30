"""The distortion sub-blocks of the header-2 and header-3 sectioned images: the lens model (focal
length, radius, two optical centres, the four coefficient sets of the radial polynomials and their
orders), eight focus-calibration values, the actuator-position model line and the focus range; and
the distortion record that their readers fill, in its 0xC306 arrangement, with the output sizes
and pixel size that the module's project decides.

Each expected value is worked out here from the sub-block layouts alone: nothing is taken from the
firmware."""

from fields import Block

# reader: (sub-block length, where its pixel size lies)
READERS = {
    'CNVMParserDistCal_H2V1': (439, 437),
    'CNVMParserDistCal_H2V2': (439, 437),
    'CNVMParserDistCal_H2V3': (439, 437),
    'CNVMParserDistCal_H2V4': (288, 275),
    'CNVMParserDistCal_H2V6': (447, 437),
    'CNVMParserDistCal_H2V9': (288, 275),
    'CNVMParserDistCal_H2V10': (288, 275),
}
# The ninth revision and the tenth over it: the fourth's record, then a second pixel size and the
# output scale of their own.
NINTH = ('CNVMParserDistCal_H2V9', 'CNVMParserDistCal_H2V10')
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


def build(name, spec, values, parent, model):
    """A distortion sub-block; returns (its block, the record its reader fills into a cleared
    one). `model` is the extrinsic sub-block's model number, which the whole-image reader hands
    on. spec keys: "pixel" (the stored pixel size in micrometres, 0 for none; drawn) and, for the
    ninth revision and the tenth, "second_pixel" (the one stored at 271, likewise)."""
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
    return block, record
