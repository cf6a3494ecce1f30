"""The stabilisation calibration sub-block of a sectioned image in its two base layouts (revision 5
under header revisions 2 and 3, revision 4 under header revision 1), and the stabilisation record
that its reader fills from it: the alignment of the Hall sensors with the magnets, the model of
the module's project, and the mechanical and contact hard stops refined from the stop readings.

Each expected value is worked out from the sub-block layout alone, written again from its
description: nothing is taken from the firmware."""

import math

from checks import single
from fields import Block, saturate
from fields import single_divide as _div
from torvi_recal import alignment

# Reader: (the revision it serves, the sub-block's length, the readers whose steps it runs, root
# first).
_H2 = 'CNVMParserTorviCal_H2V'
READERS = {
    _H2 + '5': (5, 166, ['5']), _H2 + '6': (6, 166, ['5']), _H2 + '7': (7, 184, ['5', '7']),
    _H2 + '8': (8, 196, ['5', '7', '8']), _H2 + '9': (9, 220, ['5', '7', '8', '9']),
    _H2 + '10': (10, 220, ['5', '7', '8', '9']), _H2 + '16': (16, 208, ['5', '7', '16']),
    _H2 + '17': (17, 220, ['5', '7', '8', '9']),
    'CNVMParserTorviCalV4': (4, 134, ['V4']), 'CNVMParserTorviCalV5': (5, 166, ['V4', 'V5']),
    'CNVMParserTorviCalV6': (6, 166, ['V4', 'V5']),
}
VISCO_MEMBERS = ('tau1', 'tau2', 'rho1', 'rho2', 'resFreqHz', 'resFreqQ', 'temp')
# Every positive stop lies at least this far out (90 micrometres in 1/256), every negative one as
# far the other way.
LIMIT = 23040
QUADRATIC_PAIRS = ('zulp_H0_quad_y', 'zulp_H1_quad_x', 'zulp_B1_quad_y', 'zulp_B2_quad_x',
                   'zulp_H1_quad_y', 'zulp_H0_quad_x')
STOPS = ('PX', 'NX', 'PY', 'NY')


def fill(name, block, values, spec, boost=1.0):
    """The sub-block's measurements: sensor and magnet directions from spec "angles" ([Hall X,
    Hall Y, magnet X, magnet Y] in degrees), the rest drawn; `boost` is the gain g of the module's
    project, by which its reader divides the stored sensitivities."""
    block.be16(2, values.integer(0x100, 0xFFF))
    block.u8(4, values.integer(0, 255))
    block.u8(5, values.integer(0, 255))
    block.f16(6, spec.get('fudge', values.f16(0.9, 1.1)))
    block.f16(8, values.f16(20, 40))
    block.f16(10, values.f16(20, 40))
    hall_x, hall_y, magnet_x, magnet_y = spec.get('angles', [3.5, 91.25, 1.5, 89.75])
    block.f32(12, magnet_x)
    block.f32(16, magnet_y)
    block.f16(24, values.f16(-4, 4))
    block.f16(26, values.f16(-4, 4))
    block.f16(28, values.f16(8, 16))
    block.f16(30, values.f16(8, 16))
    block.f16(32, values.f16(-2, 2))
    block.f16(34, values.f16(-2, 2))
    block.f32(36, hall_x)
    block.f32(40, hall_y)
    for offset in (48, 50, 52, 54):
        block.f16(offset, values.f16(0.5, 0.95))
    block.f16(56, values.f16(100, 200))
    block.f16(58, values.f16(1, 8))
    readings = spec.get('stop_readings', 3000)
    for offset in range(60, 76, 2):
        block.s16(offset, values.integer(-readings, readings))
    block.u8(77, values.integer(0, 3))
    for offset in (78, 80, 82, 84):
        block.f16(offset, values.f16(-0.5, 0.5))
    # The 24-bit layout's magnet and Hall models: angles near the 32-bit ones, sensitivities and
    # small quadratic terms.
    for start, angle in ((86, magnet_x), (110, hall_x)):
        block.f24(start, angle + values.fraction(-1, 1, 64))
    for start, angle in ((92, magnet_y), (116, hall_y)):
        block.f24(start, angle + values.fraction(-1, 1, 64))
    for offset in (89, 95):
        block.f24(offset, values.fraction(20, 40, 256))
    for offset in (113, 119):
        block.f24(offset, values.fraction(8, 16, 256))
    for offset in (98, 104, 122, 128):
        block.f24(offset, values.fraction(-0.01, 0.01, 1 << 16))
    for offset in (101, 107, 125, 131):
        block.f24(offset, values.fraction(-2e-4, 2e-4, 1 << 26))
    steps = READERS[name][2]
    if len(block.bytes) > 134 and '8' not in steps:
        for offset in range(134, 150, 2):
            block.s16(offset, values.integer(-1023, 1023))
        for offset in range(150, 166, 2):
            block.s16(offset, values.integer(-readings, readings))
    if '8' in steps:
        # The later layout: all eight Hall model terms, then the contact stops further on.
        for offset in range(122, 146, 6):
            block.f24(offset, values.fraction(-0.01, 0.01, 1 << 16))
            block.f24(offset + 3, values.fraction(-2e-4, 2e-4, 1 << 26))
        for offset in range(146, 162, 2):
            block.s16(offset, values.integer(-1023, 1023))
        for offset in range(162, 178, 2):
            block.s16(offset, values.integer(-readings, readings))
        _visco_terms(block, values, 178, 2 if '9' in steps else 1)
        if '9' not in steps:
            block.f16(194, values.f16(20, 40))
        else:
            _resonance(block, values, 210)
    elif '16' in steps:
        _visco_terms(block, values, 166, 2)
        _resonance(block, values, 198)
    elif '7' in steps:
        _visco_terms(block, values, 166, 1)
        block.f16(182, values.f16(20, 40))
    if 'plant' in spec:
        _plant(block, spec['plant'], (hall_x, hall_y, magnet_x, magnet_y),
               len(block.bytes) > 134 and '8' not in steps, boost)


