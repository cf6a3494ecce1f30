"""Whole images of the version-7 layout as far as they differ from a version-3 image of the same
sections: a revision-4 dual header named by the header's word at 26, whose +14 names a distortion
block of revision 5 that takes the place of the one that the dual header at 1008 names, and the
focus-pixel defect-correction block (named by the header's word at 28) with its fourteen
coefficients under a CRC-8.

A spec may add the seventh layout's own colour and focus block (revision 6), stabilisation block
(revision 7, with the contact hard stops of project 25's version 17) and common focus-sensor
block (revision 17, with its constants and the dynamic-distortion fit through two focus
estimates); without them the colour, focus, stabilisation and focus-sensor sections keep their
version-3 revisions, which the version-7 reading hands to the earlier layouts' rules.

The record holds every getter's answer and the records filled; the build information, the
distortion record from the revision-4 dual header's block and the defect-correction getter are
what a version-7 reading adds to a version-3 image without those blocks.

Each expected value is worked out from the layout's rules, written again from their description:
nothing is taken from the firmware."""

import struct

import math

import whole_v1
import whole_v3
import whole_v4
import whole_v6
from checks import crc8, single
from fields import Block, Values, json_float, saturate

PLACES = {
    'DualHeader4': (3200, 16),
    'Distortion7': (3232, 442),
}
# The seventh layout's own blocks, in an image of 6144 bytes.
OWN_PLACES = {
    'ColorAFCal6': (4096, 62),
    'TorviCal7': (4160, 118),
    'APSCommonCal17': (4304, 298),
}
IMAGE_BYTES = 6144
# The reference focus positions of the dynamic-distortion fit by lens vendor: (zA, zB).
LENS_FOCUS = {1: (3.997579049624117, 4.215901047267466),
              2: (4.020398596793892, 4.2377140074165105)}
FPDC_COEFFICIENTS = 14
BUILD_INFO_GETTERS = ('GetRevision', 'GetBuildInfoSensor', 'GetBuildInfoCameraProject',
                      'GetBuildInfoProjectVersion', 'GetBuildInfoIntegratorPlantCode',
                      'GetBuildInfoCameraBuild', 'GetBuildInfoConfigNumber')


def build(spec):
    """A version-7 image; returns (image bytes, expected record).

    spec keys, beside those of a version-3 image: "dual4_revision" (4), "distortion7_revision"
    (5), "fpdc_revision" (1), "fpdc_crc_good" (true); the seventh layout's own blocks, none by
    default: "colour6" (the colour block's revision byte), "torvi7" (the stabilisation block's
    first byte), "common17" (the common block's revision); "torvi_recal4" (the first byte that
    makes the re-calibration block at the dual header's +10 one of the fourth layout's), "lens"
    (the lens vendor of the build information), "zest_equal" (the two focus estimates of the
    common block the same), "zest" (the two estimates, at 46 and at 30), "fixed_vcm" (the current conversion at image bytes
    1224-1238)."""
    spec = dict(spec)
    own = any(spec.get(key) is not None for key in ('colour6', 'torvi7', 'common17'))
    if own:
        spec.setdefault('size', IMAGE_BYTES)
    raw, _ = whole_v3.build(spec)
    values = Values(spec.get('seed', 1) + 7000)
    image = Block(len(raw))
    image.put(0, raw)

    dual4, _ = PLACES['DualHeader4']
    start, _ = PLACES['Distortion7']
    image.u8(dual4, spec.get('dual4_revision', 4))
    image.u16(dual4 + 14, start)
    image.u16(26, dual4)
    whole_v3.fill_distortion5(image, start, Values(spec.get('seed', 1) + 7100),
                              whole_v3.PLACES['Distortion5'][0],
                              spec.get('distortion7_revision', 5))
    # New chart values, so that the record tells this block from the version-3 one.
    for offset in (10, 13, 16, 19, 22):
        image.f24(start + offset, values.fraction(100, 2000, 16))
    image.f32(start + 6, values.fraction(3, 7, 1024))

    fpdc = whole_v1.PLACES['FPDC'][0]
    image.u8(fpdc, spec.get('fpdc_revision', 1))
    for i in range(FPDC_COEFFICIENTS):
        image.f32(fpdc + 2 + 4 * i, values.fraction(-4, 4, 1 << 16))
    crc = crc8(image.bytes[fpdc + 2:fpdc + 58])
    image.u8(fpdc + 1, crc if spec.get('fpdc_crc_good', True) else crc ^ 0x81)

    if own or spec.get('lens') is not None:
        own_values = Values(spec.get('seed', 1) + 7200)
        info = whole_v1.PLACES['BuildInfo'][0]
        if spec.get('lens') is not None:
            image.u8(info + 22, spec['lens'] << 5 | (image.bytes[info + 22] & 0x1F))
        if spec.get('colour6') is not None:
            whole_v4.fill_colour3(image, OWN_PLACES['ColorAFCal6'][0], own_values, spec['colour6'])
        if spec.get('torvi7') is not None:
            start = OWN_PLACES['TorviCal7'][0]
            whole_v4.fill_torvi4(image, start, own_values, spec['torvi7'],
                                 spec.get('stop_readings', 600))
            for offset in range(86, 102, 2):
                image.s16(start + offset, own_values.integer(-800, 800))
            for offset in range(102, 118, 2):
                image.s16(start + offset, own_values.integer(-spec.get('stop_readings', 600),
                                                             spec.get('stop_readings', 600)))
        if spec.get('common17') is not None:
            start = OWN_PLACES['APSCommonCal17'][0]
            whole_v4.fill_common6(image, start, own_values, spec['common17'])
            image.f16(start + 46, own_values.f16(-40, 120))
            if spec.get('zest_equal'):
                image.put(start + 46, image.bytes[start + 30:start + 32])
            if spec.get('zest') is not None:
                image.f16(start + 46, spec['zest'][0])
                image.f16(start + 30, spec['zest'][1])
        if spec.get('torvi_recal4') is not None:
            image.u8(whole_v3.PLACES['TorviReCal3'][0], spec['torvi_recal4'])
        if spec.get('fixed_vcm'):
            for i in range(5):
                image.f24(whole_v4.FIXED_VCM[0] + 3 * i, own_values.fraction(0.5, 4, 1024))

    return bytes(image.bytes), expect(image, set(spec.get('omit', ['Distortion'])))


