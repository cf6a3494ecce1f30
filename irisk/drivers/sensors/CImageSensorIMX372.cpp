// The IMX372 driver and the IMX372X probe: probes with the module-record look, rails, the
// register sets by build, fab and pixel frequency with the 24 MHz clock, the link rate, the
// module record of the newer layout, modes, and the lens-shading grids.

#include "irisk/drivers/sensors/CImageSensorIMX372.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "base/address.h"
#include "irisk/abi/sensor_imx343.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/sensors/CImageSensorIMX356.h"
#include "irisk/drivers/sensors/CImageSensorIMX372Tables.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"
#include "irisk/drivers/sensors/sensor_power.h"
#include "irisk/records/dual_colour_recal.h"
#include "irisk/records/lens_calibration.h"
#include "irisk/records/pdaf_geometry.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

namespace tables = imx372_tables;

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
// The fab number is the top two bits of its register, so 3 stands for register values from 0xC0 to
// 0xFF.
constexpr uint8_t kFabY = 3;
constexpr uint16_t kPolaritySwap = 0x05D4;
constexpr uint16_t kAlpm = 0x0550;
constexpr uint32_t kLinkRateUnitHz = 200000;
constexpr uint32_t kMipiUnitHz = 100000;
// Raw link-rate words must lie above this value: 0x1000 itself is refused and 0x1001 is the first
// one taken.
constexpr uint32_t kRawOverrideFloor = 0x1000;
constexpr uint32_t kModuleBytes = 4096;
// Together with 0, the project code with which the probe accepts a chip that identifies itself as
// 0x353.
constexpr uint8_t kProjectTaken = 0x28;

// Rail positions in switching order. The off list drops the clock first and then takes the
// numbered rails in the reverse of the on order.
constexpr int kRailsOn[] = {3, 2, 1, 0};
constexpr int kRailsOff[] = {kRailEntryClock, 0, 1, 2, 3};

// The lens-shading grids: 15 x 11 below revision 2, 19 x 15 from it on.
constexpr float kGridSmallX[] = {0.01f, 0.04f, 0.12f, 0.20f, 0.28f, 0.36f, 0.43f, 0.50f,
                                 0.57f, 0.64f, 0.72f, 0.80f, 0.88f, 0.96f, 0.99f};
// Grid positions are fractions of the image size. The number of entries in each array must match
// the width and height that PerModuleLSCInfoGet reports, since PerModuleLSCGet copies whole
// arrays.
constexpr float kGridSmallY[] = {0.01f, 0.05f, 0.17f, 0.28f, 0.40f, 0.50f,
                                 0.60f, 0.72f, 0.83f, 0.95f, 0.99f};
constexpr float kGridLargeX[] = {0.01f, 0.03f, 0.05f, 0.08f, 0.12f, 0.18f, 0.26f,
                                 0.34f, 0.42f, 0.50f, 0.58f, 0.66f, 0.74f, 0.82f,
                                 0.88f, 0.92f, 0.95f, 0.97f, 0.99f};
constexpr float kGridLargeY[] = {0.01f, 0.03f, 0.06f, 0.10f, 0.14f, 0.26f, 0.38f, 0.50f,
                                 0.62f, 0.74f, 0.86f, 0.90f, 0.94f, 0.97f, 0.99f};

// Turns the integer address handed to the probes into a pointer. Zero means that there is no
// record, and the callers go on without one.
const sSensorModuleDeviceData* ModuleRecord(uint64_t address) {
  return address != 0 ? base::ToPointer<const sSensorModuleDeviceData>(address) : nullptr;
}

// Only a record that positively names another sensor stops a probe. A null record or a sensor ID
// of 0 leaves the decision to the chip's own identity.
bool ModuleNamesOther(const sSensorModuleDeviceData* module) {
  return module != nullptr && module->sensorId != CImageSensorIMX372::kSensorId &&
         module->sensorId != 0;
}

// Fills `id` high byte first, so 0x372 arrives as 0x03, 0x72. The bytes mean something only when
// the result is true. The -1 wraps in 32 bits and takes the failed read back out of the bus's
// counter.
bool IdentityRead(CSMBusController* bus, uint8_t (&id)[2]) {
  const uint8_t reg[2] = {imx343::kChipId >> 8, imx343::kChipId & 0xFF};
  if (bus->Read(CImageSensorIMX353::kBusAddress, reg, sizeof reg, id, sizeof id, kTimeout) != 0) {
    // A missing chip is what a probe expects: it is not a bus error.
    bus->CounterAdd(static_cast<uint32_t>(-1));
    return false;
  }
  return true;
}

// Gives 0 when the timestamp frequency is unknown, which avoids a division by zero. The conversion
// to double before dividing keeps the fraction.
double TimeSeconds() {
  const uint32_t frequency = IspTimestampFrequency();
  return frequency != 0 ? static_cast<double>(IspTimeCodeGet()) / frequency : 0.0;
}

