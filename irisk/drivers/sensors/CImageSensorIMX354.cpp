// The IMX354 driver: probe and power sequences, its modes and start-up lists, flash and strobe
// outputs and the optical centre.

#include "irisk/drivers/sensors/CImageSensorIMX354.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "base/address.h"
#include "irisk/abi/sensor_imx314.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/drivers/sensors/IMX314Settings.h"
#include "irisk/drivers/sensors/sensor_power.h"
#include "vrm/log/CLogger.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
constexpr int kResetSettleMs = 10;
constexpr int kRailSettleMs = 2;
constexpr int kRailsOffMs = 1;

/// The supplies in the order the sensor wants them on, by rail token; off runs backwards.
constexpr int kSupplies[] = {RailEntryOfToken(6), RailEntryOfToken(5), RailEntryOfToken(3),
                             RailEntryOfToken(4)};

/// After power-on the sensor needs 4 ms before its registers answer. The boards 160 to 162 time
/// this from the rails' own power-on; every other board waits the whole time.
constexpr uint32_t kSettleUs = 4000;
constexpr uint32_t kTimedBoardFirst = 160;
constexpr uint32_t kTimedBoardLast = 162;
constexpr uint32_t kSettleRail = 3;

constexpr uint8_t kRevisionListFrom = 0xC0;
constexpr uint16_t kOpticalCentreX = 1928;  // half of 3856
constexpr uint16_t kOpticalCentreY = 1170;  // half of 2340
constexpr uint32_t kOpticalCentreXByte = 97;
constexpr uint32_t kOpticalCentreYByte = 98;
constexpr uint16_t kFrameCounter = 0x18;

constexpr uint16_t kMinRate = 296;  // 1.156 fps
constexpr uint16_t kLine = 4616;

constexpr sCImageSensorConfig Mode(uint16_t width, uint16_t height, uint8_t binV, uint16_t maxRate,
                                   uint32_t frame, uint16_t x, uint16_t y, uint32_t index) {
  return imx314::FamilyMode({.sensorId = CImageSensorIMX354::kSensorId,
                             .width = width,
                             .height = height,
                             .binV = binV,
                             .maxRate = maxRate,
                             .minRate = kMinRate,
                             .line = kLine,
                             .frame = frame,
                             .x = x,
                             .y = y,
                             .index = index});
}

constexpr sCImageSensorConfig _IMX354_ES2_Configs[CImageSensorIMX314::kModes] = {
    Mode(3856, 2340, 0, 7672, 2528, 0, 0, 0),  Mode(3120, 2336, 0, 7672, 2528, 368, 2, 1),
    Mode(3840, 2160, 0, 7672, 2528, 8, 88, 2), Mode(3088, 2320, 0, 7672, 2528, 384, 10, 3),
    Mode(3856, 1170, 1, 15344, 1264, 0, 0, 4),
};

/// What a mode list programs: integration and frame length, the window read, the output size and
/// the test-pattern height.
struct sModeWindow {
  uint16_t lines;
  uint16_t frame;
  uint16_t xStart;
  uint16_t xEnd;
  uint16_t yStart;
  uint16_t yEnd;
  uint16_t width;
  uint16_t height;
  uint8_t binning;
  uint16_t patternHeight;
};
constexpr sModeWindow kModeWindows[CImageSensorIMX314::kModes] = {
    {2524, 2528, 0, 3855, 0, 2339, 3856, 2340, 0, 2340},
    {2524, 2528, 368, 3487, 0, 2339, 3120, 2336, 0, 2340},
    {2524, 2528, 8, 3847, 88, 2251, 3840, 2160, 0, 2340},
    {2524, 2528, 384, 3471, 8, 2331, 3088, 2320, 0, 2340},
    {1260, 1264, 0, 3855, 0, 2339, 3856, 1170, 1, 1170},
};

constexpr uint32_t kModeListEntries = 24;
using ModeList = std::array<std::array<uint16_t, 2>, kModeListEntries>;

