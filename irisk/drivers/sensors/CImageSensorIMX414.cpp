// The IMX414 driver: probe, power, start-up of both samples, modes, frequencies, per-frame updates,
// streaming, test patterns and the sensor's readings.

#include "irisk/drivers/sensors/CImageSensorIMX414.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/abi/sensor_imx414.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/sensors/imx414_lists.h"
#include "irisk/drivers/sensors/sensor_gain.h"
#include "irisk/drivers/sensors/sensor_power.h"
#include "vrm/log/CLogger.h"
#include "vrm/port/kernel.h"

namespace irisk {

using namespace imx414;

namespace {

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
constexpr uint16_t kLineLengthPixels = 3856;
constexpr uint16_t kInitialLineLength = 3392;
constexpr uint32_t kInitialFrameLength = 2324;
constexpr uint16_t kRate2997 = 7672;
constexpr uint16_t kRate5994 = 15344;
constexpr uint16_t kRate5996 = 15349;
constexpr uint16_t kMinRate = 256;
constexpr uint32_t kClockWord = 0x0100041E;
constexpr int kResetSettleTicks = 25;

constexpr sCImageSensorConfig Entry(uint16_t width, uint16_t height, uint8_t bin, uint16_t maxRate,
                                    uint32_t frameLength, uint32_t list, uint16_t x, uint16_t y) {
  return {.sensorId = CImageSensorIMX414::kSensorId,
          .width = width,
          .height = height,
          .binH = bin,
          .binV = bin,
          .gain = 0x100,
          .maxFrameRate = maxRate,
          .minFrameRate = kMinRate,
          .lineLength = kLineLengthPixels,
          .hdrInfo = 0,
          .frameLength = frameLength,
          .pixelRate = CImageSensorIMX414::kPixelRate,
          .settingsIndex = list,
          .blackLevel = 0x40,
          .settleTime = 5,
          .reserved = 0,
          .lanes = 1,
          .xOffset = x,
          .yOffset = y,
          .clockConfig = kClockWord,
          .pixelFormat = 1};
}

constexpr sCImageSensorConfig kConfigs[CImageSensorIMX414::kModes] = {
    Entry(3392, 2324, 0, kRate2997, 7094, 0, 80, 60),
    Entry(3392, 1908, 0, kRate2997, 7094, 1, 80, 268),
    Entry(1696, 956, 1, kRate5994, 3548, 2, 80, 264),
    Entry(3392, 2324, 0, kRate5996, 7094, 3, 80, 60),
    Entry(3392, 4640, 0, kRate2997, 7094, 4, 80, 60),
    Entry(3392, 3816, 0, kRate2997, 7094, 5, 80, 260),
    Entry(1696, 1920, 1, kRate5994, 3548, 6, 80, 260),
    Entry(1776, 1220, 1, kRate5994, 3548, 7, 0, 0),
    Entry(3552, 2440, 0, kRate2997, 7094, 8, 0, 0),
    Entry(3392, 1908, 0, kRate5994, 3548, 9, 80, 268),
};

/// The table of modules whose lens shading predates the current layout.
constexpr sCImageSensorConfig kConfigsAlternate[CImageSensorIMX414::kModes] = {
    Entry(3392, 2324, 0, kRate2997, 7094, 0, 0, 0),
    Entry(3392, 1908, 0, kRate2997, 7094, 1, 0, 208),
    Entry(1696, 956, 1, kRate5994, 3548, 2, 80, 264),
    Entry(3392, 2324, 0, kRate5996, 7094, 3, 0, 0),
    Entry(3392, 4640, 0, kRate2997, 7094, 4, 0, 0),
    Entry(3392, 1908, 0, kRate2997, 7094, 5, 0, 208),
    Entry(1696, 1920, 1, kRate5994, 3548, 6, 80, 260),
    Entry(1776, 1220, 1, kRate5994, 3548, 7, 0, 0),
    Entry(3552, 2440, 0, kRate2997, 7094, 8, 0, 0),
    Entry(3392, 1908, 0, kRate5994, 3548, 1, 0, 208),
};

constexpr uint16_t kWindows[CImageSensorIMX414::kModes][6] = {
    {80, 3471, 60, 2383, 0, 0},  {80, 3471, 268, 2175, 0, 0}, {80, 3471, 264, 2175, 0, 0},
    {80, 3471, 60, 2383, 0, 0},  {80, 3471, 60, 2379, 0, 0},  {80, 3471, 260, 2179, 0, 0},
    {80, 3471, 260, 2179, 0, 0}, {0, 3551, 0, 2439, 0, 0},    {0, 3551, 0, 2339, 0, 0},
    {80, 3471, 268, 2175, 0, 0},
};

constexpr uint32_t IMX414_LPDP_Freq_10[CImageSensorIMX414::kLpdpFrequencies] = {27000, 26930, 25800,
                                                                                26450, 25730};

struct sChargePump {
  uint32_t divider;
  uint32_t hz;
};
constexpr sChargePump IMX414_ChargePump_Freq[CImageSensorIMX414::kChargePumps] = {
    {7, 29314285}, {8, 25650000}, {9, 22800000}};

// The mode lists of both samples, built from the configuration each belongs to: a list programs
// one readout's height, so the two-exposure configurations 4, 5 and 6 give half of theirs.
constexpr sModeValues ModeOf(uint32_t list, uint8_t variant) {
  const sCImageSensorConfig& c = kConfigs[list];
  const bool sifr = list >= 4 && list <= 6;
  return {.frameLength = c.frameLength,
          .lineLength = c.lineLength,
          .x = c.xOffset,
          .y = c.yOffset,
          .binH = c.binH,
          .binV = c.binV,
          .width = c.width,
          .height = static_cast<uint16_t>(sifr ? c.height / 2 : c.height),
          .sifr = sifr,
          .variant = variant};
}

template <uint8_t kVariant>
constexpr std::array<ModeList, CImageSensorIMX414::kModes> MakeModeLists() {
  std::array<ModeList, CImageSensorIMX414::kModes> lists{};
  for (uint32_t i = 0; i < CImageSensorIMX414::kModes; ++i) {
    lists[i] = MakeModeList(ModeOf(i, kVariant));
  }
  return lists;
}

constexpr auto kModeListsES1 = MakeModeLists<1>();
constexpr auto kModeListsES2 = MakeModeLists<2>();

/// The first sample's start-up: entries of {register, value, pad}, each written and flushed on
/// its own. Ours: the analogue references and the link's defaults.
struct sPatchEntry {
  uint16_t address;
  uint8_t value;
  uint8_t pad;
};
constexpr sPatchEntry IMX414_PatchBuff[] = {
    {0x3000, 0x5A, 0}, {0x3001, 0xA5, 0}, {0x3002, 0x3C, 0}, {0x3120, 0x01, 0},
    {0x3121, 0x10, 0}, {0x3130, 0x22, 0}, {0x3131, 0x08, 0}, {0x0510, 0x00, 0},
};

// The second sample's start-up lists, by fuse type (8 or 4) and class (TN or TY). Ours.
constexpr sRegPair kInitFuse8TN[] = {{0x3000, 0x5A}, {0x3001, 0xA5}, {0x3002, 0x3C},
                                     {0x3120, 0x08}, {0x3121, 0x01}, {0x3130, 0x22}};
constexpr sRegPair kInitFuse8TY[] = {{0x3000, 0x5A}, {0x3001, 0xA5}, {0x3002, 0x3C},
                                     {0x3120, 0x08}, {0x3121, 0x02}, {0x3130, 0x22}};
constexpr sRegPair kInitFuse4TN[] = {{0x3000, 0x5A}, {0x3001, 0xA5}, {0x3002, 0x3C},
                                     {0x3120, 0x04}, {0x3121, 0x01}, {0x3130, 0x20}};
constexpr sRegPair kInitFuse4TY[] = {{0x3000, 0x5A}, {0x3001, 0xA5}, {0x3002, 0x3C},
                                     {0x3120, 0x04}, {0x3121, 0x02}, {0x3130, 0x20}};

/// Master synchronisation: the sensor drives the frame-sync output. Ours.
constexpr sRegPair kMasterSync[] = {
    {0x0108, 0x01}, {0x3140, 0x01}, {0x3141, 0x00}, {0x3142, 0x10}, {0x3143, 0x01}};
/// Test pattern 7's list: a fixed colour ramp. Ours.
constexpr sRegPair kPatternList[] = {
    {0x0600, 0x00}, {0x0601, 0x02}, {0x3150, 0x01}, {0x3151, 0x00}};

// The link-training lists of each sample: the first (10 entries) sets the link's equalisation
// and enables it, the second (2 entries) starts the training. Ours.
constexpr sRegPair IMX414_Link_Training_3[] = {
    {0x0510, 0x01}, {0x0512, 0x00}, {0x0513, 0x01}, {0x0514, 0x02}, {0x0515, 0x00},
    {0x0516, 0x03}, {0x0517, 0x00}, {0x051C, 0x01}, {0x051D, 0x00}, {0x0101, 0x01}};
constexpr sRegPair kLinkTrainingStart[] = {{0x0500, 0x01}, {0x0501, 0x01}};
const sSensorModuleDeviceData* ModuleRecord(uint64_t address) {
  return address != 0 ? base::ToPointer<const sSensorModuleDeviceData>(address) : nullptr;
}

void RailSet(uint16_t gpio, bool on) {
  if (gpio != sPowerRailInfo::kNone && CSystemConfigurator::instance != nullptr) {
    CSystemConfigurator::instance->GpioSet(gpio, on);
  }
}

void RailsOn(const sPowerRailInfo& rails) {
  for (int rail : {3, 2, 0, 1, 8}) {
    RailSet(rails.gpio[rail], true);
  }
  if (rails.gpio[9] != sPowerRailInfo::kNone) {
    vrm::os::TaskDelay(2);
    RailSet(rails.gpio[9], true);
  }
  vrm::os::TaskDelay(5);
}

void RailsOff(const sPowerRailInfo& rails) {
  for (int rail : {9, 8}) {
    if (rails.gpio[rail] != sPowerRailInfo::kNone) {
      RailSet(rails.gpio[rail], false);
      vrm::os::TaskDelay(2);
    }
  }
  for (int rail : {1, 0, 2, 3}) {
    RailSet(rails.gpio[rail], false);
  }
  vrm::os::TaskDelay(2);
}

}  // namespace

// Probe and construction.

CImageSensor* CImageSensorIMX414::IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* owner, uint64_t moduleRecord,
                                             uint8_t /*position*/, uint32_t channel) {
  sPowerRailInfo rails;
  if (SensorRailsGet(channel, &rails)) {
    RailsOn(rails);
  }
  // Only a chip that does not answer is powered down again; a module that is another part keeps
  // its rails on for the table's next probe.
  const sSensorModuleDeviceData* module = ModuleRecord(moduleRecord);
  if (module != nullptr && module->sensorId != 0 && module->sensorId != kSensorId) {
    vrm::CLogger::Print("IMX414: Invalid Sensor ID: 0x%x\n",
                        static_cast<unsigned>(module->sensorId));
    return nullptr;
  }
  const sBus sensor = {bus, kBusAddress};
  uint8_t id[kIdentityBytes] = {};
  if (sensor.Read(kIdentity, id, sizeof id) != 0) {
    // A missing chip is what a probe expects: it is not a bus error.
    if (bus != nullptr) {
      bus->CounterAdd(static_cast<uint32_t>(-1));
    }
    RailsOff(rails);
    return nullptr;
  }
  if (id[0] != kChipIdHigh414 || id[1] != kChipIdLow || !NVMDataAccessible(kBusAddress, bus)) {
    return nullptr;
  }
  CImageSensorIMX414* driver = id[7] == 1 ? new CImageSensorIMX414ES2(name, owner, bus, module)
                                          : new CImageSensorIMX414(name, owner, bus, module);
  driver->CameraChannelSet(channel);
  driver->PowerRailUpdate(&rails);
  return driver;
}

