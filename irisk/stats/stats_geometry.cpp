// The conversion of sensor-frame rectangles into statistics pixels.

#include "irisk/stats/stats_geometry.h"

#include <algorithm>

#include "base/arithmetic.h"

namespace irisk {
namespace {

// An end reaches at least this far into the crop.
constexpr int64_t kMinimumEnd = 8;

}  // namespace

uint32_t StatisticsScale(uint64_t value, const sFEStatAxis& axis) {
  const uint64_t factor = base::ShiftRight(axis.scale, axis.shift);
  // value < 2^34 and factor < 2^32: the product needs more than 64 bits only for absurd input.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(value) * factor >> 16;
  return static_cast<uint32_t>(std::min<unsigned __int128>(scaled, UINT32_MAX));
}

sFEStatSpan StatisticsSpan(uint32_t origin, uint32_t size, uint32_t cropOrigin, uint32_t cropSize,
                           const sFEStatAxis& axis) {
  // Signed, so that a rectangle before the crop starts at 0 instead of wrapping round.
  const int64_t start = std::max<int64_t>(0, int64_t{origin} - cropOrigin);
  int64_t end = std::max(int64_t{origin} + size - cropOrigin, kMinimumEnd);
  if (cropSize != 0) {
    end = std::min<int64_t>(end, cropSize);
  }
  sFEStatSpan span = {StatisticsScale(static_cast<uint64_t>(start), axis),
                      StatisticsScale(static_cast<uint64_t>(end), axis)};
  if (axis.limit != 0) {
    span.end = std::min<uint32_t>(span.end, base::ShiftRight(uint32_t{axis.limit}, axis.shift));
  }
  return span;
}

sBTRegion StatisticsRegion(const sCIspRect& rect, const sFEStatGeometry& geometry) {
  const sFEStatSpan x =
      StatisticsSpan(rect.x, rect.width, geometry.crop.x, geometry.crop.width, geometry.horizontal);
  const sFEStatSpan y =
      StatisticsSpan(rect.y, rect.height, geometry.crop.y, geometry.crop.height, geometry.vertical);
  return {x.start, y.start, x.end, y.end};
}

sCIspRect AdjustWindowForPreISPCrop(const sCIspRect& rect, const sCIspRect& crop) {
  struct sPlace {
    uint32_t start;
    uint32_t length;
  };
  const auto axis = [](int64_t origin, int64_t size, int64_t cropOrigin, int64_t cropSize) {
    // A crop narrower than 8 pixels holds the whole rectangle at its start.
    const int64_t lastStart = std::max<int64_t>(cropSize - kMinimumEnd, 0);
    const int64_t start = std::min(std::max<int64_t>(origin - cropOrigin, 0), lastStart);
    const int64_t end = std::min(std::max(origin + size - cropOrigin, kMinimumEnd), cropSize);
    return sPlace{static_cast<uint32_t>(start),
                  static_cast<uint32_t>(std::max<int64_t>(end - start, 0))};
  };
  const sPlace x = axis(rect.x, rect.width, crop.x, crop.width);
  const sPlace y = axis(rect.y, rect.height, crop.y, crop.height);
  return {x.start, y.start, x.length, y.length};
}

}  // namespace irisk
