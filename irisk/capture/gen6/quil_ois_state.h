// The generation-6 capture filter's stabilisation: the actuator's sampling loop and its rate, the
// boost mode, the alignment angles and the samples of the no-gel detection.

#pragma once

#include <cstdint>

namespace irisk {

class CISPTimer;
class COisModelDrv;

/// The last 250 hall samples of each axis, the oldest at `next`.
struct sQuilNoGelSamples {
  static constexpr int kSamples = 250;
  int16_t x[kSamples];
  int16_t y[kSamples];
  int next;
  uint32_t collected;
  uint32_t required;
  bool done;
};

/// The stabilisation loop and its measurements.
struct sQuilOisState {
  static constexpr uint32_t kOisStopped = 4;
  static constexpr uint32_t kOisManual = 0;
  static constexpr uint64_t kOutputLensControl = 9;
  uint16_t oisRate_ = 1000;  // Hz
  bool oisRunning_ = false;
  bool oisRateChange_ = false;
  uint8_t oisMode_ = 0;
  bool boostModeRequest_ = false;
  CISPTimer* oisTimer_ = nullptr;
  COisModelDrv* oisController_ =
      nullptr;  // the lens control's stabilisation model, when it has one
  uint32_t oisState_ = kOisStopped;
  uint32_t oisDroppedSamples_ = 0;
  uint32_t apsDroppedSamples_ = 0;
  uint64_t oisTimingReference_ = 0;
  bool oisEnabled_ = false;
  bool oisExtendedStroke_ = false;
  bool boostState_ = false;
  bool boostRequested_ = false;
  float alignment_[3] = {};
  sQuilNoGelSamples noGel_ = {};
};

}  // namespace irisk
