// Focus movement in the capture filter ("FSMFocus"): the lens goes to the positions that the focus
// filter asks for, either in one move followed by its settling time or, for a short landing, in
// small steps of a fraction of a position, each followed by a step delay that the ISP timer
// counts. The lens is parked (moved to 0 and put in standby) when streaming stops and woken at the
// next start. The filter also works out how many frames a move spoils for the focus statistics.
//
// The lens controller that would carry each move to the actuator's own task does not exist in
// this system yet: the moves are made on the focus device directly, which is what that task's
// move command does.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/quil_fsm_rows.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "irisk/records/af_metadata.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CLensService.h"
#include "vrm/containers/CFifo.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/CLogger.h"

namespace irisk {

using Q = CImageCaptureQuil;
using quil::Go;

namespace {

// StartMoveToPosition writes the target into multistep_ before it posts, so a new move in kMoving
// needs no action: the next timer expiry steps towards the new target. In kParking new moves are
// refused, and kStandby holds a prepared move until the lens is awake.
enum eFocusState : int { kIdle = 0, kMoving = 1, kParking = 2, kStandby = 3 };
// kEvTimer is the end of a step's delay, and the state decides what follows: another step or the
// end in kMoving, the landing in kParking, the next wake step in kStandby.
enum eFocusEvent : int {
  kEvMove = 0,
  kEvFinished = 1,
  kEvTimer = 2,
  kEvNextStep = 3,
  kEvPark = 4,
  kEvParkAtZero = 5,
  kEvWake = 6,
  kEvAwake = 7,
};

// Entries of the lens service's focus history.
enum eLensEntry : uint32_t { kEntryStart = 1, kEntryDone = 2, kEntryStep = 3 };

// Positions are computed in 16.16 so that a step can be a fraction: 100.5 is 6586368. The device
// gets the upper half as the position and the lower half as the fraction.
constexpr uint32_t kFixedOne = 65536;      // 1.0 in 16.16
constexpr uint32_t kFinalDelayUs = 16667;  // the check after the last step
constexpr uint32_t kNoLimitStep = 255;     // a direct move
constexpr uint64_t kNsPerUs = 1000;
constexpr uint32_t kShortMove = 2;  // moves of at most this many positions may step
// Together with the step factor this splits a short move into four steps of 0.2375 of the step
// delay, about 0.95 of one delay in all. A delay of 3000 µs gives 712 µs a step.
constexpr float kShortDelayFactor = 0.95f * 0.25f;
constexpr float kShortStepFactor = 0.25f;
constexpr uint16_t kNotifyMessage = 2;  // the data message that tells of a device reset
constexpr uint64_t kOutputFrame = 0;
constexpr uint16_t kRequestMoveBits = 0x7;  // request bits 0..2 of a focus result
constexpr uint32_t kFocusModeBig = 4;
constexpr uint32_t kFocusModeBigAlso = 8;
// A rate of 7680 (30.0 in 8.8) gives 33333 µs per frame.
constexpr uint64_t kFrameTimeNumerator = 256000000;  // µs x 256 per frame at 8.8 rates

/// The halves of a 32-bit word swapped.
uint32_t Swapped(uint32_t word) { return (word << 16) | (word >> 16); }

// Copies the device's slew configuration into one direction's group. The settling time is not part
// of it; FocusInit sets that for both groups.
void SlewGroupLoad(sQuilSlewGroup* group, const CAutoFocusSoftwareSlewRateConfigGet& config) {
  // After the swap the limit lies in the upper half and the step size in the lower: limit 2 and
  // step size 5 give 0x00020005.
  group->slewWordA = Swapped(uint32_t{config.limit} | uint32_t{config.stepSize} << 16);
  group->stepDelay = config.stepDelay;
  group->slewWordB = Swapped(uint32_t{config.slrLimit} | uint32_t{config.slrStepSize} << 16);
  group->slewValue = config.slrStepDelay;
  group->stepping = config.stepControl;
  // Clamped before the narrowing cast, so a step of 300 becomes 255 and not 44.
  group->maxStep = static_cast<uint8_t>(std::min<uint32_t>(config.maxStep, 255));
  group->option = static_cast<uint8_t>(config.rate);
  group->extraWord = config.buffer;
}

}  // namespace

// clang-format off
const vrm::sCFSMElem CImageCaptureQuil::icFSMDefinitionFocus[] = {
    vrm::FSMBegin("FSMFocus"),
    vrm::FSMState(kIdle, "Idle"),
    Go<&Q::FSMFocusMovement2Next>(kEvMove, kMoving),
    Go(kEvWake, kStandby),
    Go<&Q::FSMFocusMovement2ParkDone>(kEvParkAtZero, kParking),
    Go<&Q::FSMFocusMovement2Next>(kEvPark, kParking),
    vrm::FSMState(kMoving, "Moving"),
    Go(kEvMove, kMoving),
    Go<&Q::FSMFocusMovementDone>(kEvTimer, kMoving),
    Go<&Q::FSMFocusMovement2Next>(kEvNextStep, kMoving),
    Go(kEvPark, kParking),
    Go(kEvParkAtZero, kParking),
    Go(kEvFinished, kIdle),
    vrm::FSMState(kParking, "Parking"),
    Go<&Q::FSMFocusMovement2Next>(kEvNextStep, kParking),
    Go<&Q::FSMFocusMovement2ParkDone>(kEvTimer, kParking),
    Go(kEvPark, kParking),
    Go(kEvFinished, kIdle),
    vrm::FSMState(kStandby, "Standby", vrm::FSMMethod<&Q::FSMFocusStandby2Inf>),
    Go(kEvTimer, kStandby),
    Go(kEvParkAtZero, kParking),
    Go(kEvMove, kStandby),
    Go<&Q::FSMFocusMovement2Next>(kEvAwake, kMoving),
    vrm::FSMEnd(),
};
// clang-format on

void CImageCaptureQuil::AFMultistepVCMReset() {
  sQuilMultistep& m = multistep_;
  // Clears the remembered position and any target as well, so a position to be restored at the
  // next start has to be remembered after the reset.
  m = {};
  // Defaults for moves towards lower positions; the rising group serves the other direction. With
  // stepping at 0 in both, GetNextMove goes to the target directly until FocusInit loads the
  // device's own configuration.
  m.falling = {.slewWordA = 6,
               .settlingTime = 25000,
               .stepDelay = 3000,
               .extraWord = 0,
               .slewWordB = 0x00500001,
               .slewValue = 2000,
               .stepping = 0,
               .maxStep = 3,
               .option = 1};
  m.rising = {.slewWordA = 0x00C80006,
              .settlingTime = 5000,
              .stepDelay = 1000,
              .extraWord = 0,
              .slewWordB = 0x00C80001,
              .slewValue = 1000,
              .stepping = 0,
              .maxStep = 3,
              .option = 1};
  // Switches on the check in SpoiledFrames that compares the settling with the focus window's
  // exposure.
  m.extraFrameRule = 1;
}

void CImageCaptureQuil::FocusMultistepReset() {
  if (focus_ != nullptr) {
    AFMultistepVCMReset();
    multistepValid_ = true;
  }
}

// Drops the validity flag alone; the values, the remembered position among them, stay until the
// next reset.
void CImageCaptureQuil::FocusMultistepDelete() { multistepValid_ = false; }

void CImageCaptureQuil::FocusPositionRemember() {
  if (focus_ != nullptr) {
    multistep_.remembered = focus_->CurrentPositionGet();
  }
}

// False without a device, so callers may ask before they check for one.
bool CImageCaptureQuil::FocusInStandby() const {
  return focus_ != nullptr && focus_->PowerStateGet() == CDeviceDriver::kPowerStandby;
}

// Each start replaces the previous delay, as there is one timer for steps, landing and waking. The
// product is formed in 64 bits and clamped to 32: 3000 µs are 3000000 ns, and anything beyond
// about 4.29 s is cut to that.
void CImageCaptureQuil::FocusTimerStart(uint32_t delayUs) {
  if (CISPTimer* timer = ispTimers_[0]) {
    timer->Stop();
    timer->Start(
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{delayUs} * kNsPerUs, UINT32_MAX)), 1,
        &Q::FocusTimerISRCallBack, this, kTriggerFree, kTriggerSource0, kTriggerEdge0);
  }
}

