// The OV9762 driver against the SMBus controller on the simulator's model of its master block, with
// a recording register chip at the sensor's address whose memory window answers by page. The
// module's memory comes from fixtures laid out as the module stores it.

#include <gmock/gmock.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "irisk/abi/sensor_ov9762.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorIMX229.h"
#include "irisk/drivers/sensors/CImageSensorIMX248.h"
#include "irisk/drivers/sensors/CImageSensorOV9762.h"
#include "irisk/drivers/sensors/CSensorTuningParamOV9762.h"
#include "irisk/drivers/sensors/tests/recording_chip.h"
#include "vrm/core/CRoot.h"
#include "vrm/port/kernel.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Checks which register traffic and return values the driver yields for probing, mode setting,
// exposure, gain, streaming and calibration memory. The fixture puts a chip with the driver's
// identity on the bus; Attach then obtains the driver through its probe, while WithModule builds
// it over a prepared memory image and decodes it. Both empty the chip's log, so a test's
// expectations start at its own first call. Queued updates need Drain before the log is taken. A
// parameterized fixture repeats the board-dependent checks per platform id, and the last test
// looks at the probe table and tuning object without a bus.
constexpr uint8_t kAddress = 0x36;
constexpr uint32_t kLine = 1864;  // pixel clocks per line in every mode

/// The module's memory as the host's sensor block carries it: the header, then the image.
struct ModuleImage {
  // The vector starts zeroed, so a test writes just the bytes it is about and the rest read as 0.
  // The three header fields set here describe a present module of this sensor with a full-length
  // image.
  ModuleImage() : storage(sizeof(sSensorModuleDeviceData) + CImageSensorOV9762::kNvmSize) {
    Record().sensorId = 0x9762;
    Record().present = 1;
    Record().length = CImageSensorOV9762::kNvmSize;
  }
  // The storage keeps its size after construction, so this address stays good for as long as the
  // image lives. It is the address WithModule hands to the driver.
  sSensorModuleDeviceData& Record() {
    return *reinterpret_cast<sSensorModuleDeviceData*>(storage.data());
  }
  // Offset 0 is the first byte after the header, so the offsets used in the tests are offsets in
  // the sensor's memory. The index is not checked against the size.
  uint8_t& operator[](size_t offset) {
    return storage[offsetof(sSensorModuleDeviceData, bytes) + offset];
  }
  void Put(size_t offset, std::initializer_list<uint8_t> bytes) {
    for (uint8_t byte : bytes) {
      (*this)[offset++] = byte;
    }
  }

  std::vector<uint8_t> storage;
};

class Ov9762 : public SmbOnTheModel {
 protected:
  explicit Ov9762(uint32_t board = 0) : SmbOnTheModel({.platformId = board}) {
    master_.Attach(kAddress, chip_);
    // The identity is in place before any test body runs, high byte first, so Attach succeeds
    // unless a test overwrites these two registers.
    chip_.registers[0x0000] = 0x97;
    chip_.registers[0x0001] = 0x62;
  }
  // This body runs before the members and the base are destroyed, so the driver goes while the
  // chip, the controller and the clock still exist. Deleting null is harmless when a test made no
  // driver.
  ~Ov9762() override { delete sensor_; }

  // Goes through the real probe, then drops the identity read from the log. Call it at most once
  // in a test and before WithModule, which replaces the driver held in sensor_.
  CImageSensorOV9762* Attach() {
    sensor_ = static_cast<CImageSensorOV9762*>(
        CImageSensorOV9762::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0));
    chip_.Take();
    return sensor_;
  }
  /// A driver whose memory is the module image, its module data decoded.
  CImageSensorOV9762* WithModule(ModuleImage& image) {
    // Tests call this in a loop, so the driver of the previous round goes first; on the first call
    // the pointer is null.
    delete sensor_;
    sensor_ = new CImageSensorOV9762("Sensor", vrm::CRoot::Instance(), smb_, &image.Record());
    // Decoding happens here and not in the constructor call above, so the fields that ModuleInfo
    // and DefectListGet return are to be read after this.
    sensor_->ModuleInfoGet();
    chip_.Take();
    return sensor_;
  }
  // Runs the controller until the queued updates are out; without it a following Take could come
  // before the writes. ASSERT_EQ returns from this function alone, so after a failure the calling
  // test carries on.
  void Drain() { ASSERT_EQ(smb_->Wait(20, 0), 0u); }
  // Joins the log into one string with a bar after each transaction. A pattern that starts and
  // ends with a bar therefore matches whole transactions that directly follow one another. The log
  // is empty afterwards.
  std::string Wire() {
    std::string wire;
    for (const std::string& line : chip_.Take()) {
      wire += line + "|";
    }
    return wire;
  }

  // Sets the red channel and leaves the others 0, so the codes expected on the wire follow from
  // red alone. 0x100 stands for a gain of 1.
  static uBTColorEntry16 Gain(uint16_t value) {
    uBTColorEntry16 gain{};
    gain.channel.r = value;
    return gain;
  }

  // Stamps its transactions from the machine's clock, which is why their times can be compared
  // with one another and with the simulated delays.
  RecordingChip chip_{machine_.clock};
  // Owned by the fixture; null until Attach or WithModule sets it.
  CImageSensorOV9762* sensor_ = nullptr;
};

