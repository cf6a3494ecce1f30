// The IMX590 driver: probe, construction, power, modes, start-up settings, streaming, standby,
// temperature, test patterns and the information records.

#include "irisk/drivers/sensors/CImageSensorIMX590.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/address.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/sensors/CImageSensorIMX303.h"
#include "irisk/drivers/sensors/imx590_lists.h"
#include "irisk/drivers/sensors/sensor_power.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/port/kernel.h"

namespace irisk {

CImageSensorIMX590::sDriverState CImageSensorIMX590::state = {};

namespace {

using namespace imx590;

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;

constexpr uint16_t kRegIdentity = 0x0000;
constexpr uint16_t kRegRevision = 0x0008;  // low three bits: 1 ES1 to 4 ES3
constexpr uint16_t kRegStandby = 0x0022;
constexpr uint16_t kRegStandbyRelease = 0x5EC3;
constexpr uint16_t kRegSelfSync = 0x0076;
constexpr uint16_t kRegTemperatureStart = 0x0108;
constexpr uint16_t kRegTemperatureCode = 0x010C;
constexpr uint16_t kRegPllVt = 0x0122;
constexpr uint16_t kRegManualSync = 0x01F8;
constexpr uint16_t kRegLinkEnable = 0x0200;
constexpr uint16_t kRegLinkStart = 0x0210;
constexpr uint16_t kRegCapture = 0x4004;
constexpr uint16_t kRegBistCapture = 0x4005;
constexpr uint16_t kRegSoftwareReset = 0x0103;
constexpr uint16_t kModuleSerial = 0x0013;
constexpr uint32_t kModuleSerialBytes = 11;
constexpr uint16_t kModuleWord = 0x0004;

constexpr uint8_t kRevisionMask = 0x07;
constexpr const char* kRevisionNames[] = {"ES1", "ES2", "ES2.1", "ES3"};

constexpr uint16_t kIdentity = 0x590;
constexpr uint16_t kIdentityAlternative = 0x592;
constexpr uint16_t kIdentityBit = 0x0002;

constexpr uint32_t kLineLengthStart = 640;
constexpr uint32_t kFrameLengthStart = 480;
constexpr uint32_t kPixelRateStart = 7663872;
constexpr uint32_t kTestPatterns = 9;
constexpr uint64_t kStreamBytesStart = 133120;
constexpr uint64_t kStreamBytesWide = 126208;  // modes 12 and 13
constexpr uint64_t kStreamBytes = 63088;
constexpr uint32_t kNonImageDataType = 15;
constexpr uint32_t kBusSpeed = 400000;  // Hz
constexpr uint32_t kInfoFirstPixel = 2;
constexpr uint16_t kInfoSecondWord = 2;
constexpr uint16_t kInfoFirstWord = 0xFFFF;
constexpr uint32_t kModuleType = 0x10001;

constexpr auto kSyncI2c = static_cast<eImageSensorMultiSync>(2);
constexpr auto kSyncExternal = static_cast<eImageSensorMultiSync>(3);

/// The probe's settling wait after the rails, 1.3 ms in whole kernel ticks of 1 ms.
constexpr uint64_t kProbeSettleNs = 1300000;
constexpr uint64_t kTickNs = 1000000;  // the kernel's tick

/// The link's stream-ID selection of the sensor's data: {stream index, stream id, enable}.
constexpr uint8_t kStreamRows[4][3] = {{0, 8, 1}, {1, 9, 1}, {2, 10, 1}, {3, 11, 1}};

constexpr sCImageSensorConfig Mode(uint16_t width, uint16_t height, uint16_t lineLength,
                                   uint32_t frameLength, uint32_t pixelRate, uint32_t type) {
  return {.sensorId = CImageSensorIMX590::kSensorId,
          .width = width,
          .height = height,
          .binH = 1,
          .binV = 1,
          .gain = 256,
          .maxFrameRate = 0x7800,  // 120 frames per second
          .minFrameRate = 0,
          .lineLength = lineLength,
          .hdrInfo = 0,
          .frameLength = frameLength,
          .pixelRate = pixelRate,
          .settingsIndex = type,
          .blackLevel = 16,
          .settleTime = 2,
          .reserved = 0,
          .lanes = 0,
          .xOffset = 0,
          .yOffset = 0,
          .clockConfig = 18,
          .pixelFormat = 0};
}
constexpr sCImageSensorConfig SlowMode(uint32_t type) {
  return Mode(256, 256, 2348, 3264, 7663872, type);
}
constexpr sCImageSensorConfig FastMode(uint32_t type) {
  return Mode(256, 256, 4696, 6528, 15327744, type);
}

constexpr sCImageSensorConfig _IMX590_Configs[CImageSensorIMX590::kModes] = {
    SlowMode(0),
    FastMode(1),
    SlowMode(2),
    FastMode(3),
    FastMode(4),
    FastMode(5),
    FastMode(6),
    FastMode(7),
    FastMode(8),
    FastMode(9),
    FastMode(10),
    FastMode(11),
    Mode(512, 256, 4696, 6528, 15327744, 12),
    Mode(1728, 76, 4696, 6528, 15327744, 12),
    FastMode(14),
};

/// Rail tokens in the order the sensor takes its supplies, with the wait after each; an absent
/// rail takes its wait with it.
struct sRailStep {
  int token;
  int ticks;
};
constexpr sRailStep kRailsOn[] = {{10, 10}, {3, 2},  {4, 2}, {7, 2},
                                  {5, 2},   {9, 21}, {1, 2}, {2, 0}};
constexpr int kRailsOnSettle = 6;
constexpr sRailStep kRailsOff[] = {{9, 0}, {2, 0}, {4, 0}, {5, 15},
                                   {7, 0}, {3, 0}, {1, 0}, {10, 0}};
constexpr int kRailsOffSettle = 1;

constexpr uint8_t kTbcSequenceReset[] = {4, 4, 4, 4, 0};

void RailSet(const sPowerRailInfo& rails, int token, bool on, int ticks) {
  const int entry = RailEntryOfToken(token);
  if (!SensorRailExists(rails, entry)) {
    return;  // an absent rail takes its wait with it
  }
  SensorRailSet(rails, entry, on);
  if (ticks > 0) {
    vrm::os::TaskDelay(ticks);
  }
}

bool ManualSyncMode(int32_t mode) { return mode == 4 || mode == 5 || mode == 12 || mode == 13; }

const sSensorModuleDeviceData* ModuleRecord(uint64_t address) {
  return address != 0 ? base::ToPointer<const sSensorModuleDeviceData>(address) : nullptr;
}

uint32_t SubAddress(uint16_t reg, uint8_t (&bytes)[2]) {
  bytes[0] = static_cast<uint8_t>(reg >> 8);
  bytes[1] = static_cast<uint8_t>(reg);
  return 2;
}

}  // namespace

// Probe and construction.

CImageSensor* CImageSensorIMX590::IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* owner, uint64_t moduleRecord,
                                             uint8_t /*option*/, uint32_t channel) {
  const sSensorModuleDeviceData* module = ModuleRecord(moduleRecord);
  if (module != nullptr && module->sensorId != kSensorId && module->sensorId != 0) {
    return nullptr;
  }
  sPowerRailInfo rails;
  const bool poweredUp = SensorRailsGet(channel, &rails);
  if (poweredUp) {
    PowerOnSequence(rails);
  }
  vrm::os::TaskDelay(static_cast<int>(kProbeSettleNs / kTickNs));
  uint8_t reg[2];
  uint8_t id[2] = {};
  const uint32_t status =
      bus != nullptr ? bus->Read(kAddress, reg, SubAddress(kRegIdentity, reg), id, 2, kTimeout) : 1;
  if (status != 0) {
    // A missing chip is what a probe expects: it is not a bus error.
    if (bus != nullptr) {
      bus->CounterAdd(static_cast<uint32_t>(-1));
    }
    PowerOffSequence(rails);
    return nullptr;
  }
  const uint16_t device = static_cast<uint16_t>(id[0] << 8 | id[1]);
  if ((device | kIdentityBit) != kIdentityAlternative) {
    vrm::CLogger::Print("IMX590: UNRECOGNIZED DID %04x\n", unsigned{device});
    // Another chip's module goes back unpowered, as the probe found it.
    if (poweredUp) {
      PowerOffSequence(rails);
    }
    return nullptr;
  }
  vrm::CLogger::Print("IMX590: DID %04x\n", unsigned{device});
  auto* driver = new CImageSensorIMX590(name, owner, bus, module, channel);
  driver->PowerRailUpdate(&rails);
  // It answered: its rails are on, and the driver says so, or its stop, pause and manual sync
  // would write nothing to a sensor that streams.
  driver->powered = 1;
  return driver;
}

