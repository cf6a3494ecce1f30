// The AF movement driver's step planner and the actions of its state machine. A move of more than
// two codes is one step to the target followed by the direction's step delay; a move of one or two
// codes is, with ringing control, four steps of a quarter of the distance each, spaced by 95 % of a
// quarter of the infinity step delay, which lets the lens ring down less than one big step would.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "irisk/drivers/lens/CLensCtrlAfDrv.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CLensService.h"
#include "vrm/containers/CFifo.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

constexpr int kFixedShift = 16;
constexpr uint32_t kFraction = 0xFFFF;
constexpr int32_t kShortMove = 2;  // codes; a move this short may step in quarters
constexpr float kQuarter = 0.25f;
// Works out as 0.2375 of the infinity delay: 10000 µs gives 2375 µs per quarter step.
constexpr float kQuarterDelay = 0.95f * 0.25f;
// Far more than a short move's two codes, so a planned quarter step of this size is clamped to the
// target and gets there at once.
constexpr float kDirectStep = 255.0f;
constexpr uint32_t kSettledCheckUs = 16667;  // the check after a step that already stands there
constexpr uint32_t kNsPerUs = 1000;
constexpr uint32_t kNsPerMs = 1000000;
constexpr uint32_t kUsPerMs = 1000;

// Kinds of the lens service's focus records.
enum eLensRecordKind : uint32_t {
  kRecordMoveStarted = 1,
  kRecordAtRest = 2,
  kRecordStepUnderWay = 3,
  kRecordNoMovement = 4,
};

/// Blocks the lens task; the kernel ticks once a millisecond.
void BlockMs(uint32_t ms) { vrm::os::TaskDelay(static_cast<int>(ms)); }

}  // namespace

uint16_t CLensCtrlAfDrv::CurrentPosition() const {
  return focusDevice != nullptr ? focusDevice->CurrentPositionGet() : 0;
}

// Joins the device's whole code with the fraction of the last planned step: code 100 with fraction
// 32768 is 100.5, or 0x648000. The fraction has to be cleared when a new move starts, or the old
// one would shift its starting point.
uint32_t CLensCtrlAfDrv::Current1616() const {
  return uint32_t{CurrentPosition()} << kFixedShift | settings->nextFraction;
}

void CLensCtrlAfDrv::LensRecord(const char* operation, uint32_t kind, uint16_t position,
                                uint16_t second, uint32_t delay) {
  CLensService* service = CLensService::instance;
  if (service == nullptr) {
    return;
  }
  _sLenPositionZ record{};
  record.start = position;
  record.target = second;
  record.mode = kind;
  record.time = IspTimeCodeGet();
  record.duration = delay;
  record.valid = 1;
  // The focus fields stay zero unless the frame record is valid. A failure to add the record is
  // only logged and does not disturb the move.
  if (metaData != nullptr && metaData->af.valid != 0) {
    const sAFMetaData& af = metaData->af;
    record.focusMode = af.focusMode;
    record.focusState = af.carriedB;
    record.focusWord = af.lensRecordValue;
    record.moving = af.moving;
    record.sensitivity = AFLensFieldGet<float>(af, offsetof(sAFLensFields, sensitivity));
    record.flags[0] = af.lensRecordA;
    record.flags[1] = af.lensRecordB;
  }
  if (service->AddLenZPos(&record, channel) != 0) {
    vrm::CLogger::Print("%s: %s: Failed to add to lens service\n", Name(), operation);
  }
}

void CLensCtrlAfDrv::StepTimerStart(uint32_t delayUs) {
  if (stepTimer == nullptr) {
    return;
  }
  // A delay that the debug commands set may pass the 32-bit nanoseconds; the timer holds the
  // period to its range anyway.
  const auto periodNs =
      static_cast<uint32_t>(std::min<uint64_t>(uint64_t{delayUs} * kNsPerUs, UINT32_MAX));
  stepTimer->Start(periodNs, 1, &CLensCtrlAfDrv::TimerISRCallBack, this, kTriggerFree,
                   kTriggerSource3, kTriggerEdge0);
}

