// The IMX514 driver: probe, power, the mode table read from the mode lists, mode start-up,
// frequencies, per-frame updates, streaming, readout window, test patterns and readings.

#include "irisk/drivers/sensors/CImageSensorIMX514.h"

#include <algorithm>
#include <array>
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

constexpr uint16_t kInitialLineLength = 4032;
constexpr uint32_t kInitialFrameLength = 3024;
constexpr uint32_t kClockWord = 0x0100041E;
/// 1/256 frames per second of one line at the pixel clock: 1,020,000,000 x 256.
constexpr uint64_t kRateClocks = 261120000000ull;

constexpr uint32_t IMX514_LPDP_Freq_10[CImageSensorIMX514::kLpdpFrequencies] = {
    33000, 32650, 32250, 31850, 31650, 32800};
struct sChargePump {
  uint32_t divider;
  uint32_t hz;
};
constexpr sChargePump IMX514_ChargePump_Freq[] = {{8, 31873976}};
constexpr uint32_t kChargePumpDivider = IMX514_ChargePump_Freq[0].divider;
constexpr uint32_t kChargePumpHz = IMX514_ChargePump_Freq[0].hz;

// The mode lists: they are what the configuration table is read from. Line length, frame length,
// readout start, binning, output size and the second readout of each mode; a two-exposure mode's
// list gives one readout's height.
constexpr sModeValues kModeValues[CImageSensorIMX514::kModes] = {
    {3608, 4712, 0, 0, 0, 0, 4032, 3024, false, 3},
    {3608, 4712, 448, 336, 0, 0, 3136, 2352, false, 3},
    {3608, 4712, 0, 376, 0, 0, 4032, 2272, false, 3},
    {1720, 4944, 0, 376, 1, 1, 2016, 1136, false, 3},
    {7216, 4712, 0, 0, 0, 0, 4032, 3024, true, 3},
    {7216, 4712, 448, 336, 0, 0, 3136, 2352, true, 3},
    {7216, 4712, 0, 376, 0, 0, 4032, 2272, true, 3},
    {3440, 4944, 0, 0, 1, 1, 2016, 1512, false, 3},
};

constexpr std::array<ModeList, CImageSensorIMX514::kModes> MakeLists() {
  std::array<ModeList, CImageSensorIMX514::kModes> lists{};
  for (uint32_t i = 0; i < CImageSensorIMX514::kModes; ++i) {
    lists[i] = MakeModeList(kModeValues[i]);
  }
  return lists;
}
constexpr auto kModeLists = MakeLists();

/// The records of the mode lists, as InitConfigList hands them out: a list and its words, two
/// an entry.
struct sIMX514ConfigSettingList {
  const sRegPair* list;
  uint32_t words;
};

constexpr std::array<sIMX514ConfigSettingList, CImageSensorIMX514::kModes> MakeRecords() {
  std::array<sIMX514ConfigSettingList, CImageSensorIMX514::kModes> records{};
  for (uint32_t i = 0; i < CImageSensorIMX514::kModes; ++i) {
    records[i] = {kModeLists[i].data(), 2 * kModeListEntries};
  }
  return records;
}
constexpr auto kConfigSettingLists = MakeRecords();

constexpr uint16_t kWindows[CImageSensorIMX514::kModes][6] = {
    {0, 4031, 0, 3023, 0, 0},   {448, 3583, 336, 2687, 0, 0}, {0, 4031, 376, 2647, 0, 0},
    {0, 4031, 376, 2647, 0, 0}, {0, 4031, 0, 3023, 0, 0},     {448, 3583, 336, 2687, 0, 0},
    {0, 4031, 376, 2647, 0, 0}, {0, 4031, 0, 3023, 0, 0},
};

/// Master synchronisation: the sensor drives the frame-sync output. Ours.
constexpr sRegPair kMasterSync[] = {
    {0x0108, 0x01}, {0x3140, 0x01}, {0x3141, 0x00}, {0x3142, 0x10}, {0x3143, 0x01}};
/// The link's PRBS7 pattern: the training is restarted without the low-power mode, then the
/// pattern is selected. Ours.
constexpr sRegPair kPrbs7Restart[] = {
    {0x0658, 0x00}, {0x0500, 0x00}, {0x0510, 0x00}, {0x0511, 0x81}, {0x0500, 0x01}};
constexpr sRegPair kPrbs7Select[] = {
    {0xA5A0, 0x01}, {0xA5A1, 0x07}, {0xB9A0, 0x01}, {0xB9A1, 0x07}};
/// The link's D10.2 pattern. Ours.
constexpr sRegPair kD102Restart[] = {{0x0658, 0x00}, {0x0500, 0x00}, {0x0510, 0x00},
                                     {0x0511, 0x81}, {0x0500, 0x01}, {0xA5A0, 0x01}};