def _plant(block, plant, angles, contact, boost):
    """Measurements of a module whose Hall sensors read `hall_gain` codes an um over `hall_offset`
    at the centre and nothing of the coils (a ratio of 1), whose coils move the lens 1 um for
    `drive_per_um` codes, whose axes both ring at `resonance_hz` with quality `resonance_q`, and
    whose lens stops at +-`stop_um`, so that the record made of them describes that lens: in both
    layouts, the Hall and magnet angles as given, no quadratic terms and no field of the focus
    coil in the Hall readings. `contact`: the layout has
    contact-stop drives and readings at 134 and 150. The sensitivities are stored in the units of
    the module's project, `boost` times the lens's own, which its reader divides out again; the
    stop readings are the sensors' codes as they stand. The draws for the other bytes stay as they
    were."""
    gain, offsets = plant['hall_gain'], plant['hall_offset']
    drive, stop = plant['drive_per_um'], plant['stop_um']
    # The 24-bit fields take the products to 2^-10, the half floats to 2^-6, which either holds
    # exactly for sensitivities below 32.
    stored_gain = round(gain * boost * 1024) / 1024
    stored_drive = round(drive * boost * 1024) / 1024
    hall_x, hall_y, magnet_x, magnet_y = angles
    block.f16(24, offsets[0])
    block.f16(26, offsets[1])
    # The stabiliser's controllers are tuned from these: the frequency of each axis, then its Q.
    for offset in (56, 58):
        block.f16(offset, plant['resonance_hz'])
    for offset in (32, 34):
        block.f16(offset, plant['resonance_q'])
    for offset in (28, 30):
        block.f16(offset, round(stored_gain * 64) / 64)
    for offset in (48, 50, 52, 54):
        block.f16(offset, 1.0)
    for offset in (8, 10):
        block.f16(offset, round(stored_drive * 64) / 64)
    for start, value in ((86, magnet_x), (92, magnet_y), (110, hall_x), (116, hall_y),
                         (89, stored_drive), (95, stored_drive), (113, stored_gain),
                         (119, stored_gain)):
        block.f24(start, value)
    for offset in (98, 101, 104, 107, 122, 125, 128, 131):
        block.f24(offset, 0.0)
    # The Hall sensors see nothing of the focus coil's field either way of its neutral drive.
    for offset in (78, 80, 82, 84):
        block.f16(offset, 0.0)
    # Each stop's two readings (+X, -X, +Y, -Y), and for the contact stops the full drive along
    # the stop's axis.
    travel = round(gain * stop)
    readings = [(offsets[0] + travel, offsets[1]), (offsets[0] - travel, offsets[1]),
                (offsets[0], offsets[1] + travel), (offsets[0], offsets[1] - travel)]
    drives = [(1023, 0), (-1023, 0), (0, 1023), (0, -1023)]
    for k in range(4):
        for i in range(2):
            block.s16(60 + 4 * k + 2 * i, round(readings[k][i]))
            if contact:
                block.s16(134 + 4 * k + 2 * i, drives[k][i])
                block.s16(150 + 4 * k + 2 * i, round(readings[k][i]))


