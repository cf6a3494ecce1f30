// The test driver's power, modes, streaming and its register access.

#include "irisk/capture/tof/testing/CTestTofSensorIMX590.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "irisk/bases/CSMBusController.h"
#include "irisk/capture/tof/testing/imx590_registers.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

using namespace imx590;

constexpr uint32_t kDefaultTimeout = 0x7FFFFFFF;  // the controller's own per attempt

// The chip's revision codes in the low three bits of 0x0008: 1 ES1 to 4 ES3.
constexpr uint8_t kRevisionMask = 0x07;
// Indexed by chipRevision_, which is the chip's code minus one, so the order has to match
// eRevision.
constexpr const char* kRevisionNames[] = {"ES1", "ES2", "ES2.1", "ES3"};

constexpr uint32_t kLineLengthStart = 640;
constexpr uint32_t kFrameLengthStart = 480;
constexpr uint32_t kPixelRateStart = 7663872;
constexpr uint32_t kTestPatterns = 9;
constexpr uint64_t kStreamBytesStart = 133120;
constexpr uint64_t kStreamBytesWide = 126208;  // modes 12 and 13
constexpr uint64_t kStreamBytes = 63088;
constexpr uint32_t kNonImageDataType = 15;
constexpr auto kSyncI2c = static_cast<eImageSensorMultiSync>(2);
constexpr auto kSyncExternal = static_cast<eImageSensorMultiSync>(3);

// The type ends up in settingsIndex, which ConfigSet hands to InitSettingsSet; it need not equal
// the mode's place in the table.
constexpr sCImageSensorConfig Mode(uint16_t width, uint16_t height, uint16_t lineLength,
                                   uint32_t frameLength, uint32_t pixelRate, uint32_t type) {
  sCImageSensorConfig mode{};
  mode.sensorId = 0x590;
  mode.width = width;
  mode.height = height;
  mode.binH = 1;
  mode.binV = 1;
  mode.gain = 256;
  mode.maxFrameRate = 0x7800;  // 120 frames per second
  mode.minFrameRate = 0;
  mode.lineLength = lineLength;
  mode.frameLength = frameLength;
  mode.pixelRate = pixelRate;
  mode.settingsIndex = type;
  mode.blackLevel = 16;
  mode.settleTime = 2;
  mode.clockConfig = 18;
  return mode;
}

constexpr sCImageSensorConfig Slow(uint32_t type) {
  return Mode(256, 256, 2348, 3264, 7663872, type);
}
// Line length, frame length and pixel rate are all twice those of Slow, so the line time that
// ConfigSet derives is the same: 4696 * 1000000 / 15327744, about 306.4.
constexpr sCImageSensorConfig Fast(uint32_t type) {
  return Mode(256, 256, 4696, 6528, 15327744, type);
}

// The index is the mode number. Modes 12 and 13 share settings type 12, and InitSettingsSet takes
// only types 4, 5 and 12, so ConfigSet succeeds for modes 4, 5, 12 and 13 alone.
constexpr sCImageSensorConfig kModeTable[CTestTofSensorIMX590::kModes] = {
    Slow(0),
    Fast(1),
    Slow(2),
    Fast(3),
    Fast(4),
    Fast(5),
    Fast(6),
    Fast(7),
    Fast(8),
    Fast(9),
    Fast(10),
    Fast(11),
    Mode(512, 256, 4696, 6528, 15327744, 12),
    Mode(1728, 76, 4696, 6528, 15327744, 12),
    Fast(14),
};

// Register lists: {register, value} pairs, of which the value's low byte is written.

// The ES1 start-up head without the maker's access sequence.
constexpr uint16_t kEs1Head[] = {
    0x0032, 0x71,   0x0033, 0x48,   0x0038, 0x3E,   0x0039, 0xFF,   0x003A, 0x46,   0x003B,
    0xFF,   0x0040, 0x07,   0x0041, 0x27,   0x0042, 0x0E,   0x0043, 0x00,   0x01EB, 0x19,
    0x01EC, 0x64,   0x01EE, 0x1E,   0x01F0, 0x01,   0xD213, 0x00,   0xD300, 0x00,
};

