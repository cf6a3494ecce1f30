// The statistics filter's construction, its framework handlers and its signals.

#include "irisk/stats/CFEStatQuil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "irisk/bases/controller_trace.h"
#include "irisk/drivers/festats/CFEStatsDrv.h"
#include "irisk/drivers/frontend/CBankedBlock.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTimerPool.h"

namespace irisk {
namespace {

// The interrupt sources of each statistics unit that the generation-neutral filter masks.
constexpr eHemrikInterruptSource kUnitSources[2][8] = {
    {eHemrikInterruptSource{32}, eHemrikInterruptSource{34}, eHemrikInterruptSource{26},
     eHemrikInterruptSource{24}, eHemrikInterruptSource{30}, eHemrikInterruptSource{44},
     eHemrikInterruptSource{46}, eHemrikInterruptSource{14}},
    {eHemrikInterruptSource{33}, eHemrikInterruptSource{35}, eHemrikInterruptSource{27},
     eHemrikInterruptSource{25}, eHemrikInterruptSource{31}, eHemrikInterruptSource{45},
     eHemrikInterruptSource{47}, eHemrikInterruptSource{15}},
};

constexpr int16_t kAFHorzDefault[4] = {-871, -1149, -1358, 6757};
// The three weights add up to 16384 (4899 + 9617 + 1868), so a neutral input keeps its level; a
// changed set should keep that sum.
constexpr int16_t kLumaWeightsDefault[3] = {4899, 9617, 1868};  // 1/16384
constexpr unsigned kFSMEventSlots = 8;
constexpr int kFSMDebugLevel = 10;

}  // namespace

// Leaves header_, the frame descriptors, the state machine and the signals unset; they exist once
// Initialization has run. reapplyQueue_ draws on the same commandPool_ as the filter's other
// commands, and faces are looked up on the filter's own channel until another source is set.
CFEStatQuil::CFEStatQuil(const char* name, vrm::CObject* parent, int priority,
                         uint32_t commandDepth, uint64_t channel, uint64_t inputs, uint64_t outputs,
                         uint64_t pools)
    : CFEStat(name, parent, priority, commandDepth, channel, inputs, outputs, pools),
      reapplyQueue_(&commandPool_, this, commandDepth) {
  afWindowsWork_ = new sCFEStatAFWindowsSet{};
  faceSourceChannel_ = channel;
}

// The task is ended before anything is freed, because its handlers use the queues, the machine and
// the records deleted below. The derived part is already destroyed here, so virtual calls made on
// this object reach this class's versions, not the subclass's overrides.
CFEStatQuil::~CFEStatQuil() {
  if (TaskGet() != 0) {
    TearDown();
    CmdTaskDie();
  }
  FlushCommandQueues();
  // Dropping with -1 also answers a sender that still waits for its deferred command.
  while (vrm::CMsgQueue::sEntry* entry = heldQueue_.GetCmd()) {
    CommandDrop(entry, -1);
  }
  // Comes after the drops, since answering a deferred command may start this timer again, and it
  // has to be stopped before another owner can acquire it.
  if (watchdog_ != 0) {
    vrm::os::TimerStop(watchdog_);
    vrm::CTimerPool::instance->Return(watchdog_);
  }
  if (fsm_ != nullptr) {
    vrm::CFSM::instance->Delete(fsm_);
  }
  delete header_;
  delete current_;
  delete next_;
  delete afWindowsWork_;
}

// Reset runs first, while header_, the descriptors and fsm_ are still null, so an override of it
// must not use them. The machine and the signals have to exist before Spawn, because the handlers
// on the task post to fsm_ and compare against these semaphores.
void CFEStatQuil::Initialization() {
  Reset();
  header_ = new _FE_3A_Stats_Wexa{};
  header_->localHistBins = 32;
  current_ = new sProcessingFrameDescr{};
  next_ = new sProcessingFrameDescr{};
  std::snprintf(fsmName_, sizeof fsmName_, "%sFSM", Name());
  fsm_ = vrm::CFSM::instance->Create(statsFSMDefinition, fsmName_, this, kStateCreated,
                                     kFSMEventSlots, kFSMDebugLevel);
  VRM_ASSERT(fsm_ != nullptr);
  watchdog_ = vrm::CTimerPool::instance->Acquire();
  for (vrm::Semaphore& semaphore : statSemaphore_) {
    semaphore = vrm::SignalAcquire();
  }
  timeoutSemaphore_ = vrm::SignalAcquire();
  deferredTimeout_ = vrm::SignalAcquire();
  // SignalProcessor matches signals by value, so 7 standing before 5 and 6 makes no difference to
  // it.
  const vrm::Semaphore signals[] = {
      statSemaphore_[0], statSemaphore_[1], statSemaphore_[2], statSemaphore_[3], statSemaphore_[4],
      statSemaphore_[7], statSemaphore_[5], statSemaphore_[6], timeoutSemaphore_, deferredTimeout_,
  };
  Spawn(kStackSize, signals);
  Setup();
}

// A waiting histogram capture is answered first, so that its sender is not left hanging when the
// settings return to their defaults.
void CFEStatQuil::Reset() {
  ColorHistCaptureCancel();
  collectedCount_[0] = collectedCount_[1] = collectedCount_[2] = 0;
  rawOutputSource_ = 7;
  rawOutputDestination_ = 0;
  std::fill(std::begin(expectedCount_), std::end(expectedCount_), 0);
  expectedSet = 0;
  collectedSet = 0;
  hold_ = 0;
  secondHalf_ = 0;
  outConfig_ = kFEStatsOutConfigDefault;
  for (auto& set : afHorzCoefficients_) {
    std::copy(std::begin(kAFHorzDefault), std::end(kAFHorzDefault), set);
  }
  std::copy(std::begin(kLumaWeightsDefault), std::end(kLumaWeightsDefault), lumaWeights_);
}

void CFEStatQuil::HwReset() {
  if (statsDrv_ != nullptr) {
    statsDrv_->ProcBlockReset(static_cast<uint32_t>(Channel()));
  }
}

void CFEStatQuil::RegDump() {
  if (statsDrv_ != nullptr) {
    statsDrv_->RegDump();
  }
}

// pipeIndex picks the row: unit 0 masks 32, 34, 26 and so on, unit 1 the source one higher each
// time. The bound keeps the index inside the two-row table; with a larger index, or no
// configuration driver, nothing is masked.
void CFEStatQuil::InterruptsMask() {
  if (CConfigDrv* config = CConfigDrv::instance; config != nullptr && pipeIndex < 2) {
    for (eHemrikInterruptSource source : kUnitSources[pipeIndex]) {
      config->Mask(source);
    }
  }
}

void CFEStatQuil::InterruptsUnmask() {
  if (CConfigDrv* config = CConfigDrv::instance; config != nullptr && pipeIndex < 2) {
    for (eHemrikInterruptSource source : kUnitSources[pipeIndex]) {
      config->Unmask(source);
    }
  }
}

void CFEStatQuil::SetupExecute() { PostEvent(kEventReset); }

void CFEStatQuil::TearDownExecute() { PostEvent(kEventTearDown); }

// The counts and the flag are set before the event is posted, so the start action finds them
// ready.
void CFEStatQuil::Started() {
  std::fill(std::begin(expectedCount_), std::end(expectedCount_), 0);
  firstFrameAfterStart_ = true;
  PostEvent(kEventStart);
}

// Setting metaSwitch_ to -1 keeps the first frame after a restart from being compared with the
// last one before the stop.
void CFEStatQuil::Stopped() {
  PostEvent(kEventStop);
  metaSwitch_ = -1;
  metaSwitchChanged_ = false;
  stoppedFlag_ = true;
}

// The buffer references belong to this handler on entry: each path either moves them into
// inputQueue_ or releases them.
void CFEStatQuil::BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers,
                                  uint64_t length, void* payload) {
  count = std::min<uint64_t>(count, vrm::vrmMsg::kMaxBuffers);
  // Clearing each slot after its release keeps a reference from being given back twice through the
  // same array.
  const auto releaseAll = [&] {
    for (uint64_t i = 0; i < count; ++i) {
      if (buffers[i] != nullptr) {
        buffers[i]->Release();
        buffers[i] = nullptr;
      }
    }
  };
  if (input != 0) {
    releaseAll();
    return;
  }
  // Testing the slot against count first avoids reading past a short list; with count 1, slot 1 is
  // simply absent.
  const auto present = [&](unsigned slot) { return slot < count && buffers[slot] != nullptr; };
  if (!present(kBufferRaw) && !present(kBufferMetaData) && !present(kBufferUnused)) {
    RegDump();
    releaseAll();  // the others would be lost otherwise
    return;
  }
  length = std::min<uint64_t>(length, vrm::vrmMsg::kMaxPayload);
  if (inputQueue_.Put(input, count, buffers, length, payload) != 0) {
    VRM_ERROR("%s: Buffer reference cannot be put to the queue!\n", Name());
    releaseAll();
    return;
  }
  // Posted only after the entry is queued, so the machine finds it when it handles the event.
  PostEvent(kEventInput);
}

