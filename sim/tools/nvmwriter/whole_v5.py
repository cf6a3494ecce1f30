"""Whole images of the version-5 dual-camera layout, and what the version-5 parser answers for
them beyond the version-4 reading of the same image: the colour override that the dual header's
+8 names, which gives the colour ratios of projects 25 and 26 when its byte 0 has bit 1 set.

Each expected value is worked out from the layout's rules, written again from their description:
nothing is taken from the firmware."""

import whole_v1
import whole_v4
from fields import Block, Values

PLACES = {
    'OverrideColorCal': (3300, 10),
}
# The projects whose colour ratios the override gives.
OVERRIDE_PROJECTS = (25, 26)


def build(spec):
    """A version-5 image; returns (image bytes, expected record).

    spec keys, beside those of a version-4 image: "override_flags" (byte 0 of the override,
    0x02), or null for an offset of 0 at the dual header's +8."""
    raw, _ = whole_v4.build(spec)
    values = Values(spec.get('seed', 1) + 5000)
    image = Block(len(raw))
    image.put(0, raw)
    dual = whole_v1.DUAL_HEADER
    flags = spec.get('override_flags', 0x02)
    if flags is None:
        image.u16(dual + 8, 0)
    else:
        start = PLACES['OverrideColorCal'][0]
        override = Block(PLACES['OverrideColorCal'][1])
        override.u8(0, flags)
        for offset in (2, 4, 6, 8):
            override.u16(offset, values.integer(200, 900))
        image.put(start, override.bytes)
        image.u16(dual + 8, start)
    return bytes(image.bytes), expect(image, set(spec.get('omit', ['Distortion'])))


def expect(image, omit, relocated=None):
    record = whole_v4.expect(image, omit, relocated)
    record['layout'] = 'v5'
    if record['old_format']:
        return record
    if 'blocks' in record:
        record['blocks'].update({name: list(place) for name, place in PLACES.items()})
    getters = record['getters']
    record['overrideColorCal'] = 0
    colour = whole_v1.view(image, image.get_u16(8), 1)
    dual_at = record.get('dualHeader')
    if (getters['GetBuildInfoCameraProject'] not in OVERRIDE_PROJECTS or colour.bytes[0] != 3 or
            dual_at is None):
        return record
    start = whole_v1.view(image, dual_at, 16).get_u16(8)
    override = whole_v1.view(image, start, PLACES['OverrideColorCal'][1])
    if start != 0 and override.bytes[0] & 0x02:
        getters['GetABSColorCal'] = [(override.get_u16(o) << 3) & 0xFFFF for o in (4, 8, 2, 6)]
        record['overrideColorCal'] = 1
    return record