constexpr uint16_t kSettingsTail[] = {
    0x0022, 0x01, 0x0124, 0x01, 0x0218, 0x0C, 0x0214, 0x18, 0x003C, 0x00,
    0x0074, 0x00, 0x01EB, 0x19, 0x01EC, 0x64, 0x01EE, 0x1E, 0x01F0, 0x01,
    0xD300, 0x00, 0x4113, 0x07, 0x4123, 0x01, 0x4126, 0x01, 0x643C, 0x01,
};

constexpr uint16_t kLinkLaneList[] = {
    0x0250, 0x01, 0x02EC, 0x00, 0x02ED, 0x36, 0x022C, 0x01, 0x0211, 0x80,
    0x0218, 0x0C, 0x0251, 0x02, 0x0254, 0x03, 0x0255, 0xE8, 0x0256, 0x03,
    0x0257, 0xE8, 0x0264, 0x3E, 0x0267, 0x02, 0x0260, 0x03, 0x0261, 0xE8,
    0x0262, 0x03, 0x0263, 0xE8, 0x0224, 0x01, 0x0225, 0x01, 0x0200, 0x01,
};

// Bank 0 from its defaults (offset word A 200000, bank period 187500), then banks 1 to 3 begun
// from bank 0, each with its own number in 0x0301. Nothing is polled between the commands.
constexpr uint16_t kDefaultBankList[] = {
    0x01FC, 0x01, 0x01FD, 0x00, 0x01FE, 0x00, 0x01FF, 0x04,                              //
    0x0300, 0x00, 0x0300, 0x00, 0x0301, 0x00,                                            //
    0x0939, 0x03, 0x093A, 0x0D, 0x093B, 0x40, 0x093D, 0x02, 0x093E, 0xDC, 0x093F, 0x6C,  //
    0x01FC, 0x02, 0x01FD, 0x01, 0x01FE, 0x00, 0x01FF, 0x00,                              //
    0x01FC, 0x01, 0x01FC, 0x01, 0x01FD, 0x01, 0x01FE, 0x00, 0x01FF, 0x00,                //
    0x0301, 0x01, 0x0301, 0x01,                                                          //
    0x01FC, 0x02, 0x01FD, 0x01, 0x01FE, 0x00, 0x01FF, 0x00,                              //
    0x01FC, 0x01, 0x01FC, 0x01, 0x01FD, 0x02, 0x01FE, 0x00, 0x01FF, 0x00,                //
    0x0301, 0x02, 0x0301, 0x02,                                                          //
    0x01FC, 0x02, 0x01FD, 0x01, 0x01FE, 0x00, 0x01FF, 0x00,                              //
    0x01FC, 0x01, 0x01FC, 0x01, 0x01FD, 0x03, 0x01FE, 0x00, 0x01FF, 0x00,                //
    0x0301, 0x03, 0x0301, 0x03,                                                          //
    0x01FC, 0x02, 0x01FD, 0x01, 0x01FE, 0x00, 0x01FF, 0x00,                              //
};
// Catches a dropped or extra entry, which would shift the later pairs and turn values into
// register addresses.
static_assert(std::size(kDefaultBankList) == 2 * 50);

// N is deduced from the array, so the pair count cannot drift from the list; a bare pointer does
// not compile here.
template <size_t N>
uint32_t Send(CImageSensor& sensor, const uint16_t (&list)[N]) {
  return sensor.sendSensorConfig(N / 2, list);
}

// Rail tokens in the order the sensor takes its supplies, with the wait after each.
struct sRailStep {
  uint32_t token;
  int ticks;
};
constexpr sRailStep kRailsOn[] = {{10, 10}, {3, 2},  {4, 2}, {7, 2},
                                  {5, 2},   {9, 21}, {1, 2}, {2, 0}};
