"""The small sub-blocks of a sectioned calibration image, one at a time, and what each section
reader answers for them: the module's build information and the multi-module build information,
the colour ratios, focus limits and peaks, resonances and lens sag of
the colour-and-focus sub-block, the colour override, the dual-camera colour re-calibration, the lens
shading grids, the focus-pixel defect-correction coefficients and the hermit-defect lists.

Each expected value is worked out from the sub-block layouts alone, written again from their
description: nothing is taken from the firmware."""

import struct

import extrinsic
import field_curve
import ois_z
import shading_grid
import torvi_recal
from checks import crc8, f16_value, single
from fields import Block, Values

# The shading readers: the grid's bytes (None: the two dimension bytes at 2 and 3 give it, times
# 4), and where the revision lies in byte 0 (bits 6..2, or all of bits 7..2).
SHADING = {
    'CNVMParserColorShading_H2V1': (660, 0x1F),
    'CNVMParserColorShading_H2V2': (None, 0x1F),
    'CNVMParserColorShading_H2V3': (None, 0x1F),
    'CNVMParserColorShadingV1': (660, 0x3F),
    'CNVMParserColorShadingV2': (884, 0x3F),
    # The later modules' readers, all of the same layout: the grid sized by its dimension bytes.
    **{f'CNVMParserColorShading_{kind}': (None, 0x1F) for kind in (
        'QC_V1', 'QC_V2', 'QC_V3', 'MO_V2', 'MO_V3', 'MB_V3', 'MR_V3', 'BR_V3',
        '17x13_Kq9xBase', 'H4_19x15_Base', 'PA_V4', 'PA_V5')},
}
# The one later reader whose CRC also covers the two bytes after the grid.
CRC_TAIL = {'CNVMParserColorShading_H4_19x15_Base': 2}
# Where each re-calibration reader finds its exposure ratio, and its sub-block's length.
RECAL = {'CNVMParserColorReCal_H2V1': (10, 12), 'CNVMParserColorReCalV3': (6, 8),
         'CNVMParserColorReCal_H4_Kq9xBase': (10, 12)}
OVERRIDE = ('CNVMParserOverrideCal_H2V1', 'CNVMParserOverrideCalV2',
            'CNVMParserOverrideCal_H4_Format1')
# The defect-correction readers by the form of the host's record: fourteen words copied as they
# stand, or a descriptor (coefficients in its low byte, residual errors in its high one) and the
# half-float coefficients widened, then the residual errors' words.
FPDC = {'CNVMParserFPDCV1': 'raw', 'CNVMParserFPDC_H3V1': 'raw',
        'CNVMParserFPDC_H4_Kq9xBase': 'raw', 'CNVMParserFPDC_H3V2': (4, 0),
        'CNVMParserFPDC_H4_Kq9xBaseV2': (20, 4), 'CNVMParserFPDC_H4_Format2': (20, 4)}
TAGGING = ('CNVMParserMultiDPCTagging_H2V1', 'CNVMParserMultiDPCTagging_H2V2',
           'CNVMParserMultiDPCTagging_H4_H4Base')
