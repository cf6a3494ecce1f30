"""The focus position sensor's common calibration sub-block of the sectioned images of the second
header variant (revisions 1, 2, 3, 7, 16, 17, 18 and 19): the same kinds of content as the first
variant's in a more compact order, for the modules of projects 44, 54 and 63, and what its reader
writes into the focus-sensor record.

Each expected value is worked out from the sub-block layout alone, written again from its
description: nothing is taken from the firmware."""

from aps_common import VISCO_F16, VISCO
from checks import single
from fields import Block, saturate
import focus_station

# Reader: (revision, length, the layout it reads, whether it extends that layout's reader).
READERS = {
    'CNVMParserAPSComCal_H2V1': (1, 64, None, False),
    'CNVMParserAPSComCal_H2V2': (2, 342, 2, False),
    'CNVMParserAPSComCal_H2V3': (3, 350, 3, False),
    'CNVMParserAPSComCal_H2V7': (7, 344, 2, True),
    'CNVMParserAPSComCal_H2V16': (16, 352, 3, True),
    'CNVMParserAPSComCal_H2V17': (17, 352, 3, True),
    'CNVMParserAPSComCal_H2V18': (18, 352, 3, True),
    'CNVMParserAPSComCal_H2V19': (19, 314, 19, False),
}
# The rows that every layout keeps in one place.
FIXED_U16 = [('afeOffsetReg', 14), ('afeGainReg', 16), ('endstopAdcOffset', 26)]
FIXED_F16 = [('PFL_Temp_Delta', 28), ('afResFrequency', 46), ('afResFrequencyQ', 48)]
FIXED_F24 = [('APS_Delta_C0', 58), ('APS_Delta_C1', 61), ('APS_Delta_C2', 64), ('APS_Lin_C0', 67),
             ('APS_Lin_C1', 70)]
# The rows between the linearity model and the coefficients, at their second-revision places; the
# third and nineteenth layouts keep them eight bytes further on.
MIDDLE = [('pAps_B_zPos', 'f16', 91), ('beta_Delta', 'f24', 97), ('alpha_Delta', 'f24', 100),
          ('APS_Delta_A1', 'f24', 103), ('APS_Delta_A2', 'f24', 106), ('rho_Delta', 'f24', 109),
          ('coil_init_temp', 'f16', 112), ('endstop_MI_Delta', 'u16', 114),
          ('linearRangeBottomDAC', 'u16', 120), ('linearRangeTopDAC', 'u16', 122),
          ('linearRangeExtraDAC', 'u16', 124), ('endstop_APS_Delta_temp', 'f16', 130),
          ('linearRangeBottomPos', 'f16', 132), ('linearRangeTopPos', 'f16', 134),
          ('linearRangeExtraPos', 'f16', 136), ('Bottom_endStop_DAC', 'u16', 138),
          ('linear_Bottom_Delta_DAC', 'u16', 140), ('linear_Top_Delta_DAC', 'u16', 142),
          ('Top_endStop_DAC', 'u16', 144), ('aps_bottomEndStop_zPos', 'f16', 146),
          ('linear_zLaser_BottomLin', 'f16x256', 148), ('linear_zLaser_TopLin', 'f16x256', 150),
          ('aps_topEndStop_zPos', 'f16', 152), ('Bz_emCoupling_p_Delta', 'f24', 154),
          ('Bz_emCoupling_n_Delta', 'f24', 157), ('apsComCalWord1', 'u16', 160),
          ('apsComCalWord2', 'u16', 162), ('ois_inter_b1', 'f24', 170),
          ('ois_inter_b2', 'f24', 173)]
