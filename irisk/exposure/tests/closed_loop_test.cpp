// The exposure loop closed on a simple camera: the scene's pixel values are proportional to the
// exposure product (integration time x every gain), clipped at 255, and the sensor shows a new
// integration time three frames after the frame whose statistics asked for it and new gains two
// frames after, stamping each frame with the update that it reflects. The statistics are tile
// sums laid out as the front end delivers them. The loop is judged by the luma that this bench
// works out from the sums it wrote, not by what the engine reports.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <sstream>
#include <vector>

#include "irisk/engine/blocks/tests/outside_judge.h"
#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/tests/ae_bench.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint32_t kSixtyHertz = 60u << 16;
constexpr double kTarget = 200;
constexpr double kBand = 8;  // the default stable range
constexpr unsigned kExposureLatency = 3;
constexpr unsigned kGainLatency = 2;
/// Frames within which a step of up to 16x must reach the band.
constexpr unsigned kEntryBound = 12;
// A slightly warm scene: red, green and blue in these proportions.
constexpr sTileMeans kColour = {0.8, 1.0, 1.2};

struct sSent {
  unsigned frame;  // whose statistics asked for it
  uint16_t counter;
  EITUpdateParams update;
};

class CSimpleCamera {
 public:
  /// `radiance`: the per-pixel green value per clock of exposure product at unit gain.
  explicit CSimpleCamera(double radiance) : radiance_(radiance) {
    applied_.exposure = 300'000;
    applied_.analogGain = applied_.digitalGain = 256;
    applied_.extraGain = 256;
  }

  void Scale(double factor) { radiance_ *= factor; }

  /// Makes frame `n` from the updates in effect for it.
  void Expose(unsigned n, CStatsFrame* stats, sMetaData* meta) {
    for (const sSent& s : sent_) {
      if (s.frame + kGainLatency <= n) {
        applied_.analogGain = s.update.analogGain;
        applied_.digitalGain = s.update.digitalGain;
        applied_.extraGain = s.update.extraGain;
      }
      if (s.frame + kExposureLatency <= n) {
        applied_.exposure = s.update.exposure;
        counter_ = s.counter;
      }
    }
    while (!sent_.empty() && sent_.front().frame + kExposureLatency <= n) {
      sent_.pop_front();
    }
    const double product = static_cast<double>(CAEAFE::ComputeEIT(applied_, 256));
    const double green = radiance_ * product;
    stats->SetAll({green * kColour.r, green * kColour.g, green * kColour.b});
    meta->aeUpdateCounter = counter_;
    meta->frameEIT = static_cast<uint64_t>(product);
    // The exposure that the frame really had, as the capture side records it.
    meta->ae.exposureClocks = applied_.exposure;
    meta->ae.analogGain = applied_.analogGain;
    meta->ae.sensorDigitalGain = applied_.digitalGain;
    // The capture applies and reports the digital share as its ISP gain.
    meta->ae.ispGain = static_cast<uint16_t>(applied_.extraGain);
    meta->ae.extraGain = 256;
    meta->ae.ratioB = 256;
    meta->frameCount = n + 1;
  }

  void Send(unsigned frame, uint16_t counter, const EITUpdateParams& update) {
    sent_.push_back({frame, counter, update});
  }

 private:
  double radiance_;
  EITUpdateParams applied_ = {};
  uint16_t counter_ = 0;
  std::deque<sSent> sent_;
};

struct sLoopCase {
  const char* what;
  bool primarySplit;
  uint8_t speed;
  double step;  // the scene's change of brightness
};

