// The OV6211 driver: probe and power sequences, modes and start-up lists, per-frame updates, the
// one-time-programmable memory with its serial text and lens shading, and the black level.

#include "irisk/drivers/sensors/CImageSensorOV6211.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/abi/sensor_ov6211.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/drivers/sensors/ov_gain_table.h"
#include "irisk/drivers/sensors/sensor_power.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using vrm::CLogger;

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;

/// The supplies in the order they come on (entries 3, 0, 1, 2), then the two sensor enables.
constexpr int kSupplies[] = {3, 0, 1, 2};
constexpr int kEnables[] = {kRailEntryClock, kRailEntryShutdown};
constexpr int kRailSettleTicks = 2;
constexpr int kRailsOffTicks = 1;

constexpr uint32_t kBusSpeed = 400000;  // Hz
constexpr uint16_t kMaxAnalogGain = 0x800;
constexpr uint32_t kInfoTimeUs = 200000;
constexpr uint16_t kInfoFirstWord = 0x3804;
constexpr uint16_t kInfoSecondWord = 0x0138;
constexpr uint32_t kInfoLastWord = 3;
constexpr uint32_t kSyncParameter = 40;
constexpr uint16_t kHdrRatio = 2048;

constexpr uint32_t kExposureSteps = 16;  // the exposure register counts sixteenths of a line
// 0x3FFF0 is 262128, or 16 x 16383, so the ceiling is itself a whole number of lines.
constexpr uint32_t kExposureMax = 0x3FFF0;
constexpr uint32_t kFrameLengthMax = 0xFFFF;
// A mask, not a limit: it clears bit 0, so 1749 becomes 1748.
constexpr uint32_t kFrameLengthEven = 0xFFFE;
// The two latch values differ in bit 7 alone. AnalogGainUpdate queues the open value and then the
// close value, after the gain code has gone out.
constexpr uint8_t kGainLatchOpen = 0x82;
constexpr uint8_t kGainLatchClose = 0x02;
constexpr uint32_t kColourBars = 5;
constexpr uint8_t kColourBarsOn = 0x80;

// The codes run opposite to the modes: 191 selects sync mode 0 and 190 selects mode 1.
constexpr uint64_t kSyncModeZero = 191;
constexpr uint64_t kSyncModeOne = 190;

/// The module record that the memory does not carry.
constexpr uint16_t kModuleFiller = 42;
constexpr uint16_t kWhiteBalanceRatio = 400;

constexpr uint32_t kSerialBytes = 11;

constexpr float kLscXs[CImageSensorOV6211::kLscColumns] = {0.01f, 0.04f, 0.12f, 0.2f,  0.28f,
                                                           0.36f, 0.43f, 0.5f,  0.57f, 0.64f,
                                                           0.72f, 0.8f,  0.88f, 0.96f, 0.99f};
constexpr float kLscYs[CImageSensorOV6211::kLscRows] = {0.01f, 0.05f, 0.17f, 0.28f, 0.4f, 0.5f,
                                                        0.6f,  0.72f, 0.83f, 0.95f, 0.99f};
// Both positions count from the start of the shading block, not from the start of the memory. The
// flag byte is at 0, and 660 bytes lie between the table's start at 3 and the checksum at 663.
constexpr uint32_t kLscTableStart = 3;
constexpr uint32_t kLscChecksum = 663;

// Rates are in 1/256 frame per second, the scale FrameRateSet divides by: 0x7800 is 30720 / 256 =
// 120 frames per second, and the shared minimum 0x100 is 1. The list argument becomes
// settingsIndex, a number for ModeListGet that need not equal the mode's own index.
constexpr sCImageSensorConfig Mode(uint16_t width, uint16_t height, uint16_t maxRate, uint16_t line,
                                   uint32_t frame, uint32_t clock, uint32_t list, uint32_t lanes) {
  return {.sensorId = CImageSensorOV6211::kSensorId,
          .width = width,
          .height = height,
          .binH = 0,
          .binV = 0,
          .gain = 0x100,
          .maxFrameRate = maxRate,
          .minFrameRate = 0x100,
          .lineLength = line,
          .hdrInfo = 0,
          .frameLength = frame,
          .pixelRate = clock,
          .settingsIndex = list,
          .blackLevel = 16,
          .settleTime = 5,
          .reserved = 0,
          .lanes = lanes,
          .xOffset = 0,
          .yOffset = 0,
          .clockConfig = 0x12,
          .pixelFormat = 1};
}

constexpr uint32_t kPlainClock = 300000000;
constexpr uint32_t kPairedClock = 80000000;
constexpr sCImageSensorConfig kPlainModes[] = {
    Mode(400, 400, 0x7800, 572, 409, kPlainClock, 0, 0),
    Mode(200, 200, 0xF000, 572, 409, kPlainClock, 1, 0),
};
/// Mode 0 is the mirrored mode: each sensor makes 400 x 400 (list 3), the pair 800 x 400.
constexpr sCImageSensorConfig kPairedModes[] = {
    Mode(800, 400, 0x77FD, 1526, 409, kPairedClock, 3, 1),
    Mode(400, 400, 0x1E00, 1525, 1748, kPairedClock, 0, 1),
    Mode(200, 200, 0xF000, 572, 409, kPairedClock, 1, 1),
};
constexpr uint32_t kPlainMipiHz = 300000000;
constexpr uint32_t kPairedMipiHz = 800000000;

