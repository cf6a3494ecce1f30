// The generation-6 filter's flash sequence, event by event, with an LED strobe and a sensor that
// note what they were told: the pre-flash current during pre-flash 1, the main flash programmed
// for its frame, the phases that each frame's record carries, the cool-down, and a stop from every
// state that leaves the strobe dark, the sensor's request line down and the stabilisation mode
// and photometer rail as they were.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/capture/gen6/tests/quil_flash_rig.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "irisk/records/flash_metadata.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

/// An LED strobe: the pre-flash current it was set to, the main-flash currents it was given and
/// whether it is lit.
class CLedStrobe final : public CStrobeDriver {
 public:
  explicit CLedStrobe(CSMBusController* bus)
      : CStrobeDriver("LedStrobe", nullptr, nullptr, bus, 0x63) {}
  int Reset() override { return 0; }
  int Standby(bool enter) override {
    if (enter) {
      lit = false;
      ++standbys;
    }
    return 0;
  }
  void PowerOff() override {}
  void SetPreFlash(uint32_t current) override {
    preflash = current;
    lit = true;
  }
  int SetStrobe(uint32_t current) override {
    mainFlash.push_back(current);
    return 0;
  }
  int DurationGet(uint32_t* first, uint32_t* second) override {
    *first = duration[0];
    *second = duration[1];
    return 0;
  }
  uint32_t GetCStrMax() override { return 900; }
  uint32_t GetCPreMax() override { return 120; }
  uint32_t gStrLookup(uint32_t pre, uint32_t main) override { return main * 256 / pre; }

  uint32_t preflash = 0;
  std::vector<uint32_t> mainFlash;
  bool lit = false;
  int standbys = 0;
  uint32_t duration[2] = {0xFFFFFFFF, 0};
};

/// A sensor that notes how its strobe output was programmed.
class CStrobeSensor final : public CImageSensorDummy {
 public:
  CStrobeSensor() : CImageSensorDummy("StrobeSensor", nullptr) {}
  int FlashOutPulseConfig(float start, float width) override {
    pulse = {start, width};
    return 0;
  }
  int FlashOutRequest(bool on) override {
    line = on;
    return 0;
  }
  int FlashOutTrigger() override {
    ++triggers;
    return 0;
  }
  std::pair<float, float> pulse = {0, 0};
  bool line = false;
  int triggers = 0;
};

enum : int {
  kRequest = 0,
  kMainFinished = 1,
  kReadoutSync = 2,
  kFrameSync = 3,
  kAE = 5,
  kWhiteBalance = 7,
  kApplied = 8,
  kTimer = 10,
  kAbort = 12,
  kReady = 13,
};

class QuilFlash : public ::testing::Test {
 protected:
  void SetUp() override {
    filter_ = std::make_unique<CFlashRig>();
    filter_->Attach(kDeviceImageSensor, &sensor_);
    filter_->Attach(kDeviceStrobe, &strobe_);
    filter_->Record(&meta_);
    meta_.ae.exposureTimeUs = 10000;
    meta_.captureCore.readoutTime = 8000;
    ASSERT_EQ(filter_->FlashState(), 0);
  }
  void TearDown() override {
    CStrobeDriver::strobe_hi_period_frames = 2;
    filter_->Record(nullptr);
    // The filter owns the strobe that discovery found; this one is the test's.
    filter_->Attach(kDeviceStrobe, nullptr);
    filter_->Attach(kDeviceImageSensor, nullptr);
    filter_.reset();
  }
  int Request() {
    sCICFlashParam param{};
    param.option = 3;
    param.kind = 2;
    param.preflashToMainDelay = 20;
    param.mainStrobeLevel = 0xFFFF;
    param.mainFlash = 0x55;
    return filter_->FlashRequest(param);
  }

  vrm::CNativeRig rig_;
  CKernelTimeCode timeCode_;
  CSMBusControllerDummy bus_{"FlashBus", nullptr};
  CLedStrobe strobe_{&bus_};
  CStrobeSensor sensor_;
  sMetaData meta_ = {};
  std::unique_ptr<CFlashRig> filter_;
};