// Shared by both IMX372X probes. It takes a chip with identity 0x356 but builds a
// CImageSensorIMX372 for it. Unlike the IMX372's probe it switches no rails, so the chip must
// already have power.
CImageSensor* Imx372XAttach(CSMBusController* bus, const char* name, vrm::CObject* owner,
                            uint64_t moduleRecord, const uint32_t* channel) {
  vrm::CLogger::Print("IMX372X: %s:  LINE: %d\n", "IsAttached", 79);
  const sSensorModuleDeviceData* module = ModuleRecord(moduleRecord);
  // A record that names 0x356 fails here, because the comparison is with the IMX372's sensor ID
  // and not with the identity expected from the chip below.
  if (ModuleNamesOther(module) || bus == nullptr) {
    return nullptr;
  }
  uint8_t id[2] = {};
  if (!IdentityRead(bus, id) || id[0] != 0x03 || id[1] != 0x56) {
    return nullptr;
  }
  auto* sensor = new CImageSensorIMX372(name, owner, bus, module, false);
  // The channel comes by pointer because one of the callers has none. In that case the sensor
  // keeps the channel it was constructed with.
  if (channel != nullptr) {
    sensor->CameraChannelSet(*channel);
  }
  // The revision is read for the log line only and does not affect acceptance. Starting from 0
  // keeps the print defined if the read stores nothing.
  uint8_t revision = 0;
  sensor->NVMReadByteFromSensor(2, &revision);
  vrm::CLogger::Print("IMX372X: %s: nvmRev:%02X %d\n", "IsAttached", unsigned{revision}, 109);
  return sensor;
}

}  // namespace

// Probes.

CImageSensor* CImageSensorIMX372::IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* owner, uint64_t moduleRecord, uint8_t,
                                             uint32_t channel) {
  // The rails come up before anything else, since the chip has to be powered to answer the
  // identity read.
  sPowerRailInfo rails;
  if (SensorRailsGet(channel, &rails)) {
    PowerOnSequence(&rails);
  }
  const sSensorModuleDeviceData* module = ModuleRecord(moduleRecord);
  if (ModuleNamesOther(module) || bus == nullptr) {
    return nullptr;
  }
  uint8_t id[2] = {};
  // No answer at all means that no module is fitted, so the rails go down again.
  if (!IdentityRead(bus, id)) {
    PowerOffSequence(&rails);
    return nullptr;
  }
  // An IMX353 identity is accepted provisionally and needs a matching project code further down.
  // The calibration memory is tried only once the identity fits, since the left side of the test
  // decides first.
  const bool imx372 = id[0] == 0x03 && id[1] == 0x72;
  const bool imx353 = id[0] == 0x03 && id[1] == 0x53;
  if ((!imx372 && !imx353) || NVMDataAccessible(kBusAddress, bus) == 0) {
    return nullptr;
  }
  // The object is created before the final decision because the memory is read through its own
  // methods. Its channel and rails are set before the first of those reads.
  auto* sensor = new CImageSensorIMX372(name, owner, bus, module, false);
  sensor->CameraChannelSet(channel);
  sensor->PowerRailUpdate(&rails);
  uint8_t revision = 0;
  sensor->NVMReadByteFromSensor(2, &revision);
  vrm::CLogger::Print("IMX372: %s: nvmRev:%02X %d\n", "IsAttached", unsigned{revision}, 825);
  // Read one byte at a time. Bytes 6 and 7 hold the module record's offset, low byte first: 0x40
  // and 0x01 give 0x0140.
  uint8_t header[kProbeHeaderBytes] = {};
  for (uint32_t i = 0; i < kProbeHeaderBytes; ++i) {
    sensor->NVMReadByteFromSensor(i, &header[i]);
  }
  // The module record's place comes from the memory: one that would reach past it has no
  // project code.
  const uint32_t at = uint32_t{header[7]} << 8 | header[6];
  uint8_t record[kProbeRecordBytes] = {};
  // The sum cannot wrap, since the offset is at most 0xFFFF and the arithmetic is 32-bit. A record
  // that ends exactly at byte 4096 is still read.
  if (at + kProbeRecordBytes <= kModuleBytes) {
    for (uint32_t i = 0; i < kProbeRecordBytes; ++i) {
      sensor->NVMReadByteFromSensor(at + i, &record[i]);
    }
  }
  // When the record was out of range the array is still zero, so the project code is 0, a value
  // that the test for IMX353 chips accepts.
  const uint8_t project = record[2];
  vrm::CLogger::Print("IMX372 Probably new V2 NVM format: CAMPROJ : 0x%x\n", unsigned{project});
  // For a chip that identifies itself as 0x372 the project code is only logged.
  if (imx372) {
    return sensor;
  }
  if (project == kProjectTaken || project == 0) {
    vrm::CLogger::Print("IMX372 Sensor Found!: CAMPROJ : 0x%x\n", unsigned{project});
    return sensor;
  }
  // The caller gets null and never sees the object, so it has to be released here.
  delete sensor;
  return nullptr;
}

