// The phase-detection filter on its own task: frames of a camera whose module measures the shift
// of its optics bring the lens to the true focus through the pixel-engine task; an unconfigured or
// suspended channel answers a neutral result; the multi-camera rules choose which channels run.
#include <algorithm>

#include "irisk/pdaf/filter/tests/pdaf_filter_fixture.h"

namespace irisk::testing {
namespace {

int Clamped(float target) { return std::clamp(static_cast<int>(std::lround(target)), 0, 255); }

// The lens moves where each result points: from either side of the focus, the first result
// already points at it, and the lens stays within two steps of it.
TEST_F(PdafFilter, ShiftMapFramesBringTheLensToTheFocusFromEitherSide) {
  struct Case {
    int start;
    float focus;
  } cases[] = {{60, 140.0f}, {220, 140.0f}, {20, 95.5f}};
  for (const Case& c : cases) {
    ASSERT_EQ(filter_.configure(0, Camera0()), 0);
    const CPDAFResult configured = Result(0);
    EXPECT_EQ(configured.status, PDAF::kStatusNotAvailable);
    EXPECT_EQ(configured.focusPos, 9999);
    int p = c.start;
    CPDAFResult r{};
    for (int frame = 0; frame < 3; ++frame) {
      ShiftMapFrame(0, Metadata(0, p), p, c.focus);
      r = Result(0);
      const Region region = RegionMessage(0);
      EXPECT_GT(region.rect[2], 0);
      ASSERT_EQ(r.status, PDAF::kStatusTracking) << c.start << " frame " << frame;
      if (frame == 0) {
        EXPECT_NEAR(r.targetPosition, c.focus, 3.0f) << c.start;
      }
      EXPECT_EQ(r.channel, 0u);
      EXPECT_EQ(r.frameIndex, frame_ - 1);
      EXPECT_EQ(r.focusPos, p);
      p = Clamped(r.targetPosition);
    }
    EXPECT_NEAR(r.targetPosition, c.focus, 2.0f) << c.start;
    EXPECT_NEAR(static_cast<float>(p), c.focus, 2.0f) << c.start;
    EXPECT_GT(r.regionRect[2], 0);
    // A channel stop leaves the channel as it was made: it must be configured again.
    filter_.ChannelStop(0);
    EXPECT_FALSE(filter_.isEnabled(0));
    filter_.ChannelStart(0);
  }
  // Every update buffer went back to its pool.
  EXPECT_EQ(filter_.TaskPoolGet().updatePool->BufferInPoolGet(), CPDAF::kTasks);
}

// A sensor without its calibration leaves the channel unconfigured: its result is the neutral one,
// and its frames only move the lens positions.
TEST_F(PdafFilter, AnUnconfiguredChannelAnswersNeutrally) {
  PDAF::Sensor s = Camera0();
  s.unit = nullptr;
  ASSERT_EQ(filter_.configure(2, s), 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("PDAF:CH2 SENSOR     Not found!"), std::string::npos);
  const CPDAFResult r = Result(2);
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.focusPos, 9999);
  EXPECT_EQ(r.focusPosGoal, 9999);
  EXPECT_FLOAT_EQ(r.curveAValue, -1.0f);
  EXPECT_EQ(r.inFocusRoi[0], 0) << "ROI type";
  EXPECT_FALSE(filter_.isEnabled(2));
  // An unconfigured channel's frames are dropped quietly.
  filter_.ChannelStart(2);
  ShiftMapFrame(2, Metadata(2, 50), 50, 100.0f);
  EXPECT_FALSE(Waiting(2, 0));
  filter_.ChannelStop(2);
}

// TELE_ONLY runs channel 1 only: channel 0 is suspended and answers the neutral result, channel 1
// tracks. A master frame in pre-flash suspends every channel until a master frame says otherwise.
TEST_F(PdafFilter, MultiCameraBehaviourChoosesTheChannelsThatRun) {
  ASSERT_EQ(filter_.configure(0, Camera0()), 0);
  ASSERT_EQ(filter_.configure(1, Camera0()), 0);
  Result(0);
  Result(1);
  ASSERT_EQ(filter_.PropertyWrite(0, CPDAF::kPropMultiCamBehavior, 2, vrm::kForever), 0);
  ShiftMapFrame(0, Metadata(0, 100), 100, 120.0f);
  const CPDAFResult suspended = Result(0);
  RegionMessage(0);
  EXPECT_EQ(suspended.status, 0u);
  EXPECT_EQ(suspended.focusPos, 9999);
  EXPECT_EQ(filter_.ChannelGet(0)->suspended, 1);
  ShiftMapFrame(1, Metadata(1, 100), 100, 120.0f);
  EXPECT_EQ(Result(1).status, PDAF::kStatusTracking);
  RegionMessage(1);

  sMetaData flash = Metadata(1, 100);
  flash.pdaf.flashState = kFlashPreflash;
  ShiftMapFrame(1, flash, 100, 120.0f);
  EXPECT_EQ(Result(1).status, 0u);
  RegionMessage(1);
  sMetaData follower = Metadata(1, 100);
  follower.pdaf.master = 0;
  ShiftMapFrame(1, follower, 100, 120.0f);
  EXPECT_EQ(Result(1).status, 0u) << "the flash state of the last master frame holds";
  RegionMessage(1);
  ShiftMapFrame(1, Metadata(1, 100), 100, 120.0f);
  EXPECT_EQ(Result(1).status, PDAF::kStatusTracking);
  RegionMessage(1);
}

// In WIDE_MASTER the results of all channels go out together; when channel 0 has nothing, every
// channel says NO_DATA.
TEST_F(PdafFilter, WideMasterWithoutChannel0MakesEveryChannelNoData) {
  ASSERT_EQ(filter_.configure(0, Camera0()), 0);
  ASSERT_EQ(filter_.configure(1, Camera0()), 0);
  Result(0);
  Result(1);
  ASSERT_EQ(filter_.setMultiCamBehavior(kMultiCamWideMaster), 0);
  ShiftMapFrame(1, Metadata(1, 100), 100, 120.0f);
  const CPDAFResult r0 = Result(0);
  const CPDAFResult r1 = Result(1);
  RegionMessage(1);
  EXPECT_EQ(r0.status, PDAF::kStatusNoData);
  EXPECT_EQ(r1.status, PDAF::kStatusNoData);
  EXPECT_EQ(r1.focusPosGoal, r1.focusPos);
  EXPECT_EQ(filter_.ChannelGet(1)->controller.forced, 1);
}

}  // namespace
}  // namespace irisk::testing
