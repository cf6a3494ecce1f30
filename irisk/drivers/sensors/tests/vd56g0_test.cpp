// The VD56G0 driver against the SMBus controller on the simulator's model of its master block,
// with a register chip of the tests' own at the sensor's address that answers the boot commands.
// The driver is judged by the transactions that reach the chip.

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "irisk/abi/sensor_vd56g0.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorVD56G0.h"
#include "irisk/drivers/sensors/CSensorTuningParamVD56G0.h"
#include "irisk/drivers/sensors/tests/vd56g0_fixture.h"
#include "sim/core/ram.h"
#include "vrm/core/CRoot.h"
#include "vrm/port/kernel.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

TEST_F(Vd56g0, TheProbeMakesTheDriverOfTheRevisionItReads) {
  struct Case {
    uint16_t device;
    uint8_t major;
    uint8_t minor;
    bool found;
    uint32_t chipStatus;  // what the constructor sets: the A revisions' fixed status
    bool preset;          // the phase-detection preset of B2 and BA
    const char* log;
  };
  for (const Case& c : {
           Case{0x5060, 0x0A, 0x05, true, 0xA000, false, ""},
           Case{0x5060, 0x0A, 0x12, true, 0xA400, false, ""},
           Case{0x5062, 0x0A, 0x12, true, 0xA400, false, ""},
           Case{0x5060, 0x0B, 0x05, true, 0, false, "IR sensor 0b05, 1\n"},
           Case{0x5060, 0x0B, 0x21, true, 0, true, "IR sensor 0b21, 1\n"},
           Case{0x5061, 0x0B, 0xA3, true, 0, true, "Ostrid 0ba3\n"},
           Case{0x5061, 0x0B, 0x05, false, 0, false, "VD56G0: UNRECOGNIZED OSTRID VERSION! 0b05\n"},
           Case{0x1234, 0x0B, 0x05, false, 0, false, "VD56G0: UNRECOGNIZED DID 1234\n"},
           Case{0x5060, 0x0C, 0x01, false, 0, false, "VD56G0: UNRECOGNIZED SENSOR VERSION! 0c01\n"},
       }) {
    chip_.Identity(c.device, c.major, c.minor);
    vrm::CNativeRig::LogTake();
    CImageSensor* found =
        CImageSensorVD56G0::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 3);
    const std::string log = vrm::CNativeRig::LogTake();
    const std::vector<std::string> wire = chip_.Take();
    ASSERT_FALSE(wire.empty());
    EXPECT_EQ(wire[0].substr(0, 7), "R 0000 ");
    EXPECT_EQ(found != nullptr, c.found) << c.device << " " << int{c.major} << int{c.minor};
    if (*c.log != '\0') {
      EXPECT_THAT(log, HasSubstr(c.log));
    }
    if (found != nullptr) {
      auto* sensor = static_cast<CImageSensorVD56G0*>(found);
      EXPECT_EQ(sensor->IDGet(), 0x0D56u);
      EXPECT_EQ(sensor->CameraChannelGet(), 3u);
      EXPECT_EQ(sensor->ChipStatusGet(), c.chipStatus);
      EXPECT_EQ(sensor->PDPPresetGet(0) != 0, c.preset);
      EXPECT_EQ(sensor->BusSpeedGet(), c.major == 0x0A ? 400000u : 1000000u);
    }
    delete found;
  }
}

TEST_F(Vd56g0, TheBRevisionsRunTheirPrebootListOnceTheSensorIsUp) {
  Attach();
  // The constructor read the sensor up and sent the six preboot writes, the boot command last.
  CImageSensor* again =
      CImageSensorVD56G0::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0);
  EXPECT_THAT(chip_.Take(), ElementsAre("R 0000 50 60 0B 05", "R 00A7 01", "W 0303 02", "W 0308 6C",
                                        "W 030A 04", "W 0301 0C 00", "W 0100 01"));
  delete again;
  // A sensor that never comes up gets no list.
  chip_[vd56g0::kPrebootLow] = 0;
  again = CImageSensorVD56G0::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("sensor not up!\n"));
  EXPECT_THAT(chip_.Take(), Not(Contains("W 0100 01")));
  delete again;
}

