// Flash captures on the engine: a scene of known ambient and flash-lit brightness, its flash-off
// and pre-flash frames, the main-flash exposure that the analysis chooses, and the frames that
// restore the ambient exposure. Judged by a model of the flash frame: each tile's brightness is
// its ambient part plus r times its pre-flash part, both scaled by the frame's EIT.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "irisk/abi/host_metadata_frame.h"
#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/ae_results.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint64_t kEIT = 2'000'000;
constexpr uint32_t kMainToPreflash = 4 * 256;  // the main flash is four times the pre-flash

class Flash : public testing::Test {
 protected:
  vrm::CNativeRig rig;
  CAEAFE engine{"AEDev0", nullptr};
  std::unique_ptr<sAEMetaDataExt> ext = std::make_unique<sAEMetaDataExt>();
  double ambient[16][16] = {};
  double lit[16][16] = {};  // what the pre-flash adds

  void SetUp() override {
    engine.SetInitialEIT(kEIT);
    engine.currentUpdate.frameStartEit = kEIT;
  }
  /// A frame of the scene with the flash at `flashScale`, metered as the engine would: its lux
  /// level is that of its mean.
  void Show(double flashScale) {
    double sum = 0;
    for (unsigned r = 0; r < 16; ++r) {
      for (unsigned c = 0; c < 16; ++c) {
        engine.tileLuma[r][c] = static_cast<uint32_t>(ambient[r][c] + flashScale * lit[r][c]);
        sum += engine.tileLuma[r][c];
      }
    }
    engine.luxLevel = static_cast<uint32_t>(
        engine.NormalisedBrightness(static_cast<float>(sum / 256), kEIT, 256, true));
  }
  /// Flash-off frame, pre-flash frame, and the analysis.
  void Analyse(uint32_t mainToPreflash = kMainToPreflash) {
    Show(0);
    engine.StoreAEParamsWithFlashOff();
    Show(1);
    engine.StoreAEParamsWithPreflash();
    engine.GetBrightnessDiff(mainToPreflash, 256, true, 0, 0, 7);
  }
  /// A main flash that aims at the level 184, within gains of 16x analogue and 4x digital.
  void ConfigureMainFlash() {
    sAEMainFlashParams settings{};
    settings.level = 184;
    settings.maxAnalogGain = 16 * 256;
    settings.maxDigitalGain = 4 * 256;
    engine.SetMainFlashParamsSet(&settings);
  }
  /// The slow-sync solver's answer on the stored frames, for a main flash of at most 100 ms in a
  /// frame of at most 250 ms.
  struct SlowSync {
    float flash = 0;
    float exposure = 0;
    int32_t gain = 0;
    bool on = false;
    float dominance = 0;
    float level = 0;
    float predicted = 0;
    float tone = 0;
  };
  float Clock() const { return static_cast<float>(engine.pixelClock); }
  float MinGap() const { return Clock() * 4600 / 1e6f; }
  float MaxFlash() const { return Clock() * 0.1f; }
  SlowSync Solve(float mainToPreflash) {
    SlowSync s;
    engine.GetSlowSyncParameters(mainToPreflash, 184, 184, false, 0, 0, 0, MinGap(), MaxFlash(),
                                 Clock() * 16 / 1000, Clock() / 4, &s.flash, &s.exposure, &s.gain,
                                 &s.on, &s.dominance, &s.level, &s.predicted, &s.tone);
    return s;
  }
  /// The gain, the flash and the exposure within their limits, with the gap between them.
  void ExpectWithinLimits(const SlowSync& s) const {
    EXPECT_LE(s.gain, 96 * 256);
    EXPECT_GE(s.flash, Clock() / 1000 - 1);
    EXPECT_LE(s.flash, MaxFlash());
    EXPECT_LE(s.exposure, Clock() / 4 + 1);
    EXPECT_GE(s.exposure + 1, s.flash + MinGap());
    EXPECT_GE(s.tone, 1.0f);
  }
  /// The model's mean luma of the main-flash frame at the engine's chosen EIT.
  double FlashFrameLuma() const {
    const double scale = static_cast<double>(engine.currentUpdate.eit) / kEIT;
    double sum = 0;
    for (unsigned r = 0; r < 16; ++r) {
      for (unsigned c = 0; c < 16; ++c) {
        sum += (ambient[r][c] + kMainToPreflash / 256.0 * lit[r][c]) * scale;
      }
    }
    return sum / 256;
  }
};

