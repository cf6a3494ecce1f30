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

// The same calls under the names that the camera pipeline uses. On Ulmex they turn to the
// kernel's heap once the framework's own is used up.

void* VrmMalloc(size_t size);
void* VrmCalloc(size_t count, size_t size);
void VrmFree(void* block);
/// The framework heap's free bytes, extra region included.
size_t VrmHeapfree();

size_t heap_space_free();
size_t heap_space_allocated();
void heap_stats(int (*print)(const char* format, ...));

/// Installs the lock that every heap takes once tasks run; nulls remove it.
void BSP_heap_multitasking(void (*lock)(void*), void (*unlock)(void*), void* argument);

}  // namespace vrm