TEST_F(Vd56g0, AnAbsentSensorOrAnotherModuleEndsTheProbeCleanly) {
  chip_.chip.present = false;
  const uint32_t before = smb_->CounterGet();
  EXPECT_EQ(CImageSensorVD56G0::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0),
            nullptr);
  EXPECT_EQ(smb_->CounterGet(), before);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("VD56G0 poweroff @ "));
  chip_.chip.present = true;

  // A module record that names another sensor ends the probe before the bus.
  constexpr uint32_t kBlock = 0x8000'0000;
  sim::Ram host(kBlock, 0x1000);
  machine_.bus.Map(host);
  auto* record = reinterpret_cast<sSensorModuleDeviceData*>(host.data());
  record->sensorId = 0x248;
  EXPECT_EQ(CImageSensorVD56G0::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), kBlock, 0, 0),
            nullptr);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  // Its own id brings the module's bytes in as the calibration copy.
  record->sensorId = 0x0D56;
  record->present = 1;
  record->length = 3;
  record->bytes[0] = 0x11;
  record->bytes[2] = 0x33;
  CImageSensor* found =
      CImageSensorVD56G0::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), kBlock, 0, 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->NVMDataSizeGet(), 1024u);
  const auto* nvm = static_cast<const uint8_t*>(found->NVMDataPtrGet());
  EXPECT_EQ(nvm[0], 0x11);
  EXPECT_EQ(nvm[2], 0x33);
  EXPECT_EQ(nvm[3], 0x00);
  delete found;
}

TEST_F(Vd56g0, ConfigSetBootsTheSensorThenSendsTheStartUpList) {
  Attach();
  EXPECT_EQ(sensor_->ConfigSet(0), 0);
  EXPECT_EQ(sensor_->IsBootDone(), 1);
  // The whole built-in sequence went: preboot, clock, certificate, then the start command, with
  // no key exchange outside the secure mode.
  EXPECT_THAT(chip_.bootCommands, ElementsAre(0x01, 0x04, 0x08, 0x80));
  const std::vector<std::string> wire = chip_.Take();
  const auto at = [&](const std::string& line) {
    return std::find(wire.begin(), wire.end(), line) - wire.begin();
  };
  // The B0 start-up list in bursts: output control 3, 237 lines, gain code 0, 1972 lines.
  const std::vector<std::string> list = {"W 3DAF 02 22",       "W 0120 05 58 03 00", "W 012D 1A",
                                         "W 0130 14 1A",       "W 0146 00 ED",       "W 014A 00",
                                         "W 015E 07 B4 00 00", "W 0164 00 00 05 20", "W 0162 04 50",
                                         "W 030B 12",          "W 0304 84 7B 00 01", "W 0131 0A"};
  const auto first = at(list[0]);
  ASSERT_LT(first, static_cast<long>(wire.size()));
  EXPECT_EQ(std::vector(wire.begin() + first, wire.end()), list);
  // The line control and the sync bit are queued for the next trigger.
  smb_->Trigger(false, kI2CUpdateNone, 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0140 0A", "W 0124 00"));
  EXPECT_FLOAT_EQ(sensor_->LineTimeGet(), 1368e6f / 162e6f);
  EXPECT_FLOAT_EQ(sensor_->FrameTimeGet(), 1368e6f / 162e6f * 1972);
  // A second configuration finds the sensor booted and sends no boot list.
  chip_.bootCommands.clear();
  EXPECT_EQ(sensor_->ConfigSet(1), 0);
  EXPECT_THAT(chip_.bootCommands, IsEmpty());
  EXPECT_EQ(sensor_->TotalVSizeGet(), 1678u);
  EXPECT_EQ(sensor_->ConfigSet(3), 1);
  EXPECT_EQ(sensor_->ConfigGet(3), nullptr);
}

TEST_F(Vd56g0, TheARevisionsHaveNoBootAndCannotBeConfiguredOnARealBus) {
  chip_.Identity(vd56g0::kDeviceIdB, vd56g0::kMajorA, 0x05);
  Attach();
  EXPECT_EQ(sensor_->ConfigSet(0), 1);
  EXPECT_EQ(sensor_->StreamingStart(), 1);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  EXPECT_EQ(sensor_->MinEITGet(0), 162000000u * 3 / 10000);
  EXPECT_EQ(sensor_->GetProjectVer(), 0xFFFFFFA0u);
}

TEST_F(Vd56g0, ExposureIsRoundedToLinesWithinTheFrameLessTheMargin) {
  Configured();
  sensor_->StreamingStart();
  chip_.Take();
  // Pixel clocks; a line is 1368, the frame 1972 lines, the margin 200.
  for (uint32_t exposure : {0u, 683u, 684u, 100u * 1368, 1772u * 1368, 5000u * 1368}) {
    EXPECT_EQ(sensor_->ExposureUpdate(exposure), 0);
  }
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0146 00 01", "W 0146 00 01", "W 0146 00 01",
                                        "W 0146 00 64", "W 0146 06 EC", "W 0146 06 EC"));
  // The query rounds to even lines, two at least.
  EXPECT_EQ(sensor_->SensorShutterValueQuery(1368), 2u * 1368);
  EXPECT_EQ(sensor_->SensorShutterValueQuery(101 * 1368), 100u * 1368);
  EXPECT_EQ(sensor_->SensorShutterValueQuery(5000 * 1368), 1772u * 1368);
  // A frame shorter than the margin still leaves one line, and the register's 16 bits hold the
  // frame length.
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(150, 100 * 1368), 0);
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(70000, 100 * 1368), 0);
  Drain();
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 0146 00 01", "W 015E 00 96", "W 0146 00 64", "W 015E FF FF"));
  EXPECT_EQ(sensor_->TotalVSizeGet(), 0xFFFFu);
}

