"""Sectioned calibration images of the dual-camera modules and their successors: a header of
section offsets (revisions 1 to 4, at the start of the image or further in), the sub-blocks that
the header names, the revision-1 header's dual header, and the raw focus-pixel tables; and what
the whole-image reader of these images answers for them, family by family.

Which reader takes a sub-block is settled by the module (camera project and project version,
fixed for the header revisions before 4) and by the revision held in the sub-block's first byte;
the rows below are those of the readers whose sub-blocks this writer builds (small_sections.py,
extrinsic.py, distortion_h2.py, distortion_h4.py, field_curve.py, ois_z.py, torvi_h2.py and the
version-5 distortion block). A sub-block whose revision no row names is looked up and not found: the
family stays empty and answers its neutral value. The extrinsic reader's model number reaches the
distortion reader, as the whole-image reader hands it on.

Each expected value is worked out here from the layouts alone: nothing is taken from the
firmware."""

import math

import aps_common
import aps_common_h2
import aps_h4
import aps_record
import aps_single
import distortion_h2
import distortion_h4
import extrinsic
import field_curve
import ois_z
import small_sections
import torvi_h2
import torvi_h4
import whole_v3
import whole_v6
from checks import single
from fields import Block, Values, single_divide

IMAGE_BYTES = 4096

# Where each header revision keeps the u16 offset of each family, counted from the header's start.
HEADER_FIELDS = {
    1: {'BuildInfo': 6, 'ColorAFCal': 8, 'ColorShading': 12, 'DefectMap': 16,
        'FPCGainTable': 18, 'FPCXTalkMap': 20, 'TorviCal': 22, 'APSComCal': 24,
        'DualHeader': 26, 'FPDC': 28},
    2: {'BuildInfo': 6, 'ColorAFCal': 8, 'ColorShading': 10, 'TorviCal': 14, 'TorviReCal': 16,
        'ColorReCal': 18, 'MultiBuildInfo': 20, 'ExtCal': 22, 'APSComCal': 24, 'DistCal': 26,
        'FPCGainTable': 30, 'FPCXTalkMap': 32, 'MultiDPCTagging': 34, 'OverrideCal': 38},
    4: {'BuildInfo': 9, 'ColorAFCal': 11, 'ColorShading': 13, 'TorviCal': 17, 'TorviReCal': 19,
        'ColorReCal': 21, 'MultiBuildInfo': 23, 'ExtCal': 25, 'APSSingleCal': 27,
        'APSComCal': 29, 'DistCal': 31, 'MultiDPCTagging': 35, 'OisZCal': 37, 'OverrideCal': 39,
        'FPDC': 41, 'FPCGainTable': 43, 'FPCXTalkMap': 45, 'DistOverlayCal': 51,
        'FieldCurve': 53, 'ImageRotationCorrection': 57},
}
HEADER_FIELDS[3] = dict(HEADER_FIELDS[2], FPDC=44)
HEADER_BYTES = {1: 30, 2: 42, 3: 46, 4: 59}
# The revision-1 header's dual header: its own revision in byte 0, then these offsets.
DUAL_HEADER_FIELDS = {'MultiBuildInfo': 2, 'ColorReCal': 6, 'OverrideCal': 8, 'TorviReCal': 10,
                      'ExtCal': 12, 'DistCal': 14}
DUAL_HEADER_BYTES = 16
RAW_TABLES = ('DefectMap', 'FPCGainTable', 'FPCXTalkMap')

# The order in which the reader walks the families, each with the name it looks it up by.
WALK = [('BuildInfo', 'BldInfo'), ('ColorAFCal', 'ClrAFCal'), ('OverrideCal', 'OvrdCal'),
        ('ColorShading', 'ClrShade'), ('APSSingleCal', 'SingleAFCal'), ('OisZCal', 'ZulpZCal'),
        ('TorviCal', 'ZulpCal'), ('APSComCal', 'AFCal'), ('ExtCal', 'Ext'),
        ('DistCal', 'DistCal'), ('DistOverlayCal', 'DistOverlayCal'),
        ('FieldCurve', 'FieldCurve'), ('TorviReCal', 'ZulpReCal'), ('ColorReCal', 'ClrReCal'),
        ('FPDC', 'FPDCInfo'), ('MultiBuildInfo', 'MultiBld'),
        ('MultiDPCTagging', 'MultiDPCTag'),
        ('ImageRotationCorrection', 'ImageRotationCorrection')]
ANY = 0xFFFF

# Reader rows: family -> [(class, camera project, project version, section revision)].
KQ9X_BUILD_INFO = [(0x39, 32, 1), (0x39, 33, 1), (0x58, 0, 1), (0x3C, 0, 1), (0x28, 34, 1),
                   (0x3E, 32, 1), (0x3E, 33, 1), (0x3D, 35, 1), (0x31, 0, 0x12),
                   (0x31, 0, 0x13), (0x31, 0, 0x14), (0x47, 14, 2), (0x47, 12, 2),
                   (0x2E, 0, 2), (0x4B, 20, 1), (0x49, 0, 1)]
# The super-wide modules, whose distortion and overlay distortion one reader takes.
SWIDE_ROWS = [(0x3E, 32, 1), (0x3E, 33, 1), (0x28, 34, 1), (0x3D, 35, 1)]
ROWS = {
    'BuildInfo': [('CNVMParserBuildInfoV2', ANY, 1, 2), ('CNVMParserBuildInfo_H2V1', ANY, 2, 1),
                  ('CNVMParserBuildInfo_H2V2', ANY, 2, 2)] +
                 [('CNVMParserBuildInfo_H4_Kq9xBase',) + row for row in KQ9X_BUILD_INFO] +
                 [('CNVMParserBuildInfo_H2V3', ANY, 2, 3), ('CNVMParserBuildInfo_H2V3', 0x3F, 0, 3),
                  ('CNVMParserBuildInfo_WI_V21', 0x31, 0, 0x15),
                  ('CNVMParserBuildInfo_WI_V21', 0x31, 1, 0x15),
                  ('CNVMParserBuildInfo_WI_V26', 0x31, 0, 0x1A),
                  ('CNVMParserBuildInfo_PA_V1', 0x2E, 0, 1),
                  ('CNVMParserBuildInfo_H4_Format3', 0x4A, 0, 1),
                  ('CNVMParserBuildInfo_H4_Format2', 0x48, 0, 1)],
    'ColorAFCal': [('CNVMParserColorAFCalV3', ANY, 1, 3), ('CNVMParserColorAFCalV4', ANY, 1, 4),
                   ('CNVMParserColorAFCalV5', ANY, 1, 5),
                   ('CNVMParserColorAFCal_H2V1', ANY, 2, 1),
                   ('CNVMParserColorAFCal_H2V2', ANY, 2, 2)] +
                  [('CNVMParserColorAFCal_' + kind,) + row for kind, rows in (
                      ('QC_V2', [(0x39, 32, 2), (0x39, 33, 2)]), ('AR_V1', [(0x3C, 0, 1)]),
                      ('BR_V1', [(0x3E, 32, 1), (0x3E, 33, 1)]), ('MO_V1', [(0x58, 0, 1)]),
                      ('MR_V1', [(0x3D, 0, 1), (0x3D, 35, 1)]),
                      ('QC_V1', [(0x39, 32, 1), (0x39, 33, 1)]), ('WI_V2', [(0x31, 0, 2)]),
                      ('WI_V3', [(0x31, 0, 3)]), ('MB_V1', [(0x28, 34, 1)]),
                      ('PA_V1', [(0x47, 14, 1), (0x47, 12, 1), (0x2E, 0, 1)]),
                      ('H4_Format1', [(0x31, 1, 1)]),
                      ('H4_Format2', [(0x31, 1, 4), (0x4A, 0, 1), (0x48, 0, 1)]),
                      ('H4_Format3', [(0x49, 0, 1), (0x49, 0, 3), (0x4B, 20, 1)]))
                   for row in rows],
    'ColorShading': [('CNVMParserColorShadingV1', ANY, 1, 0x21),
                     ('CNVMParserColorShadingV2', ANY, 1, 0x22),
                     ('CNVMParserColorShading_H2V1', ANY, 2, 1),
                     ('CNVMParserColorShading_H2V2', ANY, 2, 2),
                     ('CNVMParserColorShading_H2V3', ANY, 2, 3)] +
                    [('CNVMParserColorShading_' + kind,) + row for kind, rows in (
                        ('QC_V1', [(0x39, 0, 1)]), ('QC_V2', [(0x39, 32, 2), (0x39, 33, 2)]),
                        ('QC_V3', [(0x39, 32, 3), (0x39, 33, 3)]), ('MO_V2', [(0x58, 0, 2)]),
                        ('MO_V3', [(0x58, 0, 3)]), ('MB_V3', [(0x28, 34, 3)]),
                        ('MR_V3', [(0x3D, 35, 3)]), ('BR_V3', [(0x3E, 32, 3), (0x3E, 33, 3)]),
                        ('17x13_Kq9xBase', [(0x31, 0, 2), (0x3C, 0, 2), (0x48, 0, 2)]),
                        ('H4_19x15_Base', [(0x31, 0, 3), (0x31, 0, 6), (0x31, 1, 6),
                                           (0x4A, 0, 3), (0x49, 0, 3), (0x4B, 20, 3),
                                           (0x31, 1, 3)]),
                        ('PA_V4', [(0x47, 14, 4), (0x2E, 0, 4)]),
                        ('PA_V5', [(0x47, 14, 5), (0x47, 12, 5), (0x2E, 0, 5)]))
                     for row in rows],
    'OverrideCal': [('CNVMParserOverrideCalV2', ANY, 1, 2),
                    ('CNVMParserOverrideCal_H2V1', ANY, 2, 1)] +
                   [('CNVMParserOverrideCal_H4_Format1', project, version, 1)
                    for project, version in ((0x4A, 0), (0x31, 1), (0x4B, 20))],
    'ColorReCal': [('CNVMParserColorReCalV3', ANY, 1, 3),
                   ('CNVMParserColorReCal_H2V1', ANY, 2, 1)] +
                  [('CNVMParserColorReCal_H4_Kq9xBase',) + row for row in (
                      (0x39, 32, 1), (0x39, 33, 1), (0x3E, 32, 1), (0x3E, 33, 1), (0x58, 0, 1),
                      (0x28, 34, 1), (0x31, 0, 1), (0x3C, 0, 1), (0x3D, 35, 1))],
    'FPDC': [('CNVMParserFPDCV1', ANY, 1, 1), ('CNVMParserFPDC_H3V1', ANY, 2, 1),
             ('CNVMParserFPDC_H3V2', ANY, 2, 2)] +
            [(f'CNVMParserFPDC_H4_Kq9xBase{suffix}', project, version, revision)
             for revision, suffix in ((1, ''), (2, 'V2'))
             for project, version in ((0x39, 32), (0x39, 33), (0x58, 0), (0x31, 0), (0x3C, 0))] +
            [('CNVMParserFPDC_H4_Format2', project, version, 2)
             for project, version in ((0x4A, 0), (0x31, 1), (0x48, 0), (0x49, 0))],
    'ImageRotationCorrection': [('CNVMParserImageRotationCorrection_H4_Format1', 0x47, 14, 1)],
    'APSComCal': [(f'CNVMParserAPSComCalV{n}', ANY, 1, n) for n in (6, 7, 8, 9, 16)] +
                 [(f'CNVMParserAPSComCal_H2V{n}', ANY, 2, n)
                  for n in (1, 2, 3, 7, 16, 17, 18, 19, 20)] +
                 [('CNVMParserAPSComCal_' + kind,) + row for kind, rows in (
                     ('QC_V2', [(0x39, 32, 2), (0x39, 33, 2)]), ('AR_V1', [(0x3C, 0, 1)]),
                     ('MO_V1', [(0x58, 0, 1)]), ('QC_V1', [(0x39, 32, 1), (0x39, 33, 1)]),
                     ('WI_V0', [(0x31, 0, 0)]), ('WI_V2', [(0x31, 0, 2)]),
                     ('H4_Kq9xBaseV2', [(0x39, 32, 3), (0x39, 33, 3), (0x3C, 0, 2),
                                        (0x58, 0, 2)]))
                  for row in rows],
    'APSSingleCal': [('CNVMParserAPSSingleCal_QC_V2', 0x39, 32, 2),
                     ('CNVMParserAPSSingleCal_QC_V2', 0x39, 33, 2),
                     ('CNVMParserAPSSingleCal_QC_V3', 0x39, 32, 3),
                     ('CNVMParserAPSSingleCal_QC_V3', 0x39, 33, 3),
                     ('CNVMParserAPSSingleCal_MO_V1', 0x58, 0, 1),
                     ('CNVMParserAPSComCal_AR_V1', 0x3C, 0, 1),
                     ('CNVMParserAPSComCal_H4_Kq9xBaseV2', 0x3C, 0, 2),
                     ('CNVMParserAPSComCal_WI_V2', 0x31, 0, 2),
                     ('CNVMParserAPSSingleCal_H4_Format1', 0x4A, 0, 2),
                     ('CNVMParserAPSSingleCal_H4_Format1', 0x31, 1, 2),
                     ('CNVMParserAPSSingleCal_H4_Format2', 0x48, 0, 2),
                     ('CNVMParserAPSSingleCal_H4_Format3', 0x49, 0, 2)],
    'TorviReCal': [('CNVMParserTorviReCalV4', ANY, 1, 4),
                   ('CNVMParserTorviReCal_H2V4', ANY, 2, 4)] +
                  [('CNVMParserTorviReCal_H4_Kq9xBase',) + row for row in (
                      (0x39, 32, 1), (0x39, 33, 1), (0x39, 32, 4), (0x39, 33, 4), (0x58, 0, 1),
                      (0x31, 0, 1), (0x3C, 0, 1), (0x3D, 35, 1), (0x4A, 0, 1), (0x31, 1, 1),
                      (0x48, 0, 1), (0x49, 0, 1), (0x4B, 20, 1))],
    'TorviCal': [(f'CNVMParserTorviCalV{n}', ANY, 1, n) for n in (4, 5, 6)] +
                [(f'CNVMParserTorviCal_H2V{n}', ANY, 2, n) for n in (5, 6, 7, 8, 9, 10, 16, 17)] +
                [('CNVMParserTorviCal_' + kind,) + row for kind, rows in (
                    ('QC_V2', [(0x39, 32, 2), (0x39, 33, 2)]),
                    ('QC_V1', [(0x39, 32, 1), (0x39, 33, 1)]), ('AR_V1', [(0x3C, 0, 1)]),
                    ('MO_V1', [(0x58, 0, 1)]), ('WI_V1', [(0x31, 0, 1)]),
                    ('H4_Format1', [(0x4A, 0, 1), (0x31, 1, 1), (0x31, 1, 2), (0x48, 0, 1)]),
                    ('H4_Format2', [(0x49, 0, 1), (0x4B, 20, 1)]))
                 for row in rows],
    'OisZCal': [('CNVMParserOisZCal_WI_V0', 0x31, 0, 0), ('CNVMParserOisZCal_WI_V2', 0x31, 0, 2),
                ('CNVMParserOisZCal_WI_V3', 0x31, 0, 3), ('CNVMParserOisZCal_H4_Format1', 0x31, 1, 4),
                ('CNVMParserOisZCal_H4_Format1', 0x31, 1, 7),
                ('CNVMParserOisZCal_H4_Format2', 0x4A, 0, 1)],
    'DistCal': [('CNVMParserDistCalV5', ANY, 1, 5)] +
               [(f'CNVMParserDistCal_H2V{n}', ANY, 2, n) for n in (1, 2, 3, 4, 6, 9, 10)] +
               [('CNVMParserDistCal_H2V11', ANY, 2, 0x0B),
                ('CNVMParserDistCal_H2V11', 0x3F, 0, 0x0B),
                ('CNVMParserDistCal_H4_Kq9xBase', 0x39, 32, 2),
                ('CNVMParserDistCal_H4_Kq9xBase', 0x39, 33, 2),
                ('CNVMParserDistCal_H4_Kq9xBase', 0x58, 0, 1),
                ('CNVMParserDistCal_MO_V2', 0x58, 0, 2)] +
               [('CNVMParserDistCal_H4_Kq9xSWideBase',) + row for row in SWIDE_ROWS] +
               [('CNVMParserDistCal_H4_Uq52Base', project, 0, 1) for project in (0x31, 0x3C)] +
               [('CNVMParserDistCal_H4_Uq52BaseV2', project, 0, revision)
                for project, revision in ((0x31, 4), (0x3C, 4), (0x31, 5))] +
               [('CNVMParserDistCal_PA_V1', project, version, 1)
                for project, version in ((0x47, 14), (0x47, 12), (0x2E, 0))],
    'DistOverlayCal': [('CNVMParserDistCal_H4_Kq9xSWideBase',) + row for row in SWIDE_ROWS],
    'FieldCurve': [(f'CNVMParserFieldCurve_H4_Kq9xBase{suffix}', project, version, revision)
                   for revision, suffix in ((1, ''), (2, 'V2'))
                   for project, version in ((0x39, 32), (0x3E, 32), (0x39, 33), (0x3E, 33),
                                            (0x58, 0), (0x3F, 0), (0x31, 0), (0x3C, 0))],
    'ExtCal': [('CNVMParserExtCalV2', ANY, 1, 2)] +
              [(f'CNVMParserExtCal_H2V{n}', ANY, 2, n) for n in range(2, 8)] +
              [('CNVMParserExtCal_H2V6', 0x3F, 0, 6)] +
              [('CNVMParserExtCal_H4_Kq9xBase',) + row for row in (
                  (0x39, 32, 1), (0x39, 33, 1), (0x58, 0, 1), (0x3E, 32, 1), (0x3E, 33, 1))] +
              [('CNVMParserExtCal_MB_V1', 0x28, 34, 1)] +
              [('CNVMParserExtCal_H4_Uq52Base',) + row for row in (
                  (0x31, 0, 1), (0x3C, 0, 1), (0x3D, 35, 1))],
    'MultiBuildInfo': [('CNVMParserDualBuildInfoV1', ANY, 1, 1)] +
                      [(f'CNVMParserMultiBuildInfo_H2V{n}', ANY, 2, n) for n in range(1, 5)] +
                      [('CNVMParserMultiBuildInfo_H4_Kq9xBase',) + row for row in (
                          (0x39, 32, 1), (0x39, 33, 1), (0x58, 0, 1), (0x3E, 32, 1),
                          (0x3E, 33, 1), (0x28, 34, 1), (0x31, 0, 1), (0x3C, 0, 1),
                          (0x3D, 35, 1), (0x3C, 0, 2), (0x3D, 35, 2))],
    'MultiDPCTagging': [('CNVMParserMultiDPCTagging_H2V1', ANY, 2, 1),
                        ('CNVMParserMultiDPCTagging_H2V2', ANY, 2, 2)] +
                       [('CNVMParserMultiDPCTagging_H4_H4Base', project, version, 1)
                        for project, version in ((0x39, 32), (0x39, 33), (0x58, 0), (0x3C, 0),
                                                 (0x28, 34), (0x3E, 32), (0x3E, 33), (0x3D, 35),
                                                 (0x31, 0), (0x47, 14), (0x47, 12), (0x2E, 0))],
}
# Modules whose images the reader corrects as it walks them: of camera build 0x50, the MO (0x58,
# with a revision-4 header), WI (0x31, whose header's project version is 0) and AR (0x3C) ones.
MO, WI, AR = 0x58, 0x31, 0x3C
CORRECTED_BUILD = 0x50
# Where the reader finds the MO module's sections (None: nowhere), whatever its header says.
MO_OFFSETS = {'DistCal': 0x08DB, 'FPCGainTable': 0x0CC0, 'FPCXTalkMap': 0x0F02, 'FPDC': 0x0A5A,
              'MultiDPCTagging': 0x0A22, 'OisZCal': None, 'OverrideCal': None}