const sSensorModuleDeviceData* ModuleRecord(uint64_t address) {
  return address != 0 ? base::ToPointer<const sSensorModuleDeviceData>(address) : nullptr;
}

void RailSet(uint16_t gpio, bool on) {
  if (gpio != sPowerRailInfo::kNone && CSystemConfigurator::instance != nullptr) {
    CSystemConfigurator::instance->GpioSet(gpio, on);
  }
}

void RailsOn(const sPowerRailInfo& rails) {
  vrm::CLogger::Print("IMX514 Power on @ %llu\n", static_cast<unsigned long long>(NowUs()));
  for (int rail : {3, 2, 0}) {
    RailSet(rails.gpio[rail], true);
  }
  vrm::os::TaskDelay(2);
  RailSet(rails.gpio[9], true);
  RailSet(rails.gpio[8], true);
  vrm::os::TaskDelay(6);
}

void RailsOff(const sPowerRailInfo& rails) {
  vrm::CLogger::Print("IMX514 Power off @ %llu\n", static_cast<unsigned long long>(NowUs()));
  if (rails.gpio[9] != sPowerRailInfo::kNone) {
    RailSet(rails.gpio[9], false);
    vrm::os::TaskDelay(2);
  }
  for (int rail : {8, 0, 2, 3}) {
    RailSet(rails.gpio[rail], false);
  }
  vrm::os::TaskDelay(1);
}

}  // namespace

// Probe and construction.

CImageSensor* CImageSensorIMX514::IsAttached(CSMBusController* bus, const char* name,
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
    vrm::CLogger::Print("IMX514: Invalid Sensor ID: 0x%x\n",
                        static_cast<unsigned>(module->sensorId));
    return nullptr;
  }
  vrm::CLogger::Print("IMX514 Sensor Query!SMB: %s %p\n", bus != nullptr ? bus->Name() : "",
                      static_cast<void*>(bus));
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
  vrm::CLogger::Print("IMX514 IDs: %02x %02x %02x %02x\n", id[0], id[1], id[2], id[7]);
  if (id[0] != kChipIdHigh514 || id[1] != kChipIdLow || !NVMDataAccessible(kBusAddress, bus)) {
    return nullptr;
  }
  auto* driver = new CImageSensorIMX514(name, owner, bus, module, channel);
  driver->PowerRailUpdate(&rails);
  return driver;
}

void CImageSensorIMX514::InitConfigList(const sList* lists, sList* destination) {
  std::copy(lists, lists + kModes, destination);
}

CImageSensorIMX514::CImageSensorIMX514(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus,
                                       const sSensorModuleDeviceData* moduleData, uint32_t channel)
    : CImageSensor(name, parent, nullptr, bus, kBusAddress, moduleData, false) {
  auto* nvm = new uint8_t[kNvmBufferBytes]{};
  if (moduleData != nullptr && moduleData->present != 0) {
    std::memcpy(nvm, moduleData->bytes, std::min(kNvmBufferBytes, moduleData->length));
  }
  nvmData = nvm;
  nvmSize = kNvmBufferBytes;
  CameraChannelSet(channel);
  configCount = kModes;
  currentConfig = 0;
  sList builtIn[kModes];
  for (uint32_t i = 0; i < kModes; ++i) {
    builtIn[i] = {&kConfigSettingLists[i].list[0].address, kConfigSettingLists[i].words / 2};
  }
  InitConfigList(builtIn, lists_);
  ParseSensorConfig(lists_, kModes);
  lineLength = kInitialLineLength;
  frameLength = kInitialFrameLength;
  testPatternCount = kTestPatterns;
  mipiFreqCount = kLpdpFrequencies;
  chargePumpCount = 1;
  link_.table = IMX514_LPDP_Freq_10;
  link_.count = kLpdpFrequencies;
  derivedClock_ = DerivedClock(configs_[0].clockConfig);

  const sBus sensor = Sensor();
  if (sensor.Read(kFuseType, &fuseType_, 1) != 0) {
    vrm::CLogger::Print("IMX514: ERROR read fuse type\n");
  }
  if (sensor.Read(kRevision0, &revision_[0], 1) != 0) {
    vrm::CLogger::Print("IMX514ES1: ERROR read frev0\n");
  }
  if (sensor.Read(kRevision1, &revision_[1], 1) != 0) {
    vrm::CLogger::Print("IMX514ES1: ERROR read frev1\n");
  }
  const uint8_t r0 = revision_[0];
  if (revision_[1] == 0 && (r0 == 0x00 || r0 == 0x09)) {
    tn_ = true;
  } else if (revision_[1] == 0 && r0 == 0xC9) {
    tn_ = false;
  } else {
    vrm::CLogger::Print("IMX514ES1: ERROR fref %02x%02x TN\n", revision_[0], revision_[1]);
  }
  LoadPatchPointers();
  if (moduleData == nullptr) {
    SendList(boot_.clock);
    vrm::os::TaskDelay(TicksOf((uint64_t{boot_.clock.count} * 10000 + 500000) / 1000));
    vrm::os::TaskDelay(75);
    if (sensor.Read(kUniqueId, Nvm() + kUniqueIdOffset, 16) != 0) {
      vrm::CLogger::Print("IMX514: ERROR read uID\n");
    }
  }
  uint64_t halves[2];
  std::memcpy(halves, Nvm() + kUniqueIdOffset, sizeof halves);
  boot_.provisioned = halves[0] != 0 || halves[1] != 0;
  vrm::CLogger::Print("IMX514: fref %02x%02x %s fuse %02x %s\n", revision_[0], revision_[1],
                      tn_ ? "TN" : "TY", fuseType_,
                      boot_.provisioned ? "Provisioned" : "non-Provisioned");
  const connectivity* wiring = Wiring();
  auxPresent_ = wiring == nullptr || wiring->AUX != connectivity::kNoLinkTraining;
}

