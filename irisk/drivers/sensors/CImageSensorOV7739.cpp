// The OV7739 and OV7736 drivers: probes, start-up lists by board, per-frame updates, standby and
// streaming sequences, and the module's memory.

#include "irisk/drivers/sensors/CImageSensorOV7739.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/abi/sensor_ov7739.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/drivers/sensors/sensor_gain.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;

constexpr int kResetSettleMs = 25;
constexpr int kOtpLoadMs = 25;

constexpr uint16_t kDefaultLineLength = 840;
constexpr uint32_t kDefaultFrameLength = 3936;

constexpr uint32_t kBusSpeed = 400000;  // Hz
constexpr uint32_t kInfoFirstPixel = 2;
constexpr uint16_t kMaxAnalogGain = 0x1000;
constexpr uint32_t kInfoTimeUs = 200000;
constexpr uint16_t kInfoFirstWord = 0x3804;

/// Lines of a frame that the integration cannot use.
constexpr int64_t kIntegrationMargin = 4;
constexpr uint32_t kExposureCap = 0xFFFFF;
constexpr uint32_t kFrameLengthMax = 0xFFFF;
constexpr uint32_t kLatchLines = 9;

// The boards whose modules take the first register-list variant.
constexpr uint32_t kBoardOv7736First = 7;
constexpr uint32_t kBoardOv7739First = 8;

// Where the memory keeps what ModuleInfoGet decodes.
constexpr uint32_t kNvmDate = 5;
constexpr uint32_t kNvmVendorLens = 10;
constexpr uint32_t kNvmFirstSet = 11;
constexpr uint32_t kNvmIrFilter = 13;
constexpr uint32_t kNvmSecondSet = 14;
constexpr uint8_t kSetValid = 0x80;

/// The measured analog gains by register code; entry 15 is above entry 16, as measured.
constexpr sGainTableEntry kGainTable[] = {
    {0x00, 0x100}, {0x01, 0x10D}, {0x02, 0x124}, {0x03, 0x132}, {0x04, 0x144}, {0x05, 0x156},
    {0x06, 0x169}, {0x07, 0x176}, {0x08, 0x189}, {0x09, 0x196}, {0x0A, 0x1A9}, {0x0B, 0x1B6},
    {0x0C, 0x1C9}, {0x0D, 0x1DB}, {0x0E, 0x1ED}, {0x0F, 0x1FB}, {0x10, 0x1F6}, {0x11, 0x21A},
    {0x12, 0x23E}, {0x13, 0x262}, {0x14, 0x286}, {0x15, 0x2AA}, {0x16, 0x2CE}, {0x17, 0x2E9},
    {0x18, 0x30D}, {0x19, 0x328}, {0x1A, 0x34C}, {0x1B, 0x367}, {0x1C, 0x38A}, {0x1D, 0x3AE},
    {0x1E, 0x3D2}, {0x1F, 0x3ED}, {0x30, 0x411}, {0x31, 0x449}, {0x32, 0x4A6}, {0x33, 0x4DE},
    {0x34, 0x53B}, {0x35, 0x573}, {0x36, 0x5BD}, {0x37, 0x5F5}, {0x38, 0x63F}, {0x39, 0x68A},
    {0x3A, 0x6D4}, {0x3B, 0x70C}, {0x3C, 0x756}, {0x3D, 0x7A1}, {0x3E, 0x7EB}, {0x3F, 0x810},
    {0x70, 0x810}, {0x71, 0x87F}, {0x72, 0x937}, {0x73, 0x9A6}, {0x74, 0xA39}, {0x75, 0xAA8},
    {0x76, 0xB3B}, {0x77, 0xBCF}, {0x78, 0xC62}, {0x79, 0xCD1}, {0x7A, 0xD64}, {0x7B, 0xDD3},
    {0x7C, 0xE66}, {0x7D, 0xEFA}, {0x7E, 0xF8D}, {0x7F, 0xFFC},
};
static_assert(std::size(kGainTable) == 64);

