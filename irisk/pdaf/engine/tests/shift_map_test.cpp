#include "irisk/pdaf/engine/shift_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "irisk/engine/blocks/tests/outside_judge.h"
#include "irisk/pdaf/engine/pixel_engine.h"
#include "irisk/pdaf/engine/tests/engine_fixture.h"

namespace irisk::PDAF::PixelEngine {
namespace {

using testing::ClearedContext;

TEST(ShiftMap, BinsFollowTheLogarithmicTable) {
  struct Case {
    int32_t biased;
    uint32_t bin;
  };
  const Case cases[] = {{-100, 0}, {-33, 0}, {-32, 1}, {-17, 1}, {-16, 2}, {-9, 2},
                        {-8, 3},   {-5, 3},  {-4, 4},  {-3, 4},  {-2, 5},  {-1, 6},
                        {0, 7},    {1, 8},   {2, 9},   {3, 9},   {4, 10},  {7, 10},
                        {8, 11},   {15, 11}, {16, 12}, {31, 12}, {32, 13}, {65535 - 1, 13}};
  for (const auto& c : cases) {
    EXPECT_EQ(ShiftBin(c.biased), c.bin) << c.biased;
  }
}

// A shift-map job over `tilesX` x `tilesY` tiles of `tile` x `tile` map samples.
struct MapJob {
  std::unique_ptr<Context> context = ClearedContext();
  std::vector<uint16_t> map;
  uint32_t width;