TEST_F(QuilFlash, PreflashMainFlashAndCoolDownWriteTheirPhases) {
  ASSERT_EQ(Request(), 0);
  EXPECT_TRUE(filter_->flashRunning_);
  EXPECT_EQ(filter_->Post(kFrameSync), 4) << "pre-flash 1 on the first frame after the request";
  EXPECT_EQ(strobe_.preflash, 120u) << "no preset currents: the strobe's pre-flash maximum";
  EXPECT_TRUE(strobe_.lit);
  EXPECT_EQ(meta_.flash.aePhase, kFlashPhasePreflash1);
  EXPECT_EQ(meta_.flash.strobePhase, kFlashPhasePreflash1);
  EXPECT_EQ(meta_.flash.preflashOn, 1);
  EXPECT_EQ(meta_.flash.requestByte, 3);
  EXPECT_EQ(meta_.flash.flashRatio, 900u * 256 / 120);

  EXPECT_EQ(filter_->Post(kAE), 4);
  EXPECT_EQ(meta_.flash.aePhase, kFlashPhaseAfterPreflash1);
  EXPECT_EQ(meta_.flash.awbPhase, kFlashPhasePreflash1);
  // Without a focus device the white balance ends the pre-flash: on to the main-flash delay.
  EXPECT_EQ(filter_->Post(kWhiteBalance), 6);
  EXPECT_FALSE(strobe_.lit) << "the strobe leaves its pre-flash";
  EXPECT_EQ(meta_.flash.strobePhase, 0u);

  EXPECT_EQ(filter_->Post(kTimer), 7);
  EXPECT_EQ(meta_.flash.aePhase, kFlashPhaseMainFlash);
  EXPECT_EQ(filter_->Post(kAE), 10) << "the main-flash exposure is ready at once";
  EXPECT_EQ(filter_->Post(kApplied), 11);
  ASSERT_EQ(strobe_.mainFlash.size(), 1u);
  EXPECT_EQ(strobe_.mainFlash[0], 900u) << "automatic current without an adjustment: the maximum";
  EXPECT_EQ(meta_.flash.strobePhase, kFlashPhaseMainFlash);
  // The pulse opens 1800 µs before the exposure and lasts it, the readout and 2400 µs more.
  EXPECT_FLOAT_EQ(sensor_.pulse.first, -1800.0f);
  EXPECT_FLOAT_EQ(sensor_.pulse.second, 10000.0f + 8000.0f + 2400.0f);
  EXPECT_EQ(sensor_.triggers, 1);

  EXPECT_EQ(filter_->Post(kReadoutSync), 12);
  // The first main-flash frame: with a strobe held high for 2 frames it is the lit one.
  EXPECT_EQ(filter_->Post(kFrameSync), 13);
  EXPECT_EQ(meta_.flash.mainFlashFrame, 1);
  EXPECT_EQ(meta_.flash.awbPhase, kFlashPhaseMainFlash);
  EXPECT_EQ(meta_.flash.tag, 0x55u);
  EXPECT_EQ(meta_.flash.frameCount, 1);
  EXPECT_EQ(filter_->Post(kFrameSync), 2) << "the sequence ends in its cool-down";
  EXPECT_EQ(meta_.flash.aePhase, kFlashPhaseNone);
  EXPECT_EQ(meta_.flash.awbPhase, kFlashPhaseNone);
  EXPECT_EQ(meta_.flash.strobePhase, kFlashPhaseNone);
  EXPECT_EQ(meta_.flash.mainFlashFrame, 0);
  EXPECT_FALSE(filter_->flashRunning_);

  // A request in the cool-down waits for it; the cool-down's timer then starts it.
  ASSERT_EQ(Request(), 0);
  EXPECT_EQ(filter_->FlashState(), 3);
  EXPECT_EQ(filter_->Post(kTimer), 1);
}