// Runs in the interrupt, so it signals the filter and leaves the device and the machine to the
// filter's own context.
void CImageCaptureQuil::FocusTimerISRCallBack(uint64_t /*expiry*/, void* filter) {
  vrm::os::SemaphoreSignal(
      static_cast<CImageCaptureQuil*>(filter)->signals_[kQuilSignalFocusTimer]);
}

// The entry takes start and target from multistep_, so both must be set before the call, as
// StartMoveToPosition does.
void CImageCaptureQuil::LensHistoryAdd(uint32_t kind, uint32_t duration) {
  CLensService* lens = CLensService::instance;
  if (lens == nullptr) {
    return;
  }
  _sLenPositionZ entry = {};
  entry.start = static_cast<uint16_t>(multistep_.startPosition);
  entry.target = multistep_.target;
  entry.mode = kind;
  entry.time = IspTimeCodeGet();
  entry.duration = duration;
  entry.valid = 1;
  lens->AddLenZPos(&entry, static_cast<uint32_t>(channel_));
}

// Without a lens service the mode is 0, which is one of the modes that allow stepping.
uint32_t CImageCaptureQuil::LensRunMode() const {
  CLensService* lens = CLensService::instance;
  return lens != nullptr
             ? static_cast<uint32_t>(lens->GetApsRunMode(static_cast<uint32_t>(channel_)))
             : 0;
}

