// The focus controller: in-focus tests, the contrast-focus fallback and its hysteresis, the
// lock-when-done scan, and the correlation flow's directed sweep with its log.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "irisk/pdaf/controller.h"
#include "irisk/pdaf/tests/log_capture.h"

namespace irisk::PDAF {
namespace {

// Feeds a focus controller hand-made frames and scene estimates and compares the resulting status,
// positions and log text with fixed values. Frame and Scene make plain inputs, and Loop holds the
// controller between calls, so timers, scan counts and the correlation history build up from one
// Run to the next. Table-driven cases therefore take a fresh Loop each. The log tests need a
// LogCapture alive before the run that they read. The constants here are the expected values of
// Output's status.
constexpr int32_t kNoData = 1, kTracking = 2, kPending = 3, kLocked = 4;

// A lens at rest: position and target are the same value. Camera 3 is what the log tests expect to
// see as CH3.
FrameInfo Frame(int lens, int method = kMethodPDAF) {
  FrameInfo f{};
  f.camera = 3;
  f.lensPosition = static_cast<uint16_t>(lens);
  f.lensTarget = static_cast<int16_t>(lens);
  f.method = method;
  f.lightLevel = 100;
  f.sensorGain = 1;
  f.noiseCoefficient = 1;
  f.gainFactor = 1;
  return f;
}

// The defaults lie well above the fallback limits tested below (confidence 20000, a handful of
// valid tiles), so a test that varies only the defocus gets a tracked result.
SceneDefocus Scene(float defocus, int confidence = 50000, int valid = 20, int total = 30,
                   uint8_t type = kRoiDefault) {
  SceneDefocus s{};
  s.type = type;
  s.total = total;
  s.valid = valid;
  s.confidence = confidence;
  s.defocus = defocus;
  s.corrhisto = 1;
  return s;
}

struct Loop {
  FocusTuning tuning{};
  Controller controller;
  Intent intent = kIntentVideo;

