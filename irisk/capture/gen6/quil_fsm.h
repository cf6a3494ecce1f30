// The states and events of the generation-6 capture filter's main state machine, and the command
// entry that its command queues hold. The numbers are the machine's own: events and states are
// logged by number, and the secondary machines post these events by number.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {
namespace quil {

/// The 27 states. Numbers are not in life-cycle order; the table lists them as the machine runs.
enum eState : int {
  PowerDown = 0,          // initial; the filter is not set up
  StreamIdle = 1,         // started; waits for the first frame, or the next one after a break
  ResetDone = 2,          // after reset; runs one queued command per entry
  ProcessFrame = 3,       // chooses the mode of the next frame
  DMACapture = 4,         // the frame is captured to memory (DMA or SIF DMA)
  FrameWait = 5,          // a frame without memory capture (standby, skip, on the fly)
  FrameDone = 6,          // completes the frame
  ContextSwitch = 7,      // a sensor context switch runs
  SifDmaIn = 8,           // raw input (re-processing) runs
  SifDmaInWait = 9,       // raw input mode, waiting for the input go
  Stopping = 10,          // stop requested while streaming
  StoppingFocus = 11,     // streaming stopped, the lens is parking
  StopFinish = 12,        // the last step of a stop
  MipiError = 13,         // a receiver error was seen
  MipiRecovery = 14,      // recovering from a receiver error or a frame-done time-out
  Stopped = 15,           // configured, not streaming; runs queued commands
  ArmRetryWait = 16,      // an arm was missed on the path without memory capture
  ArmRetryWaitDMA = 17,   // an arm was missed on the DMA path
  OTFArming = 18,         // an on-the-fly frame waits for the sensor interface's acknowledgement
  DMAOTFArming = 19,      // a DMA plus on-the-fly frame waits for the acknowledgement
  StopIdleFocus = 20,     // stop from idle, the lens is parking
  StopWaitAck = 21,       // stop during on-the-fly arming, waiting for the acknowledgement
  StopWaitVsync = 22,     // stop after a missed arm, waiting for the end of the frame
  ErrorHold = 23,         // streaming held until recovery
  AbortWait = 24,         // on-the-fly stop, waiting for the frame data before the abort
  StoppingChannel3 = 25,  // stop on channel 3, waiting for the frame data
  StopPending = 26,       // stop requested while the capture-preparation task runs
};

inline constexpr int kStates = 27;

/// The events; there are no events 6 and 20.
enum eEvent : int {
  evStart = 0,
  evStop = 1,
  evReset = 2,
  evCommand = 3,
  evCommandDone = 4,
  evTrigger = 5,  // no state takes it
  evNoRawBuffer = 7,
  evSkipFrameGo = 8,
  evStandbyModeGo = 9,
  evDMAModeGo = 10,
  evOTFModeGo = 11,
  evDMAOTFModeGo = 12,
  evSIFDMAModeGo = 13,
  evArmMissedDMA = 14,
  evArmMissed = 15,
  evSifDmaInRequest = 16,  // posted only by a derived filter
  evSifDmaInGo = 17,
  evReprocessingDone = 18,
  evFallingVsync = 19,
  evFrameDone = 21,
  evMipiError = 22,
  evFrameDoneTimeout = 23,
  evSetup = 24,
  evFrameCompleteSideband = 25,
  evFocusSettled = 26,
  evRecoveryDone = 27,
  evContextSwitch = 28,
  evContextSwitchDone = 29,
  evTearDown = 30,
  evAckReady = 31,
  evRisingVsync = 32,
  evErrorHold = 33,  // posted only by a derived filter
  evReplayStop = 34,
  evStreamingStarted = 35,
  evStreamingStartFailed = 36,
  evFrameComplete = 37,
  evFallingVsyncChannel3 = 38,
  evPrepTaskBusy = 39,
};

/// The events that the main machine's actions and the signal handlers post to the secondary
/// machines, by the numbers of those machines.
enum eFlashEvent : int {
  kFlashReadoutSync = 2,
  kFlashFrameSync = 3,
  kFlashFocusResult = 6,
  kFlashWhiteBalanceResult = 7,
  kFlashSettingsApplied = 8,
  kFlashTimerExpired = 10,
};
enum eFocusEvent : int { kFocusTimerExpired = 2 };
enum eContextSwitchEvent : int { kCSGo = 0, kCSStop = 2, kCSFrameSync = 19 };
inline constexpr int kCSStateArmed = 4;
enum eContextsEvent : int { kContextsStop = 7 };
/// The sampling machines "FSMOis" and "FSMAps": their states and events.
enum eSampleState : int { kSampleOff = 0, kSampleReading = 1, kSampleWaitTick = 2 };
enum eSampleEvent : int {
  kSampleStart = 0,
  kSampleStop = 1,
  kSampleDataReady = 2,
  kSampleTick = 3
};
enum eReplayEvent : int { kReplayDone = 1 };

/// The seven secondary machines, in the order of their creation.
enum eMachine : int {
  kMachineFlash,
  kMachineFocus,
  kMachineCS,
  kMachineContexts,
  kMachineOis,
  kMachineAps,
  kMachineReplay,
  kSecondaryMachines,
};

}  // namespace quil

class CImageCaptureQuil;

/// A command's handler: (filter, command id, payload length, payload); its result is the command's
/// status.
using QuilCmdHandler = int (*)(CImageCaptureQuil* filter, uint64_t id, uint64_t length,
                               void* payload);

/// One command held for the state machine. Byte 8 of the payload is the apply-now flag: non-zero
/// puts the entry in the run queue, zero in the deferred queue, which the trigger command empties
/// into the run queue.
struct sQuilCmdEntry {
  static constexpr uint64_t kPayloadMax = 184;
  static constexpr uint64_t kApplyNowAt = 8;

  int32_t status;
  uint32_t reserved;
  uint64_t id;
  uint64_t length;
  uint8_t payload[kPayloadMax];
  QuilCmdHandler handler;

  bool ApplyNow() const { return payload[kApplyNowAt] != 0; }
};
ASSERT_OFFSET(sQuilCmdEntry, id, 8);
ASSERT_OFFSET(sQuilCmdEntry, length, 16);
ASSERT_OFFSET(sQuilCmdEntry, payload, 24);
ASSERT_OFFSET(sQuilCmdEntry, handler, 208);
ASSERT_SIZE(sQuilCmdEntry, 216);

}  // namespace irisk
