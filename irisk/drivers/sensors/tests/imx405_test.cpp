// The IMX405 driver against the SMBus controller on the simulator's model of its master block, with
// a register chip of the tests' own at the sensor's address that serves the calibration memory's
// pages as the sensor does. The driver is judged by the transactions that reach the chip, and its
// module decoding by fixtures laid out as the module's memory is.

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "irisk/abi/sensor_imx405.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorIMX248.h"
#include "irisk/drivers/sensors/CImageSensorIMX405.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX405.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"
#include "irisk/drivers/sensors/tests/paged_nvm_chip.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// Drives the IMX405 image-sensor driver through a simulated SMBus controller and judges it by what
// arrives at a register chip attached to that bus. The fixture primes the chip's registers and has
// the driver's own probe create the sensor. Tests then call the driver, wait for the queued
// batches to finish, and compare the chip's transaction record, its register contents or the
// captured log with literal values. The chip's record and the log are emptied whenever they are
// taken, so a test discards set-up traffic before the step it wants to judge. A separate test at
// the end checks where the sensor stands in the probe table.
constexpr uint8_t kAddress = 0x10;
constexpr uint32_t kNvm = 6144;

class Imx405 : public SmbOnTheModel {
 protected:
  // The registers are filled before any probe runs: 0x04 and 0x05 are the identity that the probe
  // accepts, and a memory status of 1 lets its memory check pass. A test that wants another sensor
  // changes them before it calls Attach().
  explicit Imx405(vrm::sRigOptions options = {}) : SmbOnTheModel(std::move(options)) {
    master_.Attach(kAddress, paged_);
    chip_.registers[0x0000] = 0x04;
    chip_.registers[0x0001] = 0x05;
    chip_.registers[imx405::kNvmStatus] = 1;
    chip_.registers[imx405::kChipVersion] = 2;  // ES2
  }
  // The sensor is deleted in the destructor body, while the chip and the bus controller it was
  // built on still exist; both are destroyed after this body has run.
  ~Imx405() override { delete sensor_; }

  // Obtains the sensor through the probe, as a caller of the driver would, so sensor_ is null when
  // the probe refuses. The old pointer is overwritten without a delete; a test that attaches a
  // second time must delete sensor_ first. The probe's transactions and log are thrown away here.
  CImageSensorIMX405* Attach() {
    sensor_ = static_cast<CImageSensorIMX405*>(
        CImageSensorIMX405::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0));
    chip_.Take();
    vrm::CNativeRig::LogTake();
    return sensor_;
  }
  /// Attached and configured in `mode`, with nothing on record.
  CImageSensorIMX405* Configured(uint32_t mode) {
    // ModuleInfoGet() comes before ConfigSet() in the tests that configure a mode. The queue is
    // drained before the record is emptied, otherwise late writes of the configuration would turn
    // up in the test's own expectations.
    Attach();
    sensor_->ModuleInfoGet();
    EXPECT_EQ(sensor_->ConfigSet(mode), 0);
    Drain();
    chip_.Take();
    vrm::CNativeRig::LogTake();
    return sensor_;
  }
  // ASSERT_EQ returns from this helper alone, which is why it must return void. If the wait does
  // not end with 0 the test is marked as failed but carries on with its next statement.
  void Drain() { ASSERT_EQ(smb_->Wait(20, 0), 0u); }
  // Sets the red channel and leaves the rest of the entry zero. The gain tests therefore rest on
  // the driver taking its sensor-wide gain from red.
  static uBTColorEntry16 Gain(uint16_t value) {
    uBTColorEntry16 gain{};
    gain.channel.r = value;
    return gain;
  }
  // Joins consecutive registers with the first as the most significant byte, the order in which
  // this sensor keeps its wide values: 0x12 followed by 0x68 reads as 0x1268.
  uint32_t Held(uint16_t reg, int bytes) const {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      value = value << 8 | chip_.registers[reg + i];
    }
    return value;
  }

  // Must stay declared ahead of chip_, which is a reference into this object; members are
  // initialised in the order of their declaration.
  PagedNvmChip paged_{machine_.clock};
  RecordingChip& chip_ = paged_.chip;
  CImageSensorIMX405* sensor_ = nullptr;
};

