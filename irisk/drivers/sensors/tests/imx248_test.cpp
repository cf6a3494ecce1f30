// The IMX248 driver against the SMBus controller on the simulator's model of its master block, with
// a small register-file chip of this test's own at the sensor's address. The driver is judged by
// the transactions that reach the chip: each write as its register and bytes, each read as the
// register it starts at and the bytes returned.

#include <gmock/gmock.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "irisk/abi/sensor_imx248.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorIMX248.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX248.h"
#include "irisk/drivers/sensors/tests/recording_chip.h"
#include "irisk/records/ae_params.h"
#include "irisk/records/frame_metadata.h"
#include "sim/core/ram.h"
#include "sim/devices/buses/targets.h"
#include "sim/devices/isp_smb/smb_master.h"
#include "vrm/core/CRoot.h"
#include "vrm/port/kernel.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr uint8_t kAddress = 0x36;

class Imx248 : public SmbOnTheModel {
 protected:
  Imx248() {
    master_.Attach(kAddress, chip_);
    chip_.registers[0x0000] = 0x02;
    chip_.registers[0x0001] = 0x48;
  }
  ~Imx248() override { delete sensor_; }

  /// Probes with the read, keeps the driver and forgets the probe's traffic.
  CImageSensorIMX248* Attach() {
    sensor_ = static_cast<CImageSensorIMX248*>(
        CImageSensorIMX248::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0));
    chip_.Take();
    return sensor_;
  }

  /// Lets the queued batch finish on the wire.
  void Drain() { ASSERT_EQ(smb_->Wait(20, 0), 0u); }

  static uBTColorEntry16 Gain(uint16_t value) {
    uBTColorEntry16 gain{};
    gain.channel.r = value;
    return gain;
  }

  RecordingChip chip_{machine_.clock};
  CImageSensorIMX248* sensor_ = nullptr;
};

TEST_F(Imx248, TheProbeReadsTheIdentityAndTakesOnlyTheLowNibbleOfItsFirstByte) {
  struct Case {
    uint8_t high;
    uint8_t low;
    bool found;
    const char* wire;
  };
  for (const Case& c :
       {Case{0x02, 0x48, true, "R 0000 02 48"}, Case{0xF2, 0x48, true, "R 0000 F2 48"},
        Case{0x02, 0x49, false, "R 0000 02 49"}, Case{0x03, 0x48, false, "R 0000 03 48"},
        Case{0x97, 0x62, false, "R 0000 97 62"}}) {
    chip_.registers[0] = c.high;
    chip_.registers[1] = c.low;
    CImageSensor* found =
        CImageSensorIMX248::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 3);
    EXPECT_EQ(found != nullptr, c.found) << c.wire;
    EXPECT_THAT(chip_.Take(), ElementsAre(c.wire));
    if (found != nullptr) {
      EXPECT_EQ(found->IDGet(), 0x248u);
      EXPECT_EQ(found->DeviceAddressGet(), kAddress);
      EXPECT_EQ(found->CameraChannelGet(), 3u);
      EXPECT_EQ(found->NVMDataSizeGet(), 1u);
    }
    delete found;
  }
}

TEST_F(Imx248, AnAbsentSensorEndsTheProbeWithoutCountingABusError) {
  chip_.present = false;
  const uint32_t before = smb_->CounterGet();
  EXPECT_EQ(CImageSensorIMX248::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0),
            nullptr);
  EXPECT_EQ(smb_->CounterGet(), before);
  // The bus still works for the next probe.
  chip_.present = true;
  EXPECT_NE(Attach(), nullptr);
}

TEST_F(Imx248, OptionsOneAndSixteenBuildWithoutTrafficAndOthersBuildNothing) {
  chip_.present = false;
  for (uint8_t option : {1, 16}) {
    CImageSensor* built =
        CImageSensorIMX248::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, option, 0);
    EXPECT_NE(built, nullptr) << int{option};
    delete built;
  }
  for (uint8_t option : {2, 15, 255}) {
    EXPECT_EQ(CImageSensorIMX248::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, option, 0),
              nullptr)
        << int{option};
  }
  EXPECT_TRUE(chip_.log.empty());
}

