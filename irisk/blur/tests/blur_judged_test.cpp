// The blur metric judged from outside: SciPy blurs a textured scene more and more, the metric
// measures every pyramid, and the judge checks that the results move the way blur moves them and
// that each tile's values are those of the edge-type detection on PyWavelets' Haar transform.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "irisk/blur/blur_context.h"
#include "irisk/blur/tests/blur_context_rig.h"
#include "irisk/engine/blocks/tests/outside_judge.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ContextFor;
using testing::LevelWidth;
using testing::Plane;
using testing::Pyramid;

constexpr uint32_t kSigmas = 5;  // the judge's 0, 0.5, 1, 2 and 3 pixels
constexpr uint32_t kFrameWidth = 1920;
constexpr uint32_t kFrameHeight = 1080;
constexpr const char* kScript = "blur_judge.py";

Plane Read(const std::string& folder, uint32_t sigma, uint32_t k) {
  Plane p{LevelWidth(kFrameWidth, k), LevelWidth(kFrameHeight, k), {}};
  p.bytes.resize(size_t{p.width} * p.height);
  std::ifstream in(folder + "blur_s" + std::to_string(sigma) + "_l" + std::to_string(k) + ".raw",
                   std::ios::binary);
  in.read(reinterpret_cast<char*>(p.bytes.data()), static_cast<std::streamsize>(p.bytes.size()));
  EXPECT_EQ(static_cast<size_t>(in.gcount()), p.bytes.size()) << sigma << " " << k;
  return p;
}

/// The tile grid and results of every enabled region of the used level.
void Describe(const BlurM::Context& ctx, std::ostringstream& json) {
  const uint32_t L = ctx.regions.usedLevel;
  const sBlurMLevelDesc& d = ctx.regions.level[L];
  json << "{\"level\": " << L << ", \"regions\": [";
  bool firstRegion = true;
  for (uint32_t s = 0; s < kBlurMRegions; ++s) {
    if (d.enabled[s] != 1) {
      continue;
    }
    json << (firstRegion ? "" : ", ") << "{\"name\": \"" << BlurM::SlotName(s) << "\", \"tile\": ["
         << d.tileWidth[s] << ", " << d.tileHeight[s] << "], \"threshold\": " << d.blurThreshold[s]
         << ", \"tiles\": [";
    firstRegion = false;
    uint32_t t = 0;
    for (int ty = 0; ty < d.tilesY[s] && t < kBlurMTiles; ++ty) {
      for (int tx = 0; tx < d.tilesX[s] && t < kBlurMTiles; ++tx, ++t) {
        const sBlurMTileResult& r = ctx.tiles[t];
        json << (t == 0 ? "" : ", ") << "{\"at\": [" << d.tileStart[s].x[tx] << ", "
             << d.tileStart[s].y[ty] << "], \"sharpnessL1\": " << r.sharpnessL1[s]
             << ", \"sharpnessL2\": " << r.sharpnessL2[s] << ", \"blurConf\": " << r.blurConf[s]
             << ", \"blurExtent\": " << r.blurExtent[s] << "}";
      }
    }
    json << "]}";
  }
  json << "]}";
}

TEST(BlurMJudged, MoreBlurMeasuresAsTheWaveletReferenceDoes) {
  if (!judge::Available() || std::system("/usr/bin/python3 -c 'import pywt' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no SciPy or PyWavelets for /usr/bin/python3";
  }
  vrm::CNativeRig rig;
  // A folder of this run's own: other runs of the test may make their pictures at the same time.
  const std::string folder = ::testing::TempDir() + "blur_judge_" + std::to_string(getpid()) + "/";
  std::filesystem::create_directories(folder);
  int status = 0;
  const std::string made = judge::Run(__FILE__, kScript, "make " + folder, &status);
  ASSERT_EQ(status, 0) << made;

  std::ostringstream json;
  json.precision(9);
  json << "{\"folder\": \"" << folder << "\", \"runs\": [";
  for (uint32_t i = 0; i < kSigmas; ++i) {
    Pyramid p;
    for (uint32_t k = 0; k < BlurM::kInputs; ++k) {
      p.level[k] = Read(folder, i, k);
    }
    // A face in window 0 and a touch grid from window 0 to window 15: all three regions.
    auto ctx = ContextFor({.width = kFrameWidth,
                           .height = kFrameHeight,
                           .channel = 2,
                           .lux = 1000,
                           .isFace = 1,
                           .isTouch = 1,
                           .window0 = {300, 300, 250, 300},
                           .window15 = {600, 600, 100, 100}});
    testing::Measure(ctx.get(), p);
    ASSERT_EQ(ctx->result, 0) << i;
    json << (i == 0 ? "" : ", ");
    Describe(*ctx, json);
  }
  json << "]}";
  judge::ExpectJudged(__FILE__, kScript, json.str());
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace irisk
