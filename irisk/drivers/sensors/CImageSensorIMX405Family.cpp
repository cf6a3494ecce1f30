// The family's probe, construction, bus access, reset and standby, link training, modes, readout
// window and streaming.

#include "irisk/drivers/sensors/CImageSensorIMX405Family.h"

#include <algorithm>
#include <cstring>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/abi/sensor_imx405.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"
#include "irisk/drivers/sensors/lpdp_link.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/dual_colour_recal.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

using namespace imx405;

// Finds an IMX405-family sensor on a bus, brings up its link, programs a mode from the family's
// tables and starts or stops the stream. Probe powers the rails, checks identity and calibration
// memory and then has the family's factory build the driver. ConfigSet loads a mode, first into
// the members and then into the sensor, and StreamingStart may follow. Writes go out either at
// once or through a queue that Trigger sends, and the cached gains and window that suppress
// repeated writes are invalidated on a mode change, the gains also on a stop.
constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
constexpr uint32_t kSyncParameter = 40;
constexpr int kResetWaitTicks = 2;
constexpr int kTrainingSettleTicks = 20;
constexpr uint32_t kLaneStatusReads = 12;
/// The sensor's AUX bridge: 52 polls of its ready byte, a tick apart.
constexpr sLpdpAuxBridge kAuxBridge = {
    .address = kAuxAddress,
    .readStatus = kAuxStatus,
    .writeStatus = kAuxData,
    .ready = kAuxReady,
    .data = kAuxData,
    .readLengthMask = 0x0F,
    .readyPolls = 52,
    .readyPauseTicks = 1,
};

/// The host's sensor block: a 36-byte header whose u32 at byte 32 is the length of the module's
/// calibration-memory image that follows it. Null without a block.
const uint8_t* ModuleImage(const sSensorModuleDeviceData* block, uint32_t* length) {
  // The length is copied out with memcpy because the block is handled as raw bytes. It is the
  // block's own figure; the constructor caps it at kNvmBytes when copying.
  constexpr size_t kLengthOffset = 32;
  *length = 0;
  if (block == nullptr) {
    return nullptr;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(block);
  std::memcpy(length, bytes + kLengthOffset, sizeof *length);
  return bytes + sizeof *block;
}

}  // namespace

CImageSensorIMX405Family::CImageSensorIMX405Family(const char* name, vrm::CObject* parent,
                                                   CSMBusController* bus,
                                                   const sSensorModuleDeviceData* moduleData,
                                                   const sIMX405FamilyTables& tables)
    : CImageSensor(name, parent, nullptr, bus, tables.busAddress, moduleData, false),
      tables_(tables) {
  // Until ConfigUpdate runs, the timing members describe the full readout, so exposure limits have
  // something to work with. Nothing is written to the sensor here.
  lineLength = kFullLineLength;
  frameLength = kFullFrameLength;
  exposureMarginLines = kExposureMargin;
  configCount = tables.modeCount;
  testPatternCount = kTestPatterns;
  currentConfig = 0;
  streaming = 0;
  syncParameter = kSyncParameter;
  hdrRatio = 0x0800;
  // The buffer starts zeroed and is always kNvmBytes long, so a missing or short image leaves
  // zeros at the end instead of stray memory.
  auto* nvm = new uint8_t[kNvmBytes]{};
  uint32_t length = 0;
  if (const uint8_t* image = ModuleImage(moduleData, &length); image != nullptr) {
    std::memcpy(nvm, image, std::min(length, kNvmBytes));
  }
  nvmData = nvm;
  nvmSize = kNvmBytes;
  // These three calibration records belong to the driver and are freed in its destructor.
  extBaseCal = new sExtBaseCalData{};
  dualColorReCal = new sDualColorReCalData{};
  apsCal = new sApsCalData{};
  streamInfo[kSensorDataImage] = {};
  streamInfo[kSensorDataThumbnail] = {.enabled = 0, .dataType = 11};
  streamInfo[kSensorDataEmbedded] = {.enabled = 0, .dataType = 15};
}

