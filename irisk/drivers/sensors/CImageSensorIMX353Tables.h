// The IMX353's and IMX353T's built-in tables: the mode tables, the readout windows, the register
// table sets of the ZB and ZH modules with their patch lists and version words, and the
// IMX353T's board lists.

#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "irisk/drivers/sensors/CImageSensorIMX343Tables.h"
#include "irisk/drivers/sensors/CImageSensorIMX353.h"

namespace irisk::imx353_tables {

const sCImageSensorConfig* PixFreq1Table();
const sCImageSensorConfig* PixFreq0Table();
const sCImageSensorConfig* Revision1Table();
/// The IMX353T's nine records, for every revision and pixel frequency.
const sCImageSensorConfig* SlowTable();

/// The IMX343's nine windows and the tenth mode's, the whole array.
inline constexpr imx343_tables::sReadoutWindow kReadoutWindows[CImageSensorIMX353::kModes] = {
    {0, 4223, 0, 3023, 0, 0},   {96, 4127, 0, 3023, 0, 0},  {0, 4223, 324, 2699, 0, 0},
    {0, 4223, 320, 2699, 0, 2}, {0, 4223, 324, 2699, 0, 4}, {0, 4223, 324, 2699, 0, 4},
    {96, 4127, 0, 3023, 0, 0},  {0, 4223, 324, 2699, 0, 4}, {0, 4223, 0, 3023, 0, 0},
    {0, 4223, 0, 3023, 0, 0},
};

using Set = CImageSensorIMX353::sMemberTableSet;
extern const Set sSensorRegCfgZBPtrs;
extern const Set sSensorRegCfgZBY_Ptrs;
extern const Set sSensorRegCfgZBY_198_Ptrs;
extern const Set sSensorRegCfgZBN_Ptrs;
extern const Set sSensorRegCfgZBN_198_Ptrs;
extern const Set sSensorRegCfgZHPtrs;
extern const Set sSensorRegCfgZHY_Ptrs;
extern const Set sSensorRegCfgZHN_Ptrs;
extern const Set sSensorRegCfgZHY_198_Ptrs;
extern const Set sSensorRegCfgZHN_198_Ptrs;

/// Our initial list: the IMX343's, then the timing clock's multiplier, which tells the 792 MHz
/// ("_198") sets from their twins.
constexpr std::array<sRegPair, std::size(imx343_tables::kInitialList) + 1> Initial(
    uint16_t multiplier) {
  std::array<sRegPair, std::size(imx343_tables::kInitialList) + 1> list{};
  std::copy(std::begin(imx343_tables::kInitialList), std::end(imx343_tables::kInitialList),
            list.begin());
  list.back() = {0x0307, multiplier};
  return list;
}
inline constexpr auto kInitialPixFreq1 = Initial(0xA7);  // 167 x 4.8 MHz
inline constexpr auto kInitialPixFreq0 = Initial(0xA5);  // 165 x 4.8 MHz

template <size_t kCount>
constexpr sCfgRegSetting InitialRow(const std::array<sRegPair, kCount>& list) {
  return {.list = list.data(), .count = kCount, .reserved = 0, .name = "null"};
}
inline constexpr sCfgRegSetting kInitialPixFreq1Row = InitialRow(kInitialPixFreq1);
inline constexpr sCfgRegSetting kInitialPixFreq0Row = InitialRow(kInitialPixFreq0);

using List = CImageSensorIMX343::sRegisterList;
extern const List kPatchZBY;
extern const List kPatchZBN;
extern const List kPatchZHY;
extern const List kPatchZHN;
extern const List kPatchZHYPsrr;

inline constexpr uint32_t ZB_VERSION = 0x000909;
inline constexpr uint32_t ZB_ES2_VERSION_P3 = 0x030400;
inline constexpr uint32_t ZB_ES2_198_VERSION_P3 = 0x030402;
inline constexpr uint32_t ZH_VERSION = 0x160000;
inline constexpr uint32_t ZH_ES2_VERSION = 0x020700;
inline constexpr uint32_t ZH_ES2_198_VERSION = 0x020702;
inline constexpr uint32_t ZH_ES2_VERSION_P3 = 0x030200;
inline constexpr uint32_t ZH_ES2_198_VERSION_P3 = 0x030202;

/// The IMX353T's list for `mode`; null above mode 8.
const List* SlowBoardList(uint32_t mode);

}  // namespace irisk::imx353_tables
