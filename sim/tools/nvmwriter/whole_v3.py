"""Whole images of the version-3 dual-camera layout, and what the version-3 parser answers for them
beyond the version-2 reading of the same image: the extrinsic block found again at the dual
header's +12, the revision-5 distortion block at +14 with its lens-temperature model, and the
stabilisation model from the version-3 re-calibration block (project 24's factory model; its
extended model, for camera build 0x42, is not worked out here), and the focus-sensor record from
the version-3 common focus-sensor block.

Each expected value is worked out from the layout's rules, written again from their description:
nothing is taken from the firmware."""

import math

import whole_v1
import whole_v2
from checks import single
from fields import Block, Values, json_float, saturate

# The version-3 common focus-sensor block: what moved from the second layout's.
COMMON = dict(whole_v2.COMMON, **{
    'Cross_AF_emCoupling_C0': 190, 'Cross_AF_emCoupling_C1': 193, 'aps_vcm_c0_mAum': 268,
    'aps_vcm_c1_mAum': 271, 'aps_vcm_c2_mAum': 274, 'aps_vcm_c3_mAum': 277,
    'Bz_emCoupling_p_Delta': 168, 'Bz_emCoupling_n_Delta': 171, 'ois_inter_b1': 184,
    'ois_inter_b2': 187, 'vcm': 280, 'groups': {'A': 196, 'B': 214, 'C': 232, 'D': 250},
    'linearRangeBottomDAC': 134, 'linearRangeTopDAC': 136, 'linearRangeBottomPos': 146,
    'linearRangeTopPos': 148, 'endstop_APS_Delta_temp': 144, 'Bottom_endStop_DAC': 152,
    'length': 283,
})

PLACES = {
    'TorviReCal3': (1056, 8),
    'Extrinsic3': (2560, 80),
    'Distortion5': (2656, 442),
}
# The lens-temperature model after the second layout's 401 bytes: offset, form, field.
LENS_TEMPERATURE = [
    (401, 'f32', 'apsOpticalOffset'), (405, 'f24', 'lensTempEFLTempCo_um_degC'),
    (408, 'f24', 'lensTempEFLTempCo_mA_ohm'), (411, 'f24', 'lensTempEFLTempCo_um_ohm'),
    (414, 'f32', 'lensTempT1EFLmm'), (418, 'f16', 'lensTempT1Bz_mA'),
    (420, 'f16', 'lensTempT1AFRESohm'), (422, 'f24', 'lensTempT1ze_um'),
    (425, 'f16', 'lensTempT1degC'), (427, 'f32', 'lensTempChangeEFLmm'),
    (431, 'f16', 'lensTempChangeBz_mA'), (433, 'f16', 'lensTempChangeAFRESohm'),
    (435, 'f24', 'lensTempChangeze_um'), (438, 'f16', 'lensTempChangedegC'),
    (440, 'f16', 'pixSize_um'),
]


def build(spec):
    """A version-3 image; returns (image bytes, expected record).

    spec keys, beside those of a version-2 image: "distortion5_revision" (5), "extrinsic3": the
    revision of the block at +12 (2), or null for an offset of 0."""
    raw, _ = whole_v2.build(spec)
    values = Values(spec.get('seed', 1) + 3000)
    image = Block(len(raw))
    image.put(0, raw)
    dual = whole_v1.DUAL_HEADER

    recal = Block(8)
    recal.u8(0, 0x30 | 0x06)
    recal.f16(2, values.f16(0.9, 1.1))
    recal.f16(4, values.f16(-4, 4))
    recal.f16(6, values.f16(-4, 4))
    image.put(PLACES['TorviReCal3'][0], recal.bytes)
    image.u16(dual + 10, PLACES['TorviReCal3'][0])

    extrinsic_revision = spec.get('extrinsic3', 2)
    if extrinsic_revision is None:
        image.u16(dual + 12, 0)
    else:
        start = PLACES['Extrinsic3'][0]
        image.put(start, image.bytes[whole_v2.PLACES['Extrinsic2'][0]:][:80])
        image.u8(start, extrinsic_revision)
        image.f24(start + 2, values.fraction(-20, 20))  # transX: told apart from the other
        image.u16(dual + 12, start)

    # The second layout's distortion block, moved and made revision 5, with the lens model.
    start = PLACES['Distortion5'][0]
    image.put(start, image.bytes[whole_v2.PLACES['Distortion2'][0]:][:401])
    image.u8(start, spec.get('distortion5_revision', 5))
    for offset, form, _ in LENS_TEMPERATURE:
        if form == 'f32':
            image.f32(start + offset, values.fraction(-2, 2, 4096))
        elif form == 'f24':
            image.f24(start + offset, values.fraction(-2, 2, 4096))
        else:
            image.f16(start + offset, values.f16(0.5, 2))
    image.u16(dual + 14, start)

    common = whole_v2.fill_common(values, COMMON, spec.get('aps_revision', 5), (162, 164),
                                  (52,))
    image.put(whole_v1.PLACES['APSCal'][0], common.bytes)
    # The colour and focus block's two calibration temperatures, signed 8.8.
    colour = whole_v1.PLACES['ColorAFCal'][0]
    image.s16(colour + 32, values.integer(-20 * 256, 60 * 256))
    image.s16(colour + 34, values.integer(-20 * 256, 60 * 256))

    return bytes(image.bytes), expect(image, set(spec.get('omit', ['Distortion'])))


