// The framework heap, which `new` and `delete` use too. Any task may call these; an interrupt
// handler may not.
#pragma once

#include <cstddef>

namespace vrm {

int vrmHeapInit(void* base, size_t size);
/// Adds a second region to the heap.
int vrmHeapAddExtra(void* base, size_t size);

/// Null when no block is large enough.
void* vrmMalloc(size_t size);
/// A zero-filled block; null also when count × size overflows.
void* vrmCalloc(size_t count, size_t size);
void vrmFree(void* block);
size_t vrmHeapfree();

size_t heap_space_free();
size_t heap_space_allocated();
void heap_stats(int (*print)(const char* format, ...));

/// Installs the lock that every heap takes once tasks run; nulls remove it.
void BSP_heap_multitasking(void (*lock)(void*), void (*unlock)(void*), void* argument);

}  // namespace vrm