TEST_F(Ov9762, TheProbeFindsOnlyItsOwnIdentityAndEndsCleanlyOnAnother) {
  // The misses differ from the identity by as little as one bit, the lowest in 97 63 and the
  // highest in 17 62, so a probe that compared one byte or masked bits would fail here.
  struct Case {
    uint8_t high;
    uint8_t low;
    bool found;
  };
  // 02 48 is the IMX248 that shares the address on the default board.
  for (const Case& c : {Case{0x97, 0x62, true}, Case{0x02, 0x48, false}, Case{0x97, 0x63, false},
                        Case{0x17, 0x62, false}}) {
    chip_.registers[0] = c.high;
    chip_.registers[1] = c.low;
    // The last argument is 1 rather than the usual 0 so that the CameraChannelGet check below can
    // tell a channel passed through from a default.
    CImageSensor* found =
        CImageSensorOV9762::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 1);
    EXPECT_EQ(found != nullptr, c.found) << int{c.high} << " " << int{c.low};
    EXPECT_EQ(chip_.Take().size(), 1u);  // the identity read alone
    if (found != nullptr) {
      EXPECT_EQ(found->IDGet(), 0x9762u);
      EXPECT_EQ(found->CameraChannelGet(), 1u);
      EXPECT_EQ(found->NVMDataSizeGet(), 1024u);
    }
    delete found;
  }
  // With no chip to answer, the read fails on the bus. The probe has to take back the errors it
  // caused, or an absent sensor would show up in the controller's count.
  chip_.present = false;
  const uint32_t before = smb_->CounterGet();
  EXPECT_EQ(CImageSensorOV9762::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0),
            nullptr);
  EXPECT_EQ(smb_->CounterGet(), before);
}

struct BoardCase {
  uint32_t board;
  uint32_t frameLength;  // of the board's mode table
  uint32_t pixelRate;
  uint16_t minFrameRate;
  uint32_t clockConfig;
  uint32_t mipiCount;
  uint32_t firstFrequency;
  uint32_t lastFrequency;
  // Kept apart from pixelRate because the two can differ: board 35 runs its mode at 60000000 but
  // reports 65816327, and board 132 reports 59693878 for the same mode rate.
  uint32_t reportedPixelClock;
  const char* boardList;  // its frame length, divider and timing value as they reach the wire
  bool led;
};

class Ov9762OnBoard : public Ov9762, public testing::WithParamInterface<BoardCase> {
 protected:
  // GetParam is static and set before the fixture is constructed, so the platform id is already
  // there when the base builds the machine.
  Ov9762OnBoard() : Ov9762(GetParam().board) {}
};

TEST_P(Ov9762OnBoard, TheBoardChoosesTablesListAndClock) {
  const BoardCase& c = GetParam();
  Attach();
  const sCImageSensorConfig* mode = sensor_->ConfigGet(0);
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->frameLength, c.frameLength);
  EXPECT_EQ(mode->pixelRate, c.pixelRate);
  EXPECT_EQ(mode->minFrameRate, c.minFrameRate);
  EXPECT_EQ(mode->clockConfig, c.clockConfig);
  EXPECT_EQ(sensor_->MipiFreqCountGet(), c.mipiCount);
  EXPECT_EQ(sensor_->MipiFreqGet(0), c.firstFrequency);
  EXPECT_EQ(sensor_->MipiFreqGet(c.mipiCount - 1), c.lastFrequency);
  // The first index past the list reads as frequency 0, and selecting it on the next line is
  // refused with 1.
  EXPECT_EQ(sensor_->MipiFreqGet(c.mipiCount), 0u);
  EXPECT_EQ(sensor_->MipiFreqConfigSet(c.mipiCount), 1);
  EXPECT_EQ(sensor_->PixFreqGet(0), c.reportedPixelClock);
  ASSERT_EQ(sensor_->ConfigSet(0), 0);
  EXPECT_THAT(Wire(), HasSubstr(c.boardList));
  sensor_->ModuleInfoGet();
  EXPECT_EQ(sensor_->ModuleInfo().ledPresent, c.led ? 1 : 0);
  // Both flags start at the opposite of the expected answer, so the test fails if the driver
  // leaves either untouched. The two null arguments show that a caller may ask for part of the
  // answer.
  bool a = true;
  bool b = !c.led;
  sensor_->GetBasicModuleInfo(&a, &b, nullptr, nullptr);
  EXPECT_FALSE(a);
  EXPECT_EQ(b, c.led);
}

// The frame length opens each wire pattern in hex: 1178 is 04 9A, 1068 is 04 2C and 1074 is 04 32.
// Boards 35 and 132 share a pattern and differ in reported clock and LED, while board 44 differs
// from 35 on the wire in register 3091. The first frequency may be above the last, so the lists
// are not all ascending.
INSTANTIATE_TEST_SUITE_P(
    Boards, Ov9762OnBoard,
    testing::Values(
        // Any other board, 7 for one: table C and the Vq84 frequencies.
        BoardCase{7, 1178, 65816327, 0x114, 0x071C, 15, 989387755, 911020408, 65816327,
                  "W 0340 04 9A|W 30B3 99|W 3091 2B|W 30B3 C6|W 30B4 07|", false},
        BoardCase{17, 1068, 59693878, 0x100, 0x071C, 8, 961224490, 935510204, 59693878,
                  "W 0340 04 2C|W 30B3 99|W 3091 27|W 30B3 99|W 30B4 02|", false},
        BoardCase{35, 1074, 60000000, 0x100, 0x051A, 16, 951794848, 966153822, 65816327,
                  "W 0340 04 32|W 30B3 99|W 3091 27|W 30B3 E4|W 30B4 03|", false},
        BoardCase{44, 1074, 60000000, 0x100, 0x051A, 16, 928000000, 942000000, 60000000,
                  "W 0340 04 32|W 30B3 99|W 3091 28|W 30B3 E4|W 30B4 03|", true},
        BoardCase{132, 1074, 60000000, 0x100, 0x051A, 16, 951794848, 966153822, 59693878,
                  "W 0340 04 32|W 30B3 99|W 3091 27|W 30B3 E4|W 30B4 03|", true}));