TEST_F(Imx248, AModuleRecordNamingAnotherSensorEndsTheProbeBeforeTheBus) {
  // The host's sensor block, in host memory at the address of its boot argument.
  constexpr uint32_t kBlock = 0x8000'0000;
  sim::Ram host(kBlock, 0x1000);
  machine_.bus.Map(host);
  auto* record = reinterpret_cast<sSensorModuleDeviceData*>(host.data());
  record->present = 1;
  record->length = 1;
  record->bytes[0] = 0x5A;
  record->sensorId = 0x229;
  EXPECT_EQ(CImageSensorIMX248::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), kBlock, 0, 0),
            nullptr);
  EXPECT_TRUE(chip_.log.empty());
  // Its own id, or none, goes on to the read; the module's first byte is the calibration copy.
  for (uint32_t id : {0x248u, 0u}) {
    record->sensorId = id;
    CImageSensor* found =
        CImageSensorIMX248::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), kBlock, 0, 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*static_cast<const uint8_t*>(found->NVMDataPtrGet()), 0x5A);
    delete found;
  }
  EXPECT_THAT(chip_.Take(), ElementsAre("R 0000 02 48", "R 0000 02 48"));
}

TEST_F(Imx248, ConfigSetResetsSendsTheAccessCodesThenTheStartListInBursts) {
  Attach();
  const sim::Time start = machine_.clock.Now();
  ASSERT_EQ(sensor_->ConfigSet(0), 0);
  const std::vector<RecordingChip::Transaction> log = chip_.log;
  const std::vector<std::string> wire = chip_.Take();
  ASSERT_GE(wire.size(), 7u);
  EXPECT_THAT(
      std::vector(wire.begin(), wire.begin() + 6),
      ElementsAre("W 0100 00", "W 0103 01", "W 3020 A5", "W 3021 5A", "W 3022 C3", "W 3023 3C"));
  // 10 ms after the reset and 32 ms after the first access code, to within the kernel's 1 ms tick.
  EXPECT_GE(log[2].at - log[1].at, 9 * sim::kMillisecond);
  EXPECT_GE(log[3].at - log[2].at, 31 * sim::kMillisecond);
  EXPECT_LT(log[4].at - log[3].at, 2 * sim::kMillisecond);
  EXPECT_GE(machine_.clock.Now() - start, 50 * sim::kMillisecond);

  // The list: runs of consecutive registers, each one write.
  const std::vector<std::string> bursts = {
      "W 0114 00",
      "W 0119 67",
      "W 011B 2F",
      "W 011D 57",
      "W 011F 2F",
      "W 0121 27",
      "W 0123 2F 00 BF",
      "W 0127 27 00",
      "W 012A 0C 00",
      "W 0157 00",
      "W 015A 03 44",
      "W 0160 03 80 05 94 00 00 05 0F 00 00 02 DF 05 10 02 E0 01 01 00",
      "W 0174 00 00",
      "W 017A 00 00 00 00 05 10 02 E0",
      "W 018C 0A 0A",
      "W 0301 05",
      "W 0303 02 02 0C 00 20",
      "W 0309 0A",
      "W 030B 02 01 68",
      "W 454D 4B",
      "W 455E 41",
      "W 4756 54",
      "W 45AC 02",
      "W 45AF 4B",
      "W 45BA 1E",
      "W 4797 15",
      "W 479F 11",
      "W 4712 2D",
      "W 4719 03 3E 15",
      "W 4751 A1",
      "W 47AD C4",
      "W 47D2 07",
      "W 4901 36",
      "W 4903 34",
      "W 4905 74",
      "W 4907 6F",
      "W 494F 34",
      "W 452D 02",
      "W 4A43 A4",
      "W 4A6F A4",
      "W 4A7D A4",
      "W 61C5 7C",
      "W 625C 02 49 00 E7 7F",
      "W D256 00 00"};
  EXPECT_THAT(std::vector(wire.begin() + 6, wire.end()), ElementsAreArray(bursts));
  // What the sensor then holds: the mode's frame and line lengths and output size.
  EXPECT_EQ(chip_.registers[0x0160] << 8 | chip_.registers[0x0161], 896);
  EXPECT_EQ(chip_.registers[0x0162] << 8 | chip_.registers[0x0163], 1428);
  EXPECT_EQ(chip_.registers[0x016C] << 8 | chip_.registers[0x016D], 1296);
  EXPECT_EQ(chip_.registers[0x016E] << 8 | chip_.registers[0x016F], 736);
  // The window read out of the array: columns 0 to 1295, lines 0 to 735.
  const auto held = [&](uint16_t reg) {
    return chip_.registers[reg] << 8 | chip_.registers[reg + 1];
  };
  EXPECT_EQ(held(imx248::kCropStartX), 0);
  EXPECT_EQ(held(imx248::kCropEndX), 1295);
  EXPECT_EQ(held(imx248::kCropStartY), 0);
  EXPECT_EQ(held(imx248::kCropEndY), 735);
  EXPECT_EQ(sensor_->RegisterBankGet(), 0u);
  EXPECT_FLOAT_EQ(sensor_->LineTimeGet(), 37.1875f);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 896u);

  // There is one mode only.
  EXPECT_EQ(sensor_->ConfigSet(1), 1);
  EXPECT_EQ(sensor_->ConfigGet(1), nullptr);
  EXPECT_THAT(chip_.Take(), IsEmpty());
}