// Frees the calibration records and the defect data. Deleting a null pointer does nothing, so what
// was not loaded needs no test.
CImageSensorIMX405Family::~CImageSensorIMX405Family() {
  delete extBaseCal;
  delete dualColorReCal;
  delete apsCal;
  delete defectList;
  delete defectTable;
}

// Returns a driver with its rails powered, or null. Each failure after the power-up step runs the
// rail sequence the other way first, so a channel without this sensor is not left powered.
CImageSensor* CImageSensorIMX405Family::Probe(const sIMX405FamilyTables& tables,
                                              RailSequence sequence, Factory make,
                                              CSMBusController* bus, const char* name,
                                              vrm::CObject* owner, uint64_t moduleRecord,
                                              uint32_t channel) {
  if (bus == nullptr) {
    return nullptr;
  }
  sPowerRailInfo rails;
  // Filled with ones before the mapping, so entries that the board description does not supply
  // hold a fixed value rather than stack contents. Without a power supply object the probe goes on
  // with the rails in this state.
  std::memset(&rails, 0xFF, sizeof rails);
  if (CPowerSupply* power = CPowerSupply::instance; power != nullptr) {
    const sPowerRailDescr* description = nullptr;
    if (power->GetPowerRail(channel, kRailSensor, &description) && description != nullptr) {
      power->PowerRailMapping(description, &rails);
      sequence(rails, true);
    }
  }
  const uint8_t at = tables.busAddress;
  const auto read = [&](uint16_t reg, uint8_t* bytes, uint32_t length) {
    const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    return bus->Read(at, sub, 2, bytes, length, kTimeout);
  };
  uint8_t id[2] = {};
  if (read(kChipId, id, sizeof id) != 0) {
    // Adds -1 to the bus counter, so a sensor that does not answer the probe takes one off it.
    bus->CounterAdd(static_cast<uint32_t>(-1));
    sequence(rails, false);
    return nullptr;
  }
  vrm::CLogger::Print("%s:%s ID: 0x%02X%02X ch %zu\n", tables.logName, "IsAttached", id[0], id[1],
                      static_cast<size_t>(channel));
  // Both ID bytes must match, which keeps another sensor that answers at the same address from
  // getting this driver.
  if (id[0] != tables.chipId[0] || id[1] != tables.chipId[1]) {
    sequence(rails, false);
    return nullptr;
  }
  uint8_t status = 0;
  // The && chain fixes the order: select page 0, request the read, then look at bit 0 of the
  // status. A failed step skips the rest. The uint8_t{} values select the one-byte form of Write.
  const bool readable = bus->Write(at, kNvmPage, uint8_t{0}, kTimeout) == 0 &&
                        bus->Write(at, kNvmRequest, uint8_t{1}, kTimeout) == 0 &&
                        read(kNvmStatus, &status, 1) == 0 && (status & 1) != 0;
  if (!readable) {
    VRM_LOG_ERROR("Sensor NVM Data not accessible\n");
    sequence(rails, false);
    return nullptr;
  }
  // A zero record is allowed: the constructor then works with an empty calibration image.
  const auto* block =
      moduleRecord != 0 ? base::ToPointer<const sSensorModuleDeviceData>(moduleRecord) : nullptr;
  CImageSensorIMX405Family* sensor = make(name, owner, bus, block);
  sensor->CameraChannelSet(channel);
  // The driver takes over the rail mapping found here, so it can switch the same pins later.
  sensor->PowerRailUpdate(&rails);
  return sensor;
}

// Tokens from 3 up map to entries from 0 up, and tokens 0 to 2 to entries 7 to 9: token 4 is entry
// 1 and token 1 is entry 8. RailSwitch repeats the formula, so change both together.
bool CImageSensorIMX405Family::RailPresent(const sPowerRailInfo& rails, uint32_t token) {
  return rails.gpio[token >= 3 ? token - 3 : token + 7] != sPowerRailInfo::kNone;
}

// Does nothing for a rail the board lacks or before the system configurator exists, so sequences
// can name each rail without testing for it.
void CImageSensorIMX405Family::RailSwitch(const sPowerRailInfo& rails, uint32_t token, bool on) {
  if (RailPresent(rails, token) && CSystemConfigurator::instance != nullptr) {
    CSystemConfigurator::instance->GpioSet(rails.gpio[token >= 3 ? token - 3 : token + 7], on);
  }
}