CImageSensorIMX514::~CImageSensorIMX514() = default;

const connectivity* CImageSensorIMX514::Wiring() const {
  return cameraChannel != 0xFFFFFFFF
             ? CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(cameraChannel))
             : nullptr;
}

void CImageSensorIMX514::SendList(const sList& list) {
  if (list.count != 0) {
    sendSensorConfig(list.count, list.pairs);
  }
}

// The configuration table.

void CImageSensorIMX514::ParseSensorConfig(const sList* lists, uint32_t count) {
  vrm::CLogger::Print("%s %lu\n", "ParseSensorConfig", static_cast<unsigned long>(count));
  std::fill(std::begin(configs_), std::end(configs_), sCImageSensorConfig{});
  std::fill(std::begin(sifrOf_), std::end(sifrOf_), false);
  count = std::min(count, kModes);
  for (uint32_t k = 0; k < count; ++k) {
    sCImageSensorConfig& c = configs_[k];
    c.sensorId = kSensorId;
    sifrOf_[k] = ModeFieldsRead(lists[k], c, true);
    c.pixelRate = kPixelRate;
    c.settingsIndex = k;
    c.clockConfig = kClockWord;
    c.gain = 256;
    c.settleTime = 5;
    c.lanes = 1;
    c.blackLevel = 16;
    c.pixelFormat = 1;
    const uint64_t frame = uint64_t{c.frameLength} * c.lineLength;
    c.maxFrameRate = static_cast<uint16_t>(frame != 0 ? kRateClocks / frame : 0);
    const uint64_t longest = uint64_t{c.lineLength} * kExposureMask;
    c.minFrameRate =
        static_cast<uint16_t>(longest != 0 ? (kRateClocks + longest - 1) / longest : 0);
  }
}

const sCImageSensorConfig* CImageSensorIMX514::ConfigGet(uint32_t configuration) {
  return configuration < kModes ? &configs_[configuration] : nullptr;
}

int CImageSensorIMX514::IsSifrOnGet(uint32_t configuration) {
  return configuration < kModes && sifrOf_[configuration] ? 1 : 0;
}

void CImageSensorIMX514::WindowGet(uint32_t configuration, uint16_t* window) const {
  for (int i = 0; i < 6; ++i) {
    window[i] = configuration < kModes ? kWindows[configuration][i] : 0;
  }
}

int CImageSensorIMX514::ConfigUpdate(uint32_t configuration) {
  const sCImageSensorConfig* c = ConfigGet(configuration);
  if (c == nullptr) {
    return 1;
  }
  currentConfig = static_cast<int16_t>(configuration);
  lineLength = c->lineLength;
  pixelRate = c->pixelRate;
  frameLength = c->frameLength;
  lastGain_[0] = lastGain_[1] = -1;
  derivedClock_ = DerivedClock(c->clockConfig);
  lineTime = pixelRate != 0 ? static_cast<float>(lineLength * 1e6 / pixelRate) : 0.0f;
  const bool on = IsSifrOnGet(configuration) != 0;
  sifr_ = on;
  sifrSkipRatio_ = on ? 1 : 0;
  return 0;
}

int CImageSensorIMX514::ConfigSet(uint32_t configuration) {
  if (ConfigUpdate(configuration) != 0) {
    return 1;
  }
  const sCImageSensorConfig& c = *ConfigGet(configuration);
  InitSettingsSet(c.settingsIndex);
  ReadOutSizeSet(false, 0, 0, 0, 0, 0, false);
  OutputSizeSet(c.width, c.height);
  SifrSkipRatioSet(static_cast<uint32_t>(sifrSkipRatio_));
  return 0;
}

