// The IMX229 driver against the SMBus controller on the simulator's model of its master block, with
// a recording register chip at the sensor's address. The driver is judged by the transactions
// that reach the chip; the module's memory comes from a fixture laid out as the module stores it.

#include <gmock/gmock.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "irisk/abi/sensor_imx229.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorIMX229.h"
#include "irisk/drivers/sensors/CImageSensorIMX248.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX229.h"
#include "irisk/drivers/sensors/tests/recording_chip.h"
#include "irisk/records/ae_params.h"
#include "irisk/records/distortion_records.h"
#include "vrm/core/CRoot.h"
#include "vrm/port/kernel.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr uint8_t kAddress = 0x10;
constexpr uint32_t kLine0 = 3448;  // pixel clocks per line in modes 0, 1 and 4
constexpr uint32_t kLine2 = 1784;  // and in the binned modes

/// The module's memory as the host's sensor block carries it: the header, then the image.
struct ModuleImage {
  // The image starts as all zeros behind a header that marks the module as present, so a test sets
  // only the bytes it is about and the other fields decode from 0.
  ModuleImage() : storage(sizeof(sSensorModuleDeviceData) + CImageSensorIMX229::kNvmSize) {
    Record().sensorId = 0x229;
    Record().present = 1;
    Record().length = CImageSensorIMX229::kNvmSize;
  }
  sSensorModuleDeviceData& Record() {
    return *reinterpret_cast<sSensorModuleDeviceData*>(storage.data());
  }
  // Offsets count from the first byte of the image, behind the header, so an index here is the
  // offset in the module's own memory.
  uint8_t& operator[](size_t offset) {
    return storage[offsetof(sSensorModuleDeviceData, bytes) + offset];
  }
  /// A defect at sensor coordinates (x, y), entry `index` of the list at `list`.
  void Defect(size_t list, size_t index, uint16_t x, uint16_t y) {
    (*this)[list + 1 + 3 * index] = static_cast<uint8_t>(x >> 4);
    (*this)[list + 2 + 3 * index] = static_cast<uint8_t>((x & 0xF) << 4 | y >> 8);
    (*this)[list + 3 + 3 * index] = static_cast<uint8_t>(y);
  }

  std::vector<uint8_t> storage;
};

// Sets up the bus model with the recording chip on it and owns the driver under test. A test gets
// its driver from Attach, through the probe and with no module image, or from WithModule, with an
// image in place of the chip's memory; either way the recorded traffic starts empty.
class Imx229 : public SmbOnTheModel {
 protected:
  explicit Imx229(uint32_t board = 0) : SmbOnTheModel({.platformId = board}) {
    master_.Attach(kAddress, chip_);
    // The identity that the probe reads, 0x0229; without it Attach would get no driver.
    chip_.registers[0x0000] = 0x02;
    chip_.registers[0x0001] = 0x29;
  }
  // Deletes whatever sensor_ still points to, so a test that deletes its driver early must clear
  // the pointer or put a new driver there.
  ~Imx229() override { delete sensor_; }

  /// Probes, keeps the driver and forgets the probe's traffic.
  CImageSensorIMX229* Attach() {
    sensor_ = static_cast<CImageSensorIMX229*>(
        CImageSensorIMX229::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0));
    chip_.Take();
    return sensor_;
  }
  /// A driver whose memory is the module image, in `mode`, with the set-up's traffic forgotten.
  CImageSensorIMX229* WithModule(ModuleImage& image, uint32_t mode = 0) {
    sensor_ = new CImageSensorIMX229("Sensor", vrm::CRoot::Instance(), smb_, &image.Record());
    sensor_->ModuleInfoGet();
    sensor_->ConfigSet(mode);
    // The set-up leaves writes in the queue. They have to reach the chip before the log is
    // emptied, or they would turn up in the test's own traffic.
    Drain();
    chip_.Take();
    return sensor_;
  }

  /// Sends whatever is queued and lets it finish on the wire.
  void Flush() {
    smb_->Trigger(false, kI2CUpdateNone, 0);
    Drain();
  }
  // A fatal assertion leaves only this function: after a failed wait the calling test runs on,
  // with the failure recorded.
  void Drain() { ASSERT_EQ(smb_->Wait(20, 0), 0u); }

  // Only the red channel is given a value, so the codes that the gain tests expect can come from
  // no other channel.
  static uBTColorEntry16 Gain(uint16_t value) {
    uBTColorEntry16 gain{};
    gain.channel.r = value;
    return gain;
  }

  RecordingChip chip_{machine_.clock};
  CImageSensorIMX229* sensor_ = nullptr;
};

// The same fixture on platform 7, one of the boards on which the driver has the lane frequency
// table.
class Imx229OnVq57x : public Imx229 {
 protected:
  Imx229OnVq57x() : Imx229(7) {}
};

// The second case differs from the first only in the high nibble of the first byte: 0x72 is
// accepted and the driver still reports 0x229. The others change a bit that counts, in the low
// nibble (0x03) or in the second byte.
TEST_F(Imx229, TheProbeTakesOnlyTheLowNibbleOfTheFirstIdentityByte) {
  struct Case {
    uint8_t high;
    uint8_t low;
    bool found;
  };
  for (const Case& c : {Case{0x02, 0x29, true}, Case{0x72, 0x29, true}, Case{0x02, 0x28, false},
                        Case{0x02, 0x48, false}, Case{0x03, 0x29, false}}) {
    chip_.registers[0] = c.high;
    chip_.registers[1] = c.low;
    CImageSensor* found =
        CImageSensorIMX229::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 2);
    EXPECT_EQ(found != nullptr, c.found) << int{c.high} << " " << int{c.low};
    ASSERT_EQ(chip_.Take().size(), 1u);  // the identity read alone
    if (found != nullptr) {
      EXPECT_EQ(found->IDGet(), 0x229u);
      EXPECT_EQ(found->DeviceAddressGet(), kAddress);
      // The channel is the 2 passed as the last argument of the probe.
      EXPECT_EQ(found->CameraChannelGet(), 2u);
      EXPECT_EQ(found->NVMDataSizeGet(), 768u);
    }
    delete found;
  }
}