TEST_F(Imx248, AStartListThatTheSensorRefusesFailsTheConfiguration) {
  Attach();
  chip_.present = false;
  EXPECT_NE(sensor_->ConfigSet(0), 0);
}

TEST_F(Imx248, StreamingWritesModeSelectAndKeepsTheFlag) {
  Attach();
  EXPECT_EQ(sensor_->StreamingStart(), 0);
  EXPECT_TRUE(sensor_->IsStreamingGet());
  EXPECT_EQ(sensor_->StreamingStop(), 0);
  EXPECT_FALSE(sensor_->IsStreamingGet());
  sensor_->StreamingStart();
  EXPECT_EQ(sensor_->Standby(false), 0);
  EXPECT_FALSE(sensor_->IsStreamingGet());
  sensor_->StreamingStart();
  EXPECT_EQ(sensor_->Reset(), 0);
  EXPECT_FALSE(sensor_->IsStreamingGet());
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0100 01", "W 0100 00", "W 0100 01", "W 0100 00",
                                        "W 0100 01", "W 0103 01"));
  chip_.present = false;
  EXPECT_NE(sensor_->StreamingStop(), 0);
}

TEST_F(Imx248, ExposureIsWholeLinesWithinTheFrameLessEight) {
  Attach();
  sensor_->ConfigSet(0);
  chip_.Take();
  // Pixel clocks; a line is 1428.
  for (uint32_t exposure : {0u, 1427u, 1428u, 100u * 1428 + 1427, 888u * 1428, 5000u * 1428}) {
    EXPECT_EQ(sensor_->ExposureUpdate(exposure), 0);
  }
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 015A 00 01", "W 015A 00 01", "W 015A 00 01",
                                        "W 015A 00 64", "W 015A 03 78", "W 015A 03 78"));
  // The capture limits its requests by the same margin.
  EXPECT_EQ(sensor_->ExposureMarginGet(), 8u);
}

TEST_F(Imx248, ExposureWithFrameLengthGoesOutAsOneBatchOnlyWhileStreaming) {
  Attach();
  sensor_->ConfigSet(0);
  chip_.Take();
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(2000, 1500 * 1428), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());
  EXPECT_EQ(sensor_->TotalVSizeGet(), 896u);

  sensor_->StreamingStart();
  chip_.Take();
  // The longer frame lets the longer exposure in; the frame length is written even, and the
  // driver reports the length it wrote.
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(2001, 1500 * 1428), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 015A 05 DC", "W 0160 07 D0"));
  EXPECT_EQ(sensor_->TotalVSizeGet(), 2000u);
  // A frame of few lines still gets a line of exposure.
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(4, 1500 * 1428), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 015A 00 01", "W 0160 00 04"));
}