void CImageSensorIMX514::ImageDataRegionGet(uint32_t configuration, sBTRect* rect) {
  const sCImageSensorConfig* c = ConfigGet(configuration);
  if (rect != nullptr && c != nullptr && IsSifrOnGet(configuration) != 0) {
    *rect = {.x = 0, .y = 0, .width = c->width, .height = c->height / 2u};
    return;
  }
  CImageSensor::ImageDataRegionGet(configuration, rect);
}

// Power and start-up.

void CImageSensorIMX514::PowerOnSequence() { RailsOn(railInfo); }

void CImageSensorIMX514::PowerOffSequence() { RailsOff(railInfo); }

void CImageSensorIMX514::HWReset() {
  PowerOff();
  vrm::os::TaskDelay(8);
  PowerOn();
  vrm::os::TaskDelay(60);
  vrm::CLogger::Print("IMX514 HWReset done @%llu\n", static_cast<unsigned long long>(NowUs()));
}

int CImageSensorIMX514::Reset() {
  HWReset();
  streaming = 0;
  return 0;
}

int CImageSensorIMX514::Standby(bool enter) {
  if (streaming == 0) {
    return 1;
  }
  return static_cast<int>(Sensor().Write8(kModeSelect, enter ? 0 : 1));
}

void CImageSensorIMX514::InputClockFreqSet() {
  const connectivity* wiring = Wiring();
  const sBus sensor = Sensor();
  if (wiring == nullptr) {
    return;
  }
  if (wiring->inputClockSelect == 1) {
    vrm::CLogger::Print("%s IMX514: running at 12mHz\n", "InputClockFreqSet");
    sensor.Write16(kInputClockCode, 0x0C00);
    sensor.Write8(kInputClockSelect, 1);
  } else if (wiring->inputClockSelect == 2) {
    vrm::CLogger::Print("%s IMX514: running at 24mHz\n", "InputClockFreqSet");
    sensor.Write16(kInputClockCode, 0x1800);
    sensor.Write8(kInputClockSelect, 2);
  }
}

int CImageSensorIMX514::InitSettingsSet(uint32_t list) {
  BootSequence(0);
  const uint8_t* nvm = Nvm();
  const uint32_t moduleId =
      map_.valid ? static_cast<uint32_t>(nvm[map_.base + 6] << 8 | nvm[map_.base + 7]) : 0;
  vrm::CLogger::Print("IMX514: module 0x%04x fw %s list %u %s\n", static_cast<unsigned>(moduleId),
                      projectVersion_ < 3 ? "5.1.0" : "4.0.0", static_cast<unsigned>(list),
                      tn_ ? "TN" : "TY");
  if (list >= kModes) {
    return 1;
  }
  const sBus sensor = Sensor();
  SendList(lists_[list]);
  sensor.Write16(kChargePumpIMX514A, kChargePumpDivider);
  sensor.Write16(kChargePumpIMX514B, kChargePumpDivider);
  vrm::CLogger::Print("CImageSensorIMX514::%s CP div set to %d, freq set to %d\n",
                      "InitSettingsSet", static_cast<int>(kChargePumpDivider),
                      static_cast<int>(kChargePumpHz));
  SetHSOutputReg(hsOutputLevel_);
  sensor.Write8(kLinkRateUpdate, link_.update == 0xFF ? 1 : link_.update);
  if (link_.update != 0) {
    sensor.Write16(kLinkRate, static_cast<uint16_t>(link_.Code()));
  }
  InputClockFreqSet();
  return 0;
}

// Frequencies.

int CImageSensorIMX514::ChargePumpFreqConfigSet(uint32_t index) {
  if (index != 0) {
    return 1;
  }
  chargePumpIndex = 0;
  return 0;
}

uint32_t CImageSensorIMX514::ChargePumpFreqGet(uint32_t index) {
  return index == 0 ? kChargePumpHz : 0;
}

int CImageSensorIMX514::MipiFreqConfigSet(uint32_t index) {
  const int result = link_.Select(index, streaming != 0, Sensor());
  mipiFreqIndex = link_.index;
  return result;
}

uint32_t CImageSensorIMX514::MipiFreqGet(uint32_t index) {
  const sCImageSensorConfig* c = CurrentConfigDescriptor();
  return link_.MipiGet(index, c != nullptr && c->pixelFormat == 1);
}

uint64_t CImageSensorIMX514::LpdpFreqGet(uint32_t index) { return link_.LpdpGet(index); }

int CImageSensorIMX514::FrameRateSet(uint16_t rate) {
  const sCImageSensorConfig* c = CurrentConfigDescriptor();
  if (c == nullptr) {
    return 0;
  }
  const uint16_t clamped = std::clamp(rate, c->minFrameRate, c->maxFrameRate);
  frameLength = static_cast<uint32_t>(
      base::DivideOrZero(uint64_t{pixelRate} * 256, uint64_t{lineLength} * clamped));
  QueueLogged(kFrameLength, 3, frameLength & 0x7FFFE);
  return clamped;
}