CImageSensorIMX414::CImageSensorIMX414(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus,
                                       const sSensorModuleDeviceData* moduleData)
    : CImageSensor(name, parent, nullptr, bus, kBusAddress, moduleData, false) {
  auto* nvm = new uint8_t[kNvmBufferBytes]{};
  if (moduleData != nullptr && moduleData->present != 0) {
    std::memcpy(nvm, moduleData->bytes, std::min(kNvmBufferBytes, moduleData->length));
  }
  nvmData = nvm;
  nvmSize = kNvmBufferBytes;
  lineLength = kInitialLineLength;
  frameLength = kInitialFrameLength;
  configCount = kModes;
  currentConfig = 0;
  testPatternCount = kTestPatterns;
  mipiFreqCount = kLpdpFrequencies;
  chargePumpCount = kChargePumps;
  link_.table = IMX414_LPDP_Freq_10;
  link_.count = kLpdpFrequencies;
  for (uint32_t i = 0; i < kModes; ++i) {
    modeLists_[i] = {&kModeListsES1[i][0].address, kModeListEntries};
  }
  linkFirst_ = ListOf(IMX414_Link_Training_3);
  linkSecond_ = ListOf(kLinkTrainingStart);
}

CImageSensorIMX414::~CImageSensorIMX414() = default;

