// The IMX248 driver: probe, start-up, the one mode, per-frame updates and the sensor's readings.

#include "irisk/drivers/sensors/CImageSensorIMX248.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/abi/sensor_imx248.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/board_identity.h"
#include "vrm/log/CLogger.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

// Probes for an IMX248, brings it up in its single mode and then adjusts exposure, gain and frame
// length while it streams. Settings reach the sensor in two ways: Write8 and Write16 go out at
// once, while Queue collects per-frame values that one Trigger sends together. ConfigUpdate loads
// the mode's timing into the driver's fields, and ConfigSet follows it with reset, access codes
// and start-up list, so it belongs before StreamingStart. The exposure and frame-rate calculations
// rest on that shared timing. frameLength in particular links them, because it limits the
// integration that a later exposure update may ask for.
constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;

constexpr uint8_t kOptionRead = 0;
// The two build-only options create the driver without any bus traffic, and a null bus is accepted
// there. The register helpers therefore check for a bus on every call.
constexpr uint8_t kOptionBuildOnly = 1;
constexpr uint8_t kOptionBuildOnlyToo = 16;

constexpr int kResetSettleMs = 10;
constexpr uint8_t kStreamOn = 1;
constexpr uint8_t kStreamOff = 0;
constexpr uint8_t kResetCommand = 1;
constexpr uint8_t kTemperatureStart = 0x80;
// Drops bit 7, the bit that kTemperatureStart writes, so that only the 7-bit reading is left.
constexpr uint8_t kTemperatureMask = 0x7F;

constexpr uint32_t kBusSpeed = 400000;     // Hz
constexpr uint16_t kMaxAnalogGain = 2048;  // 8.8
// The highest code used: 256 / (256 - 224) = 8, which is the 2048 of kMaxAnalogGain in 8.8.
constexpr uint8_t kMaxGainCode = 224;      // 8x
constexpr uint32_t kInfoTimeUs = 1000000;
constexpr uint16_t kInfoFirstWord = 364;
/// The board whose module starts its frames on another colour of the Bayer pattern.
constexpr uint32_t kBoardOtherFirstPixel = 37;
constexpr uint32_t kFirstPixel = 1;
constexpr uint32_t kFirstPixelOtherBoard = 2;

/// Lines of a frame that the integration cannot use.
constexpr int32_t kIntegrationMargin = 8;
/// The frame-length register is 16 bits and takes only even values.
constexpr uint32_t kFrameLengthMax = 0xFFFF;
// Clearing bit 0 rounds down, so 897 lines become 896. Applied after the limit, it turns 65535
// into 65534.
constexpr uint32_t kFrameLengthEven = 0xFFFE;

/// The lines that the sensor runs for a requested frame length: the even part, within the
/// register. The driver keeps this as its frame length, so that what it reports, the frame rate
/// the capture computes from it and the exposure it allows all match the frame the sensor runs.
uint32_t FrameLines(uint32_t lines) { return std::min(lines, kFrameLengthMax) & kFrameLengthEven; }

/// The per-module lens-shading grid that the capture filters size their tables by; the sensor
/// carries no table of its own.
constexpr uint8_t kLscColumns = 13;
constexpr uint8_t kLscRows = 9;
// 13 x 9 grid points at 4 bytes each make 468; the three values have to change together.
constexpr uint16_t kLscBytes = 468;

/// A mode and its start-up list, which follows its record in the table.
struct sModeSettings {
  // Must equal the number of pairs in the list, since InitSettingsSet passes this count to the
  // sender.
  static constexpr size_t kStartEntries = 89;

  sCImageSensorConfig config;
  // The pairs lie one after another in memory, which lets the whole list be handed over as a
  // pointer to its first element.
  uint16_t startList[kStartEntries][2];  // {register, value}
};

