// The IMX343 driver against the SMBus controller on the simulator's model of its master block, with
// a recording register chip at the sensor's address: probe, programming per mode, per-frame
// updates, controls, and the serial link's training and rates. The driver is judged by the
// transactions that reach the chip.

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorIMX343.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX343.h"
#include "irisk/drivers/sensors/tests/imx343_fixture.h"
#include "vrm/core/CRoot.h"
#include "vrm/port/kernel.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::IsSupersetOf;
using testing::Not;

// Serves as a vertical-blank margin callback that reports no time left for any update type. Tests
// register it around a single update and then pass nullptr, so that one batch is turned away with
// kNoTime and the next goes through.
uint32_t NoTimeLeft(void*, eDeviceI2CUpdateType) { return 0; }

// Finds the first transaction that equals the given text in full and gives -1 when there is none.
// Because -1 compares below any real position, an order check such as patch > modeList proves
// nothing until modeList is known to be non-negative.
int IndexOf(const std::vector<std::string>& lines, const std::string& line) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == line) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Probe.

TEST_F(Imx343, TheProbeTakesTheIdentityAndAnAnsweringCalibrationMemory) {
  // Rows two to four each spoil one thing: the calibration memory's valid flag, the low identity
  // byte, the high identity byte. A failure therefore points at the check that went wrong.
  struct Case {
    uint8_t high;
    uint8_t low;
    uint8_t valid;  // register 0x3201
    bool found;
  };
  for (const Case& c : {Case{0x03, 0x43, 0x01, true}, Case{0x03, 0x43, 0x00, false},
                        Case{0x03, 0x53, 0x01, false}, Case{0x02, 0x48, 0x01, false}}) {
    chip_.registers[0x0000] = c.high;
    chip_.registers[0x0001] = c.low;
    chip_.registers[0x3201] = c.valid;
    // The probe hands back either null or a new sensor that the caller owns, hence the delete at
    // the end of each round, which is harmless on null.
    CImageSensor* found =
        CImageSensorIMX343::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 2);
    EXPECT_EQ(found != nullptr, c.found) << int{c.low} << " " << int{c.valid};
    const std::vector<std::string> wire = chip_.Take();
    ASSERT_FALSE(wire.empty());
    if (c.high == 0x03 && c.low == 0x43) {
      EXPECT_THAT(wire, ElementsAre("R 0000 03 43", "W 3202 00", "W 3200 01",
                                    c.valid != 0 ? "R 3201 01" : "R 3201 00"));
    } else {
      EXPECT_EQ(wire.size(), 1u);  // the memory is not asked after a wrong identity
    }
    if (found != nullptr) {
      EXPECT_EQ(found->IDGet(), 0x343u);
      EXPECT_EQ(found->DeviceAddressGet(), 0x10);
      EXPECT_EQ(found->CameraChannelGet(), 2u);
      EXPECT_EQ(found->NVMDataSizeGet(), 4096u);
    }
    delete found;
  }
  // The log is read once after all the rows, so this shows that the message was printed but not by
  // which row.
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Sensor NVM Data not accessible\n"));
}

// After the failed probe the controller's counter must stand where it stood before. The second
// probe, on the same controller with the chip answering again, shows that the failure left nothing
// behind that blocks a later attempt.
TEST_F(Imx343, AnAbsentSensorEndsTheProbeCleanly) {
  chip_.present = false;
  const uint32_t before = smb_->CounterGet();
  EXPECT_EQ(CImageSensorIMX343::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0),
            nullptr);
  EXPECT_EQ(smb_->CounterGet(), before);
  chip_.present = true;
  CImageSensor* found =
      CImageSensorIMX343::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0);
  EXPECT_NE(found, nullptr);
  delete found;
}

TEST_F(Imx343, TheGenericTableTriesItFirstWithItsTuning) {
  // Entry 0 must pair the probe with the tuning factory of the same sensor. A mismatch would still
  // link, and the sensor would run with another one's tuning.
  EXPECT_EQ(_sensorArray[0].IsAttached, &CImageSensorIMX343::IsAttached);
  EXPECT_EQ(_sensorArray[0].Create, &CSensorTuningParamIMX343::Create);
  CSensorTuningParam* tuning = _sensorArray[0].Create("SensorTuning", vrm::CRoot::Instance());
  EXPECT_EQ(tuning->IDGet(), 0x343u);
  EXPECT_EQ(tuning->LuxCalcParams()->calibration, 674u);
  EXPECT_EQ(tuning->LuxCalcParams()->calibrationShift, 5u);
  const sBCFPurpleFringeCoeff* fringe = tuning->BCFPurpleFringeCoeffGet();
  // The samples take the centre and points two steps away along both axes, plus one point a single
  // step away that must be zero. A table shifted by a row or a column would fail here.
  EXPECT_EQ(fringe->kernel[1][2][2], 4);
  EXPECT_EQ(fringe->kernel[1][0][2], -1);
  EXPECT_EQ(fringe->kernel[1][2][4], -1);
  EXPECT_EQ(fringe->kernel[2][2][2], 16);
  EXPECT_EQ(fringe->kernel[2][4][2], -4);
  EXPECT_EQ(fringe->kernel[2][1][2], 0);
  EXPECT_EQ(fringe->kernel[0][2][2], 0);
  delete tuning;
}