TEST_F(Ov9762, ConfigSetResetsAndSendsTheListsInOrder) {
  Attach();
  ASSERT_EQ(sensor_->ConfigSet(5), 0);
  // Copied before Wire empties the log, because the string keeps the order of the transactions but
  // not their times.
  const std::vector<RecordingChip::Transaction> log = chip_.log;
  const std::string wire = Wire();
  // Reset, then 25 ms before the common list.
  EXPECT_EQ(wire.substr(0, 20), "W 0103 01|W 0101 01|");
  // The bound is 1 ms below the nominal wait, leaving room for where in a tick the delay begins.
  EXPECT_GE(log[1].at - log[0].at, 24 * sim::kMillisecond);
  // The common list ends at 0x5788; the binned mode's list follows, with its frame length.
  EXPECT_THAT(wire, HasSubstr("W 5780 FC|W 5788 18|W 0101 01|W 0340 04 9A 07 48 00 30 00 00"));
  EXPECT_THAT(wire, HasSubstr("W 0383 03|W 0385 01|W 0387 03|W 3820 01 01|W 3811 04|W 3813 04|"));
  // The temperature sensor's seven records, the black-level target and the output size.
  EXPECT_THAT(wire, HasSubstr("|W 4D00 04 50 FE 05 70 A2|W 4D07 00|W 4006 40|W 0340 04 9A|"));
  // The output size is 0x0280 by 0x01E0, that is 640 by 480.
  EXPECT_THAT(wire, HasSubstr("|W 30B3 C6|W 30B4 07|W 034C 02 80|W 034E 01 E0|"));
  EXPECT_EQ(sensor_->TotalVSizeGet(), 1178u);
  EXPECT_EQ(sensor_->CurrentConfigGet(), 5);
  // Mode 5 is the last one accepted here. A refused index returns 1, keeps the current mode and
  // sends nothing, as the empty log below confirms.
  EXPECT_EQ(sensor_->ConfigSet(6), 1);
  EXPECT_EQ(sensor_->CurrentConfigGet(), 5);
  EXPECT_THAT(chip_.Take(), IsEmpty());

  // The memory chooses the single temperature record and the black-level target.
  ModuleImage image;
  // Byte 1017 changes the write to 4D07 from 00 to 04 and drops the record block before it; byte
  // 1018 goes to register 4006 in place of the 40 seen above.
  image[1017] = 1;
  image[1018] = 0x30;
  WithModule(image);
  sensor_->ConfigSet(0);
  EXPECT_THAT(Wire(), HasSubstr("|W 4D07 04|W 4006 30|"));
}

TEST_F(Ov9762, ExposureInSixteenthsOfALineWithinTheFrameLessFourteen) {
  Attach();
  sensor_->ConfigSet(0);  // 1178 lines
  chip_.Take();
  // Requests are in pixel clocks, and the added kLine - 1 shows that a part of a line is dropped.
  // 0 lines becomes the minimum of 1, sent as 0x10. 100 lines is 1600 sixteenths, 0x0640. 5000
  // lines is cut to 1178 - 14 = 1164, and 1164 x 16 = 18624 = 0x48C0.
  for (uint32_t lines : {0u, 100u, 5000u}) {
    EXPECT_EQ(sensor_->ExposureUpdate(lines * kLine + kLine - 1), 0);
  }
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 3500 00 00 10", "W 3500 00 06 40", "W 3500 00 48 C0"));
  // A frame shorter than the margin still gets one line; the longest is capped.
  EXPECT_EQ(sensor_->TotalVSizeSet(10), 0);
  EXPECT_EQ(sensor_->ExposureUpdate(50 * kLine), 0);
  // 0xFFFF is made even as 0xFFFE. That frame would allow 65520 lines, but the exposure stops at
  // 0x3FFF lines, which is 0x03FFF0 in sixteenths.
  EXPECT_EQ(sensor_->TotalVSizeSet(0xFFFF), 0);
  EXPECT_EQ(sensor_->ExposureUpdate(0xFFFFFFFF), 0);
  Drain();
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 0340 00 0A", "W 3500 00 00 10", "W 0340 FF FE", "W 3500 03 FF F0"));
  EXPECT_EQ(sensor_->TotalVSizeGet(), 0xFFFEu);
}

