// A set of channels: one bit per channel number 0-127, changed with atomic OR and AND-NOT because
// the dispatcher on grenn_interrupt reads the sets that the ring pass on grenn_background changes.
#pragma once

#include <atomic>
#include <cstdint>

namespace grenn {

struct ChannelSet {
  uint64_t words[2];

  bool Has(unsigned channel) const { return (words[channel >> 6] >> (channel & 63)) & 1; }
  bool Empty() const { return (words[0] | words[1]) == 0; }
  ChannelSet operator&(const ChannelSet& other) const {
    return {{words[0] & other.words[0], words[1] & other.words[1]}};
  }
  ChannelSet operator~() const { return {{~words[0], ~words[1]}}; }
  /// The lowest channel of the set, or 128 when it is empty.
  unsigned First() const {
    if (words[0] != 0) {
      return static_cast<unsigned>(__builtin_ctzll(words[0]));
    }
    return words[1] != 0 ? 64 + static_cast<unsigned>(__builtin_ctzll(words[1])) : 128;
  }
  void Remove(unsigned channel) { words[channel >> 6] &= ~(uint64_t{1} << (channel & 63)); }
  /// Calls `each` with every channel of the set, lowest first.
  template <typename Each>
  void ForEach(Each each) const {
    for (unsigned word = 0; word < 2; ++word) {
      for (uint64_t bits = words[word]; bits != 0; bits &= bits - 1) {
        each(64 * word + static_cast<unsigned>(__builtin_ctzll(bits)));
      }
    }
  }
};

/// A channel set that two threads change.
class SharedChannelSet {
 public:
  void Add(unsigned channel) {
    words_[channel >> 6].fetch_or(uint64_t{1} << (channel & 63), std::memory_order_acq_rel);
  }
  void Remove(unsigned channel) {
    words_[channel >> 6].fetch_and(~(uint64_t{1} << (channel & 63)), std::memory_order_acq_rel);
  }
  bool Has(unsigned channel) const {
    return (words_[channel >> 6].load(std::memory_order_acquire) >> (channel & 63)) & 1;
  }
  ChannelSet Load() const {
    return {{words_[0].load(std::memory_order_acquire), words_[1].load(std::memory_order_acquire)}};
  }
  void Clear() {
    words_[0].store(0, std::memory_order_release);
    words_[1].store(0, std::memory_order_release);
  }

 private:
  std::atomic<uint64_t> words_[2];
};

}  // namespace grenn
