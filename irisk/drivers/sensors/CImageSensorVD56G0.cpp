// The VD56G0 driver: the probe, construction, power, bus access, the modes and their clocks, and
// what the sensor reports of itself.

#include "irisk/drivers/sensors/CImageSensorVD56G0.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/address.h"
#include "irisk/abi/sensor_vd56g0.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/drivers/board/isp_utilities.h"
#include "irisk/drivers/buses/CSMBusController.h"
#include "irisk/drivers/sensors/vd56g0_time.h"
#include "irisk/records/pdaf_isp.h"
#include "vrm/log/CLogger.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;

/// The modes: 1104 x 1312 at up to 60 and 70 frames a second, and the secure mode 2, three lines
/// taller, whose first two and last line carry no image.
constexpr sCImageSensorConfig Mode(uint16_t height, uint16_t maxRate, uint32_t frameLength,
                                   uint32_t settings) {
  return {.sensorId = CImageSensorVD56G0::kSensorId,
          .width = 1104,
          .height = height,
          .binH = 0,
          .binV = 0,
          .gain = 256,
          .maxFrameRate = maxRate,
          .minFrameRate = 463,  // 1.81 fps
          .lineLength = 1368,
          .hdrInfo = 0,
          .frameLength = frameLength,
          .pixelRate = 162000000,
          .settingsIndex = settings,
          .blackLevel = 64,
          .settleTime = 4,
          .reserved = 0,
          .lanes = 1,
          .xOffset = 0,
          .yOffset = 0,
          .clockConfig = 5u << 8 | 40u,  // first divider 5, second 40
          .pixelFormat = 1};
}

constexpr sCImageSensorConfig _VD56G0_Configs[CImageSensorVD56G0::kModes] = {
    Mode(1312, 15372, 1972, 0),  // 60.05 fps
    Mode(1312, 17932, 1678, 0),  // 70.05 fps
    Mode(1315, 15372, 1972, 2),
};

constexpr uint32_t kSecureImageTop = 2;
constexpr uint32_t kSecureExtraLines = 3;

// Where each supply's token lands in the rail record (tokens 3 and up fill entries from 0, tokens
// 1 and 2 the last two).
constexpr int kRailClock = 8;     // token 1: on the Kq8x board the infrared camera's clock
constexpr int kRailShutdown = 9;  // token 2
constexpr int kRailToken3 = 0;
constexpr int kRailDigital = 2;  // token 5: the 1.2 V supply
constexpr int kRailToken6 = 3;

constexpr uint64_t kProbeSettleNs = 1300000;
constexpr uint32_t kBoardKq8xFirst = 172;
constexpr uint32_t kBoardKq8xLast = 173;

const sSensorModuleDeviceData* ModuleRecord(uint64_t address) {
  return address != 0 ? base::ToPointer<const sSensorModuleDeviceData>(address) : nullptr;
}

void RailSet(uint16_t entry, bool on) {
  if (entry != sPowerRailInfo::kNone && CSystemConfigurator::instance != nullptr) {
    CSystemConfigurator::instance->GpioSet(entry, on);
  }
}

/// The power-on order of the family's probe: clock, token 6, the digital supply, token 3, then
/// the shutdown line after a millisecond.
void ProbePowerOn(const sPowerRailInfo& rails) {
  for (int entry : {kRailClock, kRailToken6, kRailDigital, kRailToken3}) {
    RailSet(rails.gpio[entry], true);
  }
  if (rails.gpio[kRailShutdown] != sPowerRailInfo::kNone) {
    vd56g0_time::DelayNs(1000000);
    RailSet(rails.gpio[kRailShutdown], true);
  }
  vd56g0_time::DelayNs(2000000);
}

bool IsKq8x() {
  const uint32_t board = BoardIdentityGet().board;
  return board >= kBoardKq8xFirst && board <= kBoardKq8xLast;
}

