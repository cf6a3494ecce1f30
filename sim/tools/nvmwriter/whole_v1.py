"""Whole images of the version-1 dual-camera layout, and what the version-1 parser answers for them:
the header of offsets, the build information, colour and focus limits, lens shading, the
stabilisation and position-sensor blocks, distortion and extrinsic calibration.

Each expected value is worked out here from the layout's rules, written again from their
description: nothing is taken from the firmware."""

import math
import struct

import shading_grid

from checks import crc8, single
from fields import Block, Values, json_float, saturate

IMAGE_BYTES = 4096
HEADER_BYTES = 30  # the flag and revision bytes, then the u16 offsets up to byte 29
DUAL_HEADER = 1008
FIXED_EXTRINSIC = 1116  # the extrinsic block of modules whose camera build is 0x40

# Where this writer puts each block (the layout leaves it to the header) and how long it is.
PLACES = {
    'BuildInfo': (32, 28),
    'ColorAFCal': (64, 20),
    'ColorCalSpec': (96, 20),
    'ColorShading': (128, 664),
    'TorviCal': (800, 76),
    'TorviReCal': (880, 8),
    'DualCamera': (896, 26),
    'FPDC': (928, 58),
    'APSCal': (1128, 264),
    'Distortion': (1392, 417),
    'Extrinsic': (1816, 5),
    'DefectMap': (1824, 64),
    'FPCGainTable': (1888, 64),
    'FPCXTalkMap': (1952, 64),
}
# Header words: byte offset of the word, block.
HEADER = [(6, 'BuildInfo'), (8, 'ColorAFCal'), (10, 'ColorCalSpec'), (12, 'ColorShading'),
          (16, 'DefectMap'), (18, 'FPCGainTable'), (20, 'FPCXTalkMap'), (22, 'TorviCal'),
          (24, 'APSCal'), (28, 'FPDC')]
DUAL = [(1010, 'DualCamera'), (1014, 'TorviReCal'), (1016, 'Extrinsic'), (1018, 'Distortion')]

SIGNED_LIMIT_PROJECTS = (23, 24, 25, 35, 36)  # limits stored around the middle of 11 bits
CHART_DISTANCES = [400.0, 700.0, 1000.0, 1500.0, 2000.0]
AF_LIMIT_CHART_DISTANCE = {23: 100.0, 24: 400.0, 25: 100.0, 26: 400.0}
RAD = math.pi / 180
K = 1023 / 65536
GAIN = single(1.22)


