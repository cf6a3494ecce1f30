// The focus loop judged from optics: a lens at p with the scene in focus at p* sees its two pupil
// images shifted by a disparity that is linear in the defocus p* - p. The module's shift map holds
// that disparity; the channel's chain (region, pixel engine, scene, controller) must turn it into
// a lens target at p*, from either side, within a few frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "irisk/pdaf/controller.h"
#include "irisk/pdaf/engine/pixel_engine.h"
#include "irisk/pdaf/engine/update_setup.h"
#include "irisk/pdaf/roi_manager.h"
#include "irisk/pdaf/scene.h"
#include "irisk/pdaf/tests/region_fixture.h"

namespace irisk::PDAF {
namespace {

using PixelEngine::kNoShiftSample;

// The optics of the module: disparity (pixels) = offset + defocus / (pixels per lens step), and the
// shift map's samples carry it in 1/16 pixel below the map's bias.
constexpr float kInFocusDisparity = 0.15f;
constexpr float kLensStepsPerPixel = 3.7f * 2.5f;
constexpr int16_t kBias = 2048;
constexpr uint16_t kScale = 2048;  // 15 fractional bits: 1/16 pixel a unit

struct Camera {
  const SensorDescr& descr = SENSORDESCR_IG_IMX343_1X1HVC;
  Sensor sensor{&descr, nullptr, Rect{0, 0, 4224, 3024}, 1, 1};
  FrameInfo::ShiftMap map{.stride = 2 * 132,
                          .x = 0,
                          .y = 0,
                          .width = 4224,
                          .height = 3008,
                          .mapWidth = 132,
                          .mapHeight = 94,
                          .bias = kBias,
                          .scale = kScale};
  std::vector<uint16_t> samples = std::vector<uint16_t>(132 * 94);
  std::mt19937 random{7};
  Scene scene;
  ROIManager roi;
  Controller controller;
  testing::UpdateBuffer buffer;

  Camera() {
    roi.defaultRoi.rect = Rect{1600, 1128, 1024, 768};
    Rect clip;
    scene.setRegions(sensor, kIntentVideo, 0, sensor.window, roi, clip);
  }

  // The map the sensor measures with the lens at p: the disparity of the defocus, with the
  // measurement's noise, and a few sites without a measurement.
  void Expose(int p, float focus) {
    const float disparity =
        kInFocusDisparity + (focus - static_cast<float>(p)) / kLensStepsPerPixel;
    std::normal_distribution<float> noise(0.0f, 0.25f);
    std::uniform_int_distribution<int> missing(0, 19);
    for (uint16_t& s : samples) {
      const float d = disparity + noise(random);
      s = missing(random) == 0 ? kNoShiftSample
                               : static_cast<uint16_t>(std::lround(kBias - 16.0f * d));
    }
  }

  // One frame: the channel's job for the next chunk, run by the pixel engine, then scene and
  // controller. Returns the controller's output.
  Output Frame(int p, uint64_t time) {
    Region* region = scene.getNextRegionToUpdate(sensor.window);
    EXPECT_NE(region, nullptr);
    const Rect chunk = region->getNextChunk(descr.tuning.engine, 128);
    buffer.clear();
    Update& u = buffer.update();
    u.regionIndex = static_cast<uint32_t>(region->index);
    u.tileRect = chunk;
    u.sensorRect = region->getSensorRectForTiles(chunk);
    u.regionRect = region->tiled;
    u.tilePixels[0] = region->tileSize.x;
    u.tilePixels[1] = region->tileSize.y;
    u.regionTiles = region->tileCount;
    FrameInfo& f = u.frameInfo;
    f.camera = 0;
    f.lensPosition = static_cast<uint16_t>(p);
    f.lensTarget = static_cast<int16_t>(p);
    f.method = kMethodPDAF;
    f.lightLevel = 100;
    f.noiseCoefficient = f.sensorGain = f.gainFactor = 1;
    f.shiftMap = map;
    EXPECT_TRUE(UpdateSetup(sensor, PixelEngine::kInputShiftMap, static_cast<RoiType>(region->type),
                            false, 0, roi.miniMap, u));
    PixelEngine::Process_x1(reinterpret_cast<const uint8_t*>(samples.data()), &buffer.context());
    scene.update(descr.tuning, kIntentVideo, u, false, false);
    return controller.run(descr.tuning, false, kIntentVideo, f, scene.sceneInfo[0].defocus[2],
                          scene.sceneInfo[1].defocus[2], chunk.width * chunk.height, time);
  }
};

TEST(PdafFocusLoop, LensMovesToTheFocusFromEitherSide) {
  struct Case {
    int start;
    float focus;
  } cases[] = {{60, 140.0f}, {220, 140.0f}, {130, 131.0f}, {20, 95.5f}};
  for (const Case& c : cases) {
    Camera camera;
    int p = c.start;
    Output out{};
    for (int frame = 0; frame < 3; ++frame) {
      camera.Expose(p, c.focus);
      out = camera.Frame(p, 100 + 33 * static_cast<uint64_t>(frame));
      ASSERT_EQ(out.status, 2) << c.start << " frame " << frame;  // tracking
      if (frame == 0) {
        // The first move already points at the focus, from wherever the lens starts.
        EXPECT_NEAR(out.targetPosition, c.focus, 3.0f) << c.start;
      }
      p = std::clamp(static_cast<int>(std::lround(out.targetPosition)), 0, 255);
    }
    EXPECT_NEAR(out.targetPosition, c.focus, 2.0f) << c.start;
    EXPECT_NEAR(static_cast<float>(p), c.focus, 2.0f) << c.start;
  }
}

TEST(PdafFocusLoop, FocusBecomesStableOnceTheLensStaysThere) {
  Camera camera;
  int p = 100;
  uint64_t time = 1000;
  Output out{};
  for (int frame = 0; frame < 8; ++frame, time += 33) {
    camera.Expose(p, 120.0f);
    out = camera.Frame(p, time);
    p = std::clamp(static_cast<int>(std::lround(out.targetPosition)), 0, 255);
  }
  EXPECT_EQ(out.status, 2);
  EXPECT_EQ(out.focusStable, 1);
  EXPECT_NEAR(static_cast<float>(p), 120.0f, 2.0f);
}

TEST(PdafFocusLoop, AMapWithoutMeasurementsFallsBack) {
  Camera camera;
  std::fill(camera.samples.begin(), camera.samples.end(), kNoShiftSample);
  const Output out = camera.Frame(100, 100);
  EXPECT_EQ(out.status, 1);  // no data
  EXPECT_EQ(out.focusPosGoal, 100);
}

}  // namespace
}  // namespace irisk::PDAF
