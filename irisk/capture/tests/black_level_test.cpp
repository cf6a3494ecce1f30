// The black-level arithmetic on its own (means and their rounding, the white-level gain, the
// linearisation and range-expansion curves, the binning of a defect table), then the core's
// average over recent frames with a sensor that reports scripted levels.

#include "irisk/bases/black_level.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/image_sensor_records.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// The expected means follow sum x 256 / n in whole numbers, times the scale, then a division by
// 256 that rounds halves away from zero. For {1, 4, 2.0}: 256 / 4 = 64, x 2 = 128, and 128 / 256 =
// 0.5 gives 1. A count of 0 must give 0 instead of dividing.
TEST(BlackLevelArithmetic, MeansRoundHalfAwayFromZeroAfterTheFixedPointDivision) {
  struct sCase {
    int64_t sum;
    uint32_t n;
    float scale;
    int32_t mean;
  };
  const sCase cases[] = {
      {3, 2, 1.0f, 2},     // 1.5
      {-3, 2, 1.0f, -2},   // -1.5
      {5, 3, 1.0f, 2},     // 426 / 256 = 1.66
      {10, 4, 0.5f, 1},    // 1.25
      {7, 1, 4.0f, 28},    // a 9-bit sensor scales by 4
      {1, 4, 2.0f, 1},     // 0.5 rounds up
      {0, 0, 1.0f, 0},     // no measurement
      {-1, 4, 2.0f, -1},   // -0.5 rounds down
      {100, 64, 1.0f, 2},  // 400 / 256 = 1.56
  };
  for (const sCase& c : cases) {
    EXPECT_EQ(BlackLevelMean(c.sum, c.n, c.scale), c.mean) << c.sum << " / " << c.n;
  }
  // The results follow value x 2^(11 - bits): 64 doubles at 10 bits, halves at 12, and -64 / 8 =
  // -8 at 14, so the sign survives the shift.
  EXPECT_EQ(BlackLevelTo16(64, 10), 128);
  EXPECT_EQ(BlackLevelTo16(64, 12), 32);
  EXPECT_EQ(BlackLevelTo16(-64, 14), -8);
  EXPECT_EQ(BlackLevelTo16(64, 40), 0) << "bits above 32 shift everything out";
}

TEST(BlackLevelArithmetic, TheWhiteLevelGainNeedsARangeAboveThePedestal) {
  EXPECT_EQ(WhiteLevelGain(0xFFFF, 0), 222);  // 0xDEFF00 / 0xFFFF = 222.9
  // The range left is 65535 - 4096 - 1024 = 60415, and the quotient 241.9 is cut to 241, not
  // rounded.
  EXPECT_EQ(WhiteLevelGain(0xFFFF - 4096, 1024), 0xDEFF00 / (0xFFFF - 4096 - 1024));
  // An empty range would divide by zero, and a negative one would wrap if taken as unsigned; both
  // give 0.
  EXPECT_EQ(WhiteLevelGain(1000, 1000), 0);
  EXPECT_EQ(WhiteLevelGain(500, 1000), 0) << "a range below the pedestal";
  // A range of 1 leaves the whole numerator 0xDEFF00 as the quotient, far beyond a 16-bit field.
  EXPECT_EQ(WhiteLevelGain(100, 99), 0xFFFF) << "held to 16 bits";
}

TEST(BlackLevelArithmetic, LinearisationCurvesStartAtTheBlackLevelAndSaturate) {
  uint16_t curve[kLinearisationPoints];
  // Points lie 256 input steps apart, so a black level of 1024 falls exactly on point 4. Point 5
  // stands for 1280 and gives (1280 - 1024) x 2 = 512. Point 256 stands for 65536, whose result of
  // 129024 is held at 65535.
  LinearisationCurve(curve, 1024, 2.0f);
  EXPECT_EQ(curve[0], 0);
  EXPECT_EQ(curve[4], 0);
  EXPECT_EQ(curve[5], 512);
  EXPECT_EQ(curve[100], (25600 - 1024) * 2);
  EXPECT_EQ(curve[256], 65535);
  // 10 bits: 1024 / (saturation - black).
  EXPECT_FLOAT_EQ(LinearisationGain(10, 1023, 64), 1024.0f / 959.0f);
  // A saturation at or below the black level: 0 up to the black level, full scale above it.
  const float flat = LinearisationGain(10, 64, 64);
  EXPECT_EQ(flat, kLinearisationGainMax);
  // With the largest gain, even one point's step of 256 above the black level reaches full scale,
  // so the curve becomes a step between points 4 and 5.
  LinearisationCurve(curve, 1024, flat);
  EXPECT_EQ(curve[4], 0);
  EXPECT_EQ(curve[5], 65535);
}

