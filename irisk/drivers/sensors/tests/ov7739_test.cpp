// The OV7739 and OV7736 drivers against the SMBus controller on the simulator's model of its
// master block, with a recording register chip at the sensors' address whose memory window
// answers from a 16-byte image.

#include <gmock/gmock.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "irisk/abi/sensor_ov7739.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorIMX248.h"
#include "irisk/drivers/sensors/CImageSensorOV7739.h"
#include "irisk/drivers/sensors/tests/recording_chip.h"
#include "sim/core/ram.h"
#include "vrm/core/CRoot.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// The 7-bit address, which InfoGet reports unshifted for these drivers.
constexpr uint8_t kAddress = 0x3C;

/// The module's memory: bytes 0-4 its id; date 2011, week 51, day 5; vendor 2, lens 3 and the
/// second set's flag in byte 10; the first set; IR filter 5 and the flag in byte 13; the second
/// set.
constexpr uint8_t kOtp[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0x17, 0x9D, 0,
                              0,    0,    0x8E, 0x11, 0x12, 0x85, 0x21, 0x22};

class Ov7739 : public SmbOnTheModel {
 protected:
  // The board number reaches the drivers as the rig's platform id, and they choose lists and
  // colour sets by it; 0 gives the ordinary variants.
  explicit Ov7739(uint32_t board = 0) : SmbOnTheModel({.platformId = board}) {
    master_.Attach(kAddress, chip_);
    Identity(0x77, 0x39);
    // Reads in the window are answered from kOtp whatever was written there, so the image survives
    // the driver clearing the window before a load. Other registers return what the chip stores.
    chip_.readHook = [this](uint16_t reg) -> uint8_t {
      return reg >= ov7739::kOtpWindow && reg < ov7739::kOtpWindow + 16
                 ? kOtp[reg - ov7739::kOtpWindow]
                 : chip_.registers[reg];
    };
  }
  // The driver goes while the base fixture's controller still exists.
  ~Ov7739() override { delete sensor_; }

  // The two identity bytes, high byte first. A change counts from the next probe on; a driver
  // already built keeps its id.
  void Identity(uint8_t high, uint8_t low) {
    chip_.registers[0x300A] = high;
    chip_.registers[0x300B] = low;
  }
  template <class Driver>
  Driver* Attach(uint64_t record = 0) {
    delete sensor_;
    sensor_ = Driver::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), record, 0, 0);
    chip_.Take();
    return static_cast<Driver*>(sensor_);
  }
  void Drain() { ASSERT_EQ(smb_->Wait(20, 0), 0u); }
  // Empties the log into one string with a bar after each access, so that a substring check covers
  // both the order of accesses and that nothing came between them.
  std::string Wire() {
    std::string wire;
    for (const std::string& line : chip_.Take()) {
      wire += line + "|";
    }
    return wire;
  }

  // Only the r channel carries the gain; the others stay zero.
  static uBTColorEntry16 Gain(uint16_t value) {
    uBTColorEntry16 gain{};
    gain.channel.r = value;
    return gain;
  }

  RecordingChip chip_{machine_.clock};
  CImageSensor* sensor_ = nullptr;
};

// Same chip and memory as the base, with the platform id as the one difference, so what differs in
// the results comes from the board.
class Ov7739OnBoard8 : public Ov7739 {
 protected:
  Ov7739OnBoard8() : Ov7739(8) {}
};
class Ov7739OnBoard7 : public Ov7739 {
 protected:
  Ov7739OnBoard7() : Ov7739(7) {}
};

TEST_F(Ov7739, TheProbeReadsTheIdentityAndTheDriverLoadsTheMemoryAsItIsBuilt) {
  CImageSensor* found =
      CImageSensorOV7739::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->IDGet(), 0x7739u);
  const std::string wire = Wire();
  // The first 16 characters are the identity read and the start of the write right after it.
  EXPECT_EQ(wire.substr(0, 16), "R 300A 77 39|W 3");
  // The window is cleared, the load started, and the 16 bytes read one by one.
  EXPECT_THAT(wire, HasSubstr("W 3D0F 00|W 3D10 00|W 3D10 01|R 3D00 A0|R 3D01 A1|"));
  EXPECT_THAT(wire, HasSubstr("R 3D0F 22|"));
  EXPECT_EQ(found->ModuleInfo().irFilterId, 5);
  // Not held by the fixture, so it is deleted here.
  delete found;

  // Either byte being wrong is enough to refuse, and the log then holds the one identity read.
  // 0x7736, the other driver's identity, is refused here as well.
  for (const auto& [high, low] : {std::pair{0x77, 0x36}, {0x78, 0x39}}) {
    Identity(static_cast<uint8_t>(high), static_cast<uint8_t>(low));
    EXPECT_EQ(CImageSensorOV7739::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0),
              nullptr);
    EXPECT_THAT(chip_.Take(), testing::SizeIs(1));
  }
  chip_.present = false;
  // A probe that gets no answer leaves the controller's counter as it was.
  const uint32_t before = smb_->CounterGet();
  EXPECT_EQ(CImageSensorOV7739::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0),
            nullptr);
  EXPECT_EQ(smb_->CounterGet(), before);
}

