// The OV9762 driver: probe and power, start-up lists by board and mode, per-frame updates, the
// module's calibration memory and the sensor's readings.

#include "irisk/drivers/sensors/CImageSensorOV9762.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/abi/sensor_ov9762.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/drivers/sensors/ov_gain_table.h"
#include "irisk/drivers/sensors/sensor_gain.h"
#include "vrm/log/CLogger.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;

// The module's two enable lines, as the board's rail record holds them.
constexpr int kRailFirstEnable = 8;   // token 1
constexpr int kRailSecondEnable = 9;  // token 2
// Waited after the first enable before the second one is raised, and after each line in the
// power-down order.
constexpr int kEnableStepMs = 2;
constexpr int kPowerOnSettleMs = 6;

constexpr int kResetSettleMs = 25;
constexpr int kStreamStartMs = 6;
constexpr int kOtpWakeMs = 4;

constexpr uint16_t kLineLength = 1864;  // pixel clocks, every mode
constexpr uint32_t kDefaultFrameLength = 1074;
// 8.8 fixed point: 0x1DF8 is 7672, and 7672 / 256 is 29.97. The frame lengths in the mode tables
// are the ones that give about this rate.
constexpr uint16_t kMaxFrameRate = 0x1DF8;  // 29.97 fps

constexpr uint32_t kBusSpeed = 400000;  // Hz
constexpr uint32_t kInfoFirstPixel = 2;
constexpr uint16_t kMaxAnalogGain = 0xF7B;
constexpr uint32_t kInfoTimeUs = 200000;
constexpr uint16_t kInfoFirstWord = 0x034C;

/// Lines of a frame that the integration cannot use.
constexpr int64_t kIntegrationMargin = 14;
// 16383 lines in sixteenths (16383 * 16 = 262128). Being a multiple of 16, the cap still stands
// for whole lines.
constexpr uint32_t kExposureCap = 0x3FFF0;
// One line less than kExposureCap: 16382 * 16. It applies when the frame length travels in the
// same batch.
constexpr uint32_t kExposureWithFrameCap = 0x3FFE0;
constexpr uint32_t kFrameLengthMax = 0xFFFF;
// Mask that clears bit 0, so that a frame length sent through the queue is even: 1075 becomes
// 1074.
constexpr uint32_t kFrameLengthEven = 0xFFFE;

constexpr uint8_t kBinningGainUnbinned = 0x84;
constexpr uint8_t kBinningGainBinned = 0x80;

// The per-module lens-shading map and its place in the calibration memory.
constexpr uint8_t kLscColumns = 13;
constexpr uint8_t kLscRows = 9;
// 13 columns by 9 rows is 117 grid points, at 4 bytes for each point. The map starts at 52, so it
// ends right before the checksum byte at 520.
constexpr uint16_t kLscBytes = 468;
constexpr uint32_t kLscFlags = 49;
constexpr uint32_t kLscExtra = 50;  // two bytes in the checksum of formats 0 and 1
constexpr uint32_t kLscMap = 52;
constexpr uint32_t kLscChecksum = 520;

// Where the memory keeps what ModuleInfoGet decodes.
constexpr uint32_t kNvmFormat = 0;
constexpr uint32_t kNvmVariant = 1;
constexpr uint32_t kNvmVendor = 2;
constexpr uint32_t kNvmLens = 3;
constexpr uint32_t kNvmIrFilter = 4;
constexpr uint32_t kNvmRevision = 6;
constexpr uint32_t kNvmBuild = 16;
constexpr uint32_t kNvmDigit = 17;
constexpr uint32_t kNvmDate = 18;
constexpr uint32_t kNvmSerial = 21;
// 46 entries of 3 bytes, so this table runs from 806 to 943; the second has 16 such entries and
// runs from 958 to 1005. DefectListLoad relies on both lying inside the loaded range.
constexpr uint32_t kNvmDefectsFirst = 806;
constexpr uint32_t kNvmDefectsSecond = 958;
constexpr uint32_t kNvmTemperatureList = 1017;
constexpr uint32_t kNvmBlackLevel = 1018;
// A count, not a last offset: bytes 0 to 1022 are loaded, which takes in all the offsets above and
// the lens-shading block.
constexpr uint32_t kNvmLoadLength = 1023;
// Value of the kNvmDigit byte that marks colour values stored at sixteen times the usual scale:
// they are shifted right by 1 instead of left by 3.
constexpr uint8_t kDoubleScaleMark = 31;
constexpr uint8_t kDefaultBlackLevel = 0x40;

// The defect tables, in the sensor's own coordinates.
constexpr uint32_t kFirstDefects = 46;
constexpr uint32_t kSecondDefects = 16;
// The limits are inclusive: columns 13 to 1388 are 1376 columns and rows 12 to 971 are 960 rows,
// the size of the largest mode. Entries outside are dropped.
constexpr int32_t kFirstColumn = 13;
constexpr int32_t kLastColumn = 1388;
constexpr int32_t kFirstRow = 12;
constexpr int32_t kLastRow = 971;

// Indexed by the caller's pattern number. The order is therefore part of the interface, and the
// assertion below ties the length to the count that InfoGet reports.
constexpr uint8_t kTestPatternCodes[] = {0x80, 0x84, 0x88, 0x8C, 0x82, 0x92};
static_assert(std::size(kTestPatternCodes) == CImageSensorOV9762::kTestPatterns);

/// The measured analog gains by register code, which the OV6211 shares.
constexpr const auto& kGainTable = kOvMeasuredGains;
// The position in the table is the code written to the one-byte gain register, so entries cannot
// be reordered or removed without changing the codes.
static_assert(std::size(kGainTable) == 64);

using sMipiFreq = CImageSensorOV9762::sMipiFreq;

// Each row gives the two link divider bytes, then a value that this driver leaves alone, then the
// resulting frequency. Row 0 is the one in use until MipiFreqConfigSet picks another.
constexpr sMipiFreq _OV9762_MIPI_Freq_Wq27[] = {
    {0x02, 0x99, 0, 961224490}, {0x02, 0x9E, 0, 991836735}, {0x07, 0xAE, 0, 871836735},
    {0x03, 0xDB, 0, 910204082}, {0x02, 0x97, 0, 948979592}, {0x07, 0xB3, 0, 896326531},
    {0x03, 0xDE, 0, 922448980}, {0x07, 0xBB, 0, 935510204},
};
// Vq84S below is a reference to this array with the length 16 in its type, so adding or removing a
// row here does not compile until that type follows.
constexpr sMipiFreq _OV9762_MIPI_Freq_Wq38[] = {
    {0x03, 0xE4, 0, 951794848}, {0x01, 0x4A, 0, 959999976}, {0x01, 0x49, 0, 947692284},
    {0x03, 0xDC, 0, 918974336}, {0x01, 0x46, 0, 910769208}, {0x03, 0xD9, 0, 906666644},
    {0x03, 0xD3, 0, 882051260}, {0x03, 0xD6, 0, 894358952}, {0x03, 0xD0, 0, 869743568},
    {0x01, 0x42, 0, 861538440}, {0x03, 0xCD, 0, 857435876}, {0x03, 0xEE, 0, 992820488},
    {0x03, 0xEA, 0, 974769206}, {0x03, 0xEB, 0, 980512796}, {0x01, 0x4D, 0, 996923052},
    {0x02, 0x99, 0, 966153822},
};
/// The same as Wq38's.
constexpr const sMipiFreq (&_OV9762_MIPI_Freq_Vq84S)[16] = _OV9762_MIPI_Freq_Wq38;
// The divider pairs are those of Wq38 in the same order; just the frequencies differ. An index
// thus selects the same register values on both boards.
constexpr sMipiFreq _OV9762_MIPI_Freq_Vq56xa[] = {
    {0x03, 0xE4, 0, 928000000}, {0x01, 0x4A, 0, 936000000}, {0x01, 0x49, 0, 924000000},
    {0x03, 0xDC, 0, 896000000}, {0x01, 0x46, 0, 888000000}, {0x03, 0xD9, 0, 884000000},
    {0x03, 0xD3, 0, 860000000}, {0x03, 0xD6, 0, 872000000}, {0x03, 0xD0, 0, 848000000},
    {0x01, 0x42, 0, 840000000}, {0x03, 0xCD, 0, 836000000}, {0x03, 0xEE, 0, 968000000},
    {0x03, 0xEA, 0, 952000000}, {0x03, 0xEB, 0, 956000000}, {0x01, 0x4D, 0, 972000000},
    {0x02, 0x99, 0, 942000000},
};
constexpr sMipiFreq _OV9762_MIPI_Freq_Vq84[] = {
    {0x07, 0xC6, 0, 989387755}, {0x07, 0xC3, 0, 974693878}, {0x01, 0x4D, 0, 991836735},
    {0x02, 0x99, 0, 961224490}, {0x05, 0x70, 0, 946938776}, {0x02, 0x93, 0, 924489796},
    {0x03, 0xDB, 0, 910204082}, {0x01, 0x4C, 0, 979591837}, {0x07, 0xC1, 0, 964897959},
    {0x03, 0xE5, 0, 951020408}, {0x07, 0xC7, 0, 994285714}, {0x02, 0x97, 0, 948979592},
    {0x03, 0xEB, 0, 975510204}, {0x05, 0x72, 0, 963265306}, {0x07, 0xB6, 0, 911020408},
};

