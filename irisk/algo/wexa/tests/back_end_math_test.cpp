// The back-end set-ups' arithmetic, judged by the written rules: the radial noise gain against a
// recomputation in Python (reference.py), the rest against worked examples.
#include "irisk/algo/wexa/back_end_math.h"

#include <gtest/gtest.h>

#include <cstring>

#include "irisk/algo/wexa/tests/reference_values.h"
#include "irisk/geometry/distortion/CDistMultiDrv.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/gdc_config.h"

namespace irisk::wexa {
namespace {

// Pairing each limit with its neighbour shows the limits are inclusive: 2304, 1536 and 1152 are
// the largest widths of classes 1, 2 and 3, and one column more moves to the next lower class. A
// width of 0 falls into class 3.
TEST(BackEndMath, TheWarpSizeClassFollowsTheSourceWidth) {
  const struct {
    uint32_t width;
    uint32_t sizeClass;
  } cases[] = {{4000, 0}, {2305, 0}, {2304, 1}, {1537, 1}, {1536, 2}, {1153, 2}, {1152, 3}, {0, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(WarpSizeClass(c.width), c.sizeClass) << c.width;
  }
}

TEST(BackEndMath, DmaFormatsByTheReplayTableOrTheTiledFormats) {
  // Format 7 has no replay code and must give -1, while the same format without replay still gets
  // the default 18.
  const int32_t replay[] = {16, 18, 17, 19, 20, 21, 5, -1};
  for (uint32_t format = 0; format < 8; ++format) {
    EXPECT_EQ(OutputDmaFormat(format, true), replay[format]) << format;
    EXPECT_EQ(OutputDmaFormat(format, false), format >= 4 && format <= 6 ? 20 : 18) << format;
  }
}

// Steps are 16.16 fixed point: span x 65536 / out, rounded to nearest. 1920 over 1280 gives
// 0x18000, and 4097 over 1024 would give 262208, so it is held at 0x40000.
TEST(BackEndMath, ScalerStepsRoundToNearestAndHoldAtFourToOne) {
  const struct {
    uint32_t span;
    uint32_t out;
    uint32_t step;
  } cases[] = {
      {1920, 1920, 0x10000},    // 1:1
      {1920, 1280, 0x18000},    // 1.5
      {1000, 3, 0x40000},       // far past 4:1
      {4096, 1024, 0x40000},    // exactly 4:1
      {4097, 1024, 0x40000},    // just past it
      {1, 3, 21845},            // 65536 / 3 = 21845.33
      {2, 3, 43691},            // 43690.67 rounds up
      {1920, 0, 0},             // a host output size of 0 gives no step
      {65535, 65535, 0x10000},  // the product needs more than 32 bits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScalerStep(c.span, c.out), c.step) << c.span << "/" << c.out;
  }
}

// The smaller side decides, and each doubling from 128 adds a level: 2048 x 1024 gets the 4 levels
// of 1024 x 1024, and 1000 x 100 gets none because 100 is below 128.
TEST(BackEndMath, VideoHdrPyramidLevelsFollowTheInputSize) {
  const struct {
    uint32_t width;
    uint32_t height;
    uint32_t levels;
  } cases[] = {{1920, 1080, 4}, {4096, 3072, 5}, {1000, 100, 0},  {128, 128, 1},  {256, 256, 2},
               {512, 512, 3},   {1024, 1024, 4}, {2048, 2048, 5}, {2048, 1024, 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(VhdrPyramidLevels(c.width, c.height), c.levels) << c.width << "x" << c.height;
  }
}

TEST(BackEndMath, TheRadialGainTableMatchesTheReference) {
  for (const auto& c : reference::kRadialCases) {
    uint16_t table[kRadialGainEntries] = {};
    ASSERT_TRUE(RadialGainTable(c.profile, c.shift, c.width, c.height, table));
    for (unsigned k = 0; k < kRadialGainEntries; ++k) {
      // A fatal assertion ends the test at the first wrong entry, so one bad case does not print a
      // line for every later entry.
      ASSERT_EQ(table[k], c.table[k])
          << c.width << "x" << c.height << " shift " << c.shift << " entry " << k;
    }
  }
}

// A refused size must leave the caller's table untouched, because a channel keeps its previous
// gains when no radius is known. The 0x5A fill makes every entry 0x5A5A, so a partial write before
// the refusal would show.
TEST(BackEndMath, ARadiusOfZeroLeavesTheTable) {
  uint16_t table[kRadialGainEntries];
  std::memset(table, 0x5A, sizeof(table));
  EXPECT_FALSE(RadialGainTable(reference::kFallingProfile, 4, 1, 1, table));
  EXPECT_FALSE(RadialGainTable(reference::kFallingProfile, 4, 0, 0, table));
  for (uint16_t entry : table) {
    EXPECT_EQ(entry, 0x5A5A);
  }
}

TEST(BackEndMath, TheThinLensGivesTheImageDistance) {
  EXPECT_NEAR(ImageDistance(4.0), 4000.0 / 996.0, 1e-12);
  EXPECT_NEAR(ImageDistance(4.0), 4.016, 1e-3);
  // With v = 1000 f / (1000 - f), a focal length of 1000 would divide by zero; the expected result
  // is exactly 0.
  EXPECT_EQ(ImageDistance(1000.0), 0.0);
}

TEST(BackEndMath, TheConfigurationTakesTheStaticDistortionInItsOwnOrder) {
  sDistStatic lens = {};
  sDistortionCalData& source = lens.cal;
  source.efl = 4.0;
  source.radius = 2.5;
  source.oc_X = 0.125;
  source.oc_Y = -0.25;
  // Each array gets its own decade, so a swapped array or a shifted index changes the value that
  // the checks below see.
  for (unsigned i = 0; i < kGdcPolynomialTerms; ++i) {
    source.baseInverseCoef[i] = 10.0 + i;
    source.dynInverseCoef[i] = 20.0 + i;
    source.baseCoef[i] = 30.0 + i;
    source.dynCoef[i] = 40.0 + i;
  }
  for (unsigned i = 0; i < kGdcPolynomialTerms; ++i) {
    source.basePolynomialOrder[i] = static_cast<uint8_t>(i + 1);
    source.dynPolynomialOrder[i] = static_cast<uint8_t>(i + 101);
  }
  source.focusPFLChartMin = 7.5;
  source.focusPFLChartMax = -1.5;
  source.pixSize_um = 1.12;
  // Only the strength depends on the ultra-wide flag; everything else must come out the same in
  // both rounds.
  for (const bool ultraWide : {false, true}) {
    sGdcCfg cfg = {};
    GdcCfgFromStatic(lens, ultraWide, &cfg);
    EXPECT_FLOAT_EQ(cfg.strength, ultraWide ? 0.5f : 1.0f);
    EXPECT_FLOAT_EQ(cfg.centreOffsetX, 0.125f);
    EXPECT_FLOAT_EQ(cfg.centreOffsetY, -0.25f);
    for (unsigned i = 0; i < kGdcPolynomialTerms; ++i) {
      EXPECT_EQ(cfg.firstCoeffs[i], 10.0 + i);        // array 1: fixed, mesh
      EXPECT_EQ(cfg.firstBlendCoeffs[i], 20.0 + i);   // array 2: focus, mesh
      EXPECT_EQ(cfg.secondCoeffs[i], 30.0 + i);       // array 3: fixed, tables
      EXPECT_EQ(cfg.secondBlendCoeffs[i], 40.0 + i);  // array 4: focus, tables
      EXPECT_EQ(cfg.flags1[i], i + 1);
      EXPECT_EQ(cfg.flags2[i], i + 101);
    }
    EXPECT_FLOAT_EQ(cfg.pixelPitch, 1.12f);
    EXPECT_FLOAT_EQ(cfg.further[0], 7.5f);
    EXPECT_FLOAT_EQ(cfg.further[1], -1.5f);
    EXPECT_FLOAT_EQ(cfg.blend, static_cast<float>(4000.0 / 996.0));
    EXPECT_FLOAT_EQ(cfg.maxRadius, 2.5f);
  }
}

// The calibration's radius, 3.25, is returned to the caller while the configuration's own
// maxRadius stays at 1.5. The strength comes from auxLensValue here, not from a camera flag.
TEST(BackEndMath, TheCalibrationKeepsTheConfigurationsLensConstant) {
  sDistortionCalData calibration = {};
  calibration.efl = 2.0;
  calibration.radius = 3.25;
  calibration.auxLensValue = 0.75;
  calibration.baseCoef[3] = 9.0;
  sGdcCfg cfg = {};
  cfg.maxRadius = 1.5f;
  EXPECT_FLOAT_EQ(GdcCfgFromCalibration(calibration, &cfg), 3.25f);
  EXPECT_FLOAT_EQ(cfg.maxRadius, 1.5f);
  EXPECT_FLOAT_EQ(cfg.strength, 0.75f);
  EXPECT_EQ(cfg.secondCoeffs[3], 9.0);
  EXPECT_FLOAT_EQ(cfg.blend, static_cast<float>(2000.0 / 998.0));
}

TEST(BackEndMath, ChannelsMapToTheirDistortionCameras) {
  // The mapping is not the identity: channel 2 goes to 5, channel 4 to 2 and channel 5 to 3.
  // Channels 3, 6 and 7 get 0x7FFFFFFF, which must not be used as an index.
  const uint32_t cams[] = {0, 1, 5, 0x7FFFFFFF, 2, 3, 0x7FFFFFFF, 0x7FFFFFFF};
  for (uint64_t channel = 0; channel < 8; ++channel) {
    EXPECT_EQ(CDistMultiDrv::ChannelToDistCamIdx(channel), cams[channel]) << channel;
  }
}

// The step rises by one at ratios 8, 16, 32 and 64, each limit belonging to the higher step. A
// ratio of 200 drops back to 0, and the minimum flag lifts any 0 to 1 without changing the other
// steps.
TEST(BackEndMath, VisionPreScaleStepsByRatio) {
  const struct {
    float ratio;
    uint32_t plain;
    uint32_t minimum;
  } cases[] = {{200, 0, 1}, {128, 4, 4},   {64, 4, 4}, {63.9f, 3, 3}, {32, 3, 3},
               {16, 2, 2},  {15.9f, 1, 1}, {8, 1, 1},  {7.9f, 0, 1},  {1, 0, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(VisionPreScaleStep(c.ratio, false), c.plain) << c.ratio;
    EXPECT_EQ(VisionPreScaleStep(c.ratio, true), c.minimum) << c.ratio;
  }
}

TEST(BackEndMath, PdePreShiftsGrowWithTheRatio) {
  // Starting both at 9 proves that every call overwrites its outputs, also when the result is 0.
  uint32_t n = 9, m = 9;
  PdePreShifts(4000, 3000, 640, 480, &n, &m);  // n starts at 1; 2000 / 640 = 3.1 adds nothing
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(m, 1u);                           // 3000 / 480 = 6.25
  // Three halvings take 20.48 through 10.24 and 5.12 to 2.56, hence 3; the height already matches
  // its target, hence 0.
  PdePreShifts(2048, 480, 100, 480, &n, &m);  // 2048 / 100 = 20.5
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(m, 0u);
  PdePreShifts(1920, 1080, 0, 0, &n, &m);  // no target
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(m, 0u);
}

// Sizes round to nearest: 1920 / 1.1 = 1745.45 gives 1745 and 1080 / 1.1 = 981.8 gives 982. The
// offsets centre the result and truncate: (1920 - 1745) / 2 = 87.5 gives 87, and (1080 - 982) / 2
// = 49.
TEST(BackEndMath, TheM3WindowShrinksByOnePointOne) {
  const sBTRect r = ShrinkBy11({0, 0, 1920, 1080});
  EXPECT_EQ(r.width, 1745u);
  EXPECT_EQ(r.height, 982u);
  EXPECT_EQ(r.x, 87u);
  EXPECT_EQ(r.y, 49u);
}

}  // namespace
}  // namespace irisk::wexa