// A probe of an empty address is an ordinary event at start-up, so the bus's counter must read the
// same before and after it. The second probe shows that the unanswered transfer leaves the bus
// usable.
TEST_F(Imx229, AnAbsentSensorEndsTheProbeWithoutCountingABusError) {
  chip_.present = false;
  const uint32_t before = smb_->CounterGet();
  EXPECT_EQ(CImageSensorIMX229::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0),
            nullptr);
  EXPECT_EQ(smb_->CounterGet(), before);
  chip_.present = true;
  EXPECT_NE(Attach(), nullptr);
}

// Checks the whole start-up sequence byte for byte and in order, then the waits between its first
// writes. The register lists are part of the expectation: a changed list entry must be changed
// here too.
TEST_F(Imx229, ConfigSetResetsOpensTheRegistersAndSendsTheCommonAndModeLists) {
  Attach();
  ASSERT_EQ(sensor_->ConfigSet(0), 0);
  // Copied before Take empties the log, because the time stamps are needed after the texts have
  // been compared.
  const std::vector<RecordingChip::Transaction> log = chip_.log;
  EXPECT_THAT(
      chip_.Take(),
      ElementsAre(
          // Reset, then the first two access codes with their waits.
          "W 0100 00", "W 0103 01", "W 3028 96", "W 302A 69",
          // The common list, opening with all six access codes.
          "W 3028 96", "W 302A 69", "W 302C C3", "W 302E 3C", "W 3030 A5", "W 3032 5A", "W 0114 03",
          "W 0128 00", "W 012A 0C 00", "W 0157 00", "W 0162 0D", "W 0164 00", "W 0170 01 01",
          "W 018C 0A 0A", "W 0301 05", "W 0303 01 02 02 00 75", "W 0309 0A", "W 030B 01 00 98",
          "W 4767 0F", "W 4750 14", "W 47B4 14", "W 4540 00", "W 5E54 00",
          // Mode 0's list.
          "W 015A 0A A0", "W 0160 0A A0", "W 0163 78", "W 0165 04 0C C3 00 04 09 9B 0C C0 09 98",
          "W 0174 00 00", "W D01F 10",
          // Orientation, lane clocks of entry 0, lane enables, output drive.
          "W 0172 03", "W 0305 02", "W 030C 00 91", "W D01F 10", "W 50C3 07", "W 50C2 07",
          "W 50C0 01", "W 50C1 01",
          // The analog tuning words are queued: they go out ahead of the next write.
          "W 49A8 00 B1 00 B3", "W 49AC 00 FF 00 00", "W 0123 5F",
          // The output size of both contexts.
          "W 016C 0C C0", "W 026C 0C C0", "W 016E 09 98", "W 026E 09 98"));
  // Entry 1 is the reset, entries 2 and 3 the first two access codes and entry 4 the start of the
  // common list. At least 1 ms must pass after the reset, 19 ms after the first code and 1 ms
  // after the second.
  EXPECT_GE(log[2].at - log[1].at, 1 * sim::kMillisecond);
  EXPECT_GE(log[3].at - log[2].at, 19 * sim::kMillisecond);
  EXPECT_GE(log[4].at - log[3].at, 1 * sim::kMillisecond);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 2717u);
  EXPECT_EQ(sensor_->TotalHSizeGet(), 3448);
  // The line time is in microseconds: 3448 clocks at 280.8 MHz are about 12.28.
  EXPECT_FLOAT_EQ(sensor_->LineTimeGet(), 3448.0f * 1e6f / 280800000.0f);
}

TEST_F(Imx229, ModesBinningAndTheirLists) {
  Attach();
  struct Case {
    uint16_t width, height;
    bool binned;
    uint16_t maxRate, minRate, lineLength;
    uint32_t frameLength;
    uint16_t x, y;
  };
  // The rates are frames per second times 256: 7672 is about 29.97 and 30689 about 119.9. The
  // lowest rate is the slowest whose frame length fits 16 bits: at 3448 clocks per line, 319 needs
  // 65355 lines and 318 would need 65560. In mode 4 the offsets centre the window in mode 0's:
  // (3264 - 1280) / 2 = 992 and (2456 - 720) / 2 = 868.
  const Case cases[] = {
      {3264, 2456, false, 7672, 319, 3448, 2717, 0, 0},
      {3264, 1844, false, 7672, 319, 3448, 2717, 0, 306},
      {1632, 924, true, 30689, 615, 1784, 1314, 0, 302},
      {1632, 1228, true, 15352, 615, 1784, 2626, 0, 0},
      {1280, 720, false, 7672, 319, 3448, 2717, 992, 868},
  };
  for (uint32_t mode = 0; mode < 5; ++mode) {
    const Case& c = cases[mode];
    const sCImageSensorConfig* config = sensor_->ConfigGet(mode);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->sensorId, 0x229u);
    EXPECT_EQ(config->width, c.width);
    EXPECT_EQ(config->height, c.height);
    EXPECT_EQ(config->binH != 0, c.binned);
    EXPECT_EQ(config->maxFrameRate, c.maxRate);
    EXPECT_EQ(config->minFrameRate, c.minRate);
    EXPECT_EQ(config->lineLength, c.lineLength);
    EXPECT_EQ(config->frameLength, c.frameLength);
    EXPECT_EQ(config->xOffset, c.x);
    EXPECT_EQ(config->yOffset, c.y);
    EXPECT_EQ(config->settingsIndex, mode);
    EXPECT_EQ(config->blackLevel, 64);
    EXPECT_EQ(config->pixelRate, 280800000u);
    // The odd start value shows that the call really writes its answer, also where the answer is
    // 0.
    uint32_t binning = 9;
    sensor_->BinningModeSupportGet(mode, &binning);
    EXPECT_EQ(binning, c.binned ? 4u : 0u);

    ASSERT_EQ(sensor_->ConfigSet(mode), 0);
    // Joined into one text, the log can be searched for a run of adjacent writes, wherever the
    // mode's own list ends.
    std::string wire;
    for (const std::string& line : chip_.Take()) {
      wire += line + "|";
    }
    // The binned modes take the binned lane timing, after their own list's.
    EXPECT_THAT(wire,
                HasSubstr(c.binned ? "W D01F AF|W 0172 03|W 0305 02|W 030C 00 91|W D01F AF|"
                                   : "W D01F 10|W 0172 03|W 0305 02|W 030C 00 91|W D01F 10|"));
  }
  // Mode 5 is the first that does not exist. The binning query still writes 0, and the refused
  // ConfigSet sends nothing and leaves mode 4, the last one of the loop, in force.
  uint32_t binning = 9;
  sensor_->BinningModeSupportGet(5, &binning);
  EXPECT_EQ(binning, 0u);
  EXPECT_EQ(sensor_->ConfigGet(5), nullptr);
  EXPECT_EQ(sensor_->ConfigSet(5), 1);
  EXPECT_EQ(sensor_->CurrentConfigGet(), 4);
  // Eight lines of mode 2, 14272 clocks, are answered while mode 4 is set: the limit follows the
  // mode asked for, not the current one.
  EXPECT_THAT(chip_.Take(), IsEmpty());
  // 2.4 GHz / 5 / 40.
  EXPECT_EQ(sensor_->MinEITGet(2), 8u * 1784);
}

