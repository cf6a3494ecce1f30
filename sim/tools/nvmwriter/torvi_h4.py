"""The stabiliser's calibration sub-block of the later modules' sectioned images (the first and
second format readers and the integrator readers built on the base layout), and what their
readers write into a cleared stabilisation record: the alignment of the Hall sensors against the
coils, the sensitivities and couplings in the drive axes, the quadratic terms of the 24-bit model,
the mechanical and contact stops, the visco-elastic constants and the project's controller
choices; and the two driver registers that they add to the focus-sensor record.

Each expected value is worked out from the sub-block layout alone, written again from its
description: nothing is taken from the firmware."""

import math

from checks import single
from fields import Block, saturate
from fields import single_divide as _div
from torvi_h2 import QUADRATIC_PAIRS, STOPS, couplings, hard_stops
from torvi_recal import alignment

LENGTH = 222
# Reader: its project table ('F1', 'K') or the second format's rules ('F2').
READERS = {'CNVMParserTorviCal_H4_Format1': 'F1', 'CNVMParserTorviCal_H4_Format2': 'F2',
           **{f'CNVMParserTorviCal_{kind}': 'K'
              for kind in ('QC_V1', 'QC_V2', 'AR_V1', 'MO_V1', 'WI_V1')}}
# Project: (controller version, mode flag, loop parameter, passes, boost).
PROJECTS = {
    'F1': {0x4A: (27, 1, 15, 2, single(1.9)), 0x31: (27, 1, 15, 2, single(1.7)),
           0x48: (26, 0, 25, 2, 1.0)},
    'K': {0x31: (27, 1, 15, 0, single(1.7)), 0x3C: (26, 0, 25, 2, 1.0),
          0x39: (28, 0, 35, 0, single(1.4)), 0x58: (28, 0, 35, 0, single(1.4))},
}
# Where the contact stops' drives and readings start: the second format keeps them earlier.
CONTACT = {'F1': (148, 164), 'K': (148, 164), 'F2': (136, 152)}
VISCO_X = (180, 196, 184, 200, 212, 216, 220)
VISCO_Y = (188, 204, 192, 208, 214, 218, 220)
VISCO_MEMBERS = ('tau1', 'tau2', 'rho1', 'rho2', 'resFreqHz', 'resFreqQ', 'temp')


def fill(block, values, spec):
    for offset in range(len(block.bytes)):
        block.u8(offset, values.integer(0, 255))
    for offset in (2, 6):
        block.u16(offset, values.integer(0, 0xFFFF))
    block.u16(4, values.integer(0, 0x7FFF))
    block.f16(8, spec.get('fudge', values.f16(0.75, 1.5)))
    block.f16(10, values.f16(0.5, 4))
    block.f16(12, values.f16(0.5, 4))
    hall_x, hall_y, magnet_x, magnet_y = spec.get('angles', [1.5, 91.75, 2.25, 88.5])
    block.f32(38, hall_x)
    block.f32(42, hall_y)
    block.f32(14, magnet_x)
    block.f32(18, magnet_y)
    for offset in (26, 28):
        block.f16(offset, values.f16(-30, 30))
    for offset in (30, 32):
        block.f16(offset, values.f16(2, 8))
    for offset in (34, 36, 58, 60):
        block.f16(offset, values.f16(0.5, 200))
    for offset in (50, 52, 54, 56):
        block.f16(offset, values.f16(0.8, 1.2))
    readings = spec.get('stop_readings', 3000)
    for offset in range(62, 78, 2):
        block.s16(offset, values.integer(-readings, readings))
    for offset in (80, 82, 84, 86):
        block.f16(offset, values.f16(-1, 1))
    # The 24-bit model: coil angles and gains, Hall angles and sensitivities, quadratic terms.
    block.f24(88, values.fraction(-4, 4, 64))
    block.f24(91, values.fraction(0.5, 4, 1 << 10))
    block.f24(94, values.fraction(86, 94, 64))
    block.f24(97, values.fraction(0.5, 4, 1 << 10))
    block.f24(112, values.fraction(-4, 4, 64))
    block.f24(115, values.fraction(2, 8, 1 << 10))
    block.f24(118, values.fraction(86, 94, 64))
    block.f24(121, values.fraction(2, 8, 1 << 10))
    for offset in (100, 103, 106, 109, 124, 127, 130, 133):
        block.f24(offset, values.fraction(-0.0001, 0.0001, 1 << 22))
    for offset in range(136, 180, 2):
        block.s16(offset, values.integer(-readings, readings))
    for offset in VISCO_X[:4] + VISCO_Y[:4]:
        block.f32(offset, values.fraction(0.001, 1, 1 << 14))
    for offset in (212, 214, 216, 218, 220):
        block.f16(offset, values.f16(1, 100))


