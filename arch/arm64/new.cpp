// `new` and `delete` on the image's own heap.

#include <new>

#include "arch/arm64/runtime.h"

namespace {

// Every form of `new` below comes through here. Without an explicit alignment, the block suits any
// ordinary type.
void* Allocate(size_t bytes, std::align_val_t alignment = std::align_val_t{alignof(max_align_t)}) {
  return arch::AllocateForNew(bytes, static_cast<size_t>(alignment));
}

// Deleting null is legal C++ and does nothing, so it is filtered out here to keep FreeForDelete's
// promise.
void Free(void* block) {
  if (block != nullptr) {
    arch::FreeForDelete(block);
  }
}

}  // namespace

void* operator new(size_t bytes) { return Allocate(bytes); }
void* operator new[](size_t bytes) { return Allocate(bytes); }
// The nothrow forms take the same path as the plain ones; the tag only selects the overload.
void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }
void* operator new(size_t bytes, std::align_val_t to) { return Allocate(bytes, to); }
void* operator new[](size_t bytes, std::align_val_t to) { return Allocate(bytes, to); }

void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
// The size, and below the alignment, are dropped: the heap has to release a block from its pointer
// alone.
void operator delete(void* block, size_t) noexcept { Free(block); }
void operator delete[](void* block, size_t) noexcept { Free(block); }
void operator delete(void* block, std::align_val_t) noexcept { Free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Free(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { Free(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { Free(block); }