// The sensor runs the even part of a requested length, and that is the length the driver keeps:
// what it reports, and what the exposure's margin counts from, is the frame the sensor runs.
TEST_F(Imx248, FrameLengthIsEvenAndHeldToTheRegistersSixteenBits) {
  Attach();
  sensor_->ConfigSet(0);
  chip_.Take();
  EXPECT_EQ(sensor_->TotalVSizeSet(897), 0);
  Drain();
  EXPECT_EQ(sensor_->TotalVSizeGet(), 896u);
  EXPECT_EQ(sensor_->TotalVSizeSet(70000), 0);
  Drain();
  EXPECT_EQ(sensor_->TotalVSizeGet(), 0xFFFEu);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0160 03 80", "W 0160 FF FE"));

  // An odd frame of 897 lines runs as 896: the longest exposure is 896 - 8 lines, and a later
  // exposure alone keeps that limit.
  sensor_->StreamingStart();
  chip_.Take();
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(897, 2000 * 1428), 0);
  EXPECT_EQ(sensor_->ExposureUpdate(2000 * 1428), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 015A 03 78", "W 0160 03 80", "W 015A 03 78"));
  EXPECT_EQ(sensor_->TotalVSizeGet(), 896u);
}

uint32_t NoTimeLeft(void*, eDeviceI2CUpdateType) { return 1; }

TEST_F(Imx248, ABatchThatMissesTheFrameBoundaryIsRefusedAndNothingIsKept) {
  Attach();
  sensor_->ConfigSet(0);
  sensor_->StreamingStart();
  chip_.Take();
  smb_->RegisterVBlankMargin(NoTimeLeft, nullptr);
  EXPECT_EQ(sensor_->TotalVSizeSet(1000), static_cast<int>(CSMBusController::kNoTime));
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(1200, 1000 * 1428),
            static_cast<int>(CSMBusController::kNoTime));
  EXPECT_EQ(sensor_->ExposureUpdate(10 * 1428), static_cast<int>(CSMBusController::kNoTime));
  EXPECT_EQ(sensor_->AnalogGainUpdate(Gain(512)), static_cast<int>(CSMBusController::kNoTime));
  EXPECT_EQ(sensor_->TotalVSizeGet(), 896u);
  vrm::os::TaskDelay(5);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  // A configuration write does not look at the frame boundary.
  EXPECT_EQ(sensor_->TestPatternSet(0, true), 0);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0600 00 02"));
}

TEST_F(Imx248, AnalogGainIsTheLargestCodeAtOrBelowTheRequest) {
  Attach();
  struct Case {
    uint16_t request;
    int code;
    uint16_t achieved;
  };
  // gain = 256 / (256 - code)
  for (const Case& c :
       {Case{256, 0, 256}, Case{512, 128, 512}, Case{1000, 190, 992}, Case{1024, 192, 1024},
        Case{2048, 224, 2048}, Case{4096, 224, 2048}, Case{100, 0, 256}, Case{0, 0, 256}}) {
    uint16_t gain = c.request;
    EXPECT_EQ(sensor_->SensorAnalogGainQuery(gain), c.code) << c.request;
    EXPECT_EQ(gain, c.achieved) << c.request;
  }
  EXPECT_EQ(sensor_->AnalogGainUpdate(Gain(1000)), 0);
  EXPECT_EQ(sensor_->DigitalGainUpdate(Gain(0x0180)), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0157 BE", "W 0158 01 80"));
}

TEST_F(Imx248, FrameRateSetsTheFrameLengthAtOnce) {
  Attach();
  sensor_->ConfigSet(0);
  chip_.Take();
  vrm::CNativeRig::LogTake();
  // 38.4 MHz x 256 / (1428 x rate); the rate is held to 1 to 29.969 frames a second.
  EXPECT_EQ(sensor_->FrameRateSet(0), 256);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 26890u);
  EXPECT_EQ(sensor_->FrameRateSet(8000), 7672);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 896u);  // 897 lines asked, written even
  EXPECT_EQ(sensor_->FrameRateSet(30 * 256 / 2), 3840);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 1792u);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0160 69 0A", "W 0160 03 80", "W 0160 07 00"));
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("initialFPS = 0x1f40\n"));
}