// The limits depend on byte 17 of the module's memory as well as on the mode, so each case builds
// its own image and driver. With code 0 the binned mode counts single lines; with code 5 it counts
// pairs, so 1000 lines are written as 500.
TEST_F(Imx229, ExposureLimitsByModuleCodeAndMode) {
  struct Case {
    uint8_t configCodeLow;
    uint32_t mode;
    uint32_t lines;  // requested
    const char* wire;
  };
  const Case cases[] = {
      // Code 0: the frame less eight lines, and never below two.
      {0, 0, 0, "W 015A 00 02"},
      {0, 0, 1000, "W 015A 03 E8"},
      {0, 0, 9000, "W 015A 0A 95"},  // 2717 - 8
      // Another code: unbinned, up to the frame less one.
      {5, 0, 2716, "W 015A 0A 9C"},
      {5, 0, 9000, "W 015A 0A 9C"},
      // Binned: pairs of lines, up to half the frame less four.
      {5, 2, 2000, "W 015A 02 8D"},  // 657 - 4 = 653
      {5, 2, 1000, "W 015A 01 F4"},  // 500
      {0, 2, 2000, "W 015A 05 1A"},  // 1314 - 8
  };
  for (const Case& c : cases) {
    ModuleImage image;
    image[17] = c.configCodeLow;
    WithModule(image, c.mode);
    EXPECT_EQ(sensor_->ConfigCodeLowGet(), c.configCodeLow);
    const uint32_t line = c.mode == 2 ? kLine2 : kLine0;
    // The request is one clock short of the next line, which shows that exposures are rounded
    // down: 1000 x 3448 + 3447 clocks still give 1000 lines. A request of 0 lines is 3447 clocks
    // here and is raised to two lines.
    EXPECT_EQ(sensor_->ExposureUpdate(c.lines * line + line - 1), 0);
    Drain();
    EXPECT_THAT(chip_.Take(), ElementsAre(c.wire)) << c.lines << " lines in mode " << c.mode;
    delete sensor_;
    // Cleared so that the fixture's destructor does not delete the driver a second time.
    sensor_ = nullptr;
  }
}

// The register holds the frame length less one, and in the binned modes it counts pairs: 1315 / 2
// = 657, less one, is 656 or 0x0290. The driver keeps the length in lines as requested, so the odd
// 1315 reads back unrounded.
TEST_F(Imx229, FrameLengthCountsPairsInTheBinnedModesAndIsKeptOnlyWhenSent) {
  Attach();
  sensor_->ConfigSet(2);
  // ConfigSet leaves the analog tuning words in the queue. They are sent and forgotten here, or
  // they would go out with the first write under test.
  Flush();
  chip_.Take();
  EXPECT_EQ(sensor_->TotalVSizeSet(1315), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0160 02 90"));  // 656
  EXPECT_EQ(sensor_->TotalVSizeGet(), 1315u);
  sensor_->ConfigSet(0);
  Flush();
  chip_.Take();
  EXPECT_EQ(sensor_->TotalVSizeSet(2721), 0);
  // A request beyond the 16-bit register is held to it.
  EXPECT_EQ(sensor_->TotalVSizeSet(70000), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0160 0A A0", "W 0160 FF FE"));
  EXPECT_EQ(sensor_->TotalVSizeGet(), 0xFFFFu);

  // Not streaming: nothing goes out and the frame length stays.
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(2720, 100 * kLine0), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());
  EXPECT_EQ(sensor_->TotalVSizeGet(), 0xFFFFu);
  sensor_->StreamingStart();
  chip_.Take();
  // The exposure is limited by the frame length that comes with it, not by the 65535 still in
  // force: 5000 lines become 3001 - 8 = 2993, or 0x0BB1. The exposure goes out ahead of the frame
  // length.
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(3001, 5000 * kLine0), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 015A 0B B1", "W 0160 0B B8"));  // 3001 - 8, 3000
  EXPECT_EQ(sensor_->TotalVSizeGet(), 3001u);
}

// Reports a margin of 1 for every kind of update, too little for any batch that the next test
// sends.
uint32_t NoTimeLeft(void*, eDeviceI2CUpdateType) { return 1; }

// Each update must hand the bus's refusal back to its caller. The frame length is the state at
// risk: had the driver stored 3000 or 3200 before the batch was accepted, it would compute later
// exposure limits from a length that the sensor does not have.
TEST_F(Imx229, ABatchThatMissesTheFrameBoundaryIsRefusedAndTheFrameLengthStays) {
  Attach();
  sensor_->ConfigSet(0);
  Flush();
  sensor_->StreamingStart();
  chip_.Take();
  // Registered only now, after the set-up's own writes have gone out, since they would be refused
  // as well.
  smb_->RegisterVBlankMargin(NoTimeLeft, nullptr);
  const int refused = static_cast<int>(CSMBusController::kNoTime);
  EXPECT_EQ(sensor_->TotalVSizeSet(3000), refused);
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(3200, 1000 * kLine0), refused);
  EXPECT_EQ(sensor_->ExposureUpdate(10 * kLine0), refused);
  EXPECT_EQ(sensor_->AnalogGainUpdate(Gain(512)), refused);
  EXPECT_EQ(sensor_->DigitalGainUpdate(Gain(512)), refused);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 2717u);
  // Gives a batch that was queued in spite of the refusal time to reach the chip, so that the
  // empty log means something.
  vrm::os::TaskDelay(5);
  EXPECT_THAT(chip_.Take(), IsEmpty());
}