def build(spec):
    """A version-1 image from its description; returns (image bytes, expected record).

    spec keys (all optional): "seed"; "size" (4096); "flag" (header byte 0, 0xFE);
    "nvm_type" (byte 1, 0); "revision" (byte 2); "project", "project_version", "plant", "build",
    "config", "info_revision" (build-information fields); "omit": [block names whose header word
    is 0]; "revisions": {block: first byte} for Distortion and Extrinsic; "override": flag byte of
    ColorCalSpec; "shading_flags": byte 0 of ColorShading; "shading_crc_good" (true);
    "shading_lens": the name of a lens whose fall-off makes the shading grid (random bytes without);
    "recal_flags": byte 0 of TorviReCal; "fpdc_first": byte 0 of FPDC (1); "fixed_extrinsic":
    byte 0 at 1116 (1); "dual_at_26": the header's word at 26 names the dual header at 1008
    (false)."""
    values = Values(spec.get('seed', 1))
    size = spec.get('size', IMAGE_BYTES)
    image = Block(size)
    image.u8(0, spec.get('flag', 0xFE))
    image.u8(1, spec.get('nvm_type', 0))
    image.u8(2, spec.get('revision', 3))
    omit = set(spec.get('omit', []))
    for word, name in HEADER + DUAL:
        image.u16(word, 0 if name in omit else PLACES[name][0])
    if spec.get('dual_at_26'):
        # The dual header for the later layouts' modules of camera build 63 or below.
        image.u16(26, DUAL_HEADER)

    blocks = {name: Block(length) for name, (_, length) in PLACES.items()}
    project = spec.get('project', 23)
    camera_build = spec.get('build', 0x20)
    info = blocks['BuildInfo']
    info.u8(0, spec.get('info_revision', 1))
    info.u8(2, project)
    info.u8(3, spec.get('project_version', 2))
    info.u8(4, spec.get('plant', 5) << 3 | 0x03)
    info.u8(5, camera_build)
    info.u8(6, spec.get('config', 0x11))
    info.put(7, bytes([0x12, 0x34, 0x56, 0x78]))
    info.put(11, bytes([0x9A, 0xBC, 0xDE]))
    info.put(14, bytes([0xF0, 0x0D, 0xBE, 0xEF]))
    info.u8(18, 0x44)
    for offset in range(21, 28):
        info.u8(offset, values.integer(0, 255))
    if 'actuator' in spec:
        # The actuator chip that the module names, in the top three bits of its byte.
        info.u8(21, spec['actuator'] << 5 | info.bytes[21] & 0x1F)

    for name, first in (('ColorAFCal', 0), ('ColorCalSpec', spec.get('override', 0))):
        block = blocks[name]
        block.u8(0, first)
        for offset in (2, 4, 6, 8):
            block.u16(offset, values.integer(0x200, 0x1FFF))
        # Focus limits: signed around 1024 for the projects that store them so.
        signed = project in SIGNED_LIMIT_PROJECTS
        block.u16(10, values.integer(-300, -1) & 0xFFFF if signed else values.integer(50, 400))
        block.u16(12, values.integer(1, 300) if signed else values.integer(600, 1000))
        block.u16(16, values.integer(-200, -1) & 0xFFFF if signed else values.integer(60, 300))
        block.u16(18, values.integer(1, 200) if signed else values.integer(700, 900))

    shading = blocks['ColorShading']
    shading.u8(0, spec.get('shading_flags', 0x05))
    # The grid's draws are taken even when a lens gives it, so that the rest stays as it was.
    drawn = bytes(values.integer(0, 255) for _ in range(660))
    lens = spec.get('shading_lens')
    shading.put(4, shading_grid.grid(shading_grid.LENSES[lens]) if lens is not None else drawn)
    shading.u8(1, crc8(shading.bytes[2:664]) ^ (0 if spec.get('shading_crc_good', True) else 0x5A))

    fill_torvi(blocks['TorviCal'], values, spec.get('stop_readings', 600))
    recal = blocks['TorviReCal']
    recal.u8(0, spec.get('recal_flags', 0x06))
    recal.f16(2, values.f16(0.9, 1.1))
    recal.f16(4, values.f16(-4, 4))
    recal.f16(6, values.f16(-4, 4))
    fill_aps(blocks['APSCal'], values, project)
    blocks['DualCamera'].u8(25, spec.get('posture', 2))
    blocks['FPDC'].u8(0, spec.get('fpdc_first', 1))
    revisions = spec.get('revisions', {})
    fill_distortion(blocks['Distortion'], values, revisions.get('Distortion', 1))
    extrinsic = blocks['Extrinsic']
    extrinsic.u8(0, revisions.get('Extrinsic', 1))
    extrinsic.f24(2, values.fraction(-20, 20))
    for name in ('DefectMap', 'FPCGainTable', 'FPCXTalkMap'):
        blocks[name].put(0, bytes(values.integer(0, 255) for _ in range(PLACES[name][1])))

    for name, (offset, _) in PLACES.items():
        image.put(offset, blocks[name].bytes)
    if camera_build == 0x40:
        image.u8(FIXED_EXTRINSIC, spec.get('fixed_extrinsic', 1))
        image.f24(FIXED_EXTRINSIC + 2, values.fraction(-20, 20))

    return bytes(image.bytes), expect(image, omit)


