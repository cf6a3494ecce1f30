#include "vrm/control/CController.h"

#include <algorithm>

#include "base/address.h"
#include "vrm/bsp/processor.h"
#include "vrm/channel/CChannelManager.h"
#include "vrm/mmu/CMMU.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTaskPool.h"

namespace vrm {
namespace {

uint64_t HostAddress(const void* message) { return base::ToAddress(message) & ~kSharedAliasBit; }

bool WiresMessages() {
  return CMMU::instance->IsWiringEnabled() || CMMU::instance->IfDMASanityCheckEnabled();
}

}  // namespace

CController::CController(const char* name, CObject* parent, int priority, bool waitForStart,
                         CChannelManager* channel, uint64_t index, CChannelManager* backChannel,
                         uint64_t backIndex, uint32_t unwireMode)
    : CObject(name, parent),
      priority_(priority),
      waitForStart_(waitForStart),
      unwireMode_(unwireMode),
      command_{channel, index},
      back_{backChannel, backIndex} {
  VRM_ASSERT(priority != 0);
  VRM_ASSERT_TEXT(channel != nullptr, "h2tchIOMan != 0");
}

CController::~CController() { TaskEnd(); }

void CController::SpawnInternal(uint64_t stackSize, std::span<const Semaphore> signals,
                                size_t extraRoom) {
  VRM_ASSERT_TEXT(CTaskPool::instance != nullptr, "CTaskPool::Instance() != 0");
  VRM_ASSERT_TEXT(stackSize != 0, "stacksize != 0");
  waitList_ = CHeapArray<Semaphore>(kOwnSemaphores + signals.size() + extraRoom + 1);
  ownedSignals_ = signals.size();
  const Semaphore own[kOwnSemaphores] = {internalSemaphore_, command_.semaphore, back_.semaphore};
  std::ranges::copy(signals, std::ranges::copy(own, waitList_.data()).out);
  std::ranges::for_each(signals, os::SemaphoreClear);

  task_ = CTaskPool::instance->SpawnMethod<&CController::Run>(this, priority_, stackSize);
  reply_.Wait();
  startGate_.Signal();
}

void CController::TaskEnd() {
  if (task_ == 0) {
    return;
  }
  internal_.Put({kExitCommand, false});
  internalSemaphore_.Signal();
  CTaskPool::instance->WaitTillDie(std::exchange(task_, 0));
  std::for_each_n(waitList_.begin() + kOwnSemaphores, ownedSignals_, SignalReturn);
}

void CController::SignalAdd(Semaphore signal) {
  Semaphore* end = std::ranges::find(waitList_, 0);
  VRM_ASSERT(end + 1 < waitList_.end());
  *end = signal;
}

void CController::SignalRemove(Semaphore signal) {
  Semaphore* added = waitList_.begin() + kOwnSemaphores + ownedSignals_;
  std::fill(std::remove(added, waitList_.end(), signal), waitList_.end(), 0);
}

void CController::Run() {
  command_.ring = command_.manager->RegisterByIndex(
      command_.index, Signal, command_.semaphore.AsArgument(), command_.semaphore);
  VRM_ASSERT_TEXT(command_.ring != nullptr, "instance->ch != 0");
  if (back_.manager != nullptr) {
    back_.ring =
        back_.manager->RegisterByIndex(back_.index, BackChannelSignal, this, back_.semaphore);
    VRM_ASSERT_TEXT(back_.ring != nullptr, "instance->chT2H != 0");
  }
  reply_.Signal();
  startGate_.Wait();

  Serve();

  command_.manager->Unregister(command_.ring);
  if (back_.manager != nullptr) {
    back_.manager->Unregister(back_.ring);
  }
}

void CController::Serve() {
  if (waitForStart_ && internalSemaphore_.Wait() && !InternalProcess()) {
    return;
  }
  for (;;) {
    const Semaphore fired = os::SemaphoreWaitAny(waitList_.data());
    if (fired == command_.semaphore) {
      CmdProcess();
    } else if (fired != internalSemaphore_) {
      SignalDispatch(fired);
      ++processedSignals_;
    } else if (!InternalProcess()) {
      return;
    }
  }
}

int CController::CmdInternal(uint32_t command, bool wait) {
  if (!wait) {
    const bool queued = internal_.Put({command, false}, kNoWait);
    internalSemaphore_.Signal();
    return queued ? 0 : -1;
  }
  CScopedLock lock(synchronousLock_);
  reply_.Clear();
  const bool queued = internal_.Put({command, true}, kNoWait);
  internalSemaphore_.Signal();
  return queued && reply_.Wait() ? 0 : -1;
}

bool CController::InternalProcess() {
  bool goOn = true;
  for (sInternalCommand next{}; internal_.Get(&next, kNoWait);) {
    if (next.command == kExitCommand) {
      goOn = false;
    } else {
      CmdInternalProcessor(next.command);
    }
    if (next.wait) {
      reply_.Signal();
    }
  }
  return goOn;
}

void CController::CmdProcess() {
  void* message = nullptr;
  uint32_t length = 0;
  uint32_t room = 0;
  while (IOProcessorChannelReceive(command_.ring, &message, &length, &room) == 0) {
    ++processedCommands_;
    MessageProcess(message, length, room);
  }
}

void CController::MessageProcess(void* message, uint32_t length, uint32_t room) {
  // The reply is written over the message and may be the longer of the two.
  const uint32_t extent = std::max(length, room);
  if (extent == 0) {
    // The host has given no bytes: there is nothing to read and no room to answer in, so the slot
    // goes back as it came, and nothing is wired.
    IOProcessorChannelSend(command_.ring, message, 0, 0);
    return;
  }
  const bool wired = WiresMessages();
  if (wired) {
    message = base::ToPointer(CMMU::instance->WireShared(base::ToAddress(message), extent, 0));
  }
  InvalidateDataCacheRange(message, length);
  uint32_t replyLength = room;
  if (CmdProcessor(message, length, &replyLength) == 0 && replyLength != 0) {
    Post(message, replyLength, extent);
  }
  if (wired && unwireMode_ == kUnwireAfterProcessing) {
    CMMU::instance->UnwireShared(message, extent, 0, 0);
  }
}

int CController::CmdProcessor(void*, uint32_t, uint32_t*) { return 0; }

int CController::Post(void* message, uint32_t length, uint32_t wiredLength) {
  const uint64_t address = HostAddress(message);
  WriteBackDataCacheRange(message, length);
  if (unwireMode_ == kUnwireWithReply && WiresMessages()) {
    CMMU::instance->UnwireShared(address, wiredLength, 0, 0);
  }
  return IOProcessorChannelSend(command_.ring, base::ToPointer(address), length, 0);
}

/// An answer that a caller waits for must not be taken by the controller's own task.
void CController::BackChannelSignal(void* controller) {
  const auto* self = static_cast<CController*>(controller);
  (self->answerAwaited_ ? self->answered_ : self->back_.semaphore).Signal();
}

bool CController::AnswerWait(Semaphore answered, sIOProcessorChannel*) {
  return os::SemaphoreWait(answered);
}

int CController::PostCmdSynchronous(void* message, uint32_t length, uint32_t* answerLength) {
  if (back_.ring == nullptr) {
    return -1;
  }
  WriteBackDataCacheRange(message, length);
  answered_.Clear();
  answerAwaited_ = true;
  const bool answered = IOProcessorChannelSend(back_.ring, base::ToPointer(HostAddress(message)),
                                               length, *answerLength) == 0 &&
                        AnswerWait(answered_, back_.ring);
  void* answer = nullptr;
  uint32_t unused = 0;
  const int status =
      answered ? IOProcessorChannelReceive(back_.ring, &answer, answerLength, &unused) : -1;
  answerAwaited_ = false;
  if (status == 0 && *answerLength != 0) {
    // The caller reads it through its own pointer, which may be the cached alias.
    InvalidateDataCacheRange(base::ToAddress(answer) == HostAddress(message) ? message : answer,
                             *answerLength);
  }
  return status;
}

void CController::ChannelInfo(const char* label, const sChannel& channel) const {
  InfoPrint("  %s = %p, [%s], index = %zu\n", label, channel.manager,
            channel.manager != nullptr ? channel.manager->Name() : "NULL", channel.index);
}

void CController::Info() const {
  CObject::Info();
  if (task_ == 0) {
    return;
  }
  InfoPrint("  Thread = %#x, priority = %d\n", static_cast<unsigned>(task_), priority_);
  ChannelInfo("chMan", command_);
  ChannelInfo("chManT2H", back_);
  InfoPrint("  Semaphores =");
  for (const Semaphore* entry = waitList_.data(); *entry != 0; ++entry) {
    InfoPrint(" %#02lx", *entry);
  }
  InfoPrint("\n");
  InfoPrint("  Processed commands = %zu\n", processedCommands_);
  InfoPrint("  Processed signals = %zu\n", processedSignals_);
}

}  // namespace vrm
