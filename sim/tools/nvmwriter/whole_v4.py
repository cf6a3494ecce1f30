"""Whole images of the version-4 dual-camera layout, and what the version-4 parser answers for
them beyond the version-3 reading of the same image: the colour and focus block of revision 3
(its colour ratios, with the colour correction of one module, its focus and peak limits and the
sag value that the focus-sensor record takes from it), and the colour re-calibration block of
revision 3 found through the dual header's +6.

The stabilisation block stays at revision 3 and the common focus-sensor block at revision 5, so
those getters answer by the third layout's rules, except where they ask the colour block again.

Each expected value is worked out from the layout's rules, written again from their description:
nothing is taken from the firmware."""

import whole_v1
import whole_v3
from checks import single
from fields import Block, Values, json_float

PLACES = {
    'ColorAFCal3': (3200, 62),
    'DualColorReCal3': (3280, 8),
}
# The projects whose focus and peak limits are stored 1024 below their value.
OFFSET_PROJECTS = (23, 24, 25, 35, 36)
# The one module whose colour ratios are corrected: project, project version, camera build and
# plant code; then the factors, A R/G, A B/G, D50 R/G, D50 B/G.
CORRECTED_MODULE = (25, 14, 48, 1)
CORRECTION = (1.0168, 0.99943, 1.0156, 0.99881)


def build(spec):
    """A version-4 image; returns (image bytes, expected record).

    spec keys, beside those of a version-3 image: "colour3_revision" (3) and "recal3_revision"
    (3)."""
    raw, _ = whole_v3.build(spec)
    values = Values(spec.get('seed', 1) + 4000)
    image = Block(len(raw))
    image.put(0, raw)

    start = PLACES['ColorAFCal3'][0]
    colour = Block(PLACES['ColorAFCal3'][1])
    colour.u8(0, spec.get('colour3_revision', 3))
    for offset in (2, 4, 6, 8):
        colour.u16(offset, values.integer(200, 900))
    for offset in (10, 12, 16, 18):
        colour.u16(offset, values.integer(0, 1023))
    for offset in (52, 54, 56, 58):
        colour.f16(offset, values.f16(100, 200))
    colour.f16(60, values.f16(-20, 20))
    image.put(start, colour.bytes)
    image.u16(8, start)

    dual = whole_v1.DUAL_HEADER
    start = PLACES['DualColorReCal3'][0]
    recal = Block(PLACES['DualColorReCal3'][1])
    recal.u8(0, spec.get('recal3_revision', 3))
    recal.u16(2, values.integer(1500, 2600))
    recal.u16(4, values.integer(1500, 2600))
    recal.f16(6, values.f16(0.5, 2))
    image.put(start, recal.bytes)
    image.u16(dual + 6, start)

    return bytes(image.bytes), expect(image, set(spec.get('omit', ['Distortion'])))


def expect(image, omit):
    record = whole_v3.expect(image, omit)
    record['layout'] = 'v4'
    if record['old_format']:
        return record
    if 'blocks' in record:
        record['blocks'].update({name: list(place) for name, place in PLACES.items()})
    getters = record['getters']
    project = getters['GetBuildInfoCameraProject']

    colour = whole_v1.view(image, image.get_u16(8), PLACES['ColorAFCal3'][1])
    if colour.bytes[0] == 3:
        module = (project, getters['GetBuildInfoProjectVersion'],
                  getters['GetBuildInfoCameraBuild'], getters['GetBuildInfoIntegratorPlantCode'])
        factors = CORRECTION if module == CORRECTED_MODULE else (1.0, 1.0, 1.0, 1.0)
        corrected = {}
        for offset, factor in zip((2, 4, 6, 8), factors):
            shifted = single((colour.get_u16(offset) << 3) & 0xFFFF)
            corrected[offset] = int(single(single(shifted * single(factor)) + 0.5)) & 0xFFFF
        getters['GetABSColorCal'] = [corrected[o] for o in (4, 8, 2, 6)]
        record['correctionFactor'] = [json_float(single(f)) for f in factors]
        add = 1024 if project in OFFSET_PROJECTS else 0
        getters['GetAFLimits'] = [(colour.get_u16(o) + add) & 0xFFFF for o in (10, 12)]
        if project in OFFSET_PROJECTS:
            peaks = {'result': 0, 'values': [(colour.get_u16(o) + 1024) & 0xFFFF
                                             for o in (16, 18)]}
        elif project == 26:
            peaks = {'result': 0, 'values': [colour.get_u16(16), colour.get_u16(18)]}
        else:
            peaks = {'result': 1, 'values': [0, 0]}
        getters['GetAFPeakLimits'] = peaks
        record['log'] = [line for line in record.get('log', [])
                         if not line.startswith('override af')]
        aps = record.get('apsCalData')
        if aps is not None:
            # The third layout's focus-sensor getter asks for the peak limits and for the colour
            # block's values again; with this block only the sag value is set, from its byte 60.
            aps['infdPeak'], aps['mcupPeak'] = peaks['values']
            if project == 26:
                raise ValueError('project 26 fits the sag through the charts: not worked out here')
            aps['vcmSagUm'] = colour.get_f16(60)
            for name in ('apsCalTempA', 'apsCalTempB', 'pflChartDistanceCopy',
                         'chartDistanceSigned'):
                aps[name] = 0.0

    dual_at = record.get('dualHeader')
    if dual_at is not None:
        dual = whole_v1.view(image, dual_at, 16)
        recal = whole_v1.view(image, dual.get_u16(6), PLACES['DualColorReCal3'][1])
        if recal.bytes[0] == 3:
            getters['GetDualColorReCalData'] = {
                'result': 0, 'mode': 1,
                'D50_R_G': (recal.get_u16(2) << 3) & 0xFFFF,
                'D50_B_G': (recal.get_u16(4) << 3) & 0xFFFF,
                'A_R_G': 0, 'A_B_G': 0,
                'D50_AE_ratio': json_float(recal.get_f16(6)), 'A_AE_ratio': 0.0}
    return record