/// The one mode. Its start-up list, sent as bursts of consecutive registers, sets the output
/// format, an integration of 836 lines, the frame and line lengths, the 1296 x 736 crop and output,
/// the clock dividers, and manufacturer registers.
constexpr sModeSettings _IMX248_Configs[] = {{
    .config =
        {
            .sensorId = CImageSensorIMX248::kSensorId,
            .width = CImageSensorIMX248::kWidth,
            .height = CImageSensorIMX248::kHeight,
            .binH = 0,
            .binV = 0,
            .gain = 256,
            .maxFrameRate = CImageSensorIMX248::kMaxFrameRate,  // 29.969 fps
            .minFrameRate = CImageSensorIMX248::kMinFrameRate,  // 1 fps
            .lineLength = CImageSensorIMX248::kLineLength,
            .hdrInfo = 0,
            .frameLength = CImageSensorIMX248::kFrameLength,
            .pixelRate = CImageSensorIMX248::kPixelRate,
            .settingsIndex = 0,
            .blackLevel = 64,
            .settleTime = 33,
            .reserved = 0,
            .lanes = 0,
            .xOffset = 0,
            .yOffset = 0,
            // 2.4 GHz / 5 / 40 = 12 MHz: first divider in bits 8-15, second in bits 0-7.
            .clockConfig = 5u << 8 | 40u,
            .pixelFormat = 1,  // RAW10
        },
    .startList =
        {
            {0x0114, 0x00}, {0x0119, 0x67}, {0x011B, 0x2F}, {0x011D, 0x57}, {0x011F, 0x2F},
            {0x0121, 0x27}, {0x0123, 0x2F}, {0x0124, 0x00}, {0x0125, 0xBF}, {0x0127, 0x27},
            {0x0128, 0x00}, {0x012A, 0x0C}, {0x012B, 0x00}, {0x0157, 0x00}, {0x015A, 0x03},
            {0x015B, 0x44}, {0x0160, 0x03}, {0x0161, 0x80}, {0x0162, 0x05}, {0x0163, 0x94},
            {0x0164, 0x00}, {0x0165, 0x00}, {0x0166, 0x05}, {0x0167, 0x0F}, {0x0168, 0x00},
            {0x0169, 0x00}, {0x016A, 0x02}, {0x016B, 0xDF}, {0x016C, 0x05}, {0x016D, 0x10},
            {0x016E, 0x02}, {0x016F, 0xE0}, {0x0170, 0x01}, {0x0171, 0x01}, {0x0172, 0x00},
            {0x0174, 0x00}, {0x0175, 0x00}, {0x017A, 0x00}, {0x017B, 0x00}, {0x017C, 0x00},
            {0x017D, 0x00}, {0x017E, 0x05}, {0x017F, 0x10}, {0x0180, 0x02}, {0x0181, 0xE0},
            {0x018C, 0x0A}, {0x018D, 0x0A}, {0x0301, 0x05}, {0x0303, 0x02}, {0x0304, 0x02},
            {0x0305, 0x0C}, {0x0306, 0x00}, {0x0307, 0x20}, {0x0309, 0x0A}, {0x030B, 0x02},
            {0x030C, 0x01}, {0x030D, 0x68}, {0x454D, 0x4B}, {0x455E, 0x41}, {0x4756, 0x54},
            {0x45AC, 0x02}, {0x45AF, 0x4B}, {0x45BA, 0x1E}, {0x4797, 0x15}, {0x479F, 0x11},
            {0x4712, 0x2D}, {0x4719, 0x03}, {0x471A, 0x3E}, {0x471B, 0x15}, {0x4751, 0xA1},
            {0x47AD, 0xC4}, {0x47D2, 0x07}, {0x4901, 0x36}, {0x4903, 0x34}, {0x4905, 0x74},
            {0x4907, 0x6F}, {0x494F, 0x34}, {0x452D, 0x02}, {0x4A43, 0xA4}, {0x4A6F, 0xA4},
            {0x4A7D, 0xA4}, {0x61C5, 0x7C}, {0x625C, 0x02}, {0x625D, 0x49}, {0x625E, 0x00},
            {0x625F, 0xE7}, {0x6260, 0x7F}, {0xD256, 0x00}, {0xD257, 0x00},
        },
}};
// Every entry is filled: a short list would send {0, 0} pairs.
static_assert(_IMX248_Configs[0].startList[sModeSettings::kStartEntries - 1][0] == 0xD257);

