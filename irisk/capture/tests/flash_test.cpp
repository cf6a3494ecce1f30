// The flash sequence, event by event, on a core with a test strobe and sensor: the normal road
// through both pre-flashes to the cool-off, the abort from every state, the refused and the
// waiting requests, and the two ways of firing the sensor's strobe output.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/capture/tests/flash_core.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::HasSubstr;

class CFlashStrobe : public CStrobeDriver {
 public:
  explicit CFlashStrobe(CSMBusController* bus)
      : CStrobeDriver("FlashStrobe", nullptr, nullptr, bus, 0x63) {}
  int Reset() override { return 0; }
  int Standby(bool) override {
    ++standbys;
    return 0;
  }
  void PowerOff() override {}
  int SetStrobe(uint32_t level) override {
    levels.push_back(level);
    return 0;
  }
  int DurationGet(uint32_t* first, uint32_t* second) override {
    *first = durations[0];
    *second = durations[1];
    return 0;
  }
  uint32_t GetCStrMax() override { return 77; }
  uint32_t GetCPreMax() override { return 11; }
  void SetPreFlash(uint32_t level) override { preflash = level; }
  uint32_t gStrLookup(uint32_t pre, uint32_t main) override { return pre * 1000 + main; }
  uint32_t AdjustMainFlash(uint16_t limit, uint32_t main) override { return limit + main; }

  std::vector<uint32_t> levels;
  uint32_t preflash = 0;
  uint32_t durations[2] = {3, 2};
  int standbys = 0;
};

class CFlashSensor : public CImageSensorDummy {
 public:
  CFlashSensor() : CImageSensorDummy("FlashSensor", nullptr) {}
  int FlashOutPulseConfig(float start, float width) override {
    pulse = {start, width};
    return 0;
  }
  int FlashOutRequest(bool on) override {
    requests.push_back(on);
    return 0;
  }
  std::pair<float, float> pulse = {0, 0};
  std::vector<bool> requests;
};

// The events, by their number in the machine.
enum : int {
  kRequest = 0,
  kLast = 1,
  kRVSync = 2,
  kFrame = 3,
  kFocusStart = 4,
  kExposure = 5,
  kFocus = 6,
  kWhiteBalance = 7,
  kApplied = 8,
  kTimer = 10,
  kStop = 12,
};

class Flash : public ::testing::Test {
 protected:
  void SetUp() override {
    core_ = std::make_unique<CFlashCore>();
    core_->AttachDevice(kDeviceImageSensor, &sensor_);
    core_->AttachDevice(kDeviceStrobe, &strobe_);
    core_->FlashMachineCreate();
    core_->meta_ = &meta_;
    core_->maxFrameRate_ = 30 * 256;
    ASSERT_EQ(core_->FlashState(), 0);
  }
  void TearDown() override {
    CStrobeDriver::strobe_hi_period_frames = 2;
    core_->meta_ = nullptr;
    core_.reset();
  }
  int Request(uint16_t delay = 20, uint8_t focus = 0, uint16_t level = 0xFFFF) {
    sCICFlashParam param{};
    param.option = 3;
    param.focusWithPreflash = focus;
    param.kind = 2;
    param.preflashToMainDelay = delay;
    param.mainStrobeLevel = level;
    param.mainFlash = 0x55;
    return core_->FlashRequest(param);
  }
  int Post(int event) {
    core_->FlashEvent(event);
    return core_->FlashState();
  }
  /// From a new request to the armed main flash, without the focus pre-flash.
  void ToArmed() {
    ASSERT_EQ(Request(), 0);
    for (int event : {kFrame, kWhiteBalance, kTimer, kExposure, kApplied}) {
      Post(event);
    }
    ASSERT_EQ(core_->FlashState(), 11);
  }

  vrm::CNativeRig rig_;
  CSMBusControllerDummy bus_{"FlashBus", nullptr};
  CFlashStrobe strobe_{&bus_};
  CFlashSensor sensor_;
  sMetaData meta_ = {};
  std::unique_ptr<CFlashCore> core_;
};

/// A focus actuator that is always where it is sent, so that a pre-flash can focus.
class CFocus : public CAutoFocusDevice {
 public:
  explicit CFocus(CSMBusController* b) : CAutoFocusDevice("Focus", nullptr, b, 0x0C) {}
  int MoveToPosition(uint16_t) override { return 0; }
};

