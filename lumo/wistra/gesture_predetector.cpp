// The gesture pre-detector's estimates, tests and machine.

#include "lumo/wistra/gesture_predetector.h"

#include <algorithm>
#include <cmath>

#include "lumo/motion/units.h"
#include "lumo/wistra/compact_log.h"

namespace lumo::wistra {
namespace {

using motion::sVec3;

constexpr uint8_t kMachineId = 8;  // not logged
constexpr size_t kEnoughSamples = 20;
constexpr float kTiny = 1e-5f;
constexpr uint64_t kViewTimeoutUs = 60'000'000;

enum Event : uint8_t {
  kWindow = 1,
  kEndPose = 2,
  kProgress = 3,
  kViewCheck = 4,
  kRotationTest = 8,
  kRotationConfirmed = 10,
};
enum State : uint8_t { kIdle = 0, kTracking = 1, kViewing = 2 };

float Sum(sVec3 v) { return v.x + v.y + v.z; }
sVec3 Unit(sVec3 v) {
  const float norm = motion::Norm(v);
  return norm >= kTiny ? v * (1 / norm) : v;
}
float Horizontal(sVec3 g) { return std::hypot(g.x, g.y); }
/// Degrees from lying flat, screen up.
float Tilt(sVec3 g) { return motion::ToDegrees(std::atan2(Horizontal(g), -g.z)); }
/// Degrees between the lower of the two screen axes and the horizontal; 150 near flat.
float Swivel(sVec3 g) {
  const float tilt = Tilt(g);
  if (tilt <= 30 || tilt >= 150) {
    return 150;
  }
  const float x = std::fabs(g.x);
  const float y = std::fabs(g.y);
  return motion::ToDegrees(std::atan(std::min(x, y) / std::max(x, y)));
}
float Angle(sVec3 a, sVec3 b) {
  const float na = motion::Norm(a);
  const float nb = motion::Norm(b);
  if (na < kTiny || nb < kTiny) {
    return 0;
  }
  return motion::ToDegrees(std::acos(std::clamp(motion::Dot(a, b) / (na * nb), -1.0f, 1.0f)));
}
/// The larger turn of the screen's two axes towards vertical, in radians for small angles.
float AxisTurn(sVec3 from, sVec3 to) {
  return std::max(std::fabs(to.x - from.x), std::fabs(to.y - from.y));
}

uint8_t StartPoseOf(sVec3 g) {
  const float tilt = Tilt(g);
  if (tilt <= 30) {
    return VorpelGesturePreDetector::kFlat;
  }
  if (tilt > 125) {
    return VorpelGesturePreDetector::kOverhead;
  }
  return tilt >= 60 ? VorpelGesturePreDetector::kUpright : VorpelGesturePreDetector::kLow;
}

uint8_t EndPoseOf(sVec3 g) {
  if (motion::Norm(g) <= kTiny) {
    return VorpelGesturePreDetector::kNoPose;
  }
  const float tilt = Tilt(g);
  if (tilt < 20) {
    return VorpelGesturePreDetector::kLow;
  }
  if (tilt > 135) {
    return VorpelGesturePreDetector::kUpright;
  }
  if (Swivel(g) > 30) {
    return VorpelGesturePreDetector::kNoPose;
  }
  return std::fabs(g.y) > std::fabs(g.x) ? VorpelGesturePreDetector::kFlat
                                         : VorpelGesturePreDetector::kSideways;
}

bool InvalidViewPose(uint8_t pose) {
  return pose == VorpelGesturePreDetector::kNoPose || pose == VorpelGesturePreDetector::kUpright;
}

}  // namespace

/// The machine's guards and actions, on the detector that owns it.
struct GestureRows {
  using Detector = VorpelGesturePreDetector;
  static Detector& Of(motion::MotionFsm& machine) { return *static_cast<Detector*>(machine.owner); }