// Programming a mode.

TEST_F(Imx343, ConfigSetSendsTheFamilysListsThenThePatchAndTheLinkRate) {
  // A ZQE module of build 0x2A on second silicon takes the patch; the default pixel-frequency
  // selection is the 792 MHz one.
  ModuleImage module;
  // The bytes show up again in the banner and the choice of lists: 0x20 and 0x34 print as C2034,
  // 0x19 with 0x0E selects ZQE, and 0x2A is the build. The 2 passed to Build is the silicon
  // revision, printed as ES2.
  module.bytes[0] = 0x01;
  module.bytes[1] = 0x19;
  module.bytes[2] = 0x0E;
  module.bytes[4] = 0x20;
  module.bytes[5] = 0x34;
  module.bytes[7] = 0x2A;
  CImageSensorIMX343* sensor = Build(module, 2);
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(sensor->ConfigSet(3), 0);
  // Updates may still sit in the queue when the call returns, so Drain has to come before Take or
  // the recording would miss them. Tests that take the record without draining expect the writes
  // to be on the wire already.
  Drain();
  const std::vector<std::string> wire = chip_.Take();
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("ZQE ES2 Sensor C2034 Config FW Ver: 3.2.2, Cfg#: 3\n"));
  // Reset, the access codes, the initial list that opens with them.
  EXPECT_THAT(wire, IsSupersetOf({"W 0510 00", "W 0500 00", "W 0103 01", "W 0103 00", "W 30EB 05",
                                  "W 30EB 0C", "W 300A FF", "W 300B FF"}));
  // Mode 3 of the 792 MHz table: 1488 lines of 2216 clocks, rows 320-2699, 2112 x 1188 binned.
  const int modeList = IndexOf(wire, "W 014E 02 EA");
  // This has to be an ASSERT: with -1 the lookups below would read other transactions and the
  // patch order check would pass for the wrong reason.
  ASSERT_GE(modeList, 0);
  EXPECT_EQ(wire[modeList + 1], "W 0156 05 D0");
  EXPECT_EQ(wire[modeList + 2], "W 015A 11 50 00 00 10 7F 01 40 0A 8B 01 40 0A 8B");
  EXPECT_EQ(wire[modeList + 3], "W 0178 08 40 04 A4");
  EXPECT_EQ(wire[modeList + 4], "W 0174 00 01 00 01");
  const int patch = IndexOf(wire, "W 4905 3B");
  EXPECT_GT(patch, modeList);
  // The patch's later write must come exactly 14 transactions after its first, so nothing may slip
  // in between and no entry may be lost.
  EXPECT_EQ(IndexOf(wire, "W 44CA 13"), patch + 14);
  // 79 68 is 31080, the default link rate in units of 200 kHz, the same figure that LpdpFreqGet(0)
  // is built from. It must follow the patch.
  const int rate = IndexOf(wire, "W 0528 79 68");
  EXPECT_GT(rate, patch);
  EXPECT_THAT(
      wire, IsSupersetOf({"R 018D 00 00 00", "R 0162 0A 8B", "R 0160 01 40", "W 300F 15",
                          "W 5204 00", "W 017A 04 A4", "W 01D1 10 0C", "W 01DD 10 0C", "W 01D0 00",
                          "W 01DC 00", "W 0108 00", "W 0151 00 00 00", "W 4126 0F"}));
  // One line of 2216 clocks at 792 MHz is 24.6 clocks of the 8.8 MHz flash clock.
  EXPECT_THAT(wire, Contains("W 0347 19"));
  // Rows 320 to 2699 inclusive make 2699 - 320 + 1 = 2380. This is the height before binning, not
  // the 1188 lines that leave the sensor.
  EXPECT_EQ(sensor->ReadoutHeightGet(), 2380u);
  EXPECT_EQ(sensor->TotalVSizeGet(), 1488u);
  EXPECT_EQ(sensor->ExposureMarginGet(), 24u);
  // The mask clears the two lowest bits, so exposures in this binned mode are multiples of four
  // lines.
  EXPECT_EQ(sensor->ExposureMaskGet(), 0x3FFFCu);
}