constexpr sCImageSensorConfig Mode(uint32_t id, uint16_t width, uint16_t height, uint16_t maxRate,
                                   uint16_t minRate, uint16_t lineLength, uint32_t frameLength,
                                   uint32_t clock, uint32_t list, uint16_t x, uint16_t y,
                                   uint32_t clockConfig) {
  return {
      .sensorId = id,
      .width = width,
      .height = height,
      .binH = 0,
      .binV = 0,
      .gain = 0x100,
      .maxFrameRate = maxRate,
      .minFrameRate = minRate,
      .lineLength = lineLength,
      .hdrInfo = 0,
      .frameLength = frameLength,
      .pixelRate = clock,
      .settingsIndex = list,
      .blackLevel = 16,
      .settleTime = 4,
      .reserved = 0,
      .lanes = 0,
      .xOffset = x,
      .yOffset = y,
      .clockConfig = clockConfig,
      .pixelFormat = 1,  // RAW10
  };
}

constexpr sCImageSensorConfig kOv7739Modes[] = {
    Mode(0x7739, 640, 480, 0x200, 0x100, 2046, 2969, 12149148, 1, 8, 8, 0x13),
    Mode(0x7739, 656, 488, 0x1DF5, 0x200, 788, 543, 12825000, 0, 0, 0, 0x12),
};
static_assert(std::size(kOv7739Modes) == CImageSensorOV7739::kModes);
constexpr sCImageSensorConfig kOv7736Mode =
    Mode(0x7736, 656, 488, 0x1DF5, 0x200, 806, 531, 12825000, 0, 0, 0, 0x12);

/// A start-up list: software standby, the window, line and frame length, then analog and timing
/// settings of ours (neutral values for the registers the chip's data leaves open), then
/// streaming.
template <size_t N>
struct sList {
  uint16_t pairs[N][2];
};

struct sWindow {
  uint8_t startX;  // low byte of the first column
  uint8_t startY;
  uint16_t height;
  uint16_t lineLength;
  uint16_t frameLength;
};

template <size_t N>
constexpr sList<N> StartList(bool ov7736, bool linkTiming, const sWindow& w, uint8_t clockA,
                             uint8_t clockB, uint8_t lane) {
  sList<N> list{};
  size_t n = 0;
  const auto put = [&](uint16_t reg, uint16_t value) {
    list.pairs[n][0] = reg;
    list.pairs[n][1] = static_cast<uint16_t>(value & 0xFF);
    ++n;
  };
  const auto put16 = [&](uint16_t reg, uint16_t value) {
    put(reg, value >> 8);
    put(static_cast<uint16_t>(reg + 1), value);
  };
  put(0x300E, 0x04);
  if (!ov7736) {
    put(0x302E, 0x08);
  }
  put(0x3008, 0x42);
  if (linkTiming) {
    put(0x4805, 0x50);
  }
  if (ov7736) {
    put(0x3012, clockA);
    put(0x3015, clockB);
  }
  put(0x3800, 0x00);
  put(0x3801, w.startX);
  put(0x3802, 0x00);
  put(0x3803, w.startY);
  put16(0x3804, 656);
  put16(0x3806, w.height);
  put16(0x3808, 656);
  put16(0x380A, w.height);
  put16(0x380C, w.lineLength);
  put16(0x380E, w.frameLength);
  if (ov7736) {
    put(0x4837, lane);
  }
  for (uint16_t reg = 0x3600; n < N - 2; ++reg) {
    put(reg, 0x00);
  }
  put(0x3000, 0x23);
  put(0x3008, 0x02);
  return list;
}

constexpr sWindow kWindow0 = {0x6A, 0x00, 488, 0x0314, 0x021F};
constexpr sWindow kWindow0Board8 = {0x64, 0x00, 488, 0x0314, 0x021F};
constexpr sWindow kWindow1 = {0x6A, 0x00, 488, 0x07FE, 0x0B99};
constexpr sWindow kWindow2 = {0x08, 0x08, 0x170, 0x07FE, 0x0B99};
constexpr sWindow kWindow7736 = {0x00, 0x00, 488, 0x0326, 0x0213};