// The n points spread evenly over 0 to 65536, both ends included. With n = 5 and offset 16384 the
// inputs are 0, 16384, 32768, 49152 and 65536, which give 0, 0, 16384, 32768 and 49152. Unsigned
// subtraction would wrap the first input to a huge value and saturate it instead of giving 0.
TEST(BlackLevelArithmetic, RangeExpansionCurvesSubtractTheOffsetInSignedArithmetic) {
  struct sCase {
    unsigned n;
    unsigned offset;
    float gain;
    std::vector<unsigned> points;
  };
  const sCase cases[] = {
      {1, 0, 1.0f, {0}},  // one point, for input 0
      {1, 100, 3.0f, {0}},
      {3, 0, 1.0f, {0, 32768, 65535}},
      {3, 1000, 2.0f, {0, 63536, 65535}},
      {3, 65536, 4.0f, {0, 0, 0}},
      {5, 16384, 1.0f, {0, 0, 16384, 32768, 49152}},
  };
  for (const sCase& c : cases) {
    // The one extra element is a guard that shows a write past the end.
    std::vector<unsigned> out(c.n + 1, 0xABCD);
    GenerateRangeExpansionCurve(out.data(), c.n, c.offset, c.gain);
    EXPECT_EQ(std::vector<unsigned>(out.begin(), out.begin() + c.n), c.points) << c.n;
    EXPECT_EQ(out[c.n], 0xABCDu) << "nothing past the last point";
  }
  unsigned untouched = 7;
  GenerateRangeExpansionCurve(&untouched, 0, 0, 1.0f);
  EXPECT_EQ(untouched, 7u);
}

// Packs a table entry: the column in bits 0 to 12, the row in bits 13 to 23, the flags from bit 24
// up. Nothing is masked, so x must stay within 8191 and y within 2047, the corner that the test
// below uses.
constexpr uint32_t Defect(uint32_t x, uint32_t y, uint32_t flags) {
  return flags << 24 | y << 13 | x;
}

TEST(BlackLevelArithmetic, ABinnedDefectTableMergesEntriesAndSortsByRowThenColumn) {
  std::vector<uint32_t> table = {
      Defect(11, 20, 0xFF), Defect(10, 21, 0x80),  // the same binned pixel (5, 10)
      Defect(40, 2, 0x01),  Defect(2, 40, 0x02),  Defect(8191, 2047, 0xFF),
  };
  // The table is rewritten in place and the count of surviving entries returned; what lies beyond
  // that count is not part of the result, hence the resize before comparing. Each coordinate is
  // halved and the flags are cleared, so (11, 20) and (10, 21) both become (5, 10) and five
  // entries shrink to four.
  const uint32_t kept = DefectTableBin(table.data(), static_cast<uint32_t>(table.size()));
  ASSERT_EQ(kept, 4u);
  table.resize(kept);
  EXPECT_EQ(table, (std::vector<uint32_t>{Defect(20, 1, 0), Defect(5, 10, 0), Defect(1, 20, 0),
                                          Defect(4095, 1023, 0)}));
  EXPECT_EQ(DefectTableBin(nullptr, 3), 0u);
}

/// A placeholder sensor whose measured black levels come from the test, in 11-bit units.
class CScriptedBlackSensor : public CImageSensorDummy {
 public:
  CScriptedBlackSensor() : CImageSensorDummy("BlackSensor", nullptr) {}
  // Both destinations must have room for five ints: four channels, then the common value. The mode
  // arguments do not change what is handed out; they are only recorded, so a test can check what
  // the core asked for.
  void ReadBlackLevel(int* first, int* second, bool perChannel, bool common, bool) override {
    std::memcpy(first, levels, sizeof levels);
    std::memcpy(second, reported, sizeof reported);
    lastModes = {perChannel, common};
    ++reads;
  }
  int levels[5] = {};
  int reported[5] = {};
  std::pair<bool, bool> lastModes;
  int reads = 0;
};

/// The core with its black-level state open to the test.
class CBlackLevelCore : public CImageCaptureCoreWexa {
 public:
  CBlackLevelCore() : CImageCaptureCoreWexa("IC0", vrm::CRoot::Instance(), 60, 0, nullptr, false) {}
  using CImageCaptureCore::blackFromTuning_;
  using CImageCaptureCore::blackLevelOverride_;
  using CImageCaptureCore::blackSingleValue_;
  using CImageCaptureCore::blcAveraging_;
  using CImageCaptureCore::ComputeBLC;
  using CImageCaptureCore::dynamicBLC_;
  using CImageCaptureCore::HDRSlinCurveUpdate;
  using CImageCaptureCore::meta_;
  using CImageCaptureCore::metaPrevious_;
  using CImageCaptureCore::pedestal_;
  using CImageCaptureCore::ProcessAtSOF;
};