/// Test-pattern codes of register 0x0600 by pattern type.
constexpr uint16_t kTestPatternCodes[] = {2, 4, 1, 3, 5, 6, 7};
// TestPatternSet indexes the table by pattern type, and the advertised count is kTestPatterns, so
// the two sizes may not drift apart.
static_assert(std::size(kTestPatternCodes) == CImageSensorIMX248::kTestPatterns);

/// The host's sensor block, when there is one: it was mapped at its own address before the walk.
const sSensorModuleDeviceData* ModuleRecord(uint64_t address) {
  // Address 0 means that the host supplied no block. Any other value is turned into a pointer as
  // it stands, so it must already be mapped.
  return address != 0 ? base::ToPointer<const sSensorModuleDeviceData>(address) : nullptr;
}

// Folds a run of statuses into one: (0, 5) gives 5, and a following 7 still leaves 5. The caller's
// later steps run even after a failure, because the status is an argument and is evaluated first.
uint32_t FirstFailure(uint32_t sofar, uint32_t status) { return sofar != 0 ? sofar : status; }

bool IdentityMatches(const uint8_t id[2]) {
  // Only the low four bits of the first byte belong to the comparison; the upper four may hold
  // anything.
  return (id[0] & 0x0F) == imx248::kChipIdHigh && id[1] == imx248::kChipIdLow;
}

}  // namespace

// Screens in order of cost: the host's record first, then the option, then the chip itself. The
// record check applies to the build-only options too. Null means that this driver does not fit,
// and no object has been created by then.
CImageSensor* CImageSensorIMX248::IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* owner, uint64_t moduleRecord,
                                             uint8_t option, uint32_t channel) {
  const sSensorModuleDeviceData* module = ModuleRecord(moduleRecord);
  // A record with sensorId 0 names no sensor and so does not rule this one out; only a different
  // non-zero identity does.
  if (module != nullptr && module->sensorId != kSensorId && module->sensorId != 0) {
    return nullptr;
  }
  if (option == kOptionRead) {
    if (bus == nullptr) {
      return nullptr;
    }
    // The 16-bit register address goes out high byte first.
    const uint8_t reg[2] = {imx248::kChipId >> 8, imx248::kChipId & 0xFF};
    uint8_t id[2] = {};
    if (bus->Read(imx248::kBusAddress, reg, sizeof reg, id, sizeof id, kTimeout) != 0) {
      // A missing chip is what a probe expects: it is not a bus error.
      bus->CounterAdd(static_cast<uint32_t>(-1));
      return nullptr;
    }
    if (!IdentityMatches(id)) {
      return nullptr;
    }
  } else if (option != kOptionBuildOnly && option != kOptionBuildOnlyToo) {
    return nullptr;
  }
  auto* sensor = new CImageSensorIMX248(name, owner, bus, module);
  sensor->CameraChannelSet(channel);
  return sensor;
}

// Starts from the mode's default line and frame lengths, with streaming off. pixelRate is not set
// here; it gets its value in ConfigUpdate.
CImageSensorIMX248::CImageSensorIMX248(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus,
                                       const sSensorModuleDeviceData* moduleData)
    : CImageSensor(name, parent, nullptr, bus, imx248::kBusAddress, moduleData, false) {
  lineLength = kLineLength;
  frameLength = kFrameLength;
  pixFreqIndex = 0;
  currentConfig = 0;
  streaming = 0;
  configCount = 1;
  mipiFreqCount = 1;
  mipiFreqIndex = 0;
  pixFreqCount = 1;
  testPatternCount = kTestPatterns;
  // A one-byte calibration copy: the first byte of the board's module image, when it gives one.
  auto* nvm = new uint8_t[1]{};
  // Both the presence flag and a length above 0 are needed before the first byte is read.
  // Otherwise the copy keeps the zero it was created with.
  if (moduleData != nullptr && moduleData->present != 0 && moduleData->length > 0) {
    nvm[0] = moduleData->bytes[0];
  }
  nvmData = nvm;
  nvmSize = 1;
}

