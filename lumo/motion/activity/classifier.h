// The activity classifier: the class likelihoods of a window's features under the Gaussian model,
// the recursive posterior over the classes with its decay towards the prior, the decision rule,
// the driving-evidence sums, and the three-class spectral classifier that the engine registers as
// a consumer of the 100 Hz spectra.
#pragma once

#include <cstdint>

#include "lumo/motion/activity/class_model.h"
#include "lumo/motion/activity/spectra.h"

namespace lumo::motion::activity {

class VorpelMotionClassifierMirsk2 {
 public:
  explicit VorpelMotionClassifierMirsk2(const MotionClassModel& model) : model_(&model) {}

  /// Writes one likelihood per class; gives the last.
  float Likelihoods(const float* features, float* out) const;
  const MotionClassModel& model() const { return *model_; }

 private:
  const MotionClassModel* model_;
};

class MotionClassPosterior {
 public:
  struct sRanked {
    int index;
    float posterior;
  };

  explicit MotionClassPosterior(const MotionClassModel& model);

  /// Decays the predicted prior towards the model's prior after a long gap.
  void Decay(uint64_t now);
  void Update(const float* likelihoods);
  /// After the decision: the prior of the next window.
  void Predict(bool decided, uint64_t now);
  void ResetToPrior();
  sRanked Ranked(int k);
  /// The class of a type code, or -1.
  int IndexOf(uint32_t type) const;

  bool underflow() const { return underflow_; }
  const float* posterior() const { return posterior_; }
  float thresholds[kClasses];

 private:
  void Rank();

  const MotionClassModel* model_;
  float posterior_[kClasses];
  float predicted_[kClasses];
  uint64_t lastUpdate_ = 0;
  float sum_ = 0;
  bool underflow_ = false;
  bool ranked_ = false;
  sRanked order_[kClasses];
};

/// The decision rule over the posterior: a type code, or 0 for no class.
uint32_t DecideActivity(MotionClassPosterior& posterior, const MotionClassModel& model);

/// Running sums of three likelihoods over the last 24 windows.
class DrivingEvidence {
 public:
  static constexpr int kWindows = 24;
  void Push(float semiStationary, float drivingArm, float drivingStowed);
  /// The newest values pushed, negated: the hold rule while the device lies still.
  void Hold(bool zero);
  float Evidence() const { return (stowed + arm - 2 * semi) / kWindows; }

  float semi = 0, arm = 0, stowed = 0;

 private:
  float rings_[3][kWindows] = {};
  int next_ = 0;
  int count_ = 0;
};

/// The overflow-safe logistic function exp(m) / (exp(m) + 1).
float Logistic(float m);

/// A small spectral classifier of the 100 Hz channel: three classes from band-power ratios.
class SpectralThreeClass final : public SpectralConsumer {
 public:
  bool Accepts(uint32_t rate) const override { return rate == 100; }
  bool WantsSpectrum(uint32_t) const override { return false; }
  void Process(const sChannel& channel, const Spectrum& x, const Spectrum& y, const Spectrum& z,
               const Spectrum& sum) override;

  float stored[3] = {};  // magnitudes supplied by the engine
  float output = 0;
  float probabilities[3] = {};
  int decided = 3;
  int set = 1;
};

}  // namespace lumo::motion::activity
