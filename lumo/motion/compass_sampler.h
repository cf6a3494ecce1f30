// Collects well-spread magnetometer samples for the hard-iron fit, keeps a gravity reference
// captured while the device is still, detects a saturated magnetometer, and fits once enough
// samples are held. Handing a fit on to the calibration's state machine is the owner's part.
// Runs on the motion run loop; nothing blocks or allocates.
#pragma once

#include <cstdint>

#include "lumo/motion/compass_fit.h"
#include "lumo/motion/decimator.h"
#include "lumo/motion/statistics_ring.h"

namespace lumo::motion {

class CompassSampler {
 public:
  static constexpr size_t kSamples = 256;

  /// `sensorRange` in microtesla (2400, or 4800 on the wide range); `magnitudeSaturation` selects
  /// the test on the field's magnitude rather than the count of clipped axes.
  CompassSampler(float sensorRange, bool magnitudeSaturation) {
    Configure(sensorRange, magnitudeSaturation);
  }
  /// The same choice again, once the compass has told its own (before the first sample).
  void Configure(float sensorRange, bool magnitudeSaturation);

  /// Whether a calibration is in force: it asks more of the next fit.
  void SetHolding(bool holding);
  /// How long a reset keeps samples out: shorter when clipping is judged from the magnitude.
  uint64_t holdOffUs() const { return holdOffUs_; }
  float sensorRange() const { return sensorRange_; }
  /// No sample is admitted before `timeUs`.
  void HoldOff(uint64_t timeUs) { holdOffUntil = timeUs; }
  /// Empties the sample rings.
  void Clear();

  /// One accelerometer sample in g at `timeUs`.
  void OnAccelerometer(sVec3 g, uint64_t timeUs);
  /// One magnetometer sample in microtesla. Returns the saturation code (0 none, 1 some, 2 much);
  /// a fit, when one was made, is in `lastFit()` and `fitted()` turns true.
  uint8_t OnMagnetometer(sVec3 m, uint64_t timeUs);

  bool fitted() const { return fitted_; }
  /// Counts the fits made: a change says that `lastFit()` is new.
  uint32_t fitCount() const { return fitCount_; }
  /// Mean | |calibrated| - 1 | over the newest `newest` samples held (all when 0) under `t`.
  float MeanError(const sCompassTransform& t, size_t newest = 0) const;
  /// Variance of `direction` . sample over the samples held.
  float ProjectionVariance(sVec3 direction) const;
  const sCompassFit& lastFit() const { return fit_; }
  bool planar() const { return planar_; }
  bool still() const { return still_; }
  sVec3 gravityReference() const { return gravityRef; }
  size_t sampleCount() const { return count_; }
  float meanMagnitude() const { return meanMagnitude_; }

 private:
  uint8_t SaturationCode(sVec3 m);
  bool Admit(sVec3 v) const;
  void CheckPlanar();

  uint64_t holdOffUs_ = 0;
  float sensorRange_ = 0;
  bool saturationMode = false;  // clipping judged from the magnitude
  float maxSquaredMagnitude = 0;
  float rmsLimit_ = 4;
  size_t minSamples = 16;
  uint64_t holdOffUntil = 0;
  const size_t minPlanarDirections = 16;  // before the planar check

  sVec3 samples_[kSamples];
  sVec3 directions[kSamples];
  size_t count_ = 0;  // held in both rings
  size_t next_ = 0;
  Decimator fieldFilter_;
  Decimator gravityFilter;
  StatisticsRing<16> accelWindow;
  sVec3 gravityRef;
  uint64_t gravityRefTime = 0;
  bool still_ = false;
  bool planar_ = false;
  bool saturated_ = false;
  uint8_t saturationRing[3] = {};
  size_t saturationCount_ = 0;

  bool fitted_ = false;
  uint32_t fitCount_ = 0;
  sCompassFit fit_;
  uint32_t seen_ = 0;
  float meanMagnitude_ = 0;
};

}  // namespace lumo::motion
