"""Whole images of the version-7 layout as far as they differ from a version-3 image of the same
sections: a revision-4 dual header named by the header's word at 26, whose +14 names a distortion
block of revision 5 that takes the place of the one that the dual header at 1008 names, and the
focus-pixel defect-correction block (named by the header's word at 28) with its fourteen
coefficients under a CRC-8.

The record holds what a version-7 reading adds to the version-3 one: the build information, the
distortion record from the revision-4 dual header's block, and the defect-correction getter. The
colour, focus, stabilisation and focus-sensor sections keep their version-3 revisions, which the
version-7 reading hands to the earlier layouts' rules; they are not restated here.

Each expected value is worked out from the layout's rules, written again from their description:
nothing is taken from the firmware."""

import struct

import whole_v1
import whole_v3
from checks import crc8
from fields import Block, Values

PLACES = {
    'DualHeader4': (3200, 16),
    'Distortion7': (3232, 442),
}
FPDC_COEFFICIENTS = 14
BUILD_INFO_GETTERS = ('GetRevision', 'GetBuildInfoSensor', 'GetBuildInfoCameraProject',
                      'GetBuildInfoProjectVersion', 'GetBuildInfoIntegratorPlantCode',
                      'GetBuildInfoCameraBuild', 'GetBuildInfoConfigNumber')


def build(spec):
    """A version-7 image; returns (image bytes, expected record).

    spec keys, beside those of a version-3 image: "dual4_revision" (4), "distortion7_revision"
    (5), "fpdc_revision" (1), "fpdc_crc_good" (true)."""
    raw, _ = whole_v3.build(spec)
    values = Values(spec.get('seed', 1) + 7000)
    image = Block(len(raw))
    image.put(0, raw)

    dual4, _ = PLACES['DualHeader4']
    start, _ = PLACES['Distortion7']
    image.u8(dual4, spec.get('dual4_revision', 4))
    image.u16(dual4 + 14, start)
    image.u16(26, dual4)
    whole_v3.fill_distortion5(image, start, Values(spec.get('seed', 1) + 7100),
                              whole_v3.PLACES['Distortion5'][0],
                              spec.get('distortion7_revision', 5))
    # New chart values, so that the record tells this block from the version-3 one.
    for offset in (10, 13, 16, 19, 22):
        image.f24(start + offset, values.fraction(100, 2000, 16))
    image.f32(start + 6, values.fraction(3, 7, 1024))

    fpdc = whole_v1.PLACES['FPDC'][0]
    image.u8(fpdc, spec.get('fpdc_revision', 1))
    for i in range(FPDC_COEFFICIENTS):
        image.f32(fpdc + 2 + 4 * i, values.fraction(-4, 4, 1 << 16))
    crc = crc8(image.bytes[fpdc + 2:fpdc + 58])
    image.u8(fpdc + 1, crc if spec.get('fpdc_crc_good', True) else crc ^ 0x81)

    return bytes(image.bytes), expect(image, set(spec.get('omit', ['Distortion'])))


def expect(image, omit):
    v3 = whole_v3.expect(image, omit)
    record = {'layout': 'v7', 'old_format': v3['old_format']}
    if v3['old_format']:
        return record
    record['blocks'] = dict(v3.get('blocks', {}), **{name: list(p) for name, p in PLACES.items()})
    record['getters'] = {name: v3['getters'][name] for name in BUILD_INFO_GETTERS}

    dual4 = whole_v1.view(image, image.get_u16(26), 16)
    if dual4.bytes[0] == 4:
        block = whole_v1.view(image, dual4.get_u16(14), 442)
        if block.bytes[0] in (5, 6):
            # The posture comes from the dual-camera block that the first layout finds.
            record['distortionCalData'] = whole_v3.distortion5(
                image, block, whole_v1.view(image, whole_v1.DUAL_HEADER, 16))
    elif 'distortionCalData' in v3:
        record['distortionCalData'] = v3['distortionCalData']

    # The block counts only when the first reading found it (revision 1); without it the
    # first layout's answer stands.
    if v3.get('fpdc') is None:
        record['getters']['GetFPDCCoeffs'] = v3['getters']['GetFPDCCoeffs']
    else:
        fpdc = whole_v1.view(image, v3['fpdc'], 58)
        record['getters']['GetFPDCCoeffs'] = {
            'result': 0, 'revision': fpdc.bytes[0],
            'valid': 1 if crc8(fpdc.bytes[2:58]) == fpdc.bytes[1] else 0,
            'coefficients': list(struct.unpack_from('<14I', bytes(fpdc.bytes), 2))}
    return record