// Works out one step from the present position towards the target and the delay after it, and
// returns true when the lens is already there. Step and delay depend on direction and distance;
// the result is fractional when stepping is allowed and the target itself when it is not.
bool CImageCaptureQuil::GetNextMove(uint32_t* next, uint16_t* fraction, uint32_t* delay) {
  sQuilMultistep& m = multistep_;
  const uint32_t target = uint32_t{m.target} * kFixedOne;
  // The device reports whole positions, so the fraction of the last step is added here. A 16-bit
  // position times 65536 still fits 32 bits, and the difference is taken in 64 so that its sign
  // survives.
  const uint32_t current = uint32_t{focus_->CurrentPositionGet()} * kFixedOne + m.nextFraction;
  const int64_t diff = int64_t{current} - int64_t{target};
  // The length of the whole move and not what is left of it, so the step size stays the same from
  // the first step to the last.
  const uint32_t d = static_cast<uint32_t>(std::abs(int32_t{m.distance}));
  float step = 0.0f;
  bool finished = false;
  if (diff > 0) {
    if (d > kShortMove) {
      *delay = m.falling.stepDelay;
      step = m.falling.maxStep;
    } else {
      *delay = static_cast<uint32_t>(static_cast<float>(m.falling.stepDelay) * kShortDelayFactor);
      step = static_cast<float>(d) * kShortStepFactor;
    }
  } else if (diff == 0) {
    *delay = kFinalDelayUs;
    step = kNoLimitStep;
    finished = true;
  } else if (d <= kShortMove) {
    // Short moves use the falling group's delay in both directions.
    *delay = static_cast<uint32_t>(static_cast<float>(m.falling.stepDelay) * kShortDelayFactor);
    step = static_cast<float>(d) * kShortStepFactor;
  } else {
    *delay = m.rising.stepDelay;
    step = m.rising.maxStep;
  }
  // A fast move takes the longer delay of the two groups, and its step of 255 positions exceeds
  // any short move, so even the stepped branch below arrives in one go.
  if (fastMove_) {
    *delay = std::max(m.falling.stepDelay, m.rising.stepDelay);
    step = kNoLimitStep;
  }
  uint8_t ringing = 0;
  focus_->EnableAFRingingControlGet(&ringing);
  const uint32_t runMode = LensRunMode();
  // Fractional steps need all of these: stepping in both groups, an even run mode up to 6, the
  // device's ringing control, the filter's switch and a distance of at most 2. Otherwise the lens
  // goes to the target at once.
  const bool stepped = m.falling.stepping != 0 && m.rising.stepping != 0 && runMode % 2 == 0 &&
                       runMode <= 6 && ringing != 0 && steppingSwitch_ && d <= kShortMove &&
                       !finished;
  if (stepped) {
    const auto delta = static_cast<uint32_t>(step * kFixedOne);
    uint32_t position = 0;
    if (diff > 0) {
      // The minimum stops the last step at the target. From 100 to 98 the step is 0.5 and the lens
      // passes 99.5, 99 and 98.5 before 98.
      position = current - std::min<uint32_t>(delta, current - target);
    } else {
      position = current + std::min<uint32_t>(delta, target - current);
    }
    *next = position >> 16;
    *fraction = static_cast<uint16_t>(position & 0xFFFF);
  } else {
    *next = m.target;
    *fraction = 0;
  }
  if (m.logging != 0) {
    vrm::CLogger::Print("delta %d  maxStep %f  stepDelay %d currentDiffPos %d \n",
                        static_cast<int>(d), static_cast<double>(step), static_cast<int>(*delay),
                        static_cast<int>(diff >> 16));
  }
  return finished;
}

