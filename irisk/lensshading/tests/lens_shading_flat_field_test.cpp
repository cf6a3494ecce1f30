// A vignetted flat field, corrected by the table that the profile builder generates, exported in
// the block's format and programmed into the raw path's shading stage as the algorithm control's
// set-up programs it, comes out flat.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "irisk/algo/wexa/bayer_tone_math.h"
#include "irisk/engine/blocks/CISPLSCDrvWexa.h"
#include "irisk/lensshading/CLensShadingQuil.h"
#include "irisk/lensshading/lsc_calibration.h"
#include "irisk/lensshading/tests/lsc_block_model.h"
#include "irisk/lensshading/tests/lsc_fixture.h"

namespace irisk {
namespace {

constexpr uint32_t kWidth = 1024;
constexpr uint32_t kHeight = 768;
constexpr uint16_t kColumns = 17;
constexpr uint16_t kRows = 13;
constexpr uint16_t kStep = 32;  // quads: grid points 64 pixels apart

using testing::Vignetting;

unsigned ChannelAt(uint32_t x, uint32_t y) { return (y & 1) * 2 + (x & 1); }

struct Corrected {
  std::vector<double> frame;
  double worst = 0;  // largest deviation from the channel's mean, relative
  double mean[4] = {};
};

Corrected CorrectFlatField(CLensShadingQuil& shading, const Vignetting& v, uint16_t strength) {
  const std::vector<uint8_t> message = testing::CalibrationMessage(
      kColumns, kRows, kStep, kWidth, kHeight, [&](unsigned k, uint32_t c, uint32_t r) {
        const double x = 2.0 * kStep * c + (k & 1);
        const double y = 2.0 * kStep * r + (k >> 1);
        return static_cast<uint16_t>(std::lround(8192.0 / v.At(k, x, y)));
      });
  auto calibration = std::make_unique<CLSCCalibration>();
  EXPECT_EQ(calibration->Set(message), kLSCAccepted);
  const sLSParamsCropped crop = testing::WholeFrame(kWidth, kHeight);
  shading.SetLSParamFullImage(calibration->Config(), false);
  auto meta = std::make_unique<sLensShadingMeta>();
  shading.GenerateLSProfile(calibration->Config(), &crop, false, 1.0f, 256, false,
                            &meta->baseProfile);
  shading.GenerateLSProfile(calibration->Config(), &crop, false, 1.0f, strength, true,
                            &meta->adjustedProfile);
  shading.GetLSConfigsFromProfiles(meta.get());

  // The set-up's programming of the raw path's stage from the adjusted table's record.
  uint32_t block[16] = {1};
  CISPLSCDrvWexa lsc("LSC", nullptr, block);
  const uLensShadingConfiguration& cfg = meta->adjustedConfig;
  const sLscGrid grid =
      LscCellGrid(cfg.stepXMinus1, cfg.stepYMinus1, cfg.gridOffsetX, cfg.gridOffsetY);
  lsc.Enable(true);
  lsc.GridIntervalSet(grid.intervalX, grid.intervalY);
  lsc.GridOffsetSet(grid.offsetX, grid.offsetY);
  lsc.ConfigFirstPix(eFEFirstPixelType{0});

  std::vector<double> raw(kWidth * kHeight);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      raw[y * kWidth + x] = 1000.0 * v.At(ChannelAt(x, y), x, y);
    }
  }
  const testing::LscBlockModel model{block, meta->adjustedTable, cfg.tablePitch,
                                     meta->adjustedProfile.columns, meta->adjustedProfile.rows};
  Corrected out;
  out.frame = model.Apply(raw, kWidth, kHeight);
  unsigned counts[4] = {};
  for (uint32_t i = 0; i < out.frame.size(); ++i) {
    out.mean[ChannelAt(i % kWidth, i / kWidth)] += out.frame[i];
    ++counts[ChannelAt(i % kWidth, i / kWidth)];
  }
  for (unsigned k = 0; k < 4; ++k) {
    out.mean[k] /= counts[k];
  }
  for (uint32_t i = 0; i < out.frame.size(); ++i) {
    const double m = out.mean[ChannelAt(i % kWidth, i / kWidth)];
    out.worst = std::max(out.worst, std::abs(out.frame[i] - m) / m);
  }
  return out;
}

TEST(LensShadingFlatField, VignettedFlatFieldIsCorrectedFlatWithinOnePercent) {
  auto shading = std::make_unique<CLensShadingQuil>();
  const Vignetting v;
  // The corner really is dark: the correction has work to do.
  ASSERT_LT(v.At(1, 0, 0), 0.45);
  const Corrected out = CorrectFlatField(*shading, v, 256);
  EXPECT_LT(out.worst, 0.01);
  // Every channel lands on the scene's level, so R/G, B/G and Gr/Gb are 1 everywhere.
  for (unsigned k = 0; k < 4; ++k) {
    EXPECT_NEAR(out.mean[k], 1000.0, 5.0) << "channel " << k;
  }
}

TEST(LensShadingFlatField, NoModulationKeepsOnlyTheColourShading) {
  // Strength 0 removes the luminance correction: channel 0 stays as vignetted as it came, and
  // every channel keeps the same fall-off as channel 0, so the colour ratios are still flat.
  auto shading = std::make_unique<CLensShadingQuil>();
  const Vignetting v;
  const Corrected out = CorrectFlatField(*shading, v, 0);
  double worstRatio = 0;
  for (uint32_t y = 0; y + 1 < kHeight; y += 2) {
    for (uint32_t x = 0; x + 1 < kWidth; x += 2) {
      const double gr = out.frame[y * kWidth + x];
      EXPECT_NEAR(gr, 1000.0 * v.At(0, x, y), 1000.0 * v.At(0, x, y) * 0.01);
      for (unsigned k = 1; k < 4; ++k) {
        const double c = out.frame[(y + (k >> 1)) * kWidth + x + (k & 1)];
        worstRatio = std::max(worstRatio, std::abs(c / gr - 1.0));
      }
    }
  }
  EXPECT_LT(worstRatio, 0.015);
}

}  // namespace
}  // namespace irisk