/// The camera and the engine in a loop: one frame at a time.
class CLoop {
 public:
  explicit CLoop(const sLoopCase& c) {
    // As the channel's set-up installs it, the built-in frame table.
    engine.ExposureGainTableSet(0, static_cast<eCAETableType>(4), 0, nullptr, 0);
    engine.PropertyWrite(0x116, c.primarySplit);
    engine.gainConvSpeedL2S = engine.gainConvSpeedS2L = c.speed;
    engine.brightnessConvSpeed = 255;
    engine.SetInitialEIT(300'000);
  }

  /// One frame through camera, engine and back; the bench's own luma of it.
  double Step() {
    camera.Expose(frame, &stats, meta.get());
    // As the filter does before each run: the engine starts from the frame's own exposure.
    engine.SetCurrentEITUpdateParam(&meta->ae);
    engine.SetStats(meta.get(), stats.Stats(), stats.Length(), nullptr, nullptr, 0);
    engine.Process(kSixtyHertz, meta.get(), nullptr, 0, false, false);
    if (engine.currentUpdate.updateMask != 0) {
      updates.push_back(engine.currentUpdate);
    }
    // The filter's output record, fresh for each frame; an update in it goes to the sensor.
    sAEMetaData out = {};
    engine.GetMetaData(meta.get(), &out, nullptr, nullptr, nullptr);
    if (out.flags != 0) {
      engine.updateCounter++;
      EITUpdateParams sent = {};
      sent.exposure = out.exposureClocks;
      sent.analogGain = out.analogGain;
      sent.digitalGain = out.sensorDigitalGain;
      sent.extraGain = out.ispGain;  // the capture applies the ISP gain
      camera.Send(frame, engine.updateCounter, sent);
    }
    ++frame;
    return stats.Luma();
  }

  CAEAFE engine{"AEDev0", nullptr};
  CStatsFrame stats{16, 16};
  std::unique_ptr<sMetaData> meta = NewFrameMeta();
  // 200 at an exposure product of 2 M clocks (43 ms at unit gain).
  CSimpleCamera camera{kTarget / (4 * 0.975) / 2'000'000};
  unsigned frame = 0;
  std::vector<EITUpdateParams> updates;
};

/// The band as the engine sees it: its integer metering reads a hair low, so a luma within one
/// unit past the band's edge is one that it takes as inside.
bool InBand(double luma) { return std::fabs(luma - kTarget) < kBand + 1; }

/// Sixty frames to settle, the scene's step, then sixty more: the bench's luma of each frame after
/// the step, and the frame on which it first lay in the band (0 never).
unsigned FramesToBand(CLoop* loop, double step, std::vector<double>* lumas) {
  for (unsigned i = 0; i < 60; ++i) {
    loop->Step();
  }
  EXPECT_TRUE(InBand(loop->Step())) << "no convergence from the start";
  loop->camera.Scale(step);
  loop->updates.clear();
  unsigned entered = 0;
  for (unsigned i = 1; i <= 60; ++i) {
    lumas->push_back(loop->Step());
    if (entered == 0 && InBand(lumas->back())) {
      entered = i;
    }
  }
  return entered;
}

class ExposureLoop : public testing::TestWithParam<sLoopCase> {
 protected:
  vrm::CNativeRig rig;
  CLoop loop{GetParam()};
  CAEAFE& engine = loop.engine;
  std::unique_ptr<sMetaData>& meta = loop.meta;
  CStatsFrame& stats = loop.stats;
  std::vector<EITUpdateParams>& updates = loop.updates;
  CSimpleCamera& camera = loop.camera;

