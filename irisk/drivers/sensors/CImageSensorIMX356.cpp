// The IMX356 and IMX356A drivers: probes, the register sets by pixel frequency and fab, the input
// clock, the aligned readout windows, temperature, the IMX356A's rails, link training, module
// memory, derived defect pixels and lens-shading grids.

#include "irisk/drivers/sensors/CImageSensorIMX356.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/abi/sensor_imx343.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/sensors/CImageSensorIMX356Tables.h"
#include "irisk/drivers/sensors/CNvmBitReader.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"
#include "irisk/drivers/sensors/lpdp_link.h"
#include "irisk/drivers/sensors/sensor_power.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf/sensor_unit.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

namespace tables = imx356_tables;

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
constexpr uint8_t kFabY = 3;
constexpr uint8_t kFabOD = 2;  // O for the IMX356, D for the IMX356A
constexpr uint8_t kFabN = 0;
constexpr uint16_t kTuningFirst = 514;
constexpr uint16_t kOutputStageSecond = 0x5204;
constexpr uint16_t kInputClock = 0x0124;
constexpr uint16_t kInputClockDivider = 0x0304;
constexpr uint16_t kPolaritySwap = 0x05D4;
constexpr uint32_t kCampProjByte = 52;
constexpr uint32_t kProcess = 5;

/// The IMX356A's rails: positions 3, 0, 2 and 1, then 8 and 9.
constexpr int kRailsFirst356A[] = {3, 0, 2, 1};
constexpr int kRailsOff356A[] = {1, 2, 0, 3};

const sSensorModuleDeviceData* ModuleRecord(uint64_t address) {
  return address != 0 ? base::ToPointer<const sSensorModuleDeviceData>(address) : nullptr;
}

double TimeSeconds() {
  const uint32_t frequency = IspTimestampFrequency();
  return frequency != 0 ? static_cast<double>(IspTimeCodeGet()) / frequency : 0.0;
}

bool IdentityRead(CSMBusController* bus, uint8_t (&id)[2]) {
  const uint8_t reg[2] = {imx343::kChipId >> 8, imx343::kChipId & 0xFF};
  if (bus->Read(CImageSensorIMX353::kBusAddress, reg, sizeof reg, id, sizeof id, kTimeout) != 0) {
    // A missing chip is what a probe expects: it is not a bus error.
    bus->CounterAdd(static_cast<uint32_t>(-1));
    return false;
  }
  return true;
}

bool Imx356OrImx353(const uint8_t (&id)[2]) {
  return id[0] == 0x03 && (id[1] == 0x56 || id[1] == 0x53);
}

// Lens-shading grids of the IMX356A: 15 x 11 below revision 2, 17 x 13 from it on.
constexpr float kGridSmallX[] = {0.01f, 0.04f, 0.12f, 0.20f, 0.28f, 0.36f, 0.43f, 0.50f,
                                 0.57f, 0.64f, 0.72f, 0.80f, 0.88f, 0.96f, 0.99f};
constexpr float kGridSmallY[] = {0.01f, 0.05f, 0.17f, 0.28f, 0.40f, 0.50f,
                                 0.60f, 0.72f, 0.83f, 0.95f, 0.99f};
constexpr float kGridLargeX[] = {0.01f, 0.03f, 0.05f, 0.10f, 0.18f, 0.26f, 0.34f, 0.42f, 0.50f,
                                 0.58f, 0.66f, 0.74f, 0.82f, 0.90f, 0.95f, 0.97f, 0.99f};
constexpr float kGridLargeY[] = {0.01f, 0.04f, 0.07f, 0.14f, 0.26f, 0.38f, 0.50f,
                                 0.62f, 0.74f, 0.86f, 0.93f, 0.96f, 0.99f};

}  // namespace

// Probes.

