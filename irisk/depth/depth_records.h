// The records that the depth filter exchanges with the engine and with its neighbours: the
// engine's matched points, the geometric correction that the fittings post, the calibration
// task's request, and the face that the fitting and the probing-pattern check use.
#pragma once

#include <cstdint>

#include "base/bits.h"
#include "base/layout.h"
#include "irisk/abi/depth_calibration.h"

namespace irisk {

/// One matched point as the engine writes it: one little-endian 64-bit word. Coordinates in
/// units of 2 pixels; displacements with 5 fraction bits, dy as a 14-bit value whose raw values
/// above 4095 stand for -(8192 - raw).
struct sCIspGMSPoint {
  uint64_t bits;

  static constexpr base::Field64 kX{.shift = 0, .width = 16};
  static constexpr base::Field64 kY{.shift = 16, .width = 12};
  static constexpr base::Field64 kDx{.shift = 28, .width = 14};
  static constexpr base::Field64 kDy{.shift = 42, .width = 14};

  uint32_t x() const { return static_cast<uint32_t>(kX.Get(bits)); }
  uint32_t y() const { return static_cast<uint32_t>(kY.Get(bits)); }
  uint32_t dx() const { return static_cast<uint32_t>(kDx.Get(bits)); }
  uint32_t dy() const { return static_cast<uint32_t>(kDy.Get(bits)); }
};
ASSERT_SIZE(sCIspGMSPoint, 8);
/// A point buffer: the count in the first u16 of a 64-byte header, then the points.
inline constexpr uint32_t kGMSPointsHeaderBytes = 64;
inline constexpr uint32_t kGMSMaxPoints = 8000;

/// A point as the line fitting unpacks it, in pixels.
struct sUnpackedGMSPoint {
  float x;
  float y;
  float dx;
  float dy;
};
ASSERT_SIZE(sUnpackedGMSPoint, 16);

/// The correction that a fitting's caller posts to the capture filter and to the depth filter.
struct sPDE_GMSOutputConfig {
  double offsetX;  // principal-point shift in x
  double offsetY;  // vertical offset, or principal-point shift in y
  double scale;
  uint16_t configId;  // a new one for every accepted fit, never 0
  uint8_t reserved0[2];
  uint32_t frameTag;  // the 24-bit frame number that the calibration task fitted; 0 from the filter
  uint8_t reserved1[4];
  uint32_t fitKind;  // 1 from the calibration task, 0 from the depth filter
};
ASSERT_OFFSET(sPDE_GMSOutputConfig, configId, 24);
ASSERT_OFFSET(sPDE_GMSOutputConfig, frameTag, 28);
ASSERT_OFFSET(sPDE_GMSOutputConfig, fitKind, 36);
ASSERT_SIZE(sPDE_GMSOutputConfig, 40);

/// The calibration task's request, the payload of a "PCEALGOB" buffer.
struct sPCEAlgoRequest {
  uint32_t frameNumber;  // 24 bits
  uint8_t reserved0[4];
  double sensorScale;     // of the driver's depth configuration
  uint32_t rotatedWidth;  // 480 below an output aspect of 1.5, else 360
  int16_t dxOffset;       // the engine's first shift parameter
  uint8_t reserved1[2];
  sCIspCmdChDrusaCalibration calibration;
  uint32_t dumpFlags;  // 0 when the frame is not dumped
};
ASSERT_OFFSET(sPCEAlgoRequest, sensorScale, 8);
ASSERT_OFFSET(sPCEAlgoRequest, rotatedWidth, 16);
ASSERT_OFFSET(sPCEAlgoRequest, dxOffset, 20);
ASSERT_OFFSET(sPCEAlgoRequest, calibration, 24);
ASSERT_OFFSET(sPCEAlgoRequest, dumpFlags, 13152);
static_assert(sizeof(sPCEAlgoRequest) <= 13160, "a request must fit its pool's buffer");

/// The face that the fitting and the probing-pattern check use, in infrared-frame pixels.
struct sCPDEFace {
  uint8_t valid;
  uint32_t x;
  uint32_t y;
  uint32_t width;
  uint32_t height;
  uint32_t value;  // the integer part of the value the face record carries
  uint8_t fromColourCamera;
};

}  // namespace irisk
