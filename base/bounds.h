// Checks for counts, indices, offsets and lengths that come from outside: the host, a file, a
// module's memory or a peer. Each is made where the value is used, in 64 bits, so that no sum or
// product can wrap. Safe in any context.
#pragma once

#include <cstdint>
#include <span>

namespace base {

/// Whether `bytes` at `offset` lie inside `length` bytes.
constexpr bool RangeInside(uint64_t length, uint64_t offset, uint64_t bytes) {
  return offset <= length && bytes <= length - offset;
}

/// Whether an index reaches one of `count` entries.
constexpr bool IndexBelow(uint64_t index, uint64_t count) { return index < count; }

/// Whether a count lies in [low, high].
constexpr bool CountWithin(uint64_t count, uint64_t low, uint64_t high) {
  return count >= low && count <= high;
}

/// A section that a block places by an offset word of its own header. Offset 0 means the section is
/// absent (and would alias the header); a section that would pass the end of the payload is absent
/// too. Returns the section's bytes, or an empty span.
template <typename Byte>
std::span<Byte> SectionWithin(std::span<Byte> payload, uint64_t offset, uint64_t bytes) {
  if (offset == 0 || bytes == 0 || !RangeInside(payload.size(), offset, bytes)) {
    return {};
  }
  return payload.subspan(offset, bytes);
}

}  // namespace base
