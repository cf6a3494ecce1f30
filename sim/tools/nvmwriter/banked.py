"""Banked calibration memories: four identical 1024-byte banks, each with a copy of every section,
and what a reader that takes each section from its first sound bank must find in them."""

import struct

from checks import BASE34, base34_serial, crc32_bzip2, ecc_check, ecc_code, ecc_fix

BANK_BYTES = 1024
BANKS = 4

# Where each format keeps its sections inside a bank: (offset, length, protection type).
SERIAL = (0, 30, 1)
COLOUR = (31, 18, 1)  # the indicator-LED section of format 11 lies at the same place
SHADING = (49, 477, 2)
DEFECTS = {1: (558, 465, 2), 2: (558, 465, 2), 3: (558, 465, 2), 4: (654, 369, 2)}
DISPLAY_ALS = {1: (526, 32), 2: (526, 32), 3: (526, 32), 4: (526, 128)}
FORMATS = (1, 2, 3, 4, 11)
LED_NOMINAL = 1024


def protect(payload, protection):
    """The section's bytes with its trailer: type 1, the low byte of the CRC-32 and an 8-bit check
    byte; type 2, the CRC-32 and a 16-bit check code, both little-endian."""
    payload = bytes(payload)
    if protection == 1:
        body = payload + bytes([crc32_bzip2(payload) & 0xFF])
        return body + bytes([ecc_code(body, 8)])
    body = payload + struct.pack('<I', crc32_bzip2(payload))
    return body + struct.pack('<H', ecc_code(body, 16))


def judge(section, protection):
    """What validation makes of one stored copy: (valid, bytes after any repair in RAM)."""
    data = bytearray(section)
    n = len(data)
    if protection == 0:
        return True, bytes(data)
    trailer = 2 if protection == 1 else 6
    if n < trailer or all(b == 0xFF for b in data[n - trailer:]):
        return False, bytes(data)

    def crc_matches(d):
        if protection == 1:
            return crc32_bzip2(d[:n - 2]) & 0xFF == d[n - 2]
        return crc32_bzip2(d[:n - 6]) == struct.unpack_from('<I', d, n - 6)[0]

    if crc_matches(data):
        return True, bytes(data)
    if all(b == 0 for b in data):
        return False, bytes(data)
    width = 8 if protection == 1 else 16
    covered = n - 1 if protection == 1 else n - 2
    code = data[n - 1] if protection == 1 else struct.unpack_from('<H', data, n - 2)[0]
    wrong = ecc_check(data[:covered], code, width)
    if wrong <= 0:
        return False, bytes(data)
    fixed, repaired, code = ecc_fix(data[:covered], code, width, wrong)
    data[:covered] = repaired
    if protection == 1:
        data[n - 1] = code
    else:
        struct.pack_into('<H', data, n - 2, code)
    # A repair counts only when the CRC then matches.
    return crc_matches(data), bytes(data)


def serial_payload(spec, fmt):
    """The serial-number section's 28 payload bytes."""
    p = bytearray(b'\xff' * 28) if spec.get('erased_filler', False) else bytearray(28)
    p[0] = fmt
    p[1] = spec.get('config', 0)
    if fmt != 11:
        p[2] = spec.get('integrator', 0)
        p[3] = (spec.get('lens', 0) << 4) | (spec.get('byte3_low', 0) & 0x0F)
        p[4] = (spec.get('ir_filter', 0) << 4) | (spec.get('byte4_low', 0) & 0x0F)
        p[6] = spec.get('byte6_high', 0) << 4
        p[7] = spec.get('byte7_high', 0) << 4
        p[26] = spec.get('byte26', 0)
        p[27] = spec.get('byte27', 0)
    if fmt == 1:
        p[16] = spec.get('build', 0)
        p[18] = spec.get('year', 2010) - 2010
        p[19] = spec.get('work_week', 0)
        p[20] = spec.get('day_of_week', 0)
        p[21:24] = spec.get('module_id', 0).to_bytes(3, 'little')
    else:
        if fmt != 11:
            p[11] = spec.get('build', 0)
        p[13:24] = serial_number(spec).to_bytes(11, 'little')
    return p


