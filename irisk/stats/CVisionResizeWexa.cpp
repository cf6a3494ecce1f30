// The generation-12 vision resize filter's construction, its framework handlers, its interrupt and
// its signals.

#include "irisk/stats/CVisionResizeWexa.h"

#include <algorithm>
#include <cstdio>

#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/drivers/frontend/CVisionStatsDrvWexa.h"
#include "vrm/bsp/heap.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/report.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTimerPool.h"

namespace irisk {
namespace {

// Turns framework calls, queued buffers and DMA interrupts into events for one state machine. An
// input buffer goes into the base class's queue and is announced by an event; the interrupt
// handler only signals a semaphore, which SignalProcessor turns into kEventDone once the current
// frame has finished writing. A timeout during a stop ends in the same event, so a stop does not
// depend on the hardware answering. The current and next frame descriptors own buffer references,
// which the destructor gives back.
constexpr uint64_t kBanks[2][2] = {{0x2'2B87'8000, 0x2'2B97'8000}, {0x2'2B87'C000, 0x2'2B97'C000}};
constexpr uint32_t kDmaDoneBit[2] = {1u << 2, 1u << 3};  // of pipe 0 and pipe 1
constexpr unsigned kFSMEventSlots = 8;
constexpr int kFSMDebugLevel = 10;
// BufferProcessor accepts input 0 alone, in step with this count.
constexpr uint64_t kInputs = 1;
constexpr uint64_t kOutputs = 3;
constexpr uint64_t kPools = 4;

}  // namespace

// A pipe above 1 falls back to 0, which keeps pipe_ a valid index into kBanks and kDmaDoneBit. The
// state machine, signals and descriptors are set up before the interrupt is registered and the
// task spawned, because the handlers use them.
CVisionResizeWexa::CVisionResizeWexa(const char* name, vrm::CObject* parent, int priority,
                                     uint32_t identifier, uint64_t channel, bool ir, uint8_t pipe)
    : CVisionResize(name, parent, priority, identifier, channel, kInputs, kOutputs, kPools),
      pipe_(pipe < 2 ? pipe : 0) {
  char driverName[kNameSize];
  vision_ =
      new CVisionStatsDrvWexa(NameAppend(driverName, "VisionStatsDrv", static_cast<int>(channel)),
                              this, kBanks[pipe_][0], kBanks[pipe_][1]);
  dma_ = vision_->ResizerOutputDMAGet();
  resizer_ = vision_->ResizerGet();
  if (ir) {
    irVision_ = new CVisionStatsDrvWexa(
        NameAppend(driverName, "VisionStatsDrv1", static_cast<int>(channel)), this, kBanks[1][0],
        kBanks[1][1]);
    irDma_ = irVision_->ResizerOutputDMAGet();
    irResizer_ = irVision_->ResizerGet();
  }
  std::snprintf(fsmName_, sizeof fsmName_, "%sFSM", Name());
  fsm_ = vrm::CFSM::instance->Create(vsionResFSMDefinition, fsmName_, this, kStateIdle,
                                     kFSMEventSlots, kFSMDebugLevel);
  VRM_ASSERT(fsm_ != nullptr);
  dmaDone_ = vrm::SignalAcquire();
  timeout_ = vrm::SignalAcquire();
  watchdog_ = vrm::CTimerPool::instance->Acquire();
  // SignalProcessor and the destructor test the descriptors' pointers for null, so this memory has
  // to start zeroed.
  current_ = static_cast<sVisionResizeWexaFrameDescr*>(vrm::VrmCalloc(1, sizeof(*current_)));
  next_ = static_cast<sVisionResizeWexaFrameDescr*>(vrm::VrmCalloc(1, sizeof(*next_)));
  vhdr_ = static_cast<sVisionResizeVHDRParams*>(vrm::VrmCalloc(1, sizeof(*vhdr_)));
  VRM_ASSERT(current_ != nullptr && next_ != nullptr && vhdr_ != nullptr);
  if (CConfigDrv* config = CConfigDrv::Instance(nullptr)) {
    interruptHandle_ = config->InterruptRegister(kDmaDoneSource, &ISRDMADoneIRQ, this);
  }
  // These are the two semaphores that SignalProcessor tells apart.
  const vrm::Semaphore signals[] = {dmaDone_, timeout_};
  Spawn(kStackSize, signals);
  Setup();
  vhdrInitialised_ = false;
}

// The order matters: the interrupt handler holds this object as its context and goes first, then
// the task, and only then the buffers, timer and memory they work with.
CVisionResizeWexa::~CVisionResizeWexa() {
  if (CConfigDrv* config = CConfigDrv::instance) {
    config->InterruptUnregister(std::exchange(interruptHandle_, 0));
  }
  CmdTaskDie();
  // Frames that wait or are in flight give their buffers back.
  for (sVisionResizeWexaFrameDescr* descr : {current_, next_}) {
    if (descr == nullptr) {
      continue;
    }
    BuffRefFree(std::exchange(descr->entry, nullptr));
    // Takes the addresses of the fields, so that each one is nulled as its buffer is released.
    for (vrm::CBuffer** buffer :
         {&descr->outputBuffer, &descr->irBuffer, &descr->vhdrBuffer[0], &descr->vhdrBuffer[1]}) {
      if (*buffer != nullptr) {
        std::exchange(*buffer, nullptr)->Release();
      }
    }
  }
  EventBufferDropped();
  if (watchdog_ != 0) {
    // Stopped before it returns to the pool, so that it cannot run on under its next owner.
    vrm::os::TimerStop(watchdog_);
    vrm::CTimerPool::instance->Return(watchdog_);
  }
  vrm::VrmFree(current_);
  vrm::VrmFree(next_);
  vrm::VrmFree(vhdr_);
  delete irVision_;
  delete vision_;
  if (fsm_ != nullptr) {
    vrm::CFSM::instance->Delete(fsm_);
  }
}

void CVisionResizeWexa::Info() const {
  InfoPrint("  channel = %d\n", static_cast<int>(channel_));
  InfoPrint("  state = %s\n", vrm::CFSM::GetLabel(fsm_));
  CVisionResize::Info();
}

void CVisionResizeWexa::Started() { PostEvent(kEventStart); }

void CVisionResizeWexa::Stopped() {
  PostEvent(kEventStop);
  vhdrInitialised_ = false;
}

// Takes over the caller's references: they go into the queue, or are released here if the input is
// not 0 or the queue refuses them. Released slots are nulled in the caller's array.
void CVisionResizeWexa::BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers,
                                        uint64_t length, void* payload) {
  count = std::min<uint64_t>(count, vrm::vrmMsg::kMaxBuffers);
  const auto releaseAll = [&] {
    for (uint64_t i = 0; i < count; ++i) {
      if (buffers[i] != nullptr) {
        std::exchange(buffers[i], nullptr)->Release();
      }
    }
  };
  if (input != 0) {
    releaseAll();
    return;
  }
  // The queue's pool entries are sized for kMaxPayload, so a longer payload is cut to that.
  length = std::min<uint64_t>(length, vrm::vrmMsg::kMaxPayload);
  if (queue_.Put(input, count, buffers, length, payload) != 0) {
    VRM_ERROR("%s: Buffer reference cannot be put to the queue!\n", Name());
    releaseAll();
    return;
  }
  // Posted only after Put has succeeded, so the event stands for an entry already in the queue.
  PostEvent(kEventInputQueued);
}

