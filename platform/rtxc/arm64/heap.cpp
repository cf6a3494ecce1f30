// The framework heap: main memory above the image, and later the host's extra region. Every kind of
// allocation in the image ends here.

#include "vrm/bsp/heap.h"

#include <cstdlib>
#include <cstring>

#include "arch/arm64/runtime.h"
#include "platform/heap/general_heap.h"
#include "vrm/bsp/processor.h"

namespace vrm {

namespace {

sHeap gHeap;

size_t BSP_heap_init(void* base, size_t size) {
  BSP_heap_multitasking(nullptr, nullptr, nullptr);
  general_heap_format(&gHeap, nullptr, ArmDataCacheLineLength(), base, size);
  return gHeap.alignment;
}

void BSP_heap_append(void* base, size_t size) { general_heap_append(&gHeap, base, size); }

}  // namespace

extern "C" void* malloc(size_t size) { return general_malloc(&gHeap, size); }
extern "C" void free(void* block) { general_free(&gHeap, block); }

void BSP_heap_multitasking(void (*lock)(void*), void (*unlock)(void*), void* argument) {
  general_heap_multitasking(lock, unlock, argument);
}

int vrmHeapInit(void* base, size_t size) {
  BSP_heap_init(base, size);
  return 0;
}

int vrmHeapAddExtra(void* base, size_t size) {
  BSP_heap_append(base, size);
  return 0;
}

void* vrmMalloc(size_t size) { return general_malloc(&gHeap, size); }
void vrmFree(void* block) { general_free(&gHeap, block); }

void* vrmCalloc(size_t count, size_t size) {
  size_t bytes = 0;
  void* block = __builtin_mul_overflow(count, size, &bytes) ? nullptr : vrmMalloc(bytes);
  return block == nullptr ? nullptr : memset(block, 0, bytes);
}

// The C library's own calloc would bring its heap with it; the LZ4 library calls this one.
extern "C" void* calloc(size_t count, size_t size) { return vrmCalloc(count, size); }

size_t vrmHeapfree() { return heap_space_free(); }

void* VrmMalloc(size_t size) { return vrmMalloc(size); }
void* VrmCalloc(size_t count, size_t size) { return vrmCalloc(count, size); }
void VrmFree(void* block) { vrmFree(block); }
size_t VrmHeapfree() { return vrmHeapfree(); }
size_t heap_space_free() { return gHeap.freeBytes; }
size_t heap_space_allocated() { return gHeap.allocatedBytes; }
void heap_stats(int (*print)(const char* format, ...)) { general_heap_stats(&gHeap, print); }

}  // namespace vrm

void* arch::AllocateForNew(size_t bytes, size_t alignment) {
  return alignment <= vrm::gHeap.alignment ? malloc(bytes) : nullptr;
}
void arch::FreeForDelete(void* block) { free(block); }
