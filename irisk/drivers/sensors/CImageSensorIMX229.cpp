// The IMX229 driver: probe and power, start-up lists, the five modes, per-frame updates, the
// module's calibration memory and the sensor's readings.

#include "irisk/drivers/sensors/CImageSensorIMX229.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/abi/sensor_imx229.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/drivers/sensors/sensor_gain.h"
#include "irisk/records/distortion_records.h"
#include "vrm/log/CLogger.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;

constexpr uint8_t kStreamOn = 1;
constexpr uint8_t kStreamOff = 0;
constexpr uint8_t kResetCommand = 1;
constexpr int kResetSettleMs = 2;
constexpr uint8_t kTemperatureStart = 0x80;
// The low seven bits of the temperature register are the reading; bit 7, written as
// kTemperatureStart, is not part of it and is masked off.
constexpr uint8_t kTemperatureMask = 0x7F;
// The picture is mirrored in both directions, and LoadDefectTable turns the factory coordinates
// round to match. Changing one without the other would put the defect corrections on the wrong
// pixels.
constexpr uint8_t kBothMirrored = 3;
constexpr uint8_t kOutputDriveValue = 0x5F;

// The power lines of a module, as the board's rail record holds them.
constexpr int kRailClockEnable = 8;  // token 1
constexpr int kRailShutdown = 9;     // token 2
constexpr int kRailAuxiliary = 6;    // token 9
// The wait between the clock and the shutdown line; it applies only on boards that have a shutdown
// line.
constexpr int kShutdownDelayMs = 2;
constexpr int kPowerOnSettleMs = 6;
constexpr int kPowerOffStepMs = 2;

constexpr uint32_t kBusSpeed = 400000;  // Hz
constexpr uint32_t kInfoTestPatterns = 6;
constexpr uint32_t kInfoFirstPixel = 2;
constexpr uint16_t kMaxAnalogGain = 2048;  // 8.8
constexpr uint32_t kInfoTimeUs = 1000000;
constexpr uint16_t kInfoFirstWord = 364;

constexpr uint32_t kMaxGainCode = kGainCodeLimit;  // 8x
// The comparison is strictly greater, so code 192 itself still uses the low-gain tuning words.
constexpr uint32_t kHighGainCode = 192;            // above 4x the analog tuning words change
constexpr uint32_t kTuneLowA = 0x00B100B3;
constexpr uint32_t kTuneLowB = 0x00FF0000;
constexpr uint32_t kTuneHigh = 0x000000FF;

/// Lines of a frame that the integration cannot use, and the fewest it programs.
constexpr int64_t kIntegrationMargin = 8;
// Counted in the halved lines of a binned mode, so it stands for the same stretch of frame as the
// 8 of kIntegrationMargin.
constexpr int64_t kBinnedMargin = 4;
constexpr int64_t kMinIntegration = 2;
/// The frame-length register is 16 bits; the driver keeps no longer frame than it can program.
constexpr uint32_t kFrameLengthMax = 0xFFFF;
// Clears bit 0, so an odd length is rounded down: 2717 becomes 2716.
constexpr uint32_t kFrameLengthEven = 0xFFFE;

constexpr uint32_t kExtraVBlankUs = 760;

// The per-module lens-shading table and its place in the calibration memory.
constexpr uint8_t kLscColumns = 11;
constexpr uint8_t kLscRows = 9;
// 11 columns by 9 rows at four bytes a point, 11 * 9 * 4 = 396. It must change together with the
// grid size.
constexpr uint16_t kLscBytes = 396;
constexpr uint32_t kLscFlags = 96;
constexpr uint32_t kLscTable = 99;
// The checksum byte follows the table directly: 99 + 396 = 495.
constexpr uint32_t kLscChecksum = 495;
constexpr float kLscGridStart = 0.01f;
constexpr float kLscGridEnd = 0.99f;

// Where the memory keeps what ModuleInfoGet decodes.
constexpr uint32_t kNvmIntegrator = 2;
constexpr uint32_t kNvmActuator = 3;
constexpr uint32_t kNvmLens = 4;
constexpr uint32_t kNvmFocus = 5;
constexpr uint32_t kNvmIrFilter = 6;
constexpr uint32_t kNvmRevision = 8;
constexpr uint32_t kNvmConfigHigh = 16;
constexpr uint32_t kNvmConfigLow = 17;
constexpr uint32_t kNvmDate = 18;
constexpr uint32_t kNvmSerialTail = 21;
// The focus and colour blocks each have an alternate copy 17 bytes further on. Bit 0 of the byte
// at kNvmBlockSelect picks the focus copy and bit 1 the colour copy, independently of each other.
constexpr uint32_t kNvmAfBlock = 32;
constexpr uint32_t kNvmAfBlockAlt = 49;
constexpr uint32_t kNvmColourBlock = 36;
constexpr uint32_t kNvmColourBlockAlt = 53;
constexpr uint32_t kNvmBlockSelect = 48;
constexpr uint32_t kNvmSerial = 64;
// Two bytes, one for X and one for Y, lying between the shading flags at 96 and the shading table
// at 99.
constexpr uint32_t kNvmDistortion = 97;
// Each list is a count byte followed by three-byte entries. Ten entries take 31 bytes, so the
// first list ends before the second begins at 544; forty entries take 121 bytes, so the memory
// copy has to reach offset 665.
constexpr uint32_t kNvmDefectsFirst = 512;
constexpr uint32_t kNvmDefectsSecond = 544;
constexpr uint16_t kFocusIdNear = 21;
constexpr uint16_t kFocusIdFar = 23;

// The factory defect lists: coordinates in the sensor's own orientation.
constexpr uint32_t kFirstListMax = 10;
constexpr uint32_t kSecondListMax = 40;
// The highest valid coordinates, not the sizes: columns run from 0 to 3307 and rows from 0 to
// 2507. Subtracting from these values mirrors a coordinate.
constexpr int32_t kLastColumn = 3307;
constexpr int32_t kLastRow = 2507;

// The distortion record this memory gives.
constexpr float kFocalLengthMm = 3.27f;
constexpr float kPixelSizeUm = 1.12f;

// The companion chip of some boards, checked once at construction.
constexpr uint8_t kNaskerAddress = 0x42;
constexpr uint32_t kNaskerBus = 1;

constexpr uint32_t kInputClockSource = 2400000000u;  // Hz, before the mode's two dividers

// Test-pattern codes of register 0x0600 by pattern type.
constexpr uint16_t kTestPatternCodes[] = {2, 4, 1, 3, 5, 6};
static_assert(std::size(kTestPatternCodes) == CImageSensorIMX229::kTestPatterns);

/// An entry of the lane-frequency table.
struct sMipiFreq {
  uint8_t preDivider;
  uint8_t reserved0;
  uint16_t multiplier;
  uint8_t laneTiming;        // register 0xD01F in the unbinned modes
  uint8_t laneTimingBinned;  // and in the binned ones
  uint16_t reserved1;
  uint32_t frequency;  // Hz: 6 MHz times the multiplier
};
static_assert(sizeof(sMipiFreq) == 12);

// The position of a row is the frequency entry that callers pass and mipiFreqIndex stores, so
// reordering rows changes what a stored index selects. The first divider is 2 in each row, which
// lets MipiFreqConfigSet change the frequency of a running sensor without rewriting it.
constexpr sMipiFreq _IMX229_Vq63x_MIPI_Freq[] = {
    {2, 0, 145, 0x10, 0xAF, 0, 870000000}, {2, 0, 143, 0x10, 0xAF, 0, 858000000},
    {2, 0, 141, 0x10, 0xAF, 0, 846000000}, {2, 0, 136, 0x10, 0xAF, 0, 816000000},
    {2, 0, 134, 0x96, 0xAF, 0, 786000000}, {2, 0, 130, 0x96, 0xAF, 0, 780000000},
    {2, 0, 121, 0x10, 0xAF, 0, 726000000}, {2, 0, 122, 0x10, 0xAF, 0, 732000000},
    {2, 0, 132, 0x96, 0xAF, 0, 792000000},
};
static_assert(std::size(_IMX229_Vq63x_MIPI_Freq) == CImageSensorIMX229::kMipiFrequencies);