// Prepares the first step of a move. The caller passes fields of multistep_ itself, so what is
// written through the pointers is at once the state that FSMFocusMovement2Next works from.
void CImageCaptureQuil::PrepareToMove(uint16_t position, bool sensitive, uint8_t* stepFlag,
                                      uint32_t* next, uint16_t* fraction, uint32_t* delay) {
  sQuilMultistep& m = multistep_;
  *stepFlag = 1;
  const uint32_t current = uint32_t{focus_->CurrentPositionGet()} * kFixedOne + m.nextFraction;
  const uint32_t target = uint32_t{position} * kFixedOne;
  if (current > target) {
    *delay = m.falling.stepDelay;
    m.moving = 1;
    GetNextMove(next, fraction, delay);
  } else if (current < target) {
    *delay = m.rising.stepDelay;
    m.moving = 1;
    GetNextMove(next, fraction, delay);
  } else {
    *next = position;
    *fraction = 0;
    *delay = m.distance != 0 ? focus_->SettlingTimeGet() : 0;
  }
  // Position 0 with the sensitive flag means a park. For a park, and for a lens that still has to
  // wake, the device's own transition time replaces the step delay worked out above.
  if (position != 0 || !sensitive) {
    if (FocusInStandby()) {
      *delay = focus_->StandbyToInfinityDelayGet() / 1000;
    }
  } else {
    *delay = focus_->InfinityToStandbyDelayGet() / 1000;
  }
  if (m.logging != 0) {
    vrm::CLogger::Print("AFSoftLandingVCM:tgt %d  delay %d  nextPos %d\n", position,
                        static_cast<int>(*delay), static_cast<int>(*next));
  }
}

