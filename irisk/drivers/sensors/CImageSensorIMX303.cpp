// The IMX303 driver: probe, construction, start-up and register lists, modes, streaming, the
// readout window and the sensor's information record.

#include "irisk/drivers/sensors/CImageSensorIMX303.h"

#include <algorithm>
#include <cstring>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/abi/sensor_imx303.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"
#include "irisk/drivers/sensors/imx303_tables.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {

using namespace imx303;

namespace {

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
constexpr int kResetWaitTicks = 2;
constexpr uint32_t kSyncDelayDefault = 40;
constexpr uint16_t kUnscaledHdrRatio = 0x800;  // 8.0
constexpr uint32_t kStreamThumbnailA = 11;     // data types on the link
constexpr uint32_t kStreamThumbnailB = 15;
constexpr uint32_t kFlashBaseSources12 = 1056000000;  // Hz, clock sources 1 and 2
constexpr uint32_t kFlashBaseOther = 1600000000;
/// The system-on-chip whose receiver takes the sensor as interface type 0.
constexpr uint32_t kChipInterfaceZero = 5;

// The information record's fixed values.
constexpr uint32_t kInfoBusSpeed = 1000000;
constexpr uint32_t kInfoFirstPixel = 1;
constexpr uint16_t kInfoMaxGain = 2048;
constexpr uint32_t kInfoTimeUs = 1000000;  // the longest frame, µs
constexpr uint16_t kInfoFirstWord = 376;
constexpr uint16_t kInfoSecondWord = 312;

// Debug entries of DbgLevelSet.
constexpr int kDebugDistortion = 100;
constexpr int kDebugExtendedBaseline = 101;
constexpr int kDebugQuiet102 = 102;
constexpr int kDebugQuiet103 = 103;
constexpr int kDebugFocus = 104;
constexpr int kDebugSyncOn = 190;
constexpr int kDebugSyncOff = 191;

// Sync modes.
constexpr uint32_t kSyncMaster = 1;
constexpr uint32_t kSyncSlave = 2;

const sSensorModuleDeviceData* ModuleRecord(uint64_t address) {
  return address != 0 ? base::ToPointer<const sSensorModuleDeviceData>(address) : nullptr;
}

}  // namespace

CImageSensor* CImageSensorIMX303::IsFakeAttached(CSMBusController*, const char* name,
                                                 vrm::CObject* owner, uint64_t moduleRecord,
                                                 uint8_t, uint32_t sensorId) {
  const sSensorModuleDeviceData* module = ModuleRecord(moduleRecord);
  if (sensorId != kSensorId || module == nullptr || module->present == 0 ||
      (module->sensorId != kSensorId && module->sensorId != 0)) {
    return nullptr;
  }
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  CSMBusController* dummy = configurator != nullptr ? configurator->DummyInstanceGet() : nullptr;
  if (dummy == nullptr) {
    return nullptr;
  }
  auto* sensor = new CImageSensorIMX303(name, owner, dummy, module, true);
  sensor->ModuleInfoGet();
  return sensor;
}

CImageSensorIMX303::CImageSensorIMX303(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus,
                                       const sSensorModuleDeviceData* moduleData, bool simulate)
    : CImageSensor(name, parent, nullptr, bus, kBusAddress, moduleData, simulate) {
  lineLength = 4096;
  frameLength = 3072;
  auto* image = new uint8_t[kNvmBytes]{};
  if (moduleData != nullptr) {
    std::memcpy(image, moduleData->bytes, std::min(kNvmBytes, moduleData->length));
  }
  nvmData = image;
  nvmSize = kNvmBytes;
  oisCal_ = new sOisCalData{};
  apsCal_ = new sApsCalData{};
  distCal_ = new sDistortionCalData{};
  hdrRatio = kUnscaledHdrRatio;
  streamInfo[kSensorDataImage].enabled = 0;
  streamInfo[kSensorDataThumbnail].dataType = kStreamThumbnailA;
  streamInfo[kSensorDataEmbedded].dataType = kStreamThumbnailB;
  syncParameter = kSyncDelayDefault;
  configCount = kModes;
  tuning_ = {.reg551 = 0x00,
             .reg567 = 0x02,
             .reg564 = 62,
             .reg554 = 1000,
             .reg556 = 1000,
             .reg55C = 0,
             .reg525 = 1,
             .reg550 = 1,
             .lineTimeUs = 0.0f};
}

