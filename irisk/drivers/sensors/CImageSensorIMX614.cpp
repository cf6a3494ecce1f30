// The IMX614 driver: probe, power, the mode table read from the mode lists, mode start-up,
// frequencies, per-frame updates, streaming, readout window, test patterns and readings.

#include "irisk/drivers/sensors/CImageSensorIMX614.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/abi/sensor_imx414.h"
#include "irisk/abi/sensor_imx614.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/sensors/sensor_gain.h"
#include "irisk/drivers/sensors/sensor_power.h"
#include "vrm/log/CLogger.h"
#include "vrm/port/kernel.h"

namespace irisk {

using namespace imx414;

CImageSensorIMX614* CImageSensorIMX614::instance = nullptr;

namespace {

constexpr uint16_t kInitialLineLength = 3744;
constexpr uint32_t kInitialFrameLength = 3024;
constexpr uint32_t kClockWord = 0x0100041E;
/// 1/256 frames per second of one pixel clock: 1,020,000,000 x 256.
constexpr uint64_t kRateClocks = 261120000000ull;
/// The longest frame the frame-length register takes, in lines.
constexpr uint64_t kLongestFrame = 262142;
constexpr uint32_t kConfigVersion = 0x030100;  // 3.1.0

constexpr uint32_t IMX614_LPDP_Freq_10[CImageSensorIMX614::kLpdpFrequencies] = {
    33000, 32650, 32250, 31850, 31650, 32800};
struct sChargePump {
  uint32_t divider;
  uint32_t hz;
};
constexpr sChargePump IMX614_ChargePump_Freq[] = {{8, 31875000}};

// The mode lists. Every list writes the same registers in the same order: the unlock writes, the
// registers whose values tell the modes apart, and registers whose values all modes share; the
// table is read from them. The shared registers and every value that the table does not fix are
// our own.
struct sModeValues {
  uint8_t code;
  uint16_t lineTiming;
  uint32_t frameLength;
  uint16_t lineLength;
  uint16_t startX;
  uint16_t startXEnd;
  uint8_t binH;
  uint8_t binV;
  uint16_t width;
  uint16_t height;
  uint8_t sifr;
  uint16_t readoutA;
  uint16_t readoutB;
  uint16_t linkA;
  uint16_t linkB;
};

constexpr sModeValues kModeValues[CImageSensorIMX614::kModes] = {
    {0x01, 0x1C10, 7216, 4712, 0x0090, 0x0F2F, 0, 0, 3744, 3024, 0, 0x0C14, 0x0C04, 0x0BD0, 0x04E0},
    {0x02, 0x0DF8, 3608, 4712, 0x0090, 0x0F2F, 0, 0, 3744, 3024, 0, 0x0C14, 0x0C04, 0x0BD0, 0x04E0},
    {0x03, 0x0688, 1704, 4994, 0x00A0, 0x0F1F, 1, 1, 1856, 1512, 0, 0x0628, 0x0618, 0x0500, 0x0248},
    {0x04, 0x1C10, 7216, 4712, 0x0090, 0x0F2F, 0, 0, 3744, 3024, 4, 0x0C14, 0x0C04, 0x0BD0, 0x04E0},
};

/// The registers after the mode's own that all modes share: a run of the manufacturer range.
constexpr uint16_t kSharedFirst = 0x3100;
constexpr uint32_t kOwnEntries = 35;
constexpr uint32_t kSharedEntries = CImageSensorIMX614::kModeListEntries - kOwnEntries;

using ModeList = std::array<sRegPair, CImageSensorIMX614::kModeListEntries>;

constexpr ModeList MakeModeList(const sModeValues& m) {
  ModeList list{};
  uint32_t n = 0;
  auto put = [&list, &n](uint16_t reg, uint32_t value) {
    list[n++] = {reg, static_cast<uint16_t>(value & 0xFF)};
  };
  auto put16 = [&put](uint16_t reg, uint32_t value) {
    put(reg, value >> 8);
    put(static_cast<uint16_t>(reg + 1), value);
  };
  for (const sRegisterByte& u : imx614::kUnlock) {
    put(u.address, u.value);
  }
  put(imx614::kModeCode, m.code);
  put16(imx614::kLineTiming, m.lineTiming);
  put(kFrameLength, m.frameLength >> 16);
  put16(kFrameLength + 1, m.frameLength);
  put16(kLineLength, m.lineLength);
  put16(kStartX, m.startX);
  put16(imx614::kStartXEnd, m.startXEnd);
  put16(kStartY, 0);
  put16(kStartY + 2, 0x0BCF);
  put(kBinningH, m.binH);
  put(kBinningV, m.binV);
  put16(kOutputWidth, m.width);
  put16(kOutputHeight, m.height);
  put(kSecondReadout, m.sifr);
  put16(imx614::kReadoutA, m.readoutA);
  put16(imx614::kReadoutB, m.readoutB);
  put16(imx614::kLinkWordA, m.linkA);
  put16(imx614::kLinkWordB, m.linkB);
  for (uint32_t i = 0; i < kSharedEntries; ++i) {
    put(static_cast<uint16_t>(kSharedFirst + i), 0);
  }
  return list;
}

constexpr std::array<ModeList, CImageSensorIMX614::kModes> MakeLists() {
  std::array<ModeList, CImageSensorIMX614::kModes> lists{};
  for (uint32_t i = 0; i < CImageSensorIMX614::kModes; ++i) {
    lists[i] = MakeModeList(kModeValues[i]);
  }
  return lists;
}
constexpr auto kModeLists = MakeLists();

constexpr const char* kModeNames[CImageSensorIMX614::kModes] = {
    "IMX614_ES1_gavlet", "IMX614_ES1_no_sifr_1080p_60fps", "IMX614_ES1_slo_mo_1080p_120fps",
    "IMX614_ES1_sifr_1080p_30fps"};

constexpr uint32_t kFine[CImageSensorIMX614::kModes] = {3052, 3052, 3200, 3052};

constexpr uint16_t kWindows[CImageSensorIMX614::kModes][6] = {
    {144, 3887, 0, 3023, 0, 0},
    {144, 3887, 0, 3023, 0, 0},
    {160, 3871, 0, 3023, 0, 0},
    {144, 3887, 0, 3023, 0, 0},
};

// The link's test patterns: the low-power mode off, then the pattern generator.
constexpr sRegPair kLowPowerOff[] = {{0x0550, 0x00}, {0x0525, 0x01}};
constexpr sRegPair kPrbs7[] = {{imx614::kLinkPatternEnable, 0x01},
                               {imx614::kLinkPatternKind, 0x0F},
                               {imx614::kLinkPatternSettingA, 0x06},
                               {imx614::kLinkPatternSettingB, 0x01}};
constexpr sRegPair kD102[] = {{imx614::kLinkPatternEnable, 0x01},
                              {imx614::kLinkPatternKind, 0x00},
                              {imx614::kLinkPatternSettingA, 0x01},
                              {imx614::kLinkPatternSettingB, 0x01}};

const sSensorModuleDeviceData* ModuleRecord(uint64_t address) {
  return address != 0 ? base::ToPointer<const sSensorModuleDeviceData>(address) : nullptr;
}

/// The board's power supply; none on a board without one.
CPowerSupply* PowerSupply() { return CPowerSupply::instance; }

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

// Probe and construction.

CImageSensor* CImageSensorIMX614::IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* owner, uint64_t moduleRecord,
                                             uint8_t /*position*/, uint32_t channel) {
  sPowerRailInfo rails;
  if (SensorRailsGet(channel, &rails)) {
    PowerOnSequence(&rails);
  }
  const sSensorModuleDeviceData* module = ModuleRecord(moduleRecord);
  if (module != nullptr && module->sensorId != 0 && module->sensorId != kSensorId) {
    vrm::CLogger::Print("IMX614: Invalid Sensor ID: 0x%x\n",
                        static_cast<unsigned>(module->sensorId));
    return nullptr;
  }
  vrm::CLogger::Print("IMX614 Sensor Query! SMB: %s %p\n", bus != nullptr ? bus->Name() : "",
                      static_cast<void*>(bus));
  const sBus sensor = {bus, imx614::kBusAddress};
  uint8_t id[kIdentityBytes] = {};
  if (sensor.Read(kIdentity, id, sizeof id) != 0) {
    // A missing chip is what a probe expects: it is not a bus error.
    if (bus != nullptr) {
      bus->CounterAdd(static_cast<uint32_t>(-1));
    }
    PowerOffSequence(&rails);
    return nullptr;
  }
  vrm::CLogger::Print("IMX614 IDs: %02x %02x %02x %02x\n", id[0], id[1], id[2], id[7]);
  if (id[0] != imx614::kChipIdHigh || id[1] != imx614::kChipIdLow) {
    return nullptr;
  }
  auto* driver = new CImageSensorIMX614(name, owner, bus, module, false, channel);
  driver->CameraChannelSet(channel);
  driver->PowerRailUpdate(&rails);
  driver->nvmImageAvailable_ = true;
  driver->NVMParserInit();
  return driver;
}

void CImageSensorIMX614::InitConfigList(const sList* lists, sList* destination, uint32_t count) {
  std::copy(lists, lists + std::min(count, kModes), destination);
}

CImageSensorIMX614::CImageSensorIMX614(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus,
                                       const sSensorModuleDeviceData* moduleData,
                                       bool skipInitialisation, uint32_t channel)
    : CImageSensor(name, parent, nullptr, bus, imx614::kBusAddress, moduleData, false) {
  configCount = kModes;
  lineLength = kInitialLineLength;
  frameLength = kInitialFrameLength;
  currentConfig = 0;
  configVersion = kConfigVersion;
  sList builtIn[kModes];
  for (uint32_t i = 0; i < kModes; ++i) {
    builtIn[i] = {&kModeLists[i][0].address, kModeListEntries};
    settings_[i] = {kModeLists[i].data(), kModeListEntries, 0, kModeNames[i]};
  }
  pCfgRegSettings = settings_;
  InitConfigList(builtIn, lists_, kModes);
  ParseSensorConfig(lists_, kModes);

  CameraChannelSet(channel);
  exposureMarginLines = kExposureMargin;
  testPatternCount = kTestPatterns;
  auto* nvm = new uint8_t[kNvmBufferBytes]{};
  if (moduleData != nullptr && moduleData->present != 0) {
    std::memcpy(nvm, moduleData->bytes, std::min(kNvmBufferBytes, moduleData->length));
  }
  nvmData = nvm;
  nvmSize = kNvmBufferBytes;

  pixFreqCount = 1;
  mipiFreqCount = kLpdpFrequencies;
  chargePumpCount = 1;
  chargePumpIndex = 0;
  link_.table = IMX614_LPDP_Freq_10;
  link_.count = kLpdpFrequencies;
  link_.update = 0xFF;
  derivedClock_ = DerivedClock(kClockWord);

  const sBus sensor = Sensor();
  sensor.Read(kRevision0, &revision_[0], 1);
  sensor.Read(kRevision1, &revision_[1], 1);
  const uint8_t r0 = revision_[0];
  if (revision_[1] == 0 && (r0 == 0x00 || r0 == 0x09 || r0 == 0x0B || r0 == 0x13)) {
    tn_ = true;
  } else if (revision_[1] == 0 && r0 == 0xC9) {
    tn_ = false;
  } else {
    VRM_ERROR_AT(DbgLevel(), "IMX614ES1: ERROR unrecognized frev %02x%02x\n", revision_[0],
                 revision_[1]);
  }
  const connectivity* wiring = Wiring();
  auxPresent_ = wiring == nullptr || wiring->AUX != connectivity::kNoLinkTraining;
  LoadPatchPointers();
  if (moduleData == nullptr && !skipInitialisation) {
    SendList(boot_.clock);
    vrm::os::TaskDelay(TicksOf(500 + 10 * uint64_t{boot_.clock.count}));
    ISP_delay(0, 75);
    if (sensor.Read(kUniqueId, Nvm() + kUniqueIdOffset, 16) != 0) {
      VRM_ERROR_AT(DbgLevel(), "IMX614: ERROR read uID\n");
      std::memset(Nvm() + kUniqueIdOffset, 0, 16);
    }
  }
  uint64_t halves[2];
  std::memcpy(halves, Nvm() + kUniqueIdOffset, sizeof halves);
  boot_.provisioned = halves[0] != 0 || halves[1] != 0;
  // The fuse byte is not read from this part.
  vrm::CLogger::Print("IMX614: fref %02x%02x %s fuse %02x %s\n", revision_[0], revision_[1],
                      tn_ ? "TN" : "TY", 0, boot_.provisioned ? "Provisioned" : "non-Provisioned");
  dualColourRecal_ = new uint8_t[sizeof moduleInfo->dualColourRecal]{};
  instance = this;
  const uint32_t lastWords[2] = {83, 86};
  std::memcpy(reinterpret_cast<uint8_t*>(moduleInfo) + 156, lastWords, sizeof lastWords);
}

CImageSensorIMX614::~CImageSensorIMX614() {
  // Both parsers may be one object; the defect list and the uploaded sequence free themselves,
  // and the boot lock goes back to its pool.
  if (sensorParser_ != nvmParser_) {
    delete sensorParser_;
  }
  delete nvmParser_;
  delete[] dualColourRecal_;
  if (instance == this) {
    instance = nullptr;
  }
}

const connectivity* CImageSensorIMX614::Wiring() const {
  return cameraChannel != 0xFFFFFFFF
             ? CSystemConfigurator::ConnectivitiesGet(static_cast<uint32_t>(cameraChannel))
             : nullptr;
}

void CImageSensorIMX614::SendList(const sList& list) {
  if (list.count != 0 && list.pairs != nullptr) {
    sendSensorConfig(list.count, list.pairs);
  }
}

void CImageSensorIMX614::Unlock() const {
  const sBus sensor = Sensor();
  for (const sRegisterByte& u : imx614::kUnlock) {
    sensor.Write8(u.address, u.value);
  }
}

// The configuration table.

void CImageSensorIMX614::ParseSensorConfig(const sList* lists, uint32_t count) {
  vrm::CLogger::Print("%s %lu\n", "ParseSensorConfig", static_cast<unsigned long>(count));
  std::fill(std::begin(configs_), std::end(configs_), sCImageSensorConfig{});
  std::fill(std::begin(sifrOf_), std::end(sifrOf_), false);
  count = std::min(count, kModes);
  for (uint32_t k = 0; k < count; ++k) {
    sCImageSensorConfig& c = configs_[k];
    c.sensorId = kSensorId;
    sifrOf_[k] = ModeFieldsRead(lists[k], c, false);
    c.gain = 256;
    c.pixelRate = kPixelRate;
    c.settingsIndex = k;
    c.blackLevel = 16;
    c.settleTime = 5;
    c.lanes = 1;
    c.clockConfig = kClockWord;
    c.pixelFormat = 1;
    const uint64_t frame = uint64_t{c.frameLength} * c.lineLength;
    c.maxFrameRate = static_cast<uint16_t>(frame != 0 ? kRateClocks / frame : 0);
    const uint64_t longest = uint64_t{c.lineLength} * kLongestFrame;
    c.minFrameRate =
        static_cast<uint16_t>(longest != 0 ? (kRateClocks + longest - 1) / longest : 0);
    // The output width at sensor scale against the active width of 3744 pixels.
    c.xOffset = static_cast<uint16_t>(kInitialLineLength - c.width * (c.binH != 0 ? 2 : 1));
  }
}

const sCImageSensorConfig* CImageSensorIMX614::ConfigGet(uint32_t configuration) {
  return configuration < kModes ? &configs_[configuration] : nullptr;
}

int CImageSensorIMX614::IsSifrOnGet(uint32_t configuration) {
  return configuration < kModes && sifrOf_[configuration] ? 1 : 0;
}

void CImageSensorIMX614::WindowGet(uint32_t configuration, uint16_t* window) const {
  for (int i = 0; i < 6; ++i) {
    window[i] = configuration < kModes ? kWindows[configuration][i] : 0;
  }
}

int CImageSensorIMX614::ConfigUpdate(uint32_t configuration) {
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

int CImageSensorIMX614::ConfigSet(uint32_t configuration) {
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

void CImageSensorIMX614::ImageDataRegionGet(uint32_t configuration, sBTRect* rect) {
  const sCImageSensorConfig* c = ConfigGet(configuration);
  if (rect != nullptr && c != nullptr && IsSifrOnGet(configuration) != 0) {
    *rect = {.x = 0, .y = 0, .width = c->width, .height = c->height / 2u};
    return;
  }
  CImageSensor::ImageDataRegionGet(configuration, rect);
}

// Power and start-up.

void CImageSensorIMX614::PowerOnSequence(const sPowerRailInfo* rails) {
  CPowerSupply* power = PowerSupply();
  if (BoardIdentityGet().board == kBoardVq918) {
    if (power != nullptr) {
      power->TurnOffPower(2, kRailAll);
    }
    SensorRailSet(*rails, 9, false);
    ISP_delay(0, 2);
    if (power != nullptr) {
      power->TurnOnAllRail();
    }
    SensorRailSet(*rails, 9, true);
    ISP_delay(0, 6);
    return;
  }
  for (int rail : {3, 2, 0}) {
    SensorRailSet(*rails, rail, true);
  }
  ISP_delay(0, 2);
  SensorRailSet(*rails, 9, true);
  SensorRailSet(*rails, 8, true);
  ISP_delay(0, 6);
}

void CImageSensorIMX614::PowerOffSequence(const sPowerRailInfo* rails) {
  SensorRailSet(*rails, 9, false);
  ISP_delay(0, 2);
  if (BoardIdentityGet().board == kBoardVq918) {
    CPowerSupply* power = PowerSupply();
    if (power != nullptr) {
      power->TurnOffPower(2, kRailAll);
    }
  } else {
    for (int rail : {8, 0, 2, 3}) {
      SensorRailSet(*rails, rail, false);
    }
  }
  ISP_delay(0, 1);
}

void CImageSensorIMX614::HWReset() {
  PowerOff();
  vrm::os::TaskDelay(8);
  PowerOn();
  vrm::os::TaskDelay(60);
}

int CImageSensorIMX614::Standby(bool enter) {
  if (streaming == 0) {
    return 1;
  }
  Sensor().Write8(kModeSelect, enter ? 0 : 1);
  return 0;
}

void CImageSensorIMX614::InputClockFreqSet() {
  const connectivity* wiring = Wiring();
  const sBus sensor = Sensor();
  const uint32_t kind = wiring != nullptr ? wiring->inputClockSelect : 0;
  if (kind == 1) {
    vrm::CLogger::Print("%s IMX614: running at 12mHz\n", "InputClockFreqSet");
    sensor.Write16(kInputClockCode, 0x0C00);
    sensor.Write8(kInputClockSelect, 1);
  } else if (kind == 2) {
    vrm::CLogger::Print("%s IMX614: running at 24mHz\n", "InputClockFreqSet");
    sensor.Write16(kInputClockCode, 0x1800);
    sensor.Write8(kInputClockSelect, 2);
  } else {
    VRM_ERROR_AT(DbgLevel(), "%s: external clock frequency not set.\n", Name());
  }
}

int CImageSensorIMX614::InitSettingsSet(uint32_t list) {
  BootSequence(0);
  // The module code would come from two bytes of a memory map that this sensor does not have.
  vrm::CLogger::Print("KX ES1 Sensor C%04x Config FW Ver: %x.%x.%x, Cfg#: %d - %s\n", 0u, 3u, 1u,
                      0u, static_cast<int>(list), tn_ ? "TN" : "TY");
  if (list >= kModes) {
    return 1;
  }
  const sBus sensor = Sensor();
  SendList(lists_[list]);
  const sChargePump& pump = IMX614_ChargePump_Freq[chargePumpIndex];
  sensor.Write16(imx614::kChargePumpA, static_cast<uint16_t>(pump.divider));
  sensor.Write16(imx614::kChargePumpB, static_cast<uint16_t>(pump.divider));
  vrm::CLogger::Print("CImageSensorIMX614::%s CP div set to %d, freq set to %d\n",
                      "InitSettingsSet", static_cast<int>(pump.divider), static_cast<int>(pump.hz));
  sensor.Write8(imx614::kLinkPowerA, 2);
  sensor.Write8(imx614::kLinkPowerB, 2);
  SetHSOutputReg(hsOutputLevel_);
  sensor.Queue(kLinkRateUpdate, 1, link_.update == 0xFF ? 1 : link_.update);
  sensor.Queue(kLinkRateApply, 2, 0x0101);
  if (link_.update != 0) {
    sensor.Write16(kLinkRate, static_cast<uint16_t>(link_.Code()));
  }
  InputClockFreqSet();
  return 0;
}

// Frequencies.

int CImageSensorIMX614::ChargePumpFreqConfigSet(uint32_t index) {
  if (index != 0) {
    return 1;
  }
  chargePumpIndex = 0;
  return 0;
}

uint32_t CImageSensorIMX614::ChargePumpFreqGet(uint32_t index) {
  return index == 0 ? IMX614_ChargePump_Freq[0].hz : 0;
}

int CImageSensorIMX614::MipiFreqConfigSet(uint32_t selection) {
  constexpr uint32_t kOverrideFloor = 4096;
  constexpr uint16_t kApply = 0x0101;
  const sBus sensor = Sensor();
  const bool on = streaming != 0;
  if ((selection & 0xFFFF) == 0xFFFF) {
    link_.update = 0;
    link_.override = 0;
  } else if (selection < kLpdpFrequencies) {
    link_.update = 1;
    if (on && selection != link_.index) {
      sensor.Queue(kLinkRate, 2, IMX614_LPDP_Freq_10[selection] & 0xFFFF);
      sensor.Queue(kLinkRateApply, 2, kApply);
    }
    link_.index = static_cast<uint16_t>(selection);
    link_.override = 0;
  } else if (selection <= kOverrideFloor) {
    return 1;
  } else {
    vrm::CLogger::Print("%s: DEBUG Override: frequency (Hz): %lld\n", "MipiFreqConfigSet",
                        static_cast<long long>(uint64_t{selection} * 200000));
    link_.update = 1;
    if (on) {
      sensor.Queue(kLinkRate, 2, selection & 0xFFFF);
      sensor.Queue(kLinkRateApply, 2, kApply);
    }
    link_.override = selection;
  }
  mipiFreqIndex = link_.index;
  if (!on) {
    return 0;
  }
  sensor.Queue(kLinkRateUpdate, 1, link_.update);
  sensor.Queue(kLinkRateApply, 2, kApply);
  return static_cast<int>(sensor.Trigger(false, kI2CUpdateNone));
}

uint32_t CImageSensorIMX614::MipiFreqGet(uint32_t index) {
  const sCImageSensorConfig* c = CurrentConfigDescriptor();
  if (c == nullptr) {
    return 0;
  }
  return link_.MipiGet(index, c->pixelFormat == 1);
}

uint64_t CImageSensorIMX614::LpdpFreqGet(uint32_t index) { return link_.LpdpGet(index); }

int CImageSensorIMX614::FrameRateSet(uint16_t rate) {
  const sCImageSensorConfig* c = CurrentConfigDescriptor();
  if (c == nullptr) {
    return 0;
  }
  const uint16_t limited = std::max(std::min(rate, c->maxFrameRate), c->minFrameRate);
  frameLength = static_cast<uint32_t>(
      base::DivideOrZero(uint64_t{pixelRate} * 256, uint64_t{lineLength} * limited));
  Sensor().Queue(kFrameLength, 3, frameLength & 0x7FFFE);
  return limited;
}

// Exposure and gain.

uint32_t CImageSensorIMX614::Lines(uint32_t exposure, int64_t limit) const {
  return CoarseLines(exposure, lineLength, limit) & kExposureMask;
}

uint32_t CImageSensorIMX614::FineIntegrationGet(uint32_t configuration) const {
  return configuration < kModes ? kFine[configuration] : 0;
}

uint32_t CImageSensorIMX614::MaxIntegrationTimeGet(uint32_t configuration) {
  const sCImageSensorConfig* c = ConfigGet(configuration);
  if (c == nullptr || c->pixelRate == 0) {
    return 0;
  }
  return static_cast<uint32_t>(uint64_t{c->lineLength} * 262142000000ull / c->pixelRate);
}

int CImageSensorIMX614::ExposureUpdate(uint32_t exposure) {
  const sBus sensor = Sensor();
  uint32_t result =
      sensor.Queue(kCoarseIntegration, 3, Lines(exposure, int64_t{frameLength} - kExposureMargin));
  return static_cast<int>(FirstFailure(result, sensor.Trigger(true, kI2CUpdateExposure)));
}

int CImageSensorIMX614::ExposureUpdate(uint32_t exposureLong, uint32_t exposureShort) {
  const sBus sensor = Sensor();
  const int64_t limit = int64_t{frameLength / 2} - kExposureMargin;
  uint32_t result = sensor.Queue(kCoarseIntegration, 3, Lines(exposureLong, limit));
  if (exposureShort != 0) {
    result = FirstFailure(result, sensor.Queue(kSecondIntegration, 3, Lines(exposureShort, limit)));
  }
  return static_cast<int>(FirstFailure(result, sensor.Trigger(true, kI2CUpdateExposure)));
}

int CImageSensorIMX614::ExposureWithTotalVUpdate(uint32_t lines, uint32_t exposure) {
  const sBus sensor = Sensor();
  // The limit is the whole frame length: the register holds 18 bits, not 16.
  uint32_t result =
      sensor.Queue(kCoarseIntegration, 3, Lines(exposure, int64_t{lines} - kExposureMargin));
  result = FirstFailure(result, sensor.Queue(kFrameLength, 3, lines & 0x3FFFE));
  result = FirstFailure(result, sensor.Trigger(true, kI2CUpdateExposureAndFrameLength));
  if (result == 0) {
    frameLength = lines;
  }
  return static_cast<int>(result);
}

int CImageSensorIMX614::ExposureWithTotalVUpdate(uint32_t lines, uint32_t secondLines,
                                                 uint32_t exposureLong, uint32_t exposureShort) {
  const sBus sensor = Sensor();
  const uint32_t fine = FineIntegrationGet(static_cast<uint32_t>(currentConfig));
  const int64_t limit = int64_t{lines} - kExposureMargin;
  auto coarse = [&](uint32_t exposure) {
    return Lines(exposure > fine ? exposure - fine : 0, limit);
  };
  uint32_t result = sensor.Queue(kCoarseIntegration, 3, coarse(exposureLong));
  if (exposureShort != 0 && secondLines != 0) {
    result = FirstFailure(result, sensor.Queue(kSecondIntegration, 3, coarse(exposureShort)));
    result = FirstFailure(result, sensor.Queue(kSecondFrameLength, 3, secondLines & 0x3FFFE));
  }
  result = FirstFailure(result, sensor.Queue(kFrameLength, 3, FrameSizeRound(lines, 0)));
  result = FirstFailure(result, sensor.Trigger(true, kI2CUpdateExposureAndFrameLength));
  if (result == 0) {
    frameLength = lines;
    if (secondLines != 0) {
      secondFrameLength_ = secondLines;
    }
  }
  return static_cast<int>(result);
}

int CImageSensorIMX614::TotalVSizeSet(uint32_t lines) {
  const sBus sensor = Sensor();
  uint32_t result = sensor.Queue(kFrameLength, 3, lines);
  result = FirstFailure(result, sensor.Trigger(true, kI2CUpdateFrameLength));
  if (result == 0) {
    frameLength = lines;
  }
  return static_cast<int>(result);
}

int CImageSensorIMX614::TotalVSizeSet(uint32_t lines, uint32_t secondLines) {
  const sBus sensor = Sensor();
  uint32_t result = sensor.Queue(kFrameLength, 3, lines);
  if (secondLines != 0) {
    result = FirstFailure(result, sensor.Queue(kSecondFrameLength, 3, secondLines & 0x3FFFF));
  }
  result = FirstFailure(result, sensor.Trigger(true, kI2CUpdateFrameLength));
  if (result == 0) {
    frameLength = lines;
    secondFrameLength_ = secondLines;
  }
  return static_cast<int>(result);
}

uint32_t CImageSensorIMX614::SensorShutterValueQuery(uint32_t exposure) {
  return ShutterValue(exposure, FineIntegrationGet(static_cast<uint32_t>(currentConfig)),
                      lineLength);
}

int CImageSensorIMX614::SensorAnalogGainQuery(uint16_t& gain) {
  // The largest gain that does not exceed the request, 8x at most; a request below 1x gives 1x.
  return static_cast<int>(AnalogGainCodeQuery(gain));
}

int CImageSensorIMX614::AnalogGainUpdate(uBTColorEntry16 gain) {
  const sBus sensor = Sensor();
  uint16_t value = gain.channel.r;
  const auto code = static_cast<int16_t>(SensorAnalogGainQuery(value));
  if (code == lastGain_[0]) {
    return 0;
  }
  uint32_t result = sensor.Queue(kAnalogGain, 1, static_cast<uint32_t>(code));
  result = FirstFailure(result, sensor.Trigger(true, kI2CUpdateAnalogGain));
  // A code that did not reach the sensor is not remembered, so that the next request sends it.
  if (result == 0) {
    lastGain_[0] = code;
  }
  return static_cast<int>(result);
}

int CImageSensorIMX614::AnalogGainUpdate(uBTColorEntry16 gainLong, uBTColorEntry16 gainShort) {
  return AnalogGainPair(Sensor(), gainLong.channel.r, gainShort.channel.r, lastGain_,
                        sifrSkipRatio_ > 0);
}

int CImageSensorIMX614::DigitalGainUpdate(uBTColorEntry16 gain) {
  return DigitalGains(Sensor(), gain.channel.r, gain.channel.r, sifr_);
}

int CImageSensorIMX614::DigitalGainUpdate(uBTColorEntry16 gainLong, uBTColorEntry16 gainShort) {
  return DigitalGains(Sensor(), gainLong.channel.r, gainShort.channel.r, gainShort.channel.r != 0);
}

// Streaming and geometry.

int CImageSensorIMX614::StreamingStart() {
  constexpr uint32_t kSyncMaster = 1;
  constexpr uint32_t kSyncFollower = 2;
  constexpr uint16_t kTemperatureOn = 0x0101;
  const sBus sensor = Sensor();
  lastGain_[0] = lastGain_[1] = -1;
  streaming = 1;
  if (syncMode == kSyncFollower) {
    sensor.Queue(kSyncMode, 1, 3);
  } else if (syncMode == kSyncMaster) {
    SendMasterSync();
    sensor.Write8(kLinkLowPower, 2);
  } else {
    sensor.Queue(kSyncMode, 1, 0);
  }
  sensor.Trigger(false, kI2CUpdateNone);
  sensor.Write8(kModeSelect, 1);
  sensor.Write16(kTemperatureRun, kTemperatureOn);
  return 0;
}

int CImageSensorIMX614::StreamingStart(uint32_t lines, uint32_t exposureLong, uint32_t gainLong,
                                       uint32_t exposureShort, uint32_t gainShort) {
  if (IsSifrOnGet(static_cast<uint32_t>(currentConfig)) != 0) {
    ExposureWithTotalVUpdate(lines, secondFrameLength_, exposureLong, exposureShort);
  } else {
    ExposureWithTotalVUpdate(lines, exposureLong);
  }
  lastGain_[0] = lastGain_[1] = -1;
  uBTColorEntry16 first{};
  first.channel.r = static_cast<uint16_t>(gainLong);
  uBTColorEntry16 second{};
  second.channel.r = static_cast<uint16_t>(gainShort);
  AnalogGainUpdate(first, second);
  Sensor().Write8(kModeSelect, 1);
  streaming = 1;
  return 0;
}

int CImageSensorIMX614::StreamingStop() {
  Sensor().Write8(kModeSelect, 0);
  streaming = 0;
  return 0;
}

int CImageSensorIMX614::OutputSizeSet(uint16_t width, uint16_t height) {
  const sBus sensor = Sensor();
  const uint16_t rows = IsSifrOnGet(static_cast<uint32_t>(currentConfig)) != 0
                            ? static_cast<uint16_t>(height / 2)
                            : height;
  return static_cast<int>(
      FirstFailure(sensor.Write16(kOutputWidth, width), sensor.Write16(kOutputHeight, rows)));
}

int CImageSensorIMX614::StartPositionSet(uint16_t x, uint16_t y) {
  const sBus sensor = Sensor();
  return static_cast<int>(FirstFailure(sensor.Write16(kStartX, x), sensor.Write16(kStartY, y)));
}

uint32_t CImageSensorIMX614::OffsetForSifrRDHeightGet(uint32_t configuration) {
  const sCImageSensorConfig* c = ConfigGet(configuration);
  if (c == nullptr) {
    return 0;
  }
  const uint32_t rows = uint32_t{kWindows[configuration][3]} - kWindows[configuration][2];
  return rows + (c->binH != 0 || c->binV != 0 ? 105 : 117);
}

void CImageSensorIMX614::ReadOutSizeSet(bool manual, uint16_t, uint16_t, uint16_t start,
                                        uint16_t end, uint16_t height, bool) {
  const sCImageSensorConfig* c = CurrentConfigDescriptor();
  if (c == nullptr || (manual && (c->binH != 0 || c->binV != 0))) {
    return;
  }
  const sBus sensor = Sensor();
  uint32_t first = 0;
  uint32_t last = 0;
  uint32_t rows = 0;
  if (manual) {
    first = start & 0xFFF8u;
    last = end | 7u;
    rows = height;
  } else {
    uint32_t t = c->height;
    if (c->binV == 1) {
      t *= 2;
    } else if (IsSifrOnGet(static_cast<uint32_t>(currentConfig)) != 0) {
      t /= 2;
    }
    first = c->yOffset;
    const uint32_t phase = c->binV != 0 ? (first >> 1) & 3 : first & 7;
    sensor.Queue(kRowPhase, 2, phase);
    rows = c->binV != 0 ? c->height : t;
    last = (t + first - 1) | 7;
    readoutHeight_ = last - (first & ~7u) + 1;
    first &= ~7u;
  }
  if (first == readoutStart_ && last == readoutEnd_) {
    return;
  }
  sensor.Queue(kOutputHeight, 2, rows);
  sensor.Queue(kStartY, 4, first << 16 | (last & 0xFFFF));
  sensor.Trigger(true, kI2CUpdateNone);
  readoutStart_ = static_cast<uint16_t>(first);
  readoutEnd_ = static_cast<uint16_t>(last);
}

// Context switch: no configuration of this sensor has a partner.

const sCImageSensorConfig* CImageSensorIMX614::ContextSensorConfigGet(
    uint32_t configuration, eContextSwitchConfiguration context) {
  constexpr uint32_t kPartnerContext = 4;
  return ConfigGet(context == kPartnerContext ? ContextSwitchConfigGet(configuration)
                                              : configuration);
}

int CImageSensorIMX614::ContextSwitch(uint32_t configuration) {
  const sCImageSensorConfig* current = ConfigGet(configuration);
  const uint32_t partner = ContextSwitchConfigGet(configuration);
  const sCImageSensorConfig* other = ConfigGet(partner);
  if (current == nullptr || other == nullptr) {
    return 1;  // no partner configuration to switch to
  }
  const uint32_t currentFormat = current->pixelFormat;
  ConfigUpdate(partner);
  const sBus sensor = Sensor();
  if (context_ == 1) {
    if (savedLpdpIndex_ != 0xFFFF) {
      link_.index = savedLpdpIndex_;
      sensor.Write8(kClockSwitch, 0);
      sensor.Write16(kClockDivider, 0);
    }
    sensor.Write8(kContextSelect, 0);
    context_ = 0;
  } else {
    if (currentFormat == other->pixelFormat) {
      savedLpdpIndex_ = 0xFFFF;
    } else {
      savedLpdpIndex_ = link_.index;
      link_.index = 0;
      sensor.Write8(kClockSwitch, 0);
      sensor.Write16(kClockDivider, 0);
    }
    sensor.Write8(kContextSelect, 1);
    context_ = 1;
  }
  streaming = 1;
  return 0;
}

uint32_t CImageSensorIMX614::IsContextSwitchRequired(eContextSwitchConfiguration from,
                                                     eContextSwitchConfiguration to,
                                                     eContextSwitchConfiguration* out) {
  uint32_t chosen = 0;
  const uint32_t result = ContextRequired(from, to, &chosen, static_cast<uint32_t>(currentConfig));
  *out = eContextSwitchConfiguration{chosen};
  return result;
}

// Test patterns.

int CImageSensorIMX614::TestPatternSet(uint32_t pattern, bool on) {
  vrm::CLogger::Print("IMX614: TestPatternSet idx %d - %d\n", static_cast<int>(pattern),
                      on ? 1 : 0);
  const sBus sensor = Sensor();
  const sCImageSensorConfig* c = CurrentConfigDescriptor();
  if (!on || pattern >= kTestPatterns || c == nullptr) {
    Unlock();
    sensor.Write8(kTestPatternOff, 0x1F);
    sensor.Write16(kTestPattern, 0);
    return 0;
  }
  const int x = (kPixelArrayWidth - static_cast<int>(c->width)) / 2;
  const int y = (kPixelArrayHeight - static_cast<int>(c->height)) / 2;
  sensor.Write16(kTestWindowX, static_cast<uint16_t>(x));
  sensor.Write16(kTestWindowY, static_cast<uint16_t>(y));
  sensor.Write16(kTestWindowWidth, c->width);
  sensor.Write16(kTestWindowHeight, c->height);
  if (TestPatternBasic(sensor, pattern)) {
    return 0;
  }
  link_.update = 0;
  if (pattern == 7) {
    vrm::CLogger::Print("PRBS7 selected. disable alpm, restart link training...\n");
  } else {
    vrm::CLogger::Print("D102 selected. disable alpm, restart link training...\n");
  }
  sendSensorConfig(std::size(kLowPowerOff), &kLowPowerOff[0].address);
  vrm::os::TaskDelay(100);
  if (pattern == 7) {
    sendSensorConfig(std::size(kPrbs7), &kPrbs7[0].address);
  } else {
    sendSensorConfig(std::size(kD102), &kD102[0].address);
  }
  return 0;
}

// Readings and answers.

int CImageSensorIMX614::InverseBinningGainFactorSet(uint16_t factor) {
  InverseBinning(factor, inverseBinningGain, binningFactor);
  return 0;
}

float CImageSensorIMX614::SensorTemperatureReadGet() {
  if (TemperatureRead(Sensor(), &auxFloat)) {
    temperature = static_cast<int16_t>(auxFloat);
  }
  return auxFloat;
}

int CImageSensorIMX614::InfoGet(sCImageSensorInfo* info) {
  InfoFill(info, 2, *moduleInfo, serial_);
  info->deviceAddress = imx614::kBusAddress;
  return 0;
}

int CImageSensorIMX614::BlackLevelClampEnable(bool on) { return BlackClamp(Sensor(), on); }

uint16_t CImageSensorIMX614::SIFRRatioGet() { return sifr_ ? sifrRatio_[0] : kUnityRatio; }

int CImageSensorIMX614::SifrSkipRatioSet(uint32_t ratio) {
  sifr_ = false;
  if (IsSifrOnGet(static_cast<uint32_t>(currentConfig)) != 0 || ratio == 0) {
    sifrSkipRatio_ = static_cast<int32_t>(ratio);
    sifr_ = ratio != 0;
    return 0;
  }
  VRM_ERROR_AT(DbgLevel(), "Cfg num: %d Sifr: %d skipRatio: %d", currentConfig,
               IsSifrOnGet(static_cast<uint32_t>(currentConfig)), static_cast<int>(ratio));
  return 1;
}

int CImageSensorIMX614::SetBinningMode(eImageSensorBinningType type) {
  return type == 1 || type == 2 ? 0 : 1;
}

void CImageSensorIMX614::BinningModeSupportGet(uint32_t configuration, uint32_t* out) {
  *out = BinningSupport(ConfigGet(configuration));
}

uint32_t CImageSensorIMX614::MinEITGet(uint32_t configuration) {
  return MinEit(FineIntegrationGet(configuration), ConfigGet(configuration));
}

uint64_t CImageSensorIMX614::NonImageDataMaxSizeGet(uint32_t configuration) {
  return SecondReadoutBytes(ConfigGet(configuration), IsSifrOnGet(configuration) != 0);
}

void CImageSensorIMX614::ThumbnailGet(uint32_t configuration, uint32_t* dx, uint32_t* dy,
                                      uint64_t* width, uint64_t* height) {
  Thumbnail(ConfigGet(configuration), dx, dy, width, height);
}

namespace {

int Signed16(const uint8_t* p) { return static_cast<int16_t>(Read16(p)); }

int Signed24(const uint8_t* p) {
  const int value = p[0] << 16 | p[1] << 8 | p[2];
  return (value & 0x800000) != 0 ? value - 0x1000000 : value;
}

/// Four colours of eight bytes: colour 1, 0, 3, 2 in that order.
void FourColours(const uint8_t* b, int* out) {
  out[1] = Signed16(b + 0);
  out[0] = Signed16(b + 2);
  out[3] = Signed16(b + 4);
  out[2] = Signed16(b + 6);
}

void Clamp64(int* values, int debugLevel, const char* text) {
  constexpr int kLimit = 64;
  constexpr int kWarningLevel = 20;
  for (int colour = 0; colour < 5; ++colour) {
    if (values[colour] > kLimit || values[colour] < -kLimit) {
      if (debugLevel >= kWarningLevel) {
        vrm::CLogger::Print(text, colour, values[colour]);
      }
      values[colour] = std::clamp(values[colour], -kLimit, kLimit);
    }
  }
}

}  // namespace

void CImageSensorIMX614::ReadBlackLevel(int* ev0, int* aux, bool readOne, bool readFour,
                                        bool readAux) {
  const sBus sensor = Sensor();
  std::fill(ev0, ev0 + 5, 0);
  if (readOne) {
    uint8_t b[2] = {};
    sensor.Read(kBlackAverageA, b, sizeof b);
    ev0[4] = Signed16(b);
  }
  if (readFour) {
    uint8_t b[8] = {};
    sensor.Read(kBlackAverageB, b, sizeof b);
    FourColours(b, ev0);
  }
  Clamp64(ev0, DbgLevel(), "BlkAvg EV0 data clamped to +/-64 (color=%d read=%d)\n");
  if (aux == nullptr) {
    return;
  }
  std::fill(aux, aux + 5, 0);
  if (readAux) {
    uint8_t a[3] = {};
    sensor.Read(kBlackEvmWideA, a, sizeof a);
    // Seventeen bits, negative when the top byte is not 0.
    uint32_t value = (a[0] & 1u) << 16 | a[1] << 8 | a[2];
    if (a[0] != 0) {
      value |= 0xFFFF0000u;
    }
    aux[4] = static_cast<int>(value);
    uint8_t b[15] = {};
    sensor.Read(kBlackEvmWideB, b, sizeof b);
    aux[1] = Signed24(b + 0);
    aux[0] = Signed24(b + 4);
    aux[3] = Signed24(b + 8);
    aux[2] = Signed24(b + 12);
  }
}

void CImageSensorIMX614::ReadEVMBlackLevel(int* evm, bool readOne, bool readFour) {
  const sBus sensor = Sensor();
  std::fill(evm, evm + 5, 0);
  if (readOne) {
    uint8_t b[2] = {};
    sensor.Read(kBlackEvmA, b, sizeof b);
    evm[4] = Signed16(b);
  }
  if (readFour) {
    uint8_t b[8] = {};
    sensor.Read(kBlackEvmB, b, sizeof b);
    FourColours(b, evm);
  }
  Clamp64(evm, DbgLevel(), "BlkAvg EVM data clamped to +/-64 (color=%d read=%d)\n");
}

vrm::CObject* CImageSensorIMX614::LedDriver() {
  CPowerSupply* power = PowerSupply();
  return power != nullptr ? power->LedDriver() : nullptr;
}

void CImageSensorIMX614::GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* d) {
  *a = false;
  *b = true;
  *type = eSensorType{0};
  *d = false;
}

void CImageSensorIMX614::SensorDigitalCropGet(uint16_t* x, uint16_t* y) {
  if (currentConfig < 0 || static_cast<uint32_t>(currentConfig) >= kModes) {
    *x = 0;
    *y = 0;
    VRM_ERROR_AT(DbgLevel(), "Sensor readout info not available (confg = %d)!\n", currentConfig);
    return;
  }
  *x = kWindows[currentConfig][4];
  *y = kWindows[currentConfig][5];
}

uint64_t CImageSensorIMX614::SpecialFn(uint64_t code, uint64_t, uint64_t, uint64_t) {
  constexpr uint64_t kConfigTable = 0xBEEF;
  constexpr uint64_t kConfigsPrint = 12;
  switch (code) {
    case 0:
      SectionsDump(boot_);
      break;
    case 1:
      vrm::CLogger::Print("IMX614: FrmCnt: %02x\n", static_cast<unsigned>(GetFrameCount()));
      break;
    case 2: {
      uint8_t keys[sSecureBoot::kSensorKeyBytes] = {};
      PublicKeyGet(keys, sizeof keys, nullptr, 0);
      KeysDump(Nvm() + kUniqueIdOffset, "IMX614: AkG Keys:\n", keys);
      break;
    }
    case 3:
      StatusRegistersDump();
      break;
    case kConfigsPrint:
      SensorConfigsPrint();
      break;
    case kConfigTable:
      ConfigTableDump("IMX614", configs_, sifrOf_, kModes);
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace irisk
