// The image-sensor interface's shared services, against the SMBus controller on the simulator's
// model of its master block, with a register-file sensor on the bus and the kernel's tick taken
// from the model's clock: what reaches the wire is judged by the words the master took and the
// registers the sensor holds.

#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSMBusController.h"
#include "rtxc/native/interrupts.h"
#include "rtxc/rtxc.h"
#include "sim/devices/buses/i2c_register_chip.h"
#include "sim/devices/isp_smb/smb_master.h"
#include "sim/native/native_machine.h"
#include "vrm/core/CRoot.h"
#include "vrm/port/kernel.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Exercises the services a sensor driver inherits, through one small concrete sensor and two
// fixtures. With a bus, register lists pass from the sensor to the controller and on to the
// modelled master, whose interrupt shares one request line with a millisecond timer; TakeIrq hands
// both to the kernel, and the tests then read the command words and the chip's registers. Without
// a bus, the second fixture checks timing, logs, calibration data and refusals. The sensor's
// overrides mostly return constants or note their calls, so the results come largely from the base
// class.
constexpr uint64_t kBase = 0x2'2BAF'0000;
constexpr int kLine = 0;
constexpr uint8_t kSensor = 0x36;  // the address word is 0x16C
// These flags sit above the data byte of a command word: 0x100 | 0x36 << 1 gives 0x16C, and a last
// byte of 0x33 goes out as 0x233.
constexpr uint32_t kStart = 0x100;
constexpr uint32_t kStop = 0x200;

/// Two modes: a plain 10-bit one and a 12-bit one with two exposures.
constexpr sCImageSensorConfig kModes[] = {
    {.sensorId = 0x248,
     .width = 640,
     .height = 480,
     .binH = 0,
     .binV = 0,
     .gain = 256,
     .maxFrameRate = 7680,
     .minFrameRate = 256,
     .lineLength = 1000,
     .hdrInfo = 0,
     .frameLength = 500,
     .pixelRate = 24000000,
     .settingsIndex = 0,
     .blackLevel = 64,
     .settleTime = 0,
     .reserved = 0,
     .lanes = 1,
     .xOffset = 8,
     .yOffset = 4,
     .clockConfig = 0,
     .pixelFormat = 1},
    {.sensorId = 0x248,
     .width = 1280,
     .height = 960,
     .binH = 1,
     .binV = 0,
     .gain = 256,
     .maxFrameRate = 0,
     .minFrameRate = 0,
     .lineLength = 2000,
     .hdrInfo = 3,
     .frameLength = 1000,
     .pixelRate = 48000000,
     .settingsIndex = 1,
     .blackLevel = 64,
     .settleTime = 0,
     .reserved = 0,
     .lanes = 3,
     .xOffset = 0,
     .yOffset = 0,
     .clockConfig = 0,
     .pixelFormat = 2},
};

// The scan window test depends on this list: 0x0160 and 0x0161 join to 0x1234, while 0x0162 is
// absent, so 0x0163 alone gives 0x0078.
constexpr sRegPair kMode0List[] = {{0x0160, 0x12}, {0x0161, 0x34}, {0x0100, 0x01}, {0x0163, 0x78}};
constexpr sCfgRegSetting kSettings[] = {
    {.list = kMode0List, .count = 4, .reserved = 0, .name = "640x480 30fps"},
    {.list = nullptr, .count = 0, .reserved = 0, .name = "1280x960 HDR"},
};

// A minimal driver: it supplies the modes and records what the base class asks of it, and its
// setters reach protected state that the tests need to arrange.
class CTestSensor final : public CImageSensor {
 public:
  // The bus may be null; the tests that need no register traffic build it that way.
  CTestSensor(CSMBusController* bus, const sSensorModuleDeviceData* module = nullptr)
      : CImageSensor("TestSensor", vrm::CRoot::Instance(), nullptr, bus, kSensor, module, false) {
    pCfgRegSettings = kSettings;
    configCount = 2;
    // One byte for each part of the version; the configuration list prints it as v1.2.3.
    configVersion = 0x010203;
  }

