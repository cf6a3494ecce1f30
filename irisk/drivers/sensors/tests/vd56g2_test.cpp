// The VD56G2 and its Haldrun member against the tests' own chip at the family's address: the
// VD56G0's probe finds it, and the driver is judged by the transactions that reach the chip.

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "irisk/drivers/sensors/CImageSensorVD56G2.h"
#include "irisk/drivers/sensors/tests/vd56g0_fixture.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

class Vd56g2 : public Vd56Fixture<CImageSensorVD56G2> {
 protected:
  Vd56g2() { chip_.Identity(vd56g0::kDeviceIdHaldrun, vd56g0::kMajorB, 0x03); }

  /// A configured sensor in `mode`, its traffic forgotten.
  CImageSensorVD56G2* Ready(uint32_t mode = 0) {
    Attach();
    EXPECT_EQ(sensor_->ConfigSet(mode), 0);
    chip_.Take();
    vrm::CNativeRig::LogTake();
    return sensor_;
  }
  /// How many of the writes of `wire` go to `reg`.
  static long WritesTo(const std::vector<std::string>& wire, const std::string& reg) {
    return std::count_if(wire.begin(), wire.end(),
                         [&](const std::string& line) { return line.rfind("W " + reg, 0) == 0; });
  }
};

TEST_F(Vd56g2, TheVd56g0ProbeMakesTheHaldrunOfItsOwnRevisionsOnly) {
  Attach();
  ASSERT_NE(sensor_, nullptr);
  EXPECT_EQ(sensor_->IDGet(), 0x0D56u);
  EXPECT_EQ(sensor_->PDPPresetGet(0), 0u);
  EXPECT_EQ(sensor_->GetProjectVer(), 0u);
  CImageSensor* again =
      CImageSensorVD56G0::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Haldrun 0b03\n"));
  delete again;
  chip_.Identity(vd56g0::kDeviceIdHaldrun, vd56g0::kMajorB, 0x15);
  EXPECT_EQ(CImageSensorVD56G0::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0),
            nullptr);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("VD56G0: UNRECOGNIZED HALDRUN VERSION! 0b15"));
}

TEST_F(Vd56g2, EveryConfigurationWritesTheWholeBootSequenceThenTheStartUpList) {
  Attach();
  EXPECT_EQ(sensor_->ConfigSet(0), 0);
  EXPECT_EQ(sensor_->ConfigSet(0), 0);
  const std::vector<std::string> wire = chip_.Take();
  // Preboot, then the built-in sections and the start command, each time: no state is read back.
  EXPECT_EQ(std::count(wire.begin(), wire.end(), "W 0200 01"), 2);
  EXPECT_EQ(std::count(wire.begin(), wire.end(), "W 0200 04"), 2);
  EXPECT_EQ(std::count(wire.begin(), wire.end(), "W 0200 08"), 2);
  EXPECT_EQ(std::count(wire.begin(), wire.end(), "W 0200 10"), 2);
  EXPECT_EQ(std::count(wire.begin(), wire.end(), "W 0200 80"), 2);
  EXPECT_THAT(wire, Not(Contains(testing::StartsWith("R "))));
  EXPECT_EQ(sensor_->ClockListGet().count, 1011u);
  EXPECT_EQ(sensor_->CertListGet().count, 2691u);
  // The start-up list: a frame of 2280 lines, 451 lines of exposure, gain code 0, then the sync
  // register outside the master's type.
  EXPECT_EQ(wire.back(), "W 0307 0A");
  const std::vector<std::string> list(wire.end() - 14, wire.end() - 1);
  EXPECT_THAT(list,
              ElementsAre("W 0300 04 CC 00 00 0E 00 71 2A 00 82 00 E3", "W 0320 40", "W 0337 00 00",
                          "W 033B 00 00", "W 0350 00 07", "W 03C0 08 E8 01 C3 00", "W 03C6 00",
                          "W 03C9 00 00 04 50 00 00 05 20", "W 0244 92 00 00", "W 3CF4 33",
                          "W 3CF8 00", "W 3CFC 09", "W 3D00 39"));
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("VD56G2 successfully boot up. 2\n"));
  sensor_->InitSettingsSet(2);
  EXPECT_EQ(chip_.Take().back(), "W 3D00 39");
}

