// The phase-detection filter's commands and properties, each through its proxy and the filter's
// command entry: what each accepted write logs and changes, the values that are refused, and the
// channels beyond the filter's six.
#include <functional>
#include <string>

#include "irisk/abi/rect.h"
#include "irisk/focus/focus_state.h"
#include "irisk/pdaf/filter/tests/pdaf_filter_fixture.h"

namespace irisk::testing {
namespace {

using Check = std::function<bool(const CPDAF&)>;

// Works on the filter with channel 0 configured on top of the base fixture's started channels. The
// tests change state through the filter's proxies and read it back through the two const accessors
// below.
class PdafCommands : public PdafFilter {
 protected:
  // The order matters: the base binds the result pools and starts the channels, and only then can
  // the configure post its result. Taking that result here means a later Result(0) returns the one
  // for the test's own frame, and emptying the log lets the first comparison see a single write's
  // text.
  void SetUp() override {
    PdafFilter::SetUp();
    ASSERT_EQ(filter_.configure(0, Camera0()), 0);
    Result(0);
    vrm::CNativeRig::LogTake();
  }
  // Returns a copy, so a value read before a write does not follow it; call it again after each
  // write.
  CPDAF::sSettings Settings() const { return filter_.SettingsGet(); }
  // Dereferences without a check, so it suits only a channel that has its object. Channel 4, for
  // one, has none in these tests.
  const PDAF::Channel& Ch(uint64_t c) const { return *filter_.ChannelGet(c); }
};

// The rows run in order on one filter and build on each other. A refused value is checked against
// what the row before it left: protocol 3 comes after 2 and must leave 2, and engine 2 comes after
// 0 and must leave 0. Moving a row can therefore break its neighbour.
TEST_F(PdafCommands, EachPropertyLogsItsLineAndTakesEffect) {
  struct Row {
    uint32_t code;
    uint64_t channel;
    uint32_t value;
    const char* line;  // the whole log of the write
    // Runs after the write. A check that just returns true marks a row where the log text is the
    // whole expectation.
    Check check;
  };
  const Row rows[] = {
      {1920, 0, 0, "PDAF: protocol(LOCAL)\n",
       [](auto& f) { return f.TaskPoolGet().protocol == 0; }},
      {1920, 0, 1, "PDAF: protocol(REMOTE_BLOCKING)\n",
       [](auto& f) { return f.TaskPoolGet().protocol == 1; }},
      {1920, 0, 2, "PDAF: protocol(REMOTE_NON_BLOCKING)\n",
       [](auto& f) { return f.TaskPoolGet().protocol == 2; }},
      {1920, 0, 3, "PDAF: protocol(value=0x00000003) ignored\n",
       [](auto& f) { return f.TaskPoolGet().protocol == 2; }},
      {1921, 0, 77, "", [](auto&) { return true; }},
      {1922, 0, 0, "PDAF: engineImpl(SCALAR)\n",
       [](auto& f) { return f.TaskPoolGet().engineImpl == 0; }},
      {1922, 0, 2, "PDAF: engineImpl(value=0x00000002) ignored\n",
       [](auto& f) { return f.TaskPoolGet().engineImpl == 0; }},
      {1922, 0, 1, "PDAF: engineImpl(NEON64)\n",
       [](auto& f) { return f.TaskPoolGet().engineImpl == 1; }},
      {1923, 0, 0x20, "PDAF: logging(0x00000020)\n",
       [](auto& f) {
         // One write must reach four copies of the flags: the settings, the task pool, the channel
         // and the channel's scene. A copy left behind would make part of the filter log
         // differently from the rest.
         return f.SettingsGet().logging == 0x20 && f.TaskPoolGet().logging == 0x20 &&
                f.ChannelGet(0)->logging == 0x20 && f.ChannelGet(0)->scene.debugFlags == 0x20;
       }},
      {1923, 0, 0, "PDAF: logging(0x00000000)\n",
       [](auto& f) { return f.SettingsGet().logging == 0; }},
      {1924, 0, 2, "PDAF: multiCamBehavior(TELE_ONLY)\n",
       [](auto& f) { return f.SettingsGet().multiCamOverride == kMultiCamTeleOnly; }},
      {1924, 0, 6, "PDAF.multiCamBehavior(WIDE_MASTER)\n",
       [](auto& f) { return f.SettingsGet().multiCamOverride == kMultiCamWideMaster; }},
      {1924, 0, 7, "PDAF: multiCamBehavior(value=0x00000007) ignored\n",
       [](auto& f) { return f.SettingsGet().multiCamOverride == kMultiCamWideMaster; }},
      {1924, 0, 0xFFFFFFFF, "PDAF: multiCamBehavior(UNSET)\n",
       [](auto& f) { return f.SettingsGet().multiCamOverride == kMultiCamUnset; }},
      {1925, 0, 12, "PDAF: setMaxWorkload(ch=0, workload=12)\n",
       [](auto& f) { return f.ChannelGet(0)->maxWorkload == 12; }},
      {1926, 0, 1, "PDAF: recordedROIs(0x00000001)\n",
       [](auto& f) { return f.SettingsGet().recordedROIs == 1; }},
      {1927, 0, 1, "PDAF: setCorrEnable(ch=0, value=1)\n",
       [](auto& f) { return f.ChannelGet(0)->corrEnable == 1; }},
      {1928, 0, 5, "PDAF: histoIIRoverride(5)\n",
       [](auto& f) { return f.SettingsGet().histoIIROverride == 5; }},
      {1929, 1, 3, "PDAF: traces(ch=1, 0x00000003)\n",
       [](auto& f) { return f.SettingsGet().traceFlags[1] == 3; }},
      {1930, 0, 4, "PDAF: setIgnoreUpdates(ch=0, YES)\n",
       [](auto& f) { return f.ChannelGet(0)->ignoreUpdates == 1; }},
      {1930, 0, 0, "PDAF: setIgnoreUpdates(ch=0, NO)\n",
       [](auto& f) { return f.ChannelGet(0)->ignoreUpdates == 0; }},
      {1931, 0, 2, "PDAF: setAFEVerticalMode(ch=0, verticalMode=2)\n",
       [](auto& f) { return f.ChannelGet(0)->afeVerticalMode() == 2; }},
      {1932, 0, 0, "PDAF: setFocusMapMaxWorkload(ch=0, workload=0)\n",
       [](auto& f) { return f.ChannelGet(0)->focusMapMaxWorkload == 0; }},
      {1933, 0, 1, "PDAF: setFocusMapCorrEnable(ch=0, value=1)\n",
       [](auto& f) { return f.ChannelGet(0)->focusMapCorrEnable == 1; }},
      {1934, 0, 0x102, "PDAF: setFocusMapMergeMethod(ch=0, value=258)\n",
       [](auto& f) { return f.ChannelGet(0)->focusMapMergeOverride == 0x102; }},
      {1935, 0, 7, "PDAF: setTest(value=7)\n", [](auto&) { return PDAF::test == 7; }},
      {1938, 0, 0xFFFFFFFF, "PDAF: setWeightMapEnable(ch=0, value=-1)\n",
       [](auto& f) { return f.ChannelGet(0)->weightMapEnable == -1; }},
      // A channel property of a channel without its object only logs.
      {1925, 4, 3, "PDAF: setMaxWorkload(ch=4, workload=3)\n",
       [](auto& f) { return f.ChannelGet(4) == nullptr; }},
      // What the controller forwards but this filter does not keep.
      {0x717, 0, 1, "", [](auto&) { return true; }},
  };
  for (const Row& r : rows) {
    // The write returns 0 even for an ignored value or a code that the filter does not keep, so a
    // refusal shows only in the log line and in the unchanged state.
    ASSERT_EQ(filter_.PropertyWrite(r.channel, r.code, r.value, vrm::kForever), 0) << r.code;
    // Taking the log also empties it, so each row is compared with its own output alone.
    EXPECT_EQ(vrm::CNativeRig::LogTake(), r.line) << r.code << " = " << r.value;
    EXPECT_TRUE(r.check(filter_)) << r.code << " = " << r.value;
  }
  // This is a global, not a member of the filter, so the 7 that its row wrote would outlive this
  // fixture and reach later tests in the same program.
  PDAF::test = 0;
}

// Object categories are bits 0-3 of every ROI manager's kinds: a forced state sets or clears its
// bit, automatic leaves it.
TEST_F(PdafCommands, ObjectCategoriesForceTheirKindsInEveryManager) {
  // 0x7 means categories 0 to 2 are on and category 3 is off, so forcing 1 off and 3 on below asks
  // for the opposite of the reset state.
  EXPECT_EQ(filter_.RoiManagerGet(0).enabledKinds & 0xF, 0x7u) << "a reset channel's kinds";
  // The value packs the category above the low byte and the state within it: 0x0180 is category 1
  // with state 0x80, forced off. Category 1 is bit 1, hence the mask 0x2 in the loop.
  ASSERT_EQ(filter_.PropertyWrite(0, CPDAF::kPropObjectCategory, 0x0180, vrm::kForever), 0);
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "PDAF: enableObjectCategory(cat=1, state=FORCED_OFF)\n");
  for (uint64_t c = 0; c < CPDAF::kChannels; ++c) {
    EXPECT_EQ(filter_.RoiManagerGet(c).enabledKinds & 0x2, 0u) << c;
  }
  // The whole word is kept, not just the four category bits, so the comparison after the automatic
  // write also catches a change in the higher bits.
  const uint32_t before = filter_.RoiManagerGet(0).enabledKinds;
  // Category 0xFF with state 0 makes the log line name no category. Automatic does not undo an
  // earlier force: bit 1 stays clear from the write above.
  ASSERT_EQ(filter_.PropertyWrite(0, CPDAF::kPropObjectCategory, 0xFF00, vrm::kForever), 0);
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "PDAF: enableObjectCategory(state=AUTO)\n");
  EXPECT_EQ(filter_.RoiManagerGet(0).enabledKinds, before);
  ASSERT_EQ(filter_.PropertyWrite(0, CPDAF::kPropObjectCategory, 0x0301, vrm::kForever), 0);
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "PDAF: enableObjectCategory(cat=3, state=FORCED_ON)\n");
  // Manager 5 belongs to a channel that the fixture never started, so this also shows that a force
  // reaches managers of idle channels.
  EXPECT_NE(filter_.RoiManagerGet(5).enabledKinds & 0x8, 0u);
  // A category beyond the four changes nothing.
  ASSERT_EQ(filter_.PropertyWrite(0, CPDAF::kPropObjectCategory, 0x0781, vrm::kForever), 0);
  // The 1 is what the 0x0301 write stored for category 3. The write for category 7 must not spill
  // into this last entry.
  EXPECT_EQ(Settings().objectCategoryStates[3], 1);
}