CImageSensorIMX303::~CImageSensorIMX303() {
  delete defectTable_;
  delete defectList_;
  delete distCal_;
  delete apsCal_;
  delete oisCal_;
}

// ---- Bus access ----

uint32_t CImageSensorIMX303::RegOneByteUpdate(uint16_t reg, uint8_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Write(deviceAddress, reg, value, kTimeout) : 1;
}

uint32_t CImageSensorIMX303::RegOneWordUpdate(uint16_t reg, uint16_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Write(deviceAddress, reg, value, kTimeout) : 1;
}

uint32_t CImageSensorIMX303::Queue(uint16_t reg, uint32_t length, uint32_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->EnqueueQuickWrite(deviceAddress, reg, 2, value, length, kTimeout)
                        : 1;
}

uint32_t CImageSensorIMX303::Trigger(bool checkTime, eDeviceI2CUpdateType type) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Trigger(checkTime, type, 0) : 1;
}

uint32_t CImageSensorIMX303::ReadRegisters(uint16_t reg, uint8_t* out, uint32_t length) {
  CSMBusController* bus = Bus();
  const uint8_t address[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  return bus != nullptr ? bus->Read(deviceAddress, address, sizeof address, out, length, kTimeout)
                        : 1;
}

uint8_t CImageSensorIMX303::ReadByte(uint16_t reg) {
  uint8_t value = 0;  // a failed read reads as 0
  ReadRegisters(reg, &value, 1);
  return value;
}

void CImageSensorIMX303::Delay(int ticks) { vrm::os::TaskDelay(ticks); }

void CImageSensorIMX303::SendList(const uint16_t* pairs, uint32_t count) {
  if (pairs != nullptr && count > 0) {
    sendSensorConfig(count, pairs);
  }
}

// ---- Power, reset and start-up ----

int CImageSensorIMX303::Reset() {
  RegOneByteUpdate(kLinkOutputEnable, 0);
  RegOneByteUpdate(kLinkEnable, 0);
  RegOneByteUpdate(kSoftwareReset, 1);
  Delay(kResetWaitTicks);
  RegOneByteUpdate(kSoftwareReset, 0);
  Delay(kResetWaitTicks);
  for (const sRegisterByte& code : kAccessCodes) {
    RegOneByteUpdate(code.address, code.value);
  }
  return 0;
}

int CImageSensorIMX303::Standby(bool) {
  RegOneByteUpdate(kLinkStop, 1);
  RegOneByteUpdate(kLinkOutputEnable, 0);
  RegOneByteUpdate(kLinkEnable, 0);
  return 0;
}

void CImageSensorIMX303::SetLinkTuningDefaults(uint8_t reg551) {
  tuning_.reg551 = reg551;
  tuning_.reg567 = 0x02;
  tuning_.reg564 = 62;
  tuning_.reg554 = 1000;
  tuning_.reg556 = 1000;
  tuning_.reg55C = 24;
  tuning_.reg525 = 1;
  tuning_.reg550 = 1;
}

int CImageSensorIMX303::InitSettingsSet(uint32_t index) {
  constexpr uint8_t kTuningDefault551 = 0x10;
  Reset();
  const bool first = IsFirstRevision();
  if (first) {
    const sRegisterList initial = InitialList(true);
    SendList(initial.pairs, initial.count);
    SetLinkTuningDefaults(kTuningDefault551);
    uint32_t list = index;
    if (index == 3) {
      tuning_.reg55C = 44;
    } else if (index == 4) {
      tuning_.reg55C = 16;
    } else if (index == 7) {
      vrm::CLogger::Print("IMX303 SIFR-S mode not supported with ES1 Revision sensors\n");
      list = 1;
    }
    const sRegisterList mode = ModeList(true, list);
    SendList(mode.pairs, mode.count);
    const sRegisterList closing = ClosingList();
    SendList(closing.pairs, closing.count);
  } else {
    UpdateLpdpOutPatch();
    const sRegisterList initial = InitialList(false);
    SendList(initial.pairs, initial.count);
    SetLinkTuningDefaults(kTuningDefault551);
    if (index == 3) {
      tuning_.reg550 = 0;
      tuning_.reg55C = 46;
    } else if (index == 6) {
      tuning_.reg550 = 0;
    }
    const sRegisterList mode = ModeList(false, index);
    SendList(mode.pairs, mode.count);
  }
  MipiFreqConfigSet(mipiFreqIndex);
  RegOneWordUpdate(kLinkRate, IMX303_Narvo_Freq[std::min(mipiFreqIndex, kLinkRates - 1)]);
  ReadReadoutGeometry();
  return 0;
}

void CImageSensorIMX303::ReadReadoutGeometry() {
  uint8_t offset[3] = {};
  ReadRegisters(kSifrReadoutOffset, offset, sizeof offset);
  sifrOffset_ = uint32_t{offset[0]} << 16 | uint32_t{offset[1]} << 8 | offset[2];
  uint8_t end[2] = {};
  uint8_t start[2] = {};
  ReadRegisters(kArrayEndRow, end, sizeof end);
  ReadRegisters(kArrayStartRow, start, sizeof start);
  readoutHeight_ = (uint32_t{end[0]} << 8 | end[1]) - (uint32_t{start[0]} << 8 | start[1]) + 1;
}

// ---- Modes ----

const sCImageSensorConfig* CImageSensorIMX303::ModeRecord(uint32_t mode) const {
  return mode < kModes ? &ModeTable(IsFirstRevision())[mode] : nullptr;
}

const sCImageSensorConfig* CImageSensorIMX303::ConfigGet(uint32_t mode) { return ModeRecord(mode); }

bool CImageSensorIMX303::SecondExposureMode(uint32_t mode) const {
  return mode == 4 || (mode == 7 && !IsFirstRevision());
}

int CImageSensorIMX303::ConfigUpdate(uint32_t mode) {
  const sCImageSensorConfig* record = ModeRecord(mode);
  if (record == nullptr) {
    return 1;
  }
  currentConfig = static_cast<int16_t>(mode);
  lineLength = record->lineLength;
  timingClock_ = record->pixelRate;
  pixelRate = record->pixelRate;
  frameLength = record->frameLength;
  lastGainCode_ = 0xFFFF;
  lastWindowFirst_ = 0xFFFF;
  lastWindowLast_ = 0xFFFF;
  const uint32_t source = record->clockConfig >> 24;
  const uint32_t dividerB = record->clockConfig >> 8 & 0xFF;
  const uint32_t dividerA = record->clockConfig & 0xFF;
  const uint32_t base = source == 1 || source == 2 ? kFlashBaseSources12 : kFlashBaseOther;
  flashClock_ = base::DivideOrZero(base::DivideOrZero(base, dividerB), dividerA);
  lineTime = timingClock_ != 0
                 ? static_cast<float>(lineLength) * 1e6f / static_cast<float>(timingClock_)
                 : 0.0f;
  return 0;
}

int CImageSensorIMX303::ConfigSet(uint32_t mode) {
  if (ConfigUpdate(mode) != 0) {
    return 1;
  }
  const sCImageSensorConfig& record = *ModeRecord(mode);
  InitSettingsSet(record.settingsIndex);
  OutputSizeSet(record.width, record.height);
  sSensorStreamInfo& image = streamInfo[kSensorDataImage];
  image.width = record.width;
  image.height = record.height;
  image.enabled = 1;
  secondExposure_ = SecondExposureMode(mode) ? 1 : 0;
  streamInfo[kSensorDataThumbnail].enabled = secondExposure_;
  streamInfo[kSensorDataEmbedded].enabled = secondExposure_;
  ThumbnailSet(thumbnailH_, thumbnailV_);
  const uint64_t period =
      base::DivideOrZero(uint64_t{lineLength} * flashClock_ + timingClock_ - 1, timingClock_);
  RegOneByteUpdate(kFlashHighPeriod, static_cast<uint8_t>(period));
  MultiDeviceSyncConfig();
  return 0;
}

void CImageSensorIMX303::MultiDeviceSyncConfig() {
  // Per sync mode (none, master, slave): the mode and role bytes, whether the delay goes out, the
  // enable, and the control byte (the slave leaves it as it is).
  struct sSyncRow {
    uint8_t mode;
    uint8_t role;
    bool delay;
    uint8_t enable;
    int16_t control;  // -1: not written
  };
  static constexpr sSyncRow kRows[] = {
      {0, 0, false, 0, 0x0F}, {2, 1, true, 1, 0x0E}, {3, 0, false, 0, -1}};
  const auto mode = static_cast<uint32_t>(syncMode);
  const sSyncRow& row = kRows[mode == kSyncMaster || mode == kSyncSlave ? mode : 0];
  Queue(kSyncMode, 1, row.mode);
  Queue(kSyncRole, 1, row.role);
  Queue(kSyncDelay, 3, row.delay ? syncParameter : 0);
  Queue(kSyncEnable, 1, row.enable);
  if (row.control >= 0) {
    Queue(kSyncControl, 1, static_cast<uint32_t>(row.control));
  }
  Trigger(false, kI2CUpdateNone);
}

// ---- Streaming ----

int CImageSensorIMX303::StreamingStart() {
  RegOneByteUpdate(kModeSelect, 1);
  streaming = 1;
  return 0;
}

int CImageSensorIMX303::StreamingStart(uint32_t lines, uint32_t exposure, uint32_t gain) {
  ExposureWithTotalVUpdate(lines, exposure);
  uBTColorEntry16 entry{};
  entry.channel.r = static_cast<uint16_t>(gain & 0xFFFF);
  AnalogGainUpdate(entry);
  return StreamingStart();
}

int CImageSensorIMX303::StreamingStop() {
  RegOneByteUpdate(kLinkStop, 1);
  RegOneByteUpdate(kLinkOutputEnable, 0);
  RegOneByteUpdate(kLinkEnable, 0);
  // One frame and one readout, in milliseconds.
  const sCImageSensorConfig* record = ModeRecord(static_cast<uint32_t>(currentConfig));
  const uint64_t height = record != nullptr ? record->height : 0;
  const uint64_t wait =
      base::DivideOrZero(uint64_t{lineLength} * (frameLength + height) * 1000, timingClock_);
  Delay(static_cast<int>(wait + 1));
  streaming = 0;
  lastGainCode_ = 0xFFFF;
  return 0;
}

// ---- Output and readout ----

int CImageSensorIMX303::OutputSizeSet(uint16_t width, uint16_t height) {
  RegOneWordUpdate(kOutputWidth, width);
  RegOneWordUpdate(kOutputHeight, height);
  return 0;
}

int CImageSensorIMX303::StartPositionSet(uint16_t column, uint16_t row) {
  RegOneWordUpdate(kStartColumn, column);
  RegOneWordUpdate(kFirstRow, row);
  return 0;
}

void CImageSensorIMX303::SensorDigitalCropGet(uint16_t* x, uint16_t* y) {
  const sReadoutWindow* window =
      ReadoutWindow(IsFirstRevision(), static_cast<uint32_t>(currentConfig));
  if (window != nullptr && currentConfig >= 0) {
    *x = window->cropX;
    *y = window->cropY;
    return;
  }
  *x = 0;
  *y = 0;
  VRM_ERROR("Sensor readout info not available (confg = %d)!", int{currentConfig});
}

void CImageSensorIMX303::ReadOutSizeSet(bool custom, uint16_t, uint16_t, uint16_t firstRow,
                                        uint16_t lastRow, uint16_t, bool fixedQuietTime) {
  if (firstRow == lastWindowFirst_ && lastRow == lastWindowLast_) {
    return;
  }
  const sCImageSensorConfig* record = ModeRecord(static_cast<uint32_t>(currentConfig));
  if (record == nullptr || record->binH != 0 || record->binV != 0) {
    return;
  }
  uint32_t rows = 0;
  if (custom) {
    rows = static_cast<uint16_t>(lastRow - firstRow + 1);
    Queue(kFirstRow, 2, firstRow);
    Queue(kLastRow, 2, lastRow);
    Queue(kOutputHeight, 2, rows);
  } else {
    rows = record->height;
    Queue(kFirstRow, 2, record->yOffset);
    Queue(kLastRow, 2, static_cast<uint16_t>(record->height + record->yOffset - 1));
    Queue(kOutputHeight, 2, record->height);
  }
  // The quiet time counts from the middle of the rows left out of the readout. Signed, so that a
  // window taller than the measured readout moves the middle down instead of wrapping it.
  const int64_t full = readoutHeight_;
  const int64_t middle = full - ((full - int64_t{rows}) >> 1);
  int64_t quiet = 0;
  switch (record->settingsIndex) {
    case 7:
      quiet = fixedQuietTime ? 2 : int64_t{sifrOffset_} + middle + 113;
      break;
    case 3:
      quiet = fixedQuietTime ? 4 : (middle >> 1) + 120;
      break;
    default:
      quiet = fixedQuietTime ? 2 : middle + 97;
      break;
  }
  Queue(kQuietTime, 3, static_cast<uint32_t>(std::clamp<int64_t>(quiet, 0, 0xFFFFFF)));
  Trigger(true, kI2CUpdateNone);
  lastWindowFirst_ = firstRow;
  lastWindowLast_ = lastRow;
}

void CImageSensorIMX303::GetRegisterValues(uint16_t* out) {
  const bool first = IsFirstRevision();
  const sRegisterList initial = InitialList(first);
  for (uint32_t mode = 0; mode < kModes; ++mode) {
    uint8_t found[kGeometryRegisters] = {};
    RegisterListSearch(kGeometrySearch, kGeometryRegisters, initial.pairs, initial.count, found,
                       true);
    const sRegisterList list = ModeList(first, first && mode == 7 ? 4 : mode);
    RegisterListSearch(kGeometrySearch, kGeometryRegisters, list.pairs, list.count, found, false);
    for (uint32_t word = 0; word < 10; ++word) {
      out[10 * mode + word] = static_cast<uint16_t>(found[2 * word] << 8 | found[2 * word + 1]);
    }
  }
}

// ---- Information ----

int CImageSensorIMX303::InfoGet(sCImageSensorInfo* info) {
  std::memset(info, 0, sizeof *info);
  info->deviceAddress = kBusAddress;
  info->busSpeedHz = kInfoBusSpeed;
  info->testPatternCount = kModes;  // the configuration count
  info->firstPixel = kInfoFirstPixel;
  info->maxAnalogGain = kInfoMaxGain;
  info->timeUs = kInfoTimeUs;
  std::memcpy(moduleInfo->serial, serial_, sizeof moduleInfo->serial);
  info->module = *moduleInfo;
  info->driverWords[0] = kInfoFirstWord;
  info->driverWords[1] = kInfoSecondWord;
  info->driverValue = 0;
  return 0;
}

uint32_t CImageSensorIMX303::InterfaceType() { return ChipIDGet() == kChipInterfaceZero ? 0 : 1; }

int CImageSensorIMX303::SetBinningMode(eImageSensorBinningType type) {
  const auto value = static_cast<uint32_t>(type);
  return value == 1 || value == 2 ? 0 : 1;
}

void CImageSensorIMX303::BinningModeSupportGet(uint32_t mode, uint32_t* out) {
  const sCImageSensorConfig* record = ModeRecord(mode);
  *out = record != nullptr && (record->binH != 0 || record->binV != 0) ? 3 : 0;
}

int CImageSensorIMX303::InverseBinningGainFactorSet(uint16_t gain) {
  if (gain == 256) {
    inverseBinningGain = 256;
    binningFactor = 1;
  } else if (gain == 64) {
    inverseBinningGain = 1024;
    binningFactor = 2;
  } else {
    binningFactor = 1;
  }
  return 0;
}

int CImageSensorIMX303::DbgLevelSet(int level) {
  switch (level) {
    case kDebugDistortion:
      if (distCal_ != nullptr) {
        ShowDistortionData();
      }
      return DbgLevel();
    case kDebugExtendedBaseline:  // no extended-baseline record to show
    case kDebugQuiet102:
    case kDebugQuiet103:
      return DbgLevel();
    case kDebugFocus:
      FocusCalibrationPrint();
      return DbgLevel();
    case kDebugSyncOn:
    case kDebugSyncOff: {
      const int mode = level == kDebugSyncOn ? 1 : 0;
      syncMode = static_cast<eImageSensorMultiSync>(mode);
      vrm::CLogger::Print("%s: SyncMode %d\n", "DbgLevelSet", mode);
      return DbgLevel();
    }
    default:
      return CImageSensor::DbgLevelSet(level);
  }
}

}  // namespace irisk