constexpr auto kOv7739List0 = StartList<91>(false, false, kWindow0, 0, 0, 0);
constexpr auto kOv7739List0Board8 = StartList<91>(false, false, kWindow0Board8, 0, 0, 0);
constexpr auto kOv7739List1 = StartList<92>(false, true, kWindow1, 0, 0, 0);
/// No mode refers to it.
constexpr auto kOv7739List2 = StartList<92>(false, true, kWindow2, 0, 0, 0);
constexpr auto kOv7736ListBoard7 = StartList<105>(true, false, kWindow7736, 0x02, 0x07, 0x64);
constexpr auto kOv7736List = StartList<105>(true, false, kWindow7736, 0x12, 0x06, 0x57);

uint32_t Board() { return BoardIdentityGet().board; }

/// The host's sensor block, when there is one: it was mapped at its own address before the walk.
const sSensorModuleDeviceData* ModuleRecord(uint64_t address) {
  return address != 0 ? base::ToPointer<const sSensorModuleDeviceData>(address) : nullptr;
}

bool RecordNamesAnother(const sSensorModuleDeviceData* record, uint32_t id) {
  return record != nullptr && record->sensorId != id && record->sensorId != 0;
}

/// The identity bytes; false when the read failed, which is a probe miss and no bus error.
bool IdentityRead(CSMBusController* bus, uint16_t reg, uint8_t* bytes, uint32_t count) {
  const uint8_t address[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  if (bus->Read(ov7739::kBusAddress, address, sizeof address, bytes, count, kTimeout) != 0) {
    bus->CounterAdd(static_cast<uint32_t>(-1));
    return false;
  }
  return true;
}

uint32_t FirstFailure(uint32_t sofar, uint32_t status) { return sofar != 0 ? sofar : status; }

/// The exposure registers' value for `lines`: sixteenths of a line, one line at least.
uint32_t ExposureValue(int64_t lines) {
  if (lines <= 0) {
    return 16;
  }
  return static_cast<uint32_t>(std::min<int64_t>(lines * 16, kExposureCap));
}

}  // namespace

CImageSensor* CImageSensorOV7739::IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* owner, uint64_t moduleRecord, uint8_t,
                                             uint32_t) {
  const sSensorModuleDeviceData* record = ModuleRecord(moduleRecord);
  if (bus == nullptr || RecordNamesAnother(record, kSensorId)) {
    return nullptr;
  }
  uint8_t id[2] = {};
  if (!IdentityRead(bus, ov7739::kChipId, id, sizeof id) || id[0] != ov7739::kChipIdHigh ||
      id[1] != ov7739::kChipIdOv7739) {
    return nullptr;
  }
  return new CImageSensorOV7739(name, owner, bus, record);
}

CImageSensorOV7739::CImageSensorOV7739(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus,
                                       const sSensorModuleDeviceData* moduleData)
    : CImageSensor(name, parent, nullptr, bus, ov7739::kBusAddress, moduleData, false) {
  lineLength = kDefaultLineLength;
  frameLength = kDefaultFrameLength;
  testPatternCount = 1;
  configCount = kModes;
  auto* nvm = new uint8_t[kNvmSize]{};
  if (moduleData != nullptr && moduleData->present != 0) {
    std::memcpy(nvm, moduleData->bytes, std::min<uint32_t>(kNvmSize, moduleData->length));
  }
  nvmData = nvm;
  nvmSize = kNvmSize;
  CImageSensorOV7739::ModuleInfoGet();
}

uint32_t CImageSensorOV7739::Write8(uint16_t reg, uint8_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Write(deviceAddress, reg, value, kTimeout) : 1;
}

uint32_t CImageSensorOV7739::Write16(uint16_t reg, uint16_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Write(deviceAddress, reg, value, kTimeout) : 1;
}

uint32_t CImageSensorOV7739::Queue(uint16_t reg, uint32_t length, uint32_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->EnqueueQuickWrite(deviceAddress, reg, 2, value, length, kTimeout)
                        : 1;
}