CImageSensor* CImageSensorIMX372X::IsAttached(CSMBusController* bus, const char* name,
                                              vrm::CObject* owner, uint64_t moduleRecord, uint8_t,
                                              uint32_t channel) {
  // The address of the parameter is valid only during this call, which is enough because the
  // helper reads it at once and does not keep it.
  return Imx372XAttach(bus, name, owner, moduleRecord, &channel);
}

CImageSensor* CImageSensorIMX372X::IsAttached(CSMBusController* bus, const char* name,
                                              vrm::CObject* owner, uint64_t moduleRecord, uint8_t) {
  // This overload has no channel to pass on, so the sensor's channel is left unset by the probe.
  return Imx372XAttach(bus, name, owner, moduleRecord, nullptr);
}

// Raises rails 3, 2, 1, 0, waits, and only then starts the clock and releases shutdown, so the
// chip leaves shutdown with stable supplies and a clock. The final wait gives it time before the
// first bus access. Does nothing for null.
void CImageSensorIMX372::PowerOnSequence(const sPowerRailInfo* rails) {
  if (rails == nullptr) {
    return;
  }
  for (int position : kRailsOn) {
    SensorRailSet(*rails, position, true);
  }
  ISP_delay(0, 2);
  SensorRailSet(*rails, kRailEntryClock, true);
  SensorRailSet(*rails, kRailEntryShutdown, true);
  ISP_delay(0, 3);
}

// Mirrors the power-on order: shutdown goes first, while clock and supplies are still there, then
// the clock, then rails 0 to 3. The first wait is skipped on boards without a shutdown entry, as
// there is nothing to settle.
void CImageSensorIMX372::PowerOffSequence(const sPowerRailInfo* rails) {
  if (rails == nullptr) {
    return;
  }
  if (SensorRailExists(*rails, kRailEntryShutdown)) {
    SensorRailSet(*rails, kRailEntryShutdown, false);
    ISP_delay(0, 1);
  }
  for (int position : kRailsOff) {
    SensorRailSet(*rails, position, false);
  }
  ISP_delay(0, 1);
}

// Construction and tables.

CImageSensorIMX372::CImageSensorIMX372(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus,
                                       const sSensorModuleDeviceData* moduleData, bool simulate)
    : CImageSensorIMX353(name, parent, bus, moduleData, simulate) {
  // Runs after the IMX353 constructor and replaces its mode count, which suits another table.
  configCount = kModes;
  vrm::CLogger::Print("IMX372: %s: %04X\n", "CImageSensorIMX372", 0x372u);
  // Its readout-geometry table is never filled; it is sized for the eleven modes that read it.
  delete[] readoutGeometry;
  // The base's array is released just before, so it does not leak. A failed allocation leaves null
  // instead of throwing, and the braces zero the values.
  readoutGeometry = new (std::nothrow) uint16_t[kModes * kReadoutValues]{};
  hdrRatio = 0x400;
  sifrRatio = 0x400;
  // 512 is 0x0200. InitSettingsSet keeps the high byte and replaces the low one with 0x02, which
  // makes 0x0202.
  linkTuning.level = 512;
  linkTuning.swing = 62;
  linkTuning.first = 1000;
  linkTuning.second = 1000;
  linkTuning.enableA = 1;
  linkTuning.enableB = 1;
  // Zero means no override, so rates come from IMX372_Narvo_Freq.
  linkRateOverride = 0;
  pdafDescriptor = nullptr;
  currentConfig = 0;
}

// The revision plays no part here. Index 1 selects its own table and every other index falls to
// the table of pixel frequency 0.
const sCImageSensorConfig* CImageSensorIMX372::ModeTableFor(uint8_t, uint32_t pixFreq) const {
  return pixFreq == 1 ? tables::PixFreq1Table() : tables::PixFreq0Table();
}

// Null for a mode past the table. The same holds for AlignedWindowFor and ConfigGet, so callers
// test the pointer before use.
const imx343_tables::sReadoutWindow* CImageSensorIMX372::ReadoutWindowFor(uint32_t mode) const {
  return mode < kModes ? &tables::kPlainWindows[mode] : nullptr;
}

const sAlignedReadoutWindow* CImageSensorIMX372::AlignedWindowFor(uint32_t mode) const {
  return mode < kModes ? &tables::kReadoutWindows[mode] : nullptr;
}

const sCImageSensorConfig* CImageSensorIMX372::ConfigGet(uint32_t mode) {
  return mode < kModes ? &ModeTableFor(chipRevision, pixFreqIndex)[mode] : nullptr;
}

uint32_t CImageSensorIMX372::FineIntegrationGet(uint32_t mode) const {
  return mode < kModes ? tables::kFineIntegration[mode] : 0;
}