// The common list: clocks, analog settings, timing (HTS 0x05F2, VTS 0x06D8), the 400 x 400
// window, black level and MIPI. Ours beyond the registers whose roles are known.
constexpr uint32_t kCommonEntries = 24;
using CommonList = std::array<std::array<uint16_t, 2>, kCommonEntries>;
// Each entry is a register and its byte value; sendSensorConfig gets the table as a flat run of
// 16-bit words with the number of pairs. Sizes are split over two registers, high byte first:
// 0x3808 and 0x3809 hold 0x0190, which is 400. The last entry's place matters, because
// MakePairedCommon puts the extra MIPI entries just ahead of it.
constexpr CommonList kPlainCommon = {{
    {0x3005, 0x00}, {0x3012, 0x70}, {0x3013, 0x60}, {0x3014, 0x01}, {0x3015, 0x00}, {0x3016, 0xF0},
    {0x3017, 0xF0}, {0x3018, 0xF0}, {0x3800, 0x00}, {0x3801, 0x04}, {0x3802, 0x00}, {0x3803, 0x04},
    {0x3808, 0x01}, {0x3809, 0x90}, {0x380A, 0x01}, {0x380B, 0x90}, {0x380C, 0x05}, {0x380D, 0xF2},
    {0x380E, 0x06}, {0x380F, 0xD8}, {0x3821, 0x00}, {0x4001, 0x04}, {0x4837, 0x14}, {0x5A07, 0x78},
}};

/// The paired sensors' common list: the plain one, mirrored horizontally (0x3821 = 0x04), with
/// the MIPI settings of a two-lane pair ahead of its last entry.
constexpr uint16_t kPairedExtra[][2] = {{0x4802, 0x04}, {0x4805, 0x10}, {0x4819, 0x10},
                                        {0x4827, 0x10}, {0x482A, 0x00}, {0x4831, 0x00}};
constexpr uint32_t kPairedCommonEntries = kCommonEntries + std::size(kPairedExtra);
// Runs at compile time. The first 23 plain entries go to places 0 to 22, with the value of 0x3821
// replaced on the way; the six extras fill 23 to 28, and the plain list's last entry lands at 29,
// the end of the 30.
constexpr std::array<std::array<uint16_t, 2>, kPairedCommonEntries> MakePairedCommon() {
  std::array<std::array<uint16_t, 2>, kPairedCommonEntries> list{};
  uint32_t at = 0;
  for (uint32_t i = 0; i + 1 < kCommonEntries; ++i) {
    list[at] = kPlainCommon[i];
    if (list[at][0] == 0x3821) {
      list[at][1] = 0x04;
    }
    ++at;
  }
  for (const auto& extra : kPairedExtra) {
    list[at++] = {extra[0], extra[1]};
  }
  list[at] = kPlainCommon[kCommonEntries - 1];
  return list;
}
constexpr auto kPairedCommon = MakePairedCommon();
// The list starts out zero-filled, so a miscounted size would leave a zero pair at the end; this
// stops the build in that case, and also when the plain list's last entry changes.
static_assert(kPairedCommon[kPairedCommonEntries - 1][0] == 0x5A07);

/// The mode lists: output size in 0x3808-0x380B and VTS in 0x380E-0x380F.
constexpr uint16_t kList0[][2] = {{0x3808, 0x01}, {0x3809, 0x90}, {0x380A, 0x01},
                                  {0x380B, 0x90}, {0x380E, 0x06}, {0x380F, 0xD8}};
// 0x00C8 is 200 pixels each way, and 0x00DB is a frame length of 219 lines.
constexpr uint16_t kList1[][2] = {{0x3808, 0x00}, {0x3809, 0xC8}, {0x380A, 0x00},
                                  {0x380B, 0xC8}, {0x380E, 0x00}, {0x380F, 0xDB}};
// Differs from list 0 in the frame length alone: 0x01B6 is 438 lines, against 0x06D8, which is
// 1752.
constexpr uint16_t kList3[][2] = {{0x3808, 0x01}, {0x3809, 0x90}, {0x380A, 0x01},
                                  {0x380B, 0x90}, {0x380E, 0x01}, {0x380F, 0xB6}};

/// The external frame-sync input, for sync modes 2 and 3.
constexpr uint16_t kSyncInput[][2] = {{0x3666, 0x00}, {0x3824, 0x01}, {0x3825, 0x07},
                                      {0x3826, 0x00}, {0x3827, 0x00}, {0x3823, 0x30}};

float IspSeconds() {
  // A zero frequency gives 0.0 instead of a division by zero.
  const uint32_t frequency = IspTimestampFrequency();
  return frequency != 0 ? static_cast<float>(IspTimeCodeGet()) / static_cast<float>(frequency)
                        : 0.0f;
}

/// A big-endian 16-bit value, sign-extended.
int Signed16(const uint8_t* bytes) {
  // The narrowing to 16 bits comes before the sign is read: bytes FF F0 give 0xFFF0, which becomes
  // -16. Without the int16_t step it would be 65520.
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] << 8 | bytes[1]));
}

/// A black level outside +-64 is no reading.
int LevelOrZero(int level) { return level >= -64 && level <= 64 ? level : 0; }

}  // namespace

// Probe and power.

void CImageSensorOV6211::PowerOnSequence(const sPowerRailInfo& rails) {
  // The supplies get a settling delay before the first enable is raised, and the enables get one
  // before the caller's first bus access. The rails come in as an argument, so a pair member can
  // run this on its sibling's rails as well.
  for (int entry : kSupplies) {
    SensorRailSet(rails, entry, true);
  }
  ISP_delay(0, kRailSettleTicks);
  for (int entry : kEnables) {
    SensorRailSet(rails, entry, true);
  }
  ISP_delay(0, kRailSettleTicks);
}

// Undoes PowerOnSequence from the end: shutdown, clock, then the supplies. The settling delay
// follows just those enables for which SensorRailSet returned true.
void CImageSensorOV6211::PowerOffSequence(const sPowerRailInfo& rails) {
  for (auto entry = std::rbegin(kEnables); entry != std::rend(kEnables); ++entry) {
    if (SensorRailSet(rails, *entry, false)) {
      ISP_delay(0, kRailSettleTicks);
    }
  }
  for (auto entry = std::rbegin(kSupplies); entry != std::rend(kSupplies); ++entry) {
    SensorRailSet(rails, *entry, false);
  }
  ISP_delay(0, kRailsOffTicks);
}

