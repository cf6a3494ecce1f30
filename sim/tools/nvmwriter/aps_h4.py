"""The focus position sensor's calibration sub-blocks of the later modules' sectioned images (the
fourth header revision, and the twentieth common revision of the second): the base layout of the
common calibration and its second form, the layout of the WI module's first common revision, the
twentieth revision's own layout, the integrator readers built on the base layouts (common and
single calibrations alike), and the first and second single-calibration formats. For each, what
its reader writes into the focus-sensor record, under the record's own field names: the module's
identity and the project's controller choices, the driver registers, the delta and linearity
models, end stops, linear regions, the coil models, the stabiliser's interaction set by the
module's side, the resonances, the visco-elastic model and the fixed chart distances.

Each expected value is worked out from the sub-block layouts alone, written again from their
description: nothing is taken from the firmware."""

from aps_record import FIXED_LIMITS
from checks import single
from fields import Block, saturate

# Where each field lies in the three layouts (None: the layout does not write it), and its form:
# u8, u16 and be16 integers, f16, f24 and raw f32 floats, s16f a signed word as a float, f16i a
# half float truncated into a 16-bit field, x256i a half float times 256 truncated into 32 bits,
# x256 the product kept as a float, packed the three bytes of a 24-bit float unconverted.
#              field                            form      Kq9xBase WI_V0  H2V20
LAYOUT = [
    ('apsCurrentBiasReg', 'u8', 10, 10, None),
    ('afeOffsetReg', 'u8', 11, 11, None),
    ('afeGainReg', 'u8', 12, 12, None),
    ('vcmSensitivity', 'f24', 232, 226, 245),
    ('aps_EFL_Model_T', 'f16', 19, 19, 24),
    ('calTempBWhole', 'f16i', 33, 33, 38),
    ('calTempAWhole', 'f16i', 19, 19, 24),
    ('vcmHigherPrecision', 'f24', 232, 226, 245),
    ('vcmSensitivityInverse', 'f24', 217, 211, 230),
    ('apsCalibrationOption', 'u8', None, None, 2),
    ('apsCalByte3', 'u8', 3, 3, 3),
    ('afResFreq', 'f16', 41, 41, 46),
    ('afResFreqQ', 'f16', 43, 43, 48),
    ('Bottom_endStop_DAC', 'u16', 133, 127, 146),
    ('Top_endStop_DAC', 'u16', 139, 133, 152),
    ('aps_bottomEndStop_zPos', 'f16', 141, 135, 154),
    ('aps_topEndStop_zPos', 'f16', 147, 141, 160),
    ('pAps_B_zPos', 'f16', 91, 88, 99),
    ('linear_Bottom_Delta_DAC', 'u16', 135, 129, 148),
    ('linear_Top_Delta_DAC', 'u16', 137, 131, 150),
    ('APS_Delta_C0', 'f24', 53, 53, 58),
    ('APS_Delta_C1', 'f24', 56, 56, 61),
    ('APS_Delta_C2', 'f24', 59, 59, 64),
    ('APS_Delta_C3', 'f24', 62, None, None),
    ('APS_Delta_A1', 'f24', 103, 100, 111),
    ('APS_Delta_A2', 'f24', 106, 103, 114),
    ('APS_Delta_A3', 'f24', 109, None, None),
    ('alpha_Delta', 'f24', 100, 97, 108),
    ('beta_Delta', 'f24', 97, 94, 105),
    ('rho_Delta', 'f24', 112, 106, 117),
    ('ApsInitialTemp_Delta', 'f16', 115, 109, 120),
    ('coilInitTemp_Delta', 'f16', None, None, 120),
    ('APS_Lin_C0', 'f24', 53, 53, 67),
    ('APS_Lin_C1', 'f24', 56, 56, 70),
    ('Bz_emCoupling_p_Delta', 'f24', 149, 143, 162),
    ('Bz_emCoupling_n_Delta', 'f24', 152, 146, 165),
    ('emCouplingAux_p', 'u16', None, None, 168),
    ('emCouplingAux_n', 'u16', None, None, 170),
    ('aps_vcm_c0_mAum', 'f24', 205, 199, 218),
    ('aps_vcm_c1_mAum', 'f24', 208, 202, 221),
    ('aps_vcm_c2_mAum', 'f24', 211, 205, 224),
    ('aps_vcm_c3_mAum', 'f24', 214, 208, 227),
    ('aps_vcm_c0_ummA', 'f24', 220, 214, 233),
    ('aps_vcm_c1_ummA', 'f24', 223, 217, 236),
    ('aps_vcm_c2_ummA', 'f24', 226, 220, 239),
    ('aps_vcm_c3_ummA', 'f24', 229, 223, 242),
    ('deltaCode1', 'u16', 119, 113, 128),
    ('deltaCode2', 'u16', 121, 115, 130),
    ('deltaTemp1', 'f16', 127, 121, 140),
    ('deltaTemp2', 'f16', 129, 123, 142),
    ('linear_zLaser_BottomLin', 'x256i', 143, 137, 156),
    ('linear_zLaser_TopLin', 'x256i', 145, 139, 158),
    ('endstop_MI_Delta', 'u16', 117, 111, 122),
    ('endstop_APS_Delta_temp', 'f16', 125, 119, 138),
    ('deltaCode3', 'u16', 123, 117, 132),
    ('deltaTemp3', 'f16', 131, 125, 144),
    ('eflDeltaCode', 'u16', 21, 21, 26),
    ('EFL_Temp_Delta', 'f16', 19, 19, 24),
    ('PFL_Temp_Delta', 'f16', 23, 23, 28),
    ('singleModulePFL', 'f32', 15, 15, 20),
    ('PFL_chart_distance', 's16f', 13, 13, 18),
    ('pflAuxQ8', 'x256i', 25, 25, 30),
    ('calTempA', 'f16', 19, 19, 24),
    ('calTempB', 'f16', 33, 33, 38),
    ('chartDistanceA', 's16f', 13, 13, 18),
    ('chartDistanceB', 's16f', 27, 27, 32),
    ('afResFreqQSaddle', 'f16', 247, 241, 260),
    ('afResFreqQSaddleHTemp', 'f16', None, None, 302),
    ('aps_bottomFullLinearRegionZPos', 'x256', 245, 239, 258),
    ('aps_topFullLinearRegionZPos', 'x256', 243, 237, 256),
    ('aps_bottomFullLinearRegionADC', 'u16', 241, 235, 254),
    ('aps_topFullLinearRegionADC', 'u16', 239, 233, 252),
    ('aps_bottomFullLinearRegionDAC', 'u16', 237, 231, 250),
    ('aps_topFullLinearRegionDAC', 'u16', 235, 229, 248),
    ('apsExtCoefB', 'f24', 296, 290, None),
    ('apsExtCoefC', 'f24', 299, 293, None),
    ('apsExtCoefA', 'f24', 293, 287, None),
    ('apsExtCoefD', 'f24', 302, 296, None),
    ('APS_Delta_C0_f24', 'packed', 53, None, None),
    ('APS_Delta_C1_f24', 'packed', 56, None, None),
    ('APS_Delta_C2_f24', 'packed', 59, None, None),
    ('APS_Delta_C3_f24', 'packed', 62, None, None),
]
# The twentieth revision keeps the bias register high byte first, its neighbours low byte first.
H2V20_REGISTERS = [('apsCurrentBiasReg', 'be16', 10), ('afeOffsetReg', 'u16', 14),
                   ('afeGainReg', 'u16', 16)]
