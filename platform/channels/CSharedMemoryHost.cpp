#include "platform/channels/CSharedMemoryHost.h"

#include "vrm/channel/sm.h"
#include "vrm/pools/CTaskPool.h"

namespace vrm {
namespace {

void RequestsServe(sIOProcessorChannel* ring) {
  void* block = nullptr;
  uint32_t size = 0;
  uint32_t tag = 0;
  while (IOProcessorChannelReceive(ring, &block, &size, &tag) == 0) {
    if (block != nullptr) {
      sm_free(block);
    } else if (size != 0) {  // without a size it is a remap, and this host gives out no handles
      block = sm_malloc(size);
    }
    IOProcessorChannelSend(ring, block, 0, 0);
  }
}

}  // namespace

CSharedMemoryHost::CSharedMemoryHost(const char* name, CObject* parent, int priority, bool /*flag*/,
                                     CChannelManager* manager, uint64_t index)
    : CObject(name, parent), manager_(manager), index_(index) {
  instance = this;
  task_ = CTaskPool::instance->SpawnMethod<&CSharedMemoryHost::Run>(this, priority, kStackSize);
  die_.Wait();
  startGate_.Signal();
}

CSharedMemoryHost::~CSharedMemoryHost() {
  instance = nullptr;
  die_.Signal();
  CTaskPool::instance->WaitTillDie(task_);
}

void CSharedMemoryHost::Run() {
  const CPooledSemaphore request;
  sIOProcessorChannel* ring =
      manager_->RegisterByIndex(index_, Signal, request.AsArgument(), request);
  VRM_ASSERT(ring != nullptr);
  die_.Signal();
  startGate_.Wait();

  const Semaphore waitList[] = {request, die_, 0};
  while (os::SemaphoreWaitAny(waitList) != die_) {
    RequestsServe(ring);
  }
  manager_->Unregister(ring);
}

}  // namespace vrm
