// Memory shared with the host: its buffers mapped here, and ranges of the image shown to it.
//
// Each registration has a cookie through which the buffer is taken (assumed) before the image
// works on it and released afterwards, with the cache maintenance that its kind needs.

#pragma once

#include <cstddef>
#include <cstdint>

#include "ulmex/kernel/status.h"

/// A kind, with any modifiers.
enum ULX_mc_kind : uint32_t {
  ULX_MC_GUARDED = 1,   // cached, and accessible only between assume and release
  ULX_MC_CACHED = 2,    // cached, and always accessible
  ULX_MC_UNCACHED = 4,  // guarded, and bypasses the core's caches
  ULX_MC_CODE = 8,      // guarded, and executable
  ULX_MC_KIND_MASK = 0xff,

  ULX_MC_HOST_WRITES = 0x100,  // read-only here
  ULX_MC_TRANSIENT = 0x200,    // cacheable only while the host is up
};

/// The far side of a mapping that the host reaches over PCIe.
struct ULX_mc_pcie_mapping {
  uint64_t host_addr;
};

struct ULX_mc_mapping {
  uintptr_t vaddr;  // 0 while the record is free
  size_t pages;
  uint64_t paddr;
  size_t psize;
  uint32_t kind;
  uint32_t attributes;
  bool remote;
  bool busy;  // between assume and release
  ULX_mc_pcie_mapping* pcie_mapping;
};

using ULX_mc_cookie = ULX_mc_mapping*;
#define ULX_MC_INVALID_COOKIE (reinterpret_cast<ULX_mc_cookie>(~uintptr_t{0}))

/// Maps a host buffer, whose address and size are multiples of the page size. Kind 0 means
/// ULX_MC_GUARDED. Threads only.
ULX_status ULX_mc_register_remote(uint64_t remote_address, size_t size, void** out_address,
                                  ULX_mc_cookie* out_cookie, uint32_t kind);
/// Registers memory of the image. Kind 0 means ULX_MC_CACHED.
ULX_status ulx_mc_map_range(void* address, size_t size, ULX_mc_cookie* out_cookie, uint32_t kind);
/// Does nothing for a null, invalid or unregistered cookie. Threads only.
ULX_status ULX_mc_unregister(ULX_mc_cookie cookie);

/// Any context. A cookie that is not registered stops the firmware.
ULX_status ULX_mc_assume(ULX_mc_cookie cookie);
/// With `clean`, what the image wrote goes out to memory.
ULX_status ULX_mc_release(ULX_mc_cookie cookie, bool clean);
/// Offset and size are multiples of the cache line.
ULX_status ULX_mc_assume_range(ULX_mc_cookie cookie, size_t offset, size_t size);
ULX_status ULX_mc_release_range(ULX_mc_cookie cookie, size_t offset, size_t size);
/// The buffer's address as the host knows it.
uint64_t ULX_mc_get_cookie_info(ULX_mc_cookie cookie);

/// Rewrites the attributes of all the mapping's pages.
ULX_status ulx_mc_update_mapping(ULX_mc_mapping* mapping, uint32_t attributes);

/// Transient buffers are cacheable while anyone holds them; the running host is the first holder.
/// Any context. One release too many stops the firmware.
void ULX_mc_assume_transients();
void ULX_mc_release_transients();

/// The host's page size, at least the image's own.
size_t ulx_mc_page_size();
