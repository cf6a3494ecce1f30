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
    'TorviReCal3': (3104, 60),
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

    recal = Block(60)
    recal.u8(0, 0x30 | 0x06)
    recal.f16(2, values.f16(0.9, 1.1))
    recal.f16(4, values.f16(-4, 4))
    recal.f16(6, values.f16(-4, 4))
    # Project 24's extended model: angles in degrees, sensitivities, quadratic terms.
    for offset, low, high in ((12, -5, 5), (18, 85, 95), (15, 20, 40), (21, 20, 40),
                              (36, -95, -85), (42, -5, 5), (39, 8, 16), (45, 8, 16)):
        recal.f24(offset, values.fraction(low, high, 256))
    for offset in (24, 27, 30, 33, 48, 51, 54, 57):
        recal.f24(offset, values.fraction(-2e-7, 2e-7, 1 << 30))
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
    fill_distortion5(image, start, values, whole_v2.PLACES['Distortion2'][0],
                     spec.get('distortion5_revision', 5))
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
    if record['old_format']:
        return record
    if record.get('dualHeader') is None:
        # The stabilisation and common blocks are found through the header alone: no
        # re-calibration, distortion or extrinsic block of this layout.
        info = whole_v1.view(image, image.get_u16(6), 28)
        info2 = info.bytes[0] in (2, 3)
        ois = ois_cal(image, record['getters'], info2, None)
        if ois is not None:
            record['oisCalData'] = ois
            record['tolerance'] = ['oisCalData.' + name for name in ois.pop('tolerance', [])]
        camera_build = info.bytes[5] if info2 else record['getters']['GetBuildInfoCameraBuild']
        aps = aps_cal(image, record['getters'], info, info2, None,
                      whole_v2.first_layout_extrinsic(image, camera_build, info.bytes[0]))
        if aps is not None:
            record['apsCalData'] = aps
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
        record['distortionCalData'] = distortion5(image, block, dual)

    aps = aps_cal(image, record['getters'], info, info2, distortion, extrinsic)
    if aps is not None:
        record['apsCalData'] = aps
    return record


def distortion5(image, block, dual):
    """The distortion record of a revision-5 block, with its lens-temperature model; the posture
    comes from the dual-camera block that `dual` names."""
    data = whole_v2.distortion_v2(block, 0xC305)
    for offset, form, name in LENS_TEMPERATURE:
        value = {'f32': block.get_f32, 'f24': block.get_f24, 'f16': block.get_f16}[form](offset)
        data[name] = json_float(value)
    data['pixSize_nm'] = block.get_f16(440) * 1000
    data['calibrationPosture'] = image.bytes[dual.get_u16(2) + 25]
    return data


def fill_distortion5(image, start, values, source, revision=5):
    """A revision-5 distortion block at `start`: the second layout's 401 bytes from `source`, and
    the lens-temperature model after them."""
    image.put(start, image.bytes[source:][:401])
    image.u8(start, revision)
    for offset, form, _ in LENS_TEMPERATURE:
        if form == 'f32':
            image.f32(start + offset, values.fraction(-2, 2, 4096))
        elif form == 'f24':
            image.f24(start + offset, values.fraction(-2, 2, 4096))
        else:
            image.f16(start + offset, values.f16(0.5, 2))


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
    out['controllerVersion'] = 0  # other projects leave the cleared record's
    if 23 <= project <= 26:
        out['controllerVersion'] = project - 23 + 8
    out['linear_zLaser_BottomLin'] = c.get_s16(162) * 256
    out['linear_zLaser_TopLin'] = c.get_s16(164) * 256
    out['afResFrequencyQ'] = c.get_f16(52)
    out['distCalExtraWord'] = 0.0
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


QUADRATIC = ('zulp_H0_quad_y', 'zulp_H1_quad_x', 'zulp_B1_quad_y', 'zulp_B2_quad_x')

# The controller version by the focus actuator: (actuator 1, actuator 2, any other).
VERSIONS = {23: (15, 12, 11), 25: (10, 9, 9), 24: (19, 17, 16)}


