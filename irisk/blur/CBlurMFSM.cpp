// The blur-metric filter's state machine. A frame takes Ready to Processing and back through
// DoneEvent; local and waiting host computations post DoneEvent themselves, so only the
// non-waiting host mode stays in Processing, where the frames that arrive are dropped. A stop
// there waits in Stopping for the host's completion, and the frame is then discarded.

#include <cstring>

#include "irisk/blur/CBlurM.h"
#include "irisk/blur/blur_context.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/log/report.h"

namespace irisk {

using vrm::FSMMethod;
using vrm::FSMState;
using vrm::FSMTransition;

// clang-format off
const vrm::sCFSMElem CBlurM::fsmDef[] = {
    vrm::FSMBegin("BlurM"),
    FSMState(kInitial, "Initial"),
    FSMTransition(SetupEvent, "SetupEvent", kStandby, "Standby", FSMMethod<&CBlurM::FSMReset>),
    FSMState(kStandby, "Standby", FSMMethod<&CBlurM::FSMStandby>),
    FSMTransition(SetupEvent, "SetupEvent", kStandby, "Standby"),
    FSMTransition(StartEvent, "StartEvent", kReady, "Ready", FSMMethod<&CBlurM::FSMStart>),
    FSMTransition(CommandEvent, "CommandEvent", kStandby, "Standby", FSMMethod<&CBlurM::FSMCmd>),
    FSMTransition(BufferEvent, "BufferEvent", kStandby, "Standby", FSMMethod<&CBlurM::FSMDrop>),
    FSMTransition(TearDownEvent, "TearDownEvent", kInitial, "Initial"),
    FSMState(kReady, "Ready", FSMMethod<&CBlurM::FSMReady>),
    FSMTransition(StopEvent, "StopEvent", kStandby, "Standby"),
    FSMTransition(CommandEvent, "CommandEvent", kReady, "Ready", FSMMethod<&CBlurM::FSMCmd>),
    FSMTransition(BufferEvent, "BufferEvent", kProcessing, "Processing",
                  FSMMethod<&CBlurM::FSMProcess>),
    FSMState(kProcessing, "Processing"),
    FSMTransition(StopEvent, "StopEvent", kStopping, "Stopping"),
    // A command waits in its queue until Standby or Ready runs it.
    FSMTransition(CommandEvent, "CommandEvent", kProcessing, "Processing"),
    FSMTransition(BufferEvent, "BufferEvent", kProcessing, "Processing",
                  FSMMethod<&CBlurM::FSMDrop>),
    FSMTransition(DoneEvent, "DoneEvent", kReady, "Ready", FSMMethod<&CBlurM::FSMDone>),
    FSMState(kStopping, "Stopping", FSMMethod<&CBlurM::FSMStopping>),
    FSMTransition(CommandEvent, "CommandEvent", kStopping, "Stopping"),
    FSMTransition(BufferEvent, "BufferEvent", kStopping, "Stopping", FSMMethod<&CBlurM::FSMDrop>),
    FSMTransition(DoneEvent, "DoneEvent", kStandby, "Standby", FSMMethod<&CBlurM::FSMDiscard>),
    vrm::FSMEnd(),
};
// clang-format on

int CBlurM::FSMReset() { return 0; }

int CBlurM::FSMStandby(int repeat) {
  if (repeat == 0) {
    FSMCmd();
  }
  return 0;
}

int CBlurM::FSMStart() { return 0; }

int CBlurM::FSMReady(int repeat) { return FSMStandby(repeat); }

int CBlurM::FSMCmd() {
  commands_.ProcessCmd();
  return 0;
}

int CBlurM::FSMDrop() {
  vrm::CMsgQueue::sEntry* entry = frames_.GetBuffRef();
  if (entry == nullptr) {
    return 0;
  }
  for (uint64_t i = 0; i < entry->bufferCount && i < vrm::vrmMsg::kMaxBuffers; ++i) {
    if (entry->buffers[i] != nullptr) {
      std::exchange(entry->buffers[i], nullptr)->Release();
    }
  }
  messagePool_.Return(entry);
  return 0;
}

int CBlurM::FSMProcess() {
  vrm::CMsgQueue::sEntry* entry = frames_.GetBuffRef();
  if (entry == nullptr) {
    PostEvent(DoneEvent);
    return 0;
  }
  sBlurMTask& t = task_;
  t = {};
  t.contextBuffer = contextPool_->Get(vrm::kNoWait);
  if (t.contextBuffer != nullptr) {
    t.pContext = t.contextBuffer->Data<BlurM::Context>();
  }
  t.pyramidBuffer = entry->bufferCount > 0 ? entry->buffers[0] : nullptr;
  t.metadataBuffer = entry->bufferCount > 1 ? entry->buffers[1] : nullptr;
  // Any further buffer of the message is not this filter's to keep.
  for (uint64_t i = 2; i < entry->bufferCount && i < vrm::vrmMsg::kMaxBuffers; ++i) {
    if (entry->buffers[i] != nullptr) {
      entry->buffers[i]->Release();
    }
  }
  if (t.metadataBuffer != nullptr) {
    t.metadata = t.metadataBuffer->Data<sMetaData>();
  }
  std::memcpy(&t.frameInfo, entry->Payload(), std::min(entry->length, sizeof t.frameInfo));
  t.outputBuffer = outputPool_->Get(vrm::kNoWait);
  messagePool_.Return(entry);
  Process(t);
  return 0;
}

int CBlurM::FSMDone() {
  Complete(task_);
  task_ = {};
  return 0;
}

int CBlurM::FSMStopping(int /*repeat*/) {
  // The host still holds the context: its completion is awaited before the frame is discarded.
  vrm::os::SemaphoreWait(completion_);
  PostEvent(DoneEvent);
  return 0;
}

int CBlurM::FSMDiscard() {
  Release(task_);
  task_ = {};
  return 0;
}

}  // namespace irisk