TEST_F(Imx343, TheFamilyAndTheBuildChooseTheSetAndThePatch) {
  struct Case {
    uint8_t revision;
    uint8_t module;
    uint8_t variant;
    uint8_t configHigh;
    uint8_t build;
    const char* banner;
    bool patch;
  };
  // The build number alone does not decide the patch: for ZQE, 0x24 takes it and 0x29 does not,
  // and 0x2A loses it when the configuration byte is 0x30. ZQF changes between 0x2D and 0x2E, and
  // the first-silicon rows go without it even at build 0x40.
  for (const Case& c : {
           Case{2, 0x19, 0x0E, 0x20, 0x29, "ZQE ES2 Sensor C2000 Config FW Ver: 2.7.2", false},
           Case{2, 0x19, 0x0E, 0x20, 0x24, "ZQE ES2 Sensor C2000 Config FW Ver: 3.2.2", true},
           Case{2, 0x19, 0x0E, 0x30, 0x2A, "ZQE ES2 Sensor C3000 Config FW Ver: 2.7.2", false},
           Case{2, 0x0E, 0x01, 0x20, 0x2D, "ZQF ES2 Sensor C2000 Config FW Ver: 2.7.2", false},
           Case{2, 0x0E, 0x01, 0x20, 0x2E, "ZQF ES2 Sensor C2000 Config FW Ver: 3.2.2", true},
           Case{2, 0x17, 0x00, 0x20, 0x28, "ZV ES2 Sensor C2000 Config FW Ver: 3.4.2", true},
           Case{1, 0x19, 0x0E, 0x20, 0x40, "ZQ ES1 Sensor C2000 Config FW Ver: 0.9.9", false},
           Case{1, 0x05, 0x00, 0x20, 0x40, "ZV ES1 Sensor C2000 Config FW Ver: 0.9.9", false},
       }) {
    ModuleImage module;
    module.bytes[0] = 0x01;
    module.bytes[1] = c.module;
    module.bytes[2] = c.variant;
    module.bytes[4] = c.configHigh;
    module.bytes[7] = c.build;
    CImageSensorIMX343* sensor = Build(module, c.revision);
    vrm::CNativeRig::LogTake();
    sensor->InitSettingsSet(0);
    const std::vector<std::string> wire = chip_.Take();
    EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr(c.banner)) << c.banner;
    // Three opening values at 0x4905 count as a patch. The test asks whether one was sent, not
    // which.
    EXPECT_EQ(IndexOf(wire, "W 4905 3B") >= 0 || IndexOf(wire, "W 4905 3C") >= 0 ||
                  IndexOf(wire, "W 4905 3D") >= 0,
              c.patch)
        << c.banner;
    Release();
  }
}

TEST_F(Imx343, TheReadoutGeometryComesFromTheRegisterLists) {
  ModuleImage module;
  module.bytes[0] = 0x01;
  CImageSensorIMX343* sensor = Build(module, 2);
  // The table holds ten 16-bit words per mode, so mode m starts at word 10 * m: mode 1 at 10, mode
  // 3 at 30. The first two words are the binning flags, then come the x range, the y range and the
  // output size.
  const uint16_t* geometry = sensor->ReadoutGeometryGet();
  // Mode 1: x 96-4127, y 0-3023, 4032 x 3024, no binning.
  EXPECT_THAT(std::vector<uint16_t>(geometry + 10, geometry + 20),
              ElementsAre(0, 0, 96, 4127, 0, 3023, 4032, 3024, 0, 3023));
  // Mode 3 is binned.
  EXPECT_EQ(geometry[30], 1);
  EXPECT_EQ(geometry[31], 1);
}

// Per-frame updates.

