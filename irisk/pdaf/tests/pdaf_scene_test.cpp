// The scene: which regions it keeps, which one the engine measures next, how its histograms follow
// the lens and the frames, and the summaries and in-focus region it derives.

#include <gtest/gtest.h>

#include <functional>

#include "irisk/pdaf/roi_manager.h"
#include "irisk/pdaf/scene.h"
#include "irisk/pdaf/tests/log_capture.h"
#include "irisk/pdaf/tests/region_fixture.h"

namespace irisk::PDAF {
namespace {

using PixelEngine::Measurement;
using testing::PlainDescr;
using testing::SensorOf;
using testing::UpdateBuffer;
using testing::Valid;

const Rect kAll{0, 0, 8000, 8000};

struct Rig {
  Sensor sensor = SensorOf(PlainDescr());
  Scene scene;
  ROIManager roi;
  UpdateBuffer buffer;
  int lens = 100;
  float noise = 1;  // the frame's noise product

  explicit Rig(Rect defaultRect = Rect{4, 4, 640, 640}) {
    roi.defaultRoi.rect = defaultRect;
    Rect clip;
    scene.setRegions(sensor, kIntentVideo, 0, kAll, roi, clip);
  }

  /// One update of the whole of region `index`, each tile's two measurements from `tile`.
  void Update(int index, const std::function<void(int, Measurement&, Measurement&)>& tile,
              uint32_t inputType = PixelEngine::kInputShiftMap, bool correlation = true) {
    buffer.clear();
    PDAF::Update& u = buffer.update();
    const Region& r = scene.regions[index];
    u.regionIndex = static_cast<uint32_t>(index);
    u.tileRect = Rect{0, 0, r.tileCount.x, r.tileCount.y};
    u.regionTiles = r.tileCount;
    u.frameInfo.lensPosition = static_cast<uint16_t>(lens);
    u.frameInfo.lightLevel = 100;
    u.frameInfo.method = kMethodPDAF;
    u.frameInfo.noiseCoefficient = noise;
    u.frameInfo.sensorGain = u.frameInfo.gainFactor = 1;
    buffer.context().inputType = inputType;
    buffer.context().correlationEnable = correlation ? 1 : 0;
    for (int i = 0; i < r.tileCount.x * r.tileCount.y; ++i) {
      tile(i, buffer.result(i), buffer.result(i, true));
    }
    scene.update(PlainDescr().tuning, kIntentVideo, u, false, false);
  }

