"""Whole images of the version-2 dual-camera layout, and what the version-2 parser answers for them:
its own build information, colour and focus block, colour re-calibration, distortion and extrinsic
blocks, found through the dual header at 1008, on top of the version-1 reading of the same image.
The stabilisation model is worked out for projects 23, 24 and 25, the focus-sensor record from
the common focus-sensor block.

Each expected value is worked out from the layout's rules, written again from their description:
nothing is taken from the firmware."""

import math

import whole_v1
from checks import single
from fields import Block, Values, json_float, saturate, single_divide

RECAL = 1104  # the fixed place of the version-2 stabilisation re-calibration
SAG = 1978  # the whole image's half float of the lens's gravity sag, in µm

# Where this writer puts the blocks that version 2 adds or reshapes.
PLACES = {
    'DualColorReCal': (1032, 14),
    'Distortion2': (2048, 401),
    'Extrinsic2': (2464, 80),
}


def build(spec):
    """A version-2 image; returns (image bytes, expected record).

    spec keys, beside those of a version-1 image (whose blocks this layout keeps where it reads
    them): "info_revision" (2), "colour_revision" (2), "dual_revision" (2), "recal_revision" (2),
    "distortion_revision" (2), "extrinsic_revision" (2), "build" (0x50: above 63, so the dual
    header is at 1008)."""
    spec = dict(spec)
    spec.setdefault('info_revision', 2)
    spec.setdefault('build', 0x50)
    spec.setdefault('project', 23)
    # The version-1 reading of the same image finds no distortion block at the dual header's
    # +10: this layout keeps its own at +14.
    spec.setdefault('omit', ['Distortion'])
    raw, _ = whole_v1.build(spec)
    values = Values(spec.get('seed', 1) + 1000)
    image = Block(len(raw))
    image.put(0, raw)

    image.u8(whole_v1.PLACES['ColorAFCal'][0], spec.get('colour_revision', 2))
    dual = whole_v1.DUAL_HEADER
    image.u8(dual, spec.get('dual_revision', 2))
    image.u16(dual + 2, whole_v1.PLACES['DualCamera'][0])
    image.u16(dual + 6, PLACES['DualColorReCal'][0])
    image.u16(dual + 8, PLACES['Extrinsic2'][0])
    image.u16(dual + 14, PLACES['Distortion2'][0])
    image.u8(RECAL, 0x20 | spec.get('recal_flags', 0x06))
    recal_stab = Block(8)
    recal_stab.u8(0, 0x20 | spec.get('recal_flags', 0x06))
    recal_stab.f16(2, values.f16(0.9, 1.1))
    recal_stab.f16(4, values.f16(-4, 4))
    recal_stab.f16(6, values.f16(-4, 4))
    image.put(RECAL, recal_stab.bytes)
    # The stabilisation block of this layout: revision 3, and the focus coil's couplings after
    # the first layout's fields.
    torvi = whole_v1.PLACES['TorviCal'][0]
    image.u8(torvi, spec.get('torvi_revision', 3))
    for offset in (78, 80, 82, 84):
        image.f16(torvi + offset, values.f16(-0.5, 0.5))

    recal = Block(14)
    recal.u8(0, spec.get('recal_revision', 2))
    for offset in (2, 4, 8, 10):
        recal.u16(offset, values.integer(0x200, 0x1FFF))
    recal.f16(6, values.f16(0.5, 2))
    recal.f16(12, values.f16(0.5, 2))
    image.put(PLACES['DualColorReCal'][0], recal.bytes)

    distortion = Block(401)
    distortion.u8(0, spec.get('distortion_revision', 2))
    distortion.f16(2, values.f16(0.05, 0.5))
    distortion.f16(4, values.f16(0.5, 2))
    distortion.f32(6, values.fraction(3, 7, 1024))
    for offset in (10, 13, 16, 19, 22):
        distortion.f24(offset, values.fraction(100, 2000, 16))
    for group in range(4):
        base = 25 + 40 * group
        for i in range(4):
            distortion.f32(base + 4 * i, values.fraction(-1, 1, 1 << 16) * 2.0 ** -i)
        for i in range(3):
            distortion.f64(base + 16 + 8 * i, values.fraction(-1, 1, 1 << 20) * 2.0 ** -(4 + i))
    for c in range(4):
        distortion.f24(185 + 6 * c, values.fraction(1000, 2000, 16))
        distortion.f24(188 + 6 * c, values.fraction(700, 1500, 16))
        for i in range(5):
            distortion.f32(209 + 20 * c + 4 * i, values.fraction(3, 7, 4096))
            distortion.s16(289 + 10 * c + 2 * i, values.integer(-500, 1500))
            distortion.f16(345 + 8 * i + 2 * c, values.f16(3, 7))
        distortion.s16(377 + 4 * c, values.integer(-2000, 2000))
        distortion.s16(379 + 4 * c, values.integer(-2000, 2000))
    distortion.f32(393, values.fraction(-0.01, 0.01, 1 << 20))
    distortion.f32(397, values.fraction(3, 7, 4096))
    image.put(PLACES['Distortion2'][0], distortion.bytes)

    extrinsic = Block(80)
    extrinsic.u8(0, spec.get('extrinsic_revision', 2))
    for k in range(9):
        extrinsic.f24(2 + 3 * k, values.fraction(-20, 20))
    extrinsic.f24(29, values.fraction(1000, 3000, 16))
    for k in range(6):
        extrinsic.f16(32 + 2 * k, values.f16(0.0625, 2))
    extrinsic.f24(44, values.fraction(-1, 1, 1024))
    extrinsic.f24(47, values.fraction(-1, 1, 1024))
    for offset in (50, 56, 64, 68, 72, 76):
        extrinsic.f32(offset, values.fraction(3, 7, 4096))
    for offset in (54, 60, 62):
        extrinsic.f16(offset, values.f16(20, 40))
    image.put(PLACES['Extrinsic2'][0], extrinsic.bytes)

    common = fill_common(values, COMMON, spec.get('aps_revision', 3))
    image.put(whole_v1.PLACES['APSCal'][0], common.bytes)
    image.f16(SAG, values.f16(1, 30))

    return bytes(image.bytes), expect(image, set(spec['omit']))


