// The noise model's tables, judged against the model's variance law evaluated here in double
// precision: sigma(x, G) = K 2^22 sqrt(h^2 + G^2 g^2 + G x / K), with
// g^2 = (64 A^2 - B^2) / 63 and h^2 = 64 (B^2 - A^2) / 63.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/services/CNoiseModel.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// K = 0.75, A = 0.3, B = 1.25: the read noise is 1.25 at gain 1 and 2.4 at gain 8.
constexpr sSensorNoiseModel kModel = {{7, 49152, 19661, 81920}};
constexpr sSensorNoiseModel kOtherModel = {{0, 65536, 65536, 131072}};

double Law(const sSensorNoiseModel& model, double x, double gain) {
  const double k = model.words[1] / 65536.0;
  const double a = model.words[2] / 65536.0;
  const double b = model.words[3] / 65536.0;
  const double g2 = (64 * a * a - b * b) / 63;
  const double h2 = 64 * (b * b - a * a) / 63;
  return k * 4194304.0 * std::sqrt(h2 + gain * gain * g2 + gain * x / k);
}

// The variance in the law's own units.
double Variance(const sSensorNoiseModel& model, double deviation) {
  const double scale = model.words[1] / 65536.0 * 4194304.0;
  return (deviation / scale) * (deviation / scale);
}

class NoiseModel : public testing::Test {
 protected:
  NoiseModel() { noise_.SensorNoiseModelSet(1, 0x248, &kModel, 0, false); }

  std::vector<uint32_t> Curve(const sNoiseTableRequest& request, uint8_t channel = 1) {
    std::vector<uint32_t> out(kNoiseAxisPoints);
    noise_.GetStdTable(channel, request, kNoiseDefaultAxis, kNoiseAxisPoints, out.data(), false);
    return out;
  }
  static sNoiseTableRequest Direct(uint16_t analog, uint16_t digital = 256) {
    return {.analogGain = analog, .digitalGain = digital, .axisScale = 256};
  }
  static sNoiseTableRequest Tables(uint16_t analog, uint16_t digital = 256, bool total = false) {
    return {.useTotalGain = total,
            .usePrecomputed = true,
            .analogGain = analog,
            .digitalGain = digital,
            .axisScale = 256};
  }

  vrm::CNativeRig rig_;
  CNoiseModel noise_{"noise", nullptr, 6};
};

TEST_F(NoiseModel, TheDirectCurveFollowsTheLawAtAnyGain) {
  for (uint16_t analog : {256, 896, 2048, 5120}) {
    const std::vector<uint32_t> curve = Curve(Direct(analog));
    for (unsigned j = 0; j < kNoiseAxisPoints; ++j) {
      const double truth = Law(kModel, kNoiseDefaultAxis[j], analog / 256.0);
      EXPECT_NEAR(curve[j], truth, truth * 2e-6 + 1) << "gain " << analog << " level " << j;
    }
  }
  // At signal 0 only the read noise is left: B at gain 1 and 8A at gain 8.
  EXPECT_NEAR(Curve(Direct(256))[0] / (0.75 * 4194304.0), 81920 / 65536.0, 1e-6);
  EXPECT_NEAR(Curve(Direct(2048))[0] / (0.75 * 4194304.0), 8 * 19661 / 65536.0, 1e-6);
}

TEST_F(NoiseModel, DigitalGainScalesTheVarianceAndAddsTheDarkVariance) {
  // d = 2: the variance becomes 2 var(x) + 2 var(0).
  const std::vector<uint32_t> curve = Curve(Direct(512, 512));
  for (unsigned j = 0; j < kNoiseAxisPoints; j += 8) {
    const double expected = 2 * Variance(kModel, Law(kModel, kNoiseDefaultAxis[j], 2)) +
                            2 * Variance(kModel, Law(kModel, 0, 2));
    EXPECT_NEAR(Variance(kModel, curve[j]), expected, expected * 1e-5) << "level " << j;
  }
}