/// The 24 one-byte writes of a mode, in the sensor's order; 16-bit values high byte first. The
/// y start's high byte is the common list's.
constexpr ModeList MakeModeList(const sModeWindow& m) {
  const auto hi = [](uint16_t v) { return static_cast<uint16_t>(v >> 8); };
  const auto lo = [](uint16_t v) { return static_cast<uint16_t>(v & 0xFF); };
  return {{{0x015E, hi(m.lines)},  {0x015F, lo(m.lines)},         {0x0166, hi(m.frame)},
           {0x0167, lo(m.frame)},  {0x016C, hi(m.xStart)},        {0x016D, lo(m.xStart)},
           {0x016E, hi(m.xEnd)},   {0x016F, lo(m.xEnd)},          {0x0171, lo(m.yStart)},
           {0x0172, hi(m.yEnd)},   {0x0173, lo(m.yEnd)},          {0x0174, hi(m.width)},
           {0x0175, lo(m.width)},  {0x5856, hi(m.width)},         {0x5857, lo(m.width)},
           {0x0176, hi(m.height)}, {0x0177, lo(m.height)},        {0x017D, m.binning},
           {0x018A, hi(m.width)},  {0x018B, lo(m.width)},         {0x018C, hi(m.height)},
           {0x018D, lo(m.height)}, {0x0626, hi(m.patternHeight)}, {0x0627, lo(m.patternHeight)}}};
}
constexpr std::array<ModeList, CImageSensorIMX314::kModes> kModeLists = {
    MakeModeList(kModeWindows[0]), MakeModeList(kModeWindows[1]), MakeModeList(kModeWindows[2]),
    MakeModeList(kModeWindows[3]), MakeModeList(kModeWindows[4])};

/// The common list: the first four access codes, the PLL, format and output settings, the
/// y start's high byte, the test-pattern width and the analog settings that the revision list
/// changes. Ours beyond the entries whose roles are known.
constexpr uint16_t kCommon[][2] = {
    {imx314::kAccessCodes[0].address, imx314::kAccessCodes[0].value},
    {imx314::kAccessCodes[1].address, imx314::kAccessCodes[1].value},
    {imx314::kAccessCodes[2].address, imx314::kAccessCodes[2].value},
    {imx314::kAccessCodes[3].address, imx314::kAccessCodes[3].value},
    {0x0112, 0x0A},
    {0x0113, 0x0A},
    {0x0114, 0x01},
    {0x012A, 0x0C},
    {0x012B, 0x00},
    {0x0157, 0x00},
    {0x0170, 0x00},
    {0x0301, 0x07},
    {0x0303, 0x01},
    {0x0304, 0x01},
    {0x0305, 0x0C},
    {0x0306, 0x00},
    {0x0307, 0x66},
    {0x0309, 0x0A},
    {0x030B, 0x01},
    {0x030C, 0x06},
    {0x030D, 0x3C},
    {0x0624, 0x0F},
    {0x0625, 0x10},
    {0x4D10, 0x08},
    {0x4D16, 0x60},
    {0x4E8C, 0x60},
    {0x4E8D, 0x08},
    {0x4E94, 0x78},
    {0x4E95, 0x86},
    {0x4E96, 0x78},
    {0x4E97, 0x86},
    {0x5841, 0x02},
};

/// The later silicon's analog settings, sent after the rest from raw revision 0xC0 on.
constexpr uint16_t kRevisionList[][2] = {
    {0x4D10, 0x8A}, {0x4D16, 0x30}, {0x4E8C, 0x30}, {0x4E8D, 0x8A},
    {0x4E94, 0x38}, {0x4E95, 0x09}, {0x4E96, 0x38}, {0x4E97, 0x09},
};

/// The ms to wait for the sensor after power-on, rounded up: on the timed boards the rest of 4 ms
/// since the rails came on, elsewhere the whole of it.
int SettleMs() {
  const uint32_t board = BoardIdentityGet().board;
  CPowerSupply* supply = CPowerSupply::instance;
  if (board < kTimedBoardFirst || board > kTimedBoardLast || supply == nullptr) {
    return static_cast<int>(kSettleUs / 1000);
  }
  const uint64_t onAt = supply->GetPowerOnTimeCode(kSettleRail);
  if (onAt == CPowerSupply::kOff) {
    return static_cast<int>(kSettleUs / 1000);
  }
  const uint64_t ticks = IspTimeCodeGet() - onAt;
  const uint32_t elapsed =
      ClockToMicroSecondConvert(static_cast<uint32_t>(std::min<uint64_t>(ticks, UINT32_MAX)));
  return elapsed >= kSettleUs ? 0 : static_cast<int>((kSettleUs - elapsed + 999) / 1000);
}

}  // namespace

