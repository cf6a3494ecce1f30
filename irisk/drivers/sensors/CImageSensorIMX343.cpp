// The IMX343 driver: probe and power, construction, register access, reset, the full register set
// per mode, streaming, output and readout windows, and the readout geometry of the register lists.

#include "irisk/drivers/sensors/CImageSensorIMX343.h"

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
#include "irisk/drivers/nvm/CNVMParserV4.h"
#include "irisk/drivers/sensors/CImageSensorIMX343Tables.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/lens_calibration.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf/sensor_unit.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;

/// The module's rail positions, in the order the power-on sequence switches them; the last two
/// wait for the others.
constexpr int kRailsFirst[] = {3, 2, 0, 1, 8};
constexpr int kRailLate = 9;
constexpr int kRailSettleTicks = 2;
constexpr int kRailOffSettleTicks = 1;

/// Link-training writes as sendInit takes them: {register, value} words, the value in the low byte.
constexpr uint16_t kLinkTrainingList[] = {
    0x051D, 0x00, 0x052C, 0x11, 0x0524, 0x01, 0x0500, 0x01, 0x0510, 0x01,
};
// Entries are counted in pairs, not words: the ten words above make five register writes.
constexpr uint32_t kLinkTrainingEntries = std::size(kLinkTrainingList) / 2;

/// The link-tuning block after construction and after InitSettingsSet.
constexpr uint16_t kTuningLevelBuilt = 512;
// RegisterSetSend moves the level from 512 to 528 and the emphasis from 0 to 24. The other tuning
// values are the same in both places.
constexpr uint16_t kTuningLevelSet = 0x210;
constexpr uint8_t kTuningSwing = 62;
constexpr uint16_t kTuningFirst = 1000;
constexpr uint16_t kTuningSecond = 1000;
constexpr uint8_t kTuningEmphasis = 24;

constexpr uint16_t kOutputStageValue = 0x15;
constexpr uint16_t kOutputStageSecond = 0x5204;

/// The module families of the register table sets.
enum class eFamily { kZV, kZQE, kZQF };
constexpr uint8_t kModuleZQ = 0x19;
constexpr uint8_t kModuleZQOld = 0x0E;
constexpr uint8_t kVariantZQE = 0x0E;

// Address 0 stands for a board without module data and becomes a null pointer, which the probe and
// the constructor both accept.
const sSensorModuleDeviceData* ModuleRecord(uint64_t address) {
  return address != 0 ? base::ToPointer<const sSensorModuleDeviceData>(address) : nullptr;
}

// A null rail record and a position marked kNone both count as absent, so the power sequences can
// name positions that a board does not wire.
bool RailPresent(const sPowerRailInfo* rails, int position) {
  return rails != nullptr && rails->gpio[position] != sPowerRailInfo::kNone;
}

// Does nothing when the configurator does not exist or the rail is absent, so callers need no
// check of their own. The waits between rails are left to the sequences.
void RailSet(const sPowerRailInfo* rails, int position, bool on) {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (configurator != nullptr && RailPresent(rails, position)) {
    configurator->GpioSet(rails->gpio[position], on);
  }
}

/// The board's rails for the sensor of `channel`; all absent without a power supply that has them.
sPowerRailInfo RailsOf(uint32_t channel, bool* found) {
  sPowerRailInfo rails;
  // Filling with ones marks every position absent before the lookup, so the result can go to the
  // power sequences even when no rail descriptor is found.
  std::memset(&rails, 0xFF, sizeof rails);
  *found = false;
  CPowerSupply* supply = CPowerSupply::instance;
  const sPowerRailDescr* descriptor = nullptr;
  if (supply != nullptr && supply->GetPowerRail(channel, kRailSensor, &descriptor) &&
      descriptor != nullptr) {
    supply->PowerRailMapping(descriptor, &rails);
    *found = true;
  }
  return rails;
}

double TimeSeconds() {
  const uint32_t frequency = IspTimestampFrequency();
  // A timestamp frequency of 0 gives 0.0 seconds instead of a division by zero; the value is used
  // for log lines.
  return frequency != 0 ? static_cast<double>(IspTimeCodeGet()) / frequency : 0.0;
}

}  // namespace

// Probe and power.

CImageSensor* CImageSensorIMX343::IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* owner, uint64_t moduleRecord, uint8_t,
                                             uint32_t channel) {
  const sSensorModuleDeviceData* module = ModuleRecord(moduleRecord);
  // A record that names another sensor ends the probe before any rail is switched. A sensorId of 0
  // rules nothing out, and the chip is then identified by its ID registers.
  if (module != nullptr && module->sensorId != kSensorId && module->sensorId != 0) {
    return nullptr;
  }
  if (bus == nullptr) {
    return nullptr;
  }
  bool hasRails = false;
  const sPowerRailInfo rails = RailsOf(channel, &hasRails);
  // The chip cannot answer before its rails are up, so this has to come before the ID read. When
  // no rails were found, the later PowerOffSequence calls switch nothing and merely wait.
  if (hasRails) {
    PowerOnSequence(&rails);
  }
  const uint8_t reg[2] = {imx343::kChipId >> 8, imx343::kChipId & 0xFF};
  uint8_t id[2] = {};
  if (bus->Read(kBusAddress, reg, sizeof reg, id, sizeof id, kTimeout) != 0) {
    // A missing chip is what a probe expects: it is not a bus error.
    bus->CounterAdd(static_cast<uint32_t>(-1));
    PowerOffSequence(&rails);
    return nullptr;
  }
  // Both ID bytes must match and the module memory must be accessible. When either test fails, the
  // rails go off again before the probe returns null; on success they stay on for the new sensor.
  if (id[0] == imx343::kChipIdHigh && id[1] == imx343::kChipIdLow &&
      NVMDataAccessible(kBusAddress, bus) != 0) {
    auto* sensor = new CImageSensorIMX343(name, owner, bus, module, false);
    sensor->CameraChannelSet(channel);
    sensor->PowerRailUpdate(&rails);
    return sensor;
  }
  PowerOffSequence(&rails);
  return nullptr;
}

