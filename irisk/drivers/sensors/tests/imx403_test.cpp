// The IMX403 driver against the SMBus controller on the simulator's master model, with a recording
// register chip at the sensor's address: probe, start-up lists by sample kind, per-frame exposure,
// link frequencies and training, the readout window and its quiet time, thumbnails, temperature,
// the module record and the defect table. The driver is judged by what reaches the chip.

#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/nvm/CNVMParserV1.h"
#include "irisk/drivers/sensors/CImageSensorIMX354.h"
#include "irisk/drivers/sensors/CImageSensorIMX403.h"
#include "irisk/drivers/sensors/CImageSensorIMX403Yq627.h"
#include "irisk/drivers/sensors/CImageSensorIMX414.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX403.h"
#include "irisk/drivers/sensors/tests/imx403_fixture.h"
#include "irisk/records/pdaf_geometry.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::IsSupersetOf;
using testing::Not;

uint32_t NoTimeLeft(void*, eDeviceI2CUpdateType) { return 0; }

int IndexOf(const std::vector<std::string>& lines, const std::string& prefix) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(prefix, 0) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

/// The bytes written to registers [first, first + count), in any transactions.
size_t BytesWrittenTo(const std::vector<RecordingChip::Transaction>& log, uint16_t first,
                      uint32_t count) {
  size_t bytes = 0;
  for (const RecordingChip::Transaction& t : log) {
    for (size_t i = 0; !t.read && i < t.bytes.size(); ++i) {
      const uint32_t reg = t.reg + i;
      bytes += reg >= first && reg < first + count ? 1 : 0;
    }
  }
  return bytes;
}

class Imx403 : public Imx403Bench {
 protected:
  explicit Imx403(uint32_t board = 0) : Imx403Bench(board) {}
};

class Imx403OnBoard95 : public Imx403 {
 protected:
  Imx403OnBoard95() : Imx403(95) {}
};

// Probe.

TEST_F(Imx403, TheProbeTakesTheIdentityAndAnAnsweringCalibrationMemory) {
  struct Case {
    uint8_t high;
    uint8_t low;
    uint8_t valid;  // register 0x3201
    bool found;
  };
  for (const Case& c : {Case{0x04, 0x03, 0x01, true}, Case{0x04, 0x03, 0x00, false},
                        Case{0x03, 0x43, 0x01, false}, Case{0x05, 0x03, 0x01, false}}) {
    chip_.registers[0x0000] = c.high;
    chip_.registers[0x0001] = c.low;
    chip_.registers[0x3201] = c.valid;
    CImageSensor* found =
        CImageSensorIMX403::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 1);
    EXPECT_EQ(found != nullptr, c.found) << int{c.high} << int{c.low} << " " << int{c.valid};
    const std::vector<std::string> wire = chip_.Take();
    if (c.high == 0x04 && c.low == 0x03) {
      EXPECT_THAT(wire, ElementsAre("R 0000 04 03", "W 3202 00", "W 3200 01",
                                    c.valid != 0 ? "R 3201 01" : "R 3201 00"));
    } else {
      EXPECT_EQ(wire.size(), 1u);  // another sensor: nothing more is asked of it
    }
    if (found != nullptr) {
      EXPECT_EQ(found->IDGet(), 0x403u);
      EXPECT_EQ(found->CameraChannelGet(), 1u);
      EXPECT_EQ(found->NVMDataSizeGet(), 6144u);
      EXPECT_EQ(dynamic_cast<CImageSensorIMX403Yq627*>(found), nullptr);  // board 0
    }
    delete found;
  }
}

TEST_F(Imx403, AnAbsentSensorEndsTheProbeCleanly) {
  chip_.present = false;
  const uint32_t before = smb_->CounterGet();
  EXPECT_EQ(CImageSensorIMX403::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0),
            nullptr);
  EXPECT_EQ(smb_->CounterGet(), before);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), Not(HasSubstr("IMX403")));
}

TEST_F(Imx403OnBoard95, OnAYq627BoardTheProbeMakesTheYq627Driver) {
  CImageSensor* found =
      CImageSensorIMX403::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0);
  ASSERT_NE(found, nullptr);
  EXPECT_NE(dynamic_cast<CImageSensorIMX403Yq627*>(found), nullptr);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Sensor IMX403 on Yq627 created.\n"));
  EXPECT_EQ(found->ConfigGet(5)->width, 1328);
  EXPECT_EQ(found->ConfigGet(6), nullptr);
  delete found;
}