// Three independent choices, build, fab and pixel frequency, give eight sets. The fab and the
// parser are filled in by ModuleInfoGet, so the choice is final only after it has run. Without a
// parser the L build is taken.
const CImageSensorIMX353::sMemberTableSet& CImageSensorIMX372::MemberTableSetGet() const {
  using namespace tables;
  // The G build is the module whose dual-camera parser reads project version 0x10.
  const bool g = GBuild();
  const bool y = sensorFabId == kFabY;
  const bool pixFreq1 = pixFreqIndex == 1;
  if (g) {
    if (y) {
      return pixFreq1 ? sSensorRegCfgIMX372ZXGY_Ptrs : sSensorRegCfgIMX372ZXGY_198_Ptrs;
    }
    return pixFreq1 ? sSensorRegCfgIMX372ZXGN_Ptrs : sSensorRegCfgIMX372ZXGN_198_Ptrs;
  }
  if (y) {
    return pixFreq1 ? sSensorRegCfgIMX372ZXLY_Ptrs : sSensorRegCfgIMX372ZXLY_198_Ptrs;
  }
  return pixFreq1 ? sSensorRegCfgIMX372ZXLN_Ptrs : sSensorRegCfgIMX372ZXLN_198_Ptrs;
}

// A module without a dual-camera parser counts as the L build.
bool CImageSensorIMX372::GBuild() const {
  constexpr uint8_t kVersionG = 0x10;
  return dualCameraParser != nullptr && dualCameraParser->GetBuildInfoProjectVersion() == kVersionG;
}

// Register set.

void CImageSensorIMX372::PolaritySwapWrite(const char* operation, int line) {
  // Used by both InitSettingsSet and FullLinkTraining. Without a board record, or with a zero
  // mask, the register is left alone. Only the low byte of the mask is written, while the log
  // shows all of it.
  const connectivity* board =
      CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(CameraChannelGet()));
  const uint32_t mask = board != nullptr ? board->polaritySwapMask : 0;
  if (mask != 0) {
    vrm::CLogger::Print("%s: Swap Pol: 0x%x,  Line: %d\n", operation, mask, line);
    RegOneByteUpdate(kPolaritySwap, static_cast<uint8_t>(mask & 0xFF), kTimeout);
  }
}

int CImageSensorIMX372::InitSettingsSet(uint32_t registerListIndex) {
  using namespace tables;
  // These two fields are put back on every call, so values tuned in between do not survive. The
  // low byte of the level becomes 0x02 while the high byte stays: 0x0200 turns into 0x0202.
  linkTuning.enableA = 1;
  linkTuning.level = static_cast<uint16_t>((linkTuning.level & 0xFF00) | 0x02);
  // The reset precedes the register writes of this method, so the lists below start from a known
  // state. Moving it down would put them at risk.
  Reset();
  const sMemberTableSet& set = MemberTableSetGet();
  pCfgRegSettings = set.lists;
  // The last descriptor of a set is its initial list and those before it are the mode lists. The
  // mask keeps the low 16 bits of the count.
  const sCfgRegSetting& initial = set.lists[set.descriptors - 1];
  RegisterListSend(initial.list, initial.count & 0xFFFF);
  const bool y = sensorFabId == kFabY;
  const bool pixFreq1 = pixFreqIndex == 1;
  // Only the pixel frequency selects the version. The G and L builds and both fabs share it.
  configVersion = pixFreq1 ? ZXGY_VERSION : ZX_198_VERSION;
  const char* banner = nullptr;
  // These branches repeat the choice made by MemberTableSetGet and must change together with it,
  // or the log would name another set than the one sent. Every text takes the same five values in
  // the same order, because a single print serves them all.
  if (GBuild() && y) {
    banner = pixFreq1 ? "IMX372 ZXGY Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n"
                      : "IMX372 ZXGY_198 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n";
  } else if (GBuild()) {
    banner = pixFreq1 ? "IMX372 ZXGN Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n"
                      : "IMX372 ZXGN_198 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n";
  } else if (y) {
    banner = pixFreq1 ? "IMX372 ZXLY Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n"
                      : "IMX372 ZXLY_198 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n";
  } else {
    banner = pixFreq1 ? "IMX372 ZXLN Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n"
                      : "IMX372 ZXLN_198 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n";
  }
  vrm::CLogger::Print(banner, unsigned{moduleInfo->buildConfig}, (configVersion >> 16) & 0xFF,
                      (configVersion >> 8) & 0xFF, configVersion & 0xFF,
                      static_cast<int>(registerListIndex));
  // The mode's own list goes after the initial list, so where both set a register the mode's value
  // stands.
  MemberListSend(set, registerListIndex);
  PolaritySwapWrite("InitSettingsSet", 181);
  if (CPowerSupply* supply = CPowerSupply::instance; supply != nullptr) {
    // The second analog output is on for modes 3 and 8 and is switched off explicitly for the
    // others, so nothing carries over from an earlier mode.
    supply->MiscOutputSet(kOutputSecondAnalog, 0.0f,
                          registerListIndex == 3 || registerListIndex == 8 ? 1 : 0,
                          static_cast<uint32_t>(CameraChannelGet()));
  }
  // The index passed is the current one, so no new rate is chosen or queued. On a streaming sensor
  // the call still ends in Trigger. The rate register itself is written further down.
  MipiFreqConfigSet(mipiFreqIndex);
  const uint8_t update = linkTuning.enableA;
  // The same byte goes into both halves of the word. With enableA at 1, as set above, this is
  // 0x0101.
  RegOneWordUpdate(imx343::kLinkRateApply, static_cast<uint16_t>(update << 8 | update), kTimeout);
  // An unset byte counts as 1, so this mode is on unless it was switched off explicitly with 0.
  const uint8_t alpm = linkTuning.enableB == kLinkByteUnset ? 1 : linkTuning.enableB;
  RegOneByteUpdate(kAlpm, alpm, kTimeout);
  // Both registers get the low byte of the level, 0x02 after the assignment at the top.
  const auto tuningLow = static_cast<uint8_t>(linkTuning.level & 0xFF);
  RegOneByteUpdate(0x0551, tuningLow, kTimeout);
  RegOneByteUpdate(0x0552, tuningLow, kTimeout);
  // The rate is written only when the byte above is not 0. An override wins over the table, and
  // the index is limited to the last entry so that a stray value cannot read past the array.
  if (alpm != 0) {
    const uint16_t rate = linkRateOverride != 0
                              ? static_cast<uint16_t>(linkRateOverride)
                              : IMX372_Narvo_Freq[std::min(mipiFreqIndex, kLinkRates - 1)];
    RegOneWordUpdate(imx343::kLinkRate, rate, kTimeout);
  }
  ReadoutRowsRead();
  // The level comes from the board's connectivity record and is stored by ModuleInfoGet, which
  // therefore has to run first.
  SetHSOutputReg(outputLevel);
  vrm::CLogger::Print("%s:%s DONE: TS: %f\n", Name(), "InitSettingsSet", TimeSeconds());
  // The 24 MHz input clock.
  RegOneByteUpdate(0x0124, 0x18, kTimeout);
  // 0x0124 and 0x0125 together hold 0x1800, which is 24.0 in 8.8 fixed point.
  RegOneByteUpdate(0x0125, 0x00, kTimeout);
  RegOneByteUpdate(0x0304, 0x02, kTimeout);
  return 0;
}