CImageSensor* CImageSensorOV6211::IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* owner, uint64_t moduleRecord, uint8_t,
                                             uint32_t channel) {
  const auto* module =
      moduleRecord != 0 ? base::ToPointer<const sSensorModuleDeviceData>(moduleRecord) : nullptr;
  // A record with sensorId 0 names no particular sensor and is probed like a missing record; one
  // that names another sensor ends the probe here, before a rail has been switched.
  if (module != nullptr && module->sensorId != kSensorId && module->sensorId != 0) {
    return nullptr;
  }
  if (bus == nullptr) {
    return nullptr;
  }
  sPowerRailInfo rails;
  // When no rails are found for the channel the power-up is skipped, but the chip is still asked
  // for its ID.
  if (SensorRailsGet(channel, &rails)) {
    PowerOnSequence(rails);
  }
  // The register address goes out as two bytes, high byte first.
  const uint8_t reg[2] = {ov6211::kChipId >> 8, ov6211::kChipId & 0xFF};
  uint8_t id[2] = {};
  if (bus->Read(ov6211::kBusAddress, reg, sizeof reg, id, sizeof id, kTimeout) != 0) {
    // A missing chip is what a probe expects: it is not a bus error.
    bus->CounterAdd(static_cast<uint32_t>(-1));
    PowerOffSequence(rails);
    return nullptr;
  }
  // Something answered at the address, but it is another chip. As with a failed read, the rails go
  // back down before returning.
  if (id[0] != ov6211::kChipIdHigh || id[1] != ov6211::kChipIdLow) {
    PowerOffSequence(rails);
    return nullptr;
  }
  // The board decides the class: on the paired board each sensor is made as a pair member, even
  // though no sibling is known yet. From here on the rails are left on, and the sensor is handed
  // the rail record so that it can switch them later.
  CImageSensorOV6211* sensor = BoardIdentityGet().board == kPairedBoard
                                   ? new CImageSensorOV6211Yq759(name, owner, bus, module)
                                   : new CImageSensorOV6211(name, owner, bus, module);
  sensor->CameraChannelSet(channel);
  sensor->PowerRailUpdate(&rails);
  return sensor;
}

CImageSensorOV6211::CImageSensorOV6211(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus,
                                       const sSensorModuleDeviceData* moduleData)
    : CImageSensor(name, parent, nullptr, bus, ov6211::kBusAddress, moduleData, false) {
  kind = kSensorKindInfrared;
  lineLength = 400;
  frameLength = 400;
  modes = kPlainModes;
  modeCount = std::size(kPlainModes);
  configCount = modeCount;
  testPatternCount = kTestPatterns;
  currentConfig = 0;
  exposureMarginLines = kExposureMargin;
  hdrRatio = kHdrRatio;
  sifrRatio = kHdrRatio;
  syncParameter = kSyncParameter;
  // The buffer starts zeroed, so memory that neither the module record nor the chip fills reads as
  // 0. Module data longer than kNvmBytes is cut off, and shorter data leaves the rest zero.
  auto* nvm = new uint8_t[kNvmBytes]{};
  if (moduleData != nullptr && moduleData->present != 0 && moduleData->length > 0) {
    std::memcpy(nvm, moduleData->bytes, std::min<uint32_t>(moduleData->length, kNvmBytes));
  }
  nvmData = nvm;
  nvmSize = kNvmBytes;
  // Has to come after nvmData and nvmSize are set, because it loads into that buffer and copies
  // out of it. During construction the calls resolve to this class, so the pair member's overrides
  // play no part yet.
  ModuleInfoGet();
}

// The family's register traffic on the driver's own bus.

uint32_t CImageSensorOV6211::RegOneByteUpdate(uint16_t reg, uint8_t value) {
  // Without a bus the answer is 1, which callers treat as a failure like any other non-zero
  // result.
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Write(deviceAddress, reg, value, kTimeout) : 1;
}

// Differs from RegOneByteUpdate in the type of value alone; that type is what tells the bus's
// Write how wide the data is, so a cast at the call would change the access.
uint32_t CImageSensorOV6211::RegOneWordUpdate(uint16_t reg, uint16_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Write(deviceAddress, reg, value, kTimeout) : 1;
}

// The bus is a parameter so that a pair member can queue the same write on its sibling's bus,
// under this driver's own device address. A null bus queues nothing, which is how the mirrored
// calls fall away when mirroring is off.
uint32_t CImageSensorOV6211::Queue(CSMBusController* bus, uint16_t reg, uint32_t length,
                                   uint32_t value) const {
  return bus != nullptr ? bus->EnqueueQuickWrite(deviceAddress, reg, 2, value, length, kTimeout)
                        : 1;
}

uint32_t CImageSensorOV6211::OneByteUpdateQueue(uint16_t reg, uint32_t value) {
  return Queue(Bus(), reg, 1, value);
}

uint32_t CImageSensorOV6211::OneWordUpdateQueue(uint16_t reg, uint32_t value) {
  return Queue(Bus(), reg, 2, value);
}

uint32_t CImageSensorOV6211::TripleBytesUpdateQueue(uint16_t reg, uint32_t value) {
  return Queue(Bus(), reg, 3, value);
}

// Ends a batch of queued writes. Each method here that queues register updates calls this
// afterwards, with a type that tells the bus what kind of update it is.
uint32_t CImageSensorOV6211::TriggerSMB(bool checkTime, eDeviceI2CUpdateType type) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Trigger(checkTime, type, 0) : 1;
}

// Operations.

uint64_t CImageSensorOV6211::SpecialFn(uint64_t code, uint64_t, uint64_t, uint64_t) {
  if (code == kSyncModeZero || code == kSyncModeOne) {
    const uint32_t mode = code == kSyncModeZero ? 0 : 1;
    SetSyncMode(static_cast<eImageSensorMultiSync>(mode));
    CLogger::Print("%s: SyncMode %d\n", Name(), static_cast<int>(mode));
  }
  // Code 100 prints the module's focus and position calibration: this driver holds none, so there
  // is nothing to print.
  return 0;
}

int CImageSensorOV6211::Reset() {
  CLogger::Print("%s::%s STRT TS: %f\n", Name(), "Reset", static_cast<double>(IspSeconds()));
  RegOneByteUpdate(ov6211::kSoftwareReset, 1);
  return 0;
}