void ProbePowerOff(const sPowerRailInfo& rails) {
  vrm::CLogger::Print("VD56G0 poweroff @ %llu\n",
                      static_cast<unsigned long long>(vd56g0_time::NowUs()));
  const bool pause = IsKq8x();
  int switched = 0;
  const auto off = [&](int entry) {
    const uint16_t gpio = rails.gpio[entry];
    if (gpio == sPowerRailInfo::kNone) {
      return;
    }
    RailSet(gpio, false);
    // The Kq8x board's supplies need 2 ms apart on the way down.
    if (pause && switched++ < 3) {
      vd56g0_time::DelayNs(2000000);
    }
  };
  off(kRailShutdown);
  vrm::CLogger::Print("poweroff DVDD @ %llu\n",
                      static_cast<unsigned long long>(vd56g0_time::NowUs()));
  for (int entry : {kRailDigital, kRailToken3, kRailToken6, kRailClock}) {
    off(entry);
  }
  vrm::CLogger::Print("poweroff CLK @ %llu\n",
                      static_cast<unsigned long long>(vd56g0_time::NowUs()));
}

/// The revision's driver, or null with the log that says why.
CImageSensor* RevisionCreate(const char* name, vrm::CObject* owner, CSMBusController* bus,
                             const sSensorModuleDeviceData* module, uint16_t device, uint8_t major,
                             uint8_t minor) {
  const uint16_t revision = static_cast<uint16_t>(major << 8 | minor);
  if (major == vd56g0::kMajorB) {
    if (device == vd56g0::kDeviceIdHaldrun) {
      if ((revision & 0xFFF0) != 0x0B00) {
        vrm::CLogger::Print("VD56G0: UNRECOGNIZED HALDRUN VERSION! %04x", revision);
        return nullptr;
      }
      return nullptr;
    }
    if (device == vd56g0::kDeviceIdOstrid) {
      if ((revision & 0xFFF0) != 0x0BA0) {
        vrm::CLogger::Print("VD56G0: UNRECOGNIZED OSTRID VERSION! %04x\n", revision);
        return nullptr;
      }
      return new CImageSensorVD56G0BA(name, owner, bus, module, revision);
    }
    if (minor > 0x0F) {
      return new CImageSensorVD56G0B2(name, owner, bus, module, revision);
    }
    return new CImageSensorVD56G0B0(name, owner, bus, module, revision);
  }
  if (major == vd56g0::kMajorA) {
    if (minor > 0x0F) {
      return new CImageSensorVD56G0A4(name, owner, bus, module);
    }
    return new CImageSensorVD56G0A0(name, owner, bus, module);
  }
  vrm::CLogger::Print("VD56G0: UNRECOGNIZED SENSOR VERSION! %02x%02x\n", major, minor);
  return nullptr;
}

}  // namespace

CImageSensor* CImageSensorVD56G0::IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* owner, uint64_t moduleRecord, uint8_t,
                                             uint32_t channel) {
  sPowerRailInfo rails;
  std::memset(&rails, 0xFF, sizeof rails);
  if (CPowerSupply* supply = CPowerSupply::instance) {
    const sPowerRailDescr* descriptor = nullptr;
    if (supply->GetPowerRail(channel, 0, &descriptor) && descriptor != nullptr) {
      supply->PowerRailMapping(descriptor, &rails);
      ProbePowerOn(rails);
    }
  }
  const sSensorModuleDeviceData* module = ModuleRecord(moduleRecord);
  if (module != nullptr && module->sensorId != 0 && module->sensorId != kSensorId) {
    return nullptr;
  }
  if (bus == nullptr) {
    return nullptr;
  }
  ISP_delay(0, vd56g0_time::TicksOf(kProbeSettleNs));
  const uint8_t reg[2] = {vd56g0::kIdentity >> 8, vd56g0::kIdentity & 0xFF};
  uint8_t id[4] = {};
  if (bus->Read(vd56g0::kBusAddress, reg, sizeof reg, id, sizeof id, kTimeout) != 0) {
    // A missing chip is what a probe expects: it is not a bus error.
    bus->ErrorCountAdjust(-1);
    bus->Reset();
    ProbePowerOff(rails);
    return nullptr;
  }
  const auto device = static_cast<uint16_t>(id[0] << 8 | id[1]);
  if (device < vd56g0::kDeviceIdB || device > vd56g0::kDeviceIdHaldrun) {
    vrm::CLogger::Print("VD56G0: UNRECOGNIZED DID %04x\n", device);
    return nullptr;
  }
  CImageSensor* sensor = RevisionCreate(name, owner, bus, module, device, id[2], id[3]);
  if (sensor != nullptr) {
    sensor->CameraChannelSet(channel);
    sensor->PowerRailUpdate(&rails);
  }
  return sensor;
}