TEST_F(Flash, ASequenceRunsThroughBothPreflashesTheMainFlashAndTheCoolOff) {
  CSMBusControllerDummy bus("FocusBus", nullptr);
  CFocus focus(&bus);
  core_->AttachDevice(kDeviceFocusActuator, &focus);
  ASSERT_EQ(Request(20, 1), 0);
  EXPECT_TRUE(core_->flashSequence_);
  struct sStep {
    int event;
    int state;
    uint32_t aePhase;  // the frame's flash phase afterwards
  };
  const sStep steps[] = {
      {kFrame, 4, kFlashPhasePreflash1},              // the first pre-flash starts
      {kExposure, 4, kFlashPhaseAfterPreflash1},      // measured by the exposure filter
      {kWhiteBalance, 5, kFlashPhaseAfterPreflash1},  // and the white balance: focus next
      {kExposure, 5, kFlashPhaseAfterPreflash2},
      {kFocus, 5, kFlashPhasePreflash2},         // focused under the pre-flash
      {kWhiteBalance, 6, kFlashPhasePreflash2},  // both measured: the delay runs
      {kTimer, 7, kFlashPhaseMainFlash},
      {kExposure, 10, kFlashPhaseMainFlash},  // ready before it was applied
      {kApplied, 11, kFlashPhaseMainFlash},   // the strobe is programmed
      {kRVSync, 12, kFlashPhaseMainFlash},
      {kFrame, 13, kFlashPhaseMainFlash},  // the first main-flash frame is done
      {kFrame, 2, kFlashPhaseNone},        // the last one: the strobe cools off
      {kTimer, 0, kFlashPhaseNone},
  };
  for (const sStep& step : steps) {
    SCOPED_TRACE(testing::Message() << "event " << step.event);
    // The focus filter's result is announced as done for the focus step.
    if (step.event == kFocus) {
      core_->SignalFlashAFDone(true);
    } else if (step.event == kWhiteBalance) {
      core_->SignalFlashAWBDone(true);
    } else {
      Post(step.event);
    }
    EXPECT_EQ(core_->FlashState(), step.state);
    EXPECT_EQ(meta_.flash.aePhase, step.aePhase);
  }
  EXPECT_EQ(strobe_.preflash, 11u) << "the request left the pre-flash to the core";
  EXPECT_EQ(meta_.flash.flashRatio, 11077u);
  EXPECT_EQ(strobe_.levels, std::vector<uint32_t>{77}) << "automatic level, no load limit";
  EXPECT_EQ(strobe_.standbys, 2) << "after the pre-flash and after the main flash";
  EXPECT_FALSE(core_->flashSequence_);
  EXPECT_EQ(sensor_.requests, std::vector<bool>{false});
  core_->AttachDevice(kDeviceFocusActuator, nullptr);
}

TEST_F(Flash, TheMainFlashExposureCountsAsAppliedOnlyWithTheSetThatCarriesItsRecord) {
  ASSERT_EQ(Request(), 0);
  for (int event : {kFrame, kWhiteBalance, kTimer, kExposure}) {
    Post(event);
  }
  ASSERT_EQ(core_->FlashState(), 10) << "waiting for the main-flash exposure";
  // The placeholder's exposure takes a frame: the exposure is written a set before its record.
  sAEMetaData result{};
  result.sequenceType = 258;
  result.flags = 0x2;
  result.frameLengthLines = 3000;
  result.exposureClocks = 100 * 2348;
  result.analogGain = result.ispGain = result.sensorDigitalGain = 256;
  core_->AeControl(0, &result, false);
  ASSERT_EQ(core_->PendingUpdates(), 2);
  core_->AEUpdateTrigger(true);
  EXPECT_EQ(core_->FlashState(), 10) << "the exposure is written, not yet in effect";
  core_->AEUpdateTrigger(true);
  EXPECT_EQ(core_->FlashState(), 11);
  EXPECT_EQ(Post(kStop), 0);
}

TEST_F(Flash, AStopReturnsEveryStateToIdle) {
  // The events that lead from idle to each state, in order.
  const std::vector<int> road = {kRequest, kFrame,  kWhiteBalance, kTimer, kExposure,
                                 kApplied, kRVSync, kFrame,        kFrame};
  const int states[] = {1, 4, 6, 7, 10, 11, 12, 13, 2};
  for (size_t depth = 1; depth <= road.size(); ++depth) {
    SCOPED_TRACE(depth);
    ASSERT_EQ(Request(), 0);
    for (size_t i = 1; i < depth; ++i) {
      if (road[i] == kWhiteBalance) {
        core_->SignalFlashAWBDone(true);
      } else {
        Post(road[i]);
      }
    }
    ASSERT_EQ(core_->FlashState(), states[depth - 1]);
    EXPECT_EQ(Post(kStop), 0);
    // Each state is left for idle, and a new request is taken.
    EXPECT_EQ(Request(), 0);
    EXPECT_EQ(Post(kStop), 0);
  }
  // When the main-flash exposure does not announce itself, its application comes first.
  ASSERT_EQ(Request(), 0);
  core_->mainFlashAESkip_ = true;
  for (int event : {kFrame, kWhiteBalance, kTimer, kExposure}) {
    Post(event);
  }
  ASSERT_EQ(core_->FlashState(), 8);
  EXPECT_EQ(Post(kApplied), 9);
  EXPECT_EQ(Post(kFrame), 9);
  EXPECT_EQ(Post(kStop), 0);
}

