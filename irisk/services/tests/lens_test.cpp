// The lens service: parameters from the board's tables and the host, and the means of focus moves
// and stabilisation positions over time windows, judged against integrals worked out here.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "irisk/services/CLensService.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint32_t kFrequency = 24'000'000;
constexpr uint64_t kMillisecond = kFrequency / 1000;
uint32_t board = 0;

const sLensServiceSources kSources = {[] { return kFrequency; }, [] { return board; }};

std::string infoText;
int CollectInfo(const char* format, ...) {
  char line[256];
  va_list arguments;
  va_start(arguments, format);
  const int n = vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  infoText += line;
  return n;
}

class Lens : public testing::Test {
 protected:
  Lens() { board = 0; }
  _sLenPositionXY XY(uint64_t time, float x, float y) {
    _sLenPositionXY sample{};
    sample.time = time;
    sample.x = x;
    sample.y = y;
    sample.ux = 7;
    return sample;
  }
  static _sLenPositionZ Move(uint64_t time, uint16_t from, uint16_t to, uint32_t us,
                             uint32_t mode = 0) {
    return {.start = from, .target = to, .mode = mode, .time = time, .duration = us};
  }
  static sCIspCmdChSensorLensCalibrationDataSet Payload(uint32_t sensor, uint32_t lens,
                                                        float coefficient0) {
    sCIspCmdChSensorLensCalibrationDataSet set{};
    set.sensorId = sensor;
    set.lensId = lens;
    set.coefficients[0] = static_cast<int32_t>(coefficient0 * 65536);
    set.coefficients[1] = 100 << 16;
    set.coefficients[2] = 1 << 16;
    set.coefficients[3] = 200 << 16;
    set.coefficients[4] = -(1 << 15);
    set.gravityFactor = 10 << 16;
    return set;
  }

  vrm::CNativeRig rig_;
  CLensService lens_{"lens", nullptr, 1024, 20, &kSources};
};

TEST_F(Lens, AQuarterSecondAtTwoAddsTwoToTheMean) {
  const uint64_t t0 = 5 * kFrequency;
  _sLenPositionXY first = XY(t0, 0, 0), same = XY(t0, 2, 0), later = XY(t0 + kFrequency / 4, 2, -1);
  ASSERT_EQ(lens_.AddLenXYPos(2, &first), 0);
  EXPECT_EQ(lens_.AddLenXYPos(2, &same), -1);
  ASSERT_EQ(lens_.AddLenXYPos(2, &later), 0);
  // floor(2.0 x 65536) in units of 2^-18 s over a quarter second: a mean of 2.
  float x = 0, y = 0;
  ASSERT_EQ(lens_.GetAvgXYPos(2, t0, t0 + kFrequency / 4, x, y), 0);
  EXPECT_FLOAT_EQ(x, 2.0f);
  EXPECT_FLOAT_EQ(y, -1.0f);
  _sLenPositionXY back{};
  ASSERT_EQ(lens_.GetLenXYByIndex(2, 1, &back), 0);
  EXPECT_EQ(back.x, 2.0f);
  EXPECT_EQ(back.ux, 7.0f);
  EXPECT_EQ(back.time, t0 + kFrequency / 4);
}

TEST_F(Lens, TheMeanOfALensMoveIsTheMeanOfItsSamplesOverTheWindow) {
  // A ramp sampled every 1/64 s (4096 units of 2^-18 s): x_i = 0.1 i - 3, y_i = 2 - 0.05 i.
  const uint64_t t0 = 1000 * kFrequency;
  const uint64_t step = kFrequency / 64;
  for (int i = 0; i <= 60; ++i) {
    _sLenPositionXY sample = XY(t0 + i * step, 0.1f * i - 3.0f, 2.0f - 0.05f * i);
    ASSERT_EQ(lens_.AddLenXYPos(0, &sample), 0);
  }
  // Between samples 10 and 50 each of samples 11 to 50 weighs one step. Each area is floored to a
  // unit, 1/4096 of a step.
  double mx = 0, my = 0;
  for (int i = 11; i <= 50; ++i) {
    mx += 0.1 * i - 3.0;
    my += 2.0 - 0.05 * i;
  }
  float x = 0, y = 0;
  ASSERT_EQ(lens_.GetAvgXYPos(0, t0 + 10 * step, t0 + 50 * step, x, y), 0);
  EXPECT_NEAR(x, mx / 40, 1.0 / 4096);
  EXPECT_NEAR(y, my / 40, 1.0 / 4096);
  // A window that starts and ends inside one interval answers the older sample's position.
  ASSERT_EQ(lens_.GetAvgXYPos(0, t0 + 10 * step + 5, t0 + 10 * step + 9, x, y), 0);
  EXPECT_FLOAT_EQ(x, 0.1f * 10 - 3.0f);
  EXPECT_EQ(lens_.GetAvgXYPos(0, t0 - 1, t0 + step, x, y), -1);
  lens_.ResetLenXY();
  EXPECT_EQ(lens_.GetAvgXYPos(0, t0, t0 + step, x, y), -1);
}

