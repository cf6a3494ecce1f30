// A test encoder of the modules' calibration blocks, written from the formats' descriptions: it
// packs known gain pairs and crosstalk tables so that the decoders can be judged by what comes
// out.

#pragma once

#include <cstdint>
#include <vector>

namespace irisk::PDAF::testing {

/// Writes the low `count` bits of `value` at stream bit `start`, most significant bit first.
inline void PutBits(std::vector<uint8_t>& stream, uint32_t start, uint32_t count, uint32_t value) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t bit = start + i;
    const uint32_t v = (value >> (count - 1 - i)) & 1u;
    stream[bit / 8] =
        static_cast<uint8_t>((stream[bit / 8] & ~(0x80u >> (bit % 8))) | (v << (7 - bit % 8)));
  }
}

/// 96 pairs of 13-bit values, 26 bits a pair, without gaps.
inline void Put13BitPairs(std::vector<uint8_t>& block, uint32_t offset, const int* first,
                          const int* second) {
  for (uint32_t p = 0; p < 96; ++p) {
    PutBits(block, 8 * offset + 26 * p, 13, static_cast<uint32_t>(first[p]));
    PutBits(block, 8 * offset + 26 * p + 13, 13, static_cast<uint32_t>(second[p]));
  }
}

/// `pairs` pairs of 12-bit values, three bytes a pair.
inline void Put12BitPairs(std::vector<uint8_t>& block, uint32_t offset, const int* first,
                          const int* second, int pairs = 96) {
  for (int p = 0; p < pairs; ++p) {
    const uint32_t a = static_cast<uint32_t>(first[p]) & 0xFFF;
    const uint32_t b = static_cast<uint32_t>(second[p]) & 0xFFF;
    block[offset + 3 * p] = static_cast<uint8_t>(a >> 4);
    block[offset + 3 * p + 1] = static_cast<uint8_t>((a & 15) << 4 | b >> 8);
    block[offset + 3 * p + 2] = static_cast<uint8_t>(b);
  }
}

/// Crosstalk table b, all `n` values `value`, as signed bytes at 48 b.
inline void PutByteTable(std::vector<uint8_t>& block, int b, int n, int value) {
  for (int i = 0; i < n; ++i) {
    block[48 * b + i] = static_cast<uint8_t>(static_cast<int8_t>(value));
  }
}

/// Crosstalk table b, its 12 values from `values`, as 5-bit two's complement at stream bit 60 b.
inline void Put5BitTable(std::vector<uint8_t>& block, int b, const int* values) {
  for (int i = 0; i < 12; ++i) {
    PutBits(block, 60u * b + 5u * i, 5, static_cast<uint32_t>(values[i]) & 31u);
  }
}

}  // namespace irisk::PDAF::testing
