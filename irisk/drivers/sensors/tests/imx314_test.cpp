// The IMX314 driver against the SMBus controller on the simulator's model of its master block,
// with the tests' recording register chip at the sensor's address; and its fake probe, which
// makes a simulated sensor on the system configurator's dummy bus. The calibration memory is
// served as the sensor pages it: a write of the page register selects which 64 bytes the data
// window reads back.

#include <gmock/gmock.h>

#include <string>
#include <utility>
#include <vector>

#include "base/address.h"
#include "irisk/abi/sensor_imx314.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorIMX314.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX314.h"
#include "irisk/drivers/sensors/tests/imx314_chip.h"
#include "sim/devices/isp_smb/smb_master.h"
#include "vrm/core/CRoot.h"
#include "vrm/port/kernel.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Drives the sensor driver call by call and compares the register traffic and the values it
// reports with worked numbers. The bus tests share one path: Make builds the driver, ModuleRead
// optionally gives it a revision and memory, a call runs, and Take returns and clears the chip's
// record. Exposure, gain and streaming-start writes are queued, so Drain must come before Take;
// mode set-up, frame rate, test pattern and stop writes are already on the wire at return. The
// fake-probe tests use a configurator's dummy bus instead, and the last test needs only the tuning
// object.
uBTColorEntry16 Gain(uint16_t value) {
  uBTColorEntry16 gain{};
  gain.channel.r = value;
  return gain;
}

class Imx314 : public Imx314OnTheModel {
 protected:
  // Runs before the base fixture's members are destroyed, so the driver goes while its bus and
  // chip still exist.
  ~Imx314() override { delete sensor_; }

  /// A driver on the model's bus, as the IMX354's probe would make one, with its traffic so far
  /// forgotten.
  CImageSensorIMX314* Make() {
    // Overwrites the pointer without deleting the old driver. A test that calls Make twice deletes
    // the first one itself, and the destructor frees only the last.
    sensor_ = new CImageSensorIMX314("Sensor", vrm::CRoot::Instance(), smb_, nullptr, false);
    chip_.Take();
    return sensor_;
  }
  /// Reads the revision and the calibration memory as the capture core's set-up does.
  void ModuleRead(uint8_t version) {
    // The version register must be set before ModuleInfoGet, which takes the revision from it.
    // Make has to come first, and so does any change to nvm, because the driver works from its own
    // copy once the memory has been read.
    chip_.registers[imx314::kVersion] = version;
    sensor_->ModuleInfoGet();
    chip_.Take();
  }

  CImageSensorIMX314* sensor_ = nullptr;
};

/// The system configurator, over a plain register file of the ISP, with its dummy bus.
class Imx314Fake : public ::testing::Test {
 protected:
  // The instance pointer is static and outlives the fixture. This body runs before configurator_
  // is destroyed, so a later test does not find a pointer to a dead object.
  ~Imx314Fake() override { CSystemConfigurator::instance = nullptr; }
  // Members are built in this order and destroyed in reverse: the rig and the register file are
  // there before the configurator and outlast it.
  vrm::CNativeRig rig_;
  board_testing::CRegisterFile registers_;
  CSystemConfigurator configurator_{"Configurator", nullptr, false};
};