TEST_F(NoiseModel, TheTablePathBlendsTheGainTablesAroundTheEffectiveGain) {
  const std::vector<uint32_t> two = Curve(Tables(512));
  const std::vector<uint32_t> three = Curve(Tables(768));
  for (unsigned j = 0; j < kNoiseAxisPoints; ++j) {
    const double t2 = Law(kModel, kNoiseDefaultAxis[j], 2);
    const double t4 = Law(kModel, kNoiseDefaultAxis[j], 4);
    EXPECT_NEAR(two[j], t2, t2 * 2e-6 + 2);
    EXPECT_NEAR(three[j], (t2 + t4) / 2, t4 * 2e-6 + 2);
  }
  // Gain 32 with the total gain: the gain-16 table through the digital-gain law with d = 2, in
  // fixed point: 2 var(x) + 2 var(0).
  const std::vector<uint32_t> high = Curve(Tables(4096, 512, true));
  const double dark = Law(kModel, 0, 16);
  for (unsigned j = 0; j < kNoiseAxisPoints; j += 8) {
    const double t16 = Law(kModel, kNoiseDefaultAxis[j], 16);
    const double expected = std::sqrt(2 * t16 * t16 + 2 * dark * dark);
    EXPECT_NEAR(high[j], expected, expected * 1e-5) << "level " << j;
  }
}

TEST_F(NoiseModel, BelowGainOneTheTablePathAnswersTheGainOneTable) {
  const std::vector<uint32_t> curve = Curve(Tables(128));
  for (unsigned j = 0; j < kNoiseAxisPoints; ++j) {
    const double t1 = Law(kModel, kNoiseDefaultAxis[j], 1);
    EXPECT_NEAR(curve[j], t1, t1 * 2e-6 + 2);
  }
}

TEST_F(NoiseModel, OnlyModeZeroFeedsTheTablesAndANewModelIsNeverAnsweredFromTheCache) {
  const std::vector<uint32_t> before = Curve(Tables(512));
  noise_.SensorNoiseModelSet(1, 0x248, &kOtherModel, 3, false);
  // The direct path sees the new model; the table path keeps the tables of mode 0.
  EXPECT_EQ(Curve(Tables(512)), before);
  EXPECT_NEAR(Curve(Direct(512))[0], Law(kOtherModel, 0, 2), 2);
  noise_.SensorNoiseModelSet(1, 0x248, &kOtherModel, 0, false);
  EXPECT_NEAR(Curve(Tables(512))[0], Law(kOtherModel, 0, 2), 2);
}

TEST_F(NoiseModel, ALargerPixelRangeDropsItsLowPointsAndResamples) {
  sNoiseTableRequest request = Direct(256);
  const std::vector<uint32_t> plain = Curve(request);
  request.axisScale = 512;
  const std::vector<uint32_t> half = Curve(request);
  // Levels halve and values halve; level 0 is dropped, so the line through the new levels 1 and
  // 2 (the old 2 and 4) reaches back to 0, and the new level 2 is the old level 4.
  const int64_t y1 = plain[1] / 2, y2 = plain[2] / 2;
  EXPECT_EQ(half[0], static_cast<uint32_t>(y1 - (y2 - y1)));
  EXPECT_EQ(half[1], static_cast<uint32_t>(y2));
  // Level 512 lies past the old 1023, now 511: the line through 448 and 511 goes on.
  const int64_t y448 = plain[31] / 2, y511 = plain[32] / 2;
  EXPECT_EQ(half[28], static_cast<uint32_t>(y448 + (512 - 448) * (y511 - y448) / (511 - 448)));
  request.axisScale = 1536;
  const std::vector<uint32_t> third = Curve(request);
  // A sixth of each level: two points dropped; the new level 2 is the old level 12.
  EXPECT_EQ(third[1], static_cast<uint32_t>(plain[6] * 256 / 1536));
}