// Returns the time that the first step or transition takes, from which SpoiledFrames counts
// frames, or 0 when nothing was started. A park under way is not disturbed, as a new target would
// keep the lens from reaching standby.
int CImageCaptureQuil::StartMoveToPosition(uint16_t position, bool sensitive) {
  if (focus_ == nullptr || fsmFocus_ == nullptr || vrm::CFSM::Get(fsmFocus_) == kParking) {
    return 0;
  }
  sQuilMultistep& m = multistep_;
  m.startPosition = static_cast<int16_t>(focus_->CurrentPositionGet());
  m.target = position;
  // Positive for a move towards lower positions: from 300 to 298 it is 2.
  m.distance = static_cast<int16_t>(m.startPosition - static_cast<int16_t>(position));
  // A fraction left by an interrupted move would otherwise be added to the new start position.
  m.nextFraction = 0;
  m.sensitive = sensitive ? 1 : 0;
  uint32_t settling = focus_->SettlingTimeGet();
  if (ispTimers_[0] == nullptr) {
    // No timer to step with: one move and its settling time.
    focus_->MoveToPosition(position);
    LensHistoryAdd(kEntryStart, settling);
    // The machine takes no part without a timer, so the end of the move is announced here and the
    // settling time is left to the caller.
    Post(quil::evFocusSettled);
    return static_cast<int>(settling);
  }
  PrepareToMove(position, sensitive, &m.stepFlag, &m.nextPosition, &m.nextFraction,
                &m.stepDelayNow);
  settling = m.stepDelayNow;
  LensHistoryAdd(kEntryStart, settling);
  int event = kEvMove;
  if (FocusInStandby()) {
    focus_->Standby(false);
    const uint32_t run = LensRunMode();
    // In run modes 1, 6 and 7 the prepared move is made directly. In the others the machine first
    // goes to kStandby, whose method takes the device through its wake sequence before the move.
    event = run == 1 || run == 6 || run == 7 ? kEvMove : kEvWake;
  } else if (position == 0 && sensitive) {
    // A lens already at 0 goes straight to the landing; any other is first moved there, and the
    // landing follows when the timer expires.
    event = focus_->CurrentPositionGet() == 0 ? kEvParkAtZero : kEvPark;
  }
  if (m.logging != 0) {
    vrm::CLogger::Print("%s: (%s) targetPos = %d, settlingTime=%d, finalMove %d %p\n", Name(),
                        "StartMoveToPosition", position, static_cast<int>(settling),
                        static_cast<int>(m.nextPosition), static_cast<void*>(this));
  }
  vrm::CFSM::PostCallback(fsmFocus_, event);
  return static_cast<int>(settling);
}

// Makes the step that was prepared in multistep_ and starts its delay. The expiry brings the
// machine back to check the position, which closes the loop between stepping and waiting.
int CImageCaptureQuil::FSMFocusMovement2Next() {
  if (focus_ == nullptr) {
    return 0;
  }
  sQuilMultistep& m = multistep_;
  focus_->StepFlagSet(m.stepFlag);
  const auto next = static_cast<uint16_t>(m.nextPosition);
  // Long moves are never stepped, so their fraction is 0 and the whole position is enough.
  if (std::abs(int32_t{m.distance}) > static_cast<int32_t>(kShortMove)) {
    focus_->MoveToPosition(next);
  } else {
    focus_->MoveToPosition(next, m.nextFraction);
  }
  FocusTimerStart(m.stepDelayNow);
  return 0;
}

void CImageCaptureQuil::FocusNextStep() {
  sQuilMultistep& m = multistep_;
  // Marks a continuation; PrepareToMove sets the flag to 1 for the first step of a move, and the
  // device is told before each step.
  m.stepFlag = 0;
  GetNextMove(&m.nextPosition, &m.nextFraction, &m.stepDelayNow);
  LensHistoryAdd(kEntryStep, m.stepDelayNow);
  vrm::CFSM::PostCallback(fsmFocus_, kEvNextStep);
}

// Common end of a move and a park: it closes the history entry, returns the machine to kIdle and
// tells the filter that the lens has settled.
void CImageCaptureQuil::FocusMoveDone() {
  LensHistoryAdd(kEntryDone, 0);
  vrm::CFSM::PostCallback(fsmFocus_, kEvFinished);
  Post(quil::evFocusSettled);
}

int CImageCaptureQuil::FSMFocusMovementDone() {
  if (focus_ == nullptr) {
    return 0;
  }
  // The fraction has to be 0 too: at a fractional step the whole position alone does not show that
  // the lens has arrived.
  if (focus_->CurrentPositionGet() == multistep_.target && multistep_.nextFraction == 0) {
    FocusMoveDone();
  } else {
    FocusNextStep();
  }
  return 0;
}

