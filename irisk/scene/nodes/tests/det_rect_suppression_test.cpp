// The merge and suppression family on hand-made boxes whose overlaps are worked out here, and the
// same-class suppression against a greedy suppression written apart.

#include "irisk/scene/nodes/det_rect_suppression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace irisk {
namespace {

AcDetRect Box(float x0, float y0, float x1, float y1, uint32_t classId = 1, float score = 0.5f) {
  AcDetRect r{};
  r.x0 = x0;
  r.y0 = y0;
  r.x1 = x1;
  r.y1 = y1;
  r.classId = classId;
  r.score = score;
  return r;
}

// A 10 x 10 box and one shifted right so that IoU = (10 - d) / (10 + d).
AcDetRect Shifted(float d, uint32_t classId = 1, float score = 0.5f) {
  return Box(d, 0, 10 + d, 10, classId, score);
}

TEST(DetRectSuppression, EveryMemberHandlesEmptyAndSingleArrays) {
  AcDetRect one[1] = {Box(0, 0, 4, 4)};
  uint8_t flags[1];
  EXPECT_EQ(acDetRectWeightedMerge(one, 0, 0.6f, 1), 0u);
  EXPECT_EQ(acNonMaxSuppression(one, 0, 0.5f), 0u);
  EXPECT_EQ(acCrossClassSuppression(one, 1, 2, 0, 0.8f), 0u);
  EXPECT_EQ(acDetRectSmallRectSuppression(one, 0, 0.55f, 0.8f), 0u);
  EXPECT_EQ(acDetRectLowMergeCountSuppression(one, 0, 0.3f, 5, 10), 0u);
  EXPECT_EQ(acNonMaxSuppressionSmallbox(one, 0, 0.5f), 0u);
  EXPECT_EQ(acRemoveOverlapBoxes(one, 0, 0.5f, flags, 1), 0u);
  EXPECT_EQ(acNonMaxSuppression(one, 1, 0.5f), 1u);
  EXPECT_EQ(acRemoveOverlapBoxes(one, 1, 0.5f, flags, 1), 1u);
  EXPECT_EQ(acDetRectWeightedMerge(one, 1, 0.6f, 1), 1u);
  EXPECT_EQ(one[0].mergeCount, 1u);
  EXPECT_FLOAT_EQ(one[0].x1, 4.0f);
}

TEST(DetRectSuppression, IoUOfShiftedSquares) {
  EXPECT_FLOAT_EQ(acDetRectIoU(Shifted(0), Shifted(5)), 5.0f / 15.0f);
  EXPECT_FLOAT_EQ(acDetRectIoU(Shifted(0), Shifted(20)), 0.0f);
  EXPECT_FLOAT_EQ(acDetRectIoU(Box(1, 1, 1, 1), Box(1, 1, 1, 1)), 0.0f);  // no union
}

TEST(DetRectSuppression, WeightedMergeAveragesByScoreWhateverTheClass) {
  AcDetRect same[2] = {Shifted(0, 1, 0.9f), Shifted(0, 2, 0.3f)};
  ASSERT_EQ(acDetRectWeightedMerge(same, 2, 0.6f, 1.0f), 1u);
  EXPECT_EQ(same[0].mergeCount, 2u);
  EXPECT_EQ(same[0].classId, 1u);
  EXPECT_FLOAT_EQ(same[0].x0, 0.0f);
  EXPECT_FLOAT_EQ(same[0].x1, 10.0f);

  // Offset by 0.2: cost = 0.2 / 10 + 1 - sqrt(98 / 102) = 0.04, and at least 0.96 of each side
  // overlaps. The corner moves to the score-weighted mean 0.75 x 0 + 0.25 x 0.2.
  AcDetRect near[3] = {Shifted(0, 1, 0.75f), Box(0.2f, 0, 10.2f, 10, 1, 0.25f), Shifted(30)};
  ASSERT_EQ(acDetRectWeightedMerge(near, 3, 0.6f, 1.0f), 2u);
  EXPECT_EQ(near[0].mergeCount, 2u);
  EXPECT_FLOAT_EQ(near[0].x0, 0.05f);
  EXPECT_FLOAT_EQ(near[0].x1, 10.05f);
  EXPECT_EQ(near[1].mergeCount, 1u);
  EXPECT_FLOAT_EQ(near[1].x0, 30.0f);

  // A box without width keeps every other box.
  AcDetRect flat[2] = {Box(5, 0, 5, 10), Shifted(0)};
  EXPECT_EQ(acDetRectWeightedMerge(flat, 2, 0.6f, 1.0f), 2u);
}

TEST(DetRectSuppression, SameClassSuppressionAveragesThePoseOfSquareBoxes) {
  AcDetRect rects[4] = {Shifted(0.5f, 1, 0.6f), Shifted(0, 1, 0.9f), Shifted(0, 2, 0.8f),
                        Shifted(1, 1, 0.7f)};
  rects[0].squareAnchor = rects[3].squareAnchor = 1;
  rects[0].roll = 30;
  rects[3].roll = 90;
  rects[0].yaw = 10;
  rects[3].yaw = -30;
  ASSERT_EQ(acNonMaxSuppression(rects, 4, 0.5f), 2u);
  // The best box keeps its place, the other class's full overlap stays.
  EXPECT_FLOAT_EQ(rects[0].score, 0.9f);
  EXPECT_FLOAT_EQ(rects[0].roll, 60.0f);
  EXPECT_FLOAT_EQ(rects[0].yaw, -10.0f);
  EXPECT_EQ(rects[1].classId, 2u);
}

TEST(DetRectSuppression, SameClassSuppressionAgreesWithAGreedyReference) {
  std::mt19937 random(9);
  std::uniform_real_distribution<float> place(0, 40), side(2, 12);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<AcDetRect> rects;
    for (int i = 0; i < 12; ++i) {
      const float x = place(random), y = place(random);
      rects.push_back(Box(x, y, x + side(random), y + side(random), random() % 2,
                          0.01f * static_cast<float>(i * 7 % 12 + 1) + 0.001f * trial));
    }
    // The reference: best first; keep a box unless a kept box of its class overlaps it.
    std::vector<AcDetRect> order = rects, expected;
    std::sort(order.begin(), order.end(),
              [](const AcDetRect& a, const AcDetRect& b) { return a.score > b.score; });
    for (const AcDetRect& box : order) {
      bool keep = true;
      for (const AcDetRect& k : expected) {
        const float iw = std::min(k.x1, box.x1) - std::max(k.x0, box.x0);
        const float ih = std::min(k.y1, box.y1) - std::max(k.y0, box.y0);
        const float inter = iw > 0 && ih > 0 ? iw * ih : 0;
        const float uni =
            (k.x1 - k.x0) * (k.y1 - k.y0) + (box.x1 - box.x0) * (box.y1 - box.y0) - inter;
        keep = keep && !(k.classId == box.classId && inter / uni > 0.3f);
      }
      if (keep)
        expected.push_back(box);
    }
    const uint32_t kept = acNonMaxSuppression(rects.data(), 12, 0.3f);
    ASSERT_EQ(kept, expected.size()) << trial;
    for (uint32_t i = 0; i < kept; ++i) {
      EXPECT_EQ(rects[i].score, expected[i].score) << trial;
    }
  }
}

