/*
 * Checks from raw bytes that rectangles are stored as x, y, width, height, in 32-bit pixel form
 * and 16-bit normalised form, and that a zoom command's factor directly follows its 32-bit
 * channel.
 */
#include "irisk/abi/rect.h"

#include <gtest/gtest.h>

#include "base/bytes.h"
#include "irisk/abi/zoom_command.h"

namespace irisk {
namespace {

TEST(Rect, PixelAndNormalisedRectanglesAreXYWidthHeight) {
  // A width of 0x10000 needs 17 bits, so a 16-bit field could not hold it.
  const sCIspRect rect{.x = 1, .y = 2, .width = 0x10000, .height = 4};
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(reinterpret_cast<const uint8_t*>(&rect) + 8), 0x10000u);
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(reinterpret_cast<const uint8_t*>(&rect) + 12), 4u);

  const sCIspRectNormalized normalized{.x = 250, .y = 0, .width = 500, .height = 1000};
  const auto* bytes = reinterpret_cast<const uint8_t*>(&normalized);
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(bytes), 250u);
  // Width is the low half, height the high.
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(bytes + 4), 1000u << 16 | 500);
}

TEST(ZoomCommand, FactorFollowsTheChannelWord) {
  sCIspCmdChZoomFactorSet command{};
  command.header.channel = 0x80000001;
  command.factor = 3072;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&command);
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(bytes + 8), 0x80000001u);
  EXPECT_EQ(base::LoadUnaligned<uint16_t>(bytes + 12), 3072);
}

}  // namespace
}  // namespace irisk