TEST_F(Imx403, TheTablesNameItWithItsTuning) {
  // In the generic table between the IMX354 and the IMX414, and second in the wide tables.
  size_t row = 1;
  while (_sensorArray[row].IsAttached != nullptr &&
         _sensorArray[row].IsAttached != &CImageSensorIMX403::IsAttached) {
    ++row;
  }
  ASSERT_NE(_sensorArray[row].IsAttached, nullptr);
  EXPECT_EQ(_sensorArray[row - 1].IsAttached, &CImageSensorIMX354::IsAttached);
  EXPECT_EQ(_sensorArray[row + 1].IsAttached, &CImageSensorIMX414::IsAttached);
  for (const sSensorProbe* table :
       {&_sensorArray[row], &_sensorArrayWq218Wide[1], &_sensorArrayKq8xWide[1]}) {
    EXPECT_EQ(table->IsAttached, &CImageSensorIMX403::IsAttached);
    EXPECT_EQ(table->Create, &CSensorTuningParamIMX403::Create);
  }
  CSensorTuningParam* tuning = CSensorTuningParamIMX403::Create("SensorTuning", nullptr);
  EXPECT_EQ(tuning->IDGet(), 0x403u);
  EXPECT_EQ(tuning->LuxCalcParams()->calibration, 674u);
  EXPECT_EQ(tuning->LuxCalcParams()->calibrationShift, 5u);
  const sBCFPurpleFringeCoeff* fringe = tuning->BCFPurpleFringeCoeffGet();
  EXPECT_EQ(fringe->kernel[2][2][2], 12);
  EXPECT_EQ(fringe->kernel[2][0][2], -3);
  EXPECT_EQ(fringe->kernel[2][2][4], -3);
  EXPECT_EQ(fringe->kernel[1][2][2], 0);
  delete tuning;
}

// Programming a mode.

TEST_F(Imx403, AProductionSensorTakesTheCommonListThenTheTablesAndTheLinkRegisters) {
  CImageSensorIMX403* sensor = Build(standard_, 1);
  EXPECT_EQ(sensor->ConfigSet(0), 0);
  Drain();
  const std::vector<RecordingChip::Transaction> log = chip_.log;
  const std::vector<std::string> wire = chip_.Take();
  const std::string text = vrm::CNativeRig::LogTake();
  EXPECT_THAT(text, HasSubstr("IMX403 Sensor C0000 Config FW Ver: 3.3.0, Cfg#: 0\n"));
  EXPECT_THAT(text, HasSubstr("ConfigUpdate Sensor Clock: 8800000 line time 2.482353 uS"));
  // The 466-pair list, the table's common 475 pairs, then mode 0's 49.
  EXPECT_EQ(BytesWrittenTo(log, 0x4000, 466), 466u);
  EXPECT_EQ(BytesWrittenTo(log, 0x4400, 475), 475u);
  const int first = IndexOf(wire, "W 4000");
  const int common = IndexOf(wire, "W 4400");
  const int mode = IndexOf(wire, "W 0156 1A 3C");
  ASSERT_GE(first, 0);
  EXPECT_LT(first, common);
  EXPECT_LT(common, mode);
  EXPECT_EQ(wire[mode + 2], "W 0160 00 00 0C 67 00 00 0C 67");
  EXPECT_THAT(wire, IsSupersetOf({"W 0149 00", "W 0124 18", "W 0304 02"}));
  // The link registers with nothing chosen yet: control 1, override on, the first frequency.
  const int lanes = IndexOf(wire, "W 0551 02");
  ASSERT_GT(lanes, mode);
  EXPECT_THAT(std::vector<std::string>(wire.begin() + lanes, wire.begin() + lanes + 8),
              ElementsAre("W 0551 02", "W 0552 02", "W 0525 01 01", "W 0550 01", "W 0528 92 AE",
                          "R 018D 00 00 00", "R 0162 0C 67", "R 0160 00 00"));
  EXPECT_THAT(wire,
              IsSupersetOf({"W 051A 02", "W 051B 02", "W 5204 00", "W 0160 00 00", "W 0162 0C 67",
                            "W 0176 00 00", "W 0164 00 00", "W 0166 0C 67", "W 017A 0C 68",
                            "W 0178 10 80", "W 01D0 00", "W 01DC 00", "W 0108 00", "W 0109 00",
                            "W 0151 00 00 00", "W 6F26 01", "W 6F25 07"}));
  // One line of 2532 clocks at 1.02 GHz is 21.8 clocks of the 8.8 MHz sensor clock.
  EXPECT_THAT(wire, Contains("W 0347 16"));
  EXPECT_EQ(sensor->FullReadoutHeightGet(), 3176u);
  EXPECT_EQ(sensor->TotalVSizeGet(), 6716u);
  EXPECT_EQ(sensor->ExposureMaskGet(), 0x7FFFEu);
}

