// The IMX353 and IMX353T drivers: probes, construction, the register-set choice by module family,
// revision, fab and pixel frequency, the link-rate and link power-management bytes, the module
// memory, the quiet time, and the few answers that differ from the IMX343's.

#include "irisk/drivers/sensors/CImageSensorIMX353.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/abi/sensor_imx343.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/sensors/CImageSensorIMX353Tables.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"
#include "irisk/drivers/sensors/lpdp_link.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf/sensor_unit.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

namespace tables = imx353_tables;

// Drives a sensor built on the IMX343 driver whose register set, link words and quiet-time values
// are picked at run time from what the chip and its module memory report. A probe checks the
// identity and builds the object; ModuleInfoGet then finds the revision, the fab and the module
// image, which the choice of tables depends on, so it has to run before a mode is set. ConfigSet
// takes the timing from ConfigUpdate, sends the lists through InitSettingsSet and then queues the
// output size and thumbnail writes. The link fields are shared by the rate selection and the
// register set, so a rate chosen while idle goes out with the next mode. The IMX353T keeps this
// flow with a mode table of its own and extra registers for its board.
constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
constexpr uint8_t kModuleZH = 0x1A;
constexpr uint8_t kFabY = 3;
constexpr uint32_t kPsrrBoard = 0xA1;
constexpr uint8_t kPsrrVariant = 0x0F;
constexpr uint8_t kLastUnpatchedBuild = 0x2F;
constexpr uint16_t kTuningFirstZB = 514;
constexpr uint16_t kTuningFirstZH = 528;
// One register word counts this many hertz for the LPDP answers, while the MIPI answers use half
// of it. The word 4097 therefore reads as 819,400,000 Hz through LpdpFreqGet and as 409,700,000 Hz
// through MipiFreqGet.
constexpr uint32_t kLinkRateUnitHz = 200000;
constexpr uint32_t kMipiUnitHz = 100000;
// Selections from here up to RawOverrideLastGet() are taken as the link-rate word itself; small
// selections are indexes into the rate table.
constexpr uint32_t kRawOverrideFirst = 0x1001;
constexpr uint16_t kLinkTuningLow = 0x0551;
constexpr uint16_t kLinkTuningLowSecond = 0x0552;
constexpr uint16_t kAlpm = 0x0550;
constexpr uint16_t kOutputStageSecond = 0x5204;
constexpr uint32_t kQuietTimeMax = 0xFFFFFF;
// In the order of quietTimeValues: UpdateQuietTime pairs the two arrays by index and writes three
// bytes at each register.
constexpr uint16_t kQuietTimeRegisters[] = {0x0369, 0x036D, 0x0371, 0x0375};
constexpr uint32_t kPdafGainMap = 0x7C0;
constexpr uint32_t kPdafCrossTalk = 0x900;

/// The link-training writes as sendInit takes them: {register, value} words.
constexpr uint16_t kLinkTrainingList[] = {
    0x051D, 0x00, 0x052C, 0x01, 0x0524, 0x01, 0x0500, 0x01, 0x0510, 0x01,
};

// Address 0 means that the host gave no module record. The probes then skip the sensor-id test and
// rely on the bus alone.
const sSensorModuleDeviceData* ModuleRecord(uint64_t address) {
  return address != 0 ? base::ToPointer<const sSensorModuleDeviceData>(address) : nullptr;
}

double TimeSeconds() {
  const uint32_t frequency = IspTimestampFrequency();
  return frequency != 0 ? static_cast<double>(IspTimeCodeGet()) / frequency : 0.0;
}

/// `value` with its low `bits` bits cleared, never below 0 nor above the registers' range.
uint32_t Aligned(int64_t value, uint32_t bits) {
  // Two bits give the mask ~3. The clamp comes before the mask, so a negative value ends at 0 and
  // one past the range ends at the largest aligned value: with one bit, 201 becomes 200 and
  // 0x1000000 becomes 0xFFFFFE.
  const int64_t mask = ~((int64_t{1} << bits) - 1);
  return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, kQuietTimeMax) & mask);
}

/// The identity at 0x0000 of the member's address; false after a failed read, which is then
/// not counted as a bus error.
bool IdentityRead(CSMBusController* bus, uint8_t (&id)[2]) {
  const uint8_t reg[2] = {imx343::kChipId >> 8, imx343::kChipId & 0xFF};
  if (bus->Read(CImageSensorIMX353::kBusAddress, reg, sizeof reg, id, sizeof id, kTimeout) != 0) {
    bus->CounterAdd(static_cast<uint32_t>(-1));
    return false;
  }
  return true;
}

bool IsImx353(const uint8_t (&id)[2]) { return id[0] == 0x03 && id[1] == 0x53; }

/// Rows `value` rounded down to a multiple of `alignment` (a power of two).
int32_t AlignDown(int32_t value, int32_t alignment) { return value & -alignment; }

constexpr uint16_t kTemperatureEnable = 0x0128;
constexpr uint16_t kTemperature = 0x0129;
constexpr uint16_t kReadoutOffsetWord = 0x0176;
constexpr int kTemperatureTicks = 2;

}  // namespace

// Probes.

CImageSensor* CImageSensorIMX353::IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* owner, uint64_t moduleRecord, uint8_t,
                                             uint32_t channel) {
  const sSensorModuleDeviceData* module = ModuleRecord(moduleRecord);
  // A record that names another sensor ends the probe before any bus traffic. The id 0 counts as
  // "not stated" and lets the bus decide.
  if (module != nullptr && module->sensorId != kSensorId && module->sensorId != 0) {
    return nullptr;
  }
  uint8_t id[2] = {};
  if (bus == nullptr || !IdentityRead(bus, id)) {
    return nullptr;
  }
  // The identity alone does not tell the two drivers apart, since both probes accept the same
  // bytes. This one also wants module memory that answers; the IMX353T probe asks for its board
  // instead.
  if (!IsImx353(id) || NVMDataAccessible(kBusAddress, bus) == 0) {
    return nullptr;
  }
  auto* sensor = new CImageSensorIMX353(name, owner, bus, module, false);
  sensor->CameraChannelSet(channel);
  return sensor;
}