  int InitSettingsSet(uint32_t) override { return 0; }
  int ModuleInfoGet() override { return 0; }
  // The index goes straight into kModes, so callers pass 0 or 1. The copied timing fields are what
  // the base class's time calculations work from.
  int ConfigSet(uint32_t configuration) override {
    currentConfig = static_cast<int16_t>(configuration);
    lineLength = kModes[configuration].lineLength;
    frameLength = kModes[configuration].frameLength;
    pixelRate = kModes[configuration].pixelRate;
    lineTime = static_cast<float>(lineLength) * 1e6f / static_cast<float>(pixelRate);
    return 0;
  }
  // Null marks a mode that does not exist; PixelMaxValueGet(7) turns it into 0.
  const sCImageSensorConfig* ConfigGet(uint32_t configuration) override {
    return configuration < 2 ? &kModes[configuration] : nullptr;
  }
  int FrameRateSet(uint16_t) override { return 0; }
  // The call is noted before the status is returned, so a failing analog update still appears in
  // the list.
  int AnalogGainUpdate(uBTColorEntry16 gain) override {
    calls.push_back("analog " + std::to_string(gain.channel.r));
    return analogStatus;
  }
  int DigitalGainUpdate(uBTColorEntry16 gain) override {
    calls.push_back("digital " + std::to_string(gain.channel.r));
    return 0;
  }
  int ExposureUpdate(uint32_t exposure) override {
    calls.push_back("exposure " + std::to_string(exposure));
    return 0;
  }
  int ExposureWithTotalVUpdate(uint32_t, uint32_t) override { return 0; }
  int StreamingStart() override { return 0; }
  int StreamingStop() override { return 0; }
  int OutputSizeSet(uint16_t, uint16_t) override { return 0; }
  int StartPositionSet(uint16_t, uint16_t) override { return 0; }
  int TotalVSizeSet(uint32_t) override { return 0; }
  int InfoGet(sCImageSensorInfo*) override { return 0; }
  uint32_t LatchPointLineCountGet(eImageSensorUpdateType) override { return 0; }
  int SensorAnalogGainQuery(uint16_t&) override { return 0; }
  // Only mode 1 counts as HDR, which decides whether HDR ratios take effect.
  int IsHDRConfiguration(uint32_t configuration) override { return configuration == 1; }
  uint16_t GetFrameCntRegAddr() override { return frameCounter; }
  // Notes the request and leaves the calibration copy as it is, so tests can tell a reload from a
  // plain read.
  void NVMDataLoadFromSensor(uint32_t offset, uint32_t length) override {
    loads.push_back({offset, length});
  }

  void NvmCopySet(uint32_t size) {
    auto* copy = new uint8_t[size];
    for (uint32_t i = 0; i < size; ++i) {
      // Each byte holds its own offset (modulo 256), so a read shows where it came from: four
      // bytes from 12 are 12, 13, 14, 15.
      copy[i] = static_cast<uint8_t>(i);
    }
    nvmData = copy;
    nvmSize = size;
  }
  void SkipReloadSet(bool skip) { skipNvmReload = skip; }
  void TotalHSet(uint16_t lines) { lineLength = lines; }
  void AgileCountSet(uint32_t count) { agileFreqCount = count; }
  uint32_t AgilePrevious() const { return agileFreqPrevious; }
  uint32_t MipiIndex() const { return mipiFreqIndex; }
  uint16_t RequestedHdrRatio() const { return hdrRatioRequested; }
  void CurrentConfigClear() { currentConfig = -1; }

  std::vector<std::string> calls;
  std::vector<std::pair<uint32_t, uint32_t>> loads;
  int analogStatus = 0;
  uint16_t frameCounter = kNoFrameCountRegister;
};

class ImageSensor : public testing::Test {
 protected:
  ImageSensor() {
    // TakeIrq is a static function and finds the fixture through this pointer, so it is set before
    // the machine can deliver an interrupt.
    fixture_ = this;
    // The register block is mapped and its interrupt connected before the controller is created on
    // kBase.
    machine_.bus.Map(kBase, sim::SmbMaster::kBytes, master_);
    master_.Attach(kSensor, chip_);
    master_.interrupt.OnChange([this](bool) { UpdateIrq(); });
    rtxc::native::UseMachine(TakeIrq);
    tick_.Start(sim::kMillisecond);
    smb_ = new CSMBusController("Smb00", vrm::CRoot::Instance(), kBase, kLine, 20);
    smb_->SetSMBRegisters(0, 0);
    vrm::os::TaskDelay(2);  // the controller's task resets the block
    // Words from the controller's own start-up are counted as taken, so the first Wire of a test
    // begins with that test's traffic.
    taken_ = master_.words_taken().size();
    sensor_ = new CTestSensor(smb_);
    // Discards the log text of the set-up, which would otherwise mix with what a test looks for.
    vrm::CNativeRig::LogTake();
  }
  ~ImageSensor() override {
    // The sensor goes before the controller it points to, and the interrupt hook is removed before
    // the pointer it reads is cleared.
    delete sensor_;
    delete smb_;
    rtxc::native::UseMachine(nullptr);
    fixture_ = nullptr;
  }

  // One request line serves two sources, so its level is worked out from both whenever either
  // changes.
  void UpdateIrq() { machine_.irq.Set(tickDue_ || master_.interrupt.IsRaised()); }

  /// The chip's interrupt controller, as far as the kernel tick and the master go.
  static void* TakeIrq(void* frame) {
    ImageSensor& test = *fixture_;
    // The pending tick is cleared as it is read, so one timer expiry gives one kernel tick.
    if (std::exchange(test.tickDue_, false)) {
      KS_ISRtick();
    }
    // The controller's handler runs only while its line is unmasked in the rig, as a real
    // interrupt controller would have it.
    if (test.master_.interrupt.IsRaised() && test.rig_.IsUnmasked(kLine)) {
      test.rig_.Interrupt(kLine);
    }
    // A source that is still raised keeps the request up; otherwise it drops here.
    test.UpdateIrq();
    return frame;
  }

