// The AF movement driver "LensAfDrv<n>": it moves one channel's focus actuator to the positions
// that auto focus and the host ask for, and keeps the frame metadata truthful about where the lens
// was while each frame was exposed.
//
// - Moves are planned as steps with step delays, run by the state machine "FSMFocus" and a
//   one-shot ISP timer. A move of at most two codes may be split into four quarter steps (ringing
//   control); every other move is one step followed by its direction's step delay. Each step goes
//   through the channel's lens control driver, never to the actuator directly.
// - A focus request is held in a delayed list until the frames that the move spoils have passed;
//   only then does the frame metadata show the new position and the request's tag.
// - At a stop the lens is parked at 0 and lands itself in standby; the next move wakes it first.
//
// Planner positions are 16.16 fixed point (code in the upper half). Everything runs on the lens
// controller's task, one call at a time, except TimerISRCallBack, which only signals the AF
// semaphore from interrupt context; the lens controller then posts FocusEvTimer.
#pragma once

#include <cstdint>

#include "irisk/records/af_metadata.h"
#include "vrm/core/CObject.h"
#include "vrm/port/kernel.h"

namespace vrm {
class CBuffer;
class CPool;
class CFifo;
struct sFSM;
}  // namespace vrm

namespace irisk {

class CAutoFocusDevice;
class CISPTimer;
class CLensCtrlDrv;
struct sMetaData;
struct sMotionDataMeta;
struct sCIspMetaDataShared;

/// The focus state machine's states and events, as its table numbers them.
enum eFocusState : uint32_t {
  FocusIdle = 0,
  FocusMovement = 1,
  FocusPark = 2,
  FocusStandby2Inf = 3,
};
enum eFocusEvent : uint32_t {
  FocusEvMove = 0,
  FocusEvDone = 1,
  FocusEvTimer = 2,
  FocusEvStep = 3,
  FocusEvPark = 4,
  FocusEvParkHere = 5,
  FocusEvWake = 6,
  FocusEvAwake = 7,
};

/// One direction's slewing settings, loaded from the device at each start. Only the step delay,
/// maxStep and stepControl drive the planner; the others are kept for the debug commands.
struct sAfSlewSettings {
  uint16_t vcmSoftLandingStepSize;
  uint16_t vcmSoftLandingLimit;
  uint32_t vcmSoftLandingDelay;      // µs
  uint32_t vcmSoftLandingStepDelay;  // µs
  uint32_t buffer;
  uint16_t slrSoftLandingStepSize;
  uint16_t slrSoftLandingLimit;
  uint32_t slrSoftLandingStepDelay;  // µs
  uint8_t stepControl;
  uint8_t maxStep;  // codes per step
  uint8_t rate;
};

/// The step settings and the state of the move under way.
struct sAfStepSettings {
  uint16_t startPosition;
  uint16_t targetPosition;
  uint16_t restorePosition;  // where the lens was at the stop; restored at the next start
  int16_t startMinusTarget;
  sAfSlewSettings infinitySettings;  // moves toward lower codes
  sAfSlewSettings macroSettings;     // moves toward higher codes
  uint8_t slew;                      // the device's slew-rate-control flag before each step
  uint32_t nextPosition;             // integer code
  uint16_t nextFraction;             // 1/65536 of a code
  uint32_t stepDelay;                // µs
  uint8_t multiStepDebug;
  uint8_t extraFrame;   // stored only
  uint8_t synchronous;  // steps wait with a blocking delay instead of the timer: while stopping
};

/// A move whose new position the frames do not show yet.
struct sLCTimeSensitiveUpdate {
  uint16_t framesToWait;
  uint64_t startTime;  // ISP time
  uint32_t settleUs;
  uint32_t marginUs;
  sAFMetaData request;
};

class CLensCtrlAfDrv : public vrm::CObject {
 public:
  CLensCtrlAfDrv(const char* name, vrm::CObject* parent, uint32_t channel,
                 CLensCtrlDrv* lensCtrlDrv, vrm::Semaphore afSemaphore);
  ~CLensCtrlAfDrv() override;

  uint64_t SpecialFn(uint64_t param, uint64_t arg1, uint64_t arg2, uint64_t arg3) override;
  void Info() const override;

  // --- Channel life cycle -----------------------------------------------------------------

  /// 1 when no step timer could be had (moves are then direct).
  int Start();
  int PrepareToStop();
  /// 1 when it found the driver still parking.
  int Stop();

  // --- Frames and requests ----------------------------------------------------------------