TEST_F(Imx314Fake, TheFakeProbeBuildsASimulatedSensorOnTheDummyBusOnlyForItsSelector) {
  {
    CSystemConfigurator& configurator = configurator_;
    struct Case {
      uint32_t selector;
      uint32_t recordId;
      uint32_t fakeMark;
      bool record;
      bool found;
    };
    // A sensor is built when the selector is 0x314, the record is marked present and its id is
    // either 0x314 or 0, so 0 works as a wildcard. Each refused case breaks one condition: another
    // selector, no mark, another sensor's id, or no record at all.
    for (const Case& c : {Case{0x314, 0x314, 1, true, true}, Case{0x314, 0, 1, true, true},
                          Case{0x303, 0x303, 1, true, false}, Case{0x314, 0x314, 0, true, false},
                          Case{0x314, 0x229, 1, true, false}, Case{0x314, 0, 0, false, false}}) {
      sFakeSensorRecord probe{};
      probe.module.sensorId = c.recordId;
      probe.module.present = c.fakeMark;
      // The record travels as a plain integer address, with 0 for no record. The probe structure
      // lives until the end of this pass, after the sensor made from it has been deleted.
      const uint64_t record = c.record ? base::ToAddress(&probe) : 0;
      CImageSensor* found = CImageSensorIMX314::IsFakeAttached(
          nullptr, "FakeSensor", vrm::CRoot::Instance(), record, 0, c.selector);
      EXPECT_EQ(found != nullptr, c.found) << std::hex << c.selector << " " << c.recordId;
      if (found != nullptr) {
        EXPECT_EQ(found->IDGet(), 0x314u);
        EXPECT_TRUE(found->IsSimulated());
        EXPECT_TRUE(found->Bus()->IsDummy());
        EXPECT_EQ(found->Bus(), configurator.DummyInstanceGet());
        // On the dummy bus everything succeeds and the set-up runs through.
        EXPECT_EQ(found->ModuleInfoGet(), 0);
        EXPECT_EQ(found->ConfigSet(0), 0);
        EXPECT_EQ(found->StreamingStart(), 0);
        EXPECT_TRUE(found->IsStreamingGet());
      }
      delete found;
    }
  }
  // Without a configurator there is no dummy bus to run on.
  CSystemConfigurator::instance = nullptr;
  sFakeSensorRecord probe{};
  probe.module.sensorId = 0x314;
  probe.module.present = 1;
  EXPECT_EQ(CImageSensorIMX314::IsFakeAttached(nullptr, "FakeSensor", vrm::CRoot::Instance(),
                                               base::ToAddress(&probe), 0, 0x314),
            nullptr);
  CSystemConfigurator::instance = &configurator_;
}

TEST(Imx314FakeTable, TheFakeTableHoldsTheSensorWithItsTuning) {
  const sSensorProbe* row = nullptr;
  for (uint32_t i = 0; i < SensorProbeCount(_fakeSensorArray); ++i) {
    // The cast gives the function's address exactly the type of the table's field, so the two can
    // be compared. The row is found by its probe function, so reordering the table does not
    // disturb the test.
    if (_fakeSensorArray[i].IsAttached ==
        static_cast<decltype(sSensorProbe::IsAttached)>(&CImageSensorIMX314::IsFakeAttached)) {
      row = &_fakeSensorArray[i];
    }
  }
  // Fatal on purpose: the next statement dereferences the row. The tuning object that Create
  // returns belongs to the caller, which deletes it.
  ASSERT_NE(row, nullptr);
  CSensorTuningParam* tuning = row->Create("SensorTuning", vrm::CRoot::Instance());
  EXPECT_EQ(tuning->IDGet(), 0x314u);
  delete tuning;
}