// Builds one row of the mode table. The rates are in 1/256 frame per second, so 7672 is about
// 29.97 frames per second and 319 about 1.25. The offsets place the mode's window in the mirrored
// full picture, which is how StaticDefectTableGet uses them.
constexpr sCImageSensorConfig Mode(uint16_t width, uint16_t height, bool binned, uint16_t maxRate,
                                   uint16_t minRate, uint16_t lineLength, uint32_t frameLength,
                                   uint32_t index, uint16_t x, uint16_t y) {
  return {
      .sensorId = CImageSensorIMX229::kSensorId,
      .width = width,
      .height = height,
      .binH = binned ? uint8_t{1} : uint8_t{0},
      .binV = binned ? uint8_t{1} : uint8_t{0},
      .gain = 256,
      .maxFrameRate = maxRate,
      .minFrameRate = minRate,
      .lineLength = lineLength,
      .hdrInfo = 0,
      .frameLength = frameLength,
      .pixelRate = CImageSensorIMX229::kPixelRate,
      .settingsIndex = index,
      .blackLevel = 64,
      .settleTime = 5,
      .reserved = 0,
      .lanes = 1,
      .xOffset = x,
      .yOffset = y,
      // 2.4 GHz / 5 / 40 = 12 MHz: first divider in bits 8-15, second in bits 0-7.
      .clockConfig = 5u << 8 | 40u,
      .pixelFormat = 1,  // RAW10
  };
}

// The row number is the mode number, and here it also equals the settings index that selects the
// start-up list. The binned rows must stay at 2 and 3, because IsBinnedMode tests the numbers and
// not the binning fields. The cropped unbinned rows are centred in the full picture: (2456 - 1844)
// / 2 = 306 and (3264 - 1280) / 2 = 992.
constexpr sCImageSensorConfig _IMX229_Configs[] = {
    Mode(3264, 2456, false, 7672, 319, 3448, 2717, 0, 0, 0),
    Mode(3264, 1844, false, 7672, 319, 3448, 2717, 1, 0, 306),
    Mode(1632, 924, true, 30689, 615, 1784, 1314, 2, 0, 302),
    Mode(1632, 1228, true, 15352, 615, 1784, 2626, 3, 0, 0),
    Mode(1280, 720, false, 7672, 319, 3448, 2717, 4, 992, 868),
};
static_assert(std::size(_IMX229_Configs) == CImageSensorIMX229::kModes);

/// The common start-up list: the access codes, then the output format, clocks and manufacturer
/// registers.
constexpr uint16_t kCommonList[][2] = {
    {imx229::kAccessCodes[0].address, imx229::kAccessCodes[0].value},
    {imx229::kAccessCodes[1].address, imx229::kAccessCodes[1].value},
    {imx229::kAccessCodes[2].address, imx229::kAccessCodes[2].value},
    {imx229::kAccessCodes[3].address, imx229::kAccessCodes[3].value},
    {imx229::kAccessCodes[4].address, imx229::kAccessCodes[4].value},
    {imx229::kAccessCodes[5].address, imx229::kAccessCodes[5].value},
    {0x0114, 0x03},
    {0x0128, 0x00},
    {0x012A, 0x0C},
    {0x012B, 0x00},
    {0x0157, 0x00},
    {0x0162, 0x0D},
    {0x0164, 0x00},
    {0x0170, 0x01},
    {0x0171, 0x01},
    {0x018C, 0x0A},
    {0x018D, 0x0A},
    {0x0301, 0x05},
    {0x0303, 0x01},
    {0x0304, 0x02},
    {0x0305, 0x02},
    {0x0306, 0x00},
    {0x0307, 0x75},
    {0x0309, 0x0A},
    {0x030B, 0x01},
    {0x030C, 0x00},
    {0x030D, 0x98},
    {0x4767, 0x0F},
    {0x4750, 0x14},
    {0x47B4, 0x14},
    {0x4540, 0x00},
    {0x5E54, 0x00},
};
static_assert(std::size(kCommonList) == 32);

/// The mode lists: integration, frame length, crop window, output size, binning and lane timing.
constexpr uint16_t kMode0List[][2] = {
    {0x015A, 0x0A}, {0x015B, 0xA0}, {0x0160, 0x0A}, {0x0161, 0xA0}, {0x0163, 0x78},
    {0x0165, 0x04}, {0x0166, 0x0C}, {0x0167, 0xC3}, {0x0168, 0x00}, {0x0169, 0x04},
    {0x016A, 0x09}, {0x016B, 0x9B}, {0x016C, 0x0C}, {0x016D, 0xC0}, {0x016E, 0x09},
    {0x016F, 0x98}, {0x0174, 0x00}, {0x0175, 0x00}, {0xD01F, 0x10},
};
// The window is 3272 columns wide, 4 to 3275, and the list sets an output width of 0x0CC8 = 3272.
// The mode itself is 3264 wide, which ConfigSet programs afterwards through OutputSizeSet.
constexpr uint16_t kMode1List[][2] = {
    {0x015A, 0x0A}, {0x015B, 0xA0}, {0x0160, 0x0A}, {0x0161, 0xA0}, {0x0163, 0x78},
    {0x0165, 0x04}, {0x0166, 0x0C}, {0x0167, 0xCB}, {0x0168, 0x01}, {0x0169, 0x36},
    {0x016A, 0x08}, {0x016B, 0x69}, {0x016C, 0x0C}, {0x016D, 0xC8}, {0x016E, 0x07},
    {0x016F, 0x34}, {0x0174, 0x00}, {0x0175, 0x00}, {0xD01F, 0x10},
};
// The line length here ends in 0xF0 and takes its high byte 0x0D from the common list: 0x0DF0 =
// 3568, twice the 1784 of the mode table. A line of the table is therefore half a sensor line,
// which is why frame length and integration are halved before they are programmed in binned modes.
constexpr uint16_t kMode2List[][2] = {
    {0x015A, 0x02}, {0x015B, 0x80}, {0x0160, 0x02}, {0x0161, 0x90}, {0x0163, 0xF0},
    {0x0165, 0x04}, {0x0166, 0x0C}, {0x0167, 0xCB}, {0x0168, 0x01}, {0x0169, 0x30},
    {0x016A, 0x08}, {0x016B, 0x67}, {0x016C, 0x06}, {0x016D, 0x64}, {0x016E, 0x03},
    {0x016F, 0x9C}, {0x0174, 0x03}, {0x0175, 0x03}, {0xD01F, 0xAF},
};
constexpr uint16_t kMode3List[][2] = {
    {0x015A, 0x0A}, {0x015B, 0x32}, {0x0160, 0x0A}, {0x0161, 0x42}, {0x0163, 0xF0},
    {0x0165, 0x04}, {0x0166, 0x0C}, {0x0167, 0xCB}, {0x0168, 0x00}, {0x0169, 0x00},
    {0x016A, 0x09}, {0x016B, 0x97}, {0x016C, 0x06}, {0x016D, 0x64}, {0x016E, 0x04},
    {0x016F, 0xCC}, {0x0174, 0x03}, {0x0175, 0x03}, {0xD01F, 0xAF},
};
// The only mode list that writes register 0x0164, the high byte of the window's first column. The
// other lists depend on the zero that the common list puts there, so the common list has to be
// sent first.
constexpr uint16_t kMode4List[][2] = {
    {0x015A, 0x0A}, {0x015B, 0xA0}, {0x0160, 0x0A}, {0x0161, 0xA0}, {0x0163, 0x78},
    {0x0164, 0x03}, {0x0165, 0xE4}, {0x0166, 0x08}, {0x0167, 0xEB}, {0x0168, 0x03},
    {0x0169, 0x64}, {0x016A, 0x06}, {0x016B, 0x3B}, {0x016C, 0x05}, {0x016D, 0x00},
    {0x016E, 0x02}, {0x016F, 0xD0}, {0x0174, 0x00}, {0x0175, 0x00}, {0xD01F, 0x10},
};