def expect(image, omit):
    record = whole_v2.expect(image, omit)
    record['layout'] = 'v3'
    if record['old_format'] or record.get('dualHeader') is None:
        return record
    if 'blocks' in record:
        record['blocks'].update({name: list(place) for name, place in PLACES.items()})
    dual = whole_v1.view(image, record['dualHeader'], 16)
    info = whole_v1.view(image, image.get_u16(6), 28)
    info2 = info.bytes[0] in (2, 3)

    extrinsic = None
    start = dual.get_u16(12)
    if start == 0:
        record['GetExtBaseCalData'] = 1
        record['extBaseCalData'] = None
    else:
        block = whole_v1.view(image, start, 80)
        if block.bytes[0] == 2:
            kept = {}
            whole_v2.expect_extrinsic_block(block, kept)
            record['extBaseCalData'] = kept['extBaseCalData']
            record['GetExtBaseCalData'] = 0
            extrinsic = block
        elif info2:
            record['GetExtBaseCalData'] = 1
            record['extBaseCalData'] = None

    ois = ois_cal(image, record['getters'], info2, dual)
    if ois is not None:
        record['oisCalData'] = ois
        record['tolerance'] = ['oisCalData.' + name for name in ois.pop('tolerance', [])]

    distortion = None
    block = whole_v1.view(image, dual.get_u16(14), 442)
    if block.bytes[0] == 5:
        distortion = block
        data = whole_v2.distortion_v2(block, 0xC305)
        for offset, form, name in LENS_TEMPERATURE:
            value = {'f32': block.get_f32, 'f24': block.get_f24, 'f16': block.get_f16}[form](offset)
            data[name] = json_float(value)
        data['pixSize_nm'] = block.get_f16(440) * 1000
        data['calibrationPosture'] = image.bytes[dual.get_u16(2) + 25]
        record['distortionCalData'] = data

    aps = aps_cal(image, record['getters'], info, info2, distortion, extrinsic)
    if aps is not None:
        record['apsCalData'] = aps
    return record


def aps_cal(image, getters, info, info2, distortion, extrinsic):
    """What this layout's GetAPSCalData writes into a cleared record; None when the second
    layout's getter answers (no common focus-sensor block of this layout)."""
    c = whole_v1.view(image, image.get_u16(24), COMMON['length'])
    camera_build = info.bytes[5] if info2 else getters['GetBuildInfoCameraBuild']
    if not (c.bytes[0] == 5 or (c.bytes[0] == 4 and info2 and camera_build == 0x42)):
        return None
    project = getters['GetBuildInfoCameraProject']
    torvi = whole_v1.view(image, image.get_u16(22), 86)
    special = (project == 25 and getters['GetBuildInfoProjectVersion'] == 14 and
               getters['GetBuildInfoIntegratorPlantCode'] == 2 and camera_build == 4)
    torvi_here = torvi.bytes[0] == 3 or special
    out = whole_v2.aps_cal(image, project, getters, camera_build, torvi_here, distortion,
                           extrinsic, COMMON)
    out.pop('controllerVersion', None)
    if 23 <= project <= 26:
        out['controllerVersion'] = project - 23 + 8
    out['linear_zLaser_BottomLin'] = c.get_s16(162) * 256
    out['linear_zLaser_TopLin'] = c.get_s16(164) * 256
    out['afResFrequencyQ'] = c.get_f16(52)
    if distortion is not None:
        out['distCalExtraWord'] = distortion.get_f32(401)
    if extrinsic is not None and project in (26, 24):
        out['EFL_Model_Temp_COE'] = single(extrinsic.get_f24(47) * 1000)
    colour = whole_v1.view(image, image.get_u16(8), 36)
    if colour.bytes[0] == 2:
        out['apsCalTempA'] = colour.get_s16(32) / 256
        out['apsCalTempB'] = colour.get_s16(34) / 256
    else:
        out['apsCalTempA'] = out['apsCalTempB'] = 0.0
    return out


# The controller version by the focus actuator: (actuator 1, actuator 2, any other).
VERSIONS = {23: (15, 12, 11), 25: (10, 9, 9), 24: (19, 17, 16)}


