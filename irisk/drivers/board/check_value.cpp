// The check value that a host-metadata section carries, so that the host can tell a section that
// changed after it was written.

#include <algorithm>

#include "irisk/drivers/board/CAllocatorLinear.h"

namespace irisk {

uint16_t CRC16Truncated(const uint32_t* words, uint64_t size, uint64_t length) {
  // Only whole words count: a run of fewer than four bytes folds to nothing.
  const uint64_t bytes = std::min(length, size);
  uint32_t folded = 0;
  for (uint64_t i = 0; i < bytes / sizeof(uint32_t); ++i) {
    folded ^= words[i];
  }
  return static_cast<uint16_t>(folded ^ (folded >> 16));
}

}  // namespace irisk
