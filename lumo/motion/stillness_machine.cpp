/*
 * Drives a table of transitions between initial, settling, stationary and moving states. Guards
 * read the variances and means held by the owner, while actions update the machine's counters and
 * write smoothedTilt and alignmentValid back to the owner. Counts of still and quiet steps build
 * up across still events and are zeroed on entering the moving state by an event, so stationary is
 * reached only after an unbroken quiet run. The owner must refresh its statistics before posting
 * an event, because guards and actions read them directly.
 */
#include "lumo/motion/stillness_machine.h"

#include <cmath>

namespace lumo::motion {
namespace {

constexpr float kQuietAB = 7.640625e-5f;  // varA and varC
constexpr float kQuietB = 0.00058593747f;
constexpr float kTiltUnlock = 0.34906f;  // rad, 20 degrees
constexpr int32_t kLockedStillCount = 11;
constexpr int32_t kQuietStillCount = 8;
constexpr int32_t kReferenceStillCount = 9;
constexpr float kLevelMean = 0.005f;
constexpr float kLevelVarianceB = 0.00459375f;
constexpr float kAlignVariance = 0.0011484375f;

// The downcast is unchecked; it holds because kRows is private to this file and is handed only to
// StillnessMachine's constructor.
StillnessMachine& Machine(MotionFsm& fsm) { return static_cast<StillnessMachine&>(fsm); }

bool Quiet(const StillnessOwner& o) {
  return o.varianceA < kQuietAB && o.varianceC < kQuietAB && o.varianceB < kQuietB;
}

void StillStep(StillnessMachine& m) {
  StillnessOwner& o = m.owner();
  // Releases the lock once the device has come to rest at a clearly different tilt: with refTilt
  // 0.10 and tiltAngle 0.50 the difference 0.40 exceeds 0.349. The test for refTilt >= 0 excludes
  // the -1 that means no reference. stillCount is compared before this step is added, so eleven
  // earlier steps are needed.
  if (m.refTilt >= 0 && m.lockFlag == 1 && m.stillCount >= kLockedStillCount &&
      std::fabs(o.tiltAngle - m.refTilt) > kTiltUnlock) {
    m.lockCount = 0;
    m.lockTime = -1;
    m.lockFlag = 0;
  }
  ++m.stillCount;
  // One step that is not quiet restarts the run, whereas stillCount goes on growing.
  m.quietCount = Quiet(o) ? m.quietCount + 1 : 0;
  o.smoothedTilt = o.tiltMean;
  m.lastUpdate = 0;
}

uint32_t Moved(MotionFsm& fsm, uintptr_t) {
  StillnessMachine& m = Machine(fsm);
  m.stillCount = m.quietCount = 0;
  m.owner().alignmentValid = false;
  return 0;
}

uint32_t Settle(MotionFsm& fsm, uintptr_t) {
  StillnessMachine& m = Machine(fsm);
  m.owner().smoothedTilt = m.owner().tiltMean;
  m.lastUpdate = 0;
  return 0;
}

uint32_t Leave(MotionFsm& fsm, uintptr_t) {
  StillnessMachine& m = Machine(fsm);
  // The reference tilt must be stored before Moved zeroes stillCount. After a shorter rest the
  // earlier reference is kept.
  if (m.stillCount >= kReferenceStillCount) {
    m.refTilt = m.owner().tiltAngle;
  }
  return Moved(fsm, 0);
}

uint32_t Still(MotionFsm& fsm, uintptr_t) {
  StillStep(Machine(fsm));
  return 0;
}

uint32_t StillAndAlign(MotionFsm& fsm, uintptr_t) {
  StillStep(Machine(fsm));
  Machine(fsm).owner().recomputeAlignment();
  return 0;
}

uint32_t ClearAlignment(MotionFsm& fsm, uintptr_t) {
  Machine(fsm).owner().alignmentValid = false;
  return 0;
}

uint32_t AlignIfSteady(MotionFsm& fsm, uintptr_t) {
  StillnessOwner& o = Machine(fsm).owner();
  // One limit serves all three axes here, looser than those in Quiet; when any variance reaches it
  // the alignment is marked invalid instead of being recomputed.
  if (o.varianceA < kAlignVariance && o.varianceB < kAlignVariance &&
      o.varianceC < kAlignVariance) {
    o.recomputeAlignment();
  } else {
    o.alignmentValid = false;
  }
  return 0;
}

bool QuietLongEnough(MotionFsm& fsm, uintptr_t) {
  const StillnessMachine& m = Machine(fsm);
  // quietCount holds the earlier steps only, since StillStep adds the current one in the action.
  // Nine counted steps plus the present quiet statistics are therefore needed, the tenth quiet
  // step in a row.
  return Quiet(m.owner()) && m.quietCount > kQuietStillCount;
}

bool Level(MotionFsm& fsm, uintptr_t) {
  const StillnessOwner& o = Machine(fsm).owner();
  return std::fabs(o.meanA) < kLevelMean && std::fabs(o.meanC) < kLevelMean &&
         o.varianceB < kLevelVarianceB;
}

using E = StillnessMachine::Event;
using S = StillnessMachine::State;

// Each row with a real guard stands directly above an FsmAlways row for the same state and event,
// which covers the guard's failure; keep such pairs together and in this order. A still event that
// is not quiet thus drops stationary back to settling. The moving state has no row for kStill, so
// apart from a reset it is left only through kAlignmentValid with Level true.
constexpr sFsmRow kRows[] = {
    {S::kInitial, E::kMoving, S::kMovingState, FsmAlways, Moved},
    {S::kInitial, E::kTilted, S::kSettling, FsmAlways, Settle},
    {S::kInitial, E::kStill, S::kSettling, FsmAlways, Settle},
    {S::kInitial, E::kReset, S::kInitial, FsmAlways, FsmNothing},
    {S::kStationary, E::kTilted, S::kMovingState, FsmAlways, Leave},
    {S::kStationary, E::kMoving, S::kMovingState, FsmAlways, Leave},
    {S::kStationary, E::kStill, S::kStationary, QuietLongEnough, StillAndAlign},
    {S::kStationary, E::kStill, S::kSettling, FsmAlways, Still},
    {S::kStationary, E::kReset, S::kInitial, FsmAlways, FsmNothing},
    {S::kStationary, E::kFastTravel, S::kMovingState, FsmAlways, Moved},
    {S::kSettling, E::kMoving, S::kMovingState, FsmAlways, Leave},
    {S::kSettling, E::kTilted, S::kMovingState, FsmAlways, Leave},
    {S::kSettling, E::kStill, S::kStationary, QuietLongEnough, StillAndAlign},
    {S::kSettling, E::kStill, S::kSettling, FsmAlways, Still},
    {S::kSettling, E::kReset, S::kInitial, FsmAlways, FsmNothing},
    {S::kSettling, E::kFastTravel, S::kMovingState, FsmAlways, Moved},
    {S::kMovingState, E::kReset, S::kInitial, FsmAlways, FsmNothing},
    {S::kMovingState, E::kAlignmentValid, S::kSettling, Level, Settle},
    {S::kMovingState, E::kAlignmentValid, S::kMovingState, FsmAlways, ClearAlignment},
    {S::kMovingState, E::kAlignmentNotValid, S::kMovingState, FsmAlways, AlignIfSteady},
};
static_assert(sizeof kRows / sizeof kRows[0] == 20);

}  // namespace

// The base holds the owner's address and owner() reads it back, so the owner must outlive the
// machine.
StillnessMachine::StillnessMachine(StillnessOwner& owner) : MotionFsm(kRows, kId, &owner) {}

void StillnessMachine::Start() {
  lockCount = 0;
  refTilt = -1;
  owner().smoothedTilt = owner().tiltMean;
  lastUpdate = 0;
  // Each state has a kReset row leading to kInitial, so this can be posted from any of them.
  // refTilt is already -1 by then.
  Post(kReset);
}

}  // namespace lumo::motion
