#include "vrm/io/CPipe.h"

#include <algorithm>

#include "arch/cpu.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/pools/CScopedLock.h"

namespace vrm {
namespace {

/// Returns how many there were.
template <typename Visit>
uint64_t ForEachBuffer(const vrmMsg& message, Visit visit) {
  uint64_t count = 0;
  for (CBuffer* buffer : message.BufferList()) {
    if (buffer != nullptr) {
      visit(*buffer);
      ++count;
    }
  }
  return count;
}

bool IsKnown(eMsgKind kind) {
  return kind == eMsgKind::kData || kind == eMsgKind::kBuffers || kind == eMsgKind::kCommand;
}

}  // namespace

// The consumer counts without the lock, so the counters are changed with interrupts masked.

void CPipe::sTraffic::Enter(uint64_t count) {
  arch::IrqMask mask;
  inUse += count;
}

void CPipe::sTraffic::Leave(uint64_t count) {
  arch::IrqMask mask;
  inUse -= count;
}

CPipe::CPipe(const char* name, CObject* parent, int depth) : CObject(name, parent), queue_(depth) {}

void CPipe::AttachFilter(CObject* consumer) {
  CScopedLock lock(lock_);
  consumer_ = consumer;
}

void CPipe::AttachSemaphore(Semaphore semaphore) {
  CScopedLock lock(lock_);
  os::QueueEventSet(queue_, os::eQueueEvent::kNotEmpty, semaphore);
  semaphore_ = semaphore;
}

int CPipe::Post(const vrmMsg* message, int timeout) {
  if (!IsKnown(message->header.Kind())) {
    return -1;
  }
  const uint64_t bufferCount = ForEachBuffer(*message, [](CBuffer&) {});
  CScopedLock lock(lock_);
  if (consumer_ != nullptr && !Deliver(*message, bufferCount, timeout)) {
    return -1;
  }
  ++messages_.posted;
  buffers_.posted += bufferCount;
  return 0;
}

bool CPipe::Deliver(const vrmMsg& message, uint64_t bufferCount, int timeout) {
  // Counted first: the consumer may take the message before Put returns.
  ForEachBuffer(message, [](CBuffer& buffer) { buffer.Reserve(); });
  buffers_.Enter(bufferCount);
  buffers_.watermark = std::max(buffers_.watermark, buffers_.inUse);
  messages_.Enter(1);
  const uint64_t queued = std::min<uint64_t>(messages_.inUse, queue_.Depth());
  if (queue_.Put(message, timeout)) {
    messages_.watermark = std::max(messages_.watermark, queued);
    return true;
  }
  messages_.Leave(1);
  buffers_.Leave(ForEachBuffer(message, [](CBuffer& buffer) { buffer.Unreserve(); }));
  return false;
}

int CPipe::Pend(vrmMsg* message, int timeout) {
  if (!queue_.Get(message, timeout)) {
    return -1;
  }
  const uint64_t bufferCount = ForEachBuffer(*message, [](CBuffer& buffer) { buffer.Claim(); });
  buffers_.exchanged += bufferCount;
  buffers_.Leave(bufferCount);
  ++messages_.exchanged;
  messages_.Leave(1);
  return 0;
}

bool CPipe::TryDetach() {
  if (!os::ResourceTryLock(lock_)) {
    return false;
  }
  AttachFilter(nullptr);
  AttachSemaphore(0);
  os::ResourceUnlock(lock_);
  return true;
}

void CPipe::TrafficInfo(const sTraffic& traffic) const {
  InfoPrint("    posted = %zu\n", traffic.posted);
  InfoPrint("    exchanged = %zu\n", traffic.exchanged);
  InfoPrint("    in-use = %zu, watermark = %zu\n", traffic.inUse, traffic.watermark);
}

void CPipe::Info() const {
  CObject::Info();
  InfoPrint("  pool messages = %d\n", static_cast<int>(queue_.Depth()));
  InfoPrint("  downstream filter = %p [%s]\n", consumer_,
            consumer_ != nullptr ? consumer_->Name() : "<NONE>");
  InfoPrint("  Semaphores %#04x [%s]\n", static_cast<unsigned>(semaphore_),
            CSemaphorePool::SemaStatus(semaphore_));
  InfoPrint("  messages:\n");
  TrafficInfo(messages_);
  InfoPrint("    free = %zu\n", queue_.Depth() - queue_.Count());
  InfoPrint("  buffer ref messages:\n");
  TrafficInfo(buffers_);
}

}  // namespace vrm