# The WI module's stabilisation Z section: at the first offset when header byte 8 is 1 to 4.
WI_OIS_Z = (0x0AA1, 0x0AB0)
# The MO module of configuration 0x20: header bytes 32..45 stand for build-information bytes
# 17..30, and header bytes 33 and 34 are then set to 00 0A.
MO_COPY = (32, 17, 14)


def c_hex(value, width=0):
    """printf's "%#0Nx": no prefix for 0, zeros padding it to the field width."""
    text = f'{value:#x}' if value else '0'
    return text.rjust(width, '0' if width else ' ')


def version_char(version):
    if 10 <= version <= 35:
        return chr(version + 0x37)
    if 1 <= version <= 3:
        return chr(version + 0x30)
    return '-'


def section_revision(family, first, header):
    """The revision that a family's first byte gives to the lookup."""
    if family == 'OverrideCal':
        return first >> 2
    if family == 'ColorShading':
        return first >> 2 if header == 1 else (first >> 2) & 0x1F
    if family == 'TorviCal':
        return first & 0x7F
    if family == 'TorviReCal':
        return first >> 4
    return first


def reader_of(family, project, version, revision):
    for name, row_project, row_version, row_revision in reversed(ROWS.get(family, [])):
        if (row_project, row_version, row_revision) == (project, version, revision):
            return name
    return None


def neutral():
    """What every family answers with no reader: the outputs stay as the caller cleared them."""
    getters = {name: 0 for name in (
        'GetBuildInfoCameraProject', 'GetBuildInfoProjectVersion',
        'GetBuildInfoIntegratorPlantCode', 'GetBuildInfoCameraBuild', 'GetBuildInfoConfigNumber',
        'GetBuildInfoIRCF', 'GetBuildInfoSubstrate', 'GetBuildInfoSensor', 'GetBuildInfoActuator',
        'GetBuildInfoLens', 'GetBuildInfoDriver', 'GetBuildInfoFlex', 'GetBuildInfoStiffener',
        'GetBuildInfoPPPYWW', 'GetBuildInfoDSSSS', 'GetBuildInfoEEEERX',
        'GetBuildInfoTorviSensor', 'GetBuildInfoAPS', 'GetMultiBuildInfoConfigNumber',
        'GetD50HermitDefectCount', 'GetDarkHermitDefectCount', 'GetFocusPixelXtalkAddress')}
    getters.update({
        'GetABSColorCal': {'result': 1, 'values': [0, 0, 0, 0]},
        'GetAFLimits': {'result': 1, 'values': [0, 0]},
        'GetAFPeakLimits': {'result': 1, 'values': [0, 0, 0]},
        'GetDualColorReCalData': {'result': 1, 'mode': 0, 'D50_R_G': 0, 'D50_B_G': 0,
                                  'A_R_G': 0, 'A_B_G': 0, 'D50_AE_ratio': 0.0,
                                  'A_AE_ratio': 0.0},
        'GetLSC': {'result': 0, 'table': '00' * 884},
        'GetLSCRevision': {'result': 1, 'revision': 0xEE},
        'GetColorCalOverride': {'result': 0},
        'GetD50HermitDefecList': '00' * 19, 'GetDarkHermitDefecList': '00' * 19,
        'GetFPDCCoeffs': {'result': 0, 'revision': 0, 'valid': 0, 'words': [0] * 25},
        'GetFocusPixelGainMap': -1, 'GetFocusPixelXtalk': -1,
        'GetDistortionCalData': {'result': 1}, 'GetDistortionOverlayCalData': {'result': 1},
        'IsValidDistortionOverlayCalData': 0, 'GetExtBaseCalData': {'result': 1},
        'GetImageRotationCorrection': {'result': 1},
        # The focus-sensor record's field curvature, of a cleared record: without a reader only
        # its valid byte is written, 0.
        'FieldCurve': field_curve.empty(),
        'OisZCal': ois_z.flat(ois_z.empty()),
        'GetOISCalData': dict(torvi_h2.cleared(), result=0, apsXResFreq=0.0,
                              apsXResQFactor=0.0, apsYResFreq=0.0, apsYResQFactor=0.0,
                              oisProjectFlag=1),
    })
    return getters


def answers(family, made):
    """The whole-image reader's accessors of one family, from its reader's own record."""
    own = made['getters']
    if family == 'BuildInfo':
        return {key: value for key, value in own.items() if key != 'Valid'}
    if family == 'ColorAFCal':
        return {key: own[key] for key in ('GetABSColorCal', 'GetAFLimits', 'GetAFPeakLimits')}
    if family == 'ColorShading':
        return {'GetLSC': own['GetLSC'],
                'GetLSCRevision': {'result': 0, 'revision': own['GetLSCRevision']}}
    if family == 'FPDC':
        # The host's record holds 25 words; a reader of the copied form fills fourteen.
        coefficients = dict(own['GetCoeffs'])
        coefficients['words'] = coefficients['words'] + [0] * (25 - len(coefficients['words']))
        return {'GetFPDCCoeffs': coefficients}
    if family == 'DistCal':
        return {'GetDistortionCalData': dict(own['ParseDistCalData'], result=0)}
    if family == 'DistOverlayCal':
        return {'GetDistortionOverlayCalData': dict(own['ParseDistCalData'], result=0),
                'IsValidDistortionOverlayCalData': 1}
    if family == 'ImageRotationCorrection':
        return {'GetImageRotationCorrection': own['GetImageRotationCorrection']}
    if family == 'FieldCurve':
        return {'FieldCurve': own['GetFieldCurveData']}
    if family == 'ExtCal':
        return {'GetExtBaseCalData': dict(own['ParseExtBaseCalData'], result=0)}
    if family in ('TorviCal', 'TorviReCal', 'APSComCal', 'APSSingleCal'):
        # Their records are the stabilisation and focus-sensor ones, which the whole-image
        # reader assembles.
        return {}
    if family == 'MultiBuildInfo':
        return {'GetMultiBuildInfoConfigNumber': own['GetMultiBuildInfoConfigNumber']}
    return dict(own)