TEST_F(Imx403, SecondRevisionSamplesTakeTheirVariantsTables) {
  struct Case {
    uint8_t revision;
    uint8_t variant;  // register 0x0002
    const char* banner;
    uint16_t common;
    uint32_t commonPairs;
    uint32_t modePairs;  // mode 8
  };
  for (const Case& c : {
           Case{2, 0xC0, "IMX403 ES2 TY Sensor C2034 Config FW Ver: 10.0.0, Cfg#: 8\n", 0x4A00, 231,
                55},
           Case{3, 0x40, "IMX403 ES2 TN Sensor C2034 Config FW Ver: 10.0.0, Cfg#: 8\n", 0x4800, 240,
                46},
           Case{1, 0xC0, "IMX403 Sensor C2034 Config FW Ver: 3.3.0, Cfg#: 8\n", 0x4400, 475, 51},
       }) {
    Imx403Image module;
    module.bytes[4] = 0x20;
    module.bytes[5] = 0x34;
    CImageSensorIMX403* sensor = Build(module, c.revision, c.variant);
    EXPECT_EQ(sensor->ChipRevisionWordGet(), c.variant << 8 | c.revision);
    EXPECT_EQ(sensor->ModuleInfo().chipRevision, c.variant << 8 | c.revision);
    sensor->ConfigSet(8);
    Drain();
    EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr(c.banner));
    EXPECT_EQ(BytesWrittenTo(chip_.log, c.common, c.commonPairs), c.commonPairs) << c.banner;
    EXPECT_EQ(BytesWrittenTo(chip_.log, 0x4000, 466), c.revision < 2 ? 466u : 0u);
    // Mode 8's list: its crop columns and the fillers between the output size and the closing
    // writes; 0x0380 on is ours.
    const uint32_t fillers = c.modePairs - 23;
    EXPECT_EQ(BytesWrittenTo(chip_.log, 0x0380, 0x20), fillers) << c.banner;
    EXPECT_THAT(chip_.Take(), IsSupersetOf({"W 0175 60", "W 0177 00"}));
  }
}

// Per-frame exposure, gain and frame length.

TEST_F(Imx403, ExposureLeavesTheFineIntegrationOutAndStaysInsideTheFrame) {
  struct Case {
    uint32_t mode;
    uint32_t exposure;  // pixel clocks
    const char* wire;
  };
  for (const Case& c : {
           Case{0, 1000, "W 014D 00 00 02"},               // shorter than the fine integration
           Case{0, 6496 + 2532 * 101, "W 014D 00 00 64"},  // 101 lines, even
           Case{0, 0xFFFFFFFF, "W 014D 00 0C DE"},         // 6716 / 2 - 64
           Case{4, 6456 + 2476 * 103, "W 014D 00 00 64"},  // binned both ways: groups of four
           Case{3, 5936 * 41, "W 014D 00 00 28"},          // mode 3 has no fine integration
       }) {
    CImageSensorIMX403* sensor = Configured(c.mode);
    EXPECT_EQ(sensor->ExposureUpdate(c.exposure), 0);
    Drain();
    EXPECT_THAT(chip_.Take(), ElementsAre(c.wire)) << c.mode << " " << c.exposure;
  }
  // A frame shorter than the margin keeps the shortest exposure.
  CImageSensorIMX403* sensor = Configured(0);
  sensor->ExposureWithTotalVUpdate(10, 6496 + 2532 * 500);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 014D 00 00 02", "W 0155 00 00 0A"));
}

TEST_F(Imx403, FrameRateIsClampedToTheModesRates) {
  CImageSensorIMX403* sensor = Configured(3);
  EXPECT_EQ(sensor->FrameRateSet(0), 512);
  // 1.02 GHz x 256 / (5936 x 512) = 85916 lines.
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0155 01", "W 0156 4F 9C"));
  EXPECT_EQ(sensor->TotalVSizeGet(), 85916u);
  sensor = Configured(4);
  EXPECT_EQ(sensor->FrameRateSet(65535), 61437);
  EXPECT_EQ(sensor->GetMinVSizeForBracketing(), 1716u);
  sensor = Configured(0);
  EXPECT_EQ(sensor->GetMinVSizeForBracketing(), 8056u);  // 50 fps
}

TEST_F(Imx403, AnalogGainCodesAndTheSifrModesSecondRegister) {
  CImageSensorIMX403* sensor = Configured(1);  // SIFR
  EXPECT_EQ(sensor->AnalogGainUpdate(Gain(512)), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0149 80", "W 0191 80"));
  EXPECT_EQ(sensor->AnalogGainUpdate(Gain(512)), 0);  // the same code is not written again
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());
  sensor->StreamingStop();
  chip_.Take();
  EXPECT_EQ(sensor->AnalogGainUpdate(Gain(512)), 0);  // stopping forgot it
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0149 80", "W 0191 80"));
}

