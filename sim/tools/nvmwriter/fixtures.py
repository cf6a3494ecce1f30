"""The named images: the ones that the simulated boards carry, and the scenarios that tests
share."""

import math

import factory_data
import sectioned

# The rear camera's memory of the boards with a 24LS256: bank redundancy at work. The serial's
# bank 0 has two bits flipped and bank 1 is sound; the colour section's bank 0 has one bit flipped
# in its first 15 bytes, which the check byte repairs; the lens shading is sound only in bank 2.
REAR = {
    'about': 'format 2: serial from bank 1, colour repaired in bank 0, shading from bank 2',
    'format': 2,
    'size': 32768,
    'serial': {'config': 0x21, 'integrator': 3, 'lens': 5, 'ir_filter': 2, 'build': 0x40,
               'year': 2024, 'work_week': 37, 'day_of_week': 4, 'module_id': 123456,
               'serial_low_digits': [7, 30, 12], 'serial_high_digits': [1, 2, 3, 4, 5, 6]},
    'colour': {'mode_byte': 1, 'rg_a': 412, 'bg_a': 233, 'rg_d50': 301, 'bg_d50': 345,
               'led': 1280},
    'defects': {'header': 0x11, 'pixels': [[100, 200], [1024, 768], [3, 4]]},
    'banks': [{'garbage': ['shading']}, {'garbage': ['shading']}, {},
              {'garbage': ['shading']}],
    'flips': [[0, 'serial', 14, 3], [0, 'serial', 20, 6], [0, 'colour', 3, 5]],
}

# Whole images of the version-1 layout: the wide camera's project 23 with re-calibrated neutral
# positions, the tele camera's project 24 with both overrides and a shading CRC that fails, a
# module of camera build 0x40 with its fixed extrinsic block, and an image of the old format.
V1_WIDE = {'about': 'version 1, project 23, re-calibration', 'seed': 23, 'project': 23,
           'recal_flags': 0x06}
V1_TELE = {'about': 'version 1, project 24, colour and limit overrides, a bad shading CRC',
           'seed': 24, 'project': 24, 'override': 0x03, 'shading_crc_good': False,
           'recal_flags': 0x02}
V1_BUILD_40 = {'about': 'version 1, camera build 0x40: fixed extrinsic, no distortion offset',
               'seed': 40, 'project': 25, 'build': 0x40, 'omit': ['Distortion']}
V1_OLD = {'about': 'the old format: header byte 0 below 0xFE', 'flag': 0xFD}

# Whole images of the version-2 layout, read through the dual header at 1008: a tele module of
# project 24, a module of project 25, and one of camera build 0x45 whose distortion block is of
# revision 1, which this layout takes only for the builds 0x40 to 0x4F.
V2_TELE = {'about': 'version 2, project 24, camera build 0x50', 'seed': 224, 'project': 24}
V2_PROJECT_25 = {'about': 'version 2, project 25 from factory values', 'seed': 225, 'project': 25,
                 'recal_flags': 0x04}
V2_BUILD_45 = {'about': 'version 2, camera build 0x45, a first-revision distortion block',
               'seed': 245, 'project': 23, 'build': 0x45, 'distortion_revision': 1}

V2_PROJECT_26_BUILD_48 = {'about': 'version 2, project 26 build 48: no dual header, the first '
                                   'layout\'s extrinsic block', 'seed': 226, 'project': 26,
                          'build': 48}

# Whole images of the version-3 layout: the extrinsic block found again at the dual header's +12,
# and one whose +12 offset is 0, which clears the extrinsic block that version 2 had.
V3_TELE = {'about': 'version 3, project 24, lens-temperature model', 'seed': 324, 'project': 24}
V3_WIDE = {'about': 'version 3, project 23 re-calibrated', 'seed': 333, 'project': 23}
V3_EXTENDED = {'about': 'version 3, project 24 of camera build 0x42: the extended model',
               'seed': 342, 'project': 24, 'build': 0x42, 'stop_readings': 8000}
V3_NO_EXTRINSIC = {'about': 'version 3, no extrinsic offset at the dual header +12', 'seed': 323,
                   'project': 23, 'extrinsic3': None}

# Whole images of the version-4 layout: the colour and focus block of revision 3 with the
# colour re-calibration of revision 3; the one module whose colour ratios are corrected; a project
# without peak limits; and a colour block of revision 2 again, which hands every colour getter on.
V4_TELE = {'about': 'version 4, project 24, colour and focus revision 3', 'seed': 424,
           'project': 24}
V4_CORRECTED = {'about': 'version 4, project 25 version 14 build 48 plant 1: corrected colour',
                'seed': 425, 'project': 25, 'project_version': 14, 'build': 48, 'plant': 1}
V4_PLANT_2 = {'about': 'version 4, the corrected module but plant 2: factors of 1',
              'seed': 426, 'project': 25, 'project_version': 14, 'build': 48, 'plant': 2}
