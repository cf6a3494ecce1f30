/*
 * Makes 8-bit 4:2:0 test pictures and sets them against what a decoder returns for a stream.
 * Pattern fills a picture through Sample, while PcmSamples and BlockDiffers read through Padded,
 * so a block that reaches over the edge sees the border samples repeated. Concatenated joins the
 * expected pictures into one byte vector, the same form in which Decode returns its result.
 */
#include "vexo/headers/tests/stream_judge.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vexo::testing_support {

uint8_t& Picture::Sample(int plane, uint32_t x, uint32_t y) {
  const uint32_t lumaSize = width * height;
  const uint32_t planeWidth = plane == 0 ? width : width / 2;
  // Each chroma plane is a quarter of the luma plane: at 64x64, plane 1 starts at byte 4096 and
  // plane 2 at 5120.
  const uint32_t offset = plane == 0 ? 0 : lumaSize + (plane - 1) * lumaSize / 4;
  return bytes[offset + y * planeWidth + x];
}

uint8_t Picture::Padded(int plane, uint32_t x, uint32_t y) {
  const uint32_t shift = plane == 0 ? 0 : 1;
  return Sample(plane, std::min(x, (width >> shift) - 1), std::min(y, (height >> shift) - 1));
}

bool Picture::BlockDiffers(Picture& other, uint32_t x0, uint32_t y0, uint32_t size) {
  for (int plane = 0; plane < 3; ++plane) {
    const uint32_t shift = plane == 0 ? 0 : 1;
    for (uint32_t y = y0 >> shift; y < (y0 + size) >> shift; ++y) {
      for (uint32_t x = x0 >> shift; x < (x0 + size) >> shift; ++x) {
        if (Padded(plane, x, y) != other.Padded(plane, x, y)) {
          return true;
        }
      }
    }
  }
  return false;
}

Picture Pattern(uint32_t width, uint32_t height, uint32_t frame) {
  Picture picture{width, height, std::vector<uint8_t>(width * height * 3 / 2)};
  for (int plane = 0; plane < 3; ++plane) {
    const uint32_t shift = plane == 0 ? 0 : 1;
    for (uint32_t y = 0; y < height >> shift; ++y) {
      for (uint32_t x = 0; x < width >> shift; ++x) {
        // The shift applies to the product, so frame 2 puts the square at luma column 64 and
        // chroma column 32, where its 24x40 samples become 12x20.
        const uint32_t square = 32 * frame >> shift;
        const bool inSquare = x >= square && x < square + (24u >> shift) && y < (40u >> shift);
        picture.Sample(plane, x, y) =
            inSquare ? 235 - 40 * plane : static_cast<uint8_t>((x * 3 + y * 5 + 60 * plane) & 0xFF);
      }
    }
  }
  return picture;
}

void PcmSamples(sim::BitWriter& out, Picture& picture, uint32_t x0, uint32_t y0, uint32_t size) {
  for (int plane = 0; plane < 3; ++plane) {
    const uint32_t shift = plane == 0 ? 0 : 1;
    for (uint32_t y = y0 >> shift; y < (y0 + size) >> shift; ++y) {
      for (uint32_t x = x0 >> shift; x < (x0 + size) >> shift; ++x) {
        out.U(picture.Padded(plane, x, y), 8);
      }
    }
  }
}

std::vector<uint8_t> Decode(const std::vector<uint8_t>& stream, const char* format) {
  const sim::DecodeResult result = sim::DecodeStream(stream, format);
  // A failed decode is recorded with its log but does not stop the test: the pictures are returned
  // even then.
  EXPECT_TRUE(result.ok) << result.log;
  return result.pictures;
}

std::vector<uint8_t> Concatenated(const std::vector<Picture>& pictures) {
  std::vector<uint8_t> all;
  for (const Picture& picture : pictures) {
    all.insert(all.end(), picture.bytes.begin(), picture.bytes.end());
  }
  return all;
}

}  // namespace vexo::testing_support