CImageSensorVD56G0::CImageSensorVD56G0(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus,
                                       const sSensorModuleDeviceData* moduleData)
    : CImageSensor(name, parent, nullptr, bus, vd56g0::kBusAddress, moduleData, false) {
  lineLength = _VD56G0_Configs[0].lineLength;
  frameLength = _VD56G0_Configs[0].frameLength;
  pixelRate = kPixelRate;
  configCount = kModes;
  mipiFreqCount = kMipiRows;
  testPatternCount = kTestPatterns;
  chargePumpCount = kChargePumpRows;
  exposureMarginLines = kExposureMargin;
  auto* nvm = new uint8_t[kNvmBytes]{};
  if (moduleData != nullptr && moduleData->present != 0 && moduleData->length > 0) {
    std::memcpy(nvm, moduleData->bytes, std::min(moduleData->length, kNvmBytes));
  }
  nvmData = nvm;
  nvmSize = kNvmBytes;
}

CImageSensorVD56G0::~CImageSensorVD56G0() {
  UploadFree();
  delete pdpPreset;
  pdpPreset = nullptr;
  if (bootLock != 0 && vrm::CResourcePool::instance != nullptr) {
    vrm::CResourcePool::instance->Return(bootLock);
  }
}

uint32_t CImageSensorVD56G0::Write8(uint16_t reg, uint8_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Write(deviceAddress, reg, value, kTimeout) : 1;
}

uint32_t CImageSensorVD56G0::Write16(uint16_t reg, uint16_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Write(deviceAddress, reg, value, kTimeout) : 1;
}

uint32_t CImageSensorVD56G0::Queue(uint16_t reg, uint32_t length, uint32_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->EnqueueQuickWrite(deviceAddress, reg, 2, value, length, kTimeout)
                        : 1;
}

uint32_t CImageSensorVD56G0::Trigger(bool checkTime, eDeviceI2CUpdateType type) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Trigger(checkTime, type, 0) : 1;
}