def expect(image, omit):
    record = whole_v6.expect(image, omit)
    record['layout'] = 'v7'
    if record['old_format']:
        return record
    record['InfoV7'] = info_lines(image)
    record['blocks'] = dict(record.get('blocks', {}),
                            **{name: list(p) for name, p in PLACES.items()})
    getters = record['getters']

    dual4 = whole_v1.view(image, image.get_u16(26), 16)
    distortion = whole_v4.third_layout_distortion(image, record)
    if dual4.bytes[0] == 4:
        block = whole_v1.view(image, dual4.get_u16(14), 442)
        distortion = block if block.bytes[0] in (5, 6) else None
        if distortion is not None:
            # The posture comes from the dual-camera block that the first layout finds.
            record['distortionCalData'] = whole_v3.distortion5(
                image, block, whole_v1.view(image, whole_v1.DUAL_HEADER, 16))
        # The third layout's focus-sensor getter reads the distortion block that this one
        # located.
        info = whole_v1.view(image, image.get_u16(6), 28)
        aps = whole_v3.aps_cal(image, getters, info, info.bytes[0] in (2, 3), distortion,
                               whole_v4.third_layout_extrinsic_of(image, record))
        if aps is not None:
            whole_v4.earlier_focus_sensor_record(aps, whole_v4.colour_block(image), getters)
            record['apsCalData'] = aps

    # The block counts only when the first reading found it (revision 1); without it the
    # first layout's answer stands.
    if record.get('fpdc') is not None:
        fpdc = whole_v1.view(image, record['fpdc'], 58)
        getters['GetFPDCCoeffs'] = {
            'result': 0, 'revision': fpdc.bytes[0],
            'valid': 1 if crc8(fpdc.bytes[2:58]) == fpdc.bytes[1] else 0,
            'coefficients': list(struct.unpack_from('<14I', bytes(fpdc.bytes), 2))}

    own_blocks(image, record, distortion)
    return record


def own_block(image, word, name, accept):
    """The block that the header's `word` names when `accept` takes its first byte, or None."""
    block = whole_v1.view(image, image.get_u16(word), OWN_PLACES[name][1])
    return block if accept(block.bytes[0]) else None


