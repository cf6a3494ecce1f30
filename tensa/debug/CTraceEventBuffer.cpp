#include "tensa/debug/CTraceEventBuffer.h"

#include <algorithm>
#include <cstring>

#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/tracekit.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/pools/CScopedLock.h"

namespace tensa {
namespace {

constexpr uint32_t kRecordings[] = {ULX_TRACE_CONTEXT_SWITCHES, ULX_TRACE_INTERRUPT_TIMING,
                                    ULX_TRACE_USER_STRINGS};

size_t CopyBytes(uint32_t words) { return sizeof(sTraceEventLap) + size_t{words} * 4; }

void* Allocate(size_t bytes, const vrm::CObject* owner) {
  return vrm::CSharedMemory::instance->Malloc(bytes, kTraceEventTag, owner);
}

uint32_t* Words(sTraceEventLap* copy) { return reinterpret_cast<uint32_t*>(copy + 1); }

}  // namespace

CTraceEventBuffer::CTraceEventBuffer(const char* name, vrm::CObject* parent, uint32_t words)
    : CObject(name, parent), mutex_(vrm::CResourcePool::instance->Acquire()), words_(words) {
  VRM_ASSERT_TEXT(instance == nullptr, "__null == instance");
  VRM_ASSERT_TEXT(mutex_ != 0, "mutex != (VRMMUTEX) 0");
  VRM_ASSERT(words_ >= 2);
  ring_ = static_cast<uint32_t*>(Allocate(size_t{words_} * 4, this));
  for (sTraceEventLap*& copy : copies_) {
    copy = static_cast<sTraceEventLap*>(Allocate(CopyBytes(words_), this));
    if (copy != nullptr) {
      std::memset(copy, 0, CopyBytes(words_));
      ULX_cache_clean(copy, CopyBytes(words_));
    }
  }
  vrm::CLogger::Print("CTraceEventBuffer() create: ring=%p laps=%p %p\n", static_cast<void*>(ring_),
                      static_cast<void*>(copies_[0]), static_cast<void*>(copies_[1]));
  instance = this;
  // Without all three there is nothing for the host to read: record nothing.
  if (ring_ == nullptr || copies_[0] == nullptr || copies_[1] == nullptr) {
    return;
  }
  ULX_tracekit_trace_buffer_set({.words = ring_, .capacity = words_, .wrap = &CopyLap});
  for (const uint32_t recording : kRecordings) {
    ULX_tracekit_trace_buffer_enable(recording, true);
  }
  ULX_tracekit_trace_buffer_pause(false);
}

CTraceEventBuffer::~CTraceEventBuffer() {
  Reset();
  instance = nullptr;
}

void CTraceEventBuffer::Reset() {
  if (mutex_ == 0) {
    return;
  }
  {
    vrm::CScopedLock lock(mutex_);
    ULX_tracekit_trace_buffer_pause(true);
    for (const uint32_t recording : kRecordings) {
      ULX_tracekit_trace_buffer_enable(recording, false);
    }
    // The kernel must not keep a ring that is about to go back to the host.
    ULX_tracekit_trace_buffer_set({});
    vrm::CSharedMemory& shared = *vrm::CSharedMemory::instance;
    if (ring_ != nullptr) {
      shared.Free(ring_, kTraceEventTag);
      ring_ = nullptr;
    }
    for (sTraceEventLap*& copy : copies_) {
      if (copy != nullptr) {
        shared.Free(copy, kTraceEventTag);
        copy = nullptr;
      }
    }
  }
  vrm::CResourcePool::instance->Return(mutex_);
  mutex_ = 0;
}

// The kernel calls this with interrupts masked when its next word goes to the ring's last place:
// since the call before, the ring has taken one whole lap, whose oldest word is in that place
// (and after the first call, in none).
void CTraceEventBuffer::CopyLap(uint32_t* ring, uint32_t capacity) {
  CTraceEventBuffer* self = instance;
  if (self == nullptr || ring != self->ring_) {
    return;
  }
  sTraceEventLap* copy = self->copies_[self->laps_ % 2];
  uint32_t* out = Words(copy);
  uint32_t words = capacity - 1;
  if (self->laps_ != 0) {
    *out++ = ring[capacity - 1];
    words = capacity;
  }
  std::copy_n(ring, capacity - 1, out);
  copy->words = words;
  copy->lap = ++self->laps_;
  ULX_cache_clean(copy, CopyBytes(capacity));
}

}  // namespace tensa