CImageSensorIMX414ES2::CImageSensorIMX414ES2(const char* name, vrm::CObject* parent,
                                             CSMBusController* bus,
                                             const sSensorModuleDeviceData* moduleData)
    : CImageSensorIMX414(name, parent, bus, moduleData) {
  for (uint32_t i = 0; i < kModes; ++i) {
    modeLists_[i] = {&kModeListsES2[i][0].address, kModeListEntries};
  }
  const sBus sensor = Sensor();
  if (sensor.Read(kFuseType, &fuseType_, 1) != 0) {
    vrm::CLogger::Print("IMX414ES2: ERROR read fuse type\n");
  }
  if (sensor.Read(kRevision0, &revision_[0], 1) != 0) {
    vrm::CLogger::Print("IMX414ES2: ERROR read frev0\n");
  }
  if (sensor.Read(kRevision1, &revision_[1], 1) != 0) {
    vrm::CLogger::Print("IMX414ES2: ERROR read frev1\n");
  }
  const uint8_t r0 = revision_[0];
  if (revision_[1] == 1 && (r0 == 0x1A || r0 == 0x22 || r0 == 0x2A || r0 == 0x32)) {
    tn_ = true;
  } else if (revision_[1] == 1 && (r0 == 0xF2 || r0 == 0xEA)) {
    tn_ = false;
  } else {
    vrm::CLogger::Print("IMX414ES2: ERROR fref %02x%02x TN\n", revision_[0], revision_[1]);
  }
  if (moduleData == nullptr) {
    const sList clock = ClockList();
    sendSensorConfig(clock.count, clock.pairs);
    vrm::os::TaskDelay(75);
    if (sensor.Read(kUniqueId, Nvm() + kUniqueIdOffset, 16) != 0) {
      vrm::CLogger::Print("IMX414ES2: ERROR read uID\n");
    }
  }
  uint64_t halves[2];
  std::memcpy(halves, Nvm() + kUniqueIdOffset, sizeof halves);
  boot_.provisioned = halves[0] != 0 || halves[1] != 0;
  vrm::CLogger::Print("IMX414ES2: fuse %02x ref %02x%02x %s, %s\n", fuseType_, revision_[0],
                      revision_[1], tn_ ? "TN" : "TY",
                      boot_.provisioned ? "Provisioned" : "non-Provisioned");
}