TEST_F(Ov9762, FrameLengthIsEvenInUpdatesButNotFromTheFrameRate) {
  Attach();
  sensor_->ConfigSet(0);
  chip_.Take();
  EXPECT_EQ(sensor_->TotalVSizeSet(1075), 0);
  Drain();
  EXPECT_EQ(sensor_->TotalVSizeGet(), 1074u);
  // Before streaming starts this call returns 0 but sends nothing: the log taken below holds just
  // the write of the TotalVSizeSet above.
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(1075, 2000 * kLine), 0);  // not streaming
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0340 04 32"));
  sensor_->StreamingStart();
  chip_.Take();
  // The frame goes out even, as 1074 = 0x0432, while the exposure limit comes from the length as
  // requested: 1075 - 14 = 1061 lines, times 16 is 0x4250. In the second call the exposure stops
  // at 0x3FFE lines, one below the limit of ExposureUpdate.
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(1075, 2000 * kLine), 0);
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(0xFFFF, 0xFFFFFFFF), 0);
  Drain();
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 0340 04 32", "W 3500 00 42 50", "W 0340 FF FE", "W 3500 03 FF E0"));
  // 65.8 MHz x 256 / (rate x 1864): 15 fps gives an odd 2353, written as it is.
  EXPECT_EQ(sensor_->FrameRateSet(15 * 256), 15 * 256);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 2353u);
  // Rates are in 1/256 frames per second and clamped to the mode's range, and the clamped rate is
  // returned. 0x114 gives a frame of 32750 lines, 0x7FEE; the upper limit 0x1DF8, about 29.97 fps,
  // gives 1178 again.
  EXPECT_EQ(sensor_->FrameRateSet(0x100), 0x114);
  EXPECT_EQ(sensor_->FrameRateSet(0xFFFF), 0x1DF8);
  // No Drain is needed here: unlike the queued updates, these writes have reached the chip when
  // FrameRateSet returns.
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0340 09 31", "W 0340 7F EE", "W 0340 04 9A"));
}

// While this is registered as the margin callback, the controller turns the gain update away with
// kNoTime.
uint32_t NoTimeLeft(void*, eDeviceI2CUpdateType) { return 1; }

TEST_F(Ov9762, AGainAlreadyAppliedIsNotSentAgainAndARefusedOneIsNotRemembered) {
  Attach();
  struct Case {
    uint16_t request;
    int code;
    uint16_t gain;
  };
  // The query writes the gain it settled on back into its argument. It rounds down to a table
  // step, so 0x248 becomes 0x230, and clamps at both ends: 0x50 rises to 0x100 and 0x1000 falls to
  // 0xF7B.
  for (const Case& c : {Case{0x50, 0x10, 0x100}, Case{0x101, 0x10, 0x100}, Case{0x230, 0x21, 0x230},
                        Case{0x248, 0x21, 0x230}, Case{0x1000, 0xF1, 0xF7B}}) {
    uint16_t gain = c.request;
    EXPECT_EQ(sensor_->SensorAnalogGainQuery(gain), c.code) << c.request;
    EXPECT_EQ(gain, c.gain) << c.request;
  }
  for (uint16_t request : {0x100, 0x100, 0x101, 0x101}) {
    EXPECT_EQ(sensor_->AnalogGainUpdate(Gain(request)), 0);
  }
  Drain();
  // The first 0x100 applies; the second is the gain in effect; 0x101 is off the table and goes
  // out each time.
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 350B 10", "W 4003 82", "W 4003 02", "W 350B 10", "W 4003 82",
                          "W 4003 02", "W 350B 10", "W 4003 82", "W 4003 02"));
  smb_->RegisterVBlankMargin(NoTimeLeft, nullptr);
  EXPECT_EQ(sensor_->AnalogGainUpdate(Gain(0x230)), static_cast<int>(CSMBusController::kNoTime));
  smb_->RegisterVBlankMargin(nullptr, nullptr);
  // The same gain as the refused one. Had the driver noted 0x230 as applied on the refusal, it
  // would send nothing now and the sensor would stay at the old gain.
  EXPECT_EQ(sensor_->AnalogGainUpdate(Gain(0x230)), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 350B 21", "W 4003 82", "W 4003 02"));
  // Digital gain is accepted with 0 but puts nothing on the bus.
  EXPECT_EQ(sensor_->DigitalGainUpdate(Gain(0x200)), 0);
  EXPECT_THAT(chip_.Take(), IsEmpty());
}

