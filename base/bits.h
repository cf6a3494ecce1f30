// Bits, bit fields and alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace base {

inline constexpr size_t kKiB = 1024;
inline constexpr size_t kMiB = 1024 * kKiB;

constexpr uint32_t Bit(unsigned index) { return uint32_t{1} << index; }
constexpr uint64_t Bit64(unsigned index) { return uint64_t{1} << index; }

/// The lowest `width` bits, for a width of 0 to 64.
constexpr uint64_t LowBits(unsigned width) { return width < 64 ? Bit64(width) - 1 : ~uint64_t{0}; }

constexpr uint32_t Low32(uint64_t value) { return static_cast<uint32_t>(value); }
constexpr uint32_t High32(uint64_t value) { return static_cast<uint32_t>(value >> 32); }
constexpr uint64_t Join32(uint32_t high, uint32_t low) { return uint64_t{high} << 32 | low; }

/// Reads the lowest `width` bits as a two's-complement number.
constexpr int64_t SignExtend(uint64_t value, unsigned width) {
  return static_cast<int64_t>(value << (64 - width)) >> (64 - width);
}

/// A run of bits in a word. Values are integers, booleans or enumerators, and are cut to fit.
template <typename Word>
struct BasicField {
  uint8_t shift;
  uint8_t width = 1;

  constexpr Word Max() const { return static_cast<Word>(LowBits(width)); }
  constexpr Word Mask() const { return Max() << shift; }
  constexpr Word Get(Word word) const { return word >> shift & Max(); }
  constexpr auto GetSigned(Word word) const {
    return static_cast<std::make_signed_t<Word>>(SignExtend(Get(word), width));
  }

  /// The value in its place, to be or-ed with others: `kEnable(true) | kMode(Mode::kFast)`.
  constexpr Word operator()(auto value) const {
    return (static_cast<Word>(value) & Max()) << shift;
  }

  /// `word` with this field replaced.
  constexpr Word Set(Word word, auto value) const { return (word & ~Mask()) | (*this)(value); }
};

using Field = BasicField<uint32_t>;
using Field64 = BasicField<uint64_t>;

template <typename T>
constexpr T DivideRoundingUp(T value, std::type_identity_t<T> divisor) {
  return (value + divisor - 1) / divisor;
}

// The alignment of these three is a power of two.

template <typename T>
constexpr T AlignDown(T value, std::type_identity_t<T> alignment) {
  return value & ~(alignment - 1);
}

template <typename T>
constexpr T AlignUp(T value, std::type_identity_t<T> alignment) {
  return AlignDown<T>(value + alignment - 1, alignment);
}

constexpr bool IsAligned(uint64_t value, uint64_t alignment) {
  return (value & (alignment - 1)) == 0;
}

/// Whether `length` bytes at `offset` lie within `size`. No sum is formed, so none can wrap.
constexpr bool FitsWithin(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size - offset;
}

template <typename Enum>
constexpr auto ToUnderlying(Enum value) {
  return static_cast<std::underlying_type_t<Enum>>(value);
}

}  // namespace base
