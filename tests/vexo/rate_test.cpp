// Rate control in a closed loop with the encoder model's rate mode, whose sizes follow complexity
// and QP as a real encoder's do and never pass a frame's lossless size.

#include <gtest/gtest.h>

#include "sim/host/vexo/vexo_stream.h"
#include "tests/vexo/vexo_test.h"

namespace sim {
namespace {

constexpr uint32_t kWidth = 176, kHeight = 144, kRate = 30;

struct RateCase {
  const char* name;
  bool hevc;
  uint32_t bFrames;
};

class VexoRate : public testing::TestWithParam<RateCase> {
 protected:
  std::vector<VexoStream::FrameResult> Run(uint32_t bitrate, uint32_t frames) {
    Vexo vexo;
    vexo.board.encoder.rateMode = true;
    vexo.host.Config();
    Video video = MovingPattern(kWidth, kHeight, frames);
    ChangeScene(video, frames / 2);
    StreamSettings settings;
    settings.hevc = GetParam().hevc;
    settings.bFrames = GetParam().bFrames;
    settings.bitrate = bitrate;
    settings.totalFrames = frames;
    VexoStream stream(vexo.host, 1, kWidth, kHeight, settings);
    stream.Open();
    EncodeAll(stream, video);
    stream.Finish();
    return stream.results();
  }
};

double MeanRate(const std::vector<VexoStream::FrameResult>& results) {
  uint64_t bits = 0;
  for (const VexoStream::FrameResult& result : results) {
    bits += result.bits;
  }
  return static_cast<double>(bits) * kRate / static_cast<double>(results.size());
}

// Far above what the lowest QP spends: every frame at QP 0 must still fit the host's buffers.
TEST_P(VexoRate, AtTheHighestBitrateEveryFrameIsCodedWithoutError) {
  constexpr uint32_t kFrames = 20;
  const auto results = Run(200'000'000, kFrames);
  ASSERT_EQ(results.size(), kFrames);
  for (const VexoStream::FrameResult& result : results) {
    EXPECT_NE(result.type, vexo::kFrameNotCoded);
    EXPECT_GT(result.bits, 0u);
  }
}

// This picture's streams cost from some 0.1 Mbit/s at QP 51 to 3.2 (H.264 without B frames) to
// 5.6 Mbit/s (HEVC with B frames) at QP 0; the target lies high in that range, where QPs near 10
// are needed, half of the frames are of a costlier scene, and the model's sizes flatten towards
// the lossless ones.
TEST_P(VexoRate, OverFourHundredAndFiftyFramesTheRateSettlesWithinFivePercentOfItsTarget) {
  constexpr uint32_t kBitrate = 2'500'000;
  const auto results = Run(kBitrate, 450);
  ASSERT_EQ(results.size(), 450u);
  EXPECT_NEAR(MeanRate(results), kBitrate, 0.05 * kBitrate);
}

INSTANTIATE_TEST_SUITE_P(Streams, VexoRate,
                         testing::Values(RateCase{"Avc", false, 0}, RateCase{"AvcTwoB", false, 2},
                                         RateCase{"Hevc", true, 0},
                                         RateCase{"HevcHierarchicalB", true, 3}),
                         [](const testing::TestParamInfo<RateCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace sim