// The link.

TEST_F(Imx403, LinkFrequencySelectionsOverridesAndArrays) {
  CImageSensorIMX403* sensor = Configured(0);
  EXPECT_EQ(sensor->MipiFreqConfigSet(0), 0);  // already in force
  EXPECT_THAT(vrm::CNativeRig::LogTake(), Not(HasSubstr("Override")));
  EXPECT_EQ(sensor->MipiFreqConfigSet(6), 1);  // past the first array, not above 4096
  EXPECT_EQ(sensor->MipiFreqConfigSet(4096), 1);
  EXPECT_EQ(sensor->MipiFreqConfigSet(5000), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("MipiFreqConfigSet: DEBUG Override: frequency (Hz): 1000000000\n"));
  EXPECT_EQ(sensor->LinkOverrideCodeGet(), 5000u);
  EXPECT_THAT(chip_.Take(), IsEmpty());  // not streaming: kept for the next start-up
  EXPECT_EQ(sensor->MipiFreqConfigSet(0xFFFF), 0);
  EXPECT_EQ(sensor->LinkOverrideEnableGet(), 0);
  EXPECT_EQ(sensor->LinkOverrideCodeGet(), 0u);
  EXPECT_EQ(sensor->LinkControlGet(), 1);
  EXPECT_EQ(sensor->LpdpFreqGet(5), 39240ull * 200000);
  EXPECT_EQ(sensor->MipiFreqGet(5), 39240u * 100000);
  EXPECT_EQ(sensor->LpdpFreqGet(6), 0u);
  EXPECT_EQ(sensor->PixFreqGet(0), 2040000000u);
  // The second array: index 6 exists there, and a changed array re-applies an index.
  EXPECT_EQ(sensor->CurrAgileFreqArraySet(2, nullptr, 0), 1);
  EXPECT_EQ(sensor->CurrAgileFreqArraySet(1, nullptr, 0), 0);
  EXPECT_EQ(sensor->LinkOverrideCodeGet(), 20730u);
  EXPECT_EQ(sensor->MipiFreqCountGet(), 7u);
  EXPECT_EQ(sensor->MipiFreqConfigSet(6), 0);
  EXPECT_EQ(sensor->LinkOverrideCodeGet(), 19910u);
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(sensor->MipiFreqConfigSet(6), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("frequency (Hz): 3982000000\n"));
  // While streaming the link registers are sent at once, untimed.
  sensor->StreamingStart();
  chip_.Take();
  EXPECT_EQ(sensor->MipiFreqConfigSet(3), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0528 4F 9C", "W 0525 01 01", "W 0550 01"));
}

TEST_F(Imx403, TheSensorsOwnRateLeavesTheRateRegisterToTheLists) {
  CImageSensorIMX403* sensor = Build(standard_, 1);
  sensor->MipiFreqConfigSet(0xFFFF);
  sensor->ConfigSet(0);
  Drain();
  const std::vector<std::string> wire = chip_.Take();
  EXPECT_THAT(wire, IsSupersetOf({"W 0525 01 01", "W 0550 00"}));
  EXPECT_THAT(wire, Not(Contains("W 0528 92 AE")));
}

TEST_F(Imx403, FullLinkTrainingProgramsTheLanesAndReadsTheReceiversLaneStatus) {
  CImageSensorIMX403* sensor = Configured(0);
  sensor->SensorHsOutputLevelSet(300);
  chip_.registers[0x05E8] = 1;  // the bridge is idle after a good transaction
  chip_.registers[0x05E4] = 1;
  chip_.registers[0x05F0] = 0x07;
  const uint8_t good[4] = {0x4D, 0, 0, 0};
  std::memcpy(&chip_.registers[0x05C4], good, sizeof good);
  EXPECT_EQ(sensor->FullLinkTraining(), 0);
  std::vector<std::string> wire = chip_.Take();
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("LPDP full link training passed!: 0x0000  0x4D\n"));
  // Two lanes: 0x80 + 2 + 1.
  const int lane = IndexOf(wire, "W 0511 83");
  ASSERT_GE(lane, 0);
  EXPECT_THAT(std::vector<std::string>(wire.begin() + lane + 1, wire.begin() + lane + 10),
              ElementsAre("W 0518 08", "W 0519 08", "W 051A 02", "W 051B 02", "W 051D 00",
                          "W 052C 21", "W 0524 01", "W 0500 01", "W 0510 01"));
  // DPCD 0x00202, six bytes, through the bridge.
  EXPECT_THAT(wire, IsSupersetOf({"W 05E0 00", "W 05E1 02", "W 05E2 02", "W 05E3 85",
                                  "R 05F0 07 00 00 00 00 00", "R 05C4 4D 00 00 00"}));
  // Lanes that never lock, or a bad result register, are failures; the log says which.
  chip_.registers[0x05F0] = 0x01;
  EXPECT_EQ(sensor->FullLinkTraining(), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("ERR: Sensor LPDP full link training had failed: 0x01, 0x05C4 = {4d 00 "
                        "00 00}\n"));
  chip_.registers[0x05F0] = 0x07;
  chip_.registers[0x05C6] = 0x12;
  EXPECT_EQ(sensor->FullLinkTraining(), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("LPDP full link training error: 0x1200  0x4D\n"));
}