  // Without a secondary estimate the primary one stands in for both.
  Output Run(const FrameInfo& f, const SceneDefocus& primary, uint64_t time, int tiles = 8,
             const SceneDefocus* secondary = nullptr, bool lock = false) {
    return controller.run(tuning, lock, intent, f, primary, secondary ? *secondary : primary, tiles,
                          time);
  }
};

// Away from the ends a defocus of -1.0 still counts as in focus and 1.1 does not. At 0 or 255 an
// estimate that points further outward also counts, whatever its size here. One step short does
// not: 254 with +1 aims at the end but has not reached it.
TEST(PdafController, InFocusTestAtTheLensEnds) {
  struct Case {
    int lens;
    float defocus;
    bool inFocus;
  } cases[] = {
      {100, 0.9f, true}, {100, -1.0f, true}, {100, 1.1f, false}, {255, 5, true},
      {250, 10, false},  {0, -3, true},      {3, -5, false},     {254, 1, false},
  };
  for (const Case& c : cases) {
    Loop loop;
    // The time must not be 0, because a start time of 0 is read below as not in focus.
    const Output out = loop.Run(Frame(c.lens), Scene(c.defocus), 500);
    EXPECT_EQ(out.status, kTracking);
    EXPECT_EQ(loop.controller.inFocusStartTime != 0, c.inFocus) << c.lens << " " << c.defocus;
    // The target is not clamped to the lens range: 255 + 5 gives 260 and 0 - 3 gives -3.
    EXPECT_FLOAT_EQ(out.targetPosition, c.lens + c.defocus);
    EXPECT_EQ(loop.controller.inFocusPosition, c.inFocus ? c.lens : -1);
  }
}

// Time counts from the first in-focus frame at 1000, and the limit is inclusive: 65 later is too
// early, 66 is enough. One off-target frame sets the start back to 0, so the wait begins again.
TEST(PdafController, FocusIsStableAfterItsDuration) {
  Loop loop;
  EXPECT_EQ(loop.Run(Frame(100), Scene(0.2f), 1000).focusStable, 0);
  EXPECT_EQ(loop.Run(Frame(100), Scene(0.2f), 1065).focusStable, 0);
  EXPECT_EQ(loop.Run(Frame(100), Scene(0.2f), 1066).focusStable, 1);
  EXPECT_EQ(loop.Run(Frame(100), Scene(3.0f), 1100).focusStable, 0);  // off target again
  EXPECT_EQ(loop.controller.inFocusStartTime, 0u);
}

// Both limits must be exceeded, not just met. Confidence needs more than 5000 to stay with phase
// detection but more than 20000 to return while contrast focus runs; the gap stops the two from
// alternating, so 10000 tracks in one state and not in the other. A tap region scales the 5000 to
// a quarter, 1250, and a face to a half, 2500. Tiles work alike: 2 valid pass a limit of 1 and
// fail a limit of 2.
TEST(PdafController, FallbackThresholdsAndHysteresis) {
  struct Case {
    int confidence, valid, total;
    uint8_t type;
    int method;
    int32_t status;
  } cases[] = {
      {5001, 5, 30, kRoiDefault, kMethodPDAF, kTracking},
      {5000, 5, 30, kRoiDefault, kMethodPDAF, kNoData},          // at the enter threshold
      {6000, 4, 30, kRoiDefault, kMethodPDAF, kNoData},          // too few valid tiles
      {10000, 5, 30, kRoiDefault, kMethodPDAF, kTracking},       // between enter and abort ...
      {10000, 7, 30, kRoiDefault, kMethodCBAFOneShot, kNoData},  // ... while contrast runs
      {20001, 7, 30, kRoiDefault, kMethodCBAFOneShot, kTracking},
      {1251, 2, 4, kRoiTap, kMethodPDAF, kTracking},  // tap of 4: a quarter, 1 tile
      {1250, 2, 4, kRoiTap, kMethodPDAF, kNoData},
      {1251, 1, 4, kRoiTap, kMethodPDAF, kNoData},
      {2501, 4, 9, kRoiHumanFace, kMethodPDAF, kTracking},  // object of 9: a half, 3 tiles
      {2500, 4, 9, kRoiHumanFace, kMethodPDAF, kNoData},
      {2501, 2, 8, kRoiHumanFace, kMethodPDAF, kNoData},  // object of 8: 2 tiles
  };
  for (const Case& c : cases) {
    Loop loop;
    const Output out =
        loop.Run(Frame(100, c.method), Scene(0, c.confidence, c.valid, c.total, c.type), 10);
    EXPECT_EQ(out.status, c.status) << c.confidence << " " << c.valid << " " << c.total;
  }
  // The valid-tile percentage; a total below 2 counts as 1.
  Loop loop;
  EXPECT_EQ(loop.Run(Frame(100), Scene(0, 50000, 7, 20), 1).validTilePercent, 35u);
  // 5 * 100 / 1 = 500: the percentage is not capped at 100.
  EXPECT_EQ(loop.Run(Frame(100), Scene(0, 50000, 5, 1), 1).validTilePercent, 500u);
  // Unusable: not available. (A no-data frame of the correlation flow starts its output afresh,
  // so this shows on the tap region, which the flow leaves alone.)
  const Output tap = loop.Run(Frame(100), Scene(0, 1000, 9, 30, kRoiTap), 1);
  EXPECT_EQ(tap.status, kNoData);
  EXPECT_EQ(tap.available, 0);
  EXPECT_EQ(tap.validTilePercent, 30u);
  // Forced by the filter: no data, whatever the scene says.
  loop.controller.forced = 1;
  EXPECT_EQ(loop.Run(Frame(100), Scene(0), 1).status, kNoData);
}

TEST(PdafController, LockWhenDoneScanTimeoutAndHandOver) {
  FocusingBehavior lock{};
  lock.focusingMode = kFocusingLockWhenDone;
  lock.focusMethods[0] = kMethodPDAF;
  lock.lockWhenDoneMode = {100, 10, 66};
  Loop loop;
  loop.controller.setFocusingBehavior(0, lock);
  EXPECT_EQ(loop.controller.lockScanGoal, 16);
  EXPECT_EQ(loop.controller.lockScanRemaining, 16);
  lock.lockWhenDoneMode.minScanCoverage = 50;
  loop.controller.setFocusingBehavior(0, lock);
  // The goal follows the requested coverage: 10 gave 16 tiles, 50 gives 64.
  EXPECT_EQ(loop.controller.lockScanGoal, 64);

  // Out of focus: pending while tiles remain, even past the time limit; then locked at once.
  EXPECT_EQ(loop.Run(Frame(100), Scene(20), 50, 40).status, kPending);
  EXPECT_EQ(loop.Run(Frame(100), Scene(20), 150, 20).status, kPending);
  // 64 - 40 - 20 leaves 4, so the 8 tiles of the next frame complete the scan and let the expired
  // limit of 100 take effect.
  EXPECT_EQ(loop.controller.lockScanRemaining, 4);
  const Output locked = loop.Run(Frame(100), Scene(20), 160, 8);
  EXPECT_EQ(locked.status, kLocked);
  // A lock after the time limit reports stable focus at the present lens position, even with a
  // defocus of 20 and no time on target.
  EXPECT_EQ(locked.focusStable, 1);
  EXPECT_EQ(locked.focusPos, 100);

  // A flat tap region before completion hands over once to contrast focus.
  lock.lockWhenDoneMode = {1000, 10, 66};
  // The limit of 1000 keeps the frames at 210 and 230 from timing out, so what they show comes
  // from the flat scene and not from an expired scan.
  loop.controller.setFocusingBehavior(200, lock);
  const Output handOver = loop.Run(Frame(120), Scene(0, 0, 0, 30, kRoiTap), 210, 16);
  EXPECT_EQ(handOver.status, kNoData);
  EXPECT_EQ(handOver.forcedTrigger, 1);
  EXPECT_EQ(handOver.focusPosGoal, 120);
  // The method now says that contrast focus is running. The status stays no data, but the trigger
  // must not be raised a second time.
  const Output running =
      loop.Run(Frame(120, kMethodCBAFOneShot), Scene(0, 0, 0, 30, kRoiTap), 230, 16);
  EXPECT_EQ(running.status, kNoData);
  EXPECT_EQ(running.forcedTrigger, 0);
  EXPECT_EQ(loop.controller.lockDidYieldToFallback, 1);
  // Switching back to continuous clears the lock.
  FocusingBehavior continuous{};
  // The mode itself is not set: the test relies on a value-initialized behaviour being continuous.
  continuous.continuousMode.minOnTargetDurationToBeStable = 66;
  loop.controller.setFocusingBehavior(300, continuous);
  EXPECT_EQ(loop.controller.lockYieldToFallback, 0);
  EXPECT_EQ(loop.controller.lockScanGoal, 0);
}

// A run of no-data frames whose correlation estimate leaves its first band.
std::vector<Output> CorrelationRun(int lens, float later, int frames, uint8_t type = kRoiDefault) {
  Loop loop;
  loop.controller.debugFlags = 0x80;
  std::vector<Output> outs;
  for (int i = 0; i < frames; ++i) {
    // The primary estimate stays empty throughout, so only this one can cause a sweep. It rests at
    // 0 for frames 0 to 4 and then moves to its new value.
    SceneDefocus second = Scene(i < 5 ? 0.0f : later, 5000, 10, 30);
    outs.push_back(loop.Run(Frame(lens), Scene(0, 0, 0, 30, type), 100 + i, 8, &second));
  }
  return outs;
}

// The estimate moves at frame 5, yet frames 5 to 10 still ask for nothing; the request comes with
// the seventh moved frame, index 11.
TEST(PdafController, CorrelationFlowAsksForADirectedSweep) {
  const std::vector<Output> outs = CorrelationRun(10, 14.0f, 13);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(outs[i].searchPosCount, 0) << i;
    EXPECT_EQ(outs[i].status, kNoData);
    EXPECT_EQ(outs[i].controlWord, 0xFFFF);
  }
  const Output& sweep = outs[11];
  EXPECT_EQ(sweep.forcedTrigger, 1);
  EXPECT_EQ(sweep.muteFocusHint, 1);
  ASSERT_EQ(sweep.searchPosCount, 14);
  // Steps of 20 give 13 positions, 0 to 240. The next would be 260, so the range's end, 255,
  // closes the sweep.
  for (int k = 0; k < 13; ++k) {
    EXPECT_EQ(sweep.searchPositions[k], 20 * k);
  }
  EXPECT_EQ(sweep.searchPositions[13], 255);