// Brings the lens into standby in as many rounds as the device asks for. A lens not yet at the
// target gets another step; after that each landing call may name a delay, and its expiry leads
// back here until the device reports standby.
int CImageCaptureQuil::FSMFocusMovement2ParkDone() {
  if (focus_ == nullptr) {
    return 0;
  }
  if (focus_->CurrentPositionGet() != multistep_.target && multistep_.nextFraction == 0) {
    FocusNextStep();
    return 0;
  }
  if (!FocusInStandby()) {
    // A device whose landing answers neither a delay nor the end is asked a bounded number of
    // times: the park must end for the stop to be answered.
    constexpr int kLandingTries = 16;
    for (int tries = 0; tries < kLandingTries; ++tries) {
      uint32_t delay = 0;
      const int result = focus_->InfinityToStandby(&delay);
      // A delay means that the landing goes on, so the timer takes over. With no delay, a nonzero
      // result ends the loop and a zero result asks again at once.
      if (delay != 0) {
        FocusTimerStart(delay);
        return 0;
      }
      if (result != 0) {
        break;
      }
    }
  }
  FocusMoveDone();
  return 0;
}

int CImageCaptureQuil::FSMFocusStandby2Inf(int /*repeat*/) {
  if (focus_ == nullptr) {
    return 0;
  }
  // The device keeps its own place in the wake sequence; each call makes the next step.
  uint32_t delay = 0;
  const int result = focus_->StandbyToInfinity(&delay);
  // A set bit 0 or a delay of 0 ends the waking, and the move prepared before it is then made.
  // Otherwise the timer brings the next step of the sequence.
  if ((result & 1) == 0 && delay != 0) {
    FocusTimerStart(delay);
  } else {
    vrm::CFSM::PostCallback(fsmFocus_, kEvAwake);
  }
  return 0;
}

// Estimates how many frames the focus statistics lose to a move. It must run before the record
// takes the new position, because the distance is measured from the recorded one.
uint32_t CImageCaptureQuil::SpoiledFrames(const sQuilDelayedFocus& update,
                                          uint32_t settling) const {
  const uint64_t frameTime = base::DivideOrZero(kFrameTimeNumerator, uint64_t{frameRate_});
  // Without a record or a frame rate nothing can be computed, so any settling counts as one frame.
  if (meta_ == nullptr || frameTime == 0) {
    return settling != 0 ? 1 : 0;
  }
  const int32_t current = meta_->ae.focusPosition;
  const uint32_t move = static_cast<uint32_t>(std::abs(int32_t{update.position} - current));
  if (move > meta_->af.largeMoveThreshold &&
      (update.focusMode == kFocusModeBig || update.focusMode == kFocusModeBigAlso)) {
    // Large moves round up and add a frame: 40000 µs at 33333 µs per frame give 2 + 1 = 3.
    return settling == 0 ? 1 : static_cast<uint32_t>((settling + frameTime - 1) / frameTime) + 1;
  }
  uint32_t frames = static_cast<uint32_t>(settling / frameTime);
  if (multistep_.extraFrameRule != 0 && height_ != 0) {
    // In 1/4096 of a frame: what is left of the frame once the lens has settled and the focus
    // window's rows begin, against the window's exposure. A lens that settles after the window
    // has begun leaves nothing, and the frame is spoiled too.
    const auto settled = static_cast<int64_t>(uint64_t{settling} * 4096 / frameTime);
    const auto roi = static_cast<int64_t>(uint64_t{controlRoi_.y} * 4096 / height_);
    const auto exposed =
        static_cast<int64_t>(uint64_t{meta_->ae.exposureTimeUs} * 4096 / frameTime);
    // At 33333 µs per frame, a settling of 10000 µs is 1228 and a window at row 540 of 1080 is
    // 2048, which leaves 820. An exposure of 10000 µs (1228) does not fit and adds a frame; one of
    // 5000 µs (614) does not.
    if (4096 - settled - roi < exposed) {
      ++frames;
    }
  }
  uint32_t count = frames + update.sensitive;
  // A settling shorter than a frame still costs one, unless the sensitive flag or the check above
  // has already counted it.
  if (frames == 0 && update.sensitive == 0 && settling != 0) {
    count = 1;
  }
  if (update.focusMode == kFocusModeBig) {
    ++count;
  }
  // Before the first processed frame a move costs one frame more.
  if ((count != 0 || settling != 0) && processedFrames_ == 0) {
    ++count;
  }
  return count;
}