// ModuleRead is not called here, so the driver has seen neither revision nor memory. It then falls
// to the ES1 lists, and the log shows module code 0000.
TEST_F(Imx314, Es1ConfigurationResetsOpensTheRegistersAndSendsTheListsAndTheLaneClock) {
  Make();
  vrm::CNativeRig::LogTake();
  ASSERT_EQ(sensor_->ConfigSet(0), 0);
  const std::vector<std::string> wire = chip_.Take();
  ASSERT_GE(wire.size(), 8u);
  // Each string is one transfer: direction, register, then the bytes in hex, going on to the
  // following registers. Only the first and last four are pinned, so the long register lists
  // between them can change freely. In the last four, 06 13 is 1555, 0F 10 is 3856 and 09 24 is
  // 2340.
  EXPECT_THAT(std::vector(wire.begin(), wire.begin() + 4),
              ElementsAre("W 0103 01", "W 3E00 5A", "W 3E00 A5", "W 3E02 13 14"));
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("XW ES1 Sensor C0000 Config FW Ver: 0.2.3, Cfg#: 0\n"));
  // Lane clock of entry 0 (12 MHz x 1555 / 12), then the output size.
  EXPECT_THAT(std::vector(wire.end() - 4, wire.end()),
              ElementsAre("W 0305 0C", "W 030C 06 13", "W 0174 0F 10", "W 0176 09 24"));
  // What the sensor then holds: the full array's integration and frame length, 3856 x 2340 out.
  EXPECT_EQ(Held(imx314::kCoarseIntegration), 2528);
  EXPECT_EQ(Held(imx314::kFrameLength), 2532);
  EXPECT_EQ(Held(imx314::kStartX), 0);
  // Clocks per line over the pixel clock, in microseconds: 4608 / 349.714284 MHz is about 13.18.
  EXPECT_FLOAT_EQ(sensor_->LineTimeGet(), 4608.0f * 1e6f / 349714284.0f);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 2532u);
  EXPECT_EQ(sensor_->TotalHSizeGet(), 4608);

  // A window mode adds its own window; the binned mode its timing.
  ASSERT_EQ(sensor_->ConfigSet(2), 0);
  chip_.Take();
  EXPECT_EQ(Held(imx314::kStartX), 8);
  EXPECT_EQ(Held(imx314::kStartY), 88);
  EXPECT_EQ(Held(imx314::kOutputWidth), 3840);
  EXPECT_EQ(Held(imx314::kOutputHeight), 2160);
  ASSERT_EQ(sensor_->ConfigSet(4), 0);
  chip_.Take();
  // Binning halves the output lines, 2340 / 2 = 1170, and the frame length drops to 1264 with
  // them.
  EXPECT_EQ(Held(imx314::kFrameLength), 1264);
  EXPECT_EQ(Held(imx314::kOutputHeight), 1170);
  EXPECT_EQ(chip_.registers[0x017D], 1);

  // Modes run from 0 to 4. The next number is refused before anything is sent, so the sensor keeps
  // its last mode.
  EXPECT_EQ(sensor_->ConfigSet(5), 1);
  EXPECT_THAT(chip_.Take(), IsEmpty());
}

TEST_F(Imx314, Es2ConfigurationAddsTheChargePumpAndTheLineSelectWrites) {
  // A format-0xF5 memory with module code 0x1234; its line-select byte (offset 2) at 10 asks for
  // two more writes.
  nvm[0] = 0xF5;
  nvm[4] = 0x12;
  nvm[5] = 0x34;
  for (const uint8_t lineSelect : {10, 9}) {
    nvm[2] = lineSelect;
    // The first pass deletes a null pointer, which does nothing. The second needs a new driver
    // because the old one holds a copy of the memory with the earlier line-select byte.
    delete sensor_;
    Make();
    ModuleRead(2);
    EXPECT_EQ(sensor_->SensorVersionGet(), 2);
    EXPECT_EQ(sensor_->ConfigGet(4)->width, 3856);
    EXPECT_EQ(sensor_->ConfigGet(0)->frameLength, 2528u);
    vrm::CNativeRig::LogTake();
    EXPECT_EQ(sensor_->ChargePumpFreqConfigSet(1), 0);  // not streaming: the start-up applies it
    EXPECT_THAT(chip_.Take(), IsEmpty());
    ASSERT_EQ(sensor_->ConfigSet(0), 0);
    const std::vector<std::string> wire = chip_.Take();
    EXPECT_THAT(vrm::CNativeRig::LogTake(),
                HasSubstr("XW ES2 Sensor C1234 Config FW Ver: 2.1.0, Cfg#: 0\n"));
    // The end of the set-up has a fixed order: mode lists, charge pump, line select if asked for,
    // lane clock, output size. Here 4531 goes out before 452D; a change while streaming sends the
    // same two the other way round.
    std::vector<std::string> tail = {"W 4531 06", "W 452D 06"};
    if (lineSelect == 10) {
      tail.insert(tail.end(), {"W 4D10 08", "W 4E8D 08"});
    }
    tail.insert(tail.end(), {"W 0305 0C", "W 030C 06 13", "W 0174 0F 10", "W 0176 09 24"});
    EXPECT_EQ(std::vector(wire.end() - static_cast<long>(tail.size()), wire.end()), tail);
    EXPECT_EQ(Held(imx314::kFrameLength), 2528);
  }
}

