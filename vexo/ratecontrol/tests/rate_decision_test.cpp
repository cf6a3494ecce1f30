// The QP of single frames in the situations that rate control treats apart: the first frame, fixed
// QPs, changes of bit rate, long gaps, and the time and complexity that it measures.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vexo/ratecontrol/CRateModel.h"

namespace vexo {
namespace {

// Serves as the frame rate and as the time scale of the frames, so one tick of `pts` is one frame
// slot and a frame's number can double as its time stamp.
constexpr int32_t kFrameRate = 30;

// `mode` is left open so that the fixed-QP tests can share everything else. The four QPs below
// (20, 24, 28, 31) differ from one another, so an expected value shows which of them was taken.
sCRCInitParams Stream(uint8_t mode = VEXO_RC_ON) {
  sCRCInitParams params{};
  params.codecType = VEXO_VIDEO_CODEC_AVC;
  params.width = 320;  // enough bits a macroblock that no floor applies
  params.height = 240;
  params.rcMode = mode;
  params.bitRate = 4'000'000;
  params.frameRate = kFrameRate;
  params.nonDroppableFrameRate = kFrameRate;
  params.idrPeriod = 0xFFFFFFFF;
  params.maxQp = 51;
  params.initialQpI = 20;
  params.initialQpP = 24;
  params.initialQpB = 28;
  params.constantQp = 31;
  return params;
}

/// Feeds frames of a steady picture through the model, in display order.
class Stream30 {
 public:
  explicit Stream30(const sCRCInitParams& params) { model.Configure(params); }

  // A default `Options` is a plain P frame in its own slot. A `bitRate` of 0 requests no change:
  // frames coded with `{}` leave the target where it is, or let a ramp already under way go on.
  struct Options {
    eFrameType type = kFrameP;
    uint32_t bitRate = 0;
    bool gradual = false;
    bool onIntraOnly = false;
    bool intraRefresh = false;
    bool holdQp = false;
    int64_t pts = -1;  // -1: the frame's own slot
  };

  // Runs one frame through the whole cycle and returns its QP. The time stamp goes in before
  // `SetFrame`, the QP is decided next, and the bits that follow from that QP are accounted last,
  // so each decision rests on what the earlier frames cost. Tests that need a settled model
  // therefore code a run of frames first.
  uint32_t Code(const Options& options) {
    const uint32_t n = next_++;
    RCFrameInfo info{};
    info.frameNumber = n;
    info.frameType = options.type;
    info.pts = options.pts >= 0 ? options.pts : n;
    info.timeScale = kFrameRate;
    info.bitRate = options.bitRate;
    info.holdQp = options.holdQp;
    _sVEXOFrameInfo record{};
    model.updatePTS(&info);
    model.calcFPSinstantaneous(&info, n);
    model.SetFrame(info, record);
    const bool intra = IsIOrIdrFrame(options.type);
    sQpRequest request{};
    request.nonB = 1;
    request.sliceType = intra ? kSliceI : kSliceP;
    request.encodeOrder = request.displayOrder = n;
    request.intraRefresh = options.intraRefresh;
    request.gradualRateChange = options.gradual;
    request.onIntraOnly = options.onIntraOnly;
    const uint32_t qp = model.DecideQp(request, n == 0);
    // A picture that costs 4 Mbit/s at about QP 26: bits halve every six QPs.
    constexpr double kCost = 1.7e6;
    // At QP 26 the step is about 12.6, which gives some 135,000 bits a frame or 4.05 Mbit/s; at QP
    // 20 the same picture costs twice that.
    const double bits = kCost / (0.625 * std::pow(2.0, qp / 6.0));
    sCRCStatPerFrame stats{};
    stats.bitsFromCAVLC = stats.bitsFromTranscode = static_cast<uint32_t>(bits);
    stats.complexityB = static_cast<uint32_t>(kCost / 64);
    stats.codingFlags = kCodingFinalCavlc;
    model.StoreBits(n, stats, kEnginePipe);
    model.StoreBits(n, stats, kEngineTranscode);
    model.AccountFrame({request.sliceType, n, n, stats});
    return qp;
  }

  void CodeP(uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i) {
      Code({});
    }
  }

  CRateModel model;

