"""Images of the older layout that an image sensor keeps in its own memory (the wide modules of the
IMX343 family): the header's format, module code, kind and configuration number, and a ZQ
module's stabiliser block at the layout's fixed offsets, with what the sensor's loader makes of
it: the stabiliser record by the formula that a ZQ module selects (the second, flag bit 3).

The expected record is worked out here from the layout's rules, written again from their
description: nothing is taken from the firmware. Every other byte of the image is 0."""

import math
import struct

from checks import single
from fields import Block, json_float, saturate

IMAGE_BYTES = 6144
ZQ_MODULE = 0x19

# Old-layout offsets of the stabiliser block: big-endian words, and angles as three bytes of
# degrees (whole high, whole low, 1/256).
FUDGE = 902  # the 8.8 fudge factor: whole byte, then the fraction at 903
BIAS = (896, 898)  # the coils' drive per Hall count, with the fudge factor
COIL_ANGLES = (905, 909)
NEUTRAL = (920, 922)  # signed, Hall counts x 256
TRIM = (924, 925)
GAIN = (926, 928)
HALL_ANGLES = (935, 939)
COUPLING = (946, 948)  # 256: no drive reaches the Hall sensor
TYPE = 9  # bit 3 the stabiliser's damping gel, bits 7-5 its controller
START_STEP = (1212, 1219)  # the focus start step's word, by the format byte
STOP_READINGS = 960  # 16 bytes; all 0 gives the default stops
DEFAULT_STOP = 23040  # 90 um in Q8
FUDGE_TO_K = 312.32


def build(spec):
    """An older-layout sensor image; returns (image bytes, expected record).

    spec keys: "format" (1), "module" (0x19, a ZQ module), "kind" (0x0E), "configuration"
    (0x1001), "byte7" (0x2A), and "stabiliser", absent for a module without one, with "fudge"
    (8.8, 1.0), "gain", "bias", "coupling" (two words each), "neutral" (two signed words),
    "trim" (two bytes), "hall_degrees" and "coil_degrees" (two angles, multiples of 1/256
    degree), and "type" (image byte 9, 0)."""
    image = Block(IMAGE_BYTES)
    image.u8(0, spec.get('format', 1))
    image.u8(1, spec.get('module', ZQ_MODULE))
    image.u8(2, spec.get('kind', 0x0E))
    image.be16(4, spec.get('configuration', 0x1001))
    image.u8(7, spec.get('byte7', 0x2A))
    record = {'header': list(image.bytes[:4])}
    ois = spec.get('stabiliser')
    if ois is not None:
        if spec.get('module', ZQ_MODULE) != ZQ_MODULE:
            raise ValueError('only a ZQ module selects the second formula')
        put_stabiliser(image, ois)
        record['oisCalData'] = ois_cal(image)
        record['tolerance'] = ['oisCalData.' + name for name in
                               ('hToMicronsX', 'hToMicronsY', 'micronsToBX', 'micronsToBY',
                                'radiansFromXtoHX', 'radiansFromXtoHY', 'radiansFromXtoBX',
                                'radiansFromXtoBY')]
    return bytes(image.bytes), record


def put_angle(image, offset, degrees):
    steps = degrees * 256
    if steps != int(steps) or not 0 <= steps < 1 << 24:
        raise ValueError(f'{degrees} degrees is no multiple of 1/256 in three bytes')
    image.put(offset, int(steps).to_bytes(3, 'big'))


def put_stabiliser(image, ois):
    fudge = ois.get('fudge', 1.0)
    if fudge * 256 != int(fudge * 256) or not 0 <= fudge < 256:
        raise ValueError(f'fudge factor {fudge} is not 8.8')
    image.u8(FUDGE, int(fudge))
    image.u8(FUDGE + 1, int(fudge * 256) & 0xFF)
    for axis in range(2):
        image.be16(BIAS[axis], ois['bias'][axis])
        image.be16(GAIN[axis], ois['gain'][axis])
        image.be16(COUPLING[axis], ois.get('coupling', [256, 256])[axis])
        image.put(NEUTRAL[axis], struct.pack('>h', ois.get('neutral', [0, 0])[axis]))
        image.u8(TRIM[axis], ois.get('trim', [0, 0])[axis])
        put_angle(image, HALL_ANGLES[axis], ois['hall_degrees'][axis])
        put_angle(image, COIL_ANGLES[axis], ois['coil_degrees'][axis])
    image.u8(TYPE, ois.get('type', 0))


def word(image, offset):
    return image.get_be16(offset)


def angle(image, offset):
    b = image.bytes
    return single(single(b[offset] * 256 + b[offset + 1] + b[offset + 2] / 256) * math.pi / 180)


def ois_cal(image):
    """The second formula's record, as the loader of a ZQ module writes it."""
    b = image.bytes
    fudge = single(b[FUDGE + 1] / 256 + b[FUDGE])
    k = math.trunc(fudge * FUDGE_TO_K)
    scale_bits = 0x36AD5D9D if b[TYPE] & 0xF0 == 0x10 else 0x36AF8886
    # The start step: the format chooses the word, which is taken about 0x400 and halved.
    start = word(image, START_STEP[1] if b[0] & 0x0E else START_STEP[0])
    out = {'calFlags': 0x08, 'calFudgeFactor': json_float(fudge), 'autofocusDampingGel': 1,
           'torviDampingGel': (b[TYPE] >> 3) & 1,
           'hallScale': struct.unpack('<f', struct.pack('<I', scale_bits))[0],
           'vcmStartStepDAC': int(struct.unpack('<h', struct.pack('<H', (start + 0x400) & 0xFFFF))[0]
                                  / 2),
           'vcmStartStepValid': 1}
    axes = 'XY'
    for axis in range(2):
        name = axes[axis]
        gain = word(image, GAIN[axis])
        bias = word(image, BIAS[axis])
        coupling = word(image, COUPLING[axis])
        divisor = single(single(coupling / 256) * gain)
        if divisor == 0:
            divisor = 2048.0
        out['hToMicrons' + name] = saturate(single(single(65536 / divisor) * k), 32)
        out['micronsToB' + name] = saturate(single(single(bias / fudge) / single(1.22)), 16)
        # The X axis's coupling carries a minus sign, the Y axis's none.
        sign = -1 if axis == 0 else 1
        out['emCoupling' + name] = (
            saturate(single(single(single(sign * gain / bias) * (256 - coupling)) * 256), 32)
            if bias else 0)
        out['neutralHallPosition' + name] = struct.unpack_from('>h', b, NEUTRAL[axis])[0]
        out['hallOffsetTrim' + name] = b[TRIM[axis]]
        out['radiansFromXtoH' + name] = json_float(angle(image, HALL_ANGLES[axis]))
        out['radiansFromXtoB' + name] = json_float(angle(image, COIL_ANGLES[axis]))
    if any(b[STOP_READINGS:STOP_READINGS + 16]):
        raise ValueError('this writer leaves the stop readings 0')
    out.update({'hardStopPX': DEFAULT_STOP, 'hardStopNX': -DEFAULT_STOP,
                'hardStopPY': DEFAULT_STOP, 'hardStopNY': -DEFAULT_STOP})
    controller = b[TYPE] & 0xE0
    out['controllerVersion'] = 6 if controller == 0x40 else 5 if controller == 0x20 else 2
    out['focusActuatorId'] = b[TYPE] >> 5
    return out