// Power and start-up.

void CImageSensorIMX414::PowerOnSequence() { RailsOn(railInfo); }

void CImageSensorIMX414::PowerOffSequence() { RailsOff(railInfo); }

void CImageSensorIMX414::HWReset() {
  constexpr uint32_t kResetGpio = 15;
  if (CSystemConfigurator::instance != nullptr) {
    CSystemConfigurator::instance->GpioSet(kResetGpio, false);
    vrm::os::TaskDelay(2);
    CSystemConfigurator::instance->GpioSet(kResetGpio, true);
    vrm::os::TaskDelay(60);
  }
}

int CImageSensorIMX414::Reset() {
  vrm::CLogger::Print("IMX414 ES1: %s\n", "Reset");
  HWReset();
  sendInit();
  vrm::os::TaskDelay(kResetSettleTicks);
  streaming = 0;
  linkFirst_ = ListOf(IMX414_Link_Training_3);
  linkSecond_ = ListOf(kLinkTrainingStart);
  return 0;
}

void CImageSensorIMX414::sendInit() {
  const sBus sensor = Sensor();
  for (const sPatchEntry& e : IMX414_PatchBuff) {
    sensor.Write8(e.address, e.value);
    sensor.Trigger(false, kI2CUpdateNone);
  }
}

int CImageSensorIMX414ES2::Reset() {
  HWReset();
  const sRegPair* list = nullptr;
  uint32_t count = 0;
  if (fuseType_ == 8) {
    list = tn_ ? kInitFuse8TN : kInitFuse8TY;
    count = static_cast<uint32_t>(tn_ ? std::size(kInitFuse8TN) : std::size(kInitFuse8TY));
  } else if (fuseType_ == 4) {
    list = tn_ ? kInitFuse4TN : kInitFuse4TY;
    count = static_cast<uint32_t>(tn_ ? std::size(kInitFuse4TN) : std::size(kInitFuse4TY));
  } else {
    vrm::CLogger::Print("ERR: unrecognized fuse type %x\n", fuseType_);
    return 1;
  }
  sendSensorConfig(count, &list[0].address);
  vrm::os::TaskDelay(kResetSettleTicks);
  streaming = 0;
  LoadPatchPointers();
  return 0;
}

int CImageSensorIMX414::Standby(bool enter) {
  if (streaming == 0) {
    return 1;
  }
  return static_cast<int>(Sensor().Write8(kModeSelect, enter ? 0 : 1));
}

void CImageSensorIMX414::PrintBanner(const char* version, uint32_t list) {
  const uint8_t* nvm = Nvm();
  vrm::CLogger::Print("IMX414: module 0x%04x fw %s list %u\n",
                      static_cast<unsigned>(nvm[0x204] << 8 | nvm[0x205]), version,
                      static_cast<unsigned>(list));
}

int CImageSensorIMX414::InitSettingsCommon(uint32_t list, bool es2) {
  PrintBanner(es2 ? "0.1.2" : "0.1.4", list);
  const sBus sensor = Sensor();
  if (list < kModes) {
    sendSensorConfig(modeLists_[list].count, modeLists_[list].pairs);
    sifr_ = list >= 4 && list <= 6;
  }
  if (es2) {
    const uint32_t divider = IMX414_ChargePump_Freq[chargePumpIndex_].divider;
    sensor.Queue(kChargePumpA, 1, divider);
    sensor.Queue(kChargePumpB, 1, divider);
    sensor.Trigger(false, kI2CUpdateNone);
  }
  SetHSOutputReg(hsOutputLevel_);
  sensor.Write8(kLinkRateUpdate, link_.update == 0xFF ? 0 : link_.update);
  if (link_.update != 0) {
    sensor.Write16(kLinkRate, static_cast<uint16_t>(link_.Code()));
  }
  return 0;
}

int CImageSensorIMX414::InitSettingsSet(uint32_t list) {
  Reset();
  return InitSettingsCommon(list, false);
}

int CImageSensorIMX414ES2::InitSettingsSet(uint32_t list) {
  BootSequence(0);
  return InitSettingsCommon(list, true);
}

// Configurations.

const sCImageSensorConfig* CImageSensorIMX414::Table() const {
  return alternate_ ? kConfigsAlternate : kConfigs;
}