CImageSensor* CImageSensorIMX356::IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* owner, uint64_t moduleRecord, uint8_t,
                                             uint32_t channel) {
  const sSensorModuleDeviceData* module = ModuleRecord(moduleRecord);
  if (module != nullptr && module->sensorId != kSensorId && module->sensorId != 0) {
    return nullptr;
  }
  uint8_t id[2] = {};
  if (bus == nullptr || !IdentityRead(bus, id)) {
    return nullptr;
  }
  if (!Imx356OrImx353(id) || NVMDataAccessible(kBusAddress, bus) == 0) {
    return nullptr;
  }
  auto* sensor = new CImageSensorIMX356(name, owner, bus, module, false);
  sensor->CameraChannelSet(channel);
  uint8_t project = 0;
  sensor->NVMReadByteFromSensor(kCampProjByte, &project);
  if (id[1] == 0x53) {
    const uint32_t revision = (project >> 2) & 7;
    vrm::CLogger::Print("IMX356: CAMPROJ : 0x%x sensor rev 0x%x\n", unsigned{project}, revision);
    if (revision != 3 && revision != 4) {
      delete sensor;
      return nullptr;
    }
  }
  return sensor;
}

CImageSensor* CImageSensorIMX356A::IsAttached(CSMBusController* bus, const char* name,
                                              vrm::CObject* owner, uint64_t moduleRecord, uint8_t,
                                              uint32_t channel) {
  sPowerRailInfo rails;
  if (SensorRailsGet(channel, &rails)) {
    PowerOnSequence(&rails);
  }
  vrm::CLogger::Print("IMX356A: %s: Line:%d\n", "IsAttached", 96);
  const sSensorModuleDeviceData* module = ModuleRecord(moduleRecord);
  if (module != nullptr && module->sensorId != kSensorId && module->sensorId != 0) {
    return nullptr;
  }
  vrm::CLogger::Print("IMX356A: %s: Line:%d\n", "IsAttached", 113);
  if (bus == nullptr) {
    return nullptr;
  }
  // The identity is read twice and the second read decides; neither miss counts as a bus error.
  uint8_t id[2] = {};
  IdentityRead(bus, id);
  if (!IdentityRead(bus, id)) {
    PowerOffSequence(&rails);
    return nullptr;
  }
  if (!Imx356OrImx353(id)) {
    return nullptr;
  }
  auto* sensor = new CImageSensorIMX356A(name, owner, bus, module, false);
  sensor->CameraChannelSet(channel);
  sensor->PowerRailUpdate(&rails);
  uint8_t project = 0;
  sensor->NVMReadByteFromSensor(kCampProjByte, &project);
  vrm::CLogger::Print("IMX356A: CAMPROJ : 0x%x sensor rev 0x%x\n", unsigned{project},
                      (project >> 2) & 7u);
  return sensor;
}

void CImageSensorIMX356A::PowerOnSequence(const sPowerRailInfo* rails) {
  if (rails == nullptr) {
    return;
  }
  for (int position : kRailsFirst356A) {
    SensorRailSet(*rails, position, true);
  }
  ISP_delay(0, 2);
  SensorRailSet(*rails, kRailEntryClock, true);
  SensorRailSet(*rails, kRailEntryShutdown, true);
  ISP_delay(0, 3);
}

void CImageSensorIMX356A::PowerOffSequence(const sPowerRailInfo* rails) {
  if (rails == nullptr) {
    return;
  }
  SensorRailSet(*rails, kRailEntryShutdown, false);
  if (SensorRailExists(*rails, kRailEntryClock)) {
    SensorRailSet(*rails, kRailEntryClock, false);
    ISP_delay(0, 1);
  }
  for (int position : kRailsOff356A) {
    SensorRailSet(*rails, position, false);
  }
}

// Construction and tables.

CImageSensorIMX356::CImageSensorIMX356(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus,
                                       const sSensorModuleDeviceData* moduleData, bool simulate)
    : CImageSensorIMX353(name, parent, bus, moduleData, simulate) {
  newLayout = 1;
  configCount = kModes;
  linkTuning.level = 512;
  linkTuning.swing = 62;
  linkTuning.first = 1000;
  linkTuning.second = 1000;
  linkTuning.enableA = kLinkByteUnset;
  linkTuning.enableB = kLinkByteUnset;
  currentConfig = 0;
}