TEST_F(Imx405, TheProbeTakesOnlyItsIdentityAndAReadableMemory) {
  struct Case {
    uint8_t high, low, nvmStatus;
    bool found;
  };
  // The identity is two bytes, high byte first, so 0x04 0x05 makes the 0x405 that IDGet() returns.
  // The second and third cases each spoil one byte, and the fourth keeps the identity but makes
  // the memory unreadable.
  for (const Case& c :
       {Case{0x04, 0x05, 1, true}, Case{0x05, 0x05, 1, false}, Case{0x04, 0x03, 1, false},
        Case{0x04, 0x05, 0, false}, Case{0x02, 0x48, 1, false}}) {
    chip_.registers[0] = c.high;
    chip_.registers[1] = c.low;
    chip_.registers[imx405::kNvmStatus] = c.nvmStatus;
    CImageSensor* found =
        CImageSensorIMX405::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 2);
    EXPECT_EQ(found != nullptr, c.found) << int{c.high} << " " << int{c.low};
    const std::vector<std::string> wire = chip_.Take();
    ASSERT_FALSE(wire.empty());
    EXPECT_EQ(wire[0], c.high == 4 && c.low == 5 ? "R 0000 04 05" : wire[0]);
    if (c.high == 0x04 && c.low == 0x05) {
      // The memory check follows the identity.
      EXPECT_THAT(wire,
                  ElementsAre(wire[0], "W 3202 00", "W 3200 01", testing::StartsWith("R 3201")));
    } else {
      // A foreign identity must end the probe after its single read. The memory check writes to
      // registers 3202 and 3200, and those writes should not reach some other chip that answers at
      // this address.
      EXPECT_EQ(wire.size(), 1u);
    }
    if (found != nullptr) {
      EXPECT_EQ(found->IDGet(), 0x405u);
      EXPECT_EQ(found->CameraChannelGet(), 2u);
      EXPECT_EQ(found->NVMDataSizeGet(), kNvm);
      EXPECT_EQ(CImageSensorIMX405::instance, found);
    }
    delete found;
  }
  chip_.registers[imx405::kNvmStatus] = 0;
  CImageSensorIMX405::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Sensor NVM Data not accessible\n"));
}

TEST_F(Imx405, AnAbsentSensorEndsTheProbeWithoutCountingABusError) {
  chip_.present = false;
  // A probe of an empty address is an ordinary outcome, so the controller's counter must be the
  // same before and after. The attach that follows shows that a failed probe does not prevent a
  // later one.
  const uint32_t before = smb_->CounterGet();
  EXPECT_EQ(CImageSensorIMX405::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0),
            nullptr);
  EXPECT_EQ(smb_->CounterGet(), before);
  chip_.present = true;
  EXPECT_NE(Attach(), nullptr);
}

TEST_F(Imx405, ConfigSetResetsSendsTheListsAndProgramsTheModesWindow) {
  Attach();
  sensor_->ModuleInfoGet();
  chip_.Take();
  ASSERT_EQ(sensor_->ConfigSet(2), 0);
  Drain();
  const std::vector<std::string> wire = chip_.Take();
  ASSERT_GE(wire.size(), 10u);
  // Reset, then the access codes.
  EXPECT_THAT(std::vector(wire.begin(), wire.begin() + 9),
              ElementsAre("W 0510 00", "W 0500 00", "W 0103 01", "W 0103 00", "W 30EB 4E",
                          "W 30EB B1", "W 300A 6D", "W 300B 92", testing::StartsWith("W 48")));
  // The mode's timing reached the sensor through its list.
  EXPECT_EQ(Held(imx405::kLineLength, 2), 4712u);
  EXPECT_EQ(Held(0x0156, 2), 3608u);
  // The 16:9 window: lines 400 to 2775, rounded out to 16-line steps.
  EXPECT_EQ(Held(imx405::kWindowStart, 2), 400u);
  EXPECT_EQ(Held(imx405::kWindowEnd, 2), 2775u);
  EXPECT_EQ(Held(imx405::kOutputWidth, 2), 4224u);
  EXPECT_EQ(Held(imx405::kOutputHeight, 2), 2376u);
  // Both ends of the window belong to it: 2775 - 400 + 1 = 2376, the same as the output height.
  EXPECT_EQ(sensor_->ReadoutHeightGet(), 2775u - 400 + 1);
  // The link rate of the first table entry, hopping enabled.
  EXPECT_EQ(Held(imx405::kLinkRate, 2), 31050u);
  EXPECT_EQ(chip_.registers[imx405::kLinkAgile], 1);
  // The line in 12 MHz input-clock cycles, rounded up: 4712 x 12 / 1020.
  EXPECT_EQ(chip_.registers[imx405::kFlashLineLength], 56);
  // 4712 clocks at 1020 MHz make a line of about 4.62 us. The flash, stop and frame-rate
  // expectations further down rest on this line time.
  EXPECT_FLOAT_EQ(sensor_->LineTimeGet(), 4712e6f / 1020e6f);
  EXPECT_EQ(sensor_->ConfigSet(9), 1);
  EXPECT_EQ(sensor_->ConfigGet(9), nullptr);
}

TEST_F(Imx405, AnEs1SensorGetsItsPreambleAndOneLinkFrequency) {
  // 0xF1 masked to its low nibble is 1, hence ES1. The value is set before Attach() so that
  // whichever call reads the version finds it.
  chip_.registers[imx405::kChipVersion] = 0xF1;  // the low nibble counts
  Attach();
  sensor_->ModuleInfoGet();
  EXPECT_EQ(sensor_->ChipVersionGet(), 1);
  EXPECT_EQ(sensor_->MipiFreqCountGet(), 1u);
  vrm::CNativeRig::LogTake();
  chip_.Take();
  sensor_->ConfigSet(0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("IMX405 ES1 Sensor C0000 Config FW Ver: 0.3.3, Cfg#: 0\n"));
  // The given opening of the ES1 mode-0 list.
  EXPECT_EQ(chip_.registers[0x014F], 0x04);
  // 0x1268 is 4712, the same line length that the ES2 list gives mode 2.
  EXPECT_EQ(Held(0x015A, 2), 0x1268u);
  // With a single link frequency, index 0 is the whole table and index 1 must be refused; an ES2
  // sensor takes index 1's neighbours 2 and 3 as well.
  EXPECT_EQ(sensor_->MipiFreqConfigSet(1), 1);
}