def build(spec):
    """A sectioned image; returns (its bytes, expected record).

    spec keys (all optional): "header" (the header's revision, 1 to 4, or any other value for an
    image that the reader refuses; 2), "at" (where the header starts, 0), "size" (4096), "flag"
    (image byte 0, 0xFE, with byte 1 0, ahead of a header at 0 only), "project" and "version"
    (the module's key in a revision-4 header), "dual_revision" (byte 0 of the revision-1 header's
    dual header: given, the header names one), "sections": {family: a small_sections spec, its
    "class" naming the reader; or {"first": b} for a block whose first byte b gives a revision
    that no reader of the family takes for the module}},
    "raw": [the raw tables to lay down: "DefectMap", "FPCGainTable", "FPCXTalkMap"],
    "header_bytes": {offset in the header: value}, "fixed": {family: [offset, first byte]} for the
    blocks where a module's correction sends the reader, "name" (the reader's, "IMX403NVMV2"),
    "aps_sources" (the record also holds the focus-sensor record for every source that a caller
    may ask for, with the lines each call prints; false), "seed"; or "whole" (see over_whole).
    For an image that a reader takes after its own (a factory-data entry): "owner" (the build
    information that the reader holds, as the parent's keys) and "owner_model" (the model number
    of its extrinsic sub-block); "keep_made": the record also holds what was made of each
    sub-block."""
    if 'whole' in spec:
        return over_whole(spec)
    header = spec.get('header', 2)
    at = spec.get('at', 0)
    size = spec.get('size', IMAGE_BYTES)
    fields = HEADER_FIELDS.get(header, HEADER_FIELDS[4])
    header_bytes = HEADER_BYTES.get(header, HEADER_BYTES[4])
    image = Block(size)
    if at == 0:
        image.u8(0, spec.get('flag', 0xFE))
    image.u8(at + 2, header & 0xFF)
    if header == 4:
        project, version = spec.get('project', 0x39), spec.get('version', 32)
        image.u16(at + 4, project)
        image.u8(at + 6, version)
    else:
        project, version = ANY, 1 if header == 1 else 2
    parsed = header in HEADER_FIELDS
    blocks = {'Header': [at, header_bytes]}
    cursor = at + 64
    seed = spec.get('seed', 1)

    def place(name, raw):
        nonlocal cursor
        if cursor + len(raw) > size:
            raise ValueError(f'{name} does not fit an image of {size} bytes')
        fixed = blocks.get('FixedVCM')
        if fixed and cursor < fixed[0] + fixed[1] and fixed[0] < cursor + len(raw):
            raise ValueError(f'{name} would overlap the fixed coil model')
        image.put(cursor, raw)
        blocks[name] = [cursor, len(raw)]
        first = cursor
        # Blocks stand at odd addresses too: the reader takes every field byte by byte.
        cursor += len(raw) + 1
        return first

    sections = spec.get('sections', {})
    offsets = {}
    dual_at = None
    if header == 1 and 'dual_revision' in spec:
        dual = Block(DUAL_HEADER_BYTES)
        dual.u8(0, spec['dual_revision'])
        dual_at = place('DualHeader', dual.bytes)
        image.u16(at + fields['DualHeader'], dual_at)
    for raw_name in spec.get('raw', []):
        if raw_name not in fields:
            raise ValueError(f'a revision-{header} header names no {raw_name}')
        table = bytes((seed * 37 + 11 * i) & 0xFF for i in range(48))
        offsets[raw_name] = place(raw_name, table)
        image.u16(at + fields[raw_name], offsets[raw_name])

    # The build information first: the other readers ask the whole-image reader for it.
    made = {}
    order = ['BuildInfo'] + [family for family, _ in WALK if family != 'BuildInfo']
    if all('class' in sections.get(family, {}) for family in ('TorviCal', 'TorviReCal')):
        # The stabilisation reader is handed the re-calibration's fudge factor: that one first.
        order.remove('TorviReCal')
        order.insert(1, 'TorviReCal')
    parent = {'project': 0, 'version': 0, 'build': 0, 'lens': 0, 'pppyww': 0, 'dssss': 0,
              'eeeerx': 0}
    # A further image parsed into an existing reader: its readers ask the owner's build
    # information until the image's own replaces it.
    parent.update(spec.get('owner', {}))
    for family in order:
        if family not in sections:
            continue
        section = dict(sections[family])
        if 'class' in section:
            section.setdefault('seed', seed + len(made) + 1)
            if family == 'BuildInfo':
                # The module's own serial, which no parent gives it.
                section.setdefault('serial_as_parent', False)
            section['parent'] = dict(parent)
            if section['class'] == 'CNVMParserDistCalV5':
                raw, record = distortion_v5(section)
            elif section['class'] in aps_common.READERS or \
                    section['class'] in aps_common_h2.READERS or \
                    section['class'] in aps_h4.READERS or \
                    section['class'] in aps_single.READERS:
                info = dict(made['BuildInfo']['getters'] if made.get('BuildInfo') else neutral())
                colour = made.get('ColorAFCal')
                info['peaks'] = colour['getters']['GetAFPeakLimits']['values'] if colour \
                    else [0, 0, 0]
                if section['class'] in aps_h4.READERS:
                    block, record = aps_h4.build(section['class'], section,
                                                 Values(section['seed']), info)
                elif section['class'] in aps_single.READERS:
                    block, record = aps_single.build(section['class'], section,
                                                     Values(section['seed']), info)
                elif section['class'] in aps_common_h2.READERS:
                    block, record = aps_common_h2.build(section['class'], section,
                                                        Values(section['seed']), info)
                else:
                    image_vcm = None
                    if section.get('image_vcm'):
                        image_vcm = whole_image_vcm(image, blocks, Values(section['seed'] + 1))
                    block, record = aps_common.build(section['class'], section,
                                                     Values(section['seed']), info, image_vcm)
                raw = bytes(block.bytes)
            elif section['class'] in torvi_h2.READERS or section['class'] in torvi_h4.READERS:
                info = made['BuildInfo']['getters'] if made.get('BuildInfo') else neutral()
                if made.get('TorviReCal'):
                    section['recal_fudge'] = made['TorviReCal']['getters']['GetFudgeFactor']
                family_module = torvi_h2 if section['class'] in torvi_h2.READERS else torvi_h4
                block, record = family_module.build(section['class'], section,
                                                    Values(section['seed']), info)
                raw = bytes(block.bytes)
            elif section['class'] in distortion_h4.READERS:
                model = made['ExtCal']['getters']['GetModelNumber'] if made.get('ExtCal') else \
                    spec.get('owner_model', 0)
                block, distortion, focus = distortion_h4.build(
                    section['class'], section, Values(section['seed']), parent, model,
                    spec.get('board', 0))
                raw, record = bytes(block.bytes), {
                    'class': section['class'], 'length': len(block.bytes),
                    'getters': {'ParseDistCalData': distortion}, 'focus': focus,
                    'listing': distortion_h4.listing(section['class'], block, distortion,
                                                     model)}
            elif section['class'] in distortion_h2.READERS:
                # The whole-image reader hands the extrinsic sub-block's model number on.
                model = made['ExtCal']['getters']['GetModelNumber'] if made.get('ExtCal') else \
                    spec.get('owner_model', 0)
                block, distortion, focus = distortion_h2.build(
                    section['class'], section, Values(section['seed']), parent, model)
                raw, record = bytes(block.bytes), {
                    'class': section['class'], 'length': len(block.bytes),
                    'getters': {'ParseDistCalData': distortion}, 'focus': focus}
            else:
                raw, record = small_sections.build(section)
        else:
            raw, record = bytes([section['first']]) + bytes(range(1, 64)), None
        if family in fields:
            table_at = at + fields[family]
        elif dual_at is not None and family in DUAL_HEADER_FIELDS:
            table_at = dual_at + DUAL_HEADER_FIELDS[family]
        else:
            raise ValueError(f'a revision-{header} header names no {family}')
        offsets[family] = place(family, raw)
        image.u16(table_at, offsets[family])
        made[family] = record
        if family == 'BuildInfo' and record is not None and \
                ('owner' not in spec or record['getters'].get('Valid', 1)):
            # A further image's build information that its owner refuses leaves the owner's.
            getters = record['getters']
            parent = {'project': getters['GetBuildInfoCameraProject'],
                      'version': getters['GetBuildInfoProjectVersion'],
                      'build': getters['GetBuildInfoCameraBuild'],
                      'lens': getters['GetBuildInfoLens'],
                      'pppyww': getters['GetBuildInfoPPPYWW'],
                      'dssss': getters['GetBuildInfoDSSSS'],
                      'eeeerx': getters['GetBuildInfoEEEERX']}
    for offset, value in spec.get('header_bytes', {}).items():
        image.u8(at + int(offset), value)
    # Blocks where a module's correction sends the reader, whatever the header says.
    for family, (offset, first, *length) in spec.get('fixed', {}).items():
        raw = bytes([first]) + bytes(range(1, length[0] if length else 48))
        if any(offset < start + length and start < offset + len(raw)
               for start, length in blocks.values()):
            raise ValueError(f'the fixed {family} block at {offset:#x} overlaps another')
        image.put(offset, raw)
        blocks['Fixed' + family] = [offset, len(raw)]
    used, firsts, logged = corrections(image, spec, header, at, version, parent, made, offsets,
                                       parsed)
    record = expect(image, header, at, project, version, used, made, blocks, parsed, firsts,
                    logged, spec.get('aps_sources', False), spec.get('name', 'IMX403NVMV2'))
    if spec.get('keep_made'):
        # For the factory-data writer, which merges a further image's readers into its owner's.
        record['made'] = made
    return bytes(image.bytes), record


def corrections(image, spec, header, at, version, parent, made, offsets, parsed):
    """The offsets that the reader uses, the first bytes that it corrects before its lookups, and
    the lines it writes for its corrections, in the order that it walks the image."""
    used = dict(offsets)
    firsts = {}
    logged = []
    if not parsed:
        return used, firsts, logged
    name = spec.get('name', 'IMX403NVMV2')
    project, camera_build = parent['project'], parent['build']
    build_info = made.get('BuildInfo')
    config = build_info['getters']['GetBuildInfoConfigNumber'] if build_info else 0
    c5 = camera_build == CORRECTED_BUILD
    wi = c5 and project == WI and version == 0
    if c5 and project == MO and header == 4:
        logged.append(f'{name}: ParseData: hack for C5.0 MO module bad header addr')
        if config == 0x20 and build_info is not None:
            logged.append(f'{name}: ParseData: hack for C5020 MO module buildInfo override')
            start, length = offsets['BuildInfo'], build_info['length']
            patched = Block(length)
            patched.put(0, image.bytes[start:start + length])
            source, target, count = MO_COPY
            patched.put(target, image.bytes[at + source:at + source + count])
            layout = small_sections.BUILD_INFO[build_info['class']]
            build_info['getters'] = small_sections.build_info_getters(layout, patched, parent)
        for family, offset in MO_OFFSETS.items():
            if offset is None:
                used.pop(family, None)
            else:
                used[family] = offset
    elif wi:
        logged.append(f'{name}: ParseData: hack for C5.0 WI module bad header addr')
        used['OisZCal'] = WI_OIS_Z[0] if 1 <= image.bytes[at + 8] <= 4 else WI_OIS_Z[1]
    elif c5 and project == AR:
        logged.append(f'{name}: ParseData: hack for C5.0 AR module bad header addr')
        used.pop('OverrideCal', None)
    if wi and 'ColorShading' in used:
        firsts['ColorShading'] = 0x8B
        logged.append('ColourShading rev on WI C5p0 modules were corrected in the FW')
    if wi and 'OisZCal' in used and image.bytes[used['OisZCal']] != 2:
        logged.append(f'{name}: ParseData: hack for C5.0 WI module OISZ cal revision from '
                      f'{c_hex(image.bytes[used["OisZCal"]], 2)} to 0x02')
        firsts['OisZCal'] = 2
    if c5 and project in (MO, WI, AR) and 'TorviReCal' in used:
        firsts['TorviReCal'] = 0x13
        logged.append('TorviReCal rev on MO, WI and AR C5p0 modules were corrected in the FW')
    return used, firsts, logged


def whole_image_vcm(image, blocks, values):
    """The coil's position model and sensitivity that some modules keep at fixed bytes of the
    whole image, outside every sub-block."""
    start, end = aps_common.FIXED_VCM
    length = end + 3 - start
    if any(start < first + size and first < start + length for first, size in blocks.values()):
        raise ValueError('the fixed coil model overlaps a block')
    model = [values.fraction(-4, 4, 1 << 12) for _ in range(4)]
    for i, value in enumerate(model):
        image.f24(start + 3 * i, value)
    sensitivity = values.fraction(0.01, 4, 1 << 12)
    image.f24(end, sensitivity)
    blocks['FixedVCM'] = [start, length]
    return model, sensitivity


def distortion_v5(spec):
    """The version-5 distortion sub-block (442 bytes: the lens model, four charts and the
    lens-temperature model), as a third-layout image carries it; the record its reader fills into a
    cleared one. The calibration posture is no part of this sub-block and stays 0."""
    raw, _ = whole_v3.build({'seed': spec.get('seed', 1)})
    start, length = whole_v3.PLACES['Distortion5']
    block = Block(length)
    block.put(0, raw[start:start + length])
    record = whole_v3.distortion5(block, block, Block(16))
    record['calibrationPosture'] = 0
    return bytes(block.bytes), {'class': spec['class'], 'length': length,
                                'getters': {'ParseDistCalData': record}}


def over_whole(spec):
    """A sixth-layout whole image that is also a sectioned one of header revision 1: its header
    words are the same offsets, and a sensor that holds both readers asks each for its own part.
    Its defect-correction block (the header's word at 28) holds fourteen coefficients under their
    CRC, which only the sectioned reader takes.

    spec keys: "whole" (the whole image's spec, its "revision" forced to 1), "fpdc_crc_good"
    (true), "seed". The record is the whole image's, with "sectioned" holding what the
    sectioned reader answers for the coefficients."""
    whole = dict(spec['whole'], revision=1)
    raw, record = whole_v6.build(whole)
    image = Block(len(raw))
    image.put(0, raw)
    fpdc, made = small_sections.build({'class': 'CNVMParserFPDCV1', 'first': 1,
                                       'seed': spec.get('seed', 1),
                                       'crc_good': spec.get('fpdc_crc_good', True)})
    image.put(image.get_u16(HEADER_FIELDS[1]['FPDC']), fpdc)
    record['sectioned'] = {'getters': {'GetFPDCCoeffs': made['getters']['GetCoeffs']}}
    return bytes(image.bytes), record


