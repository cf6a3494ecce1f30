// The IMX314 driver: the fake probe, start-up, modes, per-frame updates, clocks and the sensor's
// readings.

#include "irisk/drivers/sensors/CImageSensorIMX314.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/abi/sensor_imx314.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"
#include "irisk/drivers/sensors/IMX314Settings.h"
#include "irisk/drivers/sensors/sensor_gain.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {

using imx314::_IMX314_ChargePump_Freq;
using imx314::_IMX314_MIPI_Freq_10;
using imx314::_IMX314_MIPI_Freq_12;
using imx314::_IMX314_MIPI_Freq_14;
using imx314::kFormat10;
using imx314::kFormat12;
using imx314::kFormat14;

namespace {

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
/// The temperature read gives up sooner than a configuration write.
constexpr uint32_t kTemperatureTimeout = 2;

constexpr int kResetSettleMs = 10;
constexpr uint8_t kStreamOn = 1;
constexpr uint8_t kStreamOff = 0;
constexpr uint8_t kResetCommand = 1;

constexpr uint32_t kBusSpeed = 400000;  // Hz
constexpr uint16_t kMaxAnalogGain = 2048;
constexpr uint32_t kFirstPixel = 1;
constexpr uint32_t kInfoTimeUs = 1000000;
constexpr uint16_t kInfoFirstWord = 372;
constexpr uint16_t kInfoSecondWord = 256;

/// Lines of a frame that the integration cannot use.
constexpr int64_t kIntegrationMargin = 8;
constexpr uint32_t kFrameLengthMax = 0xFFFF;  // the register's 16 bits

/// The context that asks for a mode's partner.
constexpr uint32_t kPartnerContext = 4;

/// Line-select byte of the calibration memory that asks for two more start-up writes.
constexpr uint8_t kLineSelectExtra = 10;
constexpr uint8_t kLineSelectValue = 8;

// The top byte of a mode's clockConfig picks the base clock, the byte at bit 8 the first divider
// and the low byte the second. ConfigUpdate takes them apart.
constexpr uint32_t kClockSourceShift = 24;
constexpr uint32_t kBaseClockLow = 1056000000;   // clock sources 1 and 2
constexpr uint32_t kBaseClockHigh = 1600000000;  // the others

// Corners are inclusive, so {0, 3855, 0, 2339} is 3856 x 2340 pixels and {8, 3855, 88, 2255} is
// 3848 x 2168. The index is the mode.
constexpr CImageSensorIMX314::sReadout kEs1Readouts[imx314::kEs1Readouts] = {
    {0, 3855, 0, 2339, 0, 0}, {368, 3855, 0, 2339, 0, 0}, {8, 3855, 88, 2255, 0, 0},
    {0, 3855, 0, 2339, 0, 0}, {368, 3855, 0, 2339, 0, 0}, {0, 3855, 84, 2257, 0, 0},
    {0, 3855, 0, 2339, 0, 0},
};
// Here some modes also carry a digital crop: mode 3 reads 3472 x 2332 pixels and reports a
// vertical crop of 10, which SensorDigitalCropGet answers.
constexpr CImageSensorIMX314::sReadout kEs2Readouts[imx314::kEs2Readouts] = {
    {0, 3855, 0, 2339, 0, 0},    {368, 3855, 0, 2339, 0, 2}, {8, 3855, 88, 2255, 0, 0},
    {384, 3855, 0, 2331, 0, 10}, {0, 3855, 0, 2339, 0, 0},
};

}  // namespace

CImageSensor* CImageSensorIMX314::IsFakeAttached(CSMBusController*, const char* name,
                                                 vrm::CObject* owner, uint64_t moduleRecord,
                                                 uint8_t, uint32_t selector) {
  if (selector != kSensorId) {
    return nullptr;
  }
  // The record arrives as a plain address. Zero becomes null, which the next overload turns down.
  const auto* module =
      moduleRecord != 0 ? base::ToPointer<const sSensorModuleDeviceData>(moduleRecord) : nullptr;
  return IsFakeAttached(nullptr, name, owner, module, 0);
}

CImageSensor* CImageSensorIMX314::IsFakeAttached(CSMBusController*, const char* name,
                                                 vrm::CObject* owner,
                                                 const sSensorModuleDeviceData* moduleData,
                                                 uint8_t) {
  if (moduleData == nullptr || moduleData->present == 0) {
    return nullptr;
  }
  // A record with sensor ID 0 names no sensor and is accepted as well as one that says 0x314.
  if (moduleData->sensorId != kSensorId && moduleData->sensorId != 0) {
    return nullptr;
  }
  // A simulated sensor runs on the bus that the board does not wire.
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  CSMBusController* dummy = configurator != nullptr ? configurator->DummyInstanceGet() : nullptr;
  if (dummy == nullptr) {
    return nullptr;
  }
  return new CImageSensorIMX314(name, owner, dummy, moduleData, true);
}