TEST_F(Imx403, TheOutputLevelTakesTheStepsOrTheBoardsDefault) {
  CImageSensorIMX403* sensor = Configured(0);
  EXPECT_EQ(sensor->SensorHsOutputLevelSet(260), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("Sensor ERROR: LPDP Illegal Set Output Level: 260 mV\n"));
  EXPECT_EQ(sensor->SensorHsOutputLevelSet(425), 0);
  EXPECT_EQ(sensor->HsOutputLevelGet(), 425);
  // The bench has no board record of the channel: the level stands.
  EXPECT_EQ(sensor->SensorHsOutputLevelSet(0xFFFF), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("LPDP output level == 0xFFFF: using default: 425 mV.\n"));
  EXPECT_THAT(chip_.Take(), IsEmpty());  // kept for the next start-up or training
  sensor->SetHSOutputReg(450);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0518 0E", "W 0519 0E", "W 051A 02", "W 051B 02"));
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("HsOutputVoltage (indv) IMX403: 450 mV: reg: 0x0e0e\n"));
}

// Readout window and quiet time.

TEST_F(Imx403, AReadoutWindowIsWrittenOnceAndOnlyInUnbinnedModes) {
  CImageSensorIMX403* sensor = Configured(4);
  sensor->ReadOutSizeSet(true, 0, 0, 100, 2000, 1904, false);
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());
  sensor = Configured(0);
  sensor->UpdateQuietTime();
  Drain();
  chip_.Take();
  EXPECT_FALSE(sensor->QuietTimeDirty());
  sensor->ReadOutSizeSet(true, 0, 0, 100, 2000, 1904, false);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0164 00 60", "W 0166 07 D7", "W 017A 07 70"));
  EXPECT_EQ(sensor->WindowReadoutHeightGet(), 1912u);
  EXPECT_TRUE(sensor->QuietTimeDirty());
  sensor->UpdateQuietTime();
  Drain();
  const std::vector<std::string> wire = chip_.Take();
  EXPECT_EQ(wire.size(), 8u);
  EXPECT_EQ(wire.front(), "W 03B1 00 00 08");
  sensor->ReadOutSizeSet(true, 0, 0, 100, 2000, 1904, false);
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());
  EXPECT_FALSE(sensor->QuietTimeDirty());
}

TEST_F(Imx403, AWindowWhoseBatchWasRefusedIsWrittenAgain) {
  CImageSensorIMX403* sensor = Configured(0);
  smb_->RegisterVBlankMargin(NoTimeLeft, nullptr);
  sensor->ReadOutSizeSet(true, 0, 0, 100, 2000, 1904, false);
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());  // it missed the frame
  smb_->RegisterVBlankMargin(nullptr, nullptr);
  sensor->ReadOutSizeSet(true, 0, 0, 100, 2000, 1904, false);
  Drain();
  EXPECT_THAT(chip_.Take(), IsSupersetOf({"W 0164 00 60", "W 0166 07 D7", "W 017A 07 70"}));
}