int CImageSensorIMX372::FullLinkTraining() {
  // The swap has to be in the register before the IMX343's training starts, since training runs
  // over the lanes with their final polarity.
  PolaritySwapWrite("FullLinkTraining", 2461);
  return CImageSensorIMX343::FullLinkTraining();
}

// Link rate.

int CImageSensorIMX372::MipiFreqConfigSet(uint32_t selection) {
  // A stopped sensor only has the new index stored, and InitSettingsSet writes the rate later. A
  // streaming one gets the rate and then the apply register queued, in that order, and Trigger at
  // the end sends them.
  if (selection < kLinkRates) {
    if (selection != mipiFreqIndex) {
      if (streaming != 0) {
        Queue(imx343::kLinkRate, 2, IMX372_Narvo_Freq[selection]);
        Queue(imx343::kLinkRateApply, 1, 1);
      }
      mipiFreqIndex = selection;
      linkRateOverride = 0;
    }
  } else {
    // Only the low 16 bits are judged. 0x1000 returns 1, and so does 0x10002, whose low half is 2.
    // 0x1001 is accepted.
    const uint32_t word = selection & 0xFFFF;
    if (word <= kRawOverrideFloor) {
      return 1;
    }
    vrm::CLogger::Print("%s: DEBUG Override: frequency (Hz): %lld\n", "MipiFreqConfigSet",
                        static_cast<long long>(uint64_t{selection} * kLinkRateUnitHz));
    // Applied to the running sensor only: neither the override nor the index is kept.
    if (streaming != 0) {
      Queue(imx343::kLinkRate, 2, word);
      Queue(imx343::kLinkRateApply, 1, 1);
    }
  }
  // The return value is Trigger's result while streaming. For a stopped sensor it is 0, even
  // though nothing was sent.
  return streaming != 0 ? static_cast<int>(Trigger(false, kI2CUpdateNone)) : 0;
}

uint32_t CImageSensorIMX372::MipiFreqGet(uint32_t entry) {
  // While an override is set it answers for every entry, including those past the table. The
  // product needs the full unsigned range: a word of 30000 gives 3,000,000,000 Hz, too large for a
  // signed 32-bit value.
  if (linkRateOverride != 0) {
    return linkRateOverride * kMipiUnitHz;
  }
  // The host asks by index: one past the table has no rate.
  return entry < kLinkRates ? IMX372_Narvo_Freq[entry] * kMipiUnitHz : 0;
}

// Modes.