/// A mode table's frame length, pixel clock, slowest rate and clock divisor.
struct sModeTiming {
  uint32_t frameLength;
  uint32_t pixelRate;
  // 8.8 frames per second, the lower clamp in FrameRateSet: 0x100 is 1 fps and 0x114 about 1.08
  // fps. A slower rate would need a longer frame.
  uint16_t minFrameRate;
  uint32_t clockConfig;
};

// Builds one row of a mode table. The window, gain and list number vary by mode, while the timing
// comes from the board's sModeTiming, so the same six modes serve three clock set-ups.
constexpr sCImageSensorConfig Mode(const sModeTiming& t, uint16_t width, uint16_t height,
                                   bool binned, uint16_t gain, uint16_t x, uint16_t y,
                                   uint32_t list) {
  return {
      .sensorId = CImageSensorOV9762::kSensorId,
      .width = width,
      .height = height,
      .binH = binned ? uint8_t{1} : uint8_t{0},
      .binV = binned ? uint8_t{1} : uint8_t{0},
      .gain = gain,
      .maxFrameRate = kMaxFrameRate,
      .minFrameRate = t.minFrameRate,
      .lineLength = kLineLength,
      .hdrInfo = 0,
      .frameLength = t.frameLength,
      .pixelRate = t.pixelRate,
      .settingsIndex = list,
      .blackLevel = 16,
      .settleTime = 15,
      .reserved = 0,
      .lanes = 0,
      .xOffset = x,
      .yOffset = y,
      .clockConfig = t.clockConfig,
      .pixelFormat = 1,  // RAW10
  };
}

// The position is the mode number that callers use; the last argument is the index into
// kModeLists. Offsets and sizes must agree with the ModeList calls below, since defects are
// shifted by these offsets while the sensor crops by those. Mode 3, for example, is centred: 368 +
// 640 + 368 is 1376 and 300 + 360 + 300 is 960.
constexpr std::array<sCImageSensorConfig, CImageSensorOV9762::kModes> ModeTable(
    const sModeTiming& t) {
  return {
      Mode(t, 1280, 960, false, 0x100, 48, 0, 0), Mode(t, 1376, 776, false, 0x100, 0, 92, 1),
      Mode(t, 640, 360, false, 0x100, 0, 0, 2),   Mode(t, 640, 360, false, 0x100, 368, 300, 3),
      Mode(t, 1376, 960, false, 0x100, 0, 0, 4),  Mode(t, 640, 480, true, 0x80, 48, 0, 5),
  };
}

// The three pairs of frame length and clock give nearly the same top rate. Here 60000000 / (1864 *
// 1074) is 29.97 fps; with 1178 lines at 65816327 Hz it is 29.97 as well.
constexpr auto kModesA = ModeTable({1074, 60000000, 0x100, 0x051A});
constexpr auto kModesB = ModeTable({1068, 59693878, 0x100, 0x071C});
constexpr auto kModesC = ModeTable({1178, 65816327, 0x114, 0x071C});

/// The start-up lists: {register, value} pairs of which the low byte is written.
constexpr uint16_t kCommonList[][2] = {
    {0x0101, 0x01}, {0x0302, 0x1E}, {0x0303, 0x00}, {0x0304, 0x00}, {0x0305, 0x02}, {0x0306, 0x00},
    {0x0307, 0x01}, {0x0308, 0x00}, {0x0309, 0x05}, {0x030A, 0x00}, {0x030B, 0x02}, {0x030C, 0x00},
    {0x030D, 0x1E}, {0x3001, 0x00}, {0x3002, 0xA1}, {0x3004, 0x00}, {0x3005, 0x00}, {0x3006, 0x04},
    {0x3011, 0x0A}, {0x3015, 0x0A}, {0x3018, 0x32}, {0x301C, 0xF0}, {0x3020, 0x20}, {0x3022, 0x00},
    {0x3091, 0x27}, {0x30B3, 0x99}, {0x30B4, 0x02}, {0x3500, 0x00}, {0x3501, 0x43}, {0x3502, 0x00},
    {0x3503, 0x08}, {0x3509, 0x10}, {0x350B, 0x10}, {0x3600, 0x08}, {0x3601, 0x1B}, {0x3660, 0x80},
    {0x3700, 0x64}, {0x3701, 0x08}, {0x3800, 0x00}, {0x4000, 0xF9}, {0x4001, 0x02}, {0x4004, 0x00},
    {0x4005, 0x40}, {0x4800, 0x00}, {0x4837, 0x1C}, {0x4D07, 0x04}, {0x5000, 0xFF}, {0x5001, 0x0F},
    {0x5780, 0xFC}, {0x5788, 0x18},
};
static_assert(std::size(kCommonList) == 50);

/// A mode's list: frame and line length, the window, the output size, skipping and binning, and
/// `extra` timing records of ours for the smaller windows.
template <size_t N>
constexpr std::array<std::array<uint16_t, 2>, N> ModeList(bool binned, uint16_t frameLength,
                                                          uint16_t x, uint16_t y, uint16_t width,
                                                          uint16_t height) {
  // N must be the exact number of records: 24 for an unbinned mode, one more when binned, plus the
  // timing records wanted. The function is evaluated at compile time, so a smaller N runs past the
  // array and fails to compile, whereas a larger one quietly adds timing records.
  std::array<std::array<uint16_t, 2>, N> list{};
  size_t n = 0;
  // The mask lets put16 hand over a full 16-bit value for the low byte.
  const auto put = [&](uint16_t reg, uint16_t value) { list[n++] = {reg, uint16_t(value & 0xFF)}; };
  const auto put16 = [&](uint16_t reg, uint16_t value) {
    // High byte at the lower address: 0x0432 for 0x0340 becomes 0x04 at 0x0340 and 0x32 at 0x0341.
    put(reg, value >> 8);
    put(static_cast<uint16_t>(reg + 1), value);
  };
  // Binning reads two sensor pixels for each output pixel, so the window is twice the output size.
  // Mode 5 ends at column 48 + 640 * 2 - 1 = 1327, the same column as mode 0 with 48 + 1280 - 1.
  const uint16_t step = binned ? 2 : 1;
  if (binned) {
    put(0x0101, 0x01);
  }
  put16(0x0340, frameLength);
  put16(0x0342, kLineLength);
  put16(0x0344, x);
  put16(0x0346, y);
  put16(0x0348, static_cast<uint16_t>(x + width * step - 1));
  put16(0x034A, static_cast<uint16_t>(y + height * step - 1));
  put16(0x034C, width);
  put16(0x034E, height);
  put(0x0381, 0x01);
  put(0x0383, binned ? 0x03 : 0x01);
  put(0x0385, 0x01);
  put(0x0387, binned ? 0x03 : 0x01);
  put(0x3820, binned ? 0x01 : 0x00);
  put(0x3821, binned ? 0x01 : 0x00);
  put(0x3811, 0x04);
  put(0x3813, 0x04);
  // Fills whatever room N leaves with registers from 0x4601 upwards. With N = 24 unbinned the loop
  // does not run; with 28, or 29 when binned, it writes 0x4601 to 0x4604.
  for (uint16_t reg = 0x4601; n < N; ++reg) {
    put(reg, 0x20);
  }
  return list;
}