TEST_F(Ov9762, TheMemoryIsReadByPageWakingTheSensorOnlyFromStandby) {
  Attach();
  std::vector<uint8_t> otp(1024);
  for (size_t i = 0; i < otp.size(); ++i) {
    // Multiplying by 7, which is odd, gives 256 different bytes before the pattern repeats, so a
    // wrong offset or page within 16 pages shows up as a wrong value.
    otp[i] = static_cast<uint8_t>(i * 7);
  }
  // Stands in for the paged memory: a read inside the 16-byte window returns the byte of the page
  // in the low six bits of the page register, so C0 selects page 0 and C1 page 1. Other registers
  // answer as stored.
  chip_.readHook = [&](uint16_t reg) -> uint8_t {
    if (reg >= ov9762::kOtpWindow && reg < ov9762::kOtpWindow + 16) {
      return otp[(chip_.registers[ov9762::kOtpPage] & 0x3F) * 16u + (reg - ov9762::kOtpWindow)];
    }
    return chip_.registers[reg];
  };
  chip_.registers[0x0100] = 0;
  // Four bytes from offset 14 cross a page border: 14 and 15 are the end of page 0, 16 and 17 the
  // start of page 1. Register 0100 read 0, so the driver wakes the sensor first and puts it back
  // afterwards.
  sensor_->NVMDataLoadFromSensor(14, 4);
  EXPECT_THAT(chip_.Take(), ElementsAre("R 0100 00", "W 0100 01", "W 3D84 C0", "W 3D81 01",
                                        "R 3D0E 62", "R 3D0F 69", "W 3D84 C1", "W 3D81 01",
                                        "R 3D00 70", "R 3D01 77", "W 0100 00"));
  chip_.registers[0x0100] = 1;
  sensor_->ModuleInfoGet();
  // The comparison stops one byte short because the buffer's last byte is expected to be 0,
  // whereas the chip's pattern holds F9 there.
  EXPECT_EQ(std::memcmp(sensor_->NVMDataPtrGet(), otp.data(), 1023), 0);
  EXPECT_EQ(static_cast<const uint8_t*>(sensor_->NVMDataPtrGet())[1023], 0);
  const std::vector<std::string> wire = chip_.Take();
  EXPECT_EQ(wire.front(), "R 0100 01");
  // 1024 bytes at 16 a page make 64 page loads.
  EXPECT_EQ(std::count(wire.begin(), wire.end(), "W 3D81 01"), 64);
}

TEST_F(Ov9762, TheModuleRecordComesFromTheMemory) {
  ModuleImage image;
  image.Put(1, {0x21, 'a', 5, 0x48});
  image[6] = 0x33;
  image[16] = 0x25;
  // The date bytes have extra high bits set to show that they are masked off: F5 gives 5, D7 gives
  // 23 and FB gives 3. The four bytes after them are the serial number, lowest byte first, which
  // the record holds reversed and right-aligned in eight bytes.
  image.Put(18, {0xF5, 0xD7, 0xFB, 0x45, 0x23, 0x01, 0x99});
  WithModule(image);
  const sCImageSensorModuleInfo& m = sensor_->ModuleInfo();
  EXPECT_THAT(std::vector<uint8_t>(m.rawSerial, m.rawSerial + 8),
              ElementsAre(0, 0, 0, 0, 0x99, 0x01, 0x23, 0x45));
  EXPECT_EQ(m.year, 5);
  EXPECT_EQ(m.month, 23);
  EXPECT_EQ(m.day, 3);
  EXPECT_EQ(m.integrator, 'a');
  EXPECT_EQ(m.lensPresent, 1);
  EXPECT_EQ(m.lensId, 5);
  EXPECT_EQ(m.irFilterId, 0x48);
  EXPECT_EQ(m.moduleBuild, 0x25);
  EXPECT_EQ(m.moduleRevision, 0x33);
  EXPECT_EQ(m.ledPresent, 0);
  sCImageSensorInfo info{};
  ASSERT_EQ(sensor_->InfoGet(&info), 0);
  EXPECT_EQ(info.deviceAddress, 0x36u);
  EXPECT_EQ(info.busSpeedHz, 400000u);
  EXPECT_EQ(info.testPatternCount, 6u);
  EXPECT_EQ(info.firstPixel, 2u);
  EXPECT_EQ(info.maxAnalogGain, 0xF7B);
  EXPECT_EQ(info.timeUs, 200000u);
  EXPECT_EQ(info.driverWords[0], 0x034C);
  EXPECT_STREQ(info.module.serial, sensor_->SerialTextGet());
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("loading customDeviceData\n"));
}

