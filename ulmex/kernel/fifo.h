// Queues of fixed-size items, for any number of producers and consumers.
//
// Slots are claimed with compare-and-swap, so the calls that do not block are safe in interrupt
// handlers.

#pragma once

#include <cstddef>
#include <cstdint>

#include "ulmex/kernel/semaphore.h"
#include "ulmex/kernel/status.h"

struct ULX_queue {
  uint32_t slot_count = 0;   // depth + 1
  uint32_t index_limit = 0;  // where the indices wrap: a multiple of the slot count
  size_t item_size = 0;
  uint32_t read_index = 0;
  uint32_t write_index = 0;
  uint8_t* slots = nullptr;  // each a full flag and an item
  ULX_semaphore item_semaphore;
  ULX_semaphore space_semaphore;
};

/// Allocates the slots from the heap.
ULX_status ULX_queue_init(ULX_queue* queue, uint32_t depth, size_t item_size);
void ULX_queue_destroy(ULX_queue* queue);

/// ULX_ST_FULL without a free slot. Any context.
ULX_status ULX_queue_try_add(ULX_queue* queue, const void* item);
/// Block while the queue is full.
ULX_status ULX_queue_add(ULX_queue* queue, const void* item);
ULX_status ULX_queue_add_timeout(ULX_queue* queue, const void* item, int64_t microseconds);

/// ULX_ST_EMPTY without an item. A null `out` discards the item. Any context.
ULX_status ULX_queue_try_remove(ULX_queue* queue, void* out);
/// Block while the queue is empty.
ULX_status ULX_queue_remove(ULX_queue* queue, void* out);
ULX_status ULX_queue_remove_timeout(ULX_queue* queue, void* out, int64_t microseconds);

/// Any context.
uint32_t ULX_queue_count(const ULX_queue* queue);
bool ULX_queue_empty(const ULX_queue* queue);
/// Reads both indices as they stood at one moment.
void ulx_fifo_snapshot(const ULX_queue* queue, uint32_t* write_index, uint32_t* read_index);