uint32_t CImageSensorOV7739::Trigger(bool checkTime, eDeviceI2CUpdateType type) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Trigger(checkTime, type, 0) : 1;
}

int CImageSensorOV7739::Reset() {
  Write8(ov7739::kSystemControl, ov7739::kSoftwareReset);
  return 0;
}

void CImageSensorOV7739::StandbySequence() {
  Write8(ov7739::kOtpLoad, 0x00);
  Write8(ov7739::kOtpLoad, 0x01);
  for (const auto& [reg, value] : {std::pair<uint16_t, uint8_t>{0x3017, 0x9F},
                                   {0x3018, 0xF0},
                                   {0x300E, 0x14},
                                   {0x302E, 0x08},
                                   {0x4805, 0xD0},
                                   {ov7739::kSystemControl, 0x42}}) {
    Write8(reg, value);
  }
}

int CImageSensorOV7739::Standby(bool enter) {
  if (!enter) {
    StreamingStart();
    return 0;
  }
  StandbySequence();
  otpLoaded = true;
  return 0;
}

int CImageSensorOV7739::InitSettingsSet(uint32_t type) {
  Write8(ov7739::kSystemControl, ov7739::kSoftwareReset);
  vrm::os::TaskDelay(kResetSettleMs);
  switch (type) {
    case 0: {
      const auto& list = Board() == kBoardOv7739First ? kOv7739List0Board8 : kOv7739List0;
      return static_cast<int>(sendSensorConfig(std::size(list.pairs), &list.pairs[0][0]));
    }
    case 1:
      return static_cast<int>(
          sendSensorConfig(std::size(kOv7739List1.pairs), &kOv7739List1.pairs[0][0]));
    case 2:
      return static_cast<int>(
          sendSensorConfig(std::size(kOv7739List2.pairs), &kOv7739List2.pairs[0][0]));
    default:
      return static_cast<int>(sendSensorConfig(0, &kOv7739List0.pairs[0][0]));
  }
}