TEST(DetRectSuppression, CrossClassDropsOnlyTheSuppressedClass) {
  // Against the 10 x 10 class-1 boxes: IoU 85 / 100, exactly 80 / 100, and 85 / 100 again.
  AcDetRect rects[5] = {Shifted(0, 1), Box(0, 0, 8.5f, 10, 2), Shifted(40, 1),
                        Box(40, 0, 48, 10, 2), Box(0, 0, 8.5f, 10, 3)};
  const uint32_t kept = acCrossClassSuppression(rects, 1, 2, 5, 0.8f);
  ASSERT_EQ(kept, 4u);
  // Sorted by descending class: class 3, the class-2 box at IoU 0.8, then the class-1 boxes.
  EXPECT_EQ(rects[0].classId, 3u);
  EXPECT_EQ(rects[1].classId, 2u);
  EXPECT_FLOAT_EQ(rects[1].x0, 40.0f);
  EXPECT_EQ(rects[2].classId, 1u);
  EXPECT_EQ(rects[3].classId, 1u);
}

TEST(DetRectSuppression, SmallBoxInsideABiggerOneOfItsClass) {
  struct Case {
    AcDetRect inner;
    uint32_t kept;
  };
  const Case cases[] = {
      {Box(0, 0, 10, 5), 1},     // inside, half the area: dropped
      {Box(0, 0, 10, 8.1f), 2},  // 0.81 of the area: stays
      {Box(0, 0, 10, 5, 2), 2},  // another class: stays
      {Box(3, 3, 3, 3), 2},      // no area: stays
  };
  for (const Case& c : cases) {
    AcDetRect rects[2] = {Shifted(0), c.inner};
    EXPECT_EQ(acDetRectSmallRectSuppression(rects, 2, 0.55f, 0.8f), c.kept);
  }
}

TEST(DetRectSuppression, LowMergeCountNeedsAStrongLeader) {
  const float at31 = 10 * 0.69f / 1.31f;  // IoU 0.31
  for (auto [leader, dropped] : {std::pair{11u, true}, {10u, false}}) {
    AcDetRect rects[2] = {Shifted(0), Shifted(at31)};
    rects[0].mergeCount = leader;
    rects[1].mergeCount = 5;
    EXPECT_EQ(acDetRectLowMergeCountSuppression(rects, 2, 0.3f, 5, 10), dropped ? 1u : 2u)
        << leader;
  }
}

TEST(DetRectSuppression, SmallboxSuppressionMeasuresTheSmallerBox) {
  // The small box lies wholly inside: its IoU is a quarter, its share of itself 1.
  AcDetRect rects[3] = {Box(2, 2, 7, 7, 1, 0.4f), Shifted(0, 1, 0.9f), Box(2, 2, 7, 7, 2, 0.3f)};
  ASSERT_EQ(acNonMaxSuppressionSmallbox(rects, 3, 0.5f), 2u);
  EXPECT_FLOAT_EQ(rects[0].score, 0.9f);
  EXPECT_EQ(rects[1].classId, 2u);
}

TEST(DetRectSuppression, OverlapRemovalDropsTheLowerScoreOrTheFirstOnATie) {
  AcDetRect tie[3] = {Shifted(0, 1, 0.5f), Shifted(1, 2, 0.5f), Shifted(30)};
  uint8_t flags[3] = {9, 9, 9};
  ASSERT_EQ(acRemoveOverlapBoxes(tie, 3, 0.5f, flags, 3), 2u);
  EXPECT_FLOAT_EQ(tie[0].x0, 1.0f);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 0);
  EXPECT_EQ(flags[2], 0);

  AcDetRect ranked[2] = {Shifted(0, 1, 0.9f), Shifted(1, 1, 0.5f)};
  ASSERT_EQ(acRemoveOverlapBoxes(ranked, 2, 0.5f, flags, 2), 1u);
  EXPECT_FLOAT_EQ(ranked[0].score, 0.9f);
}

}  // namespace
}  // namespace irisk