CImageSensor* CImageSensorIMX353T::IsAttached(CSMBusController* bus, const char* name,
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
  // The board takes the place of the module-memory test of the other probe, so this driver
  // attaches even when that memory does not answer.
  if (!IsImx353(id) || BoardIdentityGet().board != kBoard) {
    return nullptr;
  }
  auto* sensor = new CImageSensorIMX353T(name, owner, bus, module, false);
  sensor->CameraChannelSet(channel);
  return sensor;
}

// Construction.

CImageSensorIMX353::CImageSensorIMX353(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus,
                                       const sSensorModuleDeviceData* moduleData, bool simulate)
    : CImageSensorIMX343(name, parent, bus, moduleData, simulate) {
  // The IMX343 constructor has already run with its own values; what follows replaces those that
  // differ here.
  deviceAddress = kBusAddress;
  configCount = kModes;
  thumbnailDivisorH = 8;
  thumbnailDivisorV = 8;
  // The base class's table is exchanged for one with room for kModes entries of kReadoutValues
  // each. The allocation may fail and leave null, which ModuleInfoGet tests before it fills the
  // table. It must stay an array allocation, because the base destructor releases it.
  delete[] readoutGeometry;
  readoutGeometry = new (std::nothrow) uint16_t[kModes * kReadoutValues]{};
  // The unset marker lets LinkBytesApply tell "nobody chose" from an explicit 0: unset becomes 1,
  // whereas a 0 is sent as it is.
  linkTuning.enableA = kLinkByteUnset;
  linkTuning.enableB = kLinkByteUnset;
  linkTrainingList = kLinkTrainingList;
  // The list holds register and value words in turn, so its ten words count as five writes.
  linkTrainingCount = std::size(kLinkTrainingList) / 2;
  pdafDescriptor = PDAF::SensorDescr::Get(PDAF::kSensorRQ_IMX353_2x1HHC);
  currentConfig = 0;
}

// The IMX343's destructor releases the readout-geometry table and the rest.
CImageSensorIMX353::~CImageSensorIMX353() = default;

CImageSensorIMX353T::CImageSensorIMX353T(const char* name, vrm::CObject* parent,
                                         CSMBusController* bus,
                                         const sSensorModuleDeviceData* moduleData, bool simulate)
    : CImageSensorIMX353(name, parent, bus, moduleData, simulate) {
  // Runs after the IMX353 constructor and so wins over it. The link bytes are set outright here,
  // which leaves LinkBytesApply no default to fill in.
  hdrRatio = 0x800;
  sifrRatio = 0x800;
  thumbnailDivisorH = 16;
  thumbnailDivisorV = 12;
  linkTuning.enableA = 1;
  linkTuning.enableB = 1;
}

// Tables.

const sCImageSensorConfig* CImageSensorIMX353::ModeTableFor(uint8_t revision,
                                                            uint32_t pixFreq) const {
  // First-revision silicon has a single table and ignores the pixel frequency; ModuleInfoGet
  // reports one pixel frequency for it to match.
  if (revision < kSecondRevision) {
    return tables::Revision1Table();
  }
  return pixFreq == 1 ? tables::PixFreq1Table() : tables::PixFreq0Table();
}

const imx343_tables::sReadoutWindow* CImageSensorIMX353::ReadoutWindowFor(uint32_t mode) const {
  return mode < kModes ? &tables::kReadoutWindows[mode] : nullptr;
}

// ConfigSet calls this version by its qualified name, to get the register list and output size of
// this class even when the object is an IMX353T.
const sCImageSensorConfig* CImageSensorIMX353::ConfigGet(uint32_t mode) {
  return CImageSensorIMX343::ConfigGet(mode);
}

// One table serves this variant whatever the revision or pixel frequency. A mode past its end
// answers null, which ConfigUpdate turns into an error.
const sCImageSensorConfig* CImageSensorIMX353T::ConfigGet(uint32_t mode) {
  return mode < kModes ? &tables::SlowTable()[mode] : nullptr;
}

// The family comes from the module image and not from a chip register, so the answer has a meaning
// only once the image has been loaded.
bool CImageSensorIMX353::ModuleIsZH() const { return ImageByte(1, 34) == kModuleZH; }

// First-revision silicon is split by family alone; later silicon by family, fab and pixel
// frequency, which makes eight sets. A ZB module from fab 3 with pixFreqIndex 0 gets
// sSensorRegCfgZBY_198_Ptrs. An index other than 1 counts as the _198 case. The reference is to a
// static set, so callers may compare its address.
const CImageSensorIMX353::sMemberTableSet& CImageSensorIMX353::MemberTableSetGet() const {
  const bool zh = ModuleIsZH();
  if (chipRevision < kSecondRevision) {
    return zh ? tables::sSensorRegCfgZHPtrs : tables::sSensorRegCfgZBPtrs;
  }
  const bool y = sensorFabId == kFabY;
  const bool pixFreq1 = pixFreqIndex == 1;
  if (zh) {
    if (y) {
      return pixFreq1 ? tables::sSensorRegCfgZHY_Ptrs : tables::sSensorRegCfgZHY_198_Ptrs;
    }
    return pixFreq1 ? tables::sSensorRegCfgZHN_Ptrs : tables::sSensorRegCfgZHN_198_Ptrs;
  }
  if (y) {
    return pixFreq1 ? tables::sSensorRegCfgZBY_Ptrs : tables::sSensorRegCfgZBY_198_Ptrs;
  }
  return pixFreq1 ? tables::sSensorRegCfgZBN_Ptrs : tables::sSensorRegCfgZBN_198_Ptrs;
}

