// The IMX356's and IMX356A's built-in tables. As for the IMX343 and IMX353, the maker's bulk
// settings are not carried: our mode lists hold each mode's timing, window, output size and
// binning, our initial lists the access codes, output format and clock multiplier.

#include "irisk/drivers/sensors/CImageSensorIMX356Tables.h"

#include <array>
#include <iterator>

#include "irisk/drivers/sensors/CImageSensorIMX353Tables.h"

namespace irisk::imx356_tables {
namespace {

using imx343_tables::ModeList;
using imx343_tables::sReadoutWindow;
using Table = std::array<sCImageSensorConfig, kModes>;

// The rows of the header are expanded at compile time with the clock settings of their pixel
// frequency. The IMX343's helper does the work, so a change to that helper reaches these tables
// too.
constexpr auto kPixFreq1Table = imx343_tables::Table(kPixFreq1Rows, imx343_tables::kClockPixFreq1,
                                                     CImageSensorIMX356::kSensorId);
constexpr auto kPixFreq0Table = imx343_tables::Table(kPixFreq0Rows, imx343_tables::kClockPixFreq0,
                                                     CImageSensorIMX356::kSensorId);

// Copies each window field by field and leaves out the seventh value, the alignment. Mode 3's {0,
// 4223, 320, 2703, 0, 2, 16} becomes {0, 4223, 320, 2703, 0, 2}. The casts narrow to 16 bits, so a
// window value must stay below 65536.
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

// The pack expansion calls List once per index and pairs row i of the table with window i, so both
// arrays must keep the same mode order.
template <size_t... kIndex>
constexpr std::array<ModeList, kModes> Lists(const Table& table, std::index_sequence<kIndex...>) {
  return {imx343_tables::List(table[kIndex], kPlain[kIndex])...};
}
// The row arrays below are built from these, which is why they are named constants with static
// storage and not temporaries.
constexpr auto kListsPixFreq1 = Lists(kPixFreq1Table, std::make_index_sequence<kModes>());
constexpr auto kListsPixFreq0 = Lists(kPixFreq0Table, std::make_index_sequence<kModes>());

/// Modes 0-9, the tenth with the seventh's list, then the initial list.
constexpr std::array<sCfgRegSetting, kModes + 1> Rows(const std::array<ModeList, kModes>& lists,
                                                      const sCfgRegSetting& initial) {
  std::array<sCfgRegSetting, kModes + 1> rows{};
  // Only the register list of mode 9 is taken from index 6. The mode table keeps a row of its own
  // for it, with an output of 4224 x 6048.
  for (uint32_t i = 0; i < kModes; ++i) {
    rows[i] = imx343_tables::Row(lists[i == 9 ? 6 : i]);
  }
  // The initial list takes the last place, index 10 of 11. A driver that looks it up as the set's
  // last descriptor, as the IMX372's does, relies on that.
  rows[kModes] = initial;
  return rows;
}

// The initial lists are the IMX353's, one per pixel frequency, so a change there also alters these
// sets.
constexpr auto kRowsPixFreq1 = Rows(kListsPixFreq1, imx353_tables::kInitialPixFreq1Row);
constexpr auto kRowsPixFreq0 = Rows(kListsPixFreq0, imx353_tables::kInitialPixFreq0Row);

// The PSRR lists: the IMX343's fifteen patch registers, then 0xD944 and 0xD945.
constexpr sRegPair kZBPN[] = {
    {0x4905, 0x40}, {0x448A, 0x0B}, {0x48CB, 0x1C}, {0x448E, 0x0A}, {0x4915, 0x3D}, {0x44A2, 0x08},
    {0x48DB, 0x1D}, {0x44A6, 0x0A}, {0x4925, 0x52}, {0x492D, 0x52}, {0x44BA, 0x0C}, {0x44C6, 0x0C},
    {0x48EB, 0x1C}, {0x44BE, 0x0D}, {0x44CA, 0x0D}, {0xD944, 0x01}, {0xD945, 0x0E},
};
// Differs from kZBPN in six registers: 0x4905, 0x448A, 0x448E, 0x4915, 0x44A2 and 0x44A6.
constexpr sRegPair kZBPY[] = {
    {0x4905, 0x4C}, {0x448A, 0x0F}, {0x48CB, 0x1C}, {0x448E, 0x0D}, {0x4915, 0x47}, {0x44A2, 0x0C},
    {0x48DB, 0x1D}, {0x44A6, 0x0E}, {0x4925, 0x52}, {0x492D, 0x52}, {0x44BA, 0x0C}, {0x44C6, 0x0C},
    {0x48EB, 0x1C}, {0x44BE, 0x0D}, {0x44CA, 0x0D}, {0xD944, 0x01}, {0xD945, 0x0E},
};
// The only one of the three lists that moves 0x48DB away from 0x1D.
constexpr sRegPair kZMD[] = {
    {0x4905, 0x48}, {0x448A, 0x0B}, {0x48CB, 0x1C}, {0x448E, 0x0C}, {0x4915, 0x47}, {0x44A2, 0x0F},
    {0x48DB, 0x23}, {0x44A6, 0x0F}, {0x4925, 0x52}, {0x492D, 0x52}, {0x44BA, 0x0C}, {0x44C6, 0x0C},
    {0x48EB, 0x1C}, {0x44BE, 0x0D}, {0x44CA, 0x0D}, {0xD944, 0x01}, {0xD945, 0x0E},
};

}  // namespace

// Written out element by element: if kModes grew, the added windows would be zero without a
// diagnostic.
constinit const sReadoutWindow kPlainWindows[kModes] = {
    kPlain[0], kPlain[1], kPlain[2], kPlain[3], kPlain[4],
    kPlain[5], kPlain[6], kPlain[7], kPlain[8], kPlain[9],
};

const sCImageSensorConfig* PixFreq1Table() { return kPixFreq1Table.data(); }
const sCImageSensorConfig* PixFreq0Table() { return kPixFreq0Table.data(); }

// The ZM sets of the IMX356A carry the same lists of ours as the ZBP sets.
const Set sSensorRegCfgZBPN_Ptrs = {kRowsPixFreq1.data(), kRowsPixFreq1.size(), "ZBPN"};
// In every pair of sets, the _198 one carries the rows of pixel frequency 0 and the other those of
// pixel frequency 1.
const Set sSensorRegCfgZBPN_198_Ptrs = {kRowsPixFreq0.data(), kRowsPixFreq0.size(), "ZBPN_198"};
const Set sSensorRegCfgZMN_Ptrs = {kRowsPixFreq1.data(), kRowsPixFreq1.size(), "ZMN"};
const Set sSensorRegCfgZMN_198_Ptrs = {kRowsPixFreq0.data(), kRowsPixFreq0.size(), "ZMN_198"};
const Set sSensorRegCfgZMY_Ptrs = {kRowsPixFreq1.data(), kRowsPixFreq1.size(), "ZMY"};
const Set sSensorRegCfgZMY_198_Ptrs = {kRowsPixFreq0.data(), kRowsPixFreq0.size(), "ZMY_198"};
const Set sSensorRegCfgZMD_Ptrs = {kRowsPixFreq1.data(), kRowsPixFreq1.size(), "ZMD"};
const Set sSensorRegCfgZMD_198_Ptrs = {kRowsPixFreq0.data(), kRowsPixFreq0.size(), "ZMD_198"};

// Each patch list has 17 registers, counted by std::size so that an added pair is sent without a
// second edit.
const List kPsrrZBPN = {kZBPN, std::size(kZBPN)};
const List kPsrrZBPY = {kZBPY, std::size(kZBPY)};
const List kPsrrZMD = {kZMD, std::size(kZMD)};

}  // namespace irisk::imx356_tables
