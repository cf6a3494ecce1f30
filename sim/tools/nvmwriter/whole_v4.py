"""Whole images of the version-4 dual-camera layout, and what the version-4 parser answers for
them beyond the version-3 reading of the same image: the colour and focus block of revision 3
(its colour ratios, with the colour correction of one module, its focus and peak limits and the
sag value that the focus-sensor record takes from it), and the colour re-calibration block of
revision 3 found through the dual header's +6.

A spec may add the layout's stabilisation block of revision 4 (the factory model of each module
family, with the 24-bit layout of the 24/36 family and the re-calibration block of revisions 0x40
to 0x4F) and its common focus-sensor block of revision 6 (with the two modules whose current
conversion lies at fixed image bytes); without them those getters answer by the third layout's
rules, except where they ask the colour block again, which gives the sag and, for project 26, the
sag that the chart codes fit.

Each expected value is worked out from the layout's rules, written again from their description:
nothing is taken from the firmware."""

import math

import whole_v1
import whole_v2
import whole_v3
from checks import single
from fields import Block, Values, json_float, saturate, single_divide
from whole_v1 import GAIN

PLACES = {
    'ColorAFCal3': (3200, 62),
    'DualColorReCal3': (3280, 8),
}
# The projects whose focus and peak limits are stored 1024 below their value.
OFFSET_PROJECTS = (23, 24, 25, 35, 36)
# The one module whose colour ratios are corrected: project, project version, camera build and
# plant code; then the factors, A R/G, A B/G, D50 R/G, D50 B/G.
CORRECTED_MODULE = (25, 14, 48, 1)
CORRECTION = (1.0168, 0.99943, 1.0156, 0.99881)


def build(spec):
    """A version-4 image; returns (image bytes, expected record).

    spec keys, beside those of a version-3 image: "colour3_revision" (3) and "recal3_revision"
    (3); "torvi4": the first byte of a stabilisation block of this layout (none by default);
    "torvi_recal4": the first byte that makes the re-calibration block at the dual header's +10
    one of this layout (0x40-0x4F; by default it stays the third layout's); "common6": the
    revision of a common focus-sensor block of this layout (none by default), "cal_source" (its
    byte 3, drawn by default); "fixed_vcm": the
    current conversion at image bytes 1224-1238 (false); and "dual_at_26" (false), which the first
    layout's builder takes."""
    raw, _ = whole_v3.build(spec)
    values = Values(spec.get('seed', 1) + 4000)
    image = Block(len(raw))
    image.put(0, raw)

    fill_colour3(image, PLACES['ColorAFCal3'][0], values, spec.get('colour3_revision', 3))

    dual = whole_v1.DUAL_HEADER
    start = PLACES['DualColorReCal3'][0]
    recal = Block(PLACES['DualColorReCal3'][1])
    recal.u8(0, spec.get('recal3_revision', 3))
    recal.u16(2, values.integer(1500, 2600))
    recal.u16(4, values.integer(1500, 2600))
    recal.f16(6, values.f16(0.5, 2))
    image.put(start, recal.bytes)
    image.u16(dual + 6, start)

    if spec.get('torvi4') is not None:
        fill_torvi4(image, TORVI4[0], values, spec['torvi4'], spec.get('stop_readings', 600))
    if spec.get('torvi_recal4') is not None:
        image.u8(whole_v3.PLACES['TorviReCal3'][0], spec['torvi_recal4'])
    if spec.get('common6') is not None:
        fill_common6(image, COMMON6[0], values, spec['common6'], spec.get('cal_source'))
    if spec.get('fixed_vcm'):
        for i in range(5):
            image.f24(FIXED_VCM[0] + 3 * i, values.fraction(0.5, 4, 1024))

    return bytes(image.bytes), expect(image, set(spec.get('omit', ['Distortion'])))


