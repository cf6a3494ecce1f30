// A ring of syslog entries, in the image's memory or in the host's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ulmex/abi/syslog.h"
#include "ulmex/kernel/cache.h"

/// One entry stays unused. The host frees entries in any order, and the read index follows over
/// those that are free.
struct ulx_syslog_ring {
  uint32_t count = 0;
  uint32_t text_size = 0;
  std::byte* memory = nullptr;
  uint32_t write_index = 0;
  uint32_t read_index = 0;

  size_t entry_size() const { return sizeof(ulmex::syslog::EntryHeader) + text_size; }
  size_t byte_size() const { return count * entry_size(); }
  uint32_t after(uint32_t index) const { return (index + 1) % count; }
  bool empty() const { return read_index == write_index; }
  bool full() const { return after(write_index) == read_index; }

  ulmex::syslog::EntryHeader* entry(uint32_t index) const {
    return reinterpret_cast<ulmex::syslog::EntryHeader*>(memory + index * entry_size());
  }

  void reset() {
    for (uint32_t index = 0; index < count; ++index) {
      entry(index)->type = SYSLOG_ENTRY_TYPE_UNUSED;
    }
    write_index = 0;
    read_index = 0;
    ULX_cache_clean(memory, byte_size());
  }

  /// The caller masks interrupts.
  void release(uint32_t index) {
    entry(index)->type = SYSLOG_ENTRY_TYPE_UNUSED;
    while (!empty() && entry(read_index)->type == SYSLOG_ENTRY_TYPE_UNUSED) {
      read_index = after(read_index);
    }
  }
};
