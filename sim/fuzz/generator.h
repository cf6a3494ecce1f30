// Random messages that are mostly almost right: the values that an image's own tables name, with a
// field or a length pushed to the edge of what it may be. The same seed gives the same messages
// with every compiler.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "sim/core/random.h"

namespace sim::fuzz {

class Generator {
 public:
  explicit Generator(uint64_t seed) : random_(seed) {}

  Random& random() { return random_; }
  bool Chance(double probability) { return random_.Chance(probability); }
  uint64_t Below(uint64_t limit) { return random_.Below(limit); }

  /// Any word, with the patterns that break arithmetic (0, all ones, the sign bit) more often than
  /// chance gives them.
  uint32_t Word();
  /// Mostly one of `named`; sometimes its neighbour, one past the largest, or any word.
  uint32_t Pick(std::span<const uint32_t> named);
  uint32_t Pick(std::initializer_list<uint32_t> named) { return Pick(std::span(named)); }
  /// A length for a field that holds at most `limit`: 0, 1, at the limit and either side of it,
  /// below it, or any word.
  uint32_t Length(uint32_t limit);
  /// An index into `count` entries: the first, the last, one past the end, far past it, or any.
  uint32_t Index(uint32_t count);
  /// An address that a host might send for a buffer of `size` bytes at `base`: inside it, at its
  /// last byte, across its end, an odd alignment, 0, or any word.
  uint32_t Address(uint32_t base, uint32_t size);
  /// Random bytes, now and then a run of zeros or of 0xff.
  void Fill(std::span<uint8_t> bytes);
  std::vector<uint8_t> Bytes(size_t count);

  template <typename T, size_t N>
  const T& Element(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  Random random_;
};

}  // namespace sim::fuzz
