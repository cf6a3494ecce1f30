// What the entropy engines report about a frame's slices, as the interrupt handlers collect it:
// one queue of slice positions and one of size words for each engine.
#pragma once

#include <cstdint>

namespace vexo {

inline constexpr uint32_t kSlicePositions = 256;  // per queue, and at the caller
inline constexpr uint32_t kSizeWords = 2048;

struct sSliceQueues {
  uint32_t slicePosCnt[2];
  uint32_t slicePos[2][kSlicePositions];
  uint32_t sizeCnt[2];
  uint32_t sizeQueue[2][kSizeWords];
};

/// Both position queues in ascending order; on equal values engine 0's goes first. Returns the
/// count, at most `room`.
uint32_t MergeSlicePositions(const sSliceQueues& queues, uint32_t* dst, uint32_t room);

/// Engine 0's words alone, or the two engines' words interleaved one by one. A place with no word
/// keeps what the caller put there. Returns the count of the words that were given.
uint32_t InterleaveSizes(const sSliceQueues& queues, uint32_t* dst, uint32_t room);

/// Appends `count` words to a queue that holds `*used` of `capacity`; what does not fit is dropped
/// and counted in `*dropped`.
void AppendBounded(uint32_t* queue, uint32_t* used, uint32_t capacity, const uint32_t* words,
                   uint32_t count, uint32_t* dropped);

}  // namespace vexo
