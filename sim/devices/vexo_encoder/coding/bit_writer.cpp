/*
 * Packs bits into bytes from the top bit down. Everything goes through Bit, which opens a zero
 * byte whenever used_ reaches a multiple of 8, so the last byte is padded with zeros until it
 * fills.
 */
#include "sim/devices/vexo_encoder/coding/bit_writer.h"

namespace sim {

void BitWriter::U(uint64_t value, uint32_t bits) {
  for (uint32_t i = bits; i-- > 0;) {
    Bit((value >> i) & 1);
  }
}

uint32_t UeLength(uint32_t value) { return 2 * (32 - __builtin_clz(value + 1)) - 1; }

// Value 3 is coded as 4, binary 100, behind two zeros: 00100. The largest 32-bit value is out of
// range, since value + 1 would wrap to 0.
void BitWriter::Ue(uint32_t value) {
  const uint32_t coded = value + 1;
  const uint32_t length = 32 - __builtin_clz(coded);
  U(0, length - 1);
  U(coded, length);
}

void BitWriter::Bit(uint32_t bit) {
  if (used_ % 8 == 0) {
    bytes_.push_back(0);
  }
  bytes_.back() |= bit << (7 - used_ % 8);
  ++used_;
}

void BitWriter::AlignWithZeros() {
  while (used_ % 8 != 0) {
    Bit(0);
  }
}

void BitWriter::TrailingBits() {
  Bit(1);
  AlignWithZeros();
}

void AppendEscaped(std::vector<uint8_t>& stream, const uint8_t* rbsp, size_t size, int& zeros) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t byte = rbsp[i];
    // Restarting the count after the 3 keeps it at 2 or less: 0 0 0 becomes 0 0 3 0 and leaves a
    // count of 1.
    if (zeros == 2 && byte <= 3) {
      stream.push_back(3);
      zeros = 0;
    }
    stream.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
}

void AppendEscaped(std::vector<uint8_t>& stream, const std::vector<uint8_t>& rbsp) {
  int zeros = 0;
  AppendEscaped(stream, rbsp.data(), rbsp.size(), zeros);
}

}  // namespace sim