def fill_torvi(block, values, stop_readings):
    block.be16(2, values.integer(0x100, 0xFFF))  # the bias register of the position sensor
    block.u8(4, values.integer(0, 255))
    block.u8(5, values.integer(0, 255))
    block.f16(6, values.f16(0.9, 1.1))
    block.f16(8, values.f16(20, 40))
    block.f16(10, values.f16(20, 40))
    block.f32(12, values.fraction(-5, 5, 128))
    block.f32(16, values.fraction(85, 95, 128))
    block.f16(24, values.f16(-4, 4))
    block.f16(26, values.f16(-4, 4))
    block.f16(28, values.f16(8, 16))
    block.f16(30, values.f16(8, 16))
    block.f32(36, values.fraction(-95, -85, 128))
    block.f32(40, values.fraction(-5, 5, 128))
    for offset in (48, 50, 52, 54):
        block.f16(offset, values.f16(0.0625, 0.5))
    for offset in range(60, 76, 2):
        block.s16(offset, values.integer(-stop_readings, stop_readings))


# The position-sensor block, by field: (kind, project-24 offset, project-23 offset); kind is the
# stored form and what the record holds.
APS_FIELDS = [
    ('apsCurrentBiasReg', 'be16', 14, 14),
    ('afeOffsetReg', 'u16', 18, 18),
    ('afeOffsetRegC', 'u16', 16, None),
    ('afeGainReg', 'be16', 20, 20),
    ('apsCalibrationOption', 'u8', 12, 12),
    ('Cross_AF_emCoupling_C0', 'f24', 105, 105),
    ('Cross_AF_emCoupling_C1', 'f24', 108, 108),
    ('APS_Lin_C0', 'f24', 56, 258),
    ('APS_Lin_C1', 'f24', 59, 261),
    ('coilInitialRes_Delta', 's16/256', 62, 56),
    ('ApsInitialTemp_Delta', 's16/256', 64, 58),
    ('coil_init_temp', 's16/256', None, 58),
    ('alpha_Delta', 'f24', 90, 84),
    ('beta_Delta', 'f24', 93, 87),
    ('rho_Delta', 'f24', 102, 96),
    ('APS_Delta_C0', 'f24', 44, 44),
    ('APS_Delta_C1', 'f24', 47, 47),
    ('APS_Delta_C2', 'f24', 50, 50),
    ('APS_Delta_A1', 'f24', 96, 90),
    ('APS_Delta_A2', 'f24', 99, 93),
    ('Bz_emCoupling_p_Delta', 'f24', 153, 147),
    ('Bz_emCoupling_n_Delta', 'f24', 156, 150),
    ('ois_inter_b1', 'f24', 159, 153),
    ('ois_inter_b2', 'f24', 162, 156),
    ('linearRangeBottomDAC', 's16', 117, 111),
    ('linearRangeTopDAC', 's16', 119, 113),
    ('linearRangeBottomPos', 'f24', 129, 123),
    ('linearRangeTopPos', 'f24', 132, 126),
    ('endstop_MI_Delta', 's16', 117, 111),
    ('aps_EFL_Model_T', 's16', 33, 33),
    ('EFL_Temp_Delta', 's16/256', 33, 33),
    ('endstopAdcOffset', 'u16', 26, 26),
    ('endstop_coil_res', 's16', 123, None),
    ('endstop_coil_res', 'u16', None, 117),
    ('Bottom_endStop_DAC', 'u16', 252, None),
    ('Bottom_endStop_DAC', 's16', None, 246),
    ('endstop_APS_Delta_temp', 's16/256', 125, 119),
    ('vcmHigherPrecision', 'f24', 249, 243),
    ('vcmSensitivity', 'f24', 249, 243),
]
for i in range(4):
    APS_FIELDS.append((f'aps_vcm_c{i}_mAum', 'f24', 237 + 3 * i, 231 + 3 * i))