void CImageSensorOV7739::NVMDataLoadFromSensor(uint32_t offset, uint32_t count) {
  if (IsExternalNVMDataLoaded(offset, count)) {
    return;
  }
  if (!otpLoaded) {
    for (uint32_t i = 0; i < ov7739::kOtpBytes; ++i) {
      Write8(static_cast<uint16_t>(ov7739::kOtpWindow + i), 0x00);
    }
    Write8(ov7739::kOtpLoad, 0x00);
    Write8(ov7739::kOtpLoad, 0x01);
  }
  vrm::os::TaskDelay(kOtpLoadMs);
  CSMBusController* bus = Bus();
  if (count == 0 || offset + count < offset || bus == nullptr) {
    return;
  }
  // The bytes stay inside the 16-byte copy, whatever the caller asks for.
  const uint32_t end = std::min(offset + count, nvmSize);
  auto* nvm = static_cast<uint8_t*>(nvmData);
  for (uint32_t i = offset; i < end; ++i) {
    const auto reg = static_cast<uint16_t>(ov7739::kOtpWindow + i % 256);
    const uint8_t address[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    bus->Read(deviceAddress, address, sizeof address, nvm + i, 1, kTimeout);
  }
}

int CImageSensorOV7739::ModuleInfoGet() {
  NVMDataLoadFromSensor(0, kNvmSize);
  sCImageSensorModuleInfo& info = *moduleInfo;
  const uint8_t serial[8] = {0, 0, 0, Nvm(0), Nvm(1), Nvm(2), Nvm(3), Nvm(4)};
  std::memcpy(info.rawSerial, serial, sizeof serial);
  info.year = (Nvm(kNvmDate) >> 1) & 0x0F;
  info.month = static_cast<uint16_t>((Nvm(kNvmDate) & 1) << 5 | Nvm(kNvmDate + 1) >> 3);
  info.day = Nvm(kNvmDate + 1) & 0x07;
  info.integrator = Nvm(kNvmVendorLens) & 0x03;
  info.lensId = (Nvm(kNvmVendorLens) >> 2) & 0x03;
  info.lensPresent = 1;
  info.irFilterPresent = 1;
  info.irFilterId = Nvm(kNvmIrFilter) & 0x0F;
  info.moduleBuild = 0;
  const bool second = Board() == kBoardOv7739First && (Nvm(kNvmIrFilter) & kSetValid) != 0;
  const uint32_t set = second ? kNvmSecondSet : kNvmFirstSet;
  const auto rg = static_cast<uint16_t>(Nvm(set) << 7);
  const auto bg = static_cast<uint16_t>(Nvm(set + 1) << 7);
  // R/G and B/G, at illuminant A and at D50 alike.
  const uint16_t ratios[4] = {rg, bg, rg, bg};
  std::copy(std::begin(ratios), std::end(ratios), info.colourSet0);
  return 0;
}

void CImageSensorOV7739::TimingTake(uint32_t mode, uint16_t line, uint32_t frame, uint32_t clock) {
  currentConfig = static_cast<int16_t>(mode);
  lineLength = line;
  frameLength = frame;
  pixelRate = clock;
  lineTime = static_cast<float>(line) * 1e6f / static_cast<float>(clock);
}

int CImageSensorOV7739::ConfigSet(uint32_t mode) {
  const sCImageSensorConfig* config = ConfigGet(mode);
  if (config == nullptr) {
    return 1;
  }
  TimingTake(mode, config->lineLength, config->frameLength, config->pixelRate);
  const int result = InitSettingsSet(config->settingsIndex);
  OutputSizeSet(config->width, config->height);
  return result;
}

const sCImageSensorConfig* CImageSensorOV7739::ConfigGet(uint32_t mode) {
  return mode < std::size(kOv7739Modes) ? &kOv7739Modes[mode] : nullptr;
}

int CImageSensorOV7739::FrameRateSet(uint16_t rate) {
  const sCImageSensorConfig* config = CurrentConfigDescriptor();
  if (config == nullptr) {
    return 0;
  }
  // The minimum wins where the two limits cross.
  const uint16_t clamped = std::max(std::min(rate, config->maxFrameRate), config->minFrameRate);
  frameLength = static_cast<uint32_t>(std::min<uint64_t>(
      base::DivideOrZero(uint64_t{pixelRate} << 8, uint64_t{clamped} * lineLength),
      kFrameLengthMax));
  Write16(ov7739::kLineLength, lineLength);
  Write16(ov7739::kFrameLength, static_cast<uint16_t>(frameLength));
  Write16(ov7739::kFrameLengthCopy, static_cast<uint16_t>(frameLength));
  return clamped;
}

int CImageSensorOV7739::SensorAnalogGainQuery(uint16_t& gain) {
  return static_cast<int>(GainTableQuery(kGainTable, std::size(kGainTable), gain));
}

int CImageSensorOV7739::GainSend(uint16_t gain, eDeviceI2CUpdateType type) {
  const auto code = static_cast<uint32_t>(SensorAnalogGainQuery(gain));
  const uint32_t queued = Queue(ov7739::kAnalogGain, 1, code);
  return static_cast<int>(FirstFailure(Trigger(true, type), queued));
}

int CImageSensorOV7739::AnalogGainUpdate(uBTColorEntry16 gain) {
  return GainSend(gain.channel.r, kI2CUpdateAnalogGain);
}

int CImageSensorOV7739::ExposureUpdate(uint32_t exposure) {
  // Signed: a frame shorter than the margin gives one line, not an unlimited exposure.
  const int64_t lines = std::min<int64_t>(base::DivideOrZero(exposure, uint32_t{lineLength}),
                                          int64_t{frameLength} - kIntegrationMargin);
  const uint32_t value = ExposureValue(lines);
  uint32_t queued = Queue(ov7739::kExposure, 1, value >> 16);
  queued = FirstFailure(queued, Queue(ov7739::kExposure + 1, 2, value & 0xFFFF));
  return static_cast<int>(FirstFailure(Trigger(true, kI2CUpdateExposure), queued));
}

int CImageSensorOV7739::ExposureWithTotalVUpdate(uint32_t lines, uint32_t exposure) {
  const uint32_t kept = std::min(lines, kFrameLengthMax);
  const int64_t integration = std::min<int64_t>(base::DivideOrZero(exposure, uint32_t{lineLength}),
                                                int64_t{kept} - kIntegrationMargin);
  const uint32_t value = ExposureValue(integration);
  uint32_t queued = Queue(ov7739::kExposure, 1, value >> 16);
  queued = FirstFailure(queued, Queue(ov7739::kExposure + 1, 2, value & 0xFFFF));
  queued = FirstFailure(queued, Queue(ov7739::kFrameLength, 2, kept));
  const uint32_t sent = Trigger(true, kI2CUpdateExposureAndFrameLength);
  if (sent == 0 && queued == 0) {
    frameLength = kept;
  }
  return static_cast<int>(FirstFailure(sent, queued));
}

int CImageSensorOV7739::TotalVSizeSet(uint32_t lines) {
  const uint32_t kept = std::min(lines, kFrameLengthMax);
  const uint32_t queued = Queue(ov7739::kFrameLength, 2, kept);
  const uint32_t sent = Trigger(true, kI2CUpdateFrameLength);
  if (sent == 0 && queued == 0) {
    frameLength = kept;
  }
  return static_cast<int>(FirstFailure(sent, queued));
}

int CImageSensorOV7739::StreamingStart() {
  for (const auto& [reg, value] : {std::pair<uint16_t, uint8_t>{0x3000, 0x23},
                                   {ov7739::kSystemControl, 0x02},
                                   {0x3017, 0x00},
                                   {0x3018, 0x00},
                                   {0x300E, 0x04},
                                   {0x302E, 0x00},
                                   {0x4805, 0x10},
                                   {ov7739::kSystemControl, 0x02},
                                   {0x3000, 0x20}}) {
    Write8(reg, value);
  }
  streaming = 1;
  return 0;
}

int CImageSensorOV7739::OutputSizeSet(uint16_t width, uint16_t height) {
  uint32_t result = Write16(ov7739::kWindowWidth, width);
  result = FirstFailure(result, Write16(ov7739::kOutputWidth, width));
  result = FirstFailure(result, Write16(ov7739::kWindowHeight, height));
  result = FirstFailure(result, Write16(ov7739::kOutputHeight, height));
  return static_cast<int>(result);
}

int CImageSensorOV7739::StartPositionSet(uint16_t x, uint16_t y) {
  const uint32_t result = Write16(ov7739::kStartX, x);
  return static_cast<int>(FirstFailure(result, Write16(ov7739::kStartY, y)));
}

int CImageSensorOV7739::TestPatternSet(uint32_t, bool enable) {
  const uint32_t queued = Queue(ov7739::kTestPattern, 1, enable ? 0x80 : 0x00);
  return static_cast<int>(FirstFailure(Trigger(false, kI2CUpdateNone), queued));
}

int CImageSensorOV7739::InfoGet(sCImageSensorInfo* info) {
  if (info == nullptr) {
    return 1;
  }
  std::memset(info, 0, sizeof *info);
  info->deviceAddress = ov7739::kBusAddress;
  info->busSpeedHz = kBusSpeed;
  info->testPatternCount = 1;
  info->firstPixel = kInfoFirstPixel;
  info->maxAnalogGain = kMaxAnalogGain;
  info->timeUs = kInfoTimeUs;
  info->module = *moduleInfo;
  info->driverWords[0] = kInfoFirstWord;
  info->driverValue = 0;
  return 0;
}

uint32_t CImageSensorOV7739::LatchPointLineCountGet(eImageSensorUpdateType type) {
  return type >= kSensorUpdateExposure && type <= kSensorUpdateExposureAndFrameLength ? kLatchLines
                                                                                      : 0;
}

CImageSensor* CImageSensorOV7736::IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* owner, uint64_t moduleRecord, uint8_t,
                                             uint32_t) {
  const sSensorModuleDeviceData* record = ModuleRecord(moduleRecord);
  if (bus == nullptr || RecordNamesAnother(record, kSensorId)) {
    return nullptr;
  }
  uint8_t id[2] = {};
  if (!IdentityRead(bus, ov7739::kChipId, id, sizeof id) || id[0] != ov7739::kChipIdHigh) {
    return nullptr;
  }
  if (id[1] == ov7739::kChipIdOv7739) {
    // The same die may carry either part: after a reset, the OV7736 shows its mark.
    bus->Write(ov7739::kBusAddress, ov7739::kSystemControl, ov7739::kSoftwareReset, kTimeout);
    vrm::os::TaskDelay(kResetSettleMs);
    uint8_t mark = 0;
    if (!IdentityRead(bus, ov7739::kOv7736Mark, &mark, 1) || mark != 1) {
      return nullptr;
    }
  } else if (id[1] != ov7739::kChipIdOv7736) {
    return nullptr;
  }
  return new CImageSensorOV7736(name, owner, bus, record);
}