int CImageSensorIMX372::ConfigUpdate(uint32_t mode) {
  // An unknown mode returns 1 before any field is touched, so the previous mode stays fully in
  // force.
  const sCImageSensorConfig* record = ConfigGet(mode);
  if (record == nullptr) {
    return 1;
  }
  // The last second-exposure gain code and the last readout window stay as they are.
  currentConfig = static_cast<int16_t>(mode);
  lineLength = record->lineLength;
  timingClock = record->pixelRate;
  pixelRate = record->pixelRate;
  frameLength = record->frameLength;
  // No gain code counts as sent for the new mode.
  lastGainCode = kNoGainCode;
  // The clock word packs divider A in bits 0-7, divider B in bits 8-15 and the source in bits
  // 24-31. 0x01000204 means source 1 with B = 2 and A = 4, so the flash clock is kFlashBaseLow / 2
  // / 4.
  const uint32_t dividerA = record->clockConfig & 0xFF;
  const uint32_t dividerB = record->clockConfig >> 8 & 0xFF;
  const uint32_t source = record->clockConfig >> 24 & 0xFF;
  const uint32_t flashBase = source == 1 || source == 2 ? kFlashBaseLow : kFlashBaseHigh;
  // A zero divider gives a flash clock of 0 instead of a division by zero.
  flashClock = dividerA != 0 && dividerB != 0 ? flashBase / dividerB / dividerA : 0;
  // Line time in microseconds: 4128 clocks at 801.6 MHz take about 5.15. The product is 64-bit
  // because a line length above 4294 would overflow 32 bits.
  lineTime =
      timingClock != 0
          ? static_cast<float>(uint64_t{lineLength} * 1000000 / static_cast<double>(timingClock))
          : 0.0f;
  // Both fields follow the mode alone, so leaving a SIFR mode clears them without a separate step.
  sifrSkipRatio = static_cast<uint32_t>(IsSifrOnGet(mode));
  sifrEnabled = static_cast<uint8_t>(sifrSkipRatio != 0);
  return 0;
}

void CImageSensorIMX372::BinningModeSupportGet(uint32_t mode, uint32_t* out) {
  // The raw revision is compared because ModuleInfoGet raises chipRevision to at least
  // kSecondRevision, which hides the first silicon. The result is 3 for a mode binned in either
  // direction and 0 otherwise, also for an unknown mode.
  if (out == nullptr) {
    return;
  }
  // The first silicon reads the 801.6 MHz table whatever the selection.
  const uint32_t pixFreq = pixFreqIndex == 1 || rawChipRevision < kSecondRevision ? 1 : 0;
  const sCImageSensorConfig* record =
      mode < kModes ? &ModeTableFor(chipRevision, pixFreq)[mode] : nullptr;
  *out = record != nullptr && (record->binH != 0 || record->binV != 0) ? 3 : 0;
}

uint32_t CImageSensorIMX372::FrameSizeQuery(uint32_t lines, bool roundUp) {
  // Mode 7 needs frame lengths in multiples of 4: 5353 becomes 5356 rounded up and 5352 rounded
  // down. Rounding down also keeps only the low 19 bits. The other modes use the IMX343's rule.
  if (CurrentMode() == 7) {
    return roundUp ? (lines + 3) & ~3u : lines & 0x7FFFC;
  }
  return CImageSensorIMX343::FrameSizeQuery(lines, roundUp);
}

void CImageSensorIMX372::PDAFInfoGet(uint32_t, PDAF::Sensor* out) {
  // The answer is an empty record for every mode, so no phase-detection geometry is offered.
  if (out != nullptr) {
    *out = {};
  }
}

void CImageSensorIMX372::GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* c) {
  // Each output is optional, and the answers are constants that do not depend on the module.
  if (a != nullptr) {
    *a = false;
  }
  if (b != nullptr) {
    *b = true;
  }
  if (type != nullptr) {
    *type = {};
  }
  if (c != nullptr) {
    *c = false;
  }
}