ROTATION = ('CNVMParserImageRotationCorrection_H4_Format1',)
# The build-information readers, by layout.
BUILD_INFO = {
    'CNVMParserBuildInfoV2': 'V2',
    'CNVMParserBuildInfo_H2V1': 'H2',
    'CNVMParserBuildInfo_H2V2': 'H2',
    'CNVMParserBuildInfo_H4_Kq9xBase': 'Kq9x',
    'CNVMParserBuildInfo_H2V3': 'H2V3',
    'CNVMParserBuildInfo_WI_V21': 'WI',
    'CNVMParserBuildInfo_WI_V26': 'WI',
    'CNVMParserBuildInfo_PA_V1': 'PA',
    'CNVMParserBuildInfo_H4_Format3': 'Format3',
    'CNVMParserBuildInfo_H4_Format2': 'Format2',
}
# The later readers of the common wide layout, where they depart from it: a component's code as a
# fixed value or as (byte, shift); the camera projects whose driver code is fixed; and where the
# serial fields start. Every one but the header-2 reader checks the serial against its parent's.
LATER_BUILD_INFO = {
    'H2V3': {'parts': {}, 'drivers': {}, 'serial': 8},
    'WI': {'parts': {'Substrate': 0, 'Lens': (28, 5), 'TorviSensor': 0, 'APS': 0},
           'drivers': {0x31: 3}, 'serial': 8},
    'PA': {'parts': {}, 'drivers': {0x31: 3, 0x3D: 0}, 'serial': 43},
    'Format3': {'parts': {'Substrate': 0, 'Lens': (28, 5), 'TorviSensor': 0, 'APS': 0,
                          'Flex': (32, 4), 'Stiffener': (34, 3)},
                'drivers': {0x31: 3}, 'serial': 8},
    'Format2': {'parts': {}, 'drivers': {}, 'serial': 8},
}
# The PA module's project version that its reader corrects, for (camera project, camera build).
PA_VERSION_FIX = {(0x3E, 0x50): (16, 33)}
# The second format's module whose lens code takes one bit less.
FORMAT2_NARROW_LENS = 0x31
# The multi-module readers: where each keeps the configuration number and the calibration
# posture.
MULTI_BUILD_INFO = {
    'CNVMParserDualBuildInfoV1': (8, 25),
    'CNVMParserMultiBuildInfo_H2V1': (9, 37),
    'CNVMParserMultiBuildInfo_H2V2': (9, 26),
    'CNVMParserMultiBuildInfo_H2V3': (9, 48),
    'CNVMParserMultiBuildInfo_H2V4': (9, 15),
    'CNVMParserMultiBuildInfo_H4_Kq9xBase': (9, 48),
}
# The components after the serial fields, in the order both layouts keep them.
COMPONENTS = ('IRCF', 'Substrate', 'Sensor', 'Actuator', 'Lens', 'Driver', 'TorviSensor', 'APS',
              'Flex', 'Stiffener')
# The colour-and-focus readers: their layout, and for the header-2 layout whether it has focus
# limits at all.
COLOUR_AF = {
    'CNVMParserColorAFCal_H2V1': ('H2', True),
    'CNVMParserColorAFCal_H2V2': ('H2', False),
    'CNVMParserColorAFCalV3': ('V3', True),
    'CNVMParserColorAFCalV4': ('V3', True),
    'CNVMParserColorAFCalV5': ('V3', True),
    # The later modules' readers: the second header's layout, with the limits of their own
    # projects counted from the centre code, or (the format readers) of every project; three of
    # them give no focus limits.
    **{f'CNVMParserColorAFCal_{kind}': ('H4', True) for kind in (
        'QC_V1', 'QC_V2', 'AR_V1', 'MO_V1', 'WI_V2', 'WI_V3', 'PA_V1')},
    **{f'CNVMParserColorAFCal_{kind}': ('H4', False) for kind in ('BR_V1', 'MR_V1', 'MB_V1')},
    **{f'CNVMParserColorAFCal_H4_Format{n}': ('H4F', True) for n in (1, 2, 3)},
}
# Where each layout keeps its fields, its length, and the projects whose drive codes count from
# the centre code 1024.
COLOUR_AF_LAYOUTS = {
    'H2': {'limits': 14, 'peaks': 20, 'third_peak': True, 'resonance': 56, 'sag': 64,
           'length': 66, 'centred': (44, 54, 63)},
    'V3': {'limits': 10, 'peaks': 16, 'third_peak': False, 'resonance': 52, 'sag': 60,
           'length': 62, 'centred': (23, 24, 25, 35, 36, 44)},
}
COLOUR_AF_LAYOUTS['H4'] = dict(COLOUR_AF_LAYOUTS['H2'], centred=(0x31, 0x39, 0x3C, 0x58))
COLOUR_AF_LAYOUTS['H4F'] = dict(COLOUR_AF_LAYOUTS['H2'], centred=None)  # every project
# The one module whose shading CRC of the third header-2 reader also covers 640 bytes past the grid.
LONG_CRC_MODULE = (53, 80)