TEST_F(Imx343, ExposureIsCappedAtHalfTheFrameAndNeverBelowTwoLines) {
  CImageSensorIMX343* sensor = Configured(0);  // 3198 lines of 4128 clocks, margin 14
  struct Case {
    uint32_t lines;
    const char* wire;
  };
  // In this mode exposures are rounded down to even lines: 3 gives 2 and 101 gives 100 (0x64). The
  // cap is half the frame less the margin, 3198 / 2 - 14 = 1585, rounded to 1584 (0x0630). A
  // request of one line is raised to two.
  for (const Case& c :
       {Case{1, "W 014D 00 00 02"}, Case{2, "W 014D 00 00 02"}, Case{3, "W 014D 00 00 02"},
        Case{101, "W 014D 00 00 64"}, Case{10000, "W 014D 00 06 30"}}) {
    EXPECT_EQ(sensor->ExposureUpdate(c.lines * 4128), 0);
    Drain();
    EXPECT_THAT(chip_.Take(), ElementsAre(c.wire)) << c.lines;
  }
  // The full frame length less the margin with a frame length given.
  EXPECT_EQ(sensor->ExposureWithTotalVUpdate(4000, 10000 * 4128), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 014D 00 0F 92", "W 0155 00 0F A0"));
  EXPECT_EQ(sensor->TotalVSizeGet(), 4000u);
  // A frame shorter than the margin leaves no room: the exposure is the shortest.
  EXPECT_EQ(sensor->TotalVSizeSet(10), 0);
  Drain();
  chip_.Take();
  EXPECT_EQ(sensor->ExposureUpdate(10000 * 4128), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 014D 00 00 02"));
}

TEST_F(Imx343, ABinnedModeMasksTheExposureToFourLines) {
  CImageSensorIMX343* sensor = Configured(3);
  EXPECT_EQ(sensor->ExposureUpdate(2 * 2216), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 014D 00 00 00"));
  // The line length is now 2216 clocks, so the request is 203 lines, and clearing the two low bits
  // leaves 200, or 0xC8.
  EXPECT_EQ(sensor->ExposureUpdate(203 * 2216), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 014D 00 00 C8"));
}

TEST_F(Imx343, AnalogGainWritesOnlyANewCodeAndOnlyForgetsARefusedOne) {
  CImageSensorIMX343* sensor = Configured(0);
  // 512 is a gain of 2.0 in 8.8 form, and its code is 256 - 256 / 2 = 128, or 0x80. The gain of
  // 4.0 further down gives 256 - 64 = 192, or 0xC0.
  EXPECT_EQ(sensor->AnalogGainUpdate(Gain(512)), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0149 80"));
  EXPECT_EQ(sensor->AnalogGainUpdate(Gain(512)), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());
  // A batch that misses the latch point never reached the sensor: the same gain goes again.
  smb_->RegisterVBlankMargin(NoTimeLeft, nullptr);
  EXPECT_EQ(sensor->AnalogGainUpdate(Gain(1024)), static_cast<int>(CSMBusController::kNoTime));
  smb_->RegisterVBlankMargin(nullptr, nullptr);
  // If the refused call had been remembered as sent, this repeat would look like an unchanged gain
  // and write nothing, leaving the sensor at the old one.
  EXPECT_EQ(sensor->AnalogGainUpdate(Gain(1024)), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0149 C0"));
}

TEST_F(Imx343, TheGainCodeIsTheLargestAtOrBelowTheRequest) {
  CImageSensorIMX343* sensor = Configured(0);
  struct Case {
    uint16_t requested;
    int code;
    uint16_t realised;
  };
  // 8.8 gains; 256 / (256 - code).
  for (const Case& c :
       {Case{0, 0, 256}, Case{100, 0, 256}, Case{256, 0, 256}, Case{300, 38, 300},
        Case{301, 38, 300}, Case{512, 128, 512}, Case{2048, 224, 2048}, Case{4096, 224, 2048}}) {
    // The query takes the gain by reference and replaces it with the value the code really yields,
    // so each round works on a copy of the request.
    uint16_t gain = c.requested;
    EXPECT_EQ(sensor->SensorAnalogGainQuery(gain), c.code) << c.requested;
    EXPECT_EQ(gain, c.realised) << c.requested;
  }
}

TEST_F(Imx343, DigitalGainIsTheEightEightGainOverEight) {
  CImageSensorIMX343* sensor = Configured(0);
  EXPECT_EQ(sensor->DigitalGainUpdate(Gain(512)), 0);
  EXPECT_EQ(sensor->DigitalGainUpdate(Gain(5000)), 0);
  Drain();
  // 512 / 8 is 64, or 0x40. 5000 / 8 is 625, which does not fit the one-byte register and is held
  // at 0xFF rather than cut to its low byte.
  EXPECT_THAT(chip_.Take(), ElementsAre("W 014B 40", "W 014B FF"));
}

TEST_F(Imx343, FrameRateIsClampedToTheModesRates) {
  CImageSensorIMX343* sensor = Configured(0);  // 3 to 59.988 fps
  // Rates are frames per second times 256, and the call returns the rate it settled on. Zero
  // becomes 3 x 256 = 768, so it never reaches the division for the frame length. 0xFFFF becomes
  // 0x3BFD, which is 15357 / 256 = 59.988.
  EXPECT_EQ(sensor->FrameRateSet(0), 768);
  // 792 MHz x 256 / (768 x 4128) = 63953 lines.
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0155 00", "W 0156 F9 D0"));
  // The driver keeps the computed 63953 lines, while the register received the even value 0xF9D0,
  // or 63952.
  EXPECT_EQ(sensor->TotalVSizeGet(), 63953u);
  EXPECT_EQ(sensor->FrameRateSet(0xFFFF), 0x3BFD);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0155 00", "W 0156 0C 7E"));
}

TEST_F(Imx343, AReadoutWindowAlreadyInForceIsNotWrittenAgain) {
  CImageSensorIMX343* sensor = Configured(0);
  sensor->ReadOutSizeSet(false, 0, 0, 0, 0, 0, false);
  Drain();
  // Without a custom window the whole readout is written: height 0x0BD0 = 3024 and rows 0 to
  // 0x0BCF = 3023, twice in one transaction.
  EXPECT_THAT(chip_.Take(), ElementsAre("W 017A 0B D0", "W 0160 00 00 0B CF 00 00 0B CF"));
  sensor->ReadOutSizeSet(false, 0, 0, 0, 0, 0, false);
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());
  sensor->ReadOutSizeSet(true, 0, 0, 101, 2003, 1900, false);
  Drain();
  // A custom window goes to 0x0164 and not to 0x0160. Its odd start row 101 is lowered to 100
  // (0x64), while the end 2003 (0x07D3) and the height 1900 (0x076C) stay as given.
  EXPECT_THAT(chip_.Take(), ElementsAre("W 017A 07 6C", "W 0164 00 64 07 D3"));
  // A window that missed the latch point goes again.
  smb_->RegisterVBlankMargin(NoTimeLeft, nullptr);
  sensor->ReadOutSizeSet(false, 0, 0, 0, 0, 0, false);
  smb_->RegisterVBlankMargin(nullptr, nullptr);
  sensor->ReadOutSizeSet(false, 0, 0, 0, 0, 0, false);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 017A 0B D0", "W 0160 00 00 0B CF 00 00 0B CF"));
  // A binned mode takes no custom window.
  Configured(3);
  // The call goes through the fixture's sensor_ because the local pointer came from the earlier
  // Configured call.
  sensor_->ReadOutSizeSet(true, 0, 0, 101, 2003, 1900, false);
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());
}

TEST_F(Imx343, TheShutterValueIsWholeGroupsOfFourLinesAndAtLeastFour) {
  CImageSensorIMX343* sensor = Configured(0);
  // Three lines are raised to the minimum of four, while 11 lines and 5 clocks are cut down to 8.
  // Values go in and come out in pixel clocks, hence the factor of 4128.
  EXPECT_EQ(sensor->SensorShutterValueQuery(3 * 4128), 4u * 4128);
  EXPECT_EQ(sensor->SensorShutterValueQuery(11 * 4128 + 5), 8u * 4128);
  EXPECT_EQ(sensor->MinEITGet(0), 4u * 4128);
  // 12800 is 50 x 256, so this is the frame length at 50 fps, about 3837 lines. The ull suffix is
  // needed because 792000000 x 256 does not fit in 32 bits.
  EXPECT_EQ(sensor->GetMinVSizeForBracketing(), 792000000ull * 256 / (4128 * 12800));
}

TEST_F(Imx343, MultiDeviceSyncSendsWhatIsQueuedWithItsOwnWrites) {
  CImageSensorIMX343* sensor = Configured(0);
  // This write stays queued until the sync configuration sends its batch, and it must come out
  // ahead of that batch's own writes.
  sensor->OneByteUpdateQueue(0x0110, 3, 0);
  sensor->SetSyncMode(static_cast<eImageSensorMultiSync>(1));
  EXPECT_EQ(sensor->MultiDeviceSyncConfig(), 0u);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0110 03", "W 0108 02", "W 0109 01", "W 0151 00 00 28",
                                        "W 4125 01", "W 4126 0E"));
}

// Controls.

TEST_F(Imx343, ALinkPatternAskedWhileIdleIsOnlyRecordedAndLaterDeselected) {
  CImageSensorIMX343* sensor = Configured(0);
  EXPECT_EQ(sensor->TestPatternSet(7, true), 0);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  EXPECT_EQ(sensor->TestPatternGet(), 7u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("PRBS7 Test Pattern not available unless streaming started.\n"));
  sensor->StreamingStart();
  chip_.Take();
  // Since pattern 7 was recorded while idle, turning patterns off now has to run the link
  // pattern's longer deselect sequence. The first and last writes are pinned by position, the ones
  // between by presence alone.
  EXPECT_EQ(sensor->TestPatternSet(0, false), 0);
  const std::vector<std::string> wire = chip_.Take();
  EXPECT_EQ(wire.front(), "W 0600 00 00");
  EXPECT_THAT(wire, IsSupersetOf({"W 0550 01", "W 0525 01", "W A594 00", "W A707 0F", "W A703 0F",
                                  "W A554 00"}));
  EXPECT_EQ(wire.back(), "W A554 00");
  EXPECT_EQ(sensor->TestPatternGet(), 0u);
  // Turning off a plain pattern leaves the pattern in force as it was.
  EXPECT_EQ(sensor->TestPatternSet(3, true), 0);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0602 00 00", "W 0604 03 FF", "W 0606 00 00",
                                        "W 0608 03 FF", "W 0600 00 01"));
  EXPECT_EQ(sensor->TestPatternSet(5, false), 0);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0600 00 00"));
  EXPECT_EQ(sensor->TestPatternGet(), 3u);
}