constexpr int kRailsOnSettle = 6;
// Not the mirror of kRailsOn: token 9 drops first here though it came up sixth, and the one wait
// follows token 5.
constexpr sRailStep kRailsOff[] = {{9, 0}, {2, 0}, {4, 0}, {5, 15},
                                   {7, 0}, {3, 0}, {1, 0}, {10, 0}};
constexpr int kRailsOffSettle = 1;

// Copied with the size of tbcSequenceCache_, so it must hold at least as many bytes as that cache.
constexpr uint8_t kTbcSequenceReset[] = {4, 4, 4, 4, 0};

bool ManualSyncMode(uint32_t mode) { return mode == 4 || mode == 5 || mode == 12 || mode == 13; }

}  // namespace

// Sets the starting state, then asks the chip for its PLL multiplier and revision. The reads go
// through Bus(), so the base class must have been given the bus first, and a bus has to exist.
CTestTofSensorIMX590::CTestTofSensorIMX590(const char* name, vrm::CObject* parent,
                                           CSMBusController* bus)
    : CTOFSensor(name, parent, nullptr, bus, kAddress, nullptr, false) {
  kind = kSensorKindTimeOfFlight;
  powered = 0;
  lineLength = kLineLengthStart;
  frameLength = kFrameLengthStart;
  pixelRate = kPixelRateStart;
  configCount = kModes;
  streaming = 0;
  testPatternCount = kTestPatterns;
  SetSyncMode(kSyncExternal);
  currentConfig = 0;
  std::memcpy(tbcSequenceCache_, kTbcSequenceReset, sizeof tbcSequenceCache_);
  InitCache();
  streamInfo[1].enabled = 1;
  streamInfo[1].bytes = kStreamBytesStart;
  streamInfo[2].dataType = kNonImageDataType;
  uint8_t pll[2] = {};
  ReadBytes(kRegPllVt, pll, sizeof pll);
  // Big-endian in the registers: bytes 0x01 and 0x2C make 300. InitSettingsSet writes the value
  // back later, unless it is 0.
  pllVtMultiplier_ = static_cast<uint16_t>(pll[0] << 8 | pll[1]);
  lineTime = static_cast<float>(lineLength) * 1000000.0f / static_cast<float>(pixelRate);
  // A failed read yields 0, which is no revision code, so it lands in the unrecognized branch and
  // chipRevision_ keeps kES2.
  const uint8_t code = ReadOneByte(kRegRevision) & kRevisionMask;
  const char* revisionName = "--";
  if (code >= 1 && code <= 4) {
    chipRevision_ = code - 1u;
    revisionName = kRevisionNames[chipRevision_];
  } else {
    // Left as the default of a later revision, whose bank form every revision after the first
    // shares.
    vrm::CLogger::Print("IMX590: Unrecognized chip revision: %u\n", unsigned{code});
  }
  vrm::CLogger::Print("IMX590: %s %s %d %d %f %lld\n", revisionName, Name(),
                      static_cast<int>(lineLength), static_cast<int>(frameLength),
                      static_cast<double>(lineTime), static_cast<long long>(pixelRate));
}

void CTestTofSensorIMX590::RailSet(uint32_t token, bool on, int ticks) {
  // Tokens start at 1; a token of 0 would wrap and index far outside the array.
  const uint16_t gpio = railInfo.gpio[token - 1];
  if (gpio == sPowerRailInfo::kNone) {
    return;  // an absent rail takes its wait with it
  }
  if (CSystemConfigurator::instance != nullptr) {
    CSystemConfigurator::instance->GpioSet(gpio, on);
  }
  if (ticks > 0) {
    vrm::os::TaskDelay(ticks);
  }
}

void CTestTofSensorIMX590::PowerOnSequence() {
  for (const sRailStep& step : kRailsOn) {
    RailSet(step.token, true, step.ticks);
  }
  vrm::os::TaskDelay(kRailsOnSettle);
  // Power-up loses what the sensor held, so the driver's record of it goes too. With bankSet_
  // cleared, InitSettingsSet sends the default banks again and BankLoad rewrites a bank whole
  // instead of comparing it with old contents.
  std::memcpy(tbcSequenceCache_, kTbcSequenceReset, sizeof tbcSequenceCache_);
  std::memset(bankSet_, 0, sizeof bankSet_);
}