TEST_F(Imx314, ExposureIsWholeLinesWithinTheFrameLessEight) {
  Make();
  ModuleRead(2);
  sensor_->ConfigSet(0);  // ES2 mode 0: 4616 clocks a line, 2528 lines
  chip_.Take();
  // The value is in pixel clocks and is divided by 4616, dropping the rest. 0 and 4615 give no
  // whole line and are raised to 1; 100 x 4616 + 4615 gives 100 (00 64); 2520 lines is the limit,
  // 2528 - 8 (09 D8), and 5000 is held to it.
  for (uint32_t exposure : {0u, 4615u, 100u * 4616 + 4615, 2520u * 4616, 5000u * 4616}) {
    EXPECT_EQ(sensor_->ExposureUpdate(exposure), 0);
  }
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 015E 00 01", "W 015E 00 01", "W 015E 00 64",
                                        "W 015E 09 D8", "W 015E 09 D8"));
  EXPECT_EQ(sensor_->ExposureMarginGet(), 8u);

  // With the frame length, also while not streaming; the length is kept once it went out, and a
  // frame shorter than the margin still gets a line.
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(3000, 4000 * 4616), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0166 0B B8", "W 015E 0B B0"));
  EXPECT_EQ(sensor_->TotalVSizeGet(), 3000u);
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(4, 4000 * 4616), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0166 00 04", "W 015E 00 01"));
  // The register has 16 bits: a longer frame is held there.
  EXPECT_EQ(sensor_->TotalVSizeSet(70000), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0166 FF FF"));
  EXPECT_EQ(sensor_->TotalVSizeGet(), 0xFFFFu);
}

// Stands in as the controller's margin callback. While it is registered, batches are turned away
// with kNoTime; the context and the update type are ignored.
uint32_t NoTimeLeft(void*, eDeviceI2CUpdateType) { return 1; }

TEST_F(Imx314, AGainIsWrittenOnceUntilTheStreamRestartsOrTheBatchWasRefused) {
  Make();
  sensor_->ConfigSet(0);
  chip_.Take();
  EXPECT_EQ(sensor_->AnalogGainUpdate(Gain(1000)), 0);
  EXPECT_EQ(sensor_->AnalogGainUpdate(Gain(1000)), 0);
  Drain();
  // Two equal requests give one write, because the driver remembers the last gain. The bytes
  // expected here fit 256 - 65536 / gain, rounded down: 1000 gives 190 (BE) and 512 gives 128
  // (80).
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0157 BE"));
  sensor_->StreamingStart();
  EXPECT_EQ(sensor_->AnalogGainUpdate(Gain(1000)), 0);
  Drain();
  const std::vector<std::string> wire = chip_.Take();
  EXPECT_EQ(wire.back(), "W 0157 BE");

  // A refused batch never reached the sensor, so the same gain asked again goes out.
  smb_->RegisterVBlankMargin(NoTimeLeft, nullptr);
  // The remembered gain and frame length may change only when the batch is accepted. If the
  // refused 512 were remembered, the same request below would be skipped and the sensor would stay
  // at the old gain.
  EXPECT_EQ(sensor_->AnalogGainUpdate(Gain(512)), static_cast<int>(CSMBusController::kNoTime));
  EXPECT_EQ(sensor_->TotalVSizeSet(3000), static_cast<int>(CSMBusController::kNoTime));
  EXPECT_EQ(sensor_->TotalVSizeGet(), 2532u);
  smb_->RegisterVBlankMargin(nullptr, nullptr);
  EXPECT_EQ(sensor_->AnalogGainUpdate(Gain(512)), 0);
  EXPECT_EQ(sensor_->DigitalGainUpdate(Gain(0x0180)), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0157 80", "W 0158 01 80"));
}

TEST_F(Imx314, FrameRateSetsTheFrameLengthAtOnceWithinTheModesRates) {
  Make();
  ModuleRead(2);
  sensor_->ConfigSet(0);
  chip_.Take();
  // 349,714,284 x 256 / (rate x 4616), the rate held to 296 to 7672.
  EXPECT_EQ(sensor_->FrameRateSet(7672), 7672);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 2528u);
  EXPECT_EQ(sensor_->FrameRateSet(9000), 7672);
  EXPECT_EQ(sensor_->FrameRateSet(100), 296);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 65523u);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0166 09 E0", "W 0166 09 E0", "W 0166 FF F3"));
}