def expect(image, header, at, project, version, offsets, made, blocks, parsed, firsts, logged,
           sources=False, name='IMX403NVMV2'):
    getters = neutral()
    lookups = []
    classes = {}
    if not parsed:
        return {'header': header, 'getters': getters, 'lookups': lookups, 'classes': classes,
                'refused': True, 'blocks': blocks, 'logged': logged}
    for family, tag in WALK:
        if family not in offsets:
            continue
        first = firsts.get(family, image.bytes[offsets[family]])
        revision = section_revision(family, first, header)
        lookups.append(f'{tag} module {c_hex(project)}:{version_char(version)} '
                       f'rev {c_hex(revision, 2)}')
        reader = reader_of(family, project, version, revision)
        if reader is None:
            continue
        classes[family] = reader
        if family == 'OisZCal':
            # Read from the image where the reader finds it, a corrected first byte and all.
            start = offsets[family]
            view = Block(len(image.bytes) - start)
            view.put(0, image.bytes[start:])
            getters['OisZCal'] = ois_z.flat(ois_z.decode(ois_z.READERS[reader], view))
            continue
        record = made.get(family)
        if record is None or offsets[family] != record_at(blocks, family) or \
                record['class'] != reader:
            raise ValueError(f'the {family} sub-block is read by {reader}, not by its own class')
        classes[family] = reader
        record = dict(record, getters=dict(record['getters']))
        if family == 'ColorShading' and family in firsts:
            # The corrected byte keeps the checksum flag of the original one.
            if image.bytes[offsets[family]] & 0x03 == 0:
                raise ValueError('a corrected shading block must carry its checksum flag')
            record['getters']['GetLSCRevision'] = (first >> 2) & 0x1F
        getters.update(answers(family, record))
    # The stabilisation record from a cleared one: without a stabilisation reader only the
    # colour-and-focus reader's resonances and the project's flag are written.
    ois = dict(getters['GetOISCalData'],
               oisProjectFlag=0 if getters['GetBuildInfoCameraProject'] == 0x49 else 1)
    tolerance = []
    if 'TorviCal' in classes:
        torvi = dict(made['TorviCal']['getters']['GetOISCalData'])
        tolerance += [f'getters.GetOISCalData.{name}' for name in torvi.pop('tolerance')]
        if 'StabilisationExtra' in torvi:
            # The later readers' further fields, which the earlier ones leave as they were.
            getters['StabilisationExtra'] = dict(torvi_h4_cleared_extra(),
                                                 **torvi.pop('StabilisationExtra'))
        ois.update(torvi)
        if 'TorviReCal' in classes:
            start = offsets['TorviReCal']
            recal = bytes([firsts.get('TorviReCal', image.bytes[start])]) + \
                image.bytes[start + 1:start + 8]
            ois.update(recalibrated_neutral(recal, made['TorviCal']['alignment']))
    if 'ColorAFCal' in classes:
        ois.update(made['ColorAFCal']['getters']['GetOISCalFromColorAFCal'])
    getters['GetOISCalData'] = ois
    chosen = bool({'APSComCal', 'APSSingleCal'} & set(classes))
    if 'ExtCal' in classes:
        # The extrinsic reader adds its thermal data only beside a focus calibration that was
        # chosen; of the header-1 one, the chart distances too.
        extrinsic_focus = dict(made['ExtCal']['getters']['FocusSensor'])
        charts = extrinsic_focus.pop('chartDistance', None)
        if not chosen:
            extrinsic_focus = {key: 0.0 for key in EXTRINSIC_FOCUS}
            charts = charts and [0.0] * len(charts)
        if set(extrinsic_focus) != set(EXTRINSIC_FOCUS):
            raise ValueError('the focus-sensor record is not worked out for this extrinsic '
                             'reader and module')
        getters['ExtrinsicFocus'] = extrinsic_focus
        if charts is not None:
            getters['ExtrinsicCharts'] = charts
    # What the debug entry lists of the distortion and extrinsic readers of revision-4 images.
    if classes.get('DistCal') in distortion_h4.READERS:
        getters['DistortionListing'] = made['DistCal']['listing']
    if classes.get('ExtCal') in extrinsic.H4_READERS:
        getters['ExtrinsicListing'] = made['ExtCal']['getters']['Listing']
    # The distortion readers' part of a focus-sensor record that no focus calibration fills.
    main = made['DistCal'].get('focus') if 'DistCal' in classes else None
    overlay = made['DistOverlayCal']['focus'] if 'DistOverlayCal' in classes else None
    if (main is not None or overlay is not None) and not chosen and \
            classes.get('DistCal') != 'CNVMParserDistCalV5':
        getters['DistortionFocus'] = distortion_h4.focus_fields(main, overlay)
        if main is not None and main.get('computed'):
            tolerance.append('getters.DistortionFocus.apsOpticalOffset')
        if main is not None and 'extras_h2' in main:
            getters['DistortionFocusH2'] = dict(
                {'distCalAuxWord': 0, 'distCalAuxValue': 0.0, 'distCalAuxDouble': [0.0, 0.0]},
                **main['extras_h2'])
    focus_sensor(getters, made, classes, sources, name)
    # The colour-and-focus readers ask their parent for an override before giving their own ratios.
    override = getters['GetColorCalOverride']
    if 'ColorAFCal' in classes and override['result'] & 1:
        getters['GetABSColorCal'] = {'result': 0, 'values': list(override['values'])}
    step = 0 if header == 1 else 2
    for name, accessor in (('FPCGainTable', 'GetFocusPixelGainMap'),
                           ('FPCXTalkMap', 'GetFocusPixelXtalk')):
        if name in offsets:
            getters[accessor] = offsets[name] + step
    if header == 1:
        getters['GetFocusPixelXtalkAddress'] = image.get_u16(at + HEADER_FIELDS[1]['FPCXTalkMap'])
    # A converted rotation goes through sines, cosines and arc tangents, which the host's maths
    # library and the target's may round apart.
    extrinsic_record = getters['GetExtBaseCalData']
    if extrinsic_record['result'] == 0 and made['ExtCal']['getters']['GetModelNumber'] in (1, 2):
        tolerance += [f'getters.GetExtBaseCalData.{axis}[{pair}]'
                     for axis in ('rotX', 'rotY', 'rotZ') for pair in range(3)]
    return {'header': header, 'getters': getters, 'lookups': lookups, 'classes': classes,
            'refused': False, 'blocks': blocks, 'logged': logged, 'tolerance': tolerance}


def recalibrated_neutral(block, alignment):
    """The neutral Hall positions that a re-calibration sub-block puts into the stabilisation
    record, in the stabilisation sub-block's drive-axis order and with its polarities; none when
    bit 1 of its first byte is clear."""
    if not block[0] & 0x02:
        return {}
    swapped, signs = alignment
    view = Block(8)
    view.put(0, block[:8])
    pair = [math.trunc(single(view.get_f16(offset) * 256)) for offset in (4, 6)]
    if swapped:
        pair.reverse()
    return {'neutralHallPositionX': pair[0] * signs[0], 'neutralHallPositionY': pair[1] * signs[1]}


# The fields of the focus-sensor record that every extrinsic reader here writes.
EXTRINSIC_FOCUS = ('aps_EFL_Model_T', 'EFL_Temp_Delta', 'EFL_Model_Temp_COE')


SINGLE, BRACKET = 1, 2
APS_FAMILY = {SINGLE: 'APSSingleCal', BRACKET: 'APSComCal'}
APS_LOADING = {'APSSingleCal': 'Loading single cal\n', 'APSComCal': 'Loading bracket cal\n'}
# What a focus-sensor record that no distortion, overlay or field-curvature reader fills prints.
APS_NOT_UPDATED = 'Some APS data not updated due to {} calibration data not available.\n'


def torvi_h4_cleared_extra():
    return {'oisModeFlag': 0, 'neutralHallPositionCopy': [0, 0], 'contactLimits': [0.0] * 8,
            'zulpControlParam': 0.0}


def torvi_registers(torvi):
    """The driver registers that a stabilisation reader adds to the focus-sensor record."""
    if 'ApsRegisters' in torvi:
        return torvi['ApsRegisters']
    return {'oisBiasReg': torvi['oisBiasReg']}


def wanted_source(project, build, config):
    """The calibration that the automatic source asks for, by the module."""
    if project == 0x31:
        return BRACKET if build > 0x3F or (build == 0x30 and config in (1, 2)) else SINGLE
    if project in (0x39, 0x48, 0x49, 0x4A):
        return SINGLE
    if project == 0x3C:
        return BRACKET if build > 0x3F else SINGLE
    return BRACKET


def focus_sensor_call(source, getters, made, classes, name):
    """What the whole-image reader makes of a cleared focus-sensor record when asked for the
    calibration `source` (0 automatic, 1 single, 2 bracket), and the lines it prints: the family
    that filled it, or None."""
    record = aps_record.cleared()
    text = ''
    if source > 2:
        text = f'{name}: GetAPSCalData: Unhandled source: {source}\n'
        return dict(record, result=1, apsCalSource=0), text.split('\n')[:-1], None
    wanted = source or wanted_source(getters['GetBuildInfoCameraProject'],
                                     getters['GetBuildInfoCameraBuild'],
                                     getters['GetBuildInfoConfigNumber'])
    family = APS_FAMILY[wanted]
    if family not in classes and source == 0 and APS_FAMILY[3 - wanted] in classes:
        family = APS_FAMILY[3 - wanted]
        text += f'{name}: GetAPSCalData: Missing desired APS cal; loaded another instead'
    chosen = family if family in classes else None
    result = 1
    if chosen:
        own = made[chosen]['getters']
        if 'FocusSensorRecord' not in own:
            raise ValueError(f'{classes[chosen]} is reported under the older names only')
        record.update(own['FocusSensorRecord'])
        result = 0
        text += f'{name}: GetAPSCalData: {APS_LOADING[chosen]}'
    if 'TorviCal' in classes:
        record.update(torvi_registers(made['TorviCal']['getters']))
    for family, what in (('DistCal', 'distortion'), ('DistOverlayCal', 'distortion OL')):
        if family in classes:
            raise ValueError(f'the focus-sensor record is not worked out beside {family}')
        text += APS_NOT_UPDATED.format(what)
    if chosen:
        if 'ColorAFCal' in classes:
            colour_lens_sag(record, classes['ColorAFCal'], made['ColorAFCal'])
        if 'ExtCal' in classes:
            raise ValueError('the focus-sensor record is not worked out beside ExtCal')
    record['apsCalSource'] = wanted
    if 'FieldCurve' not in classes:
        text += APS_NOT_UPDATED.format('Field Curvature')
    return dict(record, result=result), text.split('\n')[:-1], chosen


# The later colour-and-focus readers that also give the lens sag of their own sub-block.
COLOUR_SAG_READERS = ('CNVMParserColorAFCal_QC_V1', 'CNVMParserColorAFCal_PA_V1')


def colour_lens_sag(record, reader, colour):
    """What a later colour-and-focus reader adds to a focus-sensor record beside a chosen focus
    calibration: the stereo sag from the line through the record's four chart points, less the
    lens position, twice; its peak limits again; and for two readers their own sag."""
    if small_sections.COLOUR_AF[reader][0] not in ('H4', 'H4F'):
        raise ValueError(f'the focus-sensor record is not worked out beside {reader}')
    # No distortion reader filled the charts: every code and value is 0, and the fit divides
    # zero by zero.
    codes, estimates = [0.0] * 4, [0.0] * 4
    sx = sy = sxx = sxy = 0.0
    for x, y in zip(codes, estimates):
        sx, sy = single(sx + x), single(sy + y)
        sxx, sxy = single(sxx + single(x * x)), single(sxy + single(x * y))
    intercept = single_divide(single(single(sxx * sy) - single(sx * sxy)),
                              single(single(4 * sxx) - single(sx * sx)))
    record['vcmSagUmStereo'] = single(2 * (intercept - record['pAps_B_zPos']))
    peaks = colour['getters']['GetAFPeakLimits']['values']
    record['infdPeak'], record['mcupPeak'], record['afPeakAux'] = peaks
    if reader in COLOUR_SAG_READERS:
        record['vcmSagUm'] = colour['getters']['GetAPSCalFromColorAFCal']['vcmSagUm']


def focus_sensor(getters, made, classes, sources, name):
    """The focus-sensor record that the whole-image reader fills from a cleared one, for the
    automatic source and, with `sources`, for each source a caller may ask for."""
    families = {'APSComCal', 'APSSingleCal'} & set(classes)
    if not families and not sources:
        return
    older = [family for family in families
             if 'GetAPSCalData' in made[family]['getters']]
    if older:
        # Beside an extrinsic reader only its own part of the record is worked out.
        if 'ExtCal' not in classes:
            getters['GetAPSCalData'] = focus_sensor_common(made, classes)
        return
    record, _, chosen = focus_sensor_call(0, getters, made, classes, name)
    getters['FocusSensorRecord'] = record
    if chosen and 'OisZRegisters' in made[chosen]['getters']:
        if 'OisZCal' in classes:
            raise ValueError('the stabiliser Z registers are worked out without a Z reader')
        getters['OisZCal'] = dict(getters['OisZCal'], **made[chosen]['getters']['OisZRegisters'])
    if sources:
        getters['FocusSensorSources'] = {}
        for source in range(4):
            record, lines, _ = focus_sensor_call(source, getters, made, classes, name)
            getters['FocusSensorSources'][str(source)] = dict(record, lines=lines)


def focus_sensor_common(made, classes):
    """The focus-sensor record from a cleared one, of an image whose modules take the bracket
    calibration and have it: the common calibration's fields, the stabilisation reader's bias
    register, and the source chosen."""
    others = {'DistCal', 'DistOverlayCal', 'ColorAFCal', 'APSSingleCal'} & set(classes)
    project = made['BuildInfo']['getters']['GetBuildInfoCameraProject'] if made.get('BuildInfo') \
        else 0
    if project in (0x31, 0x39, 0x3C, 0x48, 0x49, 0x4A):
        raise ValueError(f'project {project:#x} may want the single calibration')
    if others:
        raise ValueError(f'the focus-sensor record is not worked out beside {sorted(others)}')
    record = dict(aps_common.cleared(), result=0)
    record.update(made['APSComCal']['getters']['GetAPSCalData'])
    if 'TorviCal' in classes:
        record.update(torvi_registers(made['TorviCal']['getters']))
    record['apsCalSource'] = 2
    return record


def record_at(blocks, family):
    return blocks[family][0] if family in blocks else None


def _info(cls, first, **keys):
    return dict({'class': cls, 'first': first}, **keys)


def _h4(about, project, version, seed, build_bytes, first=1, build_project=None, sources=False,
        **sections):
    """A revision-4 image of one module: its build information in the base layout, with the
    bytes given, and the sub-blocks given."""
    spec = {'about': about, 'header': 4, 'project': project, 'version': version, 'seed': seed,
            'sections': dict(BuildInfo=_info('CNVMParserBuildInfo_H4_Kq9xBase', first,
                                             project=build_project or project,
                                             bytes=build_bytes), **sections)}
    if sources:
        spec['aps_sources'] = True
    return spec


def _module(about, header, seed, build_info, aps_sources=False, **sections):
    """An image of one module's build information and the sub-blocks given."""
    spec = {'about': about, 'header': header, 'seed': seed,
            'sections': dict(BuildInfo=build_info, **sections)}
    if aps_sources:
        spec['aps_sources'] = True
    return spec