TEST_F(PdafCommands, IntentIsForcedEverywhereOrLeftToTheChannels) {
  ASSERT_EQ(filter_.PropertyWrite(0, CPDAF::kPropIntent, 2, vrm::kForever), 0);
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "PDAF: setIntent(PHOTO)\n");
  EXPECT_EQ(Settings().intent, PDAF::kIntentPhoto);
  ASSERT_EQ(filter_.PropertyWrite(0, CPDAF::kPropIntent, 1, vrm::kForever), 0);
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "PDAF: setIntent(VIDEO)\n");
  // Channel 3 has not been configured here, yet its manager takes the forced intent, as does the
  // configured channel 0 below.
  EXPECT_EQ(filter_.RoiManagerGet(3).intent, PDAF::kIntentVideo);
  EXPECT_EQ(Ch(0).intent, PDAF::kIntentVideo);
  ASSERT_EQ(filter_.PropertyWrite(0, CPDAF::kPropIntent, 0, vrm::kForever), 0);
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "PDAF: setIntent(auto)\n");
  // Automatic is written as 0 but stored as 0xFF, so stored values must not be compared with the
  // property's own numbers.
  EXPECT_EQ(Settings().intent, 0xFF);
  EXPECT_EQ(Ch(0).intent, PDAF::kIntentVideo) << "automatic leaves the channels as they were";
}