// The last descriptor of a set is the initial list and not a mode, hence the +1. With ten
// descriptors, index 8 is the last mode list and index 9 is refused, with nothing sent.
bool CImageSensorIMX353::MemberListSend(const sMemberTableSet& set, uint32_t index) {
  // The sets of the ZH modules and of the first ZB silicon have no list for the tenth mode.
  if (index + 1 >= set.descriptors) {
    return false;
  }
  const sCfgRegSetting& list = set.lists[index];
  RegisterListSend(list.list, list.count & 0xFFFF);
  return true;
}

// Register set.

int CImageSensorIMX353::InitSettingsSet(uint32_t registerListIndex) {
  using namespace tables;
  // The order of the steps matters: reset, initial list, mode list, tuning bytes, patch, link
  // bytes. Each later write to a register replaces an earlier one, so moving a step can bring back
  // a value that was meant to be overridden.
  Reset();
  const sMemberTableSet& set = MemberTableSetGet();
  pCfgRegSettings = set.lists;
  const sCfgRegSetting& initial = set.lists[set.descriptors - 1];
  RegisterListSend(initial.list, initial.count & 0xFFFF);

  const bool zh = ModuleIsZH();
  const bool y = sensorFabId == kFabY;
  const bool pixFreq1 = pixFreqIndex == 1;
  const uint16_t configuration = ConfigurationNumber();
  const char* banner = nullptr;
  const sRegisterList* patch = nullptr;
  if (chipRevision < kSecondRevision) {
    banner = zh ? "ZH ES1 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n"
                : "ZB ES1 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n";
    configVersion = zh ? ZH_VERSION : ZB_VERSION;
  } else if (!zh) {
    configVersion = pixFreq1 ? ZB_ES2_VERSION_P3 : ZB_ES2_198_VERSION_P3;
    // The patch depends on the fab only; the pixel frequency changes just the version and the
    // banner.
    patch = y ? &kPatchZBY : &kPatchZBN;
    if (pixFreq1) {
      banner = y ? "ZBY ES2 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n"
                 : "ZBN ES2 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n";
    } else {
      banner = y ? "ZBY 198 ES2 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n"
                 : "ZBN 198 ES2 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n";
    }
  } else if (y && BoardIdentityGet().board == kPsrrBoard && ImageByte(2, 35) == kPsrrVariant &&
             ImageByte(61) == 1 && ImageByte(32) >= 3) {
    // This narrow case has to be tested before the general ZH branch, which would match the same
    // modules. It takes the version without the 198 suffix at either pixel frequency and has a
    // patch of its own.
    banner = "ZHY ES2 Sensor PSRR PRQ C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n";
    configVersion = ZH_ES2_VERSION_P3;
    patch = &kPatchZHYPsrr;
  } else {
    banner = y ? "ZHY ES2 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n"
               : "ZHN ES2 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n";
    // The high byte of the configuration number decides. 0x2F10 gives 0x2F and still gets a patch;
    // 0x3000 gives 0x30, so patch stays null and no patch list is sent.
    if ((configuration >> 8) <= kLastUnpatchedBuild) {
      configVersion = pixFreq1 ? ZH_ES2_VERSION_P3 : ZH_ES2_198_VERSION_P3;
      patch = y ? &kPatchZHY : &kPatchZHN;
    } else {
      configVersion = pixFreq1 ? ZH_ES2_VERSION : ZH_ES2_198_VERSION;
    }
  }
  // The version is packed one byte per part: 0x010203 prints as 1.2.3.
  vrm::CLogger::Print(banner, unsigned{configuration}, (configVersion >> 16) & 0xFF,
                      (configVersion >> 8) & 0xFF, configVersion & 0xFF,
                      static_cast<int>(registerListIndex));

  linkTuning.level = zh ? kTuningFirstZH : kTuningFirstZB;
  linkTuning.swing = 62;
  linkTuning.first = 1000;
  linkTuning.second = 1000;
  linkTuning.emphasis = 24;
  MemberListSend(set, registerListIndex);
  // Only the low byte of the level is sent, to both registers: 528 (0x210) gives 0x10 and 514
  // (0x202) gives 0x02. The writes follow the mode list so that they stand over whatever it put
  // there.
  const auto tuningLow = static_cast<uint8_t>(linkTuning.level & 0xFF);
  RegOneByteUpdate(kLinkTuningLow, tuningLow, kTimeout);
  RegOneByteUpdate(kLinkTuningLowSecond, tuningLow, kTimeout);
  // The board may have no power supply object, in which case the output is left alone. Register
  // lists 3 and 8 ask for 1, the others for 0, so leaving those modes also takes the request back.
  if (CPowerSupply* supply = CPowerSupply::instance; supply != nullptr) {
    supply->MiscOutputSet(kOutputSecondAnalog, 0.0f,
                          registerListIndex == 3 || registerListIndex == 8 ? 1 : 0, 1);
  }
  // Sent after the mode list, so that a patched register keeps the patch's value.
  if (patch != nullptr) {
    RegisterListSend(patch->pairs, patch->count);
  }
  LinkBytesApply(true, IMX353_Narvo_Freq);
  // The rows are read back from the sensor only now, when the lists and the patch have been
  // written. The quiet-time arithmetic uses these values, and an earlier read would describe the
  // previous mode.
  ReadoutRowsRead();
  SetHSOutputReg(outputLevel);
  RegOneByteUpdate(kOutputStageSecond, 0, kTimeout);
  vrm::CLogger::Print("%s:%s DONE: TS: %f\n", Name(), "InitSettingsSet", TimeSeconds());
  return 0;
}