// Gives the core a zeroed previous-frame record, which is where ComputeBLC reads the gain and
// leaves its results. The pool has a single buffer, held from SetUp to TearDown, so every call in
// a test works on the same record.
class BlackLevel : public ::testing::Test {
 protected:
  void SetUp() override {
    core_ = std::make_unique<CBlackLevelCore>();
    core_->AttachDevice(kDeviceImageSensor, &sensor_);
    core_->metaPrevious_ = pool_.Get(vrm::kNoWait);
    ASSERT_NE(core_->metaPrevious_, nullptr);
    std::memset(Meta(), 0, sizeof(sMetaData));
  }
  void TearDown() override {
    core_->metaPrevious_->Release();
    core_->metaPrevious_ = nullptr;
    // The HDR test points meta_ into the buffer just released, so it is cleared before the core is
    // destroyed.
    core_->meta_ = nullptr;
    core_.reset();
  }
  sMetaData* Meta() { return core_->metaPrevious_->Data<sMetaData>(); }
  /// One frame with the sensor's levels `main` (all channels and the common value) at `gain`.
  void Frame(int main, uint16_t gain) {
    for (int& level : sensor_.levels) {
      level = main;
    }
    // The gain has to be in the record before ComputeBLC runs, because the step from the last
    // frame's gain decides whether the history is kept.
    Meta()->ae.analogGain = gain;
    core_->ComputeBLC();
  }

  static constexpr uint64_t kSizes[] = {sizeof(sMetaData)};
  static constexpr uint64_t kAlignments[] = {64};
  vrm::CNativeRig rig_;
  CScriptedBlackSensor sensor_;
  vrm::CBufferPoolStatic pool_{"Meta", nullptr, 1, 1, kSizes, kAlignments};
  std::unique_ptr<CBlackLevelCore> core_;
};

TEST_F(BlackLevel, NothingIsMeasuredUnlessForcedOrAskedForByTheTuning) {
  core_->ComputeBLC();
  EXPECT_EQ(sensor_.reads, 0);
  EXPECT_EQ(Meta()->captureCore.whiteLevelGain, 222) << "the whole range, no pedestal";
  // The white-level gain is worked out even when no level is measured: 0xDEFF00 / 61439 gives 237.
  core_->pedestal_ = 4096;
  core_->ComputeBLC();
  EXPECT_EQ(Meta()->captureCore.whiteLevelGain, 0xDEFF00 / (0xFFFF - 4096));
}

TEST_F(BlackLevel, TheAverageRunsOverTheHistoryDepthAndRestartsOnAGainStepAboveOneAndAHalf) {
  core_->blackFromTuning_ = true;
  core_->blcAveraging_ = 3;
  // The placeholder's frames are 10 bits: a level in 11-bit units counts twice.
  struct sStep {
    int level;
    uint16_t gain;
    int32_t average;  // of the main table
  };
  // The doubling comes before the rounding. For the third step 314 / 3 x 2 = 209.3 gives 209,
  // whereas rounding the mean to 105 first would give 210. In the fifth, 577 / 384 = 1.503 just
  // passes the limit, so only the level 60 counts.
  const sStep steps[] = {
      {100, 256, 200},  // one entry
      {104, 256, 204},  // (100 + 104) / 2 x 2
      {110, 384, 209},  // exactly 1.5 keeps the history: 314 / 3 x 2 = 209.3
      {90, 384, 203},   // the depth is 3: (90 + 104 + 110) / 3 x 2 = 202.7
      {60, 577, 120},   // a little more than 1.5 restarts from this frame
      {62, 577, 122},
  };
  for (const sStep& step : steps) {
    SCOPED_TRACE(step.level);
    Frame(step.level, step.gain);
    // Index 4 is the common value, which single-value mode also writes to the channels of the
    // table checked next.
    EXPECT_EQ(core_->BlackLevelAverage()[0][4], step.average);
    EXPECT_EQ(Meta()->captureCore.blackLevelTable[0], step.average);
    // No pedestal is set here, so the average alone narrows the range: for 200, 0xDEFF00 / 65335 =
    // 223.
    EXPECT_EQ(Meta()->captureCore.whiteLevelGain, 0xDEFF00 / (0xFFFF - step.average));
  }
  EXPECT_EQ(sensor_.lastModes, (std::pair<bool, bool>{false, true})) << "single-value mode";
}

