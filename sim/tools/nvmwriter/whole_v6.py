"""Whole images for the version-6 parser without its own blocks: a dual header of revision 1 or 2
and a common focus-sensor block below revision 7. The version-6 parser then keeps what the
earlier parsers located and answers as the version-5 parser does; its own colour override, read
through a dual header of revision 3, is not used.

The sixth layout's own blocks (the dual header of revision 3 and the common focus-sensor block of
revision 7) are not written here: an image that has either is refused rather than given a record
that was not worked out."""

import whole_v5
from fields import Block


def build(spec):
    """An image of the fifth layout read by the version-6 parser; returns (image bytes, expected
    record). spec keys: those of a version-5 image."""
    image, _ = whole_v5.build(spec)
    return image, expect(image, set(spec.get('omit', ['Distortion'])))


def expect(raw, omit):
    image = Block(len(raw))
    image.put(0, raw)
    dual = image.get_u16(26)
    common = image.get_u16(24)
    if image.bytes[dual] == 3 or image.bytes[common] == 7:
        raise ValueError('the sixth layout\'s own blocks are not worked out here')
    record = whole_v5.expect(image, omit)
    record['layout'] = 'v6'
    if not record['old_format']:
        record['overrideColorCalV6'] = 0
    return record