# The visco-elastic model and the high-temperature resonance, which the base layouts write only
# when the model's low temperature is above zero (the twentieth revision always).
VISCO_LAYOUT = [
    ('VE_LowTemp_tau1', 'f32', 249, 243, 262),
    ('VE_LowTemp_tau2', 'f32', 253, 247, 266),
    ('VE_LowTemp_rho1', 'f32', 257, 251, 270),
    ('VE_LowTemp_rho2', 'f32', 261, 255, 274),
    ('VE_resFreqHTemp', 'f16', 285, 279, None),
    ('VE_resFreqQHTemp', 'f16', 287, 281, None),
    ('VE_LowTemp', 'f16', 265, 259, 278),
    ('VE_HighTemp_tau1', 'f32', 267, 261, 280),
    ('VE_HighTemp_tau2', 'f32', 271, 265, 284),
    ('VE_HighTemp_rho1', 'f32', 275, 269, 288),
    ('VE_HighTemp_rho2', 'f32', 279, 273, 292),
    ('VE_HighTemp', 'f16', 283, 277, 296),
    ('afResFreqHTemp', 'f16', 285, 279, 298),
    ('afResFreqQHTemp', 'f16', 287, 281, 300),
]
# The reference reading of the two base layouts (the twentieth revision writes 0).
REF_CODE = {'Kq9xBase': 291, 'WI_V0': 285}
# The stabiliser interaction: the first of the six c terms, of the six c_M terms, and b1, b2.
INTERACTION_AT = {'Kq9xBase': (169, 187, 163, 166), 'WI_V0': (163, 181, 157, 160),
                  'H2V20': (182, 200, 176, 179)}
