#pragma once

#include <optional>
#include <vector>

#include "platform/abi/iop_ring.h"
#include "sim/core/ram.h"

namespace sim {

/// The far end of a ring between two coprocessors, as its writer or as its reader. A ring that the
/// firmware has left in a state that makes no sense fails the run.
class IopRing {
 public:
  struct Message {
    std::vector<uint8_t> payload;
    uint32_t first_user_word = 0;
    uint32_t second_user_word = 0;

    bool operator==(const Message&) const = default;
  };

  IopRing(Memory& memory, uint64_t address, uint32_t bytes)
      : memory_(memory), address_(address), bytes_(bytes) {}

  uint64_t address() const { return address_; }
  uint32_t bytes() const { return bytes_; }
  vrm::sIOPRingHeader& header() { return memory_.At<vrm::sIOPRingHeader>(address_); }
  std::span<uint8_t> data();

  /// Makes the ring empty.
  void Format(uint16_t format = vrm::kIOPRingFormatCurrent);
  /// False when the message does not fit now.
  bool Write(const Message& message);
  std::optional<Message> Read();

  /// How often this end has gone back to the start.
  unsigned wraps() const { return wraps_; }

 private:
  bool IsOldFormat() { return header().version >> 16 == vrm::kIOPRingFormatOld; }
  uint64_t DataAddress(uint32_t offset) const {
    return address_ + sizeof(vrm::sIOPRingHeader) + offset;
  }
  void Advance(uint32_t& offset, uint32_t to);

  Memory& memory_;
  uint64_t address_;
  uint32_t bytes_;
  unsigned wraps_ = 0;
};

}  // namespace sim