const sCImageSensorConfig* CImageSensorIMX356::ModeTableFor(uint8_t, uint32_t pixFreq) const {
  // Every revision takes the table of the pixel frequency.
  return pixFreq == 1 ? tables::PixFreq1Table() : tables::PixFreq0Table();
}

const sAlignedReadoutWindow* CImageSensorIMX356::AlignedWindowFor(uint32_t mode) const {
  return mode < kModes ? &tables::kReadoutWindows[mode] : nullptr;
}

const imx343_tables::sReadoutWindow* CImageSensorIMX356::ReadoutWindowFor(uint32_t mode) const {
  return mode < kModes ? &tables::kPlainWindows[mode] : nullptr;
}

uint32_t CImageSensorIMX356::FineIntegrationGet(uint32_t mode) const {
  return mode < std::size(tables::kFineIntegration) ? tables::kFineIntegration[mode] : 0;
}

uint32_t CImageSensorIMX356::coarseIntLinesMinGet(uint32_t mode) {
  return mode == 5 || mode == 7 ? 16 : 8;
}

uint32_t CImageSensorIMX356::OffsetForSifrRDHeightGet() { return CurrentMode() == 7 ? 241 : 57; }

const CImageSensorIMX353::sMemberTableSet& CImageSensorIMX356::MemberTableSetGet() const {
  return pixFreqIndex == 1 ? tables::sSensorRegCfgZBPN_Ptrs : tables::sSensorRegCfgZBPN_198_Ptrs;
}

const CImageSensorIMX353::sMemberTableSet& CImageSensorIMX356A::MemberTableSetGet() const {
  const bool pixFreq1 = pixFreqIndex == 1;
  switch (sensorFabId) {
    case kFabY:
      return pixFreq1 ? tables::sSensorRegCfgZMY_Ptrs : tables::sSensorRegCfgZMY_198_Ptrs;
    case kFabOD:
      return pixFreq1 ? tables::sSensorRegCfgZMD_Ptrs : tables::sSensorRegCfgZMD_198_Ptrs;
    default:
      break;
  }
  return pixFreq1 ? tables::sSensorRegCfgZMN_Ptrs : tables::sSensorRegCfgZMN_198_Ptrs;
}

// Register set.

uint16_t CImageSensorIMX356::MemberConfigurationNumber() const {
  uint32_t at = newLayout != 0 ? 37 : 4;
  if (ImageByte(2) == 2) {
    at = 50;
  }
  return static_cast<uint16_t>(ImageByte(at) << 8 | ImageByte(at + 1));
}

void CImageSensorIMX356::MemberSetSend(const sMemberTableSet& set, uint32_t index) {
  pCfgRegSettings = set.lists;
  const sCfgRegSetting& initial = set.lists[set.descriptors - 1];
  RegisterListSend(initial.list, initial.count & 0xFFFF);
  MemberListSend(set, index);
}

void CImageSensorIMX356::MemberLinkSettings(uint32_t registerListIndex, const uint16_t* rates) {
  InputClockFreqSet();
  linkTuning.level = kTuningFirst;
  linkTuning.swing = 62;
  linkTuning.first = 1000;
  linkTuning.second = 1000;
  linkTuning.emphasis = 24;
  RegOneByteUpdate(0x0551, 0x02, kTimeout);
  RegOneByteUpdate(0x0552, static_cast<uint8_t>(linkTuning.level & 0xFF), kTimeout);
  if (CPowerSupply* supply = CPowerSupply::instance; supply != nullptr) {
    supply->MiscOutputSet(kOutputSecondAnalog, 0.0f,
                          registerListIndex == 3 || registerListIndex == 8 ? 1 : 0, 1);
  }
  // An unset byte is written as 1 but stays unset.
  LinkBytesApply(false, rates);
  ReadoutRowsRead();
  SetHSOutputReg(outputLevel);
  RegOneByteUpdate(kOutputStageSecond, 0, kTimeout);
  vrm::CLogger::Print("%s:%s DONE: TS: %f\n", Name(), "InitSettingsSet", TimeSeconds());
}

