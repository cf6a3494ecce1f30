// The IMX403 driver: probe, construction, the module's identity and calibration memory, modes and
// their start-up lists, and streaming.

#include "irisk/drivers/sensors/CImageSensorIMX403.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/abi/sensor_imx343.h"
#include "irisk/abi/sensor_imx403.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/nvm/CNVMParserV4.h"
#include "irisk/drivers/sensors/CImageSensorIMX403Tables.h"
#include "irisk/drivers/sensors/CImageSensorIMX403Yq627.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"
#include "irisk/drivers/sensors/sensor_power.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf/sensor_unit.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
constexpr uint32_t kThumbnailDivisor = 8;
// Where the defect list lies in the module memory, and the offsets of its coordinates.
constexpr uint16_t kDefectBase = 1280;
constexpr uint16_t kDefectColumnOffset = 8;
constexpr uint16_t kDefectRowOffset = 28;
constexpr uint32_t kColourFilterByte = 6114;
constexpr uint32_t kBaseClockLow = 1056000000;  // Hz, clock sources 1 and 2
constexpr uint32_t kBaseClockHigh = 1600000000;

const sSensorModuleDeviceData* ModuleRecord(uint64_t address) {
  return address != 0 ? base::ToPointer<const sSensorModuleDeviceData>(address) : nullptr;
}

bool Yq627Board(uint32_t board) { return board == 90 || board == 91 || board == 95 || board == 96; }

}  // namespace

// Probe.

CImageSensor* CImageSensorIMX403::IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* owner, uint64_t moduleRecord, uint8_t,
                                             uint32_t channel) {
  if (bus == nullptr) {
    return nullptr;
  }
  sPowerRailInfo rails;
  const bool powered = SensorRailsGet(channel, &rails);
  if (powered) {
    PowerOnSequence(&rails);
  }
  const uint8_t reg[2] = {0x00, 0x00};
  uint8_t id[2] = {};
  if (bus->Read(imx403::kBusAddress, reg, sizeof reg, id, sizeof id, kTimeout) != 0) {
    // A missing chip is what a probe expects: it is not a bus error.
    bus->CounterAdd(static_cast<uint32_t>(-1));
    PowerOffSequence(&rails);
    return nullptr;
  }
  if (id[0] != imx403::kChipIdHigh || id[1] != imx403::kChipIdLow ||
      NVMDataAccessible(imx403::kBusAddress, bus) == 0) {
    // Another chip, or one whose memory cannot be read: the module gets its lines back as the
    // probe found them, so that the table's later probes start from an unpowered module.
    if (powered) {
      PowerOffSequence(&rails);
    }
    return nullptr;
  }
  const sSensorModuleDeviceData* module = ModuleRecord(moduleRecord);
  CImageSensorIMX403* sensor = nullptr;
  if (Yq627Board(BoardIdentityGet().board)) {
    sensor = new CImageSensorIMX403Yq627(name, owner, bus, module);
  } else {
    sensor = new CImageSensorIMX403(name, owner, bus, module);
  }
  sensor->CameraChannelSet(channel);
  sensor->PowerRailUpdate(&rails);
  // The board's mounting of the module is the channel record's probe word.
  const connectivity* wiring = CSystemConfigurator::ConnectivitiesGet(channel);
  const uint32_t mounting = wiring != nullptr ? wiring->flagA : 0;
  if (mounting >= 1 && mounting <= 4) {
    sensor->SetOrientation(mounting);
  } else if (mounting >= 5) {
    vrm::CLogger::Print("ERR: %s unsupported sensor orientation %x!\n", name, mounting);
  }
  return sensor;
}

// Construction.