def _visco_terms(block, values, start, terms):
    for i in range(terms):
        at = start + 16 * i
        for offset in (at, at + 8):
            block.f32(offset, values.fraction(0.001, 0.1, 1 << 16))
            block.f32(offset + 4, values.fraction(0, 1, 256))


def _resonance(block, values, start):
    block.f16(start, values.f16(50, 200))
    block.f16(start + 2, values.f16(50, 200))
    block.f16(start + 4, values.f16(1, 10))
    block.f16(start + 6, values.f16(1, 10))
    block.f16(start + 8, values.f16(20, 40))


def build(name, spec, values, info):
    """A sub-block for reader `name` and what its reader writes into a cleared record; `info` holds
    the build information getters of the image. spec keys: "first" (byte 0: the revision, bit 7
    for the 24-bit layout), "angles", "fudge", "stop_readings", "recal_fudge" (the fudge factor
    handed in, -1.0 when there is no re-calibration sub-block), "plant" (a lens whose
    measurements the sub-block then holds, see _plant)."""
    revision, length, steps = READERS[name]
    block = Block(length)
    root = _H2 + '5' if steps[0] == '5' else 'CNVMParserTorviCalV4'
    boost = _project(root, info['GetBuildInfoCameraProject'], info['GetBuildInfoCameraBuild'],
                     info['GetBuildInfoActuator'] & 0xFF, info['GetBuildInfoProjectVersion'])[2]
    # A project without a gain of its own writes no gain-dependent fields: nothing to divide out.
    fill(name, block, values, spec, boost if boost != 0 else 1.0)
    first = spec.get('first', revision)
    block.u8(0, first)
    record, context = ois_record(root, block, info, spec.get('recal_fudge', -1.0))
    for step in steps[1:]:
        REVISIONS[step](record, context, info, spec.get('board', 0))
    return block, {'class': name, 'length': length,
                   'getters': {'GetOISCalData': record,
                               'oisBiasReg': block.get_be16(2)},
                   'alignment': (context['swapped'], context['signs'])}


def _flip(swapped, signs, x, y, apply):
    pair = [y, x] if swapped else [x, y]
    if apply:
        pair = [pair[0] * signs[0], pair[1] * signs[1]]
    return pair


def _project(name, project, build, actuator, version):
    """(controller version, inner-loop version, g, passes, clamped, bit 6, keeps 24-bit layout,
    fudge replaced by 1)."""
    if name == 'CNVMParserTorviCal_H2V5':
        if project == 44:
            return 22, 22, single(1.4), 0, False, True, True, False
        if project in (54, 63):
            return 23, 23, 1.0, 0 if build == 80 else 2, False, True, build != 80, False
        return 29, 29, 0.0, 0, False, False, True, False
    one = actuator == 1
    if project in (35, 44):
        return (15 if one else 13, 20, single(1.4), 0, False, True, True,
                version == 25 and build & 0xF0 == 0x50)
    if project == 23:
        return 15 if one else 13, 29, single(1.22), 0, False, True, True, False
    if project == 24:
        return 19 if one else 17, 29, 1.0, 2, True, True, True, False
    if project == 36:
        return 19 if one else 17, 21, 1.0, 2, False, True, True, False
    if project == 25:
        return 10 if one else 9, 29, single(1.22), 0, False, False, True, False
    return 29, 29, 0.0, 0, False, False, True, False