TEST_F(Flash, ThePredictedMainFlashBrightnessIsWhatTheFlashFrameShows) {
  const struct {
    const char* what;
    double ambient;
    double lit;
  } scenes[] = {{"dim room", 40, 20}, {"dark room", 10, 30}, {"lit room", 150, 10}};
  for (const auto& s : scenes) {
    SCOPED_TRACE(s.what);
    for (auto& row : ambient) {
      std::fill(std::begin(row), std::end(row), s.ambient);
    }
    for (auto& row : lit) {
      std::fill(std::begin(row), std::end(row), s.lit);
    }
    Analyse();
    uint32_t predicted = 0;
    uint32_t flashPart = 0;
    engine.GetMainFlashBrightnessInfo(predicted, flashPart);
    // The flash frame at the pre-flash exposure, on the same scale.
    const double measured = engine.NormalisedBrightness(
        static_cast<float>(s.ambient + kMainToPreflash / 256.0 * s.lit), kEIT, 256, true);
    EXPECT_NEAR(predicted, measured, 0.10 * measured);

    // The main-flash exposure brings that frame to the level configured.
    ConfigureMainFlash();
    Analyse();
    engine.AdjustParamsForMainFlash(ext.get());
    EXPECT_NEAR(FlashFrameLuma(), 184, 184 * 0.10);
    EXPECT_EQ(engine.mainFlashActive, 1);
    EXPECT_EQ(engine.flashOffParamsStored, 0);
    engine.SetInitialEIT(kEIT);
    engine.currentUpdate.frameStartEit = kEIT;
  }
}

TEST_F(Flash, APreflashThatAddsNothingGivesNoFlashShare) {
  for (auto& row : ambient) {
    std::fill(std::begin(row), std::end(row), 80.0);
  }
  // Only the centre is near enough for the flash to reach.
  for (unsigned r = 6; r < 10; ++r) {
    for (unsigned c = 6; c < 10; ++c) {
      lit[r][c] = 60;
    }
  }
  Analyse();
  EXPECT_GT(engine.flashTileGain[7][7], 0);
  EXPECT_EQ(engine.flashTileGain[0][0], 0);
  uint32_t predicted = 0;
  uint32_t flashPart = 0;
  engine.GetMainFlashBrightnessInfo(predicted, flashPart);
  // The lit tiles weigh more than their share of the grid.
  const double frameMean = engine.NormalisedBrightness(
      80 + 16.0f / 256 * kMainToPreflash / 256.0f * 60, kEIT, 256, false);
  EXPECT_GT(predicted, frameMean * 1.2);

  for (auto& row : lit) {
    std::fill(std::begin(row), std::end(row), 0.0);
  }
  Analyse();
  engine.GetMainFlashBrightnessInfo(predicted, flashPart);
  EXPECT_NEAR(predicted, engine.NormalisedBrightness(80, kEIT, 256, true), 1.0);
  for (unsigned r = 0; r < 16; ++r) {
    for (unsigned c = 0; c < 16; ++c) {
      ASSERT_EQ(engine.flashTileGain[r][c], 0) << r << " " << c;
    }
  }
}