// Resolves unset link bytes to 1 and, with `store`, keeps the result, so that later readers of
// linkTuning see what was sent. When the ALPM byte is 0 no rate word is written and the register
// keeps what the lists left.
void CImageSensorIMX353::LinkBytesApply(bool store, const uint16_t* rates) {
  uint8_t update = linkTuning.enableA;
  uint8_t alpm = linkTuning.enableB;
  update = update == kLinkByteUnset ? 1 : update;
  alpm = alpm == kLinkByteUnset ? 1 : alpm;
  if (store) {
    linkTuning.enableA = update;
    linkTuning.enableB = alpm;
  }
  RegOneByteUpdate(imx343::kLinkRateApply, update, kTimeout);
  RegOneByteUpdate(kAlpm, alpm, kTimeout);
  if (alpm != 0) {
    // An override from MipiFreqConfigSet wins over the table. Without one the index is held to the
    // last entry, because mipiFreqIndex can also carry selections that are not table positions.
    const uint16_t rate = linkRateOverride != 0 ? static_cast<uint16_t>(linkRateOverride)
                                                : rates[std::min(mipiFreqIndex, kLinkRates - 1)];
    RegOneWordUpdate(imx343::kLinkRate, rate, kTimeout);
  }
}

void CImageSensorIMX353::ReadoutRowsRead() {
  uint8_t offset[3] = {};
  if (ReadBytes(imx343::kSifrReadoutOffset, offset, sizeof offset) == 0) {
    // Three bytes, highest first: 00 0B D0 gives 0x0BD0, which is 3024. After a failed read the
    // earlier offset stays.
    sifrReadoutOffset = uint32_t{offset[0]} << 16 | uint32_t{offset[1]} << 8 | offset[2];
  }
  uint8_t end[2] = {};
  uint8_t start[2] = {};
  if (ReadBytes(imx343::kYEnd, end, sizeof end) == 0 &&
      ReadBytes(imx343::kYStart, start, sizeof start) == 0) {
    readoutStartRow = static_cast<uint16_t>(start[0] << 8 | start[1]);
    // Both rows are inclusive, hence the +1: start 8 and end 3031 make 3024 rows. The two fields
    // change together only when both reads succeed, so the height always belongs to the start row.
    readoutHeight = static_cast<uint32_t>((end[0] << 8 | end[1]) - readoutStartRow + 1);
  }
}

// The board's extra list goes out after the whole common sequence, patch and link bytes included,
// and so has the last word on any register it names. A mode without such a list gets the common
// set alone.
int CImageSensorIMX353T::InitSettingsSet(uint32_t registerListIndex) {
  CImageSensorIMX353::InitSettingsSet(registerListIndex);
  const sRegisterList* list = tables::SlowBoardList(registerListIndex);
  if (list != nullptr && BoardIdentityGet().board == kBoard) {
    RegisterListSend(list->pairs, list->count);
  }
  return 0;
}

// Works out the readout geometry of each mode from the register lists, without changing the mode.
// The caller's buffer must hold kModes * kReadoutValues values; mode n starts at n *
// kReadoutValues.
void CImageSensorIMX353::GetRegisterValues(uint16_t* out) {
  if (out == nullptr) {
    return;
  }
  constexpr uint8_t kYEndHigh = 0x08;
  const sMemberTableSet& set = MemberTableSetGet();
  const sCfgRegSetting& initial = set.lists[set.descriptors - 1];
  const sCfgRegSetting none = {.list = nullptr, .count = 0, .reserved = 0, .name = "null"};
  const bool announce = chipRevision >= kSecondRevision && !ModuleIsZH();
  for (uint32_t mode = 0; mode < kModes; ++mode) {
    if (announce) {
      vrm::CLogger::Print("SENSOR_REV: sensorFabID: 0x%x, num: 0x%x\n", unsigned{sensorFabId},
                          mode);
      // Compares addresses, not contents: MemberTableSetGet returns a reference to the static set
      // itself.
      if (&set == &tables::sSensorRegCfgZBN_198_Ptrs) {
        vrm::CLogger::Print("%s: ZBN_198: num: %x\n", "GetRegisterValues", mode);
      }
    }
    // A mode without a list of its own reads what the initial list leaves.
    const sCfgRegSetting& list = mode + 1 < set.descriptors ? set.lists[mode] : none;
    ReadoutGeometrySearch(initial, list, kYEndHigh, out + mode * kReadoutValues);
  }
}

// Modes.

int CImageSensorIMX353::ConfigUpdate(uint32_t mode) {
  return CImageSensorIMX343::ConfigUpdate(mode);
}

int CImageSensorIMX353T::ConfigUpdate(uint32_t mode) {
  const sCImageSensorConfig* record = ConfigGet(mode);
  if (record == nullptr) {
    return 1;
  }
  // The current mode, the SIFR state and the last window stay as they are.
  lineLength = record->lineLength;
  timingClock = record->pixelRate;
  pixelRate = record->pixelRate;
  frameLength = record->frameLength;
  // The codes remembered from the previous mode are replaced by the "none" markers, so a later
  // comparison cannot mistake them for codes of this one.
  lastGainCode = kNoGainCode;
  lastSecondGainCode = kNoSecondGainCode;
  // One word carries two dividers and a source: 0x01000402 gives divider 2, second divider 4 and
  // source 1, so the flash clock is kFlashBaseLow / 4 / 2. A zero divider gives a clock of 0 and
  // not a division fault.
  const uint32_t dividerA = record->clockConfig & 0xFF;
  const uint32_t dividerB = record->clockConfig >> 8 & 0xFF;
  const uint32_t source = record->clockConfig >> 24 & 0xFF;
  const uint32_t flashBase = source == 1 || source == 2 ? kFlashBaseLow : kFlashBaseHigh;
  flashClock = base::DivideOrZero(base::DivideOrZero(flashBase, dividerB), dividerA);
  // Line time in microseconds: 6000 clocks at 600 MHz take 10. The product is formed in 64 bits,
  // since a line of 4295 clocks times a million already exceeds 32 bits. A zero clock gives 0.
  lineTime =
      timingClock != 0
          ? static_cast<float>(uint64_t{lineLength} * 1000000 / static_cast<double>(timingClock))
          : 0.0f;
  return 0;
}