TEST_F(Ov7739, AModuleRecordStandsForTheMemoryAndOneNamingAnotherSensorEndsTheProbe) {
  // The host's sensor block, in host memory at the address of its boot argument, with eight bytes
  // of the memory image.
  constexpr uint32_t kBlock = 0x8000'0000;
  sim::Ram host(kBlock, 0x1000);
  machine_.bus.Map(host);
  auto* record = reinterpret_cast<sSensorModuleDeviceData*>(host.data());
  record->present = 1;
  // All 16 bytes are copied into the record but the length says 8. The driver goes by the length:
  // byte 4 arrives, while byte 10 reads 0 although the record holds 0x8E there.
  record->length = 8;
  std::memcpy(record->bytes, kOtp, sizeof kOtp);
  // An id other than the driver's own ends the probe, even for the closely related OV7736.
  record->sensorId = 0x7736;
  EXPECT_EQ(Attach<CImageSensorOV7739>(kBlock), nullptr);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  record->sensorId = 0x7739;
  ASSERT_NE(Attach<CImageSensorOV7739>(kBlock), nullptr);
  // Eight bytes of the record: the rest of the copy stays clear, and the sensor's memory unread.
  const auto* nvm = static_cast<const uint8_t*>(sensor_->NVMDataPtrGet());
  EXPECT_EQ(nvm[4], 0xA4);
  EXPECT_EQ(nvm[10], 0);
  EXPECT_EQ(sensor_->ModuleInfo().irFilterId, 0);
  // The serial is right-aligned in its eight bytes, so its last one is byte 4 of the image.
  EXPECT_EQ(sensor_->ModuleInfo().rawSerial[7], 0xA4);
  // Once a record has supplied the data, even an explicit load leaves the bus alone.
  sensor_->NVMDataLoadFromSensor(0, 16);
  EXPECT_THAT(chip_.Take(), IsEmpty());
}

TEST_F(Ov7739, TheOV7736EntryTakesItsOwnIdentityOrTheMarkedDie) {
  Identity(0x77, 0x36);
  ASSERT_NE(Attach<CImageSensorOV7736>(), nullptr);
  EXPECT_EQ(sensor_->IDGet(), 0x7736u);
  // An OV7739 identity: a reset, then the mark decides.
  Identity(0x77, 0x39);
  // The mark tells the two sensors apart when the identity reads 0x7739. It is read after the
  // reset, and a 1 makes this entry claim the chip and report 0x7736.
  chip_.registers[ov7739::kOv7736Mark] = 1;
  // Probes without Attach, which would have dropped the traffic checked below.
  delete sensor_;
  sensor_ = CImageSensorOV7736::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0);
  ASSERT_NE(sensor_, nullptr);
  EXPECT_EQ(sensor_->IDGet(), 0x7736u);
  EXPECT_EQ(Wire().substr(0, 39), "R 300A 77 39|W 3008 82|R 501F 01|W 3D00");
  // Without the mark it is left to the OV7739's entry.
  chip_.registers[ov7739::kOv7736Mark] = 0;
  // The refusal leaves the chip free for the other entry, which takes the same identity.
  EXPECT_EQ(Attach<CImageSensorOV7736>(), nullptr);
  ASSERT_NE(Attach<CImageSensorOV7739>(), nullptr);
  EXPECT_EQ(sensor_->IDGet(), 0x7739u);
  // An identity that belongs to neither sensor is refused.
  Identity(0x77, 0x37);
  EXPECT_EQ(Attach<CImageSensorOV7736>(), nullptr);
}