def build(spec):
    """One sub-block; returns (its bytes, expected record).

    spec keys: "class" (the reader, required), "seed" (1), "parent": {"project", "build"} that the
    whole-image parser reports (0, 0); for the override "disabled" (false); for the shading
    "crc_bits" (bits 1..0 of byte 0, 1), "crc_good" (true), "revision" (5), "top_bit" (bit 7 of byte
    0, false), "dimensions" ([17, 13], for the readers that size the grid from them); for the
    coefficients "crc_good" (true); for the defect lists "counts" ([3, 2]); for the colour and
    focus readers "cal_source" (the focus record's calibration source, 0), "af_limits" and
    "af_peaks" (the words stored for the focus limits and peaks, in place of drawn ones); for the
    build information "project" (the module's camera project) and "serial_as_parent" (the serial
    fields equal the parent's "pppyww", "dssss" and "eeeerx": true) and "bytes" ({offset: value}
    written last); for every reader but the shading ones "first" (the sub-block's revision in its
    first byte, otherwise a made-up value)."""
    name = spec['class']
    values = Values(spec.get('seed', 1))
    parent = {'project': 0, 'build': 0, 'pppyww': 0, 'dssss': 0, 'eeeerx': 0}
    parent.update(spec.get('parent', {}))
    record = {'class': name, 'parent': parent}
    if name in BUILD_INFO:
        block, record['getters'] = build_info(BUILD_INFO[name], spec, values)
    elif name in MULTI_BUILD_INFO:
        block, record['getters'] = multi_build_info(MULTI_BUILD_INFO[name], values)
    elif name in COLOUR_AF:
        block, record['getters'], record['aps_in'] = colour_af(name, spec, values, parent)
    elif name in OVERRIDE:
        block, record['getters'] = override(spec, values)
    elif name in RECAL:
        block, record['getters'] = recalibration(RECAL[name], values)
    elif name in SHADING:
        block, record['getters'] = shading(name, spec, values, parent)
    elif name in FPDC:
        block, record['getters'] = coefficients(spec, values, FPDC[name])
    elif name in ROTATION:
        block, record['getters'] = rotation(values)
    elif name in TAGGING:
        block, record['getters'] = defect_lists(spec, values)
    elif name in torvi_recal.READERS:
        block, record['getters'], record['created'], record['torvi'] = torvi_recal.build(
            name, spec, values, parent)
    elif name in ois_z.READERS:
        block, record['getters'] = ois_z.build(name, spec, values)
    elif name in field_curve.READERS:
        block, record['getters'] = field_curve.build(name, spec, values, parent)
    elif name in extrinsic.READERS:
        block, record['getters'] = extrinsic.build(name, spec, values, parent)
    else:
        raise ValueError(f'no small section is read by {name}')
    if 'first' in spec and name not in torvi_recal.READERS:
        set_revision(name, block, record['getters'], spec['first'], spec)
    record['length'] = len(block.bytes)
    return bytes(block.bytes), record


def set_revision(name, block, getters, revision, spec):
    """Puts the sub-block's own revision into its first byte, which the readers here take no
    value from but the coefficients' reported revision; the override keeps it in bits 7..2 beside
    its disable bit, the shading readers have their own key for it (and the stabilisation
    re-calibration builder reads "first" itself)."""
    if name in SHADING:
        raise ValueError(f'{name} takes its first byte from its own keys')
    if name in OVERRIDE:
        block.u8(0, (revision << 2 | (0x01 if spec.get('disabled', False) else 0)) & 0xFF)
        return
    block.u8(0, revision)
    if name in FPDC:
        getters['GetCoeffs']['revision'] = revision