TEST_F(Imx314, LaneFrequencyChangesGoOutWhileStreamingAndOtherwiseWaitForTheStartUp) {
  Make();
  sensor_->ConfigSet(0);
  EXPECT_EQ(sensor_->MipiFreqGet(0), 1555000000u);
  // The table has entries 0 to 16. An index past the end reads as 0 Hz, and selecting it returns
  // 1.
  EXPECT_EQ(sensor_->MipiFreqGet(16), 1545000000u);
  EXPECT_EQ(sensor_->MipiFreqGet(17), 0u);
  EXPECT_EQ(sensor_->MipiFreqConfigSet(17), 1);
  EXPECT_EQ(sensor_->MipiFreqConfigSet(5), 0);  // kept for the next start-up
  EXPECT_EQ(sensor_->MipiFreqIndexGet(), 5u);
  chip_.Take();
  sensor_->ConfigSet(0);
  const std::vector<std::string> setUp = chip_.Take();
  // The lane clock pair sits just before the output size. 06 32 is 1586, so entry 5 runs at 12 MHz
  // x 1586 / 12 = 1586 MHz.
  EXPECT_THAT(std::vector(setUp.end() - 4, setUp.end() - 2),
              ElementsAre("W 0305 0C", "W 030C 06 32"));

  sensor_->StreamingStart();
  Drain();
  chip_.Take();
  EXPECT_EQ(sensor_->MipiFreqConfigSet(3), 0);
  Drain();
  // While streaming, the same two registers are followed by a write to 0314 that the set-up's tail
  // does not have. Asking for the current entry again sends nothing.
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0305 0C", "W 030C 06 30", "W 0314 01"));
  EXPECT_EQ(sensor_->MipiFreqConfigSet(3), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());
  EXPECT_EQ(sensor_->MipiFreqIndexGet(), 3u);
}