// The frame length given here does not last: InitSettingsSet sends the board list afterwards, and
// that list writes 0x0340 and 0x0341 again.
constexpr auto kModeList0 = ModeList<24>(false, 0x0432, 48, 0, 1280, 960);
constexpr auto kModeList1 = ModeList<24>(false, 0x0432, 0, 92, 1376, 776);
constexpr auto kModeList2 = ModeList<28>(false, 0x0432, 0, 0, 640, 360);
constexpr auto kModeList3 = ModeList<28>(false, 0x0432, 368, 300, 640, 360);
constexpr auto kModeList4 = ModeList<24>(false, 0x0432, 0, 0, 1376, 960);
constexpr auto kModeList5 = ModeList<29>(true, 0x049A, 48, 0, 640, 480);

// A flat view of a pair array, so that arrays of different lengths fit one table. The count is in
// pairs, not in 16-bit words.
struct sList {
  const uint16_t* pairs;
  uint32_t count;
};
// Indexed by a mode's settingsIndex, which equals the mode number just because ModeTable numbers
// its rows that way.
constexpr sList kModeLists[] = {
    {&kModeList0[0][0], kModeList0.size()}, {&kModeList1[0][0], kModeList1.size()},
    {&kModeList2[0][0], kModeList2.size()}, {&kModeList3[0][0], kModeList3.size()},
    {&kModeList4[0][0], kModeList4.size()}, {&kModeList5[0][0], kModeList5.size()},
};
static_assert(std::size(kModeLists) == CImageSensorOV9762::kModes);

// Sent when the module's memory holds 0 at kNvmTemperatureList; another value there selects the
// single record below. The two end with different values for 0x4D07.
constexpr uint16_t kTemperatureList[][2] = {
    {0x4D00, 0x04}, {0x4D01, 0x50}, {0x4D02, 0xFE}, {0x4D03, 0x05},
    {0x4D04, 0x70}, {0x4D05, 0xA2}, {0x4D07, 0x00},
};
constexpr uint16_t kTemperatureAlternative[][2] = {{0x4D07, 0x04}};

/// The board lists: the frame length, the lane divider and a board timing value.
constexpr uint16_t kBoardListWq27[4][2] = {
    {0x0340, 0x04}, {0x0341, 0x2C}, {0x30B3, 0x99}, {0x3091, 0x27}};
constexpr uint16_t kBoardListA[4][2] = {
    {0x0340, 0x04}, {0x0341, 0x32}, {0x30B3, 0x99}, {0x3091, 0x27}};
constexpr uint16_t kBoardListVq56xa[4][2] = {
    {0x0340, 0x04}, {0x0341, 0x32}, {0x30B3, 0x99}, {0x3091, 0x28}};
constexpr uint16_t kBoardListOther[4][2] = {
    {0x0340, 0x04}, {0x0341, 0x9A}, {0x30B3, 0x99}, {0x3091, 0x2B}};

/// What the board decides.
struct sBoardChoice {
  // This pointer and the two others refer to constants with static lifetime, so the driver keeps
  // them without owning anything.
  const sCImageSensorConfig* modes;
  const sMipiFreq* mipi;
  uint32_t mipiCount;
  const uint16_t (*list)[2];
  // Reported by PixFreqGet. The line time and the frame rate are computed from the mode's
  // pixelRate, not from this value.
  uint32_t pixelClock;
  bool led;
  // Handed out as the second flag of GetBasicModuleInfo.
  bool secondFlag;
};

// The frame length in the board list must match the one in the mode table, because the list is
// sent last and the driver computes with the table. Board 17 has 0x042C in its list and 1068 in
// kModesB; the default has 0x049A and 1178 in kModesC.
sBoardChoice BoardChoice(uint32_t board) {
  switch (board) {
    case 17:
      return {kModesB.data(),
              _OV9762_MIPI_Freq_Wq27,
              std::size(_OV9762_MIPI_Freq_Wq27),
              kBoardListWq27,
              59693878,
              false,
              false};
    case 35:
    case 36:
      return {kModesA.data(),
              _OV9762_MIPI_Freq_Vq84S,
              std::size(_OV9762_MIPI_Freq_Vq84S),
              kBoardListA,
              65816327,
              false,
              false};
    case 44:
    case 45:
      return {kModesA.data(),
              _OV9762_MIPI_Freq_Vq56xa,
              std::size(_OV9762_MIPI_Freq_Vq56xa),
              kBoardListVq56xa,
              60000000,
              true,
              true};
    case 132:
      return {kModesA.data(),
              _OV9762_MIPI_Freq_Wq38,
              std::size(_OV9762_MIPI_Freq_Wq38),
              kBoardListA,
              59693878,
              true,
              true};
    default:
      return {kModesC.data(),
              _OV9762_MIPI_Freq_Vq84,
              std::size(_OV9762_MIPI_Freq_Vq84),
              kBoardListOther,
              65816327,
              false,
              false};
  }
}

/// The host's sensor block, when there is one: it was mapped at its own address before the walk.
const sSensorModuleDeviceData* ModuleRecord(uint64_t address) {
  // A zero address means that the host gave no record. The constructor then leaves the calibration
  // copy zeroed, to be filled from the sensor.
  return address != 0 ? base::ToPointer<const sSensorModuleDeviceData>(address) : nullptr;
}

// Does nothing for a line that the board does not have or before the configurator exists, so the
// sequences can call it without checks of their own.
void GpioSet(uint16_t row, bool on) {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (row != sPowerRailInfo::kNone && configurator != nullptr) {
    configurator->GpioSet(row, on);
  }
}

// With two enable lines the module gets 2 ms between them and 6 ms after the second; with one line
// the 2 ms step is left out.
void PowerOnSequence(const sPowerRailInfo& rails) {
  GpioSet(rails.gpio[kRailFirstEnable], true);
  if (rails.gpio[kRailSecondEnable] != sPowerRailInfo::kNone) {
    vrm::os::TaskDelay(kEnableStepMs);
    GpioSet(rails.gpio[kRailSecondEnable], true);
  }
  vrm::os::TaskDelay(kPowerOnSettleMs);
}

/// The probe's power-up: unlike PowerOn it gives the first enable its 2 ms whether or not the
/// module has a second one, so that the identity read always comes 8 ms after the first line.
void ProbePowerOnSequence(const sPowerRailInfo& rails) {
  GpioSet(rails.gpio[kRailFirstEnable], true);
  vrm::os::TaskDelay(kEnableStepMs);
  GpioSet(rails.gpio[kRailSecondEnable], true);
  vrm::os::TaskDelay(kPowerOnSettleMs);
}

// Reverse of the power-up order: the second enable goes down first and the first follows 2 ms
// later. The closing wait separates the power-down from whatever the caller does next.
void PowerOffSequence(const sPowerRailInfo& rails) {
  if (rails.gpio[kRailSecondEnable] != sPowerRailInfo::kNone) {
    GpioSet(rails.gpio[kRailSecondEnable], false);
    vrm::os::TaskDelay(kEnableStepMs);
  }
  GpioSet(rails.gpio[kRailFirstEnable], false);
  vrm::os::TaskDelay(kEnableStepMs);
}

// Keeps the earliest non-zero status of a sequence. Its second argument is evaluated in any case,
// so a write passed there still goes out after an earlier failure; the sequences do not stop
// early.
uint32_t FirstFailure(uint32_t sofar, uint32_t status) { return sofar != 0 ? sofar : status; }