  /// The first frame after a start.
  int FocusStart(vrm::CBuffer* metaBuffer);
  int UpdateInternalMetaData(vrm::CBuffer* previous, vrm::CBuffer* current);
  /// `length` bounds the host record, whose section offsets the header gives.
  int UpdateHostMetaData(sCIspMetaDataShared* host, uint64_t length);
  int CopyHostMetaData(sCIspMetaDataShared* to, uint64_t toLength, sCIspMetaDataShared* from,
                       uint64_t fromLength);
  /// A focus request of the auto-focus filter (a 1160-byte `sAFMetaData`); the first argument
  /// is not used.
  int AfControl(unsigned long size, void* request);
  int FocusPositionSet(uint32_t tag, uint16_t position);
  int FocusGravityZOverride(uint8_t enable, int16_t value);
  void MotionDataProcess(const sMotionDataMeta* sample);
  /// false with the start-of-frame time, true with the vertical-blank time.
  void VBlankProcessingSet(bool vblank, uint64_t time);

  // --- The focus state machine's event, posted by the lens controller --------------------

  void TimerExpired();
  /// Interrupt context: signals the AF semaphore and nothing else.
  static void TimerISRCallBack(uint64_t expiry, void* self);

  // --- Settings of the lens controller's properties -------------------------------------

  void RingingStepsAllowedSet(bool on) { ringingStepsAllowed = on; }
  bool RingingStepsAllowedGet() const { return ringingStepsAllowed != 0; }
  void ReportOpenLoopPositionSet(bool on) { reportOpenLoopPosition = on; }
  bool ReportOpenLoopPositionGet() const { return reportOpenLoopPosition != 0; }
  void TimeSensitiveUpdateSet(bool on) { timeSensitiveUpdate = on; }
  bool Started() const { return started != 0; }
  uint32_t State() const;

  // --- The steps, public for the lens controller's debugging and the tests ----------------

  uint32_t StartMoveToPosition(uint16_t target, bool park);
  uint32_t PrepareToMove(uint16_t target, bool park, uint8_t* slew, uint32_t* nextPosition,
                         uint16_t* nextFraction, uint32_t* stepDelay);
  /// true when the step it planned goes to the target.
  bool GetNextMove(uint32_t* nextPosition, uint16_t* nextFraction, uint32_t* stepDelay);
  /// 1 completed and back in the pool, 2 queued.
  int ProcessAFSensitiveUpdate(sLCTimeSensitiveUpdate* update);
  void UpdateAFDelayedList();
  void FocusRunTimeInit();

  // The state machine's actions; each returns 0.
  int FSMFocusMovement2Next();
  int FSMFocusMovementDone();
  int FSMFocusMovement2ParkDone();
  int FSMFocusStandby2Inf(int repeat);

  uint32_t appliedTag = kNoTag;    // of the last position reached
  uint32_t requestedTag = kNoTag;  // of the last position asked for
  uint16_t framesToSettle = 0;
  sAfStepSettings* settings = nullptr;

  static constexpr uint32_t kNoTag = 0xDEADBEEF;

 private:
  uint16_t CurrentPosition() const;
  uint32_t Current1616() const;
  uint32_t ApsRunMode() const;
  bool DeviceInStandby() const;
  void Post(eFocusEvent event);
  void LensRecord(const char* operation, uint32_t kind, uint16_t position, uint16_t second,
                  uint32_t delay);
  void StepTimerStart(uint32_t delayUs);
  void StepTimerStop();
  void StepTimerGiveBack();
  void SettingsLoad();
  void DelayedListDrop(const char* operation);
  void SubRecordInit(sAFMetaData& af) const;
  void Adopt(vrm::CBuffer* buffer);
  void Drop();
  int FocusPositionUpdate(uint16_t position);
  void UpdateComplete(const sLCTimeSensitiveUpdate& update);
  void SmallMovePlan(sLCTimeSensitiveUpdate& update, uint32_t settle, uint32_t period);
  uint32_t MicrosecondsSince(uint64_t time, uint64_t now) const;
  void FocalGeometryUpdate(sAFMetaData& af);
  void HelpPrint() const;
  uint64_t SettingsCommand(uint64_t arg1, uint64_t arg2, uint64_t arg3);

  uint32_t channel;
  CLensCtrlDrv* lensCtrlDrv;
  CAutoFocusDevice* focusDevice;
  vrm::Semaphore afSemaphore;
  uint8_t started = 0;
  vrm::CPool* updatePool = nullptr;
  vrm::CFifo* delayedList = nullptr;
  vrm::sFSM* fsm = nullptr;
  CISPTimer* stepTimer = nullptr;
  sMetaData* metaData = nullptr;
  vrm::CBuffer* metaBuffer = nullptr;
  uint8_t vblank = 0;
  uint8_t ringingStepsAllowed = 1;
  uint8_t reportOpenLoopPosition = 0;
  uint8_t singleStepForce = 0;
  uint8_t timeSensitiveUpdate = 1;
  uint64_t sofTime = 0;
  uint64_t vblankTime = 0;
  uint32_t framePeriodUs = 0;
  uint64_t lastMetaUpdateTime = 0;
  uint64_t lastMoveStart = 0;
  char fsmName[48] = {};
};

}  // namespace irisk