// One start-up list with its length. The count is in address and value pairs, not in 16-bit words.
struct sModeList {
  const uint16_t (*list)[2];
  uint32_t count;
};
// Indexed by the settings index, in the same order as the mode table.
constexpr sModeList kModeLists[] = {
    {kMode0List, std::size(kMode0List)}, {kMode1List, std::size(kMode1List)},
    {kMode2List, std::size(kMode2List)}, {kMode3List, std::size(kMode3List)},
    {kMode4List, std::size(kMode4List)},
};
static_assert(std::size(kModeLists) == CImageSensorIMX229::kModes);

/// Written after the lane clocks at every start-up.
constexpr sRegPair kLaneEnableList[] = {{0x50C3, 7}, {0x50C2, 7}, {0x50C0, 1}, {0x50C1, 1}};

bool BoardIn(uint32_t board, std::initializer_list<uint32_t> boards) {
  return std::find(boards.begin(), boards.end(), board) != boards.end();
}
// Both ends belong to the range.
bool BoardInRange(uint32_t board, uint32_t first, uint32_t last) {
  return board >= first && board <= last;
}

/// The boards that program the lane frequency from the table and report it.
bool LaneTableBoard(uint32_t board) {
  return BoardIn(board, {7, 8, 44, 45}) || BoardInRange(board, 180, 183);
}
/// The boards with the companion chip.
bool NaskerBoard(uint32_t board) {
  // Each board of LaneTableBoard is also here; boards 167 to 170 have the chip but do not use the
  // frequency table.
  return BoardIn(board, {7, 8, 44, 45}) || BoardInRange(board, 167, 170) ||
         BoardInRange(board, 180, 183);
}
/// The boards whose module does not take the second basic-module flag.
bool SecondFlagOffBoard(uint32_t board) {
  return BoardIn(board, {7, 8, 35, 36, 44, 45, 56, 57}) || BoardInRange(board, 59, 62);
}

// Takes a mode number or a settings index, which agree in the mode table. It must match the rows
// there that are marked as binned.
bool IsBinnedMode(uint32_t mode) { return mode == 2 || mode == 3; }

/// The host's sensor block, when there is one: it was mapped at its own address before the walk.
const sSensorModuleDeviceData* ModuleRecord(uint64_t address) {
  return address != 0 ? base::ToPointer<const sSensorModuleDeviceData>(address) : nullptr;
}

// Drives one power line. A line the board lacks, or a missing configurator, makes this a no-op, so
// the sequences below can name lines without testing for them first.
void GpioSet(uint16_t row, bool on) {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (row != sPowerRailInfo::kNone && configurator != nullptr) {
    configurator->GpioSet(row, on);
  }
}

// The clock comes up first and the shutdown line is released only after a delay, so the sensor
// leaves shutdown with its clock present. The last delay is unconditional, because the caller may
// go on the bus at once, as IsAttached does to read the chip identity.
void PowerOnSequence(const sPowerRailInfo& rails) {
  GpioSet(rails.gpio[kRailClockEnable], true);
  if (rails.gpio[kRailShutdown] != sPowerRailInfo::kNone) {
    vrm::os::TaskDelay(kShutdownDelayMs);
    GpioSet(rails.gpio[kRailShutdown], true);
  }
  GpioSet(rails.gpio[kRailAuxiliary], true);
  vrm::os::TaskDelay(kPowerOnSettleMs);
}

// Keeps the first non-zero status of a sequence. The second argument is evaluated before the call,
// so a write passed here still goes out after an earlier failure; the sequences run to their end
// and report what failed first.
uint32_t FirstFailure(uint32_t sofar, uint32_t status) { return sofar != 0 ? sofar : status; }

}  // namespace

// Undoes the power-on sequence in reverse: auxiliary line, shutdown, then the clock. The sensor is
// thus back in shutdown before its clock stops. A line that is absent also skips its delay, except
// for the clock.
void CImageSensorIMX229::PowerOffSequence(const sPowerRailInfo& rails) {
  if (rails.gpio[kRailAuxiliary] != sPowerRailInfo::kNone) {
    GpioSet(rails.gpio[kRailAuxiliary], false);
    vrm::os::TaskDelay(kPowerOffStepMs);
  }
  if (rails.gpio[kRailShutdown] != sPowerRailInfo::kNone) {
    GpioSet(rails.gpio[kRailShutdown], false);
    vrm::os::TaskDelay(kPowerOffStepMs);
  }
  GpioSet(rails.gpio[kRailClockEnable], false);
  vrm::os::TaskDelay(kPowerOffStepMs);
}

// Powers the module, reads the chip identity and creates the driver if it matches. Each failing
// path after the power-on switches the module off again; on success the power stays on and the
// caller receives the new object.
CImageSensor* CImageSensorIMX229::IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* owner, uint64_t moduleRecord, uint8_t,
                                             uint32_t channel) {
  sPowerRailInfo rails;
  // Filled with ones and not zeros, since row 0 could be a real line. The power-off sequence also
  // runs on this record when no supply has filled it, and must then find no lines to drive.
  std::memset(&rails, 0xFF, sizeof rails);
  CPowerSupply* supply = CPowerSupply::instance;
  const sPowerRailDescr* descriptor = nullptr;
  if (supply != nullptr && supply->GetPowerRail(channel, kRailSensor, &descriptor) &&
      descriptor != nullptr) {
    supply->PowerRailMapping(descriptor, &rails);
    PowerOnSequence(rails);
  }
  if (bus == nullptr) {
    PowerOffSequence(rails);
    return nullptr;
  }
  // The register address goes out high byte first.
  const uint8_t reg[2] = {imx229::kChipId >> 8, imx229::kChipId & 0xFF};
  uint8_t id[2] = {};
  if (bus->Read(imx229::kBusAddress, reg, sizeof reg, id, sizeof id, kTimeout) != 0) {
    // A missing chip is what a probe expects: it is not a bus error.
    bus->CounterAdd(static_cast<uint32_t>(-1));
    PowerOffSequence(rails);
    return nullptr;
  }
  // Only the low nibble of the first byte belongs to the identity; the upper one is ignored.
  if ((id[0] & 0x0F) != imx229::kChipIdHigh || id[1] != imx229::kChipIdLow) {
    PowerOffSequence(rails);
    return nullptr;
  }
  auto* sensor = new CImageSensorIMX229(name, owner, bus, ModuleRecord(moduleRecord));
  // Passes on the lines mapped for the probe, so that the sensor can be switched off and on
  // through the same ones.
  sensor->PowerRailUpdate(&rails);
  sensor->CameraChannelSet(channel);
  return sensor;
}

CImageSensorIMX229::CImageSensorIMX229(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus,
                                       const sSensorModuleDeviceData* moduleData)
    : CImageSensor(name, parent, nullptr, bus, imx229::kBusAddress, moduleData, false) {
  // Starting values that hold until ConfigUpdate loads those of a mode.
  lineLength = 3448;
  frameLength = 2720;
  // With 1024, MinEITGet works out to 1024 / 128 = 8 lines.
  hdrRatioRequested = 1024;
  hdrRatio = 1024;
  pixFreqIndex = 0;
  mipiFreqIndex = 0;
  configCount = kModes;
  mipiFreqCount = kMipiFrequencies;
  pixFreqCount = 1;
  currentConfig = 0;
  streaming = 0;
  testPatternCount = kTestPatterns;
  // Zeroed, so bytes that neither the host nor the sensor supplies read as 0 when they are
  // decoded.
  auto* nvm = new uint8_t[kNvmSize]{};
  if (moduleData != nullptr && moduleData->present != 0) {
    // Bounded by the smaller of the two sizes: a longer host record is cut and a shorter one
    // leaves the rest zero.
    std::memcpy(nvm, moduleData->bytes, std::min<uint32_t>(kNvmSize, moduleData->length));
  }
  nvmData = nvm;
  nvmSize = kNvmSize;
  // Zeroed until ModuleInfoGet fills it; owned by this class and freed in the destructor.
  distCalData = new sDistortionCalData{};
  if (NaskerBoard(BoardIdentityGet().board)) {
    NaskerCheck();
  }
}