// The union of the weighted windows; one weighted window (or all sixteen) is a tap.
TEST_F(PdafCommands, UserWindowsBecomeOneRectangleAndItsType) {
  // A window counts only when its weight is not zero. Window 7 has a rectangle from the start but
  // no weight yet, so the first call sees window 3 alone.
  sCIspRectNormalized rects[CPDAF::kWindows] = {};
  uint8_t weights[CPDAF::kWindows] = {};
  rects[3] = {100, 200, 300, 250};
  rects[7] = {500, 100, 100, 100};
  weights[3] = 9;
  ASSERT_EQ(filter_.setUserDefinedROI(0, rects, weights, 1), 0);
  EXPECT_EQ(Settings().userROITypes[0], PDAF::kRoiTap);
  EXPECT_EQ(Settings().userROIs[0].x, 100);
  EXPECT_EQ(Settings().userROIs[0].width, 300);
  weights[7] = 1;
  ASSERT_EQ(filter_.setUserDefinedROI(0, rects, weights, 1), 0);
  // Window 3 spans x 100 to 400 and y 200 to 450; window 7 spans x 500 to 600 and y 100 to 200.
  // Together they span x 100 to 600 and y 100 to 450, so 500 by 350. The weights 9 and 1 do not
  // pull the result towards either window.
  const PDAF::Rect u = Settings().userROIs[0];
  EXPECT_EQ(Settings().userROITypes[0], PDAF::kRoiDefault);
  EXPECT_EQ(u.x, 100);
  EXPECT_EQ(u.y, 100);
  EXPECT_EQ(u.width, 500);
  EXPECT_EQ(u.height, 350);
  // With no weighted window the rectangle becomes empty, although the rectangles passed are still
  // filled in; the previous union must not linger.
  const uint8_t none[CPDAF::kWindows] = {};
  ASSERT_EQ(filter_.setUserDefinedROI(0, rects, none, 1), 0);
  EXPECT_EQ(Settings().userROITypes[0], PDAF::kRoiDefault);
  EXPECT_EQ(Settings().userROIs[0].width, 0);
  EXPECT_EQ(Settings().userROIs[0].x, 0);

  ASSERT_EQ(filter_.setVisibleRect(2, sCIspRectNormalized{10, 20, 900, 800}, 1), 0);
  EXPECT_EQ(Settings().visibleRects[2].height, 800);
  // A channel stop forgets what the host gave it.
  filter_.ChannelStop(0);
  EXPECT_EQ(Settings().userROITypes[0], PDAF::kRoiDefault);
  // TearDown stops channel 0, so it is started again to leave it as SetUp did.
  filter_.ChannelStart(0);
}