void CImageSensorIMX372::SensorDigitalCropGet(uint16_t* x, uint16_t* y) {
  uint16_t cropX = 0;
  uint16_t cropY = 0;
  // A negative currentConfig means that no mode is set, and testing it first keeps it from being
  // used as a mode number. After the error the outputs are still written, as 0, 0.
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

float CImageSensorIMX372::GetFixedPinHoleFocalLength(bool& valid) {
  // `valid` is written only on success. Without calibration it keeps the caller's value, so the
  // caller sets it to false beforehand.
  if (apsCal == nullptr) {
    return 0.0f;
  }
  valid = true;
  return apsCal->dynamicDistortionFactor_b;
}

// Module memory.

int CImageSensorIMX372::ModuleInfoGet() {
  vrm::CLogger::Print("IMX372: %s: \n", "ModuleInfoGet");
  uint8_t revision = 0;
  uint8_t second = 0;
  // Only the low four bits are the silicon revision. The second register fills the high byte of
  // the combined number: 0xC1 with revision 2 gives 0xC102.
  ReadBytes(imx343::kRevision, &revision, 1);
  ReadBytes(imx343::kRevisionSecond, &second, 1);
  rawChipRevision = revision & 0x0F;
  chipRevisionSecond = second;
  moduleInfo->chipRevision = static_cast<uint16_t>(chipRevisionSecond << 8 | rawChipRevision);
  // Code that picks by chipRevision treats the first silicon as the second. The real value stays
  // in rawChipRevision for the places that must tell them apart, such as BinningModeSupportGet.
  chipRevision = std::max<uint8_t>(rawChipRevision, kSecondRevision);
  uint8_t fab = 0;
  ReadBytes(imx343::kRevisionSecond, &fab, 1);
  vrm::CLogger::Print("IMX372: %s: reg:0002 sensorFabID:0x%x,  %d\n", "ModuleInfoGet",
                      unsigned{fab}, 1068);
  // The fab is in the top two bits: 0xC1 >> 6 is 3, which equals kFabY, while 0x41 gives 1.
  sensorFabId = static_cast<uint8_t>(fab >> 6);
  vrm::CLogger::Print("IMX372: %s: FABID: 0x%x, ver: 0x%x\n", "ModuleInfoGet",
                      unsigned{sensorFabId}, unsigned{moduleInfo->chipRevision});
  // The memory image has to be loaded before the steps below, since LoadDefectTable decodes from
  // nvmData.
  NVMDataLoadFromSensor(0, nvmSize);
  mipiFreqCount = kLinkRates;
  pixFreqCount = 2;
  // The module's calibration is read through the dual-camera parser alone, completed by the
  // host's system configuration of boot argument 18.
  constexpr uint32_t kBootArgSysCfg = 18;
  if (NewLayoutImage()) {
    // A parser or a system configuration block from an earlier call is kept, so calling this again
    // does not build them twice. A failed configuration parse is logged and the read goes on.
    if (dualCameraParser == nullptr) {
      DualCameraParserTry();
      if (dualCameraParser != nullptr && sysCfgBlock == nullptr &&
          ParserSysCfgFromBootArg(kBootArgSysCfg) != 0) {
        VRM_ERROR("%s: %s: SysCfg parse from bootArg failed", Name(), "ModuleInfoGet");
      }
    }
    // PerModuleLSCGet looks at this flag and gives no shading data when it is 0.
    newLayout = 1;
    ModuleInfoGet_New();
  } else {
    newLayout = 0;
  }
  const connectivity* board =
      CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(CameraChannelGet()));
  // Without a board record the previous output level stays, and InitSettingsSet later programs
  // that one.
  if (board != nullptr) {
    outputLevel = static_cast<uint16_t>(board->hsOutputLevel);
  }
  if (dualCameraParser != nullptr) {
    // Starts from the stored revision, so a parser that reports nothing leaves it in place. The
    // low five bits are kept: 0x22 becomes 2, which selects the large grid.
    uint8_t revision = lensShadingRevision;
    dualCameraParser->GetLSCRevision(&revision);
    lensShadingRevision = revision & 0x1F;
    // The defects are loaded only with a parser present. 8 and 12 are the column and row offsets
    // handed to the decoding.
    LoadDefectTable(0, 0, 8, 12);
  }
  moduleInfo->lscVersion = lensShadingRevision;
  return 0;
}

