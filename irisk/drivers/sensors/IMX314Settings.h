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

/// What tells one mode of the family from another; every mode has the 349.7 MHz pixel clock, the
/// 12 MHz input clock from 1.056 GHz / 4 / 22, black level 64, two lanes and 10-bit output.
struct sFamilyMode {
  uint32_t sensorId;
  uint16_t width;
  uint16_t height;
  uint8_t binV;
  uint16_t maxRate;  // 8.8 frames per second
  uint16_t minRate;
  uint16_t line;   // pixel clocks
  uint32_t frame;  // lines
  uint16_t x;      // readout offsets
  uint16_t y;
  uint32_t index;  // settings index
};

constexpr sCImageSensorConfig FamilyMode(const sFamilyMode& m) {
  constexpr uint32_t kClockConfig = 0x01000416;  // source 1 (1.056 GHz), / 4, / 22: 12 MHz
  return {.sensorId = m.sensorId,
          .width = m.width,
          .height = m.height,
          .binH = 0,
          .binV = m.binV,
          .gain = 256,
          .maxFrameRate = m.maxRate,
          .minFrameRate = m.minRate,
          .lineLength = m.line,
          .hdrInfo = 0,
          .frameLength = m.frame,
          .pixelRate = CImageSensorIMX314::kPixelRate,
          .settingsIndex = m.index,
          .blackLevel = 64,
          .settleTime = 5,
          .reserved = 0,
          .lanes = 1,
          .xOffset = m.x,
          .yOffset = m.y,
          .clockConfig = kClockConfig,
          .pixelFormat = 1};
}

extern const sCImageSensorConfig _IMX314_Configs[CImageSensorIMX314::kModes];
extern const sCImageSensorConfig _IMX314_ES2_Configs[CImageSensorIMX314::kModes];

/// Lane PLL settings by pixel format (10, 12 and 14 bits) and the charge-pump settings.
extern const CImageSensorIMX314::sMipiFreq
    _IMX314_MIPI_Freq_10[CImageSensorIMX314::kMipiFrequencies];
extern const CImageSensorIMX314::sMipiFreq _IMX314_MIPI_Freq_12[1];
extern const CImageSensorIMX314::sMipiFreq _IMX314_MIPI_Freq_14[1];
extern const CImageSensorIMX314::sChargePump
    _IMX314_ChargePump_Freq[CImageSensorIMX314::kChargePumps];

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