WIDE = (0x0D, 0x17, 0x19, 0x23, 0x2C, 0x31, 0x39, 0x58)
TELE = (0x0E, 0x18, 0x1A, 0x24, 0x36, 0x3C, 0x3F)
COLUMN = {'Kq9xBase': 2, 'WI_V0': 3, 'H2V20': 4}

# Reader: (layout, what it does after its layout, block length). "sag" takes vcmSagUm from the
# half float at the offset given; "aux" the second form's two auxiliary codes; "aux_twice" one
# code for both; "format1" and "format2" the single formats' own rules.
READERS = {
    'CNVMParserAPSComCal_H4_Kq9xBaseV2': ('Kq9xBase', [('sag', 313), ('aux', 315)], 319),
    'CNVMParserAPSComCal_QC_V1': ('Kq9xBase', [], 305),
    'CNVMParserAPSComCal_QC_V2': ('Kq9xBase', [('sag', 313)], 315),
    'CNVMParserAPSComCal_MO_V1': ('Kq9xBase', [('sag', 313)], 315),
    'CNVMParserAPSComCal_AR_V1': ('Kq9xBase', [('sag', 313)], 315),
    'CNVMParserAPSComCal_WI_V2': ('Kq9xBase', [('sag', 313)], 315),
    'CNVMParserAPSComCal_WI_V0': ('WI_V0', [], 299),
    'CNVMParserAPSComCal_H2V20': ('H2V20', [], 304),
    'CNVMParserAPSSingleCal_QC_V2': ('Kq9xBase', [('sag', 316)], 318),
    'CNVMParserAPSSingleCal_MO_V1': ('Kq9xBase', [('sag', 316)], 318),
    'CNVMParserAPSSingleCal_QC_V3': ('Kq9xBase', [('sag', 313), ('aux', 315), ('sag', 316),
                                                  ('aux_twice', 318)], 320),
    'CNVMParserAPSSingleCal_H4_Format1': ('Format1', [('sag', 313)], 315),
    'CNVMParserAPSSingleCal_H4_Format2': ('Format2', [('sag', 313), ('aux', 315)], 319),
}
# Record fields that the record keeps signed although the block holds them unsigned: drawn below
# 0x8000, so that both forms agree.
SIGNED_IN_RECORD = ('Bottom_endStop_DAC', 'Top_endStop_DAC', 'linear_Bottom_Delta_DAC',
                    'linear_Top_Delta_DAC', 'endstop_MI_Delta', 'aps_bottomFullLinearRegionADC',
                    'aps_topFullLinearRegionADC', 'aps_bottomFullLinearRegionDAC',
                    'aps_topFullLinearRegionDAC')


def _rows(layout):
    column = COLUMN['Kq9xBase' if layout in ('Format1', 'Format2') else layout]
    rows = [(row[0], row[1], row[column]) for row in LAYOUT if row[column] is not None]
    if layout == 'H2V20':
        rows = rows + H2V20_REGISTERS
    return rows, [(row[0], row[1], row[column]) for row in VISCO_LAYOUT
                  if row[column] is not None]


WIDTH = {'u8': 1, 'u16': 2, 'be16': 2, 'f16': 2, 'f16i': 2, 'x256i': 2, 'x256': 2, 's16f': 2,
         'f24': 3, 'packed': 3, 'f32': 4}