TEST_F(Imx248, TestPatternsByType) {
  Attach();
  for (uint32_t type = 0; type < 8; ++type) {
    EXPECT_EQ(sensor_->TestPatternSet(type, true), 0);
  }
  EXPECT_EQ(sensor_->TestPatternSet(3, false), 0);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0600 00 02", "W 0600 00 04", "W 0600 00 01",
                                        "W 0600 00 03", "W 0600 00 05", "W 0600 00 06",
                                        "W 0600 00 07", "W 0600 00 00", "W 0600 00 00"));
}

TEST_F(Imx248, TemperatureIsReadAndRestartedOnlyWhileStreaming) {
  Attach();
  chip_.registers[0x0140] = 0x80 | 64;  // 64 x 105 / 127 = 52, less 10
  EXPECT_FLOAT_EQ(sensor_->SensorTemperatureReadGet(), -1.0f);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  sensor_->StreamingStart();
  chip_.Take();
  EXPECT_FLOAT_EQ(sensor_->SensorTemperatureReadGet(), 42.0f);
  EXPECT_THAT(chip_.Take(), ElementsAre("R 0140 C0", "W 0140 80"));
  // A code of 0 is no reading; low codes stop at 0 degrees.
  chip_.registers[0x0140] = 0x80;
  EXPECT_FLOAT_EQ(sensor_->SensorTemperatureReadGet(), 42.0f);
  chip_.registers[0x0140] = 5;
  EXPECT_FLOAT_EQ(sensor_->SensorTemperatureReadGet(), 0.0f);
}

TEST_F(Imx248, TheOneModeAndItsFacts) {
  Attach();
  const sCImageSensorConfig* mode = sensor_->ConfigGet(0);
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->sensorId, 0x248u);
  EXPECT_EQ(mode->width, 1296);
  EXPECT_EQ(mode->height, 736);
  EXPECT_EQ(mode->maxFrameRate, 7672);
  EXPECT_EQ(mode->minFrameRate, 256);
  EXPECT_EQ(mode->frameLength, 896u);
  EXPECT_EQ(mode->pixelRate, 38400000u);
  EXPECT_EQ(mode->blackLevel, 64);
  EXPECT_EQ(mode->clockConfig, 0x0528u);
  EXPECT_EQ(mode->pixelFormat, 1u);
  EXPECT_EQ(sensor_->MipiFreqGet(0), 180000000u);
  EXPECT_EQ(sensor_->MipiFreqGet(1), 0u);
  EXPECT_EQ(sensor_->PixFreqGet(0), 38400000u);
  EXPECT_EQ(sensor_->PixFreqGet(1), 0u);
  EXPECT_EQ(sensor_->NumTestPatternsGet(), 7u);

  sCImageSensorInfo info{};
  EXPECT_EQ(sensor_->InfoGet(&info), 0);
  EXPECT_EQ(info.deviceAddress, 0x36u);
  EXPECT_EQ(info.busSpeedHz, 400000u);
  EXPECT_EQ(info.testPatternCount, 7u);
  EXPECT_EQ(info.firstPixel, 1u);
  EXPECT_EQ(info.maxAnalogGain, 2048);
  EXPECT_EQ(info.timeUs, 1000000u);
  EXPECT_EQ(info.driverWords[0], 364);

  uint8_t columns = 0;
  uint8_t rows = 0;
  uint16_t bytes = 0;
  sensor_->PerModuleLSCInfoGet(&columns, &rows, &bytes);
  EXPECT_EQ(columns, 13);
  EXPECT_EQ(rows, 9);
  EXPECT_EQ(bytes, 468);
  EXPECT_EQ(sensor_->LatchPointLineCountGet(kSensorUpdateExposure), 1u);
}