TEST_F(Imx405, WithoutBootArgumentsTheInputClockStaysAndCorrectionIsOn) {
  Attach();
  sensor_->ModuleInfoGet();
  EXPECT_THAT(chip_.Take(), testing::Contains("W 3300 21"));
  vrm::CNativeRig::LogTake();
  sensor_->ConfigSet(1);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("IMX405 ES2 Sensor C0000 Config FW Ver: 1.1.1, Cfg#: 1\n"));
  // The chip's register is still zero, so the mode list brought no input-clock setting of its own.
  // With the 24 MHz boot argument the same register holds 0x1800.
  EXPECT_EQ(Held(imx405::kInputClockA, 2), 0u);
}

/// Boot argument 0 with bit 30 (a 24 MHz input clock) and bit 0 (no correction codes).
class Imx405BootArguments : public Imx405 {
 protected:
  Imx405BootArguments() : Imx405(Options()) {}
  // Static because it runs while the base class is still being constructed, before this object's
  // own part exists. The two bits together give 0x40000001, the value that the log line must show.
  static vrm::sRigOptions Options() {
    vrm::sRigOptions options;
    options.bootArgs = {1u << 30 | 1u};
    return options;
  }
};

TEST_F(Imx405BootArguments, TheInputClockAndTheCorrectionFollowBootArgumentZero) {
  Attach();
  sensor_->ModuleInfoGet();
  EXPECT_THAT(chip_.Take(), Not(testing::Contains("W 3300 21")));
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("ECC_OFF camFWArg0 (405): 0x40000001\n"));
  sensor_->ConfigSet(1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("IMX405 ES2 Sensor 24MHz C0000 Config FW Ver: 21.1.1, Cfg#: 1\n"));
  EXPECT_EQ(Held(imx405::kInputClockA, 2), 0x1800u);
  EXPECT_EQ(chip_.registers[imx405::kInputClockB], 2);
}

TEST_F(Imx405, ExposureIsEvenLinesAfterTheFineIntegrationWithinTheFrame) {
  Configured(0);
  constexpr uint32_t kFine = 6128;
  constexpr uint32_t kLine = 4712;
  struct Case {
    uint32_t exposure;
    uint32_t lines;
  };
  // Exposure is in pixel clocks. The fine part is taken off, the rest is divided by the line
  // length and rounded down to an even count: 101 lines give 100 and 3 give 2. An exposure below
  // the fine part must yield the minimum of 2 instead of wrapping round in unsigned arithmetic,
  // and the longest is the frame less 32 lines, 3576.
  for (const Case& c : {Case{0, 2}, Case{kFine - 1, 2}, Case{kFine + 3 * kLine, 2},
                        Case{kFine + 101 * kLine, 100}, Case{kFine + 100000 * kLine, 3608 - 32}}) {
    EXPECT_EQ(sensor_->ExposureUpdate(c.exposure), 0);
    Drain();
    EXPECT_EQ(Held(imx405::kCoarseIntegration, 3), c.lines) << c.exposure;
  }
  // Two exposures: half the frame less the margin.
  EXPECT_EQ(sensor_->ExposureUpdate(kFine + 100000 * kLine, kFine + 10 * kLine), 0);
  Drain();
  EXPECT_EQ(Held(imx405::kCoarseIntegration, 3), 3608u / 2 - 32);
  EXPECT_EQ(Held(imx405::kCoarseIntegration2, 3), 10u);
  // A frame shorter than the margin still leaves the minimum, not the whole register.
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(20, kFine + 100000 * kLine), 0);
  Drain();
  EXPECT_EQ(Held(imx405::kCoarseIntegration, 3), 2u);
  EXPECT_EQ(Held(imx405::kFrameLength, 3), 20u);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 20u);
  // The shortest exposure that the sensor gives.
  EXPECT_EQ(sensor_->SensorShutterValueQuery(0), kFine + 4 * kLine);
  EXPECT_EQ(sensor_->SensorShutterValueQuery(kFine + 7 * kLine), kFine + 4 * kLine);
  EXPECT_EQ(sensor_->SensorShutterValueQuery(kFine + 9 * kLine), kFine + 8 * kLine);
  // Answered from mode 6's own fine integration and line length although mode 0 is configured:
  // 6632 + 4 x 2556 = 16856 clocks.
  EXPECT_EQ(sensor_->MinEITGet(6), 6632u + 4 * 2556);
}