def ois_cal(image, getters, info2, dual):
    """What this layout's GetOISCalData writes into a cleared record; None when the second
    layout's getter answers (no stabilisation block of that layout)."""
    project = getters['GetBuildInfoCameraProject']
    camera_build = getters['GetBuildInfoCameraBuild']
    torvi = whole_v1.view(image, image.get_u16(22), 86)
    special = (project == 25 and getters['GetBuildInfoProjectVersion'] == 14 and
               getters['GetBuildInfoIntegratorPlantCode'] == 2 and camera_build == 4)
    if torvi.bytes[0] != 3 and not special:
        return None
    recal = whole_v1.view(image, dual.get_u16(10), 60) if dual is not None else Block(60)
    has_recal = dual is not None and recal.bytes[0] >> 4 == 3
    extended = bool(project == 24 and has_recal and recal.bytes[0] & 0x02 and info2 and
                    camera_build == 0x42)
    out = {'calFlags': 0x08, 'hallOffsetTrimX': torvi.bytes[4], 'hallOffsetTrimY': torvi.bytes[5]}
    f = torvi.get_f16(6)
    if has_recal and recal.bytes[0] & 0x04:
        f = recal.get_f16(2)
    out['focusActuatorId'] = getters['GetBuildInfoActuator'] & 0xFF
    for name in ('zulp_BzH_emCoupling_pX', 'zulp_BzH_emCoupling_nX', 'zulp_BzH_emCoupling_pY',
                 'zulp_BzH_emCoupling_nY'):
        out[name] = 0.0
    for name in QUADRATIC:
        out[name] = [0.0, 0.0]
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
        if extended:
            extended_model_24(out, torvi, recal, f)
            quadratic_stops(out, torvi)
        elif project == 24:
            factory_model_24(out, torvi, f)
            whole_v1.hard_stops(out, torvi, project, whole_v2.STOPS)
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
        if extended:
            out['tolerance'] += [f'{name}[{i}]' for name in QUADRATIC for i in (0, 1)]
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


def extended_model_24(out, torvi, recal, f):
    """Project 24's extended model from the re-calibration block's 24-bit floats: gains, angles
    and the quadratic Hall and coil terms. No 1.22 factor."""
    G = recal.get_f24
    F = torvi.get_f16
    bx, by = single(G(15) / f), single(G(21) / f)
    out['micronsToBX'] = saturate(single(bx * 256), 16)
    out['micronsToBY'] = saturate(single(by * 256), 16)
    out['zulp_B1_quad_y'] = [single(single(G(30) * f) * 256), single(single(G(33) * f) * 256)]
    out['zulp_B2_quad_x'] = [single(single(G(24) * f) * 256), single(single(G(27) * f) * 256)]
    out['radiansFromXtoBX'] = single(G(12) * whole_v1.RAD)
    out['radiansFromXtoBY'] = single(G(18) * whole_v1.RAD)
    out['hToMicronsX'] = saturate(single(65536 / single(F(48) * single(G(39) / f))), 32)
    out['hToMicronsY'] = saturate(single(65536 / single(F(54) * single(G(45) / f))), 32)
    out['zulp_H0_quad_y'] = [single(single(single(-G(54) * f) * 256) / F(48)),
                             single(single(single(-G(57) * f) * 256) / F(48))]
    out['zulp_H1_quad_x'] = [single(single(single(G(48) * f) * 256) / F(54)),
                             single(single(single(G(51) * f) * 256) / F(54))]
    out['radiansFromXtoHX'] = single(single(G(36) * whole_v1.RAD) - math.pi)
    out['radiansFromXtoHY'] = single(G(42) * whole_v1.RAD)
    for axis, s_at, j_at, b in (('X', 28, 48, bx), ('Y', 30, 54, by)):
        sf = single(F(s_at) / f)
        out['emCoupling' + axis] = saturate(
            single(single(single(sf / b) * single(1 - F(j_at))) * 65536), 32)


def quadratic_stops(out, torvi):
    """The second layout's project-24 stops with the quadratic Hall correction."""
    for name in ('hardStopPX', 'hardStopPY'):
        out[name] = 23040
    for name in ('hardStopNX', 'hardStopNY'):
        out[name] = -23040
    hx, hy = whole_v1.div256(out['hToMicronsX']), whole_v1.div256(out['hToMicronsY'])
    for name, ia, sa, ka, ib, sb, kb, trig in whole_v2.STOPS[24]:
        a = int(sa * torvi.get_s16(ia) - whole_v1.div256(out['neutralHallPositionY']) +
                ka * whole_v1.K * out['emCouplingY'])
        b = int(sb * torvi.get_s16(ib) - whole_v1.div256(out['neutralHallPositionX']) +
                kb * whole_v1.K * out['emCouplingX'])
        t = math.cos if trig == 'cos' else math.sin
        tx, ty = single(t(out['radiansFromXtoHX'])), single(t(out['radiansFromXtoHY']))
        u = int(hy * a * ty + hx * b * tx) / 256
        q0, q1 = out['zulp_H1_quad_x' if name[-1] == 'X' else 'zulp_H0_quad_y']
        c = single(q0 * u + q1 * u * u)
        if name[-1] == 'X':
            value = hx * tx * b + (hy * ty + c) * a
        else:
            value = hy * ty * a + (hx * tx + c) * b
        positive = name[-2] == 'P'
        if (positive and value > 23040) or (not positive and value < -23040):
            out[name] = saturate(value, 32)
