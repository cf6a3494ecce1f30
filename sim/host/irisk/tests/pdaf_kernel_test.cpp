// The host's pixel engine on jobs laid out in host memory as the firmware hands them over: shift
// maps that the shift-map unit measured on the optics' two pupil images must point the lens at the
// optics' true focus; the Part's worked figures for binning, trimming and the mini-map; and every
// record or plane that does not hold together is refused without a byte written.
#include "sim/host/irisk/pdaf/pdaf_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "sim/core/ram.h"
#include "sim/devices/pdaf_optics/pdaf_optics.h"
#include "sim/host/irisk/pdaf_procedures.h"

namespace sim {
namespace {

using namespace irisk::PDAF::PixelEngine;
using pdaf::Context;

// The module's shift-map optics as the firmware's set-up reads them: defocus = 3.7 x 2.5 x
// (shift - 0.15). The optics below are built so, with the shift in focus pixels.
constexpr float kShiftOffset = 0.15f;
constexpr float kShiftGain = 2.5f;
constexpr float kDefocusGain = 3.7f;
constexpr double kStepsPerPixel = kShiftGain * kDefocusGain;
constexpr int16_t kMapBias = 2048;
constexpr uint16_t kMapScale = 2048;

/// A shift-map job as the set-up makes one: the whole map, `tiles_x` x `tiles_y` tiles.
void ShiftMapJob(Context& c, uint32_t map_width, uint32_t map_height, uint16_t tiles_x,
                 uint16_t tiles_y, uint32_t lens) {
  c.version = kContextVersion;
  c.inputType = kInputShiftMap;
  c.tilesX = tiles_x;
  c.tilesY = tiles_y;
  c.mapX0 = 0;
  c.mapY0 = 0;
  c.mapX1 = static_cast<uint16_t>(map_width);
  c.mapY1 = static_cast<uint16_t>(map_height);
  c.mapStride = static_cast<uint16_t>(2 * map_width);
  c.mapTileWidth = static_cast<uint16_t>((map_width + tiles_x - 1) / tiles_x);
  c.mapTileHeight = static_cast<uint16_t>((map_height + tiles_y - 1) / tiles_y);
  c.lensPosition = lens;
  c.shiftOffset = kShiftOffset;
  c.shiftGain = kShiftGain;
  c.defocusGain = kDefocusGain;
  c.shiftMapEnable = 1;
  c.shiftMapMinCount = 24;
  c.shiftMapKeepPercent = 85;
  c.shiftMapBias = -kMapBias;
  c.shiftMapScale = kMapScale;
  c.shiftMapWindow = 3;
}

/// Host memory holding one request: the plane, the record and the message that names them.
class PixelEngineJob : public ::testing::Test {
 protected:
  static constexpr uint64_t kBase = 0x4000'0000;

  Context& context() { return ram_.At<Context>(context_address_); }

  /// Places the map samples, and a request of `procedure` naming them and the record.
  void Place(const std::vector<uint16_t>& samples, uint32_t procedure = kProcedureOnePlane) {
    plane_address_ = heap_.Allocate(2 * samples.size() + 64);
    plane_bytes_ = static_cast<uint32_t>(2 * samples.size());
    ram_.CopyIn(plane_address_, {reinterpret_cast<const uint8_t*>(samples.data()), plane_bytes_});
    message_ = {};
    message_.one = 1;
    message_.procedure = procedure;
    message_.bufferCount = 2;
    message_.buffers[0] = {static_cast<uint32_t>(plane_address_), 0, plane_bytes_,
                           kPlaneBufferFlag};
    message_.buffers[1] = {static_cast<uint32_t>(context_address_), 0, sizeof(Context),
                           kContextBufferFlag};
  }
  uint32_t Serve() { return ServePixelEngine(ram_, message_); }
  const Measurement& Result(int tile) { return context().output.results[tile].focusEngine; }
  std::vector<uint8_t> RecordBytes() {
    const std::span<uint8_t> bytes = ram_.Bytes(context_address_, sizeof(Context));
    return {bytes.begin(), bytes.end()};
  }

