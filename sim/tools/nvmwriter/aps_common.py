"""The focus position sensor's common calibration sub-block of the sectioned images of the first
header variant (revisions 6, 7, 8, 9 and 16), and what its reader writes into the focus-sensor
record: the driver chip's registers, the sensor's delta and linearity models, the end stops and
linear region, the coil's current and position models, the stabiliser's interaction coefficients,
the resonances and, in the later revisions, the saddle resonance and the visco-elastic model.

Each expected value is worked out from the sub-block layout alone, written again from its
description: nothing is taken from the firmware."""

from checks import single
from fields import Block, saturate

# Reader: (revision, length, the revisions whose steps it runs after the base one).
READERS = {
    'CNVMParserAPSComCalV6': (6, 298, []),
    'CNVMParserAPSComCalV7': (7, 310, []),
    'CNVMParserAPSComCalV8': (8, 314, [8]),
    'CNVMParserAPSComCalV9': (9, 314, [8, 9]),
    'CNVMParserAPSComCalV16': (16, 356, [8, 9, 16]),
}
# Where the whole image keeps the coil's position model of the modules that carry it there.
FIXED_VCM = (1224, 1236)
F24_FIELDS = [('APS_Delta_C0', 62), ('APS_Delta_C1', 65), ('APS_Delta_C2', 68),
              ('APS_Lin_C0', 71), ('APS_Lin_C1', 74), ('beta_Delta', 109), ('alpha_Delta', 112),
              ('APS_Delta_A1', 115), ('APS_Delta_A2', 118), ('rho_Delta', 121),
              ('Bz_emCoupling_p_Delta', 168), ('Bz_emCoupling_n_Delta', 171)] + \
             [(f'aps_vcm_c{i}_mAum', 268 + 3 * i) for i in range(4)]
U16_FIELDS = [('endstopAdcOffset', 26), ('endstop_MI_Delta', 128), ('linearRangeBottomDAC', 134),
              ('linearRangeTopDAC', 136), ('linearRangeExtraDAC', 138),
              ('Bottom_endStop_DAC', 152), ('linear_Bottom_Delta_DAC', 154),
              ('linear_Top_Delta_DAC', 156), ('Top_endStop_DAC', 158)]
F16_FIELDS = [('PFL_Temp_Delta', 28), ('afResFrequency', 50), ('afResFrequencyQ', 52),
              ('pAps_B_zPos', 103), ('coilInitialRes_Delta', 126),
              ('endstop_APS_Delta_temp', 144), ('linearRangeBottomPos', 146),
              ('linearRangeTopPos', 148), ('linearRangeExtraPos', 150),
              ('aps_bottomEndStop_zPos', 160), ('aps_topEndStop_zPos', 166)]
FULL_LINEAR = [('aps_topFullLinearRegionDAC', 298), ('aps_bottomFullLinearRegionDAC', 300),
               ('aps_topFullLinearRegionADC', 302), ('aps_bottomFullLinearRegionADC', 304)]
# The interaction coefficients: the first offset of each set of six in layout A and layout B.
INTERACTION = {'ois_inter_c{}': (196, 232), 'ois_inter_c{}_M': (214, 250),
               'tele_ois_inter_c{}': (232, 196), 'tele_ois_inter_c{}_M': (250, 214)}
VISCO = [('viscoElasticLowTempTau1', 314), ('viscoElasticLowTempTau2', 318),
         ('viscoElasticLowTempRho1', 322), ('viscoElasticLowTempRho2', 326),
         ('viscoElasticHighTempTau1', 332), ('viscoElasticHighTempTau2', 336),
         ('viscoElasticHighTempRho1', 340), ('viscoElasticHighTempRho2', 344)]
VISCO_F16 = [('viscoElasticLowTemp', 330), ('viscoElasticHighTemp', 348),
             ('afResFrequencyHTemp', 350), ('afResFrequencyQHTemp', 352),
             ('afResFrequencyQSaddleHTemp', 354)]


