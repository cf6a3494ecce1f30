#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "irisk/blur/blur_context.h"
#include "irisk/blur/tests/blur_context_rig.h"
#include "irisk/blur/tests/blur_scene.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ContextFor;
using testing::Measure;
using testing::Plane;
using testing::PyramidOf;

constexpr double kSigmas[] = {0.0, 0.5, 1.0, 2.0, 3.0};

int TileCount(const BlurM::Context& ctx, uint32_t slot) {
  const uint32_t L = ctx.regions.usedLevel;
  return std::min(16, ctx.regions.level[L].tilesX[slot] * ctx.regions.level[L].tilesY[slot]);
}

// The optics of the test camera: no lens images a step as a step, and the Haar pairs of a
// perfectly sharp picture miss every edge that falls between two of them.
constexpr double kOpticsSigma = 1.5;  // full-frame pixels
// The share of edges that one edge more or less moves the extent of a tile by, about.
constexpr float kExtentGrain = 0.05f;

// A textured scene seen through the optics and blurred more and more in the pyramid: in every tile
// of every region, both sharpness values and the share of sharp edges fall, and the blur extent
// rises (by more than the one-edge grain of its counts).
TEST(BlurMMetric, BlurRaisesTheExtentAndLowersSharpnessInEveryTile) {
  vrm::CNativeRig rig;
  const Plane level0 =
      testing::Halve(testing::GaussianBlur(testing::TexturedScene(1920, 1080, 11), kOpticsSigma));
  std::vector<std::unique_ptr<BlurM::Context>> runs;
  for (double sigma : kSigmas) {
    auto ctx = ContextFor({.channel = 2,
                           .lux = 1000,
                           .isFace = 1,
                           .isTouch = 1,
                           .window0 = {300, 300, 250, 300},
                           .window15 = {600, 600, 100, 100}});
    Measure(ctx.get(), PyramidOf(testing::GaussianBlur(level0, sigma)));
    ASSERT_EQ(ctx->result, 0);
    runs.push_back(std::move(ctx));
  }
  for (uint32_t slot = 0; slot < 3; ++slot) {
    const int tiles = TileCount(*runs[0], slot);
    ASSERT_GT(tiles, 3) << slot;
    for (int t = 0; t < tiles; ++t) {
      SCOPED_TRACE(::testing::Message() << BlurM::SlotName(slot) << " tile " << t);
      for (size_t i = 1; i < runs.size(); ++i) {
        const sBlurMTileResult& a = runs[i - 1]->tiles[t];
        const sBlurMTileResult& b = runs[i]->tiles[t];
        SCOPED_TRACE(kSigmas[i]);
        EXPECT_LT(b.sharpnessL1[slot], a.sharpnessL1[slot]);
        EXPECT_LT(b.sharpnessL2[slot], a.sharpnessL2[slot]);
        EXPECT_LE(b.blurConf[slot], a.blurConf[slot]);
        EXPECT_GE(b.blurExtent[slot], a.blurExtent[slot] - kExtentGrain);
      }
      const sBlurMTileResult& sharp = runs.front()->tiles[t];
      const sBlurMTileResult& blurred = runs.back()->tiles[t];
      EXPECT_GT(blurred.blurExtent[slot], sharp.blurExtent[slot] + 2 * kExtentGrain);
      EXPECT_LT(blurred.blurConf[slot], sharp.blurConf[slot]);
    }
  }
}

// A flat scene has no detail at all: no edge, so no sharp edge and every gradual one blurred.
TEST(BlurMMetric, AFlatTileHasNoConfidenceAndFullExtent) {
  vrm::CNativeRig rig;
  Plane flat{960, 540, std::vector<uint8_t>(960 * 540, 117)};
  auto ctx = ContextFor({});
  Measure(ctx.get(), PyramidOf(flat));
  ASSERT_EQ(ctx->result, 0);
  const int tiles = TileCount(*ctx, 0);
  ASSERT_EQ(tiles, 15);
  for (int t = 0; t < tiles; ++t) {
    EXPECT_EQ(ctx->tiles[t].blurConf[0], 0.0f);
    EXPECT_EQ(ctx->tiles[t].blurExtent[0], 1.0f);
    EXPECT_EQ(ctx->tiles[t].sharpnessL1[0], 0.0f);  // no positive value: 0, not 0 / 0
    EXPECT_EQ(ctx->tiles[t].sharpnessL2[0], 0.0f);
  }
  // The output's copy of the regions is the prepared one.
  EXPECT_EQ(std::memcmp(&ctx->regionsCopy, &ctx->regions, sizeof ctx->regions), 0);
}

// A context of another version is refused, and its output area is left as it was.
TEST(BlurMMetric, AnotherVersionIsRefused) {
  vrm::CNativeRig rig;
  auto ctx = ContextFor({});
  BlurM::Prepare(ctx.get());
  ctx->version = 2;
  ctx->tiles[0].blurConf[0] = 0.25f;
  vrm::CNativeRig::LogTake();
  const unsigned char* levels[3] = {};
  BlurM::Process(ctx.get(), levels);
  EXPECT_EQ(ctx->result, 1);
  EXPECT_EQ(ctx->tiles[0].blurConf[0], 0.25f);
  EXPECT_NE(
      vrm::CNativeRig::LogTake().find("BlurM: incompatible context version (expected 1, got 2)"),
      std::string::npos);
}

