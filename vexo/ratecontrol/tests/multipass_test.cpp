// Multi-pass control as rate control sees it: the quantiser that each pass hands over.

#include <gtest/gtest.h>

#include "vexo/ratecontrol/CMultiPassControl.h"
#include "vexo/ratecontrol/CRateModel.h"
#include "vexo/ratecontrol/MpBucket.h"

namespace vexo {
namespace {

constexpr int32_t kFrameRate = 30;

/// A 720p stream at `bitRate` in the pass `mode`.
struct Pass {
  Pass(eMultiPassMode mode, uint32_t bitRate, uint32_t options = 0) {
    sCRCInitParams params{};
    params.codecType = VEXO_VIDEO_CODEC_AVC;
    params.width = 1280;
    params.height = 720;
    params.rcMode = VEXO_RC_ON;
    params.bitRate = bitRate;
    params.frameRate = kFrameRate;
    params.nonDroppableFrameRate = kFrameRate;
    params.idrPeriod = 0xFFFFFFFF;
    params.maxQp = 51;
    params.multiPass = true;
    params.mpMode = mode;
    params.mpParam1 = 33;  // the constant QP
    params.mpParam2 = 4;   // and its quantiser mode
    params.mpParam4 = options;
    model.SetMultiPass(&control);
    model.Configure(params);
  }

  /// Returns the QP that the frame was given.
  uint32_t Code(uint32_t n, uint32_t bits) {
    RCFrameInfo info{};
    info.frameNumber = n;
    info.frameType = n == 0 ? kFrameIdr : kFrameP;
    info.pts = n;
    info.timeScale = kFrameRate;
    model.updatePTS(&info);
    model.SetFrame(info, {});
    sQpRequest request{};
    request.nonB = 1;
    request.sliceType = n == 0 ? kSliceI : kSliceP;
    request.encodeOrder = request.displayOrder = n;
    const uint32_t qp = model.DecideQp(request, n == 0);
    sCRCStatPerFrame stats{};
    stats.bitsFromCAVLC = stats.bitsFromTranscode = bits;
    stats.complexityB = 100'000;
    stats.codingFlags = kCodingFinalCavlc;
    model.AccountFrame({request.sliceType, n, n, stats});
    return qp;
  }