def ois_record(name, block, info, fudge):
    F16, F24, F32 = block.get_f16, block.get_f24, block.get_f32
    h2 = name == 'CNVMParserTorviCal_H2V5'
    first = block.bytes[0]
    wide = bool(first & 0x80)
    swapped, signs = alignment(F32(36), F32(40), F32(12), F32(16))
    ratios = (F16(52), F16(50)) if swapped else (F16(48), F16(54))
    out = {}
    flags = 0x08 | (0x10 if swapped else 0) | (0x02 if wide else 0) | (0x01 if wide and h2 else 0)
    out['signHx'] = list(signs)
    if h2:
        out['contactHardStopMargin'] = 25
    if fudge == -1.0:
        fudge = F16(6)
    out['focusActuatorId'] = info['GetBuildInfoActuator'] & 0xFF
    project = info['GetBuildInfoCameraProject']
    camera_build = info['GetBuildInfoCameraBuild']
    version, inner, g, passes, clamped, bit6, keep, unit_fudge = _project(
        name, project, camera_build, out['focusActuatorId'], info['GetBuildInfoProjectVersion'])
    out['controllerVersion'], out['controllerVersionIL'] = version, inner
    if bit6:
        flags |= 0x40
    if not keep:
        flags &= ~0x02
    F = single(1.0 if unit_fudge else fudge)
    out['calFudgeFactor'] = F
    out['hallOffsetTrimX'], out['hallOffsetTrimY'] = block.bytes[4], block.bytes[5]
    out['apsInteractionCoef'] = [F16(56), F16(58), F16(32), F16(34)]
    out['zulp_Hall_Spin_Mode'] = block.bytes[77]
    out['neutralHallPositionX'], out['neutralHallPositionY'] = _flip(
        swapped, signs, math.trunc(single(F16(24) * 256)), math.trunc(single(F16(26) * 256)), True)
    out['zulp_BzH_emCoupling_pX'], out['zulp_BzH_emCoupling_pY'] = _flip(
        swapped, signs, F16(80), F16(84), True)
    out['zulp_BzH_emCoupling_nX'], out['zulp_BzH_emCoupling_nY'] = _flip(
        swapped, signs, F16(78), F16(82), True)
    if not h2 and project == 24 and camera_build in (49, 32):
        out['zulp_BzH_emCoupling_nX'] = out['zulp_BzH_emCoupling_nY'] = 0.0
        out['zulp_BzH_emCoupling_pY'] = 0.0
    r0, r1 = ratios
    s0, s1 = signs
    for pair in QUADRATIC_PAIRS:
        out[pair] = [0.0, 0.0]
    if flags & 0x02:
        hs = _flip(swapped, signs, F24(113), F24(119), False)
        ha = _flip(swapped, signs, F24(110), F24(116), False)
        bs_x, bs_y, ba_x, ba_y = F24(89), F24(95), F24(86), F24(92)

        def linear(offset, sign=1, ratio=1.0):
            return _div(single(single(single(F24(offset) * sign) * F) * 256), ratio) \
                if sign != 1 or ratio != 1.0 else single(single(F24(offset) * F) * 256)

        def square(offset, sign=1, ratio=None):
            if ratio is None:
                return single(_div(single(F24(offset) * F), g) * 256)
            value = single(single(single(F24(offset) * sign) * F) * 256)
            return _div(_div(value, g), ratio)

        out['zulp_B1_quad_y'] = [linear(104), square(107)]
        out['zulp_B2_quad_x'] = [linear(98), square(101)]
        out['zulp_H0_quad_y'] = [linear(128, s0, r0), square(131, s0, r0)]
        out['zulp_H1_quad_x'] = [linear(122, s1, r1), square(125, s1, r1)]
    else:
        hs = _flip(swapped, signs, F16(28), F16(30), False)
        ha = _flip(swapped, signs, F32(36), F32(40), False)
        bs_x, bs_y, ba_x, ba_y = F16(8), F16(10), F32(12), F32(16)
    out['micronsToBX'] = saturate(single(_div(_div(bs_x, F), g) * 256), 16)
    out['micronsToBY'] = saturate(single(_div(_div(bs_y, F), g) * 256), 16)
    g_big = single(g * 65536)
    out['hToMicronsX'] = saturate(_div(g_big, single(_div(hs[0], F) * r0)), 32)
    out['hToMicronsY'] = saturate(_div(g_big, single(_div(hs[1], F) * r1)), 32)
    couplings(out, swapped, signs, F, hs, (bs_x, bs_y), ratios)
    out['radiansFromXtoHX'] = single(((ha[0] - 180) if s0 == -1 else ha[0]) * math.pi / 180)
    out['radiansFromXtoHY'] = single(((ha[1] - 180) if s1 == -1 else ha[1]) * math.pi / 180)
    out['radiansFromXtoBX'] = single(ba_x * math.pi / 180)
    out['radiansFromXtoBY'] = single(ba_y * math.pi / 180)

    context = {'block': block, 'swapped': swapped, 'signs': signs, 'ratios': ratios,
               'neutral': _flip(swapped, signs, F16(24), F16(26), True), 'project': project}
    # The stops go through single-precision sines and cosines, which the host's maths library and
    # the target's may round apart.
    out['tolerance'] = ['hardStop' + stop for stop in STOPS]
    mechanical_stops(out, context, passes, clamped)
    if h2:
        flags |= contact_stops(out, context, passes, 134, 150)
    out['calFlags'] = flags
    return out, context


