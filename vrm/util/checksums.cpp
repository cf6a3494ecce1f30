#include "vrm/util/checksums.h"

#include <array>
#include <bit>
#include <limits>
#include <span>

#include "base/arithmetic.h"

namespace vrm {

namespace {

constexpr uint32_t kCrcPolynomial = 0x04C11DB7;

constexpr std::array<uint32_t, 256> kCrcTable = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t byte = 0; byte < table.size(); ++byte) {
    uint32_t crc = byte << 24;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc << 1) ^ ((crc >> 31) != 0 ? kCrcPolynomial : 0);
    }
    table[byte] = crc;
  }
  return table;
}();

template <typename Code>
constexpr uint32_t kParityBit = uint32_t{1} << (std::numeric_limits<Code>::digits - 1);

template <typename Code>
int HammingCheck(const uint8_t* data, size_t length, Code ecc) {
  const uint32_t checkBits = ecc & (kParityBit<Code> - 1);
  uint32_t syndrome = checkBits;
  bool odd = (ecc & kParityBit<Code>) != 0;
  size_t bit = 0;
  for (uint32_t position = 1; bit < length * 8; ++position) {
    if (std::has_single_bit(position)) {
      odd ^= (checkBits & position) != 0;
      continue;
    }
    if (((data[bit / 8] >> (bit % 8)) & 1) != 0) {
      syndrome ^= position;
      odd = !odd;
    }
    ++bit;
  }
  if (syndrome == 0) {
    return 0;
  }
  return odd ? static_cast<int>(syndrome) : -1;
}

template <typename Code>
int HammingFix(uint8_t* data, size_t length, Code* ecc, int wrongPosition) {
  if (wrongPosition <= 0) {
    return 0;
  }
  const auto position = static_cast<uint32_t>(wrongPosition);
  const bool isCheckBit = std::has_single_bit(position);
  const size_t checkBitsUpToHere = std::bit_width(position);
  // The index of this data bit, or of the first one after this check bit.
  const size_t bit = position - checkBitsUpToHere - (isCheckBit ? 0 : 1);
  if (bit >= length * 8) {
    return 0;
  }
  if (isCheckBit) {
    *ecc ^= static_cast<Code>(position & (kParityBit<Code> - 1));
  } else {
    data[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
  }
  return 1;
}

}  // namespace

uint32_t CRC32(const void* data, size_t length) {
  uint32_t crc = ~uint32_t{0};
  for (const uint8_t byte : std::span(static_cast<const uint8_t*>(data), length)) {
    crc = (crc << 8) ^ kCrcTable[(crc >> 24) ^ byte];
  }
  return ~crc;
}

int eccCheck8(const uint8_t* data, size_t length, uint8_t ecc) {
  return HammingCheck(data, length, ecc);
}

int eccCheck16(const uint8_t* data, size_t length, uint16_t ecc) {
  return HammingCheck(data, length, ecc);
}

int eccFix8(uint8_t* data, size_t length, uint8_t* ecc, int position) {
  return HammingFix(data, length, ecc, position);
}

int eccFix16(uint8_t* data, size_t length, uint16_t* ecc, int position) {
  return HammingFix(data, length, ecc, position);
}

uint16_t CRC16Light(const uint32_t* words, size_t length, size_t* count, size_t step) {
  const size_t available = length / sizeof(*words);
  if (step != 0 ? *count > available / step : available == 0) {
    *count = base::DivideOrZero(available, step);
  }
  uint32_t sum = 0;
  for (size_t i = 0; i < *count; ++i) {
    sum ^= words[i * step];
  }
  return static_cast<uint16_t>(sum >> 16 ^ sum);
}

}  // namespace vrm
