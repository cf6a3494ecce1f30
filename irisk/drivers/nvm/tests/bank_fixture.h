// Banks of calibration sections as a module's memory would hold them, made here from the layout's
// own rules rather than from the code under test: a bitwise CRC-32/BZIP2 and a Hamming encoder.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "irisk/drivers/nvm/CNVStorage.h"
#include "irisk/drivers/nvm/nvm_layout.h"

namespace irisk::nvmtest {

inline uint32_t Crc32Bzip2(const uint8_t* data, size_t length) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < length; ++i) {
    crc ^= uint32_t{data[i]} << 24;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x80000000) != 0 ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
  }
  return ~crc;
}

/// The Hamming position of data bit `bit` (bit 0 is the lowest bit of the first byte): positions
/// count from 1 and the powers of two hold the check bits.
inline uint32_t DataPosition(size_t bit) {
  uint32_t position = 0;
  for (size_t seen = 0;;) {
    ++position;
    if (std::has_single_bit(position)) {
      continue;
    }
    if (seen++ == bit) {
      return position;
    }
  }
}

/// The check code whose top bit is the overall parity, over `length` bytes.
inline uint32_t HammingCode(const uint8_t* data, size_t length, int codeBits) {
  uint32_t syndrome = 0;
  unsigned ones = 0;
  for (size_t bit = 0; bit < length * 8; ++bit) {
    if (((data[bit / 8] >> (bit % 8)) & 1) != 0) {
      syndrome ^= DataPosition(bit);
      ++ones;
    }
  }
  const uint32_t parityBit = uint32_t{1} << (codeBits - 1);
  const uint32_t check = syndrome & (parityBit - 1);
  ones += static_cast<unsigned>(std::popcount(check));
  return check | ((ones & 1) != 0 ? parityBit : 0);
}

/// A bank of `size` bytes with `payload` at its start (the rest 0x5A) and a type-2 trailer.
inline std::vector<uint8_t> Type2Bank(size_t size, std::vector<uint8_t> payload = {}) {
  std::vector<uint8_t> bank(size, 0x5A);
  for (size_t i = 0; i < payload.size(); ++i) {
    bank[i] = payload[i];
  }
  const uint32_t crc = Crc32Bzip2(bank.data(), size - 6);
  for (int i = 0; i < 4; ++i) {
    bank[size - 6 + i] = static_cast<uint8_t>(crc >> (8 * i));
  }
  const uint32_t code = HammingCode(bank.data(), size - 2, 16);
  bank[size - 2] = static_cast<uint8_t>(code);
  bank[size - 1] = static_cast<uint8_t>(code >> 8);
  return bank;
}

/// A bank with a type-1 trailer: the CRC byte, then a check byte that nothing here relies on.
inline std::vector<uint8_t> Type1Bank(size_t size, std::vector<uint8_t> payload = {}) {
  std::vector<uint8_t> bank(size, 0x33);
  for (size_t i = 0; i < payload.size(); ++i) {
    bank[i] = payload[i];
  }
  bank[size - 2] = static_cast<uint8_t>(Crc32Bzip2(bank.data(), size - 2));
  bank[size - 1] = static_cast<uint8_t>(HammingCode(bank.data(), size - 1, 8));
  return bank;
}

/// A banked memory of four pages in RAM, which notes each read as (offset, length).
class CRamMemory final : public CNVStorage {
 public:
  CRamMemory() : CNVStorage("Ram", nullptr, uint64_t{0}), bytes(kNvmPages * kNvmPageBytes, 0xFF) {}
  uint32_t SizeGet() const override { return static_cast<uint32_t>(bytes.size()); }
  uint32_t Read(int32_t offset, uint8_t* data, uint32_t length) override {
    reads.push_back({offset, length});
    if (offset < 0 || static_cast<size_t>(offset) + length > bytes.size()) {
      return 0;
    }
    std::memcpy(data, &bytes[static_cast<size_t>(offset)], length);
    return 1;
  }
  uint32_t Write(int32_t, const uint8_t*, uint32_t) override { return 0; }
  /// Puts `section` at `offset` of page `page`.
  void Place(uint32_t page, uint32_t offset, const std::vector<uint8_t>& section) {
    std::memcpy(&bytes[page * kNvmPageBytes + offset], section.data(), section.size());
  }

  std::vector<uint8_t> bytes;
  std::vector<std::pair<int32_t, uint32_t>> reads;
};

}  // namespace irisk::nvmtest