TEST_F(Vd56g2, AnUploadedSequenceClosesItsSectionsOnTheVd56g2sBootRegister) {
  Attach();
  std::vector<uint8_t> blob(32);
  const uint32_t clock = 3;
  std::memcpy(blob.data() + 4, &clock, sizeof clock);
  for (uint8_t byte : {0x80, 0x00, 0x11}) {
    blob.push_back(byte);
  }
  ASSERT_EQ(sensor_->SecureBootSeqSet(blob.data(), static_cast<uint32_t>(blob.size())), 0);
  EXPECT_EQ(sensor_->SecureBootSeqSet(blob.data(), static_cast<uint32_t>(blob.size())), 1);
  const sRegListSlot& list = sensor_->ClockListGet();
  ASSERT_EQ(list.count, 2u);
  EXPECT_EQ(list.list[1][0], 0x0200);
  EXPECT_EQ(list.list[1][1], 0x04);
  sensor_->DbgLevelSet(20);
  EXPECT_EQ(sensor_->ConfigSet(0), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("attempt to secure boot a non-provisioned sensor!!!\n"));
  const std::vector<std::string> wire = chip_.Take();
  EXPECT_THAT(wire, Contains("W 8000 11"));
  EXPECT_EQ(WritesTo(wire, "0200 04"), 1);
}

TEST_F(Vd56g2, ExposureLeavesTheLargerMarginAndGainFollowsTheSameLaw) {
  Ready();
  sensor_->StreamingStart();
  chip_.Take();
  // A line is 1228 clocks, the frame 2280 lines: at most 2280 - 1397 = 883 lines.
  EXPECT_EQ(sensor_->ExposureUpdate(5000 * 1228), 0);
  EXPECT_EQ(sensor_->ExposureUpdate(0), 0);
  uBTColorEntry16 gain{};
  gain.channel.r = 512;
  EXPECT_EQ(sensor_->AnalogGainUpdate(gain), 0);
  EXPECT_EQ(sensor_->DigitalGainUpdate(gain), 0);
  EXPECT_EQ(sensor_->TotalVSizeSet(3000), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 03C2 03 73", "W 03C2 00 01", "W 03C6 10", "W 03C7 02 00",
                                        "W 03C0 0B B8"));
  EXPECT_EQ(sensor_->SensorShutterValueQuery(1228), 2u * 1228);
  EXPECT_EQ(sensor_->SensorShutterValueQuery(5000 * 1228), 1602u * 1228);  // 3000 - 1397, even
  EXPECT_EQ(sensor_->FrameRateSet(0), 535);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 65463u);  // 168 MHz x 256 / (535 x 1228)
  EXPECT_EQ(sensor_->MinEITGet(0), 33600u);
  EXPECT_EQ(sensor_->PixFreqGet(0), 168000000u);
}

TEST_F(Vd56g2, StreamingStartsOnlyWithAModeAndNotAsASyncSlave) {
  Ready();
  EXPECT_EQ(sensor_->StreamingStart(), 0);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0302 00", "W 0202 02"));
  EXPECT_TRUE(sensor_->IsStreamingGet());
  // Standby stops the stream whatever it is asked.
  EXPECT_EQ(sensor_->Standby(false), 0);
  EXPECT_FALSE(sensor_->IsStreamingGet());
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0202 01"));
  // A sync slave writes its output control and waits for its master.
  sensor_->SetSyncMode(eImageSensorMultiSync{3});
  EXPECT_EQ(sensor_->StreamingStart(), 0);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0302 00"));
  EXPECT_FALSE(sensor_->IsStreamingGet());
  // The stop forgets the mode: no start until the next configuration.
  sensor_->StreamingStop();
  chip_.Take();
  EXPECT_EQ(sensor_->StreamingStart(), 1);
  EXPECT_FALSE(sensor_->IsStreamingGet());
  EXPECT_EQ(sensor_->ConfigSet(1), 0);
  EXPECT_EQ(sensor_->StreamingStart(), 0);
}

TEST_F(Vd56g2, TestPatternsStandTheStreamWhileTheyChange) {
  Ready();
  EXPECT_EQ(sensor_->TestPatternSet(0, true), 0);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0347 03"));
  sensor_->StreamingStart();
  chip_.Take();
  EXPECT_EQ(sensor_->TestPatternSet(6, true), 0);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0202 01", "W 0347 39", "W 0202 02"));
  EXPECT_EQ(sensor_->TestPatternSet(7, true), 1);
  EXPECT_EQ(sensor_->TestPatternSet(0, false), 0);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0347 00"));
}