// Positions 3, 2, 0, 1 and 8 go on without a pause, then two ticks pass and position 9 follows,
// with two more ticks before the caller may use the bus. Without position 9 there is a single wait
// of two ticks.
void CImageSensorIMX343::PowerOnSequence(const sPowerRailInfo* rails) {
  for (int position : kRailsFirst) {
    RailSet(rails, position, true);
  }
  if (RailPresent(rails, kRailLate)) {
    ISP_delay(0, kRailSettleTicks);
    RailSet(rails, kRailLate, true);
  }
  ISP_delay(0, kRailSettleTicks);
}

// Undoes the power-on order: 9, then 8, each given two ticks to settle if present, then 1, 0, 2
// and 3 together. The last wait of one tick happens even when all rails are absent.
void CImageSensorIMX343::PowerOffSequence(const sPowerRailInfo* rails) {
  for (int position : {9, 8}) {
    if (RailPresent(rails, position)) {
      RailSet(rails, position, false);
      ISP_delay(0, kRailSettleTicks);
    }
  }
  for (int position : {1, 0, 2, 3}) {
    RailSet(rails, position, false);
  }
  ISP_delay(0, kRailOffSettleTicks);
}

// Construction.

CImageSensorIMX343::CImageSensorIMX343(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus,
                                       const sSensorModuleDeviceData* moduleData, bool simulate)
    : CImageSensor(name, parent, nullptr, bus, kBusAddress, moduleData, simulate) {
  // The limits start with the unbinned values; ConfigSet replaces the margin and the mask when it
  // programs a mode that bins in both directions.
  exposureMarginLines = kMarginFull;
  exposureMask = kIntegrationLinesMax;
  maxIntegrationLines = kIntegrationLinesMax;
  configCount = kModes;
  nvmSize = kNvmBytes;
  // The buffer starts zeroed, so bytes that the board's data do not cover read as 0 through
  // ImageByte.
  auto* image = new uint8_t[nvmSize]{};
  if (moduleData != nullptr && moduleData->present != 0) {
    // The board's module data carry `length` bytes of the module's memory from `bytes` on.
    std::memcpy(image, moduleData->bytes, std::min(nvmSize, moduleData->length));
  }
  nvmData = image;
  // These allocations do not throw. A failed one leaves its pointer null, so code that uses a
  // calibration block must check it first.
  extBaseCal = new (std::nothrow) sExtBaseCalData{};
  oisCal = new (std::nothrow) sOisCalData{};
  apsCal = new (std::nothrow) sApsCalData{};
  if (apsCal == nullptr) {
    vrm::CLogger::Print("pApsCalData = %p %s !!!!\n", static_cast<void*>(apsCal), Name());
  }
  distortionCal = new (std::nothrow) sDistortionCalData{};
  dualColourCal = new (std::nothrow) uint32_t[kDualColourWords]{};
  // Holds kReadoutValues numbers for each of kModes modes, the same extent that GetRegisterValues
  // writes.
  readoutGeometry = new (std::nothrow) uint16_t[kModes * kReadoutValues]{};
  streamInfo[kSensorDataThumbnail].dataType = kThumbnailADataType;
  streamInfo[kSensorDataEmbedded].dataType = kThumbnailBDataType;
  hdrRatio = kSifrRatioInitial;
  sifrRatio = kSifrRatioInitial;
  syncMode = {};
  linkTrainingList = kLinkTrainingList;
  linkTrainingCount = kLinkTrainingEntries;
  // This describes the link before any register set is sent; RegisterSetSend overwrites the tuning
  // fields but leaves factor alone.
  linkTuning = {.level = kTuningLevelBuilt,
                .swing = kTuningSwing,
                .first = kTuningFirst,
                .second = kTuningSecond,
                .emphasis = 0,
                .enableA = 1,
                .enableB = 1,
                .factor = 0.0f};
  // Mode 0 counts as current from the start, so CurrentModeGet does not return null because of a
  // negative index before the first ConfigUpdate.
  currentConfig = 0;
  pdafDescriptor = PDAF::SensorDescr::Get(PDAF::kSensorIG_IMX343_1x1HVC);
  instance = this;
}

CImageSensorIMX343::~CImageSensorIMX343() {
  // The static pointer follows the sensor built last. It is cleared only if it still refers to
  // this object, so destroying an older sensor does not unregister a newer one.
  if (instance == this) {
    instance = nullptr;
  }
  delete wholeImageParser;
  delete dualCameraParser;
  delete extBaseCal;
  delete oisCal;
  delete apsCal;
  delete distortionCal;
  // This block and readoutGeometry come from new[] and need the array form of delete, unlike their
  // neighbours.
  delete[] dualColourCal;
  delete[] readoutGeometry;
  delete pdafUnit;
  delete defectList;
  delete defectTable;
}

