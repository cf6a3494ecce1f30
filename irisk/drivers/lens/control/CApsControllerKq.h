// The observer-based focus controllers whose gains follow the actuator's measured resonance: the
// Kq6X kinds (versions 8 to 11, with feed-forward and a disturbance observer) and the Kq7X kinds
// (versions 12 to 17, fed the gravity along the optical axis; 14 to 16 have fixed matrices).
//
// State (estimated position, estimated velocity, previous command, integral of the error); inputs
// (reference, measurement, gravity). The first two states are an observer of the resonance driven
// by the measurement, the third holds one sample of computation delay and the fourth integrates
// Ts (r - y).
#pragma once

#include <cstdint>

#include "irisk/drivers/lens/control/CApsController.h"
#include "irisk/drivers/lens/control/aps_feedforward.h"
#include "irisk/drivers/lens/control/lens_filters.h"

namespace irisk {

/// One row of a gain schedule: feedback gains K and observer gains L at a resonance frequency.
struct sApsGainRow {
  float K[4];
  float L[2];
};

/// What a scheduled version brings: the actuator's Q, its grid and the gains at each grid point.
struct sApsSchedule {
  float Q;         // 0 for a version with fixed matrices
  float firstHz;   // the grid's first point
  float stepHz;    // its spacing
  int32_t points;  // N
  const sApsGainRow* rows;
};

/// The schedule that every Kq6X version shares.
extern const sApsSchedule kKq6xSchedule;

/// Common to both kinds: the schedule, the assembled 4-state controller and its run.
class CApsScheduledController : public CApsController {
 public:
  float run(float reference, float measurement) override;
  using CApsController::run;
  void reset() override;
  void setF0(float resonanceHz) override;
  void setGravity(float g) override { gravity_ = g - 1.0f; }
  void setGravitySag(float sag) override;

 protected:
  CApsScheduledController(const sApsSchedule& schedule, float sag);
  /// The third input: the gravity that the kind feeds.
  virtual float GravityInput() const = 0;

  const sApsSchedule& schedule_;
  float gravity_ = 0.0f;  // g - 1
  float sag_;
  // Column by column: A 4 x 4, B 4 x 3 (reference, measurement, gravity), C 1 x 4.
  float a_[16] = {};
  float b_[12] = {};
  float c_[4] = {};
  float x_[4] = {};
  float lastInputs_[3] = {};
  float lastOutput_ = 0.0f;
};

class CApsControllerPositionStabilizationKq6X : public CApsScheduledController {
 public:
  void setNVMParameters(const CNVMAPSControllerParam* p) override;
  void setControlArch(uint32_t arch) override;
  float run(float reference, float measurement, float* feedForward) override;
  using CApsScheduledController::run;
  bool isFFWDEnabled() const override { return arch_.feedForward; }
  void reset() override;
  /// The reference's second-order low-pass with unity DC gain.
  void setFFWDLPF(float frequencyHz, float zeta);
  /// The disturbance observer's low-pass, as a model for its inverse filter.
  void setDOBLPF(float b, float a);

 protected:
  CApsControllerPositionStabilizationKq6X();
  float GravityInput() const override { return 0.0f; }

 private:
  sApsArchitecture arch_;
  sBiquadFilter referenceLowPass_{};
  sBiquadPoles referenceRoots_{};
  sBiquadPoles observerRoots_{};
  sBicubeFilter inverseModel_{};          // on the reference
  sBicubeFilter observerInverseModel_{};  // on the measurement
  sLpf1Tustin commandLowPass_{};
  float delayed_ = 0.0f;  // the filtered reference, one sample late
  float commandHistory_[3] = {};
  float disturbance_ = 0.0f;
};

class CApsControllerPositionStabilizationKq7X : public CApsScheduledController {
 public:
  void setF0(float resonanceHz) override;
  void getInnerLoopParam(sInnerLoopParams* out) const override;
  float getILGain(float /*position*/) const override { return innerLoop_.gain; }

 protected:
  /// A scheduled version; the inner-loop set says whether the actuator's own loop is used.
  CApsControllerPositionStabilizationKq7X(const sApsSchedule& schedule,
                                          const sInnerLoopParams& innerLoop);
  /// A fixed version: A by rows, the first column of B (the second is its negative, so the
  /// controller acts on r - y) and the output gain.
  CApsControllerPositionStabilizationKq7X(const sApsSchedule& schedule,
                                          const sInnerLoopParams& innerLoop,
                                          const float (&aRows)[4][4], const float (&b)[4],
                                          float outputGain);
  float GravityInput() const override { return 256.0f * gravity_; }

 private:
  sInnerLoopParams innerLoop_;
};

/// The version's controller of these kinds, or null for another version. The caller owns it.
CApsController* CreateApsScheduledController(uint32_t version);

}  // namespace irisk