// The register has the opposite sense to the argument: entering standby writes 0, leaving it
// writes 1. The streaming flag changes along with it, and a pair member's ConfigSet reads that
// flag on its sibling.
int CImageSensorOV6211::Standby(bool enter) {
  CLogger::Print("OV6211: %s: en: %x\n", "Standby", enter ? 1u : 0u);
  RegOneByteUpdate(ov6211::kModeSelect, enter ? 0 : 1);
  streaming = enter ? 0 : 1;
  return 0;
}

// Gives null for an unknown list; InitSettingsSet then sends the common list alone. The records
// are static, so the pointer stays valid.
const CImageSensorOV6211::sRegList* CImageSensorOV6211::ModeListGet(uint32_t list) const {
  static constexpr sRegList kLists[] = {{kList0, std::size(kList0)}, {kList1, std::size(kList1)}};
  return list < std::size(kLists) ? &kLists[list] : nullptr;
}

// The common list goes first because the mode list overwrites some of its registers. A failure in
// the first does not hold back the second, and the earliest non-zero result is returned: results 0
// and then 1 give 1, results 2 and then 1 give 2.
int CImageSensorOV6211::InitSettingsSet(uint32_t list) {
  uint32_t result = sendSensorConfig(kCommonEntries, &kPlainCommon[0][0]);
  if (const sRegList* mode = ModeListGet(list); mode != nullptr) {
    const uint32_t sent = sendSensorConfig(mode->count, &mode->pairs[0][0]);
    result = result != 0 ? result : sent;
  }
  return static_cast<int>(result);
}

const sCImageSensorConfig* CImageSensorOV6211::ConfigGet(uint32_t mode) {
  return mode < modeCount ? &modes[mode] : nullptr;
}

// Changes the driver's own fields and writes no register, so a pair member can also call it on its
// sibling. An index past the table returns 1 with nothing changed.
int CImageSensorOV6211::ConfigUpdate(uint32_t mode) {
  const sCImageSensorConfig* config = ConfigGet(mode);
  if (config == nullptr) {
    return 1;
  }
  currentConfig = static_cast<int16_t>(mode);
  lineLength = config->lineLength;
  frameLength = config->frameLength;
  pixelRate = config->pixelRate;
  // In microseconds: 572 clocks at 300 MHz take about 1.91, and 1525 clocks at 80 MHz about 19.06.
  lineTime = static_cast<float>(lineLength) * 1e6f / static_cast<float>(pixelRate);
  return 0;
}

void CImageSensorOV6211::StreamInfoTake(const sCImageSensorConfig& mode) {
  sSensorStreamInfo& image = streamInfo[kSensorDataImage];
  image.enabled = 1;
  image.width = mode.width;
  image.height = mode.height;
}

int CImageSensorOV6211::ConfigSet(uint32_t mode) {
  IsValidConfig(mode);
  // Has to precede the register writes: it sets currentConfig, and a pair member decides from that
  // whether the writes below also go to its sibling. This is also where an index past the table is
  // refused.
  if (ConfigUpdate(mode) != 0) {
    return 1;
  }
  const sCImageSensorConfig& config = modes[mode];
  InitSettingsSet(config.settingsIndex);
  OutputSizeSet(config.width, config.height);
  StreamInfoTake(config);
  const uint32_t sync = static_cast<uint32_t>(syncMode);
  // The sync input registers are written in these two modes alone; they are queued here and go out
  // with the trigger below.
  if (sync == 2 || sync == 3) {
    for (const auto& pair : kSyncInput) {
      OneByteUpdateQueue(pair[0], pair[1]);
    }
  }
  TriggerSMB(false, kI2CUpdateNone);
  return 0;
}

uint32_t CImageSensorOV6211::MipiFreqGet(uint32_t entry) { return entry == 0 ? kPlainMipiHz : 0; }

uint32_t CImageSensorOV6211::PixFreqGet(uint32_t) {
  const sCImageSensorConfig* config = CurrentConfigDescriptor();
  // Twice the mode's pixel rate: 600 MHz for the plain modes and 160 MHz for the paired ones.
  return config != nullptr ? 2 * config->pixelRate : 0;
}

// Turns an exposure in pixel clocks into the register's sixteenths of a line. With 572 clocks a
// line, 57200 is 100 lines, and the register gets 1600 if the frame has room for that many. Part
// lines are dropped: 57700 gives 1600 too.
uint32_t CImageSensorOV6211::ExposureValue(uint32_t exposure, uint32_t frameLines) const {
  const uint32_t lines = base::DivideOrZero(exposure, uint32_t{lineLength});
  // Signed, so that a frame shorter than the margin leaves no lines rather than all of them.
  const int64_t longest = int64_t{frameLines} - kExposureMargin;
  const auto capped =
      static_cast<uint32_t>(std::clamp<int64_t>(lines, 0, std::max<int64_t>(longest, 0)));
  // An exposure of less than one line, or a frame with no room, still gives one full line, 16, and
  // not 0.
  const uint32_t value = capped == 0 ? kExposureSteps : capped * kExposureSteps;
  return std::min(value, kExposureMax);
}

int CImageSensorOV6211::ExposureUpdate(uint32_t exposure) {
  // Capped by the current frame length, so an exposure longer than the frame is cut. To go beyond
  // it the frame must be lengthened too, through ExposureWithTotalVUpdate.
  TripleBytesUpdateQueue(ov6211::kExposure, ExposureValue(exposure, frameLength));
  return static_cast<int>(TriggerSMB(true, kI2CUpdateExposure));
}

