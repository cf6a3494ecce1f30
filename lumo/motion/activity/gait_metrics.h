// Gait metrics for the youth fitness mode: from the fused device motion of a walker it finds the
// steps in the vertical acceleration, measures each stride (two steps), estimates the walking
// speed with an inverted-pendulum model of the legs, and scores the stride with three small
// models. Strides that do not look like alternating walking are counted by six tests and dropped;
// an accepted one goes to the host as a 44-byte record.
//
// Physics. Over one step the body's centre vaults over the stance leg: it rises and falls once, so
// the vertical acceleration makes one cycle per step. Its upward zero crossing is the step's
// phase mark. A hand-held device also sways about the vertical with the pelvis, once per stride,
// so the yaw over a little more than one step swings between two signs on alternate steps.
//
// Runs on the motion run loop, one call per device-motion sample; nothing blocks or allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/layout.h"
#include "lumo/motion/activity/float_ring.h"

namespace lumo::motion::activity {

/// One entry of the device-motion history that the fused device motion keeps.
struct PACKED sDeviceMotionSample {
  float attitude[4];          // x, y, z, w: body to world, z up
  float userAcceleration[3];  // g, body frame, the firmware's sign (the negative of the motion)
  float rotationRate[3];      // rad/s, body frame, bias removed
  uint64_t timestamp;         // µs
  uint16_t flags;             // the container's status bits
  uint8_t reserved[6];
};
ASSERT_OFFSET(sDeviceMotionSample, rotationRate, 28);
ASSERT_OFFSET(sDeviceMotionSample, timestamp, 40);
ASSERT_SIZE(sDeviceMotionSample, 56);

/// What the host receives for each accepted stride.
struct PACKED sGaitRecord {
  static constexpr uint8_t kType = 49;
  enum eTurn : uint8_t { kNoTurn = 0, kTurnNegative = 1, kTurnPositive = 2 };

  uint8_t type;            // 49
  uint8_t turnDirection;   // eTurn, of the yaw over the last stride
  uint8_t sideRejections;  // strides dropped by each test since the last record
  uint8_t cadenceRejections;
  uint8_t speedRejections;
  uint8_t roughnessRejections;
  uint8_t turnRejections;
  uint8_t periodRejections;
  float stepDurations[2];  // s, the stride's earlier and later step
  uint64_t sentTime;       // µs, filled in as the record goes out
  float speed;             // m/s
  float strideModel;       // model A
  float stepLength;        // m, the speed over the step rate
  float speedBinModel;     // model B, a probability
  float stridePeriod;      // s
};
ASSERT_OFFSET(sGaitRecord, stepDurations, 8);
ASSERT_OFFSET(sGaitRecord, sentTime, 16);
ASSERT_OFFSET(sGaitRecord, speed, 24);
ASSERT_OFFSET(sGaitRecord, stridePeriod, 40);
ASSERT_SIZE(sGaitRecord, 44);

class VorpelGaitMetrics {
 public:
  enum eRejection : uint8_t {
    kSideAlternation,
    kCadence,
    kSpeed,
    kRoughness,
    kTurn,
    kPeriodConsistency,
    kRejectionCount,
  };

  using Forwarder = void (*)(void* user, const sGaitRecord& record);

  /// Where accepted strides go (the host link); none drops them.
  void SetForwarder(Forwarder forwarder, void* user) {
    forwarder_ = forwarder;
    forwarderUser_ = user;
  }
  void SetBody(float heightM, bool heightValid, float weightKg, bool weightValid);
  /// Forgets the walk (the history, the steps and the previous stride); keeps the body.
  void Reset();

  /// One device-motion sample. The analysis runs at about 100 Hz: quicker samples are skipped.
  void Feed(const sDeviceMotionSample& sample);

  uint8_t rejections(eRejection test) const { return rejections_[test]; }
  uint32_t steps() const { return steps_; }
  uint32_t strides() const { return strides_; }

  // The models and the body relations, for their tests.
  /// Model C: how likely the stride ends on the second foot, from its changes against the last.
  static float SideProbability(float d1, float d2, float peak, float d1Before, float d2Before,
                               float peakBefore);
  /// Weight over height squared within 15..45, or 0 without both.
  float Bmi() const;
  /// The walking speed (m/s) of a step of `stepSeconds` whose centre rose by `excursionM`.
  float PendulumSpeed(float excursionM, float stepSeconds) const;
  /// The model-B row for a speed, or -1 above the last bin.
  static int SpeedBin(float speed);
  /// The fastest plausible walking speed (m/s) for the height.
  float SpeedLimit() const;

 private:
  static constexpr size_t kTaps = 33;
  static constexpr size_t kRateRing = 256;
  static constexpr size_t kCycleSamples = 256;

  struct sCandidate {
    uint64_t time;     // µs, of the filtered value's centre sample
    float rate;        // rad/s about the vertical
    float turn;        // rad, yaw over 2.25 step periods
    float sway;        // rad, yaw over 1.25 step periods
    float vertical;    // g, filtered, positive up
    float horizontal;  // g, filtered
  };
  struct sStride {
    bool valid = false;
    float d1 = 0, d2 = 0;  // s
    float peak = 0;        // g
    float side = 0.5f;
    float sway = 0;
    uint64_t end = 0;  // µs, of its last step mark
  };
  struct sStep {
    float duration;    // s
    float peak;        // g, highest vertical
    float minimum;     // g
    float horizontal;  // g, highest horizontal
    float excursion;   // m, of the centre over the step
    float variance;    // (m/s^2)^2, of the vertical acceleration
    float offset;      // s, from the phase mark to the peak
    float sway;
    float turn;
    uint64_t mark;
  };

  void Filter(uint64_t time);
  void Track(const sCandidate& f, const sCandidate& g);
  void CloseLobe(const sCandidate& f);
  void Step(const sStep& step);
  void CloseStride(const sStep& step);
  float StepRate() const;
  float Yaw(size_t span) const;
  float Excursion(float stepSeconds) const;
  void Reject(eRejection test);

  Forwarder forwarder_ = nullptr;
  void* forwarderUser_ = nullptr;
  float height_ = 1.7f;
  float weight_ = 0;
  bool heightValid_ = false;
  bool weightValid_ = false;

  uint64_t lastFed_ = 0;
  FloatRing<kTaps> horizontalRing_;
  FloatRing<kTaps> verticalRing_;
  uint64_t times_[kTaps] = {};
  size_t timeNext_ = 0;
  float rates_[kRateRing] = {};
  size_t rateNext_ = 0;
  size_t rateCount_ = 0;
  float periods_[3] = {};
  size_t periodCount_ = 0;

  sCandidate newest_{};
  sCandidate previous_{};
  bool haveCandidates_ = false;
  uint32_t candidates_ = 0;

  // The lobe of the vertical acceleration above the band, and the cycle since the last mark.
  bool inLobe_ = false;
  uint64_t upCrossing_ = 0;  // µs, interpolated
  uint64_t lobeStart_ = 0;
  uint64_t lastMark_ = 0;
  float cycleMax_ = 0, cycleMin_ = 0, cycleHorizontal_ = 0;
  uint64_t peakTime_ = 0;
  float cycle_[kCycleSamples] = {};
  size_t cycleCount_ = 0;
  uint64_t cycleStart_ = 0;
  float lastPeak_ = 0;
  float lastDuration_ = 0;

  sStride previousStride_;
  uint8_t rejections_[kRejectionCount] = {};
  uint32_t steps_ = 0;
  uint32_t strides_ = 0;
};

}  // namespace lumo::motion::activity
