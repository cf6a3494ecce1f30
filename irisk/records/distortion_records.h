// The lens-distortion records that the distortion drivers hand to algorithm control: a camera's
// static distortion `sDistStatic`, and the calibration `sDistortionCalData` that an image sensor
// with its own distortion data returns from `CImageSensor::DistCalDataGet`. Both carry the four
// polynomial coefficient arrays of the model that `sGdcCfg` (gdc_config.h) feeds, in the order
// fixed part and focus-dependent part of the mesh model, then of the table model.
//
// Neither record reaches the host or the hardware: the layout is ours, in the order the distortion
// source fills them.
#pragma once

#include <cstdint>

#include "irisk/records/gdc_config.h"

namespace irisk {

/// A camera's static lens distortion.
struct sDistStatic {
  uint8_t valid;
  uint8_t reserved[7];
  double focalLength;    // millimetres
  double lensConstant;   // the largest radius at which the table model is evaluated, mm
  double gdcStrength;    // the static correction strength
  double centreOffsetX;  // optical centre from the sensor centre, mm
  double centreOffsetY;
  double coeffs[4][kGdcPolynomialTerms];  // arrays 1 to 4
  uint8_t flags[2][kGdcPolynomialTerms];  // flag arrays 1 and 2
  double further[2];                      // carried to the configuration unchanged
  double pixelPitch;                      // micrometres
};

/// An image sensor's own distortion calibration.
struct sDistortionCalData {
  double focalLength;  // millimetres
  double lensConstant;
  double centreOffsetX;  // mm
  double centreOffsetY;
  double coeffs[4][kGdcPolynomialTerms];  // arrays 1 to 4
  uint8_t flags[2][kGdcPolynomialTerms];
  double further[2];
  double pixelPitch;  // micrometres
  double strength;
};

}  // namespace irisk