// An edge value is the integer part of the root of the summed squares, also above 2^24, where a
// sum just below a square would round up to it in single precision (h, v, d of level-2 details
// of strong edges reach such sums).
TEST(BlurMMetric, AnEdgeValueIsTheIntegerPartOfItsRoot) {
  vrm::CNativeRig rig;
  struct Case {
    short h, v, d, root;
  };
  const Case cases[] = {
      {4201, 91, 11, 4201},    // 4202^2 - 1
      {4196, 160, 128, 4200},  // 4201^2 - 1
      {4198, 180, 98, 4202},   // 4203^2 - 1
      {4202, 0, 0, 4202},      // a square
      {3, 4, 0, 5},           {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    short h = c.h, v = c.v, d = c.d, e = -1;
    BlurM::calcEmap(&h, &v, &d, 1, 1, &e, 0);
    EXPECT_EQ(e, c.root) << c.h << " " << c.v << " " << c.d;
  }
}

// A vertical step shows in the level-1 vertical detail only where a column pair straddles it;
// between two pairs it shows first at level 2, whose pairs are twice as wide.
TEST(BlurMMetric, AStepShowsAtTheScaleWhosePairsStraddleIt) {
  struct Case {
    int stepColumn;  // the first column of the bright side
    bool level1, level2;
  };
  // Columns 2|3 are one level-1 pair; 1|2 and 3|4 lie between pairs, and of those only 1|2 lies
  // inside a level-2 pair.
  for (const Case& c : {Case{3, true, true}, Case{2, false, true}, Case{4, false, false}}) {
    SCOPED_TRACE(c.stepColumn);
    constexpr int kSize = 8;
    short image[kSize * kSize];
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        image[y * kSize + x] = static_cast<short>((x >= c.stepColumn ? 200 : 40) * 16);
      }
    }
    short a1[16], h1[16], v1[16], d1[16], lo[32], hi[32];
    BlurM::hlwt2(image, kSize, kSize, a1, h1, v1, d1, lo, hi, 0);
    const int pair = c.stepColumn / 2;  // the level-1 column that holds the step's pair
    bool seen1 = false;
    for (int y = 0; y < kSize / 2; ++y) {
      seen1 = seen1 || v1[y * 4 + pair] != 0;
      EXPECT_EQ(h1[y * 4 + pair], 0);
    }
    EXPECT_EQ(seen1, c.level1);
    short a2[4], h2[4], v2[4], d2[4];
    BlurM::hlwt2(a1, 4, 4, a2, h2, v2, d2, lo, hi, 0);
    EXPECT_EQ(v2[0] != 0 || v2[2] != 0, c.level2);
  }
}

// The edge counts: a threshold under 1 truncates to 0, so any positive point is an edge; a point
// that is equal at both scales counts only as an edge.
TEST(BlurMMetric, EdgeTypesAreCountedByTheirScales) {
  struct Case {
    float threshold;
    std::vector<short> e1, e2;
    float conf, extent;
  };
  const Case cases[] = {
      {0.15f, {16, 0, 0, 32}, {0, 16, 0, 0}, 2.0f / 3.0f, 0.0f},
      {4.0f, {0, 80, 96}, {96, 32, 96}, 1.0f / 3.0f, 1.0f},  // the gradual one is blurred
      {4.0f, {16, 32}, {16, 48}, 0.0f, 1.0f},                // no edge at all
      {2.0f, {48, 48}, {48, 48}, 0.0f, 1.0f},                // equal: edges, but of neither type
  };
  for (const Case& c : cases) {
    float threshold = c.threshold;
    float conf = -1.0f;
    float extent = -1.0f;
    std::vector<short> e1 = c.e1;
    std::vector<short> e2 = c.e2;
    BlurM::detectBlur(e1.data(), e2.data(), static_cast<int>(e1.size()), 1, &threshold, &conf,
                      &extent, 0);
    EXPECT_FLOAT_EQ(conf, c.conf);
    EXPECT_FLOAT_EQ(extent, c.extent);
  }
}

// A tile grid that a hand-made context places before or past the plane is not read: the tile is
// skipped, and nothing outside the context and the plane is touched.
TEST(BlurMMetric, TilesOutsideThePlaneAreSkipped) {
  vrm::CNativeRig rig;
  auto ctx = ContextFor({});
  BlurM::Prepare(ctx.get());
  sBlurMLevelDesc d;
  std::memcpy(&d, &ctx->regions.level[0], sizeof d);
  d.tileStart[0].x[0] = -64;
  d.tileStart[0].y[1] = 530;
  std::memcpy(static_cast<void*>(&ctx->regions.level[0]), &d, sizeof d);
  // The plane is exactly as large as the level, so any read past it is caught.
  const std::vector<uint8_t> plane(960 * 540, 90);
  const unsigned char* levels[3] = {plane.data(), nullptr, nullptr};
  vrm::CNativeRig::LogTake();
  BlurM::Process(ctx.get(), levels);
  EXPECT_EQ(ctx->result, 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("is outside its level"), std::string::npos);
}

}  // namespace
}  // namespace irisk