def fill(block, values, spec):
    block.u8(2, values.integer(0, 255))
    block.u8(3, spec.get('source_byte', values.integer(0, 255)))
    for offset in (10, 12, 14, 16, 174, 176):
        block.u16(offset, values.integer(0, 0xFFFF))
    block.s16(18, values.integer(-2000, 2000))
    block.f32(20, values.fraction(20, 40, 1 << 12))
    block.f16(24, values.f16(15, 45))
    block.f16(30, values.f16(-64, 64))
    block.s16(34, values.integer(-2000, 2000))
    block.f16(40, values.f16(15, 45))
    block.f16(124, values.f16(15, 45))
    for _, offset in F16_FIELDS:
        block.f16(offset, values.f16(-100, 100))
    block.f16(162, values.f16(-200, 200))
    block.f16(164, values.f16(-200, 200))
    for _, offset in U16_FIELDS:
        block.u16(offset, values.integer(0, 0x7FFF))
    for _, offset in F24_FIELDS:
        block.f24(offset, values.fraction(-8, 8, 1 << 12))
    for offset in range(184, 190, 3):
        block.f24(offset, values.fraction(-1, 1, 1 << 14))
    for offset in range(196, 268, 3):
        block.f24(offset, values.fraction(-1, 1, 1 << 14))
    for offset in range(280, 298, 3):
        block.f24(offset, values.fraction(0.01, 4, 1 << 12))
    length = len(block.bytes)
    if length > 298:
        for _, offset in FULL_LINEAR:
            block.u16(offset, values.integer(0, 0x7FFF))
        block.f16(306, values.f16(-200, 200))
        block.f16(308, values.f16(-200, 200))
    if length > 310:
        block.f16(310, spec.get('saddle_q', values.f16(0.5, 1.0)))
        block.f16(312, values.f16(-90, 90))
    if length > 314:
        for _, offset in VISCO:
            block.f32(offset, values.fraction(0.001, 1, 1 << 14))
        for _, offset in VISCO_F16:
            block.f16(offset, values.f16(1, 100))


def build(name, spec, values, info, image_vcm=None):
    """A sub-block for reader `name` and the fields that its reader writes into the focus-sensor
    record; `info` holds the image's build information getters and the peak limits of its
    colour-and-focus reader, `image_vcm` the five values at the whole image's fixed place."""
    revision, length, steps = READERS[name]
    block = Block(length)
    fill(block, values, spec)
    block.u8(0, revision)
    out = common(name, block, info, image_vcm)
    for step in steps:
        STEPS[step](out, block, info)
    return block, {'class': name, 'length': length, 'getters': {'GetAPSCalData': out}}


def _layout(out, block, layout, with_b=True):
    for name, starts in INTERACTION.items():
        start = starts[0 if layout == 'A' else 1]
        for i in range(6):
            out[name.format(i)] = block.get_f24(start + 3 * i)
    if with_b:
        out['ois_inter_b1'], out['ois_inter_b2'] = block.get_f24(184), block.get_f24(187)


def _temperatures(out, block):
    temp_a, temp_b = block.get_f16(24), block.get_f16(40)
    out['singleModulePFL'] = block.get_f32(20)
    out['aps_EFL_Model_T'] = out['EFL_Temp_Delta'] = out['apsCalTempA'] = temp_a
    out['apsCalTempAInt'] = saturate(temp_a, 16)
    out['apsCalTempB'] = temp_b
    out['apsCalTempBInt'] = saturate(temp_b, 16)