/// The exposure registers' value for `lines`: sixteenths of a line, one line at least.
uint32_t ExposureValue(int64_t lines, uint32_t cap) {
  // Covers an exposure shorter than one line and also a frame no longer than the margin, where the
  // limit is zero or negative. Both end up as one line, which is 16 sixteenths.
  if (lines <= 0) {
    return 16;
  }
  // 1000 lines become 16000. 20000 lines would be 320000 and are cut to the cap. The product is
  // formed in 64 bits, so it cannot wrap before the comparison.
  return static_cast<uint32_t>(std::min<int64_t>(lines * 16, cap));
}

}  // namespace

CImageSensor* CImageSensorOV9762::IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* owner, uint64_t moduleRecord, uint8_t,
                                             uint32_t channel) {
  sPowerRailInfo rails;
  // The record must be defined even when no rail is found, because PowerOffSequence at the end of
  // a failed probe reads it in that case too.
  std::memset(&rails, 0xFF, sizeof rails);
  CPowerSupply* supply = CPowerSupply::instance;
  const sPowerRailDescr* descriptor = nullptr;
  if (supply != nullptr && supply->GetPowerRail(channel, kRailSensor, &descriptor) &&
      descriptor != nullptr) {
    supply->PowerRailMapping(descriptor, &rails);
    ProbePowerOnSequence(rails);
  }
  // The register address goes out as two bytes, high byte first.
  const uint8_t reg[2] = {ov9762::kChipId >> 8, ov9762::kChipId & 0xFF};
  uint8_t id[2] = {};
  if (bus == nullptr ||
      bus->Read(ov9762::kBusAddress, reg, sizeof reg, id, sizeof id, kTimeout) != 0) {
    // A missing chip is what a probe expects: it is not a bus error.
    if (bus != nullptr) {
      bus->CounterAdd(static_cast<uint32_t>(-1));
    }
  } else if (id[0] == ov9762::kChipIdHigh && id[1] == ov9762::kChipIdLow) {
    // The match returns before the power-down below, so the chip stays powered for its new driver.
    // The rails and the channel are handed over after construction because the constructor does
    // not take them.
    auto* sensor = new CImageSensorOV9762(name, owner, bus, ModuleRecord(moduleRecord));
    sensor->PowerRailUpdate(&rails);
    sensor->CameraChannelSet(channel);
    return sensor;
  }
  // Reached without a bus, after a failed read and after a foreign identity. Another driver
  // probing the channel finds the lines as a power-down leaves them.
  PowerOffSequence(rails);
  return nullptr;
}

CImageSensorOV9762::CImageSensorOV9762(const char* name, vrm::CObject* parent,
                                       CSMBusController* bus,
                                       const sSensorModuleDeviceData* moduleData)
    : CImageSensor(name, parent, nullptr, bus, ov9762::kBusAddress, moduleData, false) {
  // The board is looked up once, here; the tables stay the same for the life of the driver.
  const sBoardChoice choice = BoardChoice(BoardIdentityGet().board);
  modes_ = choice.modes;
  mipiTable_ = choice.mipi;
  mipiFreqCount = choice.mipiCount;
  boardList_ = choice.list;
  boardPixelClock_ = choice.pixelClock;
  ledPresent_ = choice.led;
  secondFlag_ = choice.secondFlag;
  mipiFreqIndex = 0;
  pixFreqCount = 1;
  lineLength = kLineLength;
  frameLength = kDefaultFrameLength;
  testPatternCount = kTestPatterns;
  configCount = kModes;
  currentConfig = 0;
  streaming = 0;
  // Zeroed, so that bytes never loaded read as 0. InitSettingsSet depends on that: a zero picks
  // kTemperatureList and the default black level.
  auto* nvm = new uint8_t[kNvmSize]{};
  if (moduleData != nullptr) {
    vrm::CLogger::Print("loading customDeviceData\n");
    if (moduleData->present != 0) {
      // A shorter record fills just the start of the copy and leaves the rest zero; a longer one
      // is cut to the size of the copy.
      std::memcpy(nvm, moduleData->bytes, std::min<uint32_t>(kNvmSize, moduleData->length));
    }
  }
  nvmData = nvm;
  nvmSize = kNvmSize;
}

// Immediate write. Without a bus it answers 1, so that callers see a failure instead of a null
// access; the three helpers below do the same.
uint32_t CImageSensorOV9762::Write8(uint16_t reg, uint8_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Write(deviceAddress, reg, value, kTimeout) : 1;
}

uint32_t CImageSensorOV9762::Write16(uint16_t reg, uint16_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Write(deviceAddress, reg, value, kTimeout) : 1;
}

// Adds a write of `length` value bytes to a 2-byte register address. It takes effect with the next
// Trigger, so a caller has to follow its Queue calls with one.
uint32_t CImageSensorOV9762::Queue(uint16_t reg, uint32_t length, uint32_t value) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->EnqueueQuickWrite(deviceAddress, reg, 2, value, length, kTimeout)
                        : 1;
}

uint32_t CImageSensorOV9762::Trigger(bool checkTime, eDeviceI2CUpdateType type) {
  CSMBusController* bus = Bus();
  return bus != nullptr ? bus->Trigger(checkTime, type, 0) : 1;
}

// Does not wait. A caller that goes on to configure the sensor needs the settling time that
// InitSettingsSet keeps after its own reset.
int CImageSensorOV9762::Reset() {
  Write8(ov9762::kSoftwareReset, 1);
  return 0;
}

// The two writes are mirrored: entering stops the output before changing the standby control,
// leaving restores the control before starting the output. `streaming` is 0 after both, so
// ExposureWithTotalVUpdate sends nothing until StreamingStart has run.
int CImageSensorOV9762::Standby(bool enter) {
  if (enter) {
    Write8(ov9762::kModeSelect, 0x00);
    Write8(ov9762::kStandbyControl, 0x0D);
  } else {
    Write8(ov9762::kStandbyControl, 0x05);
    Write8(ov9762::kModeSelect, 0x01);
  }
  standbyDone = true;
  streaming = 0;
  return 0;
}

void CImageSensorOV9762::PowerOn() { PowerOnSequence(railInfo); }

void CImageSensorOV9762::PowerOff() { PowerOffSequence(railInfo); }

// The order matters, since later lists overwrite registers of earlier ones. The reset comes first
// because it would undo everything written before it; then come the common list, the mode, the
// module's own values, the board and finally the link dividers. All steps run even after a
// failure, and the first failing status is returned.
int CImageSensorOV9762::InitSettingsSet(uint32_t list) {
  uint32_t result = Write8(ov9762::kSoftwareReset, 1);
  vrm::os::TaskDelay(kResetSettleMs);
  standbyDone = false;
  streaming = 0;
  // The reset also loses the gain. Without this mark AnalogGainUpdate would take an unchanged
  // request as already applied and skip it.
  lastAnalogGain = 0xFFFF;
  result = FirstFailure(result, sendSensorConfig(std::size(kCommonList), &kCommonList[0][0]));
  // An index outside the table leads to the common list being sent a second time, with no window
  // of its own.
  if (list < std::size(kModeLists)) {
    result = FirstFailure(result, sendSensorConfig(kModeLists[list].count, kModeLists[list].pairs));
  } else {
    result = FirstFailure(result, sendSensorConfig(std::size(kCommonList), &kCommonList[0][0]));
  }
  if (Nvm(kNvmTemperatureList) == 0) {
    result = FirstFailure(result,
                          sendSensorConfig(std::size(kTemperatureList), &kTemperatureList[0][0]));
  } else {
    result = FirstFailure(result, sendSensorConfig(std::size(kTemperatureAlternative),
                                                   &kTemperatureAlternative[0][0]));
  }
  // Zero means that the module has no black level of its own, or that its memory has not been
  // loaded yet; then 0x40 is used.
  const uint8_t blackLevel = Nvm(kNvmBlackLevel);
  result = FirstFailure(
      result, Write8(ov9762::kBlackLevelTarget, blackLevel != 0 ? blackLevel : kDefaultBlackLevel));
  // Replaces the frame length that the mode list has just written. On board 17, for example,
  // 0x0432 (1074 lines) becomes 0x042C (1068).
  result = FirstFailure(result, sendSensorConfig(4, &boardList_[0][0]));
  // This is where a choice made through MipiFreqConfigSet reaches the sensor. An index beyond the
  // table falls back to the first entry.
  const sMipiFreq& lane = mipiTable_[mipiFreqIndex < mipiFreqCount ? mipiFreqIndex : 0];
  result = FirstFailure(result, Write8(ov9762::kLinkDividerA, lane.dividerA));
  result = FirstFailure(result, Write8(ov9762::kLinkDividerB, lane.dividerB));
  return static_cast<int>(result);
}