  Ram ram_{kBase, 8 << 20};
  Allocator heap_{ram_};
  uint64_t context_address_ = heap_.Allocate(sizeof(Context));
  uint64_t plane_address_ = 0;
  uint32_t plane_bytes_ = 0;
  irisk::sCIspRpc message_{};
};

// From either side of focus, and in it, every textured tile reads a defocus that takes the lens
// to the scene's focus; the rest of the record is left as it came.
TEST_F(PixelEngineJob, AMeasuredShiftMapPointsTheLensAtTheTrueFocus) {
  const PdafScene scene = PdafScene::Textured(11);
  const ShiftMapUnit unit;
  for (const double lens : {30.0, 80.0, 120.0, 160.0, 215.0}) {
    SCOPED_TRACE(lens);
    const PdafOptics optics{.lens_position = lens,
                            .focus_position = 120,
                            .in_focus_disparity = kShiftOffset,
                            .disparity_per_step = 1 / kStepsPerPixel,
                            .blur_per_step = 0.015};
    const ShiftMapUnit::Map map = unit.Measure(RenderPupilImages(scene, optics, 512, 384, 6, 3));
    ASSERT_EQ(map.width, 32u);
    std::memset(static_cast<void*>(&context()), 0, sizeof(Context));
    ShiftMapJob(context(), map.width, map.height, 8, 6, static_cast<uint32_t>(lens));
    Place(map.samples);
    const std::vector<uint8_t> before = RecordBytes();

    ASSERT_EQ(Serve(), kRemoteOk);
    EXPECT_EQ(context().output.lensPosition, static_cast<uint32_t>(lens));
    for (int t = 0; t < 48; ++t) {
      const Measurement& m = Result(t);
      EXPECT_EQ(m.status, kStatusAccepted) << "tile " << t;
      EXPECT_EQ(m.b, kNoShiftSample);
      EXPECT_GE(m.a, 24u);
      EXPECT_NEAR(lens + m.defocus, 120.0, 1.5) << "tile " << t;
    }
    const std::vector<uint8_t> after = RecordBytes();
    const size_t output = offsetof(Context, output);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + output, after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + output + sizeof(Output), before.end(),
                           after.begin() + output + sizeof(Output)));
  }
}

// A flat scene gives the unit nothing to match: no tile is measured, and each reads the defocus of
// a zero shift.
TEST_F(PixelEngineJob, AFlatSceneLeavesEveryTileUnmeasured) {
  const PdafOptics optics{.lens_position = 60, .focus_position = 120, .disparity_per_step = 0.1};
  const ShiftMapUnit::Map map =
      ShiftMapUnit{}.Measure(RenderPupilImages(PdafScene::Flat(), optics, 512, 384, 4, 5));
  for (uint16_t sample : map.samples) {
    ASSERT_EQ(sample, kNoShiftSample);
  }
  ShiftMapJob(context(), map.width, map.height, 8, 6, 60);
  Place(map.samples);
  ASSERT_EQ(Serve(), kRemoteOk);
  for (int t = 0; t < 48; ++t) {
    EXPECT_EQ(Result(t).status, kStatusRejected);
    EXPECT_EQ(Result(t).a, 0u);
    EXPECT_EQ(Result(t).b, 0u);
    EXPECT_FLOAT_EQ(Result(t).defocus, -kDefocusGain * kShiftGain * kShiftOffset);
  }
}

