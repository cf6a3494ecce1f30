// Which frames rate control marks as references, and which earlier frames each one refers to.

#include <gtest/gtest.h>

#include <vector>

#include "vexo/ratecontrol/CRateModel.h"

namespace vexo {
namespace {

// The two rates are the parameters because their ratio decides how many P frames may be
// non-references. Tests of other rules pass `kNotGiven` for the second. Frame types come from the
// caller through `Frame`.
sCRCInitParams Stream(int32_t frameRate, uint32_t nonDroppableFrameRate) {
  sCRCInitParams params{};
  params.codecType = VEXO_VIDEO_CODEC_AVC;
  params.width = 640;
  params.height = 480;
  params.rcMode = VEXO_RC_ON;
  params.bitRate = 2'000'000;
  params.frameRate = frameRate;
  params.nonDroppableFrameRate = nonDroppableFrameRate;
  params.idrPeriod = 0xFFFFFFFF;
  params.maxQp = 51;
  return params;
}

// One tick per frame: with `timeScale` equal to the frame rate, the stream runs exactly on time.
RCFrameInfo Frame(uint32_t number, eFrameType type, int32_t timeScale) {
  RCFrameInfo frame{};
  frame.frameNumber = number;
  frame.frameType = type;
  frame.pts = number;
  frame.timeScale = timeScale;
  return frame;
}

/// Whether each frame of a timed run of P frames after an IDR frame is a reference.
std::vector<bool> References(int32_t frameRate, uint32_t nonDroppableFrameRate, uint32_t frames) {
  CRateModel model;
  model.Configure(Stream(frameRate, nonDroppableFrameRate));
  std::vector<bool> references;
  for (uint32_t n = 0; n < frames; ++n) {
    const RCFrameInfo frame = Frame(n, n == 0 ? kFrameIdr : kFrameP, frameRate);
    model.updatePTS(&frame);
    model.calcFPSinstantaneous(&frame, n);
    int nonReference = 0;
    // The model answers the opposite question, hence the negation. Its output argument must be
    // supplied but is not examined here.
    references.push_back(!model.getIsThisFrameMarkedAsNonReference(&frame, &nonReference));
  }
  return references;
}

// Keeping 30 of 60 frames a second makes every second frame a non-reference, starting with the one
// after the IDR frame. When both rates are 30, no frame can be spared.
TEST(ReferenceStructure, ANonDroppableRateKeepsOnlyEnoughFramesAsReferences) {
  EXPECT_EQ(References(60, 30, 7),
            (std::vector<bool>{true, false, true, false, true, false, true}));
  EXPECT_EQ(References(30, 30, 4), (std::vector<bool>{true, true, true, true}));
}

TEST(ReferenceStructure, HierarchicalBMarksOnlyPlainBFramesAsNonReference) {
  sCRCInitParams params = Stream(30, kNotGiven);
  params.allowFrameReordering = params.hierarchicalB = true;
  CRateModel model;
  model.Configure(params);
  // The marking below depends on this mode, so the test stops here if the two flags did not select
  // it.
  ASSERT_EQ(model.getHierarchicalMode(), kHierarchyB);
  int nonReference = 0;
  const RCFrameInfo b = Frame(1, kFrameB, 30);
  const RCFrameInfo referenceB = Frame(2, kFrameRefB, 30);
  EXPECT_TRUE(model.getIsThisFrameMarkedAsNonReference(&b, &nonReference));
  EXPECT_FALSE(model.getIsThisFrameMarkedAsNonReference(&referenceB, &nonReference));
}

// Frame 0 is the IDR frame and frame 1 has only that one before it, so neither gets a reference at
// level 1. From frame 2 on there are two earlier frames, and the index is 1.
TEST(ReferenceStructure, ASpacingOfTwoReachesBackOnlyOnceTwoPFramesFollowTheIdr) {
  sCRCInitParams params = Stream(30, kNotGiven);
  params.refSpacingP = 2;
  CRateModel model;
  model.Configure(params);
  std::vector<uint32_t> level1;
  for (uint32_t n = 0; n < 4; ++n) {
    const RCFrameInfo frame = Frame(n, n == 0 ? kFrameIdr : kFrameP, 30);
    // Asked first and its result dropped, so that the levels are queried in the same order as in
    // `LastListOneIndex`.
    model.getFrameIndexReferenceFrameL00(&frame);
    level1.push_back(model.getFrameIndexReferenceFrameL01(&frame));
  }
  EXPECT_EQ(level1, (std::vector<uint32_t>{kNoReference, kNoReference, 1, 1}));
}

/// The list-1 index at spacing level 1 of the last of `types`, in the picture buffers' order.
uint32_t LastListOneIndex(bool lowDelay, std::vector<std::pair<eFrameType, bool>> types,
                          uint32_t* listZero = nullptr) {
  // A spacing of 2 in all three settings brings the second level of both lists into play.
  sCRCInitParams params = Stream(30, kNotGiven);
  params.refSpacingP = params.refSpacingB0 = params.refSpacingB1 = 2;
  params.lowDelay = lowDelay;
  CRateModel model;
  model.Configure(params);
  uint32_t index = 0;
  for (uint32_t n = 0; n < types.size(); ++n) {
    RCFrameInfo frame = Frame(n, types[n].first, 30);
    // The flag in each pair marks a query that must not advance the model's state for the frames
    // after it.
    frame.keepAnchorState = types[n].second;
    const uint32_t l00 = model.getFrameIndexReferenceFrameL00(&frame);
    model.getFrameIndexReferenceFrameL01(&frame);
    const uint32_t l10 = model.getFrameIndexReferenceFrameL10(&frame);
    index = model.getFrameIndexReferenceFrameL11(&frame);
    // Overwritten for each frame, so the caller ends up with the level-0 indices of the last one:
    // list 0 first, then list 1.
    if (listZero != nullptr) {
      listZero[0] = l00;
      listZero[1] = l10;
    }
  }
  return index;
}

// With a single earlier frame, both lists can only name that frame, at index 0.
TEST(ReferenceStructure, ABFrameRightAfterAnIdrRefersToItAlone) {
  uint32_t lists[2];
  LastListOneIndex(true, {{kFrameIdr, false}, {kFrameB, false}}, lists);
  EXPECT_EQ(lists[0], 0u);
  EXPECT_EQ(lists[1], 0u);
}

TEST(ReferenceStructure, AQueryThatKeepsTheAnchorStateLeavesTheRunAsItWas) {
  // The second B frame of a run reaches one further back than the first.
  EXPECT_EQ(LastListOneIndex(false, {{kFrameIdr, false}, {kFrameP, false}, {kFrameB, false}}), 1u);
  // Two ordinary B frames: the index goes from 1 for the first to 2 for the second.
  EXPECT_EQ(LastListOneIndex(
                false, {{kFrameIdr, false}, {kFrameP, false}, {kFrameB, false}, {kFrameB, false}}),
            2u);
  // The same types, but the first B frame keeps the state, so the second gets 1 as if it opened
  // the run.
  EXPECT_EQ(LastListOneIndex(
                false, {{kFrameIdr, false}, {kFrameP, false}, {kFrameB, true}, {kFrameB, false}}),
            1u);
}

}  // namespace
}  // namespace vexo