  /// Consecutive registers from `first`, valued from 0x40 on.
  static std::vector<uint16_t> Run(uint16_t first, int count) {
    std::vector<uint16_t> pairs;
    for (int i = 0; i < count; ++i) {
      // The list alternates address and value, so `count` registers take 2 * `count` elements.
      pairs.push_back(static_cast<uint16_t>(first + i));
      pairs.push_back(static_cast<uint16_t>(0x40 + i));
    }
    return pairs;
  }

  /// The command words that the master has carried out since the last call.
  std::vector<uint32_t> Wire() {
    const std::vector<uint32_t>& all = master_.words_taken();
    std::vector<uint32_t> words(all.begin() + static_cast<ptrdiff_t>(taken_), all.end());
    // The master's history keeps growing; this mark makes the next call start where this one
    // ended.
    taken_ = all.size();
    return words;
  }

  /// The length in data bytes of each write among `words`: those after address and sub-address.
  static std::vector<size_t> WriteLengths(const std::vector<uint32_t>& words) {
    std::vector<size_t> lengths;
    size_t start = 0;
    for (size_t i = 0; i < words.size(); ++i) {
      if ((words[i] & kStart) != 0) {
        start = i;
      }
      if ((words[i] & kStop) != 0) {
        // `start` is the address word and two sub-address bytes follow it: with the start at 0 and
        // the stop at 61, the write holds 61 - 0 - 2 = 59 data bytes.
        lengths.push_back(i - start - 2);
      }
    }
    return lengths;
  }

  uint8_t Register(uint16_t address) const { return chip_.registers[address]; }

  static inline ImageSensor* fixture_ = nullptr;
  // The machine comes first because the master and the tick timer are built on its clock.
  sim::NativeMachine machine_;
  sim::SmbMaster master_{machine_.clock, 0};
  sim::I2cRegisterChip chip_{2};
  bool tickDue_ = false;
  sim::Timer tick_{machine_.clock, [this] {
                     tickDue_ = true;
                     UpdateIrq();
                     // The next tick counts from the previous deadline and not from the present
                     // time, so ticks do not drift.
                     tick_.StartAt(tick_.deadline() + sim::kMillisecond);
                   }};
  vrm::CNativeRig rig_;
  CSMBusController* smb_ = nullptr;
  CTestSensor* sensor_ = nullptr;
  size_t taken_ = 0;
};

TEST_F(ImageSensor, ConsecutiveRegistersGoOutAsOneBurstAndAGapStartsAnother) {
  // 0x0100 to 0x0102 follow on and share a burst; 0x0200 starts the second. The value 0x133 loses
  // its high byte and goes out as 0x33 with the stop flag.
  const uint16_t pairs[] = {0x0100, 0x11, 0x0101, 0x22, 0x0102, 0x133, 0x0200, 0x44};
  EXPECT_EQ(sensor_->sendSensorConfig(4, pairs), 0u);
  // Only the low byte of a value goes out.
  EXPECT_THAT(Wire(), ElementsAre(0x16C, 0x01, 0x00, 0x11, 0x22, 0x233,  //
                                  0x16C, 0x02, 0x00, 0x244));
  EXPECT_EQ(Register(0x0102), 0x33);
  EXPECT_EQ(Register(0x0200), 0x44);

  // Each burst is logged with its register's bytes swapped and its first two values.
  ASSERT_EQ(sensor_->EventCounterGet(), 2u);
  EXPECT_EQ(sensor_->EventGet(0).type, kEvtI2CWrite);
  EXPECT_EQ(sensor_->EventGet(0).words.first, 0x0001u);
  // The first value is the low byte and the second the high byte, so 0x11, 0x22 read 0x2211 and
  // the third value is not logged. A burst of one leaves the high byte 0.
  EXPECT_EQ(sensor_->EventGet(0).words.second, 0x2211u);
  EXPECT_EQ(sensor_->EventGet(1).words.first, 0x0002u);
  EXPECT_EQ(sensor_->EventGet(1).words.second, 0x44u);

  // An empty list succeeds without touching the bus.
  EXPECT_EQ(sensor_->sendSensorConfig(0, pairs), 0u);
  EXPECT_TRUE(Wire().empty());
}

TEST_F(ImageSensor, SixtyConsecutiveRegistersGoOutAsBurstsOf59And1) {
  const std::vector<uint16_t> pairs = Run(0x3000, 60);
  EXPECT_EQ(sensor_->sendSensorConfig(60, pairs.data()), 0u);
  const std::vector<uint32_t> words = Wire();
  EXPECT_THAT(WriteLengths(words), ElementsAre(59, 1));
  // The first burst takes 3 + 59 = 62 words, so the second starts at index 62; its register is
  // 0x3000 + 59 = 0x303B.
  EXPECT_THAT(std::vector(words.begin() + 62, words.end()),
              ElementsAre(0x16C, 0x30, 0x3B, 0x200 | (0x40 + 59)));
  // Two transactions for two bursts: nothing was sent twice.
  EXPECT_EQ(chip_.transactions, 2u);
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(Register(0x3000 + i), 0x40 + i) << i;
  }
}