// A missing environment gives 0, so callers cannot tell an absent argument from one set to 0.
uint32_t CImageSensorIMX405Family::BootArgument(uint64_t index) const {
  uint32_t value = 0;
  if (vrm::CEnvironment::instance != nullptr) {
    vrm::CEnvironment::instance->BootArg(index, &value);
  }
  return value;
}

// Writes at once, bypassing the queue: it can reach the sensor before writes queued earlier and
// not yet triggered. Returns 0 on success and 1 without a bus.
uint32_t CImageSensorIMX405Family::RegOneByteUpdate(uint16_t reg, uint8_t value) {
  CSMBusController* bus = Bus();
  EventLog(kEvtI2CWrite, reg, value);
  return bus != nullptr ? bus->Write(deviceAddress, reg, value, kTimeout) : 1;
}

uint32_t CImageSensorIMX405Family::RegOneWordUpdate(uint16_t reg, uint16_t value) {
  CSMBusController* bus = Bus();
  EventLog(kEvtI2CWrite, reg, value);
  return bus != nullptr ? bus->Write(deviceAddress, reg, value, kTimeout) : 1;
}

// Adds a write of `length` value bytes to the batch; the sensor sees it when Trigger runs. Callers
// in this driver mostly ignore this result and report the one from Trigger.
uint32_t CImageSensorIMX405Family::Queue(uint16_t reg, uint32_t length, uint32_t value) {
  CSMBusController* bus = Bus();
  EventLog(kEvtI2CWrite, reg, value);
  return bus != nullptr ? bus->EnqueueQuickWrite(deviceAddress, reg, 2, value, length, kTimeout)
                        : 1;
}

uint32_t CImageSensorIMX405Family::QueueBurst(uint16_t reg, uint8_t* packed, uint32_t length) {
  // The controller reads the address and the bytes when it sends the batch: `packed` holds both,
  // the address in its first two bytes, and stays with the driver.
  CSMBusController* bus = Bus();
  // The caller leaves two bytes free in front of the payload for the register address, high byte
  // first, so `length` counts the payload alone.
  packed[0] = static_cast<uint8_t>(reg >> 8);
  packed[1] = static_cast<uint8_t>(reg);
  EventLog(kEvtI2CWrite, reg, packed[2]);
  return bus != nullptr ? bus->EnqueueWrite(deviceAddress, packed, 2, packed + 2, length, kTimeout)
                        : 1;
}

// Sends what was queued since the last batch. `type` tells the bus controller what kind of update
// the batch carries.
uint32_t CImageSensorIMX405Family::Trigger(bool checkTime, eDeviceI2CUpdateType type) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Trigger(checkTime, type, 0) : 1;
}

// Reads at once from any bus address, with the 16-bit register number sent high byte first.
uint32_t CImageSensorIMX405Family::ReadAt(uint8_t address, uint16_t reg, uint8_t* bytes,
                                          uint32_t length) {
  CSMBusController* bus = Bus();
  const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  return bus != nullptr ? bus->Read(address, sub, 2, bytes, length, kTimeout) : 1;
}

uint32_t CImageSensorIMX405Family::Read(uint16_t reg, uint8_t* bytes, uint32_t length) {
  return ReadAt(static_cast<uint8_t>(deviceAddress), reg, bytes, length);
}

void CImageSensorIMX405Family::SendList(const sCfgRegSetting& entry) {
  if (entry.list != nullptr) {
    // The number of entries is the low 16 bits of `count`. The address of the first entry's first
    // field stands for the start of the list.
    sendSensorConfig(entry.count & 0xFFFF, &entry.list[0].address);
  }
}

// The link is shut down before the reset is asserted. The access codes follow its release, so they
// are in force for the register writes that come after.
int CImageSensorIMX405Family::Reset() {
  RegOneByteUpdate(kLinkPhyEnable, 0);
  RegOneByteUpdate(kLinkEnable, 0);
  RegOneByteUpdate(kSoftwareReset, 1);
  vrm::os::TaskDelay(kResetWaitTicks);
  RegOneByteUpdate(kSoftwareReset, 0);
  vrm::os::TaskDelay(kResetWaitTicks);
  for (const sRegisterByte& code : kAccessCodes) {
    RegOneByteUpdate(code.address, code.value);
  }
  return 0;
}