// A margin callback that answers 1 for whatever kind of update it is asked about, which makes the
// controller turn batches away with kNoTime.
uint32_t NoTimeLeft(void*, eDeviceI2CUpdateType) { return 1; }

TEST_F(Imx405, ARefusedBatchKeepsTheFrameLength) {
  Configured(0);
  smb_->RegisterVBlankMargin(NoTimeLeft, nullptr);
  EXPECT_EQ(sensor_->TotalVSizeSet(5000), static_cast<int>(CSMBusController::kNoTime));
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(5000, 100000),
            static_cast<int>(CSMBusController::kNoTime));
  // The driver's copy of the frame length may change only once the batch has been accepted. Were
  // it set to 5000 here, later exposure limits would be worked out for a frame that the sensor is
  // not running.
  EXPECT_EQ(sensor_->TotalVSizeGet(), 3608u);
  // Gives a batch that had been queued in spite of the refusal time to reach the chip, so that the
  // empty record below means something.
  vrm::os::TaskDelay(5);
  EXPECT_THAT(chip_.Take(), IsEmpty());
}

TEST_F(Imx405, AnalogGainIsTheLargestCodeAtOrBelowTheRequestAndIsNotSentTwice) {
  Configured(0);
  struct Case {
    uint16_t request;
    int code;
    uint16_t achieved;
  };
  // Gains count 256 as 1x, and a code c gives 65536 / (256 - c), rounded down. For a request of
  // 1000, code 190 gives 65536 / 66 = 992, while 191 would give 1008 and overshoot. Requests below
  // 256 get code 0, and those above 2048 stop at code 224.
  for (const Case& c :
       {Case{256, 0, 256}, Case{512, 128, 512}, Case{1000, 190, 992}, Case{2048, 224, 2048},
        Case{4000, 224, 2048}, Case{100, 0, 256}, Case{0, 0, 256}}) {
    // A copy, because the query replaces its argument with the gain that the chosen code achieves.
    uint16_t gain = c.request;
    EXPECT_EQ(sensor_->SensorAnalogGainQuery(gain), c.code) << c.request;
    EXPECT_EQ(gain, c.achieved) << c.request;
  }
  EXPECT_EQ(sensor_->AnalogGainUpdate(Gain(512)), 0);
  EXPECT_EQ(sensor_->AnalogGainUpdate(Gain(513)), 0);  // the same code
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0149 80"));
  // Stopping the stream makes the driver forget the code it last sent. Without that, the next
  // update with the same gain would be skipped as a repeat, although the sensor may have lost it.
  sensor_->StreamingStop();
  chip_.Take();
  EXPECT_EQ(sensor_->AnalogGainUpdate(Gain(512)), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0149 80"));
  // The digital gain register holds an eighth of the request in one byte: 0x100 gives 0x20, and
  // 4000 would give 500, so it is held at 0xFF.
  EXPECT_EQ(sensor_->DigitalGainUpdate(Gain(4000)), 0);
  EXPECT_EQ(sensor_->DigitalGainUpdate(Gain(0x100)), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 014B FF", "W 014B 20"));
}

TEST_F(Imx405, FrameRateHoldsToTheModesRange) {
  Configured(0);
  // The frame length is queued for the next update's batch.
  EXPECT_EQ(sensor_->FrameRateSet(100 * 256), 15344);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 3611u);
  sensor_->ExposureUpdate(0);
  Drain();
  EXPECT_EQ(Held(imx405::kFrameLength, 3), 3610u);
  // A rate of zero becomes 256, one frame per second, which avoids a division by zero and gives
  // 216468 lines, the number of whole lines in a second.
  EXPECT_EQ(sensor_->FrameRateSet(0), 256);
  sensor_->ExposureUpdate(0);
  Drain();
  EXPECT_EQ(Held(imx405::kFrameLength, 3), 216468u);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 216468u);
  // The second readout's modes never run below 6384 lines.
  delete sensor_;
  Configured(4);
  EXPECT_EQ(sensor_->FrameRateSet(30 * 256), 7672);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 7216u);
  // The frame length already held affects the outcome: the same request for 30 frames leaves 7216
  // lines before this call and the floor of 6384 after it.
  sensor_->TotalVSizeSet(3000);
  Drain();
  sensor_->FrameRateSet(30 * 256);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 6384u);
}

