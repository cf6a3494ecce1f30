// Where the statistics filter puts its AE, AWB and AF windows in the statistics input.
//
// Commands give windows in input-frame pixels. Each kind is moved into the pre-ISP crop (when one
// is set), scaled by the statistics scale and decimation of its direction, and kept inside the
// frame by its own margins: AF windows start at least 12 pixels from the left and 4 rows from the
// top and end 12 pixels before the right edge and 58 rows before the bottom, on 4-pixel steps;
// AE windows stay inside the frame; AWB windows are only scaled; the face-driven AWB windows are
// aligned like AF windows but without margins. Margins that the frame is too small for become 0.
//
// Pure functions; any task may use them.
#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/stats/stats_geometry.h"

namespace irisk {

/// A window as the block takes it: start and size in statistics pixels.
struct sFEStatWindow {
  uint32_t x;
  uint32_t y;
  uint32_t width;
  uint32_t height;

  /// The size word of the statistics header: width in the high half, height in the low.
  uint32_t SizeWord() const { return (width & 0xFFFF) << 16 | (height & 0xFFFF); }
};

/// Whether the geometry has a pre-ISP crop: a width and a height that are not the input's.
bool HasPreISPCrop(const sFEStatGeometry& geometry);
/// The frame the windows lie in: the crop, or the input.
sRectSize StatisticsFrame(const sFEStatGeometry& geometry);
/// A rectangle moved into the crop, or unchanged without one.
sBTRect CropAdjusted(const sBTRect& rect, const sFEStatGeometry& geometry);

sFEStatWindow AFWindowPlace(const sBTRect& rect, const sFEStatGeometry& geometry);
sFEStatWindow AEWindowPlace(const sBTRect& rect, const sFEStatGeometry& geometry);
sFEStatWindow AWBWindowPlace(const sBTRect& rect, const sFEStatGeometry& geometry);
/// A window on a face; width or height 0 when none is programmed (always so without a crop).
sFEStatWindow FaceAWBWindowPlace(const sBTRect& rect, const sFEStatGeometry& geometry);

/// A window of the block (statistics pixels, start and size) in input pixels.
sBTRect StatisticsToInput(const sBTRect& window, const sFEStatGeometry& geometry);

/// The floating AF window of a mask: the number of its lowest set bit, 0xFFFF for none.
uint16_t FloatingWindowIndex(uint16_t mask);

/// The face-size flag after a face of diagonal `diagonal` in capture mode `mode`: the flag sets
/// at the upper bound, clears at the lower and keeps its value between them (and in other modes).
bool FaceSizeFlag(bool previous, float diagonal, uint32_t mode);

}  // namespace irisk