TEST_F(Imx229, FrameRateSetsTheFrameLengthAtOnceWithinTheModesRates) {
  Attach();
  sensor_->ConfigSet(0);
  chip_.Take();
  // 256 asks for one frame per second, below the mode's 319, so 319 is used and returned. The
  // register takes 65355 less one, 0xFF4A.
  EXPECT_EQ(sensor_->FrameRateSet(256), 319);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 65355u);  // 280.8 MHz x 256 / (3448 x 319)
  // Held to the highest rate: 280.8 MHz x 256 / (3448 x 7672) gives 2717 lines, the mode's own
  // frame length.
  EXPECT_EQ(sensor_->FrameRateSet(0xFFFF), 7672);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 2717u);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0160 FF 4A", "W 0160 0A 9C"));
  // Binned, the register takes half.
  sensor_->ConfigSet(2);
  chip_.Take();
  // 280.8 MHz x 256 / (1784 x 15352) gives 2624 lines, and 2624 / 2 = 1312 is 0x0520. This path
  // writes the half as it is, while TotalVSizeSet writes the half less one.
  EXPECT_EQ(sensor_->FrameRateSet(15352), 15352);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 2624u);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0160 05 20"));
}

TEST_F(Imx229, AnalogGainCodesAndTheHighGainTuningWords) {
  Attach();
  struct Case {
    uint16_t request;
    int code;
    uint16_t achieved;
  };
  // For 1000 the code is 190, because 191 would give 1008, more than was asked. 4096 is held to
  // the 8x of code 224, and 100 is raised to 1x.
  for (const Case& c : {Case{256, 0, 256}, Case{2048, 224, 2048}, Case{4096, 224, 2048},
                        Case{1000, 190, 992}, Case{100, 0, 256}}) {
    // A copy, because the query overwrites its argument with the gain that the code achieves.
    uint16_t gain = c.request;
    EXPECT_EQ(sensor_->SensorAnalogGainQuery(gain), c.code) << c.request;
    EXPECT_EQ(gain, c.achieved) << c.request;
  }
  EXPECT_EQ(sensor_->AnalogGainUpdate(Gain(1024)), 0);  // 4x, code 192: still the low words
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0157 C0", "W 49A8 00 B1 00 B3", "W 49AC 00 FF 00 00"));
  // 65536 / 1100 = 59 gives code 197 and gain 1110, above the request, so code 196 (0xC4) is used.
  // The tuning words change between codes 192 and 196, and both pairs follow the gain code on the
  // wire.
  EXPECT_EQ(sensor_->AnalogGainUpdate(Gain(1100)), 0);  // code 196
  // Digital gain is written as the 8.8 number itself: 0x0180 is 1.5x.
  EXPECT_EQ(sensor_->DigitalGainUpdate(Gain(0x0180)), 0);
  Drain();
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 0157 C4", "W 49A8 00 00 00 FF", "W 49AC 00 00 00 FF", "W 0158 01 80"));
}