TEST_F(ImageSensor, AFailedBurstIsReportedAndTheRestStillGoesOut) {
  // The first burst's five attempts are all refused; the second is answered.
  chip_.starts_to_refuse = 5;
  const uint16_t pairs[] = {0x0100, 0x01, 0x0200, 0x02};
  // The failure of the first burst survives the success of the second in the returned status.
  EXPECT_NE(sensor_->sendSensorConfig(2, pairs), 0u);
  EXPECT_EQ(Register(0x0100), 0);
  EXPECT_EQ(Register(0x0200), 0x02);
  // The failed burst is logged too.
  EXPECT_EQ(sensor_->EventCounterGet(), 2u);

  CTestSensor busless(nullptr);
  // Without a bus, both the direct and the queued call answer 1.
  EXPECT_EQ(busless.sendSensorConfig(2, pairs), 1u);
  uint16_t copy[4];
  std::memcpy(copy, pairs, sizeof copy);
  EXPECT_EQ(busless.sendSensorConfigQueued(2, copy), 1u);
}

TEST_F(ImageSensor, QueuedBurstsGoOutTogetherAtTheTrigger) {
  std::vector<uint16_t> pairs = Run(0x3000, 60);
  const std::vector<uint16_t> more = {0x0400, 0x99};
  pairs.insert(pairs.end(), more.begin(), more.end());
  EXPECT_EQ(sensor_->sendSensorConfigQueued(61, pairs.data()), 0u);
  // The queued writes are complete once Wait has answered 0; the wire and the registers are read
  // only after that.
  EXPECT_EQ(smb_->Wait(10, 0), 0u);
  // The 60 consecutive registers split into 59 and 1, and 0x0400 does not follow on from 0x303B,
  // so it forms a third write.
  EXPECT_THAT(WriteLengths(Wire()), ElementsAre(59, 1, 1));
  EXPECT_EQ(Register(0x303A), 0x40 + 58);
  EXPECT_EQ(Register(0x303B), 0x40 + 59);
  EXPECT_EQ(Register(0x0400), 0x99);
  // Queued bursts are logged like direct ones: event 2 is the third burst, with 0x0400
  // byte-swapped.
  EXPECT_EQ(sensor_->EventGet(2).words.first, 0x0004u);
}

TEST_F(ImageSensor, AQueuedListThatOverflowsTheFifoIsRefusedWhole) {
  // Two bursts of 59 take 124 FIFO entries.
  std::vector<uint16_t> pairs = Run(0x3000, 118);
  // Each burst needs 59 data words and 3 for the address and sub-address, hence 2 * 62 = 124. The
  // first burst would have to be held back as well, since a half-sent list would leave the sensor
  // between two settings.
  EXPECT_EQ(sensor_->sendSensorConfigQueued(118, pairs.data()), CSMBusController::kFifoFull);
  // The delay gives anything queued by mistake the time to reach the wire.
  vrm::os::TaskDelay(5);
  EXPECT_TRUE(Wire().empty());
  EXPECT_EQ(Register(0x3000), 0);
}

TEST_F(ImageSensor, CustomSettingsKeepSixtyFourAndOverwriteInOrder) {
  std::vector<uint16_t> addresses;
  std::vector<uint8_t> values;
  for (int i = 0; i < 70; ++i) {
    addresses.push_back(static_cast<uint16_t>(0x5000 + i));
    values.push_back(static_cast<uint8_t>(i + 1));
  }
  sensor_->CustomSettingsSet(70, addresses.data(), values.data());
  EXPECT_EQ(sensor_->CustomSettingsCountGet(), 64);
  vrm::CNativeRig::LogTake();
  sensor_->CustomSettingsProgram();
  // The addresses are consecutive, yet each setting goes out as a write of its own, unlike the
  // bursts of sendSensorConfig.
  EXPECT_EQ(WriteLengths(Wire()).size(), 64u);
  // 0x503F is entry 63, the last one kept, with the value 63 + 1.
  EXPECT_EQ(Register(0x503F), 64);
  EXPECT_EQ(Register(0x5040), 0) << "the 65th is not kept";
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("TestSensor: sensor setting overwritten! address=0x5000, value=0x1."));

  // A count of 0 clears the kept settings, and the null lists are not needed.
  sensor_->CustomSettingsSet(0, nullptr, nullptr);
  sensor_->CustomSettingsProgram();
  EXPECT_TRUE(Wire().empty());
}

