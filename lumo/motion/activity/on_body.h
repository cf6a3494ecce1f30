// On-body detection: whether the device is worn or carried, judged once per analysis window from
// the 100 Hz accelerometer window and its spectra with the host's logistic model, then voted over
// the last windows. A window with nearly every sample above 10 g is taken as on body whatever the
// model says: the accelerometer was clipping, which a device lying still never does.
//
// Single-threaded: the activity engine's owner calls everything from one run loop.
#pragma once

#include <cstdint>

#include "lumo/motion/activity/float_ring.h"
#include "lumo/motion/activity/spectra.h"
#include "lumo/motion/channel_records.h"

namespace lumo::motion::activity {

class VorpelOnBodyDetector final : public SpectralConsumer {
 public:
  static constexpr size_t kMaxRing = 30;
  static constexpr uint32_t kSaturationCount = 230;  // of the window's 256 samples
  static constexpr float kSaturationMagnitude = 10;  // g
  static constexpr uint8_t kSubtractingMode = 19;
  // The two bands of the 100 Hz sum spectrum: body motion (gait, sway and breathing harmonics,
  // 0.8-4.7 Hz) and the faster jolts of handling (5-16 Hz).
  static constexpr int kFirstBand[2] = {2, 12};
  static constexpr int kSecondBand[2] = {13, 40};

  enum State : uint32_t { kOffBody = 0, kOnBody = 1, kUndecided = 3 };

  struct sDecision {
    sOnBodyState value;
    bool saturated;  // forced on body
  };

  VorpelOnBodyDetector() { Clear(); }

  bool Accepts(uint32_t rate) const override { return rate == 100; }
  bool WantsSpectrum(uint32_t rate) const override { return rate == 100; }
  void Process(const sChannel& channel, const Spectrum& x, const Spectrum& y, const Spectrum& z,
               const Spectrum& sum) override;

  /// A new parameter set; kind 0 withdraws the set.
  void SetParameters(const sOnBodyParameters& parameters);
  /// The decision of the newest window.
  sDecision Decide();
  void Clear();

  bool parametersValid() const { return parametersValid_; }
  bool saturated() const { return saturated_; }
  float f1() const { return f1_; }
  float f2() const { return f2_; }
  float pitchRatio() const { return pitchRatio_; }
  float probability() const { return probability_; }
  uint32_t windowsSeen() const { return windowsSeen_; }
  /// Counts the windows whose features were taken.
  uint32_t processed() const { return processed_; }

 private:
  float Probability(float b, float e) const;

  sOnBodyParameters parameters_{};
  bool parametersValid_ = false;
  bool saturated_ = false;
  float f1_ = 0;          // the first band's energy
  float f2_ = 0;          // the second band's energy
  float pitchRatio_ = 0;  // how much the pitch wanders: the magnitude check's feature
  float probability_ = 0;
  uint8_t ring_[kMaxRing] = {};
  size_t ringLength_ = kMaxRing;
  size_t ringPosition_ = 0;
  uint32_t windowsSeen_ = 0;
  uint32_t processed_ = 0;
  FloatRing<kMaxRing> magnitude_;
};

}  // namespace lumo::motion::activity
