#include "irisk/pdaf/engine/update_setup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "irisk/pdaf/engine/pixel_engine.h"

namespace irisk::PDAF {
namespace {

using PixelEngine::GeometryAFE;

// A sensor with horizontal pairs on even grid rows and vertical pairs on odd ones, a focus pixel
// every 8 x 8 sensor pixels.
std::unique_ptr<SensorDescr> TestDescriptor(int32_t pattern) {
  auto d = std::make_unique<SensorDescr>();
  *d = SensorDescr{};
  d->sizeX = 4000;
  d->sizeY = 3000;
  d->pattern = pattern;
  d->focusGrid = Grid{0, 0, 500, 375, 8, 8};
  d->focusLayout.count = 2;
  d->focusLayout.entries[0] = {H0, Grid{0, 0, 500, 188, 8, 16}};
  d->focusLayout.entries[1] = {V0, Grid{0, 8, 500, 187, 8, 16}};
  d->shiftOffset = 0.3f;
  d->shiftGain = 2.5f;
  d->defocusFactor[0] = 1.7f;
  d->defocusFactor[1] = 2.0f;
  d->tuning.engine.sizeA = 1;
  d->tuning.engine.sizeB = 3;
  d->tuning.engine.correlation = 1;
  d->tuning.engine.option = 1;
  d->tuning.engine.windowLength = 3;
  return d;
}

TEST(InputGeometry, CropsSplitBetweenTheTwoPlanes) {
  auto d = TestDescriptor(1);
  const Rect afe[2] = {{0, 0, 2000, 3000}, {2016, 0, 1984, 3000}};
  const Rect fpc[2] = {{0, 0, 2000, 3000}, {2016, 0, 1984, 3000}};
  GeometryAFE g[2];
  // Inside the first plane: only plane 0.
  GetPixelEngineInputGeometryForCrop(*d, 2, 7, Rect{800, 400, 800, 320}, afe, fpc, g);
  EXPECT_EQ(g[0].width, 250u);
  EXPECT_EQ(g[0].height, 375u);
  EXPECT_EQ(g[0].x0, 100u);
  EXPECT_EQ(g[0].x1, 200u);
  EXPECT_EQ(g[0].y0, 50u);
  EXPECT_EQ(g[0].y1, 90u);
  EXPECT_EQ(g[0].phaseUpper, H0);
  EXPECT_EQ(g[0].phaseLower, V0);
  EXPECT_EQ(g[0].frameValue, 7u);
  EXPECT_EQ(g[1].x1, 0u);
  // Across the split at 2008 (the grid column before the gap's middle): plane 0 up to it, plane 1
  // from its first column to the crop's end.
  GetPixelEngineInputGeometryForCrop(*d, 2, 0, Rect{1600, 0, 800, 160}, afe, fpc, g);
  EXPECT_EQ(g[0].x0, 200u);
  EXPECT_EQ(g[0].x1, 251u);
  EXPECT_EQ(g[1].x0, 0u);
  EXPECT_EQ(g[1].x1, 48u);
  // A crop outside both planes gives nothing.
  GetPixelEngineInputGeometryForCrop(*d, 2, 0, Rect{5000, 0, 100, 100}, afe, fpc, g);
  EXPECT_EQ(g[0].width, 0u);
  EXPECT_EQ(g[1].width, 0u);
}

// A crop that starts in the gap between the planes keeps its second window inside plane 1.
TEST(InputGeometry, ACropInTheGapStartsAtThePlanesFirstColumn) {
  auto d = TestDescriptor(1);
  const Rect afe[2] = {{0, 0, 2000, 3000}, {2100, 0, 1900, 3000}};
  GeometryAFE g[2];
  GetPixelEngineInputGeometryForCrop(*d, 3, 0, Rect{2056, 0, 400, 80}, afe, afe, g);
  EXPECT_EQ(g[0].x1, 0u);
  EXPECT_EQ(g[1].x0, 0u);
  EXPECT_EQ(g[1].x1, 44u);  // (2456 - 2100) / 8
}

TEST(InputGeometry, FpcPlanesPlaceTheChunkByTheLinesAboveAndTheSitesLeftOfIt) {
  auto d = TestDescriptor(1);
  const Rect afe[2] = {{0, 0, 4000, 3000}, {}};
  const Rect fpc[2] = {{0, 0, 4000, 3000}, {}};
  GeometryAFE g[2];
  GetPixelEngineInputGeometryForCrop(*d, 0, 0, Rect{80, 32, 400, 160}, afe, fpc, g);
  // Rows of one kind alternate with rows of the other, both 500 sites: one width, 1000 values.
  EXPECT_EQ(g[0].fpcStrideA, 2000u);
  EXPECT_EQ(g[0].fpcStrideB, 2000u);
  // Four lines above the chunk (y 0, 8, 16, 24) and 10 sites to its left.
  EXPECT_EQ(g[0].fpcOffset, 2u * (4 * 1000 + 2 * 10));
  auto flat = TestDescriptor(1);
  flat->focusGrid.stepX = 0;
  GetPixelEngineInputGeometryForCrop(*flat, 2, 0, Rect{80, 32, 400, 160}, afe, fpc, g);
  EXPECT_EQ(g[0].width, 0u);
  EXPECT_EQ(g[0].x1, 0u);
}

struct Job {
  std::vector<uint8_t> buffer = std::vector<uint8_t>(Update::kBufferBytes);
  std::unique_ptr<SensorDescr> descr;
  Sensor sensor{};
  std::unique_ptr<MiniMap> miniMap = std::make_unique<MiniMap>();

