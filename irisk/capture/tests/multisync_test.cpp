// The synchronised rear group of four cameras on placeholder sensors: its sync modes, masters and
// master/slave parameters through the cameras' command proxies, and the deferred commands of
// four cameras on its one task, each answered only by its own camera's event.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/capture/CImageCaptureWexaMultiSyncCams.h"
#include "irisk/drivers/buses/CSMBusController.h"
#include "rtxc/rtxc.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/core/CRoot.h"
#include "vrm/io/CPipe.h"
#include "vrm/pools/CTaskPool.h"
#include "vrm/port/kernel.h"
#include "vrm/testing/CNativeRig.h"
#include "vrm/testing/CSender.h"

namespace irisk {
namespace {

using Group = CImageCaptureWexaMultiSyncCams;

constexpr uint64_t kChannels[] = {0, 1, 4, 5};
constexpr uint64_t kRawSizes[] = {672 * 512 * 2};
constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
constexpr uint64_t kHostSizes[] = {20000};
constexpr uint64_t kAlignments[] = {64};
constexpr int kSettle = CImageSensorDummyCore::kStopSettle;

class CSlowSensor : public CImageSensorDummy {
 public:
  CSlowSensor(int bootTicks, int configTicks)
      : CImageSensorDummy("SlowSensor", nullptr), boot_(bootTicks), config_(configTicks) {}
  int IsBootRequired() override { return boot_ > 0 ? 1 : 0; }
  int Boot() override {
    vrm::os::TaskDelay(boot_);
    return 0;
  }
  int ConfigSet(uint32_t configuration) override {
    vrm::os::TaskDelay(config_);
    return CImageSensorDummy::ConfigSet(configuration);
  }

 private:
  int boot_;
  int config_;
};

struct sTiming {
  int boot = 0;
  int config = 0;
};

/// The group as the image makes it; the board gives its cameras no buses here, so each gets a
/// bus and a placeholder sensor after installation.
class CTestGroup : public Group {
 public:
  explicit CTestGroup(std::array<sTiming, 4> timings)
      : Group("ICWrapperMultiSyncCams", vrm::CRoot::Instance(), 60, 0, 4),
        bus_("SmbDummy", nullptr),
        timings_(timings) {}

  CImageSensor* SensorOf(uint64_t camera) const { return sensors_[camera].get(); }

 protected:
  void InstallDevices() override {
    Group::InstallDevices();
    for (uint64_t camera = 0; camera < 4; ++camera) {
      sensors_[camera] =
          std::make_unique<CSlowSensor>(timings_[camera].boot, timings_[camera].config);
      Core(camera)->AttachDevice(kDeviceI2CController, &bus_);
      Core(camera)->AttachDevice(kDeviceImageSensor, sensors_[camera].get());
    }
  }

 private:
  CSMBusControllerDummy bus_;
  std::array<sTiming, 4> timings_;
  std::unique_ptr<CSlowSensor> sensors_[4];
};

struct sPins {
  vrm::CObject consumer{"Test", nullptr};
  vrm::CBufferPoolStatic raw{"Raw", nullptr, 4, 1, kRawSizes, kAlignments};
  vrm::CBufferPoolStatic meta{"Meta", nullptr, 6, 1, kMetaSizes, kAlignments};
  vrm::CBufferPoolStatic host{"Host", nullptr, 4, 1, kHostSizes, kAlignments};
  vrm::CPipe main{"Main", nullptr, 16};
};

using vrm::CSender;

class MultiSync : public ::testing::Test {
 protected:
  /// Binds every camera; the cameras in `start` are started and waited for.
  void Make(std::array<sTiming, 4> timings = {}, std::vector<uint64_t> start = {0, 1, 2, 3}) {
    group_ = std::make_unique<CTestGroup>(timings);
    group_->Run();
    for (uint64_t camera = 0; camera < 4; ++camera) {
      pins_[camera] = std::make_unique<sPins>();
      sPins& pins = *pins_[camera];
      pins.main.AttachFilter(&pins.consumer);
      CImageCaptureCore& core = Core(camera);
      const uint64_t channel = kChannels[camera];
      EXPECT_EQ(core.BindBufferPool(channel, 0, CImageCaptureCore::kPoolRaw, &pins.raw), 0);
      EXPECT_EQ(core.BindBufferPool(channel, 0, CImageCaptureCore::kPoolMeta, &pins.meta), 0);
      EXPECT_EQ(core.BindBufferPool(channel, 0, CImageCaptureCore::kPoolHostMeta, &pins.host), 0);
      EXPECT_EQ(core.BindOutput(channel, 0, CImageCaptureCore::kOutputMain, &pins.main), 0);
    }
    for (uint64_t camera : start) {
      group_->ChannelStartAsync(camera);
      EXPECT_EQ(group_->WaitForAsyncStartDone(kChannels[camera]), 0);
    }
  }