namespace {

void VersionPrint(const char* banner, uint16_t configuration, uint32_t version, uint32_t index) {
  vrm::CLogger::Print(banner, unsigned{configuration}, (version >> 16) & 0xFF,
                      (version >> 8) & 0xFF, version & 0xFF, static_cast<int>(index));
}

}  // namespace

int CImageSensorIMX356::InitSettingsSet(uint32_t registerListIndex) {
  using namespace tables;
  Reset();
  const uint16_t configuration = MemberConfigurationNumber();
  MemberSetSend(MemberTableSetGet(), registerListIndex);
  const bool pixFreq1 = pixFreqIndex == 1;
  const sRegisterList* psrr = nullptr;
  switch (sensorFabId) {
    case kFabY:
      configVersion = pixFreq1 ? ZBPY_VERSION : ZBPY_198_VERSION;
      VersionPrint(pixFreq1 ? "ZBPY Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n"
                            : "ZBPY 198 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n",
                   configuration, configVersion, registerListIndex);
      psrr = &kPsrrZBPY;
      break;
    case kFabOD:
      configVersion = pixFreq1 ? ZBPO_VERSION : ZBPO_198_VERSION;
      VersionPrint(pixFreq1 ? "ZBPO Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n"
                            : "ZBPO 198 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n",
                   configuration, configVersion, registerListIndex);
      psrr = &kPsrrZBPN;
      break;
    case kFabN:
      configVersion = pixFreq1 ? ZBPN_VERSION : ZBPN_198_VERSION;
      VersionPrint(pixFreq1 ? "ZBPN Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n"
                            : "ZBPN 198 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n",
                   configuration, configVersion, registerListIndex);
      psrr = &kPsrrZBPN;
      break;
    default:
      if (pixFreq1) {
        VRM_ERROR("%s ERROR: Unknown Sensor FAB ID: 0x%x n", Name(), unsigned{sensorFabId});
      } else {
        VRM_ERROR("%s ERROR: 198 Unknown Sensor FAB ID: 0x%x \n", Name(), unsigned{sensorFabId});
      }
      break;
  }
  if (psrr != nullptr) {
    RegisterListSend(psrr->pairs, psrr->count);
  }
  MemberLinkSettings(registerListIndex, IMX356_Narvo_Freq);
  return 0;
}

int CImageSensorIMX356A::InitSettingsSet(uint32_t registerListIndex) {
  using namespace tables;
  Reset();
  const uint16_t configuration = MemberConfigurationNumber();
  const bool pixFreq1 = pixFreqIndex == 1;
  const char* banner = nullptr;
  switch (sensorFabId) {
    case kFabY:
      banner = pixFreq1 ? "ZMY Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n"
                        : "ZMY 198 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n";
      configVersion = pixFreq1 ? ZMY_VERSION : ZMY_198_VERSION;
      break;
    case kFabOD:
      banner = pixFreq1 ? "ZMD Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n"
                        : "ZMD 198 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n";
      configVersion = pixFreq1 ? ZMD_VERSION : ZMD_198_VERSION;
      break;
    case kFabN:
      banner = pixFreq1 ? "ZMN Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n"
                        : "ZMN 198 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n";
      configVersion = pixFreq1 ? ZMN_VERSION : ZMN_198_VERSION;
      break;
    default:
      if (pixFreq1) {
        VRM_ERROR("%s ERROR: Unknown Sensor FAB ID: 0x%x n", Name(), unsigned{sensorFabId});
      } else {
        VRM_ERROR("%s ERROR: 198 Unknown Sensor FAB ID: 0x%x \n", Name(), unsigned{sensorFabId});
      }
      break;
  }
  if (banner != nullptr) {
    MemberSetSend(MemberTableSetGet(), registerListIndex);
    VersionPrint(banner, configuration, configVersion, registerListIndex);
    if (sensorFabId == kFabOD) {
      RegisterListSend(kPsrrZMD.pairs, kPsrrZMD.count);
    }
  }
  MemberLinkSettings(registerListIndex, IMX356A_Narvo_Freq);
  return 0;
}