  explicit Job(int32_t pattern) : descr(TestDescriptor(pattern)) {
    sensor.descr = descr.get();
    sensor.binX = sensor.binY = 1;
    *miniMap = MiniMap{};
    Update& u = update();
    u.sensorRect = Rect{800, 400, 640, 480};
    u.tileRect = Rect{0, 0, 4, 3};
    u.regionRect = Rect{800, 400, 640, 480};
    u.tilePixels[0] = 160;
    u.tilePixels[1] = 160;
    u.regionTiles = Vector2{4, 3};
    u.frameInfo.lensPosition = 120;
    u.frameInfo.noiseModel0 = 2.0f;
    u.frameInfo.noiseModel1 = 0.5f;
    u.frameInfo.noiseCoefficient = 0.25f;
    u.frameInfo.sensorGain = 4.0f;
    u.frameInfo.gainFactor = 1.0f;
    u.frameInfo.lightLevel = 600;
    u.frameInfo.afe.windowA = Rect{0, 0, 4000, 3000};
    u.frameInfo.fpc.windowA = Rect{0, 0, 4000, 3000};
  }
  Update& update() { return *reinterpret_cast<Update*>(buffer.data()); }
  PixelEngine::Context& context() { return ContextOf(update()); }
};

TEST(UpdateSetup, FillsARunnableAfeJob) {
  Job job(1);
  ASSERT_TRUE(UpdateSetup(job.sensor, 2, kRoiTap, true, 1, *job.miniMap, job.update()));
  const auto& c = job.context();
  EXPECT_EQ(c.version, 272u);
  EXPECT_EQ(c.pattern, 1u);
  EXPECT_EQ(c.cropWidth, 80);
  EXPECT_EQ(c.cropHeight, 60);
  EXPECT_EQ(c.tileWidth, 20);
  EXPECT_EQ(c.tilesX, 4);
  EXPECT_EQ(c.lensPosition, 120u);
  EXPECT_EQ(c.afe[0].x1 - c.afe[0].x0, 80u);
  EXPECT_EQ(c.correlationEnable, 1u);
  EXPECT_EQ(c.lineFilter[0].segments, 2u);  // 20 rows per tile: 20 / 3 = 6 < 7, so two of 10
  EXPECT_EQ(c.lineFilter[1].upsample, 4u);
  EXPECT_NE(c.lineBuffers[4].size, 0u);
  EXPECT_FLOAT_EQ(c.defocusGain, 3.4f);
  EXPECT_FLOAT_EQ(job.update().zeroShiftDefocus, -(0.3f * 2.5f * 3.4f));
  EXPECT_EQ(c.ignoreStatus, 1);  // a tap region
  EXPECT_EQ(c.contrastWeight, 8263);
  EXPECT_EQ(c.estimatorOption, 1);
  EXPECT_EQ(c.flareSettings.flarePercentiles[4], 90);
  EXPECT_EQ(c.flareSettings.flareThresholds[1][0], -1.0f);
  EXPECT_EQ(c.noiseTest[1].minSamples, 1024u);
  EXPECT_GT(c.binCountScale, 0.0f);
  EXPECT_EQ(c.miniMapValid, 0);

  // Straight on into the engine, with a plane of the size the job needs.
  PixelEngine::Context& run = job.context();
  std::vector<uint8_t> plane(PixelEngine::RequiredPlaneBytes(run).bytes[0]);
  PixelEngine::Process_x1(plane.data(), &run);
  EXPECT_EQ(run.output.lensPosition, 120u);
  EXPECT_EQ(run.tileStats[0].count, 20u * 20 * 2);
}

// The frame's motion picks the gain-error limit (the positive first rate, else the negated second,
// against a quarter of the second's size), only channel 0 gets an estimator gain, and the fusion
// curves scale by the frame's noise level 0.25 x 4 x 1 = 1.
TEST(UpdateSetup, FrameValuesChooseTheLimitsAndTheFusionScale) {
  struct Case {
    float rate0, rate1;
    uint8_t camera;
    uint16_t light;
    float gainErrorLimit, estimatorGain, confidenceY;
  };
  const Case cases[] = {
      {0, 0, 0, 600, 0.20f, 0.7f + 0.15f * 0.1f / 1.7f, 1.0f},    // x 0
      {60, 0, 0, 600, 0.114f, 0.7f + 0.15f * 0.1f / 1.7f, 1.0f},  // x 60: 15 - 9 x 10 / 25
      {-1, -80, 1, 600, 0.054f, 0, 1.0f},                         // x = max(80, 20): 6 - 3 x 5 / 25
      {10, 120, 2, 10, 0.17f, 0, 0.8f},  // x = max(10, 30): 20 - 5 x 30 / 50; dark: weights kept
  };
  for (const Case& k : cases) {
    Job job(3);
    auto& e = job.descr->tuning.engine;
    e.sensorTuning.blendEnabled = 1;
    for (int i = 0; i < 8; ++i) {
      const float x = static_cast<float>(i);
      e.sensorTuning.confidenceCurve[i] = {100 * x, 0.8f};
      e.sensorTuning.exponentCurveNear[i] = {x, 3.0f};
      e.sensorTuning.exponentCurveFar[i] = {x, 2.0f};
      e.scaleCurveA[i] = {x, 2.0f};
      e.scaleCurveB[i] = {x, 0.5f};
    }
    e.gainThreshold = 0.5f;
    FrameInfo& f = job.update().frameInfo;
    f.rate0 = k.rate0;
    f.rate1 = k.rate1;
    f.camera = k.camera;
    f.lightLevel = k.light;
    ASSERT_TRUE(UpdateSetup(job.sensor, 2, kRoiDefault, true, 0, *job.miniMap, job.update()));
    const auto& c = job.context();
    const std::string what = "rates " + std::to_string(k.rate0) + ", " + std::to_string(k.rate1);
    EXPECT_NEAR(c.gainErrorLimit, k.gainErrorLimit, 1e-6) << what;
    EXPECT_NEAR(c.estimatorGain, k.estimatorGain, 1e-6) << what;
    EXPECT_FLOAT_EQ(c.sensorTuning.confidenceCurve[3].y, k.confidenceY) << what;
    EXPECT_FLOAT_EQ(c.sensorTuning.exponentCurveNear[3].y, 3.0f) << what;
    EXPECT_FLOAT_EQ(c.sensorTuning.exponentCurveFar[3].y, 1.0f) << what;
    EXPECT_EQ(c.sensorTuning.blendNeedsCorrelation, 1) << what;
    EXPECT_EQ(c.contrastClasses[0].limit, 2) << what;  // pattern 3's finer texture steps
    EXPECT_EQ(c.contrastClasses[3].limit, 65535) << what;
  }
}

// A job of one focus-engine plane reads the chunk from that plane alone, whatever second window
// the frame reports: here one whose start would put the split inside the chunk.
TEST(UpdateSetup, AOnePlaneJobLeavesTheSecondWindowOut) {
  for (const unsigned type : {PixelEngine::kInputAfe, PixelEngine::kInputAfeDual}) {
    Job job(1);
    job.update().frameInfo.afe.windowA = Rect{0, 0, 1600, 1200};
    job.update().frameInfo.afe.windowB = Rect{16, 16, 3968, 2968};
    ASSERT_TRUE(UpdateSetup(job.sensor, type, kRoiTap, false, 1, *job.miniMap, job.update()));
    const auto& c = job.context();
    const bool dual = type == PixelEngine::kInputAfeDual;
    EXPECT_EQ(c.afe[0].x1 - c.afe[0].x0 == 80u, !dual) << type;
    EXPECT_EQ(c.afe[1].width != 0, dual) << type;
  }
}

TEST(UpdateSetup, WithoutCorrelationTheLineFiltersStayEmpty) {
  Job job(0);
  ASSERT_TRUE(UpdateSetup(job.sensor, 2, kRoiDefault, false, 0, *job.miniMap, job.update()));
  const auto& c = job.context();
  EXPECT_EQ(c.correlationEnable, 0u);
  for (const auto& f : c.lineFilter) {
    EXPECT_EQ(f.upLength, 0u);
  }
  for (const auto& b : c.lineBuffers) {
    EXPECT_EQ(b.size, 0u);
  }
  EXPECT_EQ(c.ignoreStatus, 0);
}

TEST(UpdateSetup, ShiftMapJobsNeedACoveredMap) {
  Job job(1);
  job.sensor.binX = job.sensor.binY = 2;
  auto& m = job.update().frameInfo.shiftMap;
  m = FrameInfo::ShiftMap{.stride = 256,
                          .x = 0,
                          .y = 0,
                          .width = 4000,
                          .height = 3000,
                          .mapWidth = 125,
                          .mapHeight = 94,
                          .bias = 100,
                          .scale = 4096};
  ASSERT_TRUE(UpdateSetup(job.sensor, 4, kRoiDefault, false, 0, *job.miniMap, job.update()));
  const auto& c = job.context();
  EXPECT_EQ(c.mapX0, 25);  // (125 x 800 + 2000) / 4000
  EXPECT_EQ(c.mapX1, 45);
  EXPECT_EQ(c.mapTileWidth, 5);
  EXPECT_EQ(c.shiftMapBias, -100);
  EXPECT_FLOAT_EQ(c.defocusGain, 3.8f);
  EXPECT_EQ(c.afe[0].width, 0u);  // nothing of the plane jobs

  m.width = 0;
  Job other(1);
  other.update().frameInfo.shiftMap = m;
  EXPECT_FALSE(UpdateSetup(other.sensor, 4, kRoiDefault, false, 0, *other.miniMap, other.update()));
}

}  // namespace
}  // namespace irisk::PDAF