V4_PROJECT_27 = {'about': 'version 4, project 27: no peak limits', 'seed': 427, 'project': 27}
# The fourth layout's own stabilisation and common focus-sensor blocks: each module family's
# model, the 24/36 family's 24-bit layout and its camera builds that drop three couplings, the
# re-calibration of revisions 0x40-0x4F, the two modules whose current conversion lies at fixed
# bytes, project 26's sag from the chart fit, and a project outside the families.
V4_OIS_23 = {'about': 'version 4, project 23, stabilisation 4, re-calibration 0x46, common 6',
             'seed': 4123, 'project': 23, 'torvi4': 0x04, 'torvi_recal4': 0x46, 'common6': 6}
V4_OIS_24_F24 = {'about': 'version 4, project 24, the 24-bit stabilisation layout, common 6',
                 'seed': 4124, 'project': 24, 'torvi4': 0x84, 'common6': 6,
                 'stop_readings': 8000}
V4_OIS_24_BUILD_49 = {'about': 'version 4, project 24 of camera build 49: three couplings dropped',
                      'seed': 4149, 'project': 24, 'build': 49, 'dual_at_26': True,
                      'torvi4': 0x04, 'torvi_recal4': 0x42, 'common6': 6, 'stop_readings': 6000}
V4_OIS_25 = {'about': 'version 4, project 25 build 48: fixed current conversion, re-calibrated',
             'seed': 4125, 'project': 25, 'project_version': 14, 'build': 48, 'plant': 1,
             'dual_at_26': True, 'torvi4': 0x84, 'torvi_recal4': 0x4F, 'common6': 6,
             'fixed_vcm': True, 'stop_readings': 3000}
V4_OIS_35 = {'about': 'version 4, project 35 build 80: fudge factor 1, fixed current conversion',
             'seed': 4135, 'project': 35, 'torvi4': 0x04, 'torvi_recal4': 0x4E, 'common6': 6,
             'fixed_vcm': True, 'stop_readings': 3000}
V4_SWAP_23 = {'about': 'version 4, project 23 build 48 plant 2: the values at 280 and 295 swap',
              'seed': 4148, 'project': 23, 'build': 48, 'plant': 2, 'dual_at_26': True,
              'torvi4': 0x04, 'common6': 6, 'cal_source': 0x05}
V4_SWAP_23_BIT_7 = dict(V4_SWAP_23, about='version 4, project 23 build 48 plant 2, source bit 7: '
                        'no swap', seed=4248, cal_source=0x85)
# Plant 2 and camera build 80 keep the factory neutral positions, except for projects 35 and 36,
# whose re-calibrated ones count whatever the plant and build.
V4_OIS_36_PLANT_2 = {'about': 'version 4, project 36 plant 2 build 80: re-calibrated positions',
                     'seed': 4136, 'project': 36, 'plant': 2, 'torvi4': 0x04,
                     'torvi_recal4': 0x42, 'common6': 6}
V4_OIS_35_PLANT_2 = {'about': 'version 4, project 35 plant 2 build 80: re-calibrated positions',
                     'seed': 4235, 'project': 35, 'plant': 2, 'torvi4': 0x04,
                     'torvi_recal4': 0x46, 'common6': 6}
V4_OIS_24_PLANT_2 = {'about': 'version 4, project 24 plant 2 build 80: factory positions',
                     'seed': 4224, 'project': 24, 'plant': 2, 'torvi4': 0x04,
                     'torvi_recal4': 0x46, 'common6': 6}
V4_PROJECT_24_BUILD_48 = {'about': 'version 4, project 24 build 48: no dual header, the first '
                                   'layout\'s extrinsic block', 'seed': 4248, 'project': 24,
                          'build': 48}
V4_PROJECT_26 = {'about': 'version 4, project 26: the sag from the chart fit', 'seed': 4126,
                 'project': 26, 'common6': 6}
V4_PROJECT_26_OLDER = {'about': 'version 4, project 26 over the third layout\'s blocks',
                       'seed': 4226, 'project': 26}
V4_OIS_27 = {'about': 'version 4, project 27: the stabilisation block\'s common part only',
             'seed': 4127, 'project': 27, 'torvi4': 0x04, 'torvi_recal4': 0x50, 'common6': 6}
V4_COLOUR_2 = {'about': 'version 4, a colour block of revision 2 and re-calibration 2',
               'seed': 428, 'project': 23, 'colour3_revision': 2, 'recal3_revision': 2}

# Whole images of the version-5 layout: the colour override of project 25, one whose valid bit
# is clear, and project 24's, which the override does not serve.
V5_OVERRIDE = {'about': 'version 5, project 25, the colour override', 'seed': 525,
               'project': 25}
V5_OVERRIDE_INVALID = {'about': 'version 5, project 25, an override without its valid bit',
                       'seed': 526, 'project': 25, 'override_flags': 0x01}
V5_TELE = {'about': 'version 5, project 24: the override is not read', 'seed': 524,
           'project': 24}

# Fifth-layout images read by the version-6 parser, which finds none of its own blocks in them.
V6_OLDER_TELE = dict(V5_TELE, about='a fifth-layout image of project 24 for the version-6 parser')
V6_OLDER_OVERRIDE = dict(V5_OVERRIDE,
                         about='a fifth-layout override of project 25 for the version-6 parser')