CImageSensorOV7736::CImageSensorOV7736(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus,
                                       const sSensorModuleDeviceData* moduleData)
    : CImageSensorOV7739(name, parent, bus, moduleData) {
  configCount = 1;
  // The OV7736's second white-balance set, where it is valid, stands for both illuminants.
  const uint8_t flags = Board() == kBoardOv7736First ? Nvm(kNvmVendorLens) : Nvm(kNvmIrFilter);
  if ((flags & kSetValid) != 0) {
    const auto rg = static_cast<uint16_t>(Nvm(kNvmSecondSet) << 7);
    const auto bg = static_cast<uint16_t>(Nvm(kNvmSecondSet + 1) << 7);
    const uint16_t ratios[4] = {rg, bg, rg, bg};
    std::copy(std::begin(ratios), std::end(ratios), moduleInfo->colourSet0);
  }
}

int CImageSensorOV7736::Standby(bool enter) {
  if (!enter) {
    StreamingStart();
    return 0;
  }
  StandbySequence();
  return 0;
}

int CImageSensorOV7736::InitSettingsSet(uint32_t flag) {
  uint32_t result = Write8(ov7739::kSystemControl, ov7739::kSoftwareReset);
  vrm::os::TaskDelay(kResetSettleMs);
  if (flag == 0) {
    const auto& list = Board() == kBoardOv7736First ? kOv7736ListBoard7 : kOv7736List;
    for (const auto& pair : list.pairs) {
      result = FirstFailure(result, Write8(pair[0], static_cast<uint8_t>(pair[1])));
    }
  }
  return static_cast<int>(result);
}