// The bins double in width away from a biased 0.
TEST(PixelEngineShiftMap, SamplesFallIntoTheBinsOfTheirBitLength) {
  struct Case {
    int16_t bias;
    uint16_t sample;
    int bin;
  };
  const Case cases[] = {{0, 0, 7},   {0, 1, 8},       {0, 32, 13}, {0, 3, 9},      {0, 31, 12},
                        {-1, 0, 6},  {-1, 65535, 13}, {-41, 8, 0}, {-33, 0, 0},    {-32, 0, 1},
                        {-17, 0, 1}, {-16, 0, 2},     {-9, 0, 2},  {-8, 0, 3},     {-5, 0, 3},
                        {-4, 0, 4},  {-3, 0, 4},      {-2, 0, 5},  {100, 4000, 13}};
  auto context = std::make_unique<Context>();
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.bias << " " << k.sample);
    std::memset(static_cast<void*>(context.get()), 0, sizeof(Context));
    ShiftMapJob(*context, 1, 1, 1, 1, 0);
    context->shiftMapBias = k.bias;
    const uint16_t sample = k.sample;
    pdaf::EvaluateShiftMap(*context, {reinterpret_cast<const uint8_t*>(&sample), 2});
    for (int b = 0; b < 14; ++b) {
      const ShiftHistogram::Bin& bin = context->shiftHistograms[0].bins[b];
      EXPECT_EQ(bin.count, b == k.bin ? 1u : 0u) << "bin " << b;
      EXPECT_EQ(bin.sum, b == k.bin ? k.sample : 0u) << "bin " << b;
    }
  }
}

// One tile of one window: which samples the central 85 % keeps, in whole bins, and the shift
// their mean gives. Samples are biased by 2048 and carry 1/16 pixel a step below it.
TEST_F(PixelEngineJob, TheCentralShareOfAWindowKeepsWholeBins) {
  struct Run {
    int count;
    int v;  // sample - bias
  };
  struct Case {
    const char* name;
    std::vector<Run> runs;
    uint32_t kept;
    float shift;
    uint8_t status;
  };
  const Case cases[] = {
      {"outliers on both sides", {{5, -100}, {90, 0}, {5, 100}}, 90, 0.0f, kStatusAccepted},
      {"one bin", {{30, 5}}, 30, -5.0f / 16, kStatusAccepted},
      {"too few", {{20, -8}}, 20, 0.5f, kStatusRejected},
      // 7.5 % lies at the cut: the lower bin is not above it, the next bin is kept whole.
      {"a tail at the cut", {{3, -40}, {37, -2}}, 37, 2.0f / 16, kStatusAccepted},
      {"a wide central bin", {{10, 8}, {10, 15}, {1, 200}}, 20, -11.5f / 16, kStatusRejected},
      {"a tail above the cut",
       {{10, 8}, {10, 15}, {2, 200}},
       22,
       -(230.0f + 400) / 22 / 16,
       kStatusRejected},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<uint16_t> samples;
    for (const Run& run : k.runs) {
      samples.insert(samples.end(), run.count, static_cast<uint16_t>(kMapBias + run.v));
    }
    std::memset(static_cast<void*>(&context()), 0, sizeof(Context));
    ShiftMapJob(context(), static_cast<uint32_t>(samples.size()), 1, 1, 1, 100);
    Place(samples);
    ASSERT_EQ(Serve(), kRemoteOk);
    EXPECT_EQ(Result(0).a, k.kept);
    EXPECT_EQ(Result(0).status, k.status);
    EXPECT_NEAR(Result(0).defocus, kDefocusGain * kShiftGain * (k.shift - kShiftOffset), 1e-4);
  }
}