def couplings(out, swapped, signs, fudge, hall, coil, ratios):
    """The Hall-to-coil scales, the coils' couplings into the Hall readings and their
    corrections, from the Hall sensitivities, the coil gains and the scale ratios of both axes."""
    (hs_x, hs_y), (bs_x, bs_y), (r0, r1), (s0, s1) = hall, coil, ratios, signs
    out['hToBXScaling'], out['hToBYScaling'] = _flip(
        swapped, signs, _div(_div(bs_x, hs_x), r0), _div(_div(bs_y, hs_y), r1), False)
    out['emCouplingX'] = saturate(single(single(_div(_div(hs_x, fudge), _div(bs_x, fudge)) *
                                                single(1 - r0)) * 65536), 32)
    out['emCouplingY'] = saturate(single(single(_div(_div(hs_y, fudge), _div(bs_y, fudge)) *
                                                single(1 - r1)) * 65536), 32)
    out['emXCorrection'], out['emYCorrection'] = _flip(
        swapped, signs, _div(single(single(1 - r0) * s0), r0),
        _div(single(single(1 - r1) * s1), r1), False)


def mechanical_stops(out, context, passes, clamped=False):
    """The stops from the readings at 60, each coil driven fully along its magnet's axis."""
    block = context['block']

    def coil(radians):
        c = 1023 if single(math.cos(radians)) >= 0 else -1023
        s = 1023 if single(math.sin(radians)) >= 0 else -1023
        return [c, -c, s, -s]

    drive = [coil(out['radiansFromXtoBX']), coil(out['radiansFromXtoBY'])]
    hall0 = [block.get_s16(60 + 4 * k) for k in range(4)]
    hall1 = [block.get_s16(62 + 4 * k) for k in range(4)]
    stops = hard_stops(out, context['swapped'], context['signs'], passes, clamped,
                       context['neutral'], drive, hall0, hall1)
    for k, stop in enumerate(STOPS):
        out['hardStop' + stop] = saturate(stops[k], 32)


def contact_stops(out, context, passes, drive_at, hall_at):
    """The contact stops from the coil drives at `drive_at` and the readings at `hall_at`; returns
    the flag that marks them valid."""
    block = context['block']
    drive = [[block.get_s16(drive_at + 4 * k) for k in range(4)],
             [block.get_s16(drive_at + 2 + 4 * k) for k in range(4)]]
    hall0 = [block.get_s16(hall_at + 4 * k) for k in range(4)]
    hall1 = [block.get_s16(hall_at + 2 + 4 * k) for k in range(4)]
    stops = hard_stops(out, context['swapped'], context['signs'], passes, False,
                       context['neutral'], drive, hall0, hall1)
    for k, stop in enumerate(STOPS):
        out['contactHardStop' + stop] = saturate(stops[k], 32)
    names = ['contactHardStop' + stop for stop in STOPS]
    out['tolerance'] += [name for name in names if name not in out['tolerance']]
    return 0x20