// Puts the link in standby, then disables its physical layer and the link itself. The argument has
// no influence.
int CImageSensorIMX405Family::Standby(bool) {
  RegOneByteUpdate(kLinkStandby, 1);
  RegOneByteUpdate(kLinkPhyEnable, 0);
  RegOneByteUpdate(kLinkEnable, 0);
  return 0;
}

// The length is handed on as one byte, so a single call can ask for 255 bytes at most.
int CImageSensorIMX405Family::LPDPAuxRead(uint32_t address, uint32_t length, uint8_t* buffer) {
  CLpdpAux aux(*this, kAuxBridge);
  return aux.Read(address, static_cast<uint8_t>(length), buffer);
}

// Configures the link, enables it and then asks both ends for a verdict: lane status over the AUX
// channel first, then the sensor's own training status. Returns 0 only if both agree.
int CImageSensorIMX405Family::FullLinkTraining() {
  RegOneByteUpdate(kLinkTrainingMode, 0x82);
  RegOneByteUpdate(kLinkStandby, 0);
  // A hook between leaving standby and setting up the lanes, where a family member can add a write
  // of its own.
  LinkTrainingExtraWrite();
  RegOneByteUpdate(kLinkScramble, 0);
  RegOneByteUpdate(kLinkTrainingSet, 0x11);
  RegOneByteUpdate(kLinkLanes, 1);
  RegOneByteUpdate(kLinkEnable, 1);
  RegOneByteUpdate(kLinkPhyEnable, 1);
  // The link needs this pause after it is enabled; the lane status is polled only afterwards, up
  // to 12 times.
  vrm::os::TaskDelay(kTrainingSettleTicks);
  uint8_t lanes[kDpcdLaneStatusBytes] = {};
  CLpdpAux aux(*this, kAuxBridge);
  if (!aux.LaneStatusWait(kLaneStatusReads, kLanesZeroOneLocked, lanes)) {
    VRM_ERROR("LPDP full link training had failed: 0x%02x\n", lanes[0]);
    return 1;
  }
  // Zeroed so that a failed read cannot pass the test below, which needs 0x4D in the first byte.
  uint8_t state[4] = {};
  Read(kLinkTrainingStatus, state, sizeof state);
  if (state[2] == 0 && state[3] == 0 && state[0] == 0x4D) {
    vrm::CLogger::Print("LPDP full link training passed!: 0x%02x%02x  0x%02X\n", state[2], state[3],
                        state[0]);
    return 0;
  }
  vrm::CLogger::Print("LPDP full link training error: 0x%02x%02x  0x%02X\n", state[2], state[3],
                      state[0]);
  return 1;
}

// The bounds check that the other methods rely on: a mode outside the table gives null, including
// a negative currentConfig cast to unsigned.
const sCImageSensorConfig* CImageSensorIMX405Family::Mode(uint32_t mode) const {
  return mode < tables_.modeCount ? &tables_.modes[mode] : nullptr;
}

const sCImageSensorConfig* CImageSensorIMX405Family::ConfigGet(uint32_t mode) { return Mode(mode); }

bool CImageSensorIMX405Family::IsBinnedMode(uint32_t mode) const {
  return mode == tables_.binnedModes[0] || mode == tables_.binnedModes[1];
}

int CImageSensorIMX405Family::IsSifrOnGet(uint32_t mode) { return IsSifrMode(mode) ? 1 : 0; }

uint32_t CImageSensorIMX405Family::FineIntegrationGet(uint32_t mode) const {
  return mode < tables_.modeCount ? tables_.fineIntegration[mode] : 0;
}

