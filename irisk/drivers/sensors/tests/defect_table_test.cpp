// Defect lists as decoded from a module's memory and the per-mode tables built from them.

#include <gmock/gmock.h>

#include <cstdint>
#include <vector>

#include "irisk/drivers/sensors/CStaticDefectTable.h"

namespace irisk {
namespace {

using testing::ElementsAre;

TEST(DefectPixelList, KeepsUniqueNonNegativePixelsUpToItsCapacity) {
  CDefectPixelList list(4);
  EXPECT_TRUE(list.Add(10, 5));
  EXPECT_FALSE(list.Add(10, 5));  // listed already
  EXPECT_FALSE(list.Add(-1, 5));
  EXPECT_FALSE(list.Add(3, -2));
  EXPECT_TRUE(list.Add(2, 9));
  EXPECT_TRUE(list.Add(10, 1));
  EXPECT_TRUE(list.Add(2, 3));
  EXPECT_TRUE(list.Full());
  EXPECT_FALSE(list.Add(0, 0));  // a full list takes no more
  list.Sort();
  std::vector<std::pair<int, int>> order;
  for (uint32_t i = 0; i < list.Count(); ++i) {
    order.emplace_back(list[i].row, list[i].column);
  }
  EXPECT_THAT(order,
              ElementsAre(std::pair{2, 3}, std::pair{2, 9}, std::pair{10, 1}, std::pair{10, 5}));
}

TEST(StaticDefectTable, SortedPackedWordsWithOneSeparatorBeforeRow2048) {
  CStaticDefectTable table(8);
  table.Begin();
  // Taken out of order, with a repeat and pixels outside a 4032 x 3024 output.
  EXPECT_TRUE(table.Emit(2100, 7, 4032, 3024));
  EXPECT_TRUE(table.Emit(5, 40, 4032, 3024));
  EXPECT_FALSE(table.Emit(5, 40, 4032, 3024));
  EXPECT_TRUE(table.Emit(2047, 4031, 4032, 3024));
  EXPECT_TRUE(table.Emit(3000, 1, 4032, 3024));
  EXPECT_FALSE(table.Emit(3024, 1, 4032, 3024));
  EXPECT_FALSE(table.Emit(1, 4032, 4032, 3024));
  EXPECT_FALSE(table.Emit(-1, 1, 4032, 3024));

  sCImageSensorStaticDefecTableInfo info{};
  uint32_t count = 0;
  sCIspStaticDPCData dpc[8] = {};
  table.Finish(&info, &count, dpc);
  EXPECT_EQ(count, 5u);  // four pixels and the separator
  EXPECT_EQ(info.count, 5u);
  EXPECT_EQ(info.bytes, 20u);
  const auto* words = reinterpret_cast<const uint32_t*>(info.table);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(words) % 64, 0u);
  // Row 2100 is stored as 52 after the separator, row 3000 as 952.
  EXPECT_THAT(
      std::vector<uint32_t>(words, words + 5),
      ElementsAre(5u << 13 | 40, 2047u << 13 | 4031, 0xFFFFFFu, 52u << 13 | 7, 952u << 13 | 1));
  EXPECT_EQ(dpc[0].column, 40);
  EXPECT_EQ(dpc[0].row, 5);
  EXPECT_EQ(dpc[2].row, 2100);
  EXPECT_EQ(dpc[3].row, 3000);
  EXPECT_EQ(dpc[3].mark[0], 0xFF);
  EXPECT_EQ(dpc[3].mark[1], 0xFF);
  EXPECT_EQ(dpc[3].reserved, 0);
}

TEST(StaticDefectTable, ANarrowRowFieldAndAnEmptyTable) {
  CStaticDefectTable table(4, 0x7FF);
  table.Begin();
  table.Emit(2049, 3, 4000, 3000);
  table.Emit(1, 2, 4000, 3000);
  sCImageSensorStaticDefecTableInfo info{};
  uint32_t count = 0;
  table.Finish(&info, &count, nullptr);
  EXPECT_EQ(count, 3u);
  EXPECT_THAT(std::vector<uint32_t>(table.Words(), table.Words() + 3),
              ElementsAre(1u << 13 | 2, 0xFFFFFFu, 1u << 13 | 3));

  table.Begin();
  info = {reinterpret_cast<const sCIspStaticDPCData*>(&count), 99, 99};
  table.Finish(&info, &count, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(info.bytes, 0u);
  EXPECT_EQ(info.count, 0u);
}

TEST(StaticDefectTable, AFullTableStillHasRoomForItsSeparator) {
  // Every listed pixel lies at or beyond row 2048, so the table is one word longer than the list.
  constexpr uint32_t kPixels = 500;
  CStaticDefectTable table(kPixels);
  table.Begin();
  for (uint32_t i = 0; i < kPixels + 3; ++i) {
    table.Emit(static_cast<int32_t>(2048 + i / 100), static_cast<int32_t>(i % 100), 4000, 3000);
  }
  EXPECT_EQ(table.PixelCount(), kPixels);
  sCImageSensorStaticDefecTableInfo info{};
  uint32_t count = 0;
  std::vector<sCIspStaticDPCData> dpc(kPixels);
  table.Finish(&info, &count, dpc.data());
  ASSERT_EQ(count, kPixels + 1);
  const auto* words = reinterpret_cast<const uint32_t*>(info.table);
  EXPECT_EQ(words[0], 0xFFFFFFu);
  EXPECT_EQ(words[kPixels], (4u << 13) | 99);
}

TEST(StaticDefectTable, RecordsAloneCountOnlyThePixels) {
  // Rows on both sides of 2048: the packed table gets a separator, the records do not.
  CStaticDefectTable table(4);
  table.Begin();
  table.Emit(2100, 7, 4032, 3024);
  table.Emit(5, 40, 4032, 3024);
  uint32_t count = 99;
  sCIspStaticDPCData dpc[4] = {};
  table.Finish(nullptr, &count, dpc);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(dpc[0].row, 5);
  EXPECT_EQ(dpc[1].row, 2100);

  sCImageSensorStaticDefecTableInfo info{};
  table.Finish(&info, &count, dpc);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(info.count, 3u);
}

TEST(StaticDefectTable, BinnedCoordinatesKeepTheirParity) {
  std::vector<int32_t> mapped;
  for (int32_t v = 0; v < 10; ++v) {
    mapped.push_back(DefectBinnedCoordinate(v));
  }
  EXPECT_THAT(mapped, ElementsAre(0, 1, 0, 1, 2, 3, 2, 3, 4, 5));
}

}  // namespace
}  // namespace irisk
