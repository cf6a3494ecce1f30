// Checks for counts, indices, offsets and lengths that come from outside: the host, a file, a
// module's memory or a peer. Each is made where the value is used, in 64 bits, so that no sum or
// product can wrap. Safe in any context.
#pragma once

#include <cstdint>
#include <cstring>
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

/// A read-only window on bytes that came from outside (a module's memory, a host block), which
/// knows its own length. Every read names its offset and width and is checked against the window:
/// a read that does not fit reads nothing and gives 0, and a sub-window that does not fit is an
/// empty view. A view never owns its bytes. Safe in any context.
class ByteView {
 public:
  constexpr ByteView() = default;
  constexpr ByteView(const uint8_t* data, uint64_t size)
      : data_(data), size_(data == nullptr ? 0 : size) {}
  ByteView(const void* data, uint64_t size) : ByteView(static_cast<const uint8_t*>(data), size) {}

  constexpr const uint8_t* data() const { return data_; }
  constexpr uint64_t size() const { return size_; }
  /// A view without bytes, as a missing section is.
  constexpr bool empty() const { return data_ == nullptr; }

  /// Whether `bytes` at `offset` lie inside.
  constexpr bool Holds(uint64_t offset, uint64_t bytes) const {
    return data_ != nullptr && RangeInside(size_, offset, bytes);
  }
  /// The first of `bytes` at `offset`, or null when they do not all lie inside.
  constexpr const uint8_t* At(uint64_t offset, uint64_t bytes) const {
    return Holds(offset, bytes) ? data_ + offset : nullptr;
  }
  /// Everything from `offset` to the end, when at least `minimum` bytes remain there; an empty
  /// view otherwise. A block that an offset word places is taken so: its own layout says how much
  /// of it must be there.
  constexpr ByteView From(uint64_t offset, uint64_t minimum = 0) const {
    return Holds(offset, minimum) ? ByteView(data_ + offset, size_ - offset) : ByteView();
  }
  /// Exactly `bytes` at `offset`, or an empty view.
  constexpr ByteView Sub(uint64_t offset, uint64_t bytes) const {
    return Holds(offset, bytes) ? ByteView(data_ + offset, bytes) : ByteView();
  }

  /// A little-endian value at any alignment; 0 when it does not lie inside.
  template <typename T>
  T Load(uint64_t offset) const {
    T value{};
    if (Holds(offset, sizeof(T))) {
      std::memcpy(static_cast<void*>(&value), data_ + offset, sizeof(T));
    }
    return value;
  }
  uint8_t U8(uint64_t offset) const { return Load<uint8_t>(offset); }
  uint16_t U16(uint64_t offset) const { return Load<uint16_t>(offset); }
  uint32_t U32(uint64_t offset) const { return Load<uint32_t>(offset); }
  /// A big-endian unsigned value of `bytes` (1 to 4) bytes; 0 when it does not lie inside.
  constexpr uint32_t BigEndian(uint64_t offset, unsigned bytes) const {
    uint32_t value = 0;
    if (bytes <= 4 && Holds(offset, bytes)) {
      for (unsigned i = 0; i < bytes; ++i) {
        value = value << 8 | data_[offset + i];
      }
    }
    return value;
  }

 private:
  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
};

}  // namespace base
