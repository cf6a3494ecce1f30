// What the header writers' tests share: test pictures, the bits that the hardware would put behind
// a header, and the decoder that judges the result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sim/devices/vexo_encoder/coding/bit_writer.h"
#include "sim/devices/vexo_encoder/coding/decoder.h"

namespace vexo::testing_support {

/// One 8-bit 4:2:0 picture, planes one after the other.
struct Picture {
  uint32_t width;
  uint32_t height;
  std::vector<uint8_t> bytes;

  uint8_t& Sample(int plane, uint32_t x, uint32_t y);
  /// Beyond the edge, the nearest sample: how a host pads to whole blocks.
  uint8_t Padded(int plane, uint32_t x, uint32_t y);
  /// Whether the square of `size` luma samples at (x, y) differs from `other`'s, padding included.
  bool BlockDiffers(Picture& other, uint32_t x, uint32_t y, uint32_t size);
};

/// A gradient with a square that moves 32 samples a frame.
Picture Pattern(uint32_t width, uint32_t height, uint32_t frame);

/// The luma and then both chroma squares of a block, 8 bits a sample.
void PcmSamples(sim::BitWriter& out, Picture& picture, uint32_t x, uint32_t y, uint32_t size);

using sim::AppendEscaped;

/// Decodes with `-xerror -err_detect explode`, and returns the pictures.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& stream, const char* format);
using sim::TraceHeaders;

/// All pictures, one after the other, as the decoder writes them.
std::vector<uint8_t> Concatenated(const std::vector<Picture>& pictures);

}  // namespace vexo::testing_support
