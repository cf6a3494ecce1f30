// The generic tuning answers: the black-level curve that the host loads through the channel
// properties, its interpolation at a frame's gain, and the small decision rules.

#include <gmock/gmock.h>

#include <vector>

#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/tests/sensor_stub.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

constexpr uint32_t kEnable = CSensorTuningParam::kPropertyCurveEnable;
constexpr uint32_t kCount = CSensorTuningParam::kPropertyCurveCount;
constexpr uint32_t kPoint = CSensorTuningParam::kPropertyCurvePoint;

/// A frame whose sensor gain is `ratio` in 8.8: total gain over post gain.
sMetaData Frame(uint32_t ratio) {
  sMetaData frame{};
  frame.postGain = 256;
  frame.totalGain = ratio;
  return frame;
}

class Tuning : public testing::Test {
 protected:
  /// As the host loads a curve: the count, then x and y of each point, then the switch.
  void Upload(const std::vector<int32_t>& values) {
    tuning_.PropertyWrite(kCount, static_cast<uint32_t>(values.size() / 2));
    for (int32_t value : values) {
      tuning_.PropertyWrite(kPoint, static_cast<uint32_t>(value));
    }
    tuning_.PropertyWrite(kEnable, 1);
  }

  std::vector<int32_t> ReadBack() {
    uint32_t count = 0;
    tuning_.PropertyRead(kCount, &count);
    std::vector<int32_t> values;
    for (uint32_t i = 0; i < 2 * count; ++i) {
      uint32_t value = 0;
      tuning_.PropertyRead(kPoint, &value);
      values.push_back(static_cast<int32_t>(value));
    }
    return values;
  }

  vrm::CNativeRig rig_;
  CSensorTuningParam tuning_{"SensorTuning", nullptr};
};

TEST_F(Tuning, AnUploadedCurveReadsBackAndInterpolates) {
  Upload({100, -5, 200, 7});
  uint32_t on = 0;
  tuning_.PropertyRead(kEnable, &on);
  EXPECT_EQ(on, 1u);
  EXPECT_THAT(ReadBack(), ElementsAre(100, -5, 200, 7));
  // Past the points the read leaves its output alone.
  uint32_t untouched = 0xABCD;
  tuning_.PropertyRead(kPoint, &untouched);
  EXPECT_EQ(untouched, 0xABCDu);

  // Halfway between -5 and 7, rounded toward zero; the ends hold beyond the points.
  const sMetaData mid = Frame(150);
  EXPECT_EQ(tuning_.BLCOffsetAdjustmentGet(&mid, nullptr), 1);
  const sMetaData low = Frame(50);
  const sMetaData high = Frame(900);
  EXPECT_EQ(tuning_.BLCOffsetAdjustmentGet(&low, nullptr), -5);
  EXPECT_EQ(tuning_.BLCOffsetAdjustmentGet(&high, nullptr), 7);
  // The loaded curve takes precedence over a default one.
  const sBLCTuningCurvePoint fallback = {.count = 2, .x = {100, 200, 0}, .y = {40, 80, 0}};
  EXPECT_EQ(tuning_.BLCOffsetAdjustmentGet(&mid, &fallback), 1);
}

TEST_F(Tuning, WithoutALoadedCurveTheDefaultOneServes) {
  const sBLCTuningCurvePoint fallback = {.count = 3, .x = {100, 200, 400}, .y = {40, 80, -20}};
  const sMetaData frame = Frame(300);
  EXPECT_EQ(tuning_.BLCOffsetAdjustmentGet(&frame, &fallback), 30);
  sMetaData noPostGain = Frame(300);
  noPostGain.postGain = 0;  // a ratio of 0
  EXPECT_EQ(tuning_.BLCOffsetAdjustmentGet(&noPostGain, &fallback), 40);
  EXPECT_EQ(tuning_.BLCOffsetAdjustmentGet(&frame, nullptr), 0);
}

TEST_F(Tuning, TheSwitchNeedsACurveAndFreezesIt) {
  tuning_.PropertyWrite(kEnable, 1);
  EXPECT_FALSE(tuning_.CurveOverrideGet()) << "nothing loaded yet";

  Upload({10, 1, 20, 2});
  // While the curve is in use, neither its count nor its points change.
  tuning_.PropertyWrite(kCount, 5);
  tuning_.PropertyWrite(kPoint, 99);
  EXPECT_THAT(ReadBack(), ElementsAre(10, 1, 20, 2));

  tuning_.PropertyWrite(kEnable, 0);
  tuning_.PropertyWrite(kCount, 1);  // fits the arrays that are there
  tuning_.PropertyWrite(kPoint, 30);
  tuning_.PropertyWrite(kPoint, 3);
  tuning_.PropertyWrite(kPoint, 44);  // beyond the count
  EXPECT_THAT(ReadBack(), ElementsAre(30, 3));
  tuning_.PropertyWrite(kCount, 0);
  tuning_.PropertyWrite(kEnable, 1);
  EXPECT_FALSE(tuning_.CurveOverrideGet());
}

TEST_F(Tuning, ACountBeyondSixteenBitsIsRefused) {
  tuning_.PropertyWrite(kCount, 0x10000);
  EXPECT_EQ(tuning_.CurvePointCountGet(), 0);
  tuning_.PropertyWrite(kPoint, 1);
  EXPECT_TRUE(ReadBack().empty());
}

