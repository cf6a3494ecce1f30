// The spectral bench's camera as its host tunes it, and the statistics block's rule for binning a
// pixel, for the tests that judge the engine on the bench's frames.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "irisk/whitebalance/CAWBAFE.h"
#include "irisk/whitebalance/tests/spectral_bench.h"

namespace irisk::testing {

inline float Luma(const sFEStatCSCConfig& csc, const float (&rgb)[3]) {
  const auto& w = csc.lumaWeight;
  return (w[0] * rgb[0] + w[1] * rgb[1] + w[2] * rgb[2]) / float(w[0] + w[1] + w[2]);
}

/// A tile of one colour as the statistics block sums it: class 0 holds green, class 1 (gated by
/// luma) the luma, `count` pixels a class.
inline _TILE_Stat_Elem BenchTile(const sFEStatCSCConfig& csc, const float (&rgb)[3],
                                 uint32_t count) {
  _TILE_Stat_Elem tile{};
  for (unsigned c = 0; c < 2; ++c) {
    tile.redSum[c] = static_cast<uint32_t>(rgb[0] * count);
    tile.secondSum[c] = static_cast<uint32_t>((c == 0 ? rgb[1] : Luma(csc, rgb)) * count);
    tile.blueSum[c] = static_cast<uint32_t>(rgb[2] * count);
    tile.pixelCount[c] = count;
  }
  return tile;
}

/// The statistics block's chroma coordinates of a pixel (fe_stats_config.h), with its default
/// table 32 log2 v taken as the continuous function it samples.
inline bool BlockBin(const sFEStatCSCConfig& csc, const sFEStatColorHistConfig& hist,
                     const float (&rgb)[3], float* x, float* y) {
  const float luma = std::min(255.0f, Luma(csc, rgb));
  if (!(rgb[0] > 0 && rgb[2] > 0 && luma > 0)) {
    return false;
  }
  const float lr = 32.0f * std::log2(std::min(rgb[0], 255.0f) / luma);
  const float lb = 32.0f * std::log2(std::min(rgb[2], 255.0f) / luma);
  const float u = (lr * csc.rotationCos - lb * csc.rotationSin) / 4096.0f;
  const float v = (lb * csc.rotationCos + lr * csc.rotationSin) / 4096.0f;
  *x = hist.xScale / 65536.0f * (u + csc.chromaOffset[0]) - 16.0f;
  *y = hist.yScale / 65536.0f * (v + csc.chromaOffset[1]) - 16.0f;
  return *x >= 0 && *x < 32 && *y >= 0 && *y < 32;
}

/// The white that the temperature table's entry k stands for: the Planckian radiator's, and above
/// 5000 K daylight's, which lies a little above the Planckian locus.
inline const spectral_bench::sPlanckWhite& TableWhite(unsigned k) {
  const auto& planck = spectral_bench::kPlanckWhites[k];
  for (const auto& daylight : spectral_bench::kDaylightWhites) {
    if (daylight.kelvin == planck.kelvin) {
      return daylight;
    }
  }
  return planck;
}

/// The bench camera's tuning as its host sends it: the rotation lays its Planckian locus (the chord
/// from 2500 to 6500 K) along x, the offsets centre it, the temperature table follows it (daylight
/// above 5000 K), and every zone's white locus is the box around it widened by two bins.
inline void TuneForBenchCamera(CAWBAFE& e) {
  const auto logs = [&](const float(&rgb)[3], double* lr, double* lb) {
    const double y = Luma(e.cscConfig, rgb);
    *lr = 32.0 * std::log2(rgb[0] / y);
    *lb = 32.0 * std::log2(rgb[2] / y);
  };
  double lr0, lb0, lr1, lb1;
  logs(spectral_bench::kPlanckWhites[0].rgb, &lr0, &lb0);
  logs(spectral_bench::kPlanckWhites[7].rgb, &lr1, &lb1);
  const double theta = std::atan2(-(lb0 - lb1), lr0 - lr1);
  sFEStatCSCConfig csc = e.cscConfig;
  csc.rotationCos = static_cast<int16_t>(std::lround(4096 * std::cos(theta)));
  csc.rotationSin = static_cast<int16_t>(std::lround(4096 * std::sin(theta)));
  const double u = (lr0 + lr1) / 2 * std::cos(theta) - (lb0 + lb1) / 2 * std::sin(theta);
  const double v = (lb0 + lb1) / 2 * std::cos(theta) + (lr0 + lr1) / 2 * std::sin(theta);
  csc.chromaOffset[0] = static_cast<int16_t>(std::lround(128.0 - u));
  csc.chromaOffset[1] = static_cast<int16_t>(std::lround(32.0 - v));
  ASSERT_TRUE(e.UpdateCSCConfig(csc));

  sCIspCmdOrvakChAWBHistogramXToCCTLutEntry lut[8];
  float xMin = 99, xMax = -99, yMin = 99, yMax = -99;
  for (unsigned k = 0; k < 8; ++k) {
    const auto& white = TableWhite(k);
    float x = 0.0f;
    float y = 0.0f;
    ASSERT_TRUE(BlockBin(e.cscConfig, e.colorHistConfig, white.rgb, &x, &y));
    lut[k] = {static_cast<uint16_t>(std::lround(x * 256)),
              static_cast<uint16_t>(std::lround(y * 256)), static_cast<uint16_t>(white.kelvin)};
    xMin = std::min(xMin, x);
    xMax = std::max(xMax, x);
    yMin = std::min(yMin, y);
    yMax = std::max(yMax, y);
  }
  ASSERT_TRUE(e.SetHistogramXToCCTLut(8, lut));
  const auto q8 = [](float v) { return static_cast<int16_t>(std::lround(v * 256)); };
  const float left = xMin - 2, right = xMax + 2, top = yMax + 2, bottom = yMin - 2;
  sCIspCmdOrvakChAWBProjectionPointEntry points[kAWBProjectionPoints];
  for (unsigned z = 0; z < kAWBLuxZones; ++z) {
    points[5 * z + 0] = {q8(left), q8(top)};
    points[5 * z + 1] = {q8(right), q8(top)};
    points[5 * z + 2] = {q8(right), q8(bottom)};
    points[5 * z + 3] = {q8((left + right) / 2), q8(bottom)};
    points[5 * z + 4] = {q8(left), q8(bottom)};
  }
  ASSERT_TRUE(e.SetProjectionPoint(kAWBProjectionPoints, points));
}

/// How near a light's temperature the engine reads it. The temperature is read from x alone, so a
/// light off the loci of the table reads less exactly: F2 lies well off the Planckian one.
inline float TemperatureTolerance(const char* light) {
  const std::string name = light;
  return name == "F2" ? 300.0f : 150.0f;
}

}  // namespace irisk::testing
