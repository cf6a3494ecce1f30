// The gyro bias as two parts: a temperature bias that a host-supplied model predicts from the
// gyro's temperature, and a dynamic bias that the zero-rate updates learn while the device lies
// still. This core holds both, decides when the dynamic part has converged, restarts cold or
// warm, and gives the total. It runs on the motion run loop; nothing blocks or allocates.
#pragma once

#include <cstdint>

#include "lumo/motion/channel_records.h"
#include "lumo/motion/vec3.h"

namespace lumo::motion {

class GyroBiasEstimator {
 public:
  /// Ages at or above this restart cold, forgetting the dynamic bias.
  static constexpr uint64_t kColdStartAgeUs = 1'800'000'000;
  static constexpr float kInitialVariance = 0.004f;   // (rad/s)^2
  static constexpr float kConvergedVariance = 7e-6f;  // (rad/s)^2, strictly below

  /// Called on every feed with the state as the channel carries it.
  using ReportFn = void (*)(const sGyroBiasState& state, void* user);

  GyroBiasEstimator() { Reset(kColdStartAgeUs); }

  void SetReport(ReportFn report, void* user) {
    report_ = report;
    reportUser_ = user;
  }

  /// Restarts after the gyro was unwatched for `ageUs`: cold (bias 0, variance reset, the
  /// temperature bias invalid) at kColdStartAgeUs or more, else warm, keeping what was learnt.
  void Reset(uint64_t ageUs);
  /// Takes the newest update at `timeUs`: tests convergence and reports.
  void Feed(uint64_t timeUs);
  void SetTemperatureBias(sVec3 bias, bool worstCase, float uncertainty);
  /// Forgets the dynamic bias when the temperature model is replaced by an unrelated one.
  void BiasFitReset();
  /// Moves the dynamic bias by -delta, so that a new temperature model leaves the total as it was.
  void ShiftDynamicBias(sVec3 delta) { dynamicBias_ -= delta; }

  /// Per-axis access for the zero-rate updates.
  sVec3& dynamicBias() { return dynamicBias_; }
  sVec3& variance() { return biasVariance; }
  sVec3 temperatureBias() const { return temperatureBias_; }
  bool temperatureBiasValid() const { return temperatureBiasValid_; }
  sVec3 TotalBias() const { return dynamicBias_ + temperatureBias_; }
  bool converged() const { return converged_; }
  void SetReady(bool ready) { ready_ = ready; }
  void CountUpdate() { ++updates_; }
  uint64_t lastFeedUs() const { return lastFeedUs_; }

  /// One sigma of the total bias in deg/s, the same on every axis: it follows the dynamic bias's
  /// spread from 0.1 deg/s up to kUpperUncertainty.
  float BiasUncertainty() const;
  sGyroBiasState State() const;

 private:
  // The spread, in rad/s, at which the uncertainty stops growing: 1 degree per second.
  static constexpr float kUpperUncertainty = 0.0174f;

  sVec3 dynamicBias_;
  sVec3 biasVariance;
  sVec3 temperatureBias_;
  float modelUncertainty_ = 0;
  bool temperatureBiasValid_ = false;
  bool worstCaseInput_ = false;
  bool ready_ = false;
  bool converged_ = false;
  bool worstCase_ = false;
  uint32_t updates_ = 0;
  uint64_t lastFeedUs_ = 0;
  ReportFn report_ = nullptr;
  void* reportUser_ = nullptr;
};

}  // namespace lumo::motion