# Images with the sixth layout's own blocks: a dual header of revision 3 that relocates the
# dual-camera, colour re-calibration, override, stabilisation re-calibration, extrinsic and
# distortion blocks, with its colour override, over a common block of revision 7 or 6; and common
# blocks of revision 7 for the projects whose rules this layout changes.
V6_DUAL3_TELE = {'about': 'version 6, project 24: revision-3 dual header, common 7', 'seed': 624,
                 'project': 24, 'torvi4': 0x04, 'common6': 7, 'dual3': True}
V6_DUAL3_36 = {'about': 'version 6, project 36: 24-bit stabilisation, override not valid',
               'seed': 636, 'project': 36, 'torvi4': 0x84, 'common6': 7, 'dual3': True,
               'override6_flags': 0x01, 'extrinsic6': None, 'stop_readings': 5000}
V6_DUAL3_COMMON6 = {'about': 'version 6, project 23: relocated blocks under a common block 6',
                    'seed': 623, 'project': 23, 'torvi4': 0x04, 'common6': 6, 'dual3': True,
                    'torvi_recal6': 0x42}
V6_DUAL3_COMMON5 = {'about': 'version 6, project 24: relocated blocks under the third layout\'s '
                             'common block', 'seed': 6245, 'project': 24, 'torvi4': 0x04,
                    'dual3': True}
V6_PROJECT_25 = {'about': 'version 6, project 25 version 14: the relocated distortion\'s EFL '
                          'coefficient', 'seed': 625, 'project': 25, 'project_version': 14,
                 'torvi4': 0x04, 'common6': 7, 'dual3': True}
V6_PROJECT_25_BUILD_49 = {'about': 'version 6, project 25 version 14 build 49: swapped '
                                   'interaction', 'seed': 649, 'project': 25,
                          'project_version': 14, 'build': 49, 'dual_at_26': True, 'torvi4': 0x04,
                          'common6': 7}
V6_PROJECT_35 = {'about': 'version 6, project 35: no registers, interaction or chart distance',
                 'seed': 635, 'project': 35, 'torvi4': 0x04, 'common6': 7, 'fixed_vcm': True}