void CTestTofSensorIMX590::PowerOffSequence() {
  for (const sRailStep& step : kRailsOff) {
    RailSet(step.token, false, step.ticks);
  }
  vrm::os::TaskDelay(kRailsOffSettle);
}

void CTestTofSensorIMX590::PowerOn() {
  PowerOnSequence();
  InitCache();
  powered = 1;
}

void CTestTofSensorIMX590::PowerOff() {
  if (powered == 0) {
    return;
  }
  PowerOffSequence();
  powered = 0;
}

int CTestTofSensorIMX590::InitSettingsSet(uint32_t type) {
  // Refused before the first register write, so an unsupported type leaves the sensor as it was.
  if (type != 4 && type != 5 && type != 12) {
    // The self-test and single-bank modes need the maker's lists and the self-test tables.
    VRM_ERROR("IMX590: settings type %u is not in this driver\n", type);
    return 1;
  }
  if (chipRevision_ == kES1) {
    Send(*this, kEs1Head);
    Send(*this, kLinkLaneList);
    vrm::os::TaskDelay(2);
  } else {
    // The maker's access sequence and main list come first on the real part.
    if (pllVtMultiplier_ != 0) {
      Write16(kRegPllVt, pllVtMultiplier_);
    }
    Send(*this, kSettingsTail);
    Send(*this, kLinkLaneList);
    vrm::os::TaskDelay(2);
  }
  // Defaults go out only while no bank is marked as loaded; one marked bank is enough to keep them
  // back, as the list would overwrite all four banks. Sending it marks none, so the next BankLoad
  // still writes its bank in full.
  if (std::none_of(std::begin(bankSet_), std::end(bankSet_), [](uint8_t set) { return set; })) {
    Send(*this, kDefaultBankList);
  }
  return 0;
}

// The state below changes only after InitSettingsSet succeeds, so a refused mode leaves
// currentConfig and the timing on the previous one. InitCache runs before the range check and so
// even for a bad mode.
int CTestTofSensorIMX590::ConfigSet(uint32_t mode) {
  InitCache();
  if (mode >= kModes) {
    return 1;
  }
  const sCImageSensorConfig& record = kModeTable[mode];
  if (const int result = InitSettingsSet(record.settingsIndex); result != 0) {
    return result;
  }
  currentConfig = static_cast<int16_t>(mode);
  lineLength = record.lineLength;
  frameLength = record.frameLength;
  pixelRate = record.pixelRate;
  streamInfo[1].bytes = mode == 12 || mode == 13 ? kStreamBytesWide : kStreamBytes;
  lineTime = static_cast<float>(lineLength) * 1000000.0f / static_cast<float>(pixelRate);
  vrm::CLogger::Print("CImageSensorIMX590::ConfigSet %ld %d %d %d\n", static_cast<long>(mode),
                      int{streamInfo[0].enabled}, int{streamInfo[1].enabled},
                      int{streamInfo[2].enabled});
  return 0;
}

const sCImageSensorConfig* CTestTofSensorIMX590::ConfigGet(uint32_t mode) {
  return mode < kModes ? &kModeTable[mode] : nullptr;
}

int CTestTofSensorIMX590::FrameRateSet(uint16_t rate) {
  // A negative currentConfig becomes a huge unsigned number here, so ConfigGet returns null and
  // the rate passes through unchanged.
  const sCImageSensorConfig* mode = ConfigGet(static_cast<uint32_t>(currentConfig));
  if (mode == nullptr) {
    return rate;
  }
  // Only answers with the rate that would hold and writes nothing to the sensor: 0x9000 comes back
  // as 0x7800.
  return std::clamp(rate, mode->minFrameRate, mode->maxFrameRate);
}