TEST_F(Imx405, LinkFrequencySelectionOverridesAndRefusals) {
  Configured(0);
  // Not streaming: an index is taken without a write.
  EXPECT_EQ(sensor_->MipiFreqConfigSet(0), 0);
  EXPECT_EQ(sensor_->LinkFreqAgileGet(), 1);
  // The argument has three meanings. Small values index the table, 0xFFFF switches hopping off,
  // and values from 4097 up are a link rate given directly. 5 and 4096 lie between these and are
  // refused.
  EXPECT_EQ(sensor_->MipiFreqConfigSet(5), 1);
  EXPECT_EQ(sensor_->MipiFreqConfigSet(4096), 1);
  EXPECT_EQ(sensor_->MipiFreqConfigSet(0xFFFF), 0);
  EXPECT_EQ(sensor_->LinkFreqAgileGet(), 0);
  // An override far from the table is taken while idle.
  EXPECT_EQ(sensor_->MipiFreqConfigSet(4097), 0);
  EXPECT_EQ(sensor_->LinkFreqOverrideGet(), 4097u);
  // While an override is held it answers for the link frequency whichever index is asked for.
  // Choosing an index drops the override again, as the calls below show.
  EXPECT_EQ(sensor_->LpdpFreqGet(3), 4097ull * 200000);
  EXPECT_THAT(chip_.Take(), IsEmpty());

  sensor_->MipiFreqConfigSet(2);
  // The LPDP figure is twice the MIPI one. 30500 x 200000 is 6.1 billion, beyond 32 bits, hence
  // the 64-bit constant; 30500 x 100000 still fits an unsigned 32-bit value.
  EXPECT_EQ(sensor_->LpdpFreqGet(2), 30500ull * 200000);
  EXPECT_EQ(sensor_->MipiFreqGet(2), 30500u * 100000);
  EXPECT_EQ(sensor_->LpdpFreqGet(7), 0u);
  sensor_->StreamingStart();
  Drain();
  chip_.Take();
  // While streaming an override moves the link by at most 5 %.
  EXPECT_EQ(sensor_->MipiFreqConfigSet(30500 + 1526), 1);
  EXPECT_EQ(sensor_->MipiFreqConfigSet(30500 + 1525), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0528 7D 19", "W 0525 01", "W 0550 01"));
  EXPECT_EQ(sensor_->MipiFreqConfigSet(3), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0528 78 50", "W 0525 01", "W 0550 01"));
  EXPECT_EQ(sensor_->LinkFreqOverrideGet(), 0u);
}

TEST_F(Imx405, OutputLevelsInSteps) {
  Attach();
  // Accepted levels run from 200 to 450 mV in steps of 25. 210 is off the steps, and 475 and 175
  // are one step outside the range. The refused calls come last, so the 450 read back afterwards
  // shows that they left the level alone.
  for (const auto& [mv, result] :
       {std::pair{200, 0}, {425, 0}, {450, 0}, {210, 1}, {475, 1}, {175, 1}}) {
    EXPECT_EQ(sensor_->SensorHsOutputLevelSet(static_cast<uint16_t>(mv)), result) << mv;
  }
  EXPECT_EQ(sensor_->OutputLevelGet(), 450);
  chip_.Take();
  // Start-up writes any level of the range, off the steps too.
  sensor_->SetHSOutputReg(300);
  sensor_->SetHSOutputReg(310);
  sensor_->SetHSOutputReg(460);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0518 08", "W 0518 08"));
}

TEST_F(Imx405, TheWindowIsWrittenOnceAndNotInBinnedModes) {
  Configured(0);
  sensor_->ReadOutSizeSet(true, 0, 0, 1000, 2000, 1001, false);
  Drain();
  // Start down to 16 lines, end up to the next 16 and 7; the timing from the window's height.
  EXPECT_EQ(Held(imx405::kWindowStart, 2), 992u);
  EXPECT_EQ(Held(imx405::kWindowEnd, 2), 2007u);
  EXPECT_EQ(Held(imx405::kOutputHeight, 2), 1001u);
  const uint32_t r = 3176;  // the mode's own readout: lines 0 to 3175
  const uint32_t w = 2007 - 992 + 1;
  // The window is 2007 - 992 + 1 = 1016 lines, so the timing is 97 + 3176 - (3176 - 1016) / 2 =
  // 2193.
  EXPECT_EQ(Held(imx405::kReadoutTiming, 3), 97 + r - ((r - w) >> 1));
  chip_.Take();
  sensor_->ReadOutSizeSet(true, 0, 0, 1000, 2000, 1001, false);
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());
  // A window taller than the mode's readout counts in signed lines: 97 + 3176 + (4008 - 3176) / 2.
  sensor_->ReadOutSizeSet(true, 0, 0, 0, 4000, 4001, false);
  Drain();
  EXPECT_EQ(Held(imx405::kReadoutTiming, 3), 97u + 3176 + 416);
  delete sensor_;
  Configured(6);
  sensor_->ReadOutSizeSet(true, 0, 0, 100, 200, 101, false);
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());
}

TEST_F(Imx405, TheLinkPatternsNeedAStreamAndPn31IsUndoneFirst) {
  Configured(0);
  EXPECT_EQ(sensor_->TestPatternSet(6, true), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("PN31 Test Pattern not available unless streaming started.\n"));
  // The selection is remembered although nothing was sent. That is why choosing pattern 0 later
  // still finds PN31 selected and goes through undoing it.
  EXPECT_EQ(sensor_->TestPatternGet(), 6u);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  sensor_->StreamingStart();
  Drain();
  chip_.Take();
  EXPECT_EQ(sensor_->TestPatternSet(0, true), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("PN31 deselected.\n"));
  // The order matters: the pattern register is cleared first, then the PN31 set-up in the B9xx
  // registers is taken back, and the new pattern is selected last.
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0600 00 00", "W B910 00", "W B911 00", "W B913 00",
                                        "W B93B 00", "W B93F 01", "W B903 00", "W 0600 00 02"));
  // Pattern 3 loads its four level registers before the selecting write, so the pattern never
  // shows with stale levels. PN31 is no longer selected, and no undo comes first.
  EXPECT_EQ(sensor_->TestPatternSet(3, true), 0);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0602 00 00", "W 0604 03 FF", "W 0606 00 00",
                                        "W 0608 03 FF", "W 0600 00 01"));
}