TEST_F(Ov7739, TheModuleRecordAndWhiteBalanceFromTheMemory) {
  auto* sensor = Attach<CImageSensorOV7739>();
  ASSERT_NE(sensor, nullptr);
  const sCImageSensorModuleInfo& m = sensor->ModuleInfo();
  // Five id bytes behind three zeros fill the eight bytes of the serial.
  EXPECT_THAT(std::vector<uint8_t>(m.rawSerial, m.rawSerial + 8),
              ElementsAre(0, 0, 0, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4));
  EXPECT_EQ(m.year, 11);
  EXPECT_EQ(m.month, 51);
  EXPECT_EQ(m.day, 5);
  EXPECT_EQ(m.integrator, 2);
  EXPECT_EQ(m.lensId, 3);
  EXPECT_EQ(m.lensPresent, 1);
  EXPECT_EQ(m.irFilterPresent, 1);
  EXPECT_EQ(m.moduleBuild, 0);
  // Off board 8 the OV7739 takes the first set, for both illuminants.
  EXPECT_THAT(std::vector<uint16_t>(m.colourSet0, m.colourSet0 + 4),
              ElementsAre(0x11 << 7, 0x12 << 7, 0x11 << 7, 0x12 << 7));
  // The OV7736 takes the second set where byte 13 marks it valid.
  Identity(0x77, 0x36);
  Attach<CImageSensorOV7736>();
  // The same memory image gives another result here: the driver decides which set applies, not the
  // image alone.
  EXPECT_THAT(
      std::vector<uint16_t>(sensor_->ModuleInfo().colourSet0, sensor_->ModuleInfo().colourSet0 + 4),
      ElementsAre(0x21 << 7, 0x22 << 7, 0x21 << 7, 0x22 << 7));

  sCImageSensorInfo info{};
  ASSERT_EQ(sensor_->InfoGet(&info), 0);
  EXPECT_EQ(info.deviceAddress, 0x3Cu);
  EXPECT_EQ(info.busSpeedHz, 400000u);
  EXPECT_EQ(info.testPatternCount, 1u);
  EXPECT_EQ(info.firstPixel, 2u);
  EXPECT_EQ(info.maxAnalogGain, 0x1000);
  EXPECT_EQ(info.timeUs, 200000u);
  EXPECT_EQ(info.driverWords[0], 0x3804);
}

TEST_F(Ov7739OnBoard8, OnBoard8TheOV7739TakesTheMarkedSecondSetAndItsListVariant) {
  Attach<CImageSensorOV7739>();
  // The set that the OV7739 passes over on other boards, scaled in the same way.
  EXPECT_EQ(sensor_->ModuleInfo().colourSet0[0], 0x21 << 7);
  EXPECT_EQ(sensor_->ModuleInfo().colourSet0[1], 0x22 << 7);
  ASSERT_EQ(sensor_->ConfigSet(1), 0);
  // The window starts at 0x64 here and at 0x6A on the default board; the rest of this write is the
  // same.
  EXPECT_THAT(Wire(), HasSubstr("|W 3800 00 64 00 00 02 90 01 E8 02 90 01 E8 03 14 02 1F|"));
}

TEST_F(Ov7739OnBoard7, OnBoard7TheOV7736ReadsTheFlagOfByte10AndSendsItsListVariant) {
  Identity(0x77, 0x36);
  Attach<CImageSensorOV7736>();
  EXPECT_EQ(sensor_->ModuleInfo().colourSet0[0], 0x21 << 7);
  ASSERT_EQ(sensor_->ConfigSet(0), 0);
  // The default board has 12 and 06 in these two registers.
  EXPECT_THAT(Wire(), HasSubstr("|W 3012 02|W 3015 07|"));
}