def override(spec, values):
    block = Block(10)
    block.u8(0, 0x01 if spec.get('disabled', False) else 0x00)
    block.u8(1, values.integer(0, 255))
    # Ratios C, A, D and B at scale 2^-11; the reader gives each at 2^-14, cut to 16 bits, so the
    # top three bits of a large ratio are lost.
    ratios = {'C': 2, 'A': 4, 'D': 6, 'B': 8}
    for offset in ratios.values():
        block.u16(offset, values.integer(0x0100, 0xFFFF))
    if spec.get('disabled', False):
        return block, {'GetColorCalOverride': {'result': 0}}
    scaled = [(block.get_u16(ratios[key]) << 3) & 0xFFFF for key in 'ABCD']
    return block, {'GetColorCalOverride': {'result': 1, 'values': scaled}}


def recalibration(layout, values):
    ratio_at, length = layout
    block = Block(length)
    block.u8(0, values.integer(1, 9))
    block.u16(2, values.integer(0x0600, 0x0A00))
    block.u16(4, values.integer(0x0600, 0x0A00))
    # The other place of a ratio holds a different value, so that a reader looking there is caught.
    for offset in (6, 10):
        if offset + 2 <= length:
            block.f16(offset, values.f16(0.5, 2.0))
    return block, {'GetDualColorReCalData': {
        'result': 0, 'mode': 1,
        'D50_R_G': block.get_u16(2) << 3, 'D50_B_G': block.get_u16(4) << 3,
        'A_R_G': 0, 'A_B_G': 0,
        'D50_AE_ratio': f16_value(block.get_u16(ratio_at)), 'A_AE_ratio': 0.0}}


def shading(name, spec, values, parent):
    fixed, revision_mask = SHADING[name]
    dimensions = spec.get('dimensions', [17, 13])
    table = fixed if fixed is not None else dimensions[0] * dimensions[1] * 4
    span = table + 2 + CRC_TAIL.get(name, 0)
    if name == 'CNVMParserColorShading_H2V3' and \
            (parent['project'], parent['build']) == LONG_CRC_MODULE:
        span = table + 642
    block = Block(max(4 + table, 2 + span))
    crc_bits = spec.get('crc_bits', 1) & 0x03
    revision = spec.get('revision', 5) & 0x1F
    block.u8(0, (0x80 if spec.get('top_bit', False) else 0) | revision << 2 | crc_bits)
    if fixed is None:
        block.u8(2, dimensions[0])
        block.u8(3, dimensions[1])
    else:
        block.u8(2, values.integer(0, 255))
        block.u8(3, values.integer(0, 255))
    block.put(4, bytes(values.integer(0, 255) for _ in range(len(block.bytes) - 4)))
    # A module's own lens gives the 660-byte grid instead of the draws, which are still taken so
    # that the rest of the image stays as it was.
    lens = spec.get('lens')
    if lens is not None:
        if table != len(shading_grid.COLUMNS) * len(shading_grid.ROWS) * 4:
            raise ValueError(f'{name} holds no grid of the {lens} lens\'s points')
        block.put(4, shading_grid.grid(shading_grid.LENSES[lens]))
    crc = crc8(block.bytes[2:2 + span])
    good = spec.get('crc_good', True)
    block.u8(1, crc if good else crc ^ 0x21)
    return block, {
        'GetLSC': {'result': 1 if crc_bits != 0 and good else 0,
                   'table': block.bytes[4:4 + table].hex()},
        'GetLSCRevision': (block.bytes[0] >> 2) & revision_mask,
        'crcSpan': span,
    }


def coefficients(spec, values, form='raw'):
    if form != 'raw':
        return counted_coefficients(spec, values, form)
    block = Block(58)
    block.u8(0, values.integer(1, 4))
    for i in range(14):
        block.f32(2 + 4 * i, values.fraction(-8, 8, 1 << 12))
    crc = crc8(block.bytes[2:58])
    good = spec.get('crc_good', True)
    block.u8(1, crc if good else crc ^ 0x44)
    words = list(struct.unpack_from('<14I', block.bytes, 2))
    return block, {'GetCoeffs': {'result': 0, 'revision': block.bytes[0],
                                 'valid': 1 if good else 0, 'words': words}}