 private:
  // Gives the frame number, both orders and the default time stamp. An explicit `pts` shifts only
  // the time of its own frame; the count goes on as before.
  uint32_t next_ = 0;
};

TEST(RateDecision, TheFirstFrameTakesTheInitialQp) {
  Stream30 stream(Stream());
  EXPECT_EQ(stream.Code({.type = kFrameIdr}), static_cast<uint32_t>(stream.model.InitialQp()));
}

TEST(RateDecision, FixedQpFollowsTheSliceTypeAndIntraRefresh) {
  Stream30 stream(Stream(VEXO_RC_FIXQP));
  EXPECT_EQ(stream.Code({.type = kFrameIdr}), 20u);
  EXPECT_EQ(stream.Code({}), 24u);
  // Still a P slice, yet it takes the I-frame QP because of the refresh.
  EXPECT_EQ(stream.Code({.intraRefresh = true}), 20u);
}

TEST(RateDecision, ModesBeyondTheKnownOnesCodeAtTheConstantQp) {
  Stream30 stream(Stream(5));
  EXPECT_EQ(stream.Code({.type = kFrameIdr}), 31u);
  EXPECT_EQ(stream.Code({}), 31u);
}

// Under the cost law in `Code`, twice the bits would allow six QPs less, so an exact drop of five
// shows the limit at work. The 20 P frames let the model settle first.
TEST(RateDecision, AnImmediateDoublingOfTheRateLowersTheQpByAtMostFive) {
  Stream30 stream(Stream());
  stream.Code({.type = kFrameIdr});
  stream.CodeP(20);
  const uint32_t before = stream.model.FrameQp();
  EXPECT_EQ(stream.Code({.bitRate = 8'000'000}), before - 5);
  EXPECT_EQ(stream.model.TargetBitRate(), 8'000'000u);
}

TEST(RateDecision, ARequestWithinTwoPercentOfTheLastIntraRequestIsIgnored) {
  Stream30 stream(Stream());
  stream.Code({.type = kFrameIdr});
  stream.Code({.type = kFrameI, .bitRate = 4'050'000, .onIntraOnly = true});
  EXPECT_EQ(stream.model.TargetBitRate(), 4'000'000u);
  stream.Code({.bitRate = 6'000'000, .onIntraOnly = true});
  EXPECT_EQ(stream.model.TargetBitRate(), 4'000'000u);
  stream.Code({.type = kFrameI, .bitRate = 6'000'000, .onIntraOnly = true});
  EXPECT_EQ(stream.model.TargetBitRate(), 6'000'000u);
}

TEST(RateDecision, AGradualChangeStartsAtTheNextIntraFrameAndMovesATenthAFrame) {
  Stream30 stream(Stream());
  stream.Code({.type = kFrameIdr});
  stream.CodeP(10);
  stream.Code({.bitRate = 8'000'000, .gradual = true});
  stream.CodeP(3);
  EXPECT_EQ(stream.model.TargetBitRate(), 4'000'000u);
  stream.Code({.type = kFrameI});
  EXPECT_EQ(stream.model.TargetBitRate(), 4'400'000u);
  std::vector<uint32_t> rates;
  for (int i = 0; i < 10; ++i) {
    stream.Code({});
    rates.push_back(stream.model.TargetBitRate());
  }
  EXPECT_EQ(rates, (std::vector<uint32_t>{4'800'000, 5'200'000, 5'600'000, 6'000'000, 6'400'000,
                                          6'800'000, 7'200'000, 7'600'000, 8'000'000, 8'000'000}));
}

TEST(RateDecision, AGradualDecreaseStopsExactlyAtTheNewRate) {
  Stream30 stream(Stream());
  stream.Code({.type = kFrameIdr});
  stream.Code({.bitRate = 3'000'003, .gradual = true});
  stream.Code({.type = kFrameI});
  for (int i = 0; i < 12; ++i) {
    stream.Code({});
  }
  EXPECT_EQ(stream.model.TargetBitRate(), 3'000'003u);
}

// A tenth of so small a change rounds to nothing; the ramp must still end, or it would hold back
// every later request.
TEST(RateDecision, ARampTooSmallToStepArrivesAtOnce) {
  Stream30 stream(Stream());
  stream.Code({.type = kFrameIdr});
  stream.Code({.bitRate = 4'000'003, .gradual = true});
  stream.Code({.type = kFrameI});
  EXPECT_EQ(stream.model.TargetBitRate(), 4'000'003u);
  // An immediate request, which takes effect only if the ramp has ended.
  stream.Code({.bitRate = 5'000'000});
  EXPECT_EQ(stream.model.TargetBitRate(), 5'000'000u);
}

// Six frames fill slots 0 to 5; this one comes at tick 90, three seconds after the first. The 22
// is none of the configured QPs.
TEST(RateDecision, AFrameLongAfterTheTimeBaseThatHoldsItsQpGetsAFixedOne) {
  Stream30 stream(Stream());
  stream.Code({.type = kFrameIdr});
  stream.CodeP(5);
  EXPECT_EQ(stream.Code({.holdQp = true, .pts = 3 * kFrameRate}), 22u);
}

// Two ticks of 1/60 s are 1/30 s: still 30 frames a second, but a duration of 2 in the newer
// scale, where the older one would give 1.
TEST(RateDecision, ADurationIsConvertedToTheNewerTimeScale) {
  CRateModel model;
  model.Configure(Stream());
  RCFrameInfo first{.frameNumber = 0, .frameType = kFrameIdr, .pts = 0, .timeScale = 30};
  // One frame later, in ticks of 1/60 s.
  RCFrameInfo second{.frameNumber = 1, .frameType = kFrameP, .pts = 2, .timeScale = 60};
  for (const RCFrameInfo* frame : {&first, &second}) {
    model.updatePTS(frame);
    model.calcFPSinstantaneous(frame, frame->frameNumber);
  }
  float fps;
  float duration;
  model.getFpsAndDuration(&fps, &duration);
  EXPECT_FLOAT_EQ(fps, 30);
  EXPECT_FLOAT_EQ(duration, 2);
}

// A repeated time stamp shows no duration; the estimate stays where it was instead of infinite.
TEST(RateDecision, ARepeatedTimeStampLeavesTheFrameRateAlone) {
  CRateModel model;
  model.Configure(Stream());
  for (uint32_t n = 0; n < 3; ++n) {
    // The stamps run 0, 1, 1, so the third frame lies zero ticks after the second; dividing by
    // that would make the rate infinite.
    const RCFrameInfo frame{
        .frameNumber = n, .frameType = kFrameP, .pts = n < 2 ? n : 1, .timeScale = 30};
    model.updatePTS(&frame);
    model.calcFPSinstantaneous(&frame, n);
  }
  float fps;
  float duration;
  model.getFpsAndDuration(&fps, &duration);
  EXPECT_FLOAT_EQ(fps, 30);
  EXPECT_FLOAT_EQ(duration, 1);
}

// 10,000 to the power 3/4 is 1000. For 3 the power would be about 2.28, but the expected value is
// 3: so small a complexity counts as it is.
TEST(RateDecision, ComplexityCountsWithThePowerThreeQuarters) {
  for (const auto& [satd, power] : {std::pair{3.0f, 3.0f}, std::pair{10'000.0f, 1000.0f}}) {
    sCRCInitParams params = Stream();
    // With a single macroblock, the complexity of the frame and that of a macroblock are the same
    // number, so the expected values need no scaling.
    params.width = params.height = 16;  // one macroblock
    CRateModel model;
    model.Configure(params);
    sCRCStatPerFrame stats{};
    stats.complexityA = static_cast<uint32_t>(satd);
    stats.bitsFromTranscode = 1000;
    stats.codingFlags = kCodingFinalCavlc;
    model.AccountFrame({kSliceI, 0, 0, stats});
    // The tolerance is relative, one part in 100,000, because the two cases differ in size by a
    // factor of over 300.
    EXPECT_NEAR(model.Complexity().complexityPow, power, power * 1e-5) << satd;
  }
}

TEST(RateDecision, OnlyThePipeAndTheTranscodeEngineCountBits) {
  CRateModel model;
  model.Configure(Stream());
  EXPECT_TRUE(model.StoreBits(0, {}, kEnginePipe));
  EXPECT_FALSE(model.StoreBits(0, {}, static_cast<Engine>(2)));
}

}  // namespace
}  // namespace vexo