TEST_F(Imx314, ChargePumpEntriesAndTheirWritesWhileStreaming) {
  Make();
  // Both entries are the pixel clock divided down and truncated: 349,714,284 / 14 = 24,979,591 and
  // / 16 = 21,857,142. There are two entries, so index 2 reads 0 and is refused.
  EXPECT_EQ(sensor_->ChargePumpFreqGet(0), 24979591u);
  EXPECT_EQ(sensor_->ChargePumpFreqGet(1), 21857142u);
  EXPECT_EQ(sensor_->ChargePumpFreqGet(2), 0u);
  EXPECT_EQ(sensor_->ChargePumpFreqConfigSet(2), 1);
  sensor_->StreamingStart();
  Drain();
  chip_.Take();
  EXPECT_EQ(sensor_->ChargePumpFreqConfigSet(1), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 452D 06", "W 4531 06"));
  EXPECT_EQ(sensor_->ChargePumpIndexGet(), 1u);
}

TEST_F(Imx314, StreamingStartSetsTheSyncRoleFirst) {
  Make();
  struct Case {
    uint32_t mode;
    std::vector<std::string> wire;
  };
  // The role registers must come before 0100, which starts the stream. Mode 2 leaves 40D6
  // unwritten, so that register keeps whatever the previous role put there.
  for (const Case& c : {Case{0, {"W 012C 00", "W 40D5 00", "W 40D6 0F", "W 0100 01"}},
                        Case{1, {"W 012C 02", "W 40D5 01", "W 40D6 0E", "W 0100 01"}},
                        Case{2, {"W 012C 03", "W 40D5 00", "W 0100 01"}}}) {
    sensor_->SetSyncMode(static_cast<eImageSensorMultiSync>(c.mode));
    EXPECT_EQ(sensor_->StreamingStart(), 0);
    EXPECT_TRUE(sensor_->IsStreamingGet());
    Drain();
    EXPECT_EQ(chip_.Take(), c.wire) << c.mode;
  }
  EXPECT_EQ(sensor_->StreamingStop(), 0);
  EXPECT_FALSE(sensor_->IsStreamingGet());
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0100 00"));
  // With the chip silent the stop write fails, and the caller is told through a nonzero result.
  chip_.present = false;
  EXPECT_NE(sensor_->StreamingStop(), 0);
}

TEST_F(Imx314, TestPatternsOpenTheOutputOnEs1AndWriteTheirColours) {
  Make();
  sensor_->ConfigSet(3);
  chip_.Take();
  EXPECT_EQ(sensor_->TestPatternSet(3, true), 0);
  // The first two writes carry mode 3's output size, 3856 x 2320. The four colour words alternate
  // 0 and 1023, the 10-bit maximum, and the pattern select is sent last, once size and colours are
  // in place.
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0624 0F 10", "W 0626 09 10", "W 3E00 5A", "W 3E00 A5",
                                        "W 3E02 13 14", "W D589 19", "W 0602 00 00", "W 0604 03 FF",
                                        "W 0606 00 00", "W 0608 03 FF", "W 0600 00 01"));
  EXPECT_EQ(sensor_->TestPatternSet(6, true), 0);
  EXPECT_EQ(chip_.Take().back(), "W 0600 00 09");
  // Type 7 is one past the last pattern, so enabling it acts as switching patterns off: select 0,
  // and 1F instead of 19 in D589.
  for (const auto& [type, enable] : {std::pair{2u, false}, {7u, true}}) {
    EXPECT_EQ(sensor_->TestPatternSet(type, enable), 0);
    EXPECT_THAT(chip_.Take(),
                ElementsAre("W 3E00 5A", "W 3E00 A5", "W 3E02 13 14", "W D589 1F", "W 0600 00 00"));
  }
}

TEST_F(Imx314, TemperatureIsReadAndRestartedOnlyWhileStreaming) {
  Make();
  chip_.registers[imx314::kTemperature] = 127;
  EXPECT_FLOAT_EQ(sensor_->SensorTemperatureReadGet(), -1.0f);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  sensor_->StreamingStart();
  Drain();
  chip_.Take();
  // The division is done in whole numbers: 127 x 105 = 13335, over 254 is 52, less 9 is 43;
  // floating point would give 43.5. The restart write follows the read, so it serves the next
  // reading.
  EXPECT_FLOAT_EQ(sensor_->SensorTemperatureReadGet(), 43.0f);  // 127 x 105 / 254 - 9
  EXPECT_THAT(chip_.Take(), ElementsAre("R 0141 7F", "W 0140 01"));
  chip_.registers[imx314::kTemperature] = 0;
  EXPECT_FLOAT_EQ(sensor_->SensorTemperatureReadGet(), -9.0f);
}

TEST_F(Imx314, BlackLevelsAreSignedWordsInTheSensorsOrder) {
  Make();
  // Four big-endian words lie four bytes apart: 1, -2, 4 and -32768. The driver returns them with
  // each pair swapped, second, first, fourth, third, and puts the target last. The B block holds
  // the same bytes reversed, so swapped bytes or a wrong order would show.
  const uint8_t block[14] = {0x00, 0x01, 0, 0, 0xFF, 0xFE, 0, 0, 0x00, 0x04, 0, 0, 0x80, 0x00};
  for (int i = 0; i < 14; ++i) {
    chip_.registers[imx314::kBlackLevels + i] = block[i];
    chip_.registers[imx314::kBlackLevelsB + i] = block[13 - i];
  }
  chip_.registers[imx314::kBlackLevelTarget + 1] = 64;
  chip_.registers[imx314::kBlackLevelTargetB] = 0xFF;
  chip_.registers[imx314::kBlackLevelTargetB + 1] = 0xC0;
  int first[5] = {9, 9, 9, 9, 9};
  int second[5] = {9, 9, 9, 9, 9};
  sensor_->ReadBlackLevel(first, second, true, true, true);
  EXPECT_THAT(first, ElementsAre(-2, 1, -32768, 4, 64));
  EXPECT_THAT(second, ElementsAre(1024, 128, 256, -257, -64));
  // Levels that are not asked for are set to 0, so the values of the previous call do not remain
  // in the arrays.
  sensor_->ReadBlackLevel(first, second, false, false, false);
  EXPECT_THAT(first, ElementsAre(0, 0, 0, 0, 0));
  EXPECT_THAT(second, ElementsAre(0, 0, 0, 0, 0));
}