CImageSensorIMX403::CImageSensorIMX403(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus,
                                       const sSensorModuleDeviceData* moduleData)
    : CImageSensorIMX343(name, parent, bus, moduleData, false) {
  modeTable = imx403_tables::_IMX403_Configs;
  readoutPositions = imx403_tables::_IMX403_Readout_Position;
  configCount = kModes;
  lineLength = kFullWidth;
  frameLength = kFullHeight;
  exposureMarginLines = kExposureMargin;
  exposureMask = kIntegrationLinesMax;
  maxIntegrationLines = kIntegrationLinesMax;
  lastGainCode = kNoGainCode;
  lastSecondGainCode = kNoSecondGainCode;
  hdrRatio = kSifrRatioInitial;
  sifrRatio = kSifrRatioInitial;
  // The base's memory holds 4096 bytes; this module's holds 6144.
  delete[] static_cast<uint8_t*>(nvmData);
  nvmSize = kNvmBytes;
  auto* image = new uint8_t[nvmSize]{};
  if (moduleData != nullptr && moduleData->present != 0) {
    std::memcpy(image, moduleData->bytes, std::min(nvmSize, moduleData->length));
  }
  nvmData = image;
  for (sSensorStreamInfo& record : streamInfo) {
    record.enabled = 0;
  }
  thumbnailDivisorH = kThumbnailDivisor;
  thumbnailDivisorV = kThumbnailDivisor;
  pdafDescriptor = PDAF::SensorDescr::Get(PDAF::kSensorYF_IMX403_1x1HVD);
  linkTrainingList = imx403_tables::kLinkStartList;
  linkTrainingCount = imx403_tables::kLinkStartEntries;
  agileFreqCount = kLinkArrays;
  agileFreqIndex = 0;
  agileFreqPrevious = 0;
  mipiFreqCount = kFrequenciesFirst;
  mipiFreqIndex = 0;
  testPatternCount = 9;
}

CImageSensorIMX403::~CImageSensorIMX403() = default;

// Tables.

const sCImageSensorConfig* CImageSensorIMX403::ModeTableFor(uint8_t, uint32_t) const {
  return modeTable;
}

const CImageSensorIMX403::sReadoutPosition* CImageSensorIMX403::ReadoutPositionFor(
    uint32_t mode) const {
  return mode < configCount ? &readoutPositions[mode] : nullptr;
}

bool CImageSensorIMX403::DigitalCropFor(uint32_t mode, uint16_t* x, uint16_t* y) const {
  const sReadoutPosition* position = ReadoutPositionFor(mode);
  if (position == nullptr) {
    return false;
  }
  *x = static_cast<uint16_t>(position->cropColumns);
  *y = static_cast<uint16_t>(position->cropRows);
  return true;
}

uint32_t CImageSensorIMX403::FineIntegrationGet(uint32_t mode) const {
  return mode < kModes ? imx403_tables::kFineIntegration[mode] : 0;
}

int CImageSensorIMX403::IsSifrOnGet(uint32_t mode) { return mode == 1 || mode == 7 ? 1 : 0; }

uint32_t CImageSensorIMX403::LinesOf(uint32_t exposure, int64_t cap) const {
  const uint32_t fine = FineIntegrationGet(CurrentMode());
  const uint32_t clocks = exposure > fine ? exposure - fine : 0;
  int64_t lines = base::DivideOrZero(clocks, uint32_t{lineLength});
  lines = std::min(lines, cap);  // signed: a frame shorter than the margin keeps the cap
  return static_cast<uint32_t>(std::max<int64_t>(lines, 2));
}

uint16_t CImageSensorIMX403::ConfigurationValue() const {
  const uint32_t at = newLayout != 0 ? 37 : 4;
  return static_cast<uint16_t>(ImageByte(at) << 8 | ImageByte(at + 1));
}

// The module.

void CImageSensorIMX403::IdentityAndMemoryRead() {
  uint8_t revision = 0;
  uint8_t variant = 0;
  ReadBytes(imx343::kRevision, &revision, 1);
  ReadBytes(imx403::kVariant, &variant, 1);
  chipRevision = revision & 0x0F;
  chipRevisionSecond = variant;
  chipRevisionWord = static_cast<uint16_t>(variant << 8 | (revision & 0x0F));
  moduleInfo->chipRevision = chipRevisionWord;
  ReadBytes(imx403::kVariant, &variant, 1);
  chipVariant = variant >> 6;
  agileFreqCount = kLinkArrays;
  NVMDataLoadFromSensor(0, nvmSize);
  pixFreqCount = 1;
  mipiFreqCount = kFrequenciesFirst;
}

int CImageSensorIMX403::ModuleInfoGet() {
  IdentityAndMemoryRead();
  // The older module family's images have a parser of their own; an image of the older headers
  // may also be a sectioned one, and every other image has the sixth layout's whole-image parser.
  if (OlderFamilyImage()) {
    OlderFamilyParserCreate();
  } else {
    SectionedAndWholeImageParsersCreate();
  }
  ModuleRecordFill();
  if (pdafUnit == nullptr) {
    pdafUnit = new (std::nothrow) PDAF::SensorUnit{};
  }
  PdafUnitDecode();
  return 0;
}

void CImageSensorIMX403::SectionedAndWholeImageParsersCreate() {
  constexpr uint8_t kNewestOlderHeader = 2;
  if (ImageByte(2) <= kNewestOlderHeader) {
    DualCameraParserTry();
  }
  WholeImageParserCreate(false);
}