// A set that is not selected, or whose check fails, must read as zeros, so stale or damaged
// calibration is not mistaken for a real one. The mode still says 1 in those cases.
TEST_F(Ov9762, WhiteBalanceByFormatSelectorAndCheck) {
  struct Case {
    const char* what;
    uint8_t format;
    // Offset 31 in formats 0 and 1, 32 in formats 2 and 3. In the cases that yield values the low
    // nibble names the set, and a nonzero high nibble goes with the second block at offset 40.
    size_t selectorAt;
    uint8_t selector;
    size_t at;
    std::vector<uint8_t> bytes;
    uint8_t digitByte;
    uint8_t mode;
    std::vector<uint16_t> set0;
    std::vector<uint16_t> set1;
  };
  const std::vector<uint16_t> none = {0, 0, 0, 0};
  // Formats 0 and 1 hold 16-bit values, low byte first: 40 01 is 0x140, stored as 0xA00 (times 8)
  // in the first case and 0x0A0 (halved) in the second. Formats 2 and 3 hold four high bytes and
  // then two bytes of low nibbles: 0x10 with the upper nibble of 0x12 is 0x101, times 8 is 0x808.
  // The check works out as 10 + 20 + 30 + 40 + 12 + 34 + 1A = 0x100, whose low byte is 0.
  const Case cases[] = {
      {"format 0, first block, set 0",
       0,
       31,
       0x00,
       32,
       {0x10, 0, 0x20, 0, 0x30, 0, 0x40, 1},
       0,
       0,
       {0x80, 0x100, 0x180, 0xA00},
       none},
      {"format 1, second block, set 1 at double scale",
       1,
       31,
       0x11,
       40,
       {0x10, 0, 0x20, 0, 0x30, 0, 0x40, 1},
       31,
       1,
       none,
       {0x08, 0x10, 0x18, 0x0A0}},
      {"format 0, another nibble clears set 1",
       0,
       31,
       0x02,
       32,
       {1, 0, 1, 0, 1, 0, 1, 0},
       0,
       1,
       none,
       none},
      // Six bytes of four 12-bit values, and a check byte that brings their sum to 0.
      {"format 2, set 1",
       2,
       32,
       0x01,
       33,
       {0x10, 0x20, 0x30, 0x40, 0x12, 0x34, 0x1A},
       0,
       1,
       none,
       {0x808, 0x1010, 0x1818, 0x2020}},
      {"format 2, a bad check clears set 1",
       2,
       32,
       0x01,
       33,
       {0x10, 0x20, 0x30, 0x40, 0x12, 0x34, 0x1B},
       0,
       1,
       none,
       none},
      {"format 2, second block, set 0",
       2,
       32,
       0xF0,
       40,
       {0x10, 0x20, 0x30, 0x40, 0x12, 0x34, 0x00, 0x1A},
       0,
       0,
       {0x808, 0x1010, 0x1818, 0x2020},
       none},
      {"format 2, a selector between the blocks",
       2,
       32,
       0x80,
       33,
       {0x10, 0x20, 0x30, 0x40, 0x12, 0x34, 0x1A},
       0,
       1,
       none,
       none},
      // Nibble sums: 1 + 2 + 3 (b0, b1, b4) + 10 = 16; 3 + 4 + 7 (b2, b3, b5) + 1 = 15.
      {"format 3, the first pair good and the second not",
       3,
       32,
       0x01,
       33,
       {0x10, 0x20, 0x30, 0x40, 0x12, 0x34, 0xA1},
       0,
       1,
       none,
       {0x808, 0x1010, 0, 0}},
  };
  for (const Case& c : cases) {
    ModuleImage image;
    image[0] = c.format;
    image[c.selectorAt] = c.selector;
    image[17] = c.digitByte;
    for (size_t i = 0; i < c.bytes.size(); ++i) {
      image[c.at + i] = c.bytes[i];
    }
    WithModule(image);
    const sCImageSensorModuleInfo& m = sensor_->ModuleInfo();
    EXPECT_EQ(m.colourCalMode, c.mode) << c.what;
    EXPECT_EQ(std::vector<uint16_t>(m.colourSet0, m.colourSet0 + 4), c.set0) << c.what;
    EXPECT_EQ(std::vector<uint16_t>(m.colourSet1, m.colourSet1 + 4), c.set1) << c.what;
  }
}

TEST_F(Ov9762, SerialTextsByVendorAndTheirCheck) {
  struct Case {
    uint8_t vendor;
    uint8_t variant;
    uint8_t irFilter;
    uint8_t digit;
    std::vector<uint8_t> serial;
    int result;
    const char* text;
  };
  const Case cases[] = {
      {'a', 0x21, 0x00, 7, {0x45, 0x23, 0x01}, 0, "DNM52331WH3FCQN7L"},
      {'A', 0x21, 0x00, 0x1C, {0x45, 0x23, 0x01}, 0, "DN352331WH3F7YPC3"},
      // No configuration code: the text ends at the 'F' and the check follows it.
      {'a', 0x21, 0x05, 7, {0x45, 0x23, 0x01}, 0, "DNM52331WH3FB"},
      {'Q', 0x21, 0x03, 7, {0x45, 0x23, 0x01}, 1, ""},
      // A serial number of four base-34 digits or more has no text to check.
      {'a', 0x21, 0x00, 7, {0xFF, 0xFF, 0xFF}, 1, "DNM5233"},
  };
  for (const Case& c : cases) {
    ModuleImage image;
    image[1] = c.variant;
    image[2] = c.vendor;
    image[4] = c.irFilter;
    image[17] = c.digit;
    image.Put(18, {0x05, 23, 3});
    image.Put(21, {c.serial[0], c.serial[1], c.serial[2]});
    WithModule(image);
    EXPECT_EQ(sensor_->getSensorSerialNumString(), c.result) << c.text;
    EXPECT_STREQ(sensor_->SerialTextGet(), c.text);
  }
}