TEST_F(ImageSensor, TheFrameCounterIsOneByteFromItsRegister) {
  // The sensor starts with kNoFrameCountRegister, which gives all ones, the same answer as a
  // failed read.
  EXPECT_EQ(sensor_->GetFrameCount(), 0xFFFFFFFFu) << "no counter";
  sensor_->frameCounter = 0x0005;
  chip_.registers[0x0005] = 0x2A;
  EXPECT_EQ(sensor_->GetFrameCount(), 0x2Au);
  // The sub-address is written first, then a repeated start sends the address with the read bit,
  // 0x16D; the stop flag is part of the last word.
  EXPECT_THAT(Wire(), ElementsAre(0x16C, 0x00, 0x05, 0x16D, 0x601));
  // One refused start is enough to fail this read, whereas a write burst gets five attempts.
  chip_.starts_to_refuse = 1;
  EXPECT_EQ(sensor_->GetFrameCount(), 0xFFFFFFFFu);
}

TEST(ImageSensorCrc, MatchesThePublishedCrc8DvbS2) {
  // CRC-8/DVB-S2: polynomial 0xD5, which the drivers pass as 0xEA; check values of the catalogue.
  const auto* digits = reinterpret_cast<const uint8_t*>("123456789");
  const auto* letters = reinterpret_cast<const uint8_t*>("abc");
  // 0xEA is the nine-bit polynomial 0x1D5 shifted right by one: the top term is explicit and the
  // lowest, which is set, is implied.
  EXPECT_EQ(CImageSensor::ComputeCRC8(digits, 9, 0xEA), 0xBC);
  EXPECT_EQ(CImageSensor::ComputeCRC8(letters, 3, 0xEA), 0x5A);
  // No input leaves the starting value, 0.
  EXPECT_EQ(CImageSensor::ComputeCRC8(digits, 0, 0xEA), 0);
}

// Holds a sensor without a bus, so no simulated machine is needed. The rig is declared first and
// so outlives the sensor.
class ImageSensorAlone : public testing::Test {
 protected:
  vrm::CNativeRig rig_;
  CTestSensor sensor_{nullptr};
};

TEST_F(ImageSensorAlone, RegisterListSearchTakesTheFirstMatchOrTheDefault) {
  const sRegSearchEntry entries[] = {
      {.address = 0x0200, .reserved = 0, .defaultValue = 0xD1},
      {.address = 0x0999, .reserved = 0, .defaultValue = 0xD2},
  };
  const uint16_t list[] = {0x0100, 0x11, 0x0200, 0x22, 0x0200, 0x33};
  // The 0xEE fill shows which outputs were left alone: with the flag false an address that is not
  // found keeps it, with true it gets its default.
  uint8_t out[2] = {0xEE, 0xEE};
  sensor_.RegisterListSearch(entries, 2, list, 3, out, false);
  EXPECT_THAT(out, ElementsAre(0x22, 0xEE));
  sensor_.RegisterListSearch(entries, 2, list, 3, out, true);
  EXPECT_THAT(out, ElementsAre(0x22, 0xD2));
  uint8_t empty[2] = {0, 0};
  // With an empty list every entry falls back to its default.
  sensor_.RegisterListSearch(entries, 2, list, 0, empty, true);
  EXPECT_THAT(empty, ElementsAre(0xD1, 0xD2));
}

TEST_F(ImageSensorAlone, TheCalibrationCopyIsReadWithinItsSize) {
  uint8_t out[8] = {};
  EXPECT_EQ(sensor_.NVMDataGet(0, out, 8, true), 0u) << "no copy";
  sensor_.NvmCopySet(16);
  // An offset at the end of the copy gives 0 bytes, and no reload happens even though the last
  // argument asks for one.
  EXPECT_EQ(sensor_.NVMDataGet(16, out, 8, true), 0u);
  EXPECT_TRUE(sensor_.loads.empty());
  // Eight bytes from 12 exceed the 16 held, so the length is cut to 4, and the reload asks for the
  // cut range as well.
  EXPECT_EQ(sensor_.NVMDataGet(12, out, 8, false), 4u);
  EXPECT_THAT(std::vector(out, out + 4), ElementsAre(12, 13, 14, 15));
  EXPECT_THAT(sensor_.loads, ElementsAre(std::pair{12u, 4u}));
  sensor_.SkipReloadSet(true);
  // A null destination is allowed: the call still returns the length. The skip flag suppresses the
  // reload here, but a true last argument overrides it two lines on.
  EXPECT_EQ(sensor_.NVMDataGet(0, nullptr, 3, false), 3u);
  EXPECT_EQ(sensor_.loads.size(), 1u) << "the copy is taken as it is";
  EXPECT_EQ(sensor_.NVMDataGet(0, nullptr, 3, true), 3u);
  EXPECT_EQ(sensor_.loads.size(), 2u);
}