void CImageSensorIMX403::PdafUnitDecode() {
  // The focus-pixel gain map and crosstalk block come from the dual-camera parser where there is
  // one, else from the calibration parser, up to the end of the image; without a map the unit
  // stays undecoded.
  if (pdafUnit == nullptr || pdafDescriptor == nullptr) {
    return;
  }
  const uint8_t* gainMap = nullptr;
  const uint8_t* crossTalk = nullptr;
  if (dualCameraParser != nullptr) {
    gainMap = dualCameraParser->GetFocusPixelGainMap();
    crossTalk = dualCameraParser->GetFocusPixelXtalk();
  } else if (wholeImageParser != nullptr) {
    gainMap = wholeImageParser->GetFocusPixelGainMap();
    crossTalk = wholeImageParser->GetFocusPixelXtalk();
  }
  const uint8_t* end = static_cast<const uint8_t*>(nvmData) + nvmSize;
  if (gainMap == nullptr) {
    return;
  }
  PDAF::SensorUnit::Decode(
      *pdafDescriptor, gainMap, static_cast<uint32_t>(end - gainMap), crossTalk,
      crossTalk != nullptr ? static_cast<uint32_t>(end - crossTalk) : 0, *pdafUnit);
}

void CImageSensorIMX403::ModuleRecordFill() {
  if (NewLayoutImage()) {
    newLayout = 1;
    ModuleInfoGet_New();
  } else {
    newLayout = 0;
    ModuleInfoGet_Old();
  }
  LoadDefectTable(kDefectBase, 0, kDefectColumnOffset, kDefectRowOffset);
  const connectivity* board =
      CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(CameraChannelGet()));
  if (board != nullptr) {
    outputLevel = static_cast<uint16_t>(board->hsOutputLevel);
  }
  const uint32_t filter = ImageByte(kColourFilterByte) >> 3 & 0x07;
  moduleInfo->colourFilterProcess = filter >= 3 ? 5 : 4;
  vrm::CLogger::Print("IMX403:colorFilterType = %d process = %d\n", static_cast<int>(filter),
                      static_cast<int>(moduleInfo->colourFilterProcess));
  // The shading version comes from the dual-camera parser; without one the record keeps its own.
  if (dualCameraParser != nullptr) {
    uint8_t revision = moduleInfo->lscVersion;
    dualCameraParser->GetLSCRevision(&revision);
    moduleInfo->lscVersion = revision & 0x1F;
  }
  vrm::CLogger::Print("IMX403:lscVersion = 0x%x\n", unsigned{moduleInfo->lscVersion});
}

int CImageSensorIMX403::ModuleInfoGet_Old() {
  ModuleInfoGetZV();
  sCImageSensorModuleInfo& info = *moduleInfo;
  info.integrator = static_cast<uint16_t>(ImageByte(3) >> 3);
  info.actuatorPresent = 1;
  info.actuatorId = static_cast<uint16_t>(ImageByte(9) >> 5);
  info.lensPresent = 1;
  info.lensId = static_cast<uint16_t>(ImageByte(10) >> 5);
  info.irFilterPresent = 1;
  info.irFilterId = ImageByte(6);
  info.focusPresent = 1;
  info.ledPresent = 1;
  info.ledId = 1;
  info.moduleBuild = ImageByte(11);
  info.moduleRevision = 1;
  ModuleRecordCommon(3, 19);
  const uint8_t flags = ImageByte(80);
  const uint32_t colour = (flags & 1) != 0 ? 81 : 71;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t at = colour + 2 * i;
    info.absColour[i] =
        static_cast<uint16_t>(((ImageByte(at) & 0x0F) << 8 | ImageByte(at + 1)) << 3);
  }
  const uint32_t limits = (flags & 2) != 0 ? 89 : 64;
  info.afLimitInfinity = static_cast<uint16_t>(ImageByte(limits) << 8 | ImageByte(limits + 1));
  const auto macro = static_cast<uint16_t>(ImageByte(limits + 2) << 8 | ImageByte(limits + 3));
  info.afLimitMacro = macro != 0 ? macro : 2047;
  info.reserved2 = 0;
  getSensorSerialNumString();
  // The date digits of the serial text.
  info.year = static_cast<uint16_t>(serialText[3] & 0x0F);
  info.month = static_cast<uint16_t>((serialText[4] & 0x0F) * 10 + (serialText[5] & 0x0F));
  info.day = static_cast<uint16_t>(serialText[6] & 0x0F);
  return 0;
}

// Modes.