// A tile sums the window's tiles that exist: a corner four, an edge six, the middle nine.
// Samples past the grid (tiles of the map smaller than the region's) go to the last tile.
TEST_F(PixelEngineJob, AWindowSumsTheTilesThatExist) {
  // 3 x 3 tiles of 2 x 2 samples, tile k holding k + 1 valid samples; then a spare column and
  // row past the grid, all valid.
  const uint32_t width = 7;
  const uint32_t height = 7;
  std::vector<uint16_t> samples(width * height, kNoShiftSample);
  for (uint32_t y = 0; y < 6; ++y) {
    for (uint32_t x = 0; x < 6; ++x) {
      const uint32_t tile = (y / 2) * 3 + x / 2;
      const uint32_t k = (y % 2) * 2 + x % 2;  // 0-3 within the tile
      if (k <= tile % 4) {
        samples[y * width + x] = kMapBias;
      }
    }
  }
  for (uint32_t n = 0; n < width; ++n) {
    samples[6 * width + n] = kMapBias;  // the spare row: into tiles 6, 7, 8
    samples[n * width + 6] = kMapBias;  // the spare column: into tiles 2, 5, 8
  }
  ShiftMapJob(context(), width, height, 3, 3, 0);
  context().mapTileWidth = 2;
  context().mapTileHeight = 2;
  context().shiftMapMinCount = 1;
  Place(samples);
  ASSERT_EQ(Serve(), kRemoteOk);
  // Valid samples per tile: the grid's (tile % 4) + 1, then the spare ones.
  const uint32_t own[9] = {1 + 0, 2 + 0, 3 + 2, 4 + 0, 1 + 0, 2 + 2, 3 + 2, 4 + 2, 1 + 5};
  const auto window = [&](int i, int j) {
    uint32_t n = 0;
    for (int k = std::max(0, i - 1); k <= std::min(2, i + 1); ++k) {
      for (int l = std::max(0, j - 1); l <= std::min(2, j + 1); ++l) {
        n += own[k * 3 + l];
      }
    }
    return n;
  };
  EXPECT_EQ(Result(0).a, own[0] + own[1] + own[3] + own[4]);
  for (int t = 0; t < 9; ++t) {
    EXPECT_EQ(Result(t).a, window(t / 3, t % 3)) << "tile " << t;
  }
}

// The entries clear the output block, keeping the flare values that the firmware put there (at
// most 128); a job with the shift map switched off computes nothing else.
TEST_F(PixelEngineJob, TheOutputIsClearedButForTheFlareValuesPutThere) {
  ShiftMapJob(context(), 4, 4, 1, 1, 77);
  Place(std::vector<uint16_t>(16, kMapBias));
  Output& out = context().output;
  std::memset(static_cast<void*>(&out), 0x5A, sizeof out);
  out.flare.count = 3;
  out.flare.values[0] = 0.25f;
  out.flare.values[1] = 0.5f;
  out.flare.values[2] = 0.75f;
  context().shiftMapEnable = 0;
  context().miniMapValid = 1;
  context().miniMapHigh = 255;
  context().miniMapWidth = context().miniMapHeight = context().miniMapStride = 1;
  context().miniMapTileWidth = context().miniMapTileHeight = 256;
  context().miniMap[0] = 200;

  ASSERT_EQ(Serve(), kRemoteOk);
  EXPECT_EQ(out.lensPosition, 77u);
  EXPECT_EQ(out.flare.count, 3);
  EXPECT_EQ(out.flare.values[2], 0.75f);
  EXPECT_EQ(out.flare.values[3], 0.0f);
  EXPECT_EQ(out.flare.level, 0);
  EXPECT_EQ(out.results[0].focusEngine.status, 0) << "no shift-map result";
  EXPECT_EQ(out.results[0].weight, 0) << "no mini-map step";

  out.flare.count = 300;
  context().shiftMapEnable = 1;
  ASSERT_EQ(Serve(), kRemoteOk);
  EXPECT_EQ(out.flare.count, kMaxFlareValues);
  EXPECT_EQ(out.results[0].focusEngine.status, kStatusRejected) << "16 samples are too few";
  EXPECT_EQ(out.results[0].weight, 200);
}

