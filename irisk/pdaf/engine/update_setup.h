// Turns one chunk of one focus region into a pixel-engine job: from the sensor's descriptor, the
// frame, the region and the channel's mini-map, it fills the context behind an update's header.
#pragma once

#include <cstdint>

#include "irisk/abi/pdaf_context.h"
#include "irisk/pdaf/frame_info.h"
#include "irisk/pdaf/roi_types.h"
#include "irisk/records/pdaf/sensor_descr.h"

namespace irisk::PDAF {

/// Where the sites of `crop` lie in the (at most two) focus-engine planes whose windows are
/// `afeWindows`, and for the input types with one, in the focus-pixel planes of `fpcWindows`
/// (all in full-sensor pixels). A window narrower or lower than one pixel is absent. Pure.
void GetPixelEngineInputGeometryForCrop(const SensorDescr& descr, unsigned inputType,
                                        unsigned afeParameter, const Rect& crop,
                                        const Rect* afeWindows, const Rect* fpcWindows,
                                        PixelEngine::Geometry::AFE* out);

/// Fills the context of `update` (the header of a whole, cleared update buffer whose rectangles
/// and frame the channel has written) and the header's noise table and zero-shift defocus.
/// Returns whether the job can run: false when the shift map covers nothing, the input type is
/// unknown, or the chunk would not fit the engine's arrays, and the channel then skips the job.
bool UpdateSetup(const Sensor& sensor, unsigned inputType, RoiType roiType, bool correlation,
                 uint8_t preference, const MiniMap& miniMap, Update& update);

}  // namespace irisk::PDAF