def own_blocks(image, record, distortion):
    """What the seventh layout's own colour, stabilisation and common blocks change."""
    getters = record['getters']
    project = getters['GetBuildInfoCameraProject']
    colour = own_block(image, 8, 'ColorAFCal6', lambda first: first == 6)
    torvi = own_block(image, 22, 'TorviCal7', lambda first: first & 0x7F == 7)
    common = own_block(image, 24, 'APSCommonCal17', lambda first: first == 17)
    for name, block in (('ColorAFCal6', colour), ('TorviCal7', torvi),
                        ('APSCommonCal17', common)):
        if block is not None:
            record['blocks'][name] = list(OWN_PLACES[name])

    record['overrideColorCalV7'] = 0
    if colour is not None:
        getters['GetABSColorCal'], factors = whole_v4.corrected_colour(colour, getters)
        record['correctionFactorV7'] = [json_float(single(f)) for f in factors]
        add = 1024 if project == 25 else 0
        getters['GetAFLimits'] = [(colour.get_u16(o) + add) & 0xFFFF for o in (10, 12)]
        if project == 25:
            getters['GetAFPeakLimits'] = {'result': 0, 'values': [
                (colour.get_u16(o) + 1024) & 0xFFFF for o in (16, 18)]}
        else:
            getters['GetAFPeakLimits'] = {'result': 1, 'values': [0, 0]}

    if torvi is not None:
        ois = whole_v4.ois_cal4(image, getters, torvi, whole_v4.torvi_recal(image, record),
                                colour, layout=7)
        record['tolerance'] = [name for name in record.get('tolerance', [])
                               if not name.startswith('oisCalData.')]
        record['tolerance'] += ['oisCalData.' + name for name in ois.pop('tolerance', [])]
        record['oisCalData'] = ois
    record['oisCalData'].setdefault('contactHardStopMargin', 0)
    for name in CONTACT_STOPS:
        record['oisCalData'].setdefault(name, 0)

    if common is not None:
        aps = whole_v4.aps_cal6(image, getters, whole_v4.second_info(image), common, torvi,
                                distortion, whole_v4.third_layout_extrinsic_of(image, record),
                                colour, record.setdefault('log', []), layout=7)
        dynamic_distortion_fit(aps, common, getters, record['log'])
        record['apsCalData'] = aps
    elif colour is not None and record.get('apsCalData') is not None:
        # An earlier layout's focus-sensor getter asks this layout's colour block for the peak
        # limits and the sag.
        aps = record['apsCalData']
        aps['infdPeak'], aps['mcupPeak'] = getters['GetAFPeakLimits']['values']
        if image.bytes[image.get_u16(24)] != 6:
            for name in ('apsCalTempA', 'apsCalTempB', 'pflChartDistanceCopy',
                         'chartDistanceSigned'):
                aps[name] = 0.0
        whole_v4.sag_fit(aps, colour, project)
    if record.get('apsCalData') is not None:
        for name, value in APS_EXTRA7.items():
            record['apsCalData'].setdefault(name, value)


CONTACT_STOPS = ('contactHardStopPX', 'contactHardStopPY', 'contactHardStopNX',
                 'contactHardStopNY')
APS_EXTRA7 = {'apsExtendedValid': 0, 'controllerVersionIL': 0, 'controllerVersionAbrun': 0,
              'apsScaleLimitLow': 0.0, 'apsScaleLimitHigh': 0.0, 'EFL_Temp_Delta_Offset': 0.0,
              'apsProjectValue': 0.0, 'apsModeFlag1': 0, 'apsModeFlag2': 0, 'apsModeFlag3': 0,
              'apsModeFlag4': 0, 'apsModeFlag5': 0, 'apsComCalPresent': 0}


def dynamic_distortion_fit(aps, common, getters, log):
    """Project 25's version 17: the line through the two focus estimates of the common block and
    the lens vendor's reference focus positions. Skipped, with a line in the log, for another lens
    or when the two estimates leave no difference to divide by."""
    if getters['GetBuildInfoCameraProject'] != 25 or getters['GetBuildInfoProjectVersion'] != 17:
        return
    focus = LENS_FOCUS.get(getters['GetBuildInfoLens'])
    if focus is None:
        log.append('ERR: Unknown lens vendor; need to obtain new values')
        return
    e, f = common.get_f16(46), common.get_f16(30)
    difference = single(f - e)
    if common.bytes[46:48] == common.bytes[30:32] or difference == 0 or not math.isfinite(
            difference):
        log.append('ERR: KY-H zEst values identical: 0x%02X%02X' % (common.bytes[46],
                                                                     common.bytes[47]))
        return
    z_a, z_b = focus
    m = (z_a - z_b) / difference
    aps['dynamicDistortionFactor_m'] = json_float(single(m))
    aps['dynamicDistortionFactor_b'] = json_float(single(z_b - m * e))


# The lines of the seventh layout's own part of the listing: the header's offsets, then each
# section pointer (an offset into the image, or null) with the revision its block's first byte
# gives.
OFFSET_LINES = (('BuildInfo           ', 6), ('ColorAFCal          ', 8),
                ('ColorCalSpec        ', 10), ('ColorShading        ', 12),
                ('DefectMap           ', 16), ('FPCGainTable        ', 18),
                ('FPCXTalkMap         ', 20), ('TorviCal           ', 22),
                ('APSWideCal          ', 24), ('APSTeleCal          ', 24),
                ('DualHeader          ', 26), ('FPDC                ', 28))
CAMERA_LINES = (('Camera Project', 2), ('Camera Version', 3), ('Camera Build', 5),
                ('Camera Config', 6))