TEST_F(Imx343, TemperatureIsReadWhileStreamingOrWhenForced) {
  CImageSensorIMX343* sensor = Configured(0);
  chip_.registers[0x0129] = 127;
  EXPECT_EQ(sensor->SensorTemperatureReadGet(), 0.0f);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  sensor->TemperatureForceReadSet(true);
  // 127 is half of 254, so the result is 105 / 2 - 9 = 43.5 degrees. The read of 0x0129 is
  // followed by a write to 0x0128, and that order is checked as well.
  EXPECT_FLOAT_EQ(sensor->SensorTemperatureReadGet(), 127 * 105 / 254.0f - 9.0f);
  EXPECT_THAT(chip_.Take(), ElementsAre("R 0129 7F", "W 0128 01"));
  // A reading of 0xFF is no reading: the last temperature stands.
  chip_.registers[0x0129] = 0xFF;
  EXPECT_FLOAT_EQ(sensor->SensorTemperatureReadGet(), 127 * 105 / 254.0f - 9.0f);
}

TEST_F(Imx343, ANegativeStrobeSettingGivesNoFlashWidth) {
  CImageSensorIMX343* sensor = Configured(0);
  // The setting is a static shared by the whole program, so it is saved and put back before any
  // later call or test depends on it.
  const int32_t saved = CStrobeDriver::strobe_hi_period_frames;
  CStrobeDriver::strobe_hi_period_frames = -3;
  EXPECT_EQ(sensor->FlashOutRequest(true), 0);
  Drain();
  CStrobeDriver::strobe_hi_period_frames = saved;
  EXPECT_THAT(chip_.Take(), Contains("W 0359 00 00 00"));
  // 3198 lines x 1.2 x 2 frames.
  EXPECT_EQ(sensor->FlashOutRequest(true), 0);
  Drain();
  // 3198 x 1.2 x 2 = 7675.2, and the fraction is dropped to give 7675, or 0x1DFB.
  EXPECT_THAT(chip_.Take(), Contains("W 0359 00 1D FB"));
}