TEST_F(Vd56g2, TemperatureIsInSignedQuartersOfADegree) {
  Ready();
  struct Case {
    uint8_t high;
    uint8_t low;
    float celsius;
  };
  for (const Case& c : {Case{0x00, 0x65, 25.25f}, Case{0x00, 0x00, 0.0f}, Case{0xFF, 0xFD, -0.75f},
                        Case{0xFF, 0x9C, -25.0f}}) {
    chip_[vd56g2::kTemperature] = c.high;
    chip_[vd56g2::kTemperature + 1] = c.low;
    EXPECT_FLOAT_EQ(sensor_->SensorTemperatureReadGet(), c.celsius) << int{c.high} << int{c.low};
  }
  EXPECT_EQ(chip_.Take().front(), "W 0201 02");
}

TEST_F(Vd56g2, ItsOwnRegistersForTheCountersTheMemoryAndTheChecks) {
  Ready();
  chip_[vd56g2::kFrameCount] = 0x01;
  chip_[vd56g2::kFrameCount + 1] = 0x02;
  EXPECT_EQ(sensor_->GetFrameCount(), 0x0102u);
  // The start-up list left 2280 lines and 451 lines of exposure.
  sensor_->ExposureUpdate(451 * 1228);
  EXPECT_EQ(sensor_->ValidateConfig(), 0);
  chip_[vd56g2::kExposure + 1] = 0xC4;
  EXPECT_EQ(sensor_->ValidateConfig(), 2);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("VD56G2 ValidateConfig - Failed exposure validation! (Expected:1c3 "
                        "Actual:1c4)\n"));
  // The calibration memory is read from 0x0400 once its ready bit at 0x003B is up, every time.
  chip_[vd56g2::kNvmReady] = 0x04;
  for (int i = 0; i < 2; ++i) {
    sensor_->NVMDataLoadFromSensor(0, 1024);
    const std::vector<std::string> wire = chip_.Take();
    EXPECT_EQ(std::count_if(wire.begin(), wire.end(),
                            [](const std::string& l) {
                              return l.rfind("R 0", 0) == 0 && l.size() == 6 + 3 * 64;
                            }),
              16);
    EXPECT_THAT(wire, Contains(testing::StartsWith("R 0400 ")));
  }
  sCImageSensorInfo info{};
  sensor_->InfoGet(&info);
  EXPECT_EQ(info.testPatternCount, 7u);
  EXPECT_EQ(info.busSpeedHz, 1000000u);
  EXPECT_EQ(sensor_->MipiFreqConfigSet(1), 1);
  EXPECT_EQ(sensor_->MipiFreqGet(0), 794882812u);
  EXPECT_EQ(sensor_->ChargePumpFreqGet(0), 54000000u);
  EXPECT_EQ(sensor_->ChargePumpFreqConfigSet(1), 1);
}

TEST_F(Vd56g2, TheUnprovisionedPartHasNoKeysToHandOut) {
  Ready(CImageSensorVD56::kSecureMode);
  uint8_t hostKey[56] = {1};
  EXPECT_EQ(sensor_->PublicKeySet(hostKey, 56, 9, nullptr, 0), 0);
  EXPECT_FALSE(sensor_->IsSecureArmed());
  uint8_t key[56] = {};
  sensor_->DbgLevelSet(20);
  EXPECT_EQ(sensor_->PublicKeyGet(key, 56, nullptr, 0), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("PublicKeyGet: Not Available. 56\n"));
  // The family keeps the base's attestation: nothing to give.
  uint8_t signature[16] = {};
  EXPECT_EQ(sensor_->AttestKeyGet(signature, 16, key, 32), 0);
  // Boot stops before the start command and leaves the sensor marked booted; reset keeps that.
  chip_.bootCommands.clear();
  EXPECT_EQ(sensor_->Boot(), 1);
  EXPECT_THAT(chip_.bootCommands, Not(Contains(0x80)));
  EXPECT_EQ(sensor_->Reset(), 0);
  EXPECT_EQ(sensor_->StreamingStart(), 0);
  // The debug entry's dump reads the status page.
  chip_.Take();
  sensor_->SpecialFn(1, 2, 0, 0);
  EXPECT_EQ(chip_.Take().size(), 27u + 8 + 3);
}

}  // namespace
}  // namespace irisk