void CImageSensorIMX356::InputClockFreqSet() {
  vrm::CLogger::Print("%s IMX356: running at 12mHz\n", "InputClockFreqSet");
  RegOneWordUpdate(kInputClock, 0x0C00, kTimeout);
  RegOneByteUpdate(kInputClockDivider, 0x01, kTimeout);
}

void CImageSensorIMX356A::InputClockFreqSet() {
  vrm::CLogger::Print("%s IMX356A: running at 24mHz\n", "InputClockFreqSet");
  RegOneWordUpdate(kInputClock, 0x1800, kTimeout);
  RegOneByteUpdate(kInputClockDivider, 0x02, kTimeout);
}

void CImageSensorIMX356::GetRegisterValues(uint16_t* out) {
  if (out == nullptr) {
    return;
  }
  const sMemberTableSet& set = CImageSensorIMX356::MemberTableSetGet();
  const sCfgRegSetting& initial = set.lists[set.descriptors - 1];
  for (uint32_t mode = 0; mode < kModes; ++mode) {
    ReadoutGeometrySearch(initial, set.lists[mode], 0x08, out + mode * kReadoutValues);
  }
}

void CImageSensorIMX356A::GetRegisterValues(uint16_t* out) {
  if (out == nullptr) {
    return;
  }
  // Whatever the fab, the N sets.
  const sMemberTableSet& set =
      pixFreqIndex == 1 ? tables::sSensorRegCfgZMN_Ptrs : tables::sSensorRegCfgZMN_198_Ptrs;
  const sCfgRegSetting& initial = set.lists[set.descriptors - 1];
  for (uint32_t mode = 0; mode < kModes; ++mode) {
    ReadoutGeometrySearch(initial, set.lists[mode], 0x08, out + mode * kReadoutValues);
  }
}

// Modes.

int CImageSensorIMX356::ConfigSet(uint32_t mode) { return MemberConfigSet(mode, 20, true); }

void CImageSensorIMX356::ReadOutSizeSet(bool custom, uint16_t, uint16_t, uint16_t firstRow,
                                        uint16_t lastRow, uint16_t outputHeight, bool flag) {
  AlignedReadOutSizeSet(custom, firstRow, lastRow, outputHeight, flag);
}

void CImageSensorIMX356::SensorDigitalCropGet(uint16_t* x, uint16_t* y) {
  uint16_t cropX = 0;
  uint16_t cropY = 0;
  if (currentConfig < 0 || !DigitalCropFor(CurrentMode(), &cropX, &cropY)) {
    VRM_ERROR("Sensor readout info not available (confg = %d)!", int{currentConfig});
  }
  if (x != nullptr) {
    *x = cropX;
  }
  if (y != nullptr) {
    *y = cropY;
  }
}

// Link rate.

uint64_t CImageSensorIMX356::LpdpFreqGet(uint32_t entry) { return LpdpFreqUnsignedGet(entry); }

// Temperature.

float CImageSensorIMX356::SensorTemperatureReadGet() { return TemperatureRead(); }

// Module memory.

void CImageSensorIMX356::RevisionsRead(bool ownLine) {
  uint8_t revision = 0;
  uint8_t second = 0;
  ReadBytes(imx343::kRevision, &revision, 1);
  ReadBytes(imx343::kRevisionSecond, &second, 1);
  rawChipRevision = revision & 0x0F;
  chipRevisionSecond = second;
  moduleInfo->chipRevision = static_cast<uint16_t>(chipRevisionSecond << 8 | rawChipRevision);
  chipRevision = std::max<uint8_t>(rawChipRevision, kSecondRevision);
  uint8_t fab = 0;
  ReadBytes(imx343::kRevisionSecond, &fab, 1);
  sensorFabId = static_cast<uint8_t>(fab >> 6);
  if (ownLine) {
    vrm::CLogger::Print("356: IMX%x %s sensorFabID: 0x%x  Line: %d\n", 0x356u, "ModuleInfoGet",
                        unsigned{sensorFabId}, 929);
  } else {
    vrm::CLogger::Print("IMX%x %s\n", 0x356u, "ModuleInfoGet");
  }
}