def expect(image, omit):
    record = whole_v1.expect(image, omit)
    record['layout'] = 'v2'
    if 'blocks' in record:
        record['blocks'].update({name: list(place) for name, place in PLACES.items()})
        record['blocks']['TorviReCal2'] = [RECAL, 8]
        record['blocks']['Sag'] = [SAG, 2]
    if record['old_format']:
        return record
    getters = record['getters']
    info = whole_v1.view(image, image.get_u16(6), 28)
    info2 = info if info.bytes[0] in (2, 3) else None
    camera_build = info2.bytes[5] if info2 else getters['GetBuildInfoCameraBuild']
    project = getters['GetBuildInfoCameraProject']

    colour = whole_v1.view(image, image.get_u16(8), 20)
    if colour.bytes[0] == 2:
        getters['GetABSColorCal'] = [(colour.get_u16(o) << 3) & 0xFFFF for o in (4, 8, 2, 6)]
        add = 1024 if project in whole_v1.SIGNED_LIMIT_PROJECTS else 0
        getters['GetAFLimits'] = [(colour.get_u16(o) + add) & 0xFFFF for o in (10, 12)]
        record['log'] = [line for line in record['log'] if not line.startswith('override af')]

    special = (project == 25 and getters['GetBuildInfoProjectVersion'] == 14 and
               getters['GetBuildInfoIntegratorPlantCode'] == 2 and camera_build == 4)
    dual_at = (whole_v1.DUAL_HEADER if camera_build > 63 or special else image.get_u16(26))
    dual = whole_v1.view(image, dual_at, 16) if image.bytes[dual_at] in (1, 2) else None
    ois = ois_cal(image, project, getters, camera_build)
    torvi_here = ois is not None
    if ois is not None:
        record['oisCalData'] = ois
        record['tolerance'] = ['oisCalData.' + name for name in ois.pop('tolerance', [])]
    record['dualHeader'] = dual_at if dual else None
    if dual is None:
        # The common block is found through the header alone; without a dual header there is no
        # distortion block of this layout, and the extrinsic block is the first layout's.
        aps = aps_cal(image, project, getters, camera_build, torvi_here, None,
                      first_layout_extrinsic(image, camera_build, info.bytes[0]))
        if aps is not None:
            record['apsCalData'] = aps
        return record
    recal = whole_v1.view(image, dual.get_u16(6), 14)
    if recal.bytes[0] == 2:
        getters['GetDualColorReCalData'] = {
            'result': 0, 'mode': 2,
            'D50_R_G': (recal.get_u16(8) << 3) & 0xFFFF,
            'D50_B_G': (recal.get_u16(10) << 3) & 0xFFFF,
            'A_R_G': (recal.get_u16(2) << 3) & 0xFFFF, 'A_B_G': (recal.get_u16(4) << 3) & 0xFFFF,
            'D50_AE_ratio': json_float(recal.get_f16(12)),
            'A_AE_ratio': json_float(recal.get_f16(6))}
    distortion = extrinsic = None
    if info2 is not None and camera_build != 0x42:
        extrinsic = expect_extrinsic(image, record)
        distortion = expect_distortion(image, record, dual, camera_build)
    aps = aps_cal(image, project, getters, camera_build, torvi_here, distortion, extrinsic)
    if aps is not None:
        record['apsCalData'] = aps
    return record