def expect(image, omit, relocated=None):
    """The record of a version-4 reading. `relocated`: the re-calibration, colour
    re-calibration, distortion and extrinsic blocks that a later layout's constructor located
    instead ('torvi_recal', 'dual_colour_recal', 'distortion', 'extrinsic': a block or None)."""
    record = whole_v3.expect(image, omit)
    record['layout'] = 'v4'
    if record['old_format']:
        return record

    if 'blocks' in record:
        record['blocks'].update({name: list(place) for name, place in PLACES.items()})
    getters = record['getters']
    project = getters['GetBuildInfoCameraProject']

    colour = colour_block(image)
    if colour is not None:
        getters['GetABSColorCal'], factors = corrected_colour(colour, getters)
        record['correctionFactor'] = [json_float(single(f)) for f in factors]
        add = 1024 if project in OFFSET_PROJECTS else 0
        getters['GetAFLimits'] = [(colour.get_u16(o) + add) & 0xFFFF for o in (10, 12)]
        if project in OFFSET_PROJECTS:
            peaks = {'result': 0, 'values': [(colour.get_u16(o) + 1024) & 0xFFFF
                                             for o in (16, 18)]}
        elif project == 26:
            peaks = {'result': 0, 'values': [colour.get_u16(16), colour.get_u16(18)]}
        else:
            peaks = {'result': 1, 'values': [0, 0]}
        getters['GetAFPeakLimits'] = peaks
        record['log'] = [line for line in record.get('log', [])
                         if not line.startswith('override af')]

    dual_at = record.get('dualHeader')
    dual = whole_v1.view(image, dual_at, 16) if dual_at is not None else None
    found = {'torvi_recal': None, 'dual_colour_recal': None, 'distortion': None,
             'extrinsic': None}
    if dual is not None:
        block = whole_v1.view(image, dual.get_u16(10), 8)
        if block.bytes[0] >> 4 == 4:
            found['torvi_recal'] = block
        block = whole_v1.view(image, dual.get_u16(6), PLACES['DualColorReCal3'][1])
        if block.bytes[0] == 3:
            found['dual_colour_recal'] = block
        block = whole_v1.view(image, dual.get_u16(14), 442)
        found['distortion'] = block if block.bytes[0] == 5 else None
        found['extrinsic'] = third_layout_extrinsic(image, dual)
    found.update(relocated or {})
    torvi = torvi_block(image)
    common = whole_v1.view(image, image.get_u16(24), COMMON6[1])
    common = common if common.bytes[0] == 6 else None
    if 'blocks' in record:
        for name, place, block in (('TorviCal4', TORVI4, torvi), ('APSCommonCal6', COMMON6, common)):
            if block is not None:
                record['blocks'][name] = list(place)
        record['blocks']['FixedVcm'] = list(FIXED_VCM)

    if torvi is not None:
        ois = ois_cal4(image, getters, torvi, found['torvi_recal'], colour)
        record['tolerance'] = [name for name in record.get('tolerance', [])
                               if not name.startswith('oisCalData.')]
        record['tolerance'] += ['oisCalData.' + name for name in ois.pop('tolerance', [])]
        record['oisCalData'] = ois
    elif 'oisCalData' in record:
        for name, value in OIS_EXTRA.items():
            record['oisCalData'].setdefault(name, value)

    if common is not None:
        record['apsCalData'] = aps_cal6(image, getters, second_info(image), common, torvi,
                                        found['distortion'], found['extrinsic'], colour,
                                        record.setdefault('log', []))
    elif record.get('apsCalData') is not None:
        earlier_focus_sensor_record(record['apsCalData'], colour, getters)

    recal = found['dual_colour_recal']
    if recal is not None:
        getters['GetDualColorReCalData'] = {
            'result': 0, 'mode': 1,
            'D50_R_G': (recal.get_u16(2) << 3) & 0xFFFF,
            'D50_B_G': (recal.get_u16(4) << 3) & 0xFFFF,
            'A_R_G': 0, 'A_B_G': 0,
            'D50_AE_ratio': json_float(recal.get_f16(6)), 'A_AE_ratio': 0.0}
    return record


def corrected_colour(colour, getters):
    """The colour ratios of a colour block of this layout's form with the module's correction,
    in the getter's order, and the factors used."""
    module = (getters['GetBuildInfoCameraProject'], getters['GetBuildInfoProjectVersion'],
              getters['GetBuildInfoCameraBuild'], getters['GetBuildInfoIntegratorPlantCode'])
    factors = CORRECTION if module == CORRECTED_MODULE else (1.0, 1.0, 1.0, 1.0)
    corrected = {}
    for offset, factor in zip((2, 4, 6, 8), factors):
        shifted = single((colour.get_u16(offset) << 3) & 0xFFFF)
        corrected[offset] = int(single(single(shifted * single(factor)) + 0.5)) & 0xFFFF
    return [corrected[o] for o in (4, 8, 2, 6)], factors


def torvi_recal(image, record):
    """The re-calibration block of revisions 0x40-0x4F that the dual header names, or None."""
    if record.get('dualHeader') is None:
        return None
    dual = whole_v1.view(image, record['dualHeader'], 16)
    block = whole_v1.view(image, dual.get_u16(10), 8)
    return block if block.bytes[0] >> 4 == 4 else None


def colour_block(image):
    """The colour and focus block of revision 3, or None."""
    block = whole_v1.view(image, image.get_u16(8), PLACES['ColorAFCal3'][1])
    return block if block.bytes[0] == 3 else None


def torvi_block(image):
    """The stabilisation block of revision 4, or None."""
    block = whole_v1.view(image, image.get_u16(22), TORVI4[1])
    return block if block.bytes[0] & 0x7F == 4 else None


def third_layout_distortion(image, record):
    """The distortion block of revision 5 that the third layout located, or None."""
    if record.get('dualHeader') is None:
        return None
    dual = whole_v1.view(image, record['dualHeader'], 16)
    block = whole_v1.view(image, dual.get_u16(14), 442)
    return block if block.bytes[0] == 5 else None


def third_layout_extrinsic_of(image, record):
    if record.get('dualHeader') is None:
        return None
    return third_layout_extrinsic(image, whole_v1.view(image, record['dualHeader'], 16))


def second_info(image):
    """The build information of the second layout's revisions, or None."""
    info = whole_v1.view(image, image.get_u16(6), 28)
    return info if info.bytes[0] in (2, 3) else None


def earlier_focus_sensor_record(aps, colour, getters):
    """An earlier layout's focus-sensor record as this layout's reading leaves it: the fields
    that this layout reports hold a cleared record's values, and with a colour block of this
    layout the getter asks it for the peak limits and the sag (none of the third layout's own
    colour values then)."""
    for name, value in APS_EXTRA.items():
        aps.setdefault(name, value)
    if colour is not None:
        aps['infdPeak'], aps['mcupPeak'] = getters['GetAFPeakLimits']['values']
        for name in ('apsCalTempA', 'apsCalTempB', 'pflChartDistanceCopy', 'chartDistanceSigned'):
            aps[name] = 0.0
        sag_fit(aps, colour, getters['GetBuildInfoCameraProject'])