  void Drain() {
    for (auto& pins : pins_) {
      vrm::vrmMsg message;
      while (pins && pins->main.Pend(&message, vrm::kNoWait) == 0) {
        for (uint64_t i = 0; i < message.buffers.count; ++i) {
          if (message.buffers.list[i] != nullptr) {
            message.buffers.list[i]->Release();
          }
        }
      }
    }
  }

  void Destroy() {
    for (uint64_t camera = 0; group_ && camera < 4; ++camera) {
      Core(camera).CaptureStop(kChannels[camera], 5000);
    }
    Drain();
    group_.reset();
    for (auto& pins : pins_) {
      pins.reset();
    }
  }

  void TearDown() override { Destroy(); }

  CImageCaptureCore& Core(uint64_t camera) const { return *group_->Core(camera); }
  int Write(uint64_t channel, uint32_t id, uint32_t value) {
    return Core(0).PropertyWrite(channel, id, value);
  }
  eImageSensorMultiSync SyncOf(uint64_t camera) const {
    return group_->SensorOf(camera)->SyncModeGet();
  }

  vrm::CNativeRig rig_;
  std::unique_ptr<sPins> pins_[4];
  std::unique_ptr<CTestGroup> group_;
};

TEST_F(MultiSync, ItsCoresSitOnTheRearChannelsWithoutInterfacesTheBoardDoesNotGive) {
  Make();
  for (uint64_t camera = 0; camera < 4; ++camera) {
    EXPECT_EQ(Core(camera).Channel(), kChannels[camera]);
    EXPECT_EQ(group_->Interface(camera).devices[3], nullptr);
    EXPECT_EQ(group_->CameraStatusGet(camera), 0);
  }
  EXPECT_EQ(group_->MasterState(), Group::kMasterIdle);
  EXPECT_EQ(group_->ExposureRatio(3), 1.0f);
}

TEST_F(MultiSync, EachSyncModeValueSetsTheSensorsRolesAndMachine) {
  Make();
  struct sCase {
    uint32_t value;
    uint32_t mode;
    int state;
    int sensorSync[4];
    uint32_t role[4];
  };
  // Clock master and master are camera 0. Value 3: the clock master drives, the rest follow in
  // sensor mode 2 as slaves of role 3; 2 leaves sync; 4 follows an external clock, everyone a
  // slave; 1 is sync without a trigger.
  const sCase kCases[] = {
      {3, Group::kSyncClockMaster, Group::kMasterSynchronised, {1, 2, 2, 2}, {1, 3, 3, 3}},
      {1, Group::kSyncNoTrigger, Group::kMasterSynchronised, {1, 2, 2, 2}, {1, 3, 3, 3}},
      {2, Group::kSyncOff, Group::kMasterIdle, {0, 0, 0, 0}, {1, 1, 1, 1}},
      {4, Group::kSyncExternal, Group::kMasterSynchronised, {3, 3, 3, 3}, {3, 3, 3, 3}},
      {9, Group::kSyncExternal, Group::kMasterSynchronised, {3, 3, 3, 3}, {3, 3, 3, 3}},
      {2, Group::kSyncOff, Group::kMasterIdle, {0, 0, 0, 0}, {1, 1, 1, 1}},
  };
  for (const sCase& test : kCases) {
    SCOPED_TRACE(test.value);
    EXPECT_EQ(Write(0, Group::kPropSyncMode, test.value), 0);
    EXPECT_EQ(group_->SyncMode(), test.mode);
    EXPECT_EQ(group_->MasterState(), test.state);
    uint32_t read = 99;
    EXPECT_EQ(Core(1).PropertyRead(1, Group::kPropSyncMode, &read), 0);
    EXPECT_EQ(read, test.mode);
    for (uint64_t camera = 0; camera < 4; ++camera) {
      EXPECT_EQ(static_cast<int>(SyncOf(camera)), test.sensorSync[camera]) << camera;
      EXPECT_EQ(Core(camera).roleBlock.role, test.role[camera]) << camera;
    }
  }
  // A hardware sync with the clock master outside the group is refused.
  EXPECT_EQ(Write(0, Group::kPropClockMaster, 2), 0);
  EXPECT_EQ(Write(0, Group::kPropSyncMode, 3), -1);
  EXPECT_EQ(group_->SyncMode(), Group::kSyncOff);
  EXPECT_EQ(Core(1).roleBlock.roleChanged, 1);
  EXPECT_EQ(Core(0).roleBlock.clockMaster, 1) << "leaving sync makes the clock master its own";
}

TEST_F(MultiSync, ASlaveModeIsKeptOnlyInSync) {
  Make();
  EXPECT_EQ(Write(1, Group::kPropSyncMode, 3), 0);
  EXPECT_EQ(Write(1, Group::kPropSlaveMode, 0), 0);
  EXPECT_EQ(Core(1).roleBlock.slaveMode, 3u) << "0 means 3";
  EXPECT_EQ(Write(4, Group::kPropSlaveMode, 2), 0);
  EXPECT_EQ(Core(2).roleBlock.slaveMode, 2u);
  EXPECT_EQ(Write(4, Group::kPropSyncMode, 3), 0);
  EXPECT_EQ(Core(2).roleBlock.role, 2u);
}

TEST_F(MultiSync, TheMasterMovesAtOnceUnlessItsCameraStreams) {
  Make();
  EXPECT_EQ(Write(0, Group::kPropMaster, 1), 0);
  EXPECT_EQ(group_->Master(), 1);
  EXPECT_EQ(group_->StatsMaster(), 1);
  EXPECT_EQ(group_->Record(1).statsMaster, 1);
  uint32_t read = 0;
  EXPECT_EQ(Core(0).PropertyRead(0, Group::kPropMaster, &read), 0);
  EXPECT_EQ(read, 1u);
  ASSERT_EQ(Core(2).CaptureStart(4), 0);
  ASSERT_EQ(Core(2).StreamingStart(4), 0);
  EXPECT_EQ(Write(0, Group::kPropMaster, 4), 0);
  EXPECT_EQ(group_->RequestedMaster(), 2);
  EXPECT_EQ(group_->Master(), 1) << "a streaming camera takes over at a frame boundary";
  // Channels that are no camera of the group are refused, and change nothing.
  EXPECT_EQ(Write(0, Group::kPropMaster, 2), -1);
  EXPECT_EQ(Write(0, Group::kPropMaster, 3), -1);
  EXPECT_EQ(group_->RequestedMaster(), 2);
}

TEST_F(MultiSync, TheClockMasterRatiosAndCoreValuesTakeOnlyChannelsOfTheirKind) {
  Make();
  struct sCase {
    uint32_t value;
    int result;
    int clockMaster;
  };
  const sCase kClock[] = {{4, 0, 2}, {2, 0, 5}, {3, -1, 5}, {6, -1, 5}, {5, 0, 3}, {0, 0, 0}};
  for (const sCase& test : kClock) {
    SCOPED_TRACE(test.value);
    EXPECT_EQ(Write(0, Group::kPropClockMaster, test.value), test.result);
    EXPECT_EQ(group_->ClockMaster(), test.clockMaster);
  }
  EXPECT_EQ(Write(5, Group::kPropAERatio, 128), 0);
  EXPECT_EQ(group_->ExposureRatio(3), 0.5f);
  EXPECT_EQ(Write(2, Group::kPropAERatio, 512), -1);
  EXPECT_EQ(Write(1, Group::kPropSplitRatio, 384), 0);
  EXPECT_EQ(group_->SplitRatio(), 1.5f);
  EXPECT_EQ(Write(1, Group::kPropCoreFlag, 7), 0);
  EXPECT_EQ(Core(1).property1348, 1);
  EXPECT_EQ(Write(1, Group::kProp1446, 0), 0);
  EXPECT_EQ(group_->Value1446(), 255u);
  ASSERT_EQ(Core(1).CaptureStart(1), 0);
  EXPECT_EQ(Core(1).CaptureStop(1, vrm::kForever), 0);
  EXPECT_EQ(group_->Value1446(), 0u) << "a capture stop clears it";
  // A sensor interface is not replaced by a type that has none, nor under a started camera.
  EXPECT_EQ(Write(0, Group::kPropSifInterface, 7), -1);
  ASSERT_EQ(Core(0).CaptureStart(0), 0);
  EXPECT_EQ(Write(0, Group::kPropSifInterface, 0), -1);
  // Other properties reach the camera's core.
  EXPECT_EQ(Write(0, 0x5A3, 500), 0);
  EXPECT_EQ(Core(0).DopplerWindow(), 1520u);
}

TEST_F(MultiSync, MasterSlaveParametersFillTheConfigurationsOrChangeNothing) {
  Make();
  sCIspMultiCamSlaveConfig slaves[kMultiCamSlaves] = {};
  slaves[0] = {.channel = 1, .noiseReductionExcluded = 7, .skipRatio = 2, .reserved1 = 1};
  slaves[1] = {.channel = 5, .noiseReductionExcluded = 9, .skipRatio = 4, .reserved1 = 0};
  const sCICMasterParams master{
      .previewMaster = 0, .statisticsMaster = 4, .statisticsMasterMode = 1};
  EXPECT_EQ(Core(0).MasterSlaveParamsSet(0, master, 2, slaves), 0);
  EXPECT_EQ(group_->Master(), 0);
  EXPECT_EQ(group_->StatsMaster(), 2);
  const Group::sMasterSlaveConfig& lead = group_->MasterSlaveConfig(0);
  EXPECT_EQ(lead.valid, 1);
  EXPECT_EQ(lead.slave, 1);
  EXPECT_EQ(lead.count, 3);
  EXPECT_EQ(lead.masterChannel, 0);
  EXPECT_EQ(lead.slaves[0].channel, 1);
  EXPECT_EQ(lead.slaves[0].value, 7u);
  EXPECT_EQ(lead.slaves[1].channel, 5);
  EXPECT_EQ(lead.slaves[1].value, 9u);
  EXPECT_EQ(group_->MasterSlaveConfig(1).slave, 1);
  EXPECT_EQ(group_->MasterSlaveConfig(1).count, 3);
  EXPECT_EQ(group_->MasterSlaveConfig(3).slave, 0);
  EXPECT_EQ(group_->MasterSlaveConfig(3).valid, 1);
  EXPECT_EQ(Core(1).roleBlock.slaveMode, 2u);
  EXPECT_EQ(Core(3).roleBlock.slaveMode, 4u);

  // A master on channel 2, a slave outside the group and a fourth slave are all refused.
  const sCICMasterParams front{.previewMaster = 2};
  EXPECT_EQ(Core(0).MasterSlaveParamsSet(0, front, 1, slaves), -1);
  sCIspMultiCamSlaveConfig outside[kMultiCamSlaves] = {{.channel = 3}};
  const sCICMasterParams second{.previewMaster = 1};
  EXPECT_EQ(Core(0).MasterSlaveParamsSet(0, second, 1, outside), -1);
  EXPECT_EQ(Core(0).MasterSlaveParamsSet(0, second, 4, slaves), -1);
  EXPECT_EQ(group_->Master(), 0);
  EXPECT_EQ(group_->MasterSlaveConfig(0).count, 3);
}

TEST_F(MultiSync, ACaptureNowWithoutAChannelMarksEveryCameraInSyncOnly) {
  Make();
  const sCICCaptureNowOptions now{.option = 1};
  EXPECT_EQ(Core(0).CaptureNow(static_cast<uint64_t>(-1), &now), 0);
  EXPECT_EQ(group_->CaptureRequest(), 1u);
  EXPECT_EQ(group_->Record(2).captureFrame, 0) << "idle: no capture frame";
  EXPECT_EQ(Write(0, Group::kPropSyncMode, 3), 0);
  EXPECT_EQ(group_->CaptureRequest(), 0u) << "the trigger clears it";
  EXPECT_EQ(Core(0).CaptureNow(static_cast<uint64_t>(-1), &now), 0);
  for (uint64_t camera = 0; camera < 4; ++camera) {
    EXPECT_EQ(group_->Record(camera).captureFrame, 1) << camera;
  }
  // With a channel it is the camera's own command, which the core takes without effect.
  EXPECT_EQ(Core(0).CaptureNow(0, &now), 0);
}

TEST_F(MultiSync, TheLastCameraToStopTakesTheGroupOutOfSync) {
  Make();
  EXPECT_EQ(Write(0, Group::kPropSyncMode, 3), 0);
  ASSERT_EQ(Core(0).CaptureStart(0), 0);
  ASSERT_EQ(Core(1).CaptureStart(1), 0);
  EXPECT_EQ(Core(0).CaptureStop(0, vrm::kForever), 0);
  EXPECT_EQ(group_->SyncMode(), Group::kSyncClockMaster);
  EXPECT_EQ(Core(1).CaptureStop(1, vrm::kForever), 0);
  EXPECT_EQ(group_->SyncMode(), Group::kSyncOff);
  EXPECT_EQ(group_->GroupFrameRateLimit(), 0);
  // Without the distortion registry the distortion queries are refused.
  EXPECT_EQ(Core(0).DistortionInfoGet(0, nullptr, eICDistCalType{}), 1);
}

TEST_F(MultiSync, SessionEntriesNameTheMastersOnlyInSync) {
  Make();
  EXPECT_EQ(Write(0, Group::kPropClockMaster, 1), 0);
  EXPECT_EQ(Write(0, Group::kPropMaster, 4), 0);
  group_->UpdateStatusInfo(2);
  // Sync off: only the given camera's entry, without masters.
  EXPECT_EQ(Core(2).sessionEntry.channel, 4u);
  EXPECT_EQ(Core(2).sessionEntry.masterCamera, 255);
  EXPECT_EQ(Core(2).sessionEntry.clockMasterCamera, 255);
  EXPECT_EQ(Core(3).sessionEntry.channel, 0u) << "not written in sync mode 0";
  EXPECT_EQ(Write(0, Group::kPropSyncMode, 3), 0);
  group_->UpdateStatusInfo(2);
  for (uint64_t camera = 0; camera < 4; ++camera) {
    EXPECT_EQ(Core(camera).sessionEntry.channel, kChannels[camera]) << camera;
    EXPECT_EQ(Core(camera).sessionEntry.syncMode, Group::kSyncClockMaster);
    EXPECT_EQ(Core(camera).sessionEntry.masterCamera, 2);
    EXPECT_EQ(Core(camera).sessionEntry.clockMasterCamera, 1);
  }
}

// Four cameras, each in another state when its stop comes: booting, preparing, streaming before
// its first frame, streaming with a frame open. In every order of the cameras, each command is
// answered by its own camera's event and no other.
TEST_F(MultiSync, StopsBootsAndPreparationsOfFourCamerasAnswerOnlyTheirOwnInEveryOrder) {
  enum eSlot { kBooting, kPreparing, kBeforeFrame, kFrameOpen };
  std::array<int, 4> order = {0, 1, 2, 3};  // order[slot] is the camera in that state
  int runs = 0;
  do {
    SCOPED_TRACE(testing::Message() << "booting " << order[kBooting] << ", preparing "
                                    << order[kPreparing] << ", before frame " << order[kBeforeFrame]
                                    << ", frame open " << order[kFrameOpen]);
    std::array<sTiming, 4> timings{};
    timings[order[kBooting]].boot = 300;
    timings[order[kPreparing]].config = 200;
    std::vector<uint64_t> started;
    for (int camera = 0; camera < 4; ++camera) {
      if (camera != order[kBooting]) {
        started.push_back(camera);
      }
    }
    Make(timings, started);
    const auto boot = static_cast<uint64_t>(order[kBooting]);
    const auto prep = static_cast<uint64_t>(order[kPreparing]);
    const auto early = static_cast<uint64_t>(order[kBeforeFrame]);
    const auto open = static_cast<uint64_t>(order[kFrameOpen]);
    ASSERT_EQ(Core(open).CaptureStart(kChannels[open]), 0);
    ASSERT_EQ(Core(open).StreamingStart(kChannels[open]), 0);
    const uint64_t opened = KS_inqtime();
    vrm::os::TaskDelay(100);  // the frame of `open` is open

    const uint64_t t0 = KS_inqtime();
    group_->ChannelStartAsync(boot);
    CSender bootWait([&] { return group_->WaitForAsyncStartDone(kChannels[boot]); });
    ASSERT_EQ(Core(prep).CaptureStart(kChannels[prep]), 0);
    ASSERT_EQ(Core(early).CaptureStart(kChannels[early]), 0);
    ASSERT_EQ(Core(early).StreamingStart(kChannels[early]), 0);
    // The stops, sent in the order of the cameras.
    std::unique_ptr<CSender> stops[4];
    for (uint64_t camera = 0; camera < 4; ++camera) {
      stops[camera] = std::make_unique<CSender>(
          [&, camera] { return Core(camera).CaptureStop(kChannels[camera], vrm::kForever); });
    }
    vrm::os::TaskDelay(kSettle + 5);
    EXPECT_TRUE(stops[boot]->done) << "nothing ran on the booting camera";
    EXPECT_TRUE(stops[early]->done) << "no frame was captured yet";
    EXPECT_FALSE(bootWait.done);
    EXPECT_FALSE(stops[prep]->done);
    EXPECT_FALSE(stops[open]->done);
    vrm::os::TaskDelay(700);
    ASSERT_TRUE(bootWait.done && stops[prep]->done && stops[open]->done);
    for (uint64_t camera = 0; camera < 4; ++camera) {
      EXPECT_EQ(stops[camera]->result, 0) << camera;
      EXPECT_EQ(Core(camera).IsStreaming(), false) << camera;
    }
    EXPECT_EQ(bootWait.result, 0);
    EXPECT_EQ(bootWait.answered, t0 + 300);
    EXPECT_EQ(stops[prep]->answered, t0 + 200 + kSettle);
    EXPECT_EQ(stops[open]->answered, opened + 502 + kSettle);
    EXPECT_LE(stops[early]->answered, t0 + kSettle + 1);
    Destroy();
    ++runs;
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(runs, 24);
}

}  // namespace
}  // namespace irisk