def first_layout_extrinsic(image, camera_build, info_revision):
    """The extrinsic block that the first layout's reading leaves located, as the later layouts'
    focus-sensor getters read it: the fixed block of camera build 0x40 (whose first byte that
    reading turns from 1 into 2), none for camera build 0x42, otherwise the block that the word
    at 1016 names; a block of another revision than 1 is dropped only under the first build
    information."""
    if camera_build == 0x42:
        return None
    if camera_build == 0x40:
        block = whole_v1.view(image, whole_v1.FIXED_EXTRINSIC, 80)
        if block.bytes[0] not in (1, 2):
            return None
        block.u8(0, 2)
        return block
    start = image.get_u16(1016)
    if start == 0:
        return None
    block = whole_v1.view(image, start, 80)
    if block.bytes[0] != 1 and info_revision == 1:
        return None
    return block


def expect_extrinsic(image, record):
    """The extrinsic block that this layout parses (the first layout's pointer), or None."""
    start = image.get_u16(1016)
    if start == 0:
        return None
    block = whole_v1.view(image, start, 80)
    if block.bytes[0] != 2:
        record['extBaseCalData'] = None
        record['GetExtBaseCalData'] = 1
        return None
    expect_extrinsic_block(block, record)
    return block


def expect_extrinsic_block(block, record):
    """The extrinsic record of a block of this layout's form."""
    pose = {'tag': 0x9020}
    names = ['transX', 'transY', 'transZ', 'rotX', 'rotY', 'rotZ', 'disChart400', 'disChart700',
             'disChart1000']
    for k, name in enumerate(names):
        pose[name] = block.get_f24(2 + 3 * k)
    pose['disChart2000'] = block.get_f24(29)
    errors = ['errEuclideanMean', 'errParallelMean', 'errPerpendicularMean', 'errEuclideanMax',
              'errParallelMax', 'errPerpendicularMax']
    for k, name in enumerate(errors):
        pose[name] = block.get_f16(32 + 2 * k)
    pose['wideDEFLdt'] = block.get_f24(44)
    pose['teleDEFLdt'] = block.get_f24(47)
    pose['wideTempCorrectedEFL'] = block.get_f32(50)
    pose['wideTempCorrectedTemp'] = block.get_f16(54)
    pose['teleTempCorrectedEFL'] = block.get_f32(56)
    pose['teleTempCorrectedTemp'] = block.get_f16(60)
    pose['refTemp'] = block.get_f16(62)
    for offset, name in ((64, 'wideAPSEFL'), (68, 'teleAPSEFL'), (72, 'wideAPSOffset'),
                         (76, 'teleAPSOffset')):
        pose[name] = block.get_f32(offset)
    record['extBaseCalData'] = pose
    record['GetExtBaseCalData'] = 0


def expect_distortion(image, record, dual, camera_build):
    """The distortion block that this layout parses, or None."""
    start = dual.get_u16(14)
    block = whole_v1.view(image, start, 401)
    first = block.bytes[0]
    if not (first == 2 or (first == 1 and camera_build >> 4 == 4)):
        return None  # dropped: the version-1 reading stands
    data = distortion_v2(block, 0xC304)
    data['calibrationPosture'] = image.bytes[dual.get_u16(2) + 25]
    record['distortionCalData'] = data
    record['log'] = [line for line in record['log'] if not line.startswith('Some APS data')]
    return block