TEST_F(Ov7739, TheOV7739ModesAndTheirLists) {
  Attach<CImageSensorOV7739>();
  ASSERT_EQ(sensor_->ConfigSet(1), 0);
  const std::vector<std::string> wire = chip_.Take();
  ASSERT_GE(wire.size(), 8u);
  // The list opens with a reset. The long write holds the window and the timing together: 0x290 by
  // 0x1E8 is 656 by 488, and its last four bytes are the line, 0x314 = 788 clocks, and the frame,
  // 0x21F = 543 lines, which the getters below repeat.
  EXPECT_THAT(std::vector(wire.begin(), wire.begin() + 5),
              ElementsAre("W 3008 82", "W 300E 04", "W 302E 08", "W 3008 42",
                          "W 3800 00 6A 00 00 02 90 01 E8 02 90 01 E8 03 14 02 1F"));
  // The output size is written once more after the list, width and height to two registers each.
  EXPECT_THAT(std::vector(wire.end() - 6, wire.end()),
              ElementsAre("W 3000 23", "W 3008 02", "W 3804 02 90", "W 3808 02 90", "W 3806 01 E8",
                          "W 380A 01 E8"));
  EXPECT_EQ(sensor_->TotalHSizeGet(), 788);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 543u);
  // Line time in microseconds: 788 clocks at 12.825 MHz take about 61.44.
  EXPECT_FLOAT_EQ(sensor_->LineTimeGet(), 788.0f * 1e6f / 12825000.0f);
  // Mode 0 is list 1: the longer line and frame, and the link timing near the start.
  ASSERT_EQ(sensor_->ConfigSet(0), 0);
  EXPECT_THAT(Wire(), HasSubstr("|W 3008 42|W 4805 50|W 3800 00 6A 00 00 02 90 01 E8 02 90 01 E8 "
                                "07 FE 0B 99|"));
  // 0x0B99, the last two bytes of the window write.
  EXPECT_EQ(sensor_->TotalVSizeGet(), 2969u);
  // List 2, which no mode names: the window moved and 368 lines high.
  EXPECT_EQ(sensor_->InitSettingsSet(2), 0);
  EXPECT_THAT(Wire(), HasSubstr("|W 3800 00 08 00 08 02 90 01 70 02 90 01 70 07 FE 0B 99|"));
  // A list number that does not exist still sends the reset and returns 0.
  EXPECT_EQ(sensor_->InitSettingsSet(3), 0);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 3008 82"));
  // A mode that does not exist is caught earlier: it returns 1, the current mode stays 0 and
  // nothing is sent.
  EXPECT_EQ(sensor_->ConfigSet(2), 1);
  EXPECT_EQ(sensor_->CurrentConfigGet(), 0);
  EXPECT_THAT(chip_.Take(), IsEmpty());
}

TEST_F(Ov7739, TheOV7736HasOneModeAndSendsItsListOneByteAtATime) {
  Identity(0x77, 0x36);
  Attach<CImageSensorOV7736>();
  ASSERT_EQ(sensor_->ConfigSet(0), 0);
  const std::vector<std::string> wire = chip_.Take();
  // The reset, 105 writes of the list and four after it. Index 105 is therefore the list's last
  // write, the one checked below.
  ASSERT_EQ(wire.size(), 1u + 105 + 4);
  EXPECT_THAT(std::vector(wire.begin(), wire.begin() + 7),
              ElementsAre("W 3008 82", "W 300E 04", "W 3008 42", "W 3012 12", "W 3015 06",
                          "W 3800 00", "W 3801 00"));
  EXPECT_EQ(wire[105], "W 3008 02");
  EXPECT_NE(std::find(wire.begin(), wire.end(), "W 4837 57"), wire.end());
  // One register at a time, so this is just the high byte of the line length, 806 = 0x326.
  EXPECT_NE(std::find(wire.begin(), wire.end(), "W 380C 03"), wire.end());
  EXPECT_EQ(sensor_->TotalHSizeGet(), 806);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 531u);
  EXPECT_NEAR(sensor_->LineTimeGet(), 62.846004f, 1e-4f);
  EXPECT_EQ(sensor_->ConfigSet(1), 1);
  EXPECT_EQ(sensor_->ConfigGet(1), nullptr);
  // As with the OV7739, an unknown list number gives the reset alone and returns 0.
  EXPECT_EQ(sensor_->InitSettingsSet(1), 0);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 3008 82"));
}

TEST_F(Ov7739, ExposureInSixteenthsOfALineWithinTheFrameLessFour) {
  Attach<CImageSensorOV7739>();
  sensor_->ConfigSet(1);  // 788 clocks a line, 543 lines
  chip_.Take();
  for (uint32_t lines : {0u, 100u, 5000u}) {
    // The extra 787 clocks are one short of a further line and must be dropped. No whole line
    // becomes one line, 0x10; 100 lines become 0x640; 5000 lines are cut to 543 - 4 = 539, 0x21B0.
    EXPECT_EQ(sensor_->ExposureUpdate(lines * 788 + 787), 0);
  }
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 3500 00", "W 3501 00 10", "W 3500 00", "W 3501 06 40",
                                        "W 3500 00", "W 3501 21 B0"));
  // The frame length goes with the exposure, unchecked by streaming, and is kept once sent.
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(600, 5000 * 788), 0);
  // A frame shorter than the margin gives one line, not an unbounded exposure.
  EXPECT_EQ(sensor_->TotalVSizeSet(3), 0);
  EXPECT_EQ(sensor_->ExposureUpdate(50 * 788), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 3500 00", "W 3501 25 40", "W 380E 02 58", "W 380E 00 03",
                                        "W 3500 00", "W 3501 00 10"));
  EXPECT_EQ(sensor_->TotalVSizeGet(), 3u);
  // The register holds 16 bits, so a longer frame is stored and reported as 0xFFFF.
  EXPECT_EQ(sensor_->TotalVSizeSet(70000), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 380E FF FF"));
  EXPECT_EQ(sensor_->TotalVSizeGet(), 0xFFFFu);
}