def counted_coefficients(spec, values, form):
    """A block of half-float coefficients (and residual errors as f32 words after them) and the
    host's record of them: the descriptor, the coefficients widened, the errors' words."""
    count, errors = form
    length = 2 + 2 * count if errors == 0 else 0x2A + 4 * errors
    block = Block(length)
    block.u8(0, values.integer(1, 4))
    for i in range(count):
        block.f16(2 + 2 * i, values.f16(-8, 8))
    for i in range(errors):
        block.f32(0x2A + 4 * i, values.fraction(0, 2, 1 << 12))
    crc = crc8(block.bytes[2:length])
    good = spec.get('crc_good', True)
    block.u8(1, crc if good else crc ^ 0x12)
    words = [errors << 8 | count]
    words += [struct.unpack('<I', struct.pack('<f', block.get_f16(2 + 2 * i)))[0]
              for i in range(count)]
    if errors:
        words += list(struct.unpack_from(f'<{errors}I', block.bytes, 0x2A))
    words += [0] * (25 - len(words))
    return block, {'GetCoeffs': {'result': 0, 'revision': block.bytes[0],
                                 'valid': 1 if good else 0, 'words': words}}


def rotation(values):
    """The module's rotation, tilts and diagonal field of view as half floats; the CRC byte is
    not checked."""
    block = Block(12)
    block.u8(0, 1)
    block.u8(1, values.integer(0, 255))
    for offset in range(2, 12, 2):
        block.f16(offset, values.f16(-30, 80))
    names = ('rotation', 'x_tilt', 'y_tilt', 'total_tilt', 'diagonal_fov')
    record = {'result': 0, 'revision': 1}
    record.update({name: block.get_f16(2 + 2 * i) for i, name in enumerate(names)})
    return block, {'GetImageRotationCorrection': record}


def defect_lists(spec, values):
    block = Block(46)
    block.u8(0, values.integer(1, 3))
    counts = spec.get('counts', [3, 2])
    for offset in (1, 2, 3, 24, 25):
        block.u8(offset, values.integer(0, 255))
    block.u8(4, counts[0])
    block.u8(26, counts[1])
    # The lists are copied whole, whatever the counts say.
    block.put(5, bytes(values.integer(0, 255) for _ in range(19)))
    block.put(27, bytes(values.integer(0, 255) for _ in range(19)))
    return block, {
        'GetD50HermitDefectCount': counts[0], 'GetDarkHermitDefectCount': counts[1],
        'GetD50HermitDefecList': block.bytes[5:24].hex(),
        'GetDarkHermitDefecList': block.bytes[27:46].hex(),
    }