def distortion_v2(block, tag):
    """A distortion record from the first 401 bytes of a block of this layout's form."""
    data = whole_v1.distortion_head(block, tag, 393)
    for g, name in enumerate(whole_v1.DISTORTION_GROUPS):
        base = 25 + 40 * g
        for i in range(4):
            data[name.format(2 + 2 * i)] = block.get_f32(base + 4 * i)
        for i in range(3):
            data[name.format(10 + 2 * i)] = block.get_f64(base + 16 + 8 * i)
    charts = []
    for c in range(4):
        chart = {'mag_oc_x': block.get_f24(185 + 6 * c), 'mag_oc_y': block.get_f24(188 + 6 * c)}
        for i in range(5):
            chart[f'focus{i + 1}_pfl'] = block.get_f32(209 + 20 * c + 4 * i)
            chart[f'focus{i + 1}DAC'] = float(block.get_s16(289 + 10 * c + 2 * i))
            chart[f'focus{i + 1}_pfl_zestimate'] = block.get_f16(345 + 8 * i + 2 * c)
        chart['focus3_sensor_temp'] = block.get_f16(369 + 2 * c)
        chart['chartDistanceA'] = float(block.get_s16(377 + 4 * c))
        chart['chartDistanceB'] = float(block.get_s16(379 + 4 * c))
        charts.append(chart)
    # Into the 400-, 700-, 1000- and 2000-mm charts; the 1500-mm chart keeps its zeros.
    empty = {key: 0.0 for key in charts[0]}
    data['charts'] = [charts[0], charts[1], charts[2], empty, charts[3]]
    data['temperature'] = charts[2]['focus3_sensor_temp']
    return data

# By project: the neutral positions (factory, re-calibrated), the fudge factor after a
# re-calibration, the focus-coil couplings (pX, nX, pY, nY as (sign, offset)), Sx, Jx, Sy, Jy,
# the gain g, the signs sx, sy, the Hall angles and the controller version.
OIS = {
    23: {'factory': lambda F: (F(26) * 256, F(24) * -256),
         'recal': lambda R: (math.trunc(R(6)) * 256, -math.trunc(R(4)) * 256),
         'fudge': single(0.9637), 'plant_build_factory': True,
         'couplings': ((1, 84), (1, 82), (-1, 80), (-1, 78)), 'gains': (30, 52, 28, 50),
         'g': single(1.22), 'signs': (1, 1), 'angles': ('40', '36-pi'), 'version': 8},
    24: {'factory': lambda F: (F(24) * -256, F(26) * 256),
         'recal': lambda R: (-math.trunc(R(4)) * 256, math.trunc(R(6)) * 256),
         'fudge': 1.0, 'plant_build_factory': True,
         'couplings': ((-1, 80), (-1, 78), (1, 84), (1, 82)), 'gains': (28, 48, 30, 54),
         'g': 1.0, 'signs': (1, 1), 'angles': ('36-pi', '40'), 'version': 7},
    25: {'factory': lambda F: (F(24) * 256, F(26) * 256),
         'recal': lambda R: (math.trunc(R(4)) * 256, math.trunc(R(6)) * 256),
         'fudge': single(0.9794), 'plant_build_factory': False,
         'couplings': ((1, 80), (1, 78), (1, 84), (1, 82)), 'gains': (28, 48, 30, 54),
         'g': single(1.22), 'signs': (-1, 1), 'angles': ('36', '40'), 'version': 8},
}
STOPS = {
    23: [('hardStopPX', 60, -1, -1, 62, 1, 1, 'cos'), ('hardStopPY', 68, -1, -1, 70, 1, -1, 'sin'),
         ('hardStopNX', 64, -1, 1, 66, 1, -1, 'cos'), ('hardStopNY', 72, -1, 1, 74, 1, 1, 'sin')],
    24: [('hardStopPX', 62, 1, -1, 60, -1, 0, 'cos'), ('hardStopPY', 70, 1, 0, 68, -1, 1, 'sin'),
         ('hardStopNX', 66, 1, 1, 64, -1, 0, 'cos'), ('hardStopNY', 74, 1, 0, 72, -1, -1, 'sin')],
    25: [('hardStopPX', 62, 1, 1, 60, 1, 1, 'cos'), ('hardStopPY', 70, 1, 1, 68, 1, -1, 'sin'),
         ('hardStopNX', 66, 1, -1, 64, 1, -1, 'cos'), ('hardStopNY', 74, 1, -1, 72, 1, 1, 'sin')],
}