// Register access.

uint32_t CImageSensorIMX343::RegOneByteUpdate(uint16_t reg, uint8_t value, uint32_t timeout) {
  CSMBusController* bus = Bus();
  // Without a bus the status is 1. The event is logged whatever the status, so a log entry shows
  // that a write was attempted, not that it succeeded.
  const uint32_t status = bus != nullptr ? bus->Write(deviceAddress, reg, value, timeout) : 1;
  EventLog(kEvtI2CWrite, reg, value);
  return status;
}

uint32_t CImageSensorIMX343::RegOneWordUpdate(uint16_t reg, uint16_t value, uint32_t timeout) {
  CSMBusController* bus = Bus();
  const uint32_t status = bus != nullptr ? bus->Write(deviceAddress, reg, value, timeout) : 1;
  EventLog(kEvtI2CWrite, reg, value);
  return status;
}

// Common path of the queued updates: the literal 2 is the size of the register address and length
// is the number of value bytes, 1 to 3 in the calls here. Queued writes go out as a batch with
// Trigger, so a caller that wants them sent must follow up with it.
uint32_t CImageSensorIMX343::Queue(uint16_t reg, uint32_t length, uint32_t value) {
  CSMBusController* bus = Bus();
  const uint32_t status =
      bus != nullptr ? bus->EnqueueQuickWrite(deviceAddress, reg, 2, value, length, kTimeout) : 1;
  EventLog(kEvtI2CWrite, reg, value);
  return status;
}

// The timeout parameter is ignored; Queue uses kTimeout.
uint32_t CImageSensorIMX343::OneByteUpdateQueue(uint16_t reg, uint8_t value, uint32_t) {
  return Queue(reg, 1, value);
}

uint32_t CImageSensorIMX343::OneWordUpdateQueue(uint16_t reg, uint16_t value, uint32_t) {
  return Queue(reg, 2, value);
}

uint32_t CImageSensorIMX343::TripleBytesUpdateQueue(uint16_t reg, uint32_t value, uint32_t) {
  // The register field is 24 bits wide, so the top byte of value is cut off before it reaches the
  // queue and the event log.
  return Queue(reg, 3, value & 0xFFFFFF);
}

uint32_t CImageSensorIMX343::Trigger(bool checkTime, eDeviceI2CUpdateType type) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Trigger(checkTime, type, 0) : CSMBusController::kFailed;
}

