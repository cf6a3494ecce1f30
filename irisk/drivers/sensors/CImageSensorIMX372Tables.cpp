// The IMX372's built-in tables. As for the rest of the family, the maker's bulk settings are not
// carried: our mode lists hold each mode's timing, window, output size and binning, our initial
// lists the access codes, output format and clock multiplier; the build and fab variants carry
// the same lists of ours.

#include "irisk/drivers/sensors/CImageSensorIMX372Tables.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "irisk/drivers/sensors/CImageSensorIMX353Tables.h"
#include "irisk/drivers/sensors/CImageSensorIMX356Tables.h"

namespace irisk::imx372_tables {
namespace {

using imx343_tables::ModeList;
using imx343_tables::sModeRow;
using imx343_tables::sReadoutWindow;
using Table = std::array<sCImageSensorConfig, kModes>;

/// The IMX356's ten rows with mode 6 read out whole at double height, then modes 9 and 10.
constexpr std::array<sModeRow, kModes> Rows(const sModeRow (&rows356)[imx356_tables::kModes],
                                            const sModeRow& mode9, const sModeRow& mode10) {
  std::array<sModeRow, kModes> rows{};
  std::copy(std::begin(rows356), std::begin(rows356) + 9, rows.begin());
  rows[6].width = 4224;
  rows[6].height = 6048;
  rows[6].xOffset = 0;
  rows[6].yOffset = 0;
  rows[9] = mode9;
  rows[10] = mode10;
  return rows;
}

constexpr Table Build(const std::array<sModeRow, kModes>& rows, uint32_t clock,
                      uint32_t mode9List) {
  Table table{};
  for (uint32_t mode = 0; mode < kModes; ++mode) {
    table[mode] = imx343_tables::Record(rows[mode], mode, clock, CImageSensorIMX372::kSensorId);
  }
  table[9].settingsIndex = mode9List;
  return table;
}

constexpr Table PixFreq1() {
  auto rows = Rows(imx356_tables::kPixFreq1Rows, {4224, 3024, 0, 0x1DFD, 0x013A, 2496, 5352, 0, 0},
                   {4224, 6048, 0, 0x1E02, 0x013A, 2496, 10704, 0, 0});
  rows[8].frameLength = 6028;
  // The 801.6 MHz record of mode 9 sends list 10 and is held to 29.988 fps.
  return Build(rows, imx343_tables::kClockPixFreq1, 10);
}

constexpr Table kPixFreq1Table = PixFreq1();
constexpr Table kPixFreq0Table =
    Build(Rows(imx356_tables::kPixFreq0Rows, {4224, 3024, 0, 0x3BF0, 0x0136, 2496, 5288, 0, 0},
               {4224, 6048, 0, 0x1E02, 0x0136, 2496, 10576, 0, 0}),
          imx343_tables::kClockPixFreq0, 9);

constexpr std::array<sReadoutWindow, kModes> Plain() {
  std::array<sReadoutWindow, kModes> out{};
  for (uint32_t i = 0; i < kModes; ++i) {
    const sAlignedReadoutWindow& w = kReadoutWindows[i];
    out[i] = {static_cast<uint16_t>(w.xStart), static_cast<uint16_t>(w.xEnd),
              static_cast<uint16_t>(w.yStart), static_cast<uint16_t>(w.yEnd),
              static_cast<uint16_t>(w.cropX),  static_cast<uint16_t>(w.cropY)};
  }
  return out;
}
constexpr auto kPlain = Plain();

template <size_t... kIndex>
constexpr std::array<ModeList, kModes> Lists(const Table& table, std::index_sequence<kIndex...>) {
  return {imx343_tables::List(table[kIndex], kPlain[kIndex])...};
}
constexpr auto kListsPixFreq1 = Lists(kPixFreq1Table, std::make_index_sequence<kModes>());
constexpr auto kListsPixFreq0 = Lists(kPixFreq0Table, std::make_index_sequence<kModes>());

/// Modes 0-10, then the initial list.
constexpr std::array<sCfgRegSetting, kModes + 1> SetRows(const std::array<ModeList, kModes>& lists,
                                                         const sCfgRegSetting& initial) {
  std::array<sCfgRegSetting, kModes + 1> rows{};
  for (uint32_t i = 0; i < kModes; ++i) {
    rows[i] = imx343_tables::Row(lists[i]);
  }
  rows[kModes] = initial;
  return rows;
}
constexpr auto kRowsPixFreq1 = SetRows(kListsPixFreq1, imx353_tables::kInitialPixFreq1Row);
constexpr auto kRowsPixFreq0 = SetRows(kListsPixFreq0, imx353_tables::kInitialPixFreq0Row);

}  // namespace

constinit const sReadoutWindow kPlainWindows[kModes] = {
    kPlain[0], kPlain[1], kPlain[2], kPlain[3], kPlain[4],  kPlain[5],
    kPlain[6], kPlain[7], kPlain[8], kPlain[9], kPlain[10],
};

const sCImageSensorConfig* PixFreq1Table() { return kPixFreq1Table.data(); }
const sCImageSensorConfig* PixFreq0Table() { return kPixFreq0Table.data(); }

const Set sSensorRegCfgIMX372ZXGY_Ptrs = {kRowsPixFreq1.data(), kRowsPixFreq1.size(), "ZXGY"};
const Set sSensorRegCfgIMX372ZXGY_198_Ptrs = {kRowsPixFreq0.data(), kRowsPixFreq0.size(),
                                              "ZXGY_198"};
const Set sSensorRegCfgIMX372ZXGN_Ptrs = {kRowsPixFreq1.data(), kRowsPixFreq1.size(), "ZXGN"};
const Set sSensorRegCfgIMX372ZXGN_198_Ptrs = {kRowsPixFreq0.data(), kRowsPixFreq0.size(),
                                              "ZXGN_198"};
const Set sSensorRegCfgIMX372ZXLY_Ptrs = {kRowsPixFreq1.data(), kRowsPixFreq1.size(), "ZXLY"};
const Set sSensorRegCfgIMX372ZXLY_198_Ptrs = {kRowsPixFreq0.data(), kRowsPixFreq0.size(),
                                              "ZXLY_198"};
const Set sSensorRegCfgIMX372ZXLN_Ptrs = {kRowsPixFreq1.data(), kRowsPixFreq1.size(), "ZXLN"};
const Set sSensorRegCfgIMX372ZXLN_198_Ptrs = {kRowsPixFreq0.data(), kRowsPixFreq0.size(),
                                              "ZXLN_198"};

}  // namespace irisk::imx372_tables
