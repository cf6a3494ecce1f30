// The VD56G0 family's shared driver: construction, bus access, polls and lists, the modes and
// their clocks, what the sensor reports of itself, the uploaded boot sequence and the host's keys.

#include "irisk/drivers/sensors/CImageSensorVD56.h"

#include <algorithm>
#include <cstring>

#include "base/address.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/sensors/CSecureBootUpload.h"
#include "irisk/drivers/sensors/vd56g0_time.h"
#include "irisk/drivers/sensors/vd56g0_upload.h"
#include "irisk/records/pdaf_isp.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

using namespace vd56g0;

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
constexpr uint32_t kSecureImageTop = 2;
constexpr uint32_t kSecureExtraLines = 3;

}  // namespace

CImageSensorVD56::CImageSensorVD56(const char* name, vrm::CObject* parent, CSMBusController* bus,
                                   const sSensorModuleDeviceData* moduleData,
                                   const sVD56Registers& registers,
                                   const sCImageSensorConfig* modes, const sVD56G0MipiRow* mipiRows,
                                   uint32_t testPatterns, int32_t exposureMargin)
    : CImageSensor(name, parent, nullptr, bus, vd56g0::kBusAddress, moduleData, false),
      registers_(registers),
      modes_(modes),
      mipiRows_(mipiRows) {
  lineLength = modes[0].lineLength;
  frameLength = modes[0].frameLength;
  pixelRate = modes[0].pixelRate;
  configCount = kModes;
  testPatternCount = testPatterns;
  exposureMarginLines = static_cast<uint16_t>(exposureMargin);
  // The calibration copy, filled from the board's module record when it has data.
  auto* nvm = new uint8_t[kNvmBytes]{};
  if (moduleData != nullptr && moduleData->present != 0 && moduleData->length > 0) {
    std::memcpy(nvm, moduleData->bytes, std::min(moduleData->length, kNvmBytes));
  }
  nvmData = nvm;
  nvmSize = kNvmBytes;
}

CImageSensorVD56::~CImageSensorVD56() {
  UploadFree();
  delete pdpPreset;
  pdpPreset = nullptr;
  if (bootLock != 0 && vrm::CResourcePool::instance != nullptr) {
    vrm::CResourcePool::instance->Return(bootLock);
  }
}

uint32_t CImageSensorVD56::Write8(uint16_t reg, uint8_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Write(deviceAddress, reg, value, kTimeout) : 1;
}

uint32_t CImageSensorVD56::Write16(uint16_t reg, uint16_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Write(deviceAddress, reg, value, kTimeout) : 1;
}

uint32_t CImageSensorVD56::Queue(uint16_t reg, uint32_t length, uint32_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->EnqueueQuickWrite(deviceAddress, reg, 2, value, length, kTimeout)
                        : 1;
}

uint32_t CImageSensorVD56::Trigger(bool checkTime, eDeviceI2CUpdateType type) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Trigger(checkTime, type, 0) : 1;
}