void CFEStatQuil::DataProcessor(uint64_t, uint64_t length, void* payload) {
  if (IsTrigger(length, payload)) {
    PostEvent(kEventTrigger);
  }
}

int CFEStatQuil::SignalProcessor(vrm::Semaphore signal) {
  struct sSignalEvent {
    unsigned semaphore;
    eEvent event;
  };
  // A table rather than an offset: semaphores 2 to 6 map to events 9 to 13, but 7 maps to 15, as
  // 14 is kEventComplete.
  constexpr sSignalEvent kEvents[] = {{2, kEventAE},  {3, kEventAWB}, {4, kEventAF},
                                      {5, kEventLTM}, {6, kEventHR},  {7, kEventAllCollected}};
  for (const sSignalEvent& row : kEvents) {
    if (signal == statSemaphore_[row.semaphore]) {
      PostEvent(row.event);
      return 0;
    }
  }
  if (signal == deferredTimeout_) {
    DeferredExpire();
    return 0;
  }
  if (signal != timeoutSemaphore_) {
    return 0;  // semaphores 0 and 1
  }
  VRM_ERROR("%s: FEStat HW timeout, forcing stop %d fc %d", Name(), State(),
            static_cast<int>(frameCounter_));
  RegDump();
  // Treats the missing reports as received, so that the frame in flight can finish.
  PostEvent(kEventAllCollected);
  // A frame programmed behind the one in flight completes first, so that the stop can end.
  if (State() == kStateStoppingNext) {
    PostEvent(kEventComplete);
  }
  // Not an else: State() is read again, so a machine in state 7 is completed to 6 above and from
  // there to 2 here, while one already in 6 takes only this step.
  if (State() == kStateStopping) {
    PostEvent(kEventComplete);
  }
  PostEvent(kEventHwReset);
  PostEvent(kEventReset);
  return 0;
}