TEST_F(Imx229, LaneFrequencyIsRecordedWhileStoppedAndUsedByTheNextStartUp) {
  Attach();
  // The table has entries 0 to 8. Index 9 is refused and leaves entry 0 selected.
  EXPECT_EQ(sensor_->MipiFreqConfigSet(9), 1);
  EXPECT_EQ(sensor_->MipiFreqIndexGet(), 0u);
  EXPECT_EQ(sensor_->MipiFreqConfigSet(4), 0);
  // While the sensor is stopped, the accepted index is only remembered; ConfigSet below programs
  // it, with 0x86 in register 030C where entry 0 has 0x91.
  EXPECT_THAT(chip_.Take(), IsEmpty());
  sensor_->ConfigSet(0);
  std::string wire;
  for (const std::string& line : chip_.Take()) {
    wire += line + "|";
  }
  EXPECT_THAT(wire, HasSubstr("W 0305 02|W 030C 00 86|W D01F 96|"));
  // While streaming, a board without the table only applies it.
  sensor_->StreamingStart();
  Flush();
  chip_.Take();
  EXPECT_EQ(sensor_->MipiFreqConfigSet(1), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0314 01"));
  // Only the boards with the table report its frequencies.
  EXPECT_EQ(sensor_->MipiFreqGet(0), 0u);
  EXPECT_EQ(sensor_->PixFreqGet(0), 280800000u);
  EXPECT_EQ(sensor_->PixFreqGet(1), 0u);
}

TEST_F(Imx229OnVq57x, TheBoardsWithTheLaneTableProgramAndReportIt) {
  Attach();
  EXPECT_EQ(sensor_->MipiFreqGet(0), 870000000u);
  EXPECT_EQ(sensor_->MipiFreqGet(8), 792000000u);
  EXPECT_EQ(sensor_->MipiFreqGet(9), 0u);
  // Mode 3 is binned, so the lane timing written with the new entry is the binned 0xAF. The write
  // to 0314 has to come last, because it makes the sensor take over the values before it.
  sensor_->ConfigSet(3);
  sensor_->StreamingStart();
  Flush();
  chip_.Take();
  EXPECT_EQ(sensor_->MipiFreqConfigSet(6), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 030C 00 79", "W D01F AF", "W 0314 01"));
  // Both flags start as the opposite of the expected answer, so a call that left either of them
  // alone would fail. The other two outputs may be null.
  bool a = false;
  bool b = true;
  sensor_->GetBasicModuleInfo(&a, &b, nullptr, nullptr);
  EXPECT_TRUE(a);
  EXPECT_FALSE(b);
}

// A page holds 64 bytes and is read from register 0x3204 on, so offset 56 is 0x3204 + 56 = 0x323C.
// The range of 16 bytes crosses into page 1: the page register is written when offset 64 is
// reached and the address starts again at 0x3204.
TEST_F(Imx229, TheMemoryIsReadInFourByteStepsWithThePageSetAtEachBoundary) {
  Attach();
  sensor_->NVMDataLoadFromSensor(56, 16);
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 3028 96", "W 302A 69", "W 302C C3", "W 302E 3C", "W 3030 A5",
                          "W 3032 5A", "W 3200 01", "R 323C 00 00 00 00", "R 3240 00 00 00 00",
                          "W 3202 01", "R 3204 00 00 00 00", "R 3208 00 00 00 00"));
  // A range past the copy reads only what fits.
  sensor_->NVMDataLoadFromSensor(764, 64);
  const std::vector<std::string> wire = chip_.Take();
  // Ends the test before back() is called on an empty vector.
  ASSERT_FALSE(wire.empty());
  EXPECT_EQ(wire.back(), "R 3240 00 00 00 00");
  EXPECT_EQ(
      std::count_if(wire.begin(), wire.end(), [](const std::string& l) { return l[0] == 'R'; }), 1);
}

// Fills the bytes that the module record is decoded from, with values that tell neighbouring
// fields and masks apart, and follows them into the info record, the printed line, the serial text
// and the distortion record.
TEST_F(Imx229, TheModuleRecordSerialAndDistortionComeFromTheMemory) {
  ModuleImage image;
  image[2] = 0x5A;  // integrator 5, serial nibble 0xA
  image[3] = 0x70;  // actuator 7
  image[4] = 0x30;  // lens 3
  image[5] = 0x12;  // focus 21
  image[6] = 0x04;  // IR filter
  image[8] = 0x66;  // revision
  image[16] = 0x12;
  image[17] = 0x34;
  // The top bits are set on purpose: 0xF9 & 0x0F = 9, 0xFF & 0x3F = 63 and 0xFE & 0x07 = 6 show
  // that the unused bits are dropped.
  image[18] = 0xF9;  // masked to 4, 6 and 3 bits
  image[19] = 0xFF;
  image[20] = 0xFE;
  image[21] = 0xA1;
  image[22] = 0xA2;
  image[23] = 0xA3;
  image[48] = 2;  // the colour block at 53, the focus-limit block at 32
  image[32] = 40;
  image[33] = 0;
  // Four high bytes, then two bytes with one low nibble for each of them: the first colour is 0x10
  // with nibble 1, the 12-bit value 0x101, which is reported shifted left by 3 as 0x808.
  const uint8_t colour[6] = {0x10, 0x20, 0x30, 0x40, 0x12, 0x34};
  std::memcpy(&image[53], colour, sizeof colour);
  const uint8_t serial[11] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0x00, 0x12, 0x34, 0x4D};
  std::memcpy(&image[64], serial, sizeof serial);
  // The optical centre in 256ths of the image: 64 / 256 = 0.25 and 192 / 256 = 0.75.
  image[97] = 64;
  image[98] = 192;
  WithModule(image);

  sCImageSensorInfo info{};
  ASSERT_EQ(sensor_->InfoGet(&info), 0);
  const sCImageSensorModuleInfo& m = info.module;
  EXPECT_EQ(m.year, 9);
  EXPECT_EQ(m.month, 63);
  EXPECT_EQ(m.day, 6);
  EXPECT_EQ(m.integrator, 5);
  EXPECT_EQ(m.actuatorId, 7);
  EXPECT_EQ(m.lensId, 3);
  EXPECT_EQ(m.irFilterId, 4);
  EXPECT_EQ(m.focusId, 21);
  EXPECT_EQ(m.focusPresent, 1);
  EXPECT_EQ(m.ledPresent, 0);
  EXPECT_EQ(m.ledId, 1);
  EXPECT_EQ(m.absColour[0], 0x10 << 7 | 1 << 3);
  EXPECT_EQ(m.absColour[1], 0x20 << 7 | 2 << 3);
  EXPECT_EQ(m.absColour[2], 0x30 << 7 | 3 << 3);
  EXPECT_EQ(m.absColour[3], 0x40 << 7 | 4 << 3);
  EXPECT_EQ(m.afLimitInfinity, 40);
  EXPECT_EQ(m.afLimitMacro, 255);  // 0 stands for 255
  EXPECT_EQ(m.moduleBuild, 0x12);
  // The second byte is the low nibble of image byte 2, and the three date fields appear here
  // already masked.
  EXPECT_THAT(std::vector<uint8_t>(m.rawSerial, m.rawSerial + 8),
              ElementsAre(0, 0xA, 9, 63, 6, 0xA1, 0xA2, 0xA3));
  EXPECT_EQ(m.buildConfig, 0x12);
  EXPECT_EQ(m.moduleRevision, 0x66);
  EXPECT_STREQ(m.serial, "0E9NRM6RJV300WC1B");
  EXPECT_EQ(sensor_->getSensorSerialNumString(), 0);
  EXPECT_EQ(info.deviceAddress, 16u);
  EXPECT_EQ(info.busSpeedHz, 400000u);
  EXPECT_EQ(info.testPatternCount, 6u);
  EXPECT_EQ(info.firstPixel, 2u);
  EXPECT_EQ(info.maxAnalogGain, 2048);
  EXPECT_EQ(info.driverWords[0], 364);
  // The C1234 in the line comes from image bytes 16 and 17.
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("QJ Sensor C1234 Config FW Ver: 1.1.0, Cfg#: 0\n"));

  sDistortionCalData record{};
  ASSERT_EQ(sensor_->DistCalDataGet(&record), 0);
  EXPECT_EQ(record.version, 0xC306u);
  // The lens values are single-precision constants widened to double, so the exact expectations
  // are 3.27f and 1.12f rather than 3.27 and 1.12.
  EXPECT_DOUBLE_EQ(record.efl, 3.2699999809265137);
  EXPECT_DOUBLE_EQ(record.radius, 0.0);
  EXPECT_DOUBLE_EQ(record.oc_X, 0.25);
  EXPECT_DOUBLE_EQ(record.oc_Y, 0.75);
  EXPECT_DOUBLE_EQ(record.dis_oc_x, 0.25);
  EXPECT_DOUBLE_EQ(record.dis_oc_y, 0.75);
  EXPECT_DOUBLE_EQ(record.pixSize_um, 1.1200000047683716);
  EXPECT_EQ(sensor_->DistCalDataGet(nullptr), 1);
  // The other blocks and the far focus id.
  image[5] = 0x22;
  image[48] = 1;
  image[49] = 7;
  image[50] = 9;
  delete sensor_;
  // The record is decoded anew by a second driver on the changed image. With 1 in byte 48 the
  // focus limits come from bytes 49 and 50 instead of 32 and 33, and focus byte 0x22 gives id 23
  // where 0x12 gave 21.
  WithModule(image);
  EXPECT_EQ(sensor_->ModuleInfo().focusId, 23);
  EXPECT_EQ(sensor_->ModuleInfo().afLimitInfinity, 7);
  EXPECT_EQ(sensor_->ModuleInfo().afLimitMacro, 9);
}

