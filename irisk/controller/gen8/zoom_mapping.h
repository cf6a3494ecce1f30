// How a digital zoom becomes the chain of crops of one channel's pipeline: the crop read out of
// the sensor, the front-end crop, the front-end scaler's (FES) crop, the back-end scalers' (BES)
// crops of outputs 0 and 1, the YCC crop, and the residual factors that the outputs still have
// to scale by. Pure computations over the channel record; the controller stores and sends what
// they give.
//
// Zoom factors are 16-bit fixed point with 10 fractional bits (1024 = 1.0x). Every division that
// may meet a zero divisor gives 0.
#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/controller/channel_info.h"
#include "irisk/records/zoom.h"

namespace irisk {

class CSensorTuningParam;

/// Which of the channel's outputs the mapping serves: the record's `bOutputEnabled` in order.
enum eZoomOutput : uint8_t {
  kZoomOutput0 = 0,
  kZoomOutput1 = 1,
  kZoomOutputYcc = 2,
  kZoomOutputAux2 = 3,
  kZoomOutputAux4 = 4,
};

/// What the mapping needs besides the channel record.
struct sZoomMapContext {
  sMaxZoomFactor max;
  /// The channel's sensor tuning, which may limit the sensor crop's origin; null for none.
  CSensorTuningParam* tuning = nullptr;
  /// The FES crop may zoom: the record's FES-zoom byte, cleared on chip 9 in side-by-side still.
  bool fesZoom = false;
};

struct sZoomMapResult {
  sCIspRect sensorCrop;
  sCIspRect frontEndCrop;
  sCIspRect fesCrop;
  sCIspRect besCrops[2];
  sCIspRect yccCrop;
  /// What each output still scales by after its BES crop, 1/1024.
  uint16_t outputFactors[2];
  /// Of the per-output mapping: each output's scaled size and the part of it that it keeps.
  sZoomSize scaledSizes[2];
  sCIspRect innerCrops[2];
  /// The YCC output moved with a sensor crop: the algorithm control must hear of it.
  bool yccMoved;
};

/// The three factors of one channel's BES mapping, as `ComputeBESZoomParam` gives them.
struct sBesZoom {
  sCIspRect crops[2];
  sZoomSize scaledSizes[2];
  sCIspRect innerCrops[2];
};

/// One factor for the whole channel. `width` and `height` are the sensor output size.
sZoomMapResult MapZoomFactor(const sDSCChannelInfo& info, const sZoomMapContext& context,
                             uint16_t zoom, bool immediate, uint32_t width, uint32_t height);

/// A factor for output 0, output 1 and the YCC output; the factors are limited in place.
sZoomMapResult MapPerOutputZoomFactor(const sDSCChannelInfo& info, const sZoomMapContext& context,
                                      uint16_t (&factors)[3], bool immediate, uint32_t width,
                                      uint32_t height);

/// The BES crops, scaled sizes and inner crops of outputs 0 and 1 for their horizontal and
/// vertical factors, which it rewrites with what the crops achieve when the auxiliary scaler
/// takes output 0's scaled image.
sBesZoom ComputeBESZoomParam(const sDSCChannelInfo& info, bool fesZoom, uint16_t (&hf)[2],
                             uint16_t (&vf)[2]);

/// The part of an output of `width` x `height` that a residual factor keeps, centred.
sCIspRect ResidualCrop(uint32_t width, uint32_t height, uint32_t factor, bool doublePrecision);

/// What the statistics filter is told when the zoom moves: the preview's region in sensor
/// coordinates and the windows placed in it.
struct sStatZoomArgs {
  uint16_t outputWidth;
  uint16_t outputHeight;
  sCIspRect region;
  uint16_t tileWidth;
  uint16_t tileHeight;
  sCIspRect tiles;
  sCIspRect afTiles;
  sCIspRect histogram;
  sCIspRect thumbnail;
  uint16_t thumbnailBlocksX;
  uint16_t thumbnailBlocksY;
};

/// From the record's stored crops. `selected` is the BES crop that the preview takes, already in
/// FES-output coordinates; `outputWidth`, `outputHeight` its output's size.
sStatZoomArgs StatZoomArgsCompute(const sDSCChannelInfo& info, const sDSCChannelInfoSule& sule,
                                  const sCIspRect& selected, uint32_t outputWidth,
                                  uint32_t outputHeight);

}  // namespace irisk
