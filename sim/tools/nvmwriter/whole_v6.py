"""Whole images for the version-6 parser: a fifth-layout image, which it reads as the version-5
parser does, or one with the sixth layout's own blocks. Those are a dual header of revision 3,
named by the header's word at 26, whose offsets relocate the dual-camera, colour re-calibration,
colour override, stabilisation re-calibration, extrinsic and distortion blocks, and a common
focus-sensor block of revision 7, read by the sixth layout's rules.

Each expected value is worked out from the layout's rules, written again from their description:
nothing is taken from the firmware."""

import whole_v1
import whole_v2
import whole_v3
import whole_v4
import whole_v5
from checks import single
from fields import Block, Values, json_float

# Where this writer puts the sixth layout's blocks, after the fourth and fifth layouts' in an
# image of 6144 bytes.
PLACES = {
    'DualHeader3': (4096, 16),
    'DualCamera6': (4112, 26),
    'DualColorReCal6': (4144, 8),
    'OverrideColorCal6': (4160, 10),
    'TorviReCal6': (4176, 8),
    'Extrinsic6': (4192, 80),
    'Distortion6': (4288, 442),
}
IMAGE_BYTES = 6144


def build(spec):
    """A version-6 image; returns (image bytes, expected record).

    spec keys, beside those of a version-5 image: "dual3" (false: the image is one of the fifth
    layout; true: a dual header of revision 3 and its blocks); "override6_flags" (byte 0 of the
    relocated override, 0x02); "extrinsic6" (revision of the relocated extrinsic block, 2, or
    null for an offset of 0); "distortion6_revision" (5); "torvi_recal6" (byte 0 of the relocated
    stabilisation re-calibration, 0x46); a common block of revision 7 is asked for with
    "common6": 7."""
    spec = dict(spec)
    if spec.get('dual3'):
        spec.setdefault('size', IMAGE_BYTES)
    raw, _ = whole_v5.build(spec)
    image = Block(len(raw))
    image.put(0, raw)
    if spec.get('dual3'):
        values = Values(spec.get('seed', 1) + 6000)
        dual = Block(16)
        dual.u8(0, 3)
        for offset, name in ((2, 'DualCamera6'), (6, 'DualColorReCal6'),
                             (8, 'OverrideColorCal6'), (10, 'TorviReCal6'), (12, 'Extrinsic6'),
                             (14, 'Distortion6')):
            dual.u16(offset, PLACES[name][0])
        camera = Block(26)
        camera.u8(25, spec.get('posture6', 5))
        image.put(PLACES['DualCamera6'][0], camera.bytes)

        recal = Block(8)
        recal.u8(0, 3)
        recal.u16(2, values.integer(1500, 2600))
        recal.u16(4, values.integer(1500, 2600))
        recal.f16(6, values.f16(0.5, 2))
        image.put(PLACES['DualColorReCal6'][0], recal.bytes)

        override = Block(10)
        override.u8(0, spec.get('override6_flags', 0x02))
        for offset in (2, 4, 6, 8):
            override.u16(offset, values.integer(200, 900))
        image.put(PLACES['OverrideColorCal6'][0], override.bytes)

        torvi_recal = Block(8)
        torvi_recal.u8(0, spec.get('torvi_recal6', 0x46))
        torvi_recal.f16(2, values.f16(0.9, 1.1))
        torvi_recal.f16(4, values.f16(-4, 4))
        torvi_recal.f16(6, values.f16(-4, 4))
        image.put(PLACES['TorviReCal6'][0], torvi_recal.bytes)

        extrinsic_revision = spec.get('extrinsic6', 2)
        if extrinsic_revision is None:
            dual.u16(12, 0)
        else:
            start = PLACES['Extrinsic6'][0]
            image.put(start, image.bytes[whole_v2.PLACES['Extrinsic2'][0]:][:80])
            image.u8(start, extrinsic_revision)
            image.f24(start + 2, values.fraction(-20, 20))
            image.f24(start + 20, values.fraction(300, 500, 16))
            image.f16(start + 60, values.f16(20, 40))

        start = PLACES['Distortion6'][0]
        whole_v3.fill_distortion5(image, start, values, whole_v3.PLACES['Distortion5'][0],
                                  spec.get('distortion6_revision', 5))
        for offset in (10, 13, 16, 19, 22):
            image.f24(start + offset, values.fraction(100, 2000, 16))
        image.f32(start + 6, values.fraction(3, 7, 1024))
        image.s16(start + 293, values.integer(-500, 1500))
        image.f16(start + 345, values.f16(3, 7))

        image.put(PLACES['DualHeader3'][0], dual.bytes)
        image.u16(26, PLACES['DualHeader3'][0])
    return bytes(image.bytes), expect(image, set(spec.get('omit', ['Distortion'])))


