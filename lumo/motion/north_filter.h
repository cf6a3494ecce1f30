// The attitude filter with a heading: north is taken from the calibrated magnetometer once the
// compass calibration can be trusted, and kept by magnetometer updates that may only turn the
// attitude about gravity. World x is magnetic north. Runs on the motion run loop; nothing blocks.
#pragma once

#include "lumo/motion/attitude_filter.h"

namespace lumo::motion {

class NorthFilter : public AttitudeFilter {
 public:
  explicit NorthFilter(const sFusionContext& context) : AttitudeFilter(context) {}

  void Reset();
  /// Takes north from the magnetometer window; true when north is now known.
  bool InitializeNorth();
  /// One magnetometer update from the context's window.
  void NorthUpdate();
  /// The heading in degrees (0..360) and its accuracy in degrees; false without north.
  bool Heading(float& heading, float& accuracy);
  void SetTrueNorth(bool on) { trueNorth = on; }

  bool northInitialized() const { return northInitialized_; }
  bool northUpdated() const { return northUpdated_; }
  /// The calibrated field in the body frame, in units of the expected field.
  sVec3 MagnetometerVector() const;
  /// Variance (rad^2) of a north taken from a field whose magnitude is off by `deviation`.
  float NorthVariance(float deviation) const;

 private:
  bool NorthUsable();

  bool northInitialized_ = false;
  bool northUpdated_ = false;
  bool trueNorth = false;
  float accuracyAngle = 1.3089969f;  // radians, 75 degrees
  int8_t lastCalibrationState = 0;
};

}  // namespace lumo::motion