TEST_F(Imx405, FlashWidthsHoldToTheirRegisters) {
  Configured(0);
  // The strobe period is a static shared by the whole test program, so it is put back below. The
  // checks in between do not end the test when they fail, and the restore is still reached.
  const int32_t saved = CStrobeDriver::strobe_hi_period_frames;
  CStrobeDriver::strobe_hi_period_frames = -3;
  EXPECT_EQ(sensor_->FlashOutRequest(true), 0);
  Drain();
  EXPECT_EQ(Held(imx405::kFlashWidth, 3), 0u);
  CStrobeDriver::strobe_hi_period_frames = 2;
  sensor_->FlashOutRequest(true);
  Drain();
  // 3608 x 1.2 x 2 = 8659.2, cut to 8659 lines. The negative period above must become 0 and not a
  // large unsigned width.
  EXPECT_EQ(Held(imx405::kFlashWidth, 3), static_cast<uint32_t>(3608 * 1.2 * 2));
  CStrobeDriver::strobe_hi_period_frames = saved;
  // Microseconds into lines of 4.62 us; a negative delay is no delay.
  EXPECT_EQ(sensor_->FlashOutPulseConfig(-50.0f, 1.0f), 0);
  Drain();
  EXPECT_EQ(Held(imx405::kFlashWidth, 3), 2u);
  EXPECT_EQ(Held(imx405::kFlashDelay, 3), 0u);
  sensor_->FlashOutPulseConfig(1e9f, 100.0f);
  Drain();
  // 1e9 us would be over 200 million lines; the delay is held at 21 bits, 0x1FFFFF.
  EXPECT_EQ(Held(imx405::kFlashDelay, 3), 0x1FFFFFu);
  EXPECT_EQ(Held(imx405::kFlashWidth, 3), 21u);
}

TEST_F(Imx405, LinkTrainingReportsWhetherTheLanesLocked) {
  Configured(0);
  // The model does not run the auxiliary channel by itself, so its ready and status registers are
  // set beforehand for the driver's polling to succeed. Every data read then returns the same
  // byte: 0x77 counts as locked, 0x11 does not.
  chip_.registers[imx405::kAuxReady] = 1;
  chip_.registers[imx405::kAuxStatus] = 1;
  chip_.registers[imx405::kAuxData] = 0x77;
  const uint8_t trained[4] = {0x4D, 0, 0, 0};
  std::copy_n(trained, 4, chip_.registers.begin() + imx405::kLinkTrainingStatus);
  EXPECT_EQ(sensor_->FullLinkTraining(), 0);
  const std::vector<std::string> wire = chip_.Take();
  EXPECT_THAT(std::vector(wire.begin(), wire.begin() + 7),
              ElementsAre("W 0511 82", "W D640 00", "W 051D 00", "W 052C 11", "W 0524 01",
                          "W 0500 01", "W 0510 01"));
  EXPECT_THAT(wire, testing::Contains("W 05E3 85"));  // six bytes, started
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("LPDP full link training passed!"));
  // Lanes that never lock fail the training after twelve reads.
  chip_.registers[imx405::kAuxData] = 0x11;
  sensor_->DbgLevelSet(10);
  EXPECT_EQ(sensor_->FullLinkTraining(), 1);
  const std::vector<std::string> failed = chip_.Take();
  EXPECT_EQ(std::count(failed.begin(), failed.end(), "W 05E3 85"), 12);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("LPDP full link training had failed: 0x11"));
  // A trained link whose sensor reports an error fails too.
  chip_.registers[imx405::kAuxData] = 0x77;
  chip_.registers[imx405::kLinkTrainingStatus] = 0x4E;
  EXPECT_EQ(sensor_->FullLinkTraining(), 1);
}

TEST_F(Imx405, StreamingStopsAfterAFrameAndForgetsTheGains) {
  Configured(0);
  sensor_->StreamingStart();
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0108 00 00", "W 0100 01"));
  sensor_->AnalogGainUpdate(Gain(512));
  Drain();
  chip_.Take();
  // Simulated time, so the bound does not depend on the speed of the host: 6784 lines of 4.62 us
  // are 31.3 ms.
  const sim::Time start = machine_.clock.Now();
  EXPECT_EQ(sensor_->StreamingStop(), 0);
  // (3608 + 3176) lines of 4.62 us, then a tick.
  EXPECT_GE(machine_.clock.Now() - start, 31 * sim::kMillisecond);
  EXPECT_FALSE(sensor_->IsStreamingGet());
  // The stream is switched off first and the link registers follow. Taking the link down earlier
  // would cut off the frame still being read out.
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0100 00", "W D640 01", "W 0510 00", "W 0500 00"));
}