uint32_t CImageSensorIMX248::Write8(uint16_t reg, uint8_t value) {
  CSMBusController* bus = Bus();
  // Without a bus the answer is 1, the same kind of non-zero status as a failed transfer, so
  // callers need no separate check.
  return bus != nullptr ? bus->Write(deviceAddress, reg, value, kTimeout) : 1;
}

uint32_t CImageSensorIMX248::Write16(uint16_t reg, uint16_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Write(deviceAddress, reg, value, kTimeout) : 1;
}

uint32_t CImageSensorIMX248::Queue(uint16_t reg, uint32_t length, uint32_t value) {
  CSMBusController* bus = Bus();
  // Nothing reaches the sensor until Trigger is called, which lets several registers change in the
  // same batch.
  return bus != nullptr ? bus->EnqueueQuickWrite(deviceAddress, reg, 2, value, length, kTimeout)
                        : 1;
}

uint32_t CImageSensorIMX248::Trigger(bool checkTime, eDeviceI2CUpdateType type) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Trigger(checkTime, type, 0) : 1;
}

// Sends the reset without waiting. InitSettingsSet does not rely on this call: it issues its own
// reset and allows the settling time.
int CImageSensorIMX248::Reset() {
  Write8(imx248::kSoftwareReset, kResetCommand);
  streaming = 0;
  return 0;
}

// The argument is ignored: leaving standby also stops the stream, and StreamingStart is what
// starts it again.
int CImageSensorIMX248::Standby(bool) {
  Write8(imx248::kModeSelect, kStreamOff);
  streaming = 0;
  return 0;
}

// Sends the codes in table order and pauses after the first one only. A failed write does not end
// the sequence; the first failure is what it answers.
uint32_t CImageSensorIMX248::AccessCodesSend() {
  uint32_t result = 0;
  bool first = true;
  for (const imx248::sRegisterByte& code : imx248::kAccessCodes) {
    result = FirstFailure(result, Write8(code.address, code.value));
    // exchange reads the flag and clears it in one step, so the wait happens on the first pass
    // alone.
    if (std::exchange(first, false)) {
      vrm::os::TaskDelay(static_cast<int>(imx248::kAccessCodeFirstWaitMs));
    }
  }
  return result;
}

// Runs the full start-up: stream off, reset, settle, access codes, register list, settle. The
// reset has to come before the codes and the list, since it would discard what they wrote. The
// stream is left off, and the answer is the first failure among the writes.
int CImageSensorIMX248::InitSettingsSet(uint32_t index) {
  streaming = 0;
  uint32_t result = Write8(imx248::kModeSelect, kStreamOff);
  result = FirstFailure(result, Write8(imx248::kSoftwareReset, kResetCommand));
  vrm::os::TaskDelay(kResetSettleMs);
  result = FirstFailure(result, AccessCodesSend());
  // Index 0 is the only list. With another index the sensor is still reset and given the access
  // codes, but no mode settings.
  if (index == 0) {
    result = FirstFailure(result, sendSensorConfig(sModeSettings::kStartEntries,
                                                   &_IMX248_Configs[0].startList[0][0]));
  }
  // The driver's copies go back to their starting values along with the sensor's registers;
  // ContextSwitch derives its next bank from this one.
  registerBank = 0;
  hdrWbGains = 0;
  vrm::os::TaskDelay(kResetSettleMs);
  return static_cast<int>(result);
}