# Named images. Each block that no reader takes holds a revision that no row of its family's
# table names for the module, so that its lookup is seen and found empty.
FIXTURES = {
    'header-1-dual': {
        'about': 'header 1 with its dual header: the layout-1 readers by any module',
        'header': 1, 'dual_revision': 1, 'seed': 5701,
        'raw': ['DefectMap', 'FPCGainTable', 'FPCXTalkMap'],
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfoV2', 2, project=24),
            'ColorAFCal': _info('CNVMParserColorAFCalV4', 4),
            'ColorShading': {'class': 'CNVMParserColorShadingV1', 'top_bit': True,
                             'revision': 1},
            'OverrideCal': _info('CNVMParserOverrideCalV2', 2),
            'ColorReCal': _info('CNVMParserColorReCalV3', 3),
            'MultiBuildInfo': _info('CNVMParserDualBuildInfoV1', 1),
            'FPDC': _info('CNVMParserFPDCV1', 1),
            'TorviCal': {'first': 0x07},
            'DistCal': {'class': 'CNVMParserDistCalV5'},
        }},
    'header-1-plain': {
        'about': 'header 1 without a dual header: its sections only',
        'header': 1, 'seed': 5702, 'raw': ['FPCGainTable'],
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfoV2', 2, project=61),
            'ColorShading': {'class': 'CNVMParserColorShadingV2', 'top_bit': True,
                             'revision': 2, 'crc_good': False},
            'FPDC': _info('CNVMParserFPDCV1', 1, crc_good=False),
        }},
    'header-2': {
        'about': 'header 2: the layout-2 readers, no defect-correction section',
        'header': 2, 'seed': 5703, 'raw': ['FPCGainTable', 'FPCXTalkMap'],
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfo_H2V1', 1, project=44),
            'ColorAFCal': _info('CNVMParserColorAFCal_H2V1', 1),
            'ColorShading': {'class': 'CNVMParserColorShading_H2V2', 'revision': 2,
                             'dimensions': [19, 15]},
            'OverrideCal': _info('CNVMParserOverrideCal_H2V1', 1),
            'ColorReCal': _info('CNVMParserColorReCal_H2V1', 1),
            'MultiBuildInfo': _info('CNVMParserMultiBuildInfo_H2V3', 3),
            'MultiDPCTagging': _info('CNVMParserMultiDPCTagging_H2V1', 1),
            'APSComCal': {'first': 0x20},
            'ExtCal': {'class': 'CNVMParserExtCal_H2V3', 'model': 1},
            'DistCal': {'class': 'CNVMParserDistCal_H2V1', 'pixel': 0},
        }},
    'header-3': {
        'about': 'header 3: header 2 and its defect-correction section',
        'header': 3, 'seed': 5704, 'raw': ['FPCXTalkMap'],
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfo_H2V2', 2, project=54),
            'ColorAFCal': _info('CNVMParserColorAFCal_H2V2', 2),
            'ColorShading': {'class': 'CNVMParserColorShading_H2V1', 'revision': 1,
                             'top_bit': True},
            'OverrideCal': _info('CNVMParserOverrideCal_H2V1', 1, disabled=True),
            'MultiBuildInfo': _info('CNVMParserMultiBuildInfo_H2V4', 4),
            'MultiDPCTagging': _info('CNVMParserMultiDPCTagging_H2V2', 2, counts=[0, 5]),
            'FPDC': _info('CNVMParserFPDC_H3V1', 1),
            'TorviReCal': {'first': 0x70},
            'ExtCal': {'class': 'CNVMParserExtCal_H2V7', 'model': 2},
            'DistCal': {'class': 'CNVMParserDistCal_H2V4'},
        }},
    'header-2-distortion-10': {
        'about': 'header 2 of project 63: a tenth-revision distortion block and no extrinsic one',
        'header': 2, 'seed': 5711,
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfo_H2V1', 1, project=63),
            'DistCal': {'class': 'CNVMParserDistCal_H2V10', 'second_pixel': 0},
        }},
    'header-4-at-300': {
        'about': 'header 4 at 0x300 of module 0x39 W: readers chosen by the module',
        'header': 4, 'at': 0x300, 'project': 0x39, 'version': 32, 'seed': 5705,
        'size': 6144, 'raw': ['FPCGainTable', 'FPCXTalkMap'],
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfo_H4_Kq9xBase', 1, project=0x39,
                               serial_as_parent=False),
            'ColorAFCal': _info('CNVMParserColorAFCal_QC_V1', 1),
            'FPDC': {'first': 0x09},
            'FieldCurve': {'class': 'CNVMParserFieldCurve_H4_Kq9xBase'},
            'ImageRotationCorrection': {'first': 0x01},
            'ColorReCal': {'first': 0x02},
        }},
    # Board 172's wide IMX403: its whole-image reader gives the distortion, the sectioned one
    # the defect-correction coefficients.
    'imx403': {'about': 'a sixth-layout image of project 24 with header revision 1',
               'seed': 4031, 'whole': {'project': 24, 'seed': 4030}},
    'header-4-project-49': {
        'about': 'header 4 of module 0x49: its own stabilisation flag and a 19 x 15 shading grid',
        'header': 4, 'project': 0x49, 'version': 0, 'seed': 5710,
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfo_H4_Kq9xBase', 1, project=0x49),
            'ColorShading': {'class': 'CNVMParserColorShading_H4_19x15_Base', 'revision': 3,
                             'dimensions': [19, 15]},
        }},
    'mo-c5020': {
        'about': 'header 4 of the MO module of camera build 0x50 and configuration 0x20',
        'header': 4, 'project': MO, 'version': 0, 'seed': 5707,
        'header_bytes': {33: 0x5A, 34: 0xA5},
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfo_H4_Kq9xBase', 1, project=MO,
                               bytes={6: CORRECTED_BUILD, 7: 0x20}),
            'ColorShading': {'class': 'CNVMParserColorShading_MO_V2', 'revision': 2,
                             'dimensions': [17, 13]},
            'ColorReCal': _info('CNVMParserColorReCal_H4_Kq9xBase', 1),
            'DistCal': {'first': 0x0D},
            'OisZCal': {'first': 0x01},
            'OverrideCal': {'first': 0x04},
        },
        'fixed': {'DistCal': [0x08DB, 0x0E], 'FPCGainTable': [0x0CC0, 0x00],
                  'FPCXTalkMap': [0x0F02, 0x00], 'FPDC': [0x0A5A, 0x07],
                  'MultiDPCTagging': [0x0A22, 0x09]}},
    'wi-c5': {
        'about': 'header 4 of the WI module of camera build 0x50, header byte 8 of 5',
        'header': 4, 'project': WI, 'version': 0, 'seed': 5708, 'header_bytes': {8: 5},
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfo_H4_Kq9xBase', 0x12, project=WI,
                               bytes={6: CORRECTED_BUILD}),
            'ColorShading': {'class': 'CNVMParserColorShading_17x13_Kq9xBase', 'revision': 1,
                             'dimensions': [17, 13]},
            'OisZCal': {'first': 0x03},
            'TorviReCal': {'class': 'CNVMParserTorviReCal_H4_Kq9xBase', 'first': 0x40},
            'FieldCurve': {'class': 'CNVMParserFieldCurve_H4_Kq9xBaseV2', 'crc_good': False},
        },
        'fixed': {'OisZCalNear': [0x0AA1, 0x05, 15], 'OisZCal': [0x0AB0, 0x06, 110]}},
    'ar-c5': {
        'about': 'header 4 of the AR module of camera build 0x50: no override read',
        'header': 4, 'project': AR, 'version': 0, 'seed': 5709,
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfo_H4_Kq9xBase', 1, project=AR,
                               bytes={6: CORRECTED_BUILD}),
            'ColorShading': {'class': 'CNVMParserColorShading_17x13_Kq9xBase', 'revision': 2,
                             'dimensions': [17, 13], 'crc_good': False},
            'ColorReCal': _info('CNVMParserColorReCal_H4_Kq9xBase', 1),
            'ColorAFCal': _info('CNVMParserColorAFCal_AR_V1', 1),
            'OverrideCal': {'first': 0x04},
            'TorviReCal': {'class': 'CNVMParserTorviReCal_H4_Kq9xBase', 'first': 0x22},
        }},
    'ar-evt': {
        'about': 'header 4 of the AR module of camera build 0x30: field curves in integers',
        'header': 4, 'project': AR, 'version': 0, 'seed': 5712,
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfo_H4_Kq9xBase', 1, project=AR,
                               bytes={6: 0x30}),
            'FieldCurve': {'class': 'CNVMParserFieldCurve_H4_Kq9xBaseV2', 'counts': [3, 0]},
        }},
    'pa-rotation': {
        'about': 'header 4 of the PA module 0x47 E: its rotation correction and defect lists',
        'header': 4, 'project': 0x47, 'version': 14, 'seed': 5713,
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfo_H4_Kq9xBase', 2, project=0x47),
            'ColorAFCal': _info('CNVMParserColorAFCal_PA_V1', 1),
            'ColorShading': {'class': 'CNVMParserColorShading_PA_V5', 'revision': 5,
                             'dimensions': [15, 11]},
            'MultiDPCTagging': _info('CNVMParserMultiDPCTagging_H4_H4Base', 1, counts=[5, 1]),
            'ImageRotationCorrection': {'class': 'CNVMParserImageRotationCorrection_H4_Format1'},
        }},
    'header-4-4a': {
        'about': 'header 4 of module 0x4A: its override, and coefficients counted in half floats',
        'header': 4, 'project': 0x4A, 'version': 0, 'seed': 5714,
        'sections': {
            'BuildInfo': {'first': 0x09},
            'OisZCal': {'class': 'CNVMParserOisZCal_H4_Format2', 'first': 1},
            'OverrideCal': _info('CNVMParserOverrideCal_H4_Format1', 1),
            'ColorAFCal': _info('CNVMParserColorAFCal_H4_Format2', 1),
            'FPDC': _info('CNVMParserFPDC_H4_Format2', 2),
        }},
    'header-3-fpdc-2': {
        'about': 'header 3 with the second defect-correction revision: four half floats',
        'header': 3, 'seed': 5715,
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfo_H2V1', 1, project=54),
            'FPDC': _info('CNVMParserFPDC_H3V2', 2, crc_good=False),
        }},
    'torvi-h2v5-44': {
        'about': 'header 2 of project 44: the stabilisation block in its 24-bit layout',
        'header': 2, 'seed': 5716,
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfo_H2V1', 1, project=44),
            'ColorAFCal': _info('CNVMParserColorAFCal_H2V1', 1),
            'TorviCal': {'class': 'CNVMParserTorviCal_H2V5', 'first': 0x85},
        }},
    'torvi-h2v5-54-build80': _module(
        'header 3 of project 54, camera build 80: a 24-bit block read in 16 bits',
        3, 5717, _info('CNVMParserBuildInfo_H2V2', 2, project=54, bytes={6: 80}),
        TorviCal={'class': 'CNVMParserTorviCal_H2V5', 'first': 0x85}),
    'torvi-h2v5-63-swapped': {
        'about': 'header 2 of project 63: Hall axes swapped, two refinement passes',
        'header': 2, 'seed': 5718,
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfo_H2V1', 1, project=63, bytes={6: 81}),
            'TorviCal': {'class': 'CNVMParserTorviCal_H2V5', 'first': 0x85,
                         'angles': [88.5, 182.25, 1.5, 91.75]},
        }},
    'torvi-v4-24': {
        'about': 'header 1 of project 24, camera build 49: the clamped model, couplings cleared',
        'header': 1, 'seed': 5719,
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfoV2', 2, project=24, bytes={5: 49}),
            'TorviCal': {'class': 'CNVMParserTorviCalV4', 'first': 0x84,
                         'angles': [88.5, 2.25, 1.5, 91.75], 'stop_readings': 6000},
        }},
    'torvi-v4-35': {
        'about': 'header 1 of project 35, version 25, build 0x53: the fudge factor becomes 1',
        'header': 1, 'seed': 5720,
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfoV2', 2, project=35,
                               bytes={3: 25, 5: 0x53, 21: 0x20}),
            'TorviCal': {'class': 'CNVMParserTorviCalV4', 'first': 0x04,
                         'angles': [182.5, 1.25, 3.5, 2.75]},
        }},
    'torvi-v4-unsupported': _module(
        'header 1 of project 61: no gain for the project, the record filled still',
        1, 5721, _info('CNVMParserBuildInfoV2', 2, project=61),
        TorviCal={'class': 'CNVMParserTorviCalV4', 'first': 0x84}),
    'torvi-h2v6': _module(
        "header 2 of project 44: the sixth revision, as its root reads it",
        2, 5722, _info('CNVMParserBuildInfo_H2V1', 1, project=44),
        TorviCal={'class': 'CNVMParserTorviCal_H2V6', 'first': 0x86}),
    'torvi-h2v7': _module(
        "header 2 of project 44: the one-term visco-elastic model",
        2, 5723, _info('CNVMParserBuildInfo_H2V1', 1, project=44),
        TorviCal={'class': 'CNVMParserTorviCal_H2V7', 'first': 0x87}),
    'torvi-h2v8-54': _module(
        "header 3 of project 54: the eight Hall terms and the later contact stops",
        3, 5724, _info('CNVMParserBuildInfo_H2V2', 2, project=54),
        TorviCal={'class': 'CNVMParserTorviCal_H2V8', 'first': 0x88}),
    'torvi-h2v8-54-build80': _module(
        "header 3 of project 54, build 80: the Hall terms left, two passes",
        3, 5725, _info('CNVMParserBuildInfo_H2V2', 2, project=54, bytes={6: 80}),
        TorviCal={'class': 'CNVMParserTorviCal_H2V8', 'first': 0x88}),
    'torvi-h2v8-44': _module(
        "header 2 of project 44: the root's Hall terms kept",
        2, 5726, _info('CNVMParserBuildInfo_H2V1', 1, project=44),
        TorviCal={'class': 'CNVMParserTorviCal_H2V8', 'first': 0x88}),
    'torvi-h2v9': _module(
        "header 2 of project 63: the two-term model, its temperature at 218",
        2, 5727, _info('CNVMParserBuildInfo_H2V1', 1, project=63),
        TorviCal={'class': 'CNVMParserTorviCal_H2V9', 'first': 0x89}),
    'torvi-h2v10': _module(
        "header 2 of project 44: the tenth revision, as the ninth reads it",
        2, 5728, _info('CNVMParserBuildInfo_H2V1', 1, project=44),
        TorviCal={'class': 'CNVMParserTorviCal_H2V10', 'first': 0x8A}),
    'torvi-h2v16': _module(
        "header 3 of project 54: the two-term model behind the root's layout",
        3, 5729, _info('CNVMParserBuildInfo_H2V2', 2, project=54),
        TorviCal={'class': 'CNVMParserTorviCal_H2V16', 'first': 0x90}),
    'torvi-h2v17-swapped': {
        'about': "header 2 of project 63: the seventeenth revision, Hall axes swapped",
        'header': 2, 'seed': 5730,
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfo_H2V1', 1, project=63),
            'TorviCal': {'class': 'CNVMParserTorviCal_H2V17', 'first': 0x11,
                         'angles': [88.5, 182.25, 1.5, 91.75]},
        }},
    'torvi-v5-35': _module(
        "header 1 of project 35: contact stops with a margin of 35",
        1, 5731, _info('CNVMParserBuildInfoV2', 2, project=35),
        TorviCal={'class': 'CNVMParserTorviCalV5', 'first': 0x05}),
    'torvi-v6-36': _module(
        "header 1 of project 36: the sixth revision, two passes for its contact stops",
        1, 5732, _info('CNVMParserBuildInfoV2', 2, project=36),
        TorviCal={'class': 'CNVMParserTorviCalV6', 'first': 0x86}),
    'aps-v6-23': _module(
        "header 1 of project 23: the sixth common revision, coefficients in layout A",
        1, 5740, _info('CNVMParserBuildInfoV2', 2, project=23),
        TorviCal={'class': 'CNVMParserTorviCalV4', 'first': 0x04},
        APSComCal={'class': 'CNVMParserAPSComCalV6'}),
    'aps-v6-35-whole': _module(
        "header 1 of project 35, version 25, build 80: the coil model from the image",
        1, 5760, _info('CNVMParserBuildInfoV2', 2, project=35, bytes={3: 25, 5: 80}),
        APSComCal={'class': 'CNVMParserAPSComCalV6', 'image_vcm': True}),
    'aps-v6-36': _module(
        "header 1 of project 36: no registers and no coefficients in the sixth revision",
        1, 5742, _info('CNVMParserBuildInfoV2', 2, project=36),
        APSComCal={'class': 'CNVMParserAPSComCalV6'}),
    'aps-v7-26': _module(
        "header 1 of project 26: its own registers and layout B",
        1, 5743, _info('CNVMParserBuildInfoV2', 2, project=26),
        APSComCal={'class': 'CNVMParserAPSComCalV7'}),
    'aps-v7-25-b49': _module(
        "header 1 of project 25, build 49, version 14: layout A, then B over it",
        1, 5744, _info('CNVMParserBuildInfoV2', 2, project=25, bytes={3: 14, 5: 49}),
        APSComCal={'class': 'CNVMParserAPSComCalV7'}),
    'aps-v7-25-whole': _module(
        "header 1 of project 25, build 48: the coil model from the whole image",
        1, 5745, _info('CNVMParserBuildInfoV2', 2, project=25, bytes={5: 48}),
        APSComCal={'class': 'CNVMParserAPSComCalV7', 'image_vcm': True}),
    'aps-v7-24-swapped': _module(
        "header 1 of project 24, build 48, plant 2: the two sensitivities swapped",
        1, 5746, _info('CNVMParserBuildInfoV2', 2, project=24, bytes={4: 0x10, 5: 48}),
        APSComCal={'class': 'CNVMParserAPSComCalV7', 'source_byte': 0x05}),
    'aps-v7-61': _module(
        "header 1 of project 61: an unknown project keeps the defaults",
        1, 5747, _info('CNVMParserBuildInfoV2', 2, project=61),
        APSComCal={'class': 'CNVMParserAPSComCalV7'}),
    'aps-v8-44': _module(
        "header 1 of project 44, version 27: the saddle resonance scaled",
        1, 5748, _info('CNVMParserBuildInfoV2', 2, project=44, bytes={3: 27}),
        APSComCal={'class': 'CNVMParserAPSComCalV8', 'saddle_q': 0.875}),
    'aps-v8-44-edge': _module(
        "header 1 of project 44, version 25, build 0x51, actuator 2: a saddle Q of 0.75",
        1, 5749, _info('CNVMParserBuildInfoV2', 2, project=44,
                               bytes={3: 25, 5: 0x51, 21: 0x40}),
        APSComCal={'class': 'CNVMParserAPSComCalV8', 'saddle_q': 0.75}),
    'aps-v8-23': _module(
        "header 1 of project 23: no saddle flag",
        1, 5750, _info('CNVMParserBuildInfoV2', 2, project=23),
        APSComCal={'class': 'CNVMParserAPSComCalV8'}),
    'aps-v9-23': _module(
        "header 1 of project 23: the ninth revision's project check fails after the rest",
        1, 5751, _info('CNVMParserBuildInfoV2', 2, project=23),
        APSComCal={'class': 'CNVMParserAPSComCalV9'}),
    'aps-v9-36': _module(
        "header 1 of project 36, plant 1, build 0x31: the offset and layout B again",
        1, 5752, _info('CNVMParserBuildInfoV2', 2, project=36, bytes={4: 0x08, 5: 0x31}),
        APSComCal={'class': 'CNVMParserAPSComCalV9'}),
    'aps-v16-35': _module(
        "header 1 of project 35, version 25, build 0x41: the visco-elastic model",
        1, 5753, _info('CNVMParserBuildInfoV2', 2, project=35, bytes={3: 25, 5: 0x41}),
        APSComCal={'class': 'CNVMParserAPSComCalV16'}),
    'aps-h2v1': _module(
        "header 2 of project 44: the first revision writes nothing",
        2, 5770, _info('CNVMParserBuildInfo_H2V1', 1, project=44),
        APSComCal={'class': 'CNVMParserAPSComCal_H2V1'}),
    'aps-h2v2-63': _module(
        "header 2 of project 63: the tele coefficients from the one block",
        2, 5771, _info('CNVMParserBuildInfo_H2V1', 1, project=63),
        APSComCal={'class': 'CNVMParserAPSComCal_H2V2'}),
    'aps-h2v2-44-v17': _module(
        "header 2 of project 44, version 17: an unknown version keeps the defaults",
        2, 5772, _info('CNVMParserBuildInfo_H2V1', 1, project=44, bytes={4: 17}),
        APSComCal={'class': 'CNVMParserAPSComCal_H2V2'}),
    'aps-h2v3-44': _module(
        "header 3 of project 44, version 21: both coefficient blocks",
        3, 5773, _info('CNVMParserBuildInfo_H2V2', 2, project=44, bytes={4: 21}),
        APSComCal={'class': 'CNVMParserAPSComCal_H2V3'}),
    'aps-h2v3-54': _module(
        "header 3 of project 54: the two blocks the other way round",
        3, 5774, _info('CNVMParserBuildInfo_H2V2', 2, project=54),
        APSComCal={'class': 'CNVMParserAPSComCal_H2V3', 'saddle_q': 0.875}),
    'aps-h2v7-54': _module(
        "header 2 of project 54: the seventh revision's extra word",
        2, 5775, _info('CNVMParserBuildInfo_H2V1', 1, project=54),
        APSComCal={'class': 'CNVMParserAPSComCal_H2V7'}),
    'aps-h2v7-44-special': _module(
        "header 2 of project 44, version 16, plant 11: the temperature of byte 112",
        2, 5776, _info('CNVMParserBuildInfo_H2V1', 1, project=44, bytes={4: 16, 5: 0x58}),
        APSComCal={'class': 'CNVMParserAPSComCal_H2V7'}),
    'aps-h2v16-63': _module(
        "header 3 of project 63: a saddle Q of 0.875 scaled",
        3, 5777, _info('CNVMParserBuildInfo_H2V2', 2, project=63),
        APSComCal={'class': 'CNVMParserAPSComCal_H2V16', 'saddle_q': 0.875}),
    'aps-h2v17-44': _module(
        "header 2 of project 44: the seventeenth revision, a saddle Q of 0.75",
        2, 5778, _info('CNVMParserBuildInfo_H2V1', 1, project=44, bytes={4: 16}),
        APSComCal={'class': 'CNVMParserAPSComCal_H2V17', 'saddle_q': 0.75}),
    'aps-h2v18-63': _module(
        "header 3 of project 63: the eighteenth revision leaves the scale at 1",
        3, 5779, _info('CNVMParserBuildInfo_H2V2', 2, project=63),
        APSComCal={'class': 'CNVMParserAPSComCal_H2V18', 'saddle_q': 0.875}),
    'aps-h2v18-54': _module(
        "header 3 of project 54: the eighteenth revision scales its saddle",
        3, 5780, _info('CNVMParserBuildInfo_H2V2', 2, project=54),
        APSComCal={'class': 'CNVMParserAPSComCal_H2V18', 'saddle_q': 0.875}),
    'aps-h2v19-44-special': _module(
        "header 2 of project 44, version 16, plant 11: the temperature of byte 120",
        2, 5781, _info('CNVMParserBuildInfo_H2V1', 1, project=44, bytes={4: 16, 5: 0x58}),
        APSComCal={'class': 'CNVMParserAPSComCal_H2V19'}),
    'aps-h2v19-54': _module(
        "header 2 of project 54: the nineteenth revision's gains",
        2, 5782, _info('CNVMParserBuildInfo_H2V1', 1, project=54),
        APSComCal={'class': 'CNVMParserAPSComCal_H2V19'}),
    'aps-h2v19-61': _module(
        "header 2 of project 61: no coefficients for an unknown project",
        2, 5783, _info('CNVMParserBuildInfo_H2V1', 1, project=61),
        APSComCal={'class': 'CNVMParserAPSComCal_H2V19'}),
    'aps-single-format3': {
        'about': 'header 4 of module 0x49: the single calibration in the third format',
        'header': 4, 'project': 0x49, 'version': 0, 'seed': 5790,
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfo_H4_Kq9xBase', 1, project=0x49),
            'APSSingleCal': {'class': 'CNVMParserAPSSingleCal_H4_Format3'},
        }},
    'aps-single-format3-no-visco': {
        'about': 'header 4 of module 0x49: a visco-elastic temperature below zero, the model off',
        'header': 4, 'project': 0x49, 'version': 0, 'seed': 5791,
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfo_H4_Kq9xBase', 1, project=0x49),
            'APSSingleCal': {'class': 'CNVMParserAPSSingleCal_H4_Format3', 've_low': -1.5},
        }},
    'aps-h4-qc-v1-39': _h4(
        'module 0x39 W, build 0x3F: the base layout alone, found in place of the single one',
        0x39, 32, 5800, {6: 0x3F}, sources=True,
        APSComCal={'class': 'CNVMParserAPSComCal_QC_V1', 'first': 1}),
    'aps-h4-qc-v2-39-b40': _h4(
        'module 0x39 X, build 0x40: the lens sag after the base layout, the third mode flag off',
        0x39, 33, 5801, {6: 0x40},
        APSComCal={'class': 'CNVMParserAPSComCal_QC_V2', 'first': 2}),
    'aps-h4-kq9x-v2-3c-b40': _h4(
        'module 0x3C, build 0x40: the second form, the tele set, controller 23',
        0x3C, 0, 5802, {6: 0x40},
        APSComCal={'class': 'CNVMParserAPSComCal_H4_Kq9xBaseV2', 'first': 2}),
    'aps-h4-ar-v1-3c-b3f': _h4(
        'module 0x3C, build 0x3F: controller 29, the bracket calibration in place of the single',
        0x3C, 0, 5803, {6: 0x3F},
        APSComCal={'class': 'CNVMParserAPSComCal_AR_V1', 'first': 1}),
    'aps-h4-ar-v1-3f': _h4(
        'an image of module 0x3C whose build information says 0x3F: tele, no project defaults',
        0x3C, 0, 5804, {6: 0x40}, build_project=0x3F,
        APSComCal={'class': 'CNVMParserAPSComCal_AR_V1', 'first': 1}),
    'aps-h4-mo-v1-58': _h4(
        'module 0x58, build 0x40: the wide set, a visco-elastic temperature of 0 turns it off',
        0x58, 0, 5805, {6: 0x40},
        APSComCal={'class': 'CNVMParserAPSComCal_MO_V1', 'first': 1, 've_low': 0.0}),
    'aps-h4-kq9x-v2-58': _h4(
        'module 0x58, build 0x3F: the second form for the wide module',
        0x58, 0, 5806, {6: 0x3F},
        APSComCal={'class': 'CNVMParserAPSComCal_H4_Kq9xBaseV2', 'first': 2}),
    'aps-h4-wi-v0-31': _h4(
        'module 0x31, build 0x4F: the first WI layout',
        0x31, 0, 5807, {6: 0x4F}, first=0x12,
        APSComCal={'class': 'CNVMParserAPSComCal_WI_V0', 'first': 0}),
    'aps-h4-wi-v2-31-b4f': _h4(
        'module 0x31, build 0x4F: the fourth mode flag stays on',
        0x31, 0, 5808, {6: 0x4F}, first=0x13,
        APSComCal={'class': 'CNVMParserAPSComCal_WI_V2', 'first': 2}),
    'aps-h2v20-3f': _module(
        "header 2 of project 0x3F: the twentieth revision's tele set and a saddle Q of 0.875",
        2, 5810, _info('CNVMParserBuildInfo_H2V1', 1, project=0x3F),
        APSComCal={'class': 'CNVMParserAPSComCal_H2V20', 'first': 0x14, 'saddle_q': 0.875,
                   'bytes': {10: 0x12, 11: 0x34}}),
    'aps-h2v20-3f-edge': _module(
        "header 3 of project 0x3F: a saddle Q of 0.75 leaves the scale at 1",
        3, 5811, _info('CNVMParserBuildInfo_H2V2', 2, project=0x3F),
        APSComCal={'class': 'CNVMParserAPSComCal_H2V20', 'first': 0x14, 'saddle_q': 0.75}),
    'aps-h2v20-44': _module(
        "header 2 of project 44: the twentieth revision's defaults, no interaction set",
        2, 5812, _info('CNVMParserBuildInfo_H2V1', 1, project=44),
        APSComCal={'class': 'CNVMParserAPSComCal_H2V20', 'first': 0x14}),
    'aps-single-qc-v2-39': _h4(
        'module 0x39 W, build 0x40: both calibrations, the single one chosen, its own lens sag',
        0x39, 32, 5820, {6: 0x40}, sources=True,
        APSSingleCal={'class': 'CNVMParserAPSSingleCal_QC_V2', 'first': 2},
        APSComCal={'class': 'CNVMParserAPSComCal_QC_V2', 'first': 2}),
    'aps-single-qc-v3-39': _h4(
        'module 0x39 X, build 0x3F: the single calibration on the second form, one code twice',
        0x39, 33, 5821, {6: 0x3F},
        APSSingleCal={'class': 'CNVMParserAPSSingleCal_QC_V3', 'first': 3}),
    'aps-single-mo-v1-58': _h4(
        'module 0x58: only the single calibration, loaded in place of the bracket one',
        0x58, 0, 5822, {6: 0x40}, sources=True,
        APSSingleCal={'class': 'CNVMParserAPSSingleCal_MO_V1', 'first': 1}),
    'aps-single-wi-v2-31-b30': _h4(
        'module 0x31, build 0x30, configuration 2: the bracket wanted, the single one loaded',
        0x31, 0, 5823, {6: 0x30, 7: 2}, first=0x14, sources=True,
        APSSingleCal={'class': 'CNVMParserAPSComCal_WI_V2', 'first': 2}),
    'aps-single-kq9x-v2-3c': _h4(
        'module 0x3C, build 0x3F: the second form as the single calibration',
        0x3C, 0, 5824, {6: 0x3F},
        APSSingleCal={'class': 'CNVMParserAPSComCal_H4_Kq9xBaseV2', 'first': 2}),
    'aps-single-format1-4a': {
        'about': 'module 0x4A without build information: the first format, its focal length',
        'header': 4, 'project': 0x4A, 'version': 0, 'seed': 5825,
        'sections': {'APSSingleCal': {'class': 'CNVMParserAPSSingleCal_H4_Format1',
                                      'first': 2}}},
    'aps-single-format2-48': {
        'about': 'module 0x48 without build information: the second format, no project rules',
        'header': 4, 'project': 0x48, 'version': 0, 'seed': 5826,
        'sections': {'APSSingleCal': {'class': 'CNVMParserAPSSingleCal_H4_Format2',
                                      'first': 2}}},
    'build-info-h2v3': _module(
        "header 2: the third header-2 build information, valid whatever its serial",
        2, 5830, _info('CNVMParserBuildInfo_H2V3', 3, project=0x3F),
        APSComCal={'class': 'CNVMParserAPSComCal_H2V20', 'first': 0x14}),
    'build-info-h2v3-3f': {
        'about': 'header 4 of module 0x3F: the third header-2 build information by the module',
        'header': 4, 'project': 0x3F, 'version': 0, 'seed': 5831,
        'sections': {'BuildInfo': _info('CNVMParserBuildInfo_H2V3', 3, project=0x3F)}},
    'build-info-wi-v21': {
        'about': 'header 4 of module 0x31: the WI build information, driver 3, and its bracket '
                 'calibration',
        'header': 4, 'project': 0x31, 'version': 0, 'seed': 5832,
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfo_WI_V21', 0x15, project=0x31,
                               bytes={6: 0x40, 28: 0xE0, 30: 0x50}),
            'APSComCal': {'class': 'CNVMParserAPSComCal_WI_V2', 'first': 2},
        }},
    'build-info-wi-v21-1': {
        'about': 'header 4 of module 0x31 version 1: the single calibration in the first format',
        'header': 4, 'project': 0x31, 'version': 1, 'seed': 5833, 'aps_sources': True,
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfo_WI_V21', 0x15, project=0x31,
                               bytes={4: 1, 6: 0x30, 7: 0}),
            'APSSingleCal': {'class': 'CNVMParserAPSSingleCal_H4_Format1', 'first': 2},
        }},
    'build-info-wi-v26': {
        'about': 'header 4 of module 0x31: the later WI build information of another module',
        'header': 4, 'project': 0x31, 'version': 0, 'seed': 5834,
        'sections': {'BuildInfo': _info('CNVMParserBuildInfo_WI_V26', 0x1A, project=0x2C,
                                        bytes={6: 0x40})}},
    'build-info-pa-v1-3d': {
        'about': 'header 4 of module 0x2E: the PA build information of an MR module, driver 0',
        'header': 4, 'project': 0x2E, 'version': 0, 'seed': 5835,
        'sections': {'BuildInfo': _info('CNVMParserBuildInfo_PA_V1', 1, project=0x3D,
                                        bytes={29: 0x11, 30: 0x70})}},
    'build-info-pa-v1-3e': {
        'about': 'header 4 of module 0x2E: the PA build information corrects a BR version of 16',
        'header': 4, 'project': 0x2E, 'version': 0, 'seed': 5836,
        'sections': {'BuildInfo': _info('CNVMParserBuildInfo_PA_V1', 1, project=0x3E,
                                        bytes={4: 16, 6: 0x50})}},
    'build-info-format3-4a': {
        'about': 'header 4 of module 0x4A: the third-format build information and the first '
                 'single format',
        'header': 4, 'project': 0x4A, 'version': 0, 'seed': 5837,
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfo_H4_Format3', 1, project=0x4A,
                               bytes={6: 0x40}),
            'APSSingleCal': {'class': 'CNVMParserAPSSingleCal_H4_Format1', 'first': 2},
        }},
    'build-info-format2-48': {
        'about': 'header 4 of module 0x48: the second-format build information and single '
                 'calibration, lens 14',
        'header': 4, 'project': 0x48, 'version': 0, 'seed': 5838,
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfo_H4_Format2', 1, project=0x48,
                               bytes={6: 0x40, 28: 0xE0}),
            'APSSingleCal': {'class': 'CNVMParserAPSSingleCal_H4_Format2', 'first': 2},
        }},
    'build-info-format2-31': {
        'about': 'header 4 of module 0x48 whose second-format build information says 0x31: '
                 'lens 7',
        'header': 4, 'project': 0x48, 'version': 0, 'seed': 5839,
        'sections': {'BuildInfo': _info('CNVMParserBuildInfo_H4_Format2', 1, project=0x31,
                                        bytes={6: 0x40, 28: 0xE0})}},
    'multi-build-info-h4': _h4(
        'module 0x3C: the multi-module build information of the later modules',
        0x3C, 0, 5840, {6: 0x40},
        MultiBuildInfo={'class': 'CNVMParserMultiBuildInfo_H4_Kq9xBase', 'first': 2}),
    'aps-colour-qc-v1-39': _h4(
        'module 0x39 W: both calibrations beside the colour reader that gives its own lens sag',
        0x39, 32, 5850, {6: 0x40}, sources=True,
        ColorAFCal=_info('CNVMParserColorAFCal_QC_V1', 1),
        APSSingleCal={'class': 'CNVMParserAPSSingleCal_QC_V2', 'first': 2},
        APSComCal={'class': 'CNVMParserAPSComCal_QC_V2', 'first': 2}),
    'aps-single-mo-v1-58-missing': _h4(
        'module 0x58: asked for the bracket calibration it lacks, the colour reader and field '
        'curve still there',
        0x58, 0, 5851, {6: 0x40}, sources=True,
        ColorAFCal=_info('CNVMParserColorAFCal_MO_V1', 1),
        FieldCurve={'class': 'CNVMParserFieldCurve_H4_Kq9xBaseV2', 'first': 2},
        APSSingleCal={'class': 'CNVMParserAPSSingleCal_MO_V1', 'first': 1}),
    'aps-h2v20-3f-torvi': _module(
        "header 2 of project 0x3F: no single calibration to give, the stabiliser's bias register "
        "written whatever the source",
        2, 5852, _info('CNVMParserBuildInfo_H2V1', 1, project=0x3F), aps_sources=True,
        TorviCal={'class': 'CNVMParserTorviCal_H2V9', 'first': 0x89},
        APSComCal={'class': 'CNVMParserAPSComCal_H2V20', 'first': 0x14}),
    'torvi-h4-qc-v2-39': _h4(
        'module 0x39 W: the later stabilisation layout in its 24-bit model, boost 1.4',
        0x39, 32, 5860, {6: 0x40},
        TorviCal={'class': 'CNVMParserTorviCal_QC_V2', 'first': 0x82}),
    'torvi-h4-ar-v1-3c': _h4(
        'module 0x3C: the linear model refined twice, its registers in the focus-sensor record',
        0x3C, 0, 5861, {6: 0x40}, sources=True,
        TorviCal={'class': 'CNVMParserTorviCal_AR_V1', 'first': 0x01},
        APSComCal={'class': 'CNVMParserAPSComCal_AR_V1', 'first': 1}),
    'torvi-h4-wi-v1-31-swapped': _h4(
        'module 0x31: Hall X at 0.5 and coil X at 25.25 degrees, the axes swapped',
        0x31, 0, 5862, {6: 0x40}, first=0x12,
        TorviCal={'class': 'CNVMParserTorviCal_WI_V1', 'first': 0x81,
                  'angles': [0.5, 90.5, 25.25, 115.5]}),
    'torvi-h4-mo-v1-58-reversed': _h4(
        'module 0x58: Hall X at 190.5 degrees against coil X at 0.5, its polarity reversed',
        0x58, 0, 5863, {6: 0x40},
        TorviCal={'class': 'CNVMParserTorviCal_MO_V1', 'first': 0x01,
                  'angles': [190.5, 91.75, 0.5, 88.5]}),
    'torvi-h4-qc-v1-39-recal': _h4(
        'module 0x39 X: the stabilisation block beside its re-calibration, fudge and neutral '
        'positions from it',
        0x39, 33, 5864, {6: 0x40},
        TorviReCal={'class': 'CNVMParserTorviReCal_H4_Kq9xBase', 'first': 0x16},
        TorviCal={'class': 'CNVMParserTorviCal_QC_V1', 'first': 0x81}),
    'torvi-h4-ar-v1-3f-unlisted': _h4(
        'an image of module 0x3C whose build information says 0x3F: no boost, the drive and '
        'Hall scales left',
        0x3C, 0, 5869, {6: 0x40}, build_project=0x3F,
        TorviCal={'class': 'CNVMParserTorviCal_AR_V1', 'first': 0x81}),
    'torvi-h4-format1-4a': {
        'about': 'header 4 of module 0x4A: the first format, boost 1.9 and two passes',
        'header': 4, 'project': 0x4A, 'version': 0, 'seed': 5865,
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfo_H4_Format3', 1, project=0x4A,
                               bytes={6: 0x40}),
            'TorviCal': {'class': 'CNVMParserTorviCal_H4_Format1', 'first': 0x81},
        }},
    'torvi-h4-format1-48': {
        'about': 'header 4 of module 0x48: the first format in the linear model',
        'header': 4, 'project': 0x48, 'version': 0, 'seed': 5866,
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfo_H4_Format2', 1, project=0x48,
                               bytes={6: 0x40}),
            'TorviCal': {'class': 'CNVMParserTorviCal_H4_Format1', 'first': 0x01},
        }},
    'torvi-h4-format2-49': _h4(
        'module 0x49: the second format, no boost of its own, its contact stops earlier',
        0x49, 0, 5867, {6: 0x40},
        TorviCal={'class': 'CNVMParserTorviCal_H4_Format2', 'first': 0x81}),
    'torvi-h4-format2-4b': _h4(
        'module 0x4B K: the second format in the linear model',
        0x4B, 20, 5868, {6: 0x40},
        TorviCal={'class': 'CNVMParserTorviCal_H4_Format2', 'first': 0x01}),
    'dist-ext-h2v2-44': _module(
        'header 2 of project 44: the second distortion and extrinsic revisions, the centres '
        'mirrored',
        2, 5870, _info('CNVMParserBuildInfo_H2V1', 1, project=44),
        ExtCal={'class': 'CNVMParserExtCal_H2V2', 'model': 1},
        DistCal={'class': 'CNVMParserDistCal_H2V2', 'pixel': 0}),
    'dist-ext-h2v3-54': _module(
        'header 3 of project 54: the third distortion and fourth extrinsic revisions',
        3, 5871, _info('CNVMParserBuildInfo_H2V2', 2, project=54),
        ExtCal={'class': 'CNVMParserExtCal_H2V4', 'model': 3},
        DistCal={'class': 'CNVMParserDistCal_H2V3'}),
    'dist-ext-h2v6-63': _module(
        'header 2 of project 63: the sixth distortion and fifth extrinsic revisions',
        2, 5872, _info('CNVMParserBuildInfo_H2V1', 1, project=63),
        ExtCal={'class': 'CNVMParserExtCal_H2V5', 'model': 2},
        DistCal={'class': 'CNVMParserDistCal_H2V6'}),
    'dist-ext-h2v9-40': _module(
        'header 2 of project 40: the ninth distortion and sixth extrinsic revisions',
        2, 5873, _info('CNVMParserBuildInfo_H2V1', 1, project=40),
        ExtCal={'class': 'CNVMParserExtCal_H2V6', 'model': 3},
        DistCal={'class': 'CNVMParserDistCal_H2V9', 'second_pixel': 0}),
    'header-5': {
        'about': 'header revision 5: refused, nothing parsed',
        'header': 5, 'seed': 5706,
        'sections': {'BuildInfo': _info('CNVMParserBuildInfo_H4_Kq9xBase', 1, project=0x39)},
    },
}
# One image for each later reader that no scenario above needs: the module's build information
# (its reader, first byte and camera build) and the one sub-block.
KQ9X = 'CNVMParserBuildInfo_H4_Kq9xBase'
READER_IMAGES = [
    # name, module (project, version), build information, family, sub-block
    ('colour-af-br-v1', (0x3E, 32), (KQ9X, 1), 'ColorAFCal',
     _info('CNVMParserColorAFCal_BR_V1', 1)),
    ('colour-af-mr-v1', (0x3D, 35), (KQ9X, 1), 'ColorAFCal',
     _info('CNVMParserColorAFCal_MR_V1', 1)),
    ('colour-af-mb-v1', (0x28, 34), (KQ9X, 1), 'ColorAFCal',
     _info('CNVMParserColorAFCal_MB_V1', 1)),
    ('colour-af-qc-v2', (0x39, 33), (KQ9X, 1), 'ColorAFCal',
     _info('CNVMParserColorAFCal_QC_V2', 2)),
    ('colour-af-wi-v2', (0x31, 0), (KQ9X, 0x12), 'ColorAFCal',
     _info('CNVMParserColorAFCal_WI_V2', 2)),
    ('colour-af-wi-v3', (0x31, 0), (KQ9X, 0x13), 'ColorAFCal',
     _info('CNVMParserColorAFCal_WI_V3', 3)),
    ('colour-af-format1', (0x31, 1), ('CNVMParserBuildInfo_WI_V21', 0x15), 'ColorAFCal',
     _info('CNVMParserColorAFCal_H4_Format1', 1)),
    ('colour-af-format3', (0x49, 0), (KQ9X, 1), 'ColorAFCal',
     _info('CNVMParserColorAFCal_H4_Format3', 3)),
    ('shading-qc-v1', (0x39, 0), None, 'ColorShading',
     {'class': 'CNVMParserColorShading_QC_V1', 'revision': 1, 'dimensions': [17, 13]}),
    ('shading-qc-v3', (0x39, 32), (KQ9X, 1), 'ColorShading',
     {'class': 'CNVMParserColorShading_QC_V3', 'revision': 3, 'dimensions': [17, 13]}),
    ('shading-mo-v3', (0x58, 0), (KQ9X, 1), 'ColorShading',
     {'class': 'CNVMParserColorShading_MO_V3', 'revision': 3, 'dimensions': [17, 13],
      'crc_good': False}),
    ('shading-mb-v3', (0x28, 34), (KQ9X, 1), 'ColorShading',
     {'class': 'CNVMParserColorShading_MB_V3', 'revision': 3, 'dimensions': [15, 11]}),
    ('shading-mr-v3', (0x3D, 35), (KQ9X, 1), 'ColorShading',
     {'class': 'CNVMParserColorShading_MR_V3', 'revision': 3, 'dimensions': [17, 13]}),
    ('shading-br-v3', (0x3E, 33), (KQ9X, 1), 'ColorShading',
     {'class': 'CNVMParserColorShading_BR_V3', 'revision': 3, 'dimensions': [19, 15]}),
    ('shading-pa-v4', (0x2E, 0), ('CNVMParserBuildInfo_PA_V1', 1), 'ColorShading',
     {'class': 'CNVMParserColorShading_PA_V4', 'revision': 4, 'dimensions': [17, 13]}),
    ('fpdc-kq9x', (0x3C, 0), (KQ9X, 1), 'FPDC', _info('CNVMParserFPDC_H4_Kq9xBase', 1)),
    ('fpdc-kq9x-v2', (0x58, 0), (KQ9X, 1), 'FPDC',
     _info('CNVMParserFPDC_H4_Kq9xBaseV2', 2, crc_good=False)),
    ('ois-z-wi-v0', (0x31, 0), (KQ9X, 0x14), 'OisZCal',
     {'class': 'CNVMParserOisZCal_WI_V0', 'first': 0}),
    ('ois-z-wi-v3', (0x31, 0), (KQ9X, 0x12), 'OisZCal',
     {'class': 'CNVMParserOisZCal_WI_V3', 'first': 3}),
    ('ois-z-format1', (0x31, 1), ('CNVMParserBuildInfo_WI_V21', 0x15), 'OisZCal',
     {'class': 'CNVMParserOisZCal_H4_Format1', 'first': 7}),
]
for _name, (_project, _version), _build_info, _family, _section in READER_IMAGES:
    _sections = {_family: _section}
    if _build_info:
        _sections['BuildInfo'] = _info(_build_info[0], _build_info[1], project=_project,
                                       bytes={6: 0x40})
    FIXTURES[_name] = {
        'about': f'header 4 of module {_project:#x}: the {_section["class"][10:]} reader',
        'header': 4, 'project': _project, 'version': _version, 'seed': 5900 + len(FIXTURES),
        'sections': _sections}