void CImageSensorIMX414::WindowGet(uint32_t configuration, uint16_t* window) const {
  for (int i = 0; i < 6; ++i) {
    window[i] = configuration < kModes ? kWindows[configuration][i] : 0;
  }
}

const sCImageSensorConfig* CImageSensorIMX414::ConfigGet(uint32_t configuration) {
  return configuration < kModes ? &Table()[configuration] : nullptr;
}

int CImageSensorIMX414::ConfigUpdate(uint32_t configuration) {
  const sCImageSensorConfig* c = ConfigGet(configuration);
  if (c == nullptr) {
    return 1;
  }
  currentConfig = static_cast<int16_t>(configuration);
  lineLength = c->lineLength;
  pixelRate = c->pixelRate;
  frameLength = c->frameLength;
  lastGain_[0] = lastGain_[1] = -1;
  const uint32_t d0 = c->clockConfig & 0xFF;
  const uint32_t d1 = c->clockConfig >> 8 & 0xFF;
  const uint32_t source = c->clockConfig >> 24 & 0xFF;
  const uint64_t base = source == 1 || source == 2 ? 1056000000u : 1600000000u;
  derivedClock_ = d0 != 0 && d1 != 0 ? static_cast<uint32_t>(base / d1 / d0) : 0;
  lineTime = pixelRate != 0 ? static_cast<float>(lineLength * 1e6 / pixelRate) : 0.0f;
  const bool on = IsSifrOnGet(configuration) != 0;
  sifr_ = on;
  sifrSkipRatio_ = on ? 1 : 0;
  return 0;
}

int CImageSensorIMX414::ConfigSet(uint32_t configuration) {
  if (ConfigUpdate(configuration) != 0) {
    return 1;
  }
  const sCImageSensorConfig& c = *ConfigGet(configuration);
  InitSettingsSet(c.settingsIndex);
  OutputSizeSet(c.width, c.height);
  SifrSkipRatioSet(static_cast<uint32_t>(sifrSkipRatio_));
  return 0;
}

int CImageSensorIMX414::IsSifrOnGet(uint32_t configuration) {
  return configuration == 4 || configuration == 6 ? 1 : 0;
}

void CImageSensorIMX414::ImageDataRegionGet(uint32_t configuration, sBTRect* rect) {
  const sCImageSensorConfig* c = ConfigGet(configuration);
  if (rect != nullptr && c != nullptr && IsSifrOnGet(configuration) != 0) {
    *rect = {.x = 0, .y = 0, .width = c->width, .height = c->height / 2u};
    return;
  }
  CImageSensor::ImageDataRegionGet(configuration, rect);
}

// Frequencies.

int CImageSensorIMX414::ChargePumpFreqConfigSet(uint32_t index) {
  if (index >= kChargePumps) {
    return 1;
  }
  uint32_t result = 0;
  if (streaming != 0) {
    const sBus sensor = Sensor();
    sensor.Queue(kChargePumpA, 1, IMX414_ChargePump_Freq[index].divider);
    sensor.Queue(kChargePumpB, 1, IMX414_ChargePump_Freq[index].divider);
    result = sensor.Trigger(false, kI2CUpdateNone);
  }
  chargePumpIndex_ = static_cast<uint16_t>(index);
  chargePumpIndex = index;
  return static_cast<int>(result);
}

uint32_t CImageSensorIMX414::ChargePumpFreqGet(uint32_t index) {
  return index < kChargePumps ? IMX414_ChargePump_Freq[index].hz : 0;
}

int CImageSensorIMX414::MipiFreqConfigSet(uint32_t index) {
  const int result = link_.Select(index, streaming != 0, Sensor());
  mipiFreqIndex = link_.index;
  return result;
}

uint32_t CImageSensorIMX414::MipiFreqGet(uint32_t index) {
  const sCImageSensorConfig* c = CurrentConfigDescriptor();
  return link_.MipiGet(index, c != nullptr && c->pixelFormat == 1);
}

uint64_t CImageSensorIMX414::LpdpFreqGet(uint32_t index) { return link_.LpdpGet(index); }

int CImageSensorIMX414::FrameRateSet(uint16_t rate) {
  const sCImageSensorConfig* c = CurrentConfigDescriptor();
  if (c == nullptr) {
    return 0;
  }
  const uint16_t clamped = std::clamp(rate, c->minFrameRate, c->maxFrameRate);
  frameLength = static_cast<uint32_t>(
      base::DivideOrZero(uint64_t{pixelRate} * 256, uint64_t{lineLength} * clamped));
  Sensor().Queue(kFrameLength, 3, frameLength & 0x7FFFE);
  return clamped;
}

// Exposure and gain.

uint32_t CImageSensorIMX414::Lines(uint32_t exposure, int64_t limit) const {
  return CoarseLines(exposure, lineLength, limit);
}

int CImageSensorIMX414::ExposureUpdate(uint32_t exposure) {
  const sBus sensor = Sensor();
  uint32_t result =
      sensor.Queue(kCoarseIntegration, 3, Lines(exposure, int64_t{frameLength} - kExposureMargin));
  return static_cast<int>(FirstFailure(result, sensor.Trigger(true, kI2CUpdateExposure)));
}