// The IMX354 has the IMX314's lane PLL and charge-pump settings.
constexpr const auto& _IMX354_ChargePump_Freq = imx314::_IMX314_ChargePump_Freq;
constexpr const auto& _IMX354_MIPI_Freq_10 = imx314::_IMX314_MIPI_Freq_10;

void CImageSensorIMX354::PowerOnSequence(const sPowerRailInfo& rails) {
  for (int entry : kSupplies) {
    SensorRailSet(rails, entry, true);
  }
  vrm::os::TaskDelay(kRailSettleMs);
  SensorRailSet(rails, kRailEntryClock, true);
  SensorRailSet(rails, kRailEntryShutdown, true);
  vrm::os::TaskDelay(kRailSettleMs);
}

void CImageSensorIMX354::PowerOffSequence(const sPowerRailInfo& rails) {
  if (SensorRailSet(rails, kRailEntryShutdown, false)) {
    vrm::os::TaskDelay(kRailSettleMs);
  }
  if (SensorRailSet(rails, kRailEntryClock, false)) {
    vrm::os::TaskDelay(kRailSettleMs);
  }
  for (auto entry = std::rbegin(kSupplies); entry != std::rend(kSupplies); ++entry) {
    SensorRailSet(rails, *entry, false);
  }
  vrm::os::TaskDelay(kRailsOffMs);
}