def build(name, spec, values, info):
    """A sub-block for reader `name` and what its reader writes into a cleared record; `info` holds
    the build information getters of the image. spec keys: "first" (byte 0: the revision, bit 7
    for the 24-bit model), "angles" ([Hall X, Hall Y, coil X, coil Y] in degrees), "fudge",
    "stop_readings", "recal_fudge" (the fudge factor handed in, -1.0 when there is no
    re-calibration sub-block)."""
    block = Block(LENGTH)
    fill(block, values, spec)
    block.u8(0, spec.get('first', 1))
    table = READERS[name]
    record, swapped, signs = ois_record(table, block, info, spec.get('recal_fudge', -1.0))
    registers = {} if table == 'F2' else {'oisBiasReg': block.get_u16(2),
                                          'oisAuxReg': block.get_u16(6)}
    return block, {'class': name, 'length': LENGTH,
                   'getters': {'GetOISCalData': record, 'ApsRegisters': registers},
                   'alignment': (swapped, signs)}


def _flip(swapped, signs, x, y, apply):
    pair = [y, x] if swapped else [x, y]
    if apply:
        pair = [pair[0] * signs[0], pair[1] * signs[1]]
    return pair


def ois_record(table, block, info, fudge):
    F16, F24, F32 = block.get_f16, block.get_f24, block.get_f32
    swapped, signs = alignment(F32(38), F32(42), F32(14), F32(18))
    r0, r1 = (F16(54), F16(52)) if swapped else (F16(50), F16(56))
    s0, s1 = signs
    quad = bool(block.bytes[0] & 0x80)
    flags = 0x08 | (0x10 if swapped else 0) | (0x03 if quad else 0)
    out = {'signHx': list(signs), 'contactHardStopMargin': 25}
    F = single(F16(8) if fudge == -1.0 else fudge)
    out['calFudgeFactor'] = F
    out['focusActuatorId'] = info['GetBuildInfoActuator'] & 0xFF
    extra = {'oisModeFlag': 0}
    out['controllerVersionIL'] = 29
    project = info['GetBuildInfoCameraProject']
    # The second format carries no boost of its own: it takes none (1). A project outside its
    # reader's table has no boost either, and then the drive and Hall scales and the second-order
    # terms, which the boost divides, stay as the caller left them.
    passes, k = 0, 1.0 if table == 'F2' else 0.0
    if table == 'K':
        extra['zulpControlParam'] = 10.0 if project == 0x31 else 15.0
    if table in PROJECTS:
        row = PROJECTS[table].get(project)
        if row:
            out['controllerVersion'], extra['oisModeFlag'], out['contactHardStopMargin'], \
                passes, k = row
            flags |= 0x40
    if table != 'F2':
        out['hallOffsetTrimX'] = block.get_u16(4)
    out['zulp_Hall_Spin_Mode'] = block.bytes[79]
    out['apsInteractionCoef'] = [F16(58), F16(60), F16(34), F16(36)]
    neutral = _flip(swapped, signs, math.trunc(single(F16(26) * 256)),
                    math.trunc(single(F16(28) * 256)), True)
    out['neutralHallPositionX'], out['neutralHallPositionY'] = neutral
    extra['neutralHallPositionCopy'] = list(neutral)
    out['zulp_BzH_emCoupling_pX'], out['zulp_BzH_emCoupling_pY'] = _flip(
        swapped, signs, F16(82), F16(86), True)
    out['zulp_BzH_emCoupling_nX'], out['zulp_BzH_emCoupling_nY'] = _flip(
        swapped, signs, F16(80), F16(84), True)
    for pair in QUADRATIC_PAIRS:
        out[pair] = [0.0, 0.0]
    if quad:
        hs = _flip(swapped, signs, F24(115), F24(121), False)
        ha = _flip(swapped, signs, F24(112), F24(118), False)
        bs_x, bs_y, ba_x, ba_y = F24(91), F24(97), F24(88), F24(94)

        def scaled(offset, sign=1):
            return single(single(single(F24(offset) * sign) * F) * 256)

        out['zulp_B1_quad_y'][0] = scaled(106)
        out['zulp_B2_quad_x'][0] = scaled(100)
        out['zulp_H0_quad_y'][0] = _div(scaled(130, s0), r0)
        out['zulp_H1_quad_x'][0] = _div(scaled(124, s1), r1)
        if k:
            out['zulp_B1_quad_y'][1] = single(_div(single(F24(109) * F), k) * 256)
            out['zulp_B2_quad_x'][1] = single(_div(single(F24(103) * F), k) * 256)
            out['zulp_H0_quad_y'][1] = _div(_div(scaled(133, s0), k), r0)
            out['zulp_H1_quad_x'][1] = _div(_div(scaled(127, s1), k), r1)
    else:
        hs = _flip(swapped, signs, F16(30), F16(32), False)
        ha = _flip(swapped, signs, F32(38), F32(42), False)
        bs_x, bs_y, ba_x, ba_y = F16(10), F16(12), F32(14), F32(18)
    out.update(micronsToBX=0, micronsToBY=0, hToMicronsX=0, hToMicronsY=0)
    if k:
        out['micronsToBX'] = saturate(single(_div(_div(bs_x, F), k) * 256), 16)
        out['micronsToBY'] = saturate(single(_div(_div(bs_y, F), k) * 256), 16)
        k_big = single(k * 65536)
        out['hToMicronsX'] = saturate(_div(k_big, single(_div(hs[0], F) * r0)), 32)
        out['hToMicronsY'] = saturate(_div(k_big, single(_div(hs[1], F) * r1)), 32)
    couplings(out, swapped, signs, F, hs, (bs_x, bs_y), (r0, r1))
    # Degrees to radians in single precision, pi too.
    pi = single(math.pi)

    def radians(degrees):
        return single(single(degrees * pi) / 180)

    out['radiansFromXtoHX'] = radians(single(ha[0] - 180) if s0 == -1 else ha[0])
    out['radiansFromXtoHY'] = radians(single(ha[1] - 180) if s1 == -1 else ha[1])
    out['radiansFromXtoBX'] = radians(ba_x)
    out['radiansFromXtoBY'] = radians(ba_y)

    # The stops go through single-precision sines and cosines, which the host's maths library and
    # the target's may round apart.
    reference = _flip(swapped, signs, F16(26), F16(28), True)

    def coil(radians):
        c = 1023 if single(math.cos(radians)) >= 0 else -1023
        s = 1023 if single(math.sin(radians)) >= 0 else -1023
        return [c, -c, s, -s]

    drive = [coil(out['radiansFromXtoBX']), coil(out['radiansFromXtoBY'])]
    hall0 = [block.get_s16(62 + 4 * i) for i in range(4)]
    hall1 = [block.get_s16(64 + 4 * i) for i in range(4)]
    stops = hard_stops(out, swapped, signs, passes, False, reference, drive, hall0, hall1)
    for i, stop in enumerate(STOPS):
        out['hardStop' + stop] = saturate(stops[i], 32)
    drive_at, hall_at = CONTACT[table]
    drive = [[block.get_s16(drive_at + 4 * i) for i in range(4)],
             [block.get_s16(drive_at + 2 + 4 * i) for i in range(4)]]
    hall0 = [block.get_s16(hall_at + 4 * i) for i in range(4)]
    hall1 = [block.get_s16(hall_at + 2 + 4 * i) for i in range(4)]
    stops = hard_stops(out, swapped, signs, passes, False, reference, drive, hall0, hall1)
    for i, stop in enumerate(STOPS):
        out['contactHardStop' + stop] = saturate(stops[i], 32)
    extra['contactLimits'] = [float(block.get_s16(drive_at + 2 * i)) for i in range(8)]
    out['tolerance'] = ['hardStop' + stop for stop in STOPS] + \
        ['contactHardStop' + stop for stop in STOPS]

    if table != 'F2':
        for axis, offsets in (('X', VISCO_X), ('Y', VISCO_Y)):
            out['viscoElastic' + axis] = {
                member: (F32(offset) if i < 4 else F16(offset))
                for i, (member, offset) in enumerate(zip(VISCO_MEMBERS, offsets))}
    out['viscoElasticTermCount'] = 2
    out['viscoElasticSecondTerm'] = 1
    out['calFlags'] = flags
    out['StabilisationExtra'] = extra
    return out, swapped, signs
