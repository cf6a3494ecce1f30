// The lens control driver's frame on the native kernel: the device classes, what the 1 kHz tick
// asks of a combined stabiliser and focus device whose reads go unanswered, thermal-shutdown
// detection and the stop after one, the motion intake's ring limit, and the property hook.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/drivers/lens/tests/counting_stabiliser.h"
#include "vrm/core/CRoot.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::HasSubstr;

class LensDriverFrame : public ::testing::Test {
 protected:
  LensDriverFrame() {
    ois_.ApsFlagSet(1);
    semaphores_ = {vrm::CSemaphorePool::instance->Acquire(),
                   vrm::CSemaphorePool::instance->Acquire()};
    driver_ = std::make_unique<CLensCtrlDrv>("LensDrv0", vrm::CRoot::Instance(), &ois_, &ois_,
                                             nullptr, nullptr, semaphores_, 0, 1000, nullptr);
  }
  ~LensDriverFrame() override {
    driver_.reset();
    vrm::CSemaphorePool::instance->Return(semaphores_.driverEvent);
    vrm::CSemaphorePool::instance->Return(semaphores_.modeSwitchSettle);
  }

  vrm::CNativeRig rig_;
  CCountingStabiliser ois_;
  CLensCtrlDrv::Semaphores semaphores_{};
  std::unique_ptr<CLensCtrlDrv> driver_;
};

TEST(LensDeviceClass, FollowsTheActuatorsCapabilities) {
  struct Case {
    bool withOis;
    uint8_t aps;
    uint8_t selfSampling;
    eLensDeviceClass expected;
  };
  const Case cases[] = {
      {false, 0, 0, kLensDeviceNone},       {false, 1, 0, kLensDeviceApsOnly},
      {false, 0, 1, kLensDeviceSelfSample}, {true, 1, 0, kLensDeviceApsOis},
      {true, 0, 1, kLensDeviceSelfSample},  {true, 0, 0, kLensDeviceOisOnly},
  };
  for (const Case& c : cases) {
    CCountingStabiliser device;
    device.ApsFlagSet(c.aps);
    device.SelfSamplingFlagSet(c.selfSampling);
    EXPECT_EQ(CLensCtrlDrv::DeviceClassOf(&device, c.withOis ? &device : nullptr), c.expected)
        << c.withOis << " " << int{c.aps} << " " << int{c.selfSampling};
  }
}

TEST_F(LensDriverFrame, AnUnansweredCombinedReadIsTriggeredAgainOnItsFirstTwoMissesOnly) {
  ASSERT_EQ(driver_->deviceClass, kLensDeviceApsOis);
  // Both loops off: nothing is read.
  driver_->TimerEvent(nullptr, 0);
  EXPECT_EQ(ois_.reads, 0);
  driver_->oisMode = OisModeStill;
  for (int tick = 0; tick < 4; ++tick) {
    driver_->TimerEvent(nullptr, 0);
  }
  // The first tick's read, then the first and second misses.
  EXPECT_EQ(ois_.reads, 3);
  EXPECT_EQ(driver_->oisReadMisses, 3);
  // The focus loop joins: a tick asks once for both loops.
  driver_->oisReadPending = 0;
  driver_->oisReadMisses = 0;
  driver_->apsMode = kApsModeClosedLoop;
  driver_->TimerEvent(nullptr, 0);
  EXPECT_EQ(ois_.reads, 4);
}

TEST_F(LensDriverFrame, AllSensorsZeroAskTheDeviceAndATrueAnswerIsAShutdown) {
  // The first sample only becomes the previous one.
  EXPECT_EQ(driver_->DetectTSDEvent(), 0);
  EXPECT_EQ(ois_.tsdQueries, 0);
  // Sensors that read something are no shutdown, whatever the device would say.
  ois_.shutdown = 1;
  driver_->oisRawSample[0] = 12;
  EXPECT_EQ(driver_->DetectTSDEvent(), 0);
  EXPECT_EQ(ois_.tsdQueries, 0);
  // All zero: the device is asked, and its bit 0 decides.
  driver_->oisRawSample[0] = 0;
  ois_.shutdown = 2;
  EXPECT_EQ(driver_->DetectTSDEvent(), 0);
  ois_.shutdown = 1;
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(driver_->DetectTSDEvent(), 1);
  EXPECT_THAT(
      vrm::CNativeRig::LogTake(),
      HasSubstr("LensDrv0: DetectTSDEvent ************** TSD ************** All sensors zero"));
}

TEST_F(LensDriverFrame, AStopAfterAShutdownEnablesTheDevicesOwnShutdownAgain) {
  driver_->Stop();
  EXPECT_TRUE(ois_.tsdEnables.empty());
  driver_->safeModeCount = 1;
  driver_->tsdEvent = 1;
  driver_->Stop();
  EXPECT_EQ(ois_.tsdEnables, std::vector<bool>{true});
  EXPECT_EQ(driver_->SafeModeCount(), 0u);
  EXPECT_EQ(driver_->tsdEvent, 0);
}

TEST_F(LensDriverFrame, TheMotionRingHoldsAFramesFirstHundredAndTenRecords) {
  driver_->EnableOisMetaData(true);
  sMotionDataMeta record{};
  record.kind = kMotionSampleConverted;
  record.sampleTag = 4;
  record.attitude = {1, 0, 0, 0};
  for (int n = 0; n < 111; ++n) {
    driver_->MotionDataProcess(&record, false, false);
  }
  const auto* counts = reinterpret_cast<const uint16_t*>(driver_->oisSampleRing);
  EXPECT_EQ(counts[2], kOisRingMotionSamples);
  EXPECT_EQ(driver_->motionSampleCount, 111u);
  // The frame's motion word: records came (bit 0 clear), one of high motion (bits 2 and 3).
  driver_->NewFrame(nullptr);
  const auto word = [&] { return driver_->lensFields->motionWord; };
  EXPECT_EQ(word(), kMotionWordNoMotion);
  driver_->MotionDataProcess(&record, false, false);
  EXPECT_EQ(word(), kMotionWordTagNormal | kMotionWordTagHighMotion);
}

TEST_F(LensDriverFrame, ThePropertyHookAndTheSpecialFunctions) {
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(driver_->PropertyAccess(0x538, 0, true), 0);
  driver_->SpecialFn(1, 0, 0, 1);
  EXPECT_EQ(driver_->oisEsdRecovery, 1);
  driver_->SpecialFn(2, 0, 0, 0);
  EXPECT_EQ(driver_->oisEsBufferEnable, 0);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("LensDrv0: SpecialFn ESD Recovery Mode is Enabled."));
  EXPECT_THAT(log, HasSubstr("LensDrv0: SpecialFn Dynamic Electrostatic Buffer is Disabled."));
  // Type 1 with other arguments does nothing; type 0 forces the next sample's shutdown.
  driver_->SpecialFn(1, 1, 0, 0);
  EXPECT_EQ(driver_->oisEsdRecovery, 1);
  driver_->SpecialFn(0, 0, 0, 0);
  EXPECT_EQ(driver_->forcedTsd, 1);
}

}  // namespace
}  // namespace irisk