def third_layout_extrinsic(image, dual):
    """The extrinsic block that the first three layouts leave located in an image with the second
    build information: the one at the dual header's +12 when it is of revision 2."""
    start = dual.get_u16(12)
    if start == 0:
        return None
    block = whole_v1.view(image, start, 80)
    if block.bytes[0] == 2:
        return block
    return None


# The fourth layout's stabilisation block (revision 4) and common focus-sensor block (revision 6)
# are written only when a spec asks for them: the header's words at 22 and 24 then name them, and
# the third layout's blocks of those names are no longer read.
TORVI4 = (3320, 134)
COMMON6 = (3456, 298)
FIXED_VCM = (1224, 15)  # five 24-bit floats outside any block, read for two modules
COMMON6_FIELDS = dict(whole_v3.COMMON, length=298)


def fill_colour3(image, start, values, revision):
    """A colour and focus block of this layout's form at `start`, named by the header's word at
    8: ratios, focus and peak limits, resonances and the sag."""
    colour = Block(PLACES['ColorAFCal3'][1])
    colour.u8(0, revision)
    for offset in (2, 4, 6, 8):
        colour.u16(offset, values.integer(200, 900))
    for offset in (10, 12, 16, 18):
        colour.u16(offset, values.integer(0, 1023))
    for offset in (52, 54, 56, 58):
        colour.f16(offset, values.f16(100, 200))
    colour.f16(60, values.f16(-20, 20))
    image.put(start, colour.bytes)
    image.u16(8, start)


def fill_torvi4(image, start, values, revision, stop_readings):
    """A stabilisation block of revision 4 at `start`, with the 24-bit layout's fields too."""
    torvi = Block(TORVI4[1])
    whole_v1.fill_torvi(torvi, values, stop_readings)
    torvi.u8(0, revision)
    for offset in (32, 34, 56, 58):
        torvi.f16(offset, values.f16(-2, 2))
    for offset in (78, 80, 82, 84):
        torvi.f16(offset, values.f16(-0.5, 0.5))
    # The 24-bit layout: angles, coil and Hall sensitivities, and small quadratic terms.
    for offset, low, high in ((86, -5, 5), (92, 85, 95), (89, 20, 40), (95, 20, 40),
                              (110, -95, -85), (116, -5, 5), (113, 8, 16), (119, 8, 16)):
        torvi.f24(offset, values.fraction(low, high, 256))
    for offset in (98, 101, 104, 107, 122, 125, 128, 131):
        torvi.f24(offset, values.fraction(-2e-4, 2e-4, 1 << 26))
    image.put(start, torvi.bytes)
    image.u16(22, start)


def fill_common6(image, start, values, revision, source=None):
    """A common focus-sensor block of revision 6 at `start`, each field of its own kind;
    `source`: its byte 3, the calibration source (drawn by default)."""
    layout = COMMON6_FIELDS
    common = whole_v2.fill_common(values, layout, revision, (138, 154, 156, 158), (52,))
    drawn = values.integer(0, 255)
    common.u8(3, drawn if source is None else source)
    for offset in (103, 150, 160, 162, 164, 166, 46):
        common.f16(offset, values.f16(-40, 120))
    for offset in (283, 286, 289, 292, 295):
        common.f24(offset, values.fraction(0.5, 4, 1024))
    image.put(start, common.bytes[:COMMON6[1]])
    image.u16(24, start)


def angle(value):
    """Degrees to radians in double, kept in single precision."""
    return single(value * math.pi / 180)


def angle_minus_pi(value):
    return single(value * math.pi / 180 - math.pi)


def _trig(name, value):
    return single((math.cos if name == 'cos' else math.sin)(value))


def ois_cal4(image, getters, torvi, recal, colour, layout=4):
    """What GetOISCalData writes into a cleared record from a stabilisation block of revision 4
    (or of revision 7, by the seventh `layout`'s rules); `recal` and `colour` are the
    re-calibration and colour blocks found, or None."""
    F = torvi.get_f16
    project = getters['GetBuildInfoCameraProject']
    camera_build = getters['GetBuildInfoCameraBuild']
    plant = getters['GetBuildInfoIntegratorPlantCode']
    out = {'calFlags': 0x08, 'hallOffsetTrimX': torvi.bytes[4], 'hallOffsetTrimY': torvi.bytes[5]}
    h = F(6)
    if recal is not None:
        h = recal.get_f16(2)
    if project == 35 and camera_build == 80:
        h = 1.0
    out['calFudgeFactor'] = json_float(h)
    out['focusActuatorId'] = getters['GetBuildInfoActuator'] & 0xFF
    out['apsInteractionCoef'] = [F(56), F(58), F(32), F(34)]
    for name, offset in (('apsXResFreq', 52), ('apsXResQFactor', 54), ('apsYResFreq', 56),
                         ('apsYResQFactor', 58)):
        out[name] = colour.get_f16(offset) if colour is not None else 0.0
    for name in ('zulp_BzH_emCoupling_pX', 'zulp_BzH_emCoupling_nX', 'zulp_BzH_emCoupling_pY',
                 'zulp_BzH_emCoupling_nY'):
        out[name] = 0.0
    for name in whole_v3.QUADRATIC:
        out[name] = [0.0, 0.0]
    recal_valid = recal is not None and recal.bytes[0] & 0x02
    c24, c26 = math.trunc(F(24)), math.trunc(F(26))
    if project in (23, 35):
        family_23(out, torvi, h, c24, c26,
                  recal if recal_valid and (project == 35 or plant != 2 or camera_build != 80)
                  else None)
        out['controllerVersion'] = 15 if out['focusActuatorId'] == 1 else 13
        out['calFlags'] |= 0x40
    elif project in (24, 36):
        family_24(out, torvi, h, c24, c26, camera_build,
                  recal if recal_valid and (project == 36 or plant != 2 or camera_build != 80)
                  else None, False if layout == 7 else None)
        out['controllerVersion'] = 19 if out['focusActuatorId'] == 1 else 17
        out['calFlags'] |= 0x40
    elif project == 25:
        family_25(out, torvi, h, c24, c26, recal if recal_valid else None)
        if layout == 7 and getters['GetBuildInfoProjectVersion'] == 17:
            out['calFlags'] |= 0x20
            out['contactHardStopMargin'] = 35
            contact_stops(out, torvi, c24, c26)
        out['controllerVersion'] = 10 if out['focusActuatorId'] == 1 else 9
    else:
        return out
    out['tolerance'] = ['hToMicronsX', 'hToMicronsY', 'emCouplingX', 'emCouplingY',
                        'radiansFromXtoHX', 'radiansFromXtoHY', 'radiansFromXtoBX',
                        'radiansFromXtoBY', 'hardStopPX', 'hardStopPY', 'hardStopNX',
                        'hardStopNY']
    if 'contactHardStopPX' in out:
        out['tolerance'] += ['contactHardStopPX', 'contactHardStopPY', 'contactHardStopNX',
                             'contactHardStopNY']
    return out