// Records the move in the settings, plans its first step and posts the event that sets the state
// machine going. It returns the settle time in microseconds, from which the caller works out the
// frames to wait; while the lens is parking it returns 0 and changes nothing.
uint32_t CLensCtrlAfDrv::StartMoveToPosition(uint16_t target, bool park) {
  if (State() == FocusPark) {
    return 0;
  }
  sAfStepSettings& s = *settings;
  s.startPosition = CurrentPosition();
  s.targetPosition = target;
  s.synchronous = park ? 1 : 0;
  s.nextFraction = 0;
  // Stays fixed for the whole move, so later steps still treat it as short or long by its full
  // distance and not by what is left.
  s.startMinusTarget = static_cast<int16_t>(s.startPosition - target);

  // Without a timer or a device the target is commanded in one go and no event is posted, so the
  // state machine takes no part.
  if (stepTimer == nullptr || focusDevice == nullptr) {
    sLCCmdMoveToPosition move{};
    move.head.channel = channel;
    move.head.posted = 1;
    move.position = target;
    lensCtrlDrv->MoveToPosition(&move);
    const uint32_t settle = focusDevice != nullptr ? focusDevice->SettlingTimeGet() : 0;
    LensRecord("StartMoveToPosition", kRecordMoveStarted, s.startPosition, target, settle);
    return settle;
  }

  // The target, the cleared fraction and the start distance must be stored before this call, since
  // GetNextMove reads them from the settings.
  const uint32_t settle =
      PrepareToMove(target, park, &s.slew, &s.nextPosition, &s.nextFraction, &s.stepDelay);
  LensRecord("StartMoveToPosition", kRecordMoveStarted, s.startPosition,
             static_cast<uint16_t>(s.nextPosition), s.stepDelay);
  eFocusEvent event = FocusEvMove;
  // Standby is left only after the planning, because PrepareToMove checks for it to choose the
  // wake-up delay. In the three modes named here the step follows directly; in the others a wake
  // event comes first.
  if (DeviceInStandby()) {
    focusDevice->Standby(false);
    const uint32_t mode = ApsRunMode();
    event = mode == kApsModeClosedLoop || mode == kApsModeGcol || mode == kApsModeVelocityLimited
                ? FocusEvMove
                : FocusEvWake;
  } else if (target == 0 && park) {
    // A lens already at 0 needs no step before it parks, so it gets its own event.
    event = s.startPosition == 0 ? FocusEvParkHere : FocusEvPark;
  }
  Post(event);
  return settle;
}

// Plans the first step and chooses the settle time: the step delay of the move's direction, or 0
// when the lens is already there. Parking and waking replace it with the device's own delays,
// turned from nanoseconds into microseconds.
uint32_t CLensCtrlAfDrv::PrepareToMove(uint16_t target, bool park, uint8_t* slew,
                                       uint32_t* nextPosition, uint16_t* nextFraction,
                                       uint32_t* stepDelay) {
  *slew = 1;
  const uint32_t current = Current1616();
  const uint32_t wanted = uint32_t{target} << kFixedShift;
  uint32_t settle = 0;
  if (current > wanted) {
    settle = settings->infinitySettings.vcmSoftLandingStepDelay;
    GetNextMove(nextPosition, nextFraction, stepDelay);
  } else if (current < wanted) {
    settle = settings->macroSettings.vcmSoftLandingStepDelay;
    GetNextMove(nextPosition, nextFraction, stepDelay);
  }
  // Parking is tested before standby, so a park request to a lens in standby takes the landing
  // delay and not the wake-up delay.
  if (target == 0 && park) {
    settle = focusDevice->InfinityToStandbyDelayGet() / kNsPerUs;
  } else if (DeviceInStandby()) {
    settle = focusDevice->StandbyToInfinityDelayGet() / kNsPerUs;
  }
  // The first step waits the settle time, whatever the planner chose.
  *stepDelay = settle;
  if (settings->multiStepDebug != 0) {
    vrm::CLogger::Print("%s: %s: AFSoftLandingVCM:tgt %d  delay %d  nextPos %d\n", Name(),
                        "PrepareToMove", int{target}, static_cast<int>(settle),
                        static_cast<int>(*nextPosition));
  }
  return settle;
}