CImageSensorIMX590::CImageSensorIMX590(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus,
                                       const sSensorModuleDeviceData* moduleData, uint32_t position)
    : CTOFSensor(name, parent, nullptr, bus, kAddress, moduleData, false) {
  kind = kSensorKindTimeOfFlight;
  powered = 0;
  CameraChannelSet(position);
  lineLength = kLineLengthStart;
  frameLength = kFrameLengthStart;
  pixelRate = kPixelRateStart;
  configCount = kModes;
  nvmSize = kNvmBytes;
  auto* nvm = new uint8_t[kNvmBytes]{};
  if (moduleData != nullptr && moduleData->present != 0) {
    std::memcpy(nvm, moduleData->bytes, std::min(kNvmBytes, moduleData->length));
  }
  nvmData = nvm;
  streaming = 0;
  testPatternCount = kTestPatterns;
  SetSyncMode(kSyncExternal);
  currentConfig = 0;
  std::memcpy(state.tbcSequenceCache, kTbcSequenceReset, sizeof kTbcSequenceReset);
  InitCache();
  // The frames leave as the link's sideband data, not through the sensor interface.
  streamInfo[kSensorDataImage].enabled = 0;
  streamInfo[1].enabled = 1;
  streamInfo[1].bytes = kStreamBytesStart;
  streamInfo[2].enabled = 0;
  streamInfo[2].dataType = kNonImageDataType;
  streamInfo[1].streamIds = &kStreamRows[0][0];
  streamInfo[1].streamIdCount = static_cast<uint32_t>(std::size(kStreamRows));
  vbdMean = 0.0f;
  vbdSampleCount = 1;
  uint8_t pll[2] = {};
  ReadBytes(kRegPllVt, pll, sizeof pll);
  pllVtMultiplier = static_cast<uint16_t>(pll[0] << 8 | pll[1]);
  if (vrm::CSignalPool::instance != nullptr) {
    signalTaken = vrm::CSignalPool::instance->Acquire();
  }
  lineTime = static_cast<float>(lineLength) * 1000000.0f / static_cast<float>(pixelRate);
  const uint8_t code = ReadOneByte(kRegRevision) & kRevisionMask;
  const char* revisionName = "--";
  if (code >= 1 && code <= 4) {
    chipRevision = code - 1u;
    revisionName = kRevisionNames[chipRevision];
  } else {
    // Every step reads the revision: an unknown one is taken for the newest.
    vrm::CLogger::Print("IMX590: Unrecognized chip revision: %u\n", unsigned{code});
    chipRevision = kES3;
  }
  bistMode = 0;
  // The board's link mode, which the self test overrides while it runs.
  const connectivity* wiring = Wiring();
  savedLinkMode = wiring != nullptr ? wiring->AUX : 0;
  externalNvm = nullptr;
  externalNvmSize = 0;
  vrm::CLogger::Print("IMX590: %s %s %d %d %f %lld\n", revisionName, Name(),
                      static_cast<int>(lineLength), static_cast<int>(frameLength),
                      static_cast<double>(lineTime), static_cast<long long>(pixelRate));
}

