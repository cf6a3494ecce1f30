"""The focus position sensor's single-module calibration sub-block in the third format layout, as
the later modules keep it, and what its reader writes into the focus-sensor record (under the
record's own field names): a shifted block whose delta model, drift codes and couplings are
rescaled by the module's factor, the stabiliser Z driver registers, and for module 0x49 the
focal length and its temperature coefficient.

Each expected value is worked out from the sub-block layout alone, written again from its
description: nothing is taken from the firmware."""

from aps_record import FIXED_LIMITS
from checks import f24_bytes, single
from fields import Block, saturate

READERS = {'CNVMParserAPSSingleCal_H4_Format3': 297}
PROJECT = 0x49
U8_FIELDS = [('apsCurrentBiasReg', 10), ('afeOffsetReg', 11), ('afeGainReg', 12),
             ('apsCalByte3', 3)]
F16_FIELDS = [('aps_EFL_Model_T', 22), ('afResFreq', 58), ('afResFreqQ', 60),
              ('aps_bottomEndStop_zPos', 158), ('aps_topEndStop_zPos', 164), ('pAps_B_zPos', 108),
              ('ApsInitialTemp_Delta', 132), ('deltaTemp1', 144), ('deltaTemp2', 146),
              ('endstop_APS_Delta_temp', 142), ('deltaTemp3', 148), ('EFL_Temp_Delta', 22),
              ('PFL_Temp_Delta', 26), ('calTempA', 22), ('calTempB', 36), ('vcmSagUm', 291),
              ('afResFreqQSaddle', 222)]
U16_FIELDS = [('Bottom_endStop_DAC', 150), ('Top_endStop_DAC', 156),
              ('linear_Bottom_Delta_DAC', 152), ('linear_Top_Delta_DAC', 154),
              ('aps_bottomFullLinearRegionDAC', 212), ('aps_topFullLinearRegionDAC', 210),
              ('apsAuxCode1', 293), ('apsAuxCode2', 295)]
# Codes that the module's factor multiplies, kept to 16 bits.
SCALED_U16 = [('deltaCode1', 136), ('deltaCode2', 138), ('endstop_MI_Delta', 134),
              ('deltaCode3', 140), ('eflDeltaCode', 24), ('aps_bottomFullLinearRegionADC', 216),
              ('aps_topFullLinearRegionADC', 214), ('apsRefCode', 266)]
F24_FIELDS = [('vcmSensitivity', 207), ('vcmHigherPrecision', 207),
              ('vcmSensitivityInverse', 192), ('APS_Delta_C0', 70), ('APS_Delta_A1', 120),
              ('APS_Delta_A2', 123), ('APS_Delta_A3', 126), ('APS_Lin_C0', 70),
              ('apsExtCoefB', 271), ('apsExtCoefC', 274), ('apsExtCoefA', 268),
              ('apsExtCoefD', 277)] + \
             [(f'aps_vcm_c{i}_mAum', 180 + 3 * i) for i in range(4)] + \
             [(f'aps_vcm_c{i}_ummA', 195 + 3 * i) for i in range(4)]
UNSIGNED_IN_RECORD = ('apsAuxCode1', 'apsAuxCode2', 'deltaCode1', 'deltaCode2', 'deltaCode3',
                      'eflDeltaCode', 'apsRefCode')
# (field, offset, the power of the factor that divides it) and the couplings it multiplies.
DIVIDED = [('APS_Delta_C1', 73, 1), ('APS_Delta_C2', 76, 2), ('APS_Delta_C3', 79, 3),
           ('APS_Lin_C1', 73, 1)]
MULTIPLIED = [('beta_Delta', 114), ('rho_Delta', 129), ('Bz_emCoupling_p_Delta', 166),
              ('Bz_emCoupling_n_Delta', 169)]
VISCO_F32 = [('VE_LowTemp_tau1', 224), ('VE_LowTemp_tau2', 228), ('VE_LowTemp_rho1', 232),
             ('VE_LowTemp_rho2', 236), ('VE_HighTemp_tau1', 242), ('VE_HighTemp_tau2', 246),
             ('VE_HighTemp_rho1', 250), ('VE_HighTemp_rho2', 254)]
VISCO_F16 = [('VE_resFreqHTemp', 260), ('VE_resFreqQHTemp', 262), ('VE_LowTemp', 240),
             ('VE_HighTemp', 258), ('afResFreqHTemp', 260), ('afResFreqQHTemp', 262)]


def fill(block, values, spec):
    for _, offset in U8_FIELDS:
        block.u8(offset, values.integer(0, 255))
    for offset in (13, 14, 15):
        block.u8(offset, values.integer(0, 255))
    block.s16(16, values.integer(-2000, 2000))
    block.s16(30, values.integer(-2000, 2000))
    block.f32(18, values.fraction(3, 6, 1 << 12))
    block.f32(32, values.fraction(3, 6, 1 << 12))
    block.f16(22, values.f16(15, 30))
    block.f16(36, values.f16(35, 50))
    block.f16(28, values.f16(-64, 64))
    for _, offset in F16_FIELDS:
        if offset not in (22, 36):
            block.f16(offset, values.f16(-100, 100))
    block.f16(160, values.f16(-200, 200))
    block.f16(162, values.f16(-200, 200))
    block.f16(218, values.f16(-200, 200))
    block.f16(220, values.f16(-200, 200))
    # The record keeps some of these codes signed: they are drawn where both forms agree, after
    # the factor too; the unsigned ones take any value, so that the product wraps.
    for field, offset in U16_FIELDS + SCALED_U16:
        signed = field not in UNSIGNED_IN_RECORD
        block.u16(offset, values.integer(0, 0x3FFF if signed else 0xFFFF))
    for _, offset in F24_FIELDS + [(n, o) for n, o, _ in DIVIDED] + MULTIPLIED:
        block.f24(offset, values.fraction(-8, 8, 1 << 12))
    for _, offset in VISCO_F32:
        block.f32(offset, values.fraction(0.001, 1, 1 << 14))
    for _, offset in VISCO_F16:
        block.f16(offset, values.f16(1, 100))
    if 've_low' in spec:
        block.f16(240, spec['ve_low'])


