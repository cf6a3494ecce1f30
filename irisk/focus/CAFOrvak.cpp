// The focus filter's life: construction, the channels' start and stop, buffer intake and output.

#include "irisk/focus/CAFOrvak.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "irisk/bases/isp_utilities.h"
#include "irisk/focus/CAFAFEWexa.h"
#include "irisk/records/af_metadata.h"
#include "irisk/services/CMotionService.h"
#include "irisk/services/overlay_records.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/report.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTimerPool.h"

namespace irisk {
namespace {

constexpr uint64_t kStackBytes = 3328;
constexpr uint64_t kTraceCreated = 285;
constexpr uint64_t kTraceProcessEnd = 286;

/// The defaults of a stored focus-now record.
void FocusNowDefaults(sCIspCmdOrvakChAFFocusNow& r) {
  // Clears the whole record first, so a field not named below keeps nothing from an earlier
  // command.
  r = {};
  r.reserved1 = 2;
  r.continuousStart = 1;
  r.reserved3 = 9;
}

}  // namespace

// The states are indexed from 0, while the public channel calls take absolute numbers: with base 4
// and two channels, channel 5 uses states_[1].
CAFOrvak::CAFOrvak(const char* name, vrm::CObject* parent, int priority, uint64_t channelBaseNumber,
                   uint64_t cafChannelTot)
    : CAFBase(name, parent, priority, cafChannelTot),
      channelBaseNumber(channelBaseNumber),
      cafChannelTot(cafChannelTot) {
  states_ = new sCAFCameraFocusState[cafChannelTot]{};
  for (uint64_t i = 0; i < cafChannelTot; ++i) {
    sCAFCameraFocusState& s = states_[i];
    char engineName[kNameSize];
    s.engine = new CAFAFEWexa(NameAppend(engineName, "Dev", static_cast<int>(i)), this);
    // Set before InitChannelDefaults, which reads the channel number back from the state.
    s.channel = i;
    s.cafRequested = s.cafEnabled = 0;
    s.engine->EnableContinuousFocus(false);
    s.masterCam = s.masterCamPreview = 1;
    s.slaveWindowId = -1;
    s.engine->SetSlaveWindowID(-1);
    s.masterChangeResync = 1;
    s.apsRunMode = 0;
    s.singleAfRoiType = -1;
    s.noDataStartTime = IspTimeCodeGet();
    InitChannelDefaults(s);
  }
  bracketTimeout_ = vrm::SignalAcquire();
  // Without a timer pool bracketTimer_ stays 0, and both ArmBracketTimeout and ReleaseBracketWait
  // then skip the timer.
  if (vrm::CTimerPool* timers = vrm::CTimerPool::instance) {
    bracketTimer_ = timers->Acquire();
  }
  // The semaphore must be acquired before Spawn, which takes it in this list; its signals are
  // handled in SignalProcessor.
  const vrm::Semaphore signals[] = {bracketTimeout_};
  Spawn(kStackBytes, signals);
  motion_ = CMotionService::instance;
  BoardTracePoint(kTraceCreated);
}

CAFOrvak::~CAFOrvak() {
  // The task works on the states, engines and overlay records freed below, so it has to end before
  // any of them goes.
  CmdTaskDie();
  if (bracketTimer_ != 0) {
    vrm::os::TimerStop(bracketTimer_);
    vrm::CTimerPool::instance->Return(bracketTimer_);
  }
  for (uint64_t i = 0; i < cafChannelTot; ++i) {
    for (unsigned slot = 0; slot < kFocusInputs; ++slot) {
      CAFOrvakChannelBufferRelease(states_[i], slot);
    }
    delete states_[i].engine;
  }
  delete[] states_;
  delete overlayRecord_;
  delete overlayCurves_;
}

// Writes only part of the state and relies on the rest being zero already, as the constructor's
// value-initialised array and the memset of ChannelResetState leave it. s.channel must hold the
// relative number.
void CAFOrvak::InitChannelDefaults(sCAFCameraFocusState& s) {
  s.peakTrackingSpeed = 3;
  s.engineSpeed = 1;
  s.pdafRequested = 1;
  s.pdafPrevByte = 15;
  s.pdafStepArg = 1;
  // Both ids get the same marker, so they compare equal until a request changes one of them.
  s.focusNowIdDone = s.focusNowId = 0xDEADBEEF;
  s.lastSlaveTarget = -1;
  FocusNowDefaults(s.focusNowRecord);
  // With x, y and z still zero, w = 1 makes this the identity rotation.
  s.prevQuaternion[0] = 1.0;
  ChannelInitFocusHintParams(s.channel);
}

// These settings belong to the whole filter, not to one channel. ChannelResetState calls this, so
// resetting one channel puts them back to their defaults for every other channel too.
void CAFOrvak::ResetFilterSettings() {
  zarvoEnable = 0;
  focusNowHintEnable = 0;
  NST = NSE = NPT = NJE = NTE = AFT = BE = 0;
  BMRTE = DFBE = 0;
  master3ACamCh = masterPreviewCamCh = 0;
  focusRangeRestrictionMode = 0;
  cafStartHold.request = cafStartHold.active = 0;
  bMultiCamFlash = 0;
  recordFocusRoi = 0;
  masterDoneForSlave = slaveSearchActive = flashFocusPending = independentCameras = 0;
  slaveStartFrames = 0;
  masterSlaveApsFocusEnable = masterSlaveContrastFocusEnable = 1;
  multiCamFocusEnable = 0;
  multiCamBehavior = kCAFMultiCamLinked;
  reportBusy = 1;
  focusAndSuspend = focusSuspended = bktWait4Slave = 0;
  suspendTime = focusAndSuspendTime = 0;
  suspendTimeout = 10000000;
  bracketWaitLimit = 500000;
  // In microseconds: ArmBracketTimeout doubles it and divides by 1000, which gives a time-out of
  // 7800 ms.
  bracketMaxWait = 3900000;
}

// Stores the current orientation as the reference, or the identity rotation when there is no
// motion service or its query returns non-zero.
void CAFOrvak::TakeOrientation(sCAFCameraFocusState& s) {
  sQuaternion q{1.0, 0.0, 0.0, 0.0};
  if (motion_ != nullptr) {
    _sQuaternion now{};
    if (motion_->GetQuaternionByTs(0, &now, true) == 0) {
      q = now;
    }
  }
  s.prevQuaternion[0] = q.w;
  s.prevQuaternion[1] = q.x;
  s.prevQuaternion[2] = q.y;
  s.prevQuaternion[3] = q.z;
}

// Clears the state as raw memory and rebuilds it. Whatever must outlive a reset has to be saved
// before the memset and put back after it, so a new field of that kind needs both steps here.
void CAFOrvak::ChannelResetState(uint64_t relative) {
  sCAFCameraFocusState& s = states_[relative];
  CAFAFEWexa* engine = s.engine;
  // The held buffers stay held: they are released by the intake that took them.
  sCAFCameraFocusState::sHeldInput held[kFocusInputs];
  std::copy_n(s.held, kFocusInputs, held);
  // Only ChannelStarted counts the bound inputs, so a reset during streaming has to keep the
  // count. If it fell to 0, a frame on a single bound input would compare 1 arrived with 0
  // expected in BufferProcessor and never be processed.
  const uint16_t expected = s.expectedInputs;
  uint16_t arrived[kFocusInputs];
  std::copy_n(s.inputArrived, kFocusInputs, arrived);
  const uint32_t history = s.historyBufferCount;
  std::memset(static_cast<void*>(&s), 0, sizeof s);
  // The state holds the pointer through which the destructor deletes the engine; losing it in the
  // memset would leak the engine.
  s.engine = engine;
  s.channel = relative;
  std::copy_n(held, kFocusInputs, s.held);
  s.expectedInputs = expected;
  std::copy_n(arrived, kFocusInputs, s.inputArrived);
  s.historyBufferCount = history;
  InitChannelDefaults(s);
  ResetFilterSettings();
  s.engine->EnableContinuousFocus(false);
  s.masterCam = s.masterCamPreview = 1;
  s.slaveWindowId = -1;
  s.engine->SetSlaveWindowID(-1);
  s.masterChangeResync = 1;
  s.singleAfRoiType = -1;
  s.noDataStartTime = IspTimeCodeGet();
  s.panningRingIndex = 0;
  s.notPanning = 1;
  // Comes after InitChannelDefaults, which wrote the identity rotation that this replaces with the
  // measured one.
  TakeOrientation(s);
  ResetHintParameters(s);
  s.engine->Reset();
}

// Passes the level on to each channel's engine; the value returned is the filter's own previous
// level.
int CAFOrvak::DbgLevelSet(int level) {
  const int previous = CAFBase::DbgLevelSet(level);
  for (uint64_t i = 0; i < cafChannelTot; ++i) {
    states_[i].engine->DbgLevelSet(level);
  }
  return previous;
}

void CAFOrvak::Info() const {
  CAFBase::Info();
  InfoPrint("\n");
  InfoPrint("channelBaseNumber = %zu\n", static_cast<size_t>(channelBaseNumber));
  InfoPrint("cafChannelTot = %zu\n", static_cast<size_t>(cafChannelTot));
  InfoPrint("totActiveCh = %zu\n", static_cast<size_t>(totActiveCh));
  for (uint64_t i = 0; i < cafChannelTot; ++i) {
    const sCAFCameraFocusState& s = states_[i];
    InfoPrint("\n\n");
    InfoPrint("cafChannel = %d\n", static_cast<int>(i));
    InfoPrint("  started = %d\n", s.started);
    InfoPrint("  driver  = %p [%s]\n", static_cast<const void*>(s.engine), s.engine->Name());
    InfoPrint("\n");
    InfoPrint("  CAF enabled = %d\n", s.cafEnabled);
    InfoPrint("  PDAF enabled = %d\n", s.pdafActive);
    InfoPrint("  bInFlash = %d\n", s.bInFlash);
    InfoPrint("\n");
    s.engine->Info();
  }
}

int CAFOrvak::BindInput(uint64_t channel, uint64_t port, uint64_t input, vrm::CPipe* pipe) {
  // The unsigned subtraction checks both ends of the range at once: with base 4, channel 3 wraps
  // to a huge number and is refused just like one past the end. The base class is given the
  // relative number.
  if (channel - channelBaseNumber >= cafChannelTot) {
    return -1;
  }
  return CAFBase::BindInput(channel - channelBaseNumber, port, input, pipe);
}

int CAFOrvak::BindOutput(uint64_t channel, uint64_t port, uint64_t output, vrm::CPipe* pipe) {
  if (channel - channelBaseNumber >= cafChannelTot) {
    return -1;
  }
  return CAFBase::BindOutput(channel - channelBaseNumber, port, output, pipe);
}

int CAFOrvak::BindBufferPool(uint64_t channel, uint64_t port, uint64_t index,
                             vrm::CBufferPool* pool) {
  if (channel - channelBaseNumber >= cafChannelTot) {
    return -1;
  }
  return CAFBase::BindBufferPool(channel - channelBaseNumber, port, index, pool);
}

// Takes the absolute channel and clears requests and focus progress left from an earlier run
// before the base class starts the channel. ChannelStarted later repeats part of this with the
// relative number.
int CAFOrvak::ChannelStart(uint64_t channel) {
  const uint64_t relative = channel - channelBaseNumber;
  if (relative >= cafChannelTot) {
    return -1;
  }
  sCAFCameraFocusState& s = states_[relative];
  s.peakTrackingDirection = 0;
  s.peakTrackingSpeed = 3;
  s.engineDirection = 0;
  s.engineSpeed = 1;
  s.focusNowIdDone = s.focusNowId = 0xDEADBEEF;
  s.peakTrackingAbortDistance = 0;
  s.focusRequest = s.pdafHintFlag = s.cafKind = s.cafTriggerKind = 0;
  s.pdafRequested = 1;
  s.pdafActive = 0;
  s.pdafStepArg = 1;
  s.focusSuspendedCh = s.manualPositionActive = 0;
  s.cafStartedOneShot = 0;
  s.focusNowMarkerA = s.focusNowMarkerB = 0;
  s.focusNowPending = 0;
  s.focusStartedThisFrame = 0;
  s.bAFDonePreflashCh = s.focusDone = 0;
  s.masterChangeResync = 1;
  s.lastSlaveTarget = -1;
  s.singleAfRoiType = -1;
  // These two lines touch filter-wide settings, so starting one channel also drops a start hold or
  // flash state that concerns the others.
  cafStartHold.request = cafStartHold.active = 0;
  bMultiCamFlash = 0;
  s.engine->Reset();
  return CAFBase::ChannelStart(relative);
}

int CAFOrvak::ChannelStop(uint64_t channel, int timeout) {
  if (channel - channelBaseNumber >= cafChannelTot) {
    return -1;
  }
  return CAFBase::ChannelStop(channel - channelBaseNumber, timeout);
}

void CAFOrvak::Started() {
  bUpdateSuspended = 0;
  CAFBase::Started();
}

void CAFOrvak::Stopped() {
  // A stop answers every deferred command; the filter forgets its own handle with it.
  ReleaseBracketWait(-1);
  // Releasing an empty slot does nothing harmful, so it does not matter whether the channels' own
  // stops have already emptied theirs.
  for (uint64_t i = 0; i < cafChannelTot; ++i) {
    for (unsigned slot = 0; slot < kFocusInputs; ++slot) {
      CAFOrvakChannelBufferRelease(states_[i], slot);
    }
  }
  CAFBase::Stopped();
}

// The channel is relative here, unlike in ChannelStart.
void CAFOrvak::ChannelStarted(uint64_t channel) {
  if (channel >= cafChannelTot) {
    CAFBase::ChannelStarted(channel);
    return;
  }
  sCAFCameraFocusState& s = states_[channel];
  s.pdafPrevStatus = 0;
  s.pdafPrevByte = 15;
  std::fill(std::begin(s.pdafRoi), std::end(s.pdafRoi), 0u);
  s.counter = 0;
  s.focusRequest = 0;
  s.pdafHintFlag = 0;
  s.pdafResult.status = 0;
  s.pdafResultIn.status = 0;
  s.bInFlash = 0;
  TakeOrientation(s);
  s.panning = 0;
  s.notPanning = 1;
  s.panningRingIndex = 0;
  s.focusNowIdDone = s.focusNowId = 0xDEADBEEF;
  s.focusStartedThisFrame = s.focusNowMarkerA = s.focusNowMarkerB = 0;
  s.focusNowPending = 0;
  s.bAFDonePreflashCh = s.focusDone = 0;
  s.lastSlaveTarget = -1;
  s.singleAfRoiType = -1;
  cafStartHold.request = cafStartHold.active = 0;
  bMultiCamFlash = 0;
  ChannelInitFocusHintParams(channel);
  ResetHintParameters(s);
  s.engine->Initialize();
  s.expectedInputs = 0;
  // Only inputs 0 and 1 are counted, so BufferProcessor waits for these. The phase-detection and
  // blur inputs never hold up a frame.
  for (unsigned input = 0; input < 2; ++input) {
    if (Input(PinIndexGet(channel, 0, input)) != nullptr) {
      ++s.expectedInputs;
    }
  }
  // Drops buffers and arrival marks from before the start, so that the first frame is not paired
  // with an old block.
  for (unsigned slot = 0; slot < kFocusInputs; ++slot) {
    CAFOrvakChannelBufferRelease(s, slot);
  }
  // The flag keeps totActiveCh right when a channel is started twice without a stop between.
  if (s.started == 0) {
    s.started = 1;
    ++totActiveCh;
  }
  CAFBase::ChannelStarted(channel);
}

void CAFOrvak::ChannelStopped(uint64_t channel) {
  if (channel < cafChannelTot) {
    sCAFCameraFocusState& s = states_[channel];
    // A stop of any channel ends a pending focus-and-suspend, even one that other channels are
    // still working on.
    if (focusAndSuspend != 0) {
      focusAndSuspend = 0;
      focusSuspended = 0;
      // The stopping channel is still counted here, because the decrement follows below. With two
      // running channels the count is 2 and both are let go; a lone channel keeps its flag until
      // ChannelStart clears it.
      if (totActiveCh > 1) {
        for (uint64_t i = 0; i < cafChannelTot; ++i) {
          if (states_[i].started != 0) {
            states_[i].focusSuspendedCh = 0;
          }
        }
      }
      // The caller of focus-and-suspend learns that the stop ended it.
      ReleaseBracketWait(0);
    }
    // Guards the unsigned count against wrapping below zero when a channel that is not running is
    // stopped.
    if (s.started != 0) {
      s.started = 0;
      --totActiveCh;
    }
    for (unsigned slot = 0; slot < kFocusInputs; ++slot) {
      CAFOrvakChannelBufferRelease(s, slot);
    }
  }
  CAFBase::ChannelStopped(channel);
}

void CAFOrvak::ArmBracketTimeout() {
  if (bracketTimer_ == 0) {
    return;
  }
  // The frames complete a suspension up to the bracket's longest wait; twice that bounds a stream
  // that stopped without the channel being stopped. Kernel ticks are milliseconds.
  vrm::os::TimerStop(bracketTimer_);
  // Cleared only after the timer is stopped, so an expiry of an earlier wait cannot answer the new
  // one at once with -1.
  vrm::os::SemaphoreClear(bracketTimeout_);
  // Widened to 64 bits before doubling, since a large 32-bit wait would overflow. The lower bound
  // matters for tiny settings: 400 us gives 800 / 1000 = 0, raised to 1 ms.
  const uint64_t ms = std::max<uint64_t>(uint64_t{bracketMaxWait} * 2 / 1000, 1);
  vrm::os::TimerStart(bracketTimer_, static_cast<int>(std::min<uint64_t>(ms, INT32_MAX)), 0,
                      bracketTimeout_);
}

int CAFOrvak::SignalProcessor(vrm::Semaphore signal) {
  // An expiry that comes after the command was already answered finds bracketWaiting_ at 0 and
  // changes nothing.
  if (signal == bracketTimeout_ && bracketWaiting_ != 0) {
    // The suspension never completed: a camera that was ready must not stay held, or it would
    // start no focus again until its channel restarts.
    focusAndSuspend = 0;
    for (uint64_t i = 0; i < cafChannelTot; ++i) {
      if (states_[i].started != 0) {
        states_[i].focusSuspendedCh = 0;
      }
    }
    ReleaseBracketWait(-1);
  }
  return 0;
}

// The single place that answers the deferred focus-and-suspend: 0 when a channel stop ended it, -1
// from the time-out or a stop of the whole filter. Without a waiting command it only stops the
// timer.
void CAFOrvak::ReleaseBracketWait(int status) {
  if (bracketTimer_ != 0) {
    vrm::os::TimerStop(bracketTimer_);
  }
  if (bracketWaiting_ != 0) {
    // The flag and the handle are cleared before the sender is answered, so a second call finds
    // nothing left to acknowledge.
    bracketWaiting_ = 0;
    CmdAcknowledge(std::exchange(bracketWait_, vrm::sDeferredCmd{}), status);
  }
}

// Gives back every buffer a slot holds and clears its arrival mark. It can be called again at any
// time: the pointers are nulled and the count is zeroed, so no buffer is released twice.
void CAFOrvak::CAFOrvakChannelBufferRelease(sCAFCameraFocusState& s, unsigned slot) {
  sCAFCameraFocusState::sHeldInput& h = s.held[slot];
  for (uint64_t k = 0; k < h.count && k < kFocusHeldBuffers; ++k) {
    if (h.buffer[k] != nullptr) {
      std::exchange(h.buffer[k], nullptr)->Release();
    }
  }
  h.count = 0;
  s.inputArrived[slot] = 0;
}

// Channel 0 pairs with 1, and every other channel pairs with 0. With a single channel, partner 1
// is out of range and the result is the caller's own state, so callers must not assume two
// distinct objects.
sCAFCameraFocusState& CAFOrvak::Partner(const sCAFCameraFocusState& s) const {
  const uint64_t partner = s.channel == 0 ? 1 : 0;
  return states_[partner < cafChannelTot ? partner : 0];
}

bool CAFOrvak::OutputBound(uint64_t relative) const {
  return Output(OutputIndexGet(relative, 0, 0)) != nullptr ||
         Output(OutputIndexGet(relative, 0, 1)) != nullptr;
}

void CAFOrvak::BufferProcessor(uint64_t pin, uint64_t count, vrm::CBuffer** buffers,
                               uint64_t length, void* payload) {
  const uint64_t channel = PinChannelGet(pin);
  // The low two bits of the pin are the input number: pin 6 is input 2 of channel 1.
  const unsigned slot = static_cast<unsigned>(pin & 3);
  if (channel >= cafChannelTot || count > kFocusHeldBuffers) {
    // More buffers than a slot holds: the message is not taken.
    if (count > kFocusHeldBuffers) {
      VRM_WARNING("%s: %llu buffers on input %u of channel %llu, at most %u are taken\n", Name(),
                  static_cast<unsigned long long>(count), slot,
                  static_cast<unsigned long long>(channel), kFocusHeldBuffers);
    }
    CAFBase::BufferProcessor(pin, count, buffers, length, payload);
    return;
  }
  sCAFCameraFocusState& s = states_[channel];
  // A newer message on the same input replaces the older one, whose buffers are returned before
  // their pointers are overwritten.
  CAFOrvakChannelBufferRelease(s, slot);
  if (slot < 2) {
    s.inputArrived[slot] = 1;
  }
  sCAFCameraFocusState::sHeldInput& h = s.held[slot];
  h.count = count;
  // Copies only the pointers. The slot is now responsible for the buffers until
  // CAFOrvakChannelBufferRelease returns them.
  std::copy_n(buffers, count, h.buffer);
  // With both frame inputs bound, the first to arrive gives 1 against 2 and waits for the other. A
  // phase-detection or blur message that comes before the frame likewise stays in its slot until
  // the frame is complete.
  if (s.inputArrived[0] + s.inputArrived[1] != s.expectedInputs) {
    return;
  }
  // The output buffer is requested only when someone is bound to take the result. If either test
  // fails, the frame is dropped but slots 2 and 3 keep their data for the next one.
  if (OutputBound(channel) && RequestOutputBuffer()) {
    // Clears what an earlier use of the buffer left, so fields that this frame does not write go
    // out as zero.
    std::memset(outputPayload_, 0, kOutputPayload);
    CAFProcess(channel);
    ReleaseOutputBuffer();
    CAFOrvakChannelBufferRelease(s, 2);
    CAFOrvakChannelBufferRelease(s, 3);
    BoardTracePoint(kTraceProcessEnd);
  }
  // Runs whether or not the frame was processed, since clearing both arrival marks is what lets
  // the next frame be collected.
  CAFOrvakChannelBufferRelease(s, 0);
  CAFOrvakChannelBufferRelease(s, 1);
}

void CAFOrvak::PostResult(uint64_t relative) {
  vrm::CBuffer* list[1] = {outputBuffer_};
  // One message serves both outputs, so they carry the same sequence number, and the number
  // advances once per result even if a delivery fails.
  const vrm::vrmMsg message = vrm::vrmMsg::Buffers(list, nullptr, 0, outputSequence_++);
  for (uint64_t output = 0; output < 2; ++output) {
    // Delivery does not wait: a full output loses this result with a warning instead of stalling
    // the task that serves all channels, and the other output is still tried.
    if (Output(OutputIndexGet(relative, 0, output)) != nullptr &&
        Deliver(OutputIndexGet(relative, 0, output), message, vrm::kNoWait) != 0) {
      VRM_WARNING("%s: output %llu of channel %llu full, a result is lost\n", Name(),
                  static_cast<unsigned long long>(output),
                  static_cast<unsigned long long>(relative));
    }
  }
}

}  // namespace irisk
