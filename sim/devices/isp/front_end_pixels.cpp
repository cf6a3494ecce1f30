/*
 * Turns a format register into a pixel layout, and converts lines between 16-bit pixel values and
 * their bytes in memory. Packed layouts work in groups, the fewest pixels that fill whole bytes,
 * and the line size, Pack and both forms of Unpack are built on that group. Pack and the two
 * Unpacks spell out the same byte order separately, so a change to one must be made in all three.
 */
#include "sim/devices/isp/front_end_pixels.h"

#include <algorithm>

#include "base/bits.h"

namespace sim {
namespace {

constexpr base::Field kFormat{.shift = 8, .width = 8};
constexpr uint32_t kUnpacked = base::Bit(16);
// Indexed by the register's format code, so the order matters; a code past the end has no layout.
constexpr uint32_t kDepths[] = {8, 10, 12, 14, 16};

}  // namespace

std::optional<PixelLayout> LayoutOfFormat(uint32_t format_register) {
  const uint32_t format = kFormat.Get(format_register);
  if (format >= std::size(kDepths)) {
    return std::nullopt;
  }
  const uint32_t bits = kDepths[format];
  // Depths of 8 and 16 bits already fill whole bytes, so the unpacked bit makes no difference to
  // them. Register 0x100 gives 10 bits packed, 0x10100 gives 10 bits in two bytes each.
  const bool packable = bits == 10 || bits == 12 || bits == 14;
  return PixelLayout{.bits = bits, .packed = packable && (format_register & kUnpacked) == 0};
}

uint32_t PixelLayout::GroupPixels() const {
  if (!packed) {
    return 1;
  }
  // 2 pixels of 12 bits fill 3 bytes; 4 pixels fill 5 bytes at 10 bits and 7 at 14.
  return bits == 12 ? 2 : 4;
}

uint32_t PixelLayout::GroupBytes() const {
  if (!packed) {
    return bits > 8 ? 2 : 1;
  }
  return GroupPixels() * bits / 8;
}

uint64_t PixelLayout::LineBytes(uint64_t pixels) const {
  // A part group takes a whole group's bytes: 5 pixels of 10 bits need 10. Pack's `out` must be at
  // least this long.
  return base::DivideRoundingUp(pixels, GroupPixels()) * GroupBytes();
}

void PixelLayout::Pack(std::span<const uint16_t> pixels, std::span<uint8_t> out) const {
  if (!packed) {
    for (size_t x = 0; x < pixels.size(); ++x) {
      if (bits > 8) {
        out[2 * x] = static_cast<uint8_t>(pixels[x]);
        out[2 * x + 1] = static_cast<uint8_t>(pixels[x] >> 8);
      } else {
        out[x] = static_cast<uint8_t>(pixels[x]);
      }
    }
    return;
  }
  // The high bytes first, then every pixel's low bits, pixel 0 lowest; a last group that the line
  // fills only in part has 0 for its missing pixels.
  const uint32_t group = GroupPixels(), bytes = GroupBytes();
  const uint32_t low_bits = bits - 8;
  for (size_t first = 0, at = 0; first < pixels.size(); first += group, at += bytes) {
    uint16_t p[4] = {};
    std::copy_n(pixels.begin() + first, std::min<size_t>(group, pixels.size() - first), p);
    uint32_t low = 0;
    for (uint32_t n = 0; n < group; ++n) {
      out[at + n] = static_cast<uint8_t>(p[n] >> low_bits);
      // At 10 bits, pixels 0x3FF, 0, 1, 2 give high bytes FF 00 00 00 and low bits 3 | 1 << 4 | 2
      // << 6 = 0x93, the fifth byte.
      low |= (p[n] & base::LowBits(low_bits)) << (n * low_bits);
    }
    for (uint32_t n = 0; n < bytes - group; ++n) {
      out[at + group + n] = static_cast<uint8_t>(low >> (8 * n));
    }
  }
}

uint16_t PixelLayout::Unpack(std::span<const uint8_t> line, uint32_t x) const {
  const uint32_t group = GroupPixels();
  // Pixel 6 at 10 bits is in the group at byte 5, as its pixel 2: its high byte is byte 7, and its
  // low bits are bits 4 and 5 of byte 9.
  const uint8_t* at = line.data() + static_cast<size_t>(x / group) * GroupBytes();
  if (!packed) {
    return static_cast<uint16_t>(bits > 8 ? at[0] | at[1] << 8 : at[0]);
  }
  const uint32_t low_bits = bits - 8;
  uint32_t low = 0;
  for (uint32_t n = 0; n < GroupBytes() - group; ++n) {
    low |= static_cast<uint32_t>(at[group + n]) << (8 * n);
  }
  const uint32_t n = x % group;
  return static_cast<uint16_t>(at[n] << low_bits |
                               (low >> (n * low_bits) & base::LowBits(low_bits)));
}

void PixelLayout::Unpack(std::span<const uint8_t> line, std::span<uint16_t> out) const {
  const uint32_t group = GroupPixels();
  if (!packed) {
    for (size_t x = 0; x < out.size(); ++x) {
      out[x] = bits > 8 ? static_cast<uint16_t>(line[2 * x] | line[2 * x + 1] << 8) : line[x];
    }
    return;
  }
  // Whole groups at a time: their high bytes, then the low bits of each, pixel 0 lowest.
  const uint32_t low_bits = bits - 8, bytes = GroupBytes();
  size_t x = 0;
  for (const uint8_t* at = line.data(); x + group <= out.size(); x += group, at += bytes) {
    uint32_t low = 0;
    for (uint32_t n = 0; n < bytes - group; ++n) {
      low |= static_cast<uint32_t>(at[group + n]) << (8 * n);
    }
    for (uint32_t n = 0; n < group; ++n) {
      out[x + n] = static_cast<uint16_t>(at[n] << low_bits |
                                         (low >> (n * low_bits) & base::LowBits(low_bits)));
    }
  }
  // The pixels of a last, partly used group are read singly; `line` must still hold that group's
  // low bytes, which come after all its high bytes.
  for (; x < out.size(); ++x) {
    out[x] = Unpack(line, static_cast<uint32_t>(x));
  }
}

}  // namespace sim