// Plans one step from where the lens is now and is called again for each further step. A move from
// 100 to 102 has a step of 2 × 0.25 = 0.5 code and goes through 100.5, 101, 101.5 and 102.
bool CLensCtrlAfDrv::GetNextMove(uint32_t* nextPosition, uint16_t* nextFraction,
                                 uint32_t* stepDelay) {
  const sAfStepSettings& s = *settings;
  const int64_t current = Current1616();
  const int64_t wanted = int64_t{s.targetPosition} << kFixedShift;
  const int64_t diff = current - wanted;
  // Taken from the start of the move, so each quarter step has the same size.
  const int32_t delta = std::abs(int32_t{s.startMinusTarget});
  const uint32_t infinityDelay = s.infinitySettings.vcmSoftLandingStepDelay;
  float maxStep = kDirectStep;
  uint32_t delay = kSettledCheckUs;
  if (diff != 0) {
    const sAfSlewSettings& group = diff > 0 ? s.infinitySettings : s.macroSettings;
    if (delta > kShortMove) {
      maxStep = group.maxStep;
      delay = group.vcmSoftLandingStepDelay;
    } else {
      // Both directions space the quarter steps by the infinity group's delay.
      delay = static_cast<uint32_t>(static_cast<float>(infinityDelay) * kQuarterDelay);
      maxStep = static_cast<float>(delta) * kQuarter;
    }
  }
  // Takes the longer of the two directions' delays. The large step also carries a short move to
  // its target in one go.
  if (singleStepForce != 0) {
    maxStep = kDirectStep;
    delay = std::max(s.infinitySettings.vcmSoftLandingStepDelay,
                     s.macroSettings.vcmSoftLandingStepDelay);
  }
  uint8_t ringing = 0;
  const uint32_t mode = ApsRunMode();
  // Quarter steps need step control in both directions, a suitable mode, the driver's setting, a
  // device that reports ringing control as on, and a move of at most two codes. If any of these is
  // missing, the step goes straight to the target.
  const bool quarters = s.macroSettings.stepControl != 0 && s.infinitySettings.stepControl != 0 &&
                        (mode == kApsModeOff || mode == kApsModeRaw ||
                         mode == kApsModeRawAlternate || mode == kApsModeGcol) &&
                        ringingStepsAllowed != 0 && focusDevice != nullptr &&
                        focusDevice->EnableAFRingingControlGet(&ringing) == 0 && ringing != 0 &&
                        delta <= kShortMove;
  bool finished = true;
  uint32_t stepSize = 0;
  if (quarters) {
    const auto step = static_cast<int64_t>(maxStep * 65536.0f);
    int64_t next = wanted;
    if (diff > 0) {
      // Limited to the target, so that a step larger than the remaining distance cannot overshoot;
      // the upward case does the same with the minimum.
      next = std::max(current - step, wanted);
    } else if (diff < 0) {
      next = std::min(current + step, wanted);
    }
    *nextPosition = static_cast<uint32_t>(next >> kFixedShift);
    *nextFraction = static_cast<uint16_t>(next & kFraction);
    finished = false;
    stepSize = static_cast<uint32_t>(maxStep);
  } else {
    *nextPosition = s.targetPosition;
    *nextFraction = 0;
    stepSize = static_cast<uint32_t>(std::abs(int32_t{s.targetPosition} - CurrentPosition()));
  }
  *stepDelay = delay;
  if (s.multiStepDebug != 0) {
    vrm::CLogger::Print("delta %d  maxStep %f  stepDelay %d currentDiffPos %d \n",
                        static_cast<int>(stepSize), static_cast<double>(maxStep),
                        static_cast<int>(delay),
                        int{static_cast<int16_t>(CurrentPosition() - s.targetPosition)});
    vrm::CLogger::Print(
        "cur %d  curFrac %f diffFrac %f tgt %d  nextfrc %f delay %d  stepSize %d, nextPos %d  "
        "finished %d%s\n",
        int{CurrentPosition()}, static_cast<double>(current) / 65536.0,
        static_cast<double>(diff) / 65536.0, int{s.targetPosition},
        static_cast<double>(*nextFraction) / 65536.0, static_cast<int>(delay),
        static_cast<int>(stepSize), static_cast<int>(*nextPosition), finished ? 1 : 0,
        finished ? "\n\n" : "");
  }
  return finished;
}

