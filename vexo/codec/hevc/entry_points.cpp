/*
 * Works out the entry points of a slice from its coded row sizes, and the width the header needs
 * to code them.
 */
#include "vexo/codec/hevc/entry_points.h"

#include <algorithm>
#include <bit>

namespace vexo::hevc_entry {

uint32_t OffsetLenMinus1ByMap(std::span<const uint32_t> entries) {
  uint32_t largest = 0;
  for (const uint32_t entry : entries) {
    // An empty entry counts as 0 here, since subtracting one would wrap to the largest value.
    // Entries 100 and 257 give 256, which takes 9 bits, so the result is 8.
    largest = std::max(largest, entry == 0 ? 0 : entry - 1);
  }
  const uint32_t length = static_cast<uint32_t>(std::bit_width(largest));
  return length == 0 ? 0 : length - 1;
}

uint32_t OffsetLenMinus1BySize(std::span<const uint32_t> entries) {
  uint32_t largest = 0;
  for (const uint32_t entry : entries) {
    largest = std::max(largest, entry);
  }
  return static_cast<uint32_t>(std::bit_width(largest));
}

uint32_t SliceEntryPoints(uint32_t first, uint32_t ctus, uint32_t width,
                          std::span<const uint32_t> sizes, uint32_t* next,
                          std::span<uint32_t> entries) {
  const uint32_t end = first + ctus;
  uint32_t count = 0;
  for (uint32_t at = first; at < end;) {
    // `width` must not be 0. In a picture 10 units wide, 20 units from 5 make the pieces 5-10,
    // 10-20 and 20-25: two sizes are taken and both become entry points.
    const uint32_t rowEnd = (at / width + 1) * width;
    const uint32_t pieceEnd = std::min(rowEnd, end);
    uint32_t size = 0;
    if (pieceEnd == rowEnd && *next < sizes.size()) {
      size = sizes[(*next)++];
    }
    // Each piece's size says where the next begins; the last piece's is of no use.
    if (pieceEnd != end && count < entries.size()) {
      entries[count++] = size;
    }
    at = pieceEnd;
  }
  return count;
}

}  // namespace vexo::hevc_entry