TEST_F(Lens, AOneMillisecondRampThenHoldingAveragesToItsIntegral) {
  // Two days of timer ticks: the ramp's end must still be found to the tick.
  for (uint64_t t0 : {uint64_t{1000}, 2 * 86400 * uint64_t{kFrequency}}) {
    CLensService lens("lens", nullptr, 1024, 20, &kSources);
    _sLenPositionZ ramp = Move(t0, 100, 200, 1000);
    ASSERT_EQ(lens.AddLenZPos(&ramp, 1), 0);
    float position = 0;
    ASSERT_EQ(lens.GetAvgZPos(t0, t0 + 2 * kMillisecond, 1, &position), 0);
    EXPECT_NEAR(position, 175.0f, 1e-3);
    // A second record that holds at 50 from 3 ms: ramp 150 x 1, 200 x 2, 50 x 1, over 4 ms.
    _sLenPositionZ hold = Move(t0 + 3 * kMillisecond, 50, 999, 1000, kLensHolds);
    ASSERT_EQ(lens.AddLenZPos(&hold, 1), 0);
    ASSERT_EQ(lens.GetAvgZPos(t0, t0 + 4 * kMillisecond, 1, &position), 0);
    EXPECT_NEAR(position, 150.0f, 1e-3);
    // A window inside the ramp: from 0.25 ms to 0.75 ms the mean is the ramp at 0.5 ms.
    ASSERT_EQ(lens.GetAvgZPos(t0 + kMillisecond / 4, t0 + 3 * kMillisecond / 4, 1, &position), 0);
    EXPECT_NEAR(position, 150.0f, 1e-3);
  }
}

TEST_F(Lens, MeansThatReachARecordsOwnTimeOrAskForTheNewestHaveNoAnswer) {
  const uint64_t t0 = 10 * kFrequency;
  _sLenPositionZ a = Move(t0, 10, 20, 100), b = Move(t0 + kMillisecond, 20, 30, 100);
  ASSERT_EQ(lens_.AddLenZPos(&a, 3), 0);
  ASSERT_EQ(lens_.AddLenZPos(&b, 3), 0);
  EXPECT_EQ(lens_.AddLenZPos(&b, 3), -1);
  float position = -5;
  EXPECT_EQ(lens_.GetAvgZPos(t0, t0 + kMillisecond, 3, &position), -1);
  EXPECT_EQ(lens_.GetAvgZPos(t0, 0, 3, &position), -1);
  EXPECT_EQ(lens_.GetAvgZPos(t0 - 1, t0 + 5, 3, &position), -1);
  EXPECT_EQ(lens_.GetAvgZPos(t0 + 2 * kMillisecond, t0 + kMillisecond / 2, 3, &position),
            CLensService::kEmptySpan);
  EXPECT_EQ(position, -5.0f);
  // One record: a time past it answers it with upper 0 when asked.
  uint64_t lower = 9, upper = 9;
  bool beyond = true;
  ASSERT_EQ(lens_.GetLenZIndexByTs(t0 + 1, lower, upper, beyond, 4), -1);
  _sLenPositionZ only = Move(t0, 1, 2, 3);
  ASSERT_EQ(lens_.AddLenZPos(&only, 4), 0);
  ASSERT_EQ(lens_.GetLenZIndexByTs(t0 + 1, lower, upper, beyond, 4), 0);
  EXPECT_EQ(lower, 0u);
  EXPECT_EQ(upper, 0u);
  EXPECT_TRUE(beyond);
}