def _coupling(s, b, j):
    """trunc((s / b) * (1 - j) * 65536) in single precision."""
    return saturate(single(single(single(s / b) * single(1 - j)) * 65536), 32)


def _k(coupling):
    """A coupling's share of full drive: the product with 1023 in single, the scaling in double."""
    return single(coupling * 1023) / 65536


def contact_stops(out, torvi, c24, c26):
    """The seventh layout's contact hard stops of project 25: the coil drive at each stop takes
    the place of the fixed coupling terms."""
    k1, k2 = out['emCouplingX'], out['emCouplingY']

    def term(drive, coupling):
        return single(drive * coupling) / 65536

    rows = []
    for name, drive_at, x_at, y_at, trig in (('contactHardStopPX', 86, 102, 104, 'cos'),
                                             ('contactHardStopPY', 94, 110, 112, 'sin'),
                                             ('contactHardStopNX', 90, 106, 108, 'cos'),
                                             ('contactHardStopNY', 98, 114, 116, 'sin')):
        dx, dy = torvi.get_s16(drive_at), torvi.get_s16(drive_at + 2)
        rows.append((name, x_at, y_at,
                     lambda x, y, dx=dx: math.trunc((x - c24) - term(dx, k1)),
                     lambda x, y, dy=dy: math.trunc((y - c26) - term(dy, k2)), trig))
    _single_pass(out, torvi, rows, out['hToMicronsX'], out['hToMicronsY'],
                 out['radiansFromXtoHX'], out['radiansFromXtoHY'])


def _gained_model(out, torvi, h, hall_x, hall_y, sign_x, rx, ry):
    """The model of the single-pass families, with the factor 1.22: gains and couplings from the
    Hall sensitivity and ratio at `hall_x` and `hall_y` (offsets of two half floats), the X
    coupling of sign `sign_x`, and the Hall angles `rx`, `ry`. Returns (G1, G2, k1, k2)."""
    F = torvi.get_f16
    (sx_at, jx_at), (sy_at, jy_at) = hall_x, hall_y
    g1 = saturate(65536.0 / single(single(F(sx_at) / h) * F(jx_at)) * GAIN, 32)
    g2 = saturate(65536.0 / single(single(F(sy_at) / h) * F(jy_at)) * GAIN, 32)
    bx, by = single(F(8) / h), single(F(10) / h)
    out['micronsToBX'] = saturate(single(single(bx / GAIN) * 256), 16)
    out['micronsToBY'] = saturate(single(single(by / GAIN) * 256), 16)
    k1_big = _coupling(single(sign_x * F(sx_at) / h), bx, F(jx_at))
    k2_big = _coupling(single(F(sy_at) / h), by, F(jy_at))
    out.update(hToMicronsX=g1, hToMicronsY=g2, emCouplingX=k1_big, emCouplingY=k2_big,
               radiansFromXtoHX=rx, radiansFromXtoHY=ry,
               radiansFromXtoBX=angle(torvi.get_f32(12)),
               radiansFromXtoBY=angle(torvi.get_f32(16)))
    return g1, g2, _k(k1_big), _k(k2_big)


def _single_pass(out, torvi, rows, gain_x, gain_y, angle_x, angle_y):
    """The stops of the single-pass rule: rows of (stop, x at, y at, X of (x, y), Y of (x, y),
    trig); v = gain_x / 256 * X * t(angle_x) + gain_y / 256 * Y * t(angle_y)."""
    for name, x_at, y_at, big_x, big_y, trig in rows:
        x, y = torvi.get_s16(x_at), torvi.get_s16(y_at)
        v = (gain_x / 256 * big_x(x, y) * _trig(trig, angle_x) +
             gain_y / 256 * big_y(x, y) * _trig(trig, angle_y))
        if name[-2] == 'P':
            out[name] = saturate(v, 32) if v > 23040 else 23040
        else:
            out[name] = saturate(v, 32) if v < -23040 else -23040


