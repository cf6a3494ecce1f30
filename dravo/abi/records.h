// What lies in the descriptor area, the response area and the statistics buffer.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "dravo/abi/messages.h"

namespace dravo {

/// Messages name a record in the descriptor area by the index of its first unit.
inline constexpr uint32_t kUnitSize = 12;
inline constexpr uint32_t kMaxUnits = 87381;

struct ShimConfig {
  uint32_t control[2];     // passed to the hardware as they are
  uint32_t fifo_bytes;     // a multiple of 4, and the same every time
  uint32_t trigger_bytes;  // the level that raises the service interrupt
  uint32_t limit_bytes;    // the most that the FIFO should hold
  uint32_t reserved;
};
ASSERT_OFFSET(ShimConfig, trigger_bytes, 12);
ASSERT_SIZE(ShimConfig, 2 * kUnitSize);

/// Its segments follow it.
struct BufferDescriptor {
  uint8_t reserved0[56];
  uint8_t flags;
  uint8_t reserved1[3];
  uint32_t segment_count;
  uint32_t reserved2[2];
};
ASSERT_OFFSET(BufferDescriptor, flags, 56);
ASSERT_OFFSET(BufferDescriptor, segment_count, 60);
ASSERT_SIZE(BufferDescriptor, 6 * kUnitSize);

/// The segments give lengths only: that many zeros are sent, or that many bytes thrown away.
inline constexpr uint8_t kBufferHasNoMemory = 1 << 0;

struct PACKED Segment {
  uint64_t address;  // physical, at any alignment
  uint32_t length;
};
ASSERT_SIZE(Segment, kUnitSize);

/// Written when a buffer goes back to the host. Both are timebase ticks.
struct ResponseSlot {
  uint64_t start_time;
  uint64_t completion_time;
};
ASSERT_SIZE(ResponseSlot, 16);
inline constexpr uint32_t kMaxResponseSlots = 65536;

constexpr uint32_t ResponseSlotIndex(uint32_t endpoint, uint32_t tag) {
  return endpoint * kMaxTag + tag - 1;
}

/// Since the last reset; all times are timebase ticks.
struct Statistics {
  uint64_t elapsed;
  uint64_t busy;     // the main loop's passes
  uint64_t waiting;  // its sleeps
  uint64_t in_interrupts;
  uint32_t passes;
  uint32_t sleeps;
  uint64_t service[100];  // 2 x a shim's index, plus 1 for TX
};
ASSERT_OFFSET(Statistics, passes, 32);
ASSERT_OFFSET(Statistics, service, 40);
ASSERT_SIZE(Statistics, 840);

}  // namespace dravo