# The rows from the coil model on, at their second-revision places: eight bytes further on in the
# third layout, 28 bytes earlier in the nineteenth (which has no second coefficient block).
TAIL = [(f'aps_vcm_c{i}_mAum', 'f24', 254 + 3 * i) for i in range(4)] + \
       [('vcmSensitivityMaPerUm', 'f24', 266)] + \
       [(f'aps_vcm_c{i}_ummA', 'f24', 269 + 3 * i) for i in range(4)] + \
       [('vcmHigherPrecision', 'f24', 281), ('aps_topFullLinearRegionDAC', 'u16', 284),
        ('aps_bottomFullLinearRegionDAC', 'u16', 286), ('aps_topFullLinearRegionADC', 'u16', 288),
        ('aps_bottomFullLinearRegionADC', 'u16', 290),
        ('aps_topFullLinearRegionZPos', 'f16x256f', 292),
        ('aps_bottomFullLinearRegionZPos', 'f16x256f', 294)]
SADDLE, VISCO_LOW = 296, 300
SHIFT = {2: (0, 0), 3: (8, 8), 19: (8, -28)}
COEFFICIENTS = {2: 182, 3: 190, 19: 190}
SECOND_BLOCK = 226
EXTRA_WORD = {2: 342, 3: 350}
PROJECTS = (44, 54, 63)


def _read(block, kind, offset):
    if kind == 'f16':
        return block.get_f16(offset)
    if kind == 'f24':
        return block.get_f24(offset)
    if kind == 'u16':
        return block.get_u16(offset)
    if kind == 'f16x256':
        return saturate(single(block.get_f16(offset) * 256), 32)
    return single(block.get_f16(offset) * 256)


def _fill_kind(block, values, kind, offset):
    if kind == 'f24':
        block.f24(offset, values.fraction(-8, 8, 1 << 12))
    elif kind == 'u16':
        block.u16(offset, values.integer(0, 0x7FFF))
    else:
        block.f16(offset, values.f16(-100, 100))


def fill(block, layout, values, spec):
    block.u8(2, values.integer(0, 255))
    block.u8(3, values.integer(0, 255))
    block.u16(10, values.integer(0, 0xFFFF))
    for _, offset in FIXED_U16:
        block.u16(offset, values.integer(0, 0x7FFF))
    block.s16(18, values.integer(-2000, 2000))
    block.f32(20, values.fraction(20, 40, 1 << 12))
    block.f16(24, values.f16(15, 45))
    block.f16(30, values.f16(-64, 64))
    block.s16(32, values.integer(-2000, 2000))
    block.f16(38, values.f16(15, 45))
    for _, offset in FIXED_F16:
        block.f16(offset, values.f16(1, 200))
    for _, offset in FIXED_F24:
        block.f24(offset, values.fraction(-8, 8, 1 << 12))
    middle, tail = SHIFT[layout]
    for _, kind, offset in MIDDLE:
        _fill_kind(block, values, kind, offset + middle)
    starts = [COEFFICIENTS[layout]] + ([SECOND_BLOCK] if layout == 3 else [])
    for start in starts:
        for i in range(12):
            block.f24(start + 3 * i, values.fraction(-1, 1, 1 << 14))
    for _, kind, offset in TAIL:
        _fill_kind(block, values, kind, offset + tail)
    block.f16(SADDLE + tail, spec.get('saddle_q', values.f16(0.5, 1.1)))
    block.f16(SADDLE + 2 + tail, values.f16(-90, 90))
    for i in range(4):
        block.f32(VISCO_LOW + tail + 4 * i, values.fraction(0.001, 1, 1 << 14))
        block.f32(VISCO_LOW + 18 + tail + 4 * i, values.fraction(0.001, 1, 1 << 14))
    for i in range(3):
        block.f16(VISCO_LOW + 36 + tail + 2 * i, values.f16(1, 100))
    block.f16(VISCO_LOW + 16 + tail, values.f16(1, 100))
    block.f16(VISCO_LOW + 34 + tail, values.f16(1, 100))
    if len(block.bytes) >= EXTRA_WORD.get(layout, 1 << 16) + 2:
        block.u16(EXTRA_WORD[layout], values.integer(0, 0xFFFF))