  double Step() { return loop.Step(); }
};

TEST_P(ExposureLoop, StepsReachTheBandAndStayThere) {
  const sLoopCase& c = GetParam();
  std::vector<double> lumas;
  const unsigned entered = FramesToBand(&loop, c.step, &lumas);
  ASSERT_NE(entered, 0u) << "never reached the band";
  for (unsigned i = entered; i <= lumas.size(); ++i) {
    EXPECT_TRUE(InBand(lumas[i - 1])) << "left the band on frame " << i << ": " << lumas[i - 1];
  }
  EXPECT_LE(entered, kEntryBound);
  RecordProperty("framesToBand", static_cast<int>(entered));
  EXPECT_EQ(engine.isStable, 1);

  // Physics of the result: the exposure product meets the scene.
  const double product = static_cast<double>(meta->frameEIT);
  EXPECT_NEAR(stats.Luma(), kTarget, kTarget * 0.04) << product;

  // Every update stayed within the sensor's limits.
  const double period = engine.pixelClock / 120.0;  // the light of 60 Hz mains
  for (const EITUpdateParams& u : updates) {
    EXPECT_GE(u.analogGain, engine.minAG);
    EXPECT_LE(u.analogGain, engine.maxHighAGC);
    EXPECT_LE(u.vFrameSize, engine.maxVirtFrmHeight);
    EXPECT_GE(u.vFrameSize, (u.exposure + engine.virtFrmWidth / 2) / engine.virtFrmWidth);
    if (u.eit <= engine.maxEIT) {
      EXPECT_EQ(u.digitalGain, 256);
      EXPECT_LE(u.extraGain, 257u);
    }
    // Beyond one period of the light, whole periods: no bands under mains light.
    if (u.exposure >= period) {
      const double periods = u.exposure / period;
      EXPECT_NEAR(periods, std::round(periods), 1e-5) << u.exposure;
    }
  }
}

TEST_P(ExposureLoop, RowsOfARollingShutterSeeTheSameLight) {
  const sLoopCase& c = GetParam();
  camera.Scale(c.step);
  for (unsigned i = 0; i < 40; ++i) {
    Step();
  }
  const EITUpdateParams& u = engine.currentUpdate;
  const double t = u.exposure / static_cast<double>(engine.pixelClock);
  if (u.exposure < engine.flickerPeriod) {
    GTEST_SKIP() << "shorter than one period of the light";
  }
  // Light of 60 Hz mains, 30 % modulated at 120 Hz; each row ends its integration a line later.
  constexpr double kW = 2 * M_PI * 120;
  const double line = engine.virtFrmWidth / static_cast<double>(engine.pixelClock);
  double lowest = 1e30;
  double highest = 0;
  for (unsigned row = 0; row < 1080; row += 37) {
    const double end = row * line;
    const double start = end - t;
    const double light = t + 0.3 * (std::sin(kW * end) - std::sin(kW * start)) / kW;
    lowest = std::min(lowest, light);
    highest = std::max(highest, light);
  }
  EXPECT_LT((highest - lowest) / highest, 1e-4);
}

const sLoopCase kLoopCases[] = {
    {"program, 16x brighter", true, 255, 16},
    {"program, 16x darker", true, 255, 1.0 / 16},
    {"program, 4x brighter", true, 255, 4},
    {"program, 4x darker", true, 255, 0.25},
    {"program, damped, 16x darker", true, 128, 1.0 / 16},
    {"program, damped, 16x brighter", true, 128, 16},
    {"table, 16x brighter", false, 255, 16},
    {"table, 16x darker", false, 255, 1.0 / 16},
    {"table, 2x darker", false, 255, 0.5},
    {"table, damped, 4x brighter", false, 128, 4},
};

INSTANTIATE_TEST_SUITE_P(Scenes, ExposureLoop, testing::ValuesIn(kLoopCases),
                         [](const testing::TestParamInfo<sLoopCase>& info) {
                           return TestNameOf(info.param.what);
                         });

// The bound on the frames to the band is what a reference model of the loop, written apart from
// the engine, needs for the same steps on the same camera; with the computed exposure program the
// engine and the model reach the band on the same frame, give or take one, and see the same light.
TEST(ExposureLoopReference, TheModelFixesTheFramesToTheBand) {
  if (!judge::Available()) {
    GTEST_SKIP() << "no numpy for /usr/bin/python3";
  }
  vrm::CNativeRig rig;
  std::ostringstream json;
  json << "{\"cases\": [";
  for (const sLoopCase& c : kLoopCases) {
    CLoop loop(c);
    std::vector<double> lumas;
    const unsigned entered = FramesToBand(&loop, c.step, &lumas);
    json << (&c == kLoopCases ? "" : ", ") << "{\"what\": \"" << c.what
         << "\", \"program\": " << (c.primarySplit ? "true" : "false")
         << ", \"speed\": " << int{c.speed} << ", \"step\": " << c.step
         << ", \"entered\": " << entered << ", \"lumas\": [";
    for (size_t i = 0; i < lumas.size(); ++i) {
      json << (i ? ", " : "") << lumas[i];
    }
    json << "]}";
  }
  json << "]}";
  judge::ExpectJudged(__FILE__, "exposure_loop_reference.py", json.str());
}

}  // namespace
}  // namespace irisk