# The small sub-blocks of a sectioned image, one reader each: a sound one, and the cases where
# readers of one sub-block part ways (the revision's top bit, the project whose shading CRC runs
# past the grid, a disabled override, CRCs that fail).
SERIAL = {'pppyww': 0x01020304, 'dssss': 0x050607, 'eeeerx': 0x08090A0B}
SECTIONS = {
    'build-info-v2': {'class': 'CNVMParserBuildInfoV2', 'seed': 530},
    'build-info-h2v1': {'class': 'CNVMParserBuildInfo_H2V1', 'seed': 531, 'project': 0x1234},
    'build-info-h2v2': {'class': 'CNVMParserBuildInfo_H2V2', 'seed': 532},
    'build-info-kq9x-project-49': {'class': 'CNVMParserBuildInfo_H4_Kq9xBase', 'seed': 533,
                                   'project': 49, 'parent': SERIAL},
    'build-info-kq9x-project-61': {'class': 'CNVMParserBuildInfo_H4_Kq9xBase', 'seed': 534,
                                   'project': 61, 'parent': SERIAL},
    'build-info-kq9x-other-serial': {'class': 'CNVMParserBuildInfo_H4_Kq9xBase', 'seed': 535,
                                     'project': 50, 'parent': SERIAL,
                                     'serial_as_parent': False},
    'dual-build-info-v1': {'class': 'CNVMParserDualBuildInfoV1', 'seed': 536},
    'multi-build-info-h2v1': {'class': 'CNVMParserMultiBuildInfo_H2V1', 'seed': 537},
    'multi-build-info-h2v2': {'class': 'CNVMParserMultiBuildInfo_H2V2', 'seed': 538},
    'multi-build-info-h2v3': {'class': 'CNVMParserMultiBuildInfo_H2V3', 'seed': 539},
    'multi-build-info-h2v4': {'class': 'CNVMParserMultiBuildInfo_H2V4', 'seed': 540},
    'colour-af-h2v1-project-44': {'class': 'CNVMParserColorAFCal_H2V1', 'seed': 520,
                                  'parent': {'project': 44}},
    'colour-af-h2v1-project-45': {'class': 'CNVMParserColorAFCal_H2V1', 'seed': 521,
                                  'parent': {'project': 45}},
    'colour-af-h2v2-project-54': {'class': 'CNVMParserColorAFCal_H2V2', 'seed': 522,
                                  'parent': {'project': 54}},
    'colour-af-v3-project-24': {'class': 'CNVMParserColorAFCalV3', 'seed': 523,
                                'parent': {'project': 24}},
    'colour-af-v3-project-26': {'class': 'CNVMParserColorAFCalV3', 'seed': 524,
                                'parent': {'project': 26}},
    'colour-af-v4-project-26-charted': {'class': 'CNVMParserColorAFCalV4', 'seed': 525,
                                        'parent': {'project': 26}, 'cal_source': 0x04},
    'colour-af-v5-project-27': {'class': 'CNVMParserColorAFCalV5', 'seed': 526,
                                'parent': {'project': 27}},
    'override-h2v1': {'class': 'CNVMParserOverrideCal_H2V1', 'seed': 501},
    'override-v2-disabled': {'class': 'CNVMParserOverrideCalV2', 'seed': 502, 'disabled': True},
    'recal-h2v1': {'class': 'CNVMParserColorReCal_H2V1', 'seed': 503},
    'recal-v3': {'class': 'CNVMParserColorReCalV3', 'seed': 504},
    'shading-h2v1-top-bit': {'class': 'CNVMParserColorShading_H2V1', 'seed': 505,
                             'revision': 31, 'top_bit': True},
    'shading-h2v2': {'class': 'CNVMParserColorShading_H2V2', 'seed': 506, 'crc_bits': 2},
    'shading-h2v2-bad-crc': {'class': 'CNVMParserColorShading_H2V2', 'seed': 507,
                             'dimensions': [9, 7], 'crc_good': False},
    'shading-h2v3-project-53': {'class': 'CNVMParserColorShading_H2V3', 'seed': 508,
                                'parent': {'project': 53, 'build': 80}},
    'shading-h2v3-project-54': {'class': 'CNVMParserColorShading_H2V3', 'seed': 509,
                                'parent': {'project': 54, 'build': 80}},
    'shading-v1-top-bit': {'class': 'CNVMParserColorShadingV1', 'seed': 510, 'revision': 31,
                           'top_bit': True},
    'shading-v2-no-crc': {'class': 'CNVMParserColorShadingV2', 'seed': 511, 'crc_bits': 0,
                          'crc_good': False},
    'fpdc-v1': {'class': 'CNVMParserFPDCV1', 'seed': 512},
    'fpdc-h3v1-bad-crc': {'class': 'CNVMParserFPDC_H3V1', 'seed': 513, 'crc_good': False},
    'tagging-h2v1': {'class': 'CNVMParserMultiDPCTagging_H2V1', 'seed': 514},
    'tagging-h2v2-empty': {'class': 'CNVMParserMultiDPCTagging_H2V2', 'seed': 515,
                           'counts': [0, 0]},
    # The stabilisation re-calibration: both values through an aligned sub-block whose second
    # sensor is reversed; neutral positions alone through a swapped one (sensor X 2.0, sensor Y
    # 3.0 give 768 and -512); a revision nibble of 0 that the module of project 44, build 80
    # explains and one that another build does not; and a sub-block that carries neither value.
    'torvi-recal-h2v4-aligned': {'class': 'CNVMParserTorviReCal_H2V4', 'seed': 516,
                                 'parent': {'project': 44, 'build': 80}},
    'torvi-recal-v4-swapped': {'class': 'CNVMParserTorviReCalV4', 'seed': 517, 'first': 0x42,
                               'neutral': [2.0, 3.0], 'angles': [90, 0, 0, -90]},
    'torvi-recal-h2v4-misnumbered': {'class': 'CNVMParserTorviReCal_H2V4', 'seed': 518,
                                     'first': 0x06, 'parent': {'project': 44, 'build': 80}},
    'torvi-recal-h2v4-unexpected': {'class': 'CNVMParserTorviReCal_H2V4', 'seed': 519,
                                    'first': 0x06, 'parent': {'project': 44, 'build': 81}},
    'torvi-recal-v4-empty': {'class': 'CNVMParserTorviReCalV4', 'seed': 520, 'first': 0x40},
}

# Whole images of the version-7 layout: board 174's wide IMX343 module (project 25, version 14,
# camera build 0x20, whose dual header the header's word at 26 names, built with the AD5816 that
# its build information names by code 5), its distortion block named by that revision-4 dual
# header, and one whose defect-correction CRC fails.
V7_WIDE = {'about': 'version 7, project 25, revision-4 dual header, defect correction, actuator 5',
           'seed': 725, 'project': 25, 'project_version': 14, 'build': 0x20, 'actuator': 5,
           'shading_lens': 'imx343'}
V7_BAD_FPDC = {'about': 'version 7, a defect-correction block whose CRC fails', 'seed': 724,
               'project': 23, 'fpdc_crc_good': False}

# The seventh layout's own colour, stabilisation and common blocks: project 25 of version 17 with
# its contact hard stops and the dynamic-distortion fit for each lens vendor (and one that has no
# reference positions, and estimates that leave nothing to divide by), project 24 whose
# stabilisation block's top bit no longer selects the 24-bit layout, project 23 whose focus
# limits get no offset, and a colour block of this layout over the third layout's common block.
V7_OWN = {'seed': 7725, 'project': 25, 'project_version': 17, 'lens': 1, 'colour6': 6,
          'torvi7': 0x07, 'common17': 17, 'stop_readings': 3000}
V7_OWN_25 = dict(V7_OWN, about='version 7, project 25 version 17, lens 1: contact stops and fit')
V7_OWN_25_LENS_2 = dict(V7_OWN, about='version 7, project 25 version 17, lens 2, re-calibrated',
                        seed=7726, lens=2, torvi7=0x87, torvi_recal4=0x42)