int CImageSensorIMX414::ExposureUpdate(uint32_t exposureLong, uint32_t exposureShort) {
  const sBus sensor = Sensor();
  const int64_t limit = int64_t{frameLength / 2} - kExposureMargin;
  uint32_t result = sensor.Queue(kCoarseIntegration, 3, Lines(exposureLong, limit));
  if (exposureShort != 0) {
    result = FirstFailure(result, sensor.Queue(kSecondIntegration, 3, Lines(exposureShort, limit)));
  }
  return static_cast<int>(FirstFailure(result, sensor.Trigger(true, kI2CUpdateExposure)));
}

int CImageSensorIMX414::ExposureWithTotalVUpdate(uint32_t lines, uint32_t exposure) {
  const sBus sensor = Sensor();
  uint32_t result =
      sensor.Queue(kCoarseIntegration, 3, Lines(exposure, int64_t{lines} - kExposureMargin));
  result = FirstFailure(result, sensor.Queue(kFrameLength, 3, lines & 0x7FFFE));
  result = FirstFailure(result, sensor.Trigger(true, kI2CUpdateExposureAndFrameLength));
  if (result == 0) {
    frameLength = lines;
  }
  return static_cast<int>(result);
}

int CImageSensorIMX414::ExposureWithTotalVUpdate(uint32_t lines, uint32_t secondLines,
                                                 uint32_t exposureLong, uint32_t exposureShort) {
  const sBus sensor = Sensor();
  const int64_t limit = int64_t{lines} - kExposureMargin;
  uint32_t result = sensor.Queue(kCoarseIntegration, 3, Lines(exposureLong, limit));
  if (exposureShort != 0) {
    result = FirstFailure(result, sensor.Queue(kSecondIntegration, 3, Lines(exposureShort, limit)));
    result = FirstFailure(result, sensor.Queue(kSecondFrameLength, 3, secondLines & 0x3FFFF));
  }
  result = FirstFailure(result, sensor.Queue(kFrameLength, 3, FrameSizeQuery(lines, false)));
  result = FirstFailure(result, sensor.Trigger(true, kI2CUpdateExposureAndFrameLength));
  if (result == 0) {
    frameLength = lines;
    if (secondLines != 0) {
      secondFrameLength_ = secondLines;
    }
  }
  return static_cast<int>(result);
}

int CImageSensorIMX414::TotalVSizeSet(uint32_t lines) {
  const sBus sensor = Sensor();
  uint32_t result = sensor.Queue(kFrameLength, 3, lines);
  result = FirstFailure(result, sensor.Trigger(true, kI2CUpdateFrameLength));
  if (result == 0) {
    frameLength = lines;
  }
  return static_cast<int>(result);
}

int CImageSensorIMX414::TotalVSizeSet(uint32_t lines, uint32_t secondLines) {
  const sBus sensor = Sensor();
  uint32_t result = sensor.Queue(kFrameLength, 3, lines);
  if (secondLines != 0) {
    result = FirstFailure(result, sensor.Queue(kSecondFrameLength, 3, secondLines & 0x3FFFF));
  }
  result = FirstFailure(result, sensor.Trigger(true, kI2CUpdateFrameLength));
  if (result == 0) {
    frameLength = lines;
    if (secondLines != 0) {
      secondFrameLength_ = secondLines;
    }
  }
  return static_cast<int>(result);
}

uint32_t CImageSensorIMX414::SensorShutterValueQuery(uint32_t exposure) {
  return ShutterValue(exposure, FineIntegrationGet(static_cast<uint32_t>(currentConfig)),
                      lineLength);
}

uint32_t CImageSensorIMX414::FineIntegrationGet(uint32_t configuration) const {
  return configuration < kModes ? kFineIntegration : 0;
}

int CImageSensorIMX414::SensorAnalogGainQuery(uint16_t& gain) {
  // The largest gain that does not exceed the request, 8x at most; a request below 1x gives 1x.
  return static_cast<int>(AnalogGainCodeQuery(gain));
}

int CImageSensorIMX414::AnalogGainUpdate(uBTColorEntry16 gain) {
  uint16_t value = gain.channel.r;
  const auto code = static_cast<int16_t>(SensorAnalogGainQuery(value));
  if (code == lastGain_[0]) {
    return 0;
  }
  const sBus sensor = Sensor();
  uint32_t result = sensor.Queue(kAnalogGain, 1, static_cast<uint32_t>(code));
  if (sifr_) {
    result = FirstFailure(result, sensor.Queue(kSecondAnalogGain, 1, static_cast<uint32_t>(code)));
  }
  result = FirstFailure(result, sensor.Trigger(true, kI2CUpdateAnalogGain));
  // A code that did not reach the sensor is not remembered, so that the next request sends it.
  if (result == 0) {
    lastGain_[0] = code;
  }
  return static_cast<int>(result);
}