int CImageSensorIMX353::ConfigSet(uint32_t mode) {
  // The register list and the output size come from this class's tables; the binning test from
  // the record that the object answers for the mode.
  const sCImageSensorConfig* own = CImageSensorIMX353::ConfigGet(mode);
  const sCImageSensorConfig* record = ConfigGet(mode);
  // These tests come before the first change, so a refused mode leaves both the fields and the
  // sensor as they were. The index test matches MemberListSend: a set without a list for the mode
  // is turned down here and not half applied.
  if (own == nullptr || record == nullptr ||
      own->settingsIndex + 1 >= MemberTableSetGet().descriptors) {
    return 1;
  }
  // Both directions have to be set for the binned exposure margin and mask; binning in one
  // direction only counts as full readout here.
  const bool binned = record->binH != 0 && record->binV != 0;
  exposureMarginLines = binned ? kMarginBinned : kMarginFull;
  exposureMask = binned ? kExposureMaskBinned : kIntegrationLinesMax;
  ConfigUpdate(mode);
  InitSettingsSet(own->settingsIndex);
  OutputSizeSet(own->width, own->height);
  sSensorStreamInfo& image = streamInfo[kSensorDataImage];
  image.width = own->width;
  image.height = own->height;
  image.enabled = 1;
  ThumbnailSet(thumbnailDivisorH, thumbnailDivisorV);
  Queue(imx343::kThumbnailAEnable, 1, 0);
  Queue(imx343::kThumbnailBEnable, 1, 0);
  FlashHiPeriod1Line();
  MultiDeviceSyncConfig();
  return 0;
}

// Loads the timing first, so a mode outside this variant's table ends here. If the common part
// then refuses the mode, the timing fields already hold the new record's values.
int CImageSensorIMX353T::ConfigSet(uint32_t mode) {
  if (ConfigUpdate(mode) != 0) {
    return 1;
  }
  return CImageSensorIMX353::ConfigSet(mode);
}

// Link rate.

int CImageSensorIMX353::MipiFreqConfigSet(uint32_t selection) {
  // Only the low 16 bits select. The current selection again returns at once, without a write.
  // Other values fall into three kinds: ALPM off, a table index, or a raw rate word; anything else
  // returns 1 before a field has changed.
  const uint32_t n = selection & 0xFFFF;
  if (n == mipiFreqIndex) {
    return 0;
  }
  if (n == kAlpmDisable) {
    linkTuning.enableB = 0;
    linkRateOverride = 0;
    linkTuning.enableA = 1;
    mipiFreqIndex = kAlpmDisable;
    vrm::CLogger::Print("%s: DEBUG Override: ALPM disable\n", "MipiFreqConfigSet");
  } else {
    uint16_t word = 0;
    if (n < kLinkRates) {
      // The word from the table is kept as the override, so LinkBytesApply sends this very word
      // whichever rate table it is given.
      word = LinkRatesGet()[n];
    } else if (n >= kRawOverrideFirst && n <= RawOverrideLastGet()) {
      word = static_cast<uint16_t>(n);
    } else {
      return 1;
    }
    linkTuning.enableB = 1;
    linkRateOverride = word;
    mipiFreqIndex = n;
    linkTuning.enableA = 1;
    vrm::CLogger::Print("%s: DEBUG Override: frequency (Hz): %llu\n", "MipiFreqConfigSet",
                        static_cast<unsigned long long>(uint64_t{word} * kLinkRateUnitHz));
  }
  if (streaming == 0) {
    return 0;  // the next register set applies them
  }
  // With ALPM disabled there is no override, so no rate is queued and only the two bytes go out.
  // Otherwise the rate is queued ahead of the byte that applies it, and the single trigger sends
  // the batch.
  if (linkRateOverride != 0) {
    Queue(imx343::kLinkRate, 2, linkRateOverride & 0xFFFF);
  }
  Queue(imx343::kLinkRateApply, 1, linkTuning.enableA);
  Queue(kAlpm, 1, linkTuning.enableB);
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

uint64_t CImageSensorIMX353::LpdpFreqGet(uint32_t entry) {
  // The index is read as a signed 16-bit value. A raw selection such as 0x1001 is above 3 and
  // answers the override for any entry, while 0xFFFF becomes -1 and takes the table branch.
  const auto index = static_cast<int16_t>(mipiFreqIndex);
  uint32_t word = linkRateOverride;
  if (index <= 3) {
    // Any entry past the table, however the host gives it, answers the stored override.
    if (entry < kLinkRates) {
      word = IMX353_Narvo_Freq[entry];
    } else {
      vrm::CLogger::Print("%s: Invalid out of bound index %zi\n", "LpdpFreqGet",
                          static_cast<std::make_signed_t<size_t>>(static_cast<int16_t>(entry)));
    }
  }
  return uint64_t{word} * kLinkRateUnitHz;
}

uint32_t CImageSensorIMX353::MipiFreqGet(uint32_t entry) {
  const auto index = static_cast<int16_t>(mipiFreqIndex);
  uint32_t word = linkRateOverride;
  if (index <= 3) {
    if (entry < kLinkRates) {
      word = LinkRatesGet()[entry];
    } else {
      vrm::CLogger::Print("%s: Invalid out of bound index %zi\n", "MipiFreqGet",
                          static_cast<std::make_signed_t<size_t>>(static_cast<int16_t>(entry)));
    }
  }
  return word * kMipiUnitHz;
}

// Module memory.

int CImageSensorIMX353::ModuleInfoGet() {
  uint8_t revision = 0;
  uint8_t second = 0;
  ReadBytes(imx343::kRevision, &revision, 1);
  ReadBytes(imx343::kRevisionSecond, &second, 1);
  // Only the low four bits are the revision: 0x21 gives 1. The record in moduleInfo keeps the
  // second byte above it.
  chipRevision = revision & 0x0F;
  chipRevisionSecond = second;
  moduleInfo->chipRevision = static_cast<uint16_t>(chipRevisionSecond << 8 | chipRevision);
  uint8_t fab = 0;
  ReadBytes(imx343::kRevisionSecond, &fab, 1);
  // The fab is the top two bits: 0xC5 gives 3, which is kFabY.
  sensorFabId = static_cast<uint8_t>(fab >> 6);
  // The image has to be in memory before the steps below: the parsers work on it, and the choice
  // between ZH and ZB tables reads it.
  NVMDataLoadFromSensor(0, nvmSize);
  // The older module family's images have a parser of their own; every other image may also be a
  // sectioned one, and has the sixth layout's whole-image parser.
  if (OlderFamilyImage()) {
    OlderFamilyParserCreate();
  } else {
    DualCameraParserTry();
    WholeImageParserCreate(false);
  }
  mipiFreqCount = kLinkRates;
  pixFreqCount = chipRevision < kSecondRevision ? 1 : 2;
  configCount = kModes;
  // Comes after revision, fab and image are known, because those choose the lists that are
  // searched. The table is null if its allocation failed in the constructor.
  if (readoutGeometry != nullptr) {
    GetRegisterValues(readoutGeometry);
  }
  if (NewLayoutImage()) {
    newLayout = 1;
    ModuleInfoGet_New();
  } else {
    newLayout = 0;
    ModuleInfoGet_Old();
  }
  switch (GetProjectID()) {
    case 0x18:
    case 0x1A:
      LoadDefectTable(0, 0, 8, 12);
      break;
    case 0x24:
      LoadDefectTable(0, 0x24, 8, 12);
      break;
    default:
      break;
  }
  const connectivity* board =
      CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(CameraChannelGet()));
  if (board != nullptr) {
    outputLevel = static_cast<uint16_t>(board->hsOutputLevel);
  }
  // The focus-pixel maps come from the dual-camera parser, else they are the image's own; each
  // runs at most to the end of the image.
  if (pdafUnit == nullptr) {
    // Allocated once and reused by later calls. A failed allocation leaves null, and the decoding
    // below is then skipped.
    pdafUnit = new (std::nothrow) PDAF::SensorUnit{};
  }
  const auto* image = static_cast<const uint8_t*>(nvmData);
  const uint8_t* gainMap = nullptr;
  const uint8_t* crossTalk = nullptr;
  if (dualCameraParser != nullptr) {
    gainMap = dualCameraParser->GetFocusPixelGainMap();
    crossTalk = dualCameraParser->GetFocusPixelXtalk();
  } else if (image != nullptr && nvmSize > kPdafCrossTalk) {
    gainMap = image + kPdafGainMap;
    crossTalk = image + kPdafCrossTalk;
  }
  // Bytes from a table to the end of the image: with an image of 0x1000 bytes, the map at 0x7C0
  // has 0x840 left. The pointer has to lie inside the image, also when the parser supplied it; a
  // null table has length 0.
  const auto rest = [image, this](const uint8_t* table) {
    return table != nullptr ? static_cast<uint32_t>(image + nvmSize - table) : 0u;
  };
  if (pdafUnit != nullptr && pdafDescriptor != nullptr && gainMap != nullptr) {
    PDAF::SensorUnit::Decode(*pdafDescriptor, gainMap, rest(gainMap), crossTalk, rest(crossTalk),
                             *pdafUnit);
  }
  if (dualCameraParser != nullptr) {
    constexpr uint32_t kSectionedProcess = 3;
    moduleInfo->colourFilterProcess = kSectionedProcess;
    vrm::CLogger::Print("IMX353:colorFilterType = %d process = %d\n", 0,
                        static_cast<int>(kSectionedProcess));
  }
  return 0;
}

