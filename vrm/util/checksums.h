// The CRC and the Hamming codes that protect the sections of calibration memories.
//
// In a Hamming word, positions count from 1. Check bit k sits at position 2^k, and the data bits
// fill the rest, lowest bit of the first byte first. The code's top bit is the overall parity.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vrm {

/// CRC-32/BZIP2: polynomial 0x04C11DB7, most significant bit first.
uint32_t CRC32(const void* data, size_t length);

/// Folds the XOR of `count` words, `step` apart, into 16 bits. A count that reaches beyond `length`
/// bytes is cut down, and written back.
uint16_t CRC16Light(const uint32_t* words, size_t length, size_t* count, size_t step);

/// 0 for sound data, the position of a single wrong bit, or -1 when it cannot be repaired.
/// The 8-bit code covers up to 15 bytes.
int eccCheck8(const uint8_t* data, size_t length, uint8_t ecc);
int eccCheck16(const uint8_t* data, size_t length, uint16_t ecc);

/// Inverts the data or check bit at `position`. Returns 1, or 0 when the word has no such bit.
int eccFix8(uint8_t* data, size_t length, uint8_t* ecc, int position);
int eccFix16(uint8_t* data, size_t length, uint16_t* ecc, int position);

}  // namespace vrm