def colour_af(name, spec, values, parent):
    layout_name, has_limits = COLOUR_AF[name]
    layout = COLOUR_AF_LAYOUTS[layout_name]
    block = Block(layout['length'])
    block.u8(0, values.integer(1, 9))
    block.u8(1, values.integer(0, 0x22))
    ratios = {'C': 2, 'A': 4, 'D': 6, 'B': 8}
    for offset in ratios.values():
        block.u16(offset, values.integer(0x0100, 0xFFFF))
    for offset in range(layout['limits'], layout['peaks'] + 6, 2):
        block.u16(offset, values.integer(0, 0xFFFF))
    # A module's measured focus limits and peaks, as stored, replace the draws, which are still
    # taken so that the rest of the block stays as it was.
    for key, at, count in (('af_limits', layout['limits'], 2),
                           ('af_peaks', layout['peaks'], 3 if layout['third_peak'] else 2)):
        stored = spec.get(key)
        if stored is not None:
            if len(stored) != count:
                raise ValueError(f'{name} keeps {count} {key}, not {len(stored)}')
            for i, word in enumerate(stored):
                block.u16(at + 2 * i, word)
    for offset in range(layout['resonance'], layout['sag'] + 2, 2):
        block.f16(offset, values.f16(0.5, 200))

    project = parent['project']
    centred = layout['centred'] is None or project in layout['centred']
    getters = {'GetABSColorCal': {'result': 0, 'values': [
        (block.get_u16(ratios[key]) << 3) & 0xFFFF for key in 'ABCD']}}
    base = 1024 if centred else 0
    limits = [(block.get_u16(layout['limits'] + 2 * i) + base) & 0xFFFF for i in range(2)]
    getters['GetAFLimits'] = {'result': 0, 'values': limits if has_limits else [0, 0]}
    peaks = [block.get_u16(layout['peaks'] + 2 * i) for i in range(3)]
    if layout['third_peak']:
        found = centred
        peaks = [(p + 1024) & 0xFFFF for p in peaks] if found else [0, 0, 0]
    else:
        found = centred or project == 26
        peaks = [(p + (1024 if centred else 0)) & 0xFFFF for p in peaks[:2]] if found else [0, 0]
        peaks.append(0)
    getters['GetAFPeakLimits'] = {'result': 0 if found else 1, 'values': peaks}
    resonance = [block.get_f16(layout['resonance'] + 2 * i) for i in range(4)]
    getters['GetOISCalFromColorAFCal'] = dict(zip(
        ('apsXResFreq', 'apsXResQFactor', 'apsYResFreq', 'apsYResQFactor'), resonance))

    # The focus record as the distortion readers left it: four charts on a line of slope 1/2,
    # whose least-squares intercept single precision holds exactly, and a fifth (slot 3) off it.
    relative = layout_name == 'V3' and project == 26
    intercept = 2 * values.integer(25, 75)
    codes = [100, 200, 300, 777, 500]
    stored = [code + (1024 if relative else 0) for code in codes]
    estimates = [code / 2 + intercept for code in codes]
    estimates[3] = -1000.0
    lens_position = values.fraction(40, 60, 4)
    cal_source = spec.get('cal_source', 0)
    aps_in = {'chartDAC': stored, 'chartZEstimate': estimates, 'pAps_B_zPos': lens_position,
              'apsCalSource': cal_source}
    points = [(float(codes[i]), estimates[i]) for i in (0, 1, 2, 4)]
    sx = sy = sxx = sxy = 0.0
    for x, y in points:
        sx, sy = single(sx + x), single(sy + y)
        sxx, sxy = single(sxx + single(x * x)), single(sxy + single(x * y))
    fitted = single(single(single(sxx * sy) - single(sxy * sx)) /
                    single(single(4 * sxx) - single(sx * sx)))
    if fitted != intercept:
        raise ValueError(f'the charts\' intercept {fitted} is not exact')
    stereo = single(2 * single(fitted - lens_position))
    sag = block.get_f16(layout['sag'])
    if relative and not cal_source & 0x04:
        sag = stereo
    getters['GetAPSCalFromColorAFCal'] = {
        'result': getters['GetAFPeakLimits']['result'], 'vcmSagUmStereo': stereo,
        'vcmSagUm': sag, 'infdPeak': peaks[0], 'mcupPeak': peaks[1], 'thirdPeak': peaks[2]}
    return block, getters, aps_in


def build_info(layout, spec, values):
    """Both layouts: the identity, the serial fields (big-endian) and one code per component."""
    wide = layout != 'V2'
    block = Block(54 if layout == 'PA' else 40 if wide else 28)
    for offset in range(len(block.bytes)):
        block.u8(offset, values.integer(0, 255))
    project = spec.get('project', values.integer(1, 90))
    if wide:
        block.u16(2, project)
    else:
        block.u8(2, project & 0xFF)
    first = 4 if wide else 3  # version, plant, build, configuration, then the serial fields
    serial = LATER_BUILD_INFO[layout]['serial'] if layout in LATER_BUILD_INFO else first + 4
    if spec.get('serial_as_parent', True):
        parent = spec.get('parent', {})
        block.put(serial, parent.get('pppyww', 0).to_bytes(4, 'big'))
        block.put(serial + 4, parent.get('dssss', 0).to_bytes(3, 'big'))
        block.put(serial + 7, parent.get('eeeerx', 0).to_bytes(4, 'big'))
    for offset, value in spec.get('bytes', {}).items():
        block.u8(int(offset), value)
    return block, build_info_getters(layout, block, spec.get('parent', {}))


