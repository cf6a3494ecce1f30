// A reader of bit fields packed most significant bit first and back to back across bytes, as the
// sensors' calibration memories store their defect lists. It never reads past the end of the
// image it is given: a field that would pass the end is refused and the reader stays where it was,
// so a count taken from the memory itself cannot walk it out of the buffer.
//
// A position is a byte offset and a bit within that byte, 7 being the most significant.

#pragma once

#include <cstdint>

namespace irisk {

class CNvmBitReader {
 public:
  /// The widest field one read returns.
  static constexpr uint32_t kMaxBits = 32;

  CNvmBitReader(const uint8_t* image, uint32_t size) : image_(image), size_(size) {}

  /// The next read starts at bit `bit` (7-0, higher values count as 7) of byte `byte`.
  void Seek(uint32_t byte, uint8_t bit = 7);
  /// Moves to the most significant bit of the next byte, unless the reader already stands on the
  /// most significant bit of a byte.
  void AlignToByte();
  /// The next `bits` bits (0 to 32) as a number, first bit read the most significant; the reader
  /// moves past them. False, with `value` 0 and the reader unmoved, when they would pass the end
  /// of the image or `bits` is above 32. Zero bits read 0.
  bool Read(uint32_t bits, uint32_t& value);

  uint32_t BytePosition() const { return byte_; }
  uint8_t BitPosition() const { return bit_; }
  /// The bits left from the position to the end of the image.
  uint64_t BitsLeft() const;
  /// Whether a read has been refused at the end of the image since the last Seek.
  bool Exhausted() const { return exhausted_; }

 private:
  const uint8_t* image_;
  uint32_t size_;
  uint32_t byte_ = 0;
  uint8_t bit_ = 7;
  bool exhausted_ = false;
};

}  // namespace irisk
