// A bit field starting at bit b of byte p takes the low b + 1 bits of that byte, then whole bytes,
// then the high bits of its last byte; the reader gathers them into 64 bits and shifts the
// surplus of the last byte away.

#include "irisk/drivers/sensors/CNvmBitReader.h"

namespace irisk {

void CNvmBitReader::Seek(uint32_t byte, uint8_t bit) {
  byte_ = byte;
  bit_ = bit > 7 ? 7 : bit;
  exhausted_ = false;
}

void CNvmBitReader::AlignToByte() {
  if (bit_ != 7) {
    ++byte_;
    bit_ = 7;
  }
}

uint64_t CNvmBitReader::BitsLeft() const {
  if (byte_ >= size_) {
    return 0;
  }
  return uint64_t{size_ - byte_ - 1} * 8 + bit_ + 1;
}

bool CNvmBitReader::Read(uint32_t bits, uint32_t& value) {
  value = 0;
  if (bits == 0) {
    return true;
  }
  if (bits > kMaxBits || image_ == nullptr || bits > BitsLeft()) {
    exhausted_ = true;
    return false;
  }
  // Bits still to take after the first byte's, and the byte that holds the last of them.
  const uint32_t firstBits = bit_ + 1u;
  const uint32_t rest = bits > firstBits ? bits - firstBits : 0;
  const uint32_t last = byte_ + (rest + 7) / 8;
  uint64_t gathered = image_[byte_] & ((1u << firstBits) - 1);
  for (uint32_t i = byte_ + 1; i <= last; ++i) {
    gathered = gathered << 8 | image_[i];
  }
  const uint32_t available = firstBits + 8 * (last - byte_);
  const uint32_t surplus = available - bits;
  value = static_cast<uint32_t>(gathered >> surplus);
  if (surplus == 0) {
    byte_ = last + 1;
    bit_ = 7;
  } else {
    byte_ = last;
    bit_ = static_cast<uint8_t>(surplus - 1);
  }
  return true;
}

}  // namespace irisk