def serial_number(spec):
    """The 88-bit serial: given whole, or made from its string's fields (formats 2 to 4)."""
    if 'serial' in spec:
        return spec['serial']
    digits = [0] * 17
    digits[0:3] = spec.get('serial_low_digits', [1, 2, 3])
    digits[3] = spec.get('year', 2010) - 2010
    week = spec.get('work_week', 0)
    digits[4], digits[5] = divmod(week, 34)
    digits[6] = spec.get('day_of_week', 0)
    module = spec.get('module_id', 0)
    for i in range(4):
        module, digits[10 - i] = divmod(module, 34)
    digits[11:17] = spec.get('serial_high_digits', [0] * 6)
    return sum(d * 34 ** i for i, d in enumerate(digits))


def colour_payload(spec):
    p = bytearray(16)
    p[0] = spec.get('mode_byte', 0)
    struct.pack_into('<HHHHH', p, 1, spec.get('rg_a', 0), spec.get('bg_a', 0),
                     spec.get('rg_d50', 0), spec.get('bg_d50', 0), spec.get('led', LED_NOMINAL))
    p[11:16] = bytes(spec.get('spare', [0] * 5))
    return p


def shading_payload(spec):
    data = spec.get('data')
    if data is None:
        data = [(i * 7 + 3) & 0xFF for i in range(471)]
    return bytes(data)


def defects_payload(spec, length):
    p = bytearray(length - 6)
    p[0] = spec.get('header', 0x11)
    pixels = spec.get('pixels', [])
    struct.pack_into('<H', p, 1, spec.get('count', len(pixels)))
    for i, (x, y) in enumerate(pixels):
        struct.pack_into('<HH', p, 3 + 4 * i, x, y)
    return p


def clean_colour(payload):
    """Picks the last spare byte so that the 17 bytes under the check byte give a clean code, which
    an 8-bit code of more than 15 bytes does only when its positions' XOR stays below 128: then a
    single flip in the first 15 bytes is repaired. Returns the payload unchanged when no value
    does."""
    for spare in range(256):
        trial = bytearray(payload)
        trial[15] = spare
        body = protect(trial, 1)
        if ecc_check(body[:17], body[17], 8) == 0:
            return trial
    return payload


