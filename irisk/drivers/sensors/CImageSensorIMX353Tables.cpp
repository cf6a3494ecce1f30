// The IMX353's and IMX353T's built-in tables.
//
// As for the IMX343, the bulk of the maker's register lists is not carried: our mode lists hold
// the timing, readout window, output size and binning of each mode, and our initial lists the
// access codes, the output format and the timing clock's multiplier (0x0307), which is what
// tells a "_198" set from its twin.

#include "irisk/drivers/sensors/CImageSensorIMX353Tables.h"

#include <array>
#include <iterator>

namespace irisk::imx353_tables {
namespace {

using imx343_tables::kClockPixFreq0;
using imx343_tables::kClockPixFreq1;
using imx343_tables::ModeList;
using imx343_tables::sModeRow;
using imx343_tables::sReadoutWindow;
constexpr uint32_t kModes = CImageSensorIMX353::kModes;
using Table = std::array<sCImageSensorConfig, kModes>;

/// The IMX343's rows with the tenth mode, the full array read out at double height.
template <size_t kCount>
constexpr std::array<sModeRow, kModes> WithSifr(const sModeRow (&rows)[kCount]) {
  std::array<sModeRow, kModes> out{};
  std::copy(std::begin(rows), std::end(rows), out.begin());
  out[CImageSensorIMX353::kSifrMode] = {4224, 6048, 0, 0x1DFD, 0x0300, 4128, 6396, 0, 0};
  return out;
}

constexpr Table Build(const std::array<sModeRow, kModes>& rows, uint32_t clock) {
  Table table{};
  for (uint32_t mode = 0; mode < kModes; ++mode) {
    table[mode] = imx343_tables::Record(rows[mode], mode, clock, CImageSensorIMX353::kSensorId);
  }
  return table;
}

constexpr Table PixFreq0() {
  Table table = Build(WithSifr(imx343_tables::kPixFreq0Rows), kClockPixFreq0);
  table[6].height = 6048;
  table[7].height = 4752;
  return table;
}

constexpr Table Revision1() {
  Table table = Build(WithSifr(imx343_tables::kRevision1Rows), kClockPixFreq1);
  table[8].frameLength = 6028;
  table[8].settingsIndex = 3;
  return table;
}

constexpr Table kPixFreq1Table = Build(WithSifr(imx343_tables::kPixFreq1Rows), kClockPixFreq1);
constexpr Table kPixFreq0Table = PixFreq0();
constexpr Table kRevision1Table = Revision1();

/// The IMX353T: the 792 MHz records with four times the line length and slower rates.
struct sSlowRow {
  uint16_t lineLength;
  uint16_t maxRate;  // 8.8 frames per second
  uint16_t minRate;
  uint32_t lanes;
};
constexpr sSlowRow kSlowRows[CImageSensorIMX353T::kModes] = {
    {16512, 0x0EFD, 0x0100, 0},  // 14.988 fps
    {16512, 0x0EFD, 0x0100, 0},  //
    {16512, 0x0EFD, 0x0100, 0},  //
    {8864, 0x3C30, 0x0200, 0},   // 60.188 fps
    {10368, 0x1E00, 0x0200, 2},  // 30.000 fps
    {9984, 0x1E00, 0x0200, 2},   //
    {16512, 0x1DFD, 0x0100, 2},  // 29.988 fps
    {9984, 0x3C02, 0x0200, 2},   // 60.008 fps
    {8864, 0x3C02, 0x0200, 2},   //
};

constexpr std::array<sCImageSensorConfig, CImageSensorIMX353T::kModes> Slow() {
  std::array<sCImageSensorConfig, CImageSensorIMX353T::kModes> table{};
  for (uint32_t mode = 0; mode < table.size(); ++mode) {
    table[mode] = kPixFreq0Table[mode];
    table[mode].lineLength = kSlowRows[mode].lineLength;
    table[mode].maxFrameRate = kSlowRows[mode].maxRate;
    table[mode].minFrameRate = kSlowRows[mode].minRate;
    table[mode].lanes = kSlowRows[mode].lanes;
  }
  table[6].height = 3024;
  table[7].height = 2376;
  return table;
}
constexpr auto kSlowTable = Slow();

}  // namespace

const sCImageSensorConfig* PixFreq1Table() { return kPixFreq1Table.data(); }
const sCImageSensorConfig* PixFreq0Table() { return kPixFreq0Table.data(); }
const sCImageSensorConfig* Revision1Table() { return kRevision1Table.data(); }
const sCImageSensorConfig* SlowTable() { return kSlowTable.data(); }

namespace {

constexpr auto kListsPixFreq1 = imx343_tables::Lists(kPixFreq1Table, kReadoutWindows);
constexpr auto kListsPixFreq0 = imx343_tables::Lists(kPixFreq0Table, kReadoutWindows);
constexpr auto kListsRevision1 = imx343_tables::Lists(kRevision1Table, kReadoutWindows);

constexpr sCfgRegSetting Row(const ModeList& list) { return imx343_tables::Row(list); }
// ZB, first silicon: modes 0-7, then the initial list; the eighth mode's record names list 3.
constexpr std::array<sCfgRegSetting, 9> kRowsZB1 = {
    Row(kListsRevision1[0]), Row(kListsRevision1[1]), Row(kListsRevision1[2]),
    Row(kListsRevision1[3]), Row(kListsRevision1[4]), Row(kListsRevision1[5]),
    Row(kListsRevision1[6]), Row(kListsRevision1[7]), InitialRow(kInitialPixFreq1)};
// ZH, first silicon: modes 0-8 with 3 and 8 sharing a list, then the initial list.
constexpr std::array<sCfgRegSetting, 10> kRowsZH1 = {
    Row(kListsRevision1[0]),     Row(kListsRevision1[1]), Row(kListsRevision1[2]),
    Row(kListsRevision1[3]),     Row(kListsRevision1[4]), Row(kListsRevision1[5]),
    Row(kListsRevision1[6]),     Row(kListsRevision1[7]), Row(kListsRevision1[3]),
    InitialRow(kInitialPixFreq1)};

template <size_t kLists, size_t kInitial>
constexpr std::array<sCfgRegSetting, kLists + 1> Rows(
    const std::array<ModeList, kModes>& lists, const std::array<sRegPair, kInitial>& initial) {
  std::array<sCfgRegSetting, kLists + 1> rows{};
  for (size_t i = 0; i < kLists; ++i) {
    rows[i] = Row(lists[i]);
  }
  rows[kLists] = InitialRow(initial);
  return rows;
}

// The second silicon: ZB has all ten modes, ZH the first nine.
constexpr auto kRowsZB2 = Rows<10>(kListsPixFreq1, kInitialPixFreq1);
constexpr auto kRowsZB2_198 = Rows<10>(kListsPixFreq0, kInitialPixFreq0);
constexpr auto kRowsZH2 = Rows<9>(kListsPixFreq1, kInitialPixFreq1);
constexpr auto kRowsZH2_198 = Rows<9>(kListsPixFreq0, kInitialPixFreq0);

// The patch lists: the IMX343's fifteen registers, the ZB lists with a sixteenth.
constexpr sRegPair kZBY[] = {
    {0x4905, 0x4C}, {0x448A, 0x0F}, {0x48CB, 0x1C}, {0x448E, 0x0D}, {0x4915, 0x47}, {0x44A2, 0x0C},
    {0x48DB, 0x1D}, {0x44A6, 0x0E}, {0x4925, 0x52}, {0x492D, 0x52}, {0x44BA, 0x0C}, {0x44C6, 0x0C},
    {0x48EB, 0x1C}, {0x44BE, 0x0D}, {0x44CA, 0x0D}, {0xD945, 0x0E},
};
constexpr sRegPair kZBN[] = {
    {0x4905, 0x40}, {0x448A, 0x0B}, {0x48CB, 0x1C}, {0x448E, 0x0A}, {0x4915, 0x3D}, {0x44A2, 0x08},
    {0x48DB, 0x1D}, {0x44A6, 0x0A}, {0x4925, 0x52}, {0x492D, 0x52}, {0x44BA, 0x0C}, {0x44C6, 0x0C},
    {0x48EB, 0x1C}, {0x44BE, 0x0D}, {0x44CA, 0x0D}, {0xD945, 0x0E},
};
constexpr sRegPair kZHY[] = {
    {0x4905, 0x51}, {0x448A, 0x0C}, {0x48CB, 0x16}, {0x448E, 0x0B}, {0x4915, 0x4F},
    {0x44A2, 0x09}, {0x48DB, 0x19}, {0x44A6, 0x0B}, {0x4925, 0x53}, {0x492D, 0x53},
    {0x44BA, 0x0F}, {0x44C6, 0x0F}, {0x48EB, 0x1C}, {0x44BE, 0x12}, {0x44CA, 0x12},
};
constexpr sRegPair kZHN[] = {
    {0x4905, 0x44}, {0x448A, 0x0C}, {0x48CB, 0x16}, {0x448E, 0x0B}, {0x4915, 0x42},
    {0x44A2, 0x09}, {0x48DB, 0x19}, {0x44A6, 0x0B}, {0x4925, 0x53}, {0x492D, 0x53},
    {0x44BA, 0x0F}, {0x44C6, 0x0F}, {0x48EB, 0x1C}, {0x44BE, 0x12}, {0x44CA, 0x12},
};
constexpr sRegPair kZHYPsrr[] = {
    {0x4905, 0x49}, {0x448A, 0x0F}, {0x48CB, 0x1C}, {0x448E, 0x0D}, {0x4915, 0x46},
    {0x44A2, 0x0D}, {0x48DB, 0x1D}, {0x44A6, 0x0D}, {0x4925, 0x57}, {0x492D, 0x57},
    {0x44BA, 0x0E}, {0x44C6, 0x0E}, {0x48EB, 0x1C}, {0x44BE, 0x0D}, {0x44CA, 0x0D},
};

// The IMX353T's board lists: twice the line length, then the lane setting.
constexpr sRegPair kSlowLong[] = {{0x015A, 0x81}, {0x015B, 0x00}, {0x0511, 0x81}};
constexpr sRegPair kSlowBinned[] = {{0x015A, 0x45}, {0x015B, 0x40}, {0x0511, 0x81}};
constexpr sRegPair kSlowFast[] = {{0x015A, 0x51}, {0x015B, 0x00}, {0x0511, 0x81}};
constexpr sRegPair kSlowShort[] = {{0x015A, 0x4E}, {0x015B, 0x00}, {0x0511, 0x81}};
constexpr List kSlowLists[] = {
    {kSlowLong, 3},  {kSlowLong, 3}, {kSlowLong, 3},  {kSlowBinned, 3}, {kSlowFast, 3},
    {kSlowShort, 3}, {kSlowLong, 3}, {kSlowShort, 3}, {kSlowBinned, 3},
};

}  // namespace

const Set sSensorRegCfgZBPtrs = {kRowsZB1.data(), kRowsZB1.size(), "ZB"};
const Set sSensorRegCfgZBY_Ptrs = {kRowsZB2.data(), kRowsZB2.size(), "ZBY"};
const Set sSensorRegCfgZBY_198_Ptrs = {kRowsZB2_198.data(), kRowsZB2_198.size(), "ZBY_198"};
const Set sSensorRegCfgZBN_Ptrs = {kRowsZB2.data(), kRowsZB2.size(), "ZBN"};
const Set sSensorRegCfgZBN_198_Ptrs = {kRowsZB2_198.data(), kRowsZB2_198.size(), "ZBN_198"};
const Set sSensorRegCfgZHPtrs = {kRowsZH1.data(), kRowsZH1.size(), "ZH"};
const Set sSensorRegCfgZHY_Ptrs = {kRowsZH2.data(), kRowsZH2.size(), "ZHY"};
const Set sSensorRegCfgZHN_Ptrs = {kRowsZH2.data(), kRowsZH2.size(), "ZHN"};
const Set sSensorRegCfgZHY_198_Ptrs = {kRowsZH2_198.data(), kRowsZH2_198.size(), "ZHY_198"};
const Set sSensorRegCfgZHN_198_Ptrs = {kRowsZH2_198.data(), kRowsZH2_198.size(), "ZHN_198"};

const List kPatchZBY = {kZBY, std::size(kZBY)};
const List kPatchZBN = {kZBN, std::size(kZBN)};
const List kPatchZHY = {kZHY, std::size(kZHY)};
const List kPatchZHN = {kZHN, std::size(kZHN)};
const List kPatchZHYPsrr = {kZHYPsrr, std::size(kZHYPsrr)};

const List* SlowBoardList(uint32_t mode) {
  return mode < std::size(kSlowLists) ? &kSlowLists[mode] : nullptr;
}

}  // namespace irisk::imx353_tables