// A failed post is logged and not reported to the caller, so no caller can rely on the event
// having been accepted.
void CFEStatQuil::PostEvent(int event, vrm::CFSM::Callback callback) {
  if (vrm::CFSM::PostCallback(fsm_, event, callback) != 0) {
    VRM_ERROR("%s: event %d lost", Name(), event);
  }
}

void CFEStatQuil::Trace(uint32_t id) { TraceEventMark(id); }

void CFEStatQuil::Refuse() { CmdAcknowledge(CmdDeferringRequest(), -1); }

void CFEStatQuil::ColorHistCaptureCancel() {
  // Clearing the flag and the handle as they are read means a second call cannot answer the same
  // sender again.
  if (std::exchange(colorHistPending_, false)) {
    CmdAcknowledge(std::exchange(colorHistCommand_, {}), -1);
  }
  colorHistTarget_ = nullptr;
}

void CFEStatQuil::Post(eOutput output, const vrm::vrmMsg& message) {
  if (Deliver(output, message, vrm::kNoWait) != 0) {
    VRM_WARNING("%s: output %u full, statistics message lost", Name(), output);
  }
}

void CFEStatQuil::DMAInfo() {
  if (statsDrv_ != nullptr) {
    statsDrv_->DMAInfo();
  }
  if (lsc_ != nullptr) {
    lsc_->DMAInfo();
  }
  // header_ is read without a test, unlike the drivers above, so this needs Initialization to have
  // run.
  vrm::CLogger::Print(" %s: misc %d tile %d, thumbnail %d, localhist %d, fpns %d\n", Name(),
                      static_cast<int>(header_->mainStatsBytes),
                      static_cast<int>(header_->tileStatsBytes),
                      static_cast<int>(header_->thumbnailBytes),
                      static_cast<int>(header_->localHistBytes), static_cast<int>(fpnsBytes_));
}

}  // namespace irisk