int CImageSensorIMX353::ModuleInfoGet_Old() { return OldLayoutModuleRead(true); }

// The data is copied into the object's own record when both exist. DacFromPFL runs in either case,
// so a null argument recomputes from the calibration already held.
int CImageSensorIMX353::ExtBaseCalDataSet(sExtBaseCalData* data) {
  if (data != nullptr && extBaseCal != nullptr) {
    std::memcpy(extBaseCal, data, sizeof *extBaseCal);
  }
  return DacFromPFL();
}

// Answers.

int CImageSensorIMX353::InfoGet(sCImageSensorInfo* info) {
  const int result = CImageSensorIMX343::InfoGet(info);
  if (result == 0) {
    info->deviceAddress = deviceAddress;
    info->driverWords[1] = 0x0100;
  }
  return result;
}

uint64_t CImageSensorIMX353::NonImageDataMaxSizeGet(uint32_t mode) {
  const sCImageSensorConfig* record = ConfigGet(mode);
  if (IsSifrOnGet(mode) == 0 || record == nullptr) {
    return 0;
  }
  // Each side is divided and then rounded down to an even number. With divisors of 8, a 2024 x
  // 1512 mode gives 253 x 189, cut to 252 x 188, and at two bytes per pixel 94,752 bytes.
  const uint32_t w = base::DivideOrZero(uint32_t{record->width}, uint32_t{thumbnailDivisorH});
  const uint32_t t = base::DivideOrZero(uint32_t{record->height}, uint32_t{thumbnailDivisorV});
  return uint64_t{w & ~1u} * (t & ~1u) * 2;
}

void CImageSensorIMX353::ThumbnailGet(uint32_t mode, uint32_t* hDivisor, uint32_t* vDivisor,
                                      uint64_t* width, uint64_t* height) {
  // The base call comes first, because the sizes it writes are replaced below. If either size
  // pointer is null, neither is replaced.
  CImageSensorIMX343::ThumbnailGet(mode, hDivisor, vDivisor, width, height);
  if (width == nullptr || height == nullptr) {
    return;
  }
  // The mode asked for, not the current one, and not halved.
  const sCImageSensorConfig* record = ConfigGet(mode);
  *width = record != nullptr
               ? base::DivideOrZero(uint32_t{record->width}, uint32_t{thumbnailDivisorH})
               : 0;
  *height = record != nullptr
                ? base::DivideOrZero(uint32_t{record->height}, uint32_t{thumbnailDivisorV})
                : 0;
}