# The earlier layouts' dual header stands at 1008 for a camera build above 63 and for this one
# module (project, version, build); elsewhere where the header's word at 26 says.
FIXED_DUAL_HEADER = 1008
FIXED_DUAL_HEADER_MODULE = (25, 14, 4)


def info_lines(image):
    """What the seventh layout's listing adds after the earlier layouts' listings: the section
    offsets, the pointers that each layout's constructor located (its own colour, stabilisation,
    common and dual-header pointers; the earlier layouts' for the rest), its override flag and the
    dual colour re-calibration. A pointer is shown as "@offset" or "null", as the test writes the
    addresses it was given."""
    byte, word = (lambda at: image.bytes[at]), image.get_u16

    def pointer(label, at, revision=None):
        if at is None:
            text = 'null'
            revision = -1 if revision is not None else None
        else:
            text = f'@{at}'
        return f'  {label}{text}' + ('' if revision is None else f' / {revision:3d}')

    def when(at, accepted):
        return at if accepted(byte(at)) else None

    lines = ['CNVMParserV7']
    build_info = when(word(6), lambda b: b in (2, 3))
    if build_info is not None:
        lines += [f'  {name:40s}0x{byte(build_info + at):02X}' for name, at in CAMERA_LINES]
    lines += ['', '  NVM offsets']
    lines += [f'  {label}{word(at):04x}' for label, at in OFFSET_LINES]
    dual4 = when(word(26), lambda b: b == 4)
    distortion_at = word(dual4 + 14) if dual4 is not None else 0xFFFFFFFF  # -1 through %04x
    lines.append(f'  Distortion          {distortion_at:04x}')

    # The second layout's dual header, through which the fourth finds its re-calibrations; the
    # sixth's (revision 3) replaces them and the distortion block.
    project, version, camera_build = (byte(word(6) + at) for at in (2, 3, 5))
    dual2_at = FIXED_DUAL_HEADER if camera_build > 63 or \
        (project, version, camera_build) == FIXED_DUAL_HEADER_MODULE else word(26)
    dual2 = when(dual2_at, lambda b: b in (1, 2))
    colour_recal = torvi_recal = distortion = None
    if dual2 is not None:
        colour_recal = when(word(dual2 + 6), lambda b: b == 3)
        torvi_recal = when(word(dual2 + 10), lambda b: b >> 4 == 4)
        distortion = when(word(dual2 + 14), lambda b: b == 5)
    dual6 = when(word(26), lambda b: b == 3)
    if dual6 is not None:
        distortion = when(word(dual6 + 14), lambda b: b == 5)
        torvi_recal = when(word(dual6 + 10), lambda b: b >> 4 == 4)
        colour_recal = when(word(dual6 + 6), lambda b: b == 3)
    if dual4 is not None:
        distortion = when(word(dual4 + 14), lambda b: b in (5, 6))
    colour = when(word(8), lambda b: b == 6)
    torvi = when(word(22), lambda b: b & 0x7F == 7)
    common = when(word(24), lambda b: b == 17)
    fpdc = when(word(28), lambda b: b == 1)

    def revision(at, shift=0):
        return byte(at) >> shift if at is not None else -1

    lines += ['', '  NVM pointer         addresses / Revision',
              pointer('pBuildInfo          ', build_info, revision(build_info)),
              pointer('pColorAFCal         ', colour, revision(colour)),
              pointer('pColorShading       ', word(12), revision(word(12), 2)),
              pointer('pDefectMap          ', word(16), revision(word(16))),
              pointer('pFPCGainTable       ', word(18)),
              pointer('pFPCXTalkMap        ', word(20)),
              pointer('pTorviCal          ', torvi, revision(torvi)),
              pointer('pAPSWideCal         ', word(24), revision(word(24))),
              pointer('pAPSTeleCal         ', word(24), revision(word(24))),
              pointer('pAPSCommonCal       ', common, revision(common)),
              pointer('pDualHeader         ', dual4, revision(dual4)),
              pointer('pDualColorReCal     ', colour_recal, revision(colour_recal)),
              pointer('pTorviReCal        ', torvi_recal, revision(torvi_recal, 4)),
              pointer('pDistCalV5          ', distortion, revision(distortion)),
              pointer('pFPDC               ', fpdc, revision(fpdc)),
              '', '', '    Override Color Cal                      0']
    if colour_recal is not None:
        lines += ['', '    Dual Color ReCal Data', f'        Revision      {byte(colour_recal)}',
                  '        Mode          1',
                  f'        D50_R_G       {single(word(colour_recal + 2) * single(1 / 2048)):f}',
                  f'        D50_B_G       {single(word(colour_recal + 4) * single(1 / 2048)):f}',
                  f'        D50_AE_ratio  {image.get_f16(colour_recal + 6):f}']
    lines.append('')
    return lines