// Stored positions become array positions as row - 12 and 1388 - column, so row 100, column 1025
// turns into {88, 363}. Entries from both tables share one list. Repeated and out-of-range entries
// are dropped, and the zeroed slots in between add nothing.
TEST_F(Ov9762, DefectsAreDecodedMirroredAndPlacedByMode) {
  ModuleImage image;
  // First table: row = b0 << 4 | b2 >> 4, column = b1 << 4 | b2 & 0xF.
  image.Put(806, {0x00, 0x00, 0xCD});  // row 12, column 13: {0, 1375}
  image.Put(809, {0x06, 0x40, 0x41});  // row 100, column 1025: {88, 363}
  image.Put(812, {0x00, 0x00, 0xCD});  // again
  image.Put(815, {0x3D, 0x00, 0xC0});  // row 988: beyond the array
  // Second table: column = (b0 & 0x1F) << 6 | b1 >> 2, row = (b1 & 3) << 8 | b2.
  image.Put(958, {0x04, 0x01, 0x2C});  // column 256, row 300: {288, 1132}
  WithModule(image);
  const CDefectPixelList& list = sensor_->DefectListGet();
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_EQ(std::pair(list[0].row, list[0].column), std::pair(0, 1375));
  EXPECT_EQ(std::pair(list[1].row, list[1].column), std::pair(88, 363));
  EXPECT_EQ(std::pair(list[2].row, list[2].column), std::pair(288, 1132));

  sCImageSensorStaticDefecTableInfo info{};
  uint32_t count = 0;
  sCIspStaticDPCData dpc[4] = {};
  // Mode 0 reads from x 48 and is 1280 wide: column 1375 lies outside.
  sensor_->StaticDefectTableGet(0, &info, &count, dpc);
  ASSERT_EQ(count, 2u);
  const auto* words = reinterpret_cast<const uint32_t*>(info.table);
  // Each word packs the row above a 13-bit column. The column is relative to the mode's left edge:
  // 363 - 48 = 315, and 1132 - 48 = 1084 in the next word.
  EXPECT_EQ(words[0], uint32_t{88} << 13 | 315);
  EXPECT_EQ(words[1], uint32_t{288} << 13 | 1084);
  EXPECT_EQ(dpc[0].column, 315);
  EXPECT_EQ(dpc[0].row, 88);
  // Mode 4 has no offset and is 1376 wide.
  sensor_->StaticDefectTableGet(4, &info, &count, dpc);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(dpc[0].column, 1375);
  EXPECT_EQ(dpc[0].row, 0);
  // The binned mode has none.
  sensor_->StaticDefectTableGet(5, &info, &count, nullptr);
  EXPECT_EQ(count, 0u);
}

TEST_F(Ov9762, LensShadingChecksumCoversTheTwoFlagBytesInTheEarlyFormats) {
  for (uint8_t format : {0, 2}) {
    for (bool counted : {false, true}) {
      ModuleImage image;
      image[0] = format;
      image[49] = 3;
      image[50] = 5;
      image[51] = 6;
      for (int i = 0; i < 468; ++i) {
        image[52 + i] = static_cast<uint8_t>(i);
      }
      // 11 is the sum of the flag bytes 5 and 6 at offsets 50 and 51. The check byte at 520 is the
      // negated sum, so the total is 0 modulo 256 just when the driver counts the same bytes as
      // the test did.
      uint8_t sum = counted ? 11 : 0;
      for (int i = 0; i < 468; ++i) {
        sum = static_cast<uint8_t>(sum + i);
      }
      image[520] = static_cast<uint8_t>(-sum);
      WithModule(image);
      // 9 is neither of the two possible answers, so a result that was not written would be
      // noticed.
      uint8_t valid = 9;
      std::vector<uint8_t> map(468);
      float xs[13] = {};
      float ys[9] = {};
      sensor_->PerModuleLSCGet(&valid, map.data(), xs, ys);
      // Format 0 accepts the map when the flag bytes were counted, format 2 when they were not.
      // The map and the coordinates are filled in either case, so a caller has to look at the
      // valid flag.
      EXPECT_EQ(valid, (format <= 1) == counted ? 1 : 0) << int{format} << " " << counted;
      EXPECT_EQ(map[467], static_cast<uint8_t>(467));
      EXPECT_FLOAT_EQ(xs[12], 0.99f);
    }
  }
  ModuleImage image;
  // The rest of this image is 0 and sums to 0, so the checksum cannot be what rejects it; the
  // value 1 at offset 49, where the good maps have 3, does.
  image[49] = 1;
  WithModule(image);
  uint8_t valid = 9;
  sensor_->PerModuleLSCGet(&valid, nullptr, nullptr, nullptr);
  EXPECT_EQ(valid, 0);
}