TEST_F(Flash, ABracketedMainFlashPlansItsRestoreAndAManualFlashIsCapped) {
  for (auto& row : ambient) {
    std::fill(std::begin(row), std::end(row), 60.0);
  }
  engine.StoreAEParamsAmbient();
  Analyse();
  engine.AdjustParamsForMainFlash(ext.get());
  ext->ae.flags = 0x5F;
  engine.AddRestoreParamsForMainFlash(ext.get(), nullptr);
  EXPECT_EQ(ext->ae.eitEntryCount, 3);
  EXPECT_EQ(ext->ae.bracketMode, 101);
  EXPECT_EQ(ext->primary[0].exposure, engine.preflashParams.exposure);
  EXPECT_EQ(ext->primary[0].bracketFirst, 1);
  EXPECT_EQ(ext->primary[0].nextBracketRatio, 1u);
  EXPECT_EQ(ext->primary[1].updateMask, 0x5E);  // without the first request bit
  EXPECT_EQ(ext->primary[2].eit, engine.ambientParams.eit);
  EXPECT_EQ(ext->primary[2].bracketLast, 1);
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(ext->primary[i].bracketKind, 101);
    EXPECT_EQ(ext->primary[i].bracketIndex, i);
  }

  const sAEFlashManualExposure manual{
      .enable = 1, .exposureTime = 400'000, .analogGain = 512, .digitalGain = 256};
  engine.SetManualFlashExposure(&manual);
  engine.ManualFlashExposureOverride(ext.get());
  EXPECT_EQ(engine.manualFlash.exposureTime, 300'000u);
  EXPECT_EQ(ext->ae.exposureTimeUs, 300'000u);
  EXPECT_EQ(engine.currentUpdate.exposure, 300'000ull * engine.pixelClock / 1'000'000);
  EXPECT_EQ(engine.currentUpdate.analogGain, 512);
  EXPECT_GE(engine.currentUpdate.vFrameSize, engine.currentUpdate.exposure / engine.virtFrmWidth);

  // After the flash the ambient exposure comes back.
  engine.RestoreFlashOffAEParams(nullptr, ext.get(), nullptr, nullptr, nullptr);
  EXPECT_EQ(engine.currentUpdate.eit, engine.ambientParams.eit);
  EXPECT_EQ(engine.mainFlashActive, 0);
  EXPECT_EQ(engine.restoreSensorConfig, -1);
}

TEST_F(Flash, AMainFlashNoBrighterThanNoneLightsNoTile) {
  // The capture side reports a main flash of intensity 0. Black tiles that the pre-flash lit
  // would otherwise give the ratio 0 / 0.
  for (unsigned r = 0; r < 16; ++r) {
    for (unsigned c = 0; c < 16; ++c) {
      ambient[r][c] = c < 8 ? 0.0 : 30.0;
      lit[r][c] = 40;
    }
  }
  Analyse(0);
  uint32_t predicted = 0;
  uint32_t flashPart = 0;
  engine.GetMainFlashBrightnessInfo(predicted, flashPart);
  EXPECT_EQ(flashPart, 0u);
  for (unsigned r = 0; r < 16; ++r) {
    for (unsigned c = 0; c < 16; ++c) {
      ASSERT_EQ(engine.flashTileGain[r][c], 0) << r << " " << c;
    }
  }
  ConfigureMainFlash();
  engine.AdjustParamsForMainFlash(ext.get());
  EXPECT_GT(engine.currentUpdate.eit, 0u);

  // The slow-sync solver on the same frames: every duration finite and within its limits.
  const SlowSync solved = Solve(0.0f);
  EXPECT_TRUE(std::isfinite(solved.flash) && std::isfinite(solved.exposure) &&
              std::isfinite(solved.dominance) && std::isfinite(solved.predicted));
  ExpectWithinLimits(solved);
  for (unsigned r = 0; r < 16; ++r) {
    for (unsigned c = 0; c < 16; ++c) {
      ASSERT_EQ(engine.flashTileGain[r][c], 0) << r << " " << c;
    }
  }
}

TEST_F(Flash, SlowSyncKeepsItsGapAndGainLimits) {
  const struct {
    const char* what;
    double ambient;
    double lit;
  } scenes[] = {{"no flash weight", 4, 0}, {"dark with a near subject", 3, 40}, {"dim", 20, 20}};
  for (const auto& s : scenes) {
    SCOPED_TRACE(s.what);
    for (auto& row : ambient) {
      std::fill(std::begin(row), std::end(row), s.ambient);
    }
    for (unsigned r = 4; r < 12; ++r) {
      for (unsigned c = 4; c < 12; ++c) {
        lit[r][c] = s.lit;
      }
    }
    Show(0);
    engine.StoreAEParamsWithFlashOff();
    Show(1);
    engine.StoreAEParamsWithPreflash();
    const SlowSync solved = Solve(4.0f);
    ExpectWithinLimits(solved);
    if (s.lit == 0) {
      EXPECT_EQ(engine.slowSync.diag.decision[1], 50001.0f);
      EXPECT_TRUE(solved.on);  // the second attempt: the flash spans the exposure
      EXPECT_FLOAT_EQ(solved.flash, std::min(solved.exposure, MaxFlash()));
      // The host's exposure section carries the solve: the reason and the durations.
      auto host = std::make_unique<sCIspMetaDataSharedAE>();
      engine.slowSyncFlash = solved.flash;
      engine.slowSyncExposure = solved.exposure;
      engine.GetHostMetaData(nullptr, host.get());
      EXPECT_EQ(host->slowSync[8], 50001);
      EXPECT_EQ(host->slowSync[0],
                static_cast<int32_t>(solved.flash * 1e6f / static_cast<float>(engine.pixelClock)));
      EXPECT_EQ(host->flashLevels[0], static_cast<int32_t>(engine.slowSync.diag.la));
    }
  }
}

}  // namespace
}  // namespace irisk
