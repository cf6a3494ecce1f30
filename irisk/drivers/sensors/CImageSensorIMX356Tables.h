// The IMX356's and IMX356A's built-in tables: the two mode tables, the aligned readout windows,
// the fine-integration offsets, the register table sets and their patch lists.

#pragma once

#include <cstdint>

#include "irisk/drivers/sensors/CImageSensorIMX343Tables.h"
#include "irisk/drivers/sensors/CImageSensorIMX356.h"

namespace irisk::imx356_tables {

// Taken from the driver class, so that the array sizes here and the driver's mode count cannot
// drift apart.
inline constexpr uint32_t kModes = CImageSensorIMX356::kModes;

/// The rows of both tables; the minimum rates and frame lengths differ by pixel frequency.
inline constexpr imx343_tables::sModeRow kPixFreq1Rows[kModes] = {
    {4224, 3024, 0, 0x3C02, 0x00BE, 4128, 3236, 0, 0},    // 60.008 fps
    {4032, 3024, 0, 0x3C02, 0x00BE, 4128, 3236, 96, 0},   //
    {4224, 2376, 0, 0x3C02, 0x00BE, 4128, 3236, 0, 324},  //
    {2112, 1188, 1, 0xEFE1, 0x0162, 2216, 1508, 0, 324},  // 239.879 fps
    {4224, 2376, 0, 0x780F, 0x012F, 2592, 2576, 0, 324},  // 120.059 fps
    {4224, 2376, 0, 0x7805, 0x013A, 2496, 2676, 0, 324},  // 120.020 fps
    {4032, 3024, 0, 0x1E02, 0x00BE, 4128, 6472, 96, 0},   // 30.008 fps
    {4224, 4768, 0, 0x3C0F, 0x013A, 2496, 5352, 0, 320},  // 60.059 fps
    {2112, 1512, 1, 0x3C02, 0x0162, 2216, 5956, 0, 0},    // 60.008 fps
    {4224, 6048, 0, 0x1DFD, 0x00BE, 4128, 6472, 0, 0},    // 29.988 fps
};
// The rate words equal those of the other table and are 8.8 fixed point: 0x3C02 is 15362 / 256 =
// 60.008 fps. The slower clock is met by shorter frames: mode 0 keeps its line length of 4128 but
// goes from 3236 to 3198 lines, and its minimum-rate word from 0x00BE to 0x00BC.
inline constexpr imx343_tables::sModeRow kPixFreq0Rows[kModes] = {
    {4224, 3024, 0, 0x3C02, 0x00BC, 4128, 3198, 0, 0},
    {4032, 3024, 0, 0x3C02, 0x00BC, 4128, 3198, 96, 0},
    {4224, 2376, 0, 0x3C02, 0x00BC, 4128, 3198, 0, 324},
    {2112, 1188, 1, 0xEFE1, 0x015E, 2216, 1488, 0, 324},
    {4224, 2376, 0, 0x780F, 0x012B, 2592, 2544, 0, 324},
    {4224, 2376, 0, 0x7805, 0x0136, 2496, 2644, 0, 324},
    {4032, 3024, 0, 0x1E02, 0x00BC, 4128, 6396, 96, 0},
    {4224, 4768, 0, 0x3C0F, 0x0136, 2496, 5288, 0, 320},
    {2112, 1512, 1, 0x3C02, 0x015E, 2216, 5956, 0, 0},
    {4224, 6048, 0, 0x1DFD, 0x00BC, 4128, 6396, 0, 0},
};

// First and last positions are inclusive: 96 to 4127 is 4032 columns. The last value is the
// alignment in rows. Mode 4 needs 2376 rows, which 16 does not divide, so its window widens to
// 320-2703, 2384 rows, and a crop of 4 skips the extra rows at the top. Mode 3 is binned: 2384
// rows become 1192, and a crop of 2 leads to its 1188.
inline constexpr sAlignedReadoutWindow kReadoutWindows[kModes] = {
    {0, 4223, 0, 3023, 0, 0, 4},    {96, 4127, 0, 3023, 0, 0, 4},   {0, 4223, 324, 2699, 0, 0, 4},
    {0, 4223, 320, 2703, 0, 2, 16}, {0, 4223, 320, 2703, 0, 4, 16}, {0, 4223, 320, 2703, 0, 4, 16},
    {96, 4127, 0, 3023, 0, 0, 16},  {0, 4223, 320, 2703, 0, 0, 16}, {0, 4223, 0, 3023, 0, 0, 4},
    {0, 4223, 0, 3023, 0, 0, 16},
};
/// The windows without their alignment, as the IMX343's operations read them.
extern const imx343_tables::sReadoutWindow kPlainWindows[kModes];

// Indexed by mode. The two binned modes, 3 and 8, have 366, and modes 4, 5 and 7 have no offset.
inline constexpr uint16_t kFineIntegration[kModes] = {724, 724, 724, 366, 0, 0, 724, 0, 366, 724};

// Points at the first of kModes rows and carries no length, so the caller checks the mode before
// indexing.
const sCImageSensorConfig* PixFreq1Table();
const sCImageSensorConfig* PixFreq0Table();

using Set = CImageSensorIMX353::sMemberTableSet;
// Each set holds the ten mode lists at 0-9 and the initial list at 10.
extern const Set sSensorRegCfgZBPN_Ptrs;
extern const Set sSensorRegCfgZBPN_198_Ptrs;
extern const Set sSensorRegCfgZMN_Ptrs;
extern const Set sSensorRegCfgZMN_198_Ptrs;
extern const Set sSensorRegCfgZMY_Ptrs;
extern const Set sSensorRegCfgZMY_198_Ptrs;
extern const Set sSensorRegCfgZMD_Ptrs;
extern const Set sSensorRegCfgZMD_198_Ptrs;

using List = CImageSensorIMX343::sRegisterList;
// The patches have no _198 counterparts, unlike the sets.
extern const List kPsrrZBPN;  // also ZBPO's
extern const List kPsrrZBPY;
extern const List kPsrrZMD;

// One byte per part of the version: 0x040206 reads as 4.2.6.
inline constexpr uint32_t ZBPN_VERSION = 0x040206;
inline constexpr uint32_t ZBPY_VERSION = 0x040206;
inline constexpr uint32_t ZBPO_VERSION = 0x040206;
// The two pixel frequencies are numbered independently: the _198 version is the higher one here,
// but the lower one for the ZM sets below. One cannot be derived from the other.
inline constexpr uint32_t ZBPN_198_VERSION = 0x040207;
inline constexpr uint32_t ZBPY_198_VERSION = 0x040207;
inline constexpr uint32_t ZBPO_198_VERSION = 0x040207;
inline constexpr uint32_t ZMN_VERSION = 0x040703;
inline constexpr uint32_t ZMN_198_VERSION = 0x040702;
inline constexpr uint32_t ZMY_VERSION = 0x040703;
inline constexpr uint32_t ZMY_198_VERSION = 0x040702;
inline constexpr uint32_t ZMD_VERSION = 0x040501;
inline constexpr uint32_t ZMD_198_VERSION = 0x040500;

}  // namespace irisk::imx356_tables
