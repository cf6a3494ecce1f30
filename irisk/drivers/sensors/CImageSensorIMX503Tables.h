// The IMX503's built-in tables: its 21 modes, readout positions and fine integration, its start-up
// and mode lists by chip variant, and the split phase-detection enable and disable lists.

#pragma once

#include <cstdint>

#include "irisk/drivers/sensors/CImageSensorIMX503.h"

namespace irisk::imx503_tables {

inline constexpr uint32_t kListEntries = 22;  // one per register-list index, then the common list
inline constexpr uint32_t kCommonEntry = 21;
inline constexpr uint32_t _TN_VERSION = 0x160000;
inline constexpr uint32_t _TY_VERSION = 0x160000;

extern const sCImageSensorConfig _IMX503_Configs[CImageSensorIMX503::kModes];
extern const CImageSensorIMX403::sReadoutPosition kReadoutPositions[CImageSensorIMX503::kModes];
extern const uint32_t kFineIntegration[CImageSensorIMX503::kModes];  // pixel clocks

/// The two start-up lists sent first, in this order.
extern const sCfgRegSetting kStartFirst;
extern const sCfgRegSetting kStartSecond;
extern const sCfgRegSetting _sSensorRegCfgIMX503_TN_Ptrs[kListEntries];
extern const sCfgRegSetting _sSensorRegCfgIMX503_TY_Ptrs[kListEntries];

extern const sCfgRegSetting _sSplitPDEnableCfgIMX503_Ptrs[CImageSensorIMX503::kModes];
extern const sCfgRegSetting _sSplitPDDisableCfgIMX503_Ptrs[CImageSensorIMX503::kModes];

}  // namespace irisk::imx503_tables