def build(name, spec, values, info):
    """A sub-block for reader `name` and the fields that its reader writes into the focus-sensor
    record; `info` holds the image's build information getters and its peak limits. spec keys:
    "saddle_q", and "plant", a lens and its focus Hall pair (focus_station.py) that the
    difference model's bytes then describe."""
    revision, length, layout, extends = READERS[name]
    block = Block(length)
    if layout is not None:
        fill(block, layout, values, spec)
        if 'plant' in spec:
            _plant(block, layout, spec['plant'])
    block.u8(0, revision)
    out = {} if layout is None else base(layout, block, info)
    if extends:
        extension(revision, layout, block, info, out)
    return block, {'class': name, 'length': length, 'getters': {'GetAPSCalData': out}}


def _plant(block, layout, plant):
    """The difference model of a module whose lens and focus Hall pair `plant` describes
    (focus_station.py), over the drawn bytes: the position as a polynomial of v and its straight
    line, the drifts (A1 1, alpha and A2 0), the reference readings and heights at the stops and a
    tenth of the travel inside them, the coil's field in v, the stabiliser's interaction in v (no
    cross terms, alike at both heights, and no shared b terms), the coil's model, and the
    resonance. The chip's bias and front-end registers are left 0, so that the driver keeps its
    own; byte 3 says that East is taken from West (bits 0 and 1 differ), and byte 2 holds the
    plant's "calibration_option" (0 by default; bit 6 makes the model a chip's difference set)."""
    m = focus_station.measure(plant)
    f24, f16 = focus_station.nearest_f24, focus_station.nearest_f16
    middle, tail = SHIFT[layout]
    block.u8(2, plant.get('calibration_option', 0))
    block.u8(3, 1)
    for offset in (10, 14, 16):
        block.u16(offset, 0)
    block.f16(46, f16(m['resonance_hz']))
    block.f16(48, f16(m['q']))
    for i in range(3):
        block.f24(58 + 3 * i, f24(m['APS_Delta_C'][i]))
    for i in range(2):
        block.f24(67 + 3 * i, f24(m['APS_Lin_C'][i]))
    for offset, value in ((97, m['beta_Delta']), (100, 0.0), (103, 1.0), (106, 0.0),
                          (109, m['rho_Delta']), (154, m['Bz']), (157, m['Bz']), (170, 0.0),
                          (173, 0.0)):
        block.f24(offset + middle, f24(value))
    for offset in (112, 130, 132, 134, 136):
        block.f16(offset + middle, f16(m['reference']))
    for offset, value in ((114, m['v_bottom']), (120, m['v_inner_low']),
                          (122, m['v_inner_high']), (124, m['v_top']), (138, m['dac_bottom']),
                          (140, m['dac_inner_low']), (142, m['dac_inner_high']),
                          (144, m['dac_top'])):
        block.u16(offset + middle, value)
    for offset, value in ((91, m['z_bottom']), (146, m['z_bottom']), (148, m['z_inner_low']),
                          (150, m['z_inner_high']), (152, m['z_top'])):
        block.f16(offset + middle, f16(value))
    neutral = [f24(float(m['v_bottom'])), f24(m['inter_x']), 0.0, f24(m['inter_y']), 0.0, 0.0]
    macro = [f24(float(m['v_top']))] + neutral[1:]
    starts = [COEFFICIENTS[layout]] + ([SECOND_BLOCK] if layout == 3 else [])
    for start in starts:
        for i, value in enumerate(neutral + macro):
            block.f24(start + 3 * i, value)
    coil = [(254, -m['neutral_um'] * m['ma_per_um']), (257, m['ma_per_um']), (260, 0.0),
            (263, 0.0), (266, m['ma_per_um']), (269, m['neutral_um']), (272, m['um_per_ma']),
            (275, 0.0), (278, 0.0), (281, m['um_per_ma'])]
    for offset, value in coil:
        block.f24(offset + tail, f24(value))


