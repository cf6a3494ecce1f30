// A channel on its own: the focus map that follows the lens between its updates and saturates
// its entries, the power levels that choose the tiles of an update, and suspension.
#include <gtest/gtest.h>

#include "irisk/pdaf/filter/channel.h"
#include "irisk/pdaf/filter/tests/pdaf_filter_fixture.h"
#include "irisk/pdaf/roi_manager.h"
#include "irisk/pdaf/tests/region_fixture.h"

namespace irisk::testing {
namespace {

using PDAF::FocusTuning;

class PdafChannel : public ::testing::Test {
 protected:
  vrm::CNativeRig rig_;
  PDAF::ROIManager roi_;
  PDAF::Channel channel_{0, &roi_};
};

// A lens move of +3 with a defocus gain of 0.5 moves every kept entry by -3 x 512; the chunk's
// own tiles are written anew, their defocus in 1/512 of a step and saturated at 16 bits.
TEST_F(PdafChannel, TheFocusMapFollowsTheLensAndSaturatesItsEntries) {
  ASSERT_TRUE(channel_.configure(Camera0()));
  channel_.focusMapActive = 1;
  channel_.focusMap.valid = 1;
  channel_.focusMap.lensPosition = 100;
  for (int i = 0; i < PDAF::FocusMap::kEntries; ++i) {
    channel_.focusMap.entries[i].defocus = 1000;
  }
  PDAF::testing::UpdateBuffer buffer;
  PDAF::Update& u = buffer.update();
  u.frameInfo.lensPosition = 103;
  u.regionTiles = PDAF::Vector2{4, 2};
  u.tileRect = PDAF::Rect{0, 0, 2, 1};
  buffer.context().defocusGain = 0.5f;
  PDAF::PixelEngine::Measurement& near = buffer.result(0);
  near.defocus = 40000.0f / 512;
  near.a = 17;
  near.b = 130;
  near.c = 0.1f;
  near.status = PDAF::PixelEngine::kStatusValid | PDAF::PixelEngine::kStatusLowContrast | 0x80;
  buffer.result(1).defocus = -40000.0f / 512;
  buffer.result(1).c = -1.0f;
  channel_.processDoneFocusMap(u);

  const PDAF::FocusMap& map = channel_.focusMap;
  EXPECT_EQ(map.lensPosition, 103);
  EXPECT_EQ(map.entries[0].defocus, 32767);
  EXPECT_EQ(map.entries[1].defocus, -32768);
  EXPECT_EQ(map.entries[0].samples, 3);   // (130 + 63) / 64
  EXPECT_EQ(map.entries[0].strength, 3);  // (17 + 7) / 8
  EXPECT_EQ(map.entries[0].valid, 1);
  EXPECT_EQ(map.entries[0].lowVariation, 1);
  EXPECT_EQ(map.entries[0].flags, 2);
  EXPECT_EQ(map.entries[0].gainError, 80);
  EXPECT_EQ(map.entries[1].gainError, 0) << "no gain error";
  for (int i = 2; i < 8; ++i) {
    EXPECT_EQ(map.entries[i].defocus, 1000 - 1536) << i;
  }
  EXPECT_EQ(map.entries[8].defocus, 0) << "beyond the map's tiles";
  EXPECT_EQ(map.tilesAcross, 4);
  EXPECT_EQ(map.subsetAcross, 2);
  EXPECT_FLOAT_EQ(map.defocusGain, 0.5f);
}

// The level follows the lens delta and falls back only within level 0; the noise or a dark
// frame takes the low-power level; the properties override what the tuning says.
TEST_F(PdafChannel, PowerLevelsChooseTheTilesOfAnUpdate) {
  FocusTuning::Power power{};
  power.enable = 1;
  power.workloadThreshold = 255;
  power.levelCount = 3;
  power.levels[0] = {2.0f, 40, 0, 0};
  power.levels[1] = {10.0f, 20, 1, 0};
  power.levels[2] = {100.0f, 8, 0, 0};
  power.noiseThreshold = 5.0f;
  power.override = {0, 4, 1, 0};
  PDAF::FrameInfo f{};
  f.noiseCoefficient = 1;
  f.sensorGain = 1;
  f.gainFactor = 1;
  f.curveWord = 0xFFFF;
  struct Case {
    float delta;
    float gain;
    int workload;
    bool corr;
    int level;
  } cases[] = {
      {1.0f, 1, 40, false, 0},  {5.0f, 1, 20, true, 1},  {50.0f, 1, 8, false, 2},
      {5.0f, 1, 8, false, 2},   {1.0f, 1, 40, false, 0}, {5.0f, 8, 4, true, -1},
      {500.0f, 1, 8, false, 2},
  };
  for (const Case& c : cases) {
    f.sensorGain = c.gain;
    int workload = 0;
    bool corr = false;
    channel_.getPowerParams(power, f, false, c.delta, workload, corr);
    EXPECT_EQ(workload, c.workload) << c.delta;
    EXPECT_EQ(corr, c.corr) << c.delta;
    EXPECT_EQ(channel_.powerLevel, c.level) << c.delta;
  }
  int workload = 0;
  bool corr = false;
  channel_.getPowerParams(power, f, true, 1.0f, workload, corr);
  EXPECT_EQ(workload, 1) << "a local update takes one tile";
  channel_.maxWorkload = 30;
  channel_.corrEnable = 1;
  channel_.getPowerParams(power, f, true, 1.0f, workload, corr);
  EXPECT_EQ(workload, 30);
  EXPECT_TRUE(corr);
}

TEST_F(PdafChannel, SuspendingTwiceClearsTheSceneOnce) {
  ASSERT_TRUE(channel_.configure(Camera0()));
  channel_.scene.regions[0].stale = 5;
  EXPECT_TRUE(channel_.suspend(true));
  EXPECT_EQ(channel_.scene.regions[0].stale, 0u) << "the scene was cleared";
  channel_.scene.regions[0].stale = 5;
  EXPECT_FALSE(channel_.suspend(true));
  EXPECT_EQ(channel_.scene.regions[0].stale, 5u) << "and only the first time";
  EXPECT_TRUE(channel_.resume());
  EXPECT_FALSE(channel_.resume());
  const PDAF::Output out = channel_.getOutput();
  EXPECT_EQ(out.inFocusRoi.index, -1);
}

// The noise that the frame's planes are judged against grows with the gains that the sensor
// applied: the analogue and the sensor's digital gain of the frame's exposure record.
TEST_F(PdafChannel, TheFramesSensorGainIsThatOfItsExposureRecord) {
  ASSERT_TRUE(channel_.configure(Camera0()));
  sMetaData m{};
  m.ae.analogGain = 512;         // 2.0
  m.ae.sensorDigitalGain = 384;  // 1.5
  PDAF::FrameInfo f{};
  channel_.makeFrameInfo(m, nullptr, nullptr, nullptr, f);
  EXPECT_FLOAT_EQ(f.sensorGain, 3.0f);
}

}  // namespace
}  // namespace irisk::testing
