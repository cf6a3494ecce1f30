// The tile-line estimate of the distortion warp against an independent evaluation of the lens
// model, and the cases where the model gives it nothing to measure.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "irisk/algo/tests/reference_values.h"
#include "irisk/records/coefficients/AlgoMiscWexa.h"
#include "irisk/records/gdc_config.h"

namespace irisk {
namespace {

sGdcCfg Config(const reference::sTile& c) {
  sGdcCfg cfg{};
  cfg.centreOffsetX = c.offsetX;
  cfg.centreOffsetY = c.offsetY;
  cfg.pixelPitch = c.pitch;
  std::copy(c.p.begin(), c.p.end(), cfg.firstCoeffs);
  std::copy(c.q.begin(), c.q.end(), cfg.firstBlendCoeffs);
  cfg.blend = c.blend;
  cfg.maxRadius = c.maxRadius;
  // The second model is the warp's second pass; the estimate does not read it.
  std::fill(cfg.secondCoeffs, cfg.secondCoeffs + kGdcPolynomialTerms, 1e6);
  cfg.strength = 1e6f;
  return cfg;
}

TEST(TileLines, MatchTheReference) {
  AlgoMiscWexa calculator;
  for (const auto& c : reference::kTiles) {
    SCOPED_TRACE(c.name);
    const sGdcCfg cfg = Config(c);
    EXPECT_NEAR(calculator.CalcMaxInputTileLines(c.width, c.height, &cfg), c.lines, 1);
  }
}

TEST(TileLines, NoPitchOrNoFrameMeansNoLines) {
  AlgoMiscWexa calculator;
  sGdcCfg cfg = Config(reference::kTiles[1]);
  for (float pitch : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity()}) {
    cfg.pixelPitch = pitch;
    EXPECT_EQ(calculator.CalcMaxInputTileLines(4224, 3176, &cfg), 0u) << pitch;
  }
  cfg = Config(reference::kTiles[1]);
  EXPECT_EQ(calculator.CalcMaxInputTileLines(0, 0, &cfg), 0u);
}

}  // namespace
}  // namespace irisk