TEST_F(Ov7739, FrameRateSetsLineAndFrameLengthAtOnce) {
  Attach<CImageSensorOV7739>();
  sensor_->ConfigSet(1);
  chip_.Take();
  // Rates have 8 fractional bits. The 48 fps asked for are brought down to 0x1DF5, just under 30
  // fps, and the call returns the rate used.
  EXPECT_EQ(sensor_->FrameRateSet(0x3000), 0x1DF5);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 543u);  // 12,825,000 x 256 / (0x1DF5 x 788)
  // Half a frame a second is raised to 2 fps: 12,825,000 / (2 x 788) gives 8137 lines, 0x1FC9.
  EXPECT_EQ(sensor_->FrameRateSet(0x80), 0x200);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 8137u);
  // Line length, then the frame length, which goes to two registers. The log is read without
  // waiting, so these writes do not stay queued.
  EXPECT_THAT(chip_.Take(), ElementsAre("W 380C 03 14", "W 380E 02 1F", "W 350C 02 1F",
                                        "W 380C 03 14", "W 380E 1F C9", "W 350C 1F C9"));
}

// Leaves plenty of time for updates of type none and next to none for the others, so whether a
// write is refused shows which type the driver gave it.
uint32_t NoTimeButForTypeNone(void*, eDeviceI2CUpdateType type) {
  return type == kI2CUpdateNone ? 0xFFFFFFFF : 1;
}