// Copies a range of the sensor's one-time-programmable memory into nvmData, page by page through a
// register window. When the host's record already covers the range, the sensor is not touched.
void CImageSensorOV9762::NVMDataLoadFromSensor(uint32_t offset, uint32_t count) {
  if (IsExternalNVMDataLoaded(offset, count)) {
    return;
  }
  CSMBusController* bus = Bus();
  if (bus == nullptr) {
    return;
  }
  const uint8_t modeReg[2] = {ov9762::kModeSelect >> 8, ov9762::kModeSelect & 0xFF};
  // Starts at 1 so that a read which stores nothing counts as a running sensor: it is then neither
  // woken nor put to standby at the end.
  uint8_t mode = 1;
  bus->Read(deviceAddress, modeReg, sizeof modeReg, &mode, 1, kTimeout);
  const bool wasStandby = mode == 0;
  // The memory is read with the output switched on. A sensor found in standby is woken for the
  // load and put back afterwards, so the caller finds it in the state it left.
  if (wasStandby) {
    Write8(ov9762::kModeSelect, 0x01);
    vrm::os::TaskDelay(kOtpWakeMs);
  }
  // The bytes stay inside the copy, whatever the caller asks for.
  const uint32_t end = offset < nvmSize ? offset + std::min(count, nvmSize - offset) : offset;
  auto* nvm = static_cast<uint8_t*>(nvmData);
  // Matches no page, so the first byte always selects and loads its page, even when the range
  // starts in the middle of one.
  uint32_t page = 0xFFFFFFFF;
  // For an offset past the copy, `end` equals `offset` and the loop does not run. The bound uses
  // the room left after `offset`, not a sum with `count`, which could wrap.
  for (uint32_t i = offset; i < end; ++i) {
    if (i / ov9762::kOtpPageBytes != page) {
      page = i / ov9762::kOtpPageBytes;
      // The page has to be selected before its load is started, and both have to come before the
      // window is read. This happens once for each page touched, not for each byte.
      Write8(ov9762::kOtpPage, static_cast<uint8_t>(0xC0 | page));
      Write8(ov9762::kOtpLoad, 0x01);
    }
    const uint16_t window = static_cast<uint16_t>(ov9762::kOtpWindow + i % ov9762::kOtpPageBytes);
    const uint8_t reg[2] = {static_cast<uint8_t>(window >> 8), static_cast<uint8_t>(window)};
    bus->Read(deviceAddress, reg, sizeof reg, nvm + i, 1, kTimeout);
  }
  if (wasStandby) {
    Write8(ov9762::kModeSelect, 0x00);
  }
}

// Turns the stored white-balance values into colourSet0 or colourSet1 and sets colourCalMode to
// tell which one counts. Three layouts exist: formats 0 and 1 without a check, format 2 with one
// byte sum, and later formats with a check for each half. Data that is absent or fails its check
// leaves mode 1 with zeros in set 1.
void CImageSensorOV9762::ColourCalibrationDecode() {
  sCImageSensorModuleInfo& info = *moduleInfo;
  const auto clearSet1 = [&] {
    std::fill(std::begin(info.colourSet1), std::end(info.colourSet1), 0);
  };
  const uint8_t format = Nvm(kNvmFormat);
  if (format <= 1) {
    // The selector answers two questions. A zero high nibble takes the block at 32, another one
    // the block at 40; the low nibble then picks the set. 0x11 reads from 40 and fills set 1.
    const uint8_t selector = Nvm(31);
    const uint32_t at = selector < 16 ? 32 : 40;
    uint16_t values[4];
    for (uint32_t i = 0; i < 4; ++i) {
      // Low byte first.
      const uint32_t raw = Nvm(at + 2 * i) | Nvm(at + 2 * i + 1) << 8;
      values[i] = static_cast<uint16_t>(Nvm(kNvmDigit) == kDoubleScaleMark ? raw >> 1 : raw << 3);
    }
    switch (selector & 0x0F) {
      case 0:
        info.colourCalMode = 0;
        std::copy(values, values + 4, info.colourSet0);
        break;
      case 1:
        info.colourCalMode = 1;
        std::copy(values, values + 4, info.colourSet1);
        break;
      default:
        info.colourCalMode = 1;
        clearSet1();
        break;
    }
    return;
  }
  // Formats 2 on: six bytes of four 12-bit values and a check byte, in one of two blocks.
  const uint8_t selector = Nvm(32);
  uint32_t at = 0;
  uint32_t checkAt = 0;
  // A high nibble of 0 means the first block, 0xF the second. Anything between marks no valid
  // block, and set 1 is cleared.
  if (selector <= 15) {
    at = 33;
    checkAt = 39;
  } else if (selector >= 240) {
    at = 40;
    checkAt = 47;
  } else {
    info.colourCalMode = 1;
    clearSet1();
    return;
  }
  uint8_t b[6];
  for (uint32_t i = 0; i < 6; ++i) {
    b[i] = Nvm(at + i);
  }
  const uint8_t check = Nvm(checkAt);
  // b[0] to b[3] hold the upper eight bits and the nibbles of b[4] and b[5] the lower four. With
  // b[0] = 0x20 and b[4] = 0x5A the first value is 0x205, or 517, stored as 4136. The factor 8 is
  // the left shift by 3 of the older formats; the largest result, 32760, fits 16 bits.
  const uint16_t values[4] = {
      static_cast<uint16_t>((b[0] << 4 | b[4] >> 4) * 8),
      static_cast<uint16_t>((b[1] << 4 | (b[4] & 0x0F)) * 8),
      static_cast<uint16_t>((b[2] << 4 | b[5] >> 4) * 8),
      static_cast<uint16_t>((b[3] << 4 | (b[5] & 0x0F)) * 8),
  };
  // The check byte makes the sum of all seven bytes 0 modulo 256: data bytes adding up to 0x1F0
  // need a check of 0x10. A good sum with a low selector nibble other than 0 or 1 is treated like
  // a bad one.
  if (format == 2) {
    uint8_t sum = check;
    for (uint8_t byte : b) {
      sum = static_cast<uint8_t>(sum + byte);
    }
    const bool good = sum == 0;
    if (good && (selector & 0x0F) == 1) {
      info.colourCalMode = 1;
      std::copy(values, values + 4, info.colourSet1);
    } else if (good && (selector & 0x0F) == 0) {
      info.colourCalMode = 0;
      std::copy(values, values + 4, info.colourSet0);
    } else {
      info.colourCalMode = 1;
      clearSet1();
    }
    return;
  }
  // Format 3 on: each pair of values has its own nibble check.
  const auto nibbles = [](uint8_t byte) { return (byte >> 4) + (byte & 0x0F); };
  // From format 3 on the values go to set 1 whatever the selector's low nibble is; the selector
  // just chooses the block.
  info.colourCalMode = 1;
  // The nibbles of the three bytes plus a check nibble must be a multiple of 16. For 0x21, 0x34
  // and 0x05 they are 3 + 7 + 5 = 15, so the upper half of the check byte has to be 1.
  const bool firstGood = (nibbles(b[0]) + nibbles(b[1]) + nibbles(b[4]) + (check >> 4)) % 16 == 0;
  const bool secondGood =
      (nibbles(b[2]) + nibbles(b[3]) + nibbles(b[5]) + (check & 0x0F)) % 16 == 0;
  // The halves stand alone: a damaged one becomes zero and the other is kept.
  info.colourSet1[0] = firstGood ? values[0] : 0;
  info.colourSet1[1] = firstGood ? values[1] : 0;
  info.colourSet1[2] = secondGood ? values[2] : 0;
  info.colourSet1[3] = secondGood ? values[3] : 0;
}