def _draw(block, field, form, offset, values, written):
    """Writes a plausible value at a field's place, once per place; a place that two fields of
    different widths share would make one of them garbage, which no layout here has."""
    width = WIDTH[form]
    if offset in written:
        if written[offset] != width:
            raise ValueError(f'{field} at {offset} overlaps a field of another width')
        return
    for other, other_width in written.items():
        if other < offset + width and offset < other + other_width:
            raise ValueError(f'{field} at {offset} overlaps the field at {other}')
    written[offset] = width
    if form == 'u8':
        block.u8(offset, values.integer(0, 255))
    elif form in ('u16', 'be16'):
        top = 0x7FFF if field in SIGNED_IN_RECORD else 0xFFFF
        block.u16(offset, values.integer(0, top))
    elif form == 's16f':
        block.s16(offset, values.integer(-2000, 2000))
    elif form in ('f16', 'f16i', 'x256i', 'x256'):
        block.f16(offset, values.f16(-100, 100))
    elif form in ('f24', 'packed'):
        block.f24(offset, values.fraction(-8, 8, 1 << 12))
    else:
        block.f32(offset, values.fraction(0.001, 8, 1 << 14))


def _read(block, form, offset):
    if form == 'u8':
        return block.bytes[offset]
    if form == 'u16':
        return block.get_u16(offset)
    if form == 'be16':
        return block.get_be16(offset)
    if form == 's16f':
        return float(block.get_s16(offset))
    if form == 'f16':
        return block.get_f16(offset)
    if form == 'f16i':
        return saturate(block.get_f16(offset), 16)
    if form == 'x256i':
        return saturate(single(block.get_f16(offset) * 256), 32)
    if form == 'x256':
        return single(block.get_f16(offset) * 256)
    if form == 'f24':
        return block.get_f24(offset)
    if form == 'packed':
        raw = block.bytes[offset:offset + 3]
        return raw[0] | raw[1] << 8 | raw[2] << 16
    return block.get_f32(offset)


def fill(block, layout, steps, values, spec):
    """Every byte a made-up value, then each field a plausible one in its form."""
    for offset in range(len(block.bytes)):
        block.u8(offset, values.integer(0, 255))
    rows, visco = _rows(layout)
    written = {}
    for field, form, offset in rows + visco:
        _draw(block, field, form, offset, values, written)
    lookup = layout if layout in INTERACTION_AT else 'Kq9xBase'
    c, c_m, b1, b2 = INTERACTION_AT[lookup]
    for offset in [c + 3 * i for i in range(6)] + [c_m + 3 * i for i in range(6)] + [b1, b2]:
        _draw(block, 'ois_inter', 'f24', offset, values, written)
    if layout in REF_CODE or layout in ('Format1', 'Format2'):
        _draw(block, 'apsRefCode', 'u16', REF_CODE.get(layout, REF_CODE['Kq9xBase']), values,
              written)
    for kind, offset in steps:
        if kind == 'sag':
            block.f16(offset, values.f16(-60, 60))
        else:
            block.u16(offset, values.integer(0, 0xFFFF))
            if kind == 'aux':
                block.u16(offset + 2, values.integer(0, 0xFFFF))
    if 've_low' in spec:
        ve_low = dict((row[0], row[COLUMN[lookup]]) for row in VISCO_LAYOUT)['VE_LowTemp']
        block.f16(ve_low, spec['ve_low'])
    if 'saddle_q' in spec:
        block.f16(dict((row[0], row[COLUMN[lookup]]) for row in LAYOUT)['afResFreqQSaddle'],
                  spec['saddle_q'])
    for offset, value in spec.get('bytes', {}).items():
        block.u8(int(offset), value)


def build(name, spec, values, info):
    """A sub-block for reader `name` and the record fields that it writes; `info` holds the
    image's build-information getters and the peak limits of its colour-and-focus reader."""
    layout, steps, length = READERS[name]
    block = Block(length)
    fill(block, layout, steps, values, spec)
    block.u8(0, spec.get('first', 1))
    return block, {'class': name, 'length': length,
                   'getters': {'FocusSensorRecord': record(name, block, info)}}