CImageSensorIMX229::~CImageSensorIMX229() { delete distCalData; }

// Only logs. An absent or silent chip changes the message and nothing else, so construction of the
// sensor does not depend on the answer. The register address is a single byte here, unlike the two
// bytes the sensor takes.
void CImageSensorIMX229::NaskerCheck() {
  vrm::CLogger::Print("Nasker Enabled\n");
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  CSMBusController* bus =
      configurator != nullptr ? configurator->SMBInstanceGet(kNaskerBus) : nullptr;
  const uint8_t reg = 0;
  uint8_t revision = 0;
  if (bus == nullptr || bus->Read(kNaskerAddress, &reg, 1, &revision, 1, kTimeout) != 0) {
    vrm::CLogger::Print("Pre-revision Nasker\n");
  } else {
    vrm::CLogger::Print("Nasker Revision: 0x%x\n", static_cast<unsigned>(revision));
  }
}

// Writes at once, bypassing the queue. The type of the value selects the bus overload and so the
// width of the write, which is why callers cast to uint8_t here and to uint16_t for Write16.
// Without a bus the result is 1, a failure like any other non-zero status.
uint32_t CImageSensorIMX229::Write8(uint16_t reg, uint8_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Write(deviceAddress, reg, value, kTimeout) : 1;
}

uint32_t CImageSensorIMX229::Write16(uint16_t reg, uint16_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Write(deviceAddress, reg, value, kTimeout) : 1;
}

// Adds a write to the bus controller's queue, with a two-byte register address and `length` bytes
// of value. The update methods follow their queued writes with Trigger, so registers that belong
// together are sent as one batch.
uint32_t CImageSensorIMX229::Queue(uint16_t reg, uint32_t length, uint32_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->EnqueueQuickWrite(deviceAddress, reg, 2, value, length, kTimeout)
                        : 1;
}

uint32_t CImageSensorIMX229::Trigger(bool checkTime, eDeviceI2CUpdateType type) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Trigger(checkTime, type, 0) : 1;
}

// Gives the register's address in the bank now in use: unchanged for bank 0, one stride higher for
// bank 1. Per-frame updates go through here so that they follow ContextSwitch.
uint16_t CImageSensorIMX229::ContextRegister(uint16_t reg) const {
  return static_cast<uint16_t>(reg + imx229::kContextStride * registerBank);
}

bool CImageSensorIMX229::Binned() const {
  return IsBinnedMode(static_cast<uint32_t>(currentConfig));
}

// Sends the codes from `first` to `last`, both included, in table order. The first and fifth codes
// are followed by the long wait and the second and sixth by the short one; the two in between have
// none.
void CImageSensorIMX229::AccessCodesSend(uint32_t first, uint32_t last) {
  for (uint32_t i = first; i <= last && i < std::size(imx229::kAccessCodes); ++i) {
    Write8(imx229::kAccessCodes[i].address, imx229::kAccessCodes[i].value);
    if (i == 0 || i == 4) {
      vrm::os::TaskDelay(static_cast<int>(imx229::kAccessCodeLongWaitMs));
    } else if (i == 1 || i == 5) {
      vrm::os::TaskDelay(static_cast<int>(imx229::kAccessCodeShortWaitMs));
    }
  }
}

void CImageSensorIMX229::PowerOn() { PowerOnSequence(railInfo); }

void CImageSensorIMX229::PowerOff() { PowerOffSequence(railInfo); }

// The reset ends streaming, so the flag is cleared with it. The result is 0 whatever the bus
// reports.
int CImageSensorIMX229::Reset() {
  Write8(imx229::kSoftwareReset, kResetCommand);
  streaming = 0;
  return 0;
}

// The argument is ignored; both values stop the stream.
int CImageSensorIMX229::Standby(bool) {
  Write8(imx229::kModeSelect, kStreamOff);
  streaming = 0;
  return 0;
}

// Runs the whole start-up: stream off, reset, access codes, common list, mode list, orientation,
// lane clocks, then the output drive. The order matters because the reset discards earlier
// settings and later steps overwrite registers that the lists also set. The sensor is left
// stopped, and the result is the first failure among the direct writes and lists.
int CImageSensorIMX229::InitSettingsSet(uint32_t index) {
  uint32_t result = Write8(imx229::kModeSelect, kStreamOff);
  result = FirstFailure(result, Write8(imx229::kSoftwareReset, kResetCommand));
  streaming = 0;
  // The sensor needs time after the reset before it takes further writes.
  vrm::os::TaskDelay(kResetSettleMs);
  // These two go out separately because this path includes their waits; the common list then sends
  // all six codes.
  AccessCodesSend(0, 1);
  result = FirstFailure(result, sendSensorConfig(std::size(kCommonList), &kCommonList[0][0]));
  vrm::CLogger::Print("QJ Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n",
                      static_cast<unsigned>(Nvm(kNvmConfigHigh) << 8 | Nvm(kNvmConfigLow)), 1u, 1u,
                      0u, static_cast<int>(index));
  // An index without a list leaves the mode registers as they are, but the rest of the start-up
  // still runs.
  if (index < std::size(kModeLists)) {
    pixelRate = kPixelRate;
    result = FirstFailure(result,
                          sendSensorConfig(kModeLists[index].count, &kModeLists[index].list[0][0]));
  }
  result = FirstFailure(result, Write8(imx229::kOrientation, kBothMirrored));
  // An index outside the table falls back to its first entry. The lane writes must follow the mode
  // list, which ends with its own value for the lane timing register.
  const sMipiFreq& lane =
      _IMX229_Vq63x_MIPI_Freq[mipiFreqIndex < kMipiFrequencies ? mipiFreqIndex : 0];
  result = FirstFailure(result, Write8(imx229::kPllPreDivider, lane.preDivider));
  result = FirstFailure(result, Write16(imx229::kPllMultiplier, lane.multiplier));
  result = FirstFailure(
      result,
      Write8(imx229::kLaneTiming, IsBinnedMode(index) ? lane.laneTimingBinned : lane.laneTiming));
  for (const sRegPair& pair : kLaneEnableList) {
    result = FirstFailure(result, Write8(pair.address, static_cast<uint8_t>(pair.value)));
  }
  // The analog tuning words go out with the next trigger.
  Queue(imx229::kAnalogTuneA, 4, kTuneLowA);
  Queue(imx229::kAnalogTuneB, 4, kTuneLowB);
  result = FirstFailure(result, Write8(imx229::kOutputDrive, kOutputDriveValue));
  // After a reset the first bank is in use again, so the register addresses must start from it
  // too.
  registerBank = 0;
  hdrWbGains = 0;
  return static_cast<int>(result);
}

// Fills a range of the memory copy from the sensor, four bytes at a time through a paged window.
// Nothing is read when the external copy already covers the range.
void CImageSensorIMX229::NVMDataLoadFromSensor(uint32_t offset, uint32_t length) {
  if (IsExternalNVMDataLoaded(offset, length)) {
    return;
  }
  // The reads stay inside the copy, whatever the caller asks for.
  if (offset >= nvmSize) {
    return;
  }
  // The length is cut before it is added, so a very large request cannot overflow the sum.
  const uint32_t end = offset + std::min(length, nvmSize - offset);
  AccessCodesSend(0, std::size(imx229::kAccessCodes) - 1);
  Write8(imx229::kNvmEnable, 1);
  CSMBusController* bus = Bus();
  auto* nvm = static_cast<uint8_t*>(nvmData);
  for (uint32_t o = offset; o < end; o += 4) {
    // The page is selected whenever the offset reaches a page boundary, not for each read.
    // ModuleInfoGet starts at offset 0, so page 0 is selected before its first read.
    if (o % imx229::kNvmPageBytes == 0) {
      Write8(imx229::kNvmPage, static_cast<uint8_t>((o / imx229::kNvmPageBytes) & 0xFF));
    }
    const uint16_t window = static_cast<uint16_t>(imx229::kNvmWindow + o % imx229::kNvmPageBytes);
    const uint8_t reg[2] = {static_cast<uint8_t>(window >> 8), static_cast<uint8_t>(window)};
    if (bus != nullptr) {
      // The last read is shortened when fewer than four bytes of the copy remain.
      bus->Read(deviceAddress, reg, sizeof reg, nvm + o, std::min<uint32_t>(4, nvmSize - o),
                kTimeout);
    }
  }
}