TEST_F(Imx405, TemperatureWhileStreamingOrWhenAllowed) {
  Configured(0);
  chip_.registers[imx405::kTemperature] = 0x03;
  chip_.registers[imx405::kTemperature + 1] = 0xFF;  // 1023
  // An idle sensor is not asked at all: the driver answers 0 without a bus transaction unless idle
  // reads have been allowed.
  EXPECT_FLOAT_EQ(sensor_->SensorTemperatureReadGet(), 0.0f);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  sensor_->IdleTemperatureReadSet(true);
  // The two bytes make 0x03FF, so the result is 1023 x 105 / 2047 - 9, about 43.5 degrees.
  EXPECT_NEAR(sensor_->SensorTemperatureReadGet(), 1023.0 * 105 / 2047 - 9, 1e-4);
  EXPECT_THAT(chip_.Take(), ElementsAre("R 012A 03 FF", "W 0129 01"));
}

TEST_F(Imx405, BlackLevelsAreReadInTheSensorsOrder) {
  Attach();
  sensor_->ModuleInfoGet();             // an ES2 sensor: the second register bases
  // Main levels are signed 16-bit values, high byte first, whereas the auxiliary ones take three
  // bytes: a sign flag and then the magnitude. 1, 0, 7 is therefore -7, not a large positive
  // number.
  const uint8_t one[2] = {0xFF, 0xF0};  // -16
  const uint8_t four[8] = {0, 1, 0, 2, 0, 3, 0, 4};
  const uint8_t aux[3] = {1, 0, 7};  // the sign flag, then 7
  const uint8_t auxFour[12] = {0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0, 4};
  std::copy_n(one, 2, chip_.registers.begin() + 0x0400);
  std::copy_n(four, 8, chip_.registers.begin() + 0x0404);
  std::copy_n(aux, 3, chip_.registers.begin() + 0x04B5);
  std::copy_n(auxFour, 12, chip_.registers.begin() + 0x04BD);
  // Filled with 9, a value that none of the expected results contains, so an entry the driver
  // fails to write shows up.
  int levels[5] = {9, 9, 9, 9, 9};
  int levels2[5] = {9, 9, 9, 9, 9};
  sensor_->ReadBlackLevel(levels, levels2, true, true, true);
  // The sensor gives its four channels as 1, 2, 3, 4 and the driver swaps the two in each pair,
  // giving 2, 1, 4, 3. The single level goes last. The auxiliary levels are reordered in the same
  // way.
  EXPECT_THAT(levels, ElementsAre(2, 1, 4, 3, -16));
  EXPECT_THAT(levels2, ElementsAre(-2, 1, -4, 3, -7));
  // A null second array is allowed when its levels are not asked for. The fifth entry becomes 0
  // and does not keep the -16 of the call before.
  sensor_->ReadBlackLevel(levels, nullptr, false, true, false);
  EXPECT_THAT(levels, ElementsAre(2, 1, 4, 3, 0));
}

TEST_F(Imx405, ThumbnailsOfTheSecondReadout) {
  Configured(4);
  sensor_->ThumbnailSet(8, 4);
  Drain();
  // One call programs both thumbnails, with the first factor in the high byte and the second in
  // the low byte: 8 and 4 make 0x0804.
  EXPECT_EQ(Held(imx405::kThumbnailFactors, 2), 0x0804u);
  EXPECT_EQ(Held(imx405::kThumbnail2Factors, 2), 0x0804u);
  // This pointer is kept and read again after ThumbnailEnable(), so it has to refer to the
  // driver's live stream records and not to a snapshot.
  const sSensorStreamInfo* streams = sensor_->StreamInfoGet(0);
  EXPECT_EQ(streams[1].width, 4224u / 8 / 2);
  EXPECT_EQ(streams[1].height, 6336u / 4 / 2);
  EXPECT_EQ(streams[1].bytes, (4224u / 8 * 2) * (6336u / 4));
  EXPECT_EQ(streams[1].dataType, 11u);
  EXPECT_EQ(streams[2].dataType, 15u);
  // 528 x 1584 x 4 is twice the byte count of stream 1 above. Mode 0 has no thumbnails and reports
  // 0.
  EXPECT_EQ(sensor_->NonImageDataMaxSizeGet(4), uint64_t{528 & 0xFFFE} * 1584 * 4);
  EXPECT_EQ(sensor_->NonImageDataMaxSizeGet(0), 0u);
  sensor_->ThumbnailEnable(kSensorDataThumbnail, true);
  Drain();
  EXPECT_EQ(chip_.registers[imx405::kThumbnailEnable], 1);
  EXPECT_EQ(streams[1].enabled, 1);
}

