// The scene's defocus histogram: the worked examples, mass conservation, and its percentiles
// against cumulative sums computed outside.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>

#include "irisk/engine/blocks/tests/outside_judge.h"
#include "irisk/pdaf/histogram.h"

namespace irisk::PDAF {
namespace {

// Adds a sample of confidence `c` the way the scene's filler does.
void Add(Histogram& h, float x, float c, int b = 0) {
  int bin;
  float f;
  // Only two neighbouring bins are touched. The returned bin is at most 91, so bin + 1 stays
  // within the 93 bins.
  h.GetBinsForLocation(x, &bin, &f);
  // The fraction is the upper bin's share. For x = 2 the answer is bin 46 with 0.5, so half a
  // sample goes to bin 46 and half to bin 47.
  const float parts[2] = {1.0f - f, f};
  for (int k = 0; k < 2; ++k) {
    h.bins[bin + k].count += parts[k];
    h.bins[bin + k].weight += parts[k] * c;
    // Brightness adds to this series linearly: 0 leaves it equal to the plain count, 64 doubles
    // it.
    h.bins[bin + k].scaledCount += parts[k] * (1.0f + static_cast<float>(b) / 64.0f);
  }
  h.sampleCount += 1.0f;
}

// Sums the bins directly, so conservation is checked without relying on the histogram's own
// totalCount.
float Mass(const Histogram& h) {
  float m = 0;
  for (const auto& b : h.bins) {
    m += b.count;
  }
  return m;
}

// Bins lie 4 apart with bin 46 at location 0. A negative location exactly on a bin is reported as
// the bin below with fraction 1: -4 gives 44 and 1, which still puts the whole sample in bin 45.
// Locations past either end take the end bin's answer.
TEST(PdafHistogram, BinsForLocation) {
  Histogram h;
  struct Case {
    float x;
    int bin;
    float fraction;
  } cases[] = {
      {0, 46, 0},   {2, 46, 0.5f}, {-4, 44, 1},  {-3, 45, 0.25f},
      {500, 91, 1}, {-500, 0, 0},  {184, 91, 1}, {-184, 0, 0},
  };
  for (const Case& c : cases) {
    int bin;
    float fraction;
    h.GetBinsForLocation(c.x, &bin, &fraction);
    EXPECT_EQ(bin, c.bin) << c.x;
    EXPECT_FLOAT_EQ(fraction, c.fraction) << c.x;
  }
  int bin;
  float fraction;
  // NaN fails every ordered comparison, so it needs its own check: the bin must still be a valid
  // index for the pair bin and bin + 1.
  h.GetBinsForLocation(std::numeric_limits<float>::quiet_NaN(), &bin, &fraction);
  EXPECT_GE(bin, 0);
  EXPECT_LE(bin, 91);
  EXPECT_EQ(fraction, 0.0f);
}

TEST(PdafHistogram, EmptyAndSingleSampleAnswers) {
  auto h = std::make_unique<Histogram>();
  // Starts at -1 so that the 0 expected below proves the call wrote it.
  float balance = -1;
  EXPECT_EQ(h->getLocationOfPercentile(50, &balance, 0), 0.0f);
  EXPECT_EQ(balance, 0.0f);
  EXPECT_EQ(h->getPercentileForLocation(10, 0), 50.0f);
  EXPECT_EQ(h->getLocationOfTruncatedAverage(20, 1), 0.0f);

  // The one occupied bin spreads its mass over the step that ends at its location, -4 to 0. Hence
  // 0 percent lies below -4, 100 percent below 0, and the middle falls at -2 before the clamp.
  Add(*h, 0, 1);
  h->refresh();
  EXPECT_EQ(h->getLocationOfPercentile(50, &balance, 0), 0.0f);  // -2 clamped to [0, 0]
  EXPECT_FLOAT_EQ(balance, 0.5f);
  EXPECT_EQ(h->getPercentileForLocation(-4, 0), 0.0f);
  EXPECT_EQ(h->getPercentileForLocation(0, 0), 100.0f);

  h->reset();
  EXPECT_EQ(h->totalCount, 0.0f);
  EXPECT_EQ(h->bins[0].location, -184.0f);
  EXPECT_EQ(h->bins[92].location, 184.0f);
}

TEST(PdafHistogram, FilterSmoothsOnlyIntoOccupiedNeighbours) {
  auto h = std::make_unique<Histogram>();
  h->bins[10].count = h->bins[10].weight = 8;
  h->filter();
  EXPECT_EQ(h->bins[10].count, 8.0f);
  EXPECT_EQ(h->bins[9].count, 0.0f);
  EXPECT_EQ(h->bins[11].count, 0.0f);

  h->reset();
  // A quarter moves each way between the two occupied bins, 2 up and 1 down, so the total stays
  // 12.
  h->bins[20].count = 8;
  h->bins[21].count = 4;
  h->filter();
  EXPECT_EQ(h->bins[20].count, 6.0f + 1.0f);  // keeps 3/4, gets a quarter of 4
  EXPECT_EQ(h->bins[21].count, 3.0f + 2.0f);
  EXPECT_EQ(h->bins[19].count, 0.0f);
  EXPECT_EQ(h->bins[22].count, 0.0f);
}

TEST(PdafHistogram, OffsetMovesSamplesAndConservesMass) {
  auto h = std::make_unique<Histogram>();
  // The confidence must not be zero here, because offset() drops bins that have no weight.
  Add(*h, 0, 2);
  h->refresh();
  h->offset(0);
  EXPECT_EQ(h->bins[46].count, 1.0f);
  // Half a bin width, so the sample splits evenly between locations 0 and 4, which become the new
  // limits.
  h->offset(2);
  EXPECT_FLOAT_EQ(h->bins[46].count, 0.5f);
  EXPECT_FLOAT_EQ(h->bins[47].count, 0.5f);
  EXPECT_FLOAT_EQ(h->totalCount, 1.0f);
  EXPECT_FLOAT_EQ(h->minLocation, 0.0f);
  EXPECT_FLOAT_EQ(h->maxLocation, 4.0f);
  // Mass moved past an end collects in the end bins.
  h->offset(1000);
  EXPECT_FLOAT_EQ(h->bins[92].count, 1.0f);
  EXPECT_FLOAT_EQ(Mass(*h), 1.0f);
  // A bin without weight is dropped, count and all.
  h->bins[10].count = 3;
  h->offset(-4);
  EXPECT_EQ(h->bins[9].count, 0.0f);
  EXPECT_FLOAT_EQ(h->totalCount, 1.0f);
}

TEST(PdafHistogram, WeightedSumSkipsZeroWeights) {
  auto parts = std::make_unique<Histogram[]>(2);
  // Location -8 comes back as bin 43 with fraction 1, so this sample sits entirely in bin 44.
  Add(parts[0], 8, 1);
  Add(parts[1], -8, 1);
  auto out = std::make_unique<Histogram>();
  const float weights[] = {0.5f, 0.0f};
  Histogram::WeightedSum(parts.get(), weights, 2, *out);
  EXPECT_FLOAT_EQ(out->bins[48].count, 0.5f);
  EXPECT_EQ(out->bins[44].count, 0.0f);
  EXPECT_FLOAT_EQ(out->sampleCount, 0.5f);
  EXPECT_FLOAT_EQ(out->totalCount, 0.5f);
  // With no parts, the output must still be cleared of the previous sum.
  Histogram::WeightedSum(parts.get(), weights, 0, *out);
  EXPECT_EQ(out->totalCount, 0.0f);
  EXPECT_EQ(out->bins[48].count, 0.0f);
}

TEST(PdafHistogram, TruncatedAverageOfTheUpperPart) {
  auto h = std::make_unique<Histogram>();
  h->bins[40].count = 2;  // location -24
  h->bins[40].weight = 1;
  h->bins[50].count = 2;  // location 16
  h->bins[50].weight = 3;
  h->refresh();
  // Above the 50th percentile lies only bin 50's mass: its location.
  EXPECT_FLOAT_EQ(h->getLocationOfTruncatedAverage(50, 0), 16.0f);
  // Everything: masses count x weight, 2 at -24 and 6 at 16.
  EXPECT_FLOAT_EQ(h->getLocationOfTruncatedAverage(0, 0), (2 * -24.0f + 6 * 16.0f) / 8);
  EXPECT_EQ(h->getLocationOfTruncatedAverage(100, 0), 0.0f);
}

TEST(PdafHistogram, PercentilesAgreeWithCumulativeSums) {
  if (!judge::Available()) {
    GTEST_SKIP() << "no numpy for /usr/bin/python3";
  }
  // The fixed seed repeats the same draws from run to run.
  std::mt19937 random(7);
  std::normal_distribution<float> defocus(12, 30);
  std::uniform_int_distribution<int> brightness(0, 255);
  std::ostringstream json;
  // Nine significant digits are enough to restore a float exactly.
  json.precision(9);
  json << "{\"histograms\": [";
  for (int n = 0; n < 3; ++n) {
    auto h = std::make_unique<Histogram>();
    for (int s = 0; s < 40 + 200 * n; ++s) {
      Add(*h, defocus(random), 1, brightness(random));
    }
    h->refresh();
    json << (n ? "," : "") << "{\"counts\": [";
    for (int k = 0; k < Histogram::kBins; ++k) {
      json << (k ? "," : "") << h->bins[k].count;
    }
    json << "], \"scaled\": [";
    for (int k = 0; k < Histogram::kBins; ++k) {
      json << (k ? "," : "") << h->bins[k].scaledCount;
    }
    json << "], \"cases\": [";
    bool first = true;
    for (unsigned series = 0; series < 2; ++series) {
      // -5 lies below the valid percentages, and 0 and 100 are their ends.
      for (float p : {-5.0f, 0.0f, 7.5f, 15.0f, 50.0f, 85.0f, 99.0f, 100.0f}) {
        json << (first ? "" : ",") << "{\"kind\": \"location\", \"series\": " << series
             << ", \"p\": " << p << ", \"got\": " << h->getLocationOfPercentile(p, nullptr, series)
             << "}";
        first = false;
      }
      for (float x : {-300.0f, -60.0f, -4.0f, 0.0f, 13.0f, 70.5f, 300.0f}) {
        // The leading comma needs no test, since location cases have already been written for this
        // series.
        json << ",{\"kind\": \"below\", \"series\": " << series << ", \"x\": " << x
             << ", \"got\": " << h->getPercentileForLocation(x, series) << "}";
      }
    }
    json << "]}";
  }
  json << "]}";
  judge::ExpectJudged(__FILE__, "pdaf_judge.py", json.str());
}

}  // namespace
}  // namespace irisk::PDAF