TEST_F(ImageSensorAlone, TheEventLogKeepsTheLast256OldestFirst) {
  for (int i = 0; i < 3; ++i) {
    sensor_.EventLog(kEvtFVSync, 0, static_cast<uint32_t>(i));
  }
  vrm::CNativeRig::LogTake();
  sensor_.EventDump();
  std::string dump = vrm::CNativeRig::LogTake();
  EXPECT_THAT(dump, HasSubstr("Sensor Name = TestSensor, evtCounter 3"));
  EXPECT_LT(dump.find("fc= 0"), dump.find("fc= 2"));
  EXPECT_THAT(dump, Not(HasSubstr("fc= 3")));

  // With 300 events and room for 256, numbers 0 to 43 are overwritten. Even numbers are frame
  // syncs, so 42 is the last of that kind lost and 44 the oldest kept.
  for (int i = 3; i < 300; ++i) {
    sensor_.EventLog(i % 2 == 0 ? kEvtFVSync : kEvtI2CMisc, 0, static_cast<uint32_t>(i));
  }
  sensor_.EventDump();
  dump = vrm::CNativeRig::LogTake();
  EXPECT_THAT(dump, Not(HasSubstr("fc= 42\n"))) << "overwritten";
  EXPECT_THAT(dump, HasSubstr("fc= 44\n"));
  EXPECT_THAT(dump, HasSubstr("[I2C_Misc] \t-> reg: 0000, value: 299, 0x12b"));
  size_t lines = 0;
  for (char c : dump) {
    lines += c == '\n';
  }
  // One heading line and 256 events.
  EXPECT_EQ(lines, 257u);

  CTestSensor quiet(nullptr);
  quiet.EventDump();
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("No events issued so far."));
}

TEST_F(ImageSensorAlone, FrequencySelectionsRefuseWhatTheSensorDoesNotHave) {
  // The index must be below the count: 1 is refused with one MIPI configuration, and the selected
  // index stays 0.
  EXPECT_EQ(sensor_.MipiFreqConfigSet(1), 1) << "one MIPI configuration";
  EXPECT_EQ(sensor_.MipiIndex(), 0u);
  EXPECT_EQ(sensor_.MipiFreqConfigSet(0), 0);
  // With a count of 0 even index 0 is refused.
  EXPECT_EQ(sensor_.PixFreqConfigSet(0), 1) << "no pixel-frequency configuration";

  sensor_.AgileCountSet(3);
  EXPECT_EQ(sensor_.CurrAgileFreqArraySet(2, nullptr, 0), 0);
  // The selection moves from 0 to 2, so the previous index is 0. Choosing 2 again must not make 2
  // its own predecessor; only the move to 1 does that.
  EXPECT_EQ(sensor_.AgilePrevious(), 0u);
  EXPECT_EQ(sensor_.CurrAgileFreqArraySet(2, nullptr, 0), 0);
  EXPECT_EQ(sensor_.AgilePrevious(), 0u) << "the same index again";
  EXPECT_EQ(sensor_.CurrAgileFreqArraySet(1, nullptr, 0), 0);
  EXPECT_EQ(sensor_.AgilePrevious(), 2u);
  EXPECT_EQ(sensor_.CurrAgileFreqArraySet(3, nullptr, 0), 1);
}

TEST_F(ImageSensorAlone, TimingFollowsTheCurrentMode) {
  // Without a mode the line time is still 0, and so are the times derived from it.
  EXPECT_EQ(sensor_.ReadOutTimeGet(), 0.0f) << "no mode yet";
  EXPECT_EQ(sensor_.MinFrameTimeGet(), 0.0f);
  sensor_.ConfigSet(0);
  // 1000 clocks at 24 MHz: 41.67 us a line.
  EXPECT_NEAR(sensor_.LineTimeGet(), 41.667f, 1e-3f);
  EXPECT_NEAR(sensor_.ReadOutTimeGet(), 20000.0f, 0.01f);    // 480 lines
  EXPECT_NEAR(sensor_.MinFrameTimeGet(), 20833.33f, 0.01f);  // 500 lines
  EXPECT_EQ(sensor_.GetMinVSizeForBracketing(), 500u);
  // The shortest exposure is one line, counted in pixel clocks.
  EXPECT_EQ(sensor_.MinEITGet(0), 1000u);
  // The mode's maxFrameRate of 7680 is 30 * 256, so the limit is 1000000 / 30, cut to whole
  // microseconds.
  EXPECT_EQ(sensor_.MaxIntegrationTimeGet(0), 33333u);  // 30 fps
  // Mode 1 has a frame rate of 0, which gives 0 instead of a division by it.
  EXPECT_EQ(sensor_.MaxIntegrationTimeGet(1), 0u) << "no frame rate";
  uint16_t x = 0;
  uint16_t y = 0;
  // 0xFFFFFFFF selects the current mode, here mode 0 with its offsets 8 and 4.
  sensor_.ReadOutOffsetGet(&x, &y, 0xFFFFFFFF);
  EXPECT_EQ(x, 8);
  EXPECT_EQ(y, 4);
  sBTRect rect{};
  // An explicit index reads that mode's size while mode 0 stays current.
  sensor_.ImageDataRegionGet(1, &rect);
  EXPECT_EQ(rect.width, 1280u);
  EXPECT_EQ(rect.height, 960u);
  EXPECT_EQ(sensor_.ConfigBinningModeGet(1), 1);
  EXPECT_EQ(sensor_.ConfigBinningModeGet(0), 0);

  // 10 ms at 24 MHz.
  sensor_.ExposureTimeUpdate(10000);
  EXPECT_THAT(sensor_.calls, ElementsAre("exposure 240000"));
}

