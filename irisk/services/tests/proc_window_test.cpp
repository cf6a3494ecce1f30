// The processing-window service's records: plain and history modes, the ring's answers for old
// and new frames, how new entries are seeded, normalised crops, and the centred zoom.

#include <gtest/gtest.h>

#include "irisk/services/CProcWindowService.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint32_t kAllCrops = 0xFFFF;
constexpr uint32_t kAllSizes = 0x3FFF;

uint32_t chip = 10;
uint32_t Chip() { return chip; }

struct sGeometry {
  sProcWindowRect crops[kProcWindowCrops] = {};
  sProcWindowSize sizes[kProcWindowSizes] = {};
};

// A geometry whose every crop and size tells its frame: crop i is (i, frame, 10 + i, 20 + frame).
sGeometry Tagged(uint32_t frame) {
  sGeometry g;
  for (unsigned i = 0; i < kProcWindowCrops; ++i) {
    g.crops[i] = {i, frame, 10 + i, 20 + frame};
  }
  for (unsigned i = 0; i < kProcWindowSizes; ++i) {
    g.sizes[i] = {100 + i, 200 + frame};
  }
  return g;
}

class ProcWindow : public testing::Test {
 protected:
  ProcWindow() { chip = 10; }

  void Set(uint32_t frame, const sGeometry& g, bool history, uint32_t cropMask = kAllCrops,
           uint32_t sizeMask = kAllSizes) {
    service_.ProcWindowSet(0, frame, g.crops, g.sizes, history, cropMask, sizeMask,
                           eVisionPipe0Config{}, ePDEPipelineConfig{}, false, false, false, false);
  }
  sBTRect Crop(unsigned crop, uint32_t frame) {
    sBTRect r;
    service_.ProcWindowAbsoluteCropGet(0, eProcWindowCrop{crop}, &r, frame);
    return r;
  }
  sRectSize Size(unsigned size, uint32_t frame) {
    sRectSize s;
    service_.ProcWindowOutputSizeGet(0, eProcWindowSize{size}, &s, frame);
    return s;
  }
  // The frame whose geometry answered, by the tag of crop 3.
  uint32_t Answering(uint32_t frame) { return Crop(3, frame).y; }

  vrm::CNativeRig rig_;
  CProcWindowService service_{"ProcWin", nullptr, 6, &Chip};
};

TEST_F(ProcWindow, PlainModeAnswersFromTheCurrentSettingsForEveryFrame) {
  EXPECT_EQ(CProcWindowService::instance, &service_);
  Set(0, Tagged(7), false);
  for (uint32_t frame : {0u, 1u, 500u, 0xFFFFFFFEu}) {
    EXPECT_EQ(Answering(frame), 7u);
    EXPECT_EQ(Size(13, frame).width, 113u);
  }
}

TEST_F(ProcWindow, OnceInHistoryModeSetsWithoutHistoryChangeNothingUntilFlushed) {
  Set(5, Tagged(5), true);
  Set(0, Tagged(9), false);
  EXPECT_EQ(Answering(5), 5u);
  EXPECT_EQ(Answering(77), 5u);
  service_.FlushData(0, false);
  EXPECT_FALSE(service_.Channel(0).historyOn);
  Set(0, Tagged(9), false);
  EXPECT_EQ(Answering(5), 9u);
}

TEST_F(ProcWindow, TheRingAnswersNewerFramesWithTheNewestAndOldOnesWithTheOldest) {
  for (uint32_t frame = 1; frame <= 40; ++frame) {
    Set(frame, Tagged(frame), true);
  }
  // Frames 9 to 40 are held.
  const struct {
    uint32_t asked;
    uint32_t answered;
  } cases[] = {
      {40, 40}, {9, 9},     {25, 25},  // held
      {41, 40}, {1000, 40},            // newer than all
      {8, 9},   {1, 9},     {0, 9},    // 32 and more older: the oldest entry
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Answering(c.asked), c.answered) << c.asked;
  }
  // An entry only part of which was overwritten: not 32 older, yet held by none.
  service_.FlushData(0, true);
  for (uint32_t frame : {100u, 102u, 104u}) {
    Set(frame, Tagged(frame), true);
  }
  EXPECT_EQ(Answering(103), 104u);
  EXPECT_EQ(Answering(73), 104u);  // 31 older
  EXPECT_EQ(Answering(72), 0u);    // 32 older: the empty slot at the write index
}