TEST_F(Imx229, SerialTextsAndTheirCheckCharacter) {
  Attach();
  struct Case {
    std::vector<uint8_t> bytes;
    const char* text;
    int result;
  };
  // The second and third case differ only in the last byte, which changes the final character from
  // B to L and so breaks the check. In the fourth, 0xFFFFFFFF divided by 34 to the fifth power is
  // 94, too large for one base-34 digit.
  const Case cases[] = {
      {std::vector<uint8_t>(11, 0), "00000000000000000", 0},
      {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0x00, 0x12, 0x34, 0x4D}, "0E9NRM6RJV300WC1B", 0},
      {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0x00, 0x12, 0x34, 0x56}, "0E9NRM6RJV300WC1L", 1},
      // A first digit beyond the alphabet stands as '?' and fails the check.
      {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0}, nullptr, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sensor_->getSensorSerialNumHex2String(c.bytes.data()), c.result);
    if (c.text != nullptr) {
      EXPECT_STREQ(sensor_->SerialTextGet(), c.text);
    } else {
      EXPECT_EQ(sensor_->SerialTextGet()[0], '?');
      EXPECT_EQ(std::strlen(sensor_->SerialTextGet()), 17u);
    }
  }
}

// The memory stores each defect from the opposite corner: row = 2507 - y and column = 3307 - x.
// The entries are therefore written as differences, and (0, 0) becomes the last pixel of the
// array.
TEST_F(Imx229, DefectListsAreMirroredMergedAndBoundedAndTablesFollowTheMode) {
  ModuleImage image;
  image[512] = 12;  // only the first ten count
  image.Defect(512, 0, 0, 0);
  image.Defect(512, 1, 3307 - 1000, 2507 - 900);  // row 900, column 1000: inside mode 4
  image.Defect(512, 2, 3400, 10);                 // beyond the array: skipped
  image.Defect(512, 10, 5, 5);                    // the eleventh: ignored
  // The second list has to be written after the first: the ignored eleventh entry fills bytes 543
  // to 545 and so runs over this count and the first byte behind it.
  image[544] = 3;
  image.Defect(544, 0, 0, 0);                      // listed twice, stored once
  image.Defect(544, 1, 3307 - 2271, 2507 - 1587);  // the last pixel of mode 4's window
  image.Defect(544, 2, 3307 - 100, 2507 - 2100);   // row 2100
  WithModule(image, 0);
  const CDefectPixelList& list = sensor_->DefectListGet();
  ASSERT_EQ(list.Count(), 4u);
  const auto at = [&](uint32_t i) { return std::pair{list[i].row, list[i].column}; };
  // Sorted by row, whichever list a pixel came from.
  EXPECT_EQ(at(0), std::pair(900, 1000));
  EXPECT_EQ(at(1), std::pair(1587, 2271));
  EXPECT_EQ(at(2), std::pair(2100, 100));
  EXPECT_EQ(at(3), std::pair(2507, 3307));

  // Mode 4's window starts at (992, 868) and is 1280 x 720.
  sCImageSensorStaticDefecTableInfo info{};
  uint32_t count = 0;
  sCIspStaticDPCData dpc[8] = {};
  sensor_->StaticDefectTableGet(4, &info, &count, dpc);
  ASSERT_EQ(count, 2u);
  const auto* words = reinterpret_cast<const uint32_t*>(info.table);
  // Tables count from the window's corner: row 900 - 868 = 32 and column 1000 - 992 = 8.
  EXPECT_EQ(words[0], uint32_t{32} << 13 | 8);
  EXPECT_EQ(words[1], uint32_t{719} << 13 | 1279);
  EXPECT_EQ(dpc[1].column, 1279);
  EXPECT_EQ(dpc[1].row, 719);
  // Mode 0: every pixel inside its 3264 x 2456 window, with the marker ahead of the rows from
  // 2048 on.
  sensor_->StaticDefectTableGet(0, &info, &count, nullptr);
  // Three pixels and the marker: (2507, 3307) lies outside the 2456 rows of mode 0 and is left
  // out.
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(info.bytes, 16u);
  words = reinterpret_cast<const uint32_t*>(info.table);
  EXPECT_EQ(words[2], 0xFFFFFFu);
  // Keeping 24 bits of the word takes 2048 off the row: 2100 is stored as 52, which the marker
  // before it makes readable.
  EXPECT_EQ(words[3], (uint32_t{2100} << 13 | 100) & 0xFFFFFF);
  // The binned modes have no table.
  for (uint32_t mode : {2u, 3u}) {
    sensor_->StaticDefectTableGet(mode, &info, &count, nullptr);
    EXPECT_EQ(count, 0u);
  }
}