def family_23(out, torvi, h, c24, c26, recal):
    F = torvi.get_f16
    out['neutralHallPositionX'] = saturate(single(F(26) * 256), 32)
    out['neutralHallPositionY'] = saturate(single(F(24) * -256), 32)
    if recal is not None:
        out['neutralHallPositionX'] = saturate(math.trunc(recal.get_f16(6)) * 256, 32)
        out['neutralHallPositionY'] = saturate(-(math.trunc(recal.get_f16(4)) * 256), 32)
    out['zulp_BzH_emCoupling_pX'] = F(84)
    out['zulp_BzH_emCoupling_nX'] = F(82)
    out['zulp_BzH_emCoupling_pY'] = -F(80)
    out['zulp_BzH_emCoupling_nY'] = -F(78)
    rx, ry = angle(torvi.get_f32(40)), angle_minus_pi(torvi.get_f32(36))
    g1, g2, k1, k2 = _gained_model(out, torvi, h, (30, 52), (28, 50), 1, rx, ry)
    rows = [
        ('hardStopPX', 60, 62, lambda x, y: math.trunc(c24 - x - k2),
         lambda x, y: math.trunc(y - c26 + k1), 'cos'),
        ('hardStopPY', 68, 70, lambda x, y: math.trunc(c24 - x - k2),
         lambda x, y: math.trunc(y - c26 - k1), 'sin'),
        ('hardStopNX', 64, 66, lambda x, y: math.trunc(c24 - x + k2),
         lambda x, y: math.trunc(y - c26 - k1), 'cos'),
        ('hardStopNY', 72, 74, lambda x, y: math.trunc(c24 - x + k2),
         lambda x, y: math.trunc(y - c26 + k1), 'sin'),
    ]
    # X is weighed with the Y gain and angle here, Y with the X ones.
    _single_pass(out, torvi, rows, g2, g1, ry, rx)


def family_25(out, torvi, h, c24, c26, recal):
    F = torvi.get_f16
    out['neutralHallPositionX'] = saturate(single(F(24) * 256), 32)
    out['neutralHallPositionY'] = saturate(single(F(26) * 256), 32)
    if recal is not None:
        out['neutralHallPositionX'] = saturate(math.trunc(recal.get_f16(4)) * 256, 32)
        out['neutralHallPositionY'] = saturate(math.trunc(recal.get_f16(6)) * 256, 32)
    out['zulp_BzH_emCoupling_pX'] = F(80)
    out['zulp_BzH_emCoupling_nX'] = F(78)
    out['zulp_BzH_emCoupling_pY'] = F(84)
    out['zulp_BzH_emCoupling_nY'] = F(82)
    rx, ry = angle(torvi.get_f32(36)), angle(torvi.get_f32(40))
    g1, g2, k1, k2 = _gained_model(out, torvi, h, (28, 48), (30, 54), -1, rx, ry)
    rows = [
        ('hardStopPX', 60, 62, lambda x, y: math.trunc(x - c24 + k1),
         lambda x, y: math.trunc(y - c26 + k2), 'cos'),
        ('hardStopPY', 68, 70, lambda x, y: math.trunc(x - c24 - k1),
         lambda x, y: math.trunc(y - c26 + k2), 'sin'),
        ('hardStopNX', 64, 66, lambda x, y: math.trunc(x - c24 - k1),
         lambda x, y: math.trunc(y - c26 - k2), 'cos'),
        ('hardStopNY', 72, 74, lambda x, y: math.trunc(x - c24 + k1),
         lambda x, y: math.trunc(y - c26 - k2), 'sin'),
    ]
    _single_pass(out, torvi, rows, g1, g2, rx, ry)