int CVisionResizeWexa::SignalProcessor(vrm::Semaphore signal) {
  if (signal == timeout_) {
    // The stop's bound ran out before the block said that the frame was written.
    if (State() == kStateStopping || State() == kStateStoppingNext) {
      VRM_ERROR("%s: no DMA done for frame %u, stopping without it", Name(), current_->frameNumber);
      current_->timedOut = 1;
      PostEvent(kEventDone);
    }
    return 0;
  }
  // Without an entry in the current descriptor no frame is in flight, and a leftover DMA signal is
  // dropped.
  if (signal != dmaDone_ || current_->entry == nullptr) {
    return 0;
  }
  // The first signal moves the count from 0 to 1 and returns; the second finds 1 and posts the
  // event. The count must be 0 again when the next such frame starts.
  if (IsSifr(current_) && current_->dmaDoneCount == 0) {
    current_->dmaDoneCount = 1;  // a SIFR frame writes twice
    return 0;
  }
  PostEvent(kEventDone);
  return 0;
}

int CVisionResizeWexa::ISRDMADoneIRQ(void* context, uint32_t status, eHemrikInterruptSource) {
  auto* self = static_cast<CVisionResizeWexa*>(context);
  // Each object reacts to its own pipe's bit: a status of 8 signals for pipe 1 and leaves a pipe 0
  // object alone.
  if ((status & kDmaDoneBit[self->pipe_]) != 0) {
    vrm::os::SemaphoreSignal(self->dmaDone_);
  }
  return 1;
}

// Masks the whole DMA-done source, not just this pipe's bit.
void CVisionResizeWexa::InterruptsMask() {
  if (CConfigDrv* config = CConfigDrv::instance) {
    config->Mask(kDmaDoneSource);
  }
}

void CVisionResizeWexa::InterruptsUnmask() {
  if (CConfigDrv* config = CConfigDrv::instance) {
    config->Unmask(kDmaDoneSource);
  }
}

// A failed post is only logged; the callers get no result and carry on as if the event had been
// delivered.
void CVisionResizeWexa::PostEvent(int event) {
  if (vrm::CFSM::PostCallback(fsm_, event) != 0) {
    VRM_ERROR("%s: event %d lost", Name(), event);
  }
}

}  // namespace irisk
