// The IMX314's tables: modes and readout windows of both revisions, lane PLL and charge-pump
// settings, and the start-up register lists. Shared by the IMX314 driver and the IMX354 built on
// it; nothing here is written at run time.

#pragma once

#include <cstdint>

#include "irisk/bases/image_sensor_records.h"
#include "irisk/drivers/sensors/CImageSensorIMX314.h"

namespace irisk::imx314 {

/// A register list as sendSensorConfig takes it: {register, value} pairs.
struct sRegList {
  const uint16_t (*pairs)[2];
  uint32_t count;
};

extern const sCImageSensorConfig _IMX314_Configs[CImageSensorIMX314::kModes];
extern const sCImageSensorConfig _IMX314_ES2_Configs[CImageSensorIMX314::kModes];

/// Readout windows by mode: 7 for ES1, 5 for ES2.
inline constexpr uint32_t kEs1Readouts = 7;
inline constexpr uint32_t kEs2Readouts = 5;

/// The pixel formats whose lane PLL tables exist.
inline constexpr uint32_t kFormat10 = 1;
inline constexpr uint32_t kFormat12 = 2;
inline constexpr uint32_t kFormat14 = 3;

// The start-up lists. The common lists begin with the PLL and format settings; each mode adds its
// integration, frame length, window and output size.
extern const sRegList kEs1Common;
extern const sRegList kEs2Common;
extern const sRegList kFullList;          // the full-array mode (26 entries in the sensor's data)
extern const sRegList kWindowLists[4];    // modes 1 to 3 by index; entry 0 unused
extern const sRegList kTimingList;        // integration, frame length and height, unbinned
extern const sRegList kBinnedTimingList;  // the same for the vertically binned mode

}  // namespace irisk::imx314