int CImageSensorIMX414::AnalogGainUpdate(uBTColorEntry16 gainLong, uBTColorEntry16 gainShort) {
  return AnalogGainPair(Sensor(), gainLong.channel.r, gainShort.channel.r, lastGain_,
                        sifrSkipRatio_ > 0);
}

int CImageSensorIMX414::DigitalGainUpdate(uBTColorEntry16 gain) {
  return DigitalGains(Sensor(), gain.channel.r, gain.channel.r, sifr_);
}

int CImageSensorIMX414::DigitalGainUpdate(uBTColorEntry16 gainLong, uBTColorEntry16 gainShort) {
  return DigitalGains(Sensor(), gainLong.channel.r, gainShort.channel.r, gainShort.channel.r != 0);
}

// Streaming and geometry.

int CImageSensorIMX414::StreamingStart() {
  constexpr uint32_t kSyncMaster = 1;
  constexpr uint32_t kSyncFollower = 2;
  constexpr uint16_t kTemperatureOn = 0x0101;
  const sBus sensor = Sensor();
  lastGain_[0] = lastGain_[1] = -1;
  streaming = 1;
  if (syncMode == kSyncFollower) {
    sensor.Queue(kSyncMode, 1, 3);
  } else if (syncMode == kSyncMaster) {
    sendSensorConfig(std::size(kMasterSync), &kMasterSync[0].address);
  } else {
    sensor.Queue(kSyncMode, 1, 0);
  }
  sensor.Trigger(false, kI2CUpdateNone);
  sensor.Write8(kModeSelect, 1);
  if (pendingPattern_ != kNoPattern) {
    const uint16_t pattern = pendingPattern_;
    pendingPattern_ = kNoPattern;
    TestPatternSet(pattern, true);
  }
  sensor.Write16(kTemperatureRun, kTemperatureOn);
  return 0;
}

int CImageSensorIMX414::StreamingStop() {
  const int result = StreamStop(Sensor());
  streaming = 0;
  return result;
}

int CImageSensorIMX414::OutputSizeSet(uint16_t width, uint16_t height) {
  const sBus sensor = Sensor();
  uint32_t result = sensor.Write16(kOutputWidth, width);
  return static_cast<int>(FirstFailure(
      result, sensor.Write16(kOutputHeight, IsSifrOnGet(static_cast<uint32_t>(currentConfig)) != 0
                                                ? static_cast<uint16_t>(height / 2)
                                                : height)));
}

int CImageSensorIMX414::StartPositionSet(uint16_t x, uint16_t y) {
  const sBus sensor = Sensor();
  return static_cast<int>(FirstFailure(sensor.Write16(kStartX, x), sensor.Write16(kStartY, y)));
}

uint32_t CImageSensorIMX414::FrameSizeQuery(uint32_t lines, bool toEven) {
  return toEven ? (lines + 1) & ~1u : lines & 0x7FFFE;
}

// Context switch.

const sCImageSensorConfig* CImageSensorIMX414::ContextSensorConfigGet(
    uint32_t configuration, eContextSwitchConfiguration context) {
  constexpr uint32_t kPartnerContext = 4;
  return ConfigGet(context == kPartnerContext ? ContextSwitchConfigGet(configuration)
                                              : configuration);
}

int CImageSensorIMX414::ContextSwitch(uint32_t configuration) {
  const sCImageSensorConfig* current = CurrentConfigDescriptor();
  const uint32_t partner = ContextSwitchConfigGet(configuration);
  const sCImageSensorConfig* other = ConfigGet(partner);
  if (current == nullptr || other == nullptr) {
    return 1;  // no partner configuration to switch to
  }
  const uint32_t currentFormat = current->pixelFormat;
  ConfigUpdate(partner);
  const sBus sensor = Sensor();
  uint8_t value = 0;
  if (context_ == 1) {
    if (savedLpdpIndex_ != 0xFFFF) {
      link_.index = savedLpdpIndex_;
      sensor.Write8(kClockSwitch, 0);
      sensor.Write16(kClockDivider, 0);
    }
    value = 0;
  } else {
    if (currentFormat == other->pixelFormat) {
      savedLpdpIndex_ = 0xFFFF;
    } else {
      savedLpdpIndex_ = link_.index;
      link_.index = 0;
      sensor.Write8(kClockSwitch, 0);
      sensor.Write16(kClockDivider, 0);
    }
    value = 1;
  }
  context_ = value;
  sensor.Write8(kContextSelect, value);
  streaming = 1;
  return 0;
}

uint32_t CImageSensorIMX414::IsContextSwitchRequired(eContextSwitchConfiguration from,
                                                     eContextSwitchConfiguration to,
                                                     eContextSwitchConfiguration* out) {
  uint32_t chosen = 0;
  const uint32_t result = ContextRequired(from, to, &chosen, static_cast<uint32_t>(currentConfig));
  *out = eContextSwitchConfiguration{chosen};
  return result;
}

// Test patterns.

