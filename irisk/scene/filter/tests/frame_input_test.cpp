// The scene filter's view of a frame: pyramid levels and the detector's reference size, the CV
// pipe jobs of the detector input and of a crop, and which way is up.

#include <gtest/gtest.h>

#include <cstring>

#include "irisk/scene/filter/scene_frame_input.h"
#include "irisk/scene/filter/tests/scene_pyramid.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// A pyramid of three levels, its two buffers taken.
struct Pyramid {
  // Luma goes to slot 2 and chroma to slot 3, while slots 0 and 1 stay null. The destructor
  // releases both slots without a check, so a test that clears one has to put it back before the
  // pyramid goes out of scope.
  Pyramid(uint32_t w, uint32_t h) : pools(w, h) {
    buffers[2] = pools.luma->Get(vrm::kNoWait);
    buffers[3] = pools.chroma->Get(vrm::kNoWait);
  }
  ~Pyramid() {
    buffers[2]->Release();
    buffers[3]->Release();
  }
  ScenePyramidPools pools;
  vrm::CBuffer* buffers[4] = {};
};

// Packs the height into the upper 16 bits and the width into the lower 16, so the width must stay
// below 65536: 1920 x 1080 becomes 0x04380780.
uint32_t Size(uint32_t w, uint32_t h) { return h << 16 | w; }

TEST(SceneFrameInput, PicksTheLevelAndScaleOfTheDetectorInput) {
  struct Case {
    uint32_t w, h;
    uint32_t levels[3][2];
    uint32_t level;  // that the detector reads
    uint16_t lumaStep, chromaStep;
    uint32_t detW, detH;
  };
  // A step of 16384 is one source pixel per output pixel. 4032 x 3024 is narrower than 608:448, so
  // the height rules: 448 x 4032 / 3024 = 597, and 756 / 448 x 16384 = 27648. Its level 0, 2016
  // wide, exceeds 1216, hence level 1. 1920 x 1080 is wider, so the width rules: 608 x 1080 / 1920
  // = 342, and 960 / 608 x 16384 = 25869. The chroma step is half the luma step, truncated.
  const Case cases[] = {
      {4032, 3024, {{2016, 1512}, {1008, 756}, {504, 378}}, 1, 27648, 13824, 597, 448},
      {1920, 1080, {{960, 540}, {480, 270}, {240, 135}}, 0, 25869, 12934, 608, 342},
      // Exactly 19:14 takes the width rule.
      {1216, 896, {{608, 448}, {304, 224}, {152, 112}}, 0, 16384, 8192, 608, 448},
  };
  vrm::CNativeRig rig;
  for (const Case& c : cases) {
    Pyramid pyramid(c.w, c.h);
    AcFrameInput input{};
    ASSERT_EQ(input.Initialize(4, pyramid.buffers, Size(c.w, c.h)), 0) << c.w;
    for (uint32_t level = 0; level < 3; ++level) {
      EXPECT_EQ(input.pyramidInfo.width[level], c.levels[level][0]);
      EXPECT_EQ(input.pyramidInfo.height[level], c.levels[level][1]);
    }
    EXPECT_EQ(input.detNetWidth, c.detW) << c.w;
    EXPECT_EQ(input.detNetHeight, c.detH) << c.w;

    AcCvPipeJob job{};
    // Only compared with the job's output plane; the test does not run the job, so no memory has
    // to lie there.
    constexpr uint64_t kDestination = 0x12340000;
    ASSERT_EQ(AcDetInputJob(input, kDestination, &job), 0);
    const CIspOperationCvPipeWexa::Config& config = job.config;
    EXPECT_EQ(config.path, 0u);
    EXPECT_EQ(config.inputWidth, c.levels[c.level][0] & ~1u);
    EXPECT_EQ(config.inputHeight, c.levels[c.level][1]);
    EXPECT_EQ(config.mode, 4);
    EXPECT_EQ(config.outputWidth, 608);
    EXPECT_EQ(config.outputHeight, 448);
    const uint16_t window[8] = {0, 0, 0, 0, c.lumaStep, c.chromaStep, c.lumaStep, c.chromaStep};
    EXPECT_EQ(std::memcmp(config.window, window, sizeof window), 0) << c.w;
    EXPECT_EQ(job.planes[0].address, reinterpret_cast<uintptr_t>(input.lumaPlane[c.level]));
    EXPECT_EQ(job.planes[1].address, reinterpret_cast<uintptr_t>(input.chromaPlane[c.level]));
    EXPECT_EQ(job.planes[1].stride, input.pyramidInfo.stride[c.level].lumaStride);
    EXPECT_EQ(job.planes[0].format, 0x14);
    EXPECT_EQ(job.planes[2].address, kDestination);
    // Four bytes for each of the 608 output pixels, which is already a multiple of 64 and needs no
    // padding.
    EXPECT_EQ(job.planes[2].stride, 2432u);
    EXPECT_EQ(job.planes[2].format, 9);
    EXPECT_EQ(job.planes[2].slot, 2);
    EXPECT_EQ(job.planes[3].slot, 3);
    EXPECT_EQ(job.planes[3].width, 128u);
  }
}