V7_OWN_25_RECAL = dict(V7_OWN, about='version 7, project 25: both re-calibrations of the fourth '
                       'layout, which its listing shows', seed=7740, torvi_recal4=0x46,
                       recal_revision=3)
V7_OWN_25_LENS_3 = dict(V7_OWN, about='version 7, project 25 version 17, lens 3: no fit',
                        seed=7727, lens=3)
V7_OWN_25_SAME_ZEST = dict(V7_OWN, about='version 7, project 25 version 17: equal estimates',
                           seed=7728, zest_equal=True)
# Estimates whose bytes differ but whose difference is zero, and two infinities of opposite sign:
# the fit is skipped as for equal bytes, rather than storing an infinite or undefined slope.
V7_OWN_25_SIGNED_ZEROS = dict(V7_OWN, about='version 7, project 25 version 17: estimates +0 and -0',
                              seed=7730, zest=[0.0, -0.0])
V7_OWN_25_INFINITIES = dict(V7_OWN, about='version 7, project 25 version 17: infinite estimates',
                            seed=7731, zest=[math.inf, -math.inf])
V7_OWN_25_V16 = dict(V7_OWN, about='version 7, project 25 version 16: no contact stops',
                     seed=7729, project_version=16)
V7_OWN_25_BUILD_48 = dict(V7_OWN, about='version 7, project 25 version 14 build 48: the fixed '
                          'current conversion', seed=7748, project_version=14, build=48,
                          fixed_vcm=True)
V7_OWN_24 = {'about': 'version 7, project 24: stabilisation 0x87 read in the half-float layout',
             'seed': 7724, 'project': 24, 'colour6': 6, 'torvi7': 0x87, 'common17': 17,
             'stop_readings': 6000}
V7_OWN_23 = {'about': 'version 7, project 23: colour 6, no limit offset, no peak limits',
             'seed': 7723, 'project': 23, 'colour6': 6, 'torvi7': 0x07, 'common17': 17}
V7_COLOUR_ONLY = {'about': 'version 7, project 26: colour 6 over the third layout\'s blocks',
                  'seed': 7726, 'project': 26, 'colour6': 6}

# Board 172's wide module, the IMX403's own memory in the older layout: a ZQ module of the ZQE kind
# whose stabiliser block describes the board's AD5842 on its lens: Hall sensors of 8 codes a
# micrometre along the lens's x and y about their neutral readings 12 and -9, coils along the same
# axes that move the lens 1.2 um a milliamp at 100/1024 mA a drive code, so 8.53 codes a
# micrometre, and no drive seen by the sensors.
IMX403_ZQ = {'about': 'older layout inside the IMX403: board 172\'s ZQ module and its stabiliser',
             'stabiliser': {'fudge': 1.0, 'gain': [2496, 2496], 'bias': [2665, 2665],
                            'coupling': [256, 256], 'neutral': [12 * 256, -9 * 256],
                            'hall_degrees': [0, 90], 'coil_degrees': [0, 90]}}

# Board 173's tele module, the IMX356's own memory: a sectioned image of header revision 2 for
# project 63 (a tele camera), camera build 81, whose stabilisation block in the 24-bit layout
# describes the AD5840 beside it, its Hall sensors and magnets square to the lens's axes, and whose
# colour and focus block gives its colour ratios and focus limits.
IMX356_TELE = {'about': 'header 2 inside the IMX356: board 173\'s tele module and its stabiliser',
               'header': 2, 'seed': 5731, 'name': 'BackTeleSensorNVMV2',
               'sections': {
                   'BuildInfo': {'class': 'CNVMParserBuildInfo_H2V1', 'first': 1, 'project': 63,
                                 'bytes': {6: 81}},
                   'ColorAFCal': {'class': 'CNVMParserColorAFCal_H2V1', 'first': 1},
                   # The module is board 173's tele lens: the bench's stabiliser plant
                   # (sim/devices/lens) with its chip's Hall pair and 100/1024 mA a drive code.
                   'TorviCal': {'class': 'CNVMParserTorviCal_H2V5', 'first': 0x85,
                                'angles': [0.0, 90.0, 0.0, 90.0], 'fudge': 1.0,
                                'plant': {'hall_gain': 8.0, 'hall_offset': [12.0, -9.0],
                                          'drive_per_um': 8.533203125, 'stop_um': 120,
                                          'resonance_hz': 60.0, 'resonance_q': 6.0}},
               }}

# The stabiliser plant of every bench lens (sim/devices/lens): Hall pairs of 8 codes a micrometre
# about the neutral readings 12 and -9, coils that move the lens 1.2 um a milliamp at 100/1024 mA
# a drive code, axes that ring at 60 Hz with a Q of 6 and stop at +-120 um.
LENS_STABILISER = IMX356_TELE['sections']['TorviCal']['plant']

