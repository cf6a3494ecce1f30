#include "vrm/pools/CRTOSObjectPool.h"

#include <algorithm>
#include <numeric>

#include "vrm/pools/CTaskPool.h"

namespace vrm {
namespace {

constexpr Queue kQueuePoolQueue = 1;

}  // namespace

CRTOSObjectPool::CRTOSObjectPool(const char* name, CObject* parent, Queue ownQueue)
    : CObject(name, parent),
      queue_(ownQueue != 0 ? ownQueue : CQueuePool::instance->ObjectAcquire()),
      queueIsPooled_(ownQueue == 0) {
  VRM_ASSERT(queue_ != 0);
}

CRTOSObjectPool::~CRTOSObjectPool() {
  Stop();
  if (queueIsPooled_) {
    CQueuePool::instance->Return(queue_);
  }
}

void CRTOSObjectPool::Start(long first, uint64_t count) {
  storage_ = CHeapArray<long>(count);
  std::iota(storage_.begin(), storage_.end(), first);
  watermark_ = 0;
  os::QueueInit(queue_, sizeof(long), count, storage_.data(), count);
}

void CRTOSObjectPool::Stop() {
  os::QueueInit(queue_, sizeof(long), 0, nullptr);
  storage_ = {};
}

long CRTOSObjectPool::ObjectAcquire() {
  long id = 0;
  if (!os::QueueGet(queue_, &id, kNoWait)) {
    return 0;
  }
  watermark_ = std::max<uint32_t>(watermark_, Capacity() - Available());
  return id;
}

void CRTOSObjectPool::ObjectReturn(long id) { os::QueuePut(queue_, &id, kForever); }

void CRTOSObjectPool::Info() const {
  CObject::Info();
  InfoPrint("  pool = %d\n", static_cast<int>(Capacity()));
  InfoPrint("  in-use = %zu, watermark = %zu\n", Capacity() - Available(), size_t{watermark_});
  InfoPrint("  free = %zu\n", Available());
}

CQueuePool::CQueuePool(const char* name, CObject* parent, uint64_t count)
    : CRTOSObjectPool(name, parent, kQueuePoolQueue) {
  Start(kQueuePoolQueue + 1, count - 1);
  instance = this;
}

CMailboxPool::CMailboxPool(const char* name, CObject* parent, uint64_t count)
    : CRTOSObjectPool(name, parent) {
  Start(1, count);
  instance = this;
}

CResourcePool::CResourcePool(const char* name, CObject* parent, uint64_t count)
    : CRTOSObjectPool(name, parent) {
  Start(1, count);
  PoolInit();
  instance = this;
}

void CResourcePool::PoolInit() {
  for (uint64_t id = 1; id <= Capacity(); ++id) {
    os::ResourceInit(id);
  }
}

CSemaphorePool::CSemaphorePool(const char* name, CObject* parent, uint64_t count)
    : CRTOSObjectPool(name, parent) {
  Start(1, count);
  PoolInit();
  instance = this;
}

void CSemaphorePool::PoolInit() {
  for (uint64_t id = 1; id <= Capacity(); ++id) {
    os::SemaphoreInit(id);
  }
}

void CSemaphorePool::Return(Semaphore semaphore) {
  os::SemaphoreClear(semaphore);
  ObjectReturn(semaphore);
}

const char* CSemaphorePool::SemaStatus(Semaphore semaphore, Task* waiter) {
  const os::sSemaphoreState state = os::SemaphoreState(semaphore);
  if (waiter != nullptr) {
    *waiter = state.waiter;
  }
  if (state.signalled) {
    return "Occurred, no task waiting";
  }
  return state.waiter == 0 ? "Not occurred, nobody waiting" : "Not occurred, task waiting";
}

void CSemaphorePool::Status(Outputter print, const char* title, bool delimit) const {
  if (print == nullptr) {
    return;
  }
  CReportFrame frame(print, title, delimit);
  print("  Occurred semaphore list status:\n");
  for (unsigned id = 1; id <= Capacity(); ++id) {
    const os::sSemaphoreState state = os::SemaphoreState(id);
    if (state.signalled) {
      print("    [%04u] no task waiting\n", id);
    } else if (state.waiter != 0) {
      const char* label = CTaskPool::instance->LabelGet(state.waiter);
      print("    [%04u] task waiting [%04u: %s]\n", id, static_cast<unsigned>(state.waiter),
            label != nullptr ? label : "(null)");
    }
  }
}

void CSemaphorePool::Info() const {
  CRTOSObjectPool::Info();
  Status(InfoOutputter(), nullptr, false);
}

}  // namespace vrm