CImageSensorIMX590::~CImageSensorIMX590() {
  if (signalTaken && vrm::CSignalPool::instance != nullptr) {
    vrm::CSignalPool::instance->Return();
  }
}

void CImageSensorIMX590::DriverStateReset() { std::memset(&state, 0, sizeof state); }

// Register access.

const connectivity* CImageSensorIMX590::Wiring() const {
  return cameraChannel < 0xFFFFFFFFu
             ? CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(cameraChannel))
             : nullptr;
}

uint32_t CImageSensorIMX590::Write8(uint16_t reg, uint8_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Write(deviceAddress, reg, value, kTimeout) : 1;
}

uint32_t CImageSensorIMX590::Write16(uint16_t reg, uint16_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Write(deviceAddress, reg, value, kTimeout) : 1;
}

uint32_t CImageSensorIMX590::Write32(uint16_t reg, uint32_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Write(deviceAddress, reg, value, kTimeout) : 1;
}

uint32_t CImageSensorIMX590::ReadBytes(uint16_t reg, uint8_t* bytes, uint32_t count) {
  CSMBusController* bus = Bus();
  uint8_t sub[2];
  return bus != nullptr
             ? bus->Read(deviceAddress, sub, SubAddress(reg, sub), bytes, count, kTimeout)
             : 1;
}