uint32_t CImageSensorVD56G0::Read(uint16_t reg, uint8_t* data, uint32_t length, uint32_t timeout) {
  CSMBusController* bus = Bus();
  const uint8_t address[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  return bus != nullptr ? bus->Read(deviceAddress, address, 2, data, length, timeout) : 1;
}

bool CImageSensorVD56G0::IsDummyBusGet() const {
  const CSMBusController* bus = Bus();
  return bus != nullptr && bus->IsDummy();
}

bool CImageSensorVD56G0::WaitForState(uint16_t reg, uint8_t expected, uint8_t mask, uint32_t polls,
                                      uint8_t* out) {
  uint8_t byte = 0;
  uint32_t waits = 0;
  bool met = false;
  for (uint32_t read = 0; read < polls; ++read) {
    if (Read(reg, &byte, 1) != 0) {
      return false;
    }
    if ((debugFlags & kDebugPolls) != 0) {
      vrm::CLogger::Print("VD56G0 %04x State: %02x @%llu uS\n", reg, byte,
                          static_cast<unsigned long long>(vd56g0_time::NowUs()));
    }
    if ((byte & mask) == expected) {
      met = true;
      break;
    }
    if (read + 1 < polls) {
      vd56g0_time::DelayNs(1000000);
      ++waits;
    }
  }
  vrm::CLogger::Print("Addr 0x%x: 0x%x, waited for %d ms\n", reg, byte, static_cast<int>(waits));
  if (out != nullptr) {
    *out = byte;
  }
  return met;
}

uint32_t CImageSensorVD56G0::SensorConfigUpdate(const uint16_t (*list)[2], uint32_t count) {
  if (list == nullptr || count == 0) {
    return 0;
  }
  const uint32_t result = sendSensorConfig(count, &list[0][0]);
  vd56g0_time::DelayNs(uint64_t{count} * 25000);
  return result;
}

void CImageSensorVD56G0::BytesFill(uint16_t reg, const uint8_t* bytes, uint32_t count,
                                   uint16_t (*list)[2]) {
  for (uint32_t i = 0; i < count; ++i) {
    list[i][0] = static_cast<uint16_t>(reg + i);
    list[i][1] = bytes[i];
  }
}

void CImageSensorVD56G0::PowerOn() { PowerOnSequence(); }

void CImageSensorVD56G0::PowerOff() { PowerOffSequence(); }

void CImageSensorVD56G0::PowerOnSequence() { ProbePowerOn(railInfo); }

void CImageSensorVD56G0::PowerOffSequence() { ProbePowerOff(railInfo); }

int CImageSensorVD56G0::Reset() {
  isHostKeySet = 0;
  streaming = 0;
  isBooted = 0;
  currentConfig = -1;
  return 0;
}

int CImageSensorVD56G0::ConfigUpdate(uint32_t mode) {
  const sCImageSensorConfig* config = ConfigGet(mode);
  if (config == nullptr) {
    return 1;
  }
  currentConfig = static_cast<int16_t>(mode);
  lineLength = config->lineLength;
  frameLength = config->frameLength;
  pixelRate = config->pixelRate;
  lineTime = static_cast<float>(lineLength) * 1000000.0f / static_cast<float>(pixelRate);
  frameTimeUs = lineTime * static_cast<float>(frameLength);
  return 0;
}

int CImageSensorVD56G0::ConfigSet(uint32_t mode) {
  UpdateTimeStamp("ConfigSet start");
  if (ConfigUpdate(mode) != 0) {
    return 1;
  }
  // On the system's dummy bus there is no sensor to boot.
  const CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (IsDummyBusGet() ||
      (configurator != nullptr && Bus() != nullptr && Bus() == configurator->DummyInstanceGet())) {
    isBooted = 1;
  } else {
    BootSequence(mode == kSecureMode ? 0 : kBootSkipKeys);
    if (isBooted == 0) {
      return 1;
    }
  }
  const sCImageSensorConfig& config = _VD56G0_Configs[mode];
  InitSettingsSet(config.settingsIndex);
  OutputSizeSet(config.width, config.height);
  UpdateTimeStamp("ConfigSet end");
  return 0;
}

const sCImageSensorConfig* CImageSensorVD56G0::ConfigGet(uint32_t mode) {
  return mode < kModes ? &_VD56G0_Configs[mode] : nullptr;
}

void CImageSensorVD56G0::ImageDataRegionGet(uint32_t mode, sBTRect* rect) {
  if (mode != kSecureMode || rect == nullptr) {
    CImageSensor::ImageDataRegionGet(mode, rect);
    return;
  }
  const sCImageSensorConfig& config = _VD56G0_Configs[kSecureMode];
  *rect = {.x = 0,
           .y = kSecureImageTop,
           .width = config.width,
           .height = config.height - kSecureExtraLines};
}

uint32_t CImageSensorVD56G0::UpdateClockConfig() {
  uint16_t list[vd56g0_lists::kClockTemplateEntries][2];
  std::memcpy(list, vd56g0_lists::kClockTemplate, sizeof list);
  if (mipiEntry != nullptr) {
    for (int i = 0; i < 3; ++i) {
      list[i][1] = mipiEntry->pll[i];
    }
  }
  return SensorConfigUpdate(list, vd56g0_lists::kClockTemplateEntries);
}

void CImageSensorVD56G0::ApplyMiscSettings(uint32_t type) {
  constexpr uint8_t kFreeRunning = 0x0A;
  constexpr uint8_t kTriggered = 0x08;
  if (type == 0 || type == 2) {
    Queue(vd56g0::kLineControl, 1, kFreeRunning);
  } else if (type == 1) {
    Queue(vd56g0::kLineControl, 1, kTriggered);
  }
  const uint8_t sync = static_cast<uint32_t>(syncMode) == 2 ? 1 : 0;
  Queue(vd56g0::kMiscControl, 1, miscControl | sync);
}

int CImageSensorVD56G0::MipiFreqConfigSet(uint32_t row) {
  if (row >= kMipiRows) {
    return 1;
  }
  mipiFreqIndex = row;
  mipiEntry = &vd56g0_lists::_VD56G0_MIPI_Freq[row];
  if (streaming != 0) {
    UpdateClockConfig();
  }
  return 0;
}

uint32_t CImageSensorVD56G0::MipiFreqGet(uint32_t row) {
  return row < kMipiRows ? vd56g0_lists::_VD56G0_MIPI_Freq[row].hz : 0;
}

uint32_t CImageSensorVD56G0::ChargePumpFreqGet(uint32_t row) {
  return row < kChargePumpRows ? vd56g0_lists::_VD56G0_ChargePump_Freq[row].hz : 0;
}

int CImageSensorVD56G0::ChargePumpFreqConfigSet(uint32_t row) {
  if (row >= kChargePumpRows) {
    return 1;
  }
  if (streaming == 0) {
    chargePumpIndex = row;
    return 0;
  }
  const uint32_t value = vd56g0_lists::_VD56G0_ChargePump_Freq[row].value & 0xFF;
  Queue(vd56g0::kChargePump, 2, value << 8 | value);
  const uint32_t status = Trigger(false, kI2CUpdateNone);
  chargePumpIndex = row;
  return static_cast<int>(status);
}

uint32_t CImageSensorVD56G0::BusSpeedGet() const { return 1000000; }

int CImageSensorVD56G0::InfoGet(sCImageSensorInfo* info) {
  if (info == nullptr) {
    return 1;
  }
  std::memset(info, 0, sizeof *info);
  info->deviceAddress = vd56g0::kBusAddress;
  info->busSpeedHz = BusSpeedGet();
  info->testPatternCount = kTestPatterns;
  info->firstPixel = 0;
  info->maxAnalogGain = 2048;
  info->timeUs = 200000;
  info->module = *moduleInfo;
  // The packed word 0x02CCFFFF: no actuator, and the driver word 0x02CC.
  info->actuatorCode = 0xFFFF;
  info->driverWord = 0x02CC;
  info->driverValue = 1;
  return 0;
}

uint32_t CImageSensorVD56G0::LatchPointLineCountGet(eImageSensorUpdateType type) {
  constexpr uint32_t kLatchLines = 9;
  return type >= kSensorUpdateExposure && type <= kSensorUpdateExposureAndFrameLength ? kLatchLines
                                                                                      : 0;
}

uint32_t CImageSensorVD56G0::MinEITGet(uint32_t mode) {
  const sCImageSensorConfig* config = ConfigGet(mode);
  // 200 us of pixel clocks.
  return config != nullptr ? config->pixelRate / 5000 : 0;
}

uint64_t CImageSensorVD56G0::PDPPresetGet(uint32_t) {
  return pdpPreset != nullptr ? base::ToAddress(pdpPreset) : 0;
}

uint32_t CImageSensorVD56G0::GetProjectVer() {
  // The preboot status's high byte, as a signed byte.
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(chipStatus >> 8)));
}

void CImageSensorVD56G0::GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* d) {
  if (a != nullptr) {
    *a = false;
  }
  if (b != nullptr) {
    *b = true;
  }
  if (type != nullptr) {
    *type = eSensorType{1};
  }
  if (d != nullptr) {
    *d = true;
  }
}

uint32_t CImageSensorVD56G0::GetFrameCount() {
  uint8_t count[2] = {};
  if (Read(vd56g0::kFrameCount, count, sizeof count) != 0) {
    return kNoValue;
  }
  return uint32_t{count[0]} << 8 | count[1];
}

}  // namespace irisk
