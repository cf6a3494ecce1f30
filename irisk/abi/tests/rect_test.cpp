#include "irisk/abi/rect.h"

#include <gtest/gtest.h>

#include "base/bytes.h"

namespace irisk {
namespace {

TEST(Rect, PixelAndNormalisedRectanglesAreXYWidthHeight) {
  const sCIspRect rect{.x = 1, .y = 2, .width = 0x10000, .height = 4};
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(reinterpret_cast<const uint8_t*>(&rect) + 8), 0x10000u);
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(reinterpret_cast<const uint8_t*>(&rect) + 12), 4u);

  const sCIspRectNormalized normalized{.x = 250, .y = 0, .width = 500, .height = 1000};
  const auto* bytes = reinterpret_cast<const uint8_t*>(&normalized);
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(bytes), 250u);
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(bytes + 4), 1000u << 16 | 500);
}

}  // namespace
}  // namespace irisk