int CImageSensorOV6211::ExposureWithTotalVUpdate(uint32_t lines, uint32_t exposure) {
  // The register has 16 bits and takes even lengths.
  const uint32_t frame = std::min(lines, kFrameLengthMax) & kFrameLengthEven;
  OneWordUpdateQueue(ov6211::kFrameLength, frame);
  // An exposure of 0 means that the exposure register is left as it is; FrameRateSet relies on
  // this. Otherwise both values are queued before the one trigger.
  if (exposure != 0) {
    TripleBytesUpdateQueue(ov6211::kExposure, ExposureValue(exposure, lines));
  }
  const uint32_t result = TriggerSMB(false, kI2CUpdateExposureAndFrameLength);
  // The new length is kept only when the bus accepted it, because ExposureUpdate takes its cap
  // from this field.
  if (result == 0) {
    frameLength = frame;
  }
  return static_cast<int>(result);
}

// Holds the rate within the mode's limits and turns it into a frame length, leaving line length
// and clock alone. Paired mode 1 at 0x1E00, 30 frames per second, gives 80000000 x 256 / (1525 x
// 7680) = 1748 lines. The return value is the rate after the limits, or 0 when there is no current
// mode.
int CImageSensorOV6211::FrameRateSet(uint16_t rate) {
  const sCImageSensorConfig* config = CurrentConfigDescriptor();
  if (config == nullptr) {
    return 0;
  }
  const uint16_t clamped =
      rate < config->minFrameRate ? config->minFrameRate : std::min(rate, config->maxFrameRate);
  // A rate too low for the 16-bit frame length gets the longest frame there is.
  const uint64_t lines =
      base::DivideOrZero(uint64_t{pixelRate} * 256, uint64_t{lineLength} * clamped);
  const auto frame = static_cast<uint32_t>(std::min<uint64_t>(lines, kFrameLengthMax));
  CLogger::Print("%s: fps %x new %x, tempV 0x%x, mclk %lld totalH %d\n", "FrameRateSet",
                 unsigned{rate}, unsigned{clamped}, frame, static_cast<long long>(pixelRate),
                 int{lineLength});
  ExposureWithTotalVUpdate(frame, 0);
  return clamped;
}

// The result is the register code, not a status. The gain is passed by reference, so the table
// lookup can replace the caller's value.
int CImageSensorOV6211::SensorAnalogGainQuery(uint16_t& gain) {
  return static_cast<int>(GainTableQuery(kOvMeasuredGains, kOvMeasuredGainEntries, gain));
}

int CImageSensorOV6211::AnalogGainUpdate(uBTColorEntry16 gain) {
  uint16_t value = gain.channel.r;
  // A repeated gain causes no bus traffic. Anything that may have lost the sensor's setting
  // therefore has to put kNoGain into lastAnalogGain to force the next write.
  if (value == lastAnalogGain) {
    return 0;
  }
  const auto code = static_cast<uint32_t>(SensorAnalogGainQuery(value));
  OneByteUpdateQueue(ov6211::kAnalogGain, code);
  // The code must be accepted before the latch is touched. On a refusal lastAnalogGain keeps its
  // old value, so asking for the same gain again is not taken for a repeat.
  if (const uint32_t refused = TriggerSMB(true, kI2CUpdateAnalogGain); refused != 0) {
    return static_cast<int>(refused);
  }
  OneByteUpdateQueue(ov6211::kGainLatch, kGainLatchOpen);
  OneByteUpdateQueue(ov6211::kGainLatch, kGainLatchClose);
  const uint32_t result = TriggerSMB(true, kI2CUpdateNone);
  lastAnalogGain = value;
  return static_cast<int>(result);
}

int CImageSensorOV6211::StreamingStart() { return Standby(false); }

int CImageSensorOV6211::StreamingStop() {
  Standby(true);
  // Forgets the gain, so the first update after a restart is written even if it asks for the same
  // value.
  lastAnalogGain = kNoGain;
  return 0;
}

// Sets frame length, exposure and gain while the stream has yet to be started, and leaves standby
// last. The parameter frameLength hides the field of that name here; the field is updated inside
// ExposureWithTotalVUpdate.
int CImageSensorOV6211::StreamingStart(uint32_t frameLength, uint32_t exposure, uint32_t gain) {
  CLogger::Print("OV6211: %s: exp %d ag 0x%x\n", "StreamingStart", static_cast<int>(exposure),
                 gain);
  ExposureWithTotalVUpdate(frameLength, exposure);
  lastAnalogGain = kNoGain;
  uBTColorEntry16 start{};
  start.channel.r = static_cast<uint16_t>(gain);
  AnalogGainUpdate(start);
  // The call without arguments reaches the pair member's override, which also marks the sibling as
  // streaming.
  StreamingStart();
  return 0;
}

int CImageSensorOV6211::TestPatternSet(uint32_t pattern, bool enable) {
  if (enable) {
    if (pattern == kColourBars) {
      RegOneByteUpdate(ov6211::kTestPattern, kColourBarsOn);
    }
    testPattern = pattern;
  }
  return 0;
}

int CImageSensorOV6211::InverseBinningGainFactorSet(uint16_t factor) {
  return InverseBinningFactorsTake(factor);
}

int CImageSensorOV6211::InfoGet(sCImageSensorInfo* info) {
  std::memset(info, 0, sizeof *info);
  // The serial text goes into moduleInfo first because the whole record is copied into info
  // further down. The text itself comes from getSensorSerialNumString, so it has to have been
  // built before this call.
  std::memcpy(moduleInfo->serial, serialText, sizeof moduleInfo->serial);
  info->deviceAddress = ov6211::kEightBitAddress;
  info->busSpeedHz = kBusSpeed;
  info->testPatternCount = kTestPatterns;
  info->firstPixel = 1;
  info->maxAnalogGain = kMaxAnalogGain;
  info->timeUs = kInfoTimeUs;
  info->module = *moduleInfo;
  info->driverWords[0] = kInfoFirstWord;
  info->driverWords[1] = kInfoSecondWord;
  info->driverValue = kInfoLastWord;
  return 0;
}

void CImageSensorOV6211::StaticDefectTableGet(uint32_t, sCImageSensorStaticDefecTableInfo* table,
                                              uint32_t* count, sCIspStaticDPCData*) {
  // The module stores no defects: every mode's table is empty.
  CImageSensor::StaticDefectTableGet(0, table, count, nullptr);
}