// Exposure and gain: every queued value also goes to the event log.

uint32_t CImageSensorIMX514::QueueLogged(uint16_t reg, uint32_t length, uint32_t value) {
  EventLog(kEvtI2CWrite, reg, value);
  return Sensor().Queue(reg, length, value);
}

uint32_t CImageSensorIMX514::Lines(uint32_t exposure, int64_t limit) const {
  return CoarseLines(exposure, lineLength, limit);
}

uint32_t CImageSensorIMX514::FineIntegrationGet(uint32_t configuration) const {
  constexpr uint32_t kFine = 3052;
  constexpr uint32_t kFineBinned = 3176;
  if (configuration >= kModes) {
    return 0;
  }
  return configuration == 3 || configuration == 7 ? kFineBinned : kFine;
}

uint32_t CImageSensorIMX514::MaxIntegrationTimeGet(uint32_t configuration) {
  const sCImageSensorConfig* c = ConfigGet(configuration);
  if (c == nullptr || c->pixelRate == 0) {
    return 0;
  }
  return static_cast<uint32_t>(uint64_t{c->lineLength} * 262142000000ull / c->pixelRate);
}

int CImageSensorIMX514::ExposureUpdate(uint32_t exposure) {
  uint32_t result =
      QueueLogged(kCoarseIntegration, 3, Lines(exposure, int64_t{frameLength} - kExposureMargin));
  return static_cast<int>(FirstFailure(result, Sensor().Trigger(true, kI2CUpdateExposure)));
}

int CImageSensorIMX514::ExposureUpdate(uint32_t exposureLong, uint32_t exposureShort) {
  const int64_t limit = int64_t{frameLength / 2} - kExposureMargin;
  uint32_t result = QueueLogged(kCoarseIntegration, 3, Lines(exposureLong, limit));
  if (exposureShort != 0) {
    result = FirstFailure(result, QueueLogged(kSecondIntegration, 3, Lines(exposureShort, limit)));
  }
  return static_cast<int>(FirstFailure(result, Sensor().Trigger(true, kI2CUpdateExposure)));
}

int CImageSensorIMX514::ExposureWithTotalVUpdate(uint32_t lines, uint32_t exposure) {
  uint32_t result =
      QueueLogged(kCoarseIntegration, 3, Lines(exposure, int64_t{lines} - kExposureMargin));
  result = FirstFailure(result, QueueLogged(kFrameLength, 3, lines & 0x3FFFE));
  result = FirstFailure(result, Sensor().Trigger(true, kI2CUpdateExposureAndFrameLength));
  if (result == 0) {
    frameLength = lines;
  }
  return static_cast<int>(result);
}

int CImageSensorIMX514::ExposureWithTotalVUpdate(uint32_t lines, uint32_t secondLines,
                                                 uint32_t exposureLong, uint32_t exposureShort) {
  const uint32_t fine = FineIntegrationGet(static_cast<uint32_t>(currentConfig));
  const int64_t limit = int64_t{lines} - kExposureMargin;
  auto coarse = [&](uint32_t exposure) {
    return Lines(exposure > fine ? exposure - fine : 0, limit) & kExposureMask;
  };
  uint32_t result = QueueLogged(kCoarseIntegration, 3, coarse(exposureLong));
  if (exposureShort != 0 && secondLines != 0) {
    result = FirstFailure(result, QueueLogged(kSecondIntegration, 3, coarse(exposureShort)));
    result = FirstFailure(result, QueueLogged(kSecondFrameLength, 3, secondLines & 0x3FFFE));
  }
  result = FirstFailure(result, QueueLogged(kFrameLength, 3, FrameSizeQuery(lines, false)));
  result = FirstFailure(result, Sensor().Trigger(true, kI2CUpdateExposureAndFrameLength));
  if (result == 0) {
    frameLength = lines;
    if (secondLines != 0) {
      secondFrameLength_ = secondLines;
    }
  }
  return static_cast<int>(result);
}

int CImageSensorIMX514::TotalVSizeSet(uint32_t lines) {
  uint32_t result = QueueLogged(kFrameLength, 3, lines);
  result = FirstFailure(result, Sensor().Trigger(true, kI2CUpdateFrameLength));
  if (result == 0) {
    frameLength = lines;
  }
  return static_cast<int>(result);
}

int CImageSensorIMX514::TotalVSizeSet(uint32_t lines, uint32_t secondLines) {
  uint32_t result = QueueLogged(kFrameLength, 3, lines);
  if (secondLines != 0) {
    result = FirstFailure(result, QueueLogged(kSecondFrameLength, 3, secondLines & 0x3FFFF));
  }
  result = FirstFailure(result, Sensor().Trigger(true, kI2CUpdateFrameLength));
  if (result == 0) {
    frameLength = lines;
    if (secondLines != 0) {
      secondFrameLength_ = secondLines;
    }
  }
  return static_cast<int>(result);
}

