// Small functions of the last stage: one focus-map entry from a histogram, a tile's gain deviation
// between the two pixels of its focus-pixel kinds, the float order of the flare sort, and the
// 8-point curves of the blend.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/arithmetic.h"
#include "irisk/pdaf/engine/stage3.h"

namespace irisk::PDAF::PixelEngine {
namespace {

constexpr int kBins = 14;
constexpr uint32_t kBinWeight[kBins] = {4, 4, 3, 2, 1, 1, 1, 1, 1, 1, 2, 3, 4, 4};
// The share of each bin on the near side; the rest counts on the far side.
constexpr float kSideShare[kBins] = {1, 1, 1, 1, 1, 1, 0.75f, 0.5f, 0.25f, 0.125f, 0, 0, 0, 0};

// The side balance: positive when the far-side bins weigh more.
float SideBalance(const TileHistogram& h) {
  float near = 0;
  float far = 0;
  for (int i = 0; i < kBins; ++i) {
    near += static_cast<float>(h.weight[i]) * kSideShare[i];
    far += static_cast<float>(h.weight[i]) * (1 - kSideShare[i]);
  }
  if (near <= far) {
    return 1 - near / (far == 0 ? 1 : far);
  }
  return far / near - 1;
}

int32_t DividedBy(int32_t sum, uint32_t by) {
  if (by == 0) {
    return sum;
  }
  const auto scaled = static_cast<int32_t>(static_cast<uint32_t>(sum) * 16u);
  return static_cast<int32_t>(int64_t{scaled} / int64_t{by});
}

}  // namespace

void SummarizeTile(const TileHistogram& h, FocusMapEntry& entry, float focusMapBlend) {
  const float r = SideBalance(h);
  const float magnitude = std::fabs(r);
  const float ramp = magnitude <= 0.2f   ? 0.0f
                     : magnitude >= 0.6f ? 1.0f
                                         : (magnitude - 0.2f) / 0.40000004f;
  const float sign = r < 0 ? -1.0f : 1.0f;
  const float beta = (1 + sign * ramp * focusMapBlend) / 2;
  uint32_t n = 0;
  uint32_t a = 0;
  uint32_t b = 0;
  uint32_t x = 0;  // the defocus sums wrap as 32-bit values
  uint32_t y = 0;
  for (int k = 1; k <= 12; ++k) {
    // Bins with few samples count less: the square root of their total, up to 1024.
    const float p = std::min(std::sqrt(static_cast<float>(h.weight[k]) / 1024), 1.0f);
    const float w = p * static_cast<float>(h.samples[k]) * static_cast<float>(kBinWeight[k]);
    const uint32_t ak = base::SaturatingCast<uint32_t>(w);
    const uint32_t bk = base::SaturatingCast<uint32_t>(
        w * ((1 - beta) * kSideShare[k] + beta * (1 - kSideShare[k])));
    n += h.weight[k];
    a += ak;
    b += bk;
    x += static_cast<uint32_t>(h.defocus[k]) * ak;
    y += static_cast<uint32_t>(h.defocus[k]) * bk;
  }
  const int32_t meanX = DividedBy(static_cast<int32_t>(x), a);
  const int32_t meanY = DividedBy(static_cast<int32_t>(y), b);
  entry = FocusMapEntry{};
  entry.contrastOk = h.contrastOk;
  if (a == 0) {
    return;
  }
  entry.strength = (n + 8) >> 4;
  entry.samples = a;
  entry.shift16 = meanX;
  const int64_t far = std::llabs(int64_t{meanY});
  if (b != 0 && far >= 161) {
    if (far >= 320) {
      entry.shift16 = meanY;
    } else {
      // Between 161 and 319 sixteenths the side-balanced mean takes over gradually.
      const auto f = static_cast<int64_t>(static_cast<uint32_t>(far * 1024 - 163840) / 160u);
      entry.shift16 = static_cast<int32_t>((f * meanY + (1024 - f) * meanX) >> 10);
    }
  }
}

float TileGainDeviation(uint32_t patternMode, const KindTotals& totals) {
  struct Kinds {
    uint8_t count;
    uint8_t kind[4];
  };
  constexpr Kinds kByMode[5] = {
      {2, {0, 1}}, {4, {0, 1, 2, 3}}, {1, {0}}, {4, {0, 1, 2, 3}}, {2, {1, 3}}};
  if (patternMode > 4) {
    return -1;
  }
  float deviation = -1;
  const Kinds& kinds = kByMode[patternMode];
  for (int i = 0; i < kinds.count; ++i) {
    const int k = kinds.kind[i];
    if (totals.count[k] > 64 && totals.meanSum[k] != 0 && totals.pixelSum[k] != 0) {
      const float g = std::fabs(
          static_cast<float>(totals.meanSum[k]) / static_cast<float>(totals.pixelSum[k]) - 1);
      deviation = std::max(deviation, g);
    }
  }
  return deviation;
}

int CompareFloats(const float* a, const float* b) {
  if (*a > *b) {
    return 1;
  }
  if (*a < *b) {
    return -1;
  }
  return 0;
}

float CurveValue(const TuningPoint p[8], float x) {
  int i = 1;
  while (i < 7 && !(p[i].x > x)) {
    i += 1;
  }
  if (p[i].x == p[i - 1].x) {
    return p[i - 1].y;
  }
  const float t = std::clamp((x - p[i - 1].x) / (p[i].x - p[i - 1].x), 0.0f, 1.0f);
  return t * p[i].y + (1 - t) * p[i - 1].y;
}

}  // namespace irisk::PDAF::PixelEngine