uint8_t CImageSensorIMX590::ReadOneByte(uint16_t reg) {
  uint8_t byte = 0;
  if (ReadBytes(reg, &byte, 1) != 0) {
    return 0;
  }
  return byte;
}

uint32_t CImageSensorIMX590::Trigger() {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Trigger(true, eDeviceI2CUpdateType{0}, 0) : 1;
}

int CImageSensorIMX590::WriteBytes(uint16_t reg, const uint8_t* bytes, uint32_t count) {
  CSMBusController* bus = Bus();
  if (bus == nullptr) {
    return 1;
  }
  uint8_t sub[2];
  const uint32_t status =
      bus->Write(deviceAddress, sub, SubAddress(reg, sub), bytes, count, kTimeout);
  Trigger();
  return static_cast<int>(status);
}

uint32_t CImageSensorIMX590::ListSend(const sList& list) {
  return sendSensorConfig(list.count, list.pairs);
}

// Power.

void CImageSensorIMX590::PowerOnSequence(const sPowerRailInfo& rails) {
  for (const sRailStep& step : kRailsOn) {
    RailSet(rails, step.token, true, step.ticks);
  }
  vrm::os::TaskDelay(kRailsOnSettle);
  std::memcpy(state.tbcSequenceCache, kTbcSequenceReset, sizeof kTbcSequenceReset);
  std::memset(state._bankConfigSet, 0, sizeof state._bankConfigSet);
}

void CImageSensorIMX590::PowerOffSequence(const sPowerRailInfo& rails) {
  for (const sRailStep& step : kRailsOff) {
    RailSet(rails, step.token, false, step.ticks);
  }
  vrm::os::TaskDelay(kRailsOffSettle);
}

void CImageSensorIMX590::PowerOn() {
  PowerOnSequence(railInfo);
  InitCache();
  powered = 1;
}

void CImageSensorIMX590::PowerOff() {
  if (powered != 0) {
    PowerOffSequence(railInfo);
    powered = 0;
  }
}

int CImageSensorIMX590::Standby(bool enter) {
  if (enter) {
    Write8(kRegStandby, 1);
    Write8(kRegStandbyRelease, 0);
  } else {
    Write8(kRegStandbyRelease, 1);
    vrm::os::TaskDelay(1);
    Write8(kRegStandby, 0);
  }
  return 0;
}

// Modes.

const sCImageSensorConfig* CImageSensorIMX590::ConfigGet(uint32_t mode) {
  return mode < kModes ? &_IMX590_Configs[mode] : nullptr;
}

int CImageSensorIMX590::ConfigSet(uint32_t mode) {
  InitCache();
  const sCImageSensorConfig* config = ConfigGet(mode);
  if (config == nullptr) {
    return 1;
  }
  InitSettingsSet(config->settingsIndex);
  currentConfig = static_cast<int16_t>(mode);
  lineLength = config->lineLength;
  frameLength = config->frameLength;
  pixelRate = config->pixelRate;
  streamInfo[1].bytes = mode == 12 || mode == 13 ? kStreamBytesWide : kStreamBytes;
  lineTime = static_cast<float>(lineLength) * 1000000.0f / static_cast<float>(pixelRate);
  vrm::CLogger::Print("CImageSensorIMX590::ConfigSet %ld %d %d %d\n", static_cast<long>(mode),
                      streamInfo[0].enabled, streamInfo[1].enabled, streamInfo[2].enabled);
  return 0;
}

