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
  /// An absolute attitude from the camera's visual localization, with its variance (rad^2). False
  /// when it was refused: its gravity is more than 30 degrees off while the compass is calibrated.
  /// Magnetometer updates wait a minute after one.
  bool VisualLocalization(uint64_t timeUs, sQuat measured, float variance);
  bool visualLocalizationPending() const { return vlPending; }

  bool northInitialized() const { return northInitialized_; }
  bool northUpdated() const { return northUpdated_; }
  /// The calibrated field in the body frame, in units of the expected field.
  sVec3 MagnetometerVector() const;
  /// Variance (rad^2) of a north taken from a field whose magnitude is off by `deviation`.
  float NorthVariance(float deviation) const;

 protected:
  /// Turns the attitude about gravity so that the body direction `measured` moves towards
  /// `reference` (both unit, body frame), with `variance` (rad^2) on each axis. False after a
  /// failed update, which is recorded.
  bool HeadingMeasurement(sVec3 measured, sVec3 reference, float variance);
  /// The heading is known from another reference than the magnetometer.
  void HeadingKnown() { northInitialized_ = true; }

 private:
  static constexpr uint64_t kVisualHoldUs = 60'000'000;
  static constexpr uint8_t kBestCalibration = 5;

  bool NorthUsable();

  bool northInitialized_ = false;
  bool northUpdated_ = false;
  bool trueNorth = false;
  bool vlPending = false;
  uint64_t vlTime = 0;               // µs, of the last visual localization
  float accuracyAngle = 1.3089969f;  // radians, 75 degrees
  int8_t lastCalibrationState = 0;
};

}  // namespace lumo::motion
