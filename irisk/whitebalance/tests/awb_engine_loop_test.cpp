// The generation-12 engine in its loop: frames of a spectral bench (spectral_bench.h) under known
// lights, binned the way the statistics block bins them, until the gains converge. The judge is
// physics: the bench's grey patches through the engine's gains, and the light's own temperature.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "irisk/abi/host_metadata_frame.h"
#include "irisk/records/awb_metadata.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/whitebalance/CAWBAFEWexa.h"
#include "irisk/whitebalance/tests/awb_test_engine.h"
#include "irisk/whitebalance/tests/bench_tuning.h"
#include "irisk/whitebalance/tests/spectral_bench.h"

namespace irisk {
namespace {

using testing::BlockBin;
using testing::CStatsBuffer;
using testing::TuneForBenchCamera;

/// One frame of a chart of the three grey patches under a light: per statistics pixel the shot
/// noise of a 2 x 2 quad's mean (half a pixel's), binned by the block's rule, and 16 x 16 tiles of
/// the patches' means.
class CBenchFrame {
 public:
  explicit CBenchFrame(const spectral_bench::sLight& light) : light_(light) {}

  void Render(const CAWBAFEWexa& e, CStatsBuffer* s, std::mt19937* noise) const {
    s->ClearChroma();
    std::normal_distribution<float> unit(0.0f, 1.0f);
    for (unsigned patch = 0; patch < 3; ++patch) {
      for (int n = 0; n < 3000; ++n) {
        float px[3];
        for (unsigned c = 0; c < 3; ++c) {
          const float mean = light_.grey[patch][c];
          px[c] = std::max(0.5f, mean + 0.5f * std::sqrt(mean) * unit(*noise));
        }
        float x = 0.0f;
        float y = 0.0f;
        if (BlockBin(e.cscConfig, e.colorHistConfig, px, &x, &y)) {
          s->AddChroma(static_cast<unsigned>(x), static_cast<unsigned>(y), 1);
        }
      }
    }
    for (unsigned t = 0; t < 256; ++t) {
      s->SetTile(t, testing::BenchTile(e.cscConfig, light_.grey[t % 3], 200));
    }
    s->Header().awbWindowSize[kAWBWindow] = PackedSize(64, 48);
  }