int CImageSensorIMX590::FrameRateSet(uint16_t rate) {
  const sCImageSensorConfig* config = ConfigGet(static_cast<uint32_t>(currentConfig));
  if (config == nullptr) {
    return rate;
  }
  return std::clamp(rate, config->minFrameRate, config->maxFrameRate);
}

// Start-up settings.

uint32_t CImageSensorIMX590::StartupSettings(uint32_t type, const uint16_t (*linkList)[2]) {
  const sList link = {&linkList[0][0], kLinkLaneEntries};
  const bool es1 = chipRevision == kES1;
  uint32_t result = 0;
  const auto bankDefaults = [&] {
    if (std::all_of(std::begin(state._bankConfigSet), std::end(state._bankConfigSet),
                    [](uint8_t set) { return set == 0; })) {
      ListSend(defaultBankList);
    }
  };
  switch (type) {
    case 0:
    case 1:
    case 2:
    case 3:
      ListSend(type == 3 ? kAccessListB : kAccessListA);
      ListSend(link);
      vrm::os::TaskDelay(2);
      result = ListSend(type == 3 ? kMainList3 : kMainList0);
      if (type == 0) {
        ListSend(kType0Tail);
      } else if (type == 1) {
        ListSend(kType1Tail);
      }
      break;
    case 4:
    case 5:
    case 12:
      if (es1) {
        ListSend(kEs1Head);
        ListSend(link);
        vrm::os::TaskDelay(2);
      } else {
        ListSend(kAccessListC);
        result = ListSend(chipRevision == kES3 ? kMainListEs3 : kMainListEs2);
        if (pllVtMultiplier != 0) {
          Write16(kRegPllVt, pllVtMultiplier);
        }
        ListSend(settingsTail);
        ListSend(link);
        vrm::os::TaskDelay(2);
      }
      bankDefaults();
      break;
    case 7:
      ListSend(kAccessListC);
      ListSend(settingsTail);
      ListSend(link);
      vrm::os::TaskDelay(2);
      bankDefaults();
      sendSensorBistConfig(kBitFieldAEntries, &kBitFieldListA[0].reg);
      vrm::os::TaskDelay(2);
      sendSensorBistConfig(kBitFieldBEntries, &kBitFieldListB[0].reg);
      vrm::os::TaskDelay(2);
      sendSensorBistConfig(kBitFieldCEntries, &kBitFieldListC[0].reg);
      break;
    default:
      break;
  }
  return result;
}

int CImageSensorIMX590::InitSettingsSet(uint32_t type) {
  constexpr uint32_t kTypes = 15;
  connectivity* wiring = CSystemConfigurator::ConnectivitiesGet(
      cameraChannel < 0xFFFFFFFFu ? static_cast<uint32_t>(cameraChannel) : 0xFFFFFFFFu);
  uint32_t result = 0;
  if (type < kTypes) {
    bistMode = 0;
    uint16_t link[kLinkLaneEntries][2];
    std::memcpy(link, linkLaneList, sizeof link);
    const int32_t linkMode = wiring != nullptr ? wiring->AUX : 0;
    if (linkMode == connectivity::kNoLinkTraining) {
      link[kLinkLaneAt02EC][1] = 0x01;
      link[kLinkLaneAt02ED][1] = 0x3C;
    }
    const bool es1 = chipRevision == kES1;
    // The self-test types have no settings on the first revision.
    if (es1 && (type == 6 || type == 7 || (type >= 8 && type <= 11) || type == 14)) {
      if (type == 6) {
        state.dnlSweep = 1;
      }
      return 0;
    }
    switch (type) {
      case 6:
        state.dnlSweep = 1;
        DnlSelfTest(-1);
        break;
      case 8:
      case 9:
      case 10:
      case 11:
        DnlSelfTest(static_cast<int>(type - 8));
        break;
      case 14:
        DnlSelfTest(4);
        break;
      default:
        result = StartupSettings(type, link);
        break;
    }
  }
  if (wiring != nullptr) {
    wiring->AUX = bistMode != 0 ? connectivity::kNoLinkTraining : savedLinkMode;
  }
  return static_cast<int>(result);
}

