// A one-way queue in shared memory: a QueueHeader, the read offset, the write offset and the data
// area. Each of the first three has an alignment unit to itself, so that either side can clean and
// invalidate what it owns without touching the other's. Equal offsets mean empty.
//
// An entry is never split. When it does not fit before the end it goes to offset 0, and a copy of
// its header stays behind where there is room for one.
#pragma once

#include <cstdint>

#include "base/bits.h"
#include "base/fourcc.h"
#include "base/layout.h"

namespace lumo {

inline constexpr uint32_t kQueueFormat = 0x70006;
inline constexpr uint32_t kOldQueueFormat = 0x60006;
inline constexpr base::Field kQueueFormatMajor{.shift = 16, .width = 16};

inline constexpr uint32_t kQueueAlignment = 64;
inline constexpr uint32_t kPackedQueueAlignment = 4;

struct QueueHeader {
  uint32_t dataSize;
  uint32_t format;
};
ASSERT_SIZE(QueueHeader, 8);

/// Where the parts of a queue lie, in bytes from its start.
struct QueueLayout {
  uint32_t alignment = kQueueAlignment;

  constexpr uint32_t readOffset() const {
    return base::AlignUp<uint32_t>(sizeof(QueueHeader), alignment);
  }
  constexpr uint32_t writeOffset() const { return readOffset() + alignment; }
  constexpr uint32_t data() const { return writeOffset() + alignment; }
};
static_assert(QueueLayout{}.data() == 192 && QueueLayout{kPackedQueueAlignment}.data() == 16);

/// "JXQ " in memory order.
inline constexpr uint32_t kQueueEntryMagic = base::FourCc(" QXJ");

enum QueueEntryFlag : uint32_t {
  kEntryNoDoorbell = 1u << 0,
  kEntryUrgent = 1u << 2,
};

/// Followed by the payload and by zeros up to the alignment.
struct QueueEntry {
  uint32_t magic;
  uint32_t length;
  uint32_t type;  // the key of the service, on an endpoint that several share
  uint32_t flags;
};
ASSERT_SIZE(QueueEntry, 16);

/// The same in every format but the current one.
struct OldQueueEntry {
  uint32_t length;
  uint32_t type;
  uint32_t flags;
  uint32_t magic;
};
ASSERT_SIZE(OldQueueEntry, 16);

}  // namespace lumo