def _visco(out, block, start, temp_at, second=None, resonance_at=None):
    """The visco-elastic model: the first term's tau and rho of X then Y from `start`, the second
    term's from `second`, the resonances from `resonance_at`, the temperature for both axes."""
    F32 = block.get_f32
    for axis, shift in (('X', 0), ('Y', 8)):
        model = {member: 0.0 for member in VISCO_MEMBERS}
        model['tau1'], model['rho1'] = F32(start + shift), F32(start + shift + 4)
        if second is not None:
            model['tau2'], model['rho2'] = F32(second + shift), F32(second + shift + 4)
            index = 0 if axis == 'X' else 2
            model['resFreqHz'] = block.get_f16(resonance_at + index)
            model['resFreqQ'] = block.get_f16(resonance_at + 4 + index)
        model['temp'] = block.get_f16(temp_at)
        out['viscoElastic' + axis] = model
    out['viscoElasticTermCount'] = 1 if second is None else 2
    out['viscoElasticSecondTerm'] = 0 if second is None else 1


def _revision7(out, context, info, board):
    _visco(out, context['block'], 166, 182)


def _revision8(out, context, info, board):
    block = context['block']
    project = context['project']
    passes = 2 if project in (54, 63) else 0
    if project in (54, 63) and out['calFlags'] & 0x02:
        G = block.get_f24
        F = out['calFudgeFactor']
        r0, r1 = context['ratios']
        swapped, signs = context['swapped'], context['signs']
        out['zulp_B1_quad_y'] = [single(single(G(104) * F) * 256), single(single(G(107) * F) * 256)]
        out['zulp_B2_quad_x'] = [single(single(G(98) * F) * 256), single(single(G(101) * F) * 256)]
        for (x_at, y_at), (first_pair, second_pair, term) in (
                ((128, 134), ('zulp_H0_quad_y', 'zulp_H1_quad_y', 0)),
                ((131, 137), ('zulp_H0_quad_y', 'zulp_H1_quad_y', 1)),
                ((140, 122), ('zulp_H0_quad_x', 'zulp_H1_quad_x', 0)),
                ((143, 125), ('zulp_H0_quad_x', 'zulp_H1_quad_x', 1))):
            a0, a1 = _flip(swapped, signs, G(x_at), G(y_at), True)
            out[first_pair][term] = _div(single(single(a0 * F) * 256), r0)
            out[second_pair][term] = _div(single(single(F * a1) * 256), r1)
    mechanical_stops(out, context, passes)
    out['calFlags'] |= contact_stops(out, context, passes, 146, 162)
    _visco(out, block, 178, 194)


def _revision9(out, context, info, board):
    versions = {44: 24, 54: 25, 63: 25}.get(context['project'])
    if versions is not None:
        out['controllerVersion'] = out['controllerVersionIL'] = versions
    _visco(out, context['block'], 178, 218, second=194, resonance_at=210)


def _revision16(out, context, info, board):
    project = context['project']
    versions = {44: 24, 54: 25, 63: 25}.get(project)
    if versions is not None:
        out['controllerVersion'] = out['controllerVersionIL'] = versions
    passes = 2 if project in (54, 63) else 0
    mechanical_stops(out, context, passes)
    out['calFlags'] |= contact_stops(out, context, passes, 134, 150)
    _visco(out, context['block'], 166, 206, second=182, resonance_at=198)


def _revision_v5(out, context, info, board):
    project = context['project']
    margins = {35: 35, 44: 25, 36: 25}
    if project in margins:
        out['contactHardStopMargin'] = margins[project]
    passes = 2 if project == 36 else 0
    contact_stops(out, context, passes, 134, 150)
    if project == 35 and info['GetBuildInfoProjectVersion'] == 27 and board == 196:
        # Ten and twenty micrometres inward on this board.
        out['contactHardStopPX'] -= 2560
        out['contactHardStopNX'] += 5120
        out['contactHardStopPY'] -= 2560
        out['contactHardStopNY'] += 5120
        out['calFlags'] |= 0x80
    out['calFlags'] |= 0x20


REVISIONS = {'7': _revision7, '8': _revision8, '9': _revision9, '16': _revision16,
             'V5': _revision_v5}