TEST_F(ImageSensorAlone, ShutterValuesRoundDownToWholeLines) {
  sensor_.TotalHSet(1000);
  // Ten clocks are less than a line and still give 1000: one whole line is the minimum, and
  // rounding down applies above it.
  EXPECT_EQ(sensor_.SensorShutterValueQuery(10), 1000u);
  EXPECT_EQ(sensor_.SensorShutterValueQuery(2999), 2000u);
  // A line length of 0 is answered with 0, since the rounding would divide by it.
  sensor_.TotalHSet(0);
  EXPECT_EQ(sensor_.SensorShutterValueQuery(2999), 0u) << "no line length yet";
}

TEST_F(ImageSensorAlone, HdrRatiosHoldOnlyInAnHdrMode) {
  sensor_.ConfigSet(0);
  sensor_.HdrRatioSet(512);
  // Outside an HDR mode the getter answers 256, but the 512 is kept and appears once mode 1 is
  // selected.
  EXPECT_EQ(sensor_.HdrRatioGet(), 256);
  EXPECT_EQ(sensor_.UpdateHdrRatio(4000), 0);
  EXPECT_EQ(sensor_.RequestedHdrRatio(), 256) << "unchanged outside an HDR mode";
  sensor_.ConfigSet(1);
  EXPECT_EQ(sensor_.HdrRatioGet(), 512);
  // A 12-bit mode holds 2^(12 - 10 + 8) = 1024 at most.
  EXPECT_EQ(sensor_.UpdateHdrRatio(4000), 0);
  EXPECT_EQ(sensor_.RequestedHdrRatio(), 1024);
  // 300 is below the limit of 1024 and is taken unchanged.
  EXPECT_EQ(sensor_.UpdateHdrRatio(300), 0);
  EXPECT_EQ(sensor_.RequestedHdrRatio(), 300);

  // The maximum follows the pixel depth: 2^10 - 1 for mode 0 and 2^12 - 1 for mode 1.
  EXPECT_EQ(sensor_.PixelMaxValueGet(0), 1023u);
  EXPECT_EQ(sensor_.PixelMaxValueGet(1), 4095u);
  EXPECT_EQ(sensor_.PixelMaxValueGet(7), 0u) << "no such mode";
  sSensorHDRInfo info{};
  sensor_.HDRConfigGet(1, 0, &info);
  EXPECT_EQ(info.ratio, 256);
  EXPECT_EQ(info.hdrInfo, 3);
  EXPECT_EQ(info.whiteLevel[0], 4095u);
  EXPECT_EQ(info.whiteLevel[1], 4095u);
}

TEST_F(ImageSensorAlone, ExposureSettingsStopAtTheFirstFailure) {
  const uBTColorEntry16 analog = {.all = 512};
  const uBTColorEntry16 digital = {.all = 300};
  EXPECT_EQ(sensor_.AESettingsUpdate(analog, 77, digital), 0);
  EXPECT_THAT(sensor_.calls, ElementsAre("analog 512", "exposure 77", "digital 300"));
  sensor_.calls.clear();
  sensor_.analogStatus = 3;
  // The analog status comes back unchanged, and neither the exposure nor the digital gain is
  // updated after it.
  EXPECT_EQ(sensor_.AESettingsUpdate(analog, 77, digital), 3);
  EXPECT_THAT(sensor_.calls, ElementsAre("analog 512"));
}

TEST_F(ImageSensorAlone, TheScanWindowComesFromTheModesRegisterList) {
  // Starting from 1 shows that a mode without a register list writes zeros and does not just leave
  // the outputs alone.
  uint16_t first = 1;
  uint16_t second = 1;
  sensor_.ScanWindowGet(0, &first, &second);
  EXPECT_EQ(first, 0x1234);
  EXPECT_EQ(second, 0x0078);
  sensor_.ScanWindowGet(1, &first, &second);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
}

TEST_F(ImageSensorAlone, TheConfigurationListPrintsEachMode) {
  sensor_.SpecialFn(12, 0, 0, 0);
  const std::string log = vrm::CNativeRig::LogTake();
  // The sensor ID prints as all ones here, as this sensor has not been given one.
  EXPECT_THAT(log, HasSubstr("**** Sensor ID: ffffffff, Config Version: v1.2.3 ****"));
  EXPECT_THAT(log, HasSubstr("Cfg0:\t640x480 30fps\nCfg1:\t1280x960 HDR\n"));
}

