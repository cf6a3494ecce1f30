// The two engine records of a cross-correlation frame, read back by byte position; the template
// and window positions of points near the image's edges; and the track of a match code.
#include "irisk/geometry/vision/ncc_configs.h"

#include <gtest/gtest.h>

#include <cstring>

namespace irisk {
namespace {

template <typename T, typename Record>
T At(const Record& record, uint32_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(&record) + offset, sizeof value);
  return value;
}

uint32_t Field(uint32_t word, uint32_t shift, uint32_t width) {
  return (word >> shift) & ((1u << width) - 1);
}

TEST(NccConfigs, TheKeyPassRecordHoldsTheGridOfTheImage) {
  const struct {
    uint32_t w, h;
    uint16_t cellW, cellH, cellsAcross, cellsDown;
  } kCases[] = {
      {1000, 750, 40, 40, 24, 17},  // (W - 40) / 40 cells of 40
      {5200, 240, 40, 40, 127, 5},  // past 5120 across: 127 cells, of 5160 / 127
      {5300, 5200, 5260 / 127, 5160 / 127, 127, 127},
  };
  for (const auto& c : kCases) {
    sCIspGeneralProcessGCPrimConf_KostrelResKey r;
    ASSERT_TRUE(ncc::ResKeyConfigFill(c.w, c.h, &r));
    EXPECT_EQ(Field(At<uint32_t>(r, 0), 0, 2), 0b10u);
    EXPECT_EQ(At<uint32_t>(r, 4), c.w);
    EXPECT_EQ(At<uint32_t>(r, 8), c.h);
    EXPECT_EQ(At<uint32_t>(r, 12), 4u);
    const uint32_t control = At<uint32_t>(r, 60);
    EXPECT_EQ(Field(control, 0, 20), (1u << 5) | (1u << 8) | (1u << 9) | (1u << 10));
    const uint32_t filter = At<uint32_t>(r, 64);
    EXPECT_EQ(Field(filter, 0, 19), 1u | (1u << 6) | (3u << 8) | (0b010000u << 13));
    EXPECT_EQ(At<uint16_t>(r, 68), 20);
    EXPECT_EQ(At<uint16_t>(r, 70), 20);
    EXPECT_EQ(At<uint16_t>(r, 72), (c.w - 40) / 5);
    EXPECT_EQ(At<uint16_t>(r, 74), (c.h - 40) / 5);
    for (uint32_t i = 0; i < 25; ++i) {
      EXPECT_EQ(At<uint16_t>(r, 76 + 2 * i), 50) << i;
    }
    EXPECT_EQ(At<uint16_t>(r, 126) & 0x3FF, 32);
    EXPECT_EQ(Field(At<uint32_t>(r, 128), 0, 14), 32u | (7u << 10));
    EXPECT_EQ(At<uint32_t>(r, 132), 10000u);
    EXPECT_EQ(At<uint32_t>(r, 136), 1800u);
    EXPECT_EQ(At<uint16_t>(r, 140), 20);
    EXPECT_EQ(At<uint16_t>(r, 142), 20);
    EXPECT_EQ(At<uint16_t>(r, 144), c.cellW) << c.w;
    EXPECT_EQ(At<uint16_t>(r, 146), c.cellH) << c.h;
    EXPECT_EQ(At<uint16_t>(r, 148), c.cellsAcross) << c.w;
    EXPECT_EQ(At<uint16_t>(r, 150), c.cellsDown) << c.h;
  }
  // Narrower than the pass's border, the grid would wrap: no pass.
  sCIspGeneralProcessGCPrimConf_KostrelResKey r;
  EXPECT_FALSE(ncc::ResKeyConfigFill(39, 100, &r));
  EXPECT_FALSE(ncc::ResKeyConfigFill(100, 20, &r));
}

TEST(NccConfigs, TheCorrelationRecordListsEveryPointsWindowAndTemplate) {
  const ncc::sPoint points[] = {{100, 50}, {18, 30}, {5, 3}, {255, 185}};
  const uint32_t n = 4;
  static sCIspGeneralProcessGCPrimConf_NCC r;
  ncc::NccConfigFill(points, n, 260, 190, &r);
  const uint64_t head = At<uint64_t>(r, 0);
  EXPECT_EQ(head & 0x1FFF, 36u);
  EXPECT_EQ((head >> 16) & 0x7FFF, 9u * n);
  EXPECT_EQ((head >> 32) & 3, 0u);
  EXPECT_EQ(At<uint64_t>(r, 8), 4u);
  EXPECT_EQ(At<uint32_t>(r, 16) & 3, 0u);
  EXPECT_EQ(At<uint32_t>(r, 20) & 0xF, 0b0011u);
  EXPECT_EQ(At<uint32_t>(r, 108) & 0xF001F, 0xF0009u);
  const uint32_t search = At<uint32_t>(r, 112);
  EXPECT_EQ(Field(search, 0, 6), 16u);
  EXPECT_EQ(Field(search, 6, 10), 16u);
  EXPECT_EQ(Field(search, 24, 1), 0u);
  EXPECT_EQ(At<uint32_t>(r, 116) & 0xF, 0u);
  EXPECT_EQ(At<uint32_t>(r, 120) & 0x10003, 0u);
  EXPECT_EQ(At<uint32_t>(r, 124), 8u | (8u << 16));
  EXPECT_EQ(At<uint32_t>(r, 128), 0u);
  EXPECT_EQ(At<uint32_t>(r, 132), 0u);
  EXPECT_EQ(At<uint32_t>(r, 136), 21u | ((21u * n) << 11));
  const uint32_t parameters[] = {36, 21, 0x10000, 0x10001, 0, 0xC0001, 3};
  for (uint32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(At<uint32_t>(r, 140 + 4 * i), parameters[i]) << i;
  }
  EXPECT_EQ(At<uint32_t>(r, 168), 1u | (36u << 1) | (36u << 12));
  EXPECT_EQ(At<uint32_t>(r, 172), n);
  EXPECT_EQ(At<uint32_t>(r, 176), 0u);
  EXPECT_EQ(At<uint32_t>(r, 8372), 1u | (16u << 1) | (16u << 12));
  EXPECT_EQ(At<uint32_t>(r, 8376), n);
  // Windows at (x - 18, y - 18), templates at (x - 8, y - 8), packed x + 8192 y. A point at
  // x = 18 gets window x 1, not 0; nearer the edge both stay inside the image rather than wrap;
  // near the far edge the template stays 17 pixels short of it.
  const uint32_t windows[] = {82 + 8192 * 32, 1 + 8192 * 12, 1 + 8192 * 1, 237 + 8192 * 167};
  const uint32_t templates[] = {92 + 8192 * 42, 10 + 8192 * 22, 0 + 8192 * 0, 243 + 8192 * 173};
  for (uint32_t i = 0; i < n; ++i) {
    EXPECT_EQ(At<uint32_t>(r, 180 + 4 * i), windows[i]) << i;
    EXPECT_EQ(At<uint32_t>(r, 8384 + 4 * i), templates[i]) << i;
  }
  // An image narrower than a template keeps its templates at 0.
  EXPECT_EQ(ncc::TemplatePosition({10, 10}, 12, 12), 0u);
}

TEST(NccConfigs, AMatchCodeIsAnOffsetInHalfVisionPixels) {
  const ncc::sPoint key = ncc::UnpackKeyPoint(100 | 60 << 11 | 0xFFC00000u);
  EXPECT_EQ(key.x, 100u);
  EXPECT_EQ(key.y, 60u);
  int32_t kx, ky, mx, my;
  ncc::Track(key, 20u << 16 | 20u, &kx, &ky, &mx, &my);  // the centre: no motion
  EXPECT_EQ(kx, 400);
  EXPECT_EQ(ky, 240);
  EXPECT_EQ(mx, 400);
  EXPECT_EQ(my, 240);
  ncc::Track(key, 26u << 16 | 15u, &kx, &ky, &mx, &my);  // 3 right, 2.5 up, in vision pixels
  EXPECT_EQ(mx, 412);
  EXPECT_EQ(my, 230);
}

}  // namespace
}  // namespace irisk