// The load has to come first, since everything after it decodes the copy in memory. The serial
// text's result is dropped on purpose of the flow: a module from an unknown vendor still gets its
// other fields and its defect list.
int CImageSensorOV9762::ModuleInfoGet() {
  NVMDataLoadFromSensor(0, kNvmLoadLength);
  sCImageSensorModuleInfo& info = *moduleInfo;
  // The four serial bytes are stored low byte first and reversed here, so the byte at kNvmSerial
  // ends up last, after four zeros.
  const uint8_t serial[8] = {
      0, 0, 0, 0, Nvm(kNvmSerial + 3), Nvm(kNvmSerial + 2), Nvm(kNvmSerial + 1), Nvm(kNvmSerial)};
  std::memcpy(info.rawSerial, serial, sizeof serial);
  info.year = Nvm(kNvmDate) & 0x0F;
  // The same six bits that getSensorSerialNumString prints as a week.
  info.month = Nvm(kNvmDate + 1) & 0x3F;
  info.day = Nvm(kNvmDate + 2) & 0x07;
  info.integrator = Nvm(kNvmVendor);
  info.lensPresent = 1;
  info.lensId = Nvm(kNvmLens);
  info.irFilterId = Nvm(kNvmIrFilter);
  // Comes from the board choice, not from the module's memory.
  info.ledPresent = ledPresent_ ? 1 : 0;
  info.moduleBuild = Nvm(kNvmBuild);
  info.moduleRevision = Nvm(kNvmRevision);
  ColourCalibrationDecode();
  getSensorSerialNumString();
  DefectListLoad(static_cast<const uint8_t*>(nvmData) + kNvmDefectsFirst,
                 static_cast<const uint8_t*>(nvmData) + kNvmDefectsSecond);
  return 0;
}

// Builds a text of 16 characters and a check character: prefix (0 to 2), year, two week digits and
// day (3 to 6), serial number (7 to 10), 'F', code (12 to 14) and a last character. Vendor,
// variant, build and lens filter bytes decide prefix, code and last character. Returns 1 when the
// text could not be completed.
int CImageSensorOV9762::getSensorSerialNumString() {
  // Clearing first gives every early return a terminated text, and makes the length measured below
  // stop where nothing was written.
  std::memset(serialText, 0, sizeof serialText);
  const uint8_t variant = Nvm(kNvmVariant);
  const uint8_t vendor = Nvm(kNvmVendor);
  const uint8_t nibble = Nvm(kNvmIrFilter) & 0x0F;
  const uint8_t build = Nvm(kNvmBuild);
  const uint8_t digit = Nvm(kNvmDigit);
  const bool buildInSet = build == 0x10 || build == 0x20 || build == 0x21 || build == 0x25;
  const char* prefix = nullptr;
  // Stays null for a filter nibble that has no code with vendor 'a'. Positions 12 to 14 are then
  // zero and the text ends after the 'F'.
  const char* code = nullptr;
  char last = 0;
  switch (vendor) {
    case 'a':
      prefix = "DNM";
      if (variant == 0x21) {
        code = nibble == 0 ? "CQN" : nibble == 8 ? "LKF" : nullptr;
      } else if (variant == 0x22) {
        code = buildInSet ? "9V8" : "NQW";
      } else {
        code = "52P";
      }
      last = static_cast<char>('0' + digit % 10);
      break;
    case 'Q':
      prefix = "F0W";
      if (variant == 0x22) {
        code = buildInSet ? "9V9" : "NQY";
      } else if (nibble == 0) {
        code = "CQP";
      } else if (nibble == 8) {
        code = "LKG";
      } else {
        return 1;
      }
      last = static_cast<char>('0' + digit % 10);
      break;
    case 'A':
      prefix = "DN3";
      code = "7YP";
      // The mask wraps the index within 16 entries: for variants other than 0x21 a digit of 15
      // gives (15 + 2) & 15 = 1.
      last = kSerialAlphabet[variant == 0x21 ? (digit & 0x0F) : ((digit + 2) & 0x0F)];
      break;
    default:
      return 1;  // a vendor whose serial texts this driver does not know
  }
  std::memcpy(serialText, prefix, 3);
  // Six bits, so at most 63; both decimal digits are then valid indices into the alphabet.
  const uint8_t week = Nvm(kNvmDate + 1) & 0x3F;
  serialText[3] = kSerialAlphabet[Nvm(kNvmDate) & 0x0F];
  serialText[4] = kSerialAlphabet[week / 10];
  serialText[5] = kSerialAlphabet[week % 10];
  serialText[6] = kSerialAlphabet[Nvm(kNvmDate + 2) & 0x0F];
  // Three bytes, low byte first: 0x10, 0x27, 0x00 give 10000. Three bytes can hold up to 16777215
  // but four base-34 digits just 1336335, hence the test that follows.
  const uint32_t number = Nvm(kNvmSerial) | Nvm(kNvmSerial + 1) << 8 | Nvm(kNvmSerial + 2) << 16;
  // Four digits hold less than 34^4; a larger number leaves the text without its serial.
  if (number >= kSerialRadix * kSerialRadix * kSerialRadix * kSerialRadix ||
      !Base34DigitsWrite(number, 4, serialText + 7)) {
    return 1;
  }
  serialText[11] = 'F';
  if (code != nullptr) {
    std::memcpy(serialText + 12, code, 3);
  }
  serialText[15] = last;
  // The check covers the text as far as it runs: an empty code ends it at the 'F'.
  const int length = static_cast<int>(strnlen(serialText, kSerialTextSize - 1));
  const char check = Base34CheckCharacter(serialText, length);
  // The length test keeps room for both the check character and the terminator written below.
  if (check == 0 || length >= static_cast<int>(kSerialTextSize) - 1) {
    return 1;
  }
  serialText[length] = check;
  serialText[length + 1] = 0;
  return 0;
}

// Merges the module's two defect tables, which pack their coordinates differently, into one list
// relative to the 1376 by 960 array.
void CImageSensorOV9762::DefectListLoad(const uint8_t* first, const uint8_t* second) {
  // Lets ModuleInfoGet run again without doubling the entries.
  defectList.Clear();
  // The range test also removes unused entries: three zero bytes decode to row 0, column 0, which
  // lies outside. Row 100 and column 200 are kept as row 88 and column 1188.
  const auto keep = [&](int32_t row, int32_t column) {
    if (column >= kFirstColumn && column <= kLastColumn && row >= kFirstRow && row <= kLastRow) {
      // The output is mirrored left to right.
      defectList.Add(row - kFirstRow, kLastColumn - column);
    }
  };
  // Twelve bits each for row and column, with the low nibbles sharing the third byte: 0x06, 0x0C,
  // 0x48 is row 0x064 (100) and column 0x0C8 (200).
  for (uint32_t i = 0; i < kFirstDefects; ++i) {
    const uint8_t* e = first + 3 * i;
    keep(e[0] << 4 | e[2] >> 4, e[1] << 4 | (e[2] & 0x0F));
  }
  // Ten bits of row and eleven of column: 0x03, 0x20, 0x64 is row 100 and column (3 << 6) + 8 =
  // 200. The top three bits of the first byte are ignored.
  for (uint32_t i = 0; i < kSecondDefects; ++i) {
    const uint8_t* e = second + 3 * i;
    keep((e[1] & 3) << 8 | e[2], (e[0] & 0x1F) << 6 | e[1] >> 2);
  }
  // Sorted after both tables are in, because StaticDefectTableGet emits the entries in list order.
  defectList.Sort();
}

// Changes the driver's own timing fields and writes no register. ConfigSet follows it with the
// register lists; ContextSwitch uses it alone. An unknown mode is refused before any field
// changes.
int CImageSensorOV9762::ConfigUpdate(uint32_t mode) {
  const sCImageSensorConfig* config = ConfigGet(mode);
  if (config == nullptr) {
    return 1;
  }
  currentConfig = static_cast<int16_t>(mode);
  lineLength = config->lineLength;
  frameLength = config->frameLength;
  pixelRate = config->pixelRate;
  // Microseconds: 1864 * 1e6 / 60000000 is about 31.07.
  lineTime = static_cast<float>(config->lineLength) * 1e6f / static_cast<float>(config->pixelRate);
  return 0;
}