// Loads the memory and decodes it into the module record, the serial text, the defect list and the
// distortion record. Loading comes first because all later steps read the copy and not the sensor.
int CImageSensorIMX229::ModuleInfoGet() {
  NVMDataLoadFromSensor(0, imx229::kNvmBytes);
  sCImageSensorModuleInfo& info = *moduleInfo;
  // The date takes one byte each for year, week and day, of which 4, 6 and 3 bits are used.
  const uint8_t year = Nvm(kNvmDate) & 0x0F;
  const uint8_t week = Nvm(kNvmDate + 1) & 0x3F;
  const uint8_t day = Nvm(kNvmDate + 2) & 0x07;
  info.year = year;
  // The record's month field carries the week number.
  info.month = week;
  info.day = day;
  // Only the high nibble is the integrator; the low nibble of the same byte goes into the raw
  // serial below.
  info.integrator = Nvm(kNvmIntegrator) >> 4;
  info.actuatorPresent = 1;
  info.actuatorId = Nvm(kNvmActuator) >> 4;
  info.lensPresent = 1;
  info.lensId = Nvm(kNvmLens) >> 4;
  info.irFilterPresent = 1;
  info.irFilterId = Nvm(kNvmIrFilter);
  info.focusPresent = 1;
  info.focusId = (Nvm(kNvmFocus) >> 4) == 1 ? kFocusIdNear : kFocusIdFar;
  info.ledPresent = 0;
  info.ledId = 1;
  // Four 12-bit values: four high bytes, then their low nibbles two to a byte.
  const uint32_t colour = (Nvm(kNvmBlockSelect) & 2) != 0 ? kNvmColourBlockAlt : kNvmColourBlock;
  const uint8_t nibbles[4] = {
      static_cast<uint8_t>(Nvm(colour + 4) >> 4), static_cast<uint8_t>(Nvm(colour + 4) & 0x0F),
      static_cast<uint8_t>(Nvm(colour + 5) >> 4), static_cast<uint8_t>(Nvm(colour + 5) & 0x0F)};
  for (int i = 0; i < 4; ++i) {
    // Joins the high byte and its nibble to a 12-bit value and multiplies it by 8. With 0x80 and
    // nibble 5 this is 0x4000 | 0x28 = 0x4028, which is 0x805 * 8. The largest value, 0xFFF * 8 =
    // 32760, fits the 16-bit field.
    info.absColour[i] =
        static_cast<uint16_t>(Nvm(colour + static_cast<uint32_t>(i)) << 7 | nibbles[i] << 3);
  }
  info.absColourValid = 1;
  const uint32_t af = (Nvm(kNvmBlockSelect) & 1) != 0 ? kNvmAfBlockAlt : kNvmAfBlock;
  info.afLimitInfinity = Nvm(af);
  // A macro limit of 0 counts as not programmed and becomes the top of the byte range.
  info.afLimitMacro = Nvm(af + 1) != 0 ? Nvm(af + 1) : 255;
  const uint8_t afSteps[2] = {2, 2};
  // Copies two bytes starting at reserved2, both 2.
  std::memcpy(&info.reserved2, afSteps, sizeof afSteps);
  info.moduleBuild = Nvm(kNvmFocus);
  // The raw serial is built from fields decoded above, so it holds the masked year, week and day
  // and not the bytes as stored.
  const uint8_t serial[8] = {0,
                             static_cast<uint8_t>(Nvm(kNvmIntegrator) & 0x0F),
                             year,
                             week,
                             day,
                             Nvm(kNvmSerialTail),
                             Nvm(kNvmSerialTail + 1),
                             Nvm(kNvmSerialTail + 2)};
  std::memcpy(info.rawSerial, serial, sizeof serial);
  info.buildConfig = Nvm(kNvmConfigHigh);
  info.moduleRevision = Nvm(kNvmRevision);
  // Kept because IntegrationValue chooses its limit by whether this byte is zero. Until this
  // method has run, that choice rests on the member's earlier value.
  configCodeLow = Nvm(kNvmConfigLow);

  getSensorSerialNumString();
  LoadDefectTable(static_cast<const uint8_t*>(nvmData) + kNvmDefectsFirst,
                  static_cast<const uint8_t*>(nvmData) + kNvmDefectsSecond);

  *distCalData = {};
  distCalData->version = kDistCalVersionC306;
  distCalData->efl = static_cast<double>(kFocalLengthMm);
  // The centre is a fraction of 256: a byte of 128 gives 0.5, and the largest, 255, gives about
  // 0.996. The same pair fills both sets of centre fields.
  const float x = static_cast<float>(Nvm(kNvmDistortion)) / 256.0f;
  const float y = static_cast<float>(Nvm(kNvmDistortion + 1)) / 256.0f;
  distCalData->oc_X = static_cast<double>(x);
  distCalData->oc_Y = static_cast<double>(y);
  distCalData->dis_oc_x = static_cast<double>(x);
  distCalData->dis_oc_y = static_cast<double>(y);
  distCalData->pixSize_um = static_cast<double>(kPixelSizeUm);
  return 0;
}

// Converts the identity bytes to the text in serialText, which InfoGet later copies into the
// module record.
int CImageSensorIMX229::getSensorSerialNumHex2String(const uint8_t* bytes) {
  // A digit that the alphabet lacks is written as '?', so such a text fails its check instead of
  // ending early.
  return SerialTextBuild(SerialNumbersFromId(bytes), serialText, sizeof serialText,
                         eSerialOverflow::kQuestionMark);
}

// Reads the memory copy, so it has to follow NVMDataLoadFromSensor.
int CImageSensorIMX229::getSensorSerialNumString() {
  return getSensorSerialNumHex2String(static_cast<const uint8_t*>(nvmData) + kNvmSerial);
}

// Decodes both factory lists into one sorted list of mirrored row and column positions. The result
// is for the full picture; StaticDefectTableGet shifts it to the window of a mode.
const CDefectPixelList& CImageSensorIMX229::LoadDefectTable(const uint8_t* first,
                                                            const uint8_t* second) {
  // Without this, calling ModuleInfoGet again would add each defect a second time.
  defectList.Clear();
  const struct {
    const uint8_t* list;
    uint32_t most;
  } lists[] = {{first, kFirstListMax}, {second, kSecondListMax}};
  for (const auto& source : lists) {
    // The count byte comes from the memory and may exceed what the list can hold; a value of 255
    // is cut to 10 or 40 entries.
    const uint32_t count = std::min<uint32_t>(source.list[0], source.most);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* entry = source.list + 1 + 3 * i;
      // Two 12-bit numbers share three bytes. The bytes 0x12, 0x34, 0x56 give x = 0x123 = 291 and
      // y = 0x456 = 1110, which are then stored as column 3307 - 291 = 3016 and row 2507 - 1110 =
      // 1397.
      const int32_t x = entry[0] << 4 | entry[1] >> 4;
      const int32_t y = (entry[1] & 0x0F) << 8 | entry[2];
      // Twelve bits reach 4095, beyond the sensor. Such entries are dropped, which also keeps the
      // mirrored coordinates from going negative.
      if (x > kLastColumn || y > kLastRow) {
        continue;
      }
      // The output is mirrored both ways.
      defectList.Add(kLastRow - y, kLastColumn - x);
    }
  }
  defectList.Sort();
  return defectList;
}