for i in range(6):
    APS_FIELDS.append((f'ois_inter_c{i}', 'f24', 165 + 3 * i, 159 + 3 * i))
    APS_FIELDS.append((f'ois_inter_c{i}_M', 'f24', 183 + 3 * i, 177 + 3 * i))
    APS_FIELDS.append((f'tele_ois_inter_c{i}', 'f24', 201 + 3 * i, 195 + 3 * i))
    APS_FIELDS.append((f'tele_ois_inter_c{i}_M', 'f24', 219 + 3 * i, 213 + 3 * i))


def fill_aps(block, values, project):
    """Fills the block as the project's column lays it out (project 23's for any other project),
    each field with a value of its own kind."""
    column = 2 if project == 24 else 3
    block.s16(22, values.integer(60, 200))  # resonance frequency
    for row in APS_FIELDS:
        name, kind, offset = row[0], row[1], row[column]
        if offset is None:
            continue
        if kind == 'f24':
            low, high = (0.5, 4) if name.startswith('vcm') else (-8, 8)
            block.f24(offset, values.fraction(low, high, 1024))
        elif kind == 'u8':
            block.u8(offset, values.integer(0, 3))
        elif kind in ('u16', 'be16'):
            getattr(block, kind)(offset, values.integer(0x100, 0xFFF))
        else:
            block.s16(offset, values.integer(-3000, 3000))


def fill_distortion(block, values, revision):
    block.u8(0, revision)
    block.f16(2, values.f16(0.05, 0.5))
    block.f16(4, values.f16(0.5, 2))
    block.f32(6, values.fraction(3, 7, 1024))
    for offset in (10, 13, 16, 19, 22):
        block.f24(offset, values.fraction(100, 2000, 16))
    for i in range(28):
        block.f64(25 + 8 * i, values.fraction(-1, 1, 1 << 20) * 2.0 ** -i)
    for c in range(5):
        block.f24(249 + 6 * c, values.fraction(1000, 2000, 16))
        block.f24(252 + 6 * c, values.fraction(700, 1500, 16))
        for i in range(5):
            block.f32(279 + 20 * c + 4 * i, values.fraction(3, 7, 4096))
        block.f24(379 + 3 * c, values.fraction(3, 7, 4096))
        block.f24(394 + 3 * c, values.fraction(20, 60, 16))
    block.f32(409, values.fraction(-0.01, 0.01, 1 << 20))
    block.f32(413, values.fraction(3, 7, 4096))


def view(image, start, length):
    block = Block(length)
    block.put(0, image.bytes[start:start + length])
    return block


