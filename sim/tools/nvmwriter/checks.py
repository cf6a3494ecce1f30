"""The checksums and number formats that calibration memories use, each written out from its
definition, bit by bit, so that they judge the firmware's table-driven versions from outside."""

import math
import struct


def crc8(data, polynomial=0xD5, initial=0):
    """CRC-8, most significant bit first, no reflection and no final XOR."""
    crc = initial
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = ((crc << 1) ^ polynomial) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


def crc32_bzip2(data):
    """CRC-32 with polynomial 0x04C11DB7, most significant bit first, initial value and final XOR
    all ones. An empty block gives 0, as the firmware's routine answers for a length of 0."""
    if len(data) == 0:
        return 0
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = (crc << 1) ^ (0x04C11DB7 if crc & 0x80000000 else 0)
            crc &= 0xFFFFFFFF
    return crc ^ 0xFFFFFFFF


# The Hamming check code. Positions count from 1; position 2^k holds check bit k, the others hold
# the data bits in order, bit 0 of byte 0 first. The code's top bit is the overall parity; the
# check bits are the low bits of the XOR of the positions of the data bits that are 1, cut to the
# code's width, so that more data than the code reaches (15 bytes for 8 bits) cannot be made
# clean. The walk ends with the last data bit: a check position after it is not part of the word.