int CImageSensorIMX356::ModuleInfoGet() {
  RevisionsRead(true);
  NVMDataLoadFromSensor(0, nvmSize);
  DualCameraParserTry();
  WholeImageParserCreate(false);
  if (readoutGeometry != nullptr) {
    GetRegisterValues(readoutGeometry);
  }
  pixFreqCount = 2;
  mipiFreqCount = kLinkRates;
  if (NewLayoutImage()) {
    newLayout = 1;
    ModuleInfoGet_New();
  } else {
    newLayout = 0;
    ModuleInfoGet_Old();
  }
  CImageSensorIMX343::LoadDefectTable(0, 0x24, 8, 12);
  const connectivity* board =
      CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(CameraChannelGet()));
  if (board != nullptr) {
    outputLevel = static_cast<uint16_t>(board->hsOutputLevel);
  }
  // The focus-pixel maps come from the dual-camera parser: without it the unit stays undecoded.
  if (pdafUnit == nullptr) {
    pdafUnit = new (std::nothrow) PDAF::SensorUnit{};
  }
  DualCameraPdafDecode();
  moduleInfo->colourFilterProcess = kProcess;
  vrm::CLogger::Print("IMX356:colorFilterType = %d process = %d\n", 0, static_cast<int>(kProcess));
  return 0;
}

int CImageSensorIMX356A::ModuleInfoGet() {
  RevisionsRead(false);
  NVMDataLoadFromSensor(0, nvmSize);
  DualCameraParserTry();
  if (readoutGeometry != nullptr) {
    GetRegisterValues(readoutGeometry);
  }
  pixFreqCount = 2;
  mipiFreqCount = kLinkRates;
  if (NewLayoutImage()) {
    newLayout = 1;
    ModuleInfoGet_New();
  }
  LoadDefectTable(0, 0, 8, 12);
  const connectivity* board =
      CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(CameraChannelGet()));
  if (board != nullptr) {
    outputLevel = static_cast<uint16_t>(board->hsOutputLevel);
  }
  if (pdafUnit == nullptr) {
    pdafUnit = new (std::nothrow) PDAF::SensorUnit{};
  }
  DualCameraPdafDecode();
  moduleInfo->colourFilterProcess = kProcess;
  vrm::CLogger::Print("IMX356A:colorFilterType = %d process = %d\n", 0, static_cast<int>(kProcess));
  if (dualCameraParser != nullptr) {
    uint8_t revision = lensShadingRevision;
    dualCameraParser->GetLSCRevision(&revision);
    lensShadingRevision = revision & 0x1F;
  }
  moduleInfo->lscVersion = lensShadingRevision;
  return 0;
}

// Defects.

void CImageSensorIMX356A::GetDerivedDefect(uint8_t section, uint8_t index, uint8_t direction,
                                           int16_t column, int16_t row, int16_t& outColumn,
                                           int16_t& outRow) {
  static constexpr int8_t kCluster[8][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1},
                                            {0, 2}, {1, 2}, {0, 3}, {1, 3}};
  static constexpr int8_t kPairs[3][4][2] = {
      {{2, 0}, {2, 2}, {0, 2}, {-2, 2}},
      {{4, 0}, {4, 4}, {0, 4}, {-4, 4}},
      {{0, 6}, {6, 0}, {0, 0}, {0, 0}},
  };
  int dx = 0;
  int dy = 0;
  if (section == 0 && index < 8) {
    dx = kCluster[index][0];
    dy = kCluster[index][1];
  } else if (section >= 1 && section <= 3 && index == 1 && direction < 4) {
    dx = kPairs[section - 1][direction][0];
    dy = kPairs[section - 1][direction][1];
  }
  outColumn = static_cast<int16_t>(column + dx);
  outRow = static_cast<int16_t>(row + dy);
}

