// How the front end's write channels lay raw pixels out in memory, by the channel's pixel format
// (bits 8-15 of its format register) and its unpacked bit (bit 16).
//
//   format 0   8 bits   a byte a pixel
//   format 1  10 bits   packed: 4 pixels in 5 bytes, bytes 0-3 the high 8 bits of pixels 0-3,
//                       byte 4 their low 2 bits, pixel 0's in bits 0-1 (so 20 bytes per 16 pixels)
//   format 2  12 bits   packed: 2 pixels in 3 bytes, bytes 0-1 the high 8 bits, byte 2 the low 4
//                       bits, pixel 0's in bits 0-3
//   format 3  14 bits   packed: 4 pixels in 7 bytes, bytes 0-3 the high 8 bits, bytes 4-6 the low
//                       6 bits as one little-endian 24-bit word, pixel 0's in bits 0-5
//   format 4  16 bits   two bytes a pixel, little-endian
// Unpacked, a pixel deeper than 8 bits takes a little-endian 16-bit word, its value in the low
// bits. A line ends with the group that holds its last pixel; the group's missing pixels are 0.
//
// A pixel reaches the channel at the sensor's depth and is shifted to the channel's: left when the
// channel is deeper, right when it is shallower.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace sim {

struct PixelLayout {
  uint32_t bits;
  bool packed;

  /// Pixels in one packed group: 1 for a layout without packing.
  uint32_t GroupPixels() const;
  uint32_t GroupBytes() const;
  uint64_t LineBytes(uint64_t pixels) const;
  /// Writes `pixels`, already at this layout's depth, from the start of `out`, which holds
  /// LineBytes(pixels.size()) bytes.
  void Pack(std::span<const uint16_t> pixels, std::span<uint8_t> out) const;
  /// Pixel x of a line laid out by Pack, which holds at least LineBytes(x + 1) bytes.
  uint16_t Unpack(std::span<const uint8_t> line, uint32_t x) const;
  /// Pixels 0 to out.size() - 1 of such a line, which holds at least LineBytes(out.size()) bytes.
  void Unpack(std::span<const uint8_t> line, std::span<uint16_t> out) const;
};

/// The layout of a channel's format register; none for a format that the front end cannot write.
std::optional<PixelLayout> LayoutOfFormat(uint32_t format_register);

/// A pixel of `from` bits as a channel of `to` bits takes it.
constexpr uint16_t ToDepth(uint32_t value, uint32_t from, uint32_t to) {
  return static_cast<uint16_t>(to >= from ? value << (to - from) : value >> (from - to));
}

}  // namespace sim
