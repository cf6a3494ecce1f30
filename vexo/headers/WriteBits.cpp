/*
 * Bits gather in a partial byte, and each full one passes through CompleteByte, which puts an
 * escape byte before it where needed and appends it to the buffer. Start codes go straight to the
 * buffer, so they are neither escaped nor counted. A unit runs from StartUnit through a NAL header
 * and its fields to RbspTrailingBits or FinishUnit. The functions at the end work on plain words,
 * apart from the class.
 */
#include "vexo/headers/WriteBits.h"

#include <algorithm>
#include <array>
#include <bit>

#include "base/bits.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

constexpr uint8_t kEmulationPreventionByte = 3;

constexpr auto kReversedBytes = [] {
  std::array<uint8_t, 256> table{};
  for (uint32_t value = 0; value < table.size(); ++value) {
    for (uint32_t bit = 0; bit < 8; ++bit) {
      table[value] |= (value >> bit & 1) << (7 - bit);
    }
  }
  return table;
}();

}  // namespace

void WriteBits::restWriteBits(bool emulationPrevention) {
  emulationPrevention_ = emulationPrevention;
  bitCount_ = 0;
  recentBytes_ = 0xFFFF;
  StartUnit();
}

// recentBytes_ is left alone: a unit closed by RbspTrailingBits ends in the byte with the stop
// bit, which is not zero, so no run of zeros carries over.
void WriteBits::StartUnit() {
  partialBits_ = 0;
  partialByte_ = 0;
  insertedBits_ = 0;
  byteCount_ = 0;
}

uint32_t WriteBits::write_u(uint64_t value, uint32_t n) {
  bitCount_ += n;
  for (uint32_t left = n; left > 0;) {
    const uint32_t taken = std::min<uint32_t>(left, 8 - partialBits_);
    left -= taken;
    // Bits beyond the 64 of `value` are written as zeros; shifting by 64 or more would be
    // undefined.
    const uint64_t bits = left < 64 ? value >> left & base::LowBits(taken) : 0;
    partialByte_ = partialByte_ << taken | bits;
    partialBits_ += taken;
    if (partialBits_ == 8) {
      CompleteByte();
    }
  }
  return n;
}

bool WriteBits::write_flag(uint32_t value) {
  write_u(value, 1);
  return value & 1;
}

uint32_t WriteBits::write_ue(uint64_t value) {
  VRM_ASSERT_TEXT(value < UINT32_MAX, "val < (1ull<< 32)");
  // 3 becomes 4, binary 100: width 3 gives 2 * 3 - 1 = 5 bits, 00100, the leading zeros coming
  // from the wider field.
  return write_u(value + 1, 2 * std::bit_width(value + 1) - 1);
}

uint32_t WriteBits::write_se(int64_t value) {
  const int64_t narrow = static_cast<int32_t>(value);
  return write_ue(narrow > 0 ? 2 * narrow - 1 : -2 * narrow);
}

uint32_t WriteBits::align() { return write_u(0, (8 - partialBits_) % 8); }

uint32_t WriteBits::RbspTrailingBits(uint8_t* dst) {
  write_flag(true);
  align();
  if (dst != nullptr) {
    std::copy_n(buffer_, byteCount_, dst);
  }
  return byteCount_;
}

uint32_t WriteBits::FinishUnit(std::span<uint8_t> room) {
  if (RbspTrailingBits(nullptr) > room.size()) {
    return 0;
  }
  std::copy_n(buffer_, byteCount_, room.data());
  return byteCount_;
}

void WriteBits::nal_header(uint32_t nal_ref_idc, uint32_t nal_unit_type) {
  StoreStartCode();
  write_flag(false);  // forbidden_zero_bit
  write_u(nal_ref_idc, 2);
  write_u(nal_unit_type, 5);
}

void WriteBits::hevc_nal_header(uint8_t nal_unit_type, uint8_t nuh_layer_id,
                                uint8_t nuh_temporal_id_plus1) {
  StoreStartCode();
  write_flag(false);  // forbidden_zero_bit
  write_u(nal_unit_type, 6);
  write_u(nuh_layer_id, 6);
  write_u(nuh_temporal_id_plus1, 3);
}

void WriteBits::CompleteByte() {
  if (emulationPrevention_ && recentBytes_ == 0 && partialByte_ <= kEmulationPreventionByte) {
    Store(kEmulationPreventionByte);
    // The escape byte breaks the run, so counting starts again: five zero bytes come out as 0 0 3
    // 0 0 3 0.
    recentBytes_ = kEmulationPreventionByte;
    bitCount_ += 8;
    insertedBits_ += 8;
  }
  Store(partialByte_);
  recentBytes_ = recentBytes_ << 8 | partialByte_;
  partialByte_ = 0;
  partialBits_ = 0;
}

void WriteBits::Store(uint8_t byte) {
  byteCount_ = std::min(byteCount_ + 1, kCapacity);
  buffer_[byteCount_ - 1] = byte;
}

void WriteBits::StoreStartCode() {
  for (uint8_t byte : {0, 0, 0, 1}) {
    Store(byte);
  }
}

int numtoue(int value, int* code) {
  // Unsigned, so that the largest int does not overflow.
  const uint32_t word = static_cast<uint32_t>(value) + 1;
  *code = static_cast<int>(word);
  return 2 * std::bit_width(word) - 1;
}

uint32_t bitReverse(uint32_t word) {
  uint32_t reversed = 0;
  for (int byte = 0; byte < 4; ++byte, word >>= 8) {
    reversed = reversed << 8 | kReversedBytes[word & 0xFF];
  }
  return reversed;
}

void insertBitsLsb(uint32_t* words, uint32_t bitPos, const uint32_t* src, int nBits) {
  const uint32_t shift = bitPos % 32;
  words += bitPos / 32;
  // The word's bits from bitPos up are dropped, even those beyond nBits. At bitPos 36 the shift is
  // 4, and words[1] keeps its low four bits.
  uint64_t pending = *words & base::LowBits(shift);
  do {
    pending |= uint64_t{*src++} << shift;
    *words++ = base::Low32(pending);
    pending >>= 32;
    nBits -= 32;
  } while (nBits > 0);
  *words = base::Low32(pending);
}

}  // namespace vexo