def common(name, block, info, image_vcm):
    """Revisions 6 and 7: the base reading."""
    v6 = name == 'CNVMParserAPSComCalV6'
    project = info['GetBuildInfoCameraProject']
    version = info['GetBuildInfoProjectVersion']
    build = info['GetBuildInfoCameraBuild']
    plant = info['GetBuildInfoIntegratorPlantCode']
    out = {'cameraVersion': version & 0xFF, 'cameraBuild': build & 0xFF,
           'cameraProject': project & 0xFF, 'integratorPlantCode': plant & 0xFF,
           'cameraConfig': info['GetBuildInfoConfigNumber'] & 0xFF,
           'apsCalByte3': block.bytes[3]}
    registers = {'apsCurrentBiasReg': block.get_be16(10), 'afeOffsetReg': block.get_u16(14),
                 'afeGainReg': block.get_u16(16)}
    if project == 26:
        registers = {'apsCurrentBiasReg': block.bytes[10], 'afeOffsetReg': block.get_u16(12),
                     'afeOffsetRegC': block.get_u16(14), 'afeGainReg': block.get_u16(16)}
    if not v6:
        out.update(apsModeFlag5=0, afLimitChartDistance=0.0, apsExtraWordValid=0,
                   apsExtraWord=0, controllerVersion=31, controllerVersionIL=31,
                   controllerVersionAbrun=31, apsScaleLimitHigh=single(1.2),
                   EFL_Temp_Delta_Offset=0.0, apsExtendedValid=1,
                   apsScaleLimitLow=single(0.8), apsComCalPresent=1)
        out.update(registers)
        _project_v7(out, project, version, build, plant, info)
    elif project in (23, 24, 25, 26, 35):
        out.update(registers)
    out.update(apsReservedHalf=0, apsReservedWord=0.0,
               apsCalibrationOption=block.bytes[2],
               Cross_AF_emCoupling_C0=0.0, Cross_AF_emCoupling_C1=0.0)
    for field, offset in F24_FIELDS:
        out[field] = block.get_f24(offset)
    out['coil_init_temp'] = out['ApsInitialTemp_Delta'] = block.get_f16(124)
    if not v6:
        out['apsComCalWord1'], out['apsComCalWord2'] = block.get_u16(174), block.get_u16(176)

    # The coil's position model and sensitivity.
    p, q = block.get_f24(280), block.get_f24(295)
    whole = (project == 25 and build == 48) or \
        (v6 and project == 35 and version == 25 and build == 80)
    if whole:
        first, last = image_vcm
        for i in range(4):
            out[f'aps_vcm_c{i}_ummA'] = first[i]
        out['vcmHigherPrecision'] = out['vcmSensitivity'] = last
        out['vcmSensitivityMaPerUm'] = p
    else:
        for i in range(4):
            out[f'aps_vcm_c{i}_ummA'] = block.get_f24(283 + 3 * i)
        if project in (23, 24) and build == 48 and plant == 2 and not block.bytes[3] & 0x80:
            out['vcmSensitivityMaPerUm'] = q
            out['vcmHigherPrecision'] = out['vcmSensitivity'] = p
        else:
            out['vcmSensitivityMaPerUm'] = p
            out['vcmHigherPrecision'] = out['vcmSensitivity'] = q

    # The interaction coefficients.
    a_projects, b_projects = ((23, 25, 35), (24, 26)) if v6 else ((23, 25, 35, 44), (24, 26, 36))
    if project in a_projects:
        _layout(out, block, 'A')
        if not v6 and (project, build, version) == (25, 49, 14):
            _layout(out, block, 'B')
    elif project in b_projects:
        _layout(out, block, 'B')

    # The end stops, temperatures, resonance, focal lengths and full linear region.
    out['PFL_chart_distance'] = float(block.get_s16(18))
    _temperatures(out, block)
    out['apsComCalFixedValue'] = saturate(single(block.get_f16(30) * 256), 32)
    for field, offset in U16_FIELDS:
        out[field] = block.get_u16(offset)
    for field, offset in F16_FIELDS:
        out[field] = block.get_f16(offset)
    out['linear_zLaser_BottomLin'] = saturate(single(block.get_f16(162) * 256), 32)
    out['linear_zLaser_TopLin'] = saturate(single(block.get_f16(164) * 256), 32)
    if not v6:
        for field, offset in FULL_LINEAR:
            out[field] = block.get_u16(offset)
        out['aps_topFullLinearRegionZPos'] = single(block.get_f16(306) * 256)
        out['aps_bottomFullLinearRegionZPos'] = single(block.get_f16(308) * 256)
        out['infdPeak'], out['mcupPeak'], out['thirdPeak'] = info['peaks']
    out['chartDistance'] = [400.0, 700.0, 1000.0, 1000.0, 2000.0]
    out['pflChartDistanceCopy'] = float(block.get_s16(18))
    out['chartDistanceSigned'] = float(block.get_s16(34))
    if v6:
        versions = {23: 8, 24: 9, 36: 9, 25: 10, 26: 11}
        if project in versions:
            out['controllerVersion'] = versions[project]
        elif project == 35 and version == 25 and build == 80:
            out['controllerVersion'] = 8
        out['afLimitChartDistance'] = {23: 100.0, 25: 100.0, 35: 100.0,
                                       24: 400.0, 26: 400.0}.get(project, 0.0)
    return out


def _project_v7(out, project, version, build, plant, info):
    if project == 23:
        out.update(controllerVersion=8, afLimitChartDistance=100.0, apsModeFlag2=1)
    elif project == 24:
        out.update(controllerVersion=9, afLimitChartDistance=400.0, apsModeFlag2=1)
    elif project == 25:
        out.update(controllerVersion=10, afLimitChartDistance=100.0)
    elif project == 26:
        out.update(controllerVersion=11, afLimitChartDistance=400.0)
    elif project in (35, 44):
        out.update(apsScaleLimitLow=single(0.8), apsModeFlag1=1, apsScaleLimitHigh=single(1.25))
        full = dict(controllerVersion=15, controllerVersionIL=16, controllerVersionAbrun=18)
        if version == 25:
            if build == 0x51:
                actuator = info['GetBuildInfoActuator']
                if actuator in (1, 2):
                    out['controllerVersion'] = 12 if actuator == 1 else 14
            elif build < 0x50 and not build & 0x0E:
                out.update(full)
        elif version == 27:
            out.update(full)
        out['afLimitChartDistance'] = 100.0
    elif project == 36:
        out.update(controllerVersion=9, controllerVersionIL=17, afLimitChartDistance=400.0,
                   apsExtendedValid=1, apsModeFlag2=1)
        if plant == 1 and build in (0x00, 0x01, 0x10, 0x11, 0x20, 0x21, 0x31):
            out['EFL_Temp_Delta_Offset'] = 2.25
    out.setdefault('apsModeFlag1', 0)
    out.setdefault('apsModeFlag2', 0)
    out.setdefault('apsModeFlag3', 0)
    out.setdefault('apsModeFlag4', 0)