def _walk(data):
    """Yields (position, is_check, data_bit) up to the last data bit."""
    total = len(data) * 8
    bit = 0
    position = 1
    while bit < total:
        if position & (position - 1) == 0:
            yield position, True, 0
        else:
            yield position, False, (data[bit // 8] >> (bit % 8)) & 1
            bit += 1
        position += 1


def _sums(data, check):
    """The XOR of the positions of the data bits that are 1, and the parity of those bits and of
    the bits of `check` that have a place in the word."""
    positions = 0
    parity = 0
    for position, is_check, value in _walk(data):
        if is_check:
            parity ^= 1 if check & position else 0
        elif value:
            positions ^= position
            parity ^= 1
    return positions, parity


def ecc_code(data, width):
    """The check code of `data` in a `width`-bit form (8 or 16)."""
    check = _sums(data, 0)[0] & ((1 << (width - 1)) - 1)
    return check | _sums(data, check)[1] << (width - 1)


def ecc_check(data, code, width):
    """0 for a clean word, the position of a single wrong bit, or -1."""
    check = code & ((1 << (width - 1)) - 1)
    positions, parity = _sums(data, check)
    syndrome = check ^ positions
    if syndrome == 0:
        return 0
    return syndrome if parity ^ ((code >> (width - 1)) & 1) else -1


def ecc_fix(data, code, width, wrong):
    """Inverts the data or check bit at position `wrong`. Returns (fixed, data, code)."""
    data = bytearray(data)
    if wrong <= 0:
        return False, data, code
    bit = 0
    for position, is_check, _ in _walk(data):
        if position == wrong:
            if is_check:
                code ^= position & ((1 << (width - 1)) - 1)
            else:
                data[bit // 8] ^= 1 << (bit % 8)
            return True, data, code
        if not is_check:
            bit += 1
    return False, data, code


# Number formats.

def f16_bytes(value):
    """A half float, little-endian, for normal numbers, zeros and infinities."""
    return struct.pack('<e', value)


def _small_float(word, exponent_bits, fraction_bits, bias):
    """A float of a narrow form as the parsers read it: exponent 0 is a signed zero (no
    subnormals), the top exponent a signed infinity (never a NaN)."""
    sign = -1.0 if word >> (exponent_bits + fraction_bits) & 1 else 1.0
    exponent = (word >> fraction_bits) & ((1 << exponent_bits) - 1)
    fraction = word & ((1 << fraction_bits) - 1)
    if exponent == 0:
        return math.copysign(0.0, sign)
    if exponent == (1 << exponent_bits) - 1:
        return sign * math.inf
    return sign * (1 + fraction / (1 << fraction_bits)) * 2.0 ** (exponent - bias)


def f16_value(word):
    """A half float's value: 5 exponent bits biased by 15, 10 fraction bits."""
    return _small_float(word, 5, 10, 15)


def f24_value(raw):
    """A 24-bit float from its three bytes (fraction low, fraction high, sign and exponent): 7
    exponent bits biased by 63, 16 fraction bits."""
    return _small_float(raw[0] | raw[1] << 8 | raw[2] << 16, 7, 16, 63)


def single(value):
    """Rounds to single precision, as the parsers store their results."""
    return struct.unpack('<f', struct.pack('<f', value))[0]


BASE34 = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ"


def base34_serial(raw):
    """The 17-character serial string of an 11-byte little-endian number: least significant digit
    first, padded with '0', an 18th digit dropped."""
    value = int.from_bytes(bytes(raw), 'little')
    digits = []
    while value and len(digits) < 17:
        value, digit = divmod(value, 34)
        digits.append(BASE34[digit])
    return ''.join(digits).ljust(17, '0')


def f24_bytes(value):
    """A 24-bit float's three bytes (mantissa low, mantissa high, sign and exponent). The value
    must be exact in that form, so that no rounding rule is assumed; beyond its range a value
    becomes a signed zero or a signed infinity."""
    sign = 0x80 if math.copysign(1.0, value) < 0 else 0
    magnitude = abs(value)
    if magnitude == 0:
        return bytes([0, 0, sign])
    if math.isinf(magnitude):
        return bytes([0, 0, sign | 0x7F])
    mantissa, exponent = math.frexp(magnitude)  # magnitude = mantissa * 2^exponent, 0.5 <= m < 1
    biased = exponent - 1 + 63
    if biased <= 0:
        return bytes([0, 0, sign])
    if biased >= 127:
        return bytes([0, 0, sign | 0x7F])
    fraction = (mantissa * 2 - 1) * 65536
    if fraction != int(fraction):
        raise ValueError(f'{value} is not exact in a 24-bit float')
    fraction = int(fraction)
    return bytes([fraction & 0xFF, fraction >> 8, sign | biased])


def f16_exact_bytes(value):
    """A half float's two bytes, little-endian, for a value that it holds exactly (normal, zero or
    infinite): the parsers flush subnormals, so none is written."""
    raw = struct.pack('<e', value)
    word = struct.unpack('<H', raw)[0]
    if (word >> 10) & 0x1F == 0 and word & 0x3FF:
        raise ValueError(f'{value} is subnormal in a half float')
    if f16_value(word) != value and not math.isinf(value):
        raise ValueError(f'{value} is not exact in a half float')
    return raw


def selftest():
    """Checks the routines here against published vectors, against crcmod where it is installed,
    and against each other. Returns a list of failures."""
    failures = []

    def expect(what, got, wanted):
        if got != wanted and not (isinstance(got, float) and isinstance(wanted, float) and
                                  math.isnan(got) and math.isnan(wanted)):
            failures.append(f'{what}: {got!r}, not {wanted!r}')

    expect('CRC-8 of "123456789"', crc8(b'123456789'), 0xBC)
    expect('CRC-8 of "abc"', crc8(b'abc'), 0x5A)
    expect('CRC-32/BZIP2 of "123456789"', crc32_bzip2(b'123456789'), 0xFC891918)
    expect('CRC-32/BZIP2 of "abc"', crc32_bzip2(b'abc'), 0x648CBB73)
    try:
        import crcmod
        # crcmod takes the initial value after its final XOR: 0 starts the register at all ones.
        crc8_reference = crcmod.mkCrcFun(0x1D5, initCrc=0, rev=False, xorOut=0)
        crc32_reference = crcmod.mkCrcFun(0x104C11DB7, initCrc=0, rev=False, xorOut=0xFFFFFFFF)
        for length in (1, 2, 15, 29, 64, 471, 662, 1024):
            data = bytes((i * 131 + length * 7 + 11) & 0xFF for i in range(length))
            expect(f'CRC-8 of {length} bytes against crcmod', crc8(data), crc8_reference(data))
            expect(f'CRC-32 of {length} bytes against crcmod', crc32_bzip2(data),
                   crc32_reference(data))
    except ImportError:
        failures.append('python3-crcmod is not installed')

    expect('half 0x3C00', f16_value(0x3C00), 1.0)
    expect('half 0x7C01', f16_value(0x7C01), math.inf)
    expect('half 0x8001 sign', math.copysign(1.0, f16_value(0x8001)), -1.0)
    expect('half 0x8001', f16_value(0x8001), 0.0)
    expect('24-bit 00 80 3F', f24_value(bytes([0x00, 0x80, 0x3F])), 1.5)
    expect('24-bit of 2^-70', f24_bytes(2.0 ** -70), bytes([0, 0, 0]))
    expect('24-bit of -2^70', f24_bytes(-(2.0 ** 70)), bytes([0, 0, 0xFF]))
    for value in (1.5, -0.375, 1000.25, 2.0 ** -62, 3.0 * 2 ** 60):
        expect(f'24-bit round trip of {value}', f24_value(f24_bytes(value)), value)
    for value in (1.0, -2.5, 2.0 ** -14, 65504.0):
        expect(f'half round trip of {value}',
               f16_value(struct.unpack('<H', f16_exact_bytes(value))[0]), value)

    # Every single flip of a word gives its own position back, and repairing it restores the word.
    for width, length in ((8, 15), (16, 29), (16, 200)):
        word = bytes((i * 37 + 5) & 0xFF for i in range(length))
        code = ecc_code(word, width)
        expect(f'{width}-bit code of a clean word', ecc_check(word, code, width), 0)
        for bit in range(0, length * 8, 7):
            flipped = bytearray(word)
            flipped[bit // 8] ^= 1 << (bit % 8)
            wrong = ecc_check(flipped, code, width)
            fixed, repaired, _ = ecc_fix(flipped, code, width, wrong)
            if wrong <= 0 or not fixed or bytes(repaired) != word:
                failures.append(f'{width}-bit code misses a flip of bit {bit} in {length} bytes')
                break

    expect('base-34 of 0', base34_serial(bytes(11)), '0' * 17)
    expect('base-34 of 34^16', base34_serial((34 ** 16).to_bytes(11, 'little')), '0' * 16 + '1')
    expect('base-34 digit 33', base34_serial((33).to_bytes(11, 'little'))[0], 'Z')
    return failures