def led_factor(value):
    """The indicator-LED correction in units of 1/16384: 2^24 / v rounded, v clamped to 512..1280,
    an uncalibrated value taken as nominal."""
    if value in (0, 0xFFFF):
        value = LED_NOMINAL
    value = min(max(value, 512), 1280)
    return ((1 << 30) // value + 32) >> 6


def build(spec):
    """A banked memory from its description; returns (image bytes, expected record).

    spec: {"format": 1-4 or 11, "size": bytes of the whole memory (4096 at least),
           "serial": {...}, "colour": {...}, "led": {...}, "shading": {...}, "defects": {...},
           "banks": [per bank: {"omit": [section...], "garbage": [section...]}],
           "flips": [[bank, section, byte, bit], ...], "fill": byte for unused bytes}"""
    fmt = spec.get('format', 2)
    if fmt not in FORMATS:
        raise ValueError(f'format {fmt} is not one of {FORMATS}')
    size = spec.get('size', BANKS * BANK_BYTES)
    if size < BANK_BYTES or size % BANK_BYTES:
        raise ValueError(f'a banked memory holds whole banks of {BANK_BYTES} bytes, not {size}')
    fill = spec.get('fill', 0xFF)
    image = bytearray([fill]) * size

    sections = {'serial': (SERIAL, protect(serial_payload(spec.get('serial', {}), fmt), 1))}
    if fmt == 11:
        led = colour_payload({'led': spec.get('led', {}).get('value', LED_NOMINAL)})
        sections['led'] = (COLOUR, protect(led, 1))
    else:
        colour = colour_payload(spec.get('colour', {}))
        if spec.get('colour', {}).get('clean_code', True):
            colour = clean_colour(colour)
        sections['colour'] = (COLOUR, protect(colour, 1))
        sections['shading'] = (SHADING, protect(shading_payload(spec.get('shading', {})), 2))
        place = DEFECTS[fmt]
        defects = defects_payload(spec.get('defects', {}), place[1])
        sections['defects'] = (place, protect(defects, 2))
        als_offset, als_length = DISPLAY_ALS[fmt]
        als = bytes(spec.get('display_als', [(0x40 + i) & 0xFF for i in range(als_length)]))

    banks = spec.get('banks', [{}] * BANKS)
    for bank in range(min(BANKS, size // BANK_BYTES)):
        base = bank * BANK_BYTES
        plan = banks[bank] if bank < len(banks) else {}
        for name, ((offset, length, _), body) in sections.items():
            if name in plan.get('omit', []):
                continue
            if name in plan.get('garbage', []):
                image[base + offset:base + offset + length] = bytes(
                    (0x5A + i * 3) & 0xFF for i in range(length))
            else:
                image[base + offset:base + offset + length] = body
        if fmt != 11:
            image[base + als_offset:base + als_offset + als_length] = als
    for bank, name, byte, bit in spec.get('flips', []):
        offset = sections[name][0][0]
        image[bank * BANK_BYTES + offset + byte] ^= 1 << bit

    return bytes(image), expect(bytes(image), fmt, sections)


def expect(image, fmt, sections):
    """The record a reader makes of the memory: each section from its first valid bank."""
    record = {'format': fmt, 'size': len(image), 'sections': {}}
    for name, ((offset, length, protection), _) in sections.items():
        chosen = None
        dpc_format = 0  # the defect list's format, fixed by the first bank that passes its CRC
        for bank in range(BANKS):
            # A memory of fewer banks answers the higher ones with its first again.
            base = bank * BANK_BYTES % len(image)
            stored = image[base + offset:base + offset + length]
            valid, repaired = judge(stored, protection)
            uncalibrated = stored[9:11] == bytes([0x00, 0x04]) and stored[16:18] == b'\x72\xab'
            if name == 'led' and uncalibrated:
                valid, repaired = True, stored
            elif valid and name == 'colour':
                valid = repaired[0] & 0x0E == 0
            elif valid and name == 'serial':
                valid = repaired[0] in FORMATS
            elif valid and name == 'defects':
                if dpc_format == 0 and repaired[0] >> 4 in (1, 2):
                    dpc_format = repaired[0] >> 4
                valid = dpc_format != 0 and repaired[0] == (dpc_format << 4 | 1)
            if valid:
                chosen = {'valid': True, 'bank': bank, 'repaired': repaired != stored,
                          'bytes': repaired.hex()}
                break
        record['sections'][name] = chosen or {'valid': False}
    decode(record)
    return record


def decode(record):
    """The fields that the sections' getters give."""
    serial = record['sections']['serial']
    if serial['valid']:
        b = bytes.fromhex(serial['bytes'])
        fmt = b[0]  # each bank's own revision byte decides how it is read
        serial['revision'] = b[0]
        if fmt == 1:
            serial['module_id'] = int.from_bytes(b[21:24], 'little')
            serial['date'] = [2010 + (b[18] & 0x0F), b[19] & 0x3F, b[20] & 0x07]
            serial['build'] = b[16]
        else:
            text = base34_serial(b[13:24])
            serial['string'] = text
            if fmt != 11:
                v = [BASE34.index(c) for c in text]
                serial['module_id'] = v[7] * 34 ** 3 + v[8] * 34 ** 2 + v[9] * 34 + v[10]
                serial['date'] = [2010 + v[3], (v[4] * 34 + v[5]) & 0xFF, v[6]]
                serial['build'] = b[11]
        if fmt != 11:
            serial['config'] = {'byte1': b[1], 'integrator': b[2], 'lens': b[3] >> 4,
                                'byte7_high': b[7] >> 4, 'ir_filter': b[4] >> 4,
                                'byte6_high': b[6] >> 4, 'byte26': b[26], 'byte27': b[27]}
        else:
            serial['config'] = {'byte1': b[1]}
    colour = record['sections'].get('colour')
    if colour and colour['valid']:
        b = bytes.fromhex(colour['bytes'])
        rg_a, bg_a, rg_d50, bg_d50, led = struct.unpack_from('<HHHHH', b, 1)
        colour.update(mode=b[0] & 0x0F, rg_a=rg_a, bg_a=bg_a, rg_d50=rg_d50, bg_d50=bg_d50,
                      led_factor=led_factor(led))
    led = record['sections'].get('led')
    if led and led['valid']:
        led['value'] = struct.unpack_from('<H', bytes.fromhex(led['bytes']), 9)[0]
    defects = record['sections'].get('defects')
    if defects and defects['valid']:
        b = bytes.fromhex(defects['bytes'])
        defects['dpc_format'] = b[0] >> 4
        defects['count'] = struct.unpack_from('<H', b, 1)[0]