def expect(image, omit):
    record = {'layout': 'v1', 'size': len(image.bytes), 'log': [], 'errors': [], 'writes': []}
    if image.bytes[0] < 0xFE or image.bytes[1] != 0:
        record['old_format'] = True
        record['log'].append('CNVMParserV1:  NVM is old format\n')
        return record
    record['old_format'] = False

    def at(word, length):
        # A zero offset names the image's start.
        start = image.get_u16(word)
        return start, view(image, start, length)

    info_start, info = at(6, 28)
    project, camera_build = info.bytes[2], info.bytes[5]
    getters = {
        'GetRevision': image.bytes[2],
        'GetBuildInfoSensor': image.bytes[2],
        'GetBuildInfoCameraProject': project,
        'GetBuildInfoProjectVersion': info.bytes[3],
        'GetBuildInfoIntegratorPlantCode': info.bytes[4] >> 3,
        'GetBuildInfoCameraBuild': camera_build,
        'GetBuildInfoConfigNumber': info.bytes[6],
        'GetBuildInfoPPPYWW': int.from_bytes(info.bytes[7:11], 'big'),
        'GetBuildInfoDSSSS': int.from_bytes(info.bytes[11:14], 'big'),
        'GetBuildInfoEEEERX': int.from_bytes(info.bytes[14:18], 'big'),
        'GetBuildInfoIRCF': info.bytes[18],
        'GetBuildInfoSubstrate': info.bytes[18],
        'GetBuildInfoActuator': info.bytes[21] >> 5,
        'GetBuildInfoLens': info.bytes[22] >> 5,
        'GetBuildInfoDriver': info.bytes[23],
        'GetBuildInfoTorviSensor': info.bytes[24],
        'GetBuildInfoAPS': info.bytes[25],
        'GetBuildInfoFlex': info.bytes[26],
        'GetBuildInfoStiffener': info.bytes[27],
        'GetFocusPixelXtalkAddress': image.get_u16(20),
    }
    record['getters'] = getters
    record['offsets'] = {name: image.get_u16(word) for word, name in HEADER}
    record['offsets'].update({name: image.get_u16(word) for word, name in DUAL})
    # Every block's first byte and length, for tests that cut the image at their boundaries.
    record['blocks'] = {name: [record['offsets'][name], PLACES[name][1]]
                        for name in record['offsets'] if record['offsets'][name] != 0}
    record['blocks']['Header'] = [0, HEADER_BYTES]
    record['blocks']['DualHeader'] = [DUAL_HEADER, 12]
    record['blocks']['FixedExtrinsic'] = [FIXED_EXTRINSIC, 5]

    _, colour = at(8, 20)
    _, override = at(10, 20)
    source = override if override.bytes[0] & 1 else colour
    getters['GetABSColorCal'] = [(source.get_u16(o) << 3) & 0xFFFF for o in (4, 8, 2, 6)]
    add = 1024 if project in SIGNED_LIMIT_PROJECTS else 0
    limits = override if override.bytes[0] & 2 else colour
    getters['GetAFLimits'] = [(limits.get_u16(o) + add) & 0xFFFF for o in (10, 12)]
    if override.bytes[0] & 2:
        record['log'].append('override af limits %4x %4x\n' % tuple(getters['GetAFLimits']))
    if project in SIGNED_LIMIT_PROJECTS or project == 26:
        peak_add = 0 if project == 26 else 1024
        getters['GetAFPeakLimits'] = {'result': 0, 'values': [
            (colour.get_u16(o) + peak_add) & 0xFFFF for o in (16, 18)]}
    else:
        getters['GetAFPeakLimits'] = {'result': 1, 'values': [0, 0]}

    _, shading = at(12, 664)
    checked = shading.bytes[0] & 0x03 != 0
    getters['GetLSC'] = {'table': bytes(shading.bytes[4:664]).hex(),
                         'result': checked and crc8(shading.bytes[2:664]) == shading.bytes[1]}
    getters['GetDualColorReCalData'] = {'result': 0, 'mode': 0, 'factors': 'zero'}
    getters['GetFPDCCoeffs'] = {'result': 0, 'revision': 0, 'valid': 0}
    fpdc_start = image.get_u16(28)
    record['fpdc'] = fpdc_start if image.bytes[fpdc_start] == 1 else None

    distortion = expect_distortion(image, record, camera_build, info.bytes[0])
    expect_extrinsic(image, record, camera_build, info.bytes[0])
    record['oisCalData'] = ois_cal(image, project, getters)
    record['tolerance'] = ['oisCalData.' + name
                           for name in record['oisCalData'].pop('tolerance', [])]
    record['apsCalData'] = aps_cal(image, project, getters, distortion, record)
    return record


DISTORTION_GROUPS = ('base_approx_order_{}', 'dynamic_approx_order_{}',
                     'base_approx_inverse_order_{}', 'dynamic_approx_inverse_order_{}')


def distortion_head(block, tag, linear_model):
    """The scalars that every layout's distortion block keeps in the same place, and the linear
    position-sensor model at `linear_model`."""
    return {
        'tag': tag,
        'errReprojectionMean': block.get_f16(2),
        'errReprojectionMax': block.get_f16(4),
        'efl': block.get_f32(6),
        'radius': json_float(block.get_f24(10)),
        'dis_oc_x': block.get_f24(13),
        'dis_oc_y': block.get_f24(16),
        'oc_X': block.get_f24(19),
        'oc_Y': block.get_f24(22),
        'apsModelLinearM': block.get_f32(linear_model),
        'apsModelLinearB': block.get_f32(linear_model + 4),
    }