  static uint32_t Estimate(motion::MotionFsm& m, uintptr_t) {
    Of(m).EstimateGravity();
    Of(m).UpdateEndPose();
    return 0;
  }
  static uint32_t UpdateEnd(motion::MotionFsm& m, uintptr_t) {
    Of(m).UpdateEndPose();
    return 0;
  }
  static bool Start(motion::MotionFsm& m, uintptr_t) { return Of(m).StartTest(); }
  static uint32_t Begin(motion::MotionFsm& m, uintptr_t) {
    Of(m).Begin();
    return 0;
  }
  static bool AbortTest(motion::MotionFsm& m, uintptr_t) { return Of(m).AbortTest(); }
  static uint32_t Abort(motion::MotionFsm& m, uintptr_t) {
    Of(m).Abort();
    return 0;
  }
  static bool ViewPose(motion::MotionFsm& m, uintptr_t) { return Of(m).ViewPoseTest(); }
  static uint32_t Progress(motion::MotionFsm& m, uintptr_t) {
    Of(m).Progress();
    return 0;
  }
  static bool Decaying(motion::MotionFsm& m, uintptr_t) {
    const Detector& d = Of(m);
    return d.score_ > 0 && (d.endPose_ == Detector::kNoPose || d.endPose_ == Detector::kLow ||
                            d.endPose_ == Detector::kUpright);
  }
  static uint32_t Decay(motion::MotionFsm& m, uintptr_t) {
    Detector& d = Of(m);
    d.score_ = std::max(d.score_ - 1, 0.0f);
    return 0;
  }
  static bool Scored(motion::MotionFsm& m, uintptr_t) { return Of(m).score_ >= 5; }
  static uint32_t RotationTest(motion::MotionFsm& m, uintptr_t) {
    Of(m).RotationTest();
    return 0;
  }
  static uint32_t Abandon(motion::MotionFsm& m, uintptr_t) {
    Of(m).Notify(Detector::kAbandoned);
    Of(m).Reset();
    return 0;
  }
  static uint32_t Confirm(motion::MotionFsm& m, uintptr_t) {
    Of(m).machine_.Post(kRotationConfirmed);
    return 0;
  }
  static uint32_t Confirmed(motion::MotionFsm& m, uintptr_t) {
    Detector& d = Of(m);
    d.viewReference_ = d.endGravity_;
    d.viewSince_ = d.now_;
    d.Notify(Detector::kConfirmed);
    return 0;
  }
  static uint32_t TrackView(motion::MotionFsm& m, uintptr_t) {
    Of(m).TrackView();
    return 0;
  }
  static bool ViewHeld(motion::MotionFsm& m, uintptr_t) { return Of(m).ViewHeld(); }
  static uint32_t End(motion::MotionFsm& m, uintptr_t) {
    Of(m).Notify(Detector::kEnded);
    Of(m).Reset();
    return 0;
  }
  // The view times out a minute after it began. The gesture's begin time is cleared once it is
  // confirmed, so the view's own start time stands in for it.
  static bool TimedOut(motion::MotionFsm& m, uintptr_t) {
    const Detector& d = Of(m);
    const uint64_t since = d.begin_ != 0 ? d.begin_ : d.viewSince_;
    return d.now_ - since > kViewTimeoutUs;
  }
  static uint32_t Reset(motion::MotionFsm& m, uintptr_t) {
    Of(m).Reset();
    return 0;
  }
};

namespace {

using R = GestureRows;
constexpr motion::sFsmRow kRows[] = {
    {kIdle, kWindow, kIdle, motion::FsmAlways, R::Estimate},
    {kIdle, kEndPose, kTracking, R::Start, R::Begin},
    {kTracking, kWindow, kTracking, motion::FsmAlways, R::UpdateEnd},
    {kTracking, kEndPose, kIdle, R::AbortTest, R::Abort},
    {kTracking, kEndPose, kTracking, R::ViewPose, R::Progress},
    {kTracking, kEndPose, kTracking, R::Decaying, R::Decay},
    {kTracking, kProgress, kTracking, R::Scored, R::RotationTest},
    {kTracking, kRotationTest, kIdle, motion::FsmAlways, R::Abandon},
    // Never reached: the row above it takes the same event and guard.
    {kTracking, kProgress, kTracking, R::Scored, R::Confirm},
    {kTracking, kRotationConfirmed, kViewing, motion::FsmAlways, R::Confirmed},
    {kViewing, kWindow, kViewing, motion::FsmAlways, R::UpdateEnd},
    {kViewing, kEndPose, kViewing, motion::FsmAlways, R::TrackView},
    {kViewing, kViewCheck, kIdle, R::ViewHeld, R::End},
    {kViewing, kViewCheck, kIdle, R::TimedOut, R::Reset},
};
static_assert(std::size(kRows) == 14);

}  // namespace

VorpelGesturePreDetector::VorpelGesturePreDetector(NotifyFunction notify, void* user)
    : notify_(notify), user_(user), machine_(kRows, kMachineId, this) {}

void VorpelGesturePreDetector::Feed(sVec3 g, uint64_t timestamp) {
  now_ = timestamp;
  short_.Push(g);
  long_.Push(g);
  if (long_.count() > kEnoughSamples) {
    machine_.Post(kWindow);
  }
}

void VorpelGesturePreDetector::Clear() {
  Reset();
  machine_.currentState = kIdle;
}

VorpelGesturePreDetector::Range VorpelGesturePreDetector::LongRange(size_t first,
                                                                    size_t count) const {
  Range range;
  if (count == 0) {
    return range;
  }
  for (size_t i = first; i < first + count; ++i) {
    range.mean += long_.At(i);
  }
  range.mean = range.mean * (1.0f / static_cast<float>(count));
  for (size_t i = first; i < first + count; ++i) {
    const sVec3 d = long_.At(i) - range.mean;
    range.variance += {d.x * d.x, d.y * d.y, d.z * d.z};
  }
  range.variance = range.variance * (1.0f / static_cast<float>(count));
  return range;
}

float VorpelGesturePreDetector::LongVarianceSum() const { return Sum(long_.Variance()); }

float VorpelGesturePreDetector::Rotation() const { return Angle(startGravity_, endGravity_); }

bool VorpelGesturePreDetector::SteadyRotation() const {
  if (std::fabs(motion::Norm(long_.Mean()) - referenceMagnitude_) > 0.6f) {
    return false;
  }
  const sVec3 v = long_.Variance();
  const float d = Sum(v);
  if (d < 0.015f) {
    return false;
  }
  return v.z < d * (d > 0.72f ? 0.4f : 0.2f);
}

void VorpelGesturePreDetector::EstimateGravity() {
  const size_t count = long_.count();
  if (count <= 12) {
    return;
  }
  const size_t k = still_ && long_.full() ? count - count * 2 / 5 : count;
  const Range first = LongRange(0, k);
  const float c = std::fabs(motion::Norm(first.mean) - referenceMagnitude_);
  if (c < 0.05f && motion::Norm(short_.Variance()) < 1e-4f) {
    still_ = true;
    fullWhenStill_ = long_.full();
    gravity_ = first.mean;
    startGravity_ = Unit(gravity_);
    const float magnitude = motion::Norm(short_.Mean());
    if (std::fabs(magnitude - 1) < 0.1f) {
      referenceMagnitude_ = magnitude;
    }
  } else {
    still_ = false;
    const sVec3 mean = long_.Mean();
    const sVec3 variance = long_.Variance();
    if (Sum(variance) < 0.08f && c < 0.1f && Sum(short_.Variance()) < 0.245f) {
      const sVec3 recent = LongRange(count - 8, 3).mean;
      for (int axis = 0; axis < 3; ++axis) {
        gravity_[axis] = variance[axis] < 0.005f ? mean[axis] : (recent[axis] + gravity_[axis]) / 2;
      }
    } else if (startPose_ != kFlat || SteadyRotation()) {
      gravity_ = (gravity_ + LongRange(count - 6, 2).mean) * 0.5f;
    }
  }
  // The pose that a gesture would start from; its gravity is the one last seen at rest.
  gravity_ = Unit(gravity_);
  startPose_ = StartPoseOf(gravity_);
}

void VorpelGesturePreDetector::UpdateEndPose() {
  const size_t count = long_.count();
  const Range last = LongRange(count - std::min<size_t>(count, 5), std::min<size_t>(count, 5));
  endGravity_ = Unit(last.mean);
  endVariance_ = last.variance;
  endPose_ = EndPoseOf(endGravity_);
  end_ = now_;
  machine_.Post(kEndPose);
}

bool VorpelGesturePreDetector::StartTest() const {
  const float e = LongVarianceSum();
  if (!((e > 0.04f && e <= 5) || (gestureMode_ && e <= 0.04f))) {
    return false;
  }
  if (motion::Norm(endGravity_ - startGravity_) <= 0.4f) {
    return false;
  }
  const float d = Tilt(startGravity_);
  const float diff = Tilt(endGravity_) - d;
  switch (startPose_) {
    case kFlat:
      return AxisTurn(startGravity_, endGravity_) * motion::kDegreesPerRadian >
             (diff < -10 ? 0.5f * d + 25 : 25);
    case kLow:
      return diff < -20 && Rotation() > d - 10;
    case kUpright:
      return diff < -40;
    case kOverhead:
      return diff < -50;
    default:
      return false;
  }
}

void VorpelGesturePreDetector::Begin() {
  lastProgress_ = 0;
  begin_ = now_;
  UpdateEndPose();
  Notify(kStarted);
}

bool VorpelGesturePreDetector::AbortTest() const {
  const uint64_t elapsed = now_ - begin_;
  if (elapsed > 2'000'000 && (lastProgress_ == 0 || now_ - lastProgress_ > 300'000)) {
    return true;
  }
  if (elapsed > 600'000 && !StartTest()) {
    const size_t count = long_.count();
    return Sum(LongRange(count / 2, count - count / 2).variance) < 0.5f;
  }
  return false;
}

void VorpelGesturePreDetector::Abort() {
  if (InvalidViewPose(endPose_)) {
    VORPEL_LOG(
        "[Gesture] pre-detect aborted. Invalid view pose. startPose, %hhu, endPose, %hhu, "
        "endSwivel, %.1f",
        startPose_, endPose_, Swivel(endGravity_));
  } else if (Rotation() < 35) {
    VORPEL_LOG(
        "[Gesture] pre-dectect aborted. Insufficient rotation. startPose, %hhu, endPose %hhu",
        startPose_, endPose_);
  } else {
    VORPEL_LOG(
        "[Gesture] pre-dectect aborted. Likely too much dynamics. nonUnitAcc, %.1f, startPose, "
        "%hhu, endPose %hhu",
        std::fabs(motion::Norm(long_.Mean()) - referenceMagnitude_), startPose_, endPose_);
  }
  score_ = 0;
  begin_ = end_ = 0;
  still_ = false;
}

bool VorpelGesturePreDetector::ViewPoseTest() const {
  const float g = Tilt(endGravity_);
  const float d = Tilt(startGravity_);
  const float diff = g - d;
  const size_t count = long_.count();
  const sVec3 lastMean =
      LongRange(count - std::min<size_t>(count, 5), std::min<size_t>(count, 5)).mean;
  const float m = motion::Norm(endGravity_ - Unit(long_.Mean()));
  const float u = std::fabs(motion::Norm(lastMean) - referenceMagnitude_);
  const bool v = m < 0.025f && u < 0.375f;
  const bool viewPose = !InvalidViewPose(endPose_);
  switch (startPose_) {
    case kFlat: {
      const float turn = AxisTurn(startGravity_, endGravity_);
      if (turn * motion::kDegreesPerRadian < 30 || g < 15 || !v || SteadyRotation()) {
        return false;
      }
      const sVec3 w = long_.Variance();
      const bool calm = w.x + w.y <= 0.045f && w.x + w.z <= 0.045f && w.y + w.z <= 0.045f;
      const bool settled = turn > 0.8f || calm || (g > 30 && Sum(endVariance_) < 0.02f);
      return settled && (endPose_ == kFlat || endPose_ == kSideways);
    }
    case kLow: {
      const bool xLarger = std::fabs(startGravity_.x) > std::fabs(startGravity_.y);
      const float b = xLarger ? startGravity_.x : startGravity_.y;
      const float c = xLarger ? endGravity_.x : endGravity_.y;
      if ((b > 0) == (c > 0) || Rotation() <= 40 || std::fabs(c - b) <= 0.6f) {
        return false;
      }
      return g > 15 && g < 70 && v && viewPose;
    }
    case kUpright:
      return g <= 35 && diff < -50 && v && viewPose;
    case kOverhead:
      return diff < -80 && u < 0.25f && m < 0.02f && viewPose &&
             (Tilt(startGravity_) > 160 || endPose_ != kLow);
    default:
      return false;
  }
}

void VorpelGesturePreDetector::Progress() {
  lastProgress_ = now_;
  score_ += Rotation() > 30 || Sum(endVariance_) < 0.005f ? 1.0f : 0.6f;
  machine_.Post(kProgress);
}

void VorpelGesturePreDetector::RotationTest() {
  if (begin_ != 0 && startPose_ != kOverhead) {
    const float d = Tilt(endGravity_);
    const float e = Tilt(startGravity_);
    const float diff = e - d;
    const float g = std::min(e, 30.0f);
    const uint64_t elapsed = now_ - begin_;
    begin_ = 0;
    // Too quick a turn that ends flat, or ends upright, is not a look at the screen.
    if ((diff > 40 || d <= g) && elapsed < 1'000'000) {
      machine_.Post(kRotationTest);
    } else if (std::fabs(d - 90) <= 30 && elapsed < 2'000'000) {
      machine_.Post(kRotationTest);
    } else {
      machine_.Post(kRotationConfirmed);
    }
    return;
  }
  begin_ = 0;
  machine_.Post(kRotationConfirmed);
}

void VorpelGesturePreDetector::TrackView() {
  if (endPose_ == kNoPose) {
    return;
  }
  const float change = Tilt(endGravity_) - Tilt(viewReference_);
  if (change >= 10 && Sum(long_.Variance()) < 0.0025f &&
      std::fabs(motion::Norm(long_.Mean()) - referenceMagnitude_) < 0.1f) {
    viewReference_ = endGravity_;
  }
  machine_.Post(kViewCheck);
}

bool VorpelGesturePreDetector::ViewHeld() const {
  return motion::Norm(endGravity_ - viewReference_) > 1.05f && Tilt(endGravity_) > 150 &&
         motion::Norm(long_.Variance()) < 0.005f;
}

void VorpelGesturePreDetector::Notify(uint8_t code) {
  const sNotification notification{
      .code = code, .mode = 1, .startPose = startPose_, .endPose = endPose_, .timestamp = now_};
  VORPEL_LOG("[Gesture] notify %hhu, mode %hhu, start %hhu, end %hhu", notification.code,
             notification.mode, notification.startPose, notification.endPose);
  notify_(user_, notification);
}

void VorpelGesturePreDetector::Reset() {
  long_.Clear();
  short_.Clear();
  score_ = 0;
  begin_ = end_ = 0;
  still_ = false;
}

}  // namespace lumo::wistra