# The focus axis of every bench lens (sim/devices/lens) with the focus Hall pair of the AD5843
# and AD5844 models: 200 um of travel from rest at the lower stop, 2.5 um a milliamp, 80 Hz with a
# Q of 2, 25 C; the chips' 0.14655593 mA a focus code; West 20 + 4 codes an um, East -20 - 3.9,
# with the stabiliser's x and the coil's field in each.
LENS_FOCUS = {'lower_um': 0.0, 'upper_um': 200.0, 'neutral_um': 0.0, 'um_per_ma': 2.5,
              'resonance_hz': 80.0, 'q': 2.0, 'reference_celsius': 25.0,
              'ma_per_code': 0.14655593,
              'west': {'offset': 20.0, 'gain': 4.0, 'from_x': 0.6, 'from_coil': 0.4},
              'east': {'offset': -20.0, 'gain': -3.9, 'from_x': 0.5, 'from_coil': 0.3}}

# The same focus axis with the Hall pair of the ROHM64305 model, unsigned codes about mid-scale of
# opposite sense (West 4096 + 8 codes an um, East 4096 - 8), which see the stabiliser and the coil
# alike, at its chip's 0.13678554 mA a code; and of the ROHM64293 model (West -800 + 8, East
# -780 + 7.8) at its 1/8.525 mA a code.
LENS_FOCUS_ROHM64305 = dict(LENS_FOCUS, ma_per_code=0.13678554,
                            west={'offset': 4096.0, 'gain': 8.0, 'from_x': 0.6, 'from_coil': 0.4},
                            east={'offset': 4096.0, 'gain': -8.0, 'from_x': 0.6, 'from_coil': 0.4})
LENS_FOCUS_ROHM64293 = dict(LENS_FOCUS, ma_per_code=1 / 8.525,
                            west={'offset': -800.0, 'gain': 8.0, 'from_x': 0.6, 'from_coil': 0.4},
                            east={'offset': -780.0, 'gain': 7.8, 'from_x': -0.6,
                                  'from_coil': 0.4})

# The AD5843's and AD5844's lens as the AD5842 drives it, at its 1/8.9 mA a focus code, the model
# marked as the chip's difference set.
LENS_FOCUS_AD5842 = dict(LENS_FOCUS, ma_per_code=1 / 8.9, calibration_option=0x40)


def focus_sectioned(about, seed, plant):
    """A module of project 44 in the sectioned layout of header revision 2 whose focus block alone
    describes the bench's lens by `plant`."""
    return {'about': about, 'header': 2, 'seed': seed, 'name': 'BackWideSensorNVMV2',
            'sections': {
                'BuildInfo': {'class': 'CNVMParserBuildInfo_H2V1', 'first': 1, 'project': 44,
                              'bytes': {6: 81}},
                'APSComCal': {'class': 'CNVMParserAPSComCal_H2V2', 'first': 2, 'plant': plant},
            }}


# A wide module of the Kq8x boards' three-axis actuator, the AD5844: a sectioned image of header
# revision 2 for the wide camera's project 44, project version 21 (which selects the project's
# position controllers), camera build 81, whose stabilisation and focus blocks describe the
# bench's lens. The project's gain of 1.4 scales the stabiliser's sensitivities as stored.
WIDE_SECTIONED = {'about': 'header 2 of project 44: a wide module, its stabiliser and focus',
                  'header': 2, 'seed': 5403, 'name': 'BackWideSensorNVMV2',
                  'sections': {
                      'BuildInfo': {'class': 'CNVMParserBuildInfo_H2V1', 'first': 1,
                                    'project': 44, 'bytes': {4: 21, 6: 81}},
                      'TorviCal': {'class': 'CNVMParserTorviCal_H2V5', 'first': 0x85,
                                   'angles': [0.0, 90.0, 0.0, 90.0], 'fudge': 1.0,
                                   'plant': LENS_STABILISER},
                      'APSComCal': {'class': 'CNVMParserAPSComCal_H2V2', 'first': 2,
                                    'plant': LENS_FOCUS},
                  }}



def focus_code_above_rest(um, plant=LENS_FOCUS):
    """The focus drive code, counted from the code of no current, that holds the lens of `plant`
    `um` above its rest."""
    return round(um / (plant['um_per_ma'] * plant['ma_per_code']))


# The wide lens of board 173's module (the stream's thin lens, sim/devices/lens/optics.h): f 4.2 mm,
# infinity sharp with the focus axis at 5 um; a scene at s mm is sharp with the axis at
# 5 um + (v - f), v = f s / (s - f). Its project's macro chart stands at 100 mm.
WIDE_LENS_FOCAL_MM = 4.2
WIDE_LENS_INFINITY_UM = 5.0
WIDE_MACRO_CHART_MM = 100.0


def wide_lens_in_focus_um(distance_mm):
    focal = WIDE_LENS_FOCAL_MM
    return WIDE_LENS_INFINITY_UM + 1000 * (focal * distance_mm / (distance_mm - focal) - focal)


# What the module's focus station measured on that lens over the bench's focus axis, as the colour
# and focus block stores it (project 44 counts its codes from the code of no current, 1024): the
# limits are the codes of the travel's two stops, the peaks those at which its infinity chart and
# its macro chart are sharp; it keeps no third chart, so the third peak is the axis's rest.
WIDE_FOCUS_LIMITS = [focus_code_above_rest(LENS_FOCUS['lower_um']),
                     focus_code_above_rest(LENS_FOCUS['upper_um'])]