uint32_t CImageSensorIMX514::SensorShutterValueQuery(uint32_t exposure) {
  return ShutterValue(exposure, FineIntegrationGet(static_cast<uint32_t>(currentConfig)),
                      lineLength);
}

int CImageSensorIMX514::SensorAnalogGainQuery(uint16_t& gain) {
  // The largest gain that does not exceed the request, 8x at most; a request below 1x gives 1x.
  return static_cast<int>(AnalogGainCodeQuery(gain));
}

int CImageSensorIMX514::AnalogGainUpdate(uBTColorEntry16 gain) {
  uint16_t value = gain.channel.r;
  const auto code = static_cast<int16_t>(SensorAnalogGainQuery(value));
  if (code == lastGain_[0]) {
    return 0;
  }
  uint32_t result = QueueLogged(kAnalogGain, 1, static_cast<uint32_t>(code));
  if (sifr_) {
    result = FirstFailure(result, QueueLogged(kSecondAnalogGain, 1, static_cast<uint32_t>(code)));
  }
  result = FirstFailure(result, Sensor().Trigger(true, kI2CUpdateAnalogGain));
  // A code that did not reach the sensor is not remembered, so that the next request sends it.
  if (result == 0) {
    lastGain_[0] = code;
  }
  return static_cast<int>(result);
}

int CImageSensorIMX514::AnalogGainUpdate(uBTColorEntry16 gainLong, uBTColorEntry16) {
  uint16_t value = gainLong.channel.r;
  const auto code = static_cast<int16_t>(SensorAnalogGainQuery(value));
  uint32_t result = 0;
  if (code != lastGain_[0]) {
    result = QueueLogged(kAnalogGain, 1, static_cast<uint32_t>(code));
  }
  result = FirstFailure(result, QueueLogged(kSecondReadout, 1, sifrSkipRatio_ > 0 ? 4 : 0));
  result = FirstFailure(result, Sensor().Trigger(true, kI2CUpdateAnalogGain));
  if (result == 0) {
    lastGain_[0] = code;
  }
  return static_cast<int>(result);
}

int CImageSensorIMX514::DigitalGainUpdate(uBTColorEntry16 gain) {
  constexpr uint32_t kMaxDigital = 4095;
  const uint32_t value = std::min<uint32_t>(gain.channel.r, kMaxDigital);
  uint32_t result = QueueLogged(kDigitalGain, 2, value);
  if (sifr_) {
    result = FirstFailure(result, QueueLogged(kSecondDigitalGain, 2, value));
  }
  return static_cast<int>(FirstFailure(result, Sensor().Trigger(true, kI2CUpdateDigitalGain)));
}

int CImageSensorIMX514::DigitalGainUpdate(uBTColorEntry16 gainLong, uBTColorEntry16 gainShort) {
  constexpr uint32_t kMaxDigital = 4095;
  uint32_t result =
      QueueLogged(kDigitalGain, 2, std::min<uint32_t>(gainLong.channel.r, kMaxDigital));
  if (gainShort.channel.r != 0) {
    result = FirstFailure(
        result,
        QueueLogged(kSecondDigitalGain, 2, std::min<uint32_t>(gainShort.channel.r, kMaxDigital)));
  }
  return static_cast<int>(FirstFailure(result, Sensor().Trigger(true, kI2CUpdateDigitalGain)));
}

// Streaming and geometry.

