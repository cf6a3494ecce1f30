// The activity engine: it takes the accelerometer in batches of 32 samples at 100 Hz, conditions
// them, judges stillness, and every 128 samples at 50 Hz analyses a window: the spectral
// consumers, the pedometer, the class model with its posterior, and the two activity state
// machines. After every batch it builds the activity record that the motion service publishes.
//
// Single-threaded: the owner calls everything from one run loop.
#pragma once

#include <cstdint>

#include "lumo/motion/activity/activity_state_machine.h"
#include "lumo/motion/activity/classifier.h"
#include "lumo/motion/activity/pedometer.h"
#include "lumo/motion/activity/records.h"
#include "lumo/motion/activity/signal_conditioner.h"
#include "lumo/motion/activity/spectra.h"
#include "lumo/motion/stillness_machine.h"

namespace lumo::motion::activity {

class VorpelActivityEngine {
 public:
  static constexpr size_t kBatch = VorpelActivitySignalConditioner::kBatch;
  static constexpr uint32_t kWindowSamples = 128;  // at 50 Hz

  explicit VorpelActivityEngine(const MotionClassModel& model = kMotionClassModel);

  /// Puts `consumer` at the head of the spectral consumers: it sees each window's spectra first.
  void AddConsumer(SpectralConsumer& consumer);

  /// One batch of 32 samples, oldest first.
  void Batch(const sAccelSample* samples);

  // What the last batch left.
  const sActivityRecord& record() const { return record_; }
  bool windowAnalysed() const { return windowAnalysed_; }
  bool classified() const { return classified_; }
  uint32_t windowClass() const { return windowClass_; }
  /// The step totals after the last analysed window; clears the pedometer's report totals.
  sStepRecord TakeStepRecord();

  // Configuration, from the service's commands.
  void SetGpsSpeed(float speed, uint64_t now);
  void SetGpsFix(float value, float time);
  void SetBluetooth(bool connected);
  void SetExternalVehicle(uint8_t first, uint8_t second, uint64_t now);
  void SetBody(float heightMetres, const uint8_t (&value)[8]);
  void SetTimeoutsAllowed(bool on) { timeoutsAllowed_ = on; }
  void SetDecimation(int32_t factor) { decimation_ = factor; }
  void SetClassifierEnabled(bool on) { classifierEnabled_ = on; }
  void Simulate(bool on, uint32_t activityClass);
  void SimulateSecondary(bool on, uint8_t value);

  VorpelPedometer& pedometer() { return pedometer_; }
  const VorpelActivitySignalConditioner& conditioner() const { return conditioner_; }
  StillnessMachine& stillness() { return stillness_; }
  const VorpelActivityStateMachine& classMachine() const { return classMachine_; }
  const VorpelActivityStateMachine& contextMachine() const { return contextMachine_; }
  const VorpelActivityFeatures& features() const { return features_; }
  const VorpelSpectralPeakFinder& peaks() const { return peaks_; }
  uint64_t classifierInterval() const { return classifierInterval_; }
  uint64_t measuredInterval() const { return measuredInterval_; }
  uint8_t contextFlags() const { return contextFlags_; }

 private:
  void MeasureRate(const sAccelSample* samples);
  void StillnessStep();
  void LevelHold();
  void SpectralDispatch();
  void WindowStep();
  void Classify(uint64_t now);
  void ContextFlags(uint64_t now);
  void MapDecision(uint32_t type);
  void Publish();
  void CheckRate();

  VorpelActivitySignalConditioner conditioner_;
  VorpelSpectralPeakFinder peaks_;
  VorpelSpectralEnergy energy_;
  VorpelActivityFeatures features_;
  SpectralThreeClass threeClass_;
  SpectralConsumer* consumers_ = nullptr;
  StillnessMachine stillness_;
  VorpelActivityStateMachine classMachine_{0};
  VorpelActivityStateMachine contextMachine_{1};
  VorpelMotionClassifierMirsk2 classifier_;
  MotionClassPosterior posterior_;
  DrivingEvidence evidence_;
  sBodyRecord body_;
  VorpelPedometer pedometer_;
  VorpelPaceTracker pace_;

  // Rate measurement.
  uint64_t previousTimestamp_ = 0;
  uint64_t intervalSum_ = 0;
  uint32_t intervalCount_ = 0;
  uint64_t measuredInterval_ = 10000;
  uint64_t classifierInterval_ = 20000;
  int32_t decimation_ = 0;
  uint32_t rateChecks_ = 0;

  // The level-hold tracker of the moving state.
  float holdLevel_ = -1;
  int64_t holdStart_ = -1;
  int32_t holdConfirmations_ = 0;
  int32_t holdFailures_ = 0;
  bool holding_ = false;
  float holdReference_ = 0;

  // GPS and context.
  float gpsSpeed_ = 0;
  uint64_t gpsTime_ = 0;
  float gpsFixValue_ = 0;
  float gpsFixTime_ = 0;
  uint8_t contextFlags_ = 0;
  uint8_t externalState_[2] = {};
  uint64_t externalTime_ = 0;
  uint64_t lastStepsTime_ = 0;
  int32_t lastStepTotal_ = 0;
  bool timeoutsAllowed_ = false;
  bool classifierEnabled_ = true;
  float heightMetres_ = 1.7f;
  uint8_t bodyValue_[8] = {};

  // Simulation.
  bool simulated_ = false;
  sActivityRecord simulatedRecord_{};
  bool simulatedSecondaryOn_ = false;
  uint8_t simulatedSecondary_ = 0;

  // Results.
  sActivityRecord record_{};
  bool windowAnalysed_ = false;
  bool classified_ = false;
  uint32_t windowClass_ = 0;
  float totalDistance_ = 0;
};

}  // namespace lumo::motion::activity