WIDE_FOCUS_PEAKS = [focus_code_above_rest(WIDE_LENS_INFINITY_UM),
                    focus_code_above_rest(wide_lens_in_focus_um(WIDE_MACRO_CHART_MM)),
                    focus_code_above_rest(LENS_FOCUS['neutral_um'])]

# Board 173's wide module inside its IMX403: the wide module above, with the colour ratios, the
# distortion and the extrinsics of a module of its project beside the records of its lens, the
# focus limits and peaks that its lens and focus axis give, and the shading grid of its lens's
# fall-off as the sensor model renders it.
IMX403_WIDE = {**WIDE_SECTIONED, 'seed': 5404,
               'about': 'header 2 inside the IMX403: board 173\'s wide module, its stabiliser, '
                        'focus, shading, distortion and extrinsics',
               'sections': {
                   **WIDE_SECTIONED['sections'],
                   'ColorAFCal': {'class': 'CNVMParserColorAFCal_H2V1', 'first': 1,
                                  'af_limits': WIDE_FOCUS_LIMITS, 'af_peaks': WIDE_FOCUS_PEAKS},
                   'ColorShading': {'class': 'CNVMParserColorShading_H2V1', 'revision': 1,
                                    'lens': 'imx403-wide'},
                   'ExtCal': {'class': 'CNVMParserExtCal_H2V2', 'model': 1},
                   'DistCal': {'class': 'CNVMParserDistCal_H2V2', 'pixel': 0},
               }}

# The same module with its coils' gains measured as 0, the divisors of every drive: a record that
# the stabiliser must refuse.
IMX356_TELE_NO_COIL_GAIN = {
    **IMX356_TELE, 'about': 'board 173\'s tele module, its stabiliser\'s coil gains 0',
    'sections': {**IMX356_TELE['sections'], 'TorviCal': {
        **IMX356_TELE['sections']['TorviCal'],
        'plant': {**IMX356_TELE['sections']['TorviCal']['plant'], 'drive_per_um': 0.0}}}}


def sectioned_module(about, seed, name, project):
    """A sensor's own memory of a module without focus or stabiliser calibration: a sectioned image
    of header revision 2 for the camera project, camera build 81, with its build information and
    its colour and focus block."""
    return {'about': about, 'header': 2, 'seed': seed, 'name': name,
            'sections': {
                'BuildInfo': {'class': 'CNVMParserBuildInfo_H2V1', 'first': 1, 'project': project,
                              'bytes': {6: 81}},
                'ColorAFCal': {'class': 'CNVMParserColorAFCal_H2V1', 'first': 1},
            }}


# Board 173's super-wide module inside its IMX372, of camera project 0x28 (the super-wide camera):
# it focuses nowhere and has no stabiliser.
IMX372_SWIDE = sectioned_module('header 2 inside the IMX372: board 173\'s super-wide module', 5372,
                                'BackSWideSensorNVMV2', 0x28)

# Board 175's wide module inside its IMX503, of the wide camera's project 44: it reads as a
# focusing module, and its stabilisation block describes the AD5841 on its lens.
IMX503_WIDE = sectioned_module('header 2 inside the IMX503: board 175\'s wide module and its '
                               'stabiliser', 5503, 'BackWideSensorNVMV2', 44)
IMX503_WIDE['sections']['TorviCal'] = dict(WIDE_SECTIONED['sections']['TorviCal'])