void DerivedDefectsDecode(const uint8_t* image, uint32_t imageBytes, uint16_t base1,
                          uint16_t xOffset, uint16_t yOffset, const uint8_t* d50Hermit,
                          uint32_t d50Count, const uint8_t* darkHermit, uint32_t darkCount,
                          uint32_t hermitBytes, CDefectPixelList& list) {
  struct sSection {
    uint8_t id;
    uint16_t count;  // offset of the count from base1
    uint8_t bits;
    uint8_t directionMask;
    uint8_t pixels;
    bool wideCount;
  };
  static constexpr sSection kSections[] = {
      {0, 0x0B00, 25, 0, 8, false},  {1, 0x0B01, 27, 3, 2, false}, {2, 0x0B02, 27, 3, 2, false},
      {3, 0x0B03, 26, 1, 2, false},  {4, 0x0B04, 25, 0, 1, false}, {5, 0x0B05, 25, 0, 1, true},
      {7, 0x0B07, 25, 0, 1, false},  {8, 0x0B08, 25, 0, 1, false}, {9, 0x0B09, 25, 0, 1, false},
      {10, 0x0B0A, 25, 0, 1, false},
  };
  const auto byteAt = [image, imageBytes](uint32_t at) -> uint32_t {
    return image != nullptr && at < imageBytes ? image[at] : 0;
  };
  const auto decode = [&](CNvmBitReader& reader, uint8_t section, uint32_t count, uint8_t bits,
                          uint8_t directionMask, uint8_t pixels) {
    // The count comes from the memory: the reader stops at its end.
    for (uint32_t entry = 0; entry < count && !list.Full(); ++entry) {
      uint32_t v = 0;
      if (!reader.Read(bits, v)) {
        return;
      }
      const auto column = static_cast<int16_t>(static_cast<int32_t>((v >> 12) & 0x1FFF) - xOffset);
      const auto row = static_cast<int16_t>(static_cast<int32_t>(v & 0x0FFF) - yOffset);
      const auto direction = static_cast<uint8_t>(v & directionMask);
      for (uint8_t index = 0; index < pixels; ++index) {
        int16_t c = 0;
        int16_t r = 0;
        CImageSensorIMX356A::GetDerivedDefect(section, index, direction, column, row, c, r);
        list.Add(r, c);  // a negative coordinate or a pixel listed already is not added
      }
    }
  };
  CNvmBitReader reader(image, image != nullptr ? imageBytes : 0);
  bool started = false;
  for (const sSection& s : kSections) {
    uint32_t count = byteAt(uint32_t{base1} + s.count);
    if (s.wideCount) {
      count = count << 8 | byteAt(uint32_t{base1} + s.count + 1);
    }
    if (count == 0) {
      continue;
    }
    if (!started) {
      reader.Seek(uint32_t{base1} + 0x0B0B, 7);
      started = true;
    } else {
      reader.AlignToByte();
    }
    decode(reader, s.id, count, s.bits, s.directionMask, s.pixels);
  }
  // The hermit lists: as many entries as their copied bytes hold.
  const struct {
    const uint8_t* bytes;
    uint32_t count;
    uint8_t id;
  } hermits[] = {{d50Hermit, d50Count, 11}, {darkHermit, darkCount, 12}};
  for (const auto& hermit : hermits) {
    if (hermit.bytes == nullptr || hermit.count == 0) {
      continue;
    }
    CNvmBitReader own(hermit.bytes, hermitBytes);
    own.Seek(0, 5);
    decode(own, hermit.id, hermit.count, 25, 0, 1);
  }
}