TEST_F(BlackLevel, SingleValueModeWritesTheCommonValueToEveryChannel) {
  core_->blackFromTuning_ = true;
  sensor_.levels[0] = 10;
  sensor_.levels[1] = 20;
  sensor_.levels[2] = 30;
  sensor_.levels[3] = 40;
  // Deliberately not the mean of the four channels: that would be 25 and give 50, so the 48
  // expected below can only come from this fifth entry.
  sensor_.levels[4] = 24;
  core_->ComputeBLC();
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(Meta()->captureCore.blackLevelTable[c], 48);
    EXPECT_EQ(Meta()->statsGen12.perChannelBlackLevel[c], 48u);
  }
  core_->blackSingleValue_ = false;
  // The history must hold the channels as measured. Had it kept the common 48 for each channel,
  // averaging both frames would give (48 + 20) / 2 = 34 for channel 0 instead of 20.
  core_->ComputeBLC();
  EXPECT_EQ(sensor_.lastModes, (std::pair<bool, bool>{true, false}));
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(Meta()->statsGen12.perChannelBlackLevel[c], static_cast<uint32_t>(20 * (c + 1)));
    EXPECT_EQ(Meta()->captureCore.blackLevelTable[c], 20 * (c + 1)) << "both frames alike";
  }
}

// The measurement lands in the statistics, 100 x 2 = 200, but the table stays 0 and the
// white-level gain keeps its full-range value, since averaging was not switched on.
TEST_F(BlackLevel, AForcedLevelIsMeasuredButOnlyTheTuningAveragesIt) {
  core_->dynamicBLC_ = true;
  Frame(100, 256);
  EXPECT_EQ(sensor_.lastModes, (std::pair<bool, bool>{true, true}));
  EXPECT_EQ(Meta()->statsGen12.perChannelBlackLevel[0], 200u);
  EXPECT_EQ(Meta()->captureCore.blackLevelTable[0], 0);
  EXPECT_EQ(Meta()->captureCore.whiteLevelGain, 222);
}

TEST_F(BlackLevel, AnHdrFrameGetsTwoCurvesFromItsBlackLevelOrTheOverride) {
  sMetaData& meta = *Meta();
  // The curve update works on the current record, meta_, while the fixture fills in only the
  // previous one; here both are the same buffer.
  core_->meta_ = &meta;
  meta.blackLevel16 = 64 << 6;  // 10 bits: 64
  sSensorHDRInfo info{};
  info.whiteLevel[0] = 1023;
  info.whiteLevel[1] = 64;  // at the black level: a step curve
  // The level 4096 is point 16 of the curve. Point 17 is 256 steps above it, so it equals the gain
  // in 8.8 fixed point: 1024 / 959 x 256 = 273.
  core_->HDRSlinCurveUpdate(&info);
  const float gain = 1024.0f / (1023 - 64);
  EXPECT_EQ(meta.stats.linearisation[0][16], 0);
  EXPECT_EQ(meta.stats.linearisation[0][17], static_cast<uint16_t>(gain * 256));
  EXPECT_EQ(meta.stats.linearisation[0][256], 65535);
  EXPECT_EQ(core_->SlinGain(0), static_cast<uint32_t>(gain * 256));
  EXPECT_EQ(meta.stats.linearisation[1][16], 0);
  EXPECT_EQ(meta.stats.linearisation[1][17], 65535);
  EXPECT_EQ(core_->SlinGain(1), 0xFFFFu) << "the largest gain";
  EXPECT_EQ(meta.blackLevel16, 64 << 6);
  EXPECT_EQ(meta.pedestalGain, 256);
  // An override in sensor bits is added to the record's level.
  core_->blackLevelOverride_ = 16;
  core_->HDRSlinCurveUpdate(&info);
  // The sum, 80 << 6 = 5120, goes back into the record and moves the start of the curve from point
  // 16 to point 20.
  EXPECT_EQ(meta.blackLevel16, (64 + 16) << 6);
  EXPECT_EQ(meta.stats.linearisation[0][20], 0);
  EXPECT_GT(meta.stats.linearisation[0][21], 0);
  // The next frame, without HDR, starts again from the unity pair.
  meta.tone.hdrFlag[0] = meta.tone.hdrFlag[1] = 0;
  // The core keeps its gain pair between frames, so without this reset the 0xFFFF of the step
  // curve would carry over into an ordinary frame. 256 is 1.0 in 8.8.
  core_->ProcessAtSOF();
  EXPECT_EQ(core_->SlinGain(0), 256u);
  EXPECT_EQ(core_->SlinGain(1), 256u);
}

}  // namespace
}  // namespace irisk