CImageSensor* CImageSensorIMX354::IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* owner, uint64_t moduleRecord, uint8_t,
                                             uint32_t channel) {
  const auto* module =
      moduleRecord != 0 ? base::ToPointer<const sSensorModuleDeviceData>(moduleRecord) : nullptr;
  if (module != nullptr && module->sensorId != kSensorId && module->sensorId != 0) {
    return nullptr;
  }
  if (bus == nullptr) {
    return nullptr;
  }
  sPowerRailInfo rails;
  if (SensorRailsGet(channel, &rails)) {
    PowerOnSequence(rails);
  }
  const auto read = [&](uint16_t reg, uint8_t(&id)[2]) {
    const uint8_t subAddr[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    return bus->Read(imx314::kBusAddress, subAddr, 2, id, 2, kTimeout);
  };
  uint8_t id[2] = {};
  if (read(imx314::kChipId, id) != 0) {
    // A missing chip is what a probe expects: it is not a bus error.
    bus->CounterAdd(static_cast<uint32_t>(-1));
    PowerOffSequence(rails);
    return nullptr;
  }
  if (id[0] != imx314::kChipIdHigh || id[1] != imx314::kChipIdLow) {
    PowerOffSequence(rails);
    return nullptr;
  }
  vrm::os::TaskDelay(SettleMs());
  using imx314::kAccessCodes;
  bus->Write(imx314::kBusAddress, kAccessCodes[0].address, kAccessCodes[0].value, kTimeout);
  bus->Write(imx314::kBusAddress, kAccessCodes[1].address, kAccessCodes[1].value, kTimeout);
  bus->Write(imx314::kBusAddress, kAccessCodes[2].address,
             static_cast<uint16_t>(kAccessCodes[2].value << 8 | kAccessCodes[3].value), kTimeout);
  uint8_t second[2] = {};
  if (read(imx314::kSecondId, second) != 0 || second[0] != imx314::kChipIdHigh ||
      second[1] != imx314::kImx354IdLow) {
    PowerOffSequence(rails);
    return nullptr;
  }
  auto* sensor = new CImageSensorIMX354(name, owner, bus, module);
  vrm::CLogger::Print("IMX354 ES2 Sensor Found!\n");
  sensor->CameraChannelSet(channel);
  sensor->PowerRailUpdate(&rails);
  return sensor;
}

CImageSensorIMX354::CImageSensorIMX354(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus,
                                       const sSensorModuleDeviceData* moduleData)
    : CImageSensorIMX314(name, parent, bus, moduleData, false) {}

const CImageSensorIMX314::sMipiFreq* CImageSensorIMX354::MipiFreqTable(uint32_t,
                                                                       uint32_t* entries) const {
  *entries = std::size(_IMX354_MIPI_Freq_10);
  return _IMX354_MIPI_Freq_10;
}

const CImageSensorIMX314::sChargePump* CImageSensorIMX354::ChargePumpTable() const {
  return _IMX354_ChargePump_Freq;
}

const sCImageSensorConfig* CImageSensorIMX354::ConfigGet(uint32_t mode) {
  return mode < kModes ? &_IMX354_ES2_Configs[mode] : nullptr;
}

int CImageSensorIMX354::ModuleInfoGet() {
  uint8_t byte = 0;
  Read(imx314::kRevision, &byte, 1, kTimeout);
  chipRevision = byte & 0x0F;
  // The version register is read, but the chip exists only as ES2.
  Read(imx314::kVersion, &byte, 1, kTimeout);
  constexpr uint8_t kEs2 = 2;
  sensorVersion = kEs2;
  configCount = kModes;
  return ModuleRecordFill();
}

int CImageSensorIMX354::InitSettingsSet(uint32_t index) {
  const uint32_t frequency = IspTimestampFrequency();
  const float seconds =
      frequency != 0 ? static_cast<float>(IspTimeCodeGet()) / static_cast<float>(frequency) : 0.0f;
  vrm::CLogger::Print("%s::%s TS: %f\n", Name(), "InitSettingsSet", static_cast<double>(seconds));
  Write8(imx314::kSoftwareReset, 1);
  vrm::os::TaskDelay(kResetSettleMs);
  AccessCodesSend();
  vrm::CLogger::Print("UF ES2 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n",
                      unsigned{ModuleCode()}, 1u, 1u, 1u, static_cast<int>(index));
  sendSensorConfig(std::size(kCommon), &kCommon[0][0]);
  if (index < kModes) {
    sendSensorConfig(kModeListEntries, &kModeLists[index][0][0]);
  }
  const auto pump =
      static_cast<uint8_t>(ChargePumpTable()[std::min(chargePumpIndex, kChargePumps - 1)].code);
  Write8(imx314::kChargePumpB, pump);
  Write8(imx314::kChargePumpA, pump);
  const sMipiFreq& pll = _IMX354_MIPI_Freq_10[std::min(mipiFreqIndex, kMipiFrequencies - 1)];
  Write8(imx314::kPllPreDivider, pll.preDivider);
  Write16(imx314::kPllMultiplier, pll.multiplier);
  if (sensorRevisionRaw >= kRevisionListFrom) {
    sendSensorConfig(std::size(kRevisionList), &kRevisionList[0][0]);
  }
  return 0;
}

int CImageSensorIMX354::ConfigSet(uint32_t mode) {
  if (ConfigUpdate(mode) != 0) {
    return 1;
  }
  const sCImageSensorConfig* config = ConfigGet(mode);
  InitSettingsSet(config->settingsIndex);
  OutputSizeSet(config->width, config->height);
  // Output settings after the mode's, as the sensor's data gives them; the two 16-bit writes at
  // 0x0332 and 0x0333 overlap, and the second's high byte is what 0x0333 keeps.
  Write8(0x0326, 0xB0);
  Write16(0x0332, 0x0000);
  Write16(0x0333, 0x0001);
  Write16(0x033C, 0x0201);
  return 0;
}

int CImageSensorIMX354::FlashOutRequest(bool on) {
  Queue(imx314::kFlashEnable, 1, on ? 1 : 0);
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

int CImageSensorIMX354::StrobeOutputSelect(eImageSensorStrobeOutputType type) {
  constexpr uint32_t kFirstOutput = 0x00E0;
  if (type == 0) {
    Queue(imx314::kStrobeSelect, 2, kFirstOutput);
  } else if (type == 1) {
    Queue(imx314::kStrobeSelect, 2, 0);
  }
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

int CImageSensorIMX354::FlashOutTrigger() {
  Queue(imx314::kFlashRequest, 1, 1);
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

void CImageSensorIMX354::OpticalCenterGet(int16_t* x, int16_t* y) {
  const sCImageSensorConfig* config = CurrentConfigDescriptor();
  if (config == nullptr) {
    CImageSensor::OpticalCenterGet(x, y);
    return;
  }
  if (x != nullptr) {
    *x = static_cast<int16_t>(NvmByte(kOpticalCentreXByte) - config->xOffset + kOpticalCentreX);
  }
  if (y != nullptr) {
    *y = static_cast<int16_t>(NvmByte(kOpticalCentreYByte) - config->yOffset + kOpticalCentreY);
  }
}

uint16_t CImageSensorIMX354::GetFrameCntRegAddr() { return kFrameCounter; }

}  // namespace irisk