TEST_F(ProcWindow, NewEntriesTakeWhatTheCallerDoesNotGiveFromTheFrameBefore) {
  sGeometry base = Tagged(50);
  base.crops[7] = {1, 2, 300, 200};
  Set(0, base, false);  // the current settings
  // Frame 0 is seeded from the current settings, frame 1 from frame 0.
  sGeometry first = Tagged(60);
  Set(0, first, true, 1u << 3, 1u << 2);
  EXPECT_EQ(Crop(3, 0).y, 60u);
  EXPECT_EQ(Crop(4, 0).y, 50u);
  EXPECT_EQ(Size(2, 0).height, 260u);
  EXPECT_EQ(Size(3, 0).height, 250u);
  Set(1, Tagged(61), true, 1u << 4, 0);
  EXPECT_EQ(Crop(3, 1).y, 60u);
  EXPECT_EQ(Crop(4, 1).y, 61u);
  EXPECT_EQ(Size(2, 1).height, 260u);
  // Crop 7 sets size 6 unless size 6 is given too.
  sGeometry ycc = Tagged(62);
  ycc.crops[7] = {0, 0, 640, 480};
  ycc.crops[8] = {0, 0, 320, 240};
  Set(2, ycc, true, (1u << 7) | (1u << 8), 1u << 7);
  EXPECT_EQ(Size(6, 2).width, 640u);
  EXPECT_EQ(Size(6, 2).height, 480u);
  EXPECT_EQ(Size(7, 2).width, ycc.sizes[7].width);
}

// A frame whose writer gave a window no extent (the back end without a pyramid) is answered with
// the current size, as a mapping of that frame would repair its entry.
TEST_F(ProcWindow, ASizeWithoutExtentInAFramesEntryIsAnsweredWithTheCurrentOne) {
  Set(0, Tagged(50), false);
  Set(4, Tagged(4), true);
  sGeometry blank = Tagged(5);
  blank.sizes[9] = {0, 0};
  blank.sizes[10] = {640, 0};
  Set(5, blank, true, 0, (1u << 9) | (1u << 10));
  EXPECT_EQ(Size(9, 5).width, 109u);
  EXPECT_EQ(Size(9, 5).height, 250u);
  EXPECT_EQ(Size(10, 5).height, 250u);
  EXPECT_EQ(Size(8, 5).height, 204u);  // the entry's own sizes stand
  // Outside history mode the current settings answer as they stand.
  service_.FlushData(0, true);
  EXPECT_EQ(Size(9, 5).width, 0u);
}

TEST_F(ProcWindow, TheIspInputOriginJoinsCropOneAndTheRecordTakesTheCurrentSwitches) {
  const sBTRect isp = {16, 8, 4000, 3000};
  service_.ISPInputCropSet(0, &isp);
  service_.FsclEnableSet(0, true, false);
  service_.SbsStillEnableSet(0, true);
  service_.AuxSclCascadeEn(0, true);
  sGeometry g = Tagged(3);
  g.crops[1] = {static_cast<uint32_t>(-4), 2, 100, 100};
  service_.ProcWindowSet(0, 3, g.crops, g.sizes, true, kAllCrops, kAllSizes,
                         kVisionPipe0FromScaler0, kPdeBesideVisionResize, true, true, true, false);
  const sBTRect crop1 = Crop(1, 3);
  EXPECT_EQ(static_cast<int32_t>(crop1.x), 12);
  EXPECT_EQ(crop1.y, 10u);
  const sProcWindowRectDatabase& entry = service_.Channel(0).history[0];
  EXPECT_EQ(entry.frameNumber, 3u);
  EXPECT_TRUE(entry.fsclEnable[0]);
  EXPECT_FALSE(entry.fsclEnable[1]);
  EXPECT_TRUE(entry.sbsStillEnable);
  EXPECT_TRUE(entry.auxSclCascadeEnable);
  EXPECT_TRUE(entry.sbsEnable);
  EXPECT_TRUE(entry.fhsEnable);
  EXPECT_TRUE(entry.sbsFsclScale);
  EXPECT_EQ(entry.visionPipe0Config, kVisionPipe0FromScaler0);
  EXPECT_EQ(entry.pdePipelineConfig, ePDEPipelineConfig{});  // not asked to set it
  EXPECT_EQ(entry.ispInputCrop.x, 16u);
  chip = 9;
  Set(4, g, true);
  EXPECT_FALSE(service_.Channel(0).history[1].sbsFsclScale);
}