int CImageSensorIMX372::ModuleInfoGet_New() {
  sCImageSensorModuleInfo& info = *moduleInfo;
  if (dualCameraParser != nullptr) {
    dualCameraParser->UpdateModuleBuildInfo(&info);
  }
  // Fixed properties of this module type, not read from its memory. They are set after the
  // parser's update, so they win over whatever it stored in the same fields.
  info.ledPresent = 1;
  info.ledId = 1;
  info.actuatorPresent = 0;
  info.lensPresent = 1;
  info.irFilterPresent = 1;
  info.focusPresent = 0;
  info.moduleRevision = 0;
  // The calibration is fetched only when there is a record to hold it. GetFixedPinHoleFocalLength
  // later reads from that record.
  if (dualCameraParser != nullptr && apsCal != nullptr) {
    dualCameraParser->GetAPSCalData(apsCal, eLensApsCalibrationSource{0});
  }
  // Image offsets of the eight raw serial bytes. 4046 is not among them, so this cannot be turned
  // into a plain range.
  static constexpr uint32_t kRawSerial[] = {4044, 4045, 4047, 4048, 4049, 4050, 4051, 4052};
  for (uint32_t i = 0; i < std::size(kRawSerial); ++i) {
    info.rawSerial[i] = ImageByte(kRawSerial[i]);
  }
  info.absColourValid = 1;
  // The colour calibration comes from the parser: without it, none.
  std::fill(std::begin(info.absColour), std::end(info.absColour), uint16_t{0});
  if (dualCameraParser != nullptr) {
    uint16_t a = 0, b = 0, c = 0, d = 0;
    dualCameraParser->GetABSColorCal(&a, &b, &c, &d);
    // The parser's order is not the record's: its four values go to places 1, 3, 0 and 2. Users of
    // absColour depend on this arrangement.
    info.absColour[1] = a;
    info.absColour[3] = b;
    info.absColour[0] = c;
    info.absColour[2] = d;
    if (dualColourCal != nullptr) {
      // Collected in a local record first and then copied as raw bytes. The assertion ties its
      // size to the field in the module info, which is filled from the same buffer below.
      sDualColorReCalData recal = {};
      dualCameraParser->GetDualColorReCalData(&recal);
      static_assert(sizeof(recal) == sizeof(info.dualColourRecal));
      std::memcpy(dualColourCal, &recal, sizeof(recal));
    }
  }
  // Runs without a parser as well, so recalibration data already in the buffer still reaches the
  // module info.
  if (dualColourCal != nullptr) {
    std::memcpy(info.dualColourRecal, dualColourCal, sizeof info.dualColourRecal);
  }
  // Has to come before the date fields below, which are taken from the serial text.
  getSensorSerialNumString();
  if (dualCameraParser != nullptr) {
    // Camera build in the high byte, configuration number in the low one: 0x12 and 0x34 give
    // 0x1234, which InitSettingsSet prints as C1234.
    info.buildConfig =
        static_cast<uint16_t>((dualCameraParser->GetBuildInfoCameraBuild() & 0xFF) << 8 |
                              (dualCameraParser->GetBuildInfoConfigNumber() & 0xFF));
  }
  // The low four bits of an ASCII digit are its value, so '7' (0x37) gives 7. The month uses two
  // characters, '1' and '2' giving 12, while year and day use one each.
  info.year = static_cast<uint16_t>(serialText[3] & 0x0F);
  info.month = static_cast<uint16_t>((serialText[4] & 0x0F) * 10 + (serialText[5] & 0x0F));
  info.day = static_cast<uint16_t>(serialText[6] & 0x0F);
  return 0;
}

void CImageSensorIMX372::LoadDefectTable(uint16_t base1, uint16_t, uint16_t xOffset,
                                         uint16_t yOffset) {
  // The old list is released first, so the method can run again for the same sensor. The new one
  // belongs to the object.
  delete defectList;
  defectList = new CDefectPixelList(kDefectsMax);
  // Needed only during this call, unlike hermitList, which is a member and keeps its bytes. The
  // counts start at 0, so a list that is not filled adds no defects.
  uint8_t dark[kHermitBytes];
  uint32_t d50Count = 0;
  uint32_t darkCount = 0;
  DualCameraHermitLists(hermitList, dark, kHermitBytes, &d50Count, &darkCount);
  DerivedDefectsDecode(static_cast<const uint8_t*>(nvmData), nvmSize, base1, xOffset, yOffset,
                       hermitList, d50Count, dark, darkCount, kHermitBytes, *defectList);
  // The pointer is cleared right after the delete, so a module without defects ends with a null
  // table and not with a dangling one.
  delete defectTable;
  defectTable = nullptr;
  if (defectList->Count() != 0) {
    // Sorting comes before the table is created. The table is sized by the number of defects
    // found.
    defectList->Sort();
    defectTable = new CStaticDefectTable(defectList->Count());
  }
}

// Lens shading.

void CImageSensorIMX372::PerModuleLSCInfoGet(uint8_t* width, uint8_t* height, uint16_t* size) {
  vrm::CLogger::Print("372:%s: \n", "PerModuleLSCInfoGet");
  // The revision is compared as a signed byte, so 0xFF counts as -1 and selects the small grid.
  // The sizes are in bytes, with four per grid point: 15 x 11 x 4 = 660 and 19 x 15 x 4 = 1140.
  const bool small = static_cast<int8_t>(lensShadingRevision) < 2;
  if (width != nullptr) {
    *width = small ? 15 : 19;
  }
  if (height != nullptr) {
    *height = small ? 11 : 15;
  }
  if (size != nullptr) {
    *size = small ? 660 : 1140;
  }
}

void CImageSensorIMX372::PerModuleLSCGet(uint8_t* valid, uint8_t* data, float* xGrid,
                                         float* yGrid) {
  // The two axes are written together or not at all. The caller's arrays need room for 15 and 11
  // floats, or 19 and 15 with the large grid, as PerModuleLSCInfoGet reports.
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
    // The axes above are already filled at this point, so a caller that wants only them may pass
    // null for `valid`.
    return;
  }
  *valid = 0;
  // `valid` is cleared beforehand and stays 0 unless parser, new layout and buffer are all
  // present. ModuleInfoGet sets the first two, so it has to run before this.
  if (dualCameraParser != nullptr && newLayout != 0 && data != nullptr) {
    // Must agree with the size from PerModuleLSCInfoGet, by which a caller allocates `data`.
    const uint32_t bytes = static_cast<int8_t>(lensShadingRevision) < 2 ? 660 : 1140;
    *valid = static_cast<uint8_t>(dualCameraParser->GetLSC(data, bytes));
  }
}

}  // namespace irisk