// Streaming.

void CImageSensorIMX590::VbdSuperPixelsWrite() {
  const bool es1 = chipRevision == kES1;
  const bool newLayout = Cal(4) > 63;
  const uint32_t sp0 = es1 || newLayout ? 0xA7A : 0x164;
  if (Cal(sp0) == 0xFF) {
    vrm::CLogger::Print("VBD-SPX: NVM not programmed, using defaults...\n");
    return;
  }
  if (es1) {
    vrm::CLogger::Print("VBD-SPX SP0:X=%d,BM=%d SP1:X=%d,BM=%d\n", Cal(0xA7A), Cal(0xA7C),
                        Cal(0xA7B), Cal(0xA7D));
    Write8(0x0038, Cal(0xA7A));
    Write8(0x0039, Cal(0xA7C));
    Write8(0x003A, Cal(0xA7B));
    Write8(0x003B, Cal(0xA7D));
    return;
  }
  const uint32_t mask = newLayout ? 0xA78 : 0x162;
  vrm::CLogger::Print("VBD-SPX SP0:X=%d,SP1:X=%d,BM=0x%x\n", Cal(sp0), Cal(sp0 + 1),
                      Cal(mask) * 256u + Cal(mask + 1));
  // Sixteen super-pixel registers from 0x0050: one run in the old layout, three in the new.
  struct sRun {
    uint16_t reg;
    uint32_t offset;
    uint32_t count;
  };
  const sRun oldRuns[] = {{0x0050, 0x164, 16}};
  const sRun newRuns[] = {{0x0050, 0xA7A, 4}, {0x0054, 0xA8E, 8}, {0x005C, 0x3BEC, 4}};
  const sRun* runs = newLayout ? newRuns : oldRuns;
  const size_t count = newLayout ? std::size(newRuns) : std::size(oldRuns);
  for (size_t r = 0; r < count; ++r) {
    for (uint32_t i = 0; i < runs[r].count; ++i) {
      Write8(static_cast<uint16_t>(runs[r].reg + i), Cal(runs[r].offset + i));
    }
  }
  Write8(0x0060, Cal(mask));
  Write8(0x0061, Cal(mask + 1));
  Write8(0x4121, Cal(sp0));
  Write8(0x4124, Cal(sp0 + 1));
}

int CImageSensorIMX590::StreamingStart() {
  if (bistMode != 0) {
    Write8(kRegBistCapture, 1);
    streaming = 1;
    return 0;
  }
  if (externalNvm == nullptr) {
    VRM_ERROR("IMX590 StreamStart: NVM not initualized!\n");
    return 1;
  }
  VbdSuperPixelsWrite();
  const char* sync = syncMode == kSyncExternal ? "Ext" : syncMode == kSyncI2c ? "I2C" : "Self";
  vrm::CLogger::Print("%s StartStreaming sync %s\n", Name(), sync);
  Write8(kRegStandby, 0);
  Write8(kRegStandby, 0);
  vrm::os::TaskDelay(1);
  if (syncMode == kSyncI2c || syncMode == kSyncExternal) {
    Write8(kRegCapture, 0);
    Write8(kRegManualSync, 0);
  } else {
    if (chipRevision != kES1) {
      Write8(kRegSelfSync, 0);
    }
    Write8(kRegCapture, 1);
    if (!ManualSyncMode(currentConfig)) {
      Write8(kRegManualSync, 1);
    }
  }
  streaming = 1;
  return 0;
}

int CImageSensorIMX590::StreamingStop() {
  if (powered != 0) {
    Write8(kRegStandby, 1);
    Write8(kRegLinkStart, 0);
    Write8(kRegLinkEnable, 0);
    streaming = 0;
  }
  return 0;
}

void CImageSensorIMX590::SetSyncMode(eImageSensorMultiSync mode) {
  syncMode = mode < 2 ? kSyncExternal : mode;
}

// Readings and information.