def ois_cal(image, project, getters, camera_build):
    """What this layout's GetOISCalData writes into a cleared record; None when the first
    layout's answers (its stabilisation block of this layout is missing)."""
    torvi = whole_v1.view(image, image.get_u16(22), 86)
    special = (project == 25 and getters['GetBuildInfoProjectVersion'] == 14 and
               getters['GetBuildInfoIntegratorPlantCode'] == 2 and camera_build == 4)
    if torvi.bytes[0] != 3 and not special:
        return None
    recal = whole_v1.view(image, RECAL, 8)
    has_recal = recal.bytes[0] >> 5 == 1
    out = {'calFlags': 0x08, 'hallOffsetTrimX': torvi.bytes[4], 'hallOffsetTrimY': torvi.bytes[5]}
    for name in ('zulp_BzH_emCoupling_pX', 'zulp_BzH_emCoupling_nX', 'zulp_BzH_emCoupling_pY',
                 'zulp_BzH_emCoupling_nY'):
        out[name] = 0.0  # a project without a model leaves the cleared record's
    f = torvi.get_f16(6)
    if has_recal and recal.bytes[0] & 0x04:
        f = recal.get_f16(2)
    rows = OIS.get(project)
    if rows is not None:
        factory = not has_recal or not recal.bytes[0] & 0x02 or (
            rows['plant_build_factory'] and getters['GetBuildInfoIntegratorPlantCode'] == 2 and
            getters['GetBuildInfoCameraBuild'] == 0x50)
        if factory:
            x, y = rows['factory'](torvi.get_f16)
            f = 1.0
        else:
            x, y = rows['recal'](recal.get_f16)
            f = rows['fudge']
        out['neutralHallPositionX'] = saturate(single(x), 32)
        out['neutralHallPositionY'] = saturate(single(y), 32)
        names = ('zulp_BzH_emCoupling_pX', 'zulp_BzH_emCoupling_nX', 'zulp_BzH_emCoupling_pY',
                 'zulp_BzH_emCoupling_nY')
        for name, (sign, offset) in zip(names, rows['couplings']):
            out[name] = sign * torvi.get_f16(offset)
        gains(out, torvi, f, rows)
        whole_v1.hard_stops(out, torvi, project, STOPS)
        out['controllerVersion'] = rows['version']
        if project in (23, 24):
            out['calFlags'] |= 0x40
        out['tolerance'] = ['hToMicronsX', 'hToMicronsY', 'emCouplingX', 'emCouplingY',
                            'radiansFromXtoHX', 'radiansFromXtoHY', 'radiansFromXtoBX',
                            'radiansFromXtoBY', 'hardStopPX', 'hardStopPY', 'hardStopNX',
                            'hardStopNY']
    out['calFudgeFactor'] = json_float(f)
    out['focusActuatorId'] = getters['GetBuildInfoActuator'] & 0xFF
    return out


INTERACTION = {23: 'ABCD', 25: 'ABCD', 24: 'CDAB', 26: 'CDAB'}
APS_VERSION = {23: 8, 24: 9, 25: 4, 26: 4}


# Where the common focus-sensor block keeps what moved between its layouts.
COMMON = {
    'Cross_AF_emCoupling_C0': 164, 'Cross_AF_emCoupling_C1': 167, 'aps_vcm_c0_mAum': 242,
    'aps_vcm_c1_mAum': 245, 'aps_vcm_c2_mAum': 248, 'aps_vcm_c3_mAum': 251,
    'Bz_emCoupling_p_Delta': 152, 'Bz_emCoupling_n_Delta': 155, 'ois_inter_b1': 158,
    'ois_inter_b2': 161, 'vcm': 254, 'groups': {'A': 170, 'B': 188, 'C': 206, 'D': 224},
    'linearRangeBottomDAC': 130, 'linearRangeTopDAC': 132, 'linearRangeBottomPos': 138,
    'linearRangeTopPos': 140, 'endstop_APS_Delta_temp': 136, 'Bottom_endStop_DAC': 144,
    'length': 257,
}


