// Trimming the chroma histogram. Counts outside the weighted white region (the side boxes of the
// lux zone's white locus excepted) are spread upward by six rows and sideways by one column,
// scaled per column, and taken off the weighted bins they would have leaked into: mass that a
// strongly coloured object smears across the white region does not pull the white point.

#include <algorithm>

#include "irisk/whitebalance/CAWBAFE.h"

namespace irisk {
namespace {

constexpr int kSide = static_cast<int>(kAWBChromaSide);

/// The row or column of a Q8 coordinate: the bin whose centre lies at or below it.
constexpr int RowOf(int32_t q8) { return (q8 - 128) >> 8; }

/// The white-locus vertices that bound the side boxes, Q8.
struct sTrimBox {
  int32_t p0x, p0y, p1x, p1y, p2x, p3y;
};

}  // namespace

void CAWBAFE::TrimHistogram(const uint32_t source[kAWBChromaBinCount], uint16_t lux) {
  // The trim works in `trimmedHist`, so a caller that trims the last trimmed histogram again gets
  // it from a copy.
  uint32_t copy[kAWBChromaBinCount];
  const uint32_t* hist = source;
  if (source == trimmedHist) {
    std::copy(source, source + kAWBChromaBinCount, copy);
    hist = copy;
  }
  const uint8_t* mask = trimMask != nullptr ? trimMask : activeWeight;
  uint32_t* t = trimmedHist;
  // The setters keep 3 to 6 zones; the zone search below relies on it.
  const int zones = std::clamp<int>(zoneCount, 3, kAWBLuxZones);

  const int32_t level = std::max<int32_t>(zoneLux[1], std::min<int32_t>(lux, zoneLux[zones - 2]));
  for (unsigned k = 0; k < kAWBChromaBinCount; ++k) {
    t[k] = mask[k] == 0 ? hist[k] : 0;
  }

  // The zone pair around the lux level; with thresholds that do not ascend, the top pair.
  int k = zones - 2;
  for (int z = 1; z <= 4 && z <= zones - 2; ++z) {
    if (zoneLux[z] <= level && level <= zoneLux[z + 1]) {
      k = z;
      break;
    }
  }
  const int32_t span = int32_t{zoneLux[k + 1]} - zoneLux[k];
  const int32_t f = span == 0 ? 0 : std::clamp((level - zoneLux[k]) * 4096 / span, 0, 4096);
  const auto blend = [&](unsigned vertex, unsigned axis) {
    const int32_t a = projectionPoint[kAWBZoneVertices * k + vertex][axis];
    const int32_t b = projectionPoint[kAWBZoneVertices * (k + 1) + vertex][axis];
    return (a * (4096 - f) + b * f) >> 12;
  };
  const sTrimBox box{blend(0, 0), blend(0, 1), blend(1, 0), blend(1, 1), blend(2, 0), blend(3, 1)};

  // Clear the side boxes: left of the locus's left edge, and right of its right edge. Rows and
  // columns that host points place outside the grid are kept inside it.
  const int bottom = std::clamp(RowOf(box.p3y), 0, kSide - 1);
  const int leftTop = box.p0y >= 8192 ? kSide - 1 : std::clamp(RowOf(box.p0y), -1, kSide - 1);
  const int c0 = box.p0x > 8319 ? kSide : std::clamp(RowOf(box.p0x) + 1, 0, kSide);
  for (int row = bottom; row <= leftTop; ++row) {
    std::fill(t + row * kSide, t + row * kSide + c0, 0u);
  }
  const int rightTop = std::clamp(RowOf(box.p1y), -1, kSide - 1);
  const int32_t rightX = std::min(box.p1x, box.p2x);
  const int c1 = rightX < 128 ? 0 : std::clamp(RowOf(rightX), 0, kSide);
  for (int row = bottom; row <= rightTop; ++row) {
    std::fill(t + row * kSide + c1, t + (row + 1) * kSide, 0u);
  }

  // Spread upward: each row takes a weighted copy of the six rows below it, nearest first.
  // The rows below a row are still unspread when it takes them, as the walk goes downward; each
  // product is cut to 32 bits before it is summed. A row is summed tap by tap across its columns.
  for (int y = kSide - 1; y >= 1; --y) {
    uint64_t sum[kAWBChromaSide];
    std::fill(std::begin(sum), std::end(sum), uint64_t{128});
    for (int i = 0; i < 6 && y - 1 - i >= 0; ++i) {
      const uint32_t tap = trimFilterV[7 + i];
      const uint32_t* below = t + (y - 1 - i) * kSide;
      for (int x = 0; x < kSide; ++x) {
        sum[x] += static_cast<uint32_t>(tap * below[x]);
      }
    }
    for (int x = 0; x < kSide; ++x) {
      t[y * kSide + x] = static_cast<uint32_t>(sum[x] >> 8);
    }
  }
  std::fill(t, t + kSide, 0u);

  // Sideways, from each row's values before smoothing; the two end columns lack a neighbour.
  const uint64_t left = trimFilterH[0];
  const uint64_t centre = trimFilterH[1];
  const uint64_t right = trimFilterH[2];
  for (int y = 0; y < kSide; ++y) {
    uint32_t row[kAWBChromaSide];
    std::copy(t + y * kSide, t + (y + 1) * kSide, row);
    uint32_t* out = t + y * kSide;
    out[0] = static_cast<uint32_t>((128 + centre * row[0] + right * row[1]) >> 8);
    for (int x = 1; x < kSide - 1; ++x) {
      out[x] = static_cast<uint32_t>(
          (128 + centre * row[x] + left * row[x - 1] + right * row[x + 1]) >> 8);
    }
    out[kSide - 1] =
        static_cast<uint32_t>((128 + centre * row[kSide - 1] + left * row[kSide - 2]) >> 8);
  }

  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const int i = y * kSide + x;
      const uint32_t scaled =
          mask[i] != 0 ? static_cast<uint32_t>((uint64_t{trimScaleProfile[x]} * t[i] + 128) >> 8)
                       : 0;
      t[i] = scaled > hist[i] ? 0 : hist[i] - scaled;
    }
  }
}

}  // namespace irisk