// Starts the move and takes over the update. It either waits in delayedFocus_ with a countdown of
// spoiled frames (returns 2) or goes back to the pool (returns 1), so the caller must not touch it
// afterwards.
int CImageCaptureQuil::ProcessAFSensitiveUpdate(sQuilDelayedFocus* update) {
  // Replayed frames have no lens to move.
  if (RawInputStreaming()) {
    delayedFocusPool_->Return(update);
    return 1;
  }
  uint32_t count = 0;
  if (focus_ != nullptr) {
    const uint32_t settling = static_cast<uint32_t>(
        std::max(StartMoveToPosition(update->position, update->sensitive != 0), 0));
    count = SpoiledFrames(*update, settling);
  }
  spoiledFrames_ = count;
  if (meta_ != nullptr) {
    meta_->ae.lensMoving = count != 0 ? 1 : 0;
  }
  if (count != 0 && meta_ != nullptr) {
    meta_->af.pending = 1;
    meta_->ae.focusPosition = static_cast<int16_t>(update->position);
    // Clamped, as a plain cast of a count above 65535 would wrap to a short countdown.
    update->countdown = static_cast<uint16_t>(std::min<uint32_t>(count, 0xFFFF));
    delayedFocus_->Put(update);
    return 2;
  }
  // No frame is spoiled, or there is no record to mark, so the new position is applied now instead
  // of after a countdown.
  const sTimeSensitiveUpdate applied = {update->position, 0};
  UpdateMetaData(&applied);
  delayedFocusPool_->Return(update);
  return 1;
}

void CImageCaptureQuil::FocusPositionUpdate(uint16_t position, uint8_t sensitive) {
  if (focus_ == nullptr) {
    return;
  }
  // The same position still needs an update when the lens is in standby, as the update is what
  // wakes it.
  if (position == focus_->CurrentPositionGet() && !FocusInStandby()) {
    return;
  }
  auto* update = static_cast<sQuilDelayedFocus*>(delayedFocusPool_->Get());
  // With the pool empty the update is dropped and the lens stays where it is.
  if (update == nullptr) {
    return;
  }
  *update = {.countdown = 0,
             .position = position,
             .frameNumber = static_cast<uint16_t>(outputFrames_),
             .sensitive = sensitive,
             .focusMode = 0};
  ProcessAFSensitiveUpdate(update);
}