TEST_F(NoiseModel, AnAxisOfItsOwnIsInterpolatedInTheCurve) {
  const std::vector<uint32_t> curve = Curve(Direct(1024));
  const uint16_t levels[] = {0, 1, 3, 1000, 1023, 4000};
  uint32_t out[6];
  noise_.GetStdTable(1, Direct(1024), levels, 6, out, false);
  EXPECT_EQ(out[0], curve[0]);
  EXPECT_EQ(out[1], (static_cast<uint64_t>(curve[0]) + curve[1]) / 2);
  EXPECT_EQ(out[2], (static_cast<uint64_t>(curve[1]) + curve[2]) / 2);
  EXPECT_EQ(out[3], (uint64_t{curve[31]} * 23 + uint64_t{curve[32]} * 104) / 127);
  EXPECT_EQ(out[4], curve[32]);
  EXPECT_EQ(out[5], curve[32]);
  std::vector<uint32_t> forced(kNoiseAxisPoints);
  noise_.GetStdTable(1, Direct(1024), kNoiseDefaultAxis, kNoiseAxisPoints, forced.data(), true);
  EXPECT_EQ(forced, curve);
  // Levels in any order, repeated, and between the ends, answer as they do one at a time.
  const uint16_t mixed[] = {1000, 3, 0, 3, 1, 1023, 2, 999, 17, 16, 4000, 15, 1022};
  uint32_t together[std::size(mixed)];
  noise_.GetStdTable(1, Direct(1024), mixed, std::size(mixed), together, false);
  for (unsigned i = 0; i < std::size(mixed); ++i) {
    uint32_t alone = 0;
    noise_.GetStdTable(1, Direct(1024), &mixed[i], 1, &alone, false);
    EXPECT_EQ(together[i], alone) << "level " << mixed[i];
  }
}

TEST_F(NoiseModel, AnUnknownSensorIsAnsweredForChannelZero) {
  noise_.SensorNoiseModelSet(0, 0x586, &kOtherModel, 0, false);
  vrm::CNativeRig::LogTake();
  std::vector<uint32_t> out(kNoiseAxisPoints);
  noise_.GetStdTableByID(0x999, Direct(256), kNoiseDefaultAxis, kNoiseAxisPoints, out.data(),
                         false);
  EXPECT_NE(vrm::CNativeRig::LogTake().find(
                "No matched sensor found for ID=0x999! Choose the default sensorID=0x586"),
            std::string::npos);
  EXPECT_EQ(out, Curve(Direct(256), 0));
  noise_.GetStdTableByID(0x248, Direct(256), kNoiseDefaultAxis, kNoiseAxisPoints, out.data(),
                         false);
  EXPECT_EQ(out, Curve(Direct(256), 1));
}

class CMergedTuning final : public CSensorTuningParam {
 public:
  CMergedTuning() : CSensorTuningParam("merged", nullptr) {}
  uint8_t NoiseModelNonMonotonicGet() const override { return 1; }
};

TEST_F(NoiseModel, AMergedSensorTakesItsHighLevelsFromTheHalfVarianceCurve) {
  CTuningParamService tuning("tuning", nullptr);
  CMergedTuning merged;
  tuning.TuningParamRegister(2, &merged);
  noise_.SensorNoiseModelSet(2, 0x300, &kModel, 0, false);
  sNoiseTableRequest request = Direct(256);
  const std::vector<uint32_t> plain = Curve(request, 2);
  request.axisScale = 512;
  const std::vector<uint32_t> curve = Curve(request, 2);
  // The kept points end below the halved level 384 (P); past level 448 (Q) the half-variance
  // curve on the unscaled axis takes over, so the top level reads it directly.
  const double dark = static_cast<double>(plain[0]) / 65536;
  const double top = static_cast<double>(plain[32]) / 65536;
  EXPECT_NEAR(curve[32], 131072 * std::sqrt(dark * dark + (top * top - dark * dark) / 2), 2);
  EXPECT_EQ(curve[1], plain[2] / 2);
}

}  // namespace
}  // namespace irisk
