// The finger-occlusion detector judged from outside: a scene of block statistics seen by two
// cameras, a dark and blurred occluder over a corner of one of them, and the score that the
// detector's formulas give on the test's own statistics, worked out here by exact area averages.

#include "irisk/occlusion/FOD.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include "irisk/engine/blocks/tests/outside_judge.h"
#include "irisk/records/colour_block_stats.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CProcWindowService.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CMultiFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr unsigned kColumns = 16;
constexpr unsigned kRows = 12;
constexpr unsigned kBlocks = kColumns * kRows;
constexpr unsigned kStride = 4;  // 16-bit words an entry
constexpr uint16_t kBlockSize = 32;
constexpr uint32_t kPlaneOffset = sizeof(sColourBlockStats);
constexpr uint64_t kStatsBytes[] = {kPlaneOffset + FOD::kPlaneEntries * kStride * 2};
constexpr uint64_t kMetaBytes[] = {sizeof(sMetaData)};
constexpr uint64_t kAlignments[] = {8};
constexpr int kPriority = 40;

/// Four channels a block: the scene's colours, and the fourth as their mean.
struct sScene {
  float value[4][kBlocks];
};

sScene Chart() {
  sScene s{};
  for (unsigned y = 0; y < kRows; ++y) {
    for (unsigned x = 0; x < kColumns; ++x) {
      const unsigned k = y * kColumns + x;
      const float texture = 1.0f + 0.6f * std::sin(0.9f * x) * std::cos(0.7f * y);
      s.value[0][k] = 9000 * texture + 400 * x;
      s.value[1][k] = 12000 * texture + 300 * y;
      s.value[2][k] = 7000 * texture + 200 * (x + y);
      s.value[3][k] = (s.value[0][k] + s.value[1][k] + s.value[2][k]) / 3;
    }
  }
  return s;
}

/// A dark, defocused object over the top-left corner: light falls to 5 % inside it, and rises
/// smoothly over two blocks at its edge.
sScene Occluded(sScene s) {
  for (unsigned y = 0; y < kRows; ++y) {
    for (unsigned x = 0; x < kColumns; ++x) {
      const float d = std::hypot(static_cast<float>(x), static_cast<float>(y)) - 6.0f;
      const float t = std::clamp(d / 2.0f, 0.0f, 1.0f);
      const float light = 0.05f + 0.95f * t * t * (3 - 2 * t);
      for (auto& channel : s.value) {
        channel[y * kColumns + x] *= light;
      }
    }
  }
  return s;
}

// --- the test's own model of the measure ---

/// The mean of `plane` over the box [x0, x1] x [y0, y1] in block units, by exact overlaps.
double BoxMean(const float* plane, double x0, double x1, double y0, double y1) {
  double sum = 0;
  for (unsigned y = 0; y < kRows; ++y) {
    const double oy = std::max(0.0, std::min<double>(y + 1, y1) - std::max<double>(y, y0));
    for (unsigned x = 0; x < kColumns && oy > 0; ++x) {
      const double ox = std::max(0.0, std::min<double>(x + 1, x1) - std::max<double>(x, x0));
      sum += ox * oy * plane[y * kColumns + x];
    }
  }
  return sum / ((x1 - x0) * (y1 - y0));
}

/// The 4 x 4 grid of one camera's whole window, log-encoded.
std::vector<std::vector<double>> Grids(const sScene& s) {
  std::vector<std::vector<double>> g(4, std::vector<double>(16));
  const double w = kColumns / 4.0;
  const double h = kRows / 4.0;
  for (unsigned c = 0; c < 4; ++c) {
    for (unsigned r = 0; r < 4; ++r) {
      for (unsigned k = 0; k < 4; ++k) {
        const double v = BoxMean(s.value[c], k * w, (k + 1) * w, r * h, (r + 1) * h);
        g[c][r * 4 + k] =
            std::log2(std::max((v + 10000) / 65536, 0.0015)) * 22465.6520106863 + 60933;
      }
    }
  }
  return g;
}