// The Part's worked figures for the brightness byte, and tile edges widened to whole cells.
TEST(PixelEngineMiniMap, TilesTakeTheMeanBrightnessUnderThem) {
  auto context = std::make_unique<Context>();
  const auto weight = [&](uint8_t black, uint8_t white, std::vector<uint8_t> cells, int32_t x,
                          int32_t width) {
    std::memset(static_cast<void*>(context.get()), 0, sizeof(Context));
    Context& c = *context;
    c.tilesX = 1;
    c.tilesY = 1;
    c.miniMapValid = 1;
    c.miniMapLow = black;
    c.miniMapHigh = white;
    c.miniMapWidth = static_cast<uint16_t>(cells.size());
    c.miniMapHeight = 1;
    c.miniMapStride = static_cast<uint16_t>(cells.size());
    c.miniMapTileX = x;
    c.miniMapTileWidth = width;
    c.miniMapTileHeight = 256;
    std::copy(cells.begin(), cells.end(), c.miniMap);
    pdaf::ProjectMiniMap(c);
    return c.output.results[0].weight;
  };
  const int32_t cell = 256;
  EXPECT_EQ(weight(16, 235, {16}, 0, cell), 0);
  EXPECT_EQ(weight(16, 235, {235}, 0, cell), 255);
  EXPECT_EQ(weight(16, 235, {125}, 0, cell), 127);
  EXPECT_EQ(weight(16, 235, {3}, 0, cell), 0) << "cells below black count as black";
  EXPECT_EQ(weight(0, 0, {0}, 0, cell), 0);
  EXPECT_EQ(weight(0, 0, {1}, 0, cell), 255);
  // 2.5 to 4.25 cells covers cells 2, 3 and 4: (30 + 60 + 90) / 3.
  EXPECT_EQ(weight(0, 255, {0, 0, 30, 60, 90, 250, 250}, 640, 448), 60);
  EXPECT_EQ(weight(0, 255, {200, 200}, 3 * cell, cell), 0) << "wholly right of the map";
  EXPECT_EQ(weight(0, 255, {90, 30}, -cell, 2 * cell), 90) << "partly left of the map";

  context->miniMapValid = 0;
  context->output.results[0].weight = 0;
  pdaf::ProjectMiniMap(*context);
  EXPECT_EQ(context->output.results[0].weight, 0);
}