FIXTURES['wi-c5-near'] = dict(FIXTURES['wi-c5'], header_bytes={8: 3}, about=(
    'header 4 of the WI module of camera build 0x50, header byte 8 of 3'))


def _h4_module(about, project, version, seed, build_info, **sections):
    """A revision-4 image of one module: its build information and the sub-blocks given."""
    return {'about': about, 'header': 4, 'project': project, 'version': version, 'seed': seed,
            'sections': dict(BuildInfo=build_info, **sections)}


# The distortion readers of the revision-4 images, with the extrinsic sub-blocks whose model
# numbers they take; and the header-1 extrinsic sub-block.
FIXTURES.update({
    'dist-qc-mirrored': _h4_module(
        'the QC module 0x39 W: the long form, centres mirrored, the nominal pixel size',
        0x39, 32, 5800, _info('CNVMParserBuildInfo_H4_Kq9xBase', 1, project=0x39),
        ExtCal={'class': 'CNVMParserExtCal_H4_Kq9xBase', 'first': 1, 'model': 1},
        DistCal={'class': 'CNVMParserDistCal_H4_Kq9xBase', 'revision': 2, 'pixel': 0}),
    'dist-mo-v2': _h4_module(
        'the MO module 0x58: the long form and its three extras, model 2',
        0x58, 0, 5801, _info('CNVMParserBuildInfo_H4_Kq9xBase', 1, project=0x58,
                             bytes={6: 0x40}),
        ExtCal={'class': 'CNVMParserExtCal_H4_Kq9xBase', 'first': 1, 'model': 2},
        DistCal={'class': 'CNVMParserDistCal_MO_V2', 'revision': 2, 'extras_flag': 1}),
    'dist-mo-v1': _h4_module(
        'the MO module 0x58: the long form of revision 1, no extrinsic sub-block',
        0x58, 0, 5802, _info('CNVMParserBuildInfo_H4_Kq9xBase', 1, project=0x58,
                             bytes={6: 0x30}),
        DistCal={'class': 'CNVMParserDistCal_H4_Kq9xBase', 'revision': 1}),
    'dist-br-overlay': _h4_module(
        'the BR module 0x3E W: the short form, its overlay, model 3',
        0x3E, 32, 5803, _info('CNVMParserBuildInfo_H4_Kq9xBase', 1, project=0x3E),
        ExtCal={'class': 'CNVMParserExtCal_H4_Kq9xBase', 'first': 1, 'model': 3},
        DistCal={'class': 'CNVMParserDistCal_H4_Kq9xSWideBase', 'revision': 1, 'pixel': 0},
        DistOverlayCal={'class': 'CNVMParserDistCal_H4_Kq9xSWideBase', 'revision': 1}),
    'dist-mb-overlay-only': _h4_module(
        'the MB module 0x28 Y: an overlay without a main distortion sub-block',
        0x28, 34, 5804, _info('CNVMParserBuildInfo_H4_Kq9xBase', 1, project=0x28),
        ExtCal={'class': 'CNVMParserExtCal_MB_V1', 'first': 1, 'model': 1},
        DistOverlayCal={'class': 'CNVMParserDistCal_H4_Kq9xSWideBase', 'revision': 1}),
    'dist-br-project-44': _h4_module(
        'a BR module whose build information says 0x44: no output sizes, no nominal pixel',
        0x3E, 33, 5805, _info('CNVMParserBuildInfo_H4_Kq9xBase', 1, project=0x44),
        DistCal={'class': 'CNVMParserDistCal_H4_Kq9xSWideBase', 'revision': 1, 'pixel': 0}),
    'dist-wi-uq52': _h4_module(
        'the WI module 0x31: the short form, mirrored, the nominal pixel size of 1.7',
        0x31, 0, 5806, _info('CNVMParserBuildInfo_H4_Kq9xBase', 0x12, project=0x31,
                             bytes={6: 0x40}),
        ExtCal={'class': 'CNVMParserExtCal_H4_Uq52Base', 'first': 1, 'model': 1},
        DistCal={'class': 'CNVMParserDistCal_H4_Uq52Base', 'revision': 1, 'pixel': 0}),
    'dist-ar-uq52-v2': _h4_module(
        'the AR module 0x3C: the short form with its extras, flag clear, no extrinsic model',
        0x3C, 0, 5807, _info('CNVMParserBuildInfo_H4_Kq9xBase', 1, project=0x3C,
                             bytes={6: 0x40}),
        DistCal={'class': 'CNVMParserDistCal_H4_Uq52BaseV2', 'revision': 4, 'extras_flag': 0}),
    'dist-wi-uq52-v2-5': _h4_module(
        "the WI module 0x31: the extras' fifth revision, model 2",
        0x31, 0, 5808, _info('CNVMParserBuildInfo_H4_Kq9xBase', 0x13, project=0x31,
                             bytes={6: 0x41}),
        ExtCal={'class': 'CNVMParserExtCal_H4_Uq52Base', 'first': 1, 'model': 2},
        DistCal={'class': 'CNVMParserDistCal_H4_Uq52BaseV2', 'revision': 5, 'extras_flag': 1}),
    'dist-pa-nominal-radius': _h4_module(
        'the PA module 0x47 E, build 0x41: a zero radius stands for 1.9',
        0x47, 14, 5809, _info('CNVMParserBuildInfo_H4_Kq9xBase', 2, project=0x47,
                              bytes={6: 0x41}),
        ExtCal={'first': 1},
        DistCal={'class': 'CNVMParserDistCal_PA_V1', 'radius': 0, 'pixel': 0}),
    'dist-pa-build-31': _h4_module(
        'the PA module 0x2E, build 0x31: a zero radius is kept',
        0x2E, 0, 5810, _info('CNVMParserBuildInfo_H4_Kq9xBase', 2, project=0x2E,
                             bytes={6: 0x31}),
        DistCal={'class': 'CNVMParserDistCal_PA_V1', 'radius': 0}),
    'ext-v2-35-lens-2': {
        'about': 'header 1 of project 35, version 25, build 48, lens 2: the slope the lens gives',
        'header': 1, 'dual_revision': 1, 'seed': 5811,
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfoV2', 2, project=35,
                               bytes={3: 25, 5: 48, 22: 0x40}),
            'APSComCal': {'class': 'CNVMParserAPSComCalV6'},
            'ExtCal': {'class': 'CNVMParserExtCalV2', 'first': 2},
        }},
    'ext-v2-14': {
        'about': "header 1 of project 14: the tele lens's thermal data",
        'header': 1, 'dual_revision': 1, 'seed': 5812,
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfoV2', 2, project=14),
            'APSComCal': {'class': 'CNVMParserAPSComCalV7'},
            'ExtCal': {'class': 'CNVMParserExtCalV2', 'first': 2},
        }},
    'ext-v2-35-27': {
        'about': 'header 1 of project 35, version 27: no wide temperature, no focus calibration',
        'header': 1, 'dual_revision': 1, 'seed': 5813,
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfoV2', 2, project=35, bytes={3: 27}),
            'ExtCal': {'class': 'CNVMParserExtCalV2', 'first': 2},
            'DistCal': {'class': 'CNVMParserDistCalV5'},
        }},
})