// Loads the mode's timing into the fields that the frame-rate and exposure calculations read. An
// unknown mode answers 1 before any field changes, and both ConfigSet and ContextSwitch rely on
// that to stop early.
int CImageSensorIMX248::ConfigUpdate(uint32_t mode) {
  if (ConfigGet(mode) == nullptr) {
    return 1;
  }
  currentConfig = static_cast<int16_t>(mode);
  pixelRate = kPixelRate;
  lineLength = kLineLength;
  frameLength = kFrameLength;
  // Pixel clocks per line x 1,000,000 / clocks per second gives the line time in microseconds.
  lineTime = static_cast<float>(kLineLength) * 1e6f / static_cast<float>(kPixelRate);
  InputClockSet(kInputClock);
  return 0;
}

int CImageSensorIMX248::ConfigSet(uint32_t mode) {
  if (ConfigUpdate(mode) != 0) {
    return 1;
  }
  const int result = InitSettingsSet(_IMX248_Configs[0].config.settingsIndex);
  // Comes after the start-up because the reset in there would undo an earlier setting. The answer
  // remains that of the start-up.
  OutputSizeSet(kWidth, kHeight);
  return result;
}

const sCImageSensorConfig* CImageSensorIMX248::ConfigGet(uint32_t mode) {
  // The bounds check here is the driver's test for a valid mode: null means there is none.
  return mode < std::size(_IMX248_Configs) ? &_IMX248_Configs[mode].config : nullptr;
}

uint32_t CImageSensorIMX248::MipiFreqGet(uint32_t entry) { return entry == 0 ? kMipiFrequency : 0; }

uint32_t CImageSensorIMX248::PixFreqGet(uint32_t entry) { return entry == 0 ? kPixelRate : 0; }

// Answers the clamped rate in 8.8, not a bus status. The new length is written directly, without
// the queue.
int CImageSensorIMX248::FrameRateSet(uint16_t rate) {
  vrm::CLogger::Print("initialFPS = 0x%x\n", static_cast<unsigned>(rate));
  if (CurrentConfigDescriptor() == nullptr) {
    return 0;
  }
  const uint16_t clamped = std::clamp(rate, kMinFrameRate, kMaxFrameRate);
  // Frame length = pixel rate x 256 / (line length x rate); the factor 256 cancels the 8.8 scale
  // of the rate. The products are 64-bit because a pixel rate shifted left by 8 can exceed 32
  // bits. Rounding to even lines afterwards means the actual rate can be slightly above the one
  // answered.
  frameLength = FrameLines(static_cast<uint32_t>(
      base::DivideOrZero(uint64_t{pixelRate} << 8, uint64_t{lineLength} * clamped)));
  Write16(imx248::kFrameLength, static_cast<uint16_t>(frameLength));
  return clamped;
}

// Finds the largest code whose gain does not exceed the request, and replaces `gain` with what
// that code gives. For 384 (1.5x), 65536 / 384 is 170, so the code is 86; that gives 385, which is
// too much, so code 85 with gain 383 is the answer. A request of 4096 stops at code 224 and 2048.
int CImageSensorIMX248::SensorAnalogGainQuery(uint16_t& gain) {
  // The sensor's gain is 256 / (256 - code); it cannot go below 1x.
  const uint32_t request = std::max<uint32_t>(gain, 256);
  uint32_t code = std::min<uint32_t>(256 - 65536 / request, kMaxGainCode);
  uint32_t achieved = 65536 / (256 - code);
  // The truncated division can land one code too high, never more, so a single step back is
  // enough.
  if (achieved > request && code != 0) {
    --code;
    achieved = 65536 / (256 - code);
  }
  gain = static_cast<uint16_t>(achieved);
  return static_cast<int>(code);
}