uint32_t CImageSensorIMX343::ReadBytes(uint16_t reg, uint8_t* out, uint32_t length) {
  CSMBusController* bus = Bus();
  // The register address goes out high byte first: 0x0162 is sent as 0x01, 0x62.
  const uint8_t subAddr[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  return bus != nullptr ? bus->Read(deviceAddress, subAddr, 2, out, length, kTimeout)
                        : CSMBusController::kFailed;
}

// Mode and register tables.

const sCImageSensorConfig* CImageSensorIMX343::ModeTableFor(uint8_t revision,
                                                            uint32_t pixFreq) const {
  // Parts before the second revision have a single mode table, and pixFreq has no effect on them.
  // On later parts any value other than 1 selects the PixFreq0 table.
  if (revision < kSecondRevision) {
    return imx343_tables::Revision1Table();
  }
  return pixFreq == 1 ? imx343_tables::PixFreq1Table() : imx343_tables::PixFreq0Table();
}

const imx343_tables::sReadoutWindow* CImageSensorIMX343::ReadoutWindowFor(uint32_t mode) const {
  return mode < kModes ? &imx343_tables::kReadoutWindows[mode] : nullptr;
}

bool CImageSensorIMX343::DigitalCropFor(uint32_t mode, uint16_t* x, uint16_t* y) const {
  const imx343_tables::sReadoutWindow* window = ReadoutWindowFor(mode);
  // For an unknown mode x and y are left untouched, so the caller must look at the result before
  // using them.
  if (window == nullptr) {
    return false;
  }
  *x = window->cropX;
  *y = window->cropY;
  return true;
}

// The result points into the mode table and is not owned by the caller. A mode past the table
// gives null, which ConfigSet and ConfigUpdate turn into the return value 1.
const sCImageSensorConfig* CImageSensorIMX343::ConfigGet(uint32_t mode) {
  return mode < ModeCountGet() ? &ModeTable()[mode] : nullptr;
}

const sCImageSensorConfig* CImageSensorIMX343::CurrentModeGet() {
  return currentConfig >= 0 ? ConfigGet(static_cast<uint32_t>(currentConfig)) : nullptr;
}

// An offset past the end of the memory reads as 0 instead of leaving the buffer, so the layout
// tests and offset lookups below need no range check.
uint8_t CImageSensorIMX343::ImageByte(uint32_t offset) const {
  return offset < nvmSize ? static_cast<const uint8_t*>(nvmData)[offset] : 0;
}

// Each field has two positions. The offset for the old layout comes first and the one for the new
// layout second; swapping them would still compile and read the wrong field.
uint8_t CImageSensorIMX343::ImageByte(uint32_t oldOffset, uint32_t newOffset) const {
  return ImageByte(NewLayoutImage() ? newOffset : oldOffset);
}

bool CImageSensorIMX343::OlderFamilyImage() const {
  const uint8_t first = ImageByte(0);
  return (first == 0x14 || first == 0xF3) && ImageByte(4) == 'P';
}

// The new layout is recognised by 0xFE or 0xFF in the first byte followed by 0. Every other image,
// an all-zero one included, is read with the old offsets.
bool CImageSensorIMX343::NewLayoutImage() const {
  const uint8_t first = ImageByte(0);
  return (first == 0xFE || first == 0xFF) && ImageByte(1) == 0;
}

uint16_t CImageSensorIMX343::ConfigurationNumber() const {
  // The high byte comes first: bytes 0x12 and 0x34 give 0x1234. PatchApplies tests the same high
  // byte by itself.
  return static_cast<uint16_t>(ImageByte(4, 37) << 8 | ImageByte(5, 38));
}

namespace {

// Module byte 0x0E means ZQ only in the old layout; in the new one it falls to ZV, as does any
// unknown module. Within ZQ, variant 0x0E selects ZQE and every other value ZQF.
eFamily FamilyOf(bool newLayout, uint8_t module, uint8_t variant) {
  const bool zq = newLayout ? module == kModuleZQ : module == kModuleZQ || module == kModuleZQOld;
  if (!zq) {
    return eFamily::kZV;
  }
  return variant == kVariantZQE ? eFamily::kZQE : eFamily::kZQF;
}

}  // namespace

const CImageSensorIMX343::sRegisterTableSet& CImageSensorIMX343::RegisterTableSetGet() const {
  using namespace imx343_tables;
  const eFamily family = FamilyOf(NewLayoutImage(), ImageByte(1, 34), ImageByte(2, 35));
  // Parts before the second revision have one ZQ set for both ZQE and ZQF, and pixFreqIndex plays
  // no part in the choice.
  if (chipRevision < kSecondRevision) {
    return family == eFamily::kZV ? sSensorRegCfgZVPtrs : sSensorRegCfgZQPtrs;
  }
  const bool pixFreq1 = pixFreqIndex == 1;
  switch (family) {
    case eFamily::kZQE:
      return pixFreq1 ? sSensorRegCfgZQE_Ptrs : sSensorRegCfgZQE_198_Ptrs;
    case eFamily::kZQF:
      return pixFreq1 ? sSensorRegCfgZQF_Ptrs : sSensorRegCfgZQF_198_Ptrs;
    // ZV leaves the switch for the return below, which also covers a family value that no case
    // names.
    case eFamily::kZV:
      break;
  }
  return pixFreq1 ? sSensorRegCfgZV_ES2_Ptrs : sSensorRegCfgZV_ES2_198_Ptrs;
}

// Decides by revision, configuration and build whether the module takes the extra register list.
// For ZQE, builds 0x24 and 0x25 qualify while 0x26 to 0x29 do not, and from 0x2A on all do. A
// configuration high byte of 0x30 or more rules the patch out for each family.
bool CImageSensorIMX343::PatchApplies() const {
  if (chipRevision < kSecondRevision) {
    return false;
  }
  const uint8_t build = ImageByte(7, 51);
  const uint8_t configHigh = ImageByte(4, 37);
  if (configHigh > 0x2F) {
    return false;
  }
  switch (FamilyOf(NewLayoutImage(), ImageByte(1, 34), ImageByte(2, 35))) {
    case eFamily::kZV:
      return build >= 0x28;
    case eFamily::kZQE:
      return build >= 0x2A || build == 0x24 || build == 0x25;
    case eFamily::kZQF:
      return build >= 0x2E;
  }
  return false;
}

// Reset and programming.

void CImageSensorIMX343::AccessCodesSend() {
  for (const imx343::sRegisterByte& code : imx343::kAccessCodes) {
    RegOneByteUpdate(code.address, code.value, kTimeout);
  }
}

// Both link enables go off before the chip is reset, and the reset bit is held for one tick before
// it is released. The access codes follow the release because a reset returns the chip to its
// power-on state. The result is 0 whatever the single writes return.
int CImageSensorIMX343::Reset() {
  vrm::CLogger::Print("%s::%s STRT TS: %f\n", Name(), "Reset", TimeSeconds());
  RegOneByteUpdate(imx343::kLinkEnableB, 0, kTimeout);
  RegOneByteUpdate(imx343::kLinkEnableA, 0, kTimeout);
  vrm::os::TaskDelay(1);
  RegOneByteUpdate(imx343::kSoftwareReset, 1, kTimeout);
  vrm::os::TaskDelay(1);
  RegOneByteUpdate(imx343::kSoftwareReset, 0, kTimeout);
  vrm::os::TaskDelay(1);
  AccessCodesSend();
  vrm::os::TaskDelay(1);
  vrm::CLogger::Print("%s::%s DONE TS: %f\n", Name(), "Reset", TimeSeconds());
  return 0;
}

// Valid only between StreamingStart and StreamingStop; otherwise nothing is written and the result
// is 1. The streaming flag stays set during standby, so a later call with false can resume.
int CImageSensorIMX343::Standby(bool on) {
  if (streaming == 0) {
    return 1;
  }
  RegOneByteUpdate(imx343::kModeSelect, on ? 0 : 1, kTimeout);
  return 0;
}

void CImageSensorIMX343::RegisterListSend(const sRegPair* pairs, uint32_t count) {
  if (pairs != nullptr && count != 0) {
    // The list is handed over as a flat run of address and value words starting at the first
    // address, so sRegPair must stay free of padding and extra fields. The count is in pairs.
    sendSensorConfig(count, &pairs->address);
  }
}

// The order matters: the reset would wipe registers written before it, and LinkSettingsApply reads
// back readout values that the register lists have just programmed.
int CImageSensorIMX343::InitSettingsSet(uint32_t registerListIndex) {
  Reset();
  RegisterSetSend(registerListIndex);
  LinkSettingsApply();
  return 0;
}

void CImageSensorIMX343::RegisterSetSend(uint32_t registerListIndex) {
  const sRegisterTableSet& set = RegisterTableSetGet();
  pCfgRegSettings = set.lists;
  // The set must carry a patch and the module must qualify for it. The same flag picks the
  // reported version and later decides whether the patch list is sent, so the two agree.
  const bool patch = set.patch != nullptr && PatchApplies();
  configVersion = patch ? set.patchedVersion : set.version;
  // The banner is a format string from the table set. Each banner must accept these five
  // arguments: the configuration number, three version bytes and the list index. A configVersion
  // of 0x010203 passes 1, 2 and 3.
  vrm::CLogger::Print(set.banner, unsigned{ConfigurationNumber()}, (configVersion >> 16) & 0xFF,
                      (configVersion >> 8) & 0xFF, configVersion & 0xFF,
                      static_cast<int>(registerListIndex));
  const sCfgRegSetting& initial = set.lists[sRegisterTableSet::kInitialList];
  // The low 16 bits of count hold the number of pairs; the upper bits are masked off here and in
  // the readout search.
  RegisterListSend(initial.list, initial.count & 0xFFFF);
  linkTuning.level = kTuningLevelSet;
  linkTuning.swing = kTuningSwing;
  linkTuning.first = kTuningFirst;
  linkTuning.second = kTuningSecond;
  linkTuning.emphasis = kTuningEmphasis;
  linkTuning.enableA = 1;
  linkTuning.enableB = 1;
  // An index past the modes sends the initial list alone, without a mode list or patch. Otherwise
  // the patch goes last, so its values replace those of the two lists before it.
  if (registerListIndex < kModes) {
    if (set.announceModeList) {
      vrm::CLogger::Print("Send ZQ ES1 cfg: 0x%x\n", registerListIndex);
    }
    const sCfgRegSetting& list = set.lists[registerListIndex];
    RegisterListSend(list.list, list.count & 0xFFFF);
    if (patch) {
      RegisterListSend(set.patch->pairs, set.patch->count);
    }
  }
}

void CImageSensorIMX343::LinkSettingsApply() {
  MipiFreqConfigSet(mipiFreqIndex);
  // An index past the table uses the last link rate instead of reading beyond the array.
  RegOneWordUpdate(imx343::kLinkRate, IMX343_Narvo_Freq[std::min(mipiFreqIndex, kLinkRates - 1)],
                   kTimeout);
  uint8_t offset[3] = {};
  // The offset is a 24-bit number, high byte first: 0x00, 0x01, 0x20 give 288. If the read fails,
  // the earlier offset stays in force.
  if (ReadBytes(imx343::kSifrReadoutOffset, offset, sizeof offset) == 0) {
    sifrReadoutOffset = uint32_t{offset[0]} << 16 | uint32_t{offset[1]} << 8 | offset[2];
  }
  uint8_t end[2] = {};
  uint8_t start[2] = {};
  if (ReadBytes(imx343::kYEnd, end, sizeof end) == 0 &&
      ReadBytes(imx343::kYStart, start, sizeof start) == 0) {
    // Start and end are both inclusive rows, hence the added 1: start 0 and end 0x0BFF give 3072
    // rows. Both reads must succeed, or the previous geometry is kept.
    readoutStartRow = static_cast<uint16_t>(start[0] << 8 | start[1]);
    readoutHeight = static_cast<uint32_t>((end[0] << 8 | end[1]) - readoutStartRow + 1);
  }
  SetHSOutputReg(outputLevel);
  RegOneByteUpdate(imx343::kOutputStage, kOutputStageValue, kTimeout);
  RegOneByteUpdate(kOutputStageSecond, 0, kTimeout);
}

// Changes the driver's own record of the mode and writes no register itself; ConfigSet does the
// programming. An unknown mode returns 1 and leaves the state as it was.
int CImageSensorIMX343::ConfigUpdate(uint32_t mode) {
  const sCImageSensorConfig* record = ConfigGet(mode);
  if (record == nullptr) {
    return 1;
  }
  currentConfig = static_cast<int16_t>(mode);
  lineLength = record->lineLength;
  timingClock = record->pixelRate;
  pixelRate = record->pixelRate;
  frameLength = record->frameLength;
  lastGainCode = kNoGainCode;
  lastSecondGainCode = kNoSecondGainCode;
  // The markers make ReadOutSizeSet forget the last window, so the first window after a mode
  // change is written even if its rows are the same as before.
  lastWindowStart = kNoWindow;
  lastWindowEnd = kNoWindow;
  // The shifts bind before the masks. The lowest byte is the first divider, the next the second,
  // and the top byte the source: 0x01000203 gives dividers 3 and 2 and source 1, which selects
  // kFlashBaseLow.
  const uint32_t dividerA = record->clockConfig & 0xFF;
  const uint32_t dividerB = record->clockConfig >> 8 & 0xFF;
  const uint32_t source = record->clockConfig >> 24 & 0xFF;
  const uint32_t flashBase = source == 1 || source == 2 ? kFlashBaseLow : kFlashBaseHigh;
  flashClock = base::DivideOrZero(base::DivideOrZero(flashBase, dividerB), dividerA);
  // The line time is in microseconds: 6000 clocks at 600 MHz give 10. Widening to 64 bits is
  // needed because 6000 times 1000000 already exceeds 32 bits. A clock of 0 gives 0.
  lineTime =
      timingClock != 0
          ? static_cast<float>(uint64_t{lineLength} * 1000000 / static_cast<double>(timingClock))
          : 0.0f;
  sifrSkipRatio = static_cast<uint32_t>(IsSifrOnGet(mode));
  sifrEnabled = static_cast<uint8_t>(sifrSkipRatio != 0);
  return 0;
}

int CImageSensorIMX343::ConfigSet(uint32_t mode) {
  const sCImageSensorConfig* record = ConfigGet(mode);
  if (record == nullptr) {
    return 1;
  }
  // Here a mode counts as binned only when it bins in both directions, whereas ReadOutSizeSet
  // refuses a custom window as soon as either one is binned.
  const bool binned = record->binH != 0 && record->binV != 0;
  exposureMarginLines = binned ? kMarginBinned : kMarginFull;
  exposureMask = binned ? kExposureMaskBinned : kIntegrationLinesMax;
  // Must come before the programming steps: OutputSizeSet asks for the current mode, and the flash
  // period needs the new line length and clocks.
  ConfigUpdate(mode);
  // The register list is chosen by the record's settingsIndex, which need not equal the mode
  // number. The resets and lists come before the output size, so the size written next is not
  // overwritten by them.
  InitSettingsSet(record->settingsIndex);
  OutputSizeSet(record->width, record->height);
  sSensorStreamInfo& image = streamInfo[kSensorDataImage];
  image.width = record->width;
  image.height = record->height;
  image.enabled = 1;
  ThumbnailSet(thumbnailDivisorH, thumbnailDivisorV);
  // The two thumbnail enables are merely queued here; the Trigger at the end of
  // MultiDeviceSyncConfig sends them along with the sync registers.
  Queue(imx343::kThumbnailAEnable, 1, 0);
  Queue(imx343::kThumbnailBEnable, 1, 0);
  FlashHiPeriod1Line();
  MultiDeviceSyncConfig();
  return 0;
}

uint32_t CImageSensorIMX343::FlashHiPeriod1Line() {
  // Converts one line into flash clocks, rounded up so that the period covers the whole line: 5000
  // clocks at 700 MHz with a 24 MHz flash clock are 171.4, written as 172. Without a timing clock
  // the value is 0.
  const uint64_t clocks = uint64_t{lineLength} * flashClock;
  const auto value =
      static_cast<uint8_t>(timingClock != 0 ? (clocks + timingClock - 1) / timingClock : 0);
  return RegOneByteUpdate(imx343::kFlashLine, value, kTimeout);
}

uint32_t CImageSensorIMX343::MultiDeviceSyncConfig() {
  const auto mode = static_cast<uint32_t>(syncMode);
  // Modes 2 and 3 are programmed alike and leave kSyncOutputDrive as it was. Mode 1 is the one
  // that sets the slave bit and uses syncDelay, and any other mode turns synchronisation off.
  if (mode == 2 || mode == 3) {
    Queue(imx343::kSyncMode, 1, 3);
    Queue(imx343::kSyncSlave, 1, 0);
    Queue(imx343::kSyncDelay, 3, 0);
    Queue(kSyncOutput, 1, 0);
  } else if (mode == 1) {
    Queue(imx343::kSyncMode, 1, 2);
    Queue(imx343::kSyncSlave, 1, 1);
    Queue(imx343::kSyncDelay, 3, syncDelay & 0xFFFFFF);
    Queue(kSyncOutput, 1, 1);
    Queue(kSyncOutputDrive, 1, 0x0E);
  } else {
    Queue(imx343::kSyncMode, 1, 0);
    Queue(imx343::kSyncSlave, 1, 0);
    Queue(imx343::kSyncDelay, 3, 0);
    Queue(kSyncOutput, 1, 0);
    Queue(kSyncOutputDrive, 1, 0x0F);
  }
  // One trigger sends the whole group, so the sync registers change as a batch.
  return Trigger(false, kI2CUpdateNone);
}

// Streaming.

int CImageSensorIMX343::StreamingStart() {
  // The register that starts streaming depends on the chip revision; both take the value 1.
  if (chipRevision < kSecondRevision) {
    RegOneByteUpdate(imx343::kStreamFirstRev, 1, kTimeout);
  } else {
    RegOneByteUpdate(imx343::kModeSelect, 1, kTimeout);
  }
  streaming = 1;
  if (IsSifrOnGet(CurrentMode()) != 0 && sifrSkipRatio != 0) {
    UpdateSifrQuietTime();
  }
  return 0;
}

// Exposure and gain are written before the stream starts, so they are in place for its first
// frames. With SIFR on, the second exposure is 0; the overload with four arguments lets the caller
// choose it.
int CImageSensorIMX343::StreamingStart(uint32_t frameLines, uint32_t exposure, uint32_t gain) {
  if (IsSifrOnGet(CurrentMode()) != 0) {
    ExposureWithTotalVUpdate(frameLines, sifrReadoutOffset, exposure, 0);
  } else {
    ExposureWithTotalVUpdate(frameLines, exposure);
  }
  uBTColorEntry16 entry{};
  entry.channel.r = static_cast<uint16_t>(gain);
  AnalogGainUpdate(entry);
  return StreamingStart();
}

int CImageSensorIMX343::StreamingStart(uint32_t frameLines, uint32_t exposure, uint32_t gain,
                                       uint32_t secondExposure) {
  vrm::CLogger::Print("IMX343: %s: exp: 0x%x expSifr %x sifrRdOffset %d sifr en %d %d\n",
                      "StreamingStart", exposure, secondExposure,
                      static_cast<int>(sifrReadoutOffset), static_cast<int>(sifrSkipRatio),
                      IsSifrOnGet(CurrentMode()));
  if (IsSifrOnGet(CurrentMode()) != 0) {
    ExposureWithTotalVUpdate(frameLines, sifrReadoutOffset, exposure, secondExposure);
  } else {
    ExposureWithTotalVUpdate(frameLines, exposure);
  }
  uBTColorEntry16 entry{};
  // The gain travels in the red channel alone, cut to 16 bits; the other channels stay zero.
  entry.channel.r = static_cast<uint16_t>(gain);
  AnalogGainUpdate(entry);
  return StreamingStart();
}

int CImageSensorIMX343::StreamingStop() {
  RegOneByteUpdate(imx343::kModeSelect, 0, kTimeout);
  RegOneByteUpdate(imx343::kLinkIdle, 1, kTimeout);
  RegOneByteUpdate(imx343::kLinkEnableB, 0, kTimeout);
  RegOneByteUpdate(imx343::kLinkEnableA, 0, kTimeout);
  streaming = 0;
  // Forgetting the last gain codes keeps a value from the stopped stream from being taken as
  // current when the next one starts.
  lastGainCode = kNoGainCode;
  lastSecondGainCode = kNoSecondGainCode;
  return 0;
}

// Output and readout.

uint32_t CImageSensorIMX343::CurrentMode() const {
  // A negative index falls back to mode 0 here, while CurrentModeGet answers null for it.
  return currentConfig >= 0 ? static_cast<uint32_t>(currentConfig) : 0;
}

int CImageSensorIMX343::OutputSizeSet(uint16_t width, uint16_t height) {
  const int sifr = IsSifrOnGet(CurrentMode()) != 0 ? 1 : 0;
  RegOneWordUpdate(imx343::kOutputWidth, width, kTimeout);
  // SIFR halves the height that is written: 3000 becomes 1500. ConfigSet still stores the full
  // height in the stream information.
  RegOneWordUpdate(imx343::kOutputHeight, static_cast<uint16_t>(height >> sifr), kTimeout);
  return 0;
}

int CImageSensorIMX343::StartPositionSet(uint16_t x, uint16_t y) {
  RegOneWordUpdate(imx343::kXStart, x, kTimeout);
  RegOneWordUpdate(imx343::kYStartCopy, y, kTimeout);
  return 0;
}

void CImageSensorIMX343::FrameSkipIntervalSet(uint32_t interval) {
  Queue(imx343::kFrameSkip, 1, interval & 0xFF);
  Trigger(true, kI2CUpdateNone);
}

void CImageSensorIMX343::ReadOutSizeSet(bool custom, uint16_t, uint16_t, uint16_t firstRow,
                                        uint16_t lastRow, uint16_t outputHeight, bool) {
  const sCImageSensorConfig* record = CurrentModeGet();
  if (record == nullptr) {
    return;
  }
  const bool binned = record->binH != 0 || record->binV != 0;
  // A binned mode keeps its own window, and a custom request returns without queueing anything.
  if (custom && binned) {
    return;
  }
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t height = 0;
  uint16_t burstRegister = 0;
  uint32_t burstLength = 0;
  if (custom) {
    // The window is widened to whole groups of four rows: rows 10 to 21 become 8 to 23, which is
    // 16 rows. The output height is the caller's and is not adjusted to match.
    start = firstRow & ~3u;
    end = (lastRow & ~3u) + 3;
    height = outputHeight;
    burstRegister = imx343::kYStartCopy;
    burstLength = 4;
  } else {
    const int sifr = IsSifrOnGet(CurrentMode()) != 0 ? 1 : 0;
    // Vertical binning reads two rows for each output row. With height 1512 and yOffset 6, rows is
    // 3024, start 4 and end 3031, so readoutHeight is 3028 while the output height stays 1512.
    // SIFR halves the rows only when binV is 0.
    const uint32_t rows =
        record->binV != 0 ? record->height * 2u : uint32_t{record->height} >> sifr;
    start = record->yOffset & ~3u;
    end = ((rows + record->yOffset + 3) & ~3u) - 1;
    height = record->binV != 0 ? record->height : rows;
    readoutHeight = end - start + 1;
    burstRegister = imx343::kYStart;
    burstLength = 8;
  }
  // The same window is not sent twice. The comparison covers the rows alone, so a changed
  // outputHeight with the same start and end is not written either.
  if (start == lastWindowStart && end == lastWindowEnd) {
    return;
  }
  Queue(imx343::kOutputHeight, 2, height & 0xFFFF);
  uint8_t* burst = readoutBurst;
  burst[0] = static_cast<uint8_t>(burstRegister >> 8);
  burst[1] = static_cast<uint8_t>(burstRegister);
  // Each round stores start and end, high byte first. A custom window takes one round of four
  // bytes; the mode's own window takes two, which writes the same pair to two consecutive sets of
  // registers.
  for (uint32_t i = 0; i < burstLength; i += 4) {
    burst[2 + i] = static_cast<uint8_t>(start >> 8);
    burst[3 + i] = static_cast<uint8_t>(start);
    burst[4 + i] = static_cast<uint8_t>(end >> 8);
    burst[5 + i] = static_cast<uint8_t>(end);
  }
  if (CSMBusController* bus = Bus(); bus != nullptr) {
    bus->EnqueueWrite(deviceAddress, burst, 2, burst + 2, burstLength, kTimeout);
  }
  EventLog(kEvtI2CWrite, burstRegister, start << 16 | end);
  queuedReadoutHeight = end - start + 1;
  // A new window height makes the quiet time stale, so the flag asks for it to be worked out
  // again.
  quietTimeRefresh = 1;
  const uint32_t sent = Trigger(true, kI2CUpdateNone);
  uint16_t x = 0;
  uint16_t y = 0;
  SensorDigitalCropGet(&x, &y);
  // A refused batch never reached the sensor: the same window must be written next time.
  if (sent == 0) {
    lastWindowStart = static_cast<uint16_t>(start);
    lastWindowEnd = static_cast<uint16_t>(end);
  }
}

uint32_t CImageSensorIMX343::ComputeQuietTime(uint32_t lines, bool) {
  uint32_t quiet = 0;
  CSMBusController* bus = Bus();
  if (bus != nullptr && !bus->IsDummy()) {
    // A window taller than the measured readout would wrap in unsigned arithmetic.
    const int64_t height = readoutHeight;
    const int64_t value = height - ((height - int64_t{lines}) >> 1) + kQuietTimeLines;
    // The clamp keeps the result inside the three bytes of the register, so a negative value
    // becomes 0 instead of a huge number.
    quiet = static_cast<uint32_t>(std::clamp<int64_t>(value, 0, 0xFFFFFF));
  }
  Queue(imx343::kQuietTime, 3, quiet);
  return quiet;
}

// Only raises the flag; no value is computed or sent at this point.
void CImageSensorIMX343::UpdateSifrQuietTime() { quietTimeRefresh = 1; }

// Readout geometry of the register lists.

void CImageSensorIMX343::ReadoutGeometrySearch(const sCfgRegSetting& initial,
                                               const sCfgRegSetting& mode, uint8_t yEndHigh,
                                               uint16_t* out) {
  // The registers in the order they are searched, with the values that stand without them.
  const sRegSearchEntry search[] = {
      {0x0174, 0, 0x00}, {0x0175, 0, 0x00}, {0x0176, 0, 0x00},     {0x0177, 0, 0x00},
      {0x015C, 0, 0x00}, {0x015D, 0, 0x00}, {0x015E, 0, 0x0F},     {0x015F, 0, 0xFF},
      {0x0160, 0, 0x00}, {0x0161, 0, 0x00}, {0x0162, 0, yEndHigh}, {0x0163, 0, 0xFF},
      {0x0178, 0, 0x10}, {0x0179, 0, 0x00}, {0x017A, 0, 0x0C},     {0x017B, 0, 0x00},
      {0x0164, 0, 0x00}, {0x0165, 0, 0x00}, {0x0166, 0, 0x0B},     {0x0167, 0, 0xFF},
  };
  const auto count = static_cast<uint16_t>(std::size(search));
  uint8_t bytes[std::size(search)] = {};
  if (initial.list != nullptr) {
    // The initial list is searched first, starting from the default values, and the mode list then
    // overrides what it sets itself. The last argument is true just for the first pass that runs,
    // because filling in the defaults again would undo the initial list.
    RegisterListSearch(search, count, &initial.list->address, initial.count & 0xFFFF, bytes, true);
  }
  if (mode.list != nullptr) {
    RegisterListSearch(search, count, &mode.list->address, mode.count & 0xFFFF, bytes,
                       initial.list == nullptr);
  }
  // The mode's ten values are the searched bytes in big-endian pairs, in the search order.
  for (uint32_t k = 0; k < kReadoutValues; ++k) {
    // Twenty searched bytes make ten values: 0x0B and 0xFF become 0x0BFF, which is 3071. The
    // search order therefore fixes the meaning of each output slot and must not be changed on its
    // own.
    out[k] = static_cast<uint16_t>(bytes[2 * k] << 8 | bytes[2 * k + 1]);
  }
}

void CImageSensorIMX343::GetRegisterValues(uint16_t* out) {
  if (out == nullptr) {
    return;
  }
  constexpr uint8_t kYEndHigh = 0x0B;
  const sRegisterTableSet& set = RegisterTableSetGet();
  const sCfgRegSetting& initial = set.lists[sRegisterTableSet::kInitialList];
  for (uint32_t mode = 0; mode < kModes; ++mode) {
    // The values of mode m start at m times kReadoutValues, so out must have room for kModes times
    // that many. The same initial list serves as the base for each mode.
    ReadoutGeometrySearch(initial, set.lists[mode], kYEndHigh, out + mode * kReadoutValues);
  }
}

uint16_t CImageSensorIMX343::GetFrameCntRegAddr() { return imx343::kFrameCounter; }

}  // namespace irisk