/// The score of a pair: first camera b, second camera a.
double ExpectedScore(const sScene& first, const sScene& second) {
  auto b = Grids(first);
  auto a = Grids(second);
  for (unsigned k = 0; k < 16; ++k) {
    const double kb = 4 / (1 + b[3][k] * 3 / 65536);
    const double ka = 4 / (1 + a[3][k] * 3 / 65536);
    for (unsigned c = 0; c < 3; ++c) {
      b[c][k] *= kb;
      a[c][k] *= ka;
    }
  }
  const auto gap = [&](unsigned k, unsigned j) {
    double d = 0;
    for (unsigned c = 0; c < 3; ++c) {
      d = std::max(d, std::fabs(b[c][k] - a[c][j]));
    }
    return d;
  };
  for (unsigned k = 15; k >= 4; --k) {
    if (gap(k, k - 4) < gap(k, k)) {
      for (unsigned c = 0; c < 3; ++c) {
        a[c][k] = a[c][k - 4];
      }
    }
  }
  double meanGap = 0;
  for (unsigned c = 0; c < 3; ++c) {
    double mb = 0;
    double ma = 0;
    for (unsigned k = 0; k < 16; ++k) {
      mb += b[c][k] / 16;
      ma += a[c][k] / 16;
    }
    for (unsigned k = 0; k < 16; ++k) {
      b[c][k] -= mb;
      a[c][k] -= ma;
    }
    meanGap = std::max(meanGap, std::fabs(mb - ma));
  }
  double sum = 0;
  for (unsigned k = 0; k < 16; ++k) {
    sum += std::floor(gap(k, k));
  }
  const double m = std::floor(std::max(sum / 16, 0.4 * meanGap));
  const double x = m / 16000;
  const double score = x < 0.6 ? x * 2.183 - 0.4836 : x * 0.4887 + 0.533;
  return std::clamp(score, 0.0, 1.0);
}

// --- the detector on its pipes ---

struct sShot {
  uint8_t camera = 1;
  uint32_t counter = 1;
  uint8_t tag = 0;
  uint32_t exposureUs = 10000;
  uint16_t blockWidth = kBlockSize;
  uint32_t windowWidth = kColumns * kBlockSize;
  uint32_t blocksInPlane = kBlocks;
  uint32_t kind = 2;
  float crossScale = 1;  // how much more of the scene camera 0 sees
};

class Detector : public ::testing::Test {
 protected:
  void SetUp() override {
    for (uint64_t c = 0; c < 2; ++c) {
      ASSERT_EQ(fod.ChannelStart(c), 0);
    }
  }

  void Send(const sScene& scene, const sShot& shot) {
    vrm::CBuffer* s = stats.Get(vrm::kNoWait);
    vrm::CBuffer* m = metas.Get(vrm::kNoWait);
    ASSERT_TRUE(s != nullptr && m != nullptr);
    std::memset(s->Data(), 0, kStatsBytes[0]);
    auto* record = s->Data<sColourBlockStats>();
    record->windowSize = shot.windowWidth << 16 | (kRows * kBlockSize);
    record->blockWidth = shot.blockWidth;
    record->blockHeight = kBlockSize;
    record->stride = kStride;
    record->plane[1] = {
        .address = 0, .offset = kPlaneOffset, .length = shot.blocksInPlane * kStride * 2};
    auto* entries = reinterpret_cast<uint16_t*>(s->Data<uint8_t>() + kPlaneOffset);
    for (unsigned k = 0; k < kBlocks; ++k) {
      for (unsigned c = 0; c < 4; ++c) {
        entries[k * kStride + c] = static_cast<uint16_t>(std::lround(scene.value[c][k]));
      }
    }
    auto* meta = m->Data<sMetaData>();
    std::memset(meta, 0, sizeof *meta);
    meta->channel = shot.camera;
    meta->frameCount = shot.counter;
    meta->pdaf.statsKindWord = shot.kind << 24 | shot.counter;
    meta->pdaf.pairingTag = shot.tag;
    meta->pdaf.crossCameraScale = shot.crossScale;
    meta->ae.analogGain = 256;
    meta->ae.sensorDigitalGain = 256;
    meta->ae.ispGain = 256;
    meta->ae.exposureTimeUs = shot.exposureUs;
    vrm::CBuffer* list[] = {s, m};
    ASSERT_EQ(harness.Post(shot.camera, 0, 0, vrm::vrmMsg::Buffers(list)), 0);
    s->Release();
    m->Release();
  }
  /// Sends a pair, first camera 0, then camera 1 with its exposure `ratio` times as long.
  sFODResult Pair(const sScene& first, const sScene& second, double ratio, uint32_t counter,
                  uint8_t tags[2] = nullptr) {
    const uint8_t tag0 = tags != nullptr ? tags[0] : 1;
    const uint8_t tag1 = tags != nullptr ? tags[1] : 2;
    Send(first, {.camera = 0, .counter = counter, .tag = tag0, .exposureUs = 10000});
    Send(second, {.camera = 1,
                  .counter = counter + 1,
                  .tag = tag1,
                  .exposureUs = static_cast<uint32_t>(std::lround(10000 * ratio))});
    return harness.Take<sFODResult>(1, 0, 0);
  }
  bool Quiet(uint64_t channel) {
    vrm::vrmMsg message;
    return harness.Out(channel, 0, 0).Pend(&message, vrm::kNoWait) != 0;
  }