TEST_F(ProcWindow, AnEntryClaimedForTheDistortionFlagHoldsTheFrameBeforeNotThirtyTwoAgo) {
  for (uint32_t frame = 1; frame <= 32; ++frame) {
    Set(frame, Tagged(frame), true);
  }
  // The slot of frame 1 is claimed for frame 33 before the capture core's set, which gives only
  // crops 0 to 5.
  service_.GdcCfgSet(0, nullptr, 33, false, false, true, true);
  Set(33, Tagged(33), true, 0x3F, 0);
  EXPECT_EQ(Crop(2, 33).y, 33u);
  EXPECT_EQ(Crop(11, 33).y, 32u);
  EXPECT_EQ(Size(10, 33).height, 232u);
  const sProcWindowRectDatabase& entry = service_.Channel(0).history[0];
  EXPECT_EQ(entry.frameNumber, 33u);
  EXPECT_TRUE(entry.gdcEnable);
  EXPECT_FLOAT_EQ(entry.normalizedCrops[11].y,
                  service_.Channel(0).history[31].normalizedCrops[11].y);
  // A second flag for a frame that is held changes only the flag.
  service_.GdcCfgSet(0, nullptr, 33, true, true, false, true);
  EXPECT_FALSE(entry.gdcEnable);
  EXPECT_FALSE(entry.sbsEnable);
  EXPECT_EQ(service_.Channel(0).writeIndex, 1u);
}

TEST_F(ProcWindow, TheVirtualCropSwitchLandsOnItsFrameAndOnLaterRecords) {
  Set(10, Tagged(10), true);
  service_.BESVirtualCropEn(0, true, 99);  // held by no entry: nothing changes
  EXPECT_FALSE(service_.Channel(0).history[0].besVirtualCropEnable);
  EXPECT_FALSE(service_.Channel(0).lastBesVirtualCropEnable);
  service_.BESVirtualCropEn(0, true, 10);
  EXPECT_TRUE(service_.Channel(0).history[0].besVirtualCropEnable);
  Set(11, Tagged(11), true);
  EXPECT_TRUE(service_.Channel(0).history[1].besVirtualCropEnable);
  service_.FlushData(0, false);
  EXPECT_FALSE(service_.Channel(0).lastBesVirtualCropEnable);
}

// A 4000 x 3000 sensor, a 2000 x 1500 raw window at (100, 50), an ISP input crop at (10, 20)
// inside it, FHS, an FES crop at (30, 40) of 900 x 1400 (FHS units) scaled to 1800 x 700, and
// scaler 0 taking (200, 100, 1200, 600) to 600 x 300.
sGeometry Pipeline() {
  sGeometry g;
  g.sizes[0] = {4000, 3000};
  g.crops[0] = {100, 50, 2000, 1500};
  g.crops[1] = {10, 20, 1800, 1400};
  g.crops[2] = {30, 40, 900, 1400};
  g.sizes[1] = {1800, 700};
  g.crops[3] = {200, 100, 1200, 600};
  g.sizes[2] = {600, 300};
  g.crops[11] = {60, 30, 300, 150};  // in scaler 0's output when vision pipe 0 comes from it
  g.sizes[10] = {150, 75};
  g.crops[12] = {15, 5, 60, 30};  // in the vision resize's output
  g.crops[15] = {300, 150, 300, 150};
  return g;
}

TEST_F(ProcWindow, NormalisedCropsAreTheCropsOnTheSensor) {
  const sGeometry g = Pipeline();
  service_.ProcWindowSet(0, 1, g.crops, g.sizes, true, kAllCrops, kAllSizes,
                         kVisionPipe0FromScaler0, kPdeBehindVisionResize, false, true, true, true);
  // Worked by hand: FSCL output x maps to sensor ((x / 2) + 30) * 2 + 110, y to (y * 2) + 40 + 70.
  auto sensorX = [](double x) { return (x / 2.0 + 30.0) * 2.0 + 110.0; };
  auto sensorY = [](double y) { return y * 2.0 + 110.0; };
  const struct {
    unsigned crop;
    double x, y, w, h;  // on the sensor
  } cases[] = {
      {0, 100, 50, 2000, 1500},
      {1, 110, 70, 1800, 1400},
      {2, 170, 110, 1800, 1400},
      {3, sensorX(200), sensorY(100), 1200, 1200},
      // 600 x 300 over a 1200 x 600 crop: factor 2, then the crop's origin.
      {11, sensorX(200 + 120), sensorY(100 + 60), 600, 600},
      // 150 x 75 over 300 x 150: factor 2 into crop 11, then factor 2 into crop 3.
      {12, sensorX(200 + 2 * (60 + 30)), sensorY(100 + 2 * (30 + 10)), 240, 240},
      // Scaled into crop 3's extent, but not moved by its origin.
      {15, sensorX(600), sensorY(300), 600, 600},
  };
  for (const auto& c : cases) {
    sFloatRect n;
    service_.ProcWindowNormalizedCropGet(0, eProcWindowCrop{c.crop}, &n, 1);
    EXPECT_NEAR(n.x, c.x / 4000.0, 1e-6) << c.crop;
    EXPECT_NEAR(n.y, c.y / 3000.0, 1e-6) << c.crop;
    EXPECT_NEAR(n.width, c.w / 4000.0, 1e-6) << c.crop;
    EXPECT_NEAR(n.height, c.h / 3000.0, 1e-6) << c.crop;
  }
  // Raw resize crops are never normalised, and without a sensor size all is the whole frame.
  sFloatRect n;
  service_.ProcWindowNormalizedCropGet(0, PROC_WINDOW_CROP_VISION_RAW_RESIZE, &n, 1);
  EXPECT_EQ(n.width, 0.0f);
  sGeometry blind = g;
  blind.sizes[0] = {0, 3000};
  Set(2, blind, true);
  service_.ProcWindowNormalizedCropGet(0, PROC_WINDOW_CROP_SCL0, &n, 2);
  EXPECT_EQ(n.x, 0.0f);
  EXPECT_EQ(n.width, 1.0f);
  const sBTRect raw = {400, 300, 2000, 1500};
  service_.NormalizeRawRect(0, &raw, &n, 2);
  EXPECT_EQ(n.height, 1.0f);
  service_.NormalizeRawRect(0, &raw, &n, 1);
  EXPECT_FLOAT_EQ(n.x, 0.1f);
  EXPECT_FLOAT_EQ(n.height, 0.5f);
}

