/*
 * Checks a host list in two stages: Framed proves that the count and the offsets stay inside the
 * bytes, then the list's own check copies out each entry and tests its fields. The order matters,
 * because CList follows offsets without any bounds test.
 */
#include "irisk/geometry/vision/vio_lists.h"

#include <cstring>

namespace irisk::vio {
namespace {

// Copying the bytes avoids a misaligned read, as offsets need not be multiples of four.
uint32_t Word(const uint8_t* list, uint32_t offset) {
  uint32_t value;
  std::memcpy(&value, list + offset, sizeof value);
  return value;
}

/// The count and every offset lie inside the list, with room for an entry of `entryBytes`.
bool Framed(const uint8_t* list, uint32_t length, uint32_t entryBytes, uint32_t maxCount) {
  if (list == nullptr || length < 4) {
    return false;
  }
  const uint32_t count = Word(list, 0);
  if (count > maxCount || 4ull + 4ull * count > length) {
    return false;
  }
  for (uint32_t n = 0; n < count; ++n) {
    const uint64_t at = Word(list, 4 + 4 * n);
    // The sum is 64-bit, so an offset near 2^32 cannot wrap. One 272-byte entry at offset 8 needs
    // a length of 280.
    if (at < 4ull + 4ull * count || at + entryBytes > length) {
      return false;
    }
  }
  return true;
}

}  // namespace

uint32_t CList::Count() const { return length_ >= 4 ? Word(list_, 0) : 0; }

const uint8_t* CList::Entry(uint32_t n) const { return list_ + Word(list_, 4 + 4 * n); }

bool OperationListValid(const uint8_t* list, uint32_t length) {
  if (!Framed(list, length, sizeof(sVioOperationEntry), kOperations)) {
    return false;
  }
  const CList l(list, length);
  for (uint32_t n = 0; n < l.Count(); ++n) {
    sVioOperationEntry e;
    std::memcpy(&e, l.Entry(n), sizeof e);
    if (e.globalIndex != kOnlyLocal && (e.globalIndex < 0 || e.globalIndex >= int32_t{256})) {
      return false;
    }
  }
  return true;
}

bool ActionListValid(const uint8_t* list, uint32_t length) {
  if (!Framed(list, length, sizeof(sVioActionEntry), UINT32_MAX / 8)) {
    return false;
  }
  const CList l(list, length);
  for (uint32_t n = 0; n < l.Count(); ++n) {
    sVioActionEntry e;
    std::memcpy(&e, l.Entry(n), sizeof e);
    // Masking the local bit holds both index kinds to 0-255: 0x80000001 is tested as 1.
    if ((e.operation & ~kLocalBit) >= kOperations || e.bufferCount > kMaxBuffers) {
      return false;
    }
    // The cast turns a negative selector into a large number, which is refused too.
    if (n == 0 && e.bufferCount > 0 &&
        static_cast<uint32_t>(e.buffers[0].selector) >= kInputPlanes) {
      return false;
    }
  }
  return true;
}

}  // namespace irisk::vio
