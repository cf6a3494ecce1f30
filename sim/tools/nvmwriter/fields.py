"""Fields of calibration blocks: how a value is put into bytes, and what a reader takes out of
them. Every codec writes exactly what it is given and fails for a value that its form cannot hold,
so that the expected records never depend on a rounding rule."""

import math
import struct

from checks import f16_exact_bytes, f16_value, f24_bytes, f24_value, single


class Block:
    """A block of an image under construction: its bytes and the fields written into it."""

    def __init__(self, size, fill=0):
        self.bytes = bytearray([fill]) * size

    def put(self, offset, raw):
        raw = bytes(raw)
        if offset < 0 or offset + len(raw) > len(self.bytes):
            raise ValueError(f'{len(raw)} bytes at {offset} do not fit a block of '
                             f'{len(self.bytes)}')
        self.bytes[offset:offset + len(raw)] = raw

    def u8(self, offset, value):
        self.put(offset, struct.pack('<B', value))

    def u16(self, offset, value):
        self.put(offset, struct.pack('<H', value & 0xFFFF))

    def s16(self, offset, value):
        self.put(offset, struct.pack('<h', value))

    def be16(self, offset, value):
        self.put(offset, struct.pack('>H', value))

    def f16(self, offset, value):
        self.put(offset, f16_exact_bytes(value))

    def f24(self, offset, value):
        self.put(offset, f24_bytes(value))

    def f32(self, offset, value):
        if single(value) != value and not math.isinf(value):
            raise ValueError(f'{value} is not exact in single precision')
        self.put(offset, struct.pack('<f', value))

    def f64(self, offset, value):
        self.put(offset, struct.pack('<d', value))

    # What a reader takes out again.
    def get_u16(self, offset):
        return struct.unpack_from('<H', self.bytes, offset)[0]

    def get_s16(self, offset):
        return struct.unpack_from('<h', self.bytes, offset)[0]

    def get_be16(self, offset):
        return struct.unpack_from('>H', self.bytes, offset)[0]

    def get_f16(self, offset):
        return f16_value(self.get_u16(offset))

    def get_f24(self, offset):
        return f24_value(self.bytes[offset:offset + 3])

    def get_f32(self, offset):
        return struct.unpack_from('<f', self.bytes, offset)[0]

    def get_f64(self, offset):
        return struct.unpack_from('<d', self.bytes, offset)[0]


def saturate(value, bits):
    """A float to a signed integer of `bits` as the firmware converts it: toward zero, clamped to
    the range, NaN to 0."""
    if math.isnan(value):
        return 0
    low, high = -(1 << (bits - 1)), (1 << (bits - 1)) - 1
    if value >= high:
        return high
    if value <= low:
        return low
    return int(value)


def single_divide(a, b):
    """a / b in single precision, with the infinities and NaN that a float division gives."""
    if b == 0:
        if a == 0 or math.isnan(a):
            return math.nan
        return math.copysign(math.inf, a) * math.copysign(1.0, b)
    return single(a / b)


def json_float(value):
    """A float as a JSON record holds it: infinities and NaN by name."""
    if math.isnan(value):
        return 'nan'
    if math.isinf(value):
        return 'inf' if value > 0 else '-inf'
    return value


class Values:
    """Made-up but plausible measurements: a fixed sequence, each exact in the form that stores
    it, so that a fixture gives the same image every time."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF or 1

    def _next(self):
        # xorshift32
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x

    def integer(self, low, high):
        return low + self._next() % (high - low + 1)

    def fraction(self, low, high, steps=256):
        """A multiple of 1/steps in [low, high]: exact in every float form that holds its
        significant bits (a 24-bit float holds 17)."""
        return self.integer(math.ceil(low * steps), math.floor(high * steps)) / steps

    def f16(self, low, high):
        """A value exact in a half float: 11 significant bits, normal or zero."""
        for _ in range(1000):
            value = self.fraction(low, high, 64)
            try:
                f16_exact_bytes(value)
                return value
            except ValueError:
                pass
        raise ValueError(f'no half float between {low} and {high}')
