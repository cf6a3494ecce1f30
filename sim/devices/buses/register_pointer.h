// The register address inside a chip on I2C whose registers are bytes at 16-bit addresses: a
// write's first two bytes give it, most significant first, and every byte after them, written or
// read, steps it, wrapping at the end.
#pragma once

#include <cstdint>
#include <optional>

namespace sim {

class RegisterPointer16 {
 public:
  /// At a write's start: the address comes next.
  void BeginWrite() { written_ = 0; }
  /// A written byte: the register that it goes to, or none while it is part of the address.
  std::optional<uint16_t> Take(uint8_t byte) {
    const unsigned place = written_++;
    if (place == 0) {
      address_ = static_cast<uint16_t>(byte << 8);
    } else if (place == 1) {
      address_ = static_cast<uint16_t>(address_ | byte);
    } else {
      return address_++;
    }
    return std::nullopt;
  }
  /// The register that a read byte comes from.
  uint16_t NextRead() { return address_++; }
  /// The register that the next byte reaches.
  uint16_t address() const { return address_; }
  /// At a stop.
  void End() { written_ = 0; }
  void Reset() { *this = RegisterPointer16(); }

 private:
  unsigned written_ = 0;  // bytes since the write's start
  uint16_t address_ = 0;
};

}  // namespace sim