void CImageSensorOV6211::HDRConfigGet(uint32_t mode, uint32_t, sSensorHDRInfo* info) {
  NonHdrConfigGet(mode, info);
}

// Accepts types 1 and 2 and answers 1 to others; nothing is stored or written to the sensor.
int CImageSensorOV6211::SetBinningMode(eImageSensorBinningType type) {
  return type == 1 || type == 2 ? 0 : 1;
}

void CImageSensorOV6211::BinningModeSupportGet(uint32_t mode, uint32_t* out) {
  if (out != nullptr) {
    *out = ConfigBinningModeGet(mode) != 0 ? 3 : 0;
  }
}

uint32_t CImageSensorOV6211::MinEITGet(uint32_t mode) {
  const sCImageSensorConfig* config = ConfigGet(mode);
  // Four lines, in the pixel clocks that ExposureValue takes: 4 x 572 = 2288.
  return config != nullptr ? 4u * config->lineLength : 0;
}

// The one-time-programmable memory.

void CImageSensorOV6211::NVMDataLoadFromSensor(uint32_t offset, uint32_t count) {
  // Data that came from outside the sensor takes precedence: when the range is already there, the
  // chip is not read.
  if (IsExternalNVMDataLoaded(offset, count)) {
    return;
  }
  // The load register is pulsed, 1 and then 0, ahead of the first read from the window.
  RegOneByteUpdate(ov6211::kOtpLoad, 1);
  RegOneByteUpdate(ov6211::kOtpLoad, 0);
  // Keeps offset + count from wrapping past 32 bits, which would make the end below come out too
  // small. The end is then held to the size of the buffer.
  if (count == 0 || offset > UINT32_MAX - count) {
    return;
  }
  auto* nvm = static_cast<uint8_t*>(nvmData);
  CSMBusController* bus = Bus();
  const uint32_t end = std::min(offset + count, nvmSize);
  for (uint32_t i = offset; i < end && bus != nullptr; ++i) {
    // The window repeats every 256 bytes, while the buffer index runs on: byte 300 is read from
    // window position 44 and stored at 300.
    const auto reg = static_cast<uint16_t>(ov6211::kOtpWindow + i % 256);
    const uint8_t subAddr[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    bus->Read(deviceAddress, subAddr, sizeof subAddr, nvm + i, 1, kTimeout);
  }
}

int CImageSensorOV6211::ModuleInfoGet() {
  NVMDataLoadFromSensor(0, 16);
  const auto* nvm = static_cast<const uint8_t*>(nvmData);
  sCImageSensorModuleInfo& info = *moduleInfo;
  // The raw serial is taken from byte 1 onwards, whereas the serial text is built from bytes 0 to
  // 10.
  std::memcpy(info.rawSerial, nvm + 1, sizeof info.rawSerial);
  info.year = kModuleFiller;
  info.month = kModuleFiller;
  info.day = kModuleFiller;
  info.integrator = kModuleFiller;
  info.lensPresent = 1;
  info.lensId = kModuleFiller;
  info.irFilterPresent = 0;
  info.irFilterId = 0;
  info.moduleBuild = 0;
  std::fill(std::begin(info.colourSet0), std::end(info.colourSet0), kWhiteBalanceRatio);
  return 0;
}

int CImageSensorOV6211::getSensorSerialNumString() {
  const auto* nvm = static_cast<const uint8_t*>(nvmData);
  uint8_t source[kSerialBytes];
  // Works from the buffer alone and reads nothing from the chip, so the memory has to be loaded
  // beforehand. The last argument below asks for an empty text when the result does not fit.
  std::memcpy(source, nvm, sizeof source);
  return SerialTextBuild(SerialNumbersFromId(source), serialText, sizeof serialText,
                         eSerialOverflow::kEmptyText);
}

void CImageSensorOV6211::PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* bytes) {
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

void CImageSensorOV6211::PerModuleLSCGet(uint8_t* valid, uint8_t* table, float* xs, float* ys) {
  // The grid positions are written only when both arrays are given; one alone is left untouched.
  if (xs != nullptr && ys != nullptr) {
    std::copy(std::begin(kLscXs), std::end(kLscXs), xs);
    std::copy(std::begin(kLscYs), std::end(kLscYs), ys);
  }
  const auto* block = static_cast<const uint8_t*>(nvmData) + lscOffset;
  // The table is copied before it is checked and even when it fails, so a caller has to look at
  // valid before using it.
  if (table != nullptr) {
    std::memcpy(table, block + kLscTableStart, kLscBytes);
  }
  if (valid == nullptr) {
    return;
  }
  // Both low flag bits must be set. This test is needed beside the checksum: an all-zero block
  // would sum to 0 and pass.
  if ((block[0] & 0x03) != 0x03) {
    *valid = 0;
    return;
  }
  // The checksum byte is chosen so that it and the table add up to 0 modulo 256. If the table sums
  // to 0x1234, the byte must be 0xCC: the total is 0x1300 and its low byte is 0.
  uint32_t sum = block[kLscChecksum];
  for (uint32_t i = 0; i < kLscBytes; ++i) {
    sum += block[kLscTableStart + i];
  }
  *valid = (sum & 0xFF) == 0 ? 1 : 0;
}

// Both arrays need room for five values: four channels in 0 to 3 and the common value in 4. The
// three flags choose which registers are read, and what is not read or fails to read comes back as
// 0.
void CImageSensorOV6211::ReadBlackLevel(int* levels, int* offsets, bool target, bool channels,
                                        bool extra) {
  CSMBusController* bus = Bus();
  const auto read = [&](uint16_t reg, uint8_t* out, uint32_t length) {
    const uint8_t subAddr[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    return bus != nullptr && bus->Read(deviceAddress, subAddr, 2, out, length, kTimeout) == 0;
  };
  if (levels != nullptr) {
    uint8_t bytes[8] = {};
    levels[4] = target && read(ov6211::kBlackTarget, bytes, 2) ? Signed16(bytes) : 0;
    if (channels && read(ov6211::kBlackLevels, bytes, 8)) {
      // The sensor's order swaps the members of each pair: its first value belongs in place 1, its
      // second in 0, its third in 3 and its fourth in 2. The offsets below follow the same order.
      levels[1] = LevelOrZero(Signed16(bytes + 0));
      levels[0] = LevelOrZero(Signed16(bytes + 2));
      levels[3] = LevelOrZero(Signed16(bytes + 4));
      levels[2] = LevelOrZero(Signed16(bytes + 6));
    } else {
      std::fill(levels, levels + 4, 0);
    }
    // Place 4 held the raw value until now; it gets the same limit as the channels, so 65 becomes
    // 0 and -64 stays.
    levels[4] = LevelOrZero(levels[4]);
  }
  if (offsets == nullptr) {
    return;
  }
  std::fill(offsets, offsets + 5, 0);
  uint8_t one[3] = {};
  uint8_t four[12] = {};
  // Both reads must succeed before a single offset is stored, so a failure leaves all five at zero
  // and not a mixture.
  if (!extra || !read(ov6211::kBlackOffset, one, 3) || !read(ov6211::kBlackOffsets, four, 12)) {
    return;
  }
  // Each offset is a sign byte and 16 bits.
  const auto offset = [](const uint8_t* bytes) {
    const int value = bytes[1] << 8 | bytes[2];
    // Any non-zero sign byte marks a negative value: FF FF F0 is 65520 - 65536 = -16, while 00 00
    // 10 is 16.
    return bytes[0] != 0 ? value - 65536 : value;
  };
  offsets[4] = offset(one);
  offsets[1] = offset(four + 0);
  offsets[0] = offset(four + 3);
  offsets[3] = offset(four + 6);
  offsets[2] = offset(four + 9);
}

// The Yq759 pair member.

CImageSensorOV6211Yq759::CImageSensorOV6211Yq759(const char* name, vrm::CObject* parent,
                                                 CSMBusController* bus,
                                                 const sSensorModuleDeviceData* moduleData)
    : CImageSensorOV6211(name, parent, bus, moduleData) {
  CLogger::Print("%s OV6211 on Yq759\n", Name());
  // Mirroring is allowed from the start but waits for a sibling. The base constructor leaves
  // currentConfig at 0, so it takes effect as soon as SiblingSensorSet provides one, before a mode
  // has been set.
  mirror = true;
  sibling = nullptr;
  lineLength = 572;
  frameLength = 409;
  // Replaces the plain table, and modeCount must change with it: ConfigGet uses that count as the
  // bound for this table.
  modes = kPairedModes;
  modeCount = std::size(kPairedModes);
  configCount = modeCount;
  std::fill(std::begin(overrides), std::end(overrides), sOverride{});
}

// Evaluated afresh at each access, so a change of currentConfig or sibling redirects the very next
// write. Queued writes and their trigger must therefore fall under the same state, or the
// sibling's queue would miss its trigger.
bool CImageSensorOV6211Yq759::MirroringActive() const {
  return currentConfig == 0 && sibling != nullptr && mirror;
}

CSMBusController* CImageSensorOV6211Yq759::SiblingBus() const {
  return MirroringActive() ? sibling->Bus() : nullptr;
}

void CImageSensorOV6211Yq759::SiblingSensorSet(CImageSensor* other) {
  // Only another pair member can be one: its accesses are made at this driver's address.
  CImageSensorOV6211Yq759* member = nullptr;
  // The ID check comes before the static_cast and is what justifies it.
  if (other != nullptr && other != this && other->IDGet() == kSensorId) {
    member = static_cast<CImageSensorOV6211*>(other)->PairMemberGet();
  }
  // A null, foreign or identical sensor clears the link. The link is one-way: the other sensor's
  // own sibling is not changed here.
  sibling = member;
  CLogger::Print("OV6211 %s: %p\n", "SiblingSensorSet", static_cast<void*>(sibling));
}

uint64_t CImageSensorOV6211Yq759::SpecialFn(uint64_t code, uint64_t a, uint64_t b, uint64_t c) {
  constexpr uint64_t kOverrideAppend = 0;
  if (code != kOverrideAppend) {
    return CImageSensorOV6211::SpecialFn(code, a, b, c);
  }
  // The last record stays zero: it ends the list.
  for (size_t i = 0; i + 1 < kOverrides; ++i) {
    // Register 0 marks a free record, so an append for register 0 takes up no place and the next
    // one overwrites it. Repeated registers are not merged; they are sent in the order they were
    // added.
    if (overrides[i].reg == 0) {
      overrides[i] = {.reg = static_cast<uint16_t>(a), .value = static_cast<uint16_t>(b & 0xFF)};
      CLogger::Print("override[%02zd]: 0x%04x, 0x%02x\n", i, unsigned{overrides[i].reg},
                     unsigned{overrides[i].value});
      return 0;
    }
  }
  VRM_ERROR("override reg buffer over flow!\n");
  return 0;
}

void CImageSensorOV6211Yq759::PowerOn() {
  // Runs the sequence on the sibling's rails and does not call its PowerOn: with two sensors
  // linked to each other, that call would come straight back here.
  if (MirroringActive()) {
    PowerOnSequence(sibling->railInfo);
  }
  CImageSensorOV6211::PowerOn();
}

void CImageSensorOV6211Yq759::PowerOff() {
  if (MirroringActive()) {
    PowerOffSequence(sibling->railInfo);
  }
  CImageSensorOV6211::PowerOff();
}

bool CImageSensorOV6211Yq759::IsValidConfig(uint32_t mode) {
  // Other modes do not involve the sibling. An index past the table also passes here and is
  // refused by ConfigUpdate.
  if (mode != 0) {
    return true;
  }
  if (sibling == nullptr) {
    VRM_ERROR("%s: no paired sensor to enable cfg 0\n", Name());
    return false;
  }
  if (sibling->streaming != 0) {
    VRM_ERROR("%s: paired sensor %s is streaming\n", Name(), sibling->Name());
    return false;
  }
  return true;
}

const CImageSensorOV6211::sRegList* CImageSensorOV6211Yq759::ModeListGet(uint32_t list) const {
  // Lists 0, 1 and 3; the pair has no list 2.
  static constexpr sRegList kLists[] = {{kList0, std::size(kList0)},
                                        {kList1, std::size(kList1)},
                                        {nullptr, 0},
                                        {kList3, std::size(kList3)}};
  return list < std::size(kLists) && kLists[list].pairs != nullptr ? &kLists[list] : nullptr;
}

int CImageSensorOV6211Yq759::InitSettingsSet(uint32_t list) {
  // Depends on currentConfig, which ConfigSet has already moved to the new mode. At each step both
  // sensors get the same list, the sibling first.
  const bool mirrored = MirroringActive();
  CLogger::Print("OV6211 %s InitSettingsSet(%s): cfg%d (sibling %p stream %d)\n", Name(),
                 mirrored ? "S" : "N", static_cast<int>(list), static_cast<void*>(sibling),
                 sibling != nullptr ? int{sibling->streaming} : 0);
  if (mirrored) {
    sibling->sendSensorConfig(kPairedCommonEntries, &kPairedCommon[0][0]);
  }
  sendSensorConfig(kPairedCommonEntries, &kPairedCommon[0][0]);
  // The host's overrides go to this sensor only.
  uint32_t count = 0;
  // Counts up to the first free record. The overrides go out after the common list and before the
  // mode list, so they can change common settings, but the mode's size and frame length win over
  // them.
  while (count + 1 < kOverrides && overrides[count].reg != 0) {
    CLogger::Print("OV6211 override[%02d]: 0x%04x, 0x%02x\n", static_cast<int>(count),
                   unsigned{overrides[count].reg}, unsigned{overrides[count].value});
    ++count;
  }
  if (count != 0) {
    // Hands the records over as a flat run of register and value pairs, which requires sOverride
    // to stay two 16-bit fields, reg first, with nothing between or after them.
    sendSensorConfig(count, &overrides[0].reg);
  }
  const sRegList* mode = ModeListGet(list);
  if (mode == nullptr) {
    return 0;
  }
  if (mirrored) {
    sibling->sendSensorConfig(mode->count, &mode->pairs[0][0]);
  }
  return static_cast<int>(sendSensorConfig(mode->count, &mode->pairs[0][0]));
}

int CImageSensorOV6211Yq759::ConfigSet(uint32_t mode) {
  // The mirrored mode programs the sibling too: not while the sibling streams on its own.
  if (mode == 0 && sibling != nullptr && mirror && sibling->streaming != 0) {
    IsValidConfig(mode);
    return 1;
  }
  const int result = CImageSensorOV6211::ConfigSet(mode);
  // By now currentConfig is the new mode. The sibling's registers were written along the way; what
  // remains is to bring its own fields and stream record into line.
  if (result == 0 && MirroringActive()) {
    sibling->ConfigUpdate(mode);
    sibling->StreamInfoTake(modes[mode]);
  }
  return result;
}

uint32_t CImageSensorOV6211Yq759::MipiFreqGet(uint32_t entry) {
  return entry == 0 ? kPairedMipiHz : 0;
}

int CImageSensorOV6211Yq759::StreamingStart() {
  const int result = CImageSensorOV6211::StreamingStart();
  // The standby register was already written on both buses through RegOneByteUpdate, so the
  // sibling needs just its flag. While that flag is set, ConfigSet refuses mode 0.
  if (MirroringActive()) {
    sibling->streaming = 1;
  }
  return result;
}

int CImageSensorOV6211Yq759::StreamingStop() {
  const int result = CImageSensorOV6211::StreamingStop();
  // Clears the sibling's flag again, which makes mode 0 selectable once more.
  if (MirroringActive()) {
    sibling->streaming = 0;
  }
  return result;
}

uint32_t CImageSensorOV6211Yq759::RegOneByteUpdate(uint16_t reg, uint8_t value) {
  // The sibling is written first, at this sensor's device address, so both must answer to the same
  // address on their own buses. Its result is dropped, and the caller gets that of this sensor's
  // bus.
  if (CSMBusController* other = SiblingBus(); other != nullptr) {
    other->Write(deviceAddress, reg, value, kTimeout);
  }
  return CImageSensorOV6211::RegOneByteUpdate(reg, value);
}

uint32_t CImageSensorOV6211Yq759::RegOneWordUpdate(uint16_t reg, uint16_t value) {
  if (CSMBusController* other = SiblingBus(); other != nullptr) {
    other->Write(deviceAddress, reg, value, kTimeout);
  }
  return CImageSensorOV6211::RegOneWordUpdate(reg, value);
}

uint32_t CImageSensorOV6211Yq759::OneByteUpdateQueue(uint16_t reg, uint32_t value) {
  // With mirroring off, SiblingBus is null and Queue returns without doing anything, so no test is
  // needed here.
  Queue(SiblingBus(), reg, 1, value);
  return CImageSensorOV6211::OneByteUpdateQueue(reg, value);
}

uint32_t CImageSensorOV6211Yq759::OneWordUpdateQueue(uint16_t reg, uint32_t value) {
  Queue(SiblingBus(), reg, 2, value);
  return CImageSensorOV6211::OneWordUpdateQueue(reg, value);
}

uint32_t CImageSensorOV6211Yq759::TripleBytesUpdateQueue(uint16_t reg, uint32_t value) {
  Queue(SiblingBus(), reg, 3, value);
  return CImageSensorOV6211::TripleBytesUpdateQueue(reg, value);
}

uint32_t CImageSensorOV6211Yq759::TriggerSMB(bool checkTime, eDeviceI2CUpdateType type) {
  // The sibling's answer is not the driver's: its own bus's is.
  if (CSMBusController* other = SiblingBus(); other != nullptr) {
    other->Trigger(checkTime, type, 0);
  }
  return CImageSensorOV6211::TriggerSMB(checkTime, type);
}

}  // namespace irisk