def build(name, spec, values, info):
    length = READERS[name]
    block = Block(length)
    fill(block, values, spec)
    block.u8(0, spec.get('first', 2))
    return block, {'class': name, 'length': length,
                   'getters': {'FocusSensorRecord': record(block, info),
                               'OisZRegisters': {'oisZValid': 0, 'oisZBias': block.bytes[13],
                                                 'oisZOffset': block.bytes[14],
                                                 'oisZGain': block.bytes[15]}}}


def _pack(value):
    raw = f24_bytes(value)
    return raw[0] | raw[1] << 8 | raw[2] << 16


def record(block, info):
    project = info['GetBuildInfoCameraProject']
    F16, F24, F32 = block.get_f16, block.get_f24, block.get_f32
    out = {'cameraVersion': info['GetBuildInfoProjectVersion'] & 0xFF,
           'cameraBuild': info['GetBuildInfoCameraBuild'] & 0xFF,
           'cameraModule': project & 0xFF,
           'integratorPlantCode': info['GetBuildInfoIntegratorPlantCode'] & 0xFF,
           'cameraConfig': info['GetBuildInfoConfigNumber'] & 0xFF,
           'apsGainHigh': 1.25, 'EFL_Temp_Delta_Offset': 0.0, 'apsGainLow': single(0.8),
           'apsCalFlag1': 1, 'apsModeFlag2': 0, 'apsModeFlag3': 1, 'apsModeFlag4': 1,
           'apsCalFlag3': 1, 'apsCalFlag5': 0, 'controllerVersionIL': 31, 'apsCalFlag8': 0,
           'apsControllerParam4': 10.0, 'apsAuxCodesDefault': 1}
    k = 1
    if project == PROJECT:
        out.update(controllerVersion=30, controllerVersionInverseDamp=27, apsModeFlag1=0,
                   apsModeFlag3=1, apsModeFlag4=0, apsControllerParam=20.0,
                   apsLimitRatioA=single(1.8), apsLimitRatioB=1.0, apsControllerParam2=80.0,
                   apsCalFlags9=[1, 1, 0, 1], apsCalFlag6=1, apsAuxCodesDefault=0)
        k = 2
    for field, offset in U8_FIELDS:
        out[field] = block.bytes[offset]
    for field, offset in F16_FIELDS:
        out[field] = F16(offset)
    for field, offset in U16_FIELDS:
        out[field] = block.get_u16(offset)
    for field, offset in SCALED_U16:
        out[field] = (block.get_u16(offset) * k) & 0xFFFF
    for field, offset in F24_FIELDS:
        out[field] = F24(offset)
    for field, offset, power in DIVIDED:
        value = F24(offset)
        for _ in range(power):
            value = single(value / k)
        out[field] = value
    for field, offset in MULTIPLIED:
        out[field] = single(F24(offset) * k)
    out['alpha_Delta'] = 0.0
    out['calTempAWhole'] = saturate(F16(22), 16)
    out['calTempBWhole'] = saturate(F16(36), 16)
    out['linear_zLaser_BottomLin'] = saturate(single(F16(160) * 256), 32)
    out['linear_zLaser_TopLin'] = saturate(single(F16(162) * 256), 32)
    out['pflAuxQ8'] = saturate(single(F16(28) * 256), 32)
    out['aps_bottomFullLinearRegionZPos'] = single(F16(220) * 256)
    out['aps_topFullLinearRegionZPos'] = single(F16(218) * 256)
    out['singleModulePFL'] = F32(18)
    out['PFL_chart_distance'] = out['chartDistanceA'] = float(block.get_s16(16))
    out['chartDistanceB'] = float(block.get_s16(30))
    for i, name in enumerate(('APS_Delta_C0_f24', 'APS_Delta_C1_f24', 'APS_Delta_C2_f24',
                              'APS_Delta_C3_f24')):
        out[name] = _pack(out[f'APS_Delta_C{i}'])
    out['infdPeak'], out['mcupPeak'], out['afPeakAux'] = info['peaks']
    out['chartDistance'] = list(FIXED_LIMITS)
    out.update(apsCalFlag2=1, apsQScale=1.0, apsCalFlag4=1)
    valid = 1 if F16(240) > 0 else 0
    out.update(veModelValid=valid, veResFreqValid=valid, veTempValid=valid)
    if valid:
        for field, offset in VISCO_F32:
            out[field] = F32(offset)
        for field, offset in VISCO_F16:
            out[field] = F16(offset)
    if project == PROJECT:
        out['aps_EFL'] = out['EFL'] = saturate(single(F32(18) * 65536), 32)
        out['EFL_Model_Temp_COE'] = single(single(single(F32(32) - F32(18)) * 1000) /
                                           single(F16(36) - F16(22)))
    return out