uint32_t CImageSensorVD56::Read(uint16_t reg, uint8_t* data, uint32_t length, uint32_t timeout) {
  CSMBusController* bus = Bus();
  const uint8_t address[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  return bus != nullptr ? bus->Read(deviceAddress, address, 2, data, length, timeout) : 1;
}

bool CImageSensorVD56::IsDummyBusGet() const {
  const CSMBusController* bus = Bus();
  return bus != nullptr && bus->IsDummy();
}

bool CImageSensorVD56::WaitForState(uint16_t reg, uint8_t expected, uint8_t mask, uint32_t polls,
                                    uint8_t* out) {
  uint8_t byte = 0;
  uint32_t waits = 0;
  bool met = false;
  for (uint32_t read = 0; read < polls; ++read) {
    if (Read(reg, &byte, 1) != 0) {
      return false;
    }
    if ((debugFlags & kDebugPolls) != 0) {
      vrm::CLogger::Print(registers_.texts.statePoll, reg, byte,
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

uint32_t CImageSensorVD56::SensorConfigUpdate(const uint16_t (*list)[2], uint32_t count) {
  if (list == nullptr || count == 0) {
    return 0;
  }
  const uint32_t result = sendSensorConfig(count, &list[0][0]);
  vd56g0_time::DelayNs(uint64_t{count} * 25000);
  return result;
}

void CImageSensorVD56::BytesFill(uint16_t reg, const uint8_t* bytes, uint32_t count,
                                 uint16_t (*list)[2]) {
  for (uint32_t i = 0; i < count; ++i) {
    list[i][0] = static_cast<uint16_t>(reg + i);
    list[i][1] = bytes[i];
  }
}

int CImageSensorVD56::ConfigUpdate(uint32_t mode) {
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

int CImageSensorVD56::ConfigSet(uint32_t mode) {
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
  const sCImageSensorConfig& config = modes_[mode];
  InitSettingsSet(config.settingsIndex);
  OutputSizeSet(config.width, config.height);
  UpdateTimeStamp("ConfigSet end");
  return 0;
}

const sCImageSensorConfig* CImageSensorVD56::ConfigGet(uint32_t mode) {
  return mode < kModes ? &modes_[mode] : nullptr;
}

void CImageSensorVD56::ImageDataRegionGet(uint32_t mode, sBTRect* rect) {
  if (mode != kSecureMode || rect == nullptr) {
    CImageSensor::ImageDataRegionGet(mode, rect);
    return;
  }
  const sCImageSensorConfig& config = modes_[kSecureMode];
  *rect = {.x = 0,
           .y = kSecureImageTop,
           .width = config.width,
           .height = config.height - kSecureExtraLines};
}

uint32_t CImageSensorVD56::UpdateClockConfig() {
  uint16_t list[vd56g0_lists::kClockTemplateEntries][2];
  std::memcpy(list, vd56g0_lists::kClockTemplate, sizeof list);
  if (mipiEntry != nullptr) {
    for (int i = 0; i < 3; ++i) {
      list[i][1] = mipiEntry->pll[i];
    }
  }
  return SensorConfigUpdate(list, vd56g0_lists::kClockTemplateEntries);
}

void CImageSensorVD56::ApplyMiscSettings(uint32_t type) {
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

int CImageSensorVD56::MipiFreqConfigSet(uint32_t row) {
  if (row >= mipiFreqCount) {
    return 1;
  }
  mipiFreqIndex = row;
  mipiEntry = &mipiRows_[row];
  if (streaming != 0) {
    UpdateClockConfig();
  }
  return 0;
}

uint32_t CImageSensorVD56::MipiFreqGet(uint32_t row) {
  return row < mipiFreqCount ? mipiRows_[row].hz : 0;
}

int CImageSensorVD56::InfoGet(sCImageSensorInfo* info) {
  if (info == nullptr) {
    return 1;
  }
  std::memset(info, 0, sizeof *info);
  info->deviceAddress = vd56g0::kBusAddress;
  info->busSpeedHz = BusSpeedGet();
  info->testPatternCount = testPatternCount;
  info->firstPixel = 0;
  info->maxAnalogGain = 2048;
  info->timeUs = 200000;
  info->module = *moduleInfo;
  // The packed word 0x02CCFFFF: no actuator, and the driver word 0x02CC.
  info->driverWords[0] = 0xFFFF;
  info->driverWords[1] = 0x02CC;
  info->driverValue = 1;
  return 0;
}

uint32_t CImageSensorVD56::LatchPointLineCountGet(eImageSensorUpdateType type) {
  constexpr uint32_t kLatchLines = 9;
  return type >= kSensorUpdateExposure && type <= kSensorUpdateExposureAndFrameLength ? kLatchLines
                                                                                      : 0;
}

uint32_t CImageSensorVD56::MinEITGet(uint32_t mode) {
  const sCImageSensorConfig* config = ConfigGet(mode);
  // 200 us of pixel clocks.
  return config != nullptr ? config->pixelRate / 5000 : 0;
}

uint64_t CImageSensorVD56::PDPPresetGet(uint32_t) {
  return pdpPreset != nullptr ? base::ToAddress(pdpPreset) : 0;
}

uint32_t CImageSensorVD56::GetProjectVer() {
  // The preboot status's high byte, as a signed byte.
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(chipStatus >> 8)));
}

void CImageSensorVD56::GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* d) {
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

uint32_t CImageSensorVD56::GetFrameCount() {
  uint8_t count[2] = {};
  if (Read(registers_.frameCount, count, sizeof count) != 0) {
    return kNoValue;
  }
  return uint32_t{count[0]} << 8 | count[1];
}

uint16_t CImageSensorVD56::CurrentHeight() {
  const sCImageSensorConfig* config = CurrentConfigDescriptor();
  return config != nullptr ? config->height : 0;
}

void CImageSensorVD56::BootLockTake() {
  if (bootLock != 0) {
    vrm::os::ResourceLock(bootLock);
  }
}

void CImageSensorVD56::BootLockGive() {
  if (bootLock != 0) {
    vrm::os::ResourceUnlock(bootLock);
  }
}

void CImageSensorVD56::UploadFree() {
  delete uploadedBootSeq;
  uploadedBootSeq = nullptr;
  uploadedCount = 0;
}

int CImageSensorVD56::SecureBootSeqSet(void* blob, uint32_t size) {
  if (uploadedBootSeq != nullptr && uploadedBootSeq->Uploaded()) {
    VRM_ERROR("boot sequence already uploaded.\n");
    return 1;
  }
  if (!CSecureBootUpload::Acceptable(blob, size)) {
    VRM_ERROR("boot sequence refused: %u bytes\n", size);
    return 1;
  }
  // The built-in preboot list stays in use; the sections replace the built-in ones.
  BootSeqLoad();
  if (uploadedBootSeq == nullptr) {
    uploadedBootSeq = new CSecureBootUpload;
  }
  if (vd56g0_upload::Load(*uploadedBootSeq, blob, size, registers_.bootCommand) !=
      CSecureBootUpload::eResult::kLoaded) {
    VRM_ERROR("boot sequence refused: %u bytes\n", size);
    return 1;
  }
  sRegListSlot* slots[CSecureBootUpload::kSections] = {&clockList, &certList, &patchList};
  for (uint32_t i = 0; i < CSecureBootUpload::kSections; ++i) {
    const sSensorRegisterList section = uploadedBootSeq->Section(i);
    *slots[i] = {reinterpret_cast<const uint16_t(*)[2]>(section.pairs),
                 static_cast<uint16_t>(section.count)};
  }
  uploadedCount = prebootList.count + uploadedBootSeq->EntryCount();
  return 0;
}

int CImageSensorVD56::PublicKeySet(uint8_t* key, uint32_t keyLength, uint64_t newEpoch,
                                   uint8_t* kdf, uint32_t kdfLength) {
  if (key != nullptr && keyLength == kPublicKeyBytes) {
    std::memcpy(hostPublicKey, key, kPublicKeyBytes);
    isHostKeySet = 1;
  }
  if (newEpoch != 0) {
    epoch = newEpoch;
  }
  if (kdf != nullptr && kdfLength != 0) {
    // The field holds 32 bytes; a longer input is cut there.
    kdfInputLength = std::min(kdfLength, kKdfBytes);
    std::memset(kdfInput, 0, sizeof kdfInput);
    std::memcpy(kdfInput, kdf, kdfInputLength);
  }
  return 0;
}

int CImageSensorVD56::EmbeddedDataSet(eImageSensorEmbeddedDataType type, void* data,
                                      uint32_t size) {
  // Type 0 is the epoch: eight bytes, which a shorter buffer does not hold.
  if (static_cast<uint32_t>(type) == 0 && data != nullptr && size >= sizeof epoch) {
    std::memcpy(&epoch, data, sizeof epoch);
  }
  return 1;
}

}  // namespace irisk
