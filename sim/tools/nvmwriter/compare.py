"""Judges what a parser made of an image against the record that the writer expects of it, field
by field. The parser's side is JSON of the same shape as the record, holding what its getters
answered and the fields of the records they filled; what it leaves out is not judged, unless every
field is asked for."""

import math
import struct


def _ulps(a, b):
    """How many single-precision steps lie between two floats."""
    def ordered(x):
        bits = struct.unpack('<i', struct.pack('<f', x))[0]
        return bits if bits >= 0 else -(bits & 0x7FFFFFFF)
    return abs(ordered(a) - ordered(b))


def _number(value):
    if isinstance(value, str) and value in ('inf', '-inf', 'nan'):
        return float(value)
    return value


def _same(expected, got, loose):
    expected, got = _number(expected), _number(got)
    if isinstance(expected, bool) or isinstance(got, bool):
        return expected == got
    if isinstance(expected, (int, float)) and isinstance(got, (int, float)):
        if isinstance(expected, float) or isinstance(got, float):
            if math.isnan(expected) or math.isnan(got):
                return math.isnan(expected) and math.isnan(got)
            if expected == got:
                return True
            if not loose or math.isinf(expected) or math.isinf(got):
                return False
            return _ulps(float(expected), float(got)) <= 1
        return expected == got or (loose and abs(expected - got) <= 1)
    return expected == got


def judge(record, result, every_field=False):
    """The differences, one line each; none when the result holds."""
    loose = set(record.get('tolerance', []))
    differences = []

    def walk(expected, got, path):
        if isinstance(expected, dict) and isinstance(got, dict):
            for key, value in got.items():
                where = f'{path}.{key}' if path else key
                if key not in expected:
                    differences.append(f'{where}: not in the record')
                else:
                    walk(expected[key], value, where)
            if every_field:
                for key in expected:
                    if key not in got and key != 'tolerance':
                        differences.append(f'{path}.{key}: not reported' if path else
                                           f'{key}: not reported')
        elif isinstance(expected, list) and isinstance(got, list):
            if len(expected) != len(got):
                differences.append(f'{path}: {len(got)} items, not {len(expected)}')
            for i, (a, b) in enumerate(zip(expected, got)):
                walk(a, b, f'{path}[{i}]')
        elif not _same(expected, got, path in loose):
            differences.append(f'{path}: {got!r}, not {expected!r}')

    walk(record, result, '')
    return differences