int CImageSensorOV9762::ConfigSet(uint32_t mode) {
  if (ConfigUpdate(mode) != 0) {
    return 1;
  }
  // Indexing directly is fine here because ConfigUpdate has already refused a mode outside the
  // table.
  const sCImageSensorConfig& config = modes_[mode];
  const int result = InitSettingsSet(config.settingsIndex);
  // Has to follow InitSettingsSet, whose reset would clear the size again.
  OutputSizeSet(config.width, config.height);
  return result;
}

const sCImageSensorConfig* CImageSensorOV9762::ConfigGet(uint32_t mode) {
  return mode < kModes ? &modes_[mode] : nullptr;
}

int CImageSensorOV9762::MipiFreqConfigSet(uint32_t entry) {
  if (entry >= mipiFreqCount) {
    return 1;
  }
  // Just remembered. The dividers are written by the next InitSettingsSet, so a running stream
  // keeps its frequency until the mode is set again.
  mipiFreqIndex = entry;
  return 0;
}

uint32_t CImageSensorOV9762::MipiFreqGet(uint32_t entry) {
  return entry < mipiFreqCount ? mipiTable_[entry].frequency : 0;
}

uint32_t CImageSensorOV9762::PixFreqGet(uint32_t entry) {
  return entry < pixFreqCount ? boardPixelClock_ : 0;
}

// Reaches a rate by stretching the frame, with the line length fixed. At 60 MHz, 15 fps (0x0F00)
// needs 60000000 * 256 / (3840 * 1864), about 2146 lines. The numerator is 64 bits wide because
// the shifted clock no longer fits 32. Without a current mode it answers 0 and writes nothing.
int CImageSensorOV9762::FrameRateSet(uint16_t rate) {
  const sCImageSensorConfig* config = CurrentConfigDescriptor();
  if (config == nullptr) {
    return 0;
  }
  const uint16_t clamped =
      rate > config->maxFrameRate ? config->maxFrameRate : std::max(rate, config->minFrameRate);
  frameLength = static_cast<uint32_t>(std::min<uint64_t>(
      base::DivideOrZero(uint64_t{pixelRate} << 8, uint64_t{clamped} * lineLength),
      kFrameLengthMax));
  Write16(ov9762::kFrameLength, static_cast<uint16_t>(frameLength));
  return clamped;
}

int CImageSensorOV9762::SensorAnalogGainQuery(uint16_t& gain) {
  return static_cast<int>(GainTableQuery(kGainTable, std::size(kGainTable), gain));
}

// Sends the gain first and the black-level step as a second batch. The comparison is between the
// request, taken from the red channel alone, and the gain last applied.
int CImageSensorOV9762::AnalogGainUpdate(uBTColorEntry16 gain) {
  if (gain.channel.r == lastAnalogGain) {
    return 0;
  }
  uint16_t applied = gain.channel.r;
  // The query also replaces `applied` with the table's gain for that code, which is what gets
  // remembered below.
  const auto code = static_cast<uint32_t>(SensorAnalogGainQuery(applied));
  uint32_t queued = Queue(ov9762::kAnalogGain, 1, code);
  const uint32_t sent = FirstFailure(Trigger(true, kI2CUpdateAnalogGain), queued);
  // Returning before lastAnalogGain is set means that the next call with the same gain tries
  // again.
  if (sent != 0) {
    return static_cast<int>(sent);
  }
  // The black level is recalculated for the new gain.
  queued = Queue(ov9762::kBlackLevelControl, 1, 0x82);
  queued = FirstFailure(queued, Queue(ov9762::kBlackLevelControl, 1, 0x02));
  const uint32_t recalculated = FirstFailure(Trigger(true, kI2CUpdateNone), queued);
  // Kept even when the second batch failed, since the gain itself has gone out.
  lastAnalogGain = applied;
  return static_cast<int>(recalculated);
}

int CImageSensorOV9762::ExposureUpdate(uint32_t exposure) {
  // 1864000 pixel clocks are 1000 lines. In a frame of 1074 lines the most is 1060. Signed 64-bit
  // arithmetic lets a very short frame give a negative limit, which ExposureValue turns into one
  // line.
  const int64_t lines = std::min<int64_t>(base::DivideOrZero(exposure, uint32_t{lineLength}),
                                          int64_t{frameLength} - kIntegrationMargin);
  const uint32_t queued = Queue(ov9762::kExposure, 3, ExposureValue(lines, kExposureCap));
  return static_cast<int>(FirstFailure(Trigger(true, kI2CUpdateExposure), queued));
}

int CImageSensorOV9762::ExposureWithTotalVUpdate(uint32_t lines, uint32_t exposure) {
  // While not streaming the call reports success and leaves both the sensor and frameLength as
  // they were.
  if (streaming == 0) {
    return 0;
  }
  const uint32_t kept = std::min(lines, kFrameLengthMax);
  const uint32_t frame = kept & kFrameLengthEven;
  const int64_t integration = std::min<int64_t>(base::DivideOrZero(exposure, uint32_t{lineLength}),
                                                int64_t{kept} - kIntegrationMargin);
  uint32_t queued = Queue(ov9762::kFrameLength, 2, frame);
  queued = FirstFailure(
      queued, Queue(ov9762::kExposure, 3, ExposureValue(integration, kExposureWithFrameCap)));
  // One trigger carries both writes, so the new exposure does not travel apart from the frame
  // length it was limited to.
  const uint32_t sent = Trigger(true, kI2CUpdateExposureAndFrameLength);
  // ExposureUpdate limits later exposures by frameLength, so the field must not move ahead of what
  // the sensor was sent.
  if (sent == 0 && queued == 0) {
    frameLength = frame;
  }
  return static_cast<int>(FirstFailure(sent, queued));
}

// Leaves the exposure registers alone. A caller that shortens the frame below the current exposure
// sets both with ExposureWithTotalVUpdate.
int CImageSensorOV9762::TotalVSizeSet(uint32_t lines) {
  const uint32_t frame = std::min(lines, kFrameLengthMax) & kFrameLengthEven;
  const uint32_t queued = Queue(ov9762::kFrameLength, 2, frame);
  const uint32_t sent = Trigger(true, kI2CUpdateFrameLength);
  if (sent == 0 && queued == 0) {
    frameLength = frame;
  }
  return static_cast<int>(FirstFailure(sent, queued));
}

int CImageSensorOV9762::StreamingStart() {
  vrm::os::TaskDelay(kStreamStartMs);
  Write8(ov9762::kModeSelect, 0x01);
  streaming = 1;
  return 0;
}

// Stops the output without touching the standby control, unlike Standby(true).
int CImageSensorOV9762::StreamingStop() {
  const uint32_t result = Write8(ov9762::kModeSelect, 0x00);
  streaming = 0;
  return static_cast<int>(result);
}

void CImageSensorOV9762::ContextSwitchStreamingSuspend() {
  // Alternates between groups 0 and 1, so successive calls write 0xE0 and 0xE1 in turn.
  contextGroup = static_cast<uint8_t>(contextGroup ^ 1);
  Write8(ov9762::kGroupControl, static_cast<uint8_t>(0xE0 | contextGroup));
}

void CImageSensorOV9762::ContextSwitchStreamingResume() { Write8(ov9762::kModeSelect, 0x01); }

int CImageSensorOV9762::OutputSizeSet(uint16_t width, uint16_t height) {
  const uint32_t result = Write16(ov9762::kOutputWidth, width);
  return static_cast<int>(FirstFailure(result, Write16(ov9762::kOutputHeight, height)));
}

int CImageSensorOV9762::StartPositionSet(uint16_t x, uint16_t y) {
  const uint32_t result = Write16(ov9762::kStartX, x);
  return static_cast<int>(FirstFailure(result, Write16(ov9762::kStartY, y)));
}

