// The constant phase-detection descriptor of each supported module: where its focus pixels lie,
// how large the sensor is, how a phase shift becomes defocus, how the lens position maps to
// distance, how lens shift and focus distance change the pixel gains, and the module's focus
// tuning. The image-sensor drivers look theirs up by id and hand it on inside `PDAF::Sensor`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/records/pdaf/focus_tuning.h"
#include "irisk/records/pdaf_geometry.h"

namespace irisk::PDAF {

using SensorID = int32_t;

enum : SensorID {
  kSensorIG_IMX343_1x1HVC = 0,
  kSensorRQ_IMX353_2x1HHC = 1,
  kSensorQH_VD56G0_1x1HV = 2,
  kSensorYF_IMX403_1x1HVD = 3,
  kSensorYF_IMX403_1x1HVD_ROT180 = 4,
  kSensorEQ_IMX405_2x1HHC = 5,
  kSensorRQ_IMX353_2x1HHC_Ulve = 6,
  kSensorUX_IMX503_1x1HVD = 7,
  kSensorEK_IMX714_2x1HVC = 8,
};
inline constexpr int kSensorDescriptors = 9;

inline constexpr int kGainGridPoints = 17;

struct SensorDescr {
  /// The per-type gain corrections of the phase-detection processor, on the 17 x 17 gain grid of
  /// the sensor (cells of sizeX / 16 by sizeY / 16).
  struct TypeModel {
    int16_t oisX[kGainGridPoints][kGainGridPoints];  // gain change per unit of lens shift in x
    int16_t oisY[kGainGridPoints][kGainGridPoints];
    int16_t distanceTable[kGainGridPoints][kGainGridPoints];  // per unit of distance change
    int16_t distanceRef;  // the calibration distance at which distanceTable is zero
  };

  struct FocusModel {
    /// Model 0, 1 or 2 by the lens-stabilisation run mode: 1 -> 1, 6 and 7 -> 2, 3, 5 and 8 -> no
    /// distance, any other -> 0.
    FocusDistanceModel distance[5];
    TypeModel types[kFocusPixelTypes];
  };

  SensorID id;
  int32_t sizeX;  // full sensor size in pixels
  int32_t sizeY;
  FocusLayout focusLayout;  // in full-resolution sensor pixels
  Grid focusGrid;           // the measurement grid; its steps are the focus-pixel pitch
  int32_t samplesPerCell;   // focus-pixel values per cell of focusGrid
  int32_t pattern;          // 1 1x1 H/V, 2 2x1HHC, 3 1x1HVD, 4 2x1HVC
  FocusModel focusModel;
  float shiftOffset;  // the phase shift, in focus pixels, at which the lens is in focus
  float shiftGain;
  float defocusFactor[2];  // their product is the pixel engine's defocus gain
  FocusTuning tuning;

  /// The descriptor of `id`, or null for an id outside 0 ... 8. Any task.
  static const SensorDescr* Get(SensorID id);
  /// Prints the descriptor's id, size, layout, grid and lens-shift tables.
  void log(size_t channel) const;
  /// The most focus-pixel values a frame can carry in window mode `windowMode` (0 or 1).
  uint64_t MaxFocusPixelValues(unsigned windowMode) const;
};

/// The log name of a sensor id ("IG_IMX343_1x1HVC" ...), or null outside 0 ... 8.
const char* SensorName(SensorID id);

extern const SensorDescr SENSORDESCR_IG_IMX343_1X1HVC;
extern const SensorDescr SENSORDESCR_RQ_IMX353_2X1HHC;
extern const SensorDescr SENSORDESCR_QH_VD56G0_1x1HV;
extern const SensorDescr SENSORDESCR_YF_IMX403_1X1HVD;
extern const SensorDescr SENSORDESCR_YF_IMX403_1X1HVD_ROT180;
extern const SensorDescr SENSORDESCR_EQ_IMX405_2X1HHC;
extern const SensorDescr SENSORDESCR_RQ_IMX353_2X1HHC_Ulve;
extern const SensorDescr SENSORDESCR_UX_IMX503_1X1HVD;
extern const SensorDescr SENSORDESCR_EK_IMX714_2X1HVC;

}  // namespace irisk::PDAF