TEST_F(PdafCommands, FocusHintsCountUpToNine) {
  // Twelve hints go three past the limit, which tells a count that stops at nine from one that
  // wraps or keeps growing.
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(filter_.focusHint(0), 0);
  }
  ASSERT_EQ(filter_.setDebug(0, 0, true), 0);  // waits, so every hint has been taken
  EXPECT_EQ(Settings().focusHintCount[0], 9u);
  // This is a mark and not a count, so twelve hints still leave it at 1.
  EXPECT_EQ(Ch(0).behaviorPending, 1);
}

// The focus-now record as this filter reads it: +12 phase detection on, +13 lock-when-done,
// +16 the time limit, +20 object kinds, +24 the contrast method, +32 the mode, +36 the speed hint.
TEST_F(PdafCommands, FocusNowRebuildsTheBehaviour) {
  // The record's field names do not match their use here: waitForFocus selects lock-when-done, and
  // reserved3 comes out as the lens speed hint. Go by the offsets when changing these values.
  sCIspCmdOrvakChAFFocusNow r{};
  r.waitForFocus = 1;
  r.continuousStart = 2;
  r.timeLimitMs = 800;
  r.reserved1 = 2;
  r.mode = 1;
  r.reserved3 = 5;
  ASSERT_EQ(filter_.focusNow(0, r), 0);
  // Passing no flags changes no debug setting. The call is here because it waits behind the
  // request just sent, so the channel can be read without racing the filter's task.
  ASSERT_EQ(filter_.setDebug(0, 0, true), 0);
  const PDAF::FocusingBehavior& b = Ch(0).behavior;
  EXPECT_EQ(b.focusingMode, PDAF::kFocusingLockWhenDone);
  // The methods fill the slots in order. With phase detection off, the contrast method moves up to
  // the first slot and the second stays empty; in the second request phase detection takes the
  // first slot and contrast the second.
  EXPECT_EQ(b.focusMethods[0], PDAF::kMethodCBAFPeakTracking);
  EXPECT_EQ(b.focusMethods[1], PDAF::kMethodNone);
  EXPECT_EQ(b.lockWhenDoneMode.timeLimit, 800u);
  // The request sets no scan coverage, so the 100 is supplied by the filter.
  EXPECT_EQ(b.lockWhenDoneMode.minScanCoverage, 100u);
  EXPECT_EQ(b.lensMotionSpeedHint, 5);
  EXPECT_EQ(Ch(0).intent, PDAF::kIntentVideo);
  // The controller holds its own copy of the behaviour, which must change together with the
  // channel's.
  EXPECT_EQ(Ch(0).controller.behaviour.focusingMode, PDAF::kFocusingLockWhenDone);
  EXPECT_EQ(filter_.RoiManagerGet(0).enabledKinds & 0xF, 0x7u);
  // The record is reused, so the time limit, mode and speed hint keep their values from the first
  // request.
  r.endWithWait = 1;
  r.waitForFocus = 0;
  r.continuousStart = 1;
  r.reserved1 = 1;
  ASSERT_EQ(filter_.focusNow(0, r), 0);
  ASSERT_EQ(filter_.setDebug(0, 0, true), 0);
  EXPECT_EQ(Ch(0).behavior.focusingMode, PDAF::kFocusingContinuous);
  EXPECT_EQ(Ch(0).behavior.focusMethods[0], PDAF::kMethodPDAF);
  EXPECT_EQ(Ch(0).behavior.focusMethods[1], PDAF::kMethodCBAFOneShot);
  EXPECT_EQ(filter_.RoiManagerGet(0).enabledKinds & 0xF, 0u);
}