// The table is 396 bytes from offset 99, with a byte at 495 that brings their sum to zero modulo
// 256. The flag byte at 96 is outside the sum, because flags of 3 pass without a correction.
TEST_F(Imx229, LensShadingIsValidOnlyWithBothFlagsAndAZeroSum) {
  ModuleImage image;
  for (int i = 0; i < 396; ++i) {
    image[99 + i] = static_cast<uint8_t>(i);
  }
  uint8_t sum = 0;
  for (int i = 0; i < 396; ++i) {
    // The sum wraps to 130, so the byte that cancels it is 126; a delta of 1 makes it 127 and the
    // total 1.
    sum = static_cast<uint8_t>(sum + i);
  }
  image[495] = static_cast<uint8_t>(-sum);
  struct Case {
    uint8_t flags;
    int8_t checksumDelta;
    uint8_t valid;
  };
  for (const Case& c : {Case{3, 0, 1}, Case{3, 1, 0}, Case{1, 0, 0}, Case{2, 0, 0}}) {
    image[96] = c.flags;
    image[495] = static_cast<uint8_t>(-sum + c.checksumDelta);
    WithModule(image);
    uint8_t valid = 9;
    std::vector<uint8_t> table(396);
    float xs[11] = {};
    float ys[9] = {};
    sensor_->PerModuleLSCGet(&valid, table.data(), xs, ys);
    EXPECT_EQ(valid, c.valid) << int{c.flags} << " " << int{c.checksumDelta};
    // The table is copied out in the invalid cases too, so a caller has to look at the flag before
    // using it. The last byte is 395 modulo 256 = 139.
    EXPECT_EQ(table[395], static_cast<uint8_t>(395));
    EXPECT_FLOAT_EQ(xs[0], 0.01f);
    EXPECT_FLOAT_EQ(xs[10], 0.99f);
    EXPECT_FLOAT_EQ(ys[8], 0.99f);
    delete sensor_;
    sensor_ = nullptr;
  }
}

// Context 2 leads from mode 0 to mode 2 and context 0 back again. Mode 1 has no partner and
// answers with itself, while mode 4 would lead to mode 6, beyond the five modes.
TEST_F(Imx229, ContextPartnersExistOnlyForModesZeroAndTwo) {
  Attach();
  const auto context = [](uint32_t c) { return static_cast<eContextSwitchConfiguration>(c); };
  EXPECT_EQ(sensor_->ContextSensorConfigGet(2, context(0)), sensor_->ConfigGet(0));
  EXPECT_EQ(sensor_->ContextSensorConfigGet(0, context(2)), sensor_->ConfigGet(2));
  EXPECT_EQ(sensor_->ContextSensorConfigGet(1, context(2)), sensor_->ConfigGet(1));
  EXPECT_EQ(sensor_->ContextSensorConfigGet(4, context(2)), nullptr);  // mode 6
  EXPECT_EQ(sensor_->ContextSensorConfigGet(6, context(0)), sensor_->ConfigGet(4));
  eContextSwitchConfiguration out{};
  // 0xFFFF says that no switch is needed or possible; otherwise the answer is the mode to switch
  // to, as the 2 below.
  EXPECT_EQ(sensor_->IsContextSwitchRequired(context(1), context(2), &out), 0xFFFFu);
  EXPECT_EQ(out, context(1));
  sensor_->ConfigUpdate(0);
  EXPECT_EQ(sensor_->IsContextSwitchRequired(context(0), context(2), &out), 2u);
  EXPECT_EQ(sensor_->IsContextSwitchRequired(context(0), context(3), &out), 0xFFFFu);
  EXPECT_EQ(out, context(0xFFFFFFFF));
  // No mode names a partner to switch to: refused, and nothing changes.
  EXPECT_EQ(sensor_->ContextSwitch(0), 1);
  EXPECT_EQ(sensor_->RegisterBankGet(), 0u);
  EXPECT_FALSE(sensor_->IsStreamingGet());
  EXPECT_THAT(chip_.Take(), IsEmpty());
}