def _coefficients(out, block, layout, project, fields=('', '_M')):
    x = [block.get_f24(COEFFICIENTS[layout] + 3 * i) for i in range(12)]
    y = [block.get_f24(SECOND_BLOCK + 3 * i) for i in range(12)] if layout == 3 else None
    if project == 44:
        wide, tele = x, y
    else:
        wide, tele = (y, x) if layout == 3 else (None, x)
    for values, prefix in ((wide, 'ois_inter_c'), (tele, 'tele_ois_inter_c')):
        if values is None:
            continue
        for i in range(6):
            if '' in fields:
                out[f'{prefix}{i}'] = values[i]
            if '_M' in fields:
                out[f'{prefix}{i}_M'] = values[6 + i]


def _saddle(out, block, tail, project, scaled=True):
    q = block.get_f16(SADDLE + tail)
    out['afResFrequencyQSaddle'] = q
    out['afResFrequencyPhaseSaddle'] = block.get_f16(SADDLE + 2 + tail)
    out['afResSaddleScale'] = 1.0
    out['afResSaddleValid'] = 1
    window = {54: (1.05, 0.91), 63: (1.05, 0.91), 44: (0.95, 0.85)}.get(project)
    if scaled and window and single(0.75) < q < window[0]:
        out['afResSaddleScale'] = single(single(window[1]) / q)


def _visco(out, block, tail, info, special_at=None):
    out['viscoElasticLowTempValid'] = out['viscoElasticHighTempValid'] = 1
    for i, (field, _) in enumerate(VISCO):
        start = VISCO_LOW + tail + (0 if i < 4 else 18)
        out[field] = block.get_f32(start + 4 * (i % 4))
    temps = [VISCO_LOW + 16 + tail, VISCO_LOW + 34 + tail] + \
        [VISCO_LOW + 36 + tail + 2 * i for i in range(3)]
    names = ['viscoElasticLowTemp', 'viscoElasticHighTemp', 'afResFrequencyHTemp',
             'afResFrequencyQHTemp', 'afResFrequencyQSaddleHTemp']
    assert sorted(names) == sorted(name for name, _ in VISCO_F16)
    for field, offset in zip(names, temps):
        out[field] = block.get_f16(offset)
    if special_at is not None and (info['GetBuildInfoCameraProject'],
                                   info['GetBuildInfoProjectVersion'],
                                   info['GetBuildInfoIntegratorPlantCode']) == (44, 16, 11):
        out['viscoElasticLowTemp'] = out['viscoElasticHighTemp'] = block.get_f16(special_at)