CImageSensorIMX314::CImageSensorIMX314(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus,
                                       const sSensorModuleDeviceData* moduleData, bool simulate)
    : CImageSensor(name, parent, nullptr, bus, imx314::kBusAddress, moduleData, simulate) {
  // These line and frame lengths stand only until ConfigUpdate replaces them with a mode's own.
  lineLength = 4216;
  frameLength = 1320;
  configCount = kModes;
  streaming = 0;
  testPatternCount = kTestPatterns;
  mipiFreqCount = kMipiFrequencies;
  currentConfig = 0;
  pixFreqCount = 1;
  chargePumpCount = kChargePumps;
  inputClock = kInputClock;
  // The calibration-memory copy, with the board's image of it when the module record carries one.
  auto* nvm = new uint8_t[kNvmBytes]{};
  // A record longer than the copy is cut at kNvmBytes. A shorter one leaves the rest at zero,
  // since the array starts cleared.
  if (moduleData != nullptr && moduleData->present != 0 && moduleData->length > 0) {
    const uint32_t given = std::min<uint32_t>(moduleData->length, kNvmBytes);
    std::memcpy(nvm, moduleData->bytes, given);
  }
  nvmData = nvm;
  nvmSize = kNvmBytes;
}

CImageSensorIMX314::~CImageSensorIMX314() {
  // Both objects belong to the driver. They are null until the defects are loaded, and deleting
  // null does nothing.
  delete defectTable;
  delete defectList;
}

// Bus access.

uint32_t CImageSensorIMX314::Write8(uint16_t reg, uint8_t value) {
  // Without a bus the answer is 1, the same as a failure, so callers need no null check of their
  // own. The other access helpers do likewise.
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Write(deviceAddress, reg, value, kTimeout) : 1;
}

uint32_t CImageSensorIMX314::Write16(uint16_t reg, uint16_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Write(deviceAddress, reg, value, kTimeout) : 1;
}

uint32_t CImageSensorIMX314::Read(uint16_t reg, uint8_t* bytes, uint32_t length, uint32_t timeout) {
  CSMBusController* bus = Bus();
  // The register address goes out high byte first: 0x0123 is sent as 0x01, 0x23.
  const uint8_t subAddr[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  return bus != nullptr ? bus->Read(deviceAddress, subAddr, 2, bytes, length, timeout) : 1;
}

uint32_t CImageSensorIMX314::Queue(uint16_t reg, uint32_t length, uint32_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->EnqueueQuickWrite(deviceAddress, reg, 2, value, length, kTimeout)
                        : 1;
}

// The exposure, gain and frame-length updates pass `checkTime` true, so a batch that comes too
// late for the latch is refused. Clock, sync and black-clamp changes pass false because they are
// not tied to one frame.
uint32_t CImageSensorIMX314::Trigger(bool checkTime, eDeviceI2CUpdateType type) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Trigger(checkTime, type, 0) : 1;
}

uint32_t CImageSensorIMX314::AccessCodesSend() {
  using imx314::kAccessCodes;
  // All the writes are made even when an earlier one fails; only the status is picked afterwards.
  // Codes three and four share one 16-bit write, the third in the high byte: 0x12 and 0x34 go out
  // as 0x1234.
  uint32_t result = Write8(kAccessCodes[0].address, kAccessCodes[0].value);
  const uint32_t second = Write8(kAccessCodes[1].address, kAccessCodes[1].value);
  const uint32_t pair =
      Write16(kAccessCodes[2].address,
              static_cast<uint16_t>(kAccessCodes[2].value << 8 | kAccessCodes[3].value));
  result = result != 0 ? result : second;
  return result != 0 ? result : pair;
}

uint8_t CImageSensorIMX314::NvmByte(uint32_t offset) const {
  // An offset outside the copy reads as 0, so a map entry that points past the end cannot read
  // foreign memory.
  return offset < nvmSize ? static_cast<const uint8_t*>(nvmData)[offset] : 0;
}

uint16_t CImageSensorIMX314::ModuleCode() const {
  return static_cast<uint16_t>(NvmByte(nvmMap.codeHighOffset) << 8 | NvmByte(nvmMap.codeLowOffset));
}

// Reset, standby and streaming.

