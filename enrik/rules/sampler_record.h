// Packs the memory sampler's readings into its 128-bit records.
#pragma once

#include <cstdint>

namespace enrik {

class SamplerRecord {
 public:
  /// Appends a field, in the format of "enrik/abi/sampler.h". What lies beyond the end is dropped.
  void Append(uint32_t format, uint64_t sample, uint64_t previous_sample, uint32_t elapsed_ticks);

  uint32_t word(unsigned index) const { return static_cast<uint32_t>(bits_ >> 32 * index); }
  bool operator==(const SamplerRecord& other) const { return bits_ == other.bits_; }

 private:
  unsigned __int128 bits_ = 0;
  uint32_t position_ = 0;
};

}  // namespace enrik