TEST_F(Lens, TheBoardTableMatchesTheHighNibblesOfTheModule) {
  board = 42;
  float position = 0;
  EXPECT_EQ(lens_.GetLenPosition(&position, 1, 100, 0), -1);
  lens_.SetSensorModuleInfo(1, 0x237, 0x31, 0x25, 0x1F);
  sCIspCmdChSensorLensCalibrationDataGet reply{};
  lens_.GetLensCalibrationInfo(1, &reply);
  ASSERT_EQ(reply.valid, 1u);
  EXPECT_EQ(reply.lensId, 0x30u);
  EXPECT_EQ(reply.integratorInfo, 0x10u);
  EXPECT_EQ(reply.coefficients[1], static_cast<int32_t>(2726.3f * 65536.0f));
  EXPECT_EQ(reply.gravityFactor, static_cast<uint32_t>(36.67f * 65536.0f));
  // A code past 255 is taken as 255, at or above the breakpoint of 48.
  ASSERT_EQ(lens_.GetLenPosition(&position, 1, 300, 0), 0);
  EXPECT_FLOAT_EQ(position, 2715.2f + 255 * 0.7924f);
  // Gravity moves the code down by 36.67 per unit: 60 - 36.67 rounds to 23, below the breakpoint.
  ASSERT_EQ(lens_.GetLenPosition(&position, 1, 60, 1.0f), 0);
  EXPECT_FLOAT_EQ(position, 2726.3f + 23 * 0.5577f);
  lens_.GetLensCalibrationInfo(2, &reply);
  EXPECT_EQ(reply.valid, 0u);
}

TEST_F(Lens, InfoShowsCameraZerosParametersOnlyOnceItHasThem) {
  board = 42;
  infoText.clear();
  static_cast<const vrm::CObject&>(lens_).Info(&CollectInfo);
  EXPECT_EQ(infoText, "");
  lens_.SetSensorModuleInfo(0, 0x237, 0x31, 0x25, 0x1F);
  static_cast<const vrm::CObject&>(lens_).Info(&CollectInfo);
  EXPECT_EQ(infoText.rfind(" pSetFileList[0].actuatorId = 0x20\n", 0), 0u) << infoText;
  EXPECT_NE(infoText.find(" pSetFileList[0].value.lensCoefficientsValid = 0x1\n"),
            std::string::npos);
  EXPECT_NE(infoText.find(" pSetFileList[0].value.lensCoefficients[4] = 0.792400\n"),
            std::string::npos);
}

TEST_F(Lens, HostEntriesWaitForTheirModuleAndAnEleventhIsIgnored) {
  board = 7;
  for (int i = 0; i < 10; ++i) {
    auto set = Payload(0x300 + i, 0, 40.0f + i);
    lens_.SetLensCalibrationInfo(0, &set);
  }
  auto eleventh = Payload(0x400, 0, 99.0f);
  lens_.SetLensCalibrationInfo(0, &eleventh);
  lens_.SetSensorModuleInfo(0, 0x400, 0x10, 0x10, 0x10);
  sCIspCmdChSensorLensCalibrationDataGet reply{};
  lens_.GetLensCalibrationInfo(0, &reply);
  EXPECT_EQ(reply.valid, 0u);
  lens_.SetSensorModuleInfo(0, 0x305, 0x10, 0x10, 0x10);
  lens_.GetLensCalibrationInfo(0, &reply);
  ASSERT_EQ(reply.valid, 1u);
  EXPECT_EQ(reply.sensorId, 0x305u);
  EXPECT_EQ(reply.coefficients[0], 45 << 16);
  EXPECT_EQ(reply.coefficients[4], -(1 << 15));
}

