#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>
#include <vector>

#include "irisk/engine/blocks/tests/outside_judge.h"
#include "irisk/pdaf/engine/band_stage.h"
#include "irisk/pdaf/engine/tests/band_fixture.h"

namespace irisk::PDAF::PixelEngine {
namespace {

using testing::ClearedContext;
using testing::CorrelationSettings;

struct Buffer {
  std::vector<uint16_t> values;
  explicit Buffer(size_t n, uint16_t fill = 0) : values(n, fill) {}
  BandLine Line() {
    return BandLine{.data = reinterpret_cast<uint8_t*>(values.data()),
                    .size = static_cast<uint32_t>(values.size())};
  }
};

// A plan as the set-up cuts a line of `length` samples into windows of `tile` samples.
BandPlan Plan(uint32_t length, uint32_t upsample, uint32_t tile) {
  BandPlan p{};
  p.lineLength = length;
  p.upsample = upsample;
  p.upLength = upsample * (length - 1) + 1;
  p.margin = 8;
  p.span = upsample * (length - 8 / upsample - 1);
  p.windowLength = upsample * tile;
  p.windows = p.span / p.windowLength + (p.span % p.windowLength > 15);
  return p;
}

TEST(BandCorrelation, UpsamplingRoundsAndMarksGaps) {
  struct Case {
    uint32_t factor;
    std::vector<uint16_t> in;
    std::vector<uint16_t> out;
  };
  const Case cases[] = {
      {1, {5, 9, 7}, {5, 9, 7}},
      {2, {100, 103, 0xFFFF, 8}, {100, 102, 103, 0xFFFF, 0xFFFF, 0xFFFF, 8}},
      {4, {100, 104}, {100, 101, 102, 103, 104}},
      {4, {0, 3, 0xFFFF}, {0, 1, 2, 3, 3, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
      {3, {1, 2}, {7, 7, 7, 7}},  // no such factor: the work buffer stays as it was
  };
  auto settings = ClearedContext();
  for (const Case& c : cases) {
    Buffer a(c.in.size()), b(c.in.size()), workA(c.out.size(), 7), workB(c.out.size(), 7);
    a.values = c.in;
    b.values = c.in;
    BandPlan plan{};
    plan.lineLength = static_cast<uint32_t>(c.in.size());
    plan.upsample = c.factor;
    ProcessBand(0, plan, *settings, a.Line(), b.Line(), workA.Line(), workB.Line(), nullptr);
    EXPECT_EQ(workA.values, c.out) << "factor " << c.factor;
    EXPECT_EQ(workB.values, c.out) << "factor " << c.factor;
  }
}

// Windows: the first from the margin to the first step, then step by step up to the span, each cut
// to a multiple of 8 positions.
TEST(BandCorrelation, WindowsFollowThePlan) {
  auto settings = ClearedContext();
  CorrelationSettings(*settings);
  Buffer a(200, 10), b(200, 10), workA(200), workB(200);
  BandPlan plan{};
  plan.lineLength = 200;
  plan.upsample = 1;
  plan.margin = 8;
  plan.windowLength = 64;
  plan.span = 180;
  plan.windows = 4;
  CorrelationRecord records[4] = {};
  ProcessBand(0, plan, *settings, a.Line(), b.Line(), workA.Line(), workB.Line(), records);
  const uint32_t counts[] = {56, 64, 48, 0};  // 8-63, 64-127, 128-179 (52 -> 48), nothing
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(records[r].count, counts[r]) << r;
    EXPECT_EQ(records[r].moments[8].sumA, 10.0f * counts[r]) << r;
  }
  // A window whose shifts would reach before the work buffer, or past it, gets no sums in either
  // form.
  for (const uint32_t vector : {0u, 1u}) {
    BandPlan outside = plan;
    outside.margin = 4;
    outside.span = 200;
    CorrelationRecord edge[4] = {};
    ProcessBand(vector, outside, *settings, a.Line(), b.Line(), workA.Line(), workB.Line(), edge);
    EXPECT_EQ(edge[0].moments[8].sumA, 0.0f) << vector;
    EXPECT_EQ(edge[1].moments[8].sumA, 640.0f) << vector;
    EXPECT_EQ(edge[3].count, 8u) << vector;  // 192-199, and 8 beyond them past the buffer
    EXPECT_EQ(edge[3].moments[8].sumA, 0.0f) << vector;
  }
}

// Random band lines with and without missing samples, every upsampling factor, both forms: the
// windows, the sums of every shift and the peaks against numpy.
TEST(BandCorrelation, SumsAndPeaksAgreeWithAnOutsideJudge) {
  if (!judge::Available()) {
    GTEST_SKIP() << "no numpy and scipy for /usr/bin/python3";
  }
  std::mt19937 random(5);
  std::uniform_int_distribution<int> noise(-60, 60);
  auto settings = ClearedContext();
  CorrelationSettings(*settings);
  std::ostringstream json;
  json.precision(10);
  json << "[";
  int index = 0;
  for (const uint32_t factor : {1u, 2u, 4u}) {
    for (const bool gaps : {false, true}) {
      for (const uint32_t vector : {0u, 1u}) {
        const uint32_t length = 72;
        const BandPlan plan = Plan(length, factor, 24);
        Buffer a(length + 16), b(length + 16);
        const double shift = 0.3 * factor - 1.1;
        for (uint32_t i = 0; i < length; ++i) {
          a.values[i] = static_cast<uint16_t>(testing::Scene(i) / 4 + noise(random));
          b.values[i] = static_cast<uint16_t>(testing::Scene(i - shift) / 4 + noise(random));
        }
        if (gaps) {
          a.values[20] = b.values[31] = b.values[50] = kMissingSample;
        }
        Buffer workA(plan.upLength + 32), workB(plan.upLength + 32);
        std::vector<CorrelationRecord> records(plan.windows);
        ProcessBand(vector, plan, *settings, a.Line(), b.Line(), workA.Line(), workB.Line(),
                    records.data());
        json << (index++ ? "," : "") << "{\"upsample\": " << factor
             << ", \"plan\": {\"margin\": " << plan.margin << ", \"span\": " << plan.span
             << ", \"windowLength\": " << plan.windowLength << ", \"windows\": " << plan.windows
             << "}, \"a\": [";
        for (uint32_t i = 0; i < length; ++i) {
          json << (i ? "," : "") << a.values[i];
        }
        json << "], \"b\": [";
        for (uint32_t i = 0; i < length; ++i) {
          json << (i ? "," : "") << b.values[i];
        }
        json << "], \"records\": [";
        for (uint32_t r = 0; r < plan.windows; ++r) {
          float disparity = 0;
          float confidence = 0;
          FitCorrelationPeak(*settings, records[r], &disparity, &confidence);
          json << (r ? "," : "") << "{\"count\": " << records[r].count
               << ", \"disparity\": " << disparity << ", \"confidence\": " << confidence
               << ", \"sums\": [";
          for (int k = 0; k < 16; ++k) {
            const ShiftMoments& m = records[r].moments[k];
            json << (k ? "," : "") << m.sumA << "," << m.sumAA << "," << m.sumB << "," << m.sumAB
                 << "," << m.sumBB;
          }
          json << "]}";
        }
        json << "]}";
      }
    }
  }
  json << "]";
  judge::ExpectJudged(__FILE__, "band_correlation_judge.py", json.str());
}

// A record whose unshifted sums describe unit-variance signals with the given correlations: with
// one sample and sums of 0, 1 and 1 the normalised correlation is the cross sum itself.
CorrelationRecord WithCorrelations(const std::vector<float>& ncc) {
  CorrelationRecord r{};
  r.count = 1;
  for (size_t k = 0; k < kShifts; ++k) {
    r.moments[k].sumAA = 1;
    r.moments[k].sumBB = 1;
    r.moments[k].sumAB = k < ncc.size() ? ncc[k] : 0;
  }
  return r;
}

TEST(BandCorrelation, PeakFitCases) {
  struct Case {
    const char* what;
    std::vector<float> ncc;  // entries 0 ... 15 (and 16)
    bool checks;
    float disparity;
    float confidence;
  };
  const std::vector<float> ramp = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f,
                                   0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f};
  std::vector<float> firstEntry = ramp;
  std::reverse(firstEntry.begin(), firstEntry.begin() + 9);  // best 0.9 at entry 0
  std::vector<float> twin = ramp;
  twin[6] = 0.9f;  // 0.9 at entries 6 and 8
  // Peak at entry 5 (shift -3), and a local maximum on the other half within the margin of it.
  std::vector<float> side(16);
  for (int k = 0; k < 16; ++k) {
    side[k] = 0.9f - 0.1f * static_cast<float>(std::abs(k - 5));
  }
  side[12] = 0.895f;
  std::vector<float> flat = ramp;
  flat[7] = flat[9] = 0.895f;
  flat[6] = 0.893f;
  std::vector<float> beyond = ramp;
  beyond.push_back(5.0f);  // entry 16 is never searched
  const Case cases[] = {
      {"symmetric peak at shift 0", ramp, true, 0.0f, 0.9f},
      {"peak at the first entry", firstEntry, false, 16.0f, 0.9f},
      {"two equal maxima keep the lower shift", twin, false, 3.5f, 0.9f},
      {"side peak, checks on", side, true, 0.0f, 0.0f},
      {"side peak, checks off", side, false, 6.0f, 0.9f},
      {"flat top, checks on", flat, true, 0.0f, 0.0f},
      {"flat range", std::vector<float>(16, 0.5f), false, 0.0f, 0.0f},
      {"entry 16", beyond, false, 0.0f, 0.9f},
  };
  auto context = ClearedContext();
  CorrelationSettings(*context);
  for (const Case& c : cases) {
    context->estimatorOption = c.checks ? 1 : 0;
    float disparity = -1;
    float confidence = -1;
    FitCorrelationPeak(*context, WithCorrelations(c.ncc), &disparity, &confidence);
    EXPECT_NEAR(disparity, c.disparity, 1e-4) << c.what;
    EXPECT_NEAR(confidence, c.confidence, 1e-6) << c.what;
  }
  // No samples: no correlation anywhere, so the peak is rejected.
  CorrelationRecord empty{};
  float disparity = -1;
  float confidence = -1;
  FitCorrelationPeak(*context, empty, &disparity, &confidence);
  EXPECT_EQ(disparity, 0.0f);
  EXPECT_EQ(confidence, 0.0f);
  // An asymmetric peak moves toward its higher neighbour: 0.9 at 8 with 0.8 and 0.85 around it
  // puts the vertex at 8 + 0.05 / 0.3, a disparity of -1/3.
  std::vector<float> skew = ramp;
  skew[9] = 0.85f;
  FitCorrelationPeak(*context, WithCorrelations(skew), &disparity, &confidence);
  EXPECT_NEAR(disparity, -2.0f * 0.05f / 0.3f, 1e-5);
}

}  // namespace
}  // namespace irisk::PDAF::PixelEngine