def fill_common(values, layout, revision, extra_s16=(), extra_f16=()):
    """A common focus-sensor block of `layout`, each field with a value of its own kind."""
    common = Block(layout['length'] + 7)
    common.u8(0, revision)
    common.u8(2, values.integer(0, 3))
    common.be16(10, values.integer(0x100, 0xFFF))
    for offset in (12, 14, 16):
        common.u16(offset, values.integer(0x100, 0xFFF))
    for offset in (18, 26, 34, 128, layout['linearRangeBottomDAC'], layout['linearRangeTopDAC'],
                   layout['Bottom_endStop_DAC']) + tuple(extra_s16):
        common.s16(offset, values.integer(-3000, 3000))
    common.f32(20, values.fraction(3, 7, 4096))
    for offset in (24, 28, 30, 40, 50, 124, 126, layout['endstop_APS_Delta_temp'],
                   layout['linearRangeBottomPos'], layout['linearRangeTopPos']) + tuple(extra_f16):
        common.f16(offset, values.f16(-40, 120))
    f24 = [62, 65, 68, 71, 74, 109, 112, 115, 118, 121]
    f24 += [layout[name] for name in ('Bz_emCoupling_p_Delta', 'Bz_emCoupling_n_Delta',
                                      'ois_inter_b1', 'ois_inter_b2', 'Cross_AF_emCoupling_C0',
                                      'Cross_AF_emCoupling_C1')]
    f24 += [layout['groups'][group] + 3 * i for group in 'ABCD' for i in range(6)]
    for offset in f24:
        common.f24(offset, values.fraction(-8, 8, 1024))
    for name in ('aps_vcm_c0_mAum', 'aps_vcm_c1_mAum', 'aps_vcm_c2_mAum', 'aps_vcm_c3_mAum',
                 'vcm'):
        common.f24(layout[name], values.fraction(0.5, 4, 1024))
    return common