  static void Flat(float defocus, int, Measurement& fe, Measurement& corr) {
    fe = Valid(8, 1000, defocus);
    corr = Valid(500, 100, defocus);
  }
  void UpdateAt(float defocus) {
    Update(0, [defocus](int i, Measurement& fe, Measurement& c) { Flat(defocus, i, fe, c); });
  }
  const SceneDefocus& Summary(int k = 0) const { return scene.sceneInfo[k].defocus[2]; }
  float AccumulatedMean(int k = 0) const {
    return scene.sceneInfo[k].accumulatedAll.getLocationOfTruncatedAverage(0, 0);
  }
};

TEST(PdafScene, RegionsFromTheRoiManager) {
  Rig rig;
  Region& r0 = rig.scene.regions[0];
  EXPECT_EQ(r0.type, kRoiDefault);
  EXPECT_EQ(r0.isSet, 1);
  EXPECT_EQ(r0.stale, 0xFFFFFFFFu);
  EXPECT_EQ(r0.tileCount.x, 4);
  EXPECT_EQ(rig.scene.regions[1].isSet, 0);
  rig.UpdateAt(4.0f);
  ASSERT_EQ(r0.tiles[5].result.focusEngine.defocus, 4.0f);

  // A tap replacing the default resets the region's tiles; the same tap again keeps them.
  rig.roi.userRoi.rect = Rect{644, 644, 640, 640};
  Rect clip;
  rig.scene.setRegions(rig.sensor, kIntentVideo, 0, kAll, rig.roi, clip);
  EXPECT_EQ(r0.type, kRoiTap);
  EXPECT_EQ(r0.tiles[5].result.focusEngine.status, 0);
  EXPECT_EQ(r0.tiles[5].score, -1.0f);
  rig.UpdateAt(6.0f);
  rig.scene.setRegions(rig.sensor, kIntentVideo, 0, kAll, rig.roi, clip);
  EXPECT_EQ(r0.tiles[5].result.focusEngine.defocus, 6.0f);

  // No ROI at all (a sensor without a descriptor): every region unset, clipped to the window.
  Sensor none{};
  rig.scene.setRegions(none, kIntentVideo, 0, Rect{0, 0, 100, 100}, rig.roi, clip);
  EXPECT_EQ(r0.isSet, 0);
  EXPECT_EQ(r0.clip.width, 100);
}

TEST(PdafScene, ObjectRegionsAreWidenedAboutTheirCentre) {
  Scene scene;
  const Sensor sensor = SensorOf(PlainDescr());
  scene.setRegion(0, sensor, kAll, Rect{1000, 1000, 200, 100}, kRoiHumanFace, false);
  EXPECT_EQ(scene.regions[0].rect.x, 940);
  EXPECT_EQ(scene.regions[0].rect.y, 890);
  EXPECT_EQ(scene.regions[0].rect.width, 320);
  EXPECT_EQ(scene.regions[0].rect.height, 320);
  // Other types grow to whole minimum tiles: 170 x 330 becomes 320 x 480.
  scene.setRegion(1, sensor, kAll, Rect{1000, 1000, 170, 330}, kRoiTap, false);
  EXPECT_EQ(scene.regions[1].rect.width, 320);
  EXPECT_EQ(scene.regions[1].rect.height, 480);
  EXPECT_EQ(scene.regions[1].rect.x, 1000 + 85 - 160);
  scene.setRegion(3, sensor, kAll, Rect{0, 0, 320, 320}, kRoiTap, false);  // no such region
  scene.setRegion(-1, sensor, kAll, Rect{0, 0, 320, 320}, kRoiTap, false);
}

TEST(PdafScene, StalestRegionIsMeasuredNext) {
  Scene scene;
  const Sensor sensor = SensorOf(PlainDescr());
  for (int i = 0; i < 3; ++i) {
    scene.setRegion(i, sensor, kAll, Rect{4 + 1000 * i, 4, 640, 640}, kRoiDefault, false);
  }
  EXPECT_EQ(scene.getNextRegionToUpdate(kAll), &scene.regions[0]);  // all never updated: first
  scene.regions[0].stale = 4;
  scene.regions[1].stale = 4;
  scene.regions[2].stale = 2;
  EXPECT_EQ(scene.getNextRegionToUpdate(kAll), &scene.regions[0]);  // ties keep the lower index
  scene.regions[2].stale = 0xFFFFFFFFu;
  EXPECT_EQ(scene.getNextRegionToUpdate(kAll), &scene.regions[2]);
  // Only regions entirely inside the read-out qualify.
  EXPECT_EQ(scene.getNextRegionToUpdate(Rect{900, 0, 800, 700}), &scene.regions[1]);
  EXPECT_EQ(scene.getNextRegionToUpdate(Rect{0, 0, 600, 600}), nullptr);
}

TEST(PdafScene, SummaryFollowsTheTilesAndTheLens) {
  Rig rig;
  rig.scene.accumulationWeight = 0;  // no memory
  rig.UpdateAt(10.0f);
  const SceneDefocus& s = rig.Summary();
  EXPECT_NEAR(s.defocus, 10.0f, 2.0f);
  EXPECT_EQ(s.total, 16);
  EXPECT_EQ(s.valid, 16);
  EXPECT_EQ(s.confidence, 16000);
  EXPECT_EQ(s.type, kRoiDefault);
  rig.UpdateAt(-30.0f);
  EXPECT_NEAR(rig.Summary().defocus, -30.0f, 2.0f);

  // With memory (and enough noise that the memory is never dropped), a lens move of +5 moves the
  // tiles and both memories by -5.
  rig.noise = 4.4f;
  rig.scene.accumulationWeight = 1000;
  rig.UpdateAt(10.0f);
  rig.UpdateAt(10.0f);
  const float before[2] = {rig.AccumulatedMean(0), rig.AccumulatedMean(1)};
  rig.lens = 105;
  rig.Update(1, [](int, Measurement&, Measurement&) {});  // an unset region: no new tiles
  EXPECT_FLOAT_EQ(rig.scene.regions[0].tiles[3].result.focusEngine.defocus, 5.0f);
  EXPECT_NEAR(rig.AccumulatedMean(0), before[0] - 5.0f, 0.5f);
  EXPECT_NEAR(rig.AccumulatedMean(1), before[1] - 5.0f, 0.5f);
  EXPECT_EQ(rig.scene.sceneInfo[0].lensPosition, 105);
}

TEST(PdafScene, EmptySceneIsNeutral) {
  Rig rig;
  rig.Update(0, [](int, Measurement&, Measurement&) {});
  const SceneDefocus& s = rig.Summary();
  EXPECT_EQ(s.defocus, 0.0f);
  EXPECT_EQ(s.valid, 0);
  EXPECT_EQ(s.confidence, 0);
  EXPECT_EQ(s.total, 16);  // every tile was considered
}

TEST(PdafScene, CorrelationHistogramSpread) {
  Rig rig(Rect{4, 4, 1280, 640});  // 8 x 4 tiles
  rig.scene.accumulationWeight = 0;
  // Spread thinly over both sides of zero: not narrow enough.
  rig.Update(0, [](int i, Measurement& fe, Measurement& c) {
    fe = Valid(8, 1000, 0);
    c = Valid(500, 100, static_cast<float>((i - 16) * 8 + 2));
  });
  EXPECT_EQ(rig.Summary(1).corrhisto, 0);
  rig.UpdateAt(3.0f);  // a peak
  EXPECT_EQ(rig.Summary(1).corrhisto, 1);
  // Without the correlation pass (whose results the engine then leaves empty) its memory is
  // dropped, however strong.
  rig.scene.accumulationWeight = 1000;
  rig.Update(
      0, [](int, Measurement& fe, Measurement&) { fe = Valid(8, 1000, 0); },
      PixelEngine::kInputShiftMap, false);
  EXPECT_EQ(rig.scene.sceneInfo[1].accumulatedAll.totalCount, 0.0f);
  EXPECT_EQ(rig.Summary(1).corrhisto, 1);
  EXPECT_GT(rig.scene.sceneInfo[0].accumulatedAll.totalCount, 0.0f);
}

TEST(PdafScene, InFocusRegionIsTheBestBlock) {
  Rig rig;
  rig.scene.accumulationWeight = 0;
  rig.Update(0, [](int i, Measurement& fe, Measurement& c) {
    const bool near = i % 4 < 3 && i / 4 < 3;
    fe = Valid(8, 20000, near ? 0.25f : 30.0f);
    c = fe;
  });
  const InFocusRoi& f = rig.scene.inFocusRoi;
  const Region& r0 = rig.scene.regions[0];
  EXPECT_EQ(f.type, kRoiDefault);
  EXPECT_EQ(f.index, -1);
  EXPECT_EQ(f.regionRect.width, r0.tiled.width);
  EXPECT_EQ(f.inFocusRect.x, r0.tiled.x);
  EXPECT_EQ(f.inFocusRect.width, 3 * 160);
  EXPECT_EQ(f.inFocusRect.height, 3 * 160);
  EXPECT_EQ(f.third.width, 0);
}

TEST(PdafScene, UpdatesForNoRegionAreRefused) {
  Rig rig;
  testing::LogCapture log;
  rig.buffer.clear();
  Update& u = rig.buffer.update();
  u.regionIndex = 0xFFFFFFFFu;  // a focus-map update
  u.frameInfo.lensPosition = 200;
  rig.scene.update(PlainDescr().tuning, kIntentVideo, u, false, false);
  EXPECT_EQ(rig.scene.sceneInfo[0].lensPosition, -1);
  EXPECT_NE(log.Text().find("refused"), std::string::npos);
  // A lens-only update stores the lens and nothing else.
  rig.scene.update(PlainDescr().tuning, kIntentVideo, u, false, true);
  EXPECT_EQ(rig.scene.sceneInfo[1].lensPosition, 200);
}

}  // namespace
}  // namespace irisk::PDAF
