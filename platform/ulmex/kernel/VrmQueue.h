// The framework's queue on Ulmex: a ring under a lock, which can signal a semaphore on each of four
// conditions. For threads only. Durations are milliseconds.

#pragma once

#include <cstddef>
#include <cstdint>

#include "ulmex/kernel/lock.h"
#include "ulmex/kernel/semaphore.h"
#include "vrm/port/kernel.h"

namespace vrm {

struct VrmQueue {
  std::byte* buffer;
  size_t itemSize;
  uint32_t depth;
  uint32_t readIndex;
  uint32_t count;
  ULX_lock lock;
  ULX_semaphore items;       // signalled while there is one
  ULX_semaphore space;       // likewise
  ULX_semaphore* events[4];  // by os::eQueueEvent
};

/// The first `initialCount` items of the buffer start out queued.
ULX_status VrmQueueInit(VrmQueue* queue, void* buffer, size_t itemSize, uint32_t depth,
                        uint32_t initialCount);

/// ULX_ST_FULL without room; the other two wait for it.
ULX_status VrmQueueEnqueue(VrmQueue* queue, const void* item);
ULX_status VrmQueueEnqueuew(VrmQueue* queue, const void* item);
ULX_status VrmQueueEnqueuet(VrmQueue* queue, const void* item, uint32_t milliseconds);

/// ULX_ST_EMPTY without an item; the other two wait for one.
ULX_status VrmQueueDequeue(VrmQueue* queue, void* out);
ULX_status VrmQueueDequeuew(VrmQueue* queue, void* out);
ULX_status VrmQueueDequeuet(VrmQueue* queue, void* out, uint32_t milliseconds);

/// Signals at once if the condition holds. Null clears.
void VrmQueueRegisterSema(VrmQueue* queue, os::eQueueEvent event, ULX_semaphore* semaphore);
inline uint32_t VrmQueueCount(const VrmQueue* queue) { return queue->count; }

}  // namespace vrm
