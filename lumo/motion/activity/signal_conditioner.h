// The activity engine's signal conditioning: the accelerometer's 100 Hz windows, their half-band
// decimations to 50 and 25 Hz that the spectral consumers and the pedometer read, the magnitude
// and tilt windows, and the gravity-aligned axes from which the stillness machine judges whether
// the device lies still.
//
// Samples are in g with z = -1 lying flat. The conditioner is the stillness machine's owner: the
// machine reads its aligned statistics and asks it to align again.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "lumo/motion/activity/spectra.h"
#include "lumo/motion/stillness_machine.h"

namespace lumo::motion::activity {

struct PACKED sAccelSample {
  float x, y, z;  // g
  uint64_t timestamp;
};

class VorpelActivitySignalConditioner final : public StillnessOwner {
 public:
  static constexpr size_t kBatch = 32;
  static constexpr size_t kShort = 16;

  VorpelActivitySignalConditioner();

  /// Takes one batch of 32 samples at 100 Hz.
  void Step(const sAccelSample* samples);
  /// Refills the tilt window from the newest 256 samples at 50 Hz; gives the smoothed tilt.
  float RefreshTilt();
  void recomputeAlignment() override;

  sChannel fast{100};
  sChannel half{50};
  sChannel quarter{25};
  Window magnitude;
  Window tilt;
  Window aligned[3];
  float tiltWindowMean = 0;
  float tiltWindowVariance = 0;
  float yaw = 0, alignmentTilt = 0, roll = 0;  // rad
  float horizontalSquares = 0;                 // of the newest sample, g²
  uint32_t samples = 0;                        // at 50 Hz, since the start

  /// The largest variance of the three raw 100 Hz windows.
  float LargestRawVariance() const;

 private:
  void UpdateShortStatistics();
  float basis_[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  bool alignedOnce_ = false;
};

}  // namespace lumo::motion::activity
