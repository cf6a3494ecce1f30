// Thread-specific storage. The first keys' values lie in the thread record, the others' in blocks
// that a thread gets when it first stores one.

#include "ulmex/kernel/atomic.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/thread_internal.h"

namespace {

constinit ULX_lock key_lock;
/// Keys are never given back, so those below this count are the allocated ones.
ULX_thread_key keys_allocated = 0;

bool is_allocated(ULX_thread_key key) { return key < ulx_atomic_load(&keys_allocated); }

}  // namespace

int ULX_thread_key_create(ULX_thread_key* out_key) {
  ULX_lock_guard lock(&key_lock);
  if (out_key == nullptr || ULX_ST_IS_ERROR(lock.status()) || keys_allocated == ULX_THREAD_KEYS) {
    return ULX_THREAD_ERROR;
  }
  *out_key = keys_allocated;
  ulx_atomic_store(&keys_allocated, keys_allocated + 1);
  return 0;
}

ULX_status ulx_thread_key_set(ULX_thread* thread, ULX_thread_key key, void* value) {
  thread = ulx_thread_or_current(thread);
  if (key >= ULX_THREAD_KEYS) {
    return ULX_ST_INVALID_PARAMETER;
  }
  if (ulx_is_placeholder(thread)) {
    return ULX_ST_NO_THREAD;
  }
  if (!is_allocated(key)) {
    return ULX_ST_NOT_ALLOCATED;
  }
  void**& block = thread->key_blocks[key / ULX_KEYS_PER_BLOCK];
  if (block == nullptr) {
    if (value == nullptr) {
      return ULX_ST_OK;
    }
    block = static_cast<void**>(ulx_calloc(ULX_KEYS_PER_BLOCK, sizeof(void*)));
    if (block == nullptr) {
      return ULX_ST_NO_MEMORY;
    }
  }
  block[key % ULX_KEYS_PER_BLOCK] = value;
  return ULX_ST_OK;
}

ULX_status ULX_thread_key_set(ULX_thread_key key, void* value) {
  return ulx_thread_key_set(nullptr, key, value);
}

void* ULX_thread_key_get(ULX_thread_key key) {
  const ULX_thread* thread = ulx_current_thread();
  if (ulx_is_placeholder(thread) || !is_allocated(key)) {
    return nullptr;
  }
  void** block = thread->key_blocks[key / ULX_KEYS_PER_BLOCK];
  return block != nullptr ? block[key % ULX_KEYS_PER_BLOCK] : nullptr;
}