void CImageCaptureQuil::AfControl(uint64_t /*tag*/, void* payload) {
  // The machine's state does not matter: a result that comes while a frame runs is taken too.
  if (payload == nullptr || meta_ == nullptr || RawInputStreaming()) {
    return;
  }
  const auto& result = *static_cast<const sAFMetaData*>(payload);
  sAFMetaData& af = meta_->af;
  // The record is about to be overwritten as a whole. Request bits still set in it are merged with
  // the new ones, for example 0x1 and 0x4 to 0x5, and the two carried bytes are put back after the
  // copy.
  const uint16_t requested = static_cast<uint16_t>(af.requestFlags | result.requestFlags);
  const uint8_t carried[2] = {af.carriedA, af.carriedB};
  af = result;
  af.requestFlags = requested;
  af.carriedA = carried[0];
  af.carriedB = carried[1];
  if (result.afValid != 0 && static_cast<uint32_t>(result.positionCode) != focusTag_) {
    focusTag_ = result.positionCode;
  }
  if ((result.requestFlags & kRequestMoveBits) == 0) {
    return;
  }
  const bool queued = focusQueued_;  // the exposure queue has just moved the lens
  // Set before either path below starts a move, because GetNextMove reads it. The queued flag is
  // saved first and then cleared, so it applies to one result.
  fastMove_ = result.soft == 0 || queued;
  focusQueued_ = false;
  const uint16_t target = result.targetPosition;
  if (focus_ != nullptr && target != focus_->CurrentPositionGet() && !fastMove_) {
    auto* update = static_cast<sQuilDelayedFocus*>(delayedFocusPool_->Get());
    // If the pool has no entry left, control falls through to the direct move below, so the lens
    // still reaches its target.
    if (update != nullptr) {
      *update = {.countdown = 0,
                 .position = target,
                 .frameNumber = static_cast<uint16_t>(outputFrames_),
                 .sensitive = 1,
                 .focusMode = static_cast<uint8_t>(result.requestKind)};
      ProcessAFSensitiveUpdate(update);
      return;
    }
  }
  // A result without stepping moves the lens at once, unless the lens went where the exposure
  // queue put it.
  if (focus_ != nullptr && target != focus_->CurrentPositionGet() && !queued) {
    StartMoveToPosition(target, false);
  }
  // Reached when no delayed update was made: the frame is noted and the move bits are taken off
  // the pending flags.
  af.positionCode = static_cast<uint16_t>(outputFrames_);
  af.pendingFlags = static_cast<uint16_t>(af.pendingFlags & ~kRequestMoveBits);
}

// Replaces the defaults of AFMultistepVCMReset with the device's settings, so a later reset has to
// be followed by this again. The flag true fetches the falling configuration and false the rising
// one.
void CImageCaptureQuil::FocusInit() {
  if (focus_ == nullptr) {
    return;
  }
  const uint32_t settling = focus_->SettlingTimeGet();
  multistep_.falling.settlingTime = multistep_.rising.settlingTime = settling;
  CAutoFocusSoftwareSlewRateConfigGet config = {};
  focus_->SoftwareSlewRateControlConfigGet(&config, true);
  SlewGroupLoad(&multistep_.falling, config);
  focus_->SoftwareSlewRateControlConfigGet(&config, false);
  SlewGroupLoad(&multistep_.rising, config);
}

void CImageCaptureQuil::FocusStart() {
  if (focus_ == nullptr) {
    return;
  }
  const uint16_t remembered = multistep_.remembered;
  // A remembered position of 0 asks for no move by itself, but a lens in standby is woken even
  // then.
  if ((remembered != 0 && remembered != focus_->CurrentPositionGet()) || FocusInStandby()) {
    FocusPositionUpdate(remembered, 1);
  }
  if (meta_ != nullptr) {
    // Written whether or not a move was started, so the record begins the stream with the
    // remembered position.
    meta_->ae.focusPosition = static_cast<int16_t>(remembered);
  }
}

void CImageCaptureQuil::FocusDeinit() {
  if (focus_ != nullptr) {
    focus_->Standby(true);
  }
}

// Sends the notice without waiting, so a full output cannot hold up the filter. Nothing is sent
// while the device's notify flag is 0.
void CImageCaptureQuil::FocusDriverInitCheck() {
  if (focus_ == nullptr || focus_->NotifyFlagGet() == 0) {
    return;
  }
  const uint32_t message[2] = {kNotifyMessage, static_cast<uint32_t>(channel_)};
  Deliver(kOutputFrame, vrm::vrmMsg::Data(message, sizeof message), vrm::kNoWait);
}

// The device is started again before the flag is read, so the notice reflects the state after the
// reset.
void CImageCaptureQuil::FocusDriverReset() {
  if (focus_ == nullptr) {
    return;
  }
  focus_->Reset();
  focus_->Start();
  FocusDriverInitCheck();
}

}  // namespace irisk
