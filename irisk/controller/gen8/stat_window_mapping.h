// Conversions between the host's normalised rectangles (thousandths) and the statistics filter's
// rectangles in sensor pixels. The statistics follow the part of the picture that the host sees:
// the active preview crop, mapped back through the FES crop into sensor coordinates.
#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/controller/channel_info.h"

namespace irisk {

/// The active preview crop in sensor coordinates; the whole sensor while the record has none.
sCIspRect PreviewRegionOf(const sDSCChannelInfo& info);

/// A normalised rectangle of the preview region as a statistics window: origin down to a
/// multiple of 4, sizes kept inside the region and masked to multiples of 4, at least 4.
sCIspRect StatWindowMap(const sDSCChannelInfo& info, const sCIspRectNormalized& n);

/// A normalised rectangle of the sensor configuration's size, as a statistics window.
sCIspRect MapNormalizedRawRect2Stat(const sDSCChannelInfo& info, const sCIspRectNormalized& n);

/// A statistics window back into thousandths of the preview region, clipped to 0 and 1000.
sCIspRectNormalized StatWindow2User(const sDSCChannelInfo& info, const sCIspRect& rect);

/// The sensor configuration's size that the host's focus and exposure windows refer to.
inline uint32_t ConfigWidthOf(const sDSCChannelInfo& info) { return info.config.rawWidth; }
inline uint32_t ConfigHeightOf(const sDSCChannelInfo& info) { return info.config.rawHeight; }

/// The statistics' black-level correction of a pipe: the black level L and the sensor's
/// saturation word S at the sensor's bit count, widened to 16 bits.
struct sStatBlackLevel {
  uint32_t black16;         // L << (16 - bits)
  uint16_t focusGain;       // the focus statistics' gain that stretches L..S over 16 bits
  uint32_t histogramScale;  // 0x10000 >> (16 - bits)
};

/// A bit count outside 8 to 16 is taken as its nearer end, so that no shift goes negative.
sStatBlackLevel StatBlackLevelOf(uint16_t blackLevel, uint32_t saturation, uint32_t bits);

}  // namespace irisk