  vrm::CNativeRig rig;
  vrm::CBufferPoolStatic stats{"Stats", nullptr, 4, 1, kStatsBytes, kAlignments};
  vrm::CBufferPoolStatic metas{"Meta", nullptr, 4, 1, kMetaBytes, kAlignments};
  FOD fod{"FOD", nullptr, kPriority, 6};
  vrm::CMultiFilterHarness<FOD> harness{fod, {6, 1, 1, 6, 1, 1}};
};

TEST_F(Detector, DisabledEveryFrameReportsNothingMeasured) {
  Send(Chart(), {});
  const sFODResult r = harness.Take<sFODResult>(1, 0, 0);
  EXPECT_EQ(r.valid, 0);
  EXPECT_EQ(r.level, 0u);
  EXPECT_EQ(r.score, 0.0f);
  bool enabled = true;
  ASSERT_EQ(fod.EnableGet(&enabled), 0);
  EXPECT_FALSE(enabled);
}

TEST_F(Detector, AnOccluderRaisesTheScoreAndAClearViewKeepsItLow) {
  ASSERT_EQ(fod.Enable(true), 0);
  const sScene chart = Chart();
  const sFODResult clear = Pair(chart, chart, FOD::kDefaultSyncRatio, 10);
  EXPECT_EQ(clear.valid, 1);
  EXPECT_LT(clear.score, 0.2f);

  const sScene occluded = Occluded(chart);
  const double expected = ExpectedScore(chart, occluded);
  ASSERT_GT(expected, 0.5);  // the scene is what the test means it to be
  const sFODResult hidden = Pair(chart, occluded, FOD::kDefaultSyncRatio, 20);
  EXPECT_EQ(hidden.valid, 1);
  EXPECT_NEAR(hidden.score, expected, 0.02);
  EXPECT_GT(hidden.score, 0.5f);
  EXPECT_EQ(hidden.level, static_cast<uint32_t>(hidden.score * 255.0));
}

TEST_F(Detector, ExposuresMoreThanThreePercentOffTheSyncRatioAreNotCompared) {
  ASSERT_EQ(fod.Enable(true), 0);
  const sScene chart = Chart();
  const sScene occluded = Occluded(chart);
  const struct {
    double ratio;
    bool compared;
  } cases[] = {{2.9, true}, {2.92, false}, {2.75, true}, {2.74, false}};
  uint32_t counter = 100;
  for (const auto& c : cases) {
    const sFODResult r = Pair(chart, occluded, c.ratio, counter);
    counter += 2;
    EXPECT_EQ(r.valid, 1) << c.ratio;
    if (c.compared) {
      EXPECT_GT(r.score, 0.5f) << c.ratio;
    } else {
      EXPECT_EQ(r.score, 0.0f) << c.ratio;
      EXPECT_EQ(r.level, 0u) << c.ratio;
    }
  }
  // The controller's ratio moves the window.
  fod.SetSyncExposureRatio(2.0f);
  EXPECT_GT(Pair(chart, occluded, 2.0, counter).score, 0.5f);
  EXPECT_EQ(Pair(chart, occluded, FOD::kDefaultSyncRatio, counter + 2).score, 0.0f);
}

TEST_F(Detector, TwoFramesOfOneTagResetItAndOlderStatisticsAreIgnored) {
  ASSERT_EQ(fod.Enable(true), 0);
  const sScene chart = Chart();
  uint8_t same[2] = {3, 3};
  const sFODResult reset = Pair(chart, Occluded(chart), FOD::kDefaultSyncRatio, 50, same);
  EXPECT_EQ(reset.valid, 1);
  EXPECT_EQ(reset.score, 0.0f);
  EXPECT_EQ(reset.level, 0u);
  // The second frame's counter, 51, is the reset counter now: 51 and below are not measured.
  Send(chart, {.camera = 0, .counter = 51});
  Send(chart, {.camera = 1, .counter = 40});
  EXPECT_TRUE(Quiet(0));
  EXPECT_TRUE(Quiet(1));
  // Statistics of another kind are not measured either.
  Send(chart, {.camera = 1, .counter = 60, .kind = 1});
  EXPECT_TRUE(Quiet(1));
  EXPECT_GT(Pair(chart, Occluded(chart), FOD::kDefaultSyncRatio, 70).score, 0.5f);
}