int CImageSensorIMX514::StreamingStart() {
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
    if (projectVersion_ != 0) {
      sensor.Write8(kLinkLowPower, 2);
    }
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

int CImageSensorIMX514::StreamingStop() {
  const int result = StreamStop(Sensor());
  streaming = 0;
  return result;
}

int CImageSensorIMX514::OutputSizeSet(uint16_t width, uint16_t height) {
  const sBus sensor = Sensor();
  const uint16_t rows = IsSifrOnGet(static_cast<uint32_t>(currentConfig)) != 0
                            ? static_cast<uint16_t>(height / 2)
                            : height;
  EventLog(kEvtI2CWrite, kOutputWidth, width);
  EventLog(kEvtI2CWrite, kOutputHeight, rows);
  return static_cast<int>(
      FirstFailure(sensor.Write16(kOutputWidth, width), sensor.Write16(kOutputHeight, rows)));
}

int CImageSensorIMX514::StartPositionSet(uint16_t x, uint16_t y) {
  const sBus sensor = Sensor();
  EventLog(kEvtI2CWrite, kStartX, x);
  EventLog(kEvtI2CWrite, kStartY, y);
  return static_cast<int>(FirstFailure(sensor.Write16(kStartX, x), sensor.Write16(kStartY, y)));
}

uint32_t CImageSensorIMX514::FrameSizeQuery(uint32_t lines, bool toEven) {
  return toEven ? (lines + 1) & ~1u : lines & 0x7FFFE;
}

void CImageSensorIMX514::ReadOutSizeSet(bool manual, uint16_t, uint16_t, uint16_t start,
                                        uint16_t end, uint16_t height, bool) {
  const sCImageSensorConfig* c = CurrentConfigDescriptor();
  if (c == nullptr || (manual && (c->binH != 0 || c->binV != 0))) {
    return;
  }
  uint32_t first = 0;
  uint32_t last = 0;
  uint32_t rows = 0;
  if (manual) {
    first = start;
    last = end;
    rows = height;
  } else {
    uint32_t phase = 0;
    if (c->binV != 0) {
      first = c->yOffset;
      last = c->yOffset + 2u * c->height - 1;
      rows = c->height;
      phase = (c->yOffset >> 1) & 3;
    } else {
      rows = IsSifrOnGet(static_cast<uint32_t>(currentConfig)) != 0 ? c->height / 2u : c->height;
      first = c->yOffset;
      last = c->yOffset + rows - 1;
      phase = c->yOffset & 7;
    }
    QueueLogged(kRowPhase, 2, phase);
  }
  first &= 0xFFF8;
  last |= 7;
  if (first == readoutStart_ && last == readoutEnd_) {
    return;
  }
  QueueLogged(kOutputHeight, 2, rows);
  QueueLogged(kStartY, 4, first << 16 | (last & 0xFFFF));
  Sensor().Trigger(true, kI2CUpdateNone);
  readoutStart_ = static_cast<uint16_t>(first);
  readoutEnd_ = static_cast<uint16_t>(last);
}

// Context switch.

const sCImageSensorConfig* CImageSensorIMX514::ContextSensorConfigGet(
    uint32_t configuration, eContextSwitchConfiguration context) {
  constexpr uint32_t kPartnerContext = 4;
  return ConfigGet(context == kPartnerContext ? ContextSwitchConfigGet(configuration)
                                              : configuration);
}

int CImageSensorIMX514::ContextSwitch(uint32_t configuration) {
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

uint32_t CImageSensorIMX514::IsContextSwitchRequired(eContextSwitchConfiguration from,
                                                     eContextSwitchConfiguration to,
                                                     eContextSwitchConfiguration* out) {
  uint32_t chosen = 0;
  const uint32_t result = ContextRequired(from, to, &chosen, static_cast<uint32_t>(currentConfig));
  *out = eContextSwitchConfiguration{chosen};
  return result;
}

// Test patterns.

int CImageSensorIMX514::TestPatternSet(uint32_t pattern, bool on) {
  vrm::CLogger::Print("IMX514: TestPatternSet idx %d - %d\n", static_cast<int>(pattern),
                      on ? 1 : 0);
  const sBus sensor = Sensor();
  if (!on || pattern >= kTestPatterns) {
    TestPatternOff(sensor);
    return 0;
  }
  const sCImageSensorConfig* current = CurrentConfigDescriptor();
  TestPatternWindow(sensor, 0, configs_[0].width, current != nullptr ? current->height : 0);
  if (TestPatternBasic(sensor, pattern)) {
    return 0;
  }
  link_.update = 0;
  if (pattern == 7) {
    if (streaming != 0) {
      vrm::CLogger::Print("PRBS7 selected. disable alpm, restart link training...\n");
      sendSensorConfig(std::size(kPrbs7Restart), &kPrbs7Restart[0].address);
      vrm::os::TaskDelay(2);
    }
    sendSensorConfig(std::size(kPrbs7Select), &kPrbs7Select[0].address);
  } else {
    if (streaming != 0) {
      vrm::CLogger::Print("D102 selected. disable alpm, restart link training...\n");
      sendSensorConfig(std::size(kD102Restart), &kD102Restart[0].address);
      vrm::os::TaskDelay(2);
    }
    sensor.Write16(kLinkPatternD102A, 1);
    sensor.Write16(kLinkPatternD102B, 1);
  }
  return 0;
}

// Readings and answers.

int CImageSensorIMX514::InverseBinningGainFactorSet(uint16_t factor) {
  InverseBinning(factor, inverseBinningGain, binningFactor);
  return 0;
}

float CImageSensorIMX514::SensorTemperatureReadGet() {
  if (TemperatureRead(Sensor(), &auxFloat)) {
    temperature = static_cast<int16_t>(auxFloat);
  }
  return auxFloat;
}

int CImageSensorIMX514::InfoGet(sCImageSensorInfo* info) {
  InfoFill(info, 2, *moduleInfo, serial_);
  return 0;
}

int CImageSensorIMX514::BlackLevelClampEnable(bool on) { return BlackClamp(Sensor(), on); }

uint16_t CImageSensorIMX514::SIFRRatioGet() { return sifr_ ? sifrRatio_[0] : kUnityRatio; }

int CImageSensorIMX514::SifrSkipRatioSet(uint32_t ratio) {
  sifrSkipRatio_ = static_cast<int32_t>(ratio);
  sifr_ = ratio != 0;
  return 0;
}

int CImageSensorIMX514::SetBinningMode(eImageSensorBinningType type) {
  return type == 1 || type == 2 ? 0 : 1;
}

void CImageSensorIMX514::BinningModeSupportGet(uint32_t configuration, uint32_t* out) {
  *out = BinningSupport(ConfigGet(configuration));
}

uint32_t CImageSensorIMX514::MinEITGet(uint32_t configuration) {
  return MinEit(FineIntegrationGet(configuration), ConfigGet(configuration));
}

uint64_t CImageSensorIMX514::NonImageDataMaxSizeGet(uint32_t configuration) {
  return SecondReadoutBytes(ConfigGet(configuration), IsSifrOnGet(configuration) != 0);
}

void CImageSensorIMX514::ThumbnailGet(uint32_t configuration, uint32_t* dx, uint32_t* dy,
                                      uint64_t* width, uint64_t* height) {
  Thumbnail(ConfigGet(configuration), dx, dy, width, height);
}

void CImageSensorIMX514::ReadBlackLevel(int* ev0, int* evm, bool readA, bool readB, bool readEvm) {
  constexpr int kLimit = 64;
  BlackLevelRead(Sensor(), ev0, evm, readA, readB, readEvm);
  for (int colour = 0; colour < 5; ++colour) {
    if (ev0[colour] > kLimit || ev0[colour] < -kLimit) {
      vrm::CLogger::Print("WRN: BlkAvg EV0 data clamped to +/-64 (color=%d read=%d)\n", colour,
                          ev0[colour]);
      ev0[colour] = std::clamp(ev0[colour], -kLimit, kLimit);
    }
  }
}

void CImageSensorIMX514::ReadEVMBlackLevel(int* evm, bool readA, bool readB) {
  constexpr int kLimit = 64;
  const sBus sensor = Sensor();
  std::fill(evm, evm + 5, 0);
  auto signed16 = [](const uint8_t* p) {
    return static_cast<int>(static_cast<int16_t>(p[0] << 8 | p[1]));
  };
  if (readA) {
    uint8_t b[2] = {};
    if (sensor.Read(kBlackEvmA, b, sizeof b) == 0) {
      evm[4] = signed16(b);
    }
  }
  if (readB) {
    uint8_t b[8] = {};
    if (sensor.Read(kBlackEvmB, b, sizeof b) == 0) {
      evm[0] = signed16(b + 2);
      evm[1] = signed16(b + 0);
      evm[2] = signed16(b + 6);
      evm[3] = signed16(b + 4);
    }
  }
  for (int colour = 0; colour < 5; ++colour) {
    if (evm[colour] > kLimit || evm[colour] < -kLimit) {
      vrm::CLogger::Print("WRN: BlkAvg EVM data dropped (color=%d read=%d)\n", colour, evm[colour]);
      evm[colour] = 0;
    }
  }
}

void CImageSensorIMX514::GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* d) {
  *a = false;
  *b = true;
  *type = eSensorType{0};
  *d = false;
}

void CImageSensorIMX514::SensorDigitalCropGet(uint16_t* x, uint16_t* y) {
  if (currentConfig < 0 || static_cast<uint32_t>(currentConfig) >= kModes) {
    *x = 0;
    *y = 0;
    vrm::CLogger::Print("ERR: Sensor readout info not available (confg = %d)!\n", currentConfig);
    return;
  }
  *x = kWindows[currentConfig][4];
  *y = kWindows[currentConfig][5];
}

uint64_t CImageSensorIMX514::SpecialFn(uint64_t code, uint64_t, uint64_t, uint64_t) {
  constexpr uint64_t kConfigTable = 0xBEEF;
  switch (code) {
    case 0:
      SectionsDump(boot_);
      break;
    case 1:
      vrm::CLogger::Print("IMX514: FrmCnt: %02x\n", static_cast<unsigned>(GetFrameCount()));
      break;
    case 2: {
      uint8_t keys[sSecureBoot::kSensorKeyBytes] = {};
      PublicKeyGet(keys, sizeof keys, nullptr, 0);
      KeysDump(Nvm() + kUniqueIdOffset, "IMX514: AkG Keys:\n", keys);
      break;
    }
    case 3:
      StatusRegistersDump();
      break;
    case kConfigTable:
      ConfigTableDump("IMX514", configs_, sifrOf_, kModes);
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace irisk
