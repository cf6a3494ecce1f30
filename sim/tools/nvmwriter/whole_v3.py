"""Whole images of the version-3 dual-camera layout, and what the version-3 parser answers for them
beyond the version-2 reading of the same image: the extrinsic block found again at the dual
header's +12, and the revision-5 distortion block at +14 with its lens-temperature model. The
stabilisation and focus-sensor records of this layout are not worked out here.

Each expected value is worked out from the layout's rules, written again from their description:
nothing is taken from the firmware."""

import whole_v1
import whole_v2
from fields import Block, Values, json_float

PLACES = {
    'TorviReCal3': (1056, 8),
    'Extrinsic3': (2560, 80),
    'Distortion5': (2656, 442),
}
# The lens-temperature model after the second layout's 401 bytes: offset, form, field.
LENS_TEMPERATURE = [
    (401, 'f32', 'apsOpticalOffset'), (405, 'f24', 'lensTempEFLTempCo_um_degC'),
    (408, 'f24', 'lensTempEFLTempCo_mA_ohm'), (411, 'f24', 'lensTempEFLTempCo_um_ohm'),
    (414, 'f32', 'lensTempT1EFLmm'), (418, 'f16', 'lensTempT1Bz_mA'),
    (420, 'f16', 'lensTempT1AFRESohm'), (422, 'f24', 'lensTempT1ze_um'),
    (425, 'f16', 'lensTempT1degC'), (427, 'f32', 'lensTempChangeEFLmm'),
    (431, 'f16', 'lensTempChangeBz_mA'), (433, 'f16', 'lensTempChangeAFRESohm'),
    (435, 'f24', 'lensTempChangeze_um'), (438, 'f16', 'lensTempChangedegC'),
    (440, 'f16', 'pixSize_um'),
]


def build(spec):
    """A version-3 image; returns (image bytes, expected record).

    spec keys, beside those of a version-2 image: "distortion5_revision" (5), "extrinsic3": the
    revision of the block at +12 (2), or null for an offset of 0."""
    raw, _ = whole_v2.build(spec)
    values = Values(spec.get('seed', 1) + 3000)
    image = Block(len(raw))
    image.put(0, raw)
    dual = whole_v1.DUAL_HEADER

    recal = Block(8)
    recal.u8(0, 0x30 | 0x06)
    recal.f16(2, values.f16(0.9, 1.1))
    recal.f16(4, values.f16(-4, 4))
    recal.f16(6, values.f16(-4, 4))
    image.put(PLACES['TorviReCal3'][0], recal.bytes)
    image.u16(dual + 10, PLACES['TorviReCal3'][0])

    extrinsic_revision = spec.get('extrinsic3', 2)
    if extrinsic_revision is None:
        image.u16(dual + 12, 0)
    else:
        start = PLACES['Extrinsic3'][0]
        image.put(start, image.bytes[whole_v2.PLACES['Extrinsic2'][0]:][:80])
        image.u8(start, extrinsic_revision)
        image.f24(start + 2, values.fraction(-20, 20))  # transX: told apart from the other
        image.u16(dual + 12, start)

    # The second layout's distortion block, moved and made revision 5, with the lens model.
    start = PLACES['Distortion5'][0]
    image.put(start, image.bytes[whole_v2.PLACES['Distortion2'][0]:][:401])
    image.u8(start, spec.get('distortion5_revision', 5))
    for offset, form, _ in LENS_TEMPERATURE:
        if form == 'f32':
            image.f32(start + offset, values.fraction(-2, 2, 4096))
        elif form == 'f24':
            image.f24(start + offset, values.fraction(-2, 2, 4096))
        else:
            image.f16(start + offset, values.f16(0.5, 2))
    image.u16(dual + 14, start)

    return bytes(image.bytes), expect(image, set(spec.get('omit', ['Distortion'])))


def expect(image, omit):
    record = whole_v2.expect(image, omit)
    record['layout'] = 'v3'
    for name in ('oisCalData', 'apsCalData', 'tolerance'):
        record.pop(name, None)  # this layout's are not worked out here
    if record['old_format'] or record.get('dualHeader') is None:
        return record
    if 'blocks' in record:
        record['blocks'].update({name: list(place) for name, place in PLACES.items()})
    dual = whole_v1.view(image, record['dualHeader'], 16)
    info = whole_v1.view(image, image.get_u16(6), 28)
    info2 = info.bytes[0] in (2, 3)

    start = dual.get_u16(12)
    if start == 0:
        record['GetExtBaseCalData'] = 1
        record['extBaseCalData'] = None
    else:
        block = whole_v1.view(image, start, 80)
        if block.bytes[0] == 2:
            kept = {}
            whole_v2.expect_extrinsic_block(block, kept)
            record['extBaseCalData'] = kept['extBaseCalData']
            record['GetExtBaseCalData'] = 0
        elif info2:
            record['GetExtBaseCalData'] = 1
            record['extBaseCalData'] = None

    block = whole_v1.view(image, dual.get_u16(14), 442)
    if block.bytes[0] == 5:
        data = whole_v2.distortion_v2(block, 0xC305)
        for offset, form, name in LENS_TEMPERATURE:
            value = {'f32': block.get_f32, 'f24': block.get_f24, 'f16': block.get_f16}[form](offset)
            data[name] = json_float(value)
        data['pixSize_nm'] = block.get_f16(440) * 1000
        data['calibrationPosture'] = image.bytes[dual.get_u16(2) + 25]
        record['distortionCalData'] = data
    return record
