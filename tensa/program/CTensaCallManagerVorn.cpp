/*
 * Copies procedure calls from host memory into pooled requests and submits them in order on the
 * filter's own task. SendCall takes an item from free_, fills it and posts its address through
 * pipe_; DataProcessor receives the message, lets Run submit the call to programs_ and puts the
 * item back. A flush travels the same pipe as a marker, so it is answered after the calls posted
 * before it. The repeat count set through propertyWrite makes Run replay a call that has no
 * callback, paced in batches by myDummyRepeatSema.
 */
#include "tensa/program/CTensaCallManagerVorn.h"

#include <algorithm>
#include <cstring>

#include "base/address.h"
#include "tensa/program/CTensaProgramManager.h"
#include "tensa/program/invariant.h"
#include "vrm/bsp/mmu.h"
#include "vrm/bsp/processor.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/pools/CSignalPool.h"

namespace tensa {

CTensaCallManagerVorn::CTensaCallManagerVorn(const char* name, vrm::CObject* parent, int priority,
                                             uint32_t requests,
                                             CTensaProgramManagerInterface* programs)
    : CFilter(name, parent, priority, 1, 1, 0),
      programs_(programs),
      pipe_(new vrm::CPipe("CTensaCallManagerVornPipe", this, kPipeDepth)),
      interrupts_("CallManagerInterrupts", this, kInterruptEntries),
      pool_(requests),
      free_(requests) {
  VRM_ASSERT_TEXT(instance == nullptr, "__null == instance");
  VRM_ASSERT_TEXT(programs_ != nullptr, "__null != pProgramManager");
  for (sRequest& request : pool_) {
    free_.Put(&request);
  }
  // The semaphore has to exist before Spawn, which is handed it as a signal. The input is bound
  // before Start, and instance is set last, when the object is complete.
  myIntSema = vrm::SignalAcquire();
  VRM_ASSERT_TEXT(myIntSema != 0, "myIntSema != (SEMA)0");
  const vrm::Semaphore signals[] = {myIntSema};
  Spawn(kStackSize, signals);
  Setup();
  BindInput(0, pipe_);
  Start();
  instance = this;
}

CTensaCallManagerVorn::~CTensaCallManagerVorn() {
  // The task is stopped and ended before the pipe is deleted and the semaphore returned, as it
  // uses both.
  Stop();
  BindInput(0, nullptr);
  CmdTaskDie();
  delete pipe_;
  vrm::SignalReturn(myIntSema);
  instance = nullptr;
}

int CTensaCallManagerVorn::SendCall(const sCPemvoCmdProcedureCall* call,
                                    CompletionCallback callback, void* context, void* argument) {
  if (call == nullptr && Violated("__null != call")) {
    return -1;
  }
  sRequest* request = nullptr;
  {
    // Senders take items and the manager's task returns them, so the free list needs the lock.
    // Filling the item does not: it belongs to the sender until it is posted.
    vrm::CScopedLock lock(lock_);
    request = static_cast<sRequest*>(free_.Get());
  }
  // A host past the pool is refused, and told so by the command's status.
  if (request == nullptr && Violated("__null != pItem")) {
    return -1;
  }
  // The copy below may be shorter than the item; clearing it first keeps buffers of an earlier
  // call from remaining behind the new ones.
  std::memset(request, 0, sizeof *request);
  // Only what the call uses is read: the host's message may end after its last buffer.
  const uint32_t count = std::min(call->nbfOfbuffers, sCPemvoCmdProcedureCall::kMaxBuffers);
  const uint32_t bytes = sCPemvoCmdProcedureCall::UsedBytes(count);
  vrm::InvalidateDataCacheRange(call, bytes);
  std::memcpy(&request->call, call, bytes);
  request->callback = callback;
  request->context = context;
  request->argument = argument;
  const sMessage message{.type = kCall, .reserved = 0, .request = request};
  pipe_->Post(vrm::vrmMsg::Data(message));
  return 0;
}

int CTensaCallManagerVorn::flushRequest() {
  const sMessage message{.type = kFlush, .reserved = 0, .request = nullptr};
  pipe_->Post(vrm::vrmMsg::Data(message));
  // The manager's own task gives this signal, so a flush called from that task would wait for
  // itself.
  myFlushSyncSmea.Wait();
  return 0;
}

void CTensaCallManagerVorn::propertyWrite(uint32_t property, uint32_t value) {
  if (property == kRepeatProperty) {
    repeatCount_ = value;
    return;
  }
  VRM_ERROR("Unknown property");
}

void CTensaCallManagerVorn::Info() const {
  CFilter::Info();
  InfoPrint("  out = %zu, avail = %zu\n", static_cast<size_t>(pool_.size() - free_.Count()),
            static_cast<size_t>(free_.Count()));
}

void CTensaCallManagerVorn::Release(sRequest* request) {
  vrm::CScopedLock lock(lock_);
  free_.Put(request);
}

void CTensaCallManagerVorn::DataProcessor(uint64_t, uint64_t length, void* payload) {
  if ((payload == nullptr && Violated("pCmd")) ||
      (length != sizeof(sMessage) && Violated("size == sizeof(*pCmd)"))) {
    return;
  }
  const auto& message = *static_cast<const sMessage*>(payload);
  switch (message.type) {
    case kFlush:
      myFlushSyncSmea.Signal();
      return;
    case kCall:
      if (message.request == nullptr && Violated("__null != pReq")) {
        return;
      }
      Run(*message.request);
      // The item may be reused at once, so request.call must not be referred to after Run returns.
      Release(message.request);
      return;
    default:
      Violated("the message's type is a call or a flush");
      return;
  }
}

// A callback rules out repetition. Counts of 0 and 1 both give a single run; a count of 5 gives an
// opening run, 5 replays and a closing run, 7 in all, with RunProc's two flags split between the
// first and the last.
void CTensaCallManagerVorn::Run(const sRequest& request) {
  if (request.callback != nullptr) {
    programs_->RunProc2(request.call, request.callback, request.context, request.argument, false);
  } else if (repeatCount_ < 2) {
    programs_->RunProc(request.call, true, true);
  } else {
    programs_->RunProc(request.call, true, false);
    Replay(request.call, repeatCount_);
    programs_->RunProc(request.call, false, true);
  }
}

void CTensaCallManagerVorn::Replay(const sCPemvoCmdProcedureCall& call, uint32_t times) {
  // At most two batches are in flight: the next one goes before the task waits for the last call
  // of the one before.
  for (uint32_t submitted = 0; submitted < times;) {
    const uint32_t batch = std::min(batchSize_, times - submitted);
    for (uint32_t i = 0; i < batch; ++i) {
      void* last = reinterpret_cast<void*>(uintptr_t{i + 1 == batch ? 1u : 0u});
      programs_->RunProc2(call, myRuncProc2_Callback, this, last, false);
    }
    // firstBatch_ stays false between calls, so the last batch of one Replay is waited for by the
    // next. If batchSize_ is 4 and times is 10, the batches are 4, 4 and 2, and the first Replay
    // waits twice.
    if (firstBatch_) {
      firstBatch_ = false;
    } else {
      myDummyRepeatSema.Wait();
      vrm::CLogger::Print("Waited out one batch done %u\n", submitted);
    }
    submitted += batch;
  }
}

void CTensaCallManagerVorn::myRuncProc2_Callback(uint32_t programId, uint32_t processId,
                                                 uint32_t procedureId, uint64_t, uint32_t event,
                                                 void* context, void* argument) {
  vrm::CLogger::Print("Got an event from the TENSAEngine : %u %u %u %u \n", programId, processId,
                      procedureId, event);
  // A batch's last call ends the wait whether it completed or was aborted.
  const bool ended = event == 1 || event == 2;
  // Calls before a batch's last carry a null argument and are only printed, so they do not release
  // the waiting task early.
  if (ended && argument != nullptr && context != nullptr) {
    static_cast<CTensaCallManagerVorn*>(context)->myDummyRepeatSema.Signal();
    vrm::CLogger::Print("Signal one batch done : %u %u %u %u \n", programId, processId, procedureId,
                        1);
  }
}

int CTensaCallManagerVorn::SignalProcessor(vrm::Semaphore signal) {
  if (signal != myIntSema) {
    return 0;
  }
  // Entries are read until the buffer gives no more, and only their number is kept.
  uint32_t entries = 0;
  for (vrm::sInterruptBufferNode node{}; interrupts_.Read(&node);) {
    ++entries;
  }
  return static_cast<int>(entries);
}

}  // namespace tensa