TEST_F(Tuning, SmallRules) {
  uint8_t a = 0;
  uint8_t b = 0;
  uint8_t c = 0;
  uint8_t d = 0;
  tuning_.CTFScaleFactorGet(false, 1000, &a, &b, &c, &d);
  EXPECT_THAT((std::vector<int>{a, b, c, d}), ElementsAre(48, 36, 48, 36));
  tuning_.CTFScaleFactorGet(false, 256, &a, &b, &c, &d);
  EXPECT_THAT((std::vector<int>{a, b, c, d}), ElementsAre(32, 24, 32, 24));

  uint8_t mode = 0;
  tuning_.DPCSettings(1000, 256, 100, 5, 66667, &mode);
  EXPECT_EQ(mode, 1);
  tuning_.DPCSettings(1000, 257, 100, 5, 66667, &mode);
  EXPECT_EQ(mode, 2);
  tuning_.DPCSettings(1535, 256, 1400, 5, 0, &mode);
  EXPECT_EQ(mode, 2) << "more than 2^29 pixels";
  tuning_.DPCSettings(1000, 256, 100, 4, 0, &mode);
  EXPECT_EQ(mode, 2);

  uint32_t value = 0;
  EXPECT_EQ(tuning_.MaxGainCap(0, &value), 0);
  EXPECT_EQ(value, 4096u);
  EXPECT_EQ(tuning_.NoiseModelScaleFactorGet(true, false, 0), 64u);
  EXPECT_EQ(tuning_.LuxCalcParams()->calibration, 438u);
  EXPECT_NE(tuning_.HRDSetting(true), tuning_.HRDSetting(false));

  const int16_t weights[3] = {1000, 2000, 3000};
  CSensorTuningParam other("other", nullptr);
  EXPECT_THAT(other.GetAfStatsConfig()->bayer2Y, ElementsAre(3483, 11718, 1183));
  tuning_.SetAfStatsConfigBayer2YCoeff(&weights[0], &weights[1], &weights[2]);
  EXPECT_THAT(other.GetAfStatsConfig()->bayer2Y, ElementsAre(1000, 2000, 3000)) << "shared";
  const int16_t bt709[3] = {3483, 11718, 1183};
  tuning_.SetAfStatsConfigBayer2YCoeff(&bt709[0], &bt709[1], &bt709[2]);
}

TEST_F(Tuning, TheNoiseFilterSettings) {
  sCLRProcNFConfig config{};
  uint16_t curve[65];
  tuning_.NFSetting(0, 0, false, false, true, 600, &config, nullptr, curve);
  EXPECT_EQ(config.lumaStrength, 1024);
  EXPECT_THAT(config.strength, ElementsAre(1536, 512, 512, 512));
  EXPECT_EQ(config.strong, 1);
  std::vector<uint16_t> expected(65, 0);
  const uint16_t head[] = {2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048,
                           2048, 1792, 1536, 1280, 1024, 768,  512,  256};
  std::copy(std::begin(head), std::end(head), expected.begin());
  EXPECT_THAT(curve, ElementsAreArray(expected));

  // Computed at unity gain: the middle knot is 0 and the curve falls straight from 3277 to it.
  tuning_.NFSetting(0, 0, true, false, false, 256, &config, nullptr, curve);
  EXPECT_EQ(config.lumaStrength, 716);
  EXPECT_THAT(config.strength, ElementsAre(716, 716, 614, 512));
  EXPECT_EQ(config.level, 0);
  EXPECT_EQ(curve[0], 3277);   // (838861 + 128) / 256
  EXPECT_EQ(curve[16], 1638);  // 838861 - 419430, the same way
  EXPECT_EQ(curve[32], 0);
  EXPECT_EQ(curve[64], 0);

  // At 3x the strengths stop at 2x; the level is (512 x 171 + 32768) / 65536, rounded down.
  tuning_.NFSetting(0, 0, true, false, false, 768, &config, nullptr, curve);
  EXPECT_EQ(config.lumaStrength, 1432);
  EXPECT_EQ(config.level, 1);
  EXPECT_EQ(curve[32], 2184);  // knee (768 - 256) x 1092 = 559104, + 128, / 256
  tuning_.NFSetting(0, 0, true, false, false, 4096, &config, nullptr, curve);
  EXPECT_EQ(config.level, 2);
  EXPECT_EQ(curve[32], 3277) << "the knee stops at the top";

  sCLRProcNFConfigUlve ulve{};
  tuning_.NFSettingUlve(false, &ulve);
  EXPECT_THAT(ulve.strength, ElementsAre(717, 717, 614, 614, 512, 512));
  EXPECT_EQ(ulve.scale, 717);
}

class CProjectSensor final : public stubs::CSensorStub<CImageSensor> {
 public:
  explicit CProjectSensor(uint32_t project)
      : CSensorStub("sensor", nullptr, nullptr, nullptr, 0x10, nullptr, false), project_(project) {}
  uint32_t GetProjectID() override { return project_; }

 private:
  uint32_t project_;
};

TEST_F(Tuning, SlowSyncNeedsItsProjectAndAgreeingSwitches) {
  sMetaData frame{};
  frame.aeValid = 1;
  frame.aeValid2 = 1;
  EXPECT_EQ(tuning_.IsSlowSyncEnabled(&frame), 0) << "no sensor";
  CProjectSensor other(24);
  tuning_.SetImageSensorHandle(&other);
  EXPECT_EQ(tuning_.IsSlowSyncEnabled(&frame), 0);
  CProjectSensor slow(49);
  tuning_.SetImageSensorHandle(&slow);
  EXPECT_EQ(tuning_.IsSlowSyncEnabled(&frame), 1);
  frame.aeValid2 = 0;
  EXPECT_EQ(tuning_.IsSlowSyncEnabled(&frame), 0);
  EXPECT_EQ(tuning_.IsSlowSyncEnabled(nullptr), 0);
}

}  // namespace
}  // namespace irisk