def record(name, block, info):
    layout, steps, _ = READERS[name]
    project = info['GetBuildInfoCameraProject'] & 0xFF
    build = info['GetBuildInfoCameraBuild'] & 0xFF
    out = {'cameraVersion': info['GetBuildInfoProjectVersion'] & 0xFF,
           'cameraBuild': build, 'cameraModule': project,
           'integratorPlantCode': info['GetBuildInfoIntegratorPlantCode'] & 0xFF,
           'cameraConfig': info['GetBuildInfoConfigNumber'] & 0xFF}
    if layout == 'H2V20':
        _h2v20_defaults(out, project)
    else:
        # The second format reads as the second form does, its own project rules in place of
        # the base layout's.
        _defaults(out, layout, block)
        if layout == 'Format2':
            _format2_defaults(out, project)
        elif layout == 'Format1':
            _format1_defaults(out)
        elif layout == 'WI_V0':
            _wi_v0_project(out, project)
        else:
            _kq9x_project(out, project, build)
    rows, visco = _rows(layout)
    for field, form, offset in rows:
        out[field] = _read(block, form, offset)
    _interaction(out, layout, block, project)
    out['infdPeak'], out['mcupPeak'], out['afPeakAux'] = info['peaks']
    out['chartDistance'] = list(FIXED_LIMITS)
    out['apsCalFlag2'] = 1
    if layout == 'H2V20':
        out['apsRefCode'] = 0
        valid = 1
        q = out['afResFreqQSaddle']
        out['apsQScale'] = 1.0
        if project == 0x3F and 0.75 < q < single(1.05):
            out['apsQScale'] = single(single(0.91) / q)
    else:
        out['apsRefCode'] = block.get_u16(REF_CODE.get(layout, REF_CODE['Kq9xBase']))
        out['apsQScale'] = 1.0
        out['apsCalFlag4'] = 1
        ve_low = {field: offset for field, _, offset in visco}['VE_LowTemp']
        valid = 1 if block.get_f16(ve_low) > 0 else 0
    out['veModelValid'] = out['veResFreqValid'] = out['veTempValid'] = valid
    if valid:
        for field, form, offset in visco:
            out[field] = _read(block, form, offset)
    for kind, offset in steps:
        if kind == 'sag':
            out['vcmSagUm'] = block.get_f16(offset)
        elif kind == 'aux':
            out['apsAuxCode1'], out['apsAuxCode2'] = block.get_u16(offset), \
                block.get_u16(offset + 2)
            out['apsAuxCodesDefault'] = 1
        elif kind == 'aux_twice':
            out['apsAuxCode1'] = out['apsAuxCode2'] = block.get_u16(offset)
    if layout == 'Format1':
        efl = saturate(single(block.get_f32(15) * 65536), 32)
        out['aps_EFL'] = out['EFL'] = efl
    return out


def _defaults(out, layout, block):
    """The defaults of every project, as the base layouts set them."""
    out.update(apsGainLow=single(0.8), apsCalFlag1=1, apsModeFlag2=0, apsGainHigh=1.25,
               EFL_Temp_Delta_Offset=0.0, apsCalFlag3=1, controllerVersionIL=31,
               apsCalByte3=block.bytes[3], apsCalFlag5=0)
    if layout != 'WI_V0':
        out.update(apsModeFlag3=1, apsModeFlag4=1, apsControllerParam4=10.0, apsCalFlag8=0)


def _kq9x_project(out, project, build):
    if project == 0x31:
        out.update(controllerVersion=25, controllerVersionInverseDamp=28,
                   apsControllerParam=120.0, apsModeFlag1=0, apsModeFlag3=0,
                   apsModeFlag4=0 if build >= 0x50 else 1, apsCalFlag7=1,
                   apsControllerParam3=single(1.6), apsLimitRatioA=single(1.6),
                   apsLimitRatioB=single(1.7), apsControllerParam2=80.0, apsCalFlag8=1,
                   apsControllerParam4=30.0)
    elif project == 0x3C:
        out.update(controllerVersion=23 if build >= 0x40 else 29,
                   controllerVersionInverseDamp=26, apsControllerParam=400.0, apsModeFlag1=1,
                   apsModeFlag3=0, apsModeFlag4=0, apsCalFlag7=1,
                   apsControllerParam3=single(2.16), apsLimitRatioA=single(2.2),
                   apsLimitRatioB=1.0, apsControllerParam2=239.0, apsCalFlag8=1,
                   apsControllerParam4=20.0)
    elif project in (0x39, 0x58):
        out.update(controllerVersion=24, controllerVersionInverseDamp=27,
                   apsControllerParam=120.0, apsModeFlag1=0, apsLimitRatioA=single(1.6),
                   apsLimitRatioB=single(1.4), apsControllerParam2=110.0, apsCalFlag8=1,
                   apsControllerParam4=10.0)
        if build >= 0x40:
            out['apsModeFlag3'] = 0
    else:
        out.update(apsCalFlag8=0, apsControllerParam4=10.0)


