// What the frame-type decision makes of each frame: the I-frame schedule and the patterns between.

#include <gtest/gtest.h>

#include <vector>

#include "vexo/ratecontrol/AdaptiveB.h"
#include "vexo/ratecontrol/CFrameType.h"

namespace vexo {
namespace {

constexpr uint32_t kFrameRate = 30;

/// What the decision gives the first `frames` frames of a stream timed at 30 frames a second,
/// frame n at `pts(n)`.
std::vector<FrameTypeDecision> Decide(
    const sCFrameTypeInitParams& params, uint32_t frames,
    int64_t (*pts)(uint32_t) = [](uint32_t n) -> int64_t { return n; }) {
  CFrameType decision;
  decision.init(&params);
  AdaptiveB adaptive;
  std::vector<FrameTypeDecision> decided;
  for (uint32_t n = 0; n < frames; ++n) {
    RCFrameInfo frame{};
    frame.frameNumber = n;
    frame.frameType = kFrameAuto;
    frame.pts = pts(n);
    frame.timeScale = kFrameRate;
    uint32_t lowDelay = 0;
    decided.push_back(decision.FrameType(&frame, &lowDelay, adaptive, false));
  }
  return decided;
}

/// The temporal ids of the first frames of a timed stream of P frames in `layers` layers.
std::vector<uint16_t> LayeredPIds(uint32_t layers, uint32_t frames) {
  sCFrameTypeInitParams params{};
  params.idrPeriod = 0xFFFFFFFF;
  params.numTemporalLayers = layers;
  params.patternMode = kHierarchyLayeredP;
  params.frameRate = kFrameRate;
  params.nonDroppableFrameRate = kNotGiven;
  std::vector<uint16_t> ids;
  for (const FrameTypeDecision& d : Decide(params, frames)) {
    ids.push_back(d.temporalId);
  }
  return ids;
}

std::vector<eFrameType> TypesOf(const std::vector<FrameTypeDecision>& decided) {
  std::vector<eFrameType> types;
  for (const FrameTypeDecision& d : decided) {
    types.push_back(d.frameType);
  }
  return types;
}

// The layer table has rows for up to three layers above the base; more take the last row, and
// nothing is read beyond the table.
TEST(FrameType, MoreTemporalLayersThanTheTableHoldsTakeItsLastRow) {
  EXPECT_EQ(LayeredPIds(2, 8), (std::vector<uint16_t>{0, 2, 1, 2, 0, 2, 1, 2}));
  const std::vector<uint16_t> three = LayeredPIds(3, 8);
  EXPECT_EQ(three, (std::vector<uint16_t>{0, 3, 2, 3, 1, 3, 2, 3}));
  for (uint32_t layers = 4; layers <= 7; ++layers) {
    EXPECT_EQ(LayeredPIds(layers, 8), three) << layers;
  }
}

// An IDR frame may not follow B frames that refer to it, so a P frame closes their run first.
TEST(FrameType, PlainRunsOfBFramesCloseBeforeTheIdrFrame) {
  sCFrameTypeInitParams params{};
  params.idrPeriod = 30;
  params.bFrames = 2;
  params.closedGop = true;
  params.frameRate = kFrameRate;
  params.nonDroppableFrameRate = kNotGiven;
  const std::vector<FrameTypeDecision> decided = Decide(params, 35);
  const std::vector<eFrameType> types = TypesOf(decided);
  const std::vector<eFrameType> start = {kFrameIdr, kFrameB, kFrameB, kFrameP,
                                         kFrameB,   kFrameB, kFrameP};
  EXPECT_EQ(std::vector(types.begin(), types.begin() + 7), start);
  const std::vector<eFrameType> end = {kFrameP,   kFrameB, kFrameB, kFrameP,
                                       kFrameIdr, kFrameB, kFrameB, kFrameP};
  EXPECT_EQ(std::vector(types.begin() + 27, types.end()), end);
  EXPECT_TRUE(decided[30].anchorFlag);
}

// I frames every second by time. After a gap of two seconds the next frame is an I frame, and the
// schedule starts again from it rather than catching up frame by frame.
TEST(FrameType, AKeyIntervalRestartsFromAFrameThatCameAWholeIntervalLate) {
  sCFrameTypeInitParams params{};
  params.keyFrameInterval = 10'000;  // 1 s
  params.idrPeriod = 0xFFFFFFFF;
  params.closedGop = true;
  params.frameRate = kFrameRate;
  params.nonDroppableFrameRate = kNotGiven;
  const std::vector<eFrameType> types =
      TypesOf(Decide(params, 75, [](uint32_t n) -> int64_t { return n < 40 ? n : n + 60; }));
  std::vector<uint32_t> intra;
  for (uint32_t n = 0; n < types.size(); ++n) {
    if (IsIOrIdrFrame(types[n])) {
      intra.push_back(n);
    }
  }
  // On time at 30; at 40, seventy ticks after it; then a second after that.
  EXPECT_EQ(intra, (std::vector<uint32_t>{0, 30, 40, 70}));
}

TEST(FrameType, HierarchicalBFramesFillEightPositionsByLevel) {
  sCFrameTypeInitParams params{};
  params.idrPeriod = 0xFFFFFFFF;
  params.bFrames = 3;
  params.patternMode = kHierarchyB;
  params.frameRate = kFrameRate;
  params.nonDroppableFrameRate = kNotGiven;
  const std::vector<FrameTypeDecision> decided = Decide(params, 9);
  EXPECT_EQ(TypesOf(decided),
            (std::vector<eFrameType>{kFrameIdr, kFrameB, kFrameRefB, kFrameB, kFrameP, kFrameB,
                                     kFrameRefB, kFrameB, kFrameP}));
  std::vector<uint16_t> levels;
  for (const FrameTypeDecision& d : decided) {
    levels.push_back(d.level);
  }
  EXPECT_EQ(levels, (std::vector<uint16_t>{0, 3, 2, 3, 1, 3, 2, 3, 0}));
}

TEST(AdaptiveB, AChangeWaitsForItsDelay) {
  AdaptiveB adaptive;
  adaptive.Init(2, 5, true, VEXO_VIDEO_CODEC_AVC);
  // Much motion: no B frames.
  adaptive.UpdateStats({.sliceType = kSliceP,
                        .markedBlocks = 10,
                        .totalBlocks = 100,
                        .sumA = 100 * 200,
                        .sumB = 0,
                        .sampleBlocks = 1,
                        .order = 100});
  EXPECT_FALSE(adaptive.TakeChange(104).has_value());
  EXPECT_EQ(adaptive.TakeChange(105), 0u);
  EXPECT_FALSE(adaptive.TakeChange(106).has_value());
}

}  // namespace
}  // namespace vexo
