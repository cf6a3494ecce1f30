// A page: one piece of a host buffer, mapped for a shim to copy.
#pragma once

#include <cstdint>

#include "dravo/abi/shim_registers.h"
#include "dravo/loop/ring.h"
#include "ulmex/kernel/mmu.h"

namespace dravo {

struct Buffer;

/// How a piece is mapped. One that shares a cache line with other data bypasses the core's caches,
/// so that no cache maintenance can touch a neighbour's bytes.
enum class Style : uint32_t {
  kPartialLine = ULX_MMU_OUTER_CACHED | ULX_MMU_USER_READ_WRITE,
  kTxLines = ULX_MMU_INNER_CACHED | ULX_MMU_USER_READ,
  kRxLines = ULX_MMU_INNER_CACHED | ULX_MMU_USER_READ_WRITE,
};

inline constexpr uint64_t kNotCompleted = UINT64_MAX;

struct Page {
  Buffer* owner = nullptr;
  Style style = Style::kPartialLine;
  uint8_t* data = nullptr;
  uint64_t physical = 0;
  uint32_t offset = 0;  // the bytes that the shim has moved
  uint32_t length = 0;
  uint64_t completion_time = 0;
  bool mapped = false;
  uintptr_t window = 0;  // the virtual page that is this record's own

  uint32_t left() const { return length - offset; }

  void map();
  void unmap();
  void dump() const;
};

/// The pages of one stream. Each is on one ring, or in the hands of the shim or the endpoint.
class PagePool {
 public:
  static constexpr uint32_t kPages = 16;
  using PageRing = Ring<Page, kPages>;

  /// Reserves the windows.
  PagePool();

  /// Unmaps the page and frees it. For the main loop.
  void release(Page* page);

  PageRing free;
  PageRing queued;     // from the loop, with interrupts masked, to the shim
  PageRing completed;  // from the shim to the loop

 private:
  Page pages_[kPages];
};

}  // namespace dravo
