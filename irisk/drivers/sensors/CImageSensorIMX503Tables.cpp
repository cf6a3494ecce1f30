// The IMX503's built-in tables.
//
// The maker's register values are not carried here. Our lists have the lengths and the sharing
// of the maker's: the start-up lists open with the register-access codes; each mode list sets the
// mode's frame length, its line length (in half pixel clocks), its output size and timing
// registers of our own; the split phase-detection enable lists set the split line length and turn
// the second output on, and the disable lists give the mode's line length back and turn it off.

#include "irisk/drivers/sensors/CImageSensorIMX503Tables.h"

#include <array>
#include <cstddef>
#include <utility>

#include "irisk/abi/sensor_imx343.h"
#include "irisk/drivers/sensors/register_lists.h"

namespace irisk::imx503_tables {
namespace {

using imx405::FillerList;
using imx405::ListEntry;

// Builds the register lists at compile time, so that the exported arrays at the end are constant
// data. The rows become records through Record and Table, and ModeList reads sizes and timings
// back from those records, so the numbers are written once. Variant makes the distinct lists of a
// chip variant and Entries lays them out by list index, pointing several indexes at one list.
// StartList and SplitList make the start-up and split lists in the same way, and the exported list
// tables point into these static arrays.
struct sModeRow {
  uint16_t width;
  uint16_t height;
  uint8_t binned;
  // Frames a second in 8.8 fixed point: 30717 is 119.99, which is also 1020000000 / (2200 * 3864).
  uint16_t maxRate;
  uint16_t minRate;
  // Pixel clocks a line, where the registers and the split lengths count half clocks.
  uint16_t lineLength;
  uint32_t frameLength;
  uint16_t yOffset;  // row in bits 4-15, crop rows in bits 0-3
};

// A row's position is its mode number, and the readout, fine integration and split tables use the
// same order. Offset 76 is 0x4C, row 64 and 12 crop rows, as kReadoutPositions gives for mode 12.
constexpr sModeRow kRows[CImageSensorIMX503::kModes] = {
    {4224, 3176, 0, 30717, 114, 2200, 3864, 0},   {4224, 6336, 0, 15357, 114, 2200, 7724, 4},
    {4224, 3176, 0, 15357, 114, 2200, 7724, 0},   {4224, 3176, 0, 15357, 75, 3328, 5108, 0},
    {4224, 3176, 0, 15357, 75, 3328, 5108, 0},    {4224, 6336, 0, 7677, 75, 3328, 10216, 4},
    {4224, 3176, 0, 7677, 75, 3328, 10216, 0},    {2112, 1188, 1, 61437, 106, 2368, 1792, 400},
    {2112, 1188, 1, 30717, 114, 2200, 3864, 400}, {4224, 3176, 0, 7677, 63, 3976, 8548, 0},
    {2112, 1188, 1, 30717, 69, 3616, 2348, 400},  {4224, 2376, 0, 30717, 114, 2200, 3864, 400},
    {4224, 6048, 0, 15357, 114, 2200, 7724, 76},  {4224, 6048, 0, 7672, 114, 2200, 15470, 76},
    {4224, 2376, 0, 15357, 114, 2200, 7728, 400}, {4224, 4768, 0, 15349, 114, 2200, 7728, 396},
    {2112, 1512, 1, 15357, 106, 2368, 7180, 76},  {4224, 6336, 0, 7677, 75, 3328, 10216, 4},
    {4224, 6336, 0, 7677, 71, 3520, 9656, 4},     {4224, 6352, 0, 7677, 20, 13104, 6356, 0},
    {4032, 3024, 0, 30717, 114, 2200, 3864, 80},
};

// Designated initialisers must keep the struct's member order. Mode 13 takes settings index 1
// where the others take their own number, and mode 20's offset of 96 columns centres 4032 in 4224.
constexpr sCImageSensorConfig Record(const sModeRow& row, uint32_t mode) {
  return {.sensorId = CImageSensorIMX503::kSensorId,
          .width = row.width,
          .height = row.height,
          .binH = row.binned,
          .binV = row.binned,
          .gain = 256,
          .maxFrameRate = row.maxRate,
          .minFrameRate = row.minRate,
          .lineLength = row.lineLength,
          .hdrInfo = 0,
          .frameLength = row.frameLength,
          .pixelRate = 1020000000,
          .settingsIndex = mode == 13 ? 1u : mode,
          .blackLevel = 16,
          .settleTime = 5,
          .reserved = 0,
          .lanes = 2,
          .xOffset = static_cast<uint16_t>(mode == 20 ? 96 : 0),
          .yOffset = row.yOffset,
          .clockConfig = 0x0100041E,
          .pixelFormat = mode == 9 ? 2u : 1u};
}

// Expands to one Record call per index, each index serving as both row and mode number.
template <size_t... kIndex>
constexpr std::array<sCImageSensorConfig, CImageSensorIMX503::kModes> Table(
    std::index_sequence<kIndex...>) {
  return {Record(kRows[kIndex], kIndex)...};
}

constexpr auto kModeTable = Table(std::make_index_sequence<CImageSensorIMX503::kModes>());

template <size_t kCount>
using List = std::array<sRegPair, kCount>;

/// A mode list: frame length, line length in half clocks, output size, a digital crop of columns
/// where the mode has one, then timing registers of our own.
template <size_t kCount>
constexpr List<kCount> ModeList(uint32_t mode, uint8_t seed) {
  const sCImageSensorConfig& m = kModeTable[mode];
  List<kCount> list{};
  size_t n = 0;
  // Keeps the low byte, so callers pass a value whole or shifted by 8. Writing past kCount is not
  // allowed in a constant expression, so a list too short for its fixed pairs fails to compile.
  const auto put = [&](uint16_t reg, uint32_t value) {
    list[n++] = {reg, static_cast<uint16_t>(value & 0xFF)};
  };
  put(0x0156, m.frameLength >> 8);
  put(0x0157, m.frameLength);
  // Doubled to half clocks: 2200 becomes 4400, 0x1130, sent as 0x11 and 0x30.
  put(0x015A, (2u * m.lineLength) >> 8);
  put(0x015B, 2u * m.lineLength);
  put(0x0178, m.width >> 8);
  put(0x0179, m.width);
  put(0x017A, m.height >> 8);
  put(0x017B, m.height);
  // True for mode 20 alone; this is the extra pair that makes its list one longer, so its timing
  // part stays as long as the others'.
  if (m.xOffset != 0) {
    put(0x0175, m.xOffset);
  }
  // Fills the rest of the list, 118 pairs for a list of 126, at rising addresses; put wraps the
  // values to a byte.
  for (uint16_t i = 0; n < kCount; ++i) {
    put(static_cast<uint16_t>(0x3A00 + i), seed + i * 5u);
  }
  return list;
}

/// The unique lists of a variant: modes 0-10 and 17-19 of `kMode` pairs, mode 20 of one more.
template <size_t kMode>
struct VariantLists {
  // Modes 11 to 16 have no lists here: Entries serves them from m[0], m[1], m[5] and m[7].
  List<kMode> m[11];
  List<kMode> m17, m18, m19;
  List<kMode + 1> m20;
};

// The sequence must hold 11 indexes to fill m. The mode number is added to the seed, so the timing
// values differ from mode to mode.
template <size_t kMode, size_t... kIndex>
constexpr VariantLists<kMode> Variant(uint8_t seed, std::index_sequence<kIndex...>) {
  return {{ModeList<kMode>(kIndex, seed + kIndex)...},
          ModeList<kMode>(17, seed + 17),
          ModeList<kMode>(18, seed + 18),
          ModeList<kMode>(19, seed + 19),
          ModeList<kMode + 1>(20, seed + 20)};
}

// Position is the list index, with the common list last at kCommonEntry. Entries point into v,
// which must therefore have static storage. Sharing means that changing row 0 also changes what
// indexes 11 and 14 send.
template <size_t kMode, size_t kCommon>
constexpr std::array<sCfgRegSetting, kListEntries> Entries(const VariantLists<kMode>& v,
                                                           const List<kCommon>& common) {
  // Entries 11 and 14 share list 0, 12 and 15 list 1, 13 list 5 and 16 list 7.
  return {ListEntry(v.m[0]), ListEntry(v.m[1]), ListEntry(v.m[2]),  ListEntry(v.m[3]),
          ListEntry(v.m[4]), ListEntry(v.m[5]), ListEntry(v.m[6]),  ListEntry(v.m[7]),
          ListEntry(v.m[8]), ListEntry(v.m[9]), ListEntry(v.m[10]), ListEntry(v.m[0]),
          ListEntry(v.m[1]), ListEntry(v.m[5]), ListEntry(v.m[0]),  ListEntry(v.m[1]),
          ListEntry(v.m[7]), ListEntry(v.m17),  ListEntry(v.m18),   ListEntry(v.m19),
          ListEntry(v.m20),  ListEntry(common)};
}

// 126 pairs here and 122 in the other variant; the difference falls in the timing part, 118
// against 114.
constexpr auto kTnLists = Variant<126>(0x11, std::make_index_sequence<11>());
constexpr auto kTyLists = Variant<122>(0x51, std::make_index_sequence<11>());
constexpr auto kTnCommon = FillerList<453>(0x4000, 0x23);
constexpr auto kTyCommon = FillerList<457>(0x4400, 0x37);
constexpr auto kTnEntries = Entries(kTnLists, kTnCommon);
constexpr auto kTyEntries = Entries(kTyLists, kTyCommon);

/// A start-up list: the access codes, then manufacturer registers of our own.
template <size_t kCount>
constexpr List<kCount> StartList(uint16_t base, uint8_t seed) {
  List<kCount> list{};
  // The access codes have to come before the manufacturer registers they unlock.
  for (size_t i = 0; i < 3; ++i) {
    list[i] = {imx343::kAccessCodes[i].address, imx343::kAccessCodes[i].value};
  }
  // Starts at 3, so the first address is base + 3: 0x4803 to 0x4821 for kFirst.
  for (size_t i = 3; i < kCount; ++i) {
    list[i] = {static_cast<uint16_t>(base + i), static_cast<uint16_t>((seed + i * 3) & 0xFF)};
  }
  return list;
}

constexpr auto kFirst = StartList<34>(0x4800, 0x41);
constexpr auto kSecond = StartList<454>(0x4900, 0x5B);

/// A split list: the line length (when `lineLength` is not 0), the second output, then timing
/// registers of our own.
template <size_t kCount>
constexpr List<kCount> SplitList(uint32_t lineLength, bool on, uint8_t seed) {
  List<kCount> list{};
  size_t n = 0;
  const auto put = [&](uint16_t reg, uint32_t value) {
    if (n < kCount) {
      list[n++] = {reg, static_cast<uint16_t>(value & 0xFF)};
    }
  };
  // SplitPDLineLenSet searches for this pair; 6656 is sent as 0x1A and 0x00. With 0 the pair is
  // absent, and that method falls back to twice the mode's line length.
  if (lineLength != 0) {
    put(0x015A, lineLength >> 8);
    put(0x015B, lineLength);
  }
  put(0x0169, on ? 1 : 0);
  for (uint16_t i = 0; n < kCount; ++i) {
    put(static_cast<uint16_t>(0x3E00 + i), seed + i * 9u);
  }
  return list;
}

// Split line lengths (half clocks) of our own, each longer than twice the mode's line.
constexpr auto kEnableA = SplitList<8>(6656, true, 0x10);  // modes 0, 11, 14, 20
constexpr auto kEnableB = SplitList<7>(6656, true, 0x20);  // 1, 5, 12, 13, 15
constexpr auto kEnable2 = SplitList<8>(6656, true, 0x30);
// 5888 half clocks against 2 * 2368 = 4736 for the mode's own line.
constexpr auto kEnableC = SplitList<6>(5888, true, 0x40);  // 7, 16
constexpr auto kEnable8 = SplitList<10>(6656, true, 0x50);
constexpr auto kEnable9 = SplitList<10>(8448, true, 0x60);
// Mode 17 therefore runs on the fallback of SplitPDLineLenSet, 2 * 3328 = 6656.
constexpr auto kEnable17 = SplitList<11>(0, true, 0x70);  // no line length of its own
constexpr auto kEnable18 = SplitList<14>(7680, true, 0x80);
// 2 * 2200 = 4400, the length ModeList writes for mode 0.
constexpr auto kDisableA = SplitList<8>(2 * 2200, false, 0x11);
constexpr auto kDisableB = SplitList<7>(2 * 2200, false, 0x21);
constexpr auto kDisable2 = SplitList<8>(2 * 2200, false, 0x31);
constexpr auto kDisableC = SplitList<6>(2 * 2368, false, 0x41);
constexpr auto kDisable8 = SplitList<10>(2 * 2200, false, 0x51);
constexpr auto kDisable9 = SplitList<10>(2 * 3976, false, 0x61);
constexpr auto kDisable17 = SplitList<11>(2 * 3328, false, 0x71);
constexpr auto kDisable18 = SplitList<7>(2 * 3520, false, 0x81);
// Its count of 0 keeps the loops in SplitPDLineLenSet and SplitPDEnable off the null pointer.
constexpr sCfgRegSetting kEmpty = {nullptr, 0, 0, "null"};

}  // namespace

// Copies of the compile-time records; the extern declarations in the header are what give these
// const arrays external linkage.
const sCImageSensorConfig _IMX503_Configs[CImageSensorIMX503::kModes] = {
    kModeTable[0],  kModeTable[1],  kModeTable[2],  kModeTable[3],  kModeTable[4],  kModeTable[5],
    kModeTable[6],  kModeTable[7],  kModeTable[8],  kModeTable[9],  kModeTable[10], kModeTable[11],
    kModeTable[12], kModeTable[13], kModeTable[14], kModeTable[15], kModeTable[16], kModeTable[17],
    kModeTable[18], kModeTable[19], kModeTable[20],
};

// First and last column, first and last row, both ends inclusive, then the digital crop in columns
// and rows. Mode 7 reads rows 400 to 2775, 2376 of them, for 1188 binned lines.
const CImageSensorIMX403::sReadoutPosition kReadoutPositions[CImageSensorIMX503::kModes] = {
    {0, 4223, 0, 3175, 0, 0},    {0, 4223, 0, 3175, 0, 4},   {0, 4223, 0, 3175, 0, 0},
    {0, 4223, 0, 3175, 0, 0},    {0, 4223, 0, 3175, 0, 0},   {0, 4223, 0, 3175, 0, 4},
    {0, 4223, 0, 3175, 0, 0},    {0, 4223, 400, 2775, 0, 0}, {0, 4223, 400, 2775, 0, 0},
    {0, 4223, 0, 3175, 0, 0},    {0, 4223, 400, 2775, 0, 0}, {0, 4223, 400, 2775, 0, 0},
    {0, 4223, 64, 3111, 0, 12},  {0, 4223, 64, 3111, 0, 12}, {0, 4223, 400, 2775, 0, 0},
    {0, 4223, 384, 2791, 0, 12}, {0, 4223, 64, 3111, 0, 6},  {0, 4223, 0, 3175, 0, 4},
    {0, 4223, 0, 3175, 0, 4},    {0, 4223, 0, 6351, 0, 0},   {0, 4223, 80, 3111, 96, 0},
};

// Indexed by mode; 10288 clocks at 1020000000 a second are about 10.09 microseconds.
const uint32_t kFineIntegration[CImageSensorIMX503::kModes] = {
    10288, 10288, 10288, 10288, 10288, 10288, 10288, 6184,  8608,  10288, 11176,
    5776,  10288, 10288, 10288, 10288, 11176, 9704,  10928, 14480, 10288,
};

const sCfgRegSetting kStartFirst = ListEntry(kFirst);
const sCfgRegSetting kStartSecond = ListEntry(kSecond);

const sCfgRegSetting _sSensorRegCfgIMX503_TN_Ptrs[kListEntries] = {
    kTnEntries[0],  kTnEntries[1],  kTnEntries[2],  kTnEntries[3],  kTnEntries[4],  kTnEntries[5],
    kTnEntries[6],  kTnEntries[7],  kTnEntries[8],  kTnEntries[9],  kTnEntries[10], kTnEntries[11],
    kTnEntries[12], kTnEntries[13], kTnEntries[14], kTnEntries[15], kTnEntries[16], kTnEntries[17],
    kTnEntries[18], kTnEntries[19], kTnEntries[20], kTnEntries[21],
};
const sCfgRegSetting _sSensorRegCfgIMX503_TY_Ptrs[kListEntries] = {
    kTyEntries[0],  kTyEntries[1],  kTyEntries[2],  kTyEntries[3],  kTyEntries[4],  kTyEntries[5],
    kTyEntries[6],  kTyEntries[7],  kTyEntries[8],  kTyEntries[9],  kTyEntries[10], kTyEntries[11],
    kTyEntries[12], kTyEntries[13], kTyEntries[14], kTyEntries[15], kTyEntries[16], kTyEntries[17],
    kTyEntries[18], kTyEntries[19], kTyEntries[20], kTyEntries[21],
};

// Indexed by mode number. Modes 3, 4, 6, 10 and 19 have no enable list.
const sCfgRegSetting _sSplitPDEnableCfgIMX503_Ptrs[CImageSensorIMX503::kModes] = {
    ListEntry(kEnableA),
    ListEntry(kEnableB),
    ListEntry(kEnable2),
    kEmpty,
    kEmpty,
    ListEntry(kEnableB),
    kEmpty,
    ListEntry(kEnableC),
    ListEntry(kEnable8),
    ListEntry(kEnable9),
    kEmpty,
    ListEntry(kEnableA),
    ListEntry(kEnableB),
    ListEntry(kEnableB),
    ListEntry(kEnableA),
    ListEntry(kEnableB),
    ListEntry(kEnableC),
    ListEntry(kEnable17),
    ListEntry(kEnable18),
    kEmpty,
    ListEntry(kEnableA),
};
// Must keep the order of the enable table: SplitPDEnable picks from one or the other with the same
// mode.
const sCfgRegSetting _sSplitPDDisableCfgIMX503_Ptrs[CImageSensorIMX503::kModes] = {
    ListEntry(kDisableA),
    ListEntry(kDisableB),
    ListEntry(kDisable2),
    kEmpty,
    kEmpty,
    ListEntry(kDisableB),
    kEmpty,
    ListEntry(kDisableC),
    ListEntry(kDisable8),
    ListEntry(kDisable9),
    kEmpty,
    ListEntry(kDisableA),
    ListEntry(kDisableB),
    ListEntry(kDisableB),
    ListEntry(kDisableA),
    ListEntry(kDisableB),
    ListEntry(kDisableC),
    ListEntry(kDisable17),
    ListEntry(kDisable18),
    ListEntry(kDisableA),
    ListEntry(kDisableA),
};

}  // namespace irisk::imx503_tables
