// The face assist in the engine's loop, judged by physics: a warm wall fills most of a D65 scene
// and pulls the white point warm; the skin of a face, through the bench's own skin-to-white table
// (spectral_bench.h), pulls it back toward the grey card's white.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "irisk/records/frame_metadata.h"
#include "irisk/whitebalance/CAWBAFEWexa.h"
#include "irisk/whitebalance/fd_awb_metadata.h"
#include "irisk/whitebalance/tests/awb_test_engine.h"
#include "irisk/whitebalance/tests/bench_tuning.h"
#include "irisk/whitebalance/tests/spectral_bench.h"

namespace irisk {
namespace {

using testing::BlockBin;
using testing::CStatsBuffer;

constexpr unsigned kFaceFirst = 5;  // the face covers tiles 5-8 of rows 5-8
constexpr unsigned kFaceLast = 8;

struct sFaceLoop {
  explicit sFaceLoop(bool assist) : e("AWBFace", nullptr), s(16, 16) {
    testing::TuneForBenchCamera(e);
    e.SetScheme(kAWBSchemeAuto);
    e.MinimalReset();
    e.SetFDAWBEnable(assist);
    // The skin-to-white table, mapped as the statistics block maps colours.
    sCIspCmdOrvakChAWBSkinToWhiteLUTEntry lut[kAWBSkinToWhiteEntries];
    for (unsigned k = 0; k < kAWBSkinToWhiteEntries; ++k) {
      float wx = 0, wy = 0, sx = 0, sy = 0;
      BlockBin(e.cscConfig, e.colorHistConfig, spectral_bench::kSkinWhites[k].white, &wx, &wy);
      BlockBin(e.cscConfig, e.colorHistConfig, spectral_bench::kSkinWhites[k].skin, &sx, &sy);
      const auto q8 = [](float v) {
        return static_cast<uint16_t>(std::lround(std::max(v, 0.0f) * 256));
      };
      lut[k] = {q8(wx), q8(wy), q8(sx), q8(sy)};
    }
    EXPECT_TRUE(e.SetSkinToWhiteLut(kAWBSkinToWhiteEntries, lut));
    meta.frameRate = 7680;
    meta.ae.luxLevel = 800;
    meta.ae.luxEstimate = 800.0f;
    meta.ae.luxLevelP25 = 700;
    meta.ae.luxLevelP75 = 900;
    meta.ae.analogGain = meta.ae.sensorDigitalGain = meta.ae.ispGain = 256;
    meta.ae.exposureTimeUs = 10000;
    e.SetFrameRateForHistAWB(7680);
    _FE_3A_Stats_Wexa& h = s.Header();
    h.tileRegionWidth = h.tileRegionHeight = 10;  // a 160 x 160 grid of statistics pixels
    h.scaleX = h.scaleY = 0x10000;
  }

  void Frame() {
    const spectral_bench::sFaceScene& scene = spectral_bench::kFaceSceneD65;
    s.ClearChroma();
    std::normal_distribution<float> unit(0.0f, 1.0f);
    const auto sample = [&](const float(&mean)[3], int n) {
      for (int i = 0; i < n; ++i) {
        float px[3];
        for (unsigned c = 0; c < 3; ++c) {
          px[c] = std::max(0.5f, mean[c] + 0.5f * std::sqrt(mean[c]) * unit(noise));
        }
        float x = 0, y = 0;
        if (BlockBin(e.cscConfig, e.colorHistConfig, px, &x, &y)) {
          s.AddChroma(static_cast<unsigned>(x), static_cast<unsigned>(y), 1);
        }
      }
    };
    sample(scene.wall, 6000);
    sample(scene.grey, 1200);
    sample(scene.skin, 600);
    for (unsigned t = 0; t < 256; ++t) {
      const unsigned row = t / 16, column = t % 16;
      const bool face =
          row >= kFaceFirst && row <= kFaceLast && column >= kFaceFirst && column <= kFaceLast;
      const auto& colour = face ? scene.skin : (t % 5 == 0 ? scene.grey : scene.wall);
      s.SetTile(t, testing::BenchTile(e.cscConfig, colour, 200));
    }
    s.Header().awbWindowSize[kAWBWindow] = PackedSize(64, 48);
    ASSERT_TRUE(e.SetStats(s.Block(), s.Length(), nullptr, 0));
    // The face detector's one face, in sensor pixels: its inner 80 % covers the face's tiles.
    fdAWBMetaData& fd = *e.fdMeta;
    fd.faceCount = 1;
    fd.mainFace = 0;
    fd.face[0] = {45, 45, 50, 50};
    ++meta.frameCount;
    e.Process(&meta);
  }

  float GreyError() const {
    const float* grey = spectral_bench::kFaceSceneD65.grey;
    const float g = grey[1] * e.wbGain[1];
    return std::max(std::fabs(grey[0] * e.wbGain[0] / g - 1.0f),
                    std::fabs(grey[2] * e.wbGain[2] / g - 1.0f));
  }

  CAWBAFEWexa e;
  CStatsBuffer s;
  sMetaData meta{};
  std::mt19937 noise{2026};
};

TEST(AWBFaceScene, TheSkinOfAFacePullsAWarmScenesWhiteBackTowardTheGreyCard) {
  auto off = std::make_unique<sFaceLoop>(false);
  auto on = std::make_unique<sFaceLoop>(true);
  for (int frame = 0; frame < 60; ++frame) {
    off->Frame();
    on->Frame();
  }
  const fdAWBMetaData& fd = *on->e.fdMeta;
  EXPECT_EQ(fd.status, 0);
  EXPECT_GE(fd.faceFrames, 50u);
  EXPECT_EQ(fd.skinCount, 16);
  EXPECT_GT(fd.appliedStrength, 0.0f);
  // The white the skin names lies near the grey card's own chroma point.
  float x = 0, y = 0;
  BlockBin(on->e.cscConfig, on->e.colorHistConfig, spectral_bench::kFaceSceneD65.grey, &x, &y);
  EXPECT_NEAR(fd.rawWhiteX, x, 1.0f);
  EXPECT_NEAR(fd.rawWhiteY, y, 1.0f);
  EXPECT_LT(on->GreyError(), off->GreyError())
      << "grey error without the assist " << off->GreyError() << ", with it " << on->GreyError();
}

}  // namespace
}  // namespace irisk