TEST_F(Imx314, TheSensorsAnswers) {
  Make();
  sCImageSensorInfo info{};
  EXPECT_EQ(sensor_->InfoGet(&info), 0);
  EXPECT_EQ(info.deviceAddress, 16u);
  EXPECT_EQ(info.busSpeedHz, 400000u);
  EXPECT_EQ(info.testPatternCount, 7u);
  EXPECT_EQ(info.firstPixel, 1u);
  EXPECT_EQ(info.maxAnalogGain, 2048);
  EXPECT_EQ(info.timeUs, 1000000u);
  EXPECT_EQ(info.driverWords[0], 372);
  EXPECT_EQ(info.driverWords[1], 256);
  EXPECT_EQ(sensor_->PixFreqGet(0), 349714284u);
  EXPECT_EQ(sensor_->LatchPointLineCountGet(kSensorUpdateAnalogGain), 1u);

  // The readout's digital crop: ES2's mode 3 crops 10 lines; outside the table, nothing.
  ModuleRead(2);
  sensor_->ConfigUpdate(3);
  uint16_t x = 9;
  uint16_t y = 9;
  sensor_->SensorDigitalCropGet(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 10);

  sSensorHDRInfo hdr{};
  sensor_->HDRConfigGet(0, 0, &hdr);
  EXPECT_EQ(hdr.ratio, 256);
  EXPECT_EQ(hdr.hdrInfo, 64);
  EXPECT_EQ(hdr.whiteLevel[0], 1023u);
  // Of these three pairs only the one whose ratios differ costs a delay; equal ratios give 0
  // whether they are 256 or 512.
  EXPECT_EQ(sensor_->HDRUpdateDelayGet(512, 256), 2u);
  EXPECT_EQ(sensor_->HDRUpdateDelayGet(256, 256), 0u);
  EXPECT_EQ(sensor_->HDRUpdateDelayGet(512, 512), 0u);

  // The gain reads 1024 after both calls; what moves is the binning factor, 2 for an argument of
  // 64 and 1 for 100.
  EXPECT_EQ(sensor_->InverseBinningGainFactorSet(64), 0);
  EXPECT_EQ(sensor_->InverseBinningGainGet(), 1024);
  EXPECT_EQ(sensor_->BinningFactorGet(), 2u);
  EXPECT_EQ(sensor_->InverseBinningGainFactorSet(100), 0);
  EXPECT_EQ(sensor_->InverseBinningGainGet(), 1024);
  EXPECT_EQ(sensor_->BinningFactorGet(), 1u);
  EXPECT_EQ(sensor_->SetBinningMode(eImageSensorBinningType{2}), 0);
  EXPECT_EQ(sensor_->SetBinningMode(eImageSensorBinningType{3}), 1);
}