// Moves the driver's own state to a mode without touching the bus. The result is 1 for an unknown
// mode and also for a mode with a second readout, so ConfigSet tests the mode itself and ignores
// this value.
int CImageSensorIMX405Family::ConfigUpdate(uint32_t mode) {
  const sCImageSensorConfig* config = Mode(mode);
  if (config == nullptr) {
    return 1;
  }
  currentConfig = static_cast<int16_t>(mode);
  lineLength = config->lineLength;
  frameLength = config->frameLength;
  pixelRate = config->pixelRate;
  // 0xFFFF matches no gain code, so the next gain update is written.
  cachedAnalogGainCode = 0xFFFF;
  cachedAnalogGainCode2 = 0xFFFF;
  // A window end built by ReadOutSizeSet has 7 in its low four bits, so 0xFFFF cannot equal one
  // and the next window is written.
  cachedWindowEnd = 0xFFFF;
  // The top byte picks the base clock and the two low bytes divide it: 0x02000B04 means 1056000000
  // / 11 / 4 = 24000000 Hz. A zero divider gives 0.
  const uint32_t source = config->clockConfig >> 24;
  const uint32_t base = source == 1 || source == 2 ? 1056000000u : 1600000000u;
  inputClock = base::DivideOrZero(base::DivideOrZero(base, config->clockConfig >> 8 & 0xFF),
                                  config->clockConfig & 0xFF);
  // Microseconds per line: 6000 pixels at 720000000 per second take about 8.33.
  lineTime = static_cast<float>(lineLength) * 1e6f / static_cast<float>(pixelRate);
  sifrActive = IsSifrMode(mode);
  sifrSkipRatio = IsSifrOnGet(mode);
  return IsSifrOnGet(mode);
}

int CImageSensorIMX405Family::ConfigSet(uint32_t mode) {
  const sCImageSensorConfig* config = Mode(mode);
  if (config == nullptr) {
    return 1;
  }
  // Must come first: the window, output size, skip ratio and thumbnail steps below all read
  // currentConfig or the timing set here.
  ConfigUpdate(mode);
  InitSettingsSet(config->settingsIndex);
  ReadOutSizeSet(false, 0, 0, 0, 0, 0, false);
  OutputSizeSet(config->width, config->height);
  outputWidth = config->width;
  outputHeight = config->height;
  streamInfo[kSensorDataImage].enabled = 1;
  sifrActive = IsSifrMode(mode);
  SifrSkipRatioSet(static_cast<uint32_t>(sifrSkipRatio));
  // The factors are unchanged, but the thumbnail sizes depend on the mode's dimensions and are
  // worked out again.
  ThumbnailSet(thumbnailFactorH, thumbnailFactorV);
  Queue(kThumbnailEnable, 1, 0);
  Queue(kThumbnail2Enable, 1, 0);
  // The line in input-clock cycles, rounded up.
  const uint64_t cycles =
      base::DivideOrZero(uint64_t{lineLength} * inputClock + pixelRate - 1, uint64_t{pixelRate});
  // 6000 pixels at 720000000 per second with a 24 MHz input clock make 200 cycles, which fits the
  // one-byte register. FlashOutPulseConfig and FlashOutRequest later put 0 here.
  RegOneByteUpdate(kFlashLineLength, static_cast<uint8_t>(cycles));
  return 0;
}

void CImageSensorIMX405Family::ImageDataRegionGet(uint32_t mode, sBTRect* rect) {
  const sCImageSensorConfig* config = Mode(mode);
  if (rect == nullptr) {
    return;
  }
  // With the second readout the image fills half of the mode's height, the same halving
  // OutputSizeSet applies: 3024 rows become 1512.
  const uint32_t height = config != nullptr ? config->height : 0u;
  *rect = {.x = 0,
           .y = 0,
           .width = config != nullptr ? config->width : 0u,
           .height = IsSifrMode(mode) ? height / 2 : height};
}

int CImageSensorIMX405Family::OutputSizeSet(uint16_t width, uint16_t height) {
  const auto mode = static_cast<uint32_t>(static_cast<int32_t>(currentConfig));
  RegOneWordUpdate(kOutputWidth, width);
  // IsSifrOnGet is used as a shift count, so it has to return exactly 0 or 1.
  RegOneWordUpdate(kOutputHeight, static_cast<uint16_t>(height >> IsSifrOnGet(mode)));
  return 0;
}