TEST(ProcWindowZoom, ACentredZoomMovesAndClipsTheRectangle) {
  const sCIspRectNormalized box = {100, 200, 300, 400};
  sCIspRectNormalized out;
  CProcWindowService::MapRawNormalizedRect(1.0f, &box, &out);
  EXPECT_EQ(out.x, 100);
  EXPECT_EQ(out.y, 200);
  EXPECT_EQ(out.width, 300);
  EXPECT_EQ(out.height, 400);
  // Zoom 0.5 shows the middle half, (0.25, 0.25) to (0.75, 0.75): the box from 0.125 to 0.375
  // across and 0.5 to 0.75 down becomes -0.25 to 0.25 and 0.5 to 1, cut at the frame's left.
  const sCIspRectNormalized inner = {125, 500, 250, 250};
  CProcWindowService::MapRawNormalizedRect(0.5f, &inner, &out);
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(out.width, 250);
  EXPECT_EQ(out.y, 500);
  EXPECT_EQ(out.height, 500);
  const sCIspRectNormalized outside = {0, 0, 200, 200};
  CProcWindowService::MapRawNormalizedRect(0.5f, &outside, &out);
  EXPECT_EQ(out.width, 0);
  EXPECT_EQ(out.x, 0);
  const sFloatRect f = {0.5f, 0.25f, 0.5f, 0.25f};
  sFloatRect g;
  CProcWindowService::MapRawNormalizedRect(0.5f, &f, &g);
  EXPECT_FLOAT_EQ(g.x, 0.5f);
  EXPECT_FLOAT_EQ(g.y, 0.0f);
  EXPECT_FLOAT_EQ(g.width, 1.0f);
}

TEST_F(ProcWindow, RelativeFieldOfViewGivesTheCornersOfOneCropInAnother) {
  sGeometry g;
  g.sizes[0] = {1000, 1000};
  g.crops[0] = {0, 0, 1000, 1000};
  g.crops[1] = {0, 0, 1000, 1000};
  g.crops[2] = {250, 250, 500, 500};  // channel 0: the middle half
  service_.ProcWindowSet(0, 0, g.crops, g.sizes, false, kAllCrops, kAllSizes, {}, {}, false, false,
                         false, false);
  g.crops[2] = {0, 0, 1000, 1000};  // channel 1: all of it
  service_.ProcWindowSet(1, 0, g.crops, g.sizes, false, kAllCrops, kAllSizes, {}, {}, false, false,
                         false, false);
  float corners[4][2];
  service_.GetRelativeFOV(0, 1, PROC_WINDOW_CROP_FES, 0, 0, 1.0f, corners);
  EXPECT_FLOAT_EQ(corners[0][0], 0.25f);
  EXPECT_FLOAT_EQ(corners[1][0], 0.75f);
  EXPECT_FLOAT_EQ(corners[2][1], 0.75f);
  service_.GetRelativeFOV(1, 0, PROC_WINDOW_CROP_FES, 0, 0, 0.5f, corners);
  // All of channel 1 zoomed by a half is the middle half: channel 0's crop exactly.
  EXPECT_FLOAT_EQ(corners[0][0], 0.0f);
  EXPECT_FLOAT_EQ(corners[3][0], 1.0f);
  EXPECT_FLOAT_EQ(corners[3][1], 1.0f);
  // A channel with no crop at all gives no corners.
  service_.GetRelativeFOV(0, 2, PROC_WINDOW_CROP_FES, 0, 0, 1.0f, corners);
  EXPECT_EQ(corners[1][0], 0.0f);
}

}  // namespace
}  // namespace irisk