int CImageSensorOV9762::TestPatternSet(uint32_t pattern, bool enable) {
  // Zero serves both for switching off and for a pattern number outside the table.
  const uint8_t value =
      enable && pattern < std::size(kTestPatternCodes) ? kTestPatternCodes[pattern] : 0;
  const uint32_t queued = Queue(ov9762::kTestPattern, 1, value);
  return static_cast<int>(FirstFailure(Trigger(false, kI2CUpdateNone), queued));
}

// The factor and its inverse are both in 8.8, with a product of 65536: 128 (one half) gives 512
// (two), 256 gives 256. Another factor sends the unbinned value and leaves inverseBinningGain as
// it was.
int CImageSensorOV9762::InverseBinningGainFactorSet(uint16_t factor) {
  uint8_t value = kBinningGainUnbinned;
  if (factor == 256) {
    inverseBinningGain = 256;
    binningFactor = 1;
  } else if (factor == 128) {
    inverseBinningGain = 512;
    binningFactor = 2;
    value = kBinningGainBinned;
  } else {
    binningFactor = 1;
  }
  const uint32_t queued = Queue(ov9762::kBinningGain, 1, value);
  return static_cast<int>(FirstFailure(Trigger(false, kI2CUpdateNone), queued));
}

float CImageSensorOV9762::SensorTemperatureReadGet() {
  if (streaming != 0) {
    CSMBusController* bus = Bus();
    const uint8_t reg[2] = {ov9762::kTemperature >> 8, ov9762::kTemperature & 0xFF};
    uint8_t reading = 0;
    // A failed read is no reading: the last value stands.
    if (bus != nullptr && bus->Read(deviceAddress, reg, sizeof reg, &reading, 1, kTimeout) == 0) {
      // A reading with bit 7 set counts as 0: 0x85 gives 0, while 0x2A gives 42.
      temperature = (reading & 0x80) != 0 ? 0 : reading;
    }
    Write8(ov9762::kTemperature, 0x80);
  }
  // While not streaming, this is the last value read.
  return static_cast<float>(temperature);
}

int CImageSensorOV9762::InfoGet(sCImageSensorInfo* info) {
  if (info == nullptr) {
    return 1;
  }
  // Must come before the module record is copied into `info` below, or the caller would get the
  // earlier serial. The text itself is built by ModuleInfoGet.
  std::memcpy(moduleInfo->serial, serialText, sizeof moduleInfo->serial);
  std::memset(info, 0, sizeof *info);
  info->deviceAddress = ov9762::kBusAddress;
  info->busSpeedHz = kBusSpeed;
  info->testPatternCount = kTestPatterns;
  info->firstPixel = kInfoFirstPixel;
  info->maxAnalogGain = kMaxAnalogGain;
  info->timeUs = kInfoTimeUs;
  info->module = *moduleInfo;
  info->driverWords[0] = kInfoFirstWord;
  info->driverValue = 0;
  return 0;
}

// In lines, not time: with 31.07 us per line, 11 lines are about 342 us and 19 lines about 590 us.
uint32_t CImageSensorOV9762::LatchPointLineCountGet(eImageSensorUpdateType type) {
  switch (type) {
    case kSensorUpdateExposure:
    case kSensorUpdateFrameLength:
    case kSensorUpdateExposureAndFrameLength:
      return 11;
    case kSensorUpdateAnalogGain:
      return 19;
    default:
      return 0;
  }
}

uint32_t CImageSensorOV9762::ContextSwitchConfigGet(uint32_t mode) {
  // Modes 0 and 5 show the same 1280 by 960 window, one in full and one binned to half size, which
  // makes them partners; the other modes have none.
  return mode == 0 ? 5 : mode == 5 ? 0 : kNoPartner;
}

int CImageSensorOV9762::ContextSwitch(uint32_t mode) {
  // Moves the driver's timing to the partner mode. No register is written here.
  return ConfigUpdate(ContextSwitchConfigGet(mode)) != 0 ? 1 : 0;
}

// Writes the register alone; binningFactor and inverseBinningGain are set by
// InverseBinningGainFactorSet.
int CImageSensorOV9762::SetBinningMode(eImageSensorBinningType kind) {
  if (kind != 1 && kind != 2) {
    return 1;
  }
  const uint32_t queued =
      Queue(ov9762::kBinningGain, 1, kind == 1 ? kBinningGainUnbinned : kBinningGainBinned);
  return static_cast<int>(FirstFailure(Trigger(false, kI2CUpdateNone), queued));
}

void CImageSensorOV9762::BinningModeSupportGet(uint32_t mode, uint32_t* out) {
  if (out != nullptr) {
    const sCImageSensorConfig* config = ConfigGet(mode);
    *out = config != nullptr && config->binH != 0 ? 3 : 0;
  }
}

int CImageSensorOV9762::ConfigBinningModeGet(uint32_t mode) {
  const sCImageSensorConfig* config = ConfigGet(mode);
  // 2 is the kind for which SetBinningMode writes the binned gain.
  return config != nullptr && config->binH != 0 ? 2 : 0;
}

void CImageSensorOV9762::GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* c) {
  if (a != nullptr) {
    *a = false;
  }
  if (b != nullptr) {
    *b = secondFlag_;
  }
  if (type != nullptr) {
    *type = {};
  }
  if (c != nullptr) {
    *c = false;
  }
}

// PerModuleLSCGet copies exactly this number of bytes, so a caller can size its map buffer from
// the answer.
void CImageSensorOV9762::PerModuleLSCInfoGet(uint8_t* columns, uint8_t* rows, uint16_t* bytes) {
  *columns = kLscColumns;
  *rows = kLscRows;
  *bytes = kLscBytes;
}

// The map is copied whether or not it checks out; `valid` tells the caller if it may be used. The
// grid positions run from 0.01 to 0.99 on both axes.
void CImageSensorOV9762::PerModuleLSCGet(uint8_t* valid, uint8_t* map, float* xs, float* ys) {
  const auto* nvm = static_cast<const uint8_t*>(nvmData);
  if (map != nullptr) {
    std::memcpy(map, nvm + kLscMap, kLscBytes);
  }
  PerModuleComputeUniformLSCGridPos(kLscColumns, kLscRows, 0.01f, 0.99f, 0.01f, 0.99f, xs, ys);
  if (valid == nullptr) {
    return;
  }
  *valid = 0;
  // Both low flag bits must be set before the checksum is even tried. The map and its check byte
  // then have to add up to 0 modulo 256, with two further bytes included for formats 0 and 1.
  if ((nvm[kLscFlags] & 3) == 3) {
    uint8_t sum = nvm[kLscChecksum];
    if (nvm[kNvmFormat] <= 1) {
      sum = static_cast<uint8_t>(sum + nvm[kLscExtra] + nvm[kLscExtra + 1]);
    }
    for (uint32_t i = 0; i < kLscBytes; ++i) {
      sum = static_cast<uint8_t>(sum + nvm[kLscMap + i]);
    }
    *valid = sum == 0 ? 1 : 0;
  }
}

void CImageSensorOV9762::StaticDefectTableGet(uint32_t mode,
                                              sCImageSensorStaticDefecTableInfo* table,
                                              uint32_t* count, sCIspStaticDPCData* dpc) {
  const sCImageSensorConfig* config = ConfigGet(mode);
  // Begin and Finish run in every case, so an unknown or binned mode yields a finished table
  // without entries.
  defectTable.Begin();
  // The binned mode takes no table.
  if (config != nullptr && config->binH == 0) {
    for (uint32_t i = 0; i < defectList.Count(); ++i) {
      // Moves an entry from array to window coordinates: column 1188 becomes 1140 in mode 0, whose
      // window starts at 48. The result can fall outside a smaller window, which is why the
      // window's size goes along.
      defectTable.Emit(defectList[i].row - config->yOffset, defectList[i].column - config->xOffset,
                       config->width, config->height);
    }
  }
  defectTable.Finish(table, count, dpc);
}

uint16_t CImageSensorOV9762::GetFrameCntRegAddr() { return ov9762::kFrameCounter; }

}  // namespace irisk