def aps_cal(image, project, getters, camera_build, torvi_here, distortion, extrinsic,
            layout=None):
    """What this layout's GetAPSCalData writes into a cleared record; None when the first
    layout's getter answers (no common focus-sensor block of this layout). `layout`: where the
    moved fields lie, this layout's by default."""
    layout = layout or COMMON
    c = whole_v1.view(image, image.get_u16(24), layout['length'])
    if layout is COMMON and c.bytes[0] not in (3, 4):
        return None
    out = {
        'cameraVersion': getters['GetBuildInfoProjectVersion'] & 0xFF,
        'cameraBuild': camera_build & 0xFF,
        'cameraProject': project & 0xFF,
        'integratorPlantCode': getters['GetBuildInfoIntegratorPlantCode'] & 0xFF,
        'cameraConfig': getters['GetBuildInfoConfigNumber'] & 0xFF,
        # What the steps below leave a cleared record holds.
        'afeOffsetRegC': 0,
        'oisBiasReg': 0,
        'EFL_Model_Temp_COE': 0.0,
        'apsCurrentBiasReg': 0, 'afeGainReg': 0, 'afeOffsetReg': 0, 'controllerVersion': 0,
        'EFL': 0, 'dynamicDistortionFactor_m': 0.0, 'dynamicDistortionFactor_b': 0.0,
        'pflZEstimate': 0.0, 'chartZEstimate': [0.0] * 5, 'chartDAC': [0] * 5,
    }
    for i in range(6):
        for name in ('ois_inter_c{}', 'ois_inter_c{}_M', 'tele_ois_inter_c{}',
                     'tele_ois_inter_c{}_M'):
            out[name.format(i)] = 0.0
    if project == 26:
        out.update(apsCurrentBiasReg=c.bytes[10], afeGainReg=c.get_u16(16),
                   afeOffsetRegC=c.get_u16(14), afeOffsetReg=c.get_u16(12))
    elif project in (23, 24, 25) and torvi_here:
        torvi = whole_v1.view(image, image.get_u16(22), 4)
        out.update(oisBiasReg=torvi.get_be16(2), apsCurrentBiasReg=c.get_be16(10),
                   afeGainReg=c.get_u16(16), afeOffsetReg=c.get_u16(14))
    out.update(apsReservedHalf=0, apsReservedWord=0, apsCalibrationOption=c.bytes[2])
    f24 = {'APS_Lin_C0': 71, 'APS_Lin_C1': 74, 'beta_Delta': 109, 'alpha_Delta': 112,
           'rho_Delta': 121, 'APS_Delta_C0': 62, 'APS_Delta_C1': 65, 'APS_Delta_C2': 68,
           'APS_Delta_A1': 115, 'APS_Delta_A2': 118, 'vcmHigherPrecision': layout['vcm'],
           'vcmSensitivity': layout['vcm']}
    for name in ('Cross_AF_emCoupling_C0', 'Cross_AF_emCoupling_C1', 'aps_vcm_c0_mAum',
                 'aps_vcm_c1_mAum', 'aps_vcm_c2_mAum', 'aps_vcm_c3_mAum',
                 'Bz_emCoupling_p_Delta', 'Bz_emCoupling_n_Delta'):
        f24[name] = layout[name]
    # The two b terms belong to the interaction model: a project without one gets neither.
    out['ois_inter_b1'] = out['ois_inter_b2'] = 0.0
    if project in INTERACTION:
        f24['ois_inter_b1'], f24['ois_inter_b2'] = layout['ois_inter_b1'], layout['ois_inter_b2']
    for name, offset in f24.items():
        out[name] = json_float(c.get_f24(offset))
    f16 = {'coilInitialRes_Delta': 126, 'coil_init_temp': 124, 'ApsInitialTemp_Delta': 124,
           'aps_EFL_Model_T': 24, 'EFL_Temp_Delta': 24, 'afResFrequency': 50}
    for name in ('linearRangeBottomPos', 'linearRangeTopPos', 'endstop_APS_Delta_temp'):
        f16[name] = layout[name]
    for name, offset in f16.items():
        out[name] = json_float(c.get_f16(offset))
    if project in INTERACTION:
        order = INTERACTION[project]
        for i in range(6):
            groups = layout['groups']
            out[f'ois_inter_c{i}'] = c.get_f24(groups[order[0]] + 3 * i)
            out[f'ois_inter_c{i}_M'] = c.get_f24(groups[order[1]] + 3 * i)
            out[f'tele_ois_inter_c{i}'] = c.get_f24(groups[order[2]] + 3 * i)
            out[f'tele_ois_inter_c{i}_M'] = c.get_f24(groups[order[3]] + 3 * i)
    for name, offset in (('linearRangeBottomDAC', layout['linearRangeBottomDAC']),
                         ('linearRangeTopDAC', layout['linearRangeTopDAC']),
                         ('endstopAdcOffset', 26), ('endstop_MI_Delta', 128),
                         ('Bottom_endStop_DAC', layout['Bottom_endStop_DAC'])):
        out[name] = c.get_s16(offset)
    precision = c.get_f24(layout['vcm'])
    out['vcmSensitivityMaPerUm'] = json_float(single(1 / precision) if precision else
                                              math.copysign(math.inf, precision))
    if project in APS_VERSION:
        out['controllerVersion'] = APS_VERSION[project]
    if distortion is not None:
        out['dynamicDistortionFactor_m'] = distortion.get_f32(393)
        out['dynamicDistortionFactor_b'] = distortion.get_f32(397)
        out['EFL'] = saturate(distortion.get_f32(6) * 65536, 32)
        out['pflZEstimate'] = distortion.get_f16(349)
        out['chartZEstimate'] = [distortion.get_f16(o) for o in (345, 347, 349, 349, 351)]
        out['chartDAC'] = [distortion.get_s16(o) for o in (293, 303, 313, 313, 323)]
    pfl_and_charts(out, c, extrinsic if project in (26, 24) else None)
    out['infdPeak'], out['mcupPeak'] = getters['GetAFPeakLimits']['values']
    out['afLimitChartDistance'] = whole_v1.AF_LIMIT_CHART_DISTANCE.get(project, 0.0)
    if project != 26:
        near = camera_build <= 63 or (camera_build >> 4 == 4 and camera_build & 0x0E)
        out['vcmSagUm'] = image.get_f16(SAG) if near else 0.0
    else:
        # The record's calibration source is not this layout's to set: its bit 2 is clear.
        out['vcmSagUm'] = json_float(chart_sag(out, 1024))
    out['apsCalTempA'] = c.get_f16(24)
    out['apsCalTempB'] = c.get_f16(40)
    out['pflChartDistanceCopy'] = float(c.get_s16(18))
    out['chartDistanceSigned'] = float(c.get_s16(34))
    return out


