// The waiting rule that the engine server and the execution loop share: a request or job that
// arrives while its queue holds others, or whose resources are taken, waits at the tail; after a
// release the queue heads are tried in order, each queue as often as its budget allows, and a
// head that gets its resources leaves the queue and runs. Nothing overtakes what waits before it.
//
// On the owner's task only.

#pragma once

#include <cstdint>

#include "vrm/containers/CFifo.h"
#include "vrm/core/CHeapArray.h"

namespace irisk {

/// Runs `record` at once when its queue is empty and `acquire` succeeds; else queues it. True when
/// it ran.
template <typename Record, typename Acquire, typename Run>
bool RunOrQueue(vrm::CFifo& queue, Record* record, Acquire acquire, Run run) {
  if (queue.Count() != 0 || !acquire(*record)) {
    queue.Put(record);
    return false;
  }
  run(record);
  return true;
}

/// `attempts(queue, head)` is the budget of a queue whose head is `head` (null when empty); every
/// attempt, successful or not, uses one up.
template <typename Record, typename Attempts, typename Acquire, typename Run>
void RetryQueueHeads(const vrm::CHeapArray<vrm::CFifo*>& queues, Attempts attempts, Acquire acquire,
                     Run run) {
  for (uint32_t q = 0; q < queues.size(); ++q) {
    vrm::CFifo& queue = *queues[q];
    const uint32_t budget = attempts(q, static_cast<const Record*>(queue.PeekByIndex(0)));
    for (uint32_t attempt = 0; attempt < budget; ++attempt) {
      auto* head = static_cast<Record*>(queue.PeekByIndex(0));
      if (head == nullptr || !acquire(*head)) {
        continue;
      }
      queue.Get();
      run(head);
    }
  }
}

/// The budget in queue 1, which holds the companion and grouped entries: a grouped head gets one
/// attempt per member, an ungrouped one `ungrouped`; every other queue gets one.
inline uint32_t GroupQueueAttempts(uint32_t queue, bool headPresent, uint32_t groupId,
                                   uint32_t ungrouped) {
  constexpr uint32_t kGroupQueue = 1;
  constexpr uint32_t kNoGroupId = 0xFFFFFFFF;
  if (queue != kGroupQueue) {
    return 1;
  }
  return headPresent && groupId != kNoGroupId ? groupId >> 8 & 0xFF : ungrouped;
}

}  // namespace irisk