TEST_F(Imx343, ThumbnailsAreTheModeOverTheDivisorsAndNothingForAZeroDivisor) {
  CImageSensorIMX343* sensor = Configured(0);
  uint32_t h = 0;
  uint32_t v = 0;
  uint64_t width = 0;
  uint64_t height = 0;
  sensor->ThumbnailGet(0, &h, &v, &width, &height);
  EXPECT_EQ(h, 16u);
  EXPECT_EQ(v, 12u);
  EXPECT_EQ(width, 4224u / 16 / 2);
  EXPECT_EQ(height, 3024u / 12 / 2);
  // The byte count is built from 4224 / 16 = 264 and 3024 / 12 = 252, before the halving that
  // ThumbnailGet applies to its width and height.
  EXPECT_EQ(sensor->StreamInfoGet(0)[1].bytes, 264u * 2 * 252);
  sensor->ThumbnailSet(0, 12);
  sensor->ThumbnailGet(0, &h, &v, &width, &height);
  EXPECT_EQ(width, 0u);
  EXPECT_EQ(sensor->StreamInfoGet(0)[1].bytes, 0u);
}

TEST_F(Imx343, OrientationAndBinningAnswers) {
  CImageSensorIMX343* sensor = Configured(0);
  // The first pixel is the register value with its lowest bit flipped, 0 to 1 and 2 to 3. An
  // orientation outside 1 to 4 answers 4, a value no valid one gives.
  const uint32_t firstPixel[] = {1, 0, 3, 2};
  for (uint32_t o = 1; o <= 4; ++o) {
    EXPECT_EQ(sensor->OrientationRegValGet(static_cast<eImageSensorOrientation>(o)), o - 1);
    EXPECT_EQ(sensor->OrientationFirstPixGet(static_cast<eImageSensorOrientation>(o)),
              firstPixel[o - 1]);
  }
  EXPECT_EQ(sensor->OrientationFirstPixGet(static_cast<eImageSensorOrientation>(5)), 4u);
  // The outputs start at 9 so that a call which leaves them untouched fails the check instead of
  // passing on a zero.
  uint32_t support = 9;
  sensor->BinningModeSupportGet(3, &support);
  EXPECT_EQ(support, 3u);
  sensor->BinningModeSupportGet(4, &support);
  EXPECT_EQ(support, 0u);
  uint16_t x = 9;
  uint16_t y = 9;
  sensor->SensorDigitalCropGet(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  Configured(4);
  sensor_->SensorDigitalCropGet(&x, &y);
  EXPECT_EQ(y, 4);
  sCImageSensorInfo info{};
  EXPECT_EQ(sensor_->InfoGet(&info), 0);
  EXPECT_EQ(info.deviceAddress, 0x10u);
  EXPECT_EQ(info.timeUs, 256000000u / 1280);  // the longest frame of mode 4, at 5 fps
  EXPECT_EQ(info.driverWords[0], 0x0178);
}

TEST_F(Imx343, BlackLevelsAreSignedAndHeldToSixtyFour) {
  CImageSensorIMX343* sensor = Configured(0);
  const uint8_t colours[] = {0x00, 0x05, 0xFF, 0xFE, 0x01, 0x00, 0xFF, 0x00};  // 5, -2, 256, -256
  std::copy(std::begin(colours), std::end(colours), chip_.registers.begin() + 0x0404);
  chip_.registers[0x0400] = 0x00;
  chip_.registers[0x0401] = 0x20;
  const uint8_t average[] = {0x01, 0x00, 0x03};  // {sign, value}: negative
  std::copy(std::begin(average), std::end(average), chip_.registers.begin() + 0x04B5);
  const uint8_t evm[] = {0x00, 0x00, 0x07, 0x01, 0x00, 0x09, 0x00, 0x00, 0x0B, 0x01, 0x00, 0x0D};
  std::copy(std::begin(evm), std::end(evm), chip_.registers.begin() + 0x04BD);
  int ev0[5] = {};
  int levels[5] = {};
  sensor->ReadBlackLevel(ev0, levels, true, true, true);
  // The colours are stored as big-endian signed pairs and come back with the two of each pair
  // swapped: 5, -2, 256, -256 is reported as -2, 5, -64, 64 after the clamp. The last entry is
  // 0x0020 = 32 from 0x0400.
  EXPECT_THAT(ev0, ElementsAre(-2, 5, -64, 64, 32));
  // A non-zero sign byte sets the upper bits of its 16-bit value.
  EXPECT_THAT(levels, ElementsAre(static_cast<int>(0xFFFF0009u), 7, static_cast<int>(0xFFFF000Du),
                                  0xB, static_cast<int>(0xFFFF0003u)));
  const uint8_t evmColours[] = {0x00, 0x41, 0xFF, 0xC0,
                                0x00, 0x40, 0xFF, 0xBF};  // 65, -64, 64, -65
  std::copy(std::begin(evmColours), std::end(evmColours), chip_.registers.begin() + 0x040C);
  sensor->ReadEVMBlackLevel(levels, false, true);
  // Unlike the ev0 levels, values beyond the limit become 0 instead of being clamped: 65 and -65
  // vanish, while 64 and -64 still count. The array held non-zero values from the call before, so
  // the zeros were really written.
  EXPECT_THAT(levels, ElementsAre(-64, 0, 0, 64, 0));  // out of range is dropped
}

TEST_F(Imx343, TheShortExposuresClipSkipsAZeroGain) {
  CImageSensorIMX343* sensor = Configured(0);
  sensor->UpdateHdrWB(512, 512);
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());  // no second readout
  EXPECT_EQ(sensor->SifrSkipRatioSet(2), 0);
  EXPECT_EQ(sensor->SIFRRatioGet(), 0x400);
  // (1023 - 16) x 4096 / 512 + 16, rounded.
  sensor->UpdateHdrWB(0, 512);
  Drain();
  // 1007 x 8 + 16 = 8072, or 0x1F88. The zero first gain takes no part, which also keeps it out of
  // the division.
  EXPECT_THAT(chip_.Take(), ElementsAre("W 01E6 1F 88"));
}