def base(layout, block, info):
    project = info['GetBuildInfoCameraProject']
    version = info['GetBuildInfoProjectVersion']
    out = {'cameraVersion': version & 0xFF,
           'cameraBuild': info['GetBuildInfoCameraBuild'] & 0xFF,
           'cameraProject': project & 0xFF,
           'integratorPlantCode': info['GetBuildInfoIntegratorPlantCode'] & 0xFF,
           'cameraConfig': info['GetBuildInfoConfigNumber'] & 0xFF,
           'apsModeFlag5': 0, 'afLimitChartDistance': 0.0, 'apsExtraWordValid': 0,
           'apsExtraWord': 0, 'EFL_Temp_Delta_Offset': 0.0, 'apsProjectParam': 0.0,
           'apsCalByte3': block.bytes[3], 'apsCurrentBiasReg': block.get_be16(10),
           'afeOffsetReg': block.get_u16(14), 'afeGainReg': block.get_u16(16),
           'controllerVersion': 31, 'controllerVersionIL': 31, 'controllerVersionAbrun': 31,
           'apsModeFlag1': 0, 'apsModeFlag2': 0, 'apsExtendedValid': 1,
           'apsScaleLimitLow': single(0.8), 'apsScaleLimitHigh': single(1.2),
           'apsModeFlag3': 0, 'apsModeFlag4': 0, 'apsComCalPresent': 1}
    if project in (54, 63):
        out.update(apsModeFlag1=1, apsModeFlag2=0, apsScaleLimitHigh=single(1.25),
                   controllerVersion=15, controllerVersionIL=21, controllerVersionAbrun=20,
                   afLimitChartDistance=400.0, apsModeFlag3=1, apsModeFlag4=0, apsModeFlag5=1,
                   apsProjectParam=10.0)
        if layout == 19:
            out.update(apsGain1=2.0, apsGain2=1.0)
    elif project == 44:
        out.update(apsScaleLimitHigh=single(1.2), apsModeFlag1=1, apsScaleLimitLow=single(0.9))
        if version in (21, 16):
            out.update(controllerVersionAbrun=19, controllerVersion=15, controllerVersionIL=22)
        out.update(afLimitChartDistance=100.0, apsModeFlag3=1)
    out.update(apsReservedHalf=0, apsReservedWord=0.0, Cross_AF_emCoupling_C0=0.0,
               Cross_AF_emCoupling_C1=0.0, apsCalibrationOption=block.bytes[2])

    out['PFL_chart_distance'] = float(block.get_s16(18))
    out['singleModulePFL'] = block.get_f32(20)
    temp_a, temp_b = block.get_f16(24), block.get_f16(38)
    out['aps_EFL_Model_T'] = out['EFL_Temp_Delta'] = temp_a
    out['apsCalTempAInt'] = saturate(temp_a, 16)
    out['apsCalTempBInt'] = saturate(temp_b, 16)
    out['apsComCalFixedValue'] = saturate(single(block.get_f16(30) * 256), 32)
    for field, offset in FIXED_U16:
        out[field] = block.get_u16(offset)
    for field, offset in FIXED_F16:
        out[field] = block.get_f16(offset)
    for field, offset in FIXED_F24:
        out[field] = block.get_f24(offset)
    middle, tail = SHIFT[layout]
    for field, kind, offset in MIDDLE:
        if field.startswith('ois_inter_b') and project not in PROJECTS:
            continue
        out[field] = _read(block, kind, offset + middle)
    out['ApsInitialTemp_Delta'] = out['coil_init_temp']
    if project in PROJECTS:
        _coefficients(out, block, layout, project)
    for field, kind, offset in TAIL:
        out[field] = _read(block, kind, offset + tail)
    out['vcmSensitivity'] = out['vcmHigherPrecision']

    out['chartDistance'] = [400.0, 700.0, 1000.0, 1000.0, 2000.0]
    out['infdPeak'], out['mcupPeak'], out['thirdPeak'] = info['peaks']
    out['apsCalTempA'], out['apsCalTempB'] = temp_a, temp_b
    out['pflChartDistanceCopy'] = float(block.get_s16(18))
    out['chartDistanceSigned'] = float(block.get_s16(32))
    _saddle(out, block, tail, project)
    _visco(out, block, tail, info, 120 if layout == 19 else None)
    if layout == 19:
        out['apsExtraWordValid'] = 1
    return out


def extension(revision, layout, block, info, out):
    project = info['GetBuildInfoCameraProject']
    middle, tail = SHIFT[layout]
    if revision == 7:
        if project in PROJECTS:
            _coefficients(out, block, layout, project, fields=('',))
        if project in (54, 63):
            out['apsExtraWord'] = block.get_u16(EXTRA_WORD[2])
        for field, offset in FIXED_F16[1:]:
            out[field] = block.get_f16(offset)
        scaled = True
    else:
        out['apsExtraWord'] = block.get_u16(EXTRA_WORD[3])
        rewrite = project in PROJECTS if revision != 18 else project in (44, 54)
        if rewrite:
            _coefficients(out, block, layout, project, fields=('',))
        scaled = revision != 18 or project != 63
    _saddle(out, block, tail, project, scaled)
    _visco(out, block, tail, info, 112 if layout == 2 else 120)
    out['apsExtraWordValid'] = 1
