// Writes bit strings, most significant bit first, into a buffer of its own; with emulation
// prevention on, what comes out is a finished NAL unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vexo {

class WriteBits {
 public:
  static constexpr uint32_t kCapacity = 4096;  // once full, the last byte is overwritten
  static constexpr uint32_t kStartCodeBits = 32;

  WriteBits() : WriteBits(false) {}
  explicit WriteBits(bool emulationPrevention) { restWriteBits(emulationPrevention); }

  void restWriteBits(bool emulationPrevention);

  /// Empties the buffer for the next NAL unit. The bit count runs on.
  void StartUnit();

  // Each returns the length of its code in bits.
  uint32_t write_u(uint64_t value, uint32_t n);
  uint32_t write_ue(uint64_t value);
  uint32_t write_se(int64_t value);
  uint32_t align();

  /// Writes the low bit of `value` and returns it, so that it can guard what the flag announces.
  bool write_flag(uint32_t value);

  bool byte_aligned() const { return partialBits_ == 0; }

  /// Ends the unit and copies it to `dst`, if that is not null. Returns its size in bytes.
  uint32_t RbspTrailingBits(uint8_t* dst);

  /// The same into `room`; 0, and nothing copied, when it does not fit.
  uint32_t FinishUnit(std::span<uint8_t> room);

  // Both begin with a start code, which the bit count leaves out.
  void nal_header(uint32_t nal_ref_idc, uint32_t nal_unit_type);
  void hevc_nal_header(uint8_t nal_unit_type, uint8_t nuh_layer_id, uint8_t nuh_temporal_id_plus1);

  uint64_t BitCount() const { return bitCount_; }
  /// Of emulation prevention in this unit, modulo 256.
  uint8_t InsertedBits() const { return insertedBits_; }
  std::span<const uint8_t> Bytes() const { return {buffer_, byteCount_}; }

 private:
  void CompleteByte();
  void Store(uint8_t byte);
  void StoreStartCode();

  bool emulationPrevention_;
  uint64_t bitCount_;
  uint8_t partialBits_;
  uint16_t recentBytes_;
  uint8_t partialByte_;
  uint8_t insertedBits_;
  uint8_t buffer_[kCapacity];
  uint32_t byteCount_;
};

// The entropy engine reads its words least significant bit first.

/// The length of the Exp-Golomb code of `value`; `code` gets its significant bits.
int numtoue(int value, int* code);

uint32_t bitReverse(uint32_t word);

/// Appends at bit `bitPos`. Whole source words are stored, and one more word after them.
void insertBitsLsb(uint32_t* words, uint32_t bitPos, const uint32_t* src, int nBits);

}  // namespace vexo