TEST_F(Imx229, TestPatternsStrobeBlackLevelAndTemperature) {
  Attach();
  // Mode 4 is chosen for its size: 1280 x 720 appears as 0x0500 and 0x02D0 in the pattern window.
  sensor_->ConfigSet(4);
  Flush();
  chip_.Take();
  EXPECT_EQ(sensor_->TestPatternSet(4, true), 0);
  // Pattern 9 is not known. The window is still written, but the pattern register gets 0, the same
  // value as when patterns are turned off; turning them off writes only the width of the window.
  EXPECT_EQ(sensor_->TestPatternSet(9, true), 0);
  EXPECT_EQ(sensor_->TestPatternSet(4, false), 0);
  Drain();
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 0624 05 00", "W 0626 02 D0", "W 0600 00 05", "W 0624 05 00",
                          "W 0626 02 D0", "W 0600 00 00", "W 0624 05 00", "W 0600 00 00"));
  // 12 MHz x 3448 / 280.8 MHz + 1 = 148; the high period is two frames of 2717 lines.
  EXPECT_EQ(sensor_->FlashOutRequest(true), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0322 94", "W 0334 15 3A", "W 032F 01", "W 0338 01",
                                        "W 0324 01", "W 0320 01"));
  EXPECT_EQ(sensor_->FlashOutRequest(false), 0);
  EXPECT_EQ(sensor_->BLCUpdateSuspend(), 0);
  EXPECT_EQ(sensor_->BLCUpdateResume(), 0);
  Drain();
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 0320 00", "W 4954 60", "W 4956 27", "W 4954 63", "W 4956 07"));

  chip_.registers[0x0140] = 0x80 | 64;  // 64 x 105 / 127 = 52, less 10
  // While the sensor is not streaming, the answer is -1 although the register already holds a
  // reading.
  EXPECT_FLOAT_EQ(sensor_->SensorTemperatureReadGet(), -1.0f);
  sensor_->StreamingStart();
  chip_.Take();
  EXPECT_FLOAT_EQ(sensor_->SensorTemperatureReadGet(), 42.0f);
  EXPECT_THAT(chip_.Take(), ElementsAre("R 0140 C0", "W 0140 80"));
  // 760 / 12.28 is 61.9, cut to 61 whole lines.
  EXPECT_EQ(sensor_->SensorExtraVBGet(), 61u);  // 760 us of lines
  // Shutter values are whole lines in pixel clocks: 100 is raised to one line, and three lines and
  // 5 clocks are cut to three lines.
  EXPECT_EQ(sensor_->SensorShutterValueQuery(100), 3448u);
  EXPECT_EQ(sensor_->SensorShutterValueQuery(3 * 3448 + 5), 3u * 3448);
  EXPECT_EQ(sensor_->GetFrameCntRegAddr(), 0x18);
}

TEST(Imx229Tables, TheGenericAndVq57xWideTablesHoldTheSensorWithItsTuning) {
  // Finds a driver's row by its probe function and answers -1 when the table has no such row.
  const auto index = [](const sSensorProbe* table, auto probe) {
    for (uint32_t i = 0; i < SensorProbeCount(table); ++i) {
      if (table[i].IsAttached == probe) {
        return static_cast<int>(i);
      }
    }
    return -1;
  };
  const int imx229 = index(_sensorArray, &CImageSensorIMX229::IsAttached);
  ASSERT_GE(imx229, 0);
  // The order is part of the contract: this probe must run before the IMX248's. An IMX248 that is
  // not in the table gives -1 and fails here too.
  EXPECT_LT(imx229, index(_sensorArray, &CImageSensorIMX248::IsAttached));
  EXPECT_EQ(_sensorArray[imx229].Create, &CSensorTuningParamIMX229::Create);
  EXPECT_EQ(index(_sensorArrayVq57xWide, &CImageSensorIMX229::IsAttached), 0);
  EXPECT_EQ(_sensorArrayVq57xWide[0].Create, &CSensorTuningParamIMX229::Create);

  CSensorTuningParam* tuning = CSensorTuningParamIMX229::Create("SensorTuning", nullptr);
  EXPECT_EQ(tuning->IDGet(), 0x229u);
  EXPECT_EQ(tuning->LuxCalcParams()->calibration, 604u);
  EXPECT_EQ(tuning->LuxCalcParams()->calibrationShift, 6u);
  EXPECT_EQ(tuning->LSCModulationTable()->count, 3u);
  EXPECT_NE(tuning->TNRCoreParam(0, false), tuning->TNRCoreParam(1, false));
  // The records are compared by address: settings 1 and 7 share one object whatever the flag says,
  // and setting 0 has its own.
  EXPECT_EQ(tuning->TNRCoreParam(1, false), tuning->TNRCoreParam(7, true));
  EXPECT_EQ(tuning->HRDSetting(true)->enable[1], 1);
  EXPECT_EQ(tuning->HRDSetting(false)->enable[0], 1);
  EXPECT_EQ(tuning->RVFSetting()->enable, 1);
  EXPECT_EQ(tuning->PeakTrackingSpeedTable()->pairs[9][0], 14u);
  EXPECT_EQ(tuning->PeakTrackingSpeedTable()->pairs[10][1], 19u);
  // The focus-statistics weights are the class's, shared by its objects and apart from the
  // generic ones.
  CSensorTuningParam* other = CSensorTuningParamIMX229::Create("SensorTuning", nullptr);
  CSensorTuningParam* generic = CSensorTuningParam::Create("SensorTuning", nullptr);
  EXPECT_EQ(tuning->GetAfStatsConfig()->bayer2Y[1], 11718);
  const int16_t g = 12000;
  // Null leaves a weight as it is: only the green one changes, and entry 0 still reads 3483
  // afterwards.
  tuning->SetAfStatsConfigBayer2YCoeff(nullptr, &g, nullptr);
  EXPECT_EQ(other->GetAfStatsConfig()->bayer2Y[1], 12000);
  EXPECT_EQ(other->GetAfStatsConfig()->bayer2Y[0], 3483);
  EXPECT_EQ(generic->GetAfStatsConfig()->bayer2Y[1], 11718);
  const int16_t back = 11718;
  // The weights belong to the class and outlive the objects deleted below, so the old value is put
  // back for tests that run later in the same process.
  tuning->SetAfStatsConfigBayer2YCoeff(nullptr, &back, nullptr);
  delete generic;
  delete other;
  delete tuning;
}

}  // namespace
}  // namespace irisk
