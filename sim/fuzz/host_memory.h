// The host's side of random messages: records that stay in host memory while the image may still
// read them, and an arena of the host's own that random addresses are kept to, so that a write the
// image makes where a message pointed is always a write the host allowed.
#pragma once

#include <cstdint>
#include <deque>
#include <span>

#include "sim/core/chip.h"
#include "sim/fuzz/generator.h"

namespace sim::fuzz {

class HostMemory {
 public:
  /// Records beyond `kept` are freed, oldest first.
  HostMemory(Chip& chip, uint32_t arena_bytes, size_t kept = 256);
  HostMemory(const HostMemory&) = delete;
  HostMemory& operator=(const HostMemory&) = delete;
  ~HostMemory();

  /// Copies the record into a block of its own, and returns the block's address.
  uint32_t Keep(std::span<const uint8_t> record);
  void FreeAll();

  /// Moves every aligned word of `record` that points into host memory outside the arena into the
  /// arena, and points some others there too: at its edges, past them, or at odd places in it.
  void AimAddresses(Generator& generator, std::span<uint8_t> record);

  uint32_t arena() const { return arena_; }
  uint32_t arena_bytes() const { return arena_bytes_; }

 private:
  Chip& chip_;
  uint32_t arena_;
  uint32_t arena_bytes_;
  size_t kept_;
  std::deque<uint32_t> records_;
};

}  // namespace sim::fuzz
