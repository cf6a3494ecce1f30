// The first QP of a stream, worked out by hand from the reference bit rates of pictures of each
// size and frame rate.

#include "vexo/ratecontrol/initial_qp.h"

#include <gtest/gtest.h>

namespace vexo {
namespace {

sCRCInitParams Stream(VEXO_VIDEO_CODEC_TYPE codec, uint32_t width, uint32_t height,
                      uint32_t bitRate, int32_t frameRate) {
  sCRCInitParams params{};
  params.codecType = codec;
  params.width = width;
  params.height = height;
  params.rcMode = VEXO_RC_ON;
  params.bitRate = bitRate;
  params.frameRate = frameRate;
  params.inputChromaFormat = kChroma420;
  return params;
}

uint32_t MbCount(const sCRCInitParams& params) {
  return (params.width + 15) / 16 * ((params.height + 15) / 16);
}

TEST(InitialQp, FollowsTheBitRateAgainstTheReferenceOfThePictureSize) {
  struct Case {
    VEXO_VIDEO_CODEC_TYPE codec;
    uint32_t width, height, bitRate;
    int32_t frameRate;
    int32_t qp;
  };
  const Case cases[] = {
      // 720p30 is a class bound and a column: the reference is the table's own entry.
      {VEXO_VIDEO_CODEC_AVC, 1280, 720, 8'100'000, 30, 26},
      {VEXO_VIDEO_CODEC_HEVC, 1280, 720, 4'900'000, 30, 26 + 3},
      // Twice the reference is six QPs finer; a little more than twice, one more.
      {VEXO_VIDEO_CODEC_AVC, 1280, 720, 16'200'000, 30, 20},
      {VEXO_VIDEO_CODEC_AVC, 1280, 720, 18'200'000, 30, 19},
      // 1080p: 8160 macroblocks lie between the bounds at 8100 and 10800, so the reference is
      // 15304444; 8 Mbit/s is just above half of it.
      {VEXO_VIDEO_CODEC_AVC, 1920, 1080, 8'000'000, 30, 27},
      // No frame rate: no reference to compare with.
      {VEXO_VIDEO_CODEC_AVC, 1920, 1080, 8'000'000, 0, 26},
  };
  for (const Case& c : cases) {
    const sCRCInitParams params = Stream(c.codec, c.width, c.height, c.bitRate, c.frameRate);
    EXPECT_EQ(EstimateInitialQp(params, MbCount(params)), c.qp)
        << c.width << "x" << c.height << " at " << c.bitRate;
  }
}

}  // namespace
}  // namespace vexo
