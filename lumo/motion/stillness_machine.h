// The activity component's stillness machine: from the gravity-aligned statistics of the last
// sixteen samples it decides whether the device lies stationary, is settling or moves, and when
// the owner may recompute its alignment.
#pragma once

#include <cstdint>

#include "lumo/motion/motion_fsm.h"

namespace lumo::motion {

/// What the machine reads of its owner, the activity signal conditioner, and asks of it.
class StillnessOwner {
 public:
  // Means and variances over the last 16 samples of the three gravity-aligned axes.
  float meanA = 0, meanB = 0, meanC = 0;
  float varianceA = 0, varianceB = 0, varianceC = 0;
  float tiltAngle = 0;  // rad
  float tiltMean = 0;
  float smoothedTilt = 0;
  bool alignmentValid = false;

  virtual void recomputeAlignment() = 0;

 protected:
  ~StillnessOwner() = default;
};

class StillnessMachine : public MotionFsm {
 public:
  enum Event : uint8_t {
    kReset = 1,
    kStill = 3,
    kTilted = 4,
    kMoving = 5,
    kAlignmentValid = 6,
    kAlignmentNotValid = 7,
    kFastTravel = 8,  // the GNSS speed is above its threshold
  };
  enum State : uint8_t { kInitial = 0, kStationary = 1, kSettling = 2, kMovingState = 3 };

  static constexpr uint8_t kId = 8;  // not logged

  explicit StillnessMachine(StillnessOwner& owner);

  /// The owner's start: no lock, no reference tilt, and a reset.
  void Start();

  StillnessOwner& owner() const { return *static_cast<StillnessOwner*>(MotionFsm::owner); }

  int32_t stillCount = 0;
  int32_t quietCount = 0;
  uint8_t lockFlag = 0;  // set by the owner
  int32_t lockCount = 0;
  float refTilt = -1;  // rad; -1: none
  uint64_t lastUpdate = 0;
  int64_t lockTime = -1;  // -1: none
};

}  // namespace lumo::motion