// A request that does not hold together is refused, and the record keeps every byte.
TEST_F(PixelEngineJob, ARecordThatDoesNotHoldTogetherIsRefused) {
  struct Case {
    const char* name;
    void (*spoil)(Context&, irisk::sCIspRpc&);
  };
  const Case cases[] = {
      {"version", [](Context& c, irisk::sCIspRpc&) { c.version = 271; }},
      {"type of another procedure",
       [](Context& c, irisk::sCIspRpc&) { c.inputType = kInputAfeDual; }},
      {"correction plane's window past its plane",
       [](Context& c, irisk::sCIspRpc& m) {
         c.inputType = kInputFpcAfe;
         c.pattern = 1;
         c.afe[0] = {2, 2, 0, 0, 2, 2, 0, 1, 0, 1000, 8, 8};
         c.cropWidth = c.cropHeight = c.tileWidth = c.tileHeight = 2;
         c.tilesX = c.tilesY = 1;
         c.correlationEnable = 0;
         m.procedure = kProcedureTwoPlanes;
         m.bufferCount = 3;
         m.buffers[2] = m.buffers[1];
         m.buffers[1] = m.buffers[0];
       }},
      {"focus-engine window past the plane",
       [](Context& c, irisk::sCIspRpc&) {
         c.inputType = kInputAfe;
         c.pattern = 1;
         c.afe[0] = {16, 12, 0, 0, 16, 12, 0, 1, 0, 0, 0, 0};
       }},
      {"procedure", [](Context&, irisk::sCIspRpc& m) { m.procedure = kProcedureTwoPlanes; }},
      {"buffer count", [](Context&, irisk::sCIspRpc& m) { m.bufferCount = 3; }},
      {"record length", [](Context&, irisk::sCIspRpc& m) { m.buffers[1].length -= 4; }},
      {"record flag", [](Context&, irisk::sCIspRpc& m) { m.buffers[1].word = kPlaneBufferFlag; }},
      {"plane flag", [](Context&, irisk::sCIspRpc& m) { m.buffers[0].word = kContextBufferFlag; }},
      {"plane short", [](Context&, irisk::sCIspRpc& m) { m.buffers[0].length -= 1; }},
      {"rows past the plane", [](Context& c, irisk::sCIspRpc&) { c.mapY1 += 1; }},
      {"stride past the plane", [](Context& c, irisk::sCIspRpc&) { c.mapStride += 2; }},
      {"tiles", [](Context& c, irisk::sCIspRpc&) { c.tilesX = 12, c.tilesY = 11; }},
      {"map tile width", [](Context& c, irisk::sCIspRpc&) { c.mapTileWidth = 0; }},
      {"map tile height", [](Context& c, irisk::sCIspRpc&) { c.mapTileHeight = 0; }},
      {"mini-map wider than its stride",
       [](Context& c, irisk::sCIspRpc&) {
         c.miniMapValid = 1, c.miniMapWidth = 9, c.miniMapStride = 8, c.miniMapHeight = 8;
       }},
      {"mini-map past its copy",
       [](Context& c, irisk::sCIspRpc&) {
         c.miniMapValid = 1, c.miniMapWidth = 64, c.miniMapStride = 64, c.miniMapHeight = 97;
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::memset(static_cast<void*>(&context()), 0x3C, sizeof(Context));
    ShiftMapJob(context(), 16, 12, 4, 3, 50);
    context().miniMapValid = 0;
    Place(std::vector<uint16_t>(16 * 12, kMapBias));
    ASSERT_EQ(Serve(), kRemoteOk) << "the unspoilt job runs";
    k.spoil(context(), message_);
    const std::vector<uint8_t> before = RecordBytes();
    EXPECT_EQ(Serve(), kRemoteParameter);
    EXPECT_EQ(RecordBytes(), before);
  }
}

/// Whole numbers from `low` to `high`, seeded.
struct Draw {
  std::mt19937 random;
  int operator()(int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  }
};

// Records with every field of the map and the mini-map drawn at random, on planes of random length
// that end exactly where their bytes end: each is refused or run, and a run reads nothing outside
// its plane or the record (the sanitizer judges), and writes only the output block.
TEST(PixelEngineShiftMap, RandomRecordsAreRefusedOrRunInsideTheirPlanes) {
  Draw draw{std::mt19937(37)};
  std::mt19937& random = draw.random;
  auto context = std::make_unique<Context>();
  auto before = std::make_unique<Context>();
  int runs = 0;
  for (int n = 0; n < 3000; ++n) {
    std::memset(static_cast<void*>(context.get()), 0, sizeof(Context));
    Context& c = *context;
    ShiftMapJob(c, 16, 12, 4, 3, 50);
    c.tilesX = static_cast<uint16_t>(draw(0, 14));
    c.tilesY = static_cast<uint16_t>(draw(0, 14));
    c.mapX0 = static_cast<uint16_t>(draw(0, 40));
    c.mapY0 = static_cast<uint16_t>(draw(0, 40));
    c.mapX1 = static_cast<uint16_t>(draw(0, 60));
    c.mapY1 = static_cast<uint16_t>(draw(0, 60));
    c.mapStride = static_cast<uint16_t>(draw(0, 140));
    c.mapTileWidth = static_cast<uint16_t>(draw(0, 9));
    c.mapTileHeight = static_cast<uint16_t>(draw(0, 9));
    c.shiftMapWindow = static_cast<uint16_t>(draw(0, 65535));
    c.shiftMapKeepPercent = static_cast<uint32_t>(draw(0, 300));
    c.shiftMapBias = static_cast<int16_t>(draw(-32768, 32767));
    c.shiftMapScale = static_cast<uint16_t>(draw(0, 65535));
    c.miniMapValid = static_cast<uint8_t>(draw(0, 2));
    c.miniMapWidth = static_cast<uint16_t>(draw(0, 100));
    c.miniMapHeight = static_cast<uint16_t>(draw(0, 100));
    c.miniMapStride = static_cast<uint16_t>(draw(0, 100));
    c.miniMapTileX = draw(-1 << 20, 1 << 20);
    c.miniMapTileY = draw(-1 << 20, 1 << 20);
    c.miniMapTileWidth = draw(-1 << 12, 1 << 14);
    c.miniMapTileHeight = draw(-1 << 12, 1 << 14);
    c.miniMapLow = static_cast<uint8_t>(draw(0, 255));
    c.miniMapHigh = static_cast<uint8_t>(draw(0, 255));
    // Mostly near the end of the window's last row, where a plane that is one sample short lies.
    const int64_t extent = int64_t{c.mapY1 - 1} * c.mapStride + 2 * c.mapX1;
    const size_t length = static_cast<size_t>(
        std::max<int64_t>(0, draw(0, 3) == 0 ? draw(0, 6000) : extent + draw(-3, 2)));
    const std::unique_ptr<uint8_t[]> plane(new uint8_t[length]);
    std::generate(plane.get(), plane.get() + length,
                  [&] { return static_cast<uint8_t>(random()); });
    const pdaf::Plane planes[] = {{plane.get(), length}};
    const uint32_t status = pdaf::CheckJob(kProcedureOnePlane, c, planes);
    ASSERT_TRUE(status == kRemoteOk || status == kRemoteParameter);
    if (status != kRemoteOk) {
      continue;
    }
    ++runs;
    std::memcpy(static_cast<void*>(before.get()), &c, offsetof(Context, shiftHistograms));
    pdaf::RunJob(kProcedureOnePlane, c, planes);
    ASSERT_EQ(std::memcmp(before.get(), &c, offsetof(Context, shiftHistograms)), 0);
  }
  EXPECT_GT(runs, 300);
}

// Kernel records of the four input types with focus-engine planes, with geometry, tiling, band
// plans and line buffers drawn at random, on planes of random length: each is refused or run, and a
// run reads nothing outside its planes and indexes no array past its end (the sanitizers judge).
TEST(PixelEngineFocusEngine, RandomRecordsAreRefusedOrRunInsideTheirPlanes) {
  Draw draw{std::mt19937(41)};
  std::mt19937& random = draw.random;
  auto context = std::make_unique<Context>();
  int runs = 0;
  for (int n = 0; n < 1500; ++n) {
    std::memset(static_cast<void*>(context.get()), 0, sizeof(Context));
    Context& c = *context;
    const uint32_t type = static_cast<uint32_t>(draw(0, 3));
    const bool dual = type == kInputAfeDual || type == kInputFpcAfeDual;
    const bool with_fpc = type == kInputFpcAfe || type == kInputFpcAfeDual;
    c.version = kContextVersion;
    c.inputType = type;
    c.useNeon = static_cast<uint32_t>(draw(0, 2));
    c.pattern = static_cast<uint32_t>(draw(0, 5));
    for (GeometryAFE& g : c.afe) {
      g.width = static_cast<uint32_t>(draw(0, 40));
      g.height = static_cast<uint32_t>(draw(0, 24));
      g.x0 = static_cast<uint32_t>(draw(0, 20));
      g.y0 = static_cast<uint32_t>(draw(0, 12));
      g.x1 = g.x0 + static_cast<uint32_t>(draw(-2, 24));
      g.y1 = g.y0 + static_cast<uint32_t>(draw(-2, 14));
      g.phaseUpper = draw(-1, 3);
      g.phaseLower = draw(-1, 3);
      g.fpcOffset = static_cast<uint32_t>(draw(0, 600));
      g.fpcStrideA = static_cast<uint32_t>(draw(0, 300));
      g.fpcStrideB = static_cast<uint32_t>(draw(0, 300));
    }
    c.cropWidth = draw(-1, 48);
    c.cropHeight = draw(-1, 26);
    c.tileWidth = draw(0, 12);
    c.tileHeight = draw(0, 12);
    c.tilesX = static_cast<uint16_t>(draw(0, 12));
    c.tilesY = static_cast<uint16_t>(draw(0, 12));
    c.weightShift = static_cast<int8_t>(draw(-8, 8));
    c.binCountScale = static_cast<float>(draw(0, 3)) / 2;
    c.windowSize[0] = draw(-1, 4);
    c.windowSize[1] = draw(-1, 4);
    c.correlationEnable = static_cast<uint32_t>(draw(0, 1));
    for (LineFilter& f : c.lineFilter) {
      f.segments = static_cast<uint32_t>(draw(0, 5));
      for (uint32_t& length : f.segmentLength) {
        length = static_cast<uint32_t>(draw(0, 12));
      }
      f.blockCount = static_cast<uint32_t>(draw(0, 40));
      f.lineLength = static_cast<uint32_t>(draw(0, 60));
      f.upsample = static_cast<uint32_t>(draw(0, 5));
      f.margin = static_cast<uint32_t>(draw(0, 16));
      f.span = static_cast<uint32_t>(draw(0, 300));
      f.windowLength = static_cast<uint32_t>(draw(0, 80));
      f.windows = static_cast<uint32_t>(draw(0, 20));
    }
    uint32_t offset = static_cast<uint32_t>(draw(0, 16));
    for (LineBufferDescr& b : c.lineBuffers) {
      b.offset = offset;
      b.size = b.capacity = static_cast<uint32_t>(draw(0, 3000)) & ~15u;
      offset += b.size + static_cast<uint32_t>(draw(-64, 64));
    }
    c.shiftMin = draw(-12, 0);
    c.shiftLimit = draw(-2, 12);
    c.varianceNorm = draw(0, 100);
    c.saturationCheck = static_cast<uint8_t>(draw(0, 1));
    c.saturationLevel = 56000;
    c.saturationLimit = static_cast<uint16_t>(draw(0, 6));
    c.estimatorOption = static_cast<uint8_t>(draw(0, 1));
    c.tileWindow = static_cast<uint16_t>(draw(0, 5));
    c.requireValidEntries = static_cast<uint8_t>(draw(0, 1));
    c.flareSettings.flareEnable = static_cast<uint8_t>(draw(0, 1));
    c.sensorTuning.blendEnabled = static_cast<uint8_t>(draw(0, 1));
    std::vector<std::unique_ptr<uint8_t[]>> storage;
    std::vector<pdaf::Plane> planes;
    const auto add_plane = [&](size_t length) {
      storage.emplace_back(new uint8_t[length]);
      std::generate(storage.back().get(), storage.back().get() + length,
                    [&] { return static_cast<uint8_t>(random()); });
      planes.push_back({storage.back().get(), length});
    };
    for (int k = 0; k < (dual ? 2 : 1); ++k) {
      if (with_fpc) {
        add_plane(static_cast<size_t>(draw(0, 3) == 0 ? draw(0, 200) : draw(0, 20000)));
      }
      const GeometryAFE& g = c.afe[k];
      const int64_t words = with_fpc ? 3 : 4;
      const int64_t cell = (c.pattern == 2 || c.pattern == 4 ? 4 : 2) * words;
      const int64_t extent = (c.pattern == 2 ? 1 : 2) * int64_t{g.height} * g.width * cell;
      add_plane(static_cast<size_t>(std::max<int64_t>(0, extent + (draw(0, 3) == 0 ? -2 : 0))));
    }
    const uint32_t procedure = planes.size() == 4   ? kProcedureFourPlanes
                               : planes.size() == 2 ? kProcedureTwoPlanes
                                                    : kProcedureOnePlane;
    const uint32_t status = pdaf::CheckJob(procedure, c, planes);
    ASSERT_TRUE(status == kRemoteOk || status == kRemoteParameter);
    if (status == kRemoteOk) {
      ++runs;
      pdaf::RunJob(procedure, c, planes);
    }
  }
  EXPECT_GT(runs, 40);
}

}  // namespace
}  // namespace sim