// The debug flag puts the channel's debug record into every result, from the next update on.
TEST_F(PdafCommands, DebugFlagsFillTheResultsDebugRecord) {
  // The last argument sets or clears the flags given in the second, which is why the same flag is
  // passed with false further down.
  ASSERT_EQ(filter_.setDebug(0, 1, true), 0);
  EXPECT_EQ(Settings().debugFlags[0], 1u);
  EXPECT_EQ(Ch(0).debugFlags, 1u);
  ShiftMapFrame(0, Metadata(0, 100), 100, 120.0f);
  CPDAFResult r = Result(0);
  // Each processed frame also sends a region message. Taking it keeps that output empty, so the
  // second frame's message is not confused with the first's.
  RegionMessage(0);
  uint16_t format = 0;
  // The debug record starts with a 16-bit format number, copied out bytewise so that its alignment
  // does not matter. Zero there means that no record was filled in.
  std::memcpy(&format, r.debugRecord, sizeof format);
  EXPECT_EQ(format, PDAF::Debug::kMetadataFormat);
  ASSERT_EQ(filter_.setDebug(0, 1, false), 0);
  ShiftMapFrame(0, Metadata(0, 100), 100, 120.0f);
  r = Result(0);
  RegionMessage(0);
  std::memcpy(&format, r.debugRecord, sizeof format);
  EXPECT_EQ(format, 0);
}

// A configure posts the channel's result whatever the multi-camera behaviour; the others change
// nothing that a result shows.
TEST_F(PdafCommands, ConfigurePostsWhateverTheBehaviourAndTheRestAnswerZero) {
  ASSERT_EQ(filter_.setMultiCamBehavior(kMultiCamNone), 0);
  EXPECT_EQ(Settings().multiCamBehavior, kMultiCamNone);
  // Channel 3 was not started by SetUp, but its result pool was bound there, and the configure
  // needs that pool to post a result.
  ASSERT_EQ(filter_.configure(3, Camera0()), 0);
  EXPECT_EQ(Result(3).channel, 3u);
  EXPECT_TRUE(filter_.isEnabled(3));
  const uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_EQ(filter_.control(0, sizeof data, data), 0);
  EXPECT_EQ(filter_.rpcSetupChanged(), 0);
  // Starts non-zero so that the zero checked below proves the failed read still wrote its output.
  uint32_t value = 0xABCD;
  EXPECT_EQ(filter_.PropertyRead(0, CPDAF::kPropProtocol, &value), -1);
  EXPECT_EQ(value, 0u) << "no property is readable, and no stack bytes come back";
}

// Channels 6 and above are refused by every per-channel proxy, which posts nothing.
TEST_F(PdafCommands, ChannelsBeyondSixAreRefused) {
  sCIspRectNormalized rects[CPDAF::kWindows] = {};
  const uint8_t weights[CPDAF::kWindows] = {};
  const sCIspCmdOrvakChAFFocusNow request{};
  uint32_t value = 5;
  // 6 is the first number past the last channel; the larger ones below check that the refusal is a
  // range test and not a match on 6.
  EXPECT_EQ(filter_.PropertyWrite(6, CPDAF::kPropMaxWorkload, 1, vrm::kForever), -1);
  EXPECT_EQ(filter_.PropertyRead(9, CPDAF::kPropMaxWorkload, &value), -1);
  EXPECT_EQ(filter_.configure(6, Camera0()), -1);
  EXPECT_EQ(filter_.setUserDefinedROI(6, rects, weights, 1), -1);
  EXPECT_EQ(filter_.setVisibleRect(7, rects[0], 1), -1);
  EXPECT_EQ(filter_.focusHint(64), -1);
  EXPECT_EQ(filter_.focusNow(6, request), -1);
  EXPECT_EQ(filter_.control(6, 0, nullptr), -1);
  EXPECT_EQ(filter_.setDebug(6, 1, true), -1);
  EXPECT_FALSE(filter_.isEnabled(6));
  // No log line may appear either. Channel 4 differs: it lies within the six, so a write to it
  // succeeds and logs even though it has no object.
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "");
}

}  // namespace
}  // namespace irisk::testing