void CImageSensorIMX353::PDAFInfoGet(uint32_t mode, PDAF::Sensor* out) {
  CImageSensorIMX343::PDAFInfoGet(mode, out);
  // A window taller than the descriptor's pixel area is halved; one that fits is passed on as the
  // base class gave it.
  if (out != nullptr && pdafDescriptor != nullptr && out->window.height > pdafDescriptor->sizeY) {
    out->window.height /= 2;
  }
}

int CImageSensorIMX353::SensorHsOutputLevelSet(uint16_t millivolts) {
  // The default level is let through without the step test. A refused level returns before the
  // base class is called, so the level in use stays.
  if (millivolts != kHsOutputDefault && !HsOutputLevelOnStep(millivolts)) {
    vrm::CLogger::Print("%s ERROR: LPDP Illegal Set Output Level: %d mV\n", Name(),
                        int{millivolts});
    return 1;
  }
  return CImageSensorIMX343::SensorHsOutputLevelSet(millivolts);
}

void CImageSensorIMX353::SensorDigitalCropGet(uint16_t* x, uint16_t* y) {
  uint16_t cropX = 0;
  uint16_t cropY = 0;
  // The sign test comes first, so no crop is looked up while no mode is set. On failure the
  // outputs are still written, as 0.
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

// Quiet time.

void CImageSensorIMX353::SifrQuietTimeCompute(int64_t rows) {
  // 4 stands for both values while SIFR is off. With it on, 3000 rows and an offset of 400 give
  // 3521, cut to 3520, and 272.
  uint32_t third = 4;
  uint32_t fourth = 4;
  if (IsSifrOnGet(CurrentMode()) != 0 && sifrSkipRatio != 0) {
    // An offset below 128 lines would wrap in unsigned arithmetic: the value stops at 0.
    const int64_t t = sifrReadoutOffset;
    third = Aligned(rows + t + 121, 1);
    fourth = Aligned(t - 128, 1);
  }
  quietTimeValues[2] = third;
  quietTimeValues[3] = fourth;
}

uint32_t CImageSensorIMX353::ComputeQuietTime(uint32_t, bool) {
  // Both arguments are unnamed and have no effect; the result comes from the window in force.
  // Without a real bus the old values and the refresh flag stay untouched.
  CSMBusController* bus = Bus();
  if (bus == nullptr || bus->IsDummy()) {
    return 0;
  }
  // Last row minus first, in signed 64 bits so that an end before the start goes negative and is
  // clamped, not wrapped. A window of rows 0 to 3023 gives 3023: mode 1 then yields 3096, mode 3
  // yields 1511 + 132 = 1643 cut to 1640, and mode 5 yields 3163 cut to 3160.
  const int64_t r = int64_t{lastWindowEnd} - readoutStartRow;
  const uint32_t mode = CurrentMode();
  quietTimeValues[2] = 4;
  quietTimeValues[3] = 4;
  if (mode <= 2) {
    quietTimeValues[0] = Aligned(r + 73, 1);
  } else if (mode == 3 || mode == 4) {
    quietTimeValues[0] = Aligned(r / 2 + 132, 2);
  } else if (mode == 5) {
    quietTimeValues[0] = Aligned(r + 140, 2);
  } else {
    quietTimeValues[0] = Aligned(r + 89, 1);
    SifrQuietTimeCompute(r);
  }
  quietTimeValues[1] = 4;
  quietTimeRefresh = 1;
  return 0;
}

// Recomputes only the SIFR pair, for a change of SIFR state within the same window. The values
// reach the sensor with the next UpdateQuietTime.
void CImageSensorIMX353::UpdateSifrQuietTime() {
  SifrQuietTimeCompute(int64_t{lastWindowEnd} - readoutStartRow);
  quietTimeRefresh = 1;
}

void CImageSensorIMX353::UpdateQuietTime() {
  if (quietTimeRefresh == 0) {
    return;
  }
  // All four go into one batch, so the sensor gets them together. The flag is cleared afterwards,
  // and further calls write nothing until a value is computed again.
  for (uint32_t i = 0; i < std::size(kQuietTimeRegisters); ++i) {
    TripleBytesUpdateQueue(kQuietTimeRegisters[i], quietTimeValues[i], kTimeout);
  }
  Trigger(true, kI2CUpdateNone);
  quietTimeRefresh = 0;
}

// The family's later members: their configuration, aligned windows, link rates and temperature.

int CImageSensorIMX353::MemberConfigSet(uint32_t mode, uint16_t binnedMargin, bool thumbnailsOff) {
  const sCImageSensorConfig* record = ConfigGet(mode);
  if (record == nullptr) {
    return 1;
  }
  // Three cases: binned modes use the caller's margin, mode 7 combines a margin of 32 with the
  // binned mask, and the rest use the full-readout pair. Binning is tested first, so a binned mode
  // 7 takes the caller's margin.
  if (record->binH != 0 && record->binV != 0) {
    exposureMarginLines = binnedMargin;
    exposureMask = kExposureMaskBinned;
  } else if (mode == 7) {
    exposureMarginLines = 32;
    exposureMask = kExposureMaskBinned;
  } else {
    exposureMarginLines = kMarginFull;
    exposureMask = kIntegrationLinesMax;
  }
  ConfigUpdate(mode);
  InitSettingsSet(record->settingsIndex);
  OutputSizeSet(record->width, record->height);
  sSensorStreamInfo& image = streamInfo[kSensorDataImage];
  image.width = record->width;
  image.height = record->height;
  image.enabled = 1;
  ReadOutSizeSet(false, 0, 0, 0, 0, 0, false);
  ThumbnailSet(thumbnailDivisorH, thumbnailDivisorV);
  if (thumbnailsOff) {
    Queue(imx343::kThumbnailAEnable, 1, 0);
    Queue(imx343::kThumbnailBEnable, 1, 0);
  }
  FlashHiPeriod1Line();
  MultiDeviceSyncConfig();
  return 0;
}

void CImageSensorIMX353::AlignedReadOutSizeSet(bool custom, uint16_t firstRow, uint16_t lastRow,
                                               uint16_t outputHeight, bool flag) {
  const sCImageSensorConfig* record = CurrentModeGet();
  const sAlignedReadoutWindow* window = AlignedWindowFor(CurrentMode());
  if (record == nullptr || window == nullptr || window->rowAlignment <= 0) {
    return;
  }
  const bool binned = record->binH != 0 || record->binV != 0;
  if (custom && binned) {
    return;
  }
  // Positive by the test above. AlignDown also needs a power of two, since it masks with the
  // negated value.
  const int32_t a = window->rowAlignment;
  int32_t start = 0;
  int32_t end = 0;
  uint32_t height = 0;
  uint16_t burstRegister = 0;
  uint32_t burstLength = 0;
  if (custom) {
    // The window is widened to whole alignment steps around the rows asked for. With a step of 8,
    // rows 101 to 2900 become 96 to 2903.
    start = AlignDown(firstRow, a);
    end = AlignDown(lastRow + a, a) - 1;
    height = outputHeight;
    burstRegister = imx343::kYStartCopy;
    burstLength = 4;
  } else {
    // Rows on the sensor, not in the output: vertical binning reads two per output line, while
    // SIFR without binning reads half the height.
    const int sifr = IsSifrOnGet(CurrentMode()) != 0 ? 1 : 0;
    const int32_t rows =
        record->binV != 0 ? int32_t{record->height} * 2 : int32_t{record->height} >> sifr;
    const int32_t off = record->yOffset;
    start = AlignDown(off, a);
    end = AlignDown(a + rows + off - 1, a) - 1;
    // Distance from the aligned start to the first row wanted. An offset of 4 with a step of 8
    // starts at 0 and leaves 4, or 2 with vertical binning, where it counts output lines.
    int32_t d = off - start;
    if (record->binV != 0) {
      d /= 2;
    }
    Queue(kReadoutOffsetWord, 2, static_cast<uint32_t>(d) & 0xFFFF);
    height = record->binV != 0 ? record->height : static_cast<uint32_t>(rows);
    readoutHeight = static_cast<uint32_t>(end - start + 1);
    burstRegister = imx343::kYStart;
    burstLength = 8;
    EventLog(kEvtI2CWrite, burstRegister, static_cast<uint32_t>(start) << 16 | (end & 0xFFFF));
  }
  if (start == lastWindowStart && end == lastWindowEnd) {
    return;
  }
  Queue(imx343::kOutputHeight, 2, height & 0xFFFF);
  uint8_t* burst = readoutBurst;
  burst[0] = static_cast<uint8_t>(burstRegister >> 8);
  burst[1] = static_cast<uint8_t>(burstRegister);
  // The same start and end pair fills each group of four bytes, high byte first: 96 and 2903 give
  // 00 60 0B 57. A custom window sends one group, a mode's own window sends it twice in a row.
  for (uint32_t i = 0; i < burstLength; i += 4) {
    burst[2 + i] = static_cast<uint8_t>(start >> 8);
    burst[3 + i] = static_cast<uint8_t>(start);
    burst[4 + i] = static_cast<uint8_t>(end >> 8);
    burst[5 + i] = static_cast<uint8_t>(end);
  }
  if (CSMBusController* bus = Bus(); bus != nullptr) {
    bus->EnqueueWrite(deviceAddress, burst, 2, burst + 2, burstLength, kTimeout);
  }
  const uint32_t sent = Trigger(true, kI2CUpdateNone);
  queuedReadoutHeight = static_cast<uint32_t>(end - start + 1);
  // A refused batch never reached the sensor: the window is not taken for the one in force.
  if (sent == 0) {
    lastWindowStart = static_cast<uint16_t>(start);
    lastWindowEnd = static_cast<uint16_t>(end);
  }
  // Has to follow the update of the last window, from which the quiet time is computed, not from
  // the height passed here.
  ComputeQuietTime(queuedReadoutHeight, flag);
  Trigger(true, kI2CUpdateNone);
  EventLog(kEvtI2CWrite, burstRegister, static_cast<uint32_t>(start) << 16 | (end & 0xFFFF));
}

uint64_t CImageSensorIMX353::LpdpFreqUnsignedGet(uint32_t entry) {
  uint32_t word = linkRateOverride;
  // Unlike LpdpFreqGet, the index is compared unsigned and the table comes from LinkRatesGet:
  // 0xFFFF counts as above 3 here and answers the override.
  if ((mipiFreqIndex & 0xFFFF) <= 3) {
    if (entry < kLinkRates) {
      word = LinkRatesGet()[entry];
    } else {
      vrm::CLogger::Print("%s: Invalid out of bound index %zi\n", "LpdpFreqGet",
                          static_cast<std::make_signed_t<size_t>>(static_cast<int16_t>(entry)));
    }
  }
  return uint64_t{word} * 200000;
}

float CImageSensorIMX353::TemperatureRead() {
  uint8_t code = 0;
  uint32_t failed = 0;
  // An idle sensor has to be woken for the reading: link byte and temperature enable on, a short
  // wait, then the read. The link byte is put back to 0 even when the read fails. While streaming,
  // the code is read directly.
  if (streaming == 0 || temperatureForceRead != 0) {
    RegOneByteUpdate(imx343::kLinkEnableB, 1, kTimeout);
    RegOneByteUpdate(kTemperatureEnable, 1, kTimeout);
    vrm::os::TaskDelay(kTemperatureTicks);
    failed = ReadBytes(kTemperature, &code, 1);
    RegOneByteUpdate(imx343::kLinkEnableB, 0, kTimeout);
  } else {
    failed = ReadBytes(kTemperature, &code, 1);
  }
  RegOneByteUpdate(kTemperatureEnable, 1, kTimeout);
  // A failed read has no temperature: the previous one stands.
  if (failed == 0) {
    // Linear scale from code to degrees: 0 gives -10, 127 gives 42.5 and 254 gives 95.
    lastTemperature = static_cast<float>(code * 105.0 / 254.0 - 10.0);
  }
  return lastTemperature;
}

}  // namespace irisk
