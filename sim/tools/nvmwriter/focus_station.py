"""A factory station's measurement of a module's focus axis and its pair of focus Hall sensors, as
the difference model of the focus-sensor blocks describes them: v, half the West reading less the
East one, taken with the lens held at each height facing up at the reference temperature, the
position fitted as a polynomial of v, and the drifts, couplings and reference readings that the
model corrects for. The plant is given as its parameters; nothing is taken from the firmware.

The plant spec: "lower_um", "upper_um" (the stops), "neutral_um" (where the lens rests without
current), "um_per_ma" (the coil's sensitivity), "resonance_hz", "q", "reference_celsius",
"ma_per_code" (the focus chip's coil law), and "west" and "east", each a Hall sensor: "offset",
"gain" (codes per um), "curvature" (codes per um^2), "gain_per_kelvin", "offset_per_kelvin",
"from_x", "from_y" (codes per um of stabiliser travel) and "from_coil" (codes per mA); and, for
the block that holds it, "calibration_option", the module's option byte."""

import math

POINTS = 201


def sensor_default(sensor):
    return {'offset': 0.0, 'gain': 8.0, 'curvature': 0.0, 'gain_per_kelvin': -0.001,
            'offset_per_kelvin': 0.5, 'from_x': 0.0, 'from_y': 0.0, 'from_coil': 0.0, **sensor}


def half_difference(plant, z):
    """v at height z, without the coil's field (the model subtracts that apart)."""
    west, east = sensor_default(plant['west']), sensor_default(plant['east'])

    def reading(s):
        return s['offset'] + s['gain'] * z + s['curvature'] * z * z

    return (reading(west) - reading(east)) / 2


def least_squares(xs, ys, terms):
    """The coefficients b of y = sum b_k x^k (k < terms), by the normal equations solved with
    partial pivoting; the abscissae scaled by 1/1024 while solving."""
    scale = 1024.0
    n = terms
    a = [[0.0] * (n + 1) for _ in range(n)]
    for x, y in zip(xs, ys):
        powers = [(x / scale) ** k for k in range(n)]
        for r in range(n):
            for c in range(n):
                a[r][c] += powers[r] * powers[c]
            a[r][n] += powers[r] * y
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(a[r][col]))
        a[col], a[pivot] = a[pivot], a[col]
        for r in range(n):
            if r != col:
                factor = a[r][col] / a[col][col]
                for c in range(col, n + 1):
                    a[r][c] -= factor * a[col][c]
    return [a[k][n] / a[k][k] / scale ** k for k in range(n)]


def measure(plant):
    """The difference model's quantities of `plant`, as exact floats (the caller rounds them to
    the fields' forms)."""
    west, east = sensor_default(plant['west']), sensor_default(plant['east'])
    low, high = plant['lower_um'], plant['upper_um']
    span = high - low
    heights = [low + span * i / (POINTS - 1) for i in range(POINTS)]
    readings = [half_difference(plant, z) for z in heights]
    cubic = least_squares(readings, heights, 3)
    line = least_squares(readings, heights, 2)
    reference = plant['reference_celsius']

    def drive_code(z):
        return round(1024 + (z - plant['neutral_um']) / plant['um_per_ma'] / plant['ma_per_code'])

    def at(z):
        return round(half_difference(plant, z))

    inner_low, inner_high = low + span / 10, high - span / 10
    return {
        'APS_Delta_C': cubic, 'APS_Lin_C': line,
        'beta_Delta': (west['offset_per_kelvin'] - east['offset_per_kelvin']) / 2,
        'rho_Delta': (west['gain'] * west['gain_per_kelvin'] -
                      east['gain'] * east['gain_per_kelvin']) / 2,
        'reference': reference,
        'inter_x': (west['from_x'] - east['from_x']) / 2,
        'inter_y': (west['from_y'] - east['from_y']) / 2,
        'Bz': (west['from_coil'] - east['from_coil']) / 2 * plant['ma_per_code'],
        'v_bottom': at(low), 'v_inner_low': at(inner_low), 'v_inner_high': at(inner_high),
        'v_top': at(high),
        'z_bottom': low, 'z_inner_low': inner_low, 'z_inner_high': inner_high, 'z_top': high,
        'dac_bottom': drive_code(low), 'dac_inner_low': drive_code(inner_low),
        'dac_inner_high': drive_code(inner_high), 'dac_top': drive_code(high),
        'ma_per_um': 1 / plant['um_per_ma'], 'um_per_ma': plant['um_per_ma'],
        'neutral_um': plant['neutral_um'],
        'resonance_hz': plant['resonance_hz'], 'q': plant['q'],
    }


def nearest_f24(value):
    """The 24-bit float (16 fraction bits) nearest to `value`."""
    if value == 0 or math.isinf(value):
        return value
    mantissa, exponent = math.frexp(value)
    return math.ldexp(round(mantissa * (1 << 17)) / (1 << 17), exponent)


def nearest_f16(value):
    """The half float (10 fraction bits) nearest to `value`, for normal values."""
    if value == 0:
        return 0.0
    mantissa, exponent = math.frexp(value)
    return math.ldexp(round(mantissa * (1 << 11)) / (1 << 11), exponent)