TEST_F(Ov9762, StreamingContextsBinningTestPatternsAndTemperature) {
  Attach();
  sensor_->ConfigSet(0);
  chip_.Take();
  const sim::Time start = machine_.clock.Now();
  EXPECT_EQ(sensor_->StreamingStart(), 0);
  EXPECT_GE(machine_.clock.Now() - start, 5 * sim::kMillisecond);
  sensor_->ContextSwitchStreamingSuspend();
  sensor_->ContextSwitchStreamingSuspend();
  sensor_->ContextSwitchStreamingResume();
  EXPECT_EQ(sensor_->StreamingStop(), 0);
  EXPECT_EQ(sensor_->Standby(true), 0);
  EXPECT_TRUE(sensor_->StandbyDoneGet());
  EXPECT_EQ(sensor_->Standby(false), 0);
  // The last write set register 0100 to 1, yet the driver does not count itself as streaming:
  // leaving standby does not replace StreamingStart.
  EXPECT_FALSE(sensor_->IsStreamingGet());
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 0100 01", "W 3208 E1", "W 3208 E0", "W 0100 01", "W 0100 00",
                          "W 0100 00", "W 3014 0D", "W 3014 05", "W 0100 01"));

  // Modes 0 and 5 are partners; a switch takes the partner's timing and writes nothing.
  EXPECT_EQ(sensor_->ContextSwitchConfigGet(0), 5u);
  EXPECT_EQ(sensor_->ContextSwitchConfigGet(5), 0u);
  EXPECT_EQ(sensor_->ContextSwitchConfigGet(2), 0xFFFFu);
  // The argument is the mode being left, not the one wanted: passing 0 makes its partner 5
  // current. Mode 2 has no partner, so that switch is refused and 5 stays.
  EXPECT_EQ(sensor_->ContextSwitch(0), 0);
  EXPECT_EQ(sensor_->CurrentConfigGet(), 5);
  EXPECT_EQ(sensor_->ContextSwitch(2), 1);
  EXPECT_EQ(sensor_->CurrentConfigGet(), 5);
  uint32_t binning = 9;
  sensor_->BinningModeSupportGet(5, &binning);
  EXPECT_EQ(binning, 3u);
  sensor_->BinningModeSupportGet(0, &binning);
  EXPECT_EQ(binning, 0u);
  EXPECT_EQ(sensor_->ConfigBinningModeGet(5), 2);
  EXPECT_EQ(sensor_->ConfigBinningModeGet(1), 0);
  EXPECT_EQ(sensor_->SetBinningMode(eImageSensorBinningType{3}), 1);
  EXPECT_EQ(sensor_->SetBinningMode(eImageSensorBinningType{2}), 0);
  EXPECT_EQ(sensor_->InverseBinningGainFactorSet(128), 0);
  EXPECT_EQ(sensor_->InverseBinningGainGet(), 512);
  EXPECT_EQ(sensor_->BinningFactorGet(), 2u);
  // 100 is accepted as well and leaves the gain at 512, but the binning factor falls from 2 to 1.
  EXPECT_EQ(sensor_->InverseBinningGainFactorSet(100), 0);
  EXPECT_EQ(sensor_->InverseBinningGainGet(), 512);
  EXPECT_EQ(sensor_->BinningFactorGet(), 1u);
  EXPECT_EQ(sensor_->TestPatternSet(5, true), 0);
  // Index 6 is past the six patterns InfoGet reports. It still returns 0 and writes 00, where
  // patterns 5 and 0 write 92 and 80.
  EXPECT_EQ(sensor_->TestPatternSet(6, true), 0);
  EXPECT_EQ(sensor_->TestPatternSet(0, true), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 3660 80", "W 3660 80", "W 3660 84", "W 5A80 92",
                                        "W 5A80 00", "W 5A80 80"));

  for (const auto& [type, lines] : {std::pair{kSensorUpdateExposure, 11u},
                                    {kSensorUpdateFrameLength, 11u},
                                    {kSensorUpdateAnalogGain, 19u},
                                    {kSensorUpdateExposureAndFrameLength, 11u},
                                    {kSensorUpdateDigitalGain, 0u}}) {
    EXPECT_EQ(sensor_->LatchPointLineCountGet(type), lines) << type;
  }
  chip_.registers[0x4D0B] = 42;
  // While not streaming the driver answers -1 without touching the bus, so the 42 waiting in the
  // register is not read until after StreamingStart.
  EXPECT_FLOAT_EQ(sensor_->SensorTemperatureReadGet(), -1.0f);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  sensor_->StreamingStart();
  chip_.Take();
  EXPECT_FLOAT_EQ(sensor_->SensorTemperatureReadGet(), 42.0f);
  EXPECT_THAT(chip_.Take(), ElementsAre("R 4D0B 2A", "W 4D0B 80"));
  chip_.registers[0x4D0B] = 0x85;  // below zero
  EXPECT_FLOAT_EQ(sensor_->SensorTemperatureReadGet(), 0.0f);
  EXPECT_EQ(sensor_->GetFrameCntRegAddr(), 0x4244);
}

TEST(Ov9762Tables, TheGenericTableHoldsItBetweenTheIMX229AndTheIMX248) {
  // Gives the position of the first entry with this probe, or -1 when the table lacks it.
  const auto index = [](auto probe) {
    for (uint32_t i = 0; i < SensorProbeCount(_sensorArray); ++i) {
      if (_sensorArray[i].IsAttached == probe) {
        return static_cast<int>(i);
      }
    }
    return -1;
  };
  const int ov9762 = index(&CImageSensorOV9762::IsAttached);
  // Has to be fatal, because the position indexes the table below and -1 would read in front of
  // it.
  ASSERT_GE(ov9762, 0);
  EXPECT_EQ(index(&CImageSensorIMX229::IsAttached), ov9762 - 1);
  EXPECT_EQ(index(&CImageSensorIMX248::IsAttached), ov9762 + 1);
  EXPECT_EQ(_sensorArray[ov9762].Create, &CSensorTuningParamOV9762::Create);

  CSensorTuningParam* tuning = CSensorTuningParamOV9762::Create("SensorTuning", nullptr);
  EXPECT_EQ(tuning->IDGet(), 0x9762u);
  EXPECT_EQ(tuning->LuxCalcParams()->calibration, 735u);
  EXPECT_EQ(tuning->LuxCalcParams()->calibrationShift, 5u);
  uint16_t bias = 0;
  uint32_t range = 0;
  tuning->ZeroBiasGet(&bias, &range);
  EXPECT_EQ(bias, 1024);
  EXPECT_EQ(range, 130048u);
  EXPECT_NE(tuning->LuxAdaptationTable(eLuxScale{0}), tuning->LuxAdaptationTable(eLuxScale{1}));
  // These compare addresses: scales 1 and 3 share one table, while scale 0 has its own.
  EXPECT_EQ(tuning->LuxAdaptationTable(eLuxScale{1}), tuning->LuxAdaptationTable(eLuxScale{3}));
  EXPECT_NE(tuning->TNRCoreParam(0, false), tuning->TNRCoreParam(1, false));
  delete tuning;
}

}  // namespace
}  // namespace irisk