def expect_distortion(image, record, camera_build, info_revision):
    """The distortion block the parser keeps (or None) and its decoded record."""
    record['distortionCalData'] = {'tag': 0}
    if camera_build in (0x42, 0x31):
        return None
    start = image.get_u16(1018)
    if start == 0:
        record['log'].append('Distortion Calibration Data not available.\n')
        return None
    block = view(image, start, 417)
    if block.bytes[0] != 1:
        if info_revision == 1:
            record['errors'].append('Distortion data revision not match V1! %d(%x)' %
                                    (block.bytes[0], start))
            return None
        return block  # kept, not parsed
    data = distortion_head(block, 0xC303, 409)
    for g, name in enumerate(DISTORTION_GROUPS):
        for i in range(7):
            data[name.format(2 + 2 * i)] = block.get_f64(25 + 56 * g + 8 * i)
    charts = []
    for c in range(5):
        chart = {'mag_oc_x': block.get_f24(249 + 6 * c), 'mag_oc_y': block.get_f24(252 + 6 * c)}
        for i in range(5):
            chart[f'focus{i + 1}_pfl'] = block.get_f32(279 + 20 * c + 4 * i)
        chart['focus3_pfl_zestimate'] = block.get_f24(379 + 3 * c)
        chart['focus3_sensor_temp'] = block.get_f24(394 + 3 * c)
        # What this layout does not carry keeps the zeros of a cleared record.
        for i in range(1, 6):
            chart[f'focus{i}DAC'] = 0.0
            chart.setdefault(f'focus{i}_pfl_zestimate', 0.0)
        chart['chartDistanceA'] = chart['chartDistanceB'] = 0.0
        charts.append(chart)
    data['charts'] = charts
    data['temperature'] = charts[2]['focus3_sensor_temp']
    dual = image.get_u16(1010)
    data['calibrationPosture'] = image.bytes[dual + 25]
    record['distortionCalData'] = data
    return block


def expect_extrinsic(image, record, camera_build, info_revision):
    record['extBaseCalData'] = None
    record['GetExtBaseCalData'] = 1
    if camera_build == 0x42:
        return
    if camera_build == 0x40:
        first = image.bytes[FIXED_EXTRINSIC]
        if first not in (1, 2):
            return
        start = FIXED_EXTRINSIC
        if first == 1:
            # The parser marks the block as taken, in the caller's image.
            record['writes'].append([FIXED_EXTRINSIC, 2])
        first = 2
    else:
        start = image.get_u16(1016)
        if start == 0:
            return
        first = image.bytes[start]
    if first == 1:
        record['extBaseCalData'] = {'tag': 0x9010, 'transX': view(image, start, 5).get_f24(2)}
        record['GetExtBaseCalData'] = 0
    elif info_revision == 1:
        record['errors'].append('Extrinsic data revision not match V1! %d(%x)' % (first, start))
    else:
        record['extBaseCalData'] = {'tag': 0}  # kept, not parsed: the cleared record
        record['GetExtBaseCalData'] = 0