  CRateModel model;
  CMultiPassControl control;
};

TEST(MultiPass, TheConstantQpPassKeepsItsQuantiserWhateverTheBits) {
  Pass pass(kMultiPassConstantQp, 1'000'000);
  for (uint32_t n = 0; n < 10; ++n) {
    EXPECT_EQ(pass.Code(n, n % 2 == 0 ? 10 : 10'000'000), 33u);
    EXPECT_EQ(pass.model.QpModifier(), 4u);
    EXPECT_FLOAT_EQ(pass.model.Qscale(), 1.0f);
  }
}

TEST(MultiPass, ALevelShiftsTheQuantiserBySixthsOfAnOctave) {
  Pass pass(kMultiPassFirst, 1'000'000);
  const float start = pass.model.Qscale();
  EXPECT_FLOAT_EQ(start, 1.889f);
  EXPECT_EQ(pass.model.FrameQp(), 26);  // the first pair whose scale is not finer: 26/5
  pass.control.TranslateQpOffset(0);
  EXPECT_FLOAT_EQ(pass.model.Qscale(), start);
  pass.control.TranslateQpOffset(6);
  EXPECT_NEAR(pass.model.Qscale(), 2 * start, 1e-4);
  EXPECT_EQ(pass.model.FrameQp(), 31);  // 31/2 at 3.80044
}

TEST(MultiPass, AFirstPassFarBelowItsRateHoldsTheQuantiserAtTwo) {
  // 720p30 needs 66667 bits/s for the low-rate state; this stream uses 30000.
  Pass pass(kMultiPassFirst, 50'000);
  for (uint32_t n = 0; n < 30; ++n) {
    pass.Code(n, 1000);
  }
  EXPECT_FLOAT_EQ(pass.model.Qscale(), 2.0f);
}

/// A sequence of one scene of 300 frames that the first pass coded at qscale 1.
struct FinalPass : Pass {
  explicit FinalPass(uint32_t bitRate) : Pass(kMultiPassFinal, bitRate) {}

  /// Returns the first frame's QP.
  uint32_t Start(uint64_t sceneBits, uint32_t lowRateFrames) {
    sSequenceSummary sequence{};
    sequence.seqScenes = 1;
    sequence.seqFrames = 300;
    sequence.seqBits = sceneBits;
    sequence.seqAvgQscale = 1;
    sequence.seqHist[4] = 300;
    sequence.classCentre[0] = 0.5f;
    sequence.classCentre[1] = 1.0f;
    sequence.classCentre[2] = 1.5f;
    sequence.classCentre[3] = 2.5f;
    sFrameSummary scene{};
    scene.summaryValid = 1;
    scene.frames = 300;
    scene.bits = sceneBits;
    scene.qscaleSum = 300;
    scene.complexityHistogram[4] = 300;
    scene.stateFrames[kSummarySlotOfState[kBucketLowRate]] = lowRateFrames;
    scene.frameSliceType = kSliceI;
    control.SetSequenceSummary(sequence);
    control.SetSceneSummary(scene);
    return Code(0, 10'000);
  }
};

TEST(MultiPass, TheFinalPassStartsNoCoarserThanQp36) {
  FinalPass pass(1'000'000);
  // Thirty times the budget would want a qscale of 30; the first frame gets 36/6 at 8.65897.
  EXPECT_EQ(pass.Start(300'000'000, 0), 36u);
}

TEST(MultiPass, AFinalPassSceneCodedAtTheLowRateStartsThereAgain) {
  FinalPass pass(1'000'000);
  // At qscale 2: 27/0 at 2.0954.
  EXPECT_EQ(pass.Start(10'000'000, 299), 27u);
}

// A stream of two frames: the host sends eleven records with the first, the last nine of them
// zeros; then one more zero record with each frame.
TEST(MultiPass, RecordsPastTheEndOfTheStreamAreEmpty) {
  CMultiPassControl control;
  LookAheadQueue queue;
  SceneRing scenes;
  _S_VEXO_MultiPassStats records[kLookAheadRecords] = {};
  records[1].displayOrder = 1;
  records[0].summary.summaryValid = 1;
  records[0].summary.frames = 2;
  control.QueueFirstPassRecords(records, kLookAheadRecords, 0, queue, scenes);
  ASSERT_EQ(queue.Count(), 11);
  EXPECT_EQ(queue.At(0).displayOrder, 0u);
  EXPECT_EQ(queue.At(1).displayOrder, 1u);
  for (int32_t i = 2; i < queue.Count(); ++i) {
    EXPECT_EQ(queue.At(i).displayOrder, kEmptyPassRecord) << i;
  }
  EXPECT_EQ(scenes.Count(), 1);

  const _S_VEXO_MultiPassStats beyond = {};
  control.QueueFirstPassRecords(&beyond, 1, 1, queue, scenes);
  EXPECT_EQ(queue.Count(), 11);  // frame 0's record left
  EXPECT_EQ(queue.At(0).displayOrder, 1u);
  EXPECT_EQ(queue.At(10).displayOrder, kEmptyPassRecord);
}

TEST(MpBucket, ANarrowRangeIsWidenedAndKeptAboveTheFinestQuantiser) {
  struct Case {
    float lo, hi;       // asked for
    float empty, full;  // the quantiser at either end
  };
  const Case cases[] = {
      {1.0f, 1.1f, 0.88027f, 1.21973f},
      {0.0f, 0.1f, 0.23946f, 0.47892f},
      {2.0f, 8.0f, 2.0f, 8.0f},
  };
  for (const Case& c : cases) {
    MpBucket bucket;
    bucket.Init({.rate = 1'000'000, .fps = 30, .seconds = 1, .lo = c.lo, .hi = c.hi});
    bucket.FillTo(1e-6f);
    EXPECT_NEAR(bucket.Qscale(), c.empty, 1e-4) << c.lo;
    bucket.FillTo(1e6f);
    EXPECT_NEAR(bucket.Qscale(), c.full, 1e-4) << c.hi;
  }
}

}  // namespace
}  // namespace vexo