TEST_F(Imx314, AContextSwitchHasNoPartnerModeAndChangesNothing) {
  Make();
  sensor_->ConfigSet(1);
  chip_.Take();
  EXPECT_EQ(sensor_->ContextSensorConfigGet(1, eContextSwitchConfiguration{0}),
            sensor_->ConfigGet(1));
  // Configuration 0 is the mode itself, while 4 has no partner and gives null. ContextSwitch(4)
  // therefore fails and leaves the bank, the current mode and the bus as they were.
  EXPECT_EQ(sensor_->ContextSensorConfigGet(1, eContextSwitchConfiguration{4}), nullptr);
  EXPECT_EQ(sensor_->ContextSwitch(4), 1);
  EXPECT_EQ(sensor_->RegisterBankGet(), 0u);
  EXPECT_EQ(sensor_->CurrentConfigGet(), 1);
  EXPECT_THAT(chip_.Take(), IsEmpty());

  struct Case {
    uint32_t current;
    uint32_t requested;
    uint32_t out;
    uint32_t result;
  };
  // Moving between 0 and 4 returns 1 and hands back the requested configuration. Otherwise the
  // result is 0xFFFF and the current one comes back, as when 1 is requested from 0.
  for (const Case& c :
       {Case{0, 4, 4, 1}, Case{4, 0, 0, 1}, Case{0, 1, 0, 0xFFFF}, Case{4, 4, 4, 0xFFFF}}) {
    eContextSwitchConfiguration out{};
    EXPECT_EQ(sensor_->IsContextSwitchRequired(eContextSwitchConfiguration{c.current},
                                               eContextSwitchConfiguration{c.requested}, &out),
              c.result);
    EXPECT_EQ(out, c.out);
  }
}

TEST(Imx314Tuning, DecisionsByModeAndConnection) {
  vrm::CNativeRig rig;
  CSensorTuningParamIMX314 tuning("SensorTuning", nullptr);
  struct Case {
    uint16_t mode;
    uint8_t decimation;
    uint32_t flag;
    uint32_t configuration;
  };
  // Modes 0 and 3 set the flags, and the binned mode 4 clears them and asks for decimation. Modes
  // 5 and 30, which the sensor does not have, still get an answer: configuration 3, without flags
  // or decimation.
  for (const Case& c : {Case{0, 0, 1, 1}, Case{3, 0, 1, 1}, Case{4, 1, 0, 1}, Case{5, 0, 0, 3},
                        Case{30, 0, 0, 3}}) {
    uint32_t cap = 0;
    EXPECT_EQ(tuning.MaxGainCap(c.mode, &cap), 0);
    EXPECT_EQ(cap, 24576u);
    uint8_t first = 9;
    uint8_t second = 9;
    tuning.StatDecimationGet(c.mode, 0, &first, &second, true);  // force changes nothing
    EXPECT_EQ(first, c.decimation) << c.mode;
    EXPECT_EQ(second, 0) << c.mode;
    const uint32_t* record = tuning.IspConfigurationParamGet(c.mode);
    EXPECT_EQ(record[0], c.flag) << c.mode;
    EXPECT_EQ(record[1], c.flag) << c.mode;
    EXPECT_EQ(record[2], c.configuration) << c.mode;
    EXPECT_EQ(tuning.EnableSBS(c.mode), 1);
  }
  // 0x16A is 362, or 256 times the square root of 2. Connections 1, 3 and 4 get it; 0, 2 and 5
  // stay at 256.
  for (const auto& [connection, factor] :
       {std::pair{0u, 256u}, {1u, 0x16Au}, {2u, 0x100u}, {3u, 0x16Au}, {4u, 0x16Au}, {5u, 256u}}) {
    EXPECT_EQ(tuning.EVMinusGet(static_cast<eImageFlowConnectionType>(connection)), factor);
  }
  EXPECT_EQ(tuning.NoiseModelScaleFactorGet(true, false, 0), 256u);
  // Three polynomial sets: mode 0, mode 1, every other mode.
  const sLSCPolynomialCoeff* full = tuning.LSCPolynomialCoeffGet(0);
  const sLSCPolynomialCoeff* narrow = tuning.LSCPolynomialCoeffGet(1);
  const sLSCPolynomialCoeff* other = tuning.LSCPolynomialCoeffGet(2);
  // These compare addresses, not coefficients: each call must return the same stored set for the
  // same kind of mode.
  EXPECT_NE(full, narrow);
  EXPECT_NE(narrow, other);
  EXPECT_NE(full, other);
  EXPECT_EQ(tuning.LSCPolynomialCoeffGet(4), other);
  EXPECT_EQ(tuning.LSCPolynomialCoeffGet(30), other);
  EXPECT_EQ(tuning.EnableStaticCLUT(), 0);  // the native rig's board is none of 144-157
}

}  // namespace
}  // namespace irisk