  MapJob(uint16_t tilesX, uint16_t tilesY, uint16_t tile, int16_t bias, uint16_t scale) {
    width = tilesX * tile;
    map.assign(size_t{width} * tilesY * tile, kNoShiftSample);
    Context& c = *context;
    c.inputType = kInputShiftMap;
    c.tilesX = tilesX;
    c.tilesY = tilesY;
    c.mapX1 = static_cast<uint16_t>(width);
    c.mapY1 = static_cast<uint16_t>(tilesY * tile);
    c.mapStride = static_cast<uint16_t>(width * 2);
    c.mapTileWidth = tile;
    c.mapTileHeight = tile;
    c.shiftOffset = 0.15f;
    c.shiftGain = 2.5f;
    c.defocusGain = 3.7f;
    c.shiftMapEnable = 1;
    c.shiftMapMinCount = 24;
    c.shiftMapKeepPercent = 85;
    c.shiftMapBias = bias;
    c.shiftMapScale = scale;
    c.shiftMapWindow = 3;
  }
  void Run() { Process_x1(reinterpret_cast<const uint8_t*>(map.data()), context.get()); }
  const Measurement& Result(int t) const { return context->output.results[t].focusEngine; }
};

TEST(ShiftMap, EmptyMapsReportNoMeasurement) {
  MapJob job(3, 2, 4, 0, 32768);
  job.Run();
  for (int t = 0; t < 6; ++t) {
    EXPECT_EQ(job.Result(t).a, 0u);
    EXPECT_EQ(job.Result(t).status, kStatusRejected);
    EXPECT_FLOAT_EQ(job.Result(t).defocus, -3.7f * 2.5f * 0.15f);
  }
  MapJob empty(3, 2, 4, 0, 32768);
  std::fill(empty.map.begin(), empty.map.end(), 5);
  empty.context->mapX1 = empty.context->mapX0;
  empty.Run();
  EXPECT_EQ(empty.Result(0).a, 0u);
}

// A constant map v with bias B and scale s reads K = -(v - B) s / 32768; a corner tile sums the
// four tiles of its 3 x 3 window that exist, an inner one all nine.
TEST(ShiftMap, ConstantMapGivesItsShiftAndWindowCounts) {
  MapJob job(4, 3, 4, -1000, 16384);
  std::fill(job.map.begin(), job.map.end(), 1010);
  job.Run();
  const float k = -(1010.0f - 1000.0f) * 16384 / 32768;
  EXPECT_EQ(job.Result(0).a, 4u * 16);
  EXPECT_EQ(job.Result(5).a, 9u * 16);
  EXPECT_EQ(job.Result(0).b, 16383u);
  EXPECT_EQ(job.Result(0).status, kStatusAccepted);
  EXPECT_FLOAT_EQ(job.Result(5).defocus, 3.7f * (2.5f * (k - 0.15f)));
}

// A map tile smaller than the region's walks past the grid; those samples go to the last tile.
TEST(ShiftMap, SamplesBeyondTheGridStayInItsLastTiles) {
  MapJob job(2, 2, 4, 0, 32768);
  std::fill(job.map.begin(), job.map.end(), 3);
  job.context->mapTileWidth = 1;
  job.context->mapTileHeight = 1;
  job.context->shiftMapWindow = 1;
  job.Run();
  EXPECT_EQ(job.Result(0).a, 1u);
  EXPECT_EQ(job.Result(1).a, 7u);
  EXPECT_EQ(job.Result(3).a, 49u);
}

// Outliers outside the central 85 % of a window's samples, counted in whole bins, are left out.
TEST(ShiftMap, OutlyingBinsAreDropped) {
  MapJob job(1, 1, 10, 0, 32768);
  job.context->shiftMapWindow = 1;
  for (size_t i = 0; i < job.map.size(); ++i) {
    job.map[i] = i < 5 ? 40 : 5;  // 5 % far out in bin 13, the rest in bin 10
  }
  job.Run();
  EXPECT_EQ(job.Result(0).a, 95u);
  EXPECT_FLOAT_EQ(job.Result(0).defocus, 3.7f * (2.5f * (-5.0f - 0.15f)));
}

// Optics: a textured scene seen through the two halves of the pupil, shifted apart by a known
// disparity that is larger for near objects. The test measures each site's shift by block
// matching (the depth engine's part) and codes it as the hardware does, in 1/16 pixel below the
// bias; the engine must give back the disparity of each half of the scene.
float Texture(float x) {
  return 100 + 40 * std::sin(0.9f * x) + 25 * std::sin(0.37f * x + 1) + 15 * std::sin(2.1f * x);
}

float MeasureShift(float disparity, int x) {
  float best = 0, bestCost = 1e30f;
  for (float s = -8; s <= 8; s += 0.0625f) {
    float cost = 0;
    for (int i = -6; i <= 6; ++i) {
      const float left = Texture(x + i + disparity / 2);
      const float right = Texture(x + i + s - disparity / 2);
      cost += std::fabs(left - right);
    }
    if (cost < bestCost) {
      bestCost = cost;
      best = s;
    }
  }
  return best;
}

TEST(ShiftMap, RecoversTheDisparityOfANearAndAFarHalf) {
  constexpr float kNear = 3.0f, kFar = -2.0f;
  MapJob job(6, 3, 6, -2048, 2048);  // samples: 2048 - 16 x shift
  for (uint32_t y = 0; y < 18; ++y) {
    for (uint32_t x = 0; x < job.width; ++x) {
      const float d = x < job.width / 2 ? kNear : kFar;
      job.map[y * job.width + x] = static_cast<uint16_t>(
          std::lround(2048 - 16 * MeasureShift(d, static_cast<int>(x + 7 * y))));
    }
  }
  job.Run();
  for (int row = 0; row < 3; ++row) {
    for (const auto& [column, d] :
         {std::pair{0, kNear}, std::pair{1, kNear}, std::pair{4, kFar}, std::pair{5, kFar}}) {
      const Measurement& m = job.Result(row * 6 + column);
      EXPECT_EQ(m.status, kStatusAccepted);
      EXPECT_NEAR(m.defocus, 3.7f * 2.5f * (d - 0.15f), 3.7f * 2.5f * 0.1f)
          << "tile " << row << "," << column;
    }
  }
}

// Noisy tiles with outliers and missing sites, judged by numpy from the map alone.
TEST(ShiftMap, TrimmedMeansAgreeWithAnOutsideJudge) {
  if (!judge::Available()) {
    GTEST_SKIP() << "no numpy and scipy for /usr/bin/python3";
  }
  MapJob job(4, 3, 7, -2048, 2048);
  job.context->mapTileHeight = 5;  // the last tile row takes the map's last six rows too
  job.context->mapY1 = 21;
  std::mt19937 random(11);
  std::normal_distribution<float> noise(0.0f, 0.6f);
  std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
  const uint32_t rows = 21;
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t x = 0; x < job.width; ++x) {
      const float d = -3.0f + 0.25f * static_cast<float>(x / 7 + 4 * (y / 5));
      float shift = d + noise(random);
      const float u = uniform(random);
      if (u < 0.05f) {
        shift += u < 0.025f ? 12.0f : -12.0f;
      }
      job.map[y * job.width + x] =
          u > 0.97f ? kNoShiftSample : static_cast<uint16_t>(std::lround(2048 - 16 * shift));
    }
  }
  job.Run();
  std::ostringstream json;
  json << "{\"rows\": " << rows << ", \"cols\": " << job.width << ", \"tilesX\": 4, \"tilesY\": 3, "
       << "\"tileWidth\": 7, \"tileHeight\": 5, \"bias\": -2048, \"scale\": 2048, \"keep\": 85, "
       << "\"minCount\": 24, \"window\": 3, \"shiftOffset\": 0.15, \"shiftGain\": 2.5, "
       << "\"defocusGain\": 3.7, \"map\": [";
  for (uint32_t i = 0; i < rows * job.width; ++i) {
    json << (i ? "," : "") << job.map[i];
  }
  json << "], \"results\": [";
  for (int t = 0; t < 12; ++t) {
    const Measurement& m = job.Result(t);
    json << (t ? "," : "") << "{\"a\": " << m.a << ", \"defocus\": " << m.defocus
         << ", \"valid\": " << (m.status == kStatusAccepted ? "true" : "false") << "}";
  }
  json << "]}";
  judge::ExpectJudged(__FILE__, "shift_map_judge.py", json.str());
}

}  // namespace
}  // namespace irisk::PDAF::PixelEngine
