// The framework's own heap on Ulmex, behind `new` and the calls of "vrm/bsp/heap.h". What it cannot
// give, and everything before it exists, comes from the kernel's heap. For threads only.

#pragma once

#include <cstddef>

#include "ulmex/kernel/status.h"

namespace vrm {

/// The first 512 KiB go to the kernel's heap. Stops the firmware unless there is more than 1 MiB.
ULX_status VrmHeapInit(void* start, size_t size);
/// Up to three more regions. Without a framework heap the region goes to the kernel's.
ULX_status VrmHeapAddExtra(void* start, size_t size);

/// Blocks are 8-byte aligned.
void* VrmMalloc(size_t size);
void* VrmCalloc(size_t count, size_t size);
void* VrmAlignedAlloc(size_t alignment, size_t size);
/// Takes a block of either heap.
void VrmFree(void* block);

/// 0 without a framework heap.
size_t VrmHeapSize();
size_t VrmHeapfree();
bool checkPtrInMyMemoryRange(const void* address, size_t length);

}  // namespace vrm