def hard_stops(cal, swapped, signs, iterations, clamped, neutral, drive, hall0, hall1):
    """The four stop positions (+X, -X, +Y, -Y), each refined `iterations` times from its first
    estimate and kept at least LIMIT out from the centre."""
    results = []
    for k in range(4):
        along_x = k < 2
        trig = math.cos if along_x else math.sin
        cx = single(single(single(trig(cal['radiansFromXtoHX'])) * single(cal['hToMicronsX'])) /
                    256)
        cy = single(single(single(trig(cal['radiansFromXtoHY'])) * single(cal['hToMicronsY'])) /
                    256)
        if along_x:
            (ax, bx), (ay, by), r = cal['zulp_H0_quad_x'], cal['zulp_H1_quad_x'], single(0.1)
        else:
            (ax, bx), (ay, by), r = cal['zulp_H0_quad_y'], cal['zulp_H1_quad_y'], single(0.02)
        hx, hy = (hall1[k], hall0[k]) if swapped else (hall0[k], hall1[k])
        u = single(single(hx * signs[0]) -
                   (single(drive[0][k] * single(cal['emCouplingX'])) / 65536 + neutral[0]))
        v = single(single(hy * signs[1]) -
                   (single(drive[1][k] * single(cal['emCouplingY'])) / 65536 + neutral[1]))
        p = single(single(cx * u) + single(cy * v))
        positive = k in (0, 2)
        for _ in range(iterations):
            s = _div(single(p / 256), cal['calFudgeFactor'])
            if clamped:
                dx = single(ax * s)
                if _div(dx, cx) > r:
                    dx = single(r * cx)
                elif _div(dx, cx) < -r:
                    dx = single(-r * cx)
                dy = single(ay * s)
                if _div(dy, cy) > r:
                    dy = single(r * cy)
                elif _div(dy, cy) < -r:
                    dy = single(-r * cy)
                p2 = single(single(single(cx + dx) * u) + single(single(cy + dy) * v))
            else:
                gx = single(single(cx + single(ax * s)) + single(single(bx * s) * s))
                gy = single(single(cy + single(ay * s)) + single(single(by * s) * s))
                p2 = single(single(gx * u) + single(gy * v))
            p = _limit(p2, positive)
        p = _limit(p, positive)
        results.append(float(math.trunc(p)))
    return results


def _limit(p, positive):
    """max(p, LIMIT) or min(p, -LIMIT), where a NaN never wins."""
    if positive:
        return p if p > LIMIT else float(LIMIT)
    return p if p < -LIMIT else float(-LIMIT)


def cleared():
    """The fields of a cleared stabilisation record that the reader writes."""
    out = {name: 0 for name in (
        'calFlags', 'contactHardStopMargin', 'focusActuatorId', 'controllerVersion',
        'controllerVersionIL', 'hallOffsetTrimX', 'hallOffsetTrimY', 'zulp_Hall_Spin_Mode',
        'neutralHallPositionX', 'neutralHallPositionY', 'micronsToBX', 'micronsToBY',
        'hToMicronsX', 'hToMicronsY', 'emCouplingX', 'emCouplingY')}
    out.update({name: 0.0 for name in (
        'calFudgeFactor', 'zulp_BzH_emCoupling_pX', 'zulp_BzH_emCoupling_nX',
        'zulp_BzH_emCoupling_pY', 'zulp_BzH_emCoupling_nY', 'hToBXScaling', 'hToBYScaling',
        'emXCorrection', 'emYCorrection', 'radiansFromXtoHX', 'radiansFromXtoHY',
        'radiansFromXtoBX', 'radiansFromXtoBY')})
    out.update({'hardStop' + stop: 0 for stop in STOPS})
    out.update({'contactHardStop' + stop: 0 for stop in STOPS})
    out.update({pair: [0.0, 0.0] for pair in QUADRATIC_PAIRS})
    for axis in ('X', 'Y'):
        out['viscoElastic' + axis] = {member: 0.0 for member in VISCO_MEMBERS}
    out['viscoElasticTermCount'] = 0
    out['viscoElasticSecondTerm'] = 0
    out['signHx'] = [0, 0]
    out['apsInteractionCoef'] = [0.0, 0.0, 0.0, 0.0]
    return out