// The two states that the stop's road above does not pass: the focusing pre-flash and a request
// waiting on the cool-off. A stop leaves each for idle; the waiting request goes with it.
TEST_F(Flash, AStopEndsTheFocusingPreflashAndARequestWaitingOnTheCoolOff) {
  CSMBusControllerDummy bus("FocusBus", nullptr);
  CFocus focus(&bus);
  core_->AttachDevice(kDeviceFocusActuator, &focus);
  ASSERT_EQ(Request(20, 1), 0);
  Post(kFrame);
  Post(kExposure);
  core_->SignalFlashAWBDone(true);
  ASSERT_EQ(core_->FlashState(), 5);
  EXPECT_EQ(Post(kStop), 0);
  EXPECT_EQ(Post(kTimer), 0) << "the focus time-out of the ended pre-flash moves nothing";
  core_->AttachDevice(kDeviceFocusActuator, nullptr);

  ToArmed();
  for (int event : {kRVSync, kFrame, kFrame}) {
    Post(event);
  }
  ASSERT_EQ(core_->FlashState(), 2);
  ASSERT_EQ(Request(), 0);
  ASSERT_EQ(core_->FlashState(), 3);
  EXPECT_EQ(Post(kStop), 0);
  EXPECT_EQ(Post(kTimer), 0) << "the request that waited was dropped with the stop";
  EXPECT_EQ(Request(), 0) << "and a new one is taken";
  EXPECT_EQ(Post(kStop), 0);
}

TEST_F(Flash, RequestsAreRefusedWhileASequenceRunsAndWaitDuringTheCoolOff) {
  ASSERT_EQ(Request(), 0);
  Post(kFrame);
  EXPECT_EQ(Request(), -1);
  EXPECT_EQ(core_->FlashState(), 4) << "a refusal changes nothing";
  Post(kStop);
  ToArmed();
  for (int event : {kRVSync, kFrame, kFrame}) {
    Post(event);
  }
  ASSERT_EQ(core_->FlashState(), 2);
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(Request(), 0);
  EXPECT_EQ(core_->FlashState(), 3);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Waiting for strobe cool off. Expect delay."));
  EXPECT_EQ(Post(kTimer), 1) << "the waiting request starts when the strobe has cooled";
}

TEST_F(Flash, TheSensorsStrobeOutputIsAPulseOrARequestByTheMainFlashLength) {
  core_->flashBlock_.exposure = 10000;
  meta_.captureCore.readoutTime = 3000;
  ToArmed();
  EXPECT_EQ(sensor_.pulse, (std::pair<float, float>{-1800.0f, 2400.0f + 13000.0f}));
  EXPECT_TRUE(sensor_.requests.empty());
  Post(kStop);
  // An external timing that does not fit the exposure starts before it.
  core_->flashBlock_.externalTiming = 1;
  core_->flashBlock_.exposure = 1000;
  core_->flashBlock_.margin = 200;
  core_->flashBlock_.flashOn = 1500;
  vrm::CNativeRig::LogTake();
  ToArmed();
  EXPECT_EQ(sensor_.pulse, (std::pair<float, float>{-700.0f, 1500.0f}));
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("FlashOn(1500) too long"));
  Post(kStop);
  // A four-frame main flash holds the output on instead.
  CStrobeDriver::strobe_hi_period_frames = 4;
  ToArmed();
  EXPECT_EQ(sensor_.requests, std::vector<bool>{true});
  Post(kStop);
}

TEST_F(Flash, TheMainLevelAndTheCoolOffFollowTheRequestAndTheStrobe) {
  struct sCase {
    uint16_t level;
    uint32_t loadLimit;
    uint32_t set;
  };
  const sCase cases[] = {{0xFFFF, 0, 77}, {0xFFFF, 0x30005, 82}, {0xFFFE, 9, 0xFFFE}, {40, 0, 40}};
  for (const sCase& c : cases) {
    strobe_.levels.clear();
    core_->flashBlock_.loadLimit = c.loadLimit;
    ASSERT_EQ(Request(20, 0, c.level), 0);
    for (int event : {kFrame, kWhiteBalance, kTimer, kExposure, kApplied}) {
      Post(event);
    }
    EXPECT_EQ(strobe_.levels, std::vector<uint32_t>{c.set}) << c.level;
    Post(kStop);
  }
  // Without a strobe the cool-off ends at once.
  core_->AttachDevice(kDeviceStrobe, nullptr);
  ToArmed();
  for (int event : {kRVSync, kFrame}) {
    Post(event);
  }
  EXPECT_EQ(meta_.flash.mainFlashFrame, 1) << "a two-frame flash marks its first frame";
  EXPECT_EQ(Post(kFrame), 0);
}

TEST_F(Flash, AWhiteBalanceSignalWithoutItsResultDoesNotAdvance) {
  core_->SignalFlashAWBDone(false);
  core_->SignalFlashAFDone(false);
  EXPECT_EQ(core_->FlashState(), 0);
  ASSERT_EQ(Request(), 0);
  Post(kFrame);
  core_->SignalFlashAWBDone(false);
  EXPECT_EQ(core_->FlashState(), 4) << "no white-balance result, no event";
  core_->SignalFlashAWBDone(true);
  EXPECT_EQ(core_->FlashState(), 6);
  Post(kStop);
}

}  // namespace
}  // namespace irisk