TEST_F(Imx343, QuietTimeOfAWindowTallerThanTheReadoutStaysPositive) {
  CImageSensorIMX343* sensor = Configured(0);  // a measured readout of 3024 rows
  EXPECT_EQ(sensor->ReadoutHeightGet(), 3024u);
  // Half the difference between readout and window is taken off: (3024 - 2024) / 2 = 500. For 4000
  // rows the difference is -976 and its half -488, so the result grows to 3609. Halving it as an
  // unsigned number would give a huge time.
  EXPECT_EQ(sensor->ComputeQuietTime(2024, false), 3024u - 500 + 97);
  EXPECT_EQ(sensor->ComputeQuietTime(4000, false), 3024u + 488 + 97);
}

TEST_F(Imx343, DebugEntriesAndStandby) {
  CImageSensorIMX343* sensor = Configured(0);
  const int level = sensor->DbgLevel();
  // 190 and 191 act as commands that switch the sync mode on and off and leave the level alone.
  // The 30 further down is stored as a level, and the call returns the previous one, which also
  // shows that 103 did not change it.
  EXPECT_EQ(sensor->DbgLevelSet(190), level);
  EXPECT_EQ(static_cast<uint32_t>(sensor->SyncModeGet()), 1u);
  EXPECT_EQ(sensor->DbgLevelSet(191), level);
  EXPECT_EQ(static_cast<uint32_t>(sensor->SyncModeGet()), 0u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("DbgLevelSet: SyncMode 0\n"));
  EXPECT_EQ(sensor->DbgLevelSet(103), level);
  EXPECT_EQ(sensor->DbgLevelSet(30), level);
  EXPECT_EQ(sensor->DbgLevel(), 30);
  EXPECT_EQ(sensor->Standby(true), 1);  // not streaming
  EXPECT_THAT(chip_.Take(), IsEmpty());
  sensor->StreamingStart();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0100 01"));
  EXPECT_EQ(sensor->Standby(true), 0);
  sensor->StreamingStop();
  // The record covers both the Standby call and StreamingStop, which is why the stream-off write
  // appears twice.
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 0100 00", "W 0100 00", "W D640 01", "W 0510 00", "W 0500 00"));
}

// The serial link.

TEST_F(Imx343, FullLinkTrainingRunsTheListAndReadsTheLaneStatusThroughTheBridge) {
  CImageSensorIMX343* sensor = Configured(0);
  EXPECT_EQ(sensor->SensorHsOutputLevelSet(300), 0);
  // The first list is what the bridge returns at 0x05F0 as lane status, the second what it returns
  // at 0x05C4.
  BridgeAnswers({0x77, 0x77, 0x01, 0x80, 0x00, 0x00}, {0x4D, 0x00, 0x00, 0x00});
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(sensor->FullLinkTraining(), 0);
  // An AUX read polls 0x05E8 until ready, writes the address in three bytes and then the length:
  // 0x85 is 0x80 plus 6 - 1 for six bytes from 0x00202. It polls again before fetching the data.
  EXPECT_THAT(
      chip_.Take(),
      ElementsAre("W 0511 83", "W D640 00", "W 0518 08", "W 0519 08", "W 051A 08", "W 051B 08",
                  "W 051D 00", "W 052C 11", "W 0524 01", "W 0500 01", "W 0510 01", "R 05E8 01",
                  "W 05E0 00", "W 05E1 02", "W 05E2 02", "W 05E3 85", "R 05E8 01",
                  "R 05E4 01 00 00", "R 05F0 77 77 01 80 00 00", "R 05C4 4D 00 00 00"));
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("LPDP full link training passed!: 0x0000  0x4D\n"));
}