void CImageSensorIMX356A::LoadDefectTable(uint16_t base1, uint16_t, uint16_t xOffset,
                                          uint16_t yOffset) {
  delete defectList;
  defectList = new CDefectPixelList(kDefectsMax);
  // The hermit lists come from the dual-camera parser.
  uint8_t dark[kHermitBytes];
  uint32_t d50Count = 0;
  uint32_t darkCount = 0;
  DualCameraHermitLists(hermitList, dark, kHermitBytes, &d50Count, &darkCount);
  DerivedDefectsDecode(static_cast<const uint8_t*>(nvmData), nvmSize, base1, xOffset, yOffset,
                       hermitList, d50Count, dark, darkCount, kHermitBytes, *defectList);
  delete defectTable;
  defectTable = nullptr;
  if (defectList->Count() != 0) {
    defectList->Sort();
    defectTable = new CStaticDefectTable(defectList->Count());
  }
}

// Lens shading.

void CImageSensorIMX356A::PerModuleLSCInfoGet(uint8_t* width, uint8_t* height, uint16_t* size) {
  const bool small = static_cast<int8_t>(lensShadingRevision) < 2;
  if (width != nullptr) {
    *width = small ? 15 : 17;
  }
  if (height != nullptr) {
    *height = small ? 11 : 13;
  }
  if (size != nullptr) {
    *size = small ? 660 : 884;
  }
}

void CImageSensorIMX356A::PerModuleLSCGet(uint8_t* valid, uint8_t* data, float* xGrid,
                                          float* yGrid) {
  if (xGrid != nullptr && yGrid != nullptr) {
    if (static_cast<int8_t>(lensShadingRevision) < 2) {
      std::copy(std::begin(kGridSmallX), std::end(kGridSmallX), xGrid);
      std::copy(std::begin(kGridSmallY), std::end(kGridSmallY), yGrid);
    } else {
      std::copy(std::begin(kGridLargeX), std::end(kGridLargeX), xGrid);
      std::copy(std::begin(kGridLargeY), std::end(kGridLargeY), yGrid);
    }
  }
  // The grid's values come from the dual-camera parser, for a module of the new layout.
  if (valid == nullptr) {
    return;
  }
  *valid = 0;
  if (dualCameraParser != nullptr && newLayout != 0 && data != nullptr) {
    const uint32_t bytes = static_cast<int8_t>(lensShadingRevision) < 2 ? 660 : 884;
    *valid = static_cast<uint8_t>(dualCameraParser->GetLSC(data, bytes));
  }
}

// Link training.

int CImageSensorIMX356A::FullLinkTraining() {
  const sCImageSensorConfig* record = CurrentModeGet();
  const uint32_t lanes = record != nullptr ? record->lanes : 4;
  const uint8_t laneValue = lanes < 4 ? static_cast<uint8_t>(0x81 + lanes) : 0x80;
  const connectivity* board =
      CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(CameraChannelGet()));
  const uint32_t mask = board != nullptr ? board->polaritySwapMask : 0;
  if (mask != 0) {
    vrm::CLogger::Print("IMX356A::%s: Swap Pol: 0x%x,  Line: %d\n", "FullLinkTraining", mask, 418);
    RegOneByteUpdate(kPolaritySwap, static_cast<uint8_t>(mask & 0xFF), kTimeout);
  }
  RegOneByteUpdate(imx343::kLaneSetting, laneValue, kTimeout);
  RegOneByteUpdate(imx343::kLinkIdle, 0, kTimeout);
  SetHSOutputReg(outputLevel);
  vrm::os::TaskDelay(1);
  sendInit(linkTrainingCount, linkTrainingList);
  vrm::os::TaskDelay(20);
  // Lanes 0, 1 and 2 with clock recovery, equalisation and symbol lock.
  constexpr sLaneLock kThreeLanes = {0xFF, 0x77, 0xFF, 0x07};
  CLpdpAux aux(*this, kLpdpAuxBridge05E0);
  uint8_t status[kDpcdLaneStatusBytes] = {};
  if (!aux.LaneStatusWait(5, kThreeLanes, status)) {
    VRM_ERROR("LPDP full link training had failed: 0x%02x%02x\n", status[0], status[1]);
    return 1;  // the lanes never locked: no link
  }
  return TrainingResultCheck();
}

}  // namespace irisk