int CImageSensorIMX403::ConfigUpdate(uint32_t mode) {
  const sCImageSensorConfig* record = ConfigGet(mode);
  if (record == nullptr) {
    return 1;
  }
  currentConfig = static_cast<int16_t>(mode);
  CurrAgileFreqArraySet(0, nullptr, 0);
  lineLength = record->lineLength;
  frameLength = record->frameLength;
  timingClock = record->pixelRate;
  pixelRate = record->pixelRate;
  const uint32_t dividerA = record->clockConfig & 0xFF;
  const uint32_t dividerB = record->clockConfig >> 8 & 0xFF;
  const uint32_t source = record->clockConfig >> 24 & 0xFF;
  const uint32_t base = source == 1 || source == 2 ? kBaseClockLow : kBaseClockHigh;
  flashClock = base::DivideOrZero(base::DivideOrZero(base, dividerB), dividerA);
  lineTime = timingClock != 0 ? static_cast<float>(static_cast<double>(lineLength) * 1000000.0 /
                                                   static_cast<double>(timingClock))
                              : 0.0f;
  vrm::CLogger::Print("%s Sensor Clock: %lld line time %f uS, frame time %f uS\n", "ConfigUpdate",
                      static_cast<long long>(flashClock), static_cast<double>(lineTime),
                      static_cast<double>(lineTime) * frameLength);
  lastGainCode = kNoGainCode;
  lastSecondGainCode = kNoSecondGainCode;
  lastWindowStart = kNoWindow;
  lastWindowEnd = kNoWindow;
  sifrSkipRatio = static_cast<uint32_t>(IsSifrOnGet(mode));
  sifrEnabled = static_cast<uint8_t>(sifrSkipRatio);
  return 0;
}

int CImageSensorIMX403::ConfigSet(uint32_t mode) {
  const sCImageSensorConfig* record = ConfigGet(mode);
  if (record == nullptr) {
    return 1;
  }
  exposureMask =
      record->binH != 0 && record->binV != 0 ? kExposureMaskBinnedBoth : kIntegrationLinesMax;
  ConfigUpdate(mode);
  sSensorStreamInfo& image = streamInfo[kSensorDataImage];
  image.enabled = 1;
  InitSettingsSet(record->settingsIndex);
  ReadOutSizeSet(false, 0, 0, 0, 0, 0, false);
  OutputSizeSet(record->width, record->height);
  image.width = record->width;
  image.height = record->height;
  SifrSkipRatioSet(sifrSkipRatio);
  ThumbnailSet(thumbnailDivisorH, thumbnailDivisorV);
  Queue(imx343::kThumbnailAEnable, 1, 0);
  Queue(imx343::kThumbnailBEnable, 1, 0);
  FlashHiPeriod1Line();
  MultiDeviceSyncConfig();
  return 0;
}

uint32_t CImageSensorIMX403::MultiDeviceSyncConfig() {
  const auto mode = static_cast<uint32_t>(syncMode);
  if (mode == 1) {
    Queue(imx403::kSyncMode, 1, 2);
    Queue(imx403::kSyncSlave, 1, 1);
    Queue(imx403::kSyncDelay, 3, syncDelay & 0xFFFFFF);
    Queue(imx403::kSyncOutputOff, 1, 0);
    Queue(imx403::kSyncOutputDrive, 1, 7);
  } else if (mode == 2 || mode == 3) {
    Queue(imx403::kSyncMode, 1, 3);
    Queue(imx403::kSyncSlave, 1, 0);
    Queue(imx403::kSyncDelay, 3, 0);
    Queue(imx403::kSyncOutputOff, 1, 1);
  } else {
    Queue(imx403::kSyncMode, 1, 0);
    Queue(imx403::kSyncSlave, 1, 0);
    Queue(imx403::kSyncDelay, 3, 0);
    Queue(imx403::kSyncOutputOff, 1, 1);
    Queue(imx403::kSyncOutputDrive, 1, 7);
  }
  return Trigger(false, kI2CUpdateNone);
}

// Start-up settings.