TEST_F(Detector, FramesItCannotMeasureAreSkipped) {
  ASSERT_EQ(fod.Enable(true), 0);
  const sScene chart = Chart();
  // Blocks of width 0, and more blocks in the window than the plane holds (or than the
  // detector's planes hold): each frame reports nothing measured and opens no pair.
  const sShot cases[] = {
      {.blockWidth = 0},
      {.blocksInPlane = kBlocks - 1},
      {.blockWidth = 1, .windowWidth = 1000},
  };
  for (const sShot& shot : cases) {
    Send(chart, shot);
    const sFODResult r = harness.Take<sFODResult>(1, 0, 0);
    EXPECT_EQ(r.valid, 0);
  }
  // No pair was opened: the next two frames make one.
  EXPECT_LT(Pair(chart, chart, FOD::kDefaultSyncRatio, 200).score, 0.2f);
}

TEST_F(Detector, CameraZeroWithoutAWindowIsSkipped) {
  ASSERT_EQ(fod.Enable(true), 0);
  // Camera 0's statistics window is empty on a sensor that the processing windows know: its
  // normalised window has no width to crop by.
  CProcWindowService windows("Windows", nullptr, 6, [] { return 0u; });
  sProcWindowRect crops[kProcWindowCrops] = {};
  sProcWindowSize sizes[kProcWindowSizes] = {};
  sizes[PROC_WINDOW_SIZE_SENSOR] = {4000, 3000};
  crops[PROC_WINDOW_CROP_RAW] = {0, 0, 4000, 3000};
  crops[PROC_WINDOW_CROP_ISP_INPUT] = {0, 0, 4000, 3000};
  windows.ProcWindowSet(0, 5, crops, sizes, false, 0x3, 0x1, {}, {}, false, false, false, false);
  CProcWindowService::instance = &windows;
  Send(Chart(), {.camera = 0, .counter = 5, .windowWidth = 0});
  const sFODResult r = harness.Take<sFODResult>(0, 0, 0);
  CProcWindowService::instance = nullptr;
  EXPECT_EQ(r.valid, 0);
}

// The scores of pairs judged by NumPy from the detector's formulas, on the statistics that the two
// cameras sent: a clear view, an occluded one within and outside the exposure window, and camera 0
// cropped (as seeing more of the scene than camera 1), so that its grid is a crop of its
// statistics.
TEST_F(Detector, ScoresAreThoseOfItsFormulasWorkedOutInNumPy) {
  if (!judge::Available()) {
    GTEST_SKIP() << "no NumPy for /usr/bin/python3";
  }
  ASSERT_EQ(fod.Enable(true), 0);
  const sScene chart = Chart();
  const sScene occluded = Occluded(chart);
  const struct {
    const char* what;
    const sScene& second;
    double ratio;
    float crossScale;
  } cases[] = {
      {"clear", chart, FOD::kDefaultSyncRatio, 1},
      {"occluded", occluded, FOD::kDefaultSyncRatio, 1},
      {"occluded, ratio 2.9", occluded, 2.9, 1},
      {"occluded, ratio 2.92", occluded, 2.92, 1},
      {"camera 0 cropped, one chart", chart, FOD::kDefaultSyncRatio, 0.8f},
      {"camera 0 cropped, occluded", occluded, FOD::kDefaultSyncRatio, 0.7f},
  };
  const auto planes = [](const sScene& s, std::ostringstream& json) {
    json << "[";
    for (unsigned c = 0; c < 4; ++c) {
      for (unsigned k = 0; k < kBlocks; ++k) {
        json << (c + k == 0 ? "" : ", ") << std::lround(s.value[c][k]);
      }
    }
    json << "]";
  };
  std::ostringstream json;
  json.precision(9);
  json << "{\"columns\": " << kColumns << ", \"rows\": " << kRows
       << ", \"sync\": " << FOD::kDefaultSyncRatio << ", \"cases\": [";
  uint32_t counter = 300;
  for (const auto& c : cases) {
    Send(chart, {.camera = 0, .counter = counter, .tag = 1, .crossScale = c.crossScale});
    const auto exposure = static_cast<uint32_t>(std::lround(10000 * c.ratio));
    Send(c.second, {.camera = 1, .counter = counter + 1, .tag = 2, .exposureUs = exposure});
    counter += 2;
    const sFODResult r = harness.Take<sFODResult>(1, 0, 0);
    json << (&c == cases ? "" : ", ") << "{\"what\": \"" << c.what << "\", \"first\": ";
    planes(chart, json);
    json << ", \"second\": ";
    planes(c.second, json);
    json << ", \"crossScale\": " << c.crossScale << ", \"exposures\": [10000, " << exposure
         << "], \"score\": " << r.score << ", \"level\": " << r.level
         << ", \"valid\": " << int{r.valid} << "}";
  }
  json << "]}";
  judge::ExpectJudged(__FILE__, "fod_judge.py", json.str());
}

