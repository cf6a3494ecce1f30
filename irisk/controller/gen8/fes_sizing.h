// How large the front-end scaler's (FES) output and crop must be to serve every crop that the
// host asked of a channel's outputs, and the largest output one pipeline needs.
#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/controller/channel_info.h"

namespace irisk {

/// The FES output size and crop for the requested crops.
struct sFesSizing {
  uint32_t width;
  uint32_t height;
  sCIspRect crop;  // in sensor coordinates, binned horizontally
};

/// 1 when no crop was requested, -1 while the coordinate mapping has a zero denominator (the
/// host has not configured it), else 0 with `out` filled.
int FesSizeOptimize(const sDSCChannelInfo& info, sFesSizing* out);

/// The largest FES output that one pipeline needs, limited to `limitWidth` x `limitHeight`; -1
/// while the coordinate mapping has a zero denominator.
int FesMaxOutputSizeCompute(const sDSCChannelInfo& info, uint32_t limitWidth, uint32_t limitHeight,
                            uint32_t* width, uint32_t* height);

/// A requested crop in FES-output coordinates: through the coordinate mapping into sensor
/// coordinates, less the FES crop's origin, scaled by the FES. `fdAlign` rounds its origin as
/// face detection needs it.
sCIspRect FesRequestedCropMap(const sDSCChannelInfo& info, const sCIspRect& requested,
                              bool fdAlign);

}  // namespace irisk
