// Gesture pre-detection: from the accelerometer alone, notices that the user brings the device
// from a resting pose up into a viewing pose, and says when such a gesture starts, is confirmed,
// ends (the device is put face down) or is abandoned.
//
// Gravity is estimated while the device rests and classifies the start pose; the mean of the
// newest samples gives the end pose. A three-state machine (idle, tracking, viewing) scores the
// progress of a gesture from the rotation between the two, and confirms it once the score is high
// and the device has settled at a viewing tilt. Runs on its owner's loop; nothing blocks.
#pragma once

#include <cstdint>

#include "lumo/motion/motion_fsm.h"
#include "lumo/motion/statistics_ring.h"

namespace lumo::wistra {

class VorpelGesturePreDetector {
 public:
  enum Notice : uint8_t { kConfirmed = 1, kEnded = 2, kStarted = 4, kAbandoned = 7 };
  enum Pose : uint8_t {
    kNoPose = 0,
    kFlat = 1,      // start: lying nearly flat, screen up
    kLow = 2,       // start: tilted up to 60 degrees; end: nearly flat
    kUpright = 6,   // start: 60 to 125 degrees; end: beyond 135
    kOverhead = 7,  // start: beyond 125 degrees
    kSideways = 8,  // end: at a viewing tilt, the x axis lower than y
  };

  struct sNotification {
    uint8_t code;  // Notice
    uint8_t mode;  // always 1
    uint8_t startPose;
    uint8_t endPose;
    uint64_t timestamp;  // µs
  };
  using NotifyFunction = void (*)(void* user, const sNotification& notification);

  VorpelGesturePreDetector(NotifyFunction notify, void* user);

  /// One accelerometer sample in g, z = -1 lying flat, screen up.
  void Feed(motion::sVec3 g, uint64_t timestamp);
  /// Forgets the gesture and the windows.
  void Clear();
  void setGestureMode(bool on) { gestureMode_ = on; }

  uint8_t state() const { return machine_.currentState; }
  uint8_t startPose() const { return startPose_; }
  uint8_t endPose() const { return endPose_; }
  motion::sVec3 viewGravity() const { return viewReference_; }
  float progress() const { return score_; }

 private:
  static constexpr size_t kShort = 20;
  static constexpr size_t kLong = 40;  // 0.4 s at 100 Hz: long enough to see a raise, short
                                       // enough to settle before the gesture times out

  struct Range {
    motion::sVec3 mean;
    motion::sVec3 variance;
  };

  friend struct GestureRows;

  Range LongRange(size_t first, size_t count) const;
  float LongVarianceSum() const;
  float Rotation() const;  // degrees between the start and the end gravity
  bool SteadyRotation() const;

  void EstimateGravity();
  void UpdateEndPose();
  bool StartTest() const;
  void Begin();
  bool AbortTest() const;
  void Abort();
  bool ViewPoseTest() const;
  void Progress();
  void RotationTest();
  void TrackView();
  bool ViewHeld() const;
  void Notify(uint8_t code);
  void Reset();

  NotifyFunction notify_;
  void* user_;
  motion::MotionFsm machine_;
  motion::StatisticsRing<kShort> short_;
  motion::StatisticsRing<kLong> long_;
  uint64_t now_ = 0;
  uint64_t begin_ = 0;
  uint64_t end_ = 0;
  uint64_t lastProgress_ = 0;
  uint64_t viewSince_ = 0;
  motion::sVec3 gravity_;
  float referenceMagnitude_ = 1;
  bool still_ = false;
  bool fullWhenStill_ = false;
  bool gestureMode_ = false;
  uint8_t startPose_ = kNoPose;
  uint8_t endPose_ = kNoPose;
  motion::sVec3 startGravity_;
  motion::sVec3 endGravity_;
  motion::sVec3 endVariance_;
  motion::sVec3 viewReference_;
  float score_ = 0;
};

}  // namespace lumo::wistra