int CImageSensorIMX414::TestPatternCommon(uint32_t pattern, bool on) {
  const sBus sensor = Sensor();
  if (!on || pattern >= kTestPatterns) {
    TestPatternOff(sensor);
    return 0;
  }
  const sCImageSensorConfig* current = CurrentConfigDescriptor();
  TestPatternWindow(sensor, 80, ConfigGet(0)->width, current != nullptr ? current->height : 0);
  if (TestPatternBasic(sensor, pattern)) {
    return 0;
  }
  if (pattern == 7) {
    sendSensorConfig(std::size(kPatternList), &kPatternList[0].address);
  } else {
    sensor.Write16(kLinkPatternA, 1);
    sensor.Write16(kLinkPatternB, 1);
  }
  return 0;
}

int CImageSensorIMX414::TestPatternSet(uint32_t pattern, bool on) {
  return TestPatternCommon(pattern, on);
}

int CImageSensorIMX414ES2::TestPatternSet(uint32_t pattern, bool on) {
  vrm::CLogger::Print("IMX414 ES2: TestPatternSet idx %d - %d\n", static_cast<int>(pattern),
                      on ? 1 : 0);
  if (on && (pattern == 7 || pattern == 8)) {
    if (streaming != 0) {
      constexpr int kLinkPatternWaitTicks = 320;
      vrm::os::TaskDelay(kLinkPatternWaitTicks);
      return static_cast<int>(Sensor().Write8(kLinkPatternES2, pattern == 7 ? 1 : 2));
    }
    pendingPattern_ = static_cast<uint16_t>(pattern);
    return 0;
  }
  return TestPatternCommon(pattern, on);
}

// Readings and answers.

int CImageSensorIMX414::InverseBinningGainFactorSet(uint16_t factor) {
  InverseBinning(factor, inverseBinningGain, binningFactor);
  return 0;
}

float CImageSensorIMX414::SensorTemperatureReadGet() {
  if (TemperatureRead(Sensor(), &auxFloat)) {
    temperature = static_cast<int16_t>(auxFloat);
  }
  return auxFloat;
}

int CImageSensorIMX414::InfoGet(sCImageSensorInfo* info) {
  InfoFill(info, 1, *moduleInfo, serial_);
  return 0;
}

int CImageSensorIMX414::BlackLevelClampEnable(bool on) { return BlackClamp(Sensor(), on); }

uint16_t CImageSensorIMX414::SIFRRatioGet() { return sifr_ ? sifrRatio_[0] : kUnityRatio; }

int CImageSensorIMX414::SifrSkipRatioSet(uint32_t ratio) {
  sifrSkipRatio_ = static_cast<int32_t>(ratio);
  sifr_ = ratio != 0;
  return 0;
}

int CImageSensorIMX414::SetBinningMode(eImageSensorBinningType type) {
  return type == 1 || type == 2 ? 0 : 1;
}

void CImageSensorIMX414::BinningModeSupportGet(uint32_t configuration, uint32_t* out) {
  *out = BinningSupport(ConfigGet(configuration));
}

uint32_t CImageSensorIMX414::MinEITGet(uint32_t configuration) {
  return MinEit(FineIntegrationGet(configuration), ConfigGet(configuration));
}

uint64_t CImageSensorIMX414::NonImageDataMaxSizeGet(uint32_t configuration) {
  return SecondReadoutBytes(ConfigGet(configuration), IsSifrOnGet(configuration) != 0);
}

void CImageSensorIMX414::ThumbnailGet(uint32_t configuration, uint32_t* dx, uint32_t* dy,
                                      uint64_t* width, uint64_t* height) {
  Thumbnail(ConfigGet(configuration), dx, dy, width, height);
}

void CImageSensorIMX414::ReadBlackLevel(int* ev0, int* evm, bool readA, bool readB, bool readEvm) {
  BlackLevelRead(Sensor(), ev0, evm, readA, readB, readEvm);
}

void CImageSensorIMX414::GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* d) {
  *a = false;
  *b = true;
  *type = eSensorType{0};
  *d = false;
}

void CImageSensorIMX414::SensorDigitalCropGet(uint16_t* x, uint16_t* y) {
  if (currentConfig < 0 || static_cast<uint32_t>(currentConfig) >= kModes) {
    *x = 0;
    *y = 0;
    vrm::CLogger::Print("ERR: Sensor readout info not available (confg = %d)!\n", currentConfig);
    return;
  }
  *x = kWindows[currentConfig][4];
  *y = kWindows[currentConfig][5];
}

uint64_t CImageSensorIMX414::SpecialFn(uint64_t code, uint64_t, uint64_t, uint64_t) {
  switch (code) {
    case 0:
      SectionsDump(boot_);
      break;
    case 1:
      vrm::CLogger::Print("IMX414: FrmCnt: %02x\n", static_cast<unsigned>(GetFrameCount()));
      break;
    case 2: {
      uint8_t keys[sSecureBoot::kSensorKeyBytes] = {};
      PublicKeyGet(keys, sizeof keys, nullptr, 0);
      KeysDump(Nvm() + kUniqueIdOffset, "IMX414: AkG Keys:\n", keys);
      break;
    }
    case 3:
      StatusRegistersDump();
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace irisk
