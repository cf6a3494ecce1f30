// Rate control in a closed loop with an encoder of known physics: a frame costs its complexity
// divided by the quantiser step, which doubles every six QPs. The test knows nothing of the
// model's formulas; it judges the bits that come out over time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "vexo/ratecontrol/CRateModel.h"

namespace vexo {
namespace {

constexpr int32_t kFrameRate = 30;
constexpr uint32_t kIdrPeriod = 30;
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr double kIntraCost = 6;  // an I frame against a P frame of the same picture

/// The step size of the standard's quantiser.
double QuantiserStep(uint32_t qp) { return 0.625 * std::pow(2.0, qp / 6.0); }

struct Frame {
  uint32_t qp;
  double bits;  // 0 for a frame that rate control dropped
  bool intra;
};

/// At most `budget` bits in any window of `seconds`.
struct Limit {
  float seconds;
  float budget;
};

class Loop {
 public:
  explicit Loop(uint32_t bitRate, const Limit* limit = nullptr) : limit_(limit) {
    sCRCInitParams params{};
    params.codecType = VEXO_VIDEO_CODEC_AVC;
    params.width = kWidth;
    params.height = kHeight;
    params.rcMode = VEXO_RC_ON;
    params.bitRate = bitRate;
    params.frameRate = kFrameRate;
    params.nonDroppableFrameRate = kFrameRate;
    params.idrPeriod = kIdrPeriod;
    params.minQp = 10;
    params.maxQp = 51;
    if (limit != nullptr) {
      params.dataRateLimitsEnabled = params.frameDropEnabled = true;
      params.drlWindow[0] = limit->seconds;
      params.drlBudget[0] = limit->budget;
    }
    model_.Configure(params);
  }

  /// `complexity`: what a P frame costs at a quantiser step of 1.
  Frame Code(double complexity) {
    const uint32_t n = frames_.size();
    const bool intra = n % kIdrPeriod == 0;
    RCFrameInfo info{};
    info.frameNumber = n;
    info.frameType = intra ? kFrameIdr : kFrameP;
    info.pts = n;
    info.timeScale = kFrameRate;
    _sVEXOFrameInfo record{};
    record.frameNumber = n;
    record.frameType = info.frameType;
    record.pts = n;
    record.timeScale = kFrameRate;
    if (limit_ != nullptr) {
      record.drlWindow[0] = limit_->seconds;
      record.drlBudget[0] = limit_->budget;
    }
    model_.updatePTS(&info);
    model_.SetFrame(info, record);

    sQpRequest request{};
    request.nonB = 1;
    request.sliceType = intra ? kSliceI : kSliceP;
    request.encodeOrder = n;
    request.displayOrder = n;
    const uint32_t qp = model_.DecideQp(request, intra && n == 0);

    const double cost = complexity * (intra ? kIntraCost : 1);
    const double bits = cost / QuantiserStep(qp);
    sCRCStatPerFrame stats{};
    stats.bitsFromCAVLC = stats.bitsFromTranscode = static_cast<uint32_t>(bits);
    // A block's SATD grows with what it costs to code, whatever the quantiser.
    (intra ? stats.complexityA : stats.complexityB) = static_cast<uint32_t>(cost / 64);
    stats.intraBlocks = intra ? 4 * 3600 : 0;
    stats.interBlocks = intra ? 0 : 4 * 3600;
    stats.codingFlags = kCodingFinalCavlc;
    model_.StoreBits(n, stats, kEnginePipe);
    model_.StoreBits(n, stats, kEngineTranscode);
    model_.AccountFrame({request.sliceType, n, n, stats});
    frames_.push_back({qp, model_.WasFrameDropped() ? 0 : bits, intra});
    return frames_.back();
  }

  /// Bits a second over frames [first, last).
  double Rate(size_t first, size_t last) const {
    const double bits = std::accumulate(frames_.begin() + first, frames_.begin() + last, 0.0,
                                        [](double sum, const Frame& f) { return sum + f.bits; });
    return bits * kFrameRate / (last - first);
  }
  const std::vector<Frame>& frames() const { return frames_; }
  size_t Dropped() const { return std::ranges::count(frames_, 0.0, &Frame::bits); }
  /// The most bits in any run of `frames` frames.
  double MostBitsIn(size_t frames) const {
    double most = 0;
    for (size_t first = 0; first + frames <= frames_.size(); ++first) {
      most = std::max(most, Rate(first, first + frames) * frames / kFrameRate);
    }
    return most;
  }
  double MeanQp(size_t first, size_t last) const {
    double sum = 0;
    for (size_t i = first; i < last; ++i) {
      sum += frames_[i].qp;
    }
    return sum / (last - first);
  }

 private:
  const Limit* limit_;
  CRateModel model_;
  std::vector<Frame> frames_;
};

TEST(RateModel, SettlesOnTheTargetRate) {
  double meanQp[2];
  for (const int index : {0, 1}) {
    const uint32_t bitRate = index == 0 ? 1'000'000 : 4'000'000;
    Loop loop(bitRate);
    for (int n = 0; n < 300; ++n) {
      loop.Code(1.5e6);
    }
    EXPECT_NEAR(loop.Rate(150, 300), bitRate, 0.05 * bitRate) << bitRate;
    meanQp[index] = loop.MeanQp(150, 300);
  }
  // A quarter of the step for four times the bits: twelve QPs less.
  EXPECT_NEAR(meanQp[0] - meanQp[1], 12, 1.5);
}

TEST(RateModel, FollowsASceneThatCostsTwiceAsMuch) {
  constexpr uint32_t kBitRate = 2'000'000;
  Loop loop(kBitRate);
  for (int n = 0; n < 300; ++n) {
    loop.Code(1.5e6);
  }
  for (int n = 0; n < 300; ++n) {
    loop.Code(3e6);
  }
  EXPECT_NEAR(loop.Rate(450, 600), kBitRate, 0.05 * kBitRate);
  // Twice the cost at the same rate needs twice the step: six QPs more.
  EXPECT_NEAR(loop.MeanQp(450, 600) - loop.MeanQp(150, 300), 6, 1.5);
}

// Busy scenes come and go; a limit on any second's bits holds the peaks down by dropping frames,
// though it promises no hard bound. It never drops an I frame, nor more than five in a row.
TEST(RateModel, ADataRateLimitDropsFramesToHoldThePeaksDown) {
  constexpr uint32_t kBitRate = 2'000'000;
  constexpr Limit kLimit{1.0f, 1.8e6f};
  Loop free(kBitRate);
  Loop limited(kBitRate, &kLimit);
  for (int n = 0; n < 600; ++n) {
    const double complexity = (n / 60) % 2 == 0 ? 1.5e6 : 8e6;
    free.Code(complexity);
    limited.Code(complexity);
  }
  EXPECT_EQ(free.Dropped(), 0u);
  EXPECT_GT(limited.Dropped(), 0u);
  EXPECT_LT(limited.MostBitsIn(kFrameRate), 0.8 * free.MostBitsIn(kFrameRate));
  size_t run = 0;
  for (const Frame& frame : limited.frames()) {
    const bool dropped = frame.bits == 0;
    EXPECT_FALSE(dropped && frame.intra);
    run = dropped ? run + 1 : 0;
    EXPECT_LE(run, 5u);
  }
}

}  // namespace
}  // namespace vexo
