// The IMX405's mode table, its per-mode side tables and its register lists.
//
// The lists that the sensor's maker specifies are not given to us, except their sizes, their order
// and the first entries of the ES1 mode-0 list. The lists here are our own, of those sizes: each
// mode list programs the mode's timing (coarse integration, frame and line length), its readout
// window, its output size and the second readout's frame length, and fills the rest of its length
// with manufacturer registers of our own choosing; the common lists and the ES1 preamble hold only
// such registers. Nothing outside the driver may rely on the bytes of the manufacturer registers.

#pragma once

#include <cstdint>

#include "irisk/bases/image_sensor_records.h"
#include "irisk/drivers/sensors/CImageSensorIMX405Family.h"

namespace irisk::imx405 {

inline constexpr uint32_t kModeCount = 9;
inline constexpr uint32_t kListEntries = 10;  // nine mode lists, then the common list
inline constexpr uint32_t kCommonList = 9;
inline constexpr uint32_t kEs1PreambleEntries = 248;

extern const sCImageSensorConfig kModes[kModeCount];
extern const uint32_t kFineIntegration[kModeCount];
extern const sReadoutCrop kCrops[kModeCount];
extern const uint16_t _IMX405_Narvo_Freq[5];

}  // namespace irisk::imx405

namespace irisk {

extern const sCfgRegSetting _sSensorRegCfgIMX405_Ptrs[imx405::kListEntries];
extern const sCfgRegSetting _sSensorRegCfgIMX405_ES2_Ptrs[imx405::kListEntries];
extern const sCfgRegSetting _sSensorRegCfgIMX405_ES1_Preamble;

}  // namespace irisk