TEST_F(Vd56g0, ExposureBeforeStreamingIsKeptAndWrittenAtTheStart) {
  Attach();
  // Before any mode the time waits for the start.
  EXPECT_EQ(sensor_->ExposureTimeUpdate(1000), 0);
  EXPECT_EQ(sensor_->ConfigSet(0), 0);
  chip_.Take();
  EXPECT_EQ(sensor_->ExposureUpdate(300 * 1368), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());
  EXPECT_EQ(sensor_->StreamingStart(), 0);
  Drain();
  // The start-up's queued line control and sync bit go with the first trigger: 1000 us = 162,000
  // clocks = 118 lines. Then the held lines directly, output control and the plain streaming
  // command.
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0140 0A", "W 0124 00", "W 0146 00 76", "W 0146 00 76",
                                        "W 0122 03", "W 0102 02"));
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("VD56G0 N streaming 1312 on @"));
  EXPECT_TRUE(sensor_->IsStreamingGet());
  EXPECT_EQ(sensor_->StreamingStop(), 0);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0102 01"));
  EXPECT_FALSE(sensor_->IsStreamingGet());
  EXPECT_EQ(sensor_->ExposureLinesGet(), 0);
  EXPECT_EQ(sensor_->Standby(true), 1);
  EXPECT_EQ(sensor_->Standby(false), 1);
  EXPECT_THAT(chip_.Take(), IsEmpty());
}

TEST_F(Vd56g0, FrameRateIsHeldToTheModeAndQueuedWithoutATrigger) {
  Configured(1);
  struct Case {
    uint16_t rate;
    int clamped;
    uint32_t lines;  // 162 MHz x 256 / (rate x 1368)
  };
  for (const Case& c : {Case{0, 463, 65476}, Case{0xFFFF, 17932, 1690}, Case{7680, 7680, 3947}}) {
    EXPECT_EQ(sensor_->FrameRateSet(c.rate), c.clamped) << c.rate;
    EXPECT_EQ(sensor_->TotalVSizeGet(), c.lines) << c.rate;
  }
  vrm::os::TaskDelay(5);
  EXPECT_THAT(chip_.Take(), IsEmpty());  // nothing goes out until a trigger
  EXPECT_EQ(sensor_->TotalVSizeSet(2000), 0);
  Drain();
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 015E FF C4", "W 015E 06 9A", "W 015E 0F 6B", "W 015E 07 D0"));
  EXPECT_EQ(sensor_->TotalVSizeSet(2000), 0);  // unchanged: nothing sent
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());
  sensor_->ConfigSet(0);
  EXPECT_EQ(sensor_->FrameRateSet(0xFFFF), 15372);
}