TEST_F(Imx405, DebugCommandsKeepTheLevelOrSetTheSyncMode) {
  Configured(0);
  // DbgLevelSet() returns the level held before the call. That is how the test sees that 101, 190
  // and 191 leave it at 30: 190 and 191 set the sync mode to 1 and 0 instead.
  const int level = sensor_->DbgLevelSet(30);
  EXPECT_EQ(sensor_->DbgLevelSet(101), 30);
  EXPECT_EQ(sensor_->DbgLevelSet(190), 30);
  EXPECT_EQ(static_cast<uint32_t>(sensor_->SyncModeGet()), 1u);
  sensor_->StreamingStart();
  Drain();
  // The sync mode is held by the driver until streaming starts, and the register is written then.
  EXPECT_EQ(Held(imx405::kSyncMode, 2), 0x0201u);
  EXPECT_EQ(sensor_->DbgLevelSet(191), 30);
  EXPECT_EQ(static_cast<uint32_t>(sensor_->SyncModeGet()), 0u);
  EXPECT_EQ(sensor_->DbgLevelSet(level), 30);
}

TEST_F(Imx405, ModesAndTheirAnswers) {
  Attach();
  struct Case {
    uint32_t mode;
    uint16_t width, height, regionHeight;
    uint32_t binning;
    bool sifr;
  };
  // Modes 4 and 5 stack two readouts in one frame, so the image region is half the frame's height:
  // 6336 / 2 = 3168 and 4768 / 2 = 2384. The answers depend on the mode passed in; no mode has
  // been configured here.
  for (const Case& c : {Case{0, 4224, 3176, 3176, 0, false}, Case{4, 4224, 6336, 3168, 0, true},
                        Case{5, 4224, 4768, 2384, 0, true}, Case{6, 2112, 1188, 1188, 3, false},
                        Case{8, 4032, 3024, 3024, 0, false}}) {
    const sCImageSensorConfig* mode = sensor_->ConfigGet(c.mode);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->sensorId, 0x405u);
    EXPECT_EQ(mode->width, c.width);
    EXPECT_EQ(mode->height, c.height);
    sBTRect rect{};
    sensor_->ImageDataRegionGet(c.mode, &rect);
    EXPECT_EQ(rect.height, c.regionHeight);
    // Preset to a value that no mode returns, so that an expected 0 proves the call wrote it.
    uint32_t binning = 9;
    sensor_->BinningModeSupportGet(c.mode, &binning);
    EXPECT_EQ(binning, c.binning);
    EXPECT_EQ(sensor_->IsSifrOnGet(c.mode) != 0, c.sifr);
  }
  EXPECT_EQ(sensor_->FineIntegrationGet(7), 6632u);
  EXPECT_EQ(sensor_->FineIntegrationGet(9), 0u);
  EXPECT_EQ(sensor_->InterfaceType(), 1u);
  EXPECT_EQ(sensor_->SifrReadoutOffsetQuery(7), 8u);
  EXPECT_EQ(sensor_->FrameSizeQuery(7, true), 8u);
  EXPECT_EQ(sensor_->FrameSizeQuery(7, false), 6u);
  EXPECT_EQ(sensor_->InverseBinningGainFactorSet(64), 0);
  // The factor is scaled by 16: 64 x 16 = 1024.
  EXPECT_EQ(sensor_->InverseBinningGainGet(), 1024);
  EXPECT_EQ(sensor_->BinningFactorGet(), 2u);
  sCImageSensorInfo info{};
  EXPECT_EQ(sensor_->InfoGet(&info), 0);
  EXPECT_EQ(info.deviceAddress, 0x10u);
  EXPECT_EQ(info.busSpeedHz, 1000000u);
  EXPECT_EQ(info.testPatternCount, 9u);
  EXPECT_EQ(info.maxAnalogGain, 2048);
  EXPECT_EQ(info.driverWords[0], 0x0178);
  EXPECT_EQ(info.driverWords[1], 0x00E6);
}

TEST(Imx405Tuning, TheGenericTableTriesTheSensorWithItsTuningBeforeTheImx248) {
  // -1 stands for not found. The two checks at the end then fail if either sensor is missing from
  // the table, as well as when their order is wrong.
  int imx405 = -1;
  int imx248 = -1;
  for (uint32_t i = 0; i < SensorProbeCount(_sensorArray); ++i) {
    if (_sensorArray[i].IsAttached == &CImageSensorIMX405::IsAttached) {
      imx405 = static_cast<int>(i);
      // The table pairs each probe with the function that creates its tuning object. The object
      // belongs to the caller, which deletes it below.
      CSensorTuningParam* tuning = _sensorArray[i].Create("SensorTuning", vrm::CRoot::Instance());
      EXPECT_EQ(tuning->IDGet(), 0x405u);
      uint32_t cap = 0;
      EXPECT_EQ(tuning->MaxGainCap(0, &cap), 0);
      EXPECT_EQ(cap, 20480u);
      delete tuning;
    }
    if (_sensorArray[i].IsAttached == &CImageSensorIMX248::IsAttached) {
      imx248 = static_cast<int>(i);
    }
  }
  EXPECT_GE(imx405, 0);
  EXPECT_LT(imx405, imx248);
}

}  // namespace
}  // namespace irisk
