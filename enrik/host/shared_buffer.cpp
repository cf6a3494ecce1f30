/*
 * Maps the host's buffer as cached memory and assumes or releases ranges of it around each access.
 * MapSharedBuffer has to succeed first, as the other functions use the pointer and the cookie that
 * it fills without checking them.
 */
#include "enrik/host/shared_buffer.h"

#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/mc.h"

namespace enrik {
namespace {

abi::SharedBuffer* buffer = nullptr;
ULX_mc_cookie cookie = nullptr;

// The range calls take an offset from the start of the registered buffer, not an address.
size_t OffsetOf(const void* address) {
  return static_cast<const char*>(address) - reinterpret_cast<const char*>(buffer);
}
size_t WholeLines(size_t length) { return base::AlignUp(length, ULX_cache_get_line_size()); }

}  // namespace

bool MapSharedBuffer(uint64_t host_address) {
  void* address = nullptr;
  if (ULX_mc_register_remote(host_address, abi::kSharedBufferSize, &address, &cookie,
                             ULX_MC_CACHED) == ULX_ST_OK) {
    // Set only on success, so the pointer doubles as the flag that the buffer is mapped.
    buffer = static_cast<abi::SharedBuffer*>(address);
  }
  return IsSharedBufferMapped();
}

bool IsSharedBufferMapped() { return buffer != nullptr; }
abi::SharedBuffer& SharedBufferUnassumed() { return *buffer; }

void enrik_shared_assume(const void* address, size_t length) {
  ULX_mc_assume_range(cookie, OffsetOf(address), WholeLines(length));
}
void enrik_shared_release(const void* address, size_t length) {
  ULX_mc_release_range(cookie, OffsetOf(address), WholeLines(length));
}

}  // namespace enrik
