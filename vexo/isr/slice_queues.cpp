#include "vexo/isr/slice_queues.h"

#include <algorithm>

namespace vexo {

uint32_t MergeSlicePositions(const sSliceQueues& queues, uint32_t* dst, uint32_t room) {
  const uint32_t total = std::min(queues.slicePosCnt[0] + queues.slicePosCnt[1], room);
  uint32_t first = 0;
  uint32_t second = 0;
  for (uint32_t out = 0; out < total; ++out) {
    const bool firstDone = first >= queues.slicePosCnt[0];
    const bool secondLeft = second < queues.slicePosCnt[1];
    if (secondLeft && (firstDone || queues.slicePos[1][second] < queues.slicePos[0][first])) {
      dst[out] = queues.slicePos[1][second++];
    } else {
      dst[out] = queues.slicePos[0][first++];
    }
  }
  return total;
}

uint32_t InterleaveSizes(const sSliceQueues& queues, uint32_t* dst, uint32_t room) {
  if (queues.sizeCnt[1] == 0) {
    const uint32_t count = std::min(queues.sizeCnt[0], room);
    std::copy_n(queues.sizeQueue[0], count, dst);
    return count;
  }
  for (uint32_t engine = 0; engine < 2; ++engine) {
    for (uint32_t i = 0; i < queues.sizeCnt[engine] && 2 * i + engine < room; ++i) {
      dst[2 * i + engine] = queues.sizeQueue[engine][i];
    }
  }
  return std::min(queues.sizeCnt[0] + queues.sizeCnt[1], room);
}

void AppendBounded(uint32_t* queue, uint32_t* used, uint32_t capacity, const uint32_t* words,
                   uint32_t count, uint32_t* dropped) {
  const uint32_t fits = std::min(count, capacity - std::min(*used, capacity));
  std::copy_n(words, fits, queue + *used);
  *used += fits;
  *dropped += count - fits;
}

}  // namespace vexo