// Sends the planned step and arranges for FocusEvTimer to come once its delay has passed.
int CLensCtrlAfDrv::FSMFocusMovement2Next() {
  sAfStepSettings& s = *settings;
  if (focusDevice != nullptr) {
    focusDevice->SlewRateControlSet(s.slew);
  }
  sLCCmdMoveToPosition move{};
  move.head.channel = channel;
  move.head.posted = 1;
  move.position = static_cast<uint16_t>(s.nextPosition);
  // Only short moves carry a fraction to the driver; a longer move always goes to a whole code.
  if (std::abs(int32_t{s.startMinusTarget}) <= kShortMove) {
    move.second = s.nextFraction;
    move.secondPresent = 1;
  }
  lensCtrlDrv->MoveToPosition(&move);
  if (s.synchronous != 0) {
    // The delay is cut to whole milliseconds, so 2375 µs blocks for 2. The event that the timer
    // would have brought is then posted here.
    BlockMs(s.stepDelay / kUsPerMs);
    Post(FocusEvTimer);
  } else {
    StepTimerStart(s.stepDelay);
  }
  return 0;
}

int CLensCtrlAfDrv::FSMFocusMovementDone() {
  sAfStepSettings& s = *settings;
  const uint16_t current = CurrentPosition();
  // The whole code alone is not enough: moving from 104 to 102, the lens at 102.5 already shows
  // code 102, and the fraction tells that one more step is due.
  if (current == s.targetPosition && s.nextFraction == 0) {
    LensRecord("FSMFocusMovementDone", kRecordAtRest, current, current, 0);
    Post(FocusEvDone);
    return 0;
  }
  s.slew = 0;
  GetNextMove(&s.nextPosition, &s.nextFraction, &s.stepDelay);
  LensRecord("FSMFocusMovementDone", kRecordStepUnderWay, current,
             static_cast<uint16_t>(s.nextPosition), s.stepDelay);
  Post(FocusEvStep);
  return 0;
}

int CLensCtrlAfDrv::FSMFocusMovement2ParkDone() {
  sAfStepSettings& s = *settings;
  const uint16_t current = CurrentPosition();
  if (current != s.targetPosition && s.nextFraction == 0) {
    s.slew = 0;
    GetNextMove(&s.nextPosition, &s.nextFraction, &s.stepDelay);
    LensRecord("FSMFocusMovement2ParkDone", kRecordStepUnderWay, current,
               static_cast<uint16_t>(s.nextPosition), s.stepDelay);
    Post(FocusEvStep);
    return 0;
  }
  // The lens is at the park position: let the device land itself.
  if (focusDevice == nullptr || DeviceInStandby()) {
    LensRecord("FSMFocusMovement2ParkDone", kRecordAtRest, s.targetPosition, s.targetPosition, 0);
  } else {
    // The landing may take several rounds. Each delay the device asks for is waited out here, and
    // FocusEvTimer then leaves the next round to a later call.
    uint32_t delayNs = 0;
    int landed = focusDevice->InfinityToStandby(&delayNs);
    if (delayNs != 0) {
      BlockMs(delayNs / kNsPerMs);
      Post(FocusEvTimer);
      return 0;
    }
    // Every actuator driver asks for a delay whenever it has not landed yet.
    while (landed == 0) {
      landed = focusDevice->InfinityToStandby(&delayNs);
    }
    LensRecord("FSMFocusMovement2ParkDone", kRecordAtRest, s.targetPosition,
               static_cast<uint16_t>(s.nextPosition), s.stepDelay);
  }
  Post(FocusEvDone);
  void* entry = nullptr;
  // Parking ends the wait for frames, so the queued moves are given up. Their records go back to
  // the pool, which would otherwise run short for later requests.
  while (delayedList->Get(&entry) == 0) {
    updatePool->Return(entry);
  }
  framesToSettle = 0;
  if (metaData != nullptr) {
    metaData->frameKind = kMetaFrameKindLensParked;
  }
  vblank = 0;
  StepTimerGiveBack();
  return 0;
}

// A missing device counts as awake. If the device asks for a delay, the step timer waits for it,
// 5000000 ns becoming 5000 µs; otherwise the state machine is told at once that the lens is awake.
int CLensCtrlAfDrv::FSMFocusStandby2Inf(int) {
  uint32_t delayNs = 0;
  const int awake = focusDevice != nullptr ? focusDevice->StandbyToInfinity(&delayNs) : 1;
  if (awake != 0 || delayNs == 0) {
    Post(FocusEvAwake);
  } else {
    StepTimerStart(delayNs / kNsPerUs);
  }
  return 0;
}

}  // namespace irisk