TEST_F(Imx248, AContextSwitchWithoutAPartnerIsRefusedAndChangesNothing) {
  Attach();
  EXPECT_EQ(sensor_->ContextSensorConfigGet(0, eContextSwitchConfiguration{0}),
            sensor_->ConfigGet(0));
  EXPECT_EQ(sensor_->ContextSensorConfigGet(0, eContextSwitchConfiguration{4}), nullptr);
  EXPECT_EQ(sensor_->ContextSwitch(0), 1);
  EXPECT_EQ(sensor_->RegisterBankGet(), 0u);
  EXPECT_FALSE(sensor_->IsStreamingGet());
  EXPECT_EQ(sensor_->CurrentConfigGet(), 0);
  EXPECT_THAT(chip_.Take(), IsEmpty());
}

TEST(Imx248Tuning, TheGenericTableHoldsTheSensorAndItsTuning) {
  ASSERT_GE(SensorProbeCount(_sensorArray), 1u);
  bool listed = false;
  for (uint32_t i = 0; i < SensorProbeCount(_sensorArray); ++i) {
    if (_sensorArray[i].IsAttached == &CImageSensorIMX248::IsAttached) {
      listed = true;
      CSensorTuningParam* tuning = _sensorArray[i].Create("SensorTuning", vrm::CRoot::Instance());
      EXPECT_EQ(tuning->IDGet(), 0x248u);
      EXPECT_EQ(tuning->LuxCalcParams()->calibration, 674u);
      EXPECT_EQ(tuning->LuxCalcParams()->calibrationShift, 5u);
      for (const auto& [mode, cap] : {std::pair{0, 16384u}, {1, 16384u}, {7, 16384u}, {2, 4096u}}) {
        uint32_t value = 0;
        EXPECT_EQ(tuning->MaxGainCap(mode, &value), 0);
        EXPECT_EQ(value, cap) << mode;
      }
      int low = -1;
      int high = -1;
      EXPECT_EQ(tuning->ExposureLimit(&low, &high), 0u);
      EXPECT_EQ(low, 256);
      EXPECT_EQ(high, 1024);
      delete tuning;
    }
  }
  EXPECT_TRUE(listed);
}

// The black level's offset by gain: flat at the sensor's own pedestal until the host loads a
// curve for the channel, which then takes its place.
TEST(Imx248Tuning, TheBlackLevelOffsetFollowsTheHostsCurveOnceItIsLoaded) {
  CSensorTuningParam* tuning = CSensorTuningParamIMX248::Create("SensorTuning", nullptr);
  const auto at = [&](uint32_t gain) {
    sMetaData frame{};
    frame.postGain = 256;
    frame.totalGain = gain;  // the sensor's share of the gain, 8.8
    return tuning->BLCOffsetAdjustmentGet(&frame);
  };
  for (uint32_t gain : {0u, 256u, 1000u, 16384u, 65535u}) {
    EXPECT_EQ(at(gain), 0) << gain;
  }
  // As the host loads one: the count, each point's gain and offset, then the switch.
  tuning->PropertyWrite(CSensorTuningParam::kPropertyCurveCount, 2);
  for (int32_t value : {256, -4, 1024, 20}) {
    tuning->PropertyWrite(CSensorTuningParam::kPropertyCurvePoint, static_cast<uint32_t>(value));
  }
  tuning->PropertyWrite(CSensorTuningParam::kPropertyCurveEnable, 1);
  EXPECT_EQ(at(256), -4);
  EXPECT_EQ(at(640), 8);
  EXPECT_EQ(at(4096), 20);
  delete tuning;
}

}  // namespace
}  // namespace irisk
