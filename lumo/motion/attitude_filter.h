// The attitude filter: the device's orientation as a unit quaternion from body to world (z up),
// propagated by the gyro and pulled towards gravity by the accelerometer, with a three-state
// error covariance in U-D form. The error state is a small rotation in the body frame.
//
// It knows down but not north: heading drifts with the gyro. Runs on the motion run loop; nothing
// blocks or allocates. Numerical failures leave the previous attitude and covariance in place and
// are reported in `lastFailure()`.
#pragma once

#include <cstdint>

#include "lumo/motion/fusion_context.h"
#include "lumo/motion/quaternion.h"
#include "lumo/motion/ud_covariance.h"

namespace lumo::motion {

class AttitudeFilter {
 public:
  /// What went wrong in the last call that failed.
  enum class eFailure : uint8_t {
    kNone,
    kPropagation,        // a time update found a non-positive factor
    kMeasurement,        // a gravity update had a non-positive innovation variance
    kMagnitude,          // gravity more than 1 g off unity at initialisation
    kVectorsTooClose,    // the two vectors of the initialisation lie within 10 degrees
    kDegenerate,         // the initial covariance could not be formed
    kInvalidCovariance,  // it could, but was not positive definite: the default is used
    kInMotion,           // a quiescent update while moving
  };

  explicit AttitudeFilter(const sFusionContext& context) : context_(context) { Reset(); }

  void Reset();
  /// A new accelerometer sample is in the context's window.
  void AccelerometerUpdate();
  /// A new raw gyro rate (rad/s) at `timeUs`, before the context records it.
  void GyroUpdate(sVec3 rate, uint64_t timeUs);
  /// The device is known to be still (`quiescent`) at `timeUs`: only the covariance grows.
  void QuiescentUpdate(bool quiescent, uint64_t timeUs);
  /// Takes an attitude from gravity alone; true when initialised.
  bool InitializeDown();

  bool initialized() const { return initialized_; }
  bool ready() const { return initialized_ && context_.havePreviousGyro; }
  sQuat attitude() const { return attitude_; }
  const sUdCovariance& covariance() const { return covariance_; }
  sVec3 averageGravity() const { return avgGravity; }
  eFailure lastFailure() const { return failure_; }
  /// The newest accelerometer sample minus the gravity that the attitude predicts.
  sVec3 GravityResidual() const;

 protected:
  /// Solves attitude and covariance from a body vector and gravity; true when it succeeded.
  bool InitializeState(sVec3 bodyNorth, sVec3 referenceNorth, float northVariance);
  /// Turns the attitude so that `bodyVector` points along `reference` (world) while gravity stays,
  /// both weighted alike; the covariance is kept. True when it succeeded.
  bool Realign(sVec3 bodyVector, sVec3 reference);
  /// Applies a body-frame correction to the attitude.
  void Correct(sVec3 correction) { attitude_ = Product(FromRotationVector(correction), attitude_); }
  void Fail(eFailure failure) { failure_ = failure; }

  const sFusionContext& context_;
  sUdCovariance covariance_;
  bool initialized_ = false;

 private:
  float SecondsSinceGyro(uint64_t timeUs) const;
  void TimeUpdate(sVec3 processNoise, sVec3 rotation);
  bool GravityMeasurement(float coefficient, sVec3& measured, float& variance) const;
  sVec3 InitialGravity() const;

  bool rateAdaptive = false;
  sQuat attitude_;
  sVec3 avgGravity;
  uint64_t avgCount = 1;
  eFailure failure_ = eFailure::kNone;
};

/// The default covariance: 6 degrees of tilt and 1.3 degrees of heading, one sigma.
sUdCovariance DefaultAttitudeCovariance();

}  // namespace lumo::motion
