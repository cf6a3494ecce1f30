// Queues. Moving an index claims a slot, and the slot's flag says when the copy is complete, so an
// interrupt handler can use a queue whose other user it has interrupted halfway.

#include "ulmex/kernel/fifo.h"

#include <algorithm>
#include <cstring>

#include "ulmex/kernel/atomic.h"
#include "ulmex/kernel/debug.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/timebase.h"

namespace {

constexpr uint8_t kSlotEmpty = 0;
constexpr uint8_t kSlotFull = 1;

uint32_t next_index(const ULX_queue* queue, uint32_t index) {
  return index + 1 == queue->index_limit ? 0 : index + 1;
}

uint32_t distance(const ULX_queue* queue, uint32_t read_index, uint32_t write_index) {
  return write_index - read_index + (write_index < read_index ? queue->index_limit : 0);
}

/// The slot's flag; the item follows it.
uint8_t* slot_at(const ULX_queue* queue, uint32_t index) {
  return queue->slots + index % queue->slot_count * (queue->item_size + 1);
}

uint32_t depth_of(const ULX_queue* queue) { return queue->slot_count - 1; }

// The semaphores are binary, so one signal may stand for several slots. Whoever gets a slot passes
// the signal on if there is another.

ULX_status pass_space_on(ULX_queue* queue) {
  if (ULX_queue_count(queue) < depth_of(queue)) {
    ULX_semaphore_signal(&queue->space_semaphore);
  }
  return ULX_ST_OK;
}

ULX_status pass_items_on(ULX_queue* queue) {
  if (!ULX_queue_empty(queue)) {
    ULX_semaphore_signal(&queue->item_semaphore);
  }
  return ULX_ST_OK;
}

template <class Attempt>
ULX_status retry_for_ever(ULX_semaphore* progress, Attempt attempt) {
  while (attempt() != ULX_ST_OK) {
    if (const ULX_status status = ULX_semaphore_wait(progress); ULX_ST_IS_ERROR(status)) {
      return status;
    }
  }
  return ULX_ST_OK;
}

/// The wait that runs out is followed by one last try: the other side may have made room, or put
/// an item, after the time-out woke the caller and before it ran.
template <class Attempt>
ULX_status retry_for(int64_t microseconds, ULX_semaphore* progress, Attempt attempt) {
  const int64_t start = ULX_timebase_get_time();
  int64_t left = microseconds;
  while (attempt() != ULX_ST_OK) {
    if (left == 0) {
      return ULX_ST_TIMEOUT;
    }
    const ULX_status status = ULX_semaphore_wait_timeout(progress, left);
    if (status == ULX_ST_TIMEOUT) {
      left = 0;
    } else if (ULX_ST_IS_ERROR(status)) {
      return status;
    } else {
      left = std::max<int64_t>(microseconds - (ULX_timebase_get_time() - start), 0);
    }
  }
  return ULX_ST_OK;
}

}  // namespace

ULX_status ULX_queue_init(ULX_queue* queue, uint32_t depth, size_t item_size) {
  ULX_ASSERT_TEXT(depth > 0, "capacity > 0");
  const uint64_t slot_count = uint64_t{depth} + 1;
  *queue = {
      .slot_count = static_cast<uint32_t>(slot_count),
      // For a power of two this is 2^32, which is 0 in the indices' arithmetic too.
      .index_limit = static_cast<uint32_t>((uint64_t{1} << 32) / slot_count * slot_count),
      .item_size = item_size,
      .slots = static_cast<uint8_t*>(ulx_calloc(slot_count, item_size + 1)),
  };
  return queue->slots != nullptr ? ULX_ST_OK : ULX_ST_NO_MEMORY;
}

void ULX_queue_destroy(ULX_queue* queue) {
  ulx_free(queue->slots);
  *queue = {};
}

ULX_status ULX_queue_try_add(ULX_queue* queue, const void* item) {
  while (true) {
    const uint32_t index = ulx_atomic_load(&queue->write_index);
    uint8_t* slot = slot_at(queue, index);
    if (distance(queue, ulx_atomic_load(&queue->read_index), index) >= depth_of(queue) ||
        ulx_atomic_load(slot) != kSlotEmpty) {
      if (index == ulx_atomic_load(&queue->write_index)) {
        return ULX_ST_FULL;
      }
    } else if (ulx_atomic_swap_if(&queue->write_index, index, next_index(queue, index))) {
      memcpy(slot + 1, item, queue->item_size);
      ulx_atomic_store(slot, kSlotFull);
      ULX_semaphore_signal(&queue->item_semaphore);
      return ULX_ST_OK;
    }
  }
}

ULX_status ULX_queue_try_remove(ULX_queue* queue, void* out) {
  while (true) {
    const uint32_t index = ulx_atomic_load(&queue->read_index);
    if (index == ulx_atomic_load(&queue->write_index)) {
      return ULX_ST_EMPTY;
    }
    uint8_t* slot = slot_at(queue, index);
    if (ulx_atomic_load(slot) != kSlotFull) {
      if (index == ulx_atomic_load(&queue->read_index)) {
        return ULX_ST_EMPTY;  // claimed, but its producer has not finished
      }
    } else if (ulx_atomic_swap_if(&queue->read_index, index, next_index(queue, index))) {
      if (out != nullptr) {
        memcpy(out, slot + 1, queue->item_size);
      }
      ulx_atomic_store(slot, kSlotEmpty);
      ULX_semaphore_signal(&queue->space_semaphore);
      return ULX_ST_OK;
    }
  }
}

[[gnu::flatten]] ULX_status ULX_queue_add(ULX_queue* queue, const void* item) {
  const ULX_status status =
      retry_for_ever(&queue->space_semaphore, [=] { return ULX_queue_try_add(queue, item); });
  return status == ULX_ST_OK ? pass_space_on(queue) : status;
}

ULX_status ULX_queue_add_timeout(ULX_queue* queue, const void* item, int64_t microseconds) {
  const ULX_status status = retry_for(microseconds, &queue->space_semaphore,
                                      [=] { return ULX_queue_try_add(queue, item); });
  return status == ULX_ST_OK ? pass_space_on(queue) : status;
}

[[gnu::flatten]] ULX_status ULX_queue_remove(ULX_queue* queue, void* out) {
  const ULX_status status =
      retry_for_ever(&queue->item_semaphore, [=] { return ULX_queue_try_remove(queue, out); });
  return status == ULX_ST_OK ? pass_items_on(queue) : status;
}

ULX_status ULX_queue_remove_timeout(ULX_queue* queue, void* out, int64_t microseconds) {
  const ULX_status status = retry_for(microseconds, &queue->item_semaphore,
                                      [=] { return ULX_queue_try_remove(queue, out); });
  return status == ULX_ST_OK ? pass_items_on(queue) : status;
}

void ulx_fifo_snapshot(const ULX_queue* queue, uint32_t* write_index, uint32_t* read_index) {
  uint32_t read;
  do {
    read = ulx_atomic_load(&queue->read_index);
    *write_index = ulx_atomic_load(&queue->write_index);
  } while (read != ulx_atomic_load(&queue->read_index));
  *read_index = read;
}

uint32_t ULX_queue_count(const ULX_queue* queue) {
  uint32_t write_index;
  uint32_t read_index;
  ulx_fifo_snapshot(queue, &write_index, &read_index);
  return distance(queue, read_index, write_index);
}

bool ULX_queue_empty(const ULX_queue* queue) { return ULX_queue_count(queue) == 0; }