# The module whose reader the factory-data fixtures hand further images.
FIXTURES['fdr-module'] = _h4_module(
    'the QC module 0x39 W: build information, shading, extrinsic and distortion',
    0x39, 32, 5829, _info('CNVMParserBuildInfo_H4_Kq9xBase', 1, project=0x39),
    ColorShading={'class': 'CNVMParserColorShading_QC_V2', 'revision': 2, 'dimensions': [17, 13]},
    ExtCal={'class': 'CNVMParserExtCal_H4_Kq9xBase', 'first': 1, 'model': 1},
    DistCal={'class': 'CNVMParserDistCal_H4_Kq9xBase', 'revision': 2})

# The WI module 0x31 whose factory data carries its build information in the WI layout again.
FIXTURES['fdr-module-wi'] = {
    'about': 'the WI module 0x31: its build information in the WI layout',
    'header': 4, 'project': 0x31, 'version': 0, 'seed': 5880,
    'sections': {'BuildInfo': _info('CNVMParserBuildInfo_WI_V21', 0x15, project=0x31,
                                    bytes={4: 0, 6: 0x40, 18: 0x11})}}

# The stabilisation sub-block beside its re-calibration: the fudge factor handed over, the neutral
# positions replaced through the stabilisation reader's alignment.
FIXTURES.update({
    'torvi-recal-h2-swapped': _module(
        'header 2 of project 54: the re-calibration gives the fudge and the swapped neutrals',
        2, 5820, _info('CNVMParserBuildInfo_H2V1', 1, project=54),
        TorviCal={'class': 'CNVMParserTorviCal_H2V5', 'first': 0x85,
                  'angles': [88.5, 182.25, 1.5, 91.75]},
        TorviReCal={'class': 'CNVMParserTorviReCal_H2V4', 'first': 0x46}),
    'torvi-recal-h2-fudge-only': _module(
        'header 3 of project 63: a fudge factor and no neutral positions',
        3, 5821, _info('CNVMParserBuildInfo_H2V2', 2, project=63),
        TorviCal={'class': 'CNVMParserTorviCal_H2V9', 'first': 0x89},
        TorviReCal={'class': 'CNVMParserTorviReCal_H2V4', 'first': 0x44}),
    'torvi-recal-v4': {
        'about': "header 1 of project 36: neutral positions only, the block's own fudge kept",
        'header': 1, 'dual_revision': 1, 'seed': 5822,
        'sections': {
            'BuildInfo': _info('CNVMParserBuildInfoV2', 2, project=36),
            'TorviCal': {'class': 'CNVMParserTorviCalV4', 'first': 0x04,
                         'angles': [182.5, 1.25, 3.5, 2.75]},
            'TorviReCal': {'class': 'CNVMParserTorviReCalV4', 'first': 0x42},
        }},
    'torvi-recal-alone': _module(
        'header 2 of project 54: a lone re-calibration sub-block changes nothing',
        2, 5823, _info('CNVMParserBuildInfo_H2V1', 1, project=54),
        TorviReCal={'class': 'CNVMParserTorviReCal_H2V4', 'first': 0x46}),
})