int CImageSensorOV7736::ConfigSet(uint32_t mode) {
  if (mode != 0) {
    return 1;
  }
  TimingTake(0, kOv7736Mode.lineLength, kOv7736Mode.frameLength, kOv7736Mode.pixelRate);
  const int result = InitSettingsSet(0);
  OutputSizeSet(kOv7736Mode.width, kOv7736Mode.height);
  return result;
}

const sCImageSensorConfig* CImageSensorOV7736::ConfigGet(uint32_t mode) {
  return mode == 0 ? &kOv7736Mode : nullptr;
}

int CImageSensorOV7736::AnalogGainUpdate(uBTColorEntry16 gain) {
  return GainSend(gain.channel.r, kI2CUpdateNone);
}

int CImageSensorOV7736::StreamingStart() {
  for (const auto& [reg, value] : {std::pair<uint16_t, uint8_t>{0x3212, 0x00},
                                   {0x302D, 0x50},
                                   {0x483B, 0x33},
                                   {0x3212, 0x10},
                                   {0x3212, 0xA0},
                                   {0x3017, 0x00},
                                   {0x3018, 0x00},
                                   {0x300E, 0x04},
                                   {0x302E, 0x00},
                                   {0x4805, 0x10},
                                   {ov7739::kSystemControl, 0x02},
                                   {0x3000, 0x20}}) {
    Write8(reg, value);
  }
  streaming = 1;
  return 0;
}

}  // namespace irisk
