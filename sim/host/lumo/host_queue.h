#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/core/ram.h"

namespace sim {

/// The host's end of one of lumo's shared queues. The firmware's own code for them is not used
/// here, so that each side judges the other.
class HostQueue {
 public:
  struct Entry {
    uint32_t type;
    uint32_t flags;
    std::vector<uint8_t> payload;
  };

  HostQueue() = default;
  HostQueue(Memory& memory, uint64_t address, uint32_t size, uint32_t alignment = 64)
      : memory_(&memory), address_(address), size_(size), alignment_(alignment) {}

  bool placed() const { return memory_ != nullptr; }
  uint64_t address() const { return address_; }
  uint32_t size() const { return size_; }

  /// As reader: the oldest entry, if any. A malformed queue fails the run.
  std::optional<Entry> Read();
  /// As writer: false when the entry does not fit.
  bool Write(uint32_t type, uint32_t flags, std::span<const uint8_t> payload);

  /// The fields, as the header holds them now.
  uint32_t data_size() const;
  uint32_t read_offset() const;
  uint32_t write_offset() const;
  /// For tests that corrupt the queue.
  void SetOffsets(uint32_t data_size, uint32_t read, uint32_t write);

 private:
  uint32_t Unit() const;
  uint64_t Data() const { return address_ + Unit() + 2 * alignment_; }
  uint32_t EntrySize(uint32_t length) const;

  Memory* memory_ = nullptr;
  uint64_t address_ = 0;
  uint32_t size_ = 0;
  uint32_t alignment_ = 64;
};

}  // namespace sim