def build_info_getters(layout, block, parent):
    """What a build-information reader answers for its sub-block's bytes."""
    wide = layout != 'V2'
    first = 4 if wide else 3
    serial = first + 4
    project = block.get_u16(2) if wide else block.bytes[2]
    getters = {
        'GetBuildInfoCameraProject': block.get_u16(2) if wide else block.bytes[2],
        'GetBuildInfoProjectVersion': block.bytes[first],
        'GetBuildInfoIntegratorPlantCode': block.bytes[first + 1] >> 3,
        'GetBuildInfoCameraBuild': block.bytes[first + 2],
        'GetBuildInfoConfigNumber': block.bytes[first + 3],
        'GetBuildInfoPPPYWW': int.from_bytes(block.bytes[serial:serial + 4], 'big'),
        'GetBuildInfoDSSSS': int.from_bytes(block.bytes[serial + 4:serial + 7], 'big'),
        'GetBuildInfoEEEERX': int.from_bytes(block.bytes[serial + 7:serial + 11], 'big'),
    }
    for i, component in enumerate(COMPONENTS):
        if wide:
            code = block.bytes[20 + 2 * i] >> 4
        else:
            code = block.bytes[18 + i]
            if component in ('Actuator', 'Lens'):
                code >>= 5
        getters['GetBuildInfo' + component] = code
    if layout in LATER_BUILD_INFO:
        later_build_info(layout, block, parent, getters)
    elif layout == 'Kq9x':
        lens = block.get_u16(27)
        getters['GetBuildInfoLens'] = lens >> (13 if project == 49 else 12)
        if project == 49:
            getters['GetBuildInfoDriver'] = 3
        elif project == 61:
            getters['GetBuildInfoDriver'] = 0
        getters['Valid'] = int(all(getters['GetBuildInfo' + key] == parent.get(key.lower(), 0)
                                   for key in ('PPPYWW', 'DSSSS', 'EEEERX')))
    else:
        getters['Valid'] = 1
    return getters


def later_build_info(layout, block, parent, getters):
    """The later readers' departures from the common wide layout, and their serial check."""
    rules = LATER_BUILD_INFO[layout]
    project = getters['GetBuildInfoCameraProject']
    serial = rules['serial']
    getters['GetBuildInfoPPPYWW'] = int.from_bytes(block.bytes[serial:serial + 4], 'big')
    getters['GetBuildInfoDSSSS'] = int.from_bytes(block.bytes[serial + 4:serial + 7], 'big')
    getters['GetBuildInfoEEEERX'] = int.from_bytes(block.bytes[serial + 7:serial + 11], 'big')
    for component, rule in rules['parts'].items():
        getters['GetBuildInfo' + component] = \
            rule if isinstance(rule, int) else block.bytes[rule[0]] >> rule[1]
    if layout == 'Format2' and project == FORMAT2_NARROW_LENS:
        getters['GetBuildInfoLens'] = block.bytes[28] >> 5
    if project in rules['drivers']:
        getters['GetBuildInfoDriver'] = rules['drivers'][project]
    if layout == 'PA':
        wrong, right = PA_VERSION_FIX.get((project, getters['GetBuildInfoCameraBuild']),
                                          (None, None))
        if getters['GetBuildInfoProjectVersion'] == wrong:
            getters['GetBuildInfoProjectVersion'] = right
    getters['Valid'] = 1 if layout == 'H2V3' else int(all(
        getters['GetBuildInfo' + key] == parent.get(key.lower(), 0)
        for key in ('PPPYWW', 'DSSSS', 'EEEERX')))


def multi_build_info(layout, values):
    config_at, posture_at = layout
    block = Block(max(layout) + 1)
    for offset in range(len(block.bytes)):
        block.u8(offset, values.integer(0, 255))
    block.u8(posture_at, values.integer(0, 1))
    return block, {'GetMultiBuildInfoConfigNumber': block.bytes[config_at],
                   'ParseDistCalData': {'result': 0, 'calibrationPosture': block.bytes[posture_at]}}