TEST_F(Imx403, QuietTimeFromTheWindowTheBinningAndTheSifrOffset) {
  struct Case {
    uint32_t mode;
    uint32_t rows;
    std::vector<uint32_t> quiet;
  };
  const uint32_t b = 3328;  // the SIFR base offset the sensor reports
  for (const Case& c : {
           Case{0, 3176, {8, 164, 4, 3384, 8, 8, 4, 4}},
           Case{0, 2000, {8, 164, 596, 2796, 8, 8, 4, 4}},
           Case{0, 3190, {8, 164, 4, 3400, 8, 8, 4, 4}},  // taller than the readout: no difference
           Case{4, 2000, {8, 184, 108, 1304, 8, 8, 4, 4}},
           Case{1, 3176, {8, 164, 4, 3384, b + 8, b + 164, b + 4, b + 3384}},
       }) {
    chip_.registers[0x018E] = 0x0D;
    CImageSensorIMX403* sensor = Configured(c.mode);
    EXPECT_EQ(sensor->ComputeQuietTime(c.rows, false), 0u);
    const uint32_t* quiet = sensor->QuietTimeGet();
    EXPECT_THAT(std::vector<uint32_t>(quiet, quiet + 8), ElementsAreArray(c.quiet))
        << c.mode << " " << c.rows;
  }
  // The registers in their order, each three bytes.
  CImageSensorIMX403* sensor = Configured(0);
  sensor->ReadOutSizeSet(true, 0, 0, 0, 1999, 2000, false);
  sensor->UpdateQuietTime();
  Drain();
  const std::vector<std::string> wire = chip_.Take();
  EXPECT_THAT(
      std::vector<std::string>(wire.end() - 8, wire.end()),
      ElementsAre("W 03B1 00 00 08", "W 03B5 00 00 A4", "W 03C1 00 02 50", "W 03C5 00 0A F0",
                  "W 03B9 00 00 08", "W 03BD 00 00 08", "W 03C9 00 00 04", "W 03CD 00 00 04"));
}

// Thumbnails, flash, temperature.

TEST_F(Imx403, ThumbnailsAreTheModeOverTheFactorsAndNothingForAZeroFactor) {
  CImageSensorIMX403* sensor = Configured(0);
  const sSensorStreamInfo* info = sensor->StreamInfoGet(0);
  EXPECT_EQ(info[1].width, 264u);  // 4224 / 8 / 2
  EXPECT_EQ(info[1].height, 198u);
  EXPECT_EQ(info[1].bytes, 2ull * 528 * 396);
  EXPECT_EQ(info[1].dataType, 11u);
  EXPECT_EQ(info[2].dataType, 15u);
  sensor->ThumbnailSet(0, 0);
  EXPECT_EQ(info[1].width, 0u);
  EXPECT_EQ(info[2].bytes, 0u);
  uint32_t h = 1;
  uint32_t v = 1;
  uint64_t width = 1;
  uint64_t height = 1;
  sensor->ThumbnailGet(0, &h, &v, &width, &height);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(width, 0u);
  EXPECT_EQ(height, 0u);
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());  // the thumbnail stream is off
  sensor->ThumbnailEnable(kSensorDataThumbnail, true);
  sensor->ThumbnailSet(4, 2);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 01D0 01", "W 01D1 04 02", "W 01DD 04 02"));
  sensor->ThumbnailGet(4, &h, &v, &width, &height);
  EXPECT_EQ(width, 528u);  // 2112 / 4
  EXPECT_EQ(height, 594u);
}

TEST_F(Imx403, TheFlashPulseInLinesOfTheMode) {
  CImageSensorIMX403* sensor = Configured(0);
  const float line = sensor->LineTimeGet();
  sensor->FlashOutPulseConfig(line * 100.5f, line * 10.5f);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0347 00", "W 0359 00 00 0A", "W 5211 01", "W 0348 01",
                                        "W 012F 01", "W 0365 00 00 64"));
  sensor->DbgLevelSet(10);
  sensor->FlashOutPulseConfig(line * 7000.5f, 0);
  Drain();
  EXPECT_THAT(chip_.Take(), Contains("W 0359 00 00 02"));
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Sensor: Delay time too long 7000 > 6716"));
}

TEST_F(Imx403, TemperatureIsReadWithTheSensorAwake) {
  CImageSensorIMX403* sensor = Configured(0);
  chip_.registers[0x012A] = 0x04;  // 1024 x 105 / 2047 - 10
  chip_.registers[0x012B] = 0x00;
  EXPECT_NEAR(sensor->SensorTemperatureReadGet(), 42.526, 0.001);
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 0510 01", "W 0129 01", "R 012A 04 00", "W 0510 00", "W 0129 01"));
  sensor->StreamingStart();
  chip_.Take();
  chip_.registers[0x012A] = 0x00;
  EXPECT_NEAR(sensor->SensorTemperatureReadGet(), -10.0, 0.001);
  EXPECT_THAT(chip_.Take(), ElementsAre("R 012A 00 00", "W 0129 01"));
  // A reading that does not come keeps the last temperature.
  chip_.present = false;
  EXPECT_NEAR(sensor->SensorTemperatureReadGet(), -10.0, 0.001);
  chip_.present = true;
  chip_.Take();
  EXPECT_THAT(sensor->StreamingStop(), 0);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0100 00", "W 0510 00", "W 0500 00"));
}

// The module.