def expect(image, omit):
    dual = whole_v1.view(image, image.get_u16(26), 16)
    dual = dual if dual.bytes[0] == 3 else None
    common = whole_v1.view(image, image.get_u16(24), whole_v4.COMMON6[1])
    common = common if common.bytes[0] == 7 else None
    relocated = None
    if dual is not None:
        relocated = {'torvi_recal': None, 'dual_colour_recal': None, 'distortion': None,
                     'extrinsic': None}
        block = whole_v1.view(image, dual.get_u16(10), 8)
        if block.bytes[0] >> 4 == 4:
            relocated['torvi_recal'] = block
        block = whole_v1.view(image, dual.get_u16(6), 8)
        if block.bytes[0] == 3:
            relocated['dual_colour_recal'] = block
        block = whole_v1.view(image, dual.get_u16(14), 442)
        if block.bytes[0] == 5:
            relocated['distortion'] = block
        if dual.get_u16(12) != 0:
            block = whole_v1.view(image, dual.get_u16(12), 80)
            if block.bytes[0] == 2:
                relocated['extrinsic'] = block
    record = whole_v5.expect(image, omit, relocated)
    record['layout'] = 'v6'
    if record['old_format']:
        return record
    record['overrideColorCalV6'] = 0
    getters = record['getters']
    project = getters['GetBuildInfoCameraProject']
    if dual is None and common is None:
        return record
    earlier = image.bytes[image.get_u16(24)]
    if dual is not None and common is None and earlier not in (5, 6):
        raise ValueError('the second layout\'s focus-sensor record over relocated blocks is not '
                         'worked out here')
    if 'blocks' in record:
        if dual is not None:
            record['blocks'].update({name: list(place) for name, place in PLACES.items()})
        if common is not None:
            record['blocks']['APSCommonCal7'] = list(whole_v4.COMMON6)

    if dual is not None:
        # The dual-camera block moves only after the distortion block has been parsed again, so
        # its posture is still the dual-camera block that the dual header at 1008 names.
        first_dual = whole_v1.view(image, record['dualHeader'], 16)
        if relocated['distortion'] is not None:
            record['distortionCalData'] = whole_v3.distortion5(image, relocated['distortion'],
                                                               first_dual)
        if relocated['extrinsic'] is not None:
            kept = {}
            whole_v2.expect_extrinsic_block(relocated['extrinsic'], kept)
            record['extBaseCalData'] = kept['extBaseCalData']
            record['GetExtBaseCalData'] = 0
        else:
            record['extBaseCalData'] = None
            record['GetExtBaseCalData'] = 1
        colour = whole_v4.colour_block(image)
        override = whole_v1.view(image, dual.get_u16(8), 10)
        if colour is not None and dual.get_u16(8) != 0 and override.bytes[0] & 0x02:
            getters['GetABSColorCal'] = [(override.get_u16(o) << 3) & 0xFFFF
                                         for o in (4, 8, 2, 6)]
            record['overrideColorCalV6'] = 1
            record['overrideColorCal'] = 0

    if common is None and dual is not None and earlier == 5:
        # The third layout's focus-sensor getter reads the relocated distortion and extrinsic
        # blocks.
        info = whole_v1.view(image, image.get_u16(6), 28)
        aps = whole_v3.aps_cal(image, getters, info, info.bytes[0] in (2, 3),
                               relocated['distortion'], relocated['extrinsic'])
        if aps is not None:
            whole_v4.earlier_focus_sensor_record(aps, whole_v4.colour_block(image), getters)
            record['apsCalData'] = aps
    if common is not None:
        torvi = whole_v4.torvi_block(image)
        record['apsCalData'] = whole_v4.aps_cal6(
            image, getters, whole_v4.second_info(image), common, torvi,
            relocated['distortion'] if relocated else whole_v4.third_layout_distortion(image, record),
            relocated['extrinsic'] if relocated else whole_v4.third_layout_extrinsic_of(image, record),
            whole_v4.colour_block(image), record.setdefault('log', []), layout=6)
    return record