TEST_F(Ov7739, GainsComeFromTheMeasuredTableAndOnlyTheOV7739sAreTimeChecked) {
  Attach<CImageSensorOV7739>();
  struct Case {
    uint16_t request;
    int code;
    uint16_t gain;
  };
  // The gain handed back is the one measured for the code. A request below the table gives code 0
  // and 0x100, one above it the last code and 0xFFC. 0x1F8 and 0x1FC lie four apart and still get
  // different codes, 0x0E and 0x10.
  for (const Case& c : {Case{0x50, 0x00, 0x100}, Case{0x1F8, 0x0E, 0x1ED}, Case{0x1FC, 0x10, 0x1F6},
                        Case{0x2000, 0x7F, 0xFFC}}) {
    uint16_t gain = c.request;
    EXPECT_EQ(sensor_->SensorAnalogGainQuery(gain), c.code) << c.request;
    EXPECT_EQ(gain, c.gain) << c.request;
  }
  smb_->RegisterVBlankMargin(NoTimeButForTypeNone, nullptr);
  EXPECT_EQ(sensor_->AnalogGainUpdate(Gain(0x1F8)), static_cast<int>(CSMBusController::kNoTime));
  // Digital gain is accepted but sends nothing, so the log stays empty even after the wait.
  EXPECT_EQ(sensor_->DigitalGainUpdate(Gain(0x200)), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());
  Identity(0x77, 0x36);
  Attach<CImageSensorOV7736>();
  // The margin callback is still registered, yet the gain goes through: the OV7736 sends its gain
  // with type none.
  EXPECT_EQ(sensor_->AnalogGainUpdate(Gain(0x1F8)), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 350B 0E"));
}

TEST_F(Ov7739, StandbyStartsAMemoryLoadAndStreamingHasEachSensorsSequence) {
  auto* sensor = Attach<CImageSensorOV7739>();
  EXPECT_FALSE(sensor->OtpLoadedGet());
  // Stopping the OV7739 begins with the two writes that start a memory load, and OtpLoadedGet is
  // true from then on.
  EXPECT_EQ(sensor->StreamingStop(), 0);
  EXPECT_TRUE(sensor->OtpLoadedGet());
  EXPECT_THAT(chip_.Take(), ElementsAre("W 3D10 00", "W 3D10 01", "W 3017 9F", "W 3018 F0",
                                        "W 300E 14", "W 302E 08", "W 4805 D0", "W 3008 42"));
  // With a load started, reading the memory starts no other.
  sensor->NVMDataLoadFromSensor(10, 20);
  EXPECT_THAT(chip_.Take(), ElementsAre("R 3D0A 8E", "R 3D0B 11", "R 3D0C 12", "R 3D0D 85",
                                        "R 3D0E 21", "R 3D0F 22"));
  // Leaving standby is what starts the stream, as the streaming flag shows.
  EXPECT_EQ(sensor->Standby(false), 0);
  EXPECT_TRUE(sensor->IsStreamingGet());
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 3000 23", "W 3008 02", "W 3017 00", "W 3018 00", "W 300E 04",
                          "W 302E 00", "W 4805 10", "W 3008 02", "W 3000 20"));
  EXPECT_EQ(sensor->Reset(), 0);
  // The pattern's index has no effect on the register: on writes 0x80, off writes 0.
  EXPECT_EQ(sensor->TestPatternSet(3, true), 0);
  EXPECT_EQ(sensor->TestPatternSet(0, false), 0);
  // 640 is 0x280 and 480 is 0x1E0, each written to two registers.
  EXPECT_EQ(sensor->OutputSizeSet(640, 480), 0);
  EXPECT_EQ(sensor->StartPositionSet(8, 8), 0);
  Drain();
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 3008 82", "W 503D 80", "W 503D 00", "W 3804 02 80", "W 3808 02 80",
                          "W 3806 01 E0", "W 380A 01 E0", "W 3800 00 08", "W 3802 00 08"));

  Identity(0x77, 0x36);
  // The OV7739 driver is deleted by this call, so the pointer from the first half must not be used
  // below.
  auto* ov7736 = Attach<CImageSensorOV7736>();
  EXPECT_EQ(ov7736->StreamingStop(), 0);
  // The OV7736 starts no memory load when it stops.
  EXPECT_FALSE(ov7736->OtpLoadedGet());
  chip_.Take();
  EXPECT_EQ(ov7736->StreamingStart(), 0);
  // The OV7736 puts five writes of its own, to 0x3212, 0x302D and 0x483B, ahead of a shared tail;
  // the OV7739 opens with two others instead.
  EXPECT_THAT(chip_.Take(), ElementsAre("W 3212 00", "W 302D 50", "W 483B 33", "W 3212 10",
                                        "W 3212 A0", "W 3017 00", "W 3018 00", "W 300E 04",
                                        "W 302E 00", "W 4805 10", "W 3008 02", "W 3000 20"));
  // Exposure and analog gain need nine lines before the latch point, alone or with the frame
  // length; digital gain needs none, in keeping with its sending nothing.
  for (const auto& [type, lines] : {std::pair{kSensorUpdateNone, 0u},
                                    {kSensorUpdateExposure, 9u},
                                    {kSensorUpdateAnalogGain, 9u},
                                    {kSensorUpdateExposureAndFrameLength, 9u},
                                    {kSensorUpdateDigitalGain, 0u}}) {
    EXPECT_EQ(ov7736->LatchPointLineCountGet(type), lines) << type;
  }
}

// The order matters because the OV7736's entry also takes a marked chip that reads 0x7739, while
// an unmarked one is passed on to the OV7739's entry behind it.
TEST(Ov7739Tables, TheGenericTableHoldsTheOV7736ThenTheOV7739AfterTheIMX248) {
  const auto index = [](auto probe) {
    for (uint32_t i = 0; i < SensorProbeCount(_sensorArray); ++i) {
      if (_sensorArray[i].IsAttached == probe) {
        return static_cast<int>(i);
      }
    }
    return -1;
  };
  const int ov7736 = index(&CImageSensorOV7736::IsAttached);
  // Stops the test when the entry is missing, since the index is used on the table below.
  ASSERT_GE(ov7736, 0);
  EXPECT_EQ(index(&CImageSensorIMX248::IsAttached), ov7736 - 1);
  EXPECT_EQ(index(&CImageSensorOV7739::IsAttached), ov7736 + 1);
  EXPECT_EQ(_sensorArray[ov7736].Create, &CSensorTuningParam::Create);
  EXPECT_EQ(_sensorArray[ov7736 + 1].Create, &CSensorTuningParam::Create);
}

}  // namespace
}  // namespace irisk