def family_24(out, torvi, h, c24, c26, camera_build, recal, f24_layout=None):
    """The 24/36 family. `f24_layout`: whether the 24-bit fields are used; by default bit 7 of
    the revision byte says so."""
    F, G = torvi.get_f16, torvi.get_f24
    out['neutralHallPositionX'] = saturate(single(F(24) * -256), 32)
    out['neutralHallPositionY'] = saturate(single(F(26) * 256), 32)
    if recal is not None:
        out['neutralHallPositionX'] = saturate(-(math.trunc(recal.get_f16(4)) * 256), 32)
        out['neutralHallPositionY'] = saturate(math.trunc(recal.get_f16(6)) * 256, 32)
    out['zulp_BzH_emCoupling_pX'] = -F(80)
    out['zulp_BzH_emCoupling_nX'] = -F(78)
    out['zulp_BzH_emCoupling_pY'] = F(84)
    out['zulp_BzH_emCoupling_nY'] = F(82)
    if camera_build in (49, 32):
        out['zulp_BzH_emCoupling_pY'] = 0.0
        out['zulp_BzH_emCoupling_nX'] = 0.0
        out['zulp_BzH_emCoupling_nY'] = 0.0
    if f24_layout is None:
        f24_layout = bool(torvi.bytes[0] & 0x80)
    if not f24_layout:
        s1, s2 = single(F(28) / h), single(F(30) / h)
        bx, by = single(F(8) / h), single(F(10) / h)
        out['radiansFromXtoBX'] = angle(torvi.get_f32(12))
        out['radiansFromXtoBY'] = angle(torvi.get_f32(16))
        g1 = saturate(65536.0 / single(s1 * F(48)), 32)
        g2 = saturate(65536.0 / single(s2 * F(54)), 32)
        rx, ry = angle_minus_pi(torvi.get_f32(36)), angle(torvi.get_f32(40))
    else:
        bx, by = single(G(89) / h), single(G(95) / h)
        out['zulp_B1_quad_y'] = [single(single(G(104) * h) * 256), single(single(G(107) * h) * 256)]
        out['zulp_B2_quad_x'] = [single(single(G(98) * h) * 256), single(single(G(101) * h) * 256)]
        out['radiansFromXtoBX'] = angle(G(86))
        out['radiansFromXtoBY'] = angle(G(92))
        s1, s2 = single(G(113) / h), single(G(119) / h)
        g1 = saturate(single(65536 / single(F(48) * s1)), 32)
        g2 = saturate(single(65536 / single(F(54) * s2)), 32)
        out['zulp_H0_quad_y'] = [single(single(single(h * -G(at)) * 256) / F(48))
                                 for at in (128, 131)]
        out['zulp_H1_quad_x'] = [single(single(single(G(at) * h) * 256) / F(54))
                                 for at in (122, 125)]
        rx, ry = angle_minus_pi(G(110)), angle(G(116))
    out['micronsToBX'] = saturate(single(bx * 256), 16)
    out['micronsToBY'] = saturate(single(by * 256), 16)
    k1_big = _coupling(s1, bx, F(48))
    k2_big = _coupling(s2, by, F(54))
    out.update(hToMicronsX=g1, hToMicronsY=g2, emCouplingX=k1_big, emCouplingY=k2_big,
               radiansFromXtoHX=rx, radiansFromXtoHY=ry)
    k1, k2 = _k(k1_big), _k(k2_big)
    rows = [
        ('hardStopPX', 60, 62, lambda x, y: c24 - x, lambda x, y: math.trunc(y - c26 - k2)),
        ('hardStopPY', 68, 70, lambda x, y: math.trunc(c24 - x + k1), lambda x, y: y - c26),
        ('hardStopNX', 64, 66, lambda x, y: c24 - x, lambda x, y: math.trunc(y - c26 + k2)),
        ('hardStopNY', 72, 74, lambda x, y: math.trunc(c24 - x - k1), lambda x, y: y - c26),
    ]
    linear_x, linear_y = out['zulp_H1_quad_x'][0], out['zulp_H0_quad_y'][0]
    for name, x_at, y_at, big_x, big_y in rows:
        x, y = torvi.get_s16(x_at), torvi.get_s16(y_at)
        bx_, by_ = big_x(x, y), big_y(x, y)
        on_x = name[-1] == 'X'
        trig = 'cos' if on_x else 'sin'
        a = single(single(g1 / 256) * _trig(trig, rx))
        b = single(single(g2 / 256) * _trig(trig, ry))
        p = saturate(g1 / 256 * bx_ * _trig(trig, rx) + g2 / 256 * by_ * _trig(trig, ry), 32)
        coefficient, base, ratio = (linear_x, b, single(0.1)) if on_x else (linear_y, a,
                                                                            single(0.02))
        for _ in range(2):
            u = single(single(p / 256) / h)
            e = single(coefficient * u)
            share = single_divide(e, base)
            if share > ratio:
                e = single(ratio * base)
            elif share < -ratio:
                e = single(-ratio * base)
            if on_x:
                value = single(single(a * bx_) + single(single(b + e) * by_))
            else:
                value = single(single(b * by_) + single(single(a + e) * bx_))
            if name[-2] == 'P':
                value = value if value > 23040 else 23040.0
            else:
                value = value if value < -23040 else -23040.0
            p = saturate(value, 32)
        out[name] = p


# How the layouts from the fourth on fill the focus-sensor record by project: the projects that
# get the register values with a stabilisation block; whether a module's current conversion lies
# at the fixed image bytes (project, camera build of the second build information, project
# version); the projects whose values at 280 and 295 swap for camera build 48 of plant 2; the
# projects of the wide and of the swapped interaction order (the order of the first set, its
# second set, the tele camera's first set and its second set); the controller versions; the
# projects that take the extrinsic block's charts; the focus-limit chart distances.
RULES = {
    4: {'registers': (23, 35, 24, 25),
        'fixed': lambda project, build, version: (project, build) in ((25, 48), (35, 80)),
        'swap': (23, 24), 'wide': (23, 35, 25), 'swapped': (26, 24),
        'versions': {23: 8, 35: 8, 24: 9, 25: 10, 26: 11}, 'extrinsic': (26, 24),
        'limits': {23: 100.0, 25: 100.0, 35: 100.0, 24: 400.0, 26: 400.0}},
    6: {'registers': (23, 24, 25, 36),
        'fixed': lambda project, build, version: (project, build) == (25, 48),
        'swap': (23, 24, 36), 'wide': (23, 25), 'swapped': (26, 24, 36),
        'versions': {23: 8, 24: 9, 36: 9, 25: 10, 26: 11}, 'extrinsic': (26, 24, 36),
        'limits': {23: 100.0, 25: 100.0, 24: 400.0, 26: 400.0, 36: 400.0}},
}
RULES[7] = dict(RULES[6], fixed=lambda project, build, version: (
    (project, build) == (25, 48) and version in (14, 15)))

# What a reader of the fourth layout reports of the focus-sensor record beyond the third's, with
# the value that a cleared record holds.
APS_EXTRA = {
    'apsCalSource': 0, 'aps_vcm_c0_ummA': 0.0, 'aps_vcm_c1_ummA': 0.0, 'aps_vcm_c2_ummA': 0.0,
    'aps_vcm_c3_ummA': 0.0, 'pAps_B_zPos': 0.0, 'linearRangeExtraDAC': 0,
    'linearRangeExtraPos': 0.0, 'Top_endStop_DAC': 0, 'linear_Bottom_Delta_DAC': 0,
    'linear_Top_Delta_DAC': 0, 'aps_bottomEndStop_zPos': 0.0, 'aps_topEndStop_zPos': 0.0,
    'apsCalTempAInt': 0, 'apsCalTempBInt': 0, 'vcmSagUmStereo': 0.0,
}
OIS_EXTRA = {'apsInteractionCoef': [0.0, 0.0, 0.0, 0.0], 'apsXResFreq': 0.0,
             'apsXResQFactor': 0.0, 'apsYResFreq': 0.0, 'apsYResQFactor': 0.0}