TEST_F(QuilFlash, AFourFrameStrobeUsesTheRequestLineAndLightsTheSecondFrame) {
  CStrobeDriver::strobe_hi_period_frames = 4;
  ASSERT_EQ(Request(), 0);
  for (int event : {kFrameSync, kWhiteBalance, kTimer, kAE, kApplied}) {
    filter_->Post(event);
  }
  ASSERT_EQ(filter_->FlashState(), 11);
  EXPECT_TRUE(sensor_.line);
  EXPECT_EQ(sensor_.triggers, 0);
  filter_->Post(kReadoutSync);
  filter_->Post(kFrameSync);
  EXPECT_EQ(meta_.flash.mainFlashFrame, 0) << "three frames to come: not yet";
  EXPECT_EQ(filter_->Post(kFrameSync), 13);
  EXPECT_EQ(meta_.flash.mainFlashFrame, 0);
  EXPECT_EQ(filter_->Post(kFrameSync), 13);
  EXPECT_EQ(meta_.flash.mainFlashFrame, 1) << "the lit frame";
  EXPECT_EQ(meta_.flash.aePhase, kFlashPhaseNone);
  EXPECT_EQ(filter_->Post(kFrameSync), 2);
  EXPECT_FALSE(sensor_.line);
}

TEST_F(QuilFlash, RequestsAreRefusedWhileASequenceRuns) {
  ASSERT_EQ(Request(), 0);
  EXPECT_EQ(Request(), -1);
  filter_->Post(kFrameSync);
  EXPECT_EQ(Request(), -1);
}

// The events that take the sequence from a request to each of its states.
struct sRoute {
  int state;
  std::vector<int> events;
};

TEST_F(QuilFlash, AStopFromEveryStateLeavesNothingLitOrSwitched) {
  const sRoute kRoutes[] = {
      {1, {}},
      {4, {kFrameSync}},
      {6, {kFrameSync, kWhiteBalance}},
      {7, {kFrameSync, kWhiteBalance, kTimer}},
      {8, {kFrameSync, kWhiteBalance, kTimer, kAE}},
      {9, {kFrameSync, kWhiteBalance, kTimer, kAE, kApplied}},
      {10, {kFrameSync, kWhiteBalance, kTimer, kAE}},
      {11, {kFrameSync, kWhiteBalance, kTimer, kAE, kApplied}},
      {12, {kFrameSync, kWhiteBalance, kTimer, kAE, kApplied, kReadoutSync}},
      {13, {kFrameSync, kWhiteBalance, kTimer, kAE, kApplied, kReadoutSync, kFrameSync}},
      {2, {kFrameSync, kWhiteBalance, kTimer, kAE, kApplied, kReadoutSync, kFrameSync, kFrameSync}},
  };
  for (const sRoute& route : kRoutes) {
    CStrobeDriver::strobe_hi_period_frames = route.state == 13 ? 4 : 2;
    ASSERT_EQ(Request(), 0) << route.state;
    // States 8 and 9 are those of a main flash that waits for a context switch to complete.
    filter_->mainFlashAEWait_ = route.state == 8 || route.state == 9;
    for (int event : route.events) {
      filter_->Post(event);
    }
    ASSERT_EQ(filter_->FlashState(), route.state);
    EXPECT_EQ(filter_->Post(kAbort), 0) << route.state;
    EXPECT_FALSE(strobe_.lit) << route.state;
    EXPECT_FALSE(sensor_.line) << route.state;
    EXPECT_FALSE(filter_->flashRunning_) << route.state;
    EXPECT_EQ(meta_.flash.aePhase, kFlashPhaseNone) << route.state;
    EXPECT_EQ(filter_->Post(kApplied), 0) << "a stopped sequence fires nothing later";
    EXPECT_EQ(strobe_.mainFlash.size(), route.state >= 11 || route.state == 2 ? 1u : 0u)
        << route.state;
    strobe_.mainFlash.clear();
  }
}

TEST_F(QuilFlash, WithoutAStrobeTheRatioIsUnityAndTheCoolDownIsSkipped) {
  filter_->Attach(kDeviceStrobe, nullptr);
  ASSERT_EQ(Request(), 0);
  filter_->Post(kFrameSync);
  EXPECT_EQ(meta_.flash.flashRatio, 256u);
  EXPECT_EQ(meta_.flash.unity, 256);
  for (int event : {kWhiteBalance, kTimer, kAE, kApplied, kReadoutSync, kFrameSync}) {
    filter_->Post(event);
  }
  EXPECT_EQ(filter_->Post(kFrameSync), 0) << "no cool-down: back to off at once";
}

}  // namespace
}  // namespace irisk