  struct Case {
    int lens;
    float later;
    std::vector<int> positions;
  } cases[] = {
      {240, 28.0f, {255, 235, 215, 195, 175, 155, 135, 115, 95, 75, 55, 35, 15, 0}},
      {200, 28.0f, {200, 220, 240, 255}},  // upward from inside the range
      {60, -16.0f, {60, 40, 20, 0}},       // downward; range 14 at this position
  };
  // Near an end the sweep starts at that end and crosses the whole range: from 240 it runs down
  // from 255 although the estimate points up. From further inside it starts at the lens and
  // follows the estimate's sign. The last step is shortened to land on 0 or 255.
  for (const Case& c : cases) {
    const std::vector<Output> run = CorrelationRun(c.lens, c.later, 12);
    const Output& last = run[11];
    ASSERT_EQ(last.searchPosCount, static_cast<int>(c.positions.size())) << c.lens;
    for (size_t k = 0; k < c.positions.size(); ++k) {
      EXPECT_EQ(last.searchPositions[k], c.positions[k]) << c.lens << " " << k;
    }
  }
  // A tap region bypasses the flow.
  EXPECT_EQ(CorrelationRun(10, 14.0f, 13, kRoiTap)[11].searchPosCount, 0);
}

std::vector<std::string> SweepLines(int lens, float later) {
  testing::LogCapture log;
  // Twelve frames end the run on the one that asks for the sweep, so no later frame can add lines.
  CorrelationRun(lens, later, 12);
  std::vector<std::string> lines;
  bool in = false;
  for (const std::string& l : log.Lines()) {
    in = in || l.find("triggering") != std::string::npos;
    // Once the trigger line is seen, the lines tagged [2] are kept: the header and the rows of
    // positions.
    if (in && l.find("[2]") != std::string::npos) {
      lines.push_back(l);
    }
  }
  return lines;
}

// 14 positions make a header and rows of 5, 5 and 4. Ten fill two rows exactly, and the closing
// bracket must then stay on the second row instead of opening a third.
TEST(PdafController, SweepIsLoggedFiveALine) {
  const std::vector<std::string> fourteen = SweepLines(10, 14.0f);
  ASSERT_EQ(fourteen.size(), 4u);
  EXPECT_EQ(fourteen[0], "PDAF:CH3:Corr [2] triggering contrast AF, intent = 0 pos[14] = [");
  EXPECT_EQ(fourteen[1], "PDAF:CH3:Corr [2]    0,  20,  40,  60,  80");
  EXPECT_EQ(fourteen[3], "PDAF:CH3:Corr [2]  200, 220, 240, 255 ]");
  const std::vector<std::string> ten = SweepLines(80, 28.0f);  // 80 ... 240, 255
  ASSERT_EQ(ten.size(), 3u);
  EXPECT_EQ(ten[2], "PDAF:CH3:Corr [2]  180, 200, 220, 240, 255 ]");
}

TEST(PdafController, StateLogAndBehaviourPrint) {
  testing::LogCapture log;
  Loop loop;
  loop.controller.debugFlags = 0x40;
  loop.Run(Frame(100), Scene(0, 9000, 7, 30), 5);
  const std::string& text = log.Text();
  EXPECT_NE(text.find("PDAF:CH3 [0] confidence               =            9000 (enter:005000, "
                      "abort:020000)\n"),
            std::string::npos);
  EXPECT_NE(text.find("PDAF:CH3 [0] sensorGain               =           1.000\n"),
            std::string::npos);
  EXPECT_NE(text.find("PDAF:CH3 [2] focusingMode             =      CONTINUOUS\n"),
            std::string::npos);
  EXPECT_NE(text.find("PDAF:CH3 [2] bypass                   =              NO\n"),
            std::string::npos);
  EXPECT_NE(text.find("PDAF:CH3 [1] dutyCycle                =              NO (008/000)\n"),
            std::string::npos);

  // This empties the string that `text` refers to, so the checks on the state log have to come
  // before it.
  testing::LogCapture printed;
  FocusingBehavior b{};
  b.focusingMode = kFocusingLockWhenDone;
  b.focusMethods[0] = kMethodPDAF;
  // The value 7 must leave no trace: the expected print lists entry 0 alone.
  b.focusMethods[1] = 7;
  b.lensMotionSpeedHint = 9;
  b.lockWhenDoneMode = {300, 50, 66};
  b.print();
  // The whole text is compared, so an extra line, such as a setting of the continuous mode, would
  // fail here.
  EXPECT_EQ(printed.Text(),
            "focusingMode            = LOCK_WHEN_DONE\nfocusMethods =\n  [0] = PDAF\n"
            "lensMotionSpeedHint     = 9\nlockWhenDoneMode =\n"
            "timeLimit                     = 300\nminScanCoverage               = 50\n"
            "minOnTargetDurationToBeStable = 66\n");
}

}  // namespace
}  // namespace irisk::PDAF