void CTestTofSensorIMX590::SetSyncMode(eImageSensorMultiSync mode) {
  // Values 0 and 1 turn into external sync. 2 and 3 are kept, and so is anything higher, which
  // StreamingStart treats as self sync.
  syncMode = static_cast<uint32_t>(mode) < 2 ? kSyncExternal : mode;
}

int CTestTofSensorIMX590::TofSetExternalNVM(void* image) {
  // Keeps the pointer only, with no copy, so the image has to stay alive as long as the driver may
  // use it.
  externalNvm_ = image;
  return 0;
}

int CTestTofSensorIMX590::StreamingStart() {
  // Checked before any write, so a start without calibration leaves the sensor's registers
  // untouched.
  if (externalNvm_ == nullptr) {
    VRM_ERROR("IMX590 StreamStart: NVM not initualized!\n");
    return 1;
  }
  const char* sync = syncMode == kSyncExternal ? "Ext" : syncMode == kSyncI2c ? "I2C" : "Self";
  vrm::CLogger::Print("%s StartStreaming sync %s\n", Name(), sync);
  Write8(kRegStandby, 0);
  Write8(kRegStandby, 0);
  vrm::os::TaskDelay(1);
  if (syncMode == kSyncI2c || syncMode == kSyncExternal) {
    Write8(kRegStreamControl, 0);
    Write8(kRegManualSync, 0);
  } else {
    if (chipRevision_ != kES1) {
      Write8(kRegSelfSync, 0);
    }
    Write8(kRegStreamControl, 1);
    // In the sequenced modes the first trigger is the capture code's manual sync.
    if (!ManualSyncMode(static_cast<uint32_t>(currentConfig))) {
      Write8(kRegManualSync, 1);
    }
  }
  streaming = 1;
  return 0;
}

int CTestTofSensorIMX590::StreamingStop() {
  // With the rails off there is no chip to answer, so this returns success without touching the
  // bus.
  if (powered == 0) {
    return 0;
  }
  Write8(kRegStandby, 1);
  Write8(kRegLinkStart, 0);
  Write8(kRegLinkEnable, 0);
  streaming = 0;
  return 0;
}

uint32_t CTestTofSensorIMX590::Write8(uint16_t reg, uint8_t value) {
  // The three fixed-width writers share this body; the type of value alone picks the transfer
  // width, so a cast to another integer type would change how many bytes go out.
  return Bus()->Write(kAddress, reg, value, kDefaultTimeout);
}

uint32_t CTestTofSensorIMX590::Write16(uint16_t reg, uint16_t value) {
  return Bus()->Write(kAddress, reg, value, kDefaultTimeout);
}

uint32_t CTestTofSensorIMX590::Write32(uint16_t reg, uint32_t value) {
  return Bus()->Write(kAddress, reg, value, kDefaultTimeout);
}

uint32_t CTestTofSensorIMX590::WriteBytes(uint16_t reg, const uint8_t* bytes, uint32_t count) {
  // Register addresses go out high byte first: 0x0301 becomes 0x03, 0x01.
  const uint8_t subAddr[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  const uint32_t result =
      Bus()->Write(kAddress, subAddr, sizeof subAddr, bytes, count, kDefaultTimeout);
  // Queued transfers start now rather than later, whatever the write returned; the caller gets the
  // write's status, not the trigger's.
  Bus()->Trigger(true, kI2CUpdateNone, 0);
  return result;
}

uint32_t CTestTofSensorIMX590::ReadBytes(uint16_t reg, uint8_t* bytes, uint32_t count) {
  const uint8_t subAddr[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  return Bus()->Read(kAddress, subAddr, sizeof subAddr, bytes, count, kDefaultTimeout);
}

uint8_t CTestTofSensorIMX590::ReadOneByte(uint16_t reg) {
  uint8_t value = 0;
  // A failure looks the same as a register holding 0. Where that matters, as in BusyWait,
  // ReadBytes is called for its status instead.
  if (ReadBytes(reg, &value, 1) != 0) {
    return 0;
  }
  return value;
}

}  // namespace irisk