TEST_F(Detector, OtherCommandsAreRefused) {
  EXPECT_EQ(fod.CmdSend(7, uint8_t{1}, vrm::kForever), -1);
  EXPECT_EQ(fod.Enable(true), 0);
}

// --- the resampler ---

TEST(FodResize, AveragesTheCropByItsArea) {
  float ramp[kRows * kColumns];
  for (unsigned k = 0; k < kRows * kColumns; ++k) {
    ramp[k] = static_cast<float>((k % kColumns) * 10 + (k / kColumns) * 1000);
  }
  const struct {
    float x0, y0, x1, y1;
  } crops[] = {{0.2f, 0.2f, 0.8f, 0.8f}, {0, 0, 1, 1}, {0.1f, 0.3f, 0.9f, 1}};
  for (const auto& c : crops) {
    float corners[4][2] = {{c.x0, c.y0}, {c.x1, c.y0}, {c.x0, c.y1}, {c.x1, c.y1}};
    float out[16] = {};
    ASSERT_EQ(FOD::Resize2(ramp, kColumns, kRows, 4, 4, out, corners), 1);
    const double w = (c.x1 - c.x0) * kColumns / 4;
    const double h = (c.y1 - c.y0) * kRows / 4;
    for (unsigned r = 0; r < 4; ++r) {
      for (unsigned k = 0; k < 4; ++k) {
        const double x = c.x0 * kColumns + k * w;
        const double y = c.y0 * kRows + r * h;
        EXPECT_NEAR(out[r * 4 + k], BoxMean(ramp, x, x + w, y, y + h), 0.5) << r << "," << k;
      }
    }
  }
}

TEST(FodResize, RefusesSkewedCornersAndCellsSmallerThanABlock) {
  const std::vector<float> src(kRows * kColumns, 7.0f);
  float skewed[4][2] = {{0, 0}, {1, 0.1f}, {0, 1}, {1, 1}};
  float tiny[4][2] = {{0.5f, 0.5f}, {0.6f, 0.5f}, {0.5f, 0.6f}, {0.6f, 0.6f}};
  for (auto* corners : {skewed, tiny}) {
    float out[16] = {};
    EXPECT_EQ(FOD::Resize2(src.data(), kColumns, kRows, 4, 4, out, corners), 0);
    EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](float v) { return v == 0; }));
  }
  // Corners outside the frame are clamped to it, in place.
  float outside[4][2] = {{-0.5f, -1}, {1.5f, -1}, {-0.5f, 2}, {1.5f, 2}};
  float out[16] = {};
  EXPECT_EQ(FOD::Resize2(src.data(), kColumns, kRows, 4, 4, out, outside), 1);
  EXPECT_EQ(outside[0][0], 0.0f);
  EXPECT_EQ(outside[3][1], 1.0f);
  EXPECT_NEAR(out[5], 7.0f, 1e-4);
}

TEST(FodMeasure, IdenticalViewsMeasureNothingAndMissingGridsToo) {
  float b[4][16];
  float a[4][16];
  for (unsigned c = 0; c < 4; ++c) {
    for (unsigned k = 0; k < 16; ++k) {
      b[c][k] = a[c][k] = 50000.0f + 300.0f * c + 97.0f * k;
    }
  }
  EXPECT_EQ(FOD::OcclusionDetection(b[0], b[1], b[2], b[3], a[0], a[1], a[2], a[3], 4, 4), 0u);
  EXPECT_EQ(FOD::OcclusionDetection(nullptr, b[1], b[2], b[3], a[0], a[1], a[2], a[3], 4, 4), 0u);
}

}  // namespace
}  // namespace irisk
