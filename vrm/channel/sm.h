// The pool that stands in for the host's memory in an image that has no host.

#pragma once

#include <cstddef>
#include <cstdint>

namespace vrm {

/// Makes a heap of the whole shared window.
void sm_init();
/// Forgets the pool and all that was allocated from it.
void sm_uninit();
/// The shared window. Valid without sm_init().
void sm_info(uint64_t* base, uint64_t* size);
void* sm_malloc(size_t size);
void sm_free(void* block);

}  // namespace vrm