int CImageSensorIMX248::AnalogGainUpdate(uBTColorEntry16 gain) {
  // One gain serves all colours, and it is taken from the red channel. The query overwrites this
  // local copy, of which only the code is used.
  uint16_t value = gain.channel.r;
  const auto code = static_cast<uint32_t>(SensorAnalogGainQuery(value));
  const uint32_t queued = Queue(imx248::kAnalogGain, 1, code);
  const uint32_t sent = Trigger(true, kI2CUpdateAnalogGain);
  return static_cast<int>(FirstFailure(queued, sent));
}

int CImageSensorIMX248::DigitalGainUpdate(uBTColorEntry16 gain) {
  // The red channel's value goes out as two bytes, without scaling or limits.
  const uint32_t queued = Queue(imx248::kDigitalGain, 2, gain.channel.r);
  const uint32_t sent = Trigger(true, kI2CUpdateDigitalGain);
  return static_cast<int>(FirstFailure(queued, sent));
}

uint32_t CImageSensorIMX248::ExposureMarginGet() const {
  // The same margin that IntegrationLines subtracts, so a caller working out its own limit arrives
  // at the same number.
  return static_cast<uint32_t>(kIntegrationMargin);
}

// Converts pixel clocks to whole lines and keeps them between 1 and the frame length less the
// margin. With 1428 clocks per line and 896 lines, an exposure of 1,000,000 gives 700 lines, while
// 2,000,000 gives 1400 and is cut to 888.
uint32_t CImageSensorIMX248::IntegrationLines(uint32_t exposure, uint32_t frameLines) const {
  // Signed arithmetic matters here: a frame shorter than 8 lines gives a negative limit, which the
  // lower bound then turns into 1 line instead of a huge unsigned value.
  const int64_t longest = int64_t{frameLines & 0xFFFF} - kIntegrationMargin;
  const int64_t lines = base::DivideOrZero(exposure, uint32_t{lineLength});
  return static_cast<uint32_t>(std::max<int64_t>(std::min(longest, lines), 1));
}

int CImageSensorIMX248::ExposureUpdate(uint32_t exposure) {
  const uint32_t queued =
      Queue(imx248::kCoarseIntegration, 2, IntegrationLines(exposure, frameLength));
  const uint32_t sent = Trigger(true, kI2CUpdateExposure);
  return static_cast<int>(FirstFailure(queued, sent));
}

int CImageSensorIMX248::ExposureWithTotalVUpdate(uint32_t lines, uint32_t exposure) {
  const uint32_t frame = FrameLines(lines);
  if (streaming == 0) {
    return 0;
  }
  // The integration is limited by the new frame length, not the stored one, because both registers
  // travel in the same batch.
  uint32_t queued = Queue(imx248::kCoarseIntegration, 2, IntegrationLines(exposure, frame));
  queued = FirstFailure(queued, Queue(imx248::kFrameLength, 2, frame));
  const uint32_t sent = Trigger(true, kI2CUpdateExposureAndFrameLength);
  // The stored length changes only if queueing and sending both succeeded. Otherwise later
  // exposure limits would be based on a frame that the sensor is not running.
  if (sent == 0 && queued == 0) {
    frameLength = frame;
  }
  return static_cast<int>(FirstFailure(queued, sent));
}

// Works whether or not the sensor is streaming, unlike the combined update. It leaves the
// integration register alone, so a caller that shortens the frame has to see to the exposure
// itself.
int CImageSensorIMX248::TotalVSizeSet(uint32_t lines) {
  const uint32_t frame = FrameLines(lines);
  const uint32_t queued = Queue(imx248::kFrameLength, 2, frame);
  const uint32_t sent = Trigger(true, kI2CUpdateFrameLength);
  if (sent == 0 && queued == 0) {
    frameLength = frame;
  }
  return static_cast<int>(FirstFailure(queued, sent));
}

int CImageSensorIMX248::StreamingStart() {
  streaming = 1;
  Write8(imx248::kModeSelect, kStreamOn);
  return 0;
}