// Loads the driver's own state for a mode without writing the mode registers. ConfigSet follows it
// with the full start-up, while ContextSwitch only changes the register bank. An unknown mode
// returns 1 and changes nothing.
int CImageSensorIMX229::ConfigUpdate(uint32_t mode) {
  const sCImageSensorConfig* config = ConfigGet(mode);
  if (config == nullptr) {
    return 1;
  }
  currentConfig = static_cast<int16_t>(mode);
  lineLength = config->lineLength;
  frameLength = config->frameLength;
  pixelRate = config->pixelRate;
  // In microseconds: pixel clocks per line divided by pixel clocks per second, times one million.
  lineTime = static_cast<float>(config->lineLength) * 1e6f / static_cast<float>(config->pixelRate);
  const uint32_t firstDivider = config->clockConfig >> 8 & 0xFF;
  const uint32_t secondDivider = config->clockConfig & 0xFF;
  InputClockSet(
      base::DivideOrZero(base::DivideOrZero(kInputClockSource, firstDivider), secondDivider));
  return 0;
}

// ConfigUpdate goes first because it rejects unknown modes, which keeps the table index below in
// range.
int CImageSensorIMX229::ConfigSet(uint32_t mode) {
  if (ConfigUpdate(mode) != 0) {
    return 1;
  }
  const sCImageSensorConfig& config = _IMX229_Configs[mode];
  const int result = InitSettingsSet(config.settingsIndex);
  // Must follow the start-up, whose reset and mode list would otherwise replace the size. The
  // lists of modes 1 to 3 set an output slightly wider than the mode, for example 3272 instead of
  // 3264.
  OutputSizeSet(config.width, config.height);
  return result;
}

const sCImageSensorConfig* CImageSensorIMX229::ConfigGet(uint32_t mode) {
  return mode < std::size(_IMX229_Configs) ? &_IMX229_Configs[mode] : nullptr;
}