def ois_cal(image, project, getters):
    """What GetOISCalData writes into a cleared record."""
    torvi = view(image, image.get_u16(22), 76)
    recal = view(image, image.get_u16(1014), 8)
    out = {'calFlags': 0x08}
    f = single(torvi.get_f16(6))
    out['hallOffsetTrimX'] = torvi.bytes[4]
    out['hallOffsetTrimY'] = torvi.bytes[5]
    if recal.bytes[0] & 0x04:
        f = recal.get_f16(2)
    if project in (23, 24):
        factory = (not recal.bytes[0] & 0x02 or
                   (getters['GetBuildInfoIntegratorPlantCode'] == 2 and
                    getters['GetBuildInfoCameraBuild'] == 0x50))
        if factory:
            f = 1.0
            p, q = torvi.get_f16(26), torvi.get_f16(24)
        else:
            p, q = recal.get_f16(6), recal.get_f16(4)
        if project == 23:
            out['neutralHallPositionX'] = saturate(single(p * 256), 32)
            out['neutralHallPositionY'] = saturate(single(q * -256), 32)
            sx, jx, sy, jy, signs = torvi.get_f16(30), torvi.get_f16(52), torvi.get_f16(28), \
                torvi.get_f16(50), (1, -1)
        else:
            out['neutralHallPositionX'] = saturate(single(q * -256), 32)
            out['neutralHallPositionY'] = saturate(single(p * 256), 32)
            sx, jx, sy, jy, signs = torvi.get_f16(28), torvi.get_f16(48), torvi.get_f16(30), \
                torvi.get_f16(54), (-1, 1)
        bx, by = single(torvi.get_f16(8) / f), single(torvi.get_f16(10) / f)
        for axis, s, j, b, sign in (('X', sx, jx, bx, signs[0]), ('Y', sy, jy, by, signs[1])):
            sf = single(s / f)
            out['hToMicrons' + axis] = saturate(65536 / single(sf * j) * GAIN, 32)
            out['micronsToB' + axis] = saturate(single(single(b / GAIN) * 256), 16)
            out['emCoupling' + axis] = saturate(
                single(single(single(single(sf / b) * single(1 - j)) * 65536) * sign), 32)
        a36 = single(torvi.get_f32(36) * RAD)
        a40 = single(torvi.get_f32(40) * RAD)
        if project == 23:
            out['radiansFromXtoHX'], out['radiansFromXtoHY'] = a40, single(a36 - math.pi)
        else:
            out['radiansFromXtoHX'], out['radiansFromXtoHY'] = single(a36 - math.pi), a40
        out['radiansFromXtoBX'] = single(torvi.get_f32(12) * RAD)
        out['radiansFromXtoBY'] = single(torvi.get_f32(16) * RAD)
        hard_stops(out, torvi, project)
        out['controllerVersion'] = 7 if project == 23 else 8
        out['calFlags'] |= 0x40
        for name in ('hToMicronsX', 'hToMicronsY', 'emCouplingX', 'emCouplingY',
                     'radiansFromXtoHX', 'radiansFromXtoHY', 'radiansFromXtoBX',
                     'radiansFromXtoBY', 'hardStopPX', 'hardStopPY', 'hardStopNX', 'hardStopNY'):
            out.setdefault('tolerance', []).append(name)
    out['calFudgeFactor'] = json_float(f)
    out['focusActuatorId'] = getters['GetBuildInfoActuator'] & 0xFF
    # This layout has no focus-coil couplings: a cleared record keeps its zeros.
    for name in ('zulp_BzH_emCoupling_pX', 'zulp_BzH_emCoupling_nX', 'zulp_BzH_emCoupling_pY',
                 'zulp_BzH_emCoupling_nY'):
        out[name] = 0.0
    return out


STOPS = {
    23: [('hardStopPX', 60, -1, 1, 62, 1, 1, 'cos'), ('hardStopPY', 68, -1, 1, 70, 1, -1, 'sin'),
         ('hardStopNX', 64, -1, -1, 66, 1, -1, 'cos'), ('hardStopNY', 72, -1, -1, 74, 1, 1, 'sin')],
    24: [('hardStopPX', 62, 1, 1, 60, -1, 1, 'cos'), ('hardStopPY', 68, 1, -1, 70, -1, -1, 'sin'),
         ('hardStopNX', 66, 1, -1, 64, -1, -1, 'cos'), ('hardStopNY', 74, 1, 1, 72, -1, 1, 'sin')],
}


def div256(value):
    """Integer division by 256, toward zero."""
    return int(value / 256)