# The header-2 distortion readers' part of the focus-sensor record: their extras, and the optical
# offset that build 80 works out when the sub-block stores none.
FIXTURES.update({
    'dist-h2v11-63': _module(
        'header 2 of project 63: the eleventh revision, the tenth with two extras and a flag',
        2, 5850, _info('CNVMParserBuildInfo_H2V1', 1, project=63),
        DistCal={'class': 'CNVMParserDistCal_H2V11'}),
    'dist-h2v11-3f': _h4_module(
        'module 0x3F: the eleventh revision under a revision-4 header, its flag clear',
        0x3F, 0, 5851, _info('CNVMParserBuildInfo_H2V3', 3, project=0x3F),
        DistCal={'class': 'CNVMParserDistCal_H2V11', 'extras_flag': 0}),
    'dist-h2v3-44': _module(
        'header 2 of project 44: the third revision and its two extras',
        2, 5852, _info('CNVMParserBuildInfo_H2V1', 1, project=44),
        DistCal={'class': 'CNVMParserDistCal_H2V3'}),
    'dist-h2v9-44': _module(
        'header 2 of project 44: the ninth revision and its two focus values as doubles',
        2, 5853, _info('CNVMParserBuildInfo_H2V1', 1, project=44),
        DistCal={'class': 'CNVMParserDistCal_H2V9'}),
    'dist-h2v1-54-computed': _module(
        'header 3 of project 54, build 80: no optical offset stored, four distances averaged',
        3, 5854, _info('CNVMParserBuildInfo_H2V2', 2, project=54, bytes={6: 80}),
        DistCal={'class': 'CNVMParserDistCal_H2V1', 'zero_offset': True}),
    'dist-h2v4-63-computed-three': _module(
        'header 2 of project 63, build 80: no offset and no fourth focus value, three averaged',
        2, 5855, _info('CNVMParserBuildInfo_H2V1', 1, project=63, bytes={6: 80}),
        DistCal={'class': 'CNVMParserDistCal_H2V4', 'zero_offset': True, 'zero_fourth': True}),
})