def chart_sag(out, offset):
    """Twice the distance from the bottom end stop to the focus position that the least-squares
    line through four of the record's charts (the repeated one left out) gives at the drive code
    `offset`, in single precision; a record that no distortion block reached keeps the cleared
    charts."""
    codes = out.get('chartDAC', [0] * 5)
    estimates = out.get('chartZEstimate', [0.0] * 5)
    sx = sy = sxx = sxy = 0.0
    for i in (0, 1, 2, 4):
        x = single(codes[i] - offset)
        y = estimates[i]
        sx, sy = single(sx + x), single(sy + y)
        sxx = single(sxx + single(x * x))
        sxy = single(sxy + single(x * y))
    numerator = single(single(sy * sxx) - single(sx * sxy))
    denominator = single(single(4 * sxx) - single(sx * sx))
    intercept = single_divide(numerator, denominator)
    return single(2 * single(intercept - out.get('pAps_B_zPos', 0.0)))


def pfl_and_charts(out, c, extrinsic, coefficient_scale=None):
    """The common block's focus-length values and the default chart distances; an extrinsic
    block, when given, replaces the first four charts and the model temperature, and gives the
    temperature coefficient (times `coefficient_scale` in single precision, when given)."""
    out['singleModulePFL'] = json_float(c.get_f32(20))
    out['PFL_chart_distance'] = float(c.get_s16(18))
    out['PFL_Temp_Delta'] = c.get_f16(28)
    out['apsComCalFixedValue'] = saturate(single(c.get_f16(30) * 256), 32)
    out['chartDistance'] = [400.0, 700.0, 1000.0, 1000.0, 2000.0]
    if extrinsic is not None:
        out['chartDistance'][:4] = [extrinsic.get_f24(o) for o in (20, 23, 26, 29)]
        out['aps_EFL_Model_T'] = out['EFL_Temp_Delta'] = extrinsic.get_f16(60)
        coefficient = extrinsic.get_f24(47)
        if coefficient_scale is not None:
            coefficient = single(coefficient * coefficient_scale)
        out['EFL_Model_Temp_COE'] = coefficient


def gains(out, torvi, f, rows):
    """Gains, couplings and angles by the project's rows, with the fudge factor `f`."""
    sx_at, jx_at, sy_at, jy_at = rows['gains']
    g = rows['g']
    bx, by = single(torvi.get_f16(8) / f), single(torvi.get_f16(10) / f)
    for axis, s_at, j_at, b, sign in (('X', sx_at, jx_at, bx, rows['signs'][0]),
                                      ('Y', sy_at, jy_at, by, rows['signs'][1])):
        sf = single(torvi.get_f16(s_at) / f)
        j = torvi.get_f16(j_at)
        out['hToMicrons' + axis] = saturate(65536 / single(sf * j) * g, 32)
        out['micronsToB' + axis] = saturate(single(single(b / g) * 256), 16)
        out['emCoupling' + axis] = saturate(
            single(single(single(single(sf / b) * single(1 - j)) * 65536) * sign), 32)
    angle = {'36': single(torvi.get_f32(36) * whole_v1.RAD),
             '40': single(torvi.get_f32(40) * whole_v1.RAD)}
    angle['36-pi'] = single(angle['36'] - math.pi)
    out['radiansFromXtoHX'] = angle[rows['angles'][0]]
    out['radiansFromXtoHY'] = angle[rows['angles'][1]]
    out['radiansFromXtoBX'] = single(torvi.get_f32(12) * whole_v1.RAD)
    out['radiansFromXtoBY'] = single(torvi.get_f32(16) * whole_v1.RAD)