TEST_F(Imx403, TheOlderLayoutsModuleRecord) {
  Imx403Image module;
  module.bytes[3] = 0x2B;   // integrator 5
  module.bytes[6] = 0x11;   // IR filter
  module.bytes[9] = 0x60;   // actuator 3
  module.bytes[10] = 0xA0;  // lens 5
  module.bytes[11] = 0x42;
  module.bytes[80] = 0x03;  // colour at 81, focus limits at 89
  for (uint32_t i = 0; i < 8; ++i) {
    module.bytes[81 + i] = static_cast<uint8_t>(0x10 + i);
  }
  module.bytes[89] = 0x01;
  module.bytes[90] = 0x23;
  module.bytes[6114] = 3 << 3;
  CImageSensorIMX403* sensor = Build(module, 2);
  const sCImageSensorModuleInfo& info = sensor->ModuleInfo();
  EXPECT_EQ(info.integrator, 5);
  EXPECT_EQ(info.actuatorId, 3);
  EXPECT_EQ(info.lensId, 5);
  EXPECT_EQ(info.irFilterId, 0x11);
  EXPECT_EQ(info.focusId, 0x5843);
  EXPECT_EQ(info.ledPresent, 1);
  EXPECT_EQ(info.ledId, 1);
  EXPECT_EQ(info.moduleBuild, 0x42);
  EXPECT_EQ(info.rawSerial[0], 0x2B);
  EXPECT_EQ(info.absColour[0], (0x0011 & 0xFFF) << 3);
  EXPECT_EQ(info.absColour[3], (0x0617 & 0xFFF) << 3);
  EXPECT_EQ(info.afLimitInfinity, 0x0123);
  EXPECT_EQ(info.afLimitMacro, 2047);  // 0 reads as the full range
  EXPECT_EQ(info.moduleRevision, 1);
  EXPECT_EQ(info.colourFilterProcess, 5u);
  EXPECT_FALSE(sensor->IsNewLayout());
  sCImageSensorInfo record{};
  EXPECT_EQ(sensor->InfoGet(&record), 0);
  EXPECT_EQ(record.deviceAddress, 16u);
  EXPECT_EQ(record.testPatternCount, 9u);
  EXPECT_EQ(record.firstPixel, 1u);  // upright: the board's wiring names no other mounting
  EXPECT_EQ(record.maxAnalogGain, 2048);
  EXPECT_EQ(record.timeUs, 1000000u);
  EXPECT_EQ(record.module.integrator, 5);
  EXPECT_EQ(record.driverWords[0] | uint32_t{record.driverWords[1]} << 16, 0x01660178u);
  uint8_t columns = 0;
  uint8_t rows = 0;
  uint16_t bytes = 0;
  sensor->PerModuleLSCInfoGet(&columns, &rows, &bytes);
  EXPECT_EQ(columns * rows * 4, bytes);
  EXPECT_EQ(bytes, 660);
  module.bytes[0] = 0xFE;
  module.bytes[1] = 0x00;
  sensor = Build(module, 2);
  EXPECT_TRUE(sensor->IsNewLayout());
  sensor->PerModuleLSCInfoGet(&columns, &rows, &bytes);
  EXPECT_EQ(bytes, 884);
  float xs[17] = {};
  float ys[13] = {};
  uint8_t valid = 9;
  sensor->PerModuleLSCGet(&valid, nullptr, xs, ys);
  EXPECT_EQ(valid, 0);  // the gains come from a calibration parser
  EXPECT_FLOAT_EQ(xs[1], 0.03f);
  EXPECT_FLOAT_EQ(ys[12], 0.99f);
}

TEST_F(Imx403, ANewLayoutModulesShadingComesThroughItsWholeImageParser) {
  Imx403Image module;
  uint8_t* m = module.bytes;
  m[0] = 0xFE;
  m[1] = 0x00;
  m[12] = 0x00;  // the shading block at 0x200
  m[13] = 0x02;
  const uint32_t block = 0x200;
  m[block] = 0x01;  // carries a checksum
  for (uint32_t i = 2; i < 664; ++i) {
    m[block + i] = static_cast<uint8_t>(i * 5);
  }
  // The CRC-8 of the calibration data (generator 0xD5, no reflection) over bytes 2 to 663.
  uint8_t crc = 0;
  for (uint32_t i = 2; i < 664; ++i) {
    crc ^= m[block + i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0xD5 : crc << 1);
    }
  }
  m[block + 1] = crc;
  CImageSensorIMX403* sensor = Build(module, 2);
  uint8_t valid = 9;
  uint8_t gains[884] = {};
  sensor->PerModuleLSCGet(&valid, gains, nullptr, nullptr);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(std::memcmp(gains, m + block + 4, 660), 0);
  m[block + 100] ^= 1;
  sensor = Build(module, 2);
  sensor->PerModuleLSCGet(&valid, gains, nullptr, nullptr);
  EXPECT_EQ(valid, 0);
}

