// The IMX372's built-in tables: its two mode tables, readout windows, fine-integration offsets
// and the eight register table sets with their version words.

#pragma once

#include <cstdint>

#include "irisk/drivers/sensors/CImageSensorIMX343Tables.h"
#include "irisk/drivers/sensors/CImageSensorIMX372.h"

namespace irisk::imx372_tables {

inline constexpr uint32_t kModes = CImageSensorIMX372::kModes;

const sCImageSensorConfig* PixFreq1Table();
const sCImageSensorConfig* PixFreq0Table();

inline constexpr sAlignedReadoutWindow kReadoutWindows[kModes] = {
    {0, 4223, 0, 3023, 0, 0, 4},    {96, 4127, 0, 3023, 0, 0, 4},   {0, 4223, 324, 2699, 0, 0, 4},
    {0, 4223, 320, 2703, 0, 2, 16}, {0, 4223, 320, 2703, 0, 4, 16}, {0, 4223, 320, 2703, 0, 4, 16},
    {0, 4223, 0, 3023, 0, 0, 16},   {0, 4223, 320, 2703, 0, 0, 16}, {0, 4223, 0, 3023, 0, 0, 4},
    {0, 4223, 0, 3023, 0, 0, 4},    {0, 4223, 0, 3023, 0, 0, 16},
};
extern const imx343_tables::sReadoutWindow kPlainWindows[kModes];

inline constexpr uint16_t kFineIntegration[kModes] = {724, 724, 724, 366, 0, 0, 724, 0, 366, 0, 0};

using Set = CImageSensorIMX353::sMemberTableSet;
extern const Set sSensorRegCfgIMX372ZXGY_Ptrs;
extern const Set sSensorRegCfgIMX372ZXGY_198_Ptrs;
extern const Set sSensorRegCfgIMX372ZXGN_Ptrs;
extern const Set sSensorRegCfgIMX372ZXGN_198_Ptrs;
extern const Set sSensorRegCfgIMX372ZXLY_Ptrs;
extern const Set sSensorRegCfgIMX372ZXLY_198_Ptrs;
extern const Set sSensorRegCfgIMX372ZXLN_Ptrs;
extern const Set sSensorRegCfgIMX372ZXLN_198_Ptrs;

inline constexpr uint32_t ZXGY_VERSION = 0x040705;
inline constexpr uint32_t ZX_198_VERSION = 0x040704;

}  // namespace irisk::imx372_tables
