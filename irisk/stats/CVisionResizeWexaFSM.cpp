// The vision resize filter's frame machine: its table, its actions and the queue of frames.

#include <utility>

#include "irisk/drivers/frontend/CDMADrvWexa.h"
#include "irisk/drivers/frontend/CVisionStatsDrvWexa.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/stats/CVisionResizeWexa.h"
#include "irisk/stats/buffer_reference.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/report.h"

namespace irisk {

using vrm::FSMBegin;
using vrm::FSMEnd;
using vrm::FSMMethod;
using vrm::FSMState;
using vrm::FSMTransition;

using V = CVisionResizeWexa;

const vrm::sCFSMElem CVisionResizeWexa::vsionResFSMDefinition[] = {
    FSMBegin("vsionResFSMDefinition"),
    FSMState(kStateIdle),
    FSMTransition(kEventStart, kStateReady, FSMMethod<&V::EventStart>),
    FSMState(kStateReady, nullptr, FSMMethod<&V::Ready>),
    FSMTransition(kEventStop, kStateIdle, FSMMethod<&V::EventStopInReady>),
    FSMTransition(kEventInputQueued, kStateProcessing, FSMMethod<&V::InputProcess>),
    FSMState(kStateProcessing),
    FSMTransition(kEventInputQueued, kStateProcessing, FSMMethod<&V::EventInputQueue>),
    FSMTransition(kEventProcessNext, kStateProcessingNext, FSMMethod<&V::InputProcessNext>),
    FSMTransition(kEventDone, kStateReady, FSMMethod<&V::ProcessCompleted>),
    FSMTransition(kEventDropped, kStateReady),
    FSMTransition(kEventStop, kStateStopping, FSMMethod<&V::EventStopping>),
    FSMState(kStateProcessingNext),
    FSMTransition(kEventInputQueued, kStateProcessingNext),
    FSMTransition(kEventDone, kStateProcessing, FSMMethod<&V::ProcessCompleted>),
    FSMTransition(kEventStop, kStateStoppingNext, FSMMethod<&V::EventStopping>),
    FSMState(kStateStopping),
    FSMTransition(kEventInputQueued, kStateStopping, FSMMethod<&V::EventBufferDropped>),
    FSMTransition(kEventDone, kStateIdle, FSMMethod<&V::EventStop>),
    FSMState(kStateStoppingNext),
    FSMTransition(kEventInputQueued, kStateStoppingNext, FSMMethod<&V::EventBufferDropped>),
    FSMTransition(kEventDone, kStateStopping, FSMMethod<&V::ProcessCompleted>),
    FSMEnd(),
};

int CVisionResizeWexa::EventStart() {
  InterruptsUnmask();
  return 0;
}

int CVisionResizeWexa::EventStopInReady() {
  InterruptsMask();
  // Nothing is processed after the stop: frames still queued give their buffers back now, so
  // that their pools can be taken down, and the next start does not find them.
  EventBufferDropped();
  CmdAcknowledge();
  return 0;
}

int CVisionResizeWexa::EventStopping() {
  // The frame in flight ends the stop; should its DMA-done never come, the bound does.
  vrm::os::TimerStart(watchdog_, kStopWatchdogMs, 0, timeout_);
  stopCommand_ = CmdDeferringRequest();
  return 0;
}

int CVisionResizeWexa::EventStop() {
  vrm::os::TimerStop(watchdog_);
  vrm::os::SemaphoreClear(timeout_);
  // A stop that its bound ended did not see the frame through: it is answered as failed.
  const int status = current_->timedOut != 0 ? -1 : 0;
  ProcessCompleted();
  InterruptsMask();
  // Frames queued behind the one in flight are not processed after the stop: they give their
  // buffers back now.
  EventBufferDropped();
  CmdAcknowledge(std::exchange(stopCommand_, {}), status);
  return 0;
}

int CVisionResizeWexa::EventInputQueue() {
  if (pipelining_ != 0) {
    PostEvent(kEventProcessNext);
  }
  return 0;
}

int CVisionResizeWexa::EventBufferDropped() {
  vrm::eCListMsgCmdType kind{};
  while (vrm::CMsgQueue::sEntry* entry = queue_.Get(&kind)) {
    if (kind == vrm::eCListMsgCmdType::kBufferReference) {
      BuffRefFree(entry);
    } else {
      queuePool_.Return(entry);
    }
  }
  return 0;
}

int CVisionResizeWexa::Ready(int /*repeat*/) {
  if (current_->entry == nullptr) {
    current_->entry = queue_.GetBuffRef();
  }
  if (current_->entry != nullptr) {
    PostEvent(kEventInputQueued);
  }
  return 0;
}

int CVisionResizeWexa::InputProcess() {
  sVisionResizeWexaFrameDescr* descr = current_;
  if (descr->entry == nullptr) {
    descr->entry = queue_.GetBuffRef();
  }
  if (MetaDataOf(descr) == nullptr) {
    // Nothing to program: the frame goes back as it came.
    VRM_ERROR("%s: a frame without its metadata is dropped", Name());
    BuffRefFree(std::exchange(descr->entry, nullptr));
    PostEvent(kEventDropped);
    return 0;
  }
  descr->dmaDoneCount = 0;  // each frame counts its own DMA-dones
  descr->timedOut = 0;
  if (IsVHDR(descr)) {
    InputProcessVHDRResize(descr);
  } else {
    InputProcessCommon(descr);
  }
  return 0;
}

int CVisionResizeWexa::InputProcessNext() {
  sVisionResizeWexaFrameDescr* descr = next_;
  if (descr->entry == nullptr) {
    descr->entry = queue_.GetBuffRef();
  }
  if (MetaDataOf(descr) == nullptr) {
    return 0;
  }
  descr->dmaDoneCount = 0;
  descr->timedOut = 0;
  const auto bankOf = [](const sVisionResizeWexaFrameDescr* d) {
    const sFrameExtraInfo* info = ExtraInfoOf(d);
    return eRegisterBankSelection{info != nullptr && info->bank == 1 ? 1u : 0u};
  };
  vision_->RegisterBankSelect(bankOf(descr));
  if (irVision_ != nullptr && irOutput_ != 0) {
    irVision_->RegisterBankSelect(bankOf(descr));
  }
  InputProcessCommon(descr);
  vision_->RegisterBankSelect(bankOf(current_));
  return 0;
}

int CVisionResizeWexa::ProcessCompleted() {
  sVisionResizeWexaFrameDescr* descr = current_;
  // A frame that the stop's bound ended was not written whole: its images are not passed on. They
  // go back to their pools once the DMA is off, so that the pools can be taken down.
  const bool written = descr->timedOut == 0;
  if (!written) {
    VRM_ERROR("%s: frame %u ended without its images", Name(), descr->frameNumber);
  }
  const auto release = [](vrm::CBuffer*& buffer) {
    if (vrm::CBuffer* taken = std::exchange(buffer, nullptr)) {
      taken->Release();
    }
  };
  if (IsVHDR(descr)) {
    for (const eRegisterBankSelection bank : {kRegisterBank0, kRegisterBank1}) {
      dma_->RegisterBankSelect(bank);
      dma_->Enable(false);
    }
    if (written) {
      OutputFrameVHDRResize(descr);
    }
    release(descr->vhdrBuffer[0]);
    release(descr->vhdrBuffer[1]);
  } else {
    dma_->Enable(false);
    if (irDma_ != nullptr) {
      irDma_->Enable(false);
    }
    if (written && (descr->outputBuffer != nullptr || descr->irBuffer != nullptr)) {
      OutputFrame(descr);
    }
    release(descr->outputBuffer);
    release(descr->irBuffer);
  }
  BuffRefFree(std::exchange(descr->entry, nullptr));
  descr->timedOut = 0;
  std::swap(current_, next_);
  return 0;
}

void CVisionResizeWexa::BuffRefFree(vrm::CMsgQueue::sEntry* entry) {
  BufferReferenceFree(entry, queuePool_);
}

}  // namespace irisk
