// Mixed lighting and tint. Two illuminants leave two clusters in the chroma histogram with a valley
// between them; the score measures that, and a positive score pulls the white point toward the
// weighted centroid (gray world) rather than letting one cluster win. The tint then lowers the
// white point's x by an amount that depends on how much mass lies outside the white region on the
// warm side.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/whitebalance/CAWBAFE.h"

namespace irisk {
namespace {

constexpr unsigned kSide = kAWBChromaSide;

}  // namespace

float CAWBAFE::calcMixLightingScore() const {
  uint64_t column[kSide] = {};
  for (unsigned row = 0; row < kSide; ++row) {
    for (unsigned c = 0; c < kSide; ++c) {
      column[c] += trimmedHist[row * kSide + c];
    }
  }
  const uint64_t top = *std::max_element(column, column + kSide);
  const int32_t x0 = mixLightingXLoc[0];
  const int32_t x1 = mixLightingXLoc[1];
  const int32_t x2 = mixLightingXLoc[2];
  const int32_t valley = (x0 + x2) >> 9;  // the column of the midpoint of X0 and X2
  if (valley < 1 || valley > static_cast<int32_t>(kSide) - 2 || top == 0) {
    return 0.0f;
  }
  const double depth =
      static_cast<double>(std::min({column[valley - 1], column[valley], column[valley + 1]})) / top;
  if (depth >= 0.5) {
    return 0.0f;
  }
  const int32_t m = 256 * valley;
  double total = 0.0, present = 0.0, a = 0.0, b = 0.0, u = 0.0, v = 0.0;
  for (unsigned k = 0; k < kAWBChromaBinCount; ++k) {
    const uint32_t n = trimmedHist[k];
    if (n == 0) {
      continue;
    }
    total += n;
    const uint8_t weight = activeWeight[k];
    if (weight == 0) {
      continue;
    }
    present += n;
    const int32_t centre = 256 * static_cast<int32_t>(k % kSide) + 128;
    const double p = static_cast<double>(n) * weight;
    if (std::max(x2, m) < centre && centre < x1) {
      a += p;
    }
    if (centre > std::max(x1, m)) {
      b += p;
    }
    if (centre > x1 || centre < x0) {
      u += p;
    }
    if (centre < std::min(m, x0)) {
      v += p;
    }
  }
  if (u == 0.0) {
    return 0.0f;
  }
  const double d = std::min(1.0, std::sqrt(v / u));
  const double s = std::min(1.0, std::max(0.0, 10.0 * (b - a) / u));
  const double f = present / total;
  if (s * d == 0.0) {
    return 0.0f;
  }
  return static_cast<float>(std::clamp(f * s * (1.0 - 2.0 * depth) * d, 0.0, 1.0));
}

void CAWBAFE::blendGrayWorldforMixLighting(float w) {
  uint64_t n = 0, cx = 0, cy = 0;
  for (unsigned k = 0; k < kAWBChromaBinCount; ++k) {
    if (activeWeight[k] == 0) {
      continue;
    }
    const uint64_t count = trimmedHist[k];
    n += count;
    cx += count * (2 * (k % kSide) + 1);
    cy += count * (2 * (k / kSide) + 1);
  }
  if (n == 0) {
    return;
  }
  const float meanX = static_cast<float>(cx >> 1) / static_cast<float>(n);
  const float meanY = static_cast<float>(cy >> 1) / static_cast<float>(n);
  // The pull only ever warms the white point: a centroid to its left leaves it.
  if (wpX < meanX) {
    wpX = meanX * w + (1.0f - w) * wpX;
    wpY = meanY * w + (1.0f - w) * wpY;
  }
}

float CAWBAFE::postWPCalcTinting(const uint32_t hist[kAWBChromaBinCount], uint16_t lux,
                                 float mixScore) const {
  const int32_t edge = base::SaturatingCast<int32_t>(std::trunc(wpX - 0.5f)) + 1;
  const auto tint = [&](unsigned zone) {
    // Sums of whole counts below 2^42: in 64-bit integers they are exactly what sums in double
    // would be, and they need no branch.
    uint64_t in = 0;
    uint64_t out = 0;
    for (unsigned row = 0; row < kSide; ++row) {
      for (unsigned column = 0; column < kSide; ++column) {
        const unsigned k = row * kSide + column;
        const uint64_t count = hist[k];
        const bool white = histWeight[zone][k] != 0;
        in += white ? count : 0;
        out += !white && static_cast<int32_t>(column) < edge ? count : 0;
      }
    }
    if (in == 0) {
      return 0.0f;
    }
    const float q = std::max(
        0.0f, static_cast<float>(1.0 - static_cast<double>(out) / static_cast<double>(in)));
    const sCIspCmdOrvakChAWBPostTintParamEntry& p = postTintParam[zone];
    return std::max(0.0f, q * (p.offset - wpX * p.slope) / 256.0f);
  };
  const unsigned n = std::clamp<unsigned>(zoneCount, 1, kAWBLuxZones);
  float t;
  if (lux < zoneLux[0]) {
    t = tint(0);
  } else if (lux >= zoneLux[n - 1]) {
    t = tint(n - 1);
  } else {
    unsigned d = 0;
    while (d + 1 < n - 1 && zoneLux[d + 1] < lux) {
      ++d;
    }
    if (lux == zoneLux[d + 1]) {
      t = tint(d + 1);
    } else if (lux == zoneLux[d] || zoneLux[d + 1] <= zoneLux[d]) {
      t = tint(d);
    } else {
      const float span = static_cast<float>(zoneLux[d + 1] - zoneLux[d]);
      t = (tint(d) * (zoneLux[d + 1] - lux) + tint(d + 1) * (lux - zoneLux[d])) / span;
    }
  }
  return (1.0f - mixScore) * t;
}

}  // namespace irisk