def _revision8(out, block, info):
    out['Cross_AF_emCoupling_C0'] = out['Cross_AF_emCoupling_C1'] = 0.0
    q = block.get_f16(310)
    out['afResFrequencyQSaddle'] = q
    out['afResFrequencyPhaseSaddle'] = block.get_f16(312)
    out['afResSaddleScale'] = 1.0
    if info['GetBuildInfoCameraProject'] in (35, 44):
        out['afResSaddleValid'] = 1
        if single(0.75) < q < 0.95:
            out['afResSaddleScale'] = single(single(0.85) / q)


def _revision9(out, block, info):
    _temperatures(out, block)
    project = info['GetBuildInfoCameraProject']
    if project in (35, 44):
        _layout(out, block, 'A', with_b=False)
    elif project == 36:
        _layout(out, block, 'B', with_b=False)


def _revision16(out, block, info):
    out['viscoElasticLowTempValid'] = out['viscoElasticHighTempValid'] = 1
    for field, offset in VISCO:
        out[field] = block.get_f32(offset)
    for field, offset in VISCO_F16:
        out[field] = block.get_f16(offset)


STEPS = {8: _revision8, 9: _revision9, 16: _revision16}


# The fields of the record that the test reports, and what a cleared record holds in them.
INTEGER_FIELDS = (
    'cameraVersion', 'cameraBuild', 'cameraProject', 'integratorPlantCode', 'cameraConfig',
    'apsCalByte3', 'apsCalSource', 'apsCurrentBiasReg', 'afeOffsetReg', 'afeOffsetRegC',
    'afeGainReg', 'oisBiasReg', 'controllerVersion', 'controllerVersionIL',
    'controllerVersionAbrun', 'apsModeFlag1', 'apsModeFlag2', 'apsModeFlag5', 'apsComCalPresent',
    'apsModeFlag3', 'apsModeFlag4',
    'apsExtraWordValid', 'apsExtraWord', 'apsExtendedValid', 'apsReservedHalf',
    'apsCalibrationOption', 'apsComCalWord1', 'apsComCalWord2', 'apsCalTempAInt',
    'apsCalTempBInt', 'apsComCalFixedValue', 'linear_zLaser_BottomLin', 'linear_zLaser_TopLin',
    'infdPeak', 'mcupPeak', 'thirdPeak', 'afResSaddleValid', 'viscoElasticLowTempValid',
    'viscoElasticHighTempValid') + tuple(name for name, _ in U16_FIELDS + FULL_LINEAR)
FLOAT_FIELDS = (
    'afLimitChartDistance', 'apsScaleLimitHigh', 'apsScaleLimitLow', 'EFL_Temp_Delta_Offset',
    'apsReservedWord', 'Cross_AF_emCoupling_C0', 'Cross_AF_emCoupling_C1', 'coil_init_temp',
    'ApsInitialTemp_Delta', 'vcmHigherPrecision', 'vcmSensitivity', 'vcmSensitivityMaPerUm',
    'ois_inter_b1', 'ois_inter_b2', 'PFL_chart_distance', 'pflChartDistanceCopy',
    'chartDistanceSigned', 'singleModulePFL', 'aps_EFL_Model_T', 'EFL_Temp_Delta',
    'apsCalTempA', 'apsCalTempB', 'aps_topFullLinearRegionZPos',
    'aps_bottomFullLinearRegionZPos', 'afResFrequencyQSaddle', 'afResFrequencyPhaseSaddle',
    'afResSaddleScale', 'apsProjectParam', 'apsGain1', 'apsGain2') + \
    tuple(name for name, _ in F24_FIELDS + F16_FIELDS + VISCO + VISCO_F16) + \
    tuple(f'aps_vcm_c{i}_ummA' for i in range(4)) + \
    tuple(name.format(i) for name in INTERACTION for i in range(6))


def cleared():
    out = {name: 0 for name in INTEGER_FIELDS}
    out.update({name: 0.0 for name in FLOAT_FIELDS})
    out['chartDistance'] = [0.0] * 5
    return out