int CImageSensorIMX403::InitSettingsSet(uint32_t registerListIndex) {
  using namespace imx403_tables;
  Reset();
  linkLanes = 2;
  const sCfgRegSetting* table = nullptr;
  if (SecondRevision()) {
    const bool ty = chipVariant == 3;
    table = ty ? _sSensorRegCfgIMX403_ES2_TY_Ptrs : _sSensorRegCfgIMX403_ES2_TN_Ptrs;
    vrm::CLogger::Print(ty ? "IMX%x ES2 TY Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n"
                           : "IMX%x ES2 TN Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n",
                        static_cast<unsigned>(kSensorId), unsigned{ConfigurationValue()}, 0x10u, 0u,
                        0u, static_cast<int>(registerListIndex));
  } else {
    table = _sSensorRegCfgIMX403_Ptrs;
    RegisterListSend(kCommonProduction.list, kCommonProduction.count & 0xFFFF);
    vrm::CLogger::Print("IMX403 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n",
                        unsigned{ConfigurationValue()}, 3u, 3u, 0u,
                        static_cast<int>(registerListIndex));
  }
  pCfgRegSettings = table;
  const sCfgRegSetting& common = table[kCommonEntry];
  RegisterListSend(common.list, common.count & 0xFFFF);
  // The index comes with the mode record; one past the table has no list.
  if (registerListIndex < kListEntries) {
    const sCfgRegSetting& list = table[registerListIndex];
    RegisterListSend(list.list, list.count & 0xFFFF);
  }
  RegOneByteUpdate(imx403::kLinkLanesA, linkLanes, kTimeout);
  RegOneByteUpdate(imx403::kLinkLanesB, linkLanes, kTimeout);
  LinkAndReadoutSetUp();
  return 0;
}

void CImageSensorIMX403::LinkAndReadoutSetUp() {
  const uint8_t control = linkControl == kNotSet ? 1 : linkControl;
  RegOneWordUpdate(imx403::kLinkControl, static_cast<uint16_t>(control * 0x0101), kTimeout);
  const uint8_t enable = overrideEnable == kNotSet ? 1 : overrideEnable;
  RegOneByteUpdate(imx403::kLinkOverride, enable, kTimeout);
  if (enable != 0) {
    uint32_t code = overrideCode;
    if (code == 0 && mipiFreqIndex < FrequencyCount()) {
      code = FrequencyArray()[mipiFreqIndex];
    }
    if (code != 0) {
      RegOneWordUpdate(imx403::kLinkRate, static_cast<uint16_t>(code), kTimeout);
    }
  }
  uint8_t offset[3] = {};
  if (ReadBytes(imx403::kSifrBaseOffset, offset, sizeof offset) == 0) {
    sifrReadoutOffset = uint32_t{offset[0]} << 16 | uint32_t{offset[1]} << 8 | offset[2];
  }
  uint8_t end[2] = {};
  uint8_t start[2] = {};
  if (ReadBytes(imx403::kYEnd, end, sizeof end) == 0 &&
      ReadBytes(imx403::kYStart, start, sizeof start) == 0) {
    readoutHeight = static_cast<uint32_t>((end[0] << 8 | end[1]) - (start[0] << 8 | start[1]) + 1);
  }
  SetHSOutputReg(outputLevel);
  RegOneByteUpdate(imx403::kOutputStageSecond, 0, kTimeout);
}

// Streaming.

int CImageSensorIMX403::StreamingStart() {
  RegOneByteUpdate(imx343::kModeSelect, 1, kTimeout);
  streaming = 1;
  if (IsSifrOnGet(CurrentMode()) != 0 && sifrEnabled != 0) {
    UpdateSifrQuietTime();
  }
  return 0;
}

int CImageSensorIMX403::StreamingStart(uint32_t frameLines, uint32_t exposure, uint32_t gain) {
  vrm::CLogger::Print("IMX403: %s: exp: 0x%x\n", "StreamingStart", exposure);
  ExposureWithTotalVUpdate(frameLines, exposure);
  uBTColorEntry16 entry{};
  entry.channel.r = static_cast<uint16_t>(gain);
  AnalogGainUpdate(entry);
  return StreamingStart();
}

int CImageSensorIMX403::StreamingStop() {
  RegOneByteUpdate(imx343::kModeSelect, 0, kTimeout);
  RegOneByteUpdate(imx343::kLinkEnableB, 0, kTimeout);
  RegOneByteUpdate(imx343::kLinkEnableA, 0, kTimeout);
  lastGainCode = kNoGainCode;
  lastSecondGainCode = kNoSecondGainCode;
  streaming = 0;
  return 0;
}

uint32_t CImageSensorIMX403::GetMinVSizeForBracketing() {
  const sCImageSensorConfig* record = CurrentModeGet();
  if (record == nullptr) {
    return 0;
  }
  if (currentConfig == 0) {
    // The frame length at 50 fps.
    constexpr uint64_t kFiftyFps = 12800;
    return static_cast<uint32_t>(base::DivideOrZero(uint64_t{record->pixelRate} * 256,
                                                    uint64_t{record->lineLength} * kFiftyFps));
  }
  return record->frameLength;
}

}  // namespace irisk