int CImageSensorIMX248::StreamingStop() {
  const uint32_t result = Write8(imx248::kModeSelect, kStreamOff);
  streaming = 0;
  return static_cast<int>(result);
}

int CImageSensorIMX248::TestPatternSet(uint32_t type, bool enable) {
  uint16_t code = 0;
  // Disabling, or a type beyond the table, leaves code 0. Type 0 gives code 2 and type 2 gives
  // code 1, so types and codes are not interchangeable.
  if (enable && type < std::size(kTestPatternCodes)) {
    code = kTestPatternCodes[type];
  }
  Write16(imx248::kTestPattern, code);
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

// Reads the last result and then requests a new measurement, so a value belongs to an earlier
// moment than the call. When the sensor is not streaming, the stored temperature is answered
// without bus traffic.
float CImageSensorIMX248::SensorTemperatureReadGet() {
  if (streaming != 0) {
    CSMBusController* bus = Bus();
    const uint8_t reg[2] = {imx248::kTemperature >> 8, imx248::kTemperature & 0xFF};
    uint8_t reading = 0;  // a failed read leaves no code, and the last value stands
    if (bus != nullptr) {
      bus->Read(deviceAddress, reg, sizeof reg, &reading, 1, kTimeout);
    }
    const uint32_t code = reading & kTemperatureMask;
    if (code != 0) {
      // Scales the code to 105 steps and subtracts 10: code 127 gives 95 and code 64 gives 42. The
      // maximum is taken before the subtraction, so low codes such as 12 end at 0 instead of
      // wrapping below zero.
      temperature = static_cast<int16_t>(std::max<uint32_t>(code * 105 / 127, 10) - 10);
    }
    Write8(imx248::kTemperature, kTemperatureStart);
  }
  return static_cast<float>(temperature);
}

int CImageSensorIMX248::InfoGet(sCImageSensorInfo* info) {
  // Clearing comes first, so that fields not assigned below read as zero. `info` must not be null.
  std::memset(info, 0, sizeof *info);
  info->deviceAddress = imx248::kBusAddress;
  info->busSpeedHz = kBusSpeed;
  info->testPatternCount = kTestPatterns;
  info->firstPixel =
      BoardIdentityGet().board == kBoardOtherFirstPixel ? kFirstPixelOtherBoard : kFirstPixel;
  info->maxAnalogGain = kMaxAnalogGain;
  info->timeUs = kInfoTimeUs;
  // Copies the module record by value; moduleInfo has to point to one by now.
  info->module = *moduleInfo;
  info->driverWords[0] = kInfoFirstWord;
  info->driverValue = 0;
  return 0;
}

const sCImageSensorConfig* CImageSensorIMX248::ContextSensorConfigGet(
    uint32_t mode, eContextSwitchConfiguration context) {
  constexpr uint32_t kPartnerContext = 4;
  // Only context 4 asks for the partner; for other contexts the mode's own record is answered. A
  // partner that is not a valid mode comes out as null through ConfigGet.
  if (context == kPartnerContext) {
    mode = ContextSwitchConfigGet(mode);
  }
  return ConfigGet(mode);
}

// Looks up the mode to move to and loads its timing before touching the sensor, so a missing
// partner leaves the bank and the registers as they were.
int CImageSensorIMX248::ContextSwitch(uint32_t context) {
  if (ConfigUpdate(ContextSwitchConfigGet(context)) != 0) {
    return 1;
  }
  // Alternates between banks 0 and 1.
  registerBank = 1 - registerBank;
  const uint32_t result = Write8(imx248::kContextSelect, static_cast<uint8_t>(registerBank));
  streaming = 1;
  return static_cast<int>(result);
}

void CImageSensorIMX248::PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* bytes) {
  *columns = kLscColumns;
  *rows = kLscRows;
  *bytes = kLscBytes;
}

}  // namespace irisk
