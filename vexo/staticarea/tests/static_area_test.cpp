#include "vexo/staticarea/static_area.h"

#include <gtest/gtest.h>

#include <bitset>

#include "vexo/codec/sCommonParams.h"

namespace vexo {
namespace {

TEST(StaticAreaQueue, OneEntryStaysFree) {
  _CavlcCbp0FlagBufQueueType queue{};
  StaticAreaMap memory[_CavlcCbp0FlagBufQueueType::kEntries];
  InitCbp0FlagBufQueue(&queue, memory);
  for (uint32_t k = 0; k < 6; ++k) {
    sCbp0FlagBuf* entry = TryGetEmptyCbp0FlagBufFromQueue(&queue);
    ASSERT_NE(entry, nullptr) << k;
    EXPECT_EQ(entry->bitmap, memory[k]);
    EXPECT_EQ(GetEmptyCbp0FlagBufFromQueueDone(&queue), 0);
  }
  EXPECT_EQ(TryGetEmptyCbp0FlagBufFromQueue(&queue), nullptr);
  EXPECT_EQ(GetEmptyCbp0FlagBufFromQueueDone(&queue), -1);
  queue.consumer = 0;  // the task took the first
  EXPECT_NE(TryGetEmptyCbp0FlagBufFromQueue(&queue), nullptr);
}

/// An H.264 stream whose maps go to the static-area task, so nothing reaches the hardware.
class StaticAreaMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    params_ = std::make_unique<sCommonParams>();
    params_->codec_type = VEXO_VIDEO_CODEC_AVC;
    params_->eStaticAreasLowQpSel = STATICAREAS_LOWQP_TASK;
    Resize(8, 6, false);
  }

  void Resize(uint32_t columns, uint32_t rows, bool pairs) {
    params_->pic_width_in_mbs = columns;
    params_->pic_height_in_mbs = rows;
    params_->bLowerQP4MbEn = pairs;
    params_->staticMapWordsPerRow = 1;
  }

  /// Cells of `still` have had no residual in `frames` of three frames.
  void Count(std::initializer_list<std::pair<uint32_t, uint32_t>> still, uint32_t frames) {
    uint32_t bitmap[BITMAP_16X16_BUF_SIZE_IN_WORDS] = {};
    for (auto [x, y] : still) {
      bitmap[y] |= 1u << x;
    }
    const uint32_t none[BITMAP_16X16_BUF_SIZE_IN_WORDS] = {};
    for (uint32_t frame = 0; frame < 3; ++frame) {
      AccumulateCbp0Cnts(params_.get(), frame < frames ? bitmap : none, frame != 0);
    }
  }

  bool Flagged(uint32_t x, uint32_t y) const { return (params_->staticArea.task.map[y] >> x) & 1; }

  std::unique_ptr<sCommonParams> params_;
};

TEST_F(StaticAreaMapTest, InsideCellNeedsHalfItsNeighboursStill) {
  // Four of the eight neighbours of (3, 3), in three frames of three.
  Count({{2, 2}, {3, 2}, {4, 2}, {2, 3}}, 3);
  CalculateLowerMbQpFlag(params_.get());
  EXPECT_TRUE(Flagged(3, 3));
  Count({{2, 2}, {3, 2}, {4, 2}}, 3);
  CalculateLowerMbQpFlag(params_.get());
  EXPECT_FALSE(Flagged(3, 3));
}

TEST_F(StaticAreaMapTest, TaskThresholdIsTwoFrames) {
  Count({{2, 2}, {3, 2}, {4, 2}, {2, 3}}, 1);
  CalculateLowerMbQpFlag(params_.get());
  EXPECT_FALSE(Flagged(3, 3));
  Count({{2, 2}, {3, 2}, {4, 2}, {2, 3}}, 2);
  CalculateLowerMbQpFlag(params_.get());
  EXPECT_TRUE(Flagged(3, 3));
}

TEST_F(StaticAreaMapTest, CornersAndEdgesNeedFewer) {
  Count({{1, 1}}, 3);  // one neighbour of the corner, of two edge cells and of inside cells
  CalculateLowerMbQpFlag(params_.get());
  EXPECT_TRUE(Flagged(0, 0));
  EXPECT_FALSE(Flagged(1, 0));
  EXPECT_FALSE(Flagged(2, 2));
  EXPECT_EQ(params_->staticArea.task.flaggedMbs, 1u);
}

TEST_F(StaticAreaMapTest, PairCellAtOddCornerCountsOneMacroblock) {
  Resize(5, 5, true);  // 3 x 3 cells; the last column and row cover one macroblock each
  Count({{1, 1}}, 3);
  CalculateLowerMbQpFlag(params_.get());
  EXPECT_TRUE(Flagged(2, 2));
  EXPECT_EQ(std::bitset<32>(params_->staticArea.task.map[0]).count() +
                std::bitset<32>(params_->staticArea.task.map[1]).count() +
                std::bitset<32>(params_->staticArea.task.map[2]).count(),
            4u);  // all four corners
  EXPECT_EQ(params_->staticArea.task.flaggedMbs, 4u + 2u + 2u + 1u);
}

}  // namespace
}  // namespace vexo