TEST_F(ImageSensorAlone, ModuleDataTakesOnlyWhatIsThere) {
  sModuleColourData colour = {
      .mode = 1, .scaleShift = 2, .rgA = 100, .bgA = 0, .rgD50 = 300, .bgD50 = 400};
  sensor_.ModuleColourTake(colour);
  const sCImageSensorModuleInfo& info = sensor_.ModuleInfo();
  // Each ratio is shifted left by scaleShift: 100 << 2 is 400 and 300 << 2 is 1200. Mode 1 fills
  // colourSet1.
  EXPECT_THAT(info.colourSet1, ElementsAre(400, 0, 1200, 1600));
  EXPECT_EQ(info.colourCalMode, 1);
  // Mode 2 is not taken at all: neither set changes, and the mode on record stays 1.
  colour.mode = 2;
  colour.rgA = 999;
  sensor_.ModuleColourTake(colour);
  EXPECT_THAT(info.colourSet0, ElementsAre(0, 0, 0, 0));
  EXPECT_THAT(info.colourSet1, ElementsAre(400, 0, 1200, 1600));
  EXPECT_EQ(info.colourCalMode, 1);

  EXPECT_EQ(sensor_.IsModuleConfigLoaded(), 0);
  sensor_.ModuleSerialTake({.moduleId = 7,
                            .serial = "ABCDEFGHJKLMNPQRSTUV",
                            .hasDate = true,
                            .year = 2026,
                            .month = 12,
                            .day = 29,
                            .hasConfig = true,
                            .lensId = 4,
                            .irFilterId = 5,
                            .config = 6,
                            .configExtra = 8,
                            .actuatorId = 9,
                            .nvmRevision = -1});
  // Only 17 of the 20 characters given are kept, followed by the terminator.
  EXPECT_STREQ(info.serial, "ABCDEFGHJKLMNPQRS") << "17 characters";
  EXPECT_EQ(info.moduleId, 7u);
  EXPECT_EQ(info.year, 2026);
  EXPECT_EQ(info.lensPresent, 1);
  EXPECT_EQ(info.lensId, 4);
  EXPECT_EQ(info.actuatorId, 9);
  // A revision of -1 is stored as 0.
  EXPECT_EQ(info.nvmRevision, 0u);
  EXPECT_EQ(info.lscVersion, 0xFF);
  EXPECT_EQ(sensor_.IsModuleConfigLoaded(), 1);

  sCImageSensorModuleSerialNumberInfo serial{};
  sensor_.NVStorageModSerialNumReloadModule(&serial);
  EXPECT_EQ(serial.moduleConfig, 6u);
  EXPECT_STREQ(serial.serial, "ABCDEFGHJKLMNPQRS");

  const std::string dump = vrm::CNativeRig::InfoOf(sensor_);
  EXPECT_THAT(dump, HasSubstr("  Lens Id: 4\n"));
  // The actuator ID is held in the record, as checked above, but the printed information leaves it
  // out.
  EXPECT_THAT(dump, Not(HasSubstr("Actuator Id")));
}

TEST_F(ImageSensorAlone, DefaultsAnswerWithoutFault) {
  EXPECT_EQ(sensor_.FPDCGet(nullptr), 1);
  sCIspCmdChSensorFPDCGet record;
  // The 0xAB fill shows that a successful call clears the record down to its last reserved byte.
  std::memset(&record, 0xAB, sizeof record);
  EXPECT_EQ(sensor_.FPDCGet(&record), 0);
  EXPECT_EQ(record.reserved[119], 0);
  EXPECT_EQ(sensor_.FastLinkTraining(), 1);
  EXPECT_EQ(sensor_.LpdpLinkTraining(), 1) << "full link training is not supported either";
  EXPECT_EQ(sensor_.CameraChannelGet(), 0xFFFFFFFFu);
  EXPECT_EQ(sensor_.StreamInfoGet(0)[kSensorDataImage].enabled, 1);
  float xs[3] = {};
  float ys[1] = {};
  // Three points across 0 to 1 lie 0.5 apart. A single point takes the start of its range, 0.25,
  // where a spacing would divide by a count of 0.
  sensor_.PerModuleComputeUniformLSCGridPos(3, 1, 0.0f, 1.0f, 0.25f, 0.75f, xs, ys);
  EXPECT_THAT(xs, ElementsAre(0.0f, 0.5f, 1.0f));
  EXPECT_EQ(ys[0], 0.25f);
  eContextSwitchConfiguration out{};
  EXPECT_EQ(sensor_.IsContextSwitchRequired(eContextSwitchConfiguration{1},
                                            eContextSwitchConfiguration{2}, &out),
            0xFFFFu);
  EXPECT_EQ(out, 2u);
  // Without a simulated core, streaming it does nothing.
  sensor_.StreamingStartSimulate();
  sensor_.AttachSema(1, 2, 3);
  sensor_.StreamingStopSimulate();
}

}  // namespace
}  // namespace irisk