int CImageSensorIMX405Family::StartPositionSet(uint16_t x, uint16_t y) {
  RegOneWordUpdate(kStartX, x);
  RegOneWordUpdate(kWindowStart, y);
  return 0;
}

// Sets the vertical readout, either a caller's window or, with `window` false, the mode's full
// span. The full form also records readoutHeight, which the timing of later windows is measured
// against, so it has to run first for each mode; ConfigSet does that.
void CImageSensorIMX405Family::ReadOutSizeSet(bool window, uint16_t, uint16_t, uint16_t start,
                                              uint16_t end, uint16_t height, bool fixedTiming) {
  const auto mode = static_cast<uint32_t>(static_cast<int32_t>(currentConfig));
  const sCImageSensorConfig* config = Mode(mode);
  // Caller windows are refused in modes that bin in either direction.
  if (config == nullptr || (window && (config->binH != 0 || config->binV != 0))) {
    return;
  }
  uint32_t first = 0;
  uint32_t last = 0;
  uint32_t written = 0;
  std::memset(windowBlock, 0, sizeof windowBlock);
  uint8_t* block = windowBlock + 2;
  uint32_t blockBytes = 0;
  uint16_t blockRegister = 0;
  if (window) {
    // The start is rounded down to 16 lines and the end is brought to a value ending in 7. Start
    // 100 and end 2000 become 96 and 2007, a span of 1912 lines.
    first = start & 0xFFF0u;
    last = ((end + 8u) & 0x1FFF0u) | 7u;
    written = height;
    blockRegister = kWindowStart;
    blockBytes = 4;
  } else {
    const bool binnedV = config->binV != 0;
    // Counted in sensor lines: vertical binning reads two for each output line, and the second
    // readout halves the height. The remainder of y below 16 lines goes to the fine register,
    // halved when binned.
    const uint32_t lines = binnedV ? config->height * 2u : config->height >> IsSifrOnGet(mode);
    written = binnedV ? config->height : lines;
    const uint32_t y = ModeWindowY(*config);
    const uint32_t fine = binnedV ? (y & 0xF) >> 1 : y & 0xF;
    Queue(kWindowFineY, 2, fine);
    first = y & 0xFFF0u;
    // With y at 8 and 3024 lines, the start is 0, the end 3031 and readoutHeight 3032.
    last = ((lines + y + 7u) & 0x7FFF0u) | 7u;
    readoutHeight = last - first + 1;
    ModeWindowReport(first, last, fine);
    blockRegister = kWindowBlock;
    // Holds the same start and end as the span written below, so the 8-byte burst carries the pair
    // twice.
    const uint8_t head[4] = {static_cast<uint8_t>(y >> 8), static_cast<uint8_t>(y & 0xF0),
                             static_cast<uint8_t>(last >> 8), static_cast<uint8_t>(last)};
    std::memcpy(block, head, sizeof head);
    blockBytes = 8;
  }
  // The last four bytes of the block: the whole of it for a caller's window, the second half for
  // the full form.
  uint8_t* span = block + blockBytes - 4;
  span[0] = static_cast<uint8_t>(first >> 8);
  span[1] = static_cast<uint8_t>(first);
  span[2] = static_cast<uint8_t>(last >> 8);
  span[3] = static_cast<uint8_t>(last);
  // Repeating the window now in force sends no burst and leaves the timing alone.
  if (first == cachedWindowStart && last == cachedWindowEnd) {
    return;
  }
  Queue(kOutputHeight, 2, written);
  // windowBlock is a member because the burst is read at Trigger; a local array would do only
  // while the batch goes out before this method returns.
  QueueBurst(blockRegister, windowBlock, blockBytes);
  Trigger(true, kI2CUpdateNone);
  if (!IsSifrMode(mode)) {
    // The window can reach past the full readout; the timing counts no negative lines.
    const int64_t w = int64_t{last} - first + 1;
    // Half of the lines left out come off the timing. With r = 3032 and w = 1912, the usual form
    // gives 97 + 3032 - 560 = 2569 and the special mode 120 + 2472 / 2 = 1356.
    const int64_t r = readoutHeight;
    int64_t timing = 0;
    if (mode == tables_.fixedReadoutTimingMode) {
      timing = fixedTiming ? 4 : 120 + ((r - ((r - w) >> 1)) >> 1);
    } else {
      timing = fixedTiming ? 2 : 97 + r - ((r - w) >> 1);
    }
    Queue(kReadoutTiming, 3, static_cast<uint32_t>(std::clamp<int64_t>(timing, 0, 0xFFFFFF)));
  }
  Trigger(true, kI2CUpdateNone);
  cachedWindowStart = static_cast<uint16_t>(first);
  cachedWindowEnd = static_cast<uint16_t>(last);
}