def ois_cal(image, getters, info2, dual):
    """What this layout's GetOISCalData writes into a cleared record; None when the second
    layout's getter answers (no stabilisation block of that layout). Project 24's extended model
    is not worked out: None for it too."""
    project = getters['GetBuildInfoCameraProject']
    camera_build = getters['GetBuildInfoCameraBuild']
    torvi = whole_v1.view(image, image.get_u16(22), 86)
    special = (project == 25 and getters['GetBuildInfoProjectVersion'] == 14 and
               getters['GetBuildInfoIntegratorPlantCode'] == 2 and camera_build == 4)
    if torvi.bytes[0] != 3 and not special:
        return None
    recal = whole_v1.view(image, dual.get_u16(10), 60)
    has_recal = recal.bytes[0] >> 4 == 3
    if project == 24 and has_recal and recal.bytes[0] & 0x02 and info2 and camera_build == 0x42:
        return None
    out = {'calFlags': 0x08, 'hallOffsetTrimX': torvi.bytes[4], 'hallOffsetTrimY': torvi.bytes[5]}
    f = torvi.get_f16(6)
    if has_recal and recal.bytes[0] & 0x04:
        f = recal.get_f16(2)
    out['focusActuatorId'] = getters['GetBuildInfoActuator'] & 0xFF
    for name in ('zulp_BzH_emCoupling_pX', 'zulp_BzH_emCoupling_nX', 'zulp_BzH_emCoupling_pY',
                 'zulp_BzH_emCoupling_nY'):
        out[name] = 0.0
    rows = whole_v2.OIS.get(project)
    if rows is not None:
        if project == 24 and getters['GetBuildInfoIntegratorPlantCode'] == 2:
            f = single(0.87)
        factory = not has_recal or not recal.bytes[0] & 0x02 or (
            rows['plant_build_factory'] and getters['GetBuildInfoIntegratorPlantCode'] == 2 and
            camera_build == 0x50)
        x, y = rows['factory'](torvi.get_f16) if factory else rows['recal'](recal.get_f16)
        out['neutralHallPositionX'] = saturate(single(x), 32)
        out['neutralHallPositionY'] = saturate(single(y), 32)
        names = ('zulp_BzH_emCoupling_pX', 'zulp_BzH_emCoupling_nX', 'zulp_BzH_emCoupling_pY',
                 'zulp_BzH_emCoupling_nY')
        for name, (sign, offset) in zip(names, rows['couplings']):
            out[name] = sign * torvi.get_f16(offset)
        if project == 24:
            factory_model_24(out, torvi, f)
        else:
            whole_v2.gains(out, torvi, f, rows)
        whole_v1.hard_stops(out, torvi, project, whole_v2.STOPS)
        by_actuator = VERSIONS[project]
        out['controllerVersion'] = {1: by_actuator[0], 2: by_actuator[1]}.get(
            out['focusActuatorId'], by_actuator[2])
        if project in (23, 24):
            out['calFlags'] |= 0x40
        out['tolerance'] = ['hToMicronsX', 'hToMicronsY', 'emCouplingX', 'emCouplingY',
                            'radiansFromXtoHX', 'radiansFromXtoHY', 'radiansFromXtoBX',
                            'radiansFromXtoBY', 'hardStopPX', 'hardStopPY', 'hardStopNX',
                            'hardStopNY']
    out['calFudgeFactor'] = json_float(f)
    return out


def factory_model_24(out, torvi, f):
    """Project 24's factory model: no 1.22 factor, no quadratic terms."""
    bx, by = single(torvi.get_f16(8) / f), single(torvi.get_f16(10) / f)
    out['micronsToBX'] = saturate(single(bx * 256), 16)
    out['micronsToBY'] = saturate(single(by * 256), 16)
    out['hToMicronsX'] = saturate(65536 / (torvi.get_f16(28) / f * torvi.get_f16(48)), 32)
    out['hToMicronsY'] = saturate(65536 / (torvi.get_f16(30) / f * torvi.get_f16(54)), 32)
    out['radiansFromXtoBX'] = single(torvi.get_f32(12) * whole_v1.RAD)
    out['radiansFromXtoBY'] = single(torvi.get_f32(16) * whole_v1.RAD)
    out['radiansFromXtoHX'] = single(single(torvi.get_f32(36) * whole_v1.RAD) - math.pi)
    out['radiansFromXtoHY'] = single(torvi.get_f32(40) * whole_v1.RAD)
    for axis, s_at, j_at, b in (('X', 28, 48, bx), ('Y', 30, 54, by)):
        sf = single(torvi.get_f16(s_at) / f)
        j = torvi.get_f16(j_at)
        out['emCoupling' + axis] = saturate(
            single(single(single(sf / b) * single(1 - j)) * 65536), 32)