FIXTURES = {
    **{'section-' + name: ('section', spec) for name, spec in SECTIONS.items()},
    **{'sectioned-' + name: ('sectioned', spec) for name, spec in sectioned.FIXTURES.items()},
    **{'factory-' + name: ('factory', spec) for name, spec in factory_data.FIXTURES.items()},
    'v6-older-tele': ('v6', V6_OLDER_TELE),
    'v6-dual3-tele': ('v6', V6_DUAL3_TELE),
    'v6-dual3-36': ('v6', V6_DUAL3_36),
    'v6-dual3-common6': ('v6', V6_DUAL3_COMMON6),
    'v6-dual3-common5': ('v6', V6_DUAL3_COMMON5),
    'v6-project-25': ('v6', V6_PROJECT_25),
    'v6-project-25-build-49': ('v6', V6_PROJECT_25_BUILD_49),
    'v6-project-35': ('v6', V6_PROJECT_35),
    'v6-older-override': ('v6', V6_OLDER_OVERRIDE),
    'v5-override': ('v5', V5_OVERRIDE),
    'v5-override-invalid': ('v5', V5_OVERRIDE_INVALID),
    'v5-tele': ('v5', V5_TELE),
    'v4-tele': ('v4', V4_TELE),
    'v4-corrected': ('v4', V4_CORRECTED),
    'v4-plant-2': ('v4', V4_PLANT_2),
    'v4-project-27': ('v4', V4_PROJECT_27),
    'v4-colour-2': ('v4', V4_COLOUR_2),
    'v4-ois-23': ('v4', V4_OIS_23),
    'v4-ois-24-f24': ('v4', V4_OIS_24_F24),
    'v4-ois-24-build-49': ('v4', V4_OIS_24_BUILD_49),
    'v4-ois-25': ('v4', V4_OIS_25),
    'v4-ois-35': ('v4', V4_OIS_35),
    'v4-ois-27': ('v4', V4_OIS_27),
    'v4-project-26': ('v4', V4_PROJECT_26),
    'v4-project-24-build-48': ('v4', V4_PROJECT_24_BUILD_48),
    'v4-ois-36-plant-2': ('v4', V4_OIS_36_PLANT_2),
    'v4-ois-35-plant-2': ('v4', V4_OIS_35_PLANT_2),
    'v4-ois-24-plant-2': ('v4', V4_OIS_24_PLANT_2),
    'v4-swap-23': ('v4', V4_SWAP_23),
    'v4-swap-23-bit-7': ('v4', V4_SWAP_23_BIT_7),
    'v4-project-26-older': ('v4', V4_PROJECT_26_OLDER),
    'imx343-v7': ('v7', V7_WIDE),
    'imx403-zq': ('sensor-old', IMX403_ZQ),
    'imx403-wide': ('sectioned', IMX403_WIDE),
    'imx356-tele': ('sectioned', IMX356_TELE),
    'wide-sectioned': ('sectioned', WIDE_SECTIONED),
    'rohm-sectioned': ('sectioned', focus_sectioned(
        'header 2 of project 44: a module whose focus block describes a ROHM64305 lens', 5405,
        LENS_FOCUS_ROHM64305)),
    'ad5842-sectioned': ('sectioned', focus_sectioned(
        'header 2 of project 44: a module whose focus block is an AD5842\'s difference set', 5407,
        LENS_FOCUS_AD5842)),
    'rohm64293-sectioned': ('sectioned', focus_sectioned(
        'header 2 of project 44: a module whose focus block describes a ROHM64293 lens', 5406,
        LENS_FOCUS_ROHM64293)),
    'imx356-tele-no-coil-gain': ('sectioned', IMX356_TELE_NO_COIL_GAIN),
    'imx372-swide': ('sectioned', IMX372_SWIDE),
    'imx503-wide': ('sectioned', IMX503_WIDE),
    'v7-own-25': ('v7', V7_OWN_25),
    'v7-own-25-lens-2': ('v7', V7_OWN_25_LENS_2),
    'v7-own-25-recal': ('v7', V7_OWN_25_RECAL),
    'v7-own-25-lens-3': ('v7', V7_OWN_25_LENS_3),
    'v7-own-25-same-zest': ('v7', V7_OWN_25_SAME_ZEST),
    'v7-own-25-version-16': ('v7', V7_OWN_25_V16),
    'v7-own-25-signed-zeros': ('v7', V7_OWN_25_SIGNED_ZEROS),
    'v7-own-25-infinities': ('v7', V7_OWN_25_INFINITIES),
    'v7-own-24': ('v7', V7_OWN_24),
    'v7-own-25-build-48': ('v7', V7_OWN_25_BUILD_48),
    'v7-own-23': ('v7', V7_OWN_23),
    'v7-colour-only': ('v7', V7_COLOUR_ONLY),
    'v7-bad-fpdc': ('v7', V7_BAD_FPDC),
    'v3-tele': ('v3', V3_TELE),
    'v3-no-extrinsic': ('v3', V3_NO_EXTRINSIC),
    'v3-wide': ('v3', V3_WIDE),
    'v3-tele-extended': ('v3', V3_EXTENDED),
    'v2-tele': ('v2', V2_TELE),
    'v2-build-45': ('v2', V2_BUILD_45),
    'v2-project-25': ('v2', V2_PROJECT_25),
    'v2-project-26-build-48': ('v2', V2_PROJECT_26_BUILD_48),
    'v1-wide': ('v1', V1_WIDE),
    'v1-tele': ('v1', V1_TELE),
    'v1-build-40': ('v1', V1_BUILD_40),
    'v1-old-format': ('v1', V1_OLD),
    'rear-24ls256': ('banked', REAR),
    'rear-24ls128': ('banked', dict(REAR, size=16384,
                                    serial=dict(REAR['serial'], ir_filter=4, byte4_low=1))),
    'module-sn657095': ('banked', dict(REAR, size=4096, about='format 3, four banks',
                                       format=3, serial=dict(REAR['serial'], module_id=777))),
    # Board 243's front module: an IMX248 module (configuration byte 0, which lets that sensor's
    # probe read the chip) whose serial number only its memory holds.
    'front-sn657095': ('banked', dict(REAR, size=4096, about='format 3, an IMX248 module',
                                      format=3, serial=dict(REAR['serial'], config=0x00,
                                                            module_id=24680,
                                                            serial_low_digits=[3, 21, 9],
                                                            serial_high_digits=[9, 8, 7, 6, 5,
                                                                                4]))),
    'module-ncp6904c': ('banked', dict(REAR, size=1024, about='format 2 in one 1 KiB bank',
                                       banks=[{}], flips=[[0, 'colour', 3, 5]])),
}
