// Where a rectangle of the sensor frame lies in the statistics input.
//
// The statistics block sees the frame after the pre-ISP crop, scaled by a 16.16 factor per
// direction and decimated by a power of two (one statistics pixel covers 2^shift scaled pixels).
// Windows and regions that commands give in sensor-frame pixels are converted by one rule: a start
// before the crop counts as the crop's start, an end is at least 8 pixels into the crop and at most
// its size, and an end past the direction's size limit is cut there.
//
// Pure functions; any task may use them.
#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"

namespace irisk {

/// One direction of the statistics input.
struct sFEStatAxis {
  uint32_t scale = 0x10000;  // unsigned 16.16
  uint8_t shift = 0;         // decimation
  uint16_t limit = 0;        // largest end before decimation; 0 for none
};

struct sFEStatGeometry {
  sCIspRect input = {};  // the statistics input, sensor-frame pixels
  sCIspRect crop = {};   // the current pre-ISP crop; a zero width or height means none
  sFEStatAxis horizontal;
  sFEStatAxis vertical;
};

/// The start and end of a span of the sensor frame in statistics pixels.
struct sFEStatSpan {
  uint32_t start;
  uint32_t end;
};
sFEStatSpan StatisticsSpan(uint32_t origin, uint32_t size, uint32_t cropOrigin, uint32_t cropSize,
                           const sFEStatAxis& axis);

/// A rectangle of the sensor frame as a region of the statistics input.
sBTRegion StatisticsRegion(const sCIspRect& rect, const sFEStatGeometry& geometry);
/// The statistics input itself: the window [x0, x1) x [y0, y1) that every focus region lies in.
inline sBTRegion StatisticsInputWindow(const sFEStatGeometry& geometry) {
  return StatisticsRegion(geometry.input, geometry);
}

/// A rectangle of the sensor frame moved into a crop that has a width and a height: it starts at
/// most 8 pixels before the crop's end, and it ends at least 8 pixels into the crop and at most at
/// its end.
sCIspRect AdjustWindowForPreISPCrop(const sCIspRect& rect, const sCIspRect& crop);

/// A value scaled into statistics pixels: value x (scale >> shift) >> 16, saturated to 32 bits.
uint32_t StatisticsScale(uint64_t value, const sFEStatAxis& axis);

}  // namespace irisk
