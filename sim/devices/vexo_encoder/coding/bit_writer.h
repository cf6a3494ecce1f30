// The bits of a coded picture: written most significant first, and escaped the way a decoder
// expects them inside a NAL unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class BitWriter {
 public:
  void U(uint64_t value, uint32_t bits);
  void Ue(uint32_t value);
  void Bit(uint32_t bit);
  void AlignWithZeros();
  void TrailingBits();

  bool aligned() const { return used_ % 8 == 0; }
  uint64_t bits() const { return used_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t used_ = 0;
};

/// The length of a ue(v) code.
uint32_t UeLength(uint32_t value);

/// Emulation prevention: a 3 before any byte of 0 to 3 that follows two zeros. `zeros` carries the
/// run of zeros from one call to the next, so that a unit can be escaped in pieces.
void AppendEscaped(std::vector<uint8_t>& stream, const std::vector<uint8_t>& rbsp);
void AppendEscaped(std::vector<uint8_t>& stream, const uint8_t* rbsp, size_t size, int& zeros);

}  // namespace sim
