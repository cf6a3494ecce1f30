#include "vrm/log/CTerminalOut.h"

#include "vrm/abi/log.h"
#include "vrm/bsp/processor.h"
#include "vrm/channel/CChannelManager.h"
#include "vrm/pools/CTaskPool.h"

namespace vrm {
namespace {

constexpr size_t kStackSize = 1536;

}  // namespace

CTerminalOut::CTerminalOut(const char* name, CObject* parent, int priority, bool echoToLogger,
                           bool invalidate, CChannelManager* manager, uint64_t index)
    : CObject(name, parent),
      manager_(manager),
      index_(index),
      echoToLogger_(echoToLogger),
      invalidate_(invalidate) {
  task_ = CTaskPool::instance->SpawnMethod<&CTerminalOut::Run>(this, priority, kStackSize);
}

CTerminalOut::~CTerminalOut() {
  stop_.Signal();
  CTaskPool::instance->WaitTillDie(task_);
}

void CTerminalOut::Signal(void* semaphore) { SemaphoreCallback(semaphore); }

void CTerminalOut::EchoSet(EchoTarget target, void* user) {
  echoTarget_ = target;
  echoUser_ = user;
}

void CTerminalOut::Print(const char* text) {
  if (!echoToLogger_) {
    CLogger::printInternal("%s", text);
  } else if (loggerPrint_) {
    CLogger::Print("%s", text);
  }
  if (echoTarget_ != nullptr) {
    echoTarget_(echoUser_, text);
  }
}

void CTerminalOut::Run() {
  sIOProcessorChannel* ring = manager_->RegisterByIndex(index_, Signal, data_.AsArgument(), data_);
  VRM_ASSERT(ring != nullptr);
  const Semaphore waitList[] = {data_, stop_, 0};
  while (os::SemaphoreWaitAny(waitList) == data_) {
    void* text = nullptr;
    uint32_t length = 0;
    uint32_t kind = 0;
    while (IOProcessorChannelUnidirectionalReceive(ring, &text, &length, &kind) == 0) {
      if (echoToLogger_ && invalidate_) {
        InvalidateDataCacheRange(text, length + 1);
      }
      if (kind <= static_cast<uint32_t>(eLogKind::kLog)) {
        Print(static_cast<const char*>(text));
      }
    }
  }
  manager_->Unregister(ring);
}

}  // namespace vrm