float CImageSensorIMX590::SensorTemperatureReadGet() {
  // Codes of the segment ends; each segment spans 5 degrees from -15 degrees at code 0.
  constexpr uint8_t kBreakpoints[] = {0,   12,  24,  37,  48,  61,  72,  85,  98,  109, 122,
                                      134, 146, 158, 171, 182, 195, 206, 219, 231, 243, 255};
  if (streaming == 0) {
    Write8(kRegTemperatureStart, 1);
    vrm::os::TaskDelay(1);
  }
  const uint8_t code = ReadOneByte(kRegTemperatureCode);
  if (code == 0) {
    return -15.0f;
  }
  size_t c = 1;
  while (c + 1 < std::size(kBreakpoints) && code > kBreakpoints[c]) {
    ++c;
  }
  const float span = static_cast<float>(kBreakpoints[c] - kBreakpoints[c - 1]);
  const float below = static_cast<float>(kBreakpoints[c] - code);
  return 5.0f * (static_cast<float>(c) - below / span) - 15.0f;
}

int CImageSensorIMX590::TestPatternSet(uint32_t pattern, bool enable) {
  vrm::CLogger::Print("IMX590: TestPatternSet idx %d - %d\n", static_cast<int>(pattern),
                      enable ? 1 : 0);
  if (!enable) {
    return 0;
  }
  switch (pattern) {
    case 5:
      ListSend(kType0Tail);
      break;
    case 7:
    case 8:
      Write8(0x0250, 0);
      Write8(0x0225, 1);
      vrm::os::TaskDelay(100);  // 100 ms, or 100 ticks: one and the same here
      Write8(0xA594, 1);
      if (pattern == 7) {
        Write8(0xA509, 1);
        Write8(0xA51C, 1);
        Write8(0xA543, 6);
      } else {
        Write8(0xA509, 0);
        Write8(0xA50A, 0);
        Write8(0xA51C, 1);
        Write8(0xA543, 1);
      }
      Write8(0xA544, 1);
      break;
    default:
      vrm::CLogger::Print("ERR: Unsupported TestPattern\n");
      break;
  }
  return 0;
}

int CImageSensorIMX590::ModuleInfoGet() {
  moduleInfo->moduleType = kModuleType;
  moduleInfo->chipRevision = static_cast<uint16_t>(chipRevision);
  // The module carries its laser: the capture finds its driver only where the module says so.
  moduleInfo->ledPresent = 1;
  CSMBusController* bus = Bus();
  uint8_t id[kModuleSerialBytes] = {};
  uint8_t sub[2];
  if (bus != nullptr) {
    bus->Read(kModuleMemoryAddress, sub, SubAddress(kModuleSerial, sub), id, sizeof id, kTimeout);
  }
  if (id[0] == '#') {
    id[0] = '$';
  }
  const int check = CImageSensorIMX303::getSensorSerialNumStringZR(moduleInfo->serial,
                                                                   sizeof moduleInfo->serial, id);
  vrm::CLogger::Print("IMX590: SN %s (%d)\n", moduleInfo->serial, check);
  uint8_t word[2] = {};
  if (bus != nullptr) {
    bus->Read(kModuleMemoryAddress, sub, SubAddress(kModuleWord, sub), word, sizeof word, kTimeout);
  }
  moduleInfo->moduleBuild = static_cast<uint16_t>(word[0] << 8 | word[1]);
  if (const connectivity* wiring = Wiring(); wiring != nullptr) {
    outputLevel = static_cast<uint16_t>(wiring->hsOutputLevel);
  }
  if (externalNvm != nullptr) {
    TofSetExternalNVM(nvmData, nvmSize);
  }
  return 0;
}

int CImageSensorIMX590::InfoGet(sCImageSensorInfo* info) {
  std::memset(info, 0, sizeof *info);
  info->deviceAddress = kAddress;
  info->busSpeedHz = kBusSpeed;
  info->testPatternCount = testPatternCount;
  info->firstPixel = kInfoFirstPixel;
  info->maxAnalogGain = static_cast<uint16_t>(nvmSize);
  info->timeUs = 0;
  info->module = *moduleInfo;
  info->driverWords[0] = kInfoFirstWord;
  info->driverWords[1] = kInfoSecondWord;
  return 0;
}

}  // namespace irisk