TEST(SceneFrameInput, RefusesAFrameWithAMissingPlaneOrNoNarrowLevel) {
  vrm::CNativeRig rig;
  Pyramid pyramid(1920, 1080);
  vrm::CBuffer* chroma = pyramid.buffers[3];
  pyramid.buffers[3] = nullptr;
  AcFrameInput input{};
  EXPECT_EQ(input.Initialize(4, pyramid.buffers, Size(1920, 1080)), -1);
  pyramid.buffers[3] = chroma;

  // Wider than three levels bring down to 1216 pixels: no described level to read.
  Pyramid wide(10000, 2000);
  // Halving 10000 gives 5000, 2500 and 1250, all above 1216. Initialize still succeeds; it is the
  // detector job that is refused.
  ASSERT_EQ(input.Initialize(4, wide.buffers, Size(10000, 2000)), 0);
  AcCvPipeJob job{};
  EXPECT_EQ(AcDetInputJob(input, 0x1000, &job), -1);
}

TEST(SceneFrameInput, CropJobCarriesTheWindowAndAPaddedStride) {
  vrm::CNativeRig rig;
  Pyramid pyramid(1920, 1080);
  AcFrameInput input{};
  ASSERT_EQ(input.Initialize(4, pyramid.buffers, Size(1920, 1080)), 0);
  AcCropResizeCfg cfg{};
  cfg.enable = 1;
  cfg.pyrLevel = 1;
  cfg.srcWidth = 101;
  cfg.srcHeight = 80;
  cfg.srcOffsetLuma = 640;
  cfg.srcOffsetChroma = 320;
  cfg.dstWidth = 100;
  cfg.dstHeight = 50;
  // The eight window values all differ, so a swap of luma and chroma, of x and y or of origin and
  // step shows up in the comparison below.
  cfg.lumaX0 = 3;
  cfg.chromaX0 = 1;
  cfg.lumaY0 = 5;
  cfg.chromaY0 = 2;
  cfg.lumaStepX = 16000;
  cfg.chromaStepX = 8000;
  cfg.lumaStepY = 26000;
  cfg.chromaStepY = 13000;
  AcCvPipeJob job{};
  ASSERT_EQ(AcCropJob(cfg, input, 0x8000, &job), 0);
  EXPECT_EQ(job.config.inputWidth, 100);  // even
  const uint16_t window[8] = {3, 1, 5, 2, 16000, 8000, 26000, 13000};
  EXPECT_EQ(std::memcmp(job.config.window, window, sizeof window), 0);
  EXPECT_EQ(job.config.bypass, 1u);
  EXPECT_EQ(job.config.thresholds[1], 0xFFFF8000u);
  EXPECT_EQ(job.config.gains[2], 0xFFFFu);
  EXPECT_EQ(job.config.weights[7], 0x1C75);
  EXPECT_EQ(job.config.statistics, 0u);
  // The source offsets are bytes added to the plane addresses of the chosen level, here level 1.
  EXPECT_EQ(job.planes[0].address, reinterpret_cast<uintptr_t>(input.lumaPlane[1]) + 640);
  EXPECT_EQ(job.planes[1].address, reinterpret_cast<uintptr_t>(input.chromaPlane[1]) + 320);
  EXPECT_EQ(job.planes[2].stride, 448u);  // 400 bytes rounded up to 64
  // Nothing else in the configuration changes, so the refusal comes from the enable flag alone.
  cfg.enable = 0;
  EXPECT_EQ(AcCropJob(cfg, input, 0x8000, &job), -1);
}

TEST(SceneFrameInput, OrientationFollowsGravityAndTheCamera) {
  // The axis with the larger magnitude decides. On y, negative gives 1 and positive gives 3. On x,
  // negative gives 0 and positive 2 for a third argument of 0, and the arguments 1 and 4 turn the
  // picture by two steps.
  EXPECT_EQ(AcOrientationOf(0.3f, -0.9f, 0), 1u);
  EXPECT_EQ(AcOrientationOf(0.3f, 0.9f, 0), 3u);
  EXPECT_EQ(AcOrientationOf(-0.9f, 0.2f, 0), 0u);
  EXPECT_EQ(AcOrientationOf(-0.9f, 0.2f, 1), 2u);
  EXPECT_EQ(AcOrientationOf(-0.9f, 0.2f, 4), 2u);
  EXPECT_EQ(AcOrientationOf(0.9f, 0.2f, 1), 0u);
  // Without a motion service the orientation stays 0; the bit-exact test fixes the size.
  vrm::CNativeRig rig;
  Pyramid pyramid(1920, 1080);
  AcFrameInput input{};
  ASSERT_EQ(input.Initialize(4, pyramid.buffers, Size(1920, 1080)), 0);
  AcChannelControls controls{};
  AcSetFrameInfo(input, true, 1, 0, 0, &controls);
  // This is not the frame's own reference size, which is 608 x 342 for 1920 x 1080. The pyramid
  // info does come from the frame: 240 is 1920 / 8.
  EXPECT_EQ(controls.det.width, 597u);
  EXPECT_EQ(controls.det.height, 448u);
  EXPECT_EQ(controls.det.orientation, 0u);
  EXPECT_EQ(controls.trk.restart, 1);
  EXPECT_EQ(controls.attr.pyramidInfo.width[2], 240u);
}

}  // namespace
}  // namespace irisk