TEST_F(Lens, AModulePresentIsMatchedByTheHostAtOnce) {
  board = 7;
  lens_.SetSensorModuleInfo(3, 0x248, 0x21, 0x10, 0x10);
  auto other = Payload(0x586, 0, 30.0f);
  lens_.SetLensCalibrationInfo(3, &other);
  sCIspCmdChSensorLensCalibrationDataGet reply{};
  lens_.GetLensCalibrationInfo(3, &reply);
  EXPECT_EQ(reply.valid, 0u);
  auto match = Payload(0x248, 0x21, 30.0f);
  lens_.SetLensCalibrationInfo(3, &match);
  lens_.GetLensCalibrationInfo(3, &reply);
  EXPECT_EQ(reply.valid, 1u);
  EXPECT_EQ(reply.lensId, 0x21u);
  // The characterisation starts at the matched entry's reserved words, so the sensor's id lies
  // as far into it as it lies past them in the entry.
  const auto* characterisation = static_cast<const uint8_t*>(lens_.GetLenCharacterizationData(3));
  constexpr size_t kSensorIdPlace =
      offsetof(sLensParameters, sensorId) - offsetof(sLensParameters, reserved);
  uint32_t sensorId = 0;
  std::memcpy(&sensorId, characterisation + kSensorIdPlace, sizeof sensorId);
  EXPECT_EQ(sensorId, 0x248u);
  // A camera without parameters answers the default: sensor 4 and the two trailing words.
  const auto* fallback = static_cast<const uint32_t*>(lens_.GetLenCharacterizationData(4));
  EXPECT_EQ(fallback[4], 4u);
  EXPECT_EQ(fallback[14], 2u);
  EXPECT_EQ(fallback[15], 1u);
  EXPECT_EQ(lens_.GetLenCharacterizationData(6), nullptr);
}

TEST_F(Lens, TheDebugDumpCarriesTheNewestThirtyTwoMovesOnce) {
  for (uint64_t i = 0; i < 40; ++i) {
    _sLenPositionZ move = Move(1000 + i, static_cast<uint16_t>(i), 0, 0);
    ASSERT_EQ(lens_.AddLenZPos(&move, 5), 0);
  }
  sLensServiceDebugInfo info{};
  lens_.GetLenServiceDebugInfo(&info, sizeof(info) - 1, 5);
  EXPECT_EQ(info.version, 0u);
  lens_.GetLenServiceDebugInfo(&info, sizeof(info), 5);
  EXPECT_EQ(info.version, kLensDebugVersion);
  ASSERT_EQ(info.zCount, 32);
  EXPECT_EQ(info.z[0].start, 8);
  EXPECT_EQ(info.z[31].start, 39);
  EXPECT_EQ(info.parametersValid, 0);
  lens_.GetLenServiceDebugInfo(&info, sizeof(info), 5);
  EXPECT_EQ(info.zCount, 0);
}

TEST_F(Lens, RunModesGiveTheirApsTypes) {
  const uint32_t types[] = {0, 2, 1, 2, 1, 0, 2, 2, 0, 1, 0};
  for (uint32_t mode = 0; mode < 11; ++mode) {
    lens_.SetApsRunMode(0, mode);
    EXPECT_EQ(lens_.GetApsType(0), types[mode]) << mode;
  }
  lens_.SetApsRunMode(6, 3);
  lens_.SetLogicalOLPosFromDAC(2, 512);
  EXPECT_EQ(lens_.GetLogicalOLPosFromDAC(2), 512);
}

TEST_F(Lens, EachCameraKeepsItsOwnFocalLengthsAndTheNewestAnswers) {
  float efl = 0.0f;
  float pfl = 0.0f;
  EXPECT_FALSE(lens_.NewestFocalLengths(0, &efl, &pfl));  // no history yet
  EXPECT_FALSE(lens_.NewestFocalLengths(6, &efl, &pfl));  // no such camera
  // More pairs than the history holds: the newest is kept.
  for (uint32_t k = 0; k < 2 * CLensService::kFocalLengthSlots; ++k) {
    lens_.AddFocalLengths(1, 4.0f, 4.0f + static_cast<float>(k));
  }
  ASSERT_TRUE(lens_.NewestFocalLengths(1, &efl, &pfl));
  EXPECT_FLOAT_EQ(efl, 4.0f);
  EXPECT_FLOAT_EQ(pfl, 4.0f + 2 * CLensService::kFocalLengthSlots - 1);
  EXPECT_FALSE(lens_.NewestFocalLengths(0, &efl, &pfl));
}

}  // namespace
}  // namespace irisk