def hard_stops(out, torvi, project, table=None):
    """The four stops in the order PX, PY, NX, NY, each from the fields stored before it."""
    for name in ('hardStopPX', 'hardStopPY'):
        out[name] = 23040
    for name in ('hardStopNX', 'hardStopNY'):
        out[name] = -23040
    for name, ia, sa, ka, ib, sb, kb, trig in (table or STOPS)[project]:
        a = int(sa * torvi.get_s16(ia) - div256(out['neutralHallPositionY']) +
                ka * K * out['emCouplingY'])
        b = int(sb * torvi.get_s16(ib) - div256(out['neutralHallPositionX']) +
                kb * K * out['emCouplingX'])
        t = math.cos if trig == 'cos' else math.sin
        value = (div256(out['hToMicronsY']) * a * single(t(out['radiansFromXtoHY'])) +
                 div256(out['hToMicronsX']) * b * single(t(out['radiansFromXtoHX'])))
        positive = name[-2] == 'P'
        if positive and value > 23040:
            out[name] = saturate(value, 32)
        elif not positive and value < -23040:
            out[name] = saturate(value, 32)


def aps_cal(image, project, getters, distortion, record):
    """What GetAPSCalData writes into a cleared record."""
    aps = view(image, image.get_u16(24), 264)
    torvi = view(image, image.get_u16(22), 76)
    out = {
        'cameraVersion': getters['GetBuildInfoProjectVersion'] & 0xFF,
        'cameraBuild': getters['GetBuildInfoCameraBuild'] & 0xFF,
        'cameraProject': getters['GetBuildInfoCameraProject'] & 0xFF,
        'integratorPlantCode': getters['GetBuildInfoIntegratorPlantCode'] & 0xFF,
        'apsReservedHalf': 0,
        'apsReservedWord': 0,
        'afResFrequency': float(aps.get_s16(22)),
    }
    if project in (23, 24):
        column = 2 if project == 24 else 3
        for row in APS_FIELDS:
            offset = row[column]
            if offset is None:
                continue
            name, kind = row[0], row[1]
            if kind == 'u8':
                out[name] = aps.bytes[offset]
            elif kind == 'u16':
                out[name] = aps.get_u16(offset)
            elif kind == 'be16':
                out[name] = aps.get_be16(offset)
            elif kind == 's16':
                out[name] = aps.get_s16(offset)
            elif kind == 's16/256':
                out[name] = single(aps.get_s16(offset) / 256)
            else:
                out[name] = json_float(aps.get_f24(offset))
        out['aps_EFL_Model_T'] = float(out['aps_EFL_Model_T'])
        out['oisBiasReg'] = torvi.get_be16(2)
        precision = aps.get_f24(249 if project == 24 else 243)
        out['vcmSensitivityMaPerUm'] = json_float(single(1 / precision) if precision else
                                                  math.copysign(math.inf, precision))
        out['controllerVersion'] = 9 if project == 24 else 8
    if distortion is not None:
        out['singleModulePFL'] = distortion.get_f32(327)
        out['dynamicDistortionFactor_m'] = distortion.get_f32(409)
        out['dynamicDistortionFactor_b'] = distortion.get_f32(413)
        out['EFL'] = saturate(distortion.get_f32(6) * 65536, 32)
        out['pflZEstimate'] = distortion.get_f24(385)
        out['PFL_Temp_Delta'] = distortion.get_f24(400)
        out['chartZEstimate'] = [distortion.get_f24(379 + 3 * i) for i in range(5)]
    else:
        record['log'].append(
            'Some APS data not updated due to distortion calibration data not available.\n')
    out['chartDistance'] = CHART_DISTANCES
    out['infdPeak'], out['mcupPeak'] = getters['GetAFPeakLimits']['values']
    out['afLimitChartDistance'] = AF_LIMIT_CHART_DISTANCE.get(project, 0.0)
    return out
