// The IMX403's built-in tables, for its driver and the Yq627 driver: mode tables, readout
// positions, fine integration and register-list tables.

#pragma once

#include <cstdint>

#include "irisk/drivers/sensors/CImageSensorIMX403.h"

namespace irisk::imx403_tables {

inline constexpr uint32_t _IMX403Yq627_CFG_NUM = 6;
inline constexpr uint32_t kYq627Modes = _IMX403Yq627_CFG_NUM;
/// Entries of a list table: one list per mode, then the common list.
inline constexpr uint32_t kListEntries = 10;
inline constexpr uint32_t kYq627ListEntries = 7;
inline constexpr uint32_t kCommonEntry = 9;
inline constexpr uint32_t kYq627CommonEntry = 6;

extern const sCImageSensorConfig _IMX403_Configs[CImageSensorIMX403::kModes];
extern const CImageSensorIMX403::sReadoutPosition
    _IMX403_Readout_Position[CImageSensorIMX403::kModes];
extern const uint32_t kFineIntegration[CImageSensorIMX403::kModes];  // pixel clocks

extern const sCImageSensorConfig _IMX403Yq627_Configs[kYq627Modes];
extern const CImageSensorIMX403::sReadoutPosition _IMX403Yq627_Readout_Position[kYq627Modes];

// Production sensors: the common list sent first, then the table's entry 9 and the mode's list.
extern const sCfgRegSetting kCommonProduction;
extern const sCfgRegSetting _sSensorRegCfgIMX403_Ptrs[kListEntries];
// Second-revision samples by variant.
extern const sCfgRegSetting _sSensorRegCfgIMX403_ES2_TN_Ptrs[kListEntries];
extern const sCfgRegSetting _sSensorRegCfgIMX403_ES2_TY_Ptrs[kListEntries];
// The Yq627 lists, second-revision samples only.
extern const sCfgRegSetting _sSensorRegCfgIMX403Yq627_TN_Ptrs[kYq627ListEntries];
extern const sCfgRegSetting _sSensorRegCfgIMX403Yq627_TY_Ptrs[kYq627ListEntries];

/// The link start-up list as sendInit takes it: {register, value} words.
extern const uint16_t kLinkStartList[10];
inline constexpr uint32_t kLinkStartEntries = 5;

}  // namespace irisk::imx403_tables
