// How an engine operation turns its configuration record into its register image: one row per
// field, naming the bits that it takes from the record and the bits of the register that they go
// to. The other bits of a register keep what the image already holds. Every kind of operation is
// such a table.

#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace irisk {

struct sOperationField {
  enum eKind : uint8_t {
    kCopy,    // the record's bits into the register's
    kInvert,  // the same, inverted
    kSet,     // the register's bits set, whatever the record holds
    kClear,   // the register's bits cleared
  };
  /// A row that applies only when a record bit has a given value.
  struct sCondition {
    uint16_t recordOffset;  // 0xFFFF: always
    uint8_t bit;
    uint8_t value;
  };
  static constexpr sCondition kAlways{0xFFFF, 0, 0};

  uint16_t recordOffset;
  uint8_t recordBytes;  // 1, 2 or 4
  uint8_t recordShift;
  uint8_t bits;
  uint32_t registerOffset;  // from the kind's register base
  uint8_t registerShift;
  eKind kind = kCopy;
  sCondition condition = kAlways;
};

/// A field of `bits` bits at `shift` in the record, copied to the same place in the register.
constexpr sOperationField Same(uint16_t offset, uint8_t bytes, uint8_t shift, uint8_t bits,
                               uint32_t reg) {
  return {offset, bytes, shift, bits, reg, shift};
}
constexpr sOperationField Constant(uint32_t reg, uint8_t shift, uint8_t bits,
                                   sOperationField::eKind kind) {
  return {0, 0, 0, bits, reg, shift, kind};
}

inline uint32_t RecordBits(const uint8_t* record, uint16_t offset, uint8_t bytes, uint8_t shift,
                           uint8_t bits) {
  uint32_t word = 0;
  std::memcpy(&word, record + offset, bytes);
  const uint32_t mask = bits >= 32 ? 0xFFFFFFFF : (1u << bits) - 1;
  return word >> shift & mask;
}

/// Writes the rows into `image`; `wordOf(registerOffset)` gives the image word of a register.
template <typename WordOf>
void ApplyFields(std::span<const sOperationField> fields, const void* record, WordOf wordOf) {
  const auto* bytes = static_cast<const uint8_t*>(record);
  for (const sOperationField& f : fields) {
    if (f.condition.recordOffset != sOperationField::kAlways.recordOffset &&
        RecordBits(bytes, f.condition.recordOffset, 4, f.condition.bit, 1) != f.condition.value) {
      continue;
    }
    const uint32_t mask = (f.bits >= 32 ? 0xFFFFFFFF : (1u << f.bits) - 1) << f.registerShift;
    uint32_t& word = wordOf(f.registerOffset);
    uint32_t value = 0;
    switch (f.kind) {
      case sOperationField::kCopy:
        value = RecordBits(bytes, f.recordOffset, f.recordBytes, f.recordShift, f.bits)
                << f.registerShift;
        break;
      case sOperationField::kInvert:
        value = ~(RecordBits(bytes, f.recordOffset, f.recordBytes, f.recordShift, f.bits)
                  << f.registerShift);
        break;
      case sOperationField::kSet:
        value = mask;
        break;
      case sOperationField::kClear:
        value = 0;
        break;
    }
    word = (word & ~mask) | (value & mask);
  }
}

}  // namespace irisk