namespace irisk::PDAF {
namespace {

// Every module's own descriptor: a chunk in the middle of the sensor becomes a job that fits the
// engine, whose streams cover the crop exactly.
TEST(UpdateSetup, EveryDescriptorGivesAFittingJob) {
  for (SensorID id = 0; id < kSensorDescriptors; ++id) {
    const SensorDescr* d = SensorDescr::Get(id);
    ASSERT_NE(d, nullptr);
    std::vector<uint8_t> buffer(Update::kBufferBytes);
    Update& u = *reinterpret_cast<Update*>(buffer.data());
    const int32_t tileW = 8 * d->focusGrid.stepX;
    const int32_t tileH = 8 * d->focusGrid.stepY;
    u.sensorRect = Rect{d->sizeX / 4, d->sizeY / 4, 4 * tileW, 2 * tileH};
    u.tileRect = Rect{0, 0, 4, 2};
    u.regionRect = u.sensorRect;
    u.tilePixels[0] = tileW;
    u.tilePixels[1] = tileH;
    u.regionTiles = Vector2{4, 2};
    u.frameInfo.afe.windowA = Rect{0, 0, d->sizeX, d->sizeY};
    u.frameInfo.fpc.windowA = u.frameInfo.afe.windowA;
    u.frameInfo.noiseModel0 = 1;
    u.frameInfo.noiseModel1 = 1;
    u.frameInfo.noiseCoefficient = 1;
    u.frameInfo.sensorGain = 1;
    u.frameInfo.gainFactor = 1;
    const Sensor sensor{.descr = d, .window = {0, 0, d->sizeX, d->sizeY}, .binX = 1, .binY = 1};
    auto miniMap = std::make_unique<MiniMap>();
    *miniMap = MiniMap{};
    EXPECT_TRUE(UpdateSetup(sensor, 2, kRoiDefault, true, 0, *miniMap, u)) << SensorName(id);
    const PixelEngine::Context& c = ContextOf(u);
    EXPECT_GT(c.cropWidth, 0) << SensorName(id);
    EXPECT_EQ(static_cast<uint32_t>(c.cropWidth), c.afe[0].x1 - c.afe[0].x0) << SensorName(id);
    EXPECT_LE(c.afe[0].y1, c.afe[0].height) << SensorName(id);
    EXPECT_NE(c.afe[0].phaseUpper, -1) << SensorName(id);
    PixelEngine::Context& run = ContextOf(u);
    std::vector<uint8_t> plane(PixelEngine::RequiredPlaneBytes(run).bytes[0], 0x21);
    PixelEngine::Process_x1(plane.data(), &run);
    EXPECT_EQ(run.tileStats[7].count, run.pattern == 2 ? 64u : 128u) << SensorName(id);

    // A chunk wider than the focus-engine window cannot be covered by its streams: refused.
    u.sensorRect.width = 2 * d->sizeX;
    EXPECT_FALSE(UpdateSetup(sensor, 2, kRoiDefault, true, 0, *miniMap, u)) << SensorName(id);
  }
}

}  // namespace
}  // namespace irisk::PDAF