TEST_F(Imx403, TheDefectTableMapsMode0DefectsIntoTheMode) {
  Imx403Image module;
  module.bytes[1280 + 0x0B01] = 2;  // two 27-bit single defects
  uint32_t bit = (1280 + 0x0B0B) * 8;
  module.Bits(bit, (100 + 8) << 12 | (2100 + 28), 27);
  module.Bits(bit, (5 + 8) << 12 | (10 + 28), 27);
  CImageSensorIMX403* sensor = Build(module, 2);
  sCImageSensorStaticDefecTableInfo info{};
  uint32_t count = 0;
  sCIspStaticDPCData dpc[4] = {};
  sensor->StaticDefectTableGet(0, &info, &count, nullptr);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(info.bytes, 12u);
  const auto* words = reinterpret_cast<const uint32_t*>(info.table);
  EXPECT_THAT(std::vector<uint32_t>(words, words + 3),
              ElementsAre(10u << 13 | 5, 0xFFFFFFu, 52u << 13 | 100));
  // Mode 2 reads from row 400: the first defect is outside it.
  sensor->StaticDefectTableGet(2, &info, &count, dpc);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(dpc[0].row, 1700);
  EXPECT_EQ(dpc[0].column, 100);
  // No defects, no entries.
  sensor = Build(standard_, 2);
  sensor->StaticDefectTableGet(0, &info, &count, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(info.count, 0u);
}

TEST_F(Imx403, PhaseDetectionGeometryOfTheMode) {
  CImageSensorIMX403* sensor = Configured(0);
  PDAF::Sensor out{};
  sensor->PDAFInfoGet(8, &out);
  EXPECT_NE(out.descr, nullptr);
  EXPECT_EQ(out.window.x, 96);
  EXPECT_EQ(out.window.y, 80);
  EXPECT_EQ(out.window.width, 4032);
  EXPECT_EQ(out.window.height, 3024);
  sensor->PDAFInfoGet(1, &out);  // two readouts stacked: the height of one
  EXPECT_EQ(out.window.y, 4);
  EXPECT_EQ(out.window.height, 3168);
  sensor->PDAFInfoGet(4, &out);
  EXPECT_EQ(out.binX, 2);
  EXPECT_EQ(out.window.width, 4224);
  sensor->PDAFInfoGet(9, &out);
  EXPECT_EQ(out.descr, nullptr);
  uint16_t x = 1;
  uint16_t y = 1;
  sensor->SensorDigitalCropGet(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(sensor->FrameSizeQuery(1001, true), 1004u);
  EXPECT_EQ(sensor->FrameSizeQuery(0xFFFFF, false), 0x7FFFCu);
  EXPECT_EQ(sensor->SifrReadoutOffsetQuery(17), 32u);
  EXPECT_EQ(sensor->IsSifrOnGet(7), 1);
  EXPECT_EQ(sensor->IsSifrOnGet(8), 0);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

TEST_F(Imx403, TheModuleMemoryChoosesItsCalibrationParsers) {
  struct {
    uint8_t first, second, fourth;
    bool wholeImage, sectioned;
  } const cases[] = {
      {0x14, 0x00, 'P', true, false},  // the older family's fixed layout
      {0xF3, 0x00, 'P', true, false},
      {0xF3, 0x00, 'Q', true, true},  // another build: the sixth layout's, and a sectioned try
      {0x01, 0x02, 0x00, true, true},
      {0x01, 0x03, 0x00, true, false},  // a newer header than the older layouts have
  };
  for (const auto& c : cases) {
    Imx403Image module;
    module.bytes[0] = c.first;
    module.bytes[2] = c.second;
    module.bytes[4] = c.fourth;
    CImageSensorIMX403* sensor = Build(module, 2);
    EXPECT_EQ(sensor->WholeImageParserGet() != nullptr, c.wholeImage) << std::hex << +c.first;
    EXPECT_EQ(sensor->DualCameraParserGet() != nullptr, c.sectioned) << std::hex << +c.first;
    // The pixel-defect coefficients are the sectioned parser's alone.
    sCIspCmdChSensorFPDCGet fpdc{};
    EXPECT_EQ(sensor->FPDCGet(&fpdc), c.sectioned ? 0 : 1) << std::hex << +c.first;
  }
  Imx403Image fixed;
  fixed.bytes[0] = 0x14;
  fixed.bytes[4] = 'P';
  CImageSensorIMX403* sensor = Build(fixed, 2);
  EXPECT_EQ(sensor->WholeImageParserGet()->Name(), std::string("SensorNVM"));
}

}  // namespace
}  // namespace irisk