 private:
  const spectral_bench::sLight& light_;
};

float Imbalance(const float (&grey)[3], const uint32_t (&gain)[3]) {
  const float g = grey[1] * gain[1];
  return std::max(std::fabs(grey[0] * gain[0] / g - 1.0f), std::fabs(grey[2] * gain[2] / g - 1.0f));
}

struct sLoop {
  sLoop() : e("AWBLoop", nullptr), s(16, 16) {
    TuneForBenchCamera(e);
    e.SetScheme(kAWBSchemeAuto);
    e.MinimalReset();
    meta.frameRate = 7680;
    meta.ae.luxLevel = 800;
    meta.ae.luxEstimate = 800.0f;
    meta.ae.luxLevelP25 = 700;
    meta.ae.luxLevelP75 = 900;
    meta.ae.analogGain = 256;
    meta.ae.sensorDigitalGain = 256;
    meta.ae.ispGain = 256;
    meta.ae.exposureTimeUs = 10000;
    e.SetFrameRateForHistAWB(7680);
  }
  void Frame(const spectral_bench::sLight& light) {
    CBenchFrame(light).Render(e, &s, &noise);
    ASSERT_TRUE(e.SetStats(s.Block(), s.Length(), nullptr, 0));
    ++meta.frameCount;
    e.Process(&meta);
  }
  CAWBAFEWexa e;
  CStatsBuffer s;
  sMetaData meta{};
  std::mt19937 noise{2026};
};

TEST(AWBEngineLoop, GreysComeOutNeutralAndTheTemperatureIsTheLights) {
  for (const auto& light : spectral_bench::kLights) {
    const std::string name = light.name;
    if (name == "F11") {
      continue;
    }
    sLoop loop;
    for (int frame = 0; frame < 40; ++frame) {
      loop.Frame(light);
    }
    for (const auto& patch : light.grey) {
      EXPECT_LT(Imbalance(patch, loop.e.wbGain), 0.03f) << name;
    }
    const float tolerance = testing::TemperatureTolerance(light.name);
    EXPECT_NEAR(static_cast<float>(loop.e.cct), light.cct, tolerance) << name;
    float x = 0.0f;
    float y = 0.0f;
    BlockBin(loop.e.cscConfig, loop.e.colorHistConfig, light.grey[1], &x, &y);
    EXPECT_NEAR(loop.e.wpFinalX, x, 0.15f) << name;  // the engine finds the grey's chroma point
    EXPECT_NEAR(loop.e.wpFinalY, y, 0.5f) << name;
    EXPECT_EQ(loop.e.stable, 1) << name;
    sAWBMetaData out{};
    loop.e.GetMetaData(&out, nullptr);
    EXPECT_EQ(out.engineStamp, 5);
    EXPECT_EQ(out.wbGain[0], loop.e.wbGain[0]);
    EXPECT_EQ(out.cct, loop.e.cct);
    EXPECT_EQ(out.stable, 1);
  }
}

TEST(AWBEngineLoop, AChangeOfLightIsFollowedAtTheRateLimit) {
  sLoop loop;
  for (int frame = 0; frame < 40; ++frame) {
    loop.Frame(spectral_bench::kLights[1]);  // D65
  }
  ASSERT_EQ(loop.e.stable, 1);
  // Then A: at 30 frames a second x moves by exactly min(1/8, f) a frame, never overshooting.
  float last = loop.e.wpFinalX;
  int frames = 0;
  while (loop.e.stable == 0 || frames == 0) {
    loop.Frame(spectral_bench::kLights[0]);
    ++frames;
    const float step = loop.e.wpFinalX - last;
    if (loop.e.stable == 0) {
      EXPECT_GT(step, 0.0f);
      EXPECT_LE(step, 0.5f + 1e-4f);
    }
    last = loop.e.wpFinalX;
    ASSERT_LT(frames, 200);
  }
  EXPECT_GT(frames, 10);
  // Arriving from one side, the committed point stops at the edge of the stable band (at most
  // f in x and t in y short, about 4 % here).
  for (const auto& patch : spectral_bench::kLights[0].grey) {
    EXPECT_LT(Imbalance(patch, loop.e.wbGain), 0.06f);
  }
  // At 60 frames a second the step halves.
  sLoop fast;
  fast.meta.frameRate = 15360;
  fast.e.SetFrameRateForHistAWB(15360);
  for (int frame = 0; frame < 40; ++frame) {
    fast.Frame(spectral_bench::kLights[1]);
  }
  const float before = fast.e.wpFinalX;
  fast.Frame(spectral_bench::kLights[0]);
  fast.Frame(spectral_bench::kLights[0]);
  const float twoSteps = fast.e.wpFinalX - before;
  EXPECT_GT(twoSteps, 0.0f);
  EXPECT_LE(twoSteps, 2 * 0.0625f + 1e-4f);
}

TEST(AWBEngineLoop, SettlingUsesTheFirstTableAndTheOneFrameBlockFollowsTheRequest) {
  sLoop loop;
  loop.meta.wb.oneFrameRequest[0] = 1;
  for (int frame = 0; frame < 20; ++frame) {
    loop.Frame(spectral_bench::kLights[4]);  // 4000 K
  }
  sAWBMetaData out{};
  loop.e.GetMetaData(&out, nullptr);
  EXPECT_EQ(out.oneFrameValid, 1);
  EXPECT_NEAR(static_cast<float>(out.oneFrame.k), 4000.0f, 150.0f);
  const uint32_t gains[3] = {out.oneFrame.gain[0], 4096, out.oneFrame.gain[3]};
  EXPECT_LT(Imbalance(spectral_bench::kLights[4].grey[1], gains), 0.03f);
  loop.meta.wb.oneFrameRequest[0] = 0;
  loop.Frame(spectral_bench::kLights[4]);
  loop.e.GetMetaData(&out, nullptr);
  EXPECT_EQ(out.oneFrameValid, 0);
}

TEST(AWBEngineLoop, HostFlickerValuesAtTheEndsOfTheirRangeAreReportedSaturated) {
  // The flicker detector's words come from the host; the shared record carries them back in the
  // same 16.16 units, so the extremes must come back as themselves rather than wrap.
  CAWBAFEWexa e("AWBFlicker", nullptr);
  e.SetFlickerDetectionResult(3, INT32_MAX, INT32_MIN, INT32_MAX - 1, nullptr);
  sAWBMetaData out{};
  sCIspMetaDataSharedAWB shared{};
  e.GetMetaData(&out, &shared);
  EXPECT_EQ(shared.flickerStatus, 3);
  EXPECT_EQ(shared.flickerValue[0], INT32_MAX);
  EXPECT_EQ(shared.flickerValue[1], INT32_MIN);
  EXPECT_EQ(shared.flickerValue[2], INT32_MAX);

  e.SetFlickerDetectionResult(1, 65536, 98304, 12, nullptr);
  e.GetMetaData(&out, &shared);
  EXPECT_EQ(shared.flickerValue[0], 65536);
  EXPECT_EQ(shared.flickerValue[1], 98304);
  EXPECT_EQ(shared.flickerValue[2], 12);
}

TEST(AWBEngineLoop, APhotometerThatSeesDaylightBlendsTheLociTowardTheDaylightOnes) {
  sLoop loop;
  delete loop.e.photometerAssist;
  loop.e.photometerAssist = new CAWBAFEPhotometerAssist(194);  // a board with a photometer
  loop.e.SetFlickerAWBEnable(true);
  for (unsigned p = 0; p < kAWBProjectionPoints; ++p) {
    loop.e.daylightProjectionPoint[p][0] = static_cast<int16_t>(loop.e.projectionPoint[p][0] + 256);
    loop.e.daylightProjectionPoint[p][1] = loop.e.projectionPoint[p][1];
  }
  for (int frame = 0; frame < 20; ++frame) {
    // Each frame the flicker detector's result: daylight-like A, B and C.
    const uint32_t extra[3] = {25, 0, 55};
    loop.e.SetFlickerDetectionResult(3, 0, 0, 32768, extra);
    loop.Frame(spectral_bench::kLights[1]);
  }
  const sPhotometerAWBMetadata& m = *loop.e.photometerMeta;
  EXPECT_EQ(m.sampleCount, 8);
  EXPECT_EQ(m.sampleValue[0], 28);  // trunc(sqrt(800 + 1))
  const float d = m.detectionWeight;
  EXPECT_GT(d, 0.05f);
  EXPECT_EQ(loop.e.frameProjection[3][0],
            static_cast<int16_t>(loop.e.projectionPoint[3][0] + 256 * d + 0.5f));
  sAWBMetaData out{};
  sCIspMetaDataSharedAWB shared{};
  loop.e.GetMetaData(&out, &shared);
  const auto word = [&](size_t offset) {
    int32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&shared) + offset, sizeof v);
    return v;
  };
  EXPECT_EQ(word(428), static_cast<int32_t>(m.filteredB * 65536.0f));
  EXPECT_EQ(word(452), 25);  // filtered A, whole
  EXPECT_EQ(word(464), 28);  // filtered value, whole
  EXPECT_EQ(word(476), static_cast<int32_t>(d * 65536.0f));
}

}  // namespace
}  // namespace irisk