def _wi_v0_project(out, project):
    if project == 0x31:
        out.update(controllerVersion=25, controllerVersionInverseDamp=28,
                   apsControllerParam=120.0, apsModeFlag1=0)
    out.update(apsControllerParam2=80.0, apsCalFlag7=1, apsControllerParam3=single(1.6),
               apsCalFlag8=1, apsControllerParam4=30.0)


def _format1_defaults(out):
    out.update(controllerVersion=25, controllerVersionIL=31, controllerVersionInverseDamp=28,
               apsControllerParam=120.0, apsModeFlag1=0, apsModeFlag2=0, apsModeFlag3=1,
               apsModeFlag4=1, apsControllerParam2=80.0, apsLimitRatioA=1.5,
               apsLimitRatioB=single(1.9), apsCalFlag7=1, apsControllerParam3=single(1.6),
               apsCalFlag8=1, apsControllerParam4=30.0)


def _format2_defaults(out, project):
    out.update(controllerVersionIL=31, apsModeFlag3=1, apsModeFlag4=1, apsModeFlag2=0,
               apsCalFlag5=0, apsCalFlag8=0, apsControllerParam4=10.0)
    if project == 0x48:
        out.update(apsModeFlag1=1, apsCalFlag7=1, controllerVersion=29,
                   controllerVersionInverseDamp=26, apsControllerParam=400.0, apsCalFlag8=1,
                   apsLimitRatioA=single(2.2), apsLimitRatioB=1.0,
                   apsControllerParam3=single(2.4), apsControllerParam2=239.0,
                   apsControllerParam4=20.0)


def _h2v20_defaults(out, project):
    out.update(controllerVersion=31, controllerVersionIL=31, controllerVersionInverseDamp=31,
               apsControllerParam=0.0, apsGainLow=single(0.8), apsGainHigh=single(1.2),
               EFL_Temp_Delta_Offset=0.0, apsCalFlag1=1, apsCalFlag3=0, apsCalFlag4=0,
               apsCalFlag5=0, apsModeFlag1=0, apsModeFlag2=1, apsControllerParam4=0.0,
               apsAuxShort=0, apsAuxWord=0.0, Cross_AF_emCoupling_C0=0.0,
               Cross_AF_emCoupling_C1=0.0)
    if project == 0x3F:
        out.update(apsCalFlag3=1, apsGainHigh=1.25, controllerVersion=15, controllerVersionIL=21,
                   controllerVersionInverseDamp=20, apsControllerParam=400.0, apsCalFlag4=1,
                   apsModeFlag1=1, apsControllerParam4=10.0, apsLimitRatioA=2.0,
                   apsLimitRatioB=1.0)


def _interaction(out, layout, block, project):
    """The stabiliser's interaction set, into the wide or the tele fields by the module's side;
    the b terms are shared. The first format writes only the b terms, the twentieth revision only
    a tele set, and only for its one project."""
    lookup = layout if layout in INTERACTION_AT else 'Kq9xBase'
    c, c_m, b1, b2 = INTERACTION_AT[lookup]
    if layout == 'Format1':
        out['ois_inter_b1'], out['ois_inter_b2'] = block.get_f24(b1), block.get_f24(b2)
        return
    if layout == 'H2V20':
        side = '_Tele' if project == 0x3F else None
    else:
        side = '' if project in WIDE else '_Tele' if project in TELE else None
    if side is None:
        return
    for i in range(6):
        out[f'ois_inter_c{i}{side}'] = block.get_f24(c + 3 * i)
        out[f'ois_inter_c{i}_M{side}'] = block.get_f24(c_m + 3 * i)
    out['ois_inter_b1'], out['ois_inter_b2'] = block.get_f24(b1), block.get_f24(b2)