void CImageSensorIMX405Family::MultiDeviceSyncConfig() {
  const auto mode = static_cast<uint32_t>(syncMode);
  // Written even when no sync mode is set, so a value from an earlier start is cleared to 0.
  const uint32_t value = mode == 2 || mode == 3 ? 0x0300u : mode == 1 ? 0x0201u : 0u;
  Queue(kSyncMode, 2, value);
  Trigger(false, kI2CUpdateNone);
}

// The sync setup is sent before streaming is switched on, so it holds from the first frame.
int CImageSensorIMX405Family::StreamingStart() {
  MultiDeviceSyncConfig();
  RegOneByteUpdate(kModeSelect, 1);
  streaming = 1;
  return 0;
}

// Sends exposure, frame length and gain ahead of the start, so the first frame already uses them.
// Their results are not passed on; the return value is that of the plain start.
int CImageSensorIMX405Family::StreamingStart(uint32_t lines, uint32_t exposure, uint32_t gain) {
  ExposureWithTotalVUpdate(lines, exposure);
  uBTColorEntry16 entry{};
  entry.channel.r = static_cast<uint16_t>(gain);
  AnalogGainUpdate(entry);
  return StreamingStart();
}

void CImageSensorIMX405Family::StopWait() {
  const sCImageSensorConfig* config = Mode(static_cast<uint32_t>(int32_t{currentConfig}));
  const uint64_t lines = uint64_t{frameLength} + (config != nullptr ? config->height : 0u);
  // Waits out a frame plus the image height. With 6000 pixels per line, 4000 + 3024 lines and
  // 720000000 pixels per second, that is 58 ms, and one more covers the fraction.
  const uint64_t ms = base::DivideOrZero(uint64_t{lineLength} * lines * 1000, uint64_t{pixelRate});
  vrm::os::TaskDelay(static_cast<int>(std::min<uint64_t>(ms + 1, 0x7FFFFFFF)));
}

int CImageSensorIMX405Family::StreamingStop() {
  RegOneByteUpdate(kModeSelect, 0);
  RegOneByteUpdate(kLinkStandby, 1);
  RegOneByteUpdate(kLinkPhyEnable, 0);
  RegOneByteUpdate(kLinkEnable, 0);
  StopWait();
  // Cleared after the wait, so code that checks the flag in the meantime still treats the sensor
  // as streaming.
  streaming = 0;
  // Forgets the gain codes, so the first gains of the next stream are written even if they equal
  // the last ones.
  cachedAnalogGainCode = 0xFFFF;
  cachedAnalogGainCode2 = 0xFFFF;
  return 0;
}

uint16_t CImageSensorIMX405Family::ConnectivityOutputLevel() const {
  const connectivity* link =
      CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(cameraChannel));
  return link != nullptr ? static_cast<uint16_t>(link->hsOutputLevel) : 0;
}

// Reads past the image give 0, so callers need no bounds check of their own.
uint8_t CImageSensorIMX405Family::Nvm(uint32_t offset) const {
  return offset < nvmSize ? static_cast<const uint8_t*>(nvmData)[offset] : 0;
}

// Low byte first: 34 12 reads as 0x1234. At the last byte of the image the high half is 0.
uint16_t CImageSensorIMX405Family::NvmU16(uint32_t offset) const {
  return static_cast<uint16_t>(Nvm(offset) | Nvm(offset + 1) << 8);
}

}  // namespace irisk