// Chooses the lane frequency. A stopped sensor only has the index stored; a running one is updated
// through the queue in a single trigger.
int CImageSensorIMX229::MipiFreqConfigSet(uint32_t entry) {
  if (entry >= mipiFreqCount || entry >= kMipiFrequencies) {
    return 1;
  }
  mipiFreqIndex = entry;
  if (streaming == 0) {
    return 0;  // the next start-up programs it
  }
  const sMipiFreq& lane = _IMX229_Vq63x_MIPI_Freq[entry];
  // Other boards send only the link update and keep the multiplier and timing they have.
  if (LaneTableBoard(BoardIdentityGet().board)) {
    Queue(imx229::kPllMultiplier, 2, lane.multiplier);
    Queue(imx229::kLaneTiming, 1, Binned() ? lane.laneTimingBinned : lane.laneTiming);
  }
  Queue(imx229::kLinkUpdate, 1, 1);
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

// Returns 0 both for an unknown entry and on boards that do not report the frequency.
uint32_t CImageSensorIMX229::MipiFreqGet(uint32_t entry) {
  if (entry >= kMipiFrequencies || !LaneTableBoard(BoardIdentityGet().board)) {
    return 0;
  }
  return _IMX229_Vq63x_MIPI_Freq[entry].frequency;
}

uint32_t CImageSensorIMX229::PixFreqGet(uint32_t entry) { return entry == 0 ? kPixelRate : 0; }

// Converts lines of the mode table to the register value. Unbinned, 2717 becomes 2716. Binned,
// 1314 is halved to 657 and then made even, 656 = 0x0290, the value in the list of mode 2. Halving
// has to come before the mask, or the result could be odd.
uint32_t CImageSensorIMX229::FrameLengthValue(uint32_t lines) const {
  const uint32_t kept = std::min(lines, kFrameLengthMax);
  return (Binned() ? kept >> 1 : kept) & kFrameLengthEven;
}

// Converts an exposure in pixel clocks to the integration register, limited by the given frame
// length. With mode 0's line of 3448 clocks, an exposure of 344800 is 100 lines. Callers pass the
// frame length that will be in force together with the new value.
uint32_t CImageSensorIMX229::IntegrationValue(uint32_t exposure, uint32_t frameLines) const {
  int64_t lines = base::DivideOrZero(exposure, uint32_t{lineLength});
  const int64_t v = frameLines & 0xFFFF;
  // Signed: a frame shorter than the margin gives the floor, not a wrapped limit.
  if (configCodeLow != 0) {
    if (Binned()) {
      // Both sides are in halved lines. For a frame of 1314 the limit is 657 - 4 = 653, so a
      // request of 2000 table lines, 1000 after halving, is cut to 653.
      lines = std::min((v >> 1) - kBinnedMargin, lines >> 1);
    } else if (lines >= v) {
      // Here the integration may come within one line of the frame: 2716 for a frame of 2717.
      lines = v - 1;
    }
  } else {
    // With a zero configuration code the full margin applies: at most 2709 lines in a frame of
    // 2717.
    lines = std::min(v - kIntegrationMargin, lines);
  }
  // The lower bound wins over the frame limit. A frame of 4 lines gives 4 - 8 = -4 in the branch
  // above, which becomes 2 here.
  return static_cast<uint32_t>(std::clamp<int64_t>(lines, kMinIntegration, 0xFFFF));
}

// Sets the frame length that gives the requested rate and returns the rate after clamping, not a
// bus status. Rates are in 1/256 frame per second; in mode 0 a request of 200 is raised to 319.
// Without a current mode it returns 0 and writes nothing.
int CImageSensorIMX229::FrameRateSet(uint16_t rate) {
  const sCImageSensorConfig* config = CurrentConfigDescriptor();
  if (config == nullptr) {
    return 0;
  }
  const uint16_t clamped = std::clamp(rate, config->minFrameRate, config->maxFrameRate);
  // Frame length is pixel rate / (line length * rate). The shift by 8 cancels the rate's fraction
  // bits and needs 64 bits, since a pixel rate from 2^24 Hz upward would overflow 32.
  frameLength = static_cast<uint32_t>(std::min<uint64_t>(
      base::DivideOrZero(uint64_t{pixelRate} << 8, uint64_t{config->lineLength} * clamped),
      kFrameLengthMax));
  Write16(ContextRegister(imx229::kFrameLength),
          static_cast<uint16_t>(FrameLengthValue(frameLength)));
  return clamped;
}

// The return value is the register code for the gain, not a status.
int CImageSensorIMX229::SensorAnalogGainQuery(uint16_t& gain) {
  return static_cast<int>(AnalogGainCodeQuery(gain, kMaxGainCode));
}

// One analog gain serves the whole sensor, so only the red channel is read. The gain code and both
// tuning words go out in one trigger, so the words change together with the gain that needs them.
int CImageSensorIMX229::AnalogGainUpdate(uBTColorEntry16 gain) {
  uint16_t value = gain.channel.r;
  const auto code = static_cast<uint32_t>(SensorAnalogGainQuery(value));
  uint32_t queued = Queue(ContextRegister(imx229::kAnalogGain), 1, code);
  const bool high = code > kHighGainCode;
  queued = FirstFailure(queued, Queue(imx229::kAnalogTuneA, 4, high ? kTuneHigh : kTuneLowA));
  queued = FirstFailure(queued, Queue(imx229::kAnalogTuneB, 4, high ? kTuneHigh : kTuneLowB));
  // Triggered even if queueing failed, so that writes already queued are sent. A failed trigger
  // takes precedence in the result.
  const uint32_t sent = Trigger(true, kI2CUpdateAnalogGain);
  return static_cast<int>(FirstFailure(sent, queued));
}

int CImageSensorIMX229::DigitalGainUpdate(uBTColorEntry16 gain) {
  const uint32_t queued = Queue(ContextRegister(imx229::kDigitalGain), 2, gain.channel.r);
  const uint32_t sent = Trigger(true, kI2CUpdateDigitalGain);
  return static_cast<int>(FirstFailure(sent, queued));
}

// Limited by the stored frame length, which is why the methods that change the frame length must
// keep that member in step with the sensor.
int CImageSensorIMX229::ExposureUpdate(uint32_t exposure) {
  const uint32_t queued = Queue(ContextRegister(imx229::kCoarseIntegration), 2,
                                IntegrationValue(exposure, frameLength));
  const uint32_t sent = Trigger(true, kI2CUpdateExposure);
  return static_cast<int>(FirstFailure(sent, queued));
}

// Changes exposure and frame length in one trigger. The exposure is limited by the new length and
// not by the stored one; sent separately, a frame could pair the new integration with the old
// length. While the sensor is stopped nothing is sent and the result is 0.
int CImageSensorIMX229::ExposureWithTotalVUpdate(uint32_t lines, uint32_t exposure) {
  if (streaming == 0) {
    return 0;
  }
  const uint32_t kept = std::min(lines, kFrameLengthMax);
  uint32_t queued =
      Queue(ContextRegister(imx229::kCoarseIntegration), 2, IntegrationValue(exposure, kept));
  queued =
      FirstFailure(queued, Queue(ContextRegister(imx229::kFrameLength), 2, FrameLengthValue(kept)));
  const uint32_t sent = Trigger(true, kI2CUpdateExposureAndFrameLength);
  // The stored length changes only when the whole update went through, so later exposure limits
  // follow what the sensor was given. It is kept in table lines, before halving and rounding.
  if (sent == 0 && queued == 0) {
    frameLength = kept;
  }
  return static_cast<int>(FirstFailure(sent, queued));
}

// Changes only the frame length and leaves the integration register alone. Unlike the combined
// update, it also works while the sensor is stopped.
int CImageSensorIMX229::TotalVSizeSet(uint32_t lines) {
  const uint32_t kept = std::min(lines, kFrameLengthMax);
  const uint32_t queued = Queue(ContextRegister(imx229::kFrameLength), 2, FrameLengthValue(kept));
  const uint32_t sent = Trigger(true, kI2CUpdateFrameLength);
  if (sent == 0 && queued == 0) {
    frameLength = kept;
  }
  return static_cast<int>(FirstFailure(sent, queued));
}

int CImageSensorIMX229::StreamingStart() {
  streaming = 1;
  Write8(imx229::kModeSelect, kStreamOn);
  return 0;
}

// The flag is cleared even if the write fails, and the status is returned.
int CImageSensorIMX229::StreamingStop() {
  const uint32_t result = Write8(imx229::kModeSelect, kStreamOff);
  streaming = 0;
  return static_cast<int>(result);
}

// Writes the size into both register banks, whichever is in use, so it still holds after
// ContextSwitch. StartPositionSet does the same for the window's origin.
int CImageSensorIMX229::OutputSizeSet(uint16_t width, uint16_t height) {
  uint32_t result = Write16(imx229::kOutputWidth, width);
  result = FirstFailure(result, Write16(imx229::kOutputWidth + imx229::kContextStride, width));
  result = FirstFailure(result, Write16(imx229::kOutputHeight, height));
  result = FirstFailure(result, Write16(imx229::kOutputHeight + imx229::kContextStride, height));
  return static_cast<int>(result);
}

int CImageSensorIMX229::StartPositionSet(uint16_t x, uint16_t y) {
  uint32_t result = Write16(imx229::kCropStartX, x);
  result = FirstFailure(result, Write16(imx229::kCropStartX + imx229::kContextStride, x));
  result = FirstFailure(result, Write16(imx229::kCropStartY, y));
  result = FirstFailure(result, Write16(imx229::kCropStartY + imx229::kContextStride, y));
  return static_cast<int>(result);
}

int CImageSensorIMX229::TestPatternSet(uint32_t type, bool enable) {
  const sCImageSensorConfig* config = CurrentConfigDescriptor();
  const uint16_t width = config != nullptr ? config->width : 0;
  const uint16_t height = config != nullptr ? config->height : 0;
  if (enable) {
    // A type beyond the table gives code 0, the value that also switches the pattern off.
    const uint16_t code = type < std::size(kTestPatternCodes) ? kTestPatternCodes[type] : 0;
    Write16(imx229::kTestPatternWidth, width);
    Write16(imx229::kTestPatternHeight, height);
    // The pattern is selected last, when its size is already in place.
    return static_cast<int>(Write16(imx229::kTestPattern, code));
  }
  Write16(imx229::kTestPatternWidth, width);
  Write16(imx229::kTestPattern, 0);
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

// Sets up the strobe output and enables it, or disables it, with one trigger. The enable is queued
// after the other strobe settings so that they precede it.
int CImageSensorIMX229::FlashOutRequest(bool on) {
  if (on) {
    // One line in input-clock cycles, plus one.
    const uint64_t line =
        base::DivideOrZero(uint64_t{inputClock} * lineLength, uint64_t{pixelRate}) + 1;
    // One byte is sent, so only the low eight bits of the count are kept.
    Queue(imx229::kStrobeDelay, 1, static_cast<uint32_t>(line & 0xFF));
    // The pulse lasts a number of frames, expressed in lines. Only its low 16 bits go to the
    // register.
    const auto high = static_cast<uint32_t>(static_cast<int64_t>(frameLength) *
                                            CStrobeDriver::strobe_hi_period_frames);
    Write16(imx229::kStrobeWidth, static_cast<uint16_t>(high & 0xFFFF));
    Queue(imx229::kStrobeSelect, 1, 1);
    Queue(imx229::kStrobeRepeat, 1, 1);
    Queue(imx229::kStrobeMode, 1, 1);
    Queue(imx229::kStrobeEnable, 1, 1);
  } else {
    Queue(imx229::kStrobeEnable, 1, 0);
  }
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

// Returns the last known temperature, refreshed only while streaming. Each call collects the
// current reading and then starts the next measurement, so a value belongs to an earlier request.
float CImageSensorIMX229::SensorTemperatureReadGet() {
  if (streaming != 0) {
    CSMBusController* bus = Bus();
    const uint8_t reg[2] = {imx229::kTemperature >> 8, imx229::kTemperature & 0xFF};
    uint8_t reading = 0;  // a failed read leaves no code, and the last value stands
    if (bus != nullptr) {
      bus->Read(deviceAddress, reg, sizeof reg, &reading, 1, kTimeout);
    }
    const uint32_t code = reading & kTemperatureMask;
    if (code != 0) {
      // Scales codes 0 to 127 onto 0 to 105 and subtracts 10, with a floor at 0 degrees. Code 127
      // gives 95; code 64 gives 6720 / 127 = 52, so 42; code 5 gives 4, raised to 10, so 0. The
      // maximum is taken before the subtraction because the arithmetic is unsigned and would wrap.
      temperature = static_cast<int16_t>(std::max<uint32_t>(code * 105 / 127, 10) - 10);
    }
    Write8(imx229::kTemperature, kTemperatureStart);
  }
  return static_cast<float>(temperature);
}

int CImageSensorIMX229::InfoGet(sCImageSensorInfo* info) {
  if (info == nullptr) {
    return 1;
  }
  moduleInfo->focusPresent = 1;
  // Must precede the copy of the module record below, or the caller would get the previous text.
  // The text itself comes from ModuleInfoGet.
  std::memcpy(moduleInfo->serial, serialText, sizeof moduleInfo->serial);
  std::memset(info, 0, sizeof *info);
  info->deviceAddress = imx229::kBusAddress;
  info->busSpeedHz = kBusSpeed;
  info->testPatternCount = kInfoTestPatterns;
  info->firstPixel = kInfoFirstPixel;
  info->maxAnalogGain = kMaxAnalogGain;
  info->timeUs = kInfoTimeUs;
  info->module = *moduleInfo;
  info->driverWords[0] = kInfoFirstWord;
  info->driverValue = 0;
  return 0;
}

// Gives the mode that serves a context: in modes 0 and 2, context 0 means mode 0 and context 2
// means mode 2. Other combinations keep the mode. Mode 4 with context 2 becomes 6, which the
// five-entry table lacks, so the result is null.
const sCImageSensorConfig* CImageSensorIMX229::ContextSensorConfigGet(
    uint32_t mode, eContextSwitchConfiguration context) {
  // Modes 0 and 2 are the two contexts of one use, and so would be 4 and 6.
  if ((mode == 2 || mode == 6) && context == 0) {
    mode -= 2;
  } else if ((mode == 0 || mode == 4) && context == 2) {
    mode += 2;
  }
  return ConfigGet(mode);
}

// Tells which settings a change of context leads to, or kNoPartner if none is needed. Three pairs
// of contexts are remapped first; others are used as given. In mode 0, going from context 0 to 2
// compares modes 0 and 2 and returns 2. Index 0 is a valid answer, so callers must compare with
// kNoPartner and not with zero.
uint32_t CImageSensorIMX229::IsContextSwitchRequired(eContextSwitchConfiguration current,
                                                     eContextSwitchConfiguration requested,
                                                     eContextSwitchConfiguration* out) {
  constexpr auto kNone = static_cast<eContextSwitchConfiguration>(0xFFFFFFFF);
  auto mappedCurrent = current;
  auto mappedRequested = requested;
  if (current == 2 && requested == 1) {
    mappedCurrent = static_cast<eContextSwitchConfiguration>(3);
    mappedRequested = static_cast<eContextSwitchConfiguration>(1);
  } else if (current == 1 && requested == 2) {
    mappedCurrent = static_cast<eContextSwitchConfiguration>(1);
    mappedRequested = static_cast<eContextSwitchConfiguration>(1);
  } else if (current == 0 && requested == 3) {
    mappedCurrent = static_cast<eContextSwitchConfiguration>(0);
    mappedRequested = kNone;
  }
  // Written even when no switch turns out to be required.
  if (out != nullptr) {
    *out = mappedRequested;
  }
  const auto mode = static_cast<uint32_t>(currentConfig);
  const sCImageSensorConfig* from = ContextSensorConfigGet(mode, mappedCurrent);
  const sCImageSensorConfig* to = ContextSensorConfigGet(mode, mappedRequested);
  // Contexts that resolve to the same settings need no switch. In mode 0, going from 1 to 2 maps
  // both sides to context 1 and ends here.
  if (from == nullptr || to == nullptr || from->settingsIndex == to->settingsIndex) {
    return kNoPartner;
  }
  return to->settingsIndex;
}

// Moves to the other register bank without a new start-up. The mode state is loaded first, so an
// unsuitable context returns 1 with the bank unchanged.
int CImageSensorIMX229::ContextSwitch(uint32_t context) {
  if (ConfigUpdate(ContextSwitchConfigGet(context)) != 0) {
    return 1;
  }
  // Swaps 0 and 1. From here on ContextRegister addresses the new bank, so later exposure and gain
  // updates reach the one in use.
  registerBank = 1 - registerBank;
  const uint32_t result = Write8(imx229::kContextSelect, static_cast<uint8_t>(registerBank));
  streaming = 1;
  return static_cast<int>(result);
}

void CImageSensorIMX229::StaticDefectTableGet(uint32_t mode,
                                              sCImageSensorStaticDefecTableInfo* table,
                                              uint32_t* count, sCIspStaticDPCData* dpc) {
  const sCImageSensorConfig* config = ConfigGet(mode);
  // Begin and Finish run for each call, so an unknown or binned mode delivers a table to which no
  // defect was added.
  defectTable.Begin();
  // The binned modes take no table.
  if (config != nullptr && !IsBinnedMode(mode)) {
    for (uint32_t i = 0; i < defectList.Count(); ++i) {
      // The window's offsets are 16-bit signed differences.
      const auto row = static_cast<int16_t>(defectList[i].row - config->yOffset);
      const auto column = static_cast<int16_t>(defectList[i].column - config->xOffset);
      // Positions are now relative to the window: row 1397 becomes 1397 - 306 = 1091 in mode 1. A
      // defect above or left of the window has a negative position, and the size is passed along
      // to judge the other edges.
      defectTable.Emit(row, column, config->width, config->height);
    }
  }
  defectTable.Finish(table, count, dpc);
}

// Rounds an exposure down to whole lines, but to no less than one. With 3448 clocks a line, 10000
// becomes 6896 and 100 becomes 3448. A line length of zero returns the exposure unchanged instead
// of dividing by it.
uint32_t CImageSensorIMX229::SensorShutterValueQuery(uint32_t exposure) {
  if (lineLength == 0) {
    return exposure;
  }
  return exposure < lineLength ? lineLength : exposure / lineLength * lineLength;
}

// The number of whole lines in the extra blanking time at the current line length. The product is
// formed in 64 bits because it exceeds 32 at sensor pixel rates.
uint32_t CImageSensorIMX229::SensorExtraVBGet() {
  const uint64_t clocks = uint64_t{pixelRate} * kExtraVBlankUs / 1000000;
  return static_cast<uint32_t>(base::DivideOrZero(clocks, uint64_t{lineLength}));
}

void CImageSensorIMX229::PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* bytes) {
  *columns = kLscColumns;
  *rows = kLscRows;
  *bytes = kLscBytes;
}

// Copies the shading table, computes the grid positions and checks the table, in that order. The
// table is delivered even when the check fails, so the caller has to look at `valid` before using
// it. The table and the flag may each be left out by passing null.
void CImageSensorIMX229::PerModuleLSCGet(uint8_t* valid, uint8_t* table, float* xs, float* ys) {
  const auto* nvm = static_cast<const uint8_t*>(nvmData);
  if (table != nullptr) {
    std::memcpy(table, nvm + kLscTable, kLscBytes);
  }
  PerModuleComputeUniformLSCGridPos(kLscColumns, kLscRows, kLscGridStart, kLscGridEnd,
                                    kLscGridStart, kLscGridEnd, xs, ys);
  if (valid == nullptr) {
    return;
  }
  *valid = 0;
  // Both flag bits must be set before the checksum is considered.
  if ((nvm[kLscFlags] & 3) == 3) {
    uint8_t sum = nvm[kLscChecksum];
    for (uint32_t i = 0; i < kLscBytes; ++i) {
      // The stored byte makes the 8-bit sum zero: if the table adds up to 0x34, the checksum must
      // be 0xCC. The cast discards the carry at each step.
      sum = static_cast<uint8_t>(sum + nvm[kLscTable + i]);
    }
    *valid = sum == 0 ? 1 : 0;
  }
}

// Queues both registers and sends them with one trigger, so that they change together.
// BLCUpdateResume writes the matching pair, and the two methods must keep to the same registers.
int CImageSensorIMX229::BLCUpdateSuspend() {
  Queue(imx229::kBlackLevelA, 1, 0x60);
  Queue(imx229::kBlackLevelB, 1, 0x27);
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

int CImageSensorIMX229::BLCUpdateResume() {
  Queue(imx229::kBlackLevelA, 1, 0x63);
  Queue(imx229::kBlackLevelB, 1, 0x07);
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

// A mode outside the table also reports 0.
void CImageSensorIMX229::BinningModeSupportGet(uint32_t mode, uint32_t* out) {
  if (out != nullptr) {
    *out = IsBinnedMode(mode) ? 4 : 0;
  }
}

// The shortest exposure in pixel clocks: the ratio divided by 128, as whole lines, times the line
// length. The initial 1024 gives 8 lines, so 27584 clocks in mode 0 and 14272 in mode 2. An
// unknown mode gives 0.
uint32_t CImageSensorIMX229::MinEITGet(uint32_t mode) {
  const sCImageSensorConfig* config = ConfigGet(mode);
  return config != nullptr ? (uint32_t{hdrRatioRequested} >> 7) * config->lineLength : 0;
}

// Copies the record out. Before ModuleInfoGet has run, the copy succeeds but holds only zeros.
int CImageSensorIMX229::DistCalDataGet(sDistortionCalData* record) {
  if (record == nullptr || distCalData == nullptr) {
    return 1;
  }
  *record = *distCalData;
  return 0;
}

// Each output is optional, and a null pointer skips it. Only the second one depends on the board.
void CImageSensorIMX229::GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* c) {
  if (a != nullptr) {
    *a = true;
  }
  if (b != nullptr) {
    *b = !SecondFlagOffBoard(BoardIdentityGet().board);
  }
  if (type != nullptr) {
    *type = {};
  }
  if (c != nullptr) {
    *c = false;
  }
}

uint16_t CImageSensorIMX229::GetFrameCntRegAddr() { return imx229::kFrameCounter; }

}  // namespace irisk