def _word_float(block, offset):
    """Four bytes copied unchanged into a float field: the float they hold."""
    return json_float(block.get_f32(offset))


def aps_cal6(image, getters, info2, common, torvi4, distortion, extrinsic, colour, log,
             layout=4):
    """What GetAPSCalData writes into a cleared record from a common focus-sensor block of
    revision 6 (or of the same fields in a later layout's revision, by that `layout`'s rules);
    `torvi4` (the layout's stabilisation block), `distortion` (revision 5), `extrinsic` and
    `colour` are the blocks found, or None."""
    rules = RULES[layout]
    c = common
    project = getters['GetBuildInfoCameraProject']
    camera_build = getters['GetBuildInfoCameraBuild']
    plant = getters['GetBuildInfoIntegratorPlantCode']
    out = {name: 0 for name in ('apsCurrentBiasReg', 'afeGainReg', 'afeOffsetReg',
                                'afeOffsetRegC', 'oisBiasReg', 'controllerVersion', 'EFL')}
    out.update(dict(APS_EXTRA))
    out.update({
        'cameraVersion': getters['GetBuildInfoProjectVersion'] & 0xFF,
        'cameraBuild': camera_build & 0xFF,
        'cameraProject': project & 0xFF,
        'integratorPlantCode': plant & 0xFF,
        'cameraConfig': getters['GetBuildInfoConfigNumber'] & 0xFF,
        'apsCalSource': c.bytes[3],
        'EFL_Model_Temp_COE': 0.0,
        'dynamicDistortionFactor_m': 0.0, 'dynamicDistortionFactor_b': 0.0,
        'distCalExtraWord': 0.0, 'pflZEstimate': 0.0, 'chartDAC': [0] * 5,
        'chartZEstimate': [0.0] * 5,
    })
    # Registers.
    version = getters['GetBuildInfoProjectVersion']
    if project in rules['registers'] and torvi4 is not None:
        out.update(apsCurrentBiasReg=c.get_be16(10), afeGainReg=c.get_u16(16),
                   afeOffsetReg=c.get_u16(14), oisBiasReg=torvi4.get_be16(2))
    elif project == 26:
        out.update(afeGainReg=c.get_u16(16), afeOffsetRegC=c.get_u16(14),
                   apsCurrentBiasReg=c.bytes[10], afeOffsetReg=c.get_u16(12))
    out.update(apsReservedHalf=0, apsReservedWord=0.0, apsCalibrationOption=c.bytes[2])
    for name, offset in (('APS_Delta_C0', 62), ('APS_Delta_C1', 65), ('APS_Delta_C2', 68),
                         ('APS_Lin_C0', 71), ('APS_Lin_C1', 74), ('beta_Delta', 109),
                         ('alpha_Delta', 112), ('APS_Delta_A1', 115), ('APS_Delta_A2', 118),
                         ('rho_Delta', 121), ('Bz_emCoupling_p_Delta', 168),
                         ('Bz_emCoupling_n_Delta', 171), ('Cross_AF_emCoupling_C0', 190),
                         ('Cross_AF_emCoupling_C1', 193), ('aps_vcm_c0_mAum', 268),
                         ('aps_vcm_c1_mAum', 271), ('aps_vcm_c2_mAum', 274),
                         ('aps_vcm_c3_mAum', 277)):
        out[name] = json_float(c.get_f24(offset))
    out['coil_init_temp'] = out['ApsInitialTemp_Delta'] = c.get_f16(124)
    out['coilInitialRes_Delta'] = c.get_f16(126)

    # The position sensor's sensitivity and current conversion.
    build_in_info2 = info2.bytes[5] if info2 is not None else None
    if rules['fixed'](project, build_in_info2, version):
        for i in range(4):
            out[f'aps_vcm_c{i}_ummA'] = image.get_f24(FIXED_VCM[0] + 3 * i)
        out['vcmHigherPrecision'] = out['vcmSensitivity'] = image.get_f24(FIXED_VCM[0] + 12)
        out['vcmSensitivityMaPerUm'] = c.get_f24(280)
    else:
        for i in range(4):
            out[f'aps_vcm_c{i}_ummA'] = c.get_f24(283 + 3 * i)
        if (project in rules['swap'] and camera_build == 48 and plant == 2 and
                not c.bytes[3] & 0x80):
            out['vcmSensitivityMaPerUm'] = c.get_f24(295)
            out['vcmHigherPrecision'] = out['vcmSensitivity'] = c.get_f24(280)
        else:
            out['vcmSensitivityMaPerUm'] = c.get_f24(280)
            out['vcmHigherPrecision'] = out['vcmSensitivity'] = c.get_f24(295)

    # The interaction model.
    for i in range(6):
        for name in ('ois_inter_c{}', 'ois_inter_c{}_M', 'tele_ois_inter_c{}',
                     'tele_ois_inter_c{}_M'):
            out[name.format(i)] = 0.0
    out['ois_inter_b1'] = out['ois_inter_b2'] = 0.0
    order = 'ABCD' if project in rules['wide'] else 'CDAB' if project in rules['swapped'] else None
    if layout >= 6 and (project, camera_build, version) == (25, 49, 14):
        order = 'CDAB'  # written in the wide order, then in the swapped one
    if order is not None:
        groups = COMMON6_FIELDS['groups']
        for i in range(6):
            out[f'ois_inter_c{i}'] = c.get_f24(groups[order[0]] + 3 * i)
            out[f'ois_inter_c{i}_M'] = c.get_f24(groups[order[1]] + 3 * i)
            out[f'tele_ois_inter_c{i}'] = c.get_f24(groups[order[2]] + 3 * i)
            out[f'tele_ois_inter_c{i}_M'] = c.get_f24(groups[order[3]] + 3 * i)
        out['ois_inter_b1'], out['ois_inter_b2'] = c.get_f24(184), c.get_f24(187)

    temp_a, temp_b = c.get_f16(24), c.get_f16(40)
    out['aps_EFL_Model_T'] = out['EFL_Temp_Delta'] = temp_a
    out['apsCalTempA'], out['apsCalTempB'] = temp_a, temp_b
    out['apsCalTempAInt'] = saturate(temp_a, 16)
    out['apsCalTempBInt'] = saturate(temp_b, 16)
    out['endstopAdcOffset'] = c.get_s16(26)
    out['afResFrequency'] = c.get_f16(50)
    out['afResFrequencyQ'] = c.get_f16(52)
    out['pAps_B_zPos'] = c.get_f16(103)
    out['endstop_MI_Delta'] = c.get_s16(128)
    for name, offset in (('linearRangeBottomDAC', 134), ('linearRangeTopDAC', 136),
                         ('linearRangeExtraDAC', 138), ('Bottom_endStop_DAC', 152),
                         ('linear_Bottom_Delta_DAC', 154), ('linear_Top_Delta_DAC', 156),
                         ('Top_endStop_DAC', 158)):
        out[name] = c.get_s16(offset)
    for name, offset in (('endstop_APS_Delta_temp', 144), ('linearRangeBottomPos', 146),
                         ('linearRangeTopPos', 148), ('linearRangeExtraPos', 150),
                         ('aps_bottomEndStop_zPos', 160), ('aps_topEndStop_zPos', 166)):
        out[name] = c.get_f16(offset)
    out['linear_zLaser_BottomLin'] = saturate(single(c.get_f16(162) * 256), 32)
    out['linear_zLaser_TopLin'] = saturate(single(c.get_f16(164) * 256), 32)
    if layout == 7:
        seventh_layout_constants(out)
    if project in rules['versions']:
        out['controllerVersion'] = rules['versions'][project]

    if distortion is not None and layout == 7:
        if project == 25 and version in (17, 14):
            out['EFL_Model_Temp_COE'] = distortion.get_f24(405)
    elif distortion is not None:
        if layout == 6 and project == 25 and version == 14:
            out['EFL_Model_Temp_COE'] = distortion.get_f24(405)
        out['EFL'] = saturate(single(distortion.get_f32(6) * 65536), 32)
        out['dynamicDistortionFactor_m'] = _word_float(distortion, 393)
        out['dynamicDistortionFactor_b'] = _word_float(distortion, 397)
        out['distCalExtraWord'] = _word_float(distortion, 401)
        out['pflZEstimate'] = distortion.get_f16(349)
        out['chartDAC'] = [distortion.get_s16(o) for o in (293, 303, 313, 313, 323)]
        out['chartZEstimate'] = [distortion.get_f16(o) for o in (345, 347, 349, 349, 351)]
    else:
        log.append('Some APS data not updated due to distortion calibration data not '
                   'available.\n')

    whole_v2.pfl_and_charts(out, c, extrinsic if project in rules['extrinsic'] else None, 1000)

    out['infdPeak'], out['mcupPeak'] = getters['GetAFPeakLimits']['values']
    out['pflChartDistanceCopy'] = float(c.get_s16(18))
    out['chartDistanceSigned'] = float(c.get_s16(34))
    out['afLimitChartDistance'] = rules['limits'].get(project, 0.0)
    out['vcmSagUm'] = 0.0
    if colour is not None:
        sag_fit(out, colour, project)
    return out


def sag_fit(out, colour, project):
    """The colour block's sag value, and the sag that the chart codes and focus estimates give:
    the least-squares line through four of the charts, in single precision."""
    out['vcmSagUm'] = colour.get_f16(60)
    stereo = whole_v2.chart_sag(out, 1024 if project == 26 else 0)
    out['vcmSagUmStereo'] = json_float(stereo)
    if project == 26 and not out['apsCalSource'] & 0x04:
        out['vcmSagUm'] = json_float(stereo)


def seventh_layout_constants(out):
    """The constants that the seventh layout's reading stores after the position-sensor zero;
    the per-project controller version then replaces 31 where it has one."""
    out.update(afLimitChartDistance=0.0, apsExtendedValid=1, apsModeFlag1=0, apsModeFlag2=0,
               apsModeFlag5=0, apsComCalPresent=0, controllerVersion=31,
               controllerVersionIL=31, controllerVersionAbrun=31,
               apsScaleLimitLow=single(0.8), apsScaleLimitHigh=single(1.2),
               EFL_Temp_Delta_Offset=0.0, apsExtraWordValid=0, apsExtraWord=0, apsModeFlag3=0,
               apsModeFlag4=0, apsProjectValue=20.0)