TEST_F(Vd56g0, AnalogGainCodesFollowTheSensorsLaw) {
  Attach();
  struct Case {
    uint16_t request;
    int code;
    uint16_t achieved;  // 32 / (32 - code), rounded up
  };
  for (const Case& c :
       {Case{256, 0, 256}, Case{512, 16, 512}, Case{1024, 24, 1024}, Case{1000, 23, 911},
        Case{8192, 31, 8192}, Case{65535, 31, 8192}, Case{255, 0, 256}, Case{0, 0, 256}}) {
    uint16_t gain = c.request;
    EXPECT_EQ(sensor_->SensorAnalogGainQuery(gain), c.code) << c.request;
    EXPECT_EQ(gain, c.achieved) << c.request;
  }
  // The gain that a query gives back is the one its code has: asked again, it gives that code.
  for (int code = 0; code <= 30; ++code) {
    // A request between this code's gain and the next one's.
    uint16_t gain =
        static_cast<uint16_t>(32.0 * 256 / (32 - code) * 0.5 + 32.0 * 256 / (31 - code) * 0.5);
    ASSERT_EQ(sensor_->SensorAnalogGainQuery(gain), code);
    const uint16_t achieved = gain;
    EXPECT_EQ(sensor_->SensorAnalogGainQuery(gain), code) << "asked again with " << achieved;
    EXPECT_EQ(gain, achieved);
  }
  EXPECT_EQ(sensor_->AnalogGainUpdate(Gain(1024)), 0);
  EXPECT_EQ(sensor_->DigitalGainUpdate(Gain(0x0180)), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 014A 18", "W 014B 01 80"));
  // The A revisions set their analog stage by the code first.
  delete sensor_;
  chip_.Identity(vd56g0::kDeviceIdB, vd56g0::kMajorA, 0x01);
  Attach();
  sensor_->AnalogGainUpdate(Gain(512));
  sensor_->AnalogGainUpdate(Gain(2048));
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 3514 3C", "W 014A 10", "W 3514 1C", "W 014A 1C"));
}

uint32_t NoTimeLeft(void*, eDeviceI2CUpdateType) { return 1; }

TEST_F(Vd56g0, ARefusedFrameLengthKeepsTheOldOne) {
  Configured();
  sensor_->StreamingStart();
  chip_.Take();
  sensor_->DbgLevelSet(10);
  smb_->RegisterVBlankMargin(NoTimeLeft, nullptr);
  EXPECT_EQ(sensor_->TotalVSizeSet(3000), static_cast<int>(CSMBusController::kNoTime));
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(3000, 10 * 1368),
            static_cast<int>(CSMBusController::kNoTime));
  EXPECT_EQ(sensor_->TotalVSizeGet(), 1972u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Frame VSize update FAILED.\n"));
  vrm::os::TaskDelay(5);
  EXPECT_THAT(chip_.Take(), IsEmpty());
}

TEST_F(Vd56g0, LinkAndChargePumpRowsAreBoundedAndGoOutWhileStreaming) {
  Configured();
  EXPECT_EQ(sensor_->MipiFreqConfigSet(13), 1);
  EXPECT_EQ(sensor_->MipiFreqGet(13), 0u);
  EXPECT_EQ(sensor_->MipiFreqGet(0), 794882812u);
  EXPECT_EQ(sensor_->MipiFreqGet(8), 722437500u);
  EXPECT_EQ(sensor_->ChargePumpFreqConfigSet(3), 1);
  EXPECT_EQ(sensor_->ChargePumpFreqGet(3), 0u);
  EXPECT_EQ(sensor_->ChargePumpFreqGet(1), 59000226u);
  // Not streaming: only stored.
  EXPECT_EQ(sensor_->MipiFreqConfigSet(8), 0);
  EXPECT_EQ(sensor_->ChargePumpFreqConfigSet(1), 0);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  sensor_->StreamingStart();
  chip_.Take();
  EXPECT_EQ(sensor_->MipiFreqConfigSet(1), 0);
  EXPECT_EQ(sensor_->ChargePumpFreqConfigSet(1), 0);
  Drain();
  // The link clock is 24 MHz x 0x82D0 / 1024 = 784.875 MHz.
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0304 82 D0 00 01", "W 030D 0B 0B"));
  EXPECT_EQ(sensor_->MipiFreqIndexGet(), 1u);
  EXPECT_EQ(sensor_->ChargePumpIndexGet(), 1u);
}

TEST_F(Vd56g0, TestPatternsByNumberAndTemperatureWithItsSign) {
  Configured();
  for (uint32_t index : {0u, 7u}) {
    EXPECT_EQ(sensor_->TestPatternSet(index, true), 0);
  }
  EXPECT_EQ(sensor_->TestPatternSet(8, true), 1);
  EXPECT_EQ(sensor_->TestPatternSet(0, false), 0);  // not streaming: nothing to switch off
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 012E 01 02", "W 012E 01 01"));
  sensor_->StreamingStart();
  chip_.Take();
  sensor_->TestPatternSet(0, false);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 012E 00"));

  struct Case {
    uint8_t high;
    uint8_t low;
    float celsius;
  };
  for (const Case& c : {Case{0x00, 0x32, 25.0f}, Case{0x03, 0xFE, -1.0f}, Case{0x01, 0xFF, 255.5f},
                        Case{0x02, 0x00, -256.0f}, Case{0xFC, 0x01, 0.5f}}) {
    chip_[vd56g0::kTemperature] = c.high;
    chip_[vd56g0::kTemperature + 1] = c.low;
    EXPECT_FLOAT_EQ(sensor_->SensorTemperatureReadGet(), c.celsius) << int{c.high} << int{c.low};
  }
  sensor_->StreamingStop();
  chip_.Take();
  sensor_->SensorTemperatureReadGet();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0101 02", "R 00B0 FC 01"));
}

TEST_F(Vd56g0, ValidateConfigComparesWhatTheSensorHolds) {
  Configured();
  sensor_->ExposureUpdate(237 * 1368);
  EXPECT_EQ(sensor_->ValidateConfig(), 0);
  chip_[vd56g0::kFrameLength + 1] = 0xB5;
  EXPECT_EQ(sensor_->ValidateConfig(), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("Failed frame rate validation! (Expected:7b4 Actual:7b5)"));
  chip_[vd56g0::kFrameLength + 1] = 0xB4;
  chip_[vd56g0::kExposure + 1] = 0xEE;
  EXPECT_EQ(sensor_->ValidateConfig(), 2);
}

TEST_F(Vd56g0, WhatTheSensorReportsOfItself) {
  Attach();
  sCImageSensorInfo info{};
  EXPECT_EQ(sensor_->InfoGet(&info), 0);
  EXPECT_EQ(info.deviceAddress, 0x18u);
  EXPECT_EQ(info.busSpeedHz, 1000000u);
  EXPECT_EQ(info.testPatternCount, 8u);
  EXPECT_EQ(info.maxAnalogGain, 2048);
  EXPECT_EQ(info.timeUs, 200000u);
  uint32_t packed = 0;
  std::memcpy(&packed, &info.driverWords[0], sizeof packed);
  EXPECT_EQ(packed, 0x02CCFFFFu);
  EXPECT_EQ(info.driverValue, 1u);
  sBTRect rect{};
  sensor_->ImageDataRegionGet(2, &rect);
  EXPECT_EQ(rect.y, 2u);
  EXPECT_EQ(rect.height, 1312u);
  sensor_->ImageDataRegionGet(0, &rect);
  EXPECT_EQ(rect.y, 0u);
  EXPECT_EQ(rect.height, 1312u);
  EXPECT_EQ(sensor_->ConfigGet(2)->height, 1315);
  for (uint32_t type : {1u, 2u, 3u, 4u}) {
    EXPECT_EQ(sensor_->LatchPointLineCountGet(eImageSensorUpdateType{type}), 9u);
  }
  EXPECT_EQ(sensor_->LatchPointLineCountGet(kSensorUpdateDigitalGain), 0u);
  EXPECT_EQ(sensor_->MinEITGet(0), 32400u);
  EXPECT_EQ(sensor_->PixFreqGet(2), 162000000u);
  chip_[vd56g0::kFrameCount] = 0x12;
  chip_[vd56g0::kFrameCount + 1] = 0x34;
  EXPECT_EQ(sensor_->GetFrameCount(), 0x1234u);
  bool a = true;
  bool b = false;
  bool d = false;
  eSensorType type{};
  sensor_->GetBasicModuleInfo(&a, &b, &type, &d);
  EXPECT_FALSE(a);
  EXPECT_TRUE(b);
  EXPECT_EQ(type, eSensorType{1});
  EXPECT_TRUE(d);
}

/// A module's calibration memory, written from its layout: serial id, module record and a lens
/// shading table.
class Vd56g0Module : public Vd56g0 {
 protected:
  Vd56g0Module() {
    // The unique id: groups 1227, 0x519040 and 1 make "000123", "40000", "000001".
    const uint8_t id[11] = {0x00, 0x00, 0x04, 0xCB, 0x51, 0x90, 0x40, 0x00, 0x00, 0x00, 0x01};
    std::copy(std::begin(id), std::end(id), nvm + 431);
    for (int i = 0; i < 8; ++i) {
      nvm[212 + i] = static_cast<uint8_t>(i + 1);
    }
    nvm[412] = 0x04;  // the old place of the lens-shading revision
    nvm[415] = 5 << 2;
    nvm[416] = 64;
    nvm[418] = 3 << 5;
    nvm[420] = 3 << 2;
    nvm[422] = 0x1F;  // lens id 0 without its flag
    nvm[452] = 'B';
    nvm[453] = 'C';
    nvm[454] = '1';
    nvm[455] = '2';
    std::fill(nvm + 1015, nvm + 1019, 0x5A);
  }
  /// The sensor's memory window and its ready bit.
  void Load() {
    std::copy(std::begin(nvm), std::end(nvm), &chip_[vd56g0::kNvmWindow]);
    chip_[vd56g0::kNvmReady] = 0x04;
  }
  /// A 9 x 9 table at 485 (revision 2), all 100 but the corners, with its check byte.
  void NewTable(uint8_t corner, uint8_t lastCorner) {
    nvm[451] = 2;
    std::fill(nvm + 485, nvm + 566, 100);
    nvm[485] = nvm[485 + 8] = nvm[485 + 72] = corner;
    nvm[485 + 80] = lastCorner;
    uint8_t sum = 0;
    for (int i = 485; i < 566; ++i) {
      sum = static_cast<uint8_t>(sum + nvm[i]);
    }
    nvm[566] = static_cast<uint8_t>(-sum);
  }

  uint8_t nvm[1024] = {};
};

TEST_F(Vd56g0Module, ModuleInfoComesFromTheCalibrationMemory) {
  NewTable(110, 110);
  Load();
  Attach();
  EXPECT_EQ(sensor_->ModuleInfoGet(), 0);
  const sCImageSensorModuleInfo& info = sensor_->ModuleInfo();
  EXPECT_STREQ(info.serial, "00012340000000001");
  EXPECT_EQ(info.year, 2011);
  EXPECT_EQ(info.month, 23);  // the work week
  EXPECT_EQ(info.day, 4);
  EXPECT_EQ(info.integrator, 5);
  EXPECT_EQ(info.moduleBuild, 64);
  EXPECT_EQ(info.irFilterId, 3);
  EXPECT_EQ(info.irFilterPresent, 1);
  EXPECT_EQ(info.lensId, 0);
  EXPECT_EQ(info.lensPresent, 0);
  EXPECT_EQ(info.chipRevision, 3);
  EXPECT_EQ(info.moduleType, 0x00010001u);
  EXPECT_THAT(info.rawSerial, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
  // The debug entry prints it and answers the bar code.
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(sensor_->SpecialFn(1, 0, 0, 0), 0x42433132u);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("moduleSerialNumString: 00012340000000001\n"));
  EXPECT_THAT(log, HasSubstr("sensor SN: 0102030405060708\n"));
  EXPECT_THAT(log, HasSubstr("bar code: BC12\n"));
  EXPECT_THAT(log, HasSubstr("moduleWorkWeek: 23\n"));
}

TEST_F(Vd56g0Module, TheCalibrationMemoryIsReadInPiecesAfterTheBootAndOnlyWithinItsSize) {
  Load();
  Attach();
  sensor_->NVMDataLoadFromSensor(0, 1024);
  std::vector<std::string> reads;
  for (const std::string& line : chip_.Take()) {
    const unsigned long reg = std::stoul(line.substr(2, 4), nullptr, 16);
    // The calibration reads, apart from the key-check byte that the boot reads at 0x04AC.
    if (line[0] == 'R' && reg >= 0x0310 && reg < 0x0310 + 1024 && reg != 0x04AC) {
      reads.push_back(line.substr(0, 6));
    }
  }
  ASSERT_EQ(reads.size(), 16u);  // 1024 bytes in reads of 64
  EXPECT_EQ(reads.front(), "R 0310");
  EXPECT_EQ(reads.back(), "R 06D0");
  EXPECT_EQ(std::memcmp(sensor_->NVMDataPtrGet(), nvm, sizeof nvm), 0);
  // The whole memory is in: a second load reads nothing more.
  sensor_->NVMDataLoadFromSensor(0, 1024);
  for (const std::string& line : chip_.Take()) {
    const unsigned long reg = std::stoul(line.substr(2, 4), nullptr, 16);
    EXPECT_FALSE(reg >= 0x0310 && reg < 0x0310 + 1024) << line;
  }
  // A part that runs past the end is cut at it.
  delete sensor_;
  Attach();
  sensor_->NVMDataLoadFromSensor(1000, 100);
  const std::vector<std::string> wire = chip_.Take();
  const auto last = std::find_if(wire.rbegin(), wire.rend(),
                                 [](const std::string& l) { return l.rfind("R 06F8", 0) == 0; });
  ASSERT_NE(last, wire.rend());
  EXPECT_EQ(last->size(), std::string("R 06F8").size() + 3 * 24);
}

TEST_F(Vd56g0Module, AFailedReadLeavesTheMemoryToBeReadAgain) {
  Load();
  Attach();
  sensor_->ConfigSet(0);
  chip_.chip.present = false;
  sensor_->NVMDataLoadFromSensor(0, 1024);
  chip_.chip.present = true;
  chip_.Take();
  sensor_->NVMDataLoadFromSensor(0, 1024);
  const std::vector<std::string> wire = chip_.Take();
  EXPECT_TRUE(std::any_of(wire.begin(), wire.end(),
                          [](const std::string& l) { return l.rfind("R 0310", 0) == 0; }));
  EXPECT_EQ(std::memcmp(sensor_->NVMDataPtrGet(), nvm, sizeof nvm), 0);
}

TEST_F(Vd56g0Module, LensShadingCornersMoveOutwardAndTheCheckByteDecides) {
  NewTable(110, 250);
  Load();
  Attach();
  sensor_->ModuleInfoGet();
  uint8_t columns = 0;
  uint8_t rows = 0;
  uint16_t count = 0;
  sensor_->PerModuleLSCInfoGet(&columns, &rows, &count);
  EXPECT_EQ(columns, 9);
  EXPECT_EQ(rows, 9);
  EXPECT_EQ(count, 324);
  uint8_t valid = 0;
  uint8_t gains[4 * 81] = {};
  float xs[9] = {};
  float ys[9] = {};
  sensor_->PerModuleLSCGet(&valid, gains, xs, ys);
  EXPECT_EQ(valid, 1);
  // (110 - 100) x 0.1238 / 0.104 + 100 = 111.9; 250 would give 278.6, which a byte cannot hold.
  for (int plane = 0; plane < 4; ++plane) {
    const uint8_t* g = gains + 81 * plane;
    EXPECT_EQ(g[0], 112);
    EXPECT_EQ(g[8], 112);
    EXPECT_EQ(g[72], 112);
    EXPECT_EQ(g[80], 255);
    EXPECT_EQ(g[40], 100);
  }
  EXPECT_FLOAT_EQ(xs[1], 0.12875f);
  EXPECT_FLOAT_EQ(ys[8], 0.995f);
  // A table whose check byte is off is not valid.
  nvm[566] ^= 1;
  Load();
  delete sensor_;
  Attach();
  sensor_->ModuleInfoGet();
  sensor_->PerModuleLSCGet(&valid, gains, nullptr, nullptr);
  EXPECT_EQ(valid, 0);
}

TEST_F(Vd56g0Module, TheOldLensShadingLayoutHasElevenRowsAndTwoStepCorners) {
  nvm[451] = 1;
  std::fill(nvm + 467, nvm + 566, 100);
  nvm[467] = 120;      // the first row's first value
  nvm[467 + 9] = 120;  // and the one below it, e
  uint8_t sum = 0;
  for (int i = 467; i < 566; ++i) {
    sum = static_cast<uint8_t>(sum + nvm[i]);
  }
  nvm[566] = static_cast<uint8_t>(-sum);
  Load();
  Attach();
  sensor_->ModuleInfoGet();
  uint8_t columns = 0;
  uint8_t rows = 0;
  uint16_t count = 0;
  sensor_->PerModuleLSCInfoGet(&columns, &rows, &count);
  EXPECT_EQ(rows, 11);
  EXPECT_EQ(count, 396);
  uint8_t valid = 0;
  uint8_t gains[4 * 99] = {};
  float xs[9] = {};
  float ys[11] = {};
  sensor_->PerModuleLSCGet(&valid, gains, xs, ys);
  EXPECT_EQ(valid, 1);
  // reference = (120 - 100) x 0.0248 / 0.1238 + 100 = 104.006; (120 - 104.006) x 0.099 / 0.0792
  // + 104.006 = 123.998.
  EXPECT_EQ(gains[0], 124);
  EXPECT_EQ(gains[99], 124);
  EXPECT_EQ(gains[8], 100);
  EXPECT_FLOAT_EQ(xs[1], 0.1288f);
  EXPECT_FLOAT_EQ(ys[1], 0.104f);
  // From build 80 on, the old layout has no table.
  nvm[416] = 80;
  Load();
  delete sensor_;
  Attach();
  sensor_->ModuleInfoGet();
  valid = 1;
  sensor_->PerModuleLSCGet(&valid, gains, xs, ys);
  EXPECT_EQ(valid, 0);
}

TEST_F(Vd56g0Module, TheDebugEntrySetsControlsThatStreamingUses) {
  Configured();
  EXPECT_EQ(sensor_->SpecialFn(0, 16, 6, 0), 0u);  // output control takes the low two bits
  EXPECT_EQ(sensor_->SpecialFn(0, 4, 0, 0), 0u);   // misc control 0x20
  EXPECT_EQ(sensor_->SpecialFn(0, 0, 0, 0), 0u);   // sync mode 2
  sensor_->InitSettingsSet(0);
  sensor_->StreamingStart();
  smb_->Trigger(false, kI2CUpdateNone, 0);
  Drain();
  const std::vector<std::string> wire = chip_.Take();
  EXPECT_THAT(wire, Contains("W 0124 21"));
  EXPECT_THAT(wire, Contains("W 0122 02"));
  EXPECT_EQ(sensor_->SpecialFn(0, 240, 0, 0), 0u);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0125 0F", "W 0126 FF", "W 0127 8F", "W 0128 FF"));
  chip_[vd56g0::kSystemState] = 7;
  EXPECT_EQ(sensor_->SpecialFn(3, 2, 0, 0), 7u);
  // Debug flag 15 logs every polled state.
  EXPECT_EQ(sensor_->SpecialFn(2, 255, 0x8000, 0), 0u);
  vrm::CNativeRig::LogTake();
  chip_[vd56g0::kSystemState] = 3;  // as after a power cycle
  sensor_->Boot();
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("VD56G0 00a7 State: 01 @"));
  sensor_->ExposureUpdate(100 * 1368);
  EXPECT_EQ(sensor_->SpecialFn(1, 1, 0, 0), static_cast<uint64_t>(sensor_->LineTimeGet() * 100.0f));
}

TEST(Vd56g0Tuning, TheProbeTablesHoldTheSensorWithItsTuning) {
  for (const sSensorProbe* table :
       {_sensorArray, _sensorArrayWq218Cavrel, _sensorArrayKq8xCavrel}) {
    const uint32_t rows = SensorProbeCount(table);
    const sSensorProbe* row = std::find_if(table, table + rows, [](const sSensorProbe& r) {
      return r.IsAttached == &CImageSensorVD56G0::IsAttached;
    });
    ASSERT_NE(row, table + rows);
    std::unique_ptr<CSensorTuningParam> tuning(row->Create("SensorTuning", nullptr));
    EXPECT_EQ(tuning->IDGet(), 0x0D56u);
    for (int mode : {0, 1, 2, 7}) {
      uint32_t cap = 0;
      EXPECT_EQ(tuning->MaxGainCap(mode, &cap), 0);
      EXPECT_EQ(cap, 256u) << mode;
    }
  }
}

}  // namespace
}  // namespace irisk