int CImageSensorIMX314::Reset() {
  Write8(imx314::kSoftwareReset, kResetCommand);
  streaming = 0;
  return 0;
}

int CImageSensorIMX314::Standby(bool) {
  Write8(imx314::kModeSelect, kStreamOff);
  streaming = 0;
  return 0;
}

int CImageSensorIMX314::StreamingStart() {
  // Forgetting the last code makes the next AnalogGainUpdate send its gain even if it is the one
  // sent before the stream stopped. 0xFFFF does not fit the one-byte gain register, so it stands
  // for no code.
  lastGainCode = kNoGainCode;
  streaming = 1;
  // The sync role is sent before the stream-on write, so that the first frame already runs with
  // it.
  MultiDeviceSyncConfig();
  Write8(imx314::kModeSelect, kStreamOn);
  return 0;
}

int CImageSensorIMX314::StreamingStop() {
  // The write's status is answered, but the driver counts the stream as stopped either way.
  const uint32_t result = Write8(imx314::kModeSelect, kStreamOff);
  streaming = 0;
  return static_cast<int>(result);
}

int CImageSensorIMX314::MultiDeviceSyncConfig() {
  // The base's sync modes: 1 the follower, 2 the leader.
  constexpr uint32_t kLeader = 2;
  constexpr uint32_t kFollower = 1;
  // Each role queues its registers and the one trigger at the end sends them as a single batch.
  // The default branch covers a sensor that runs alone.
  switch (static_cast<uint32_t>(syncMode)) {
    case kLeader:
      Queue(imx314::kSyncMode, 1, 3);
      Queue(imx314::kSyncOutput, 1, 0);
      break;
    case kFollower:
      Queue(imx314::kSyncMode, 1, 2);
      Queue(imx314::kSyncOutput, 1, 1);
      Queue(imx314::kSyncDelay, 1, 14);
      break;
    default:
      Queue(imx314::kSyncMode, 1, 0);
      Queue(imx314::kSyncOutput, 1, 0);
      Queue(imx314::kSyncDelay, 1, 15);
      break;
  }
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

// Modes.

const sCImageSensorConfig* CImageSensorIMX314::EsTable() const {
  return IsEs2() ? imx314::_IMX314_ES2_Configs : imx314::_IMX314_Configs;
}

const sCImageSensorConfig* CImageSensorIMX314::ConfigGet(uint32_t mode) {
  return mode < kModes ? &EsTable()[mode] : nullptr;
}

const CImageSensorIMX314::sReadout* CImageSensorIMX314::ReadoutGet(uint32_t mode) const {
  // The two tables have their own lengths, so the limit must be chosen together with the table.
  if (IsEs2()) {
    return mode < imx314::kEs2Readouts ? &kEs2Readouts[mode] : nullptr;
  }
  return mode < imx314::kEs1Readouts ? &kEs1Readouts[mode] : nullptr;
}

// This only updates the driver's own figures and writes nothing to the sensor; ConfigSet does the
// writes. A mode outside the table leaves the figures as they were.
int CImageSensorIMX314::ConfigUpdate(uint32_t mode) {
  const sCImageSensorConfig* config = ConfigGet(mode);
  if (config == nullptr) {
    return 1;
  }
  currentConfig = static_cast<int16_t>(mode);
  lineLength = config->lineLength;
  pixelRate = config->pixelRate;
  frameLength = config->frameLength;
  lastGainCode = kNoGainCode;
  const uint32_t source = config->clockConfig >> kClockSourceShift;
  const uint32_t first = config->clockConfig >> 8 & 0xFF;
  const uint32_t second = config->clockConfig & 0xFF;
  // For example 0x01000B08 means source 1 and dividers 11 and 8: 1056000000 / 11 / 8 gives an
  // input clock of 12000000 Hz. MipiFreqGet builds the lane frequency on this value.
  const uint32_t base = source == 1 || source == 2 ? kBaseClockLow : kBaseClockHigh;
  inputClock = base::DivideOrZero(base::DivideOrZero(base, first), second);
  if (first == 0) {
    inputClock = 0;
  }
  // The line time is in microseconds: 4216 pixel clocks at 349714284 Hz take about 12.06.
  lineTime = static_cast<float>(lineLength) * 1e6f / static_cast<float>(pixelRate);
  return 0;
}

int CImageSensorIMX314::ConfigSet(uint32_t mode) {
  // This has to come first, because InitSettingsSet picks the lane clock by currentConfig, which
  // is set here.
  if (ConfigUpdate(mode) != 0) {
    return 1;
  }
  const sCImageSensorConfig* config = ConfigGet(mode);
  InitSettingsSet(config->settingsIndex);
  // The size is written after the start-up lists, since InitSettingsSet begins with a software
  // reset that would discard it.
  OutputSizeSet(config->width, config->height);
  return 0;
}

const CImageSensorIMX314::sMipiFreq* CImageSensorIMX314::MipiFreqTable(uint32_t pixelFormat,
                                                                       uint32_t* entries) const {
  // Each path sets `entries`, so a caller can test the count even for an unknown format, where it
  // is 0.
  switch (pixelFormat) {
    case kFormat10:
      *entries = std::size(_IMX314_MIPI_Freq_10);
      return _IMX314_MIPI_Freq_10;
    case kFormat12:
      *entries = std::size(_IMX314_MIPI_Freq_12);
      return _IMX314_MIPI_Freq_12;
    case kFormat14:
      *entries = std::size(_IMX314_MIPI_Freq_14);
      return _IMX314_MIPI_Freq_14;
    default:
      *entries = 0;
      return nullptr;
  }
}

const CImageSensorIMX314::sChargePump* CImageSensorIMX314::ChargePumpTable() const {
  return _IMX314_ChargePump_Freq;
}

int CImageSensorIMX314::InitSettingsSet(uint32_t index) {
  using namespace imx314;
  // The order matters: the reset clears earlier settings, the wait lets the sensor come up, and
  // the access codes go ahead of the register lists. Anything written before the reset would be
  // lost.
  Write8(kSoftwareReset, kResetCommand);
  vrm::os::TaskDelay(kResetSettleMs);
  AccessCodesSend();
  const uint16_t code = ModuleCode();
  // Index 0 takes the revision's common list and its base list, 1 to 3 add a window list, and 4 is
  // the binned set-up. Another index gets the common list only. `windowed` also keeps the lookup
  // in kWindowLists within 1 to 3.
  const bool windowed = index >= 1 && index <= 3;
  constexpr uint32_t kBinnedIndex = 4;
  if (!IsEs2()) {
    vrm::CLogger::Print("XW ES1 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n", unsigned{code},
                        0u, 2u, 3u, static_cast<int>(index));
    sendSensorConfig(kEs1Common.count, &kEs1Common.pairs[0][0]);
    if (index == 0 || windowed) {
      sendSensorConfig(kFullList.count, &kFullList.pairs[0][0]);
    }
  } else {
    vrm::CLogger::Print("XW ES2 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n", unsigned{code},
                        2u, 1u, 0u, static_cast<int>(index));
    sendSensorConfig(kEs2Common.count, &kEs2Common.pairs[0][0]);
    if (index == 0 || windowed) {
      sendSensorConfig(kTimingList.count, &kTimingList.pairs[0][0]);
    }
  }
  if (windowed) {
    sendSensorConfig(kWindowLists[index].count, &kWindowLists[index].pairs[0][0]);
  } else if (index == kBinnedIndex) {
    // The branches above skip index 4, so the timing list is sent here, ahead of the binned list
    // that builds on it.
    sendSensorConfig(kTimingList.count, &kTimingList.pairs[0][0]);
    sendSensorConfig(kBinnedTimingList.count, &kBinnedTimingList.pairs[0][0]);
  }
  if (IsEs2()) {
    // The kept choice is limited to the last entry of the table. Only ES2 has its charge pumps
    // written during start-up.
    const uint8_t pump =
        static_cast<uint8_t>(ChargePumpTable()[std::min(chargePumpIndex, kChargePumps - 1)].code);
    Write8(kChargePumpB, pump);
    Write8(kChargePumpA, pump);
    if (NvmByte(nvmMap.lineSelectOffset) == kLineSelectExtra) {
      Write8(kLineSelectA, kLineSelectValue);
      Write8(kLineSelectB, kLineSelectValue);
    }
  }
  // The lane clock, by the pixel format of the current mode as the ES1 table gives it. The 12- and
  // 14-bit tables have one setting, whatever index is kept.
  const uint32_t current = static_cast<uint32_t>(static_cast<int32_t>(currentConfig));
  // currentConfig is signed; widened this way, -1 becomes 0xFFFFFFFF, so this one test turns down
  // negative and too large modes alike.
  if (current >= kModes) {
    return 0;
  }
  uint32_t entries = 0;
  const sMipiFreq* table = MipiFreqTable(_IMX314_Configs[current].pixelFormat, &entries);
  if (table == nullptr || entries == 0) {
    return 0;
  }
  const sMipiFreq& pll = table[mipiFreqIndex < entries ? mipiFreqIndex : 0];
  Write8(kPllPreDivider, pll.preDivider);
  Write16(kPllMultiplier, pll.multiplier);
  return 0;
}

// Clocks.

int CImageSensorIMX314::ChargePumpFreqConfigSet(uint32_t entry) {
  if (entry >= chargePumpCount) {
    return 1;
  }
  if (streaming == 0) {
    chargePumpIndex = entry;  // the next start-up applies it
    return 0;
  }
  // While streaming, both pumps take the same code in one batch. The choice is kept whatever the
  // trigger answers, so a later ES2 start-up uses it too.
  const uint32_t code = ChargePumpTable()[entry].code;
  Queue(imx314::kChargePumpA, 1, code);
  Queue(imx314::kChargePumpB, 1, code);
  const uint32_t result = Trigger(false, kI2CUpdateNone);
  chargePumpIndex = entry;
  return static_cast<int>(result);
}

uint32_t CImageSensorIMX314::ChargePumpFreqGet(uint32_t entry) {
  return entry < chargePumpCount ? ChargePumpTable()[entry].hz : 0;
}

int CImageSensorIMX314::MipiFreqConfigSet(uint32_t entry) {
  if (entry >= mipiFreqCount) {
    return 1;
  }
  // Off stream the entry is only noted, without a check against the pixel format, because
  // InitSettingsSet falls back to entry 0 when the format's table is shorter.
  if (streaming == 0 || entry == mipiFreqIndex) {
    mipiFreqIndex = entry;
    return 0;
  }
  const sCImageSensorConfig* config = CurrentConfigDescriptor();
  uint32_t entries = 0;
  const sMipiFreq* table =
      config != nullptr ? MipiFreqTable(config->pixelFormat, &entries) : nullptr;
  // mipiFreqCount is the driver's overall limit; the table of the current format may be shorter,
  // so the entry is tested again before it is used as an index.
  if (table == nullptr || entry >= entries) {
    // The 12- and 14-bit formats have their one setting only.
    return 1;
  }
  Queue(imx314::kPllPreDivider, 1, table[entry].preDivider);
  Queue(imx314::kPllMultiplier, 2, table[entry].multiplier);
  // The apply write is queued last, after the divider and multiplier it takes into use.
  Queue(imx314::kPllApply, 1, 1);
  const uint32_t result = Trigger(false, kI2CUpdateNone);
  mipiFreqIndex = entry;
  return static_cast<int>(result);
}

uint32_t CImageSensorIMX314::MipiFreqGet(uint32_t entry) {
  const sCImageSensorConfig* config = CurrentConfigDescriptor();
  uint32_t entries = 0;
  const sMipiFreq* table =
      config != nullptr ? MipiFreqTable(config->pixelFormat, &entries) : nullptr;
  if (table == nullptr || entry >= entries) {
    return 0;
  }
  // The product needs 64 bits: at 12000000 Hz a multiplier of 400 already gives 4800000000, beyond
  // 32 bits. With a pre-divider of 4 the answer is 1200000000 Hz.
  return static_cast<uint32_t>(base::DivideOrZero(uint64_t{inputClock} * table[entry].multiplier,
                                                  uint64_t{table[entry].preDivider}));
}

int CImageSensorIMX314::FrameRateSet(uint16_t rate) {
  const sCImageSensorConfig* config = CurrentConfigDescriptor();
  if (config == nullptr) {
    return 0;
  }
  const uint16_t clamped = std::clamp(rate, config->minFrameRate, config->maxFrameRate);
  // The rate has 8 fraction bits, so the pixel rate is shifted by 8 to match. At 30 frames per
  // second (7680), 349714284 Hz and 4216 clocks a line, this gives 2764 lines. Rounding down makes
  // the real rate slightly higher than asked. The result is capped to fit the 16-bit register.
  const uint64_t lines =
      base::DivideOrZero(uint64_t{pixelRate} << 8, uint64_t{clamped} * lineLength);
  frameLength = static_cast<uint32_t>(std::min<uint64_t>(lines, kFrameLengthMax));
  Write16(imx314::kFrameLength, static_cast<uint16_t>(frameLength));
  return clamped;
}

// Exposure and gain.

int CImageSensorIMX314::SensorAnalogGainQuery(uint16_t& gain) {
  return static_cast<int>(AnalogGainCodeQuery(gain));
}

int CImageSensorIMX314::AnalogGainUpdate(uBTColorEntry16 gain) {
  // The red channel stands for the whole gain, as the sensor has one analog gain register. The
  // query rewrites its argument, so it works on a copy.
  uint16_t value = gain.channel.r;
  const auto code = static_cast<uint16_t>(SensorAnalogGainQuery(value));
  // Codes are compared, not gains: two gains that round down to the same code cause one bus write.
  // Skipping counts as success.
  if (code == lastGainCode) {
    return 0;
  }
  Queue(imx314::kAnalogGain, 1, code);
  const uint32_t result = Trigger(true, kI2CUpdateAnalogGain);
  // A refused batch never reached the sensor: the same gain asked again must go out.
  if (result == 0) {
    lastGainCode = code;
  }
  return static_cast<int>(result);
}

int CImageSensorIMX314::DigitalGainUpdate(uBTColorEntry16 gain) {
  // Here too the red channel stands for all. Nothing is cached, so each call sends its value.
  Queue(imx314::kDigitalGain, 2, gain.channel.r);
  return static_cast<int>(Trigger(true, kI2CUpdateDigitalGain));
}

uint32_t CImageSensorIMX314::ExposureMarginGet() const {
  return static_cast<uint32_t>(kIntegrationMargin);
}

// Whole lines that fit the exposure, at least 1 and at most the frame less the margin. With 4216
// clocks a line, 42160 clocks give 10 lines; 8432000 clocks would be 2000 lines, but a frame of
// 1320 allows 1312. A frame of 5 lines gives -3 as its limit and so 1 line.
uint32_t CImageSensorIMX314::IntegrationLines(uint32_t exposure, uint32_t frameLines) const {
  // Signed, so that a frame shorter than the margin still leaves one line.
  const int64_t longest = int64_t{frameLines & 0xFFFF} - kIntegrationMargin;
  const int64_t lines = base::DivideOrZero(exposure, uint32_t{lineLength});
  return static_cast<uint32_t>(std::max<int64_t>(std::min(longest, lines), 1));
}

int CImageSensorIMX314::ExposureUpdate(uint32_t exposure) {
  // The limit comes from the cached frame length, which is why that value must follow what the
  // sensor really runs with.
  Queue(imx314::kCoarseIntegration, 2, IntegrationLines(exposure, frameLength));
  return static_cast<int>(Trigger(true, kI2CUpdateExposure));
}

int CImageSensorIMX314::ExposureWithTotalVUpdate(uint32_t lines, uint32_t exposure) {
  const uint32_t frame = std::min(lines, kFrameLengthMax);
  Queue(imx314::kFrameLength, 2, frame);
  // The integration is limited by the new frame length, not the cached one. Both registers go in
  // one batch, so the sensor does not run a frame with the new length and the old integration.
  Queue(imx314::kCoarseIntegration, 2, IntegrationLines(exposure, frame));
  const uint32_t result = Trigger(true, kI2CUpdateExposureAndFrameLength);
  if (result == 0) {
    frameLength = frame;
  }
  return static_cast<int>(result);
}

int CImageSensorIMX314::TotalVSizeSet(uint32_t lines) {
  const uint32_t frame = std::min(lines, kFrameLengthMax);
  // Only the frame length changes; the integration stays as last sent.
  Queue(imx314::kFrameLength, 2, frame);
  const uint32_t result = Trigger(true, kI2CUpdateFrameLength);
  if (result == 0) {
    frameLength = frame;
  }
  return static_cast<int>(result);
}

// Geometry and patterns.

int CImageSensorIMX314::OutputSizeSet(uint16_t width, uint16_t height) {
  // Both halves are written even if the first fails, and the first failure is the one answered.
  const uint32_t first = Write16(imx314::kOutputWidth, width);
  const uint32_t second = Write16(imx314::kOutputHeight, height);
  return static_cast<int>(first != 0 ? first : second);
}

int CImageSensorIMX314::StartPositionSet(uint16_t x, uint16_t y) {
  const uint32_t first = Write16(imx314::kStartX, x);
  const uint32_t second = Write16(imx314::kStartY, y);
  return static_cast<int>(first != 0 ? first : second);
}

int CImageSensorIMX314::TestPatternSet(uint32_t type, bool enable) {
  constexpr uint16_t kFull = 0x03FF;
  constexpr uint16_t kGrey = 0x0200;
  constexpr uint8_t kPatternOpen = 0x19;
  constexpr uint8_t kPatternClosed = 0x1F;
  struct sPattern {
    uint16_t mode;
    bool solid;
    // In the order red, green, blue, green: the green pattern therefore fills the second and
    // fourth places.
    uint16_t colours[4];
  };
  // Colour bars, grey, red, green, blue, and the sensor's patterns 4 and 9.
  constexpr sPattern kPatterns[kTestPatterns] = {
      {2, false, {}},
      {1, true, {kGrey, kGrey, kGrey, kGrey}},
      {1, true, {kFull, 0, 0, 0}},
      {1, true, {0, kFull, 0, kFull}},
      {1, true, {0, 0, kFull, 0}},
      {4, false, {}},
      {9, false, {}},
  };
  uint16_t mode = 0;
  // A type outside the table is handled like `enable` false and turns the pattern off.
  if (enable && type < kTestPatterns) {
    const sCImageSensorConfig* config = CurrentConfigDescriptor();
    Write16(imx314::kTestWidth, 3856);
    Write16(imx314::kTestHeight, config != nullptr ? config->height : 0);
    if (!IsEs2()) {
      AccessCodesSend();
      Write8(imx314::kTestPatternControl, kPatternOpen);
    }
    const sPattern& pattern = kPatterns[type];
    if (pattern.solid) {
      for (uint16_t i = 0; i < 4; ++i) {
        // The four colour registers are 16 bits wide and follow each other, so they lie at offsets
        // 0, 2, 4 and 6.
        Write16(static_cast<uint16_t>(imx314::kTestColours + 2 * i), pattern.colours[i]);
      }
    }
    mode = pattern.mode;
  } else {
    AccessCodesSend();
    Write8(imx314::kTestPatternControl, kPatternClosed);
  }
  // The mode is written last, when size and colours are in place, and 0 means no pattern. This
  // write alone decides the answer.
  return static_cast<int>(Write16(imx314::kTestPattern, mode));
}

int CImageSensorIMX314::InverseBinningGainFactorSet(uint16_t factor) {
  return InverseBinningFactorsTake(factor);
}

// Readings and answers.

float CImageSensorIMX314::SensorTemperatureReadGet() {
  if (streaming != 0) {
    uint8_t reading = 0;
    // A failed read gives no reading: the last temperature stands.
    if (Read(imx314::kTemperature, &reading, 1, kTemperatureTimeout) == 0) {
      // Integer arithmetic over one byte: 100 gives 41 - 9 = 32 degrees, and the range runs from
      // -9 for 0 to 96 for 255.
      temperature = static_cast<int16_t>(reading * 105 / 254 - 9);
    }
    // Asks for the next measurement after the read, so a call answers the one requested by an
    // earlier call.
    Write8(imx314::kTemperatureStart, 1);
  }
  return static_cast<float>(temperature);
}

// Each array that is given must hold five values: the four levels at 0 to 3 and the target at 4.
// Parts not asked for are set to 0, and a null array is skipped.
void CImageSensorIMX314::ReadBlackLevel(int* first, int* second, bool target, bool levels,
                                        bool secondSet) {
  constexpr uint32_t kLevelBytes = 14;
  const auto word = [](const uint8_t* bytes) {
    // Values are signed and come high byte first, so 0xFF, 0xF0 is -16.
    return static_cast<int>(static_cast<int16_t>(bytes[0] << 8 | bytes[1]));
  };
  // The four levels lie at bytes 4, 0, 12 and 8 of the 14-byte block.
  const auto four = [&](uint16_t reg, int* out) {
    // The block starts cleared, so without a bus the levels come out as 0 rather than as stack
    // contents.
    uint8_t bytes[kLevelBytes] = {};
    Read(reg, bytes, kLevelBytes, kTimeout);
    out[0] = word(bytes + 4);
    out[1] = word(bytes + 0);
    out[2] = word(bytes + 12);
    out[3] = word(bytes + 8);
  };
  if (first != nullptr) {
    uint8_t bytes[2] = {};
    if (target) {
      Read(imx314::kBlackLevelTarget, bytes, 2, kTimeout);
    }
    first[4] = target ? word(bytes) : 0;
    if (levels) {
      four(imx314::kBlackLevels, first);
    } else {
      std::fill(first, first + 4, 0);
    }
  }
  if (second != nullptr) {
    if (secondSet) {
      uint8_t bytes[2] = {};
      Read(imx314::kBlackLevelTargetB, bytes, 2, kTimeout);
      second[4] = word(bytes);
      four(imx314::kBlackLevelsB, second);
    } else {
      std::fill(second, second + 5, 0);
    }
  }
}

int CImageSensorIMX314::InfoGet(sCImageSensorInfo* info) {
  std::memset(info, 0, sizeof *info);
  info->deviceAddress = imx314::kBusAddress;
  info->busSpeedHz = kBusSpeed;
  info->testPatternCount = kTestPatterns;
  info->firstPixel = kFirstPixel;
  info->maxAnalogGain = kMaxAnalogGain;
  info->timeUs = kInfoTimeUs;
  // The serial text goes into the module record before that record is copied into `info`, so both
  // carry it. The length is the destination's, so serialText must be at least that long.
  std::memcpy(moduleInfo->serial, serialText, sizeof moduleInfo->serial);
  info->module = *moduleInfo;
  info->driverWords[0] = kInfoFirstWord;
  info->driverWords[1] = kInfoSecondWord;
  info->driverValue = 0;
  return 0;
}

const sCImageSensorConfig* CImageSensorIMX314::ContextSensorConfigGet(
    uint32_t mode, eContextSwitchConfiguration context) {
  if (context == kPartnerContext) {
    // With this class's ContextSwitchConfigGet the mode becomes 0xFFFF, for which ConfigGet
    // answers null.
    mode = ContextSwitchConfigGet(mode);
  }
  return ConfigGet(mode);
}

int CImageSensorIMX314::ContextSwitch(uint32_t context) {
  // A switch moves to the mode's partner; without one there is nothing to move to, and nothing
  // changes.
  if (ConfigUpdate(ContextSwitchConfigGet(context)) != 0) {
    return 1;
  }
  // Alternates between banks 0 and 1; the sensor is then told which one to use.
  registerBank = 1 - registerBank;
  const uint32_t result = Write8(imx314::kContextSelect, static_cast<uint8_t>(registerBank));
  streaming = 1;
  return static_cast<int>(result);
}

uint32_t CImageSensorIMX314::IsContextSwitchRequired(eContextSwitchConfiguration current,
                                                     eContextSwitchConfiguration requested,
                                                     eContextSwitchConfiguration* out) {
  // Only a move between context 0 and the partner context, in either direction, counts as a
  // switch.
  const bool pair = (current == 0 && requested == kPartnerContext) ||
                    (current == kPartnerContext && requested == 0);
  if (out != nullptr) {
    *out = pair ? requested : current;
  }
  // The answer is the current mode, not a yes or no: 0 means a switch from mode 0, and kNoPartner
  // means none is needed. Callers must compare with 0xFFFF.
  return pair ? static_cast<uint32_t>(static_cast<int32_t>(currentConfig)) : kNoPartner;
}

uint32_t CImageSensorIMX314::HDRUpdateDelayGet(uint16_t first, uint16_t second) {
  // Two frames of delay apply only when the ratio returns to unity; entering or changing a ratio
  // has none.
  return first != kUnityRatio && second == kUnityRatio ? 2 : 0;
}

void CImageSensorIMX314::HDRConfigGet(uint32_t mode, uint32_t, sSensorHDRInfo* info) {
  NonHdrConfigGet(mode, info);
}

int CImageSensorIMX314::SetBinningMode(eImageSensorBinningType type) {
  // Only checks that the type is one of the two accepted; no register is written.
  return type == 1 || type == 2 ? 0 : 1;
}

int CImageSensorIMX314::BlackLevelClampEnable(bool on) {
  Queue(imx314::kBlackClampMask, 1, 0x1F);
  Queue(imx314::kBlackClamp, 1, on ? 1 : 0);
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

void CImageSensorIMX314::GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* d) {
  if (a != nullptr) {
    *a = false;
  }
  if (b != nullptr) {
    *b = true;
  }
  if (type != nullptr) {
    *type = {};
  }
  if (d != nullptr) {
    *d = false;
  }
}

void CImageSensorIMX314::SensorDigitalCropGet(uint16_t* x, uint16_t* y) {
  const sReadout* readout = ReadoutGet(static_cast<uint32_t>(static_cast<int32_t>(currentConfig)));
  // A mode without a readout entry is logged and reported as a crop of 0, so the outputs are set
  // in this case too.
  if (readout == nullptr) {
    VRM_ERROR("Sensor readout info not available (confg = %d)!", int{currentConfig});
  }
  if (x != nullptr) {
    *x = readout != nullptr ? readout->cropX : 0;
  }
  if (y != nullptr) {
    *y = readout != nullptr ? readout->cropY : 0;
  }
}

// The size matches the grid: 13 x 9 points in 4 channels make 468 bytes, one for each point.
void CImageSensorIMX314::PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* bytes) {
  if (columns != nullptr) {
    *columns = kLscColumns;
  }
  if (rows != nullptr) {
    *rows = kLscRows;
  }
  if (bytes != nullptr) {
    *bytes = kLscBytes;
  }
}

}  // namespace irisk