TEST_F(Imx343, ATrainingThatNeverLocksOrEndsBadlyIsAFailure) {
  CImageSensorIMX343* sensor = Configured(0);
  // A status of 0x33 never counts as locked, so the polling runs to its limit and fails there. The
  // 0x07 used later passes this stage, and the failure then comes from the last two bytes at
  // 0x05C4, printed as 0x0102.
  BridgeAnswers({0x33, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x4D, 0x00, 0x00, 0x00});
  EXPECT_EQ(sensor->FullLinkTraining(), 1);
  int statusReads = 0;
  for (const std::string& line : chip_.Take()) {
    statusReads += line.rfind("R 05F0", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(statusReads, 1002);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("LPDP full link training had failed: 0x33\n"));
  BridgeAnswers({0x07, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x4D, 0x00, 0x01, 0x02});
  EXPECT_EQ(sensor->FullLinkTraining(), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("LPDP full link training error: 0x0102  0x4D\n"));
}

TEST_F(Imx343, AnAuxReadOfSixteenBytesSendsItsCommandButReadsNothingBack) {
  CImageSensorIMX343* sensor = Configured(0);
  BridgeAnswers({0x77}, {0x4D, 0, 0, 0});
  uint8_t out[16] = {};
  EXPECT_EQ(sensor->LPDPAuxRead(0x00100, 16, out), 0);
  // The length byte 0x8F is 0x80 plus 16 - 1. The status is polled and 0 is returned, but no data
  // read follows on the wire.
  EXPECT_THAT(chip_.Take(), ElementsAre("R 05E8 01", "W 05E0 00", "W 05E1 01", "W 05E2 00",
                                        "W 05E3 8F", "R 05E8 01", "R 05E4 01 00 00"));
  // With the ready register at zero the read gives up and returns -1.
  chip_.registers[0x05E8] = 0;
  EXPECT_EQ(sensor->LPDPAuxRead(0x00202, 1, out), -1);
  EXPECT_EQ(sensor->isLPDPAuxReady(), 0);
}

TEST_F(Imx343, TheOutputLevelTakesTheStepsOrTheBoardsDefault) {
  CImageSensorIMX343* sensor = Configured(0);
  sVirtualChannel channels[1] = {};
  channels[0].connectivity.hsOutputLevel = 350;
  // The static list points at an array on this test's stack, so it has to be cleared before the
  // test ends or it would dangle.
  CSystemConfigurator::vcList = channels;
  CSystemConfigurator::totVCs = 1;
  sensor->CameraChannelSet(0);
  EXPECT_EQ(sensor->SensorHsOutputLevelSet(260), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("ERROR: LPDP Illegal Set Output Level: 260 mV"));
  EXPECT_EQ(sensor->SensorHsOutputLevelSet(450), 0);
  EXPECT_EQ(sensor->HsOutputLevelGet(), 450);
  // 0xFFFF asks for the board's default, taken from the virtual channel chosen by
  // CameraChannelSet(0), here 350 mV.
  EXPECT_EQ(sensor->SensorHsOutputLevelSet(0xFFFF), 0);
  EXPECT_EQ(sensor->HsOutputLevelGet(), 350);
  CSystemConfigurator::vcList = nullptr;
  CSystemConfigurator::totVCs = 0;
  EXPECT_THAT(chip_.Take(), IsEmpty());
}

TEST_F(Imx343, LinkRatesAndOverrides) {
  ModuleImage module;
  module.bytes[0] = 0x01;
  CImageSensorIMX343* sensor = Build(module, 2);
  sensor->ConfigSet(0);
  Drain();
  chip_.Take();
  // While idle a rate is only chosen; an override only printed.
  EXPECT_EQ(sensor->MipiFreqConfigSet(2), 0);
  EXPECT_EQ(sensor->MipiFreqConfigSet(31000), 0);
  EXPECT_EQ(sensor->MipiFreqConfigSet(4096), 1);
  EXPECT_EQ(sensor->MipiFreqConfigSet(4), 1);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  EXPECT_EQ(sensor->LpdpFreqGet(2), 30020ull * 200000);
  // The MIPI figure is half the LPDP one. 3002000000 still fits in 32 unsigned bits, whereas
  // 6004000000 needs the 64-bit type.
  EXPECT_EQ(sensor->MipiFreqGet(2), 30020u * 100000);
  EXPECT_EQ(sensor->LpdpFreqGet(9), 0u);
  EXPECT_EQ(sensor->PixFreqGet(1), 1603200000u);
  EXPECT_EQ(sensor->PixFreqGet(0), 1584000000u);
  sensor->StreamingStart();
  chip_.Take();
  EXPECT_EQ(sensor->MipiFreqConfigSet(1), 0);
  Drain();
  // 77 24 is 30500 in units of 200 kHz. While streaming the rate is written at once, followed by a
  // write to 0x0525.
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0528 77 24", "W 0525 01"));
  struct Case {
    uint32_t value;  // 200 kHz units against 30500
    bool applied;
  };
  // The values lie 4 % and 6 % to either side of 30500, so the permitted deviation falls somewhere
  // between the two on both sides.
  for (const Case& c :
       {Case{31720, true}, Case{29280, true}, Case{32330, false}, Case{28670, false}}) {
    // Choosing rate 0 and then rate 1 returns to 30500 and drops the override left by the previous
    // row, so the rows do not affect each other.
    sensor->MipiFreqConfigSet(0);
    sensor->MipiFreqConfigSet(1);
    Drain();
    chip_.Take();
    EXPECT_EQ(sensor->MipiFreqConfigSet(c.value), c.applied ? 0 : 1) << c.value;
    Drain();
    const std::vector<std::string> wire = chip_.Take();
    EXPECT_EQ(wire.size(), c.applied ? 2u : 0u) << c.value;
    EXPECT_EQ(sensor->LinkRateOverrideGet(), c.applied ? c.value : 0u);
  }
  EXPECT_EQ(sensor->LpdpFreqGet(0), 31080ull * 200000);  // no override after the refusal
}

TEST_F(Imx343, ABlankModuleMemoryHasNoLinkRateToChoose) {
  // The other tests set byte 0 to 0x01. Left at zero, the module memory counts as blank, so even
  // the otherwise valid index 1 is refused and the index stays 0.
  ModuleImage module;
  CImageSensorIMX343* sensor = Build(module, 2);
  EXPECT_EQ(sensor->MipiFreqConfigSet(1), 1);
  EXPECT_EQ(sensor->MipiFreqIndexGet(), 0u);
}

}  // namespace
}  // namespace irisk
