// The synchronised rear group of four cameras on placeholder sensors: its sync modes, masters and
// master/slave parameters through the cameras' command proxies, and the deferred commands of
// four cameras on its one task, each answered only by its own camera's event.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/native/bus.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/capture/CImageCaptureWexaMultiSyncCams.h"
#include "irisk/capture/tests/isp_identity.h"
#include "irisk/drivers/board/tests/quiet_power_supply.h"
#include "irisk/drivers/frontend/CConfigDrvWexa.h"
#include "irisk/geometry/distortion/CDistMultiDrv.h"
#include "irisk/geometry/distortion/tests/distortion_fixture.h"
#include "irisk/records/frame_metadata.h"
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

/// A placeholder sensor that takes its time to boot and configure, and notes the exposure,
/// gain and frame length that a slave start programs. Its clock and line length can be set, so
/// that a master and a slave count in different units.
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
  uint32_t MainClockGet() const override {
    return clock != 0 ? clock : CImageSensorDummy::MainClockGet();
  }
  uint16_t TotalHSizeGet() const override {
    return line != 0 ? line : CImageSensorDummy::TotalHSizeGet();
  }
  float LineTimeGet() const override {
    return clock != 0 ? static_cast<float>(TotalHSizeGet()) * 1e6f / static_cast<float>(clock)
                      : CImageSensorDummy::LineTimeGet();
  }
  float MinFrameTimeGet() override { return 1000.0f; }
  int AnalogGainUpdate(uBTColorEntry16 gain, uBTColorEntry16) override {
    gains.push_back(gain.channel.r);
    return 0;
  }
  int ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t, uint32_t exposure,
                               uint32_t) override {
    programmed.push_back({frameLength, exposure});
    return 0;
  }

  uint32_t clock = 0;  // exposure units a second; 0 the placeholder's
  uint16_t line = 0;   // exposure units a line; 0 the placeholder's
  std::vector<uint16_t> gains;
  struct sProgrammed {
    uint32_t frameLength;
    uint32_t exposure;
  };
  std::vector<sProgrammed> programmed;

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

  CSlowSensor* SensorOf(uint64_t camera) const { return sensors_[camera].get(); }
  using Group::BufferProcessor;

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

  /// Makes the group with every camera but `booting` started, then starts `open` streaming and
  /// waits until its first frame is open; returns when that camera began streaming.
  uint64_t MakeWithAFrameOpen(const std::array<sTiming, 4>& timings, uint64_t booting,
                              uint64_t open) {
    std::vector<uint64_t> started;
    for (uint64_t camera = 0; camera < 4; ++camera) {
      if (camera != booting) {
        started.push_back(camera);
      }
    }
    Make(timings, started);
    EXPECT_EQ(Core(open).CaptureStart(kChannels[open]), 0);
    EXPECT_EQ(Core(open).StreamingStart(kChannels[open]), 0);
    const uint64_t opened = KS_inqtime();
    vrm::os::TaskDelay(100);
    return opened;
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
  CIspIdentityRegister identity_;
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

/// A power supply that notes, at each wait for its rails, how many of the group's cameras have
/// looked for their sensors already (each search logs its start).
class CRailWaits final : public testing::CQuietPowerSupply {
 public:
  CRailWaits() : CQuietPowerSupply("RailWaits") {}
  int RegisterDevice(CDeviceDriverPeripheral*, uint32_t, ePowerRail) override { return 0; }
  int WaitHWReady() override {
    const std::string log = vrm::CNativeRig::LogTake();
    constexpr std::string_view kSearch = "CImageCaptureCore::SensorDiscover";
    for (size_t at = log.find(kSearch); at != std::string::npos; at = log.find(kSearch, at + 1)) {
      ++searches_;
    }
    waits.push_back(searches_);
    return 0;
  }
  std::vector<int> waits;

 private:
  int searches_ = 0;
};

TEST_F(MultiSync, EachCameraWaitsForItsRailsBeforeItsSensorIsLookedFor) {
  CRailWaits rails;
  CPowerSupply* const before = std::exchange(CPowerSupply::instance, &rails);
  group_ = std::make_unique<CTestGroup>(std::array<sTiming, 4>{});
  vrm::CNativeRig::LogTake();
  group_->Run();
  CPowerSupply::instance = before;
  EXPECT_EQ(rails.waits, (std::vector<int>{0, 1, 2, 3}));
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
  const sCase kClock[] = {{4, 0, 2}, {2, 0, 5}, {3, -1, -1}, {5, 0, 3}, {6, -1, -1}, {0, 0, 0}};
  for (const sCase& test : kClock) {
    SCOPED_TRACE(test.value);
    EXPECT_EQ(Write(0, Group::kPropClockMaster, test.value), test.result);
    EXPECT_EQ(group_->ClockMaster(), test.clockMaster);
  }
  // Without a clock master hardware sync does not start.
  EXPECT_EQ(Write(0, Group::kPropClockMaster, 3), -1);
  EXPECT_EQ(Write(0, Group::kPropSyncMode, 3), -1);
  EXPECT_EQ(group_->SyncMode(), Group::kSyncOff);
  EXPECT_EQ(Write(0, Group::kPropClockMaster, 0), 0);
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
  // The named master's frames say they are the preview master's; the others' do not.
  for (uint64_t camera = 0; camera < 4; ++camera) {
    EXPECT_EQ(Core(camera).roleBlock.previewMaster, camera == 0 ? 1 : 0) << camera;
  }

  // A master on channel 2, a slave outside the group and a fourth slave are all refused.
  const sCICMasterParams front{.previewMaster = 2};
  EXPECT_EQ(Core(0).MasterSlaveParamsSet(0, front, 1, slaves), -1);
  sCIspMultiCamSlaveConfig outside[kMultiCamSlaves] = {{.channel = 3}};
  const sCICMasterParams second{.previewMaster = 1};
  EXPECT_EQ(Core(0).MasterSlaveParamsSet(0, second, 1, outside), -1);
  EXPECT_EQ(Core(0).MasterSlaveParamsSet(0, second, 4, slaves), -1);
  EXPECT_EQ(group_->Master(), 0);
  EXPECT_EQ(group_->MasterSlaveConfig(0).count, 3);
  EXPECT_EQ(Core(1).roleBlock.previewMaster, 0) << "a refused change names no one";
  const sCICMasterParams other{.previewMaster = 1, .statisticsMaster = 1};
  EXPECT_EQ(Core(0).MasterSlaveParamsSet(0, other, 1, slaves), 0);
  EXPECT_EQ(Core(0).roleBlock.previewMaster, 0);
  EXPECT_EQ(Core(1).roleBlock.previewMaster, 1);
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
    SCOPED_TRACE(::testing::Message()
                 << "booting " << order[kBooting] << ", preparing " << order[kPreparing]
                 << ", before frame " << order[kBeforeFrame] << ", frame open "
                 << order[kFrameOpen]);
    std::array<sTiming, 4> timings{};
    timings[order[kBooting]].boot = 300;
    timings[order[kPreparing]].config = 200;
    const auto boot = static_cast<uint64_t>(order[kBooting]);
    const auto prep = static_cast<uint64_t>(order[kPreparing]);
    const auto early = static_cast<uint64_t>(order[kBeforeFrame]);
    const auto open = static_cast<uint64_t>(order[kFrameOpen]);
    const uint64_t opened = MakeWithAFrameOpen(timings, boot, open);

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

// The same four cameras with a streaming start among the waiting commands: one camera boots, one
// prepares with its streaming start waiting, one prepares with a stop waiting, one streams with
// a frame open and a stop waiting. In every order, each is answered when its own camera's boot,
// preparation or frame ends, and only the camera that was started streams.
TEST_F(MultiSync, AStreamingStartWaitsForItsOwnPreparationBesideBootsAndStopsInEveryOrder) {
  enum eSlot { kBooting, kStarting, kStopping, kFrameOpen };
  std::array<int, 4> order = {0, 1, 2, 3};  // order[slot] is the camera in that state
  int runs = 0;
  do {
    SCOPED_TRACE(::testing::Message()
                 << "booting " << order[kBooting] << ", starting " << order[kStarting]
                 << ", stopping " << order[kStopping] << ", frame open " << order[kFrameOpen]);
    std::array<sTiming, 4> timings{};
    timings[order[kBooting]].boot = 300;
    timings[order[kStarting]].config = 200;
    timings[order[kStopping]].config = 100;
    const auto boot = static_cast<uint64_t>(order[kBooting]);
    const auto starting = static_cast<uint64_t>(order[kStarting]);
    const auto stopping = static_cast<uint64_t>(order[kStopping]);
    const auto open = static_cast<uint64_t>(order[kFrameOpen]);
    const uint64_t opened = MakeWithAFrameOpen(timings, boot, open);

    const uint64_t t0 = KS_inqtime();
    group_->ChannelStartAsync(boot);
    CSender bootWait([&] { return group_->WaitForAsyncStartDone(kChannels[boot]); });
    ASSERT_EQ(Core(starting).CaptureStart(kChannels[starting]), 0);
    ASSERT_EQ(Core(stopping).CaptureStart(kChannels[stopping]), 0);
    // The commands, sent in the order of the cameras.
    std::unique_ptr<CSender> sent[4];
    for (uint64_t camera = 0; camera < 4; ++camera) {
      if (camera == starting) {
        sent[camera] = std::make_unique<CSender>(
            [&, camera] { return Core(camera).StreamingStart(kChannels[camera]); });
      } else if (camera != boot) {
        sent[camera] = std::make_unique<CSender>(
            [&, camera] { return Core(camera).CaptureStop(kChannels[camera], vrm::kForever); });
      }
    }
    vrm::os::TaskDelay(700);
    ASSERT_TRUE(bootWait.done && sent[starting]->done && sent[stopping]->done && sent[open]->done);
    EXPECT_EQ(bootWait.result, 0);
    EXPECT_EQ(bootWait.answered, t0 + 300);
    EXPECT_EQ(sent[starting]->result, 0);
    EXPECT_EQ(sent[starting]->answered, t0 + 200);
    EXPECT_EQ(sent[stopping]->result, 0);
    EXPECT_EQ(sent[stopping]->answered, t0 + 100 + kSettle);
    EXPECT_EQ(sent[open]->result, 0);
    EXPECT_EQ(sent[open]->answered, opened + 502 + kSettle);
    for (uint64_t camera = 0; camera < 4; ++camera) {
      EXPECT_EQ(Core(camera).IsStreaming(), camera == starting) << camera;
    }
    Destroy();
    ++runs;
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(runs, 24);
}

// A reset of a camera's channel leaves the group's sync, clears its slave delay and turns its
// sensor's own sync off: for the clock master too, whose sensor leaving sync does not touch.
TEST_F(MultiSync, AChannelResetTakesItsCameraOutOfSync) {
  Make();
  ASSERT_EQ(Write(0, Group::kPropSyncMode, 3), 0);
  ASSERT_EQ(SyncOf(0), 1);
  ASSERT_EQ(SyncOf(1), 2);
  group_->ChannelReset(0);
  EXPECT_EQ(group_->SyncMode(), Group::kSyncOff);
  EXPECT_EQ(group_->MasterState(), Group::kMasterIdle);
  for (uint64_t camera = 0; camera < 4; ++camera) {
    EXPECT_EQ(SyncOf(camera), 0) << camera;
    EXPECT_EQ(Core(camera).roleBlock.role, 1u) << camera;
  }
  // A channel outside the group resets nothing.
  ASSERT_EQ(Write(0, Group::kPropSyncMode, 3), 0);
  group_->ChannelReset(2);
  EXPECT_EQ(group_->SyncMode(), Group::kSyncClockMaster);
}

/// The ISP's time code, 6 MHz from the kernel's clock, so that frames carry their start times;
/// every other ISP register is plain storage.
class CTimeCodeBus final : public base::port::Bus {
 public:
  uint64_t Load(uint64_t address, unsigned bytes) override {
    const uint64_t now = uint64_t{KS_inqtime()} * kTicksPerMillisecond;
    if (address == kTimeCodeLow) {
      return static_cast<uint32_t>(now);
    }
    if (address == kTimeCodeHigh) {
      return static_cast<uint32_t>(now >> 32);
    }
    return address >= kRegisters ? words_[address] : Bus::Load(address, bytes);
  }
  void Store(uint64_t address, unsigned bytes, uint64_t value) override {
    if (address >= kRegisters) {
      words_[address] = static_cast<uint32_t>(value);
      return;
    }
    Bus::Store(address, bytes, value);
  }

 private:
  static constexpr uint64_t kRegisters = 0x2'0000'0000;
  static constexpr uint64_t kTimeCodeLow = CConfigDrvWexa::kRegisterBase + 0xF4;
  static constexpr uint64_t kTimeCodeHigh = CConfigDrvWexa::kRegisterBase + 0xF8;
  static constexpr uint64_t kTicksPerMillisecond = 6000;
  std::map<uint64_t, uint32_t> words_;
};

/// Streams cameras `cameras` in sync mode `value` of property 1331, the clock master and master
/// camera 0, and waits for `frames` frame periods of the placeholder (500 ms).
constexpr double kMasterClock = 24e6;  // 100 µs lines of 2400
constexpr double kSlaveClock = 40e6;   // 100 µs lines of 4000
constexpr double kSlaveLine = 4000;

/// A slave's start values, by a model of the matching written apart from the group.
struct sMatched {
  double lines;
  double exposure;
  double gain;
};
sMatched MatchedStart(uint64_t master, uint32_t ratio, uint16_t masterGain,
                      uint32_t masterExposureClocks, uint32_t masterLines) {
  const double t = ratio / 256.0;
  const double frameUs = masterLines * 2400 / kMasterClock * 1e6;
  const double lines = std::floor(frameUs / (kSlaveLine / kSlaveClock * 1e6)) - 3;
  const double e = masterExposureClocks * kSlaveClock / kMasterClock;
  double exposure = e;
  double gain = masterGain * t;
  if (t < 1 && gain < 256) {
    exposure = e / 256 * masterGain * t;
    gain = 256;
  } else if (t >= 1) {
    const bool shortOne = e <= kSlaveClock * 8200 / 1e6;
    exposure = std::min(master == 1 && shortOne ? e * t : e, lines * kSlaveLine);
    gain = e * t / exposure * masterGain;
  }
  return {lines, exposure, gain};
}

class MultiSyncStream : public MultiSync {
 protected:
  void SetUp() override {
    base::port::AttachBus(&bus_);
    top_ =
        std::make_unique<CConfigDrvWexa>("WexaConfigDrv", nullptr, CConfigDrvWexa::kRegisterBase);
  }
  void TearDown() override {
    Destroy();
    delete std::exchange(CDistMultiDrv::ms_distMultiDrv, nullptr);
    top_.reset();
    base::port::AttachBus(nullptr);
  }
  void Stream(std::vector<uint64_t> cameras, uint32_t value, int frames) {
    ASSERT_EQ(Write(0, Group::kPropSyncMode, value), 0);
    for (uint64_t camera : cameras) {
      ASSERT_EQ(Core(camera).CaptureStart(kChannels[camera]), 0);
    }
    for (uint64_t camera : cameras) {
      ASSERT_EQ(Core(camera).StreamingStart(kChannels[camera]), 0);
    }
    Run(frames);
  }
  void Run(int frames) {
    for (int i = 0; i < frames; ++i) {
      vrm::os::TaskDelay(500);
      Collect();
    }
  }
  /// Takes the frames that the cameras sent: each one's sync word, by camera.
  void Collect() {
    for (uint64_t camera = 0; camera < 4; ++camera) {
      vrm::vrmMsg message;
      while (pins_[camera]->main.Pend(&message, vrm::kNoWait) == 0) {
        vrm::CBuffer* const* list = message.buffers.list;
        if (message.buffers.count > 1 && list[1] != nullptr) {
          tags[camera].push_back(list[1]->Data<sMetaData>()->exposure.syncWord);
          counts[camera].push_back(list[1]->Data<sMetaData>()->frameCount);
          pixelSizes[camera].push_back(list[1]->Data<sMetaData>()->pixelSizeMm);
          statsMasters[camera].push_back(list[1]->Data<sMetaData>()->algo.statsMaster);
        }
        for (uint64_t i = 0; i < message.buffers.count; ++i) {
          if (list[i] != nullptr) {
            list[i]->Release();
          }
        }
      }
    }
  }
  /// Signals one of the camera's frame events, as its hardware would.
  void Event(uint64_t camera, eCaptureSignal event) {
    int count = 0;
    const vrm::Semaphore* list = Core(camera).SignalListGet(&count);
    ASSERT_GT(count, static_cast<int>(event));
    vrm::os::SemaphoreSignal(list[event]);
    vrm::os::TaskDelay(1);
  }
  /// The group frame ends at the source done of every camera with a frame in flight.
  void SourceDone(uint64_t camera) { Event(camera, kSignalSourceDone); }
  std::vector<uint32_t> tags[4];
  std::vector<uint32_t> counts[4];       // the frame numbers of the sent records
  std::vector<float> pixelSizes[4];      // the lens model's pixel size in each sent record
  std::vector<uint8_t> statsMasters[4];  // whether each sent record is the statistics master's
  CTimeCodeBus bus_;
  std::unique_ptr<CConfigDrvWexa> top_;
};

// The slave starts with the clock master's exposure carried into its own sensor's units at the
// exposure ratio of the two cameras: judged by the light it gathers, exposure time x gain, which
// must be the ratio times the master's. The slave's frame, with hardware sync, is the master's
// frame time in slave lines less three, so that it is ready for the master's next trigger.
TEST_F(MultiSyncStream, ASlaveStartsWithTheMastersLightAtItsRatioAndAFrameThreeLinesShort) {
  struct sCase {
    uint32_t ratio;       // property 1332 of the slave, 8.8
    uint16_t masterGain;  // 8.8
    uint32_t exposureUs;  // the master's
  };
  const sCase kCases[] = {{128, 512, 5000}, {128, 384, 5000}, {64, 1024, 2000}};
  for (const sCase& test : kCases) {
    SCOPED_TRACE(::testing::Message() << "ratio " << test.ratio << " gain " << test.masterGain);
    Make();
    CSlowSensor& master = *group_->SensorOf(0);
    CSlowSensor& slave = *group_->SensorOf(1);
    master.clock = 24'000'000;  // 100 µs lines of 2400
    master.line = 2400;
    slave.clock = 40'000'000;  // 100 µs lines of 4000
    slave.line = 4000;
    ASSERT_EQ(Write(1, Group::kPropAERatio, test.ratio), 0);
    ASSERT_EQ(Write(0, Group::kPropSyncMode, 3), 0);
    ASSERT_EQ(Core(0).CaptureStart(0), 0);
    ASSERT_EQ(Core(1).CaptureStart(1), 0);
    ASSERT_EQ(Core(1).StreamingStart(1), 0);
    EXPECT_FALSE(slave.IsStreamingGet()) << "a slave waits for its master";
    ASSERT_EQ(Core(0).StreamingStart(0), 0);
    sAEMetaData& m = Core(0).FrameRecord()->ae;
    const uint32_t masterLines = 5000;
    m.exposureClocks = test.exposureUs * 24;
    m.analogGain = test.masterGain;
    m.frameLengthLines = masterLines;
    vrm::os::TaskDelay(600);
    ASSERT_TRUE(slave.IsStreamingGet()) << "started at the master's first frame done";
    ASSERT_FALSE(slave.programmed.empty());
    ASSERT_FALSE(slave.gains.empty());
    const double slaveUs = slave.programmed[0].exposure / 40.0;
    const double light = slaveUs * slave.gains[0];
    const double expected = test.ratio / 256.0 * test.exposureUs * test.masterGain;
    EXPECT_NEAR(light, expected, expected * 1e-3);
    EXPECT_GE(slave.gains[0], 256) << "no gain below 1.0: the exposure shortens instead";
    EXPECT_EQ(slave.programmed[0].frameLength, masterLines - 3);
    Destroy();
  }
}

// The slave's start values against a model of the matching written apart from it: the
// master's exposure in the slave's clock, then below a ratio of 1 the gain falls with the ratio
// and, under 1.0, the exposure takes the rest; above 1 a wide master's slave keeps its exposure
// and raises its gain, while a tele master's slave lengthens a short exposure instead, up to its
// frame. The frame is the master's frame time in slave lines, three lines short.
TEST_F(MultiSyncStream, ASlavesStartValuesAreThoseOfTheMatchingModel) {
  struct sCase {
    uint64_t master;      // the clock master and master camera; the other of 0 and 1 is the slave
    uint32_t ratio;       // property 1332 of the slave, 8.8
    uint16_t masterGain;  // 8.8
    uint32_t exposureUs;  // the master's
    uint32_t masterLines;
  };
  const sCase kCases[] = {
      {0, 128, 256, 5000, 5000},   // half: the exposure halves, the gain stays 1.0
      {0, 128, 384, 5000, 5000},   // half of 1.5 is below 1.0: three quarters of the exposure
      {0, 512, 300, 5000, 5000},   // twice, wide master: the gain doubles
      {1, 512, 256, 5000, 5000},   // twice, tele master, short exposure: it doubles
      {1, 512, 300, 10000, 5000},  // tele master, past 8.2 ms: the gain doubles
      {1, 512, 256, 8000, 100},    // tele master, doubled past the slave's frame: the frame's
  };
  for (const sCase& test : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << "master " << test.master << " ratio " << test.ratio << " gain "
                 << test.masterGain << " exposure " << test.exposureUs << " µs, "
                 << test.masterLines << " lines");
    const uint64_t s = 1 - test.master;
    const uint64_t channel = kChannels[test.master];
    Make();
    CSlowSensor& master = *group_->SensorOf(test.master);
    CSlowSensor& slave = *group_->SensorOf(s);
    master.clock = static_cast<uint32_t>(kMasterClock);
    master.line = 2400;
    slave.clock = static_cast<uint32_t>(kSlaveClock);
    slave.line = static_cast<uint16_t>(kSlaveLine);
    ASSERT_EQ(Write(channel, Group::kPropClockMaster, static_cast<uint32_t>(channel)), 0);
    ASSERT_EQ(Write(channel, Group::kPropMaster, static_cast<uint32_t>(channel)), 0);
    ASSERT_EQ(Write(kChannels[s], Group::kPropAERatio, test.ratio), 0);
    ASSERT_EQ(Write(0, Group::kPropSyncMode, 3), 0);
    ASSERT_EQ(Core(test.master).CaptureStart(channel), 0);
    ASSERT_EQ(Core(s).CaptureStart(kChannels[s]), 0);
    ASSERT_EQ(Core(s).StreamingStart(kChannels[s]), 0);
    ASSERT_FALSE(slave.IsStreamingGet());
    ASSERT_EQ(Core(test.master).StreamingStart(channel), 0);
    sAEMetaData& m = Core(test.master).FrameRecord()->ae;
    m.exposureClocks = static_cast<uint32_t>(test.exposureUs * kMasterClock / 1e6);
    m.analogGain = test.masterGain;
    m.frameLengthLines = test.masterLines;
    vrm::os::TaskDelay(600);
    ASSERT_TRUE(slave.IsStreamingGet());
    ASSERT_FALSE(slave.programmed.empty());
    ASSERT_FALSE(slave.gains.empty());

    const sMatched want =
        MatchedStart(test.master, test.ratio, test.masterGain, m.exposureClocks, test.masterLines);
    EXPECT_EQ(slave.programmed[0].frameLength, want.lines);
    EXPECT_NEAR(slave.programmed[0].exposure, want.exposure, 1.0);
    EXPECT_NEAR(slave.gains[0], want.gain, 1.0);
    Destroy();
  }
}

// Four cameras started in sync: each of the three that wait for the master, the depth camera
// among them, starts with the master's light matched at its own ratio, by the same model; the
// depth camera keeps the ratio it has by default, 1.
TEST_F(MultiSyncStream, FourCamerasInSyncStartEachSlaveAtItsOwnRatio) {
  constexpr uint32_t kRatios[] = {256, 128, 512, 256};  // camera 0 is the master
  constexpr uint16_t kMasterGain = 300;
  constexpr uint32_t kExposureUs = 5000, kMasterLines = 5000;
  Make();
  for (uint64_t camera = 0; camera < 4; ++camera) {
    CSlowSensor& sensor = *group_->SensorOf(camera);
    sensor.clock = static_cast<uint32_t>(camera == 0 ? kMasterClock : kSlaveClock);
    sensor.line = static_cast<uint16_t>(camera == 0 ? 2400 : kSlaveLine);
  }
  ASSERT_EQ(Write(0, Group::kPropClockMaster, 0), 0);
  ASSERT_EQ(Write(0, Group::kPropMaster, 0), 0);
  for (uint64_t camera = 1; camera < 3; ++camera) {
    ASSERT_EQ(Write(kChannels[camera], Group::kPropAERatio, kRatios[camera]), 0);
  }
  ASSERT_EQ(Write(0, Group::kPropSyncMode, 3), 0);
  for (uint64_t camera = 0; camera < 4; ++camera) {
    ASSERT_EQ(Core(camera).CaptureStart(kChannels[camera]), 0);
  }
  for (uint64_t camera = 1; camera < 4; ++camera) {
    ASSERT_EQ(Core(camera).StreamingStart(kChannels[camera]), 0);
  }
  for (uint64_t camera = 1; camera < 4; ++camera) {
    EXPECT_FALSE(group_->SensorOf(camera)->IsStreamingGet()) << camera << " waits for its master";
  }
  ASSERT_EQ(Core(0).StreamingStart(0), 0);
  sAEMetaData& m = Core(0).FrameRecord()->ae;
  m.exposureClocks = static_cast<uint32_t>(kExposureUs * kMasterClock / 1e6);
  m.analogGain = kMasterGain;
  m.frameLengthLines = kMasterLines;
  vrm::os::TaskDelay(600);
  for (uint64_t camera = 1; camera < 4; ++camera) {
    SCOPED_TRACE(camera);
    CSlowSensor& slave = *group_->SensorOf(camera);
    ASSERT_TRUE(slave.IsStreamingGet());
    ASSERT_FALSE(slave.programmed.empty());
    ASSERT_FALSE(slave.gains.empty());
    const sMatched want =
        MatchedStart(0, kRatios[camera], kMasterGain, m.exposureClocks, kMasterLines);
    EXPECT_EQ(slave.programmed[0].frameLength, want.lines);
    EXPECT_NEAR(slave.programmed[0].exposure, want.exposure, 1.0);
    EXPECT_NEAR(slave.gains[0], want.gain, 1.0);
  }
}

// In sync, the lens model reaches the records at the master's start of frame, for every camera
// at once: the wide camera's frames carry its lens's pixel size, the tele camera's, which has
// no lens pair, carry none.
TEST_F(MultiSyncStream, TheMastersStartOfFrameBringsEachCamerasLensModelIntoItsRecord) {
  Make();
  // After the cameras' start, whose hand-over finds no calibration in these sensors.
  CDistMultiDrv* multi = CDistMultiDrv::CreateOnce(vrm::CRoot::Instance());
  multi->AddLensPair(kLensPairWideOnly);
  const sDistortionCalData cal =
      testing::Calibration(testing::sLensSpec{}, testing::eCoefficientPlace::kPairTable);
  multi->SetCalibrationData(kDistCamWide, &cal, nullptr);
  multi->SetSensorSize(kDistCamWide, 4032, 3024);
  multi->SetImageSize(kDistCamWide, 4032, 3024);
  Stream({0, 1}, 1, 4);
  ASSERT_GE(pixelSizes[0].size(), 3u);
  ASSERT_GE(pixelSizes[1].size(), 3u);
  // The first record was prepared before the first start of frame.
  for (size_t i = 1; i < pixelSizes[0].size(); ++i) {
    EXPECT_FLOAT_EQ(pixelSizes[0][i], 0.00122F) << "frame " << i;
  }
  for (const float size : pixelSizes[1]) {
    EXPECT_EQ(size, 0.0F);
  }
}

// Two and four cameras in sync: the frames of one capture instant carry one tag, with the
// synchronised bit, and each camera's tags rise from frame to frame.
TEST_F(MultiSyncStream, TwoOrFourCamerasCarryOneTagPerCaptureInstant) {
  struct sCase {
    std::vector<uint64_t> cameras;
    uint32_t counted;  // cameras whose frame went to the ISP at the instant's start
  };
  // The depth camera (3) is not counted.
  const sCase kCases[] = {{{0, 1}, 2}, {{0, 1, 2, 3}, 3}};
  for (const sCase& test : kCases) {
    SCOPED_TRACE(::testing::Message() << test.cameras.size() << " cameras");
    for (auto& list : tags) {
      list.clear();
    }
    Make();
    Stream(test.cameras, 1, 6);
    for (uint64_t camera : test.cameras) {
      SCOPED_TRACE(camera);
      ASSERT_GE(tags[camera].size(), 3u);
      for (size_t i = 1; i < tags[camera].size(); ++i) {
        EXPECT_GT(tags[camera][i] & 0xFFFFFF, tags[camera][i - 1] & 0xFFFFFF);
      }
    }
    // Frames prepared before the group's first synchronisation step carry no tag.
    for (auto& list : tags) {
      std::erase(list, 0u);
    }
    std::vector<uint32_t> common = tags[test.cameras[0]];
    for (uint64_t camera : test.cameras) {
      std::vector<uint32_t> both;
      std::set_intersection(common.begin(), common.end(), tags[camera].begin(), tags[camera].end(),
                            std::back_inserter(both));
      common = both;
    }
    ASSERT_GE(common.size(), 2u) << "instants that all the cameras share";
    EXPECT_EQ(common.back() >> 24 & 0xF, test.counted);
    for (uint32_t tag : common) {
      EXPECT_NE(tag & 0x80000000u, 0u);
    }
    for (uint64_t camera = 0; camera < 4; ++camera) {
      if (std::find(test.cameras.begin(), test.cameras.end(), camera) == test.cameras.end()) {
        EXPECT_TRUE(tags[camera].empty()) << "camera " << camera << " does not stream";
      }
    }
    // One camera's frames say that they are the statistics master's: the clock master's.
    int masters = 0;
    for (uint64_t camera : test.cameras) {
      ASSERT_FALSE(statsMasters[camera].empty());
      EXPECT_EQ(statsMasters[camera].back(), Core(camera).roleBlock.clockMaster) << camera;
      masters += statsMasters[camera].back();
      statsMasters[camera].clear();
    }
    EXPECT_EQ(masters, 1);
    Destroy();
  }
}

// Without a hardware trigger the cameras run free. A slave whose frames end 10 ms after the
// master's, past the master's next start of frame, finds the master's frame no longer marked done
// and waits; its frame must still be done before its next one starts, and none is lost: both
// cameras give a frame every half second, each numbered after the one before.
TEST_F(MultiSyncStream, ASlaveWhoseFrameEndsAfterTheMastersNextStartLosesNoFrame) {
  Make();
  ASSERT_EQ(Write(0, Group::kPropSyncMode, 1), 0);
  ASSERT_EQ(Core(0).CaptureStart(kChannels[0]), 0);
  ASSERT_EQ(Core(1).CaptureStart(kChannels[1]), 0);
  ASSERT_EQ(Core(0).StreamingStart(kChannels[0]), 0);
  vrm::os::TaskDelay(10);
  ASSERT_EQ(Core(1).StreamingStart(kChannels[1]), 0);
  Run(6);
  for (uint64_t camera : {0, 1}) {
    SCOPED_TRACE(camera);
    EXPECT_GE(counts[camera].size(), 5u);
    for (size_t i = 1; i < counts[camera].size(); ++i) {
      EXPECT_EQ(counts[camera][i], counts[camera][i - 1] + 1);
    }
  }
}

// A master switch asked for while the group streams: the roles move at the master's next start
// of frame, the switch stays pending through that group frame, and the requested camera becomes
// the master when the last camera's source done ends it.
TEST_F(MultiSyncStream, AMasterSwitchMidStreamMovesTheRolesThenTheMasterAtTheFramesEnd) {
  Make();
  Stream({0, 1}, 1, 3);
  EXPECT_EQ(Core(0).roleBlock.aeMaster, 1);
  EXPECT_EQ(Core(0).roleBlock.role, 1u);
  EXPECT_EQ(Core(1).roleBlock.aeMaster, 0);
  EXPECT_EQ(Core(1).roleBlock.role, 3u);
  EXPECT_EQ(Core(0).roleBlock.clockMaster, 1) << "the statistics master";
  EXPECT_EQ(Core(1).roleBlock.clockMaster, 0);
  EXPECT_NE(group_->AETriggerMask() & 1, 0u) << "the master's exposure ran";

  ASSERT_EQ(Write(0, Group::kPropMaster, 1), 0);
  EXPECT_EQ(group_->Master(), 0) << "camera 1 streams";
  EXPECT_EQ(group_->RequestedMaster(), 1);
  Run(1);
  EXPECT_EQ(Core(1).roleBlock.aeMaster, 1);
  EXPECT_EQ(Core(1).roleBlock.role, 1u);
  EXPECT_EQ(Core(1).roleBlock.roleChanged, 1);
  EXPECT_EQ(Core(0).roleBlock.aeMaster, 0);
  EXPECT_EQ(Core(0).roleBlock.role, 3u);
  EXPECT_EQ(Core(0).roleBlock.roleChanged, 1);
  EXPECT_EQ(group_->MasterSwitchPending(), 1);
  EXPECT_EQ(group_->Master(), 0);
  SourceDone(0);
  EXPECT_EQ(group_->Master(), 0) << "camera 1's frame is still in flight";
  SourceDone(1);
  EXPECT_EQ(group_->Master(), 1);
  EXPECT_EQ(group_->MasterSwitchPending(), 0);
  EXPECT_EQ(group_->AETriggerMask(), 0u) << "the group frame is complete";
  EXPECT_EQ(Core(0).roleBlock.roleChanged, 0) << "the new roles have run a group frame";
  EXPECT_EQ(Core(1).roleBlock.roleChanged, 0);
  // Camera 1's start of frame now leads: its exposure runs first.
  Run(1);
  EXPECT_NE(group_->AETriggerMask() & 2, 0u);
}
// Between the group frame's end and the master's next frame done, a slave's frame end waits for
// the master; the depth camera's does not, as no later step would run it.
TEST_F(MultiSyncStream, ASlavesFrameEndWaitsForTheMastersFrameDoneButTheDepthCamerasDoesNot) {
  Make();
  Stream({0, 1, 2, 3}, 1, 3);
  vrm::os::TaskDelay(100);  // mid-frame: the master's frame is done, the group frame not yet
  for (uint64_t camera : {0, 1, 2}) {
    SourceDone(camera);
  }
  ASSERT_EQ(group_->Record(0).frameDoneDeferred, 0) << "the group frame is complete";
  Event(1, kSignalStartOfFrame);
  Event(3, kSignalStartOfFrame);
  EXPECT_EQ(group_->Record(1).frameEndDeferred, 1);
  EXPECT_EQ(group_->Record(3).frameEndDeferred, 0);
  Event(0, kSignalStartOfFrame);
  EXPECT_EQ(group_->Record(1).frameEndDeferred, 0) << "run by the master's frame end";
}

// In sync, exposure results wait for a start of frame: one each, in the order they came, and a
// fourth while three wait is dropped. Every result's buffer goes back at once.
TEST_F(MultiSyncStream, ExposureResultsInSyncWaitForAStartOfFrameEach) {
  Make();
  Stream({0, 1}, 1, 2);
  static constexpr uint64_t kSizes[] = {sizeof(sAEMetaDataExt)};
  vrm::CBufferPoolStatic results{"AeResults", nullptr, 4, 1, kSizes, kAlignments};
  vrm::CNativeRig::LogTake();
  for (uint16_t counter = 41; counter <= 44; ++counter) {
    vrm::CBuffer* buffer = results.Get(vrm::kNoWait);
    ASSERT_NE(buffer, nullptr);
    auto* result = buffer->Data<sAEMetaDataExt>();
    *result = {};
    result->ae.flags = kAEFlagExposure;
    result->ae.exposureClocks = 100000;
    result->ae.analogGain = 256;
    result->ae.aeUpdateCounter = counter;
    buffer->PayloadSet(sizeof(sAEMetaDataExt));
    group_->BufferProcessor(CImageCaptureCore::kInputAE, 1, &buffer, 0, nullptr);
  }
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              ::testing::HasSubstr("AE cache pool is empty, drop AE update"));
  EXPECT_EQ(results.BufferInPoolGet(), 4u);
  std::vector<uint16_t> applied;
  for (int frame = 0; frame < 4; ++frame) {
    Run(1);
    applied.push_back(Core(0).CurrentMetaData()->aeUpdateCounter);
  }
  EXPECT_EQ(applied, (std::vector<uint16_t>{41, 42, 43, 43}));
}

// The statistics master's white-balance result hands every other camera the master's white
// balance matched to it: the gains with green twice, the ISP gains likewise, the white point with
// the master's detection weight, and the spread of the ISP gains. An entry not computed this frame,
// a frame whose white balance is locked, and the result of a camera that is not the statistics
// master change nothing.
TEST_F(MultiSyncStream, TheStatisticsMastersWhiteBalanceReachesEachOtherCameraMatchedToIt) {
  Make();
  Stream({0, 1, 2}, 1, 2);
  static constexpr uint64_t kSizes[] = {sizeof(sAWBMetaData)};
  vrm::CBufferPoolStatic results{"AwbResults", nullptr, 2, 1, kSizes, kAlignments};
  auto entry = [](uint32_t r, uint32_t g, uint32_t b, uint32_t scale) {
    sSlaveCameraAWBParam e{};
    e.valid = 1;
    e.cct = 5200;
    e.gain[0] = r;
    e.gain[1] = g;
    e.gain[2] = b;
    e.calibratedGain[0] = r * scale;
    e.calibratedGain[1] = g * scale;
    e.calibratedGain[2] = b * scale;
    e.x = 14.25f;
    e.y = 16.5f;
    e.detection = 0.75f;
    return e;
  };
  auto send = [&](uint64_t camera, uint64_t channel, const sSlaveCameraAWBParam& e) {
    vrm::CBuffer* buffer = results.Get(vrm::kNoWait);
    ASSERT_NE(buffer, nullptr);
    auto* result = buffer->Data<sAWBMetaData>();
    *result = {};
    result->slave[channel] = e;
    buffer->PayloadSet(sizeof(sAWBMetaData));
    group_->BufferProcessor(camera * Group::kInputsPerCamera + CImageCaptureCore::kInputAWB, 1,
                            &buffer, 0, nullptr);
  };
  auto gains = [&](uint64_t camera) {
    const sMetaData* m = Core(camera).CurrentMetaData();
    return std::vector<uint16_t>(std::begin(m->wbGain), std::end(m->wbGain));
  };
  send(0, 1, entry(6000, 4096, 8000, 1));
  const sMetaData* tele = Core(1).CurrentMetaData();
  EXPECT_EQ(gains(1), (std::vector<uint16_t>{6000, 4096, 4096, 8000}));
  EXPECT_EQ(
      std::vector<uint16_t>(std::begin(tele->ae.wbCalGain[0]), std::end(tele->ae.wbCalGain[0])),
      (std::vector<uint16_t>{6000, 4096, 4096, 8000}));
  EXPECT_EQ(tele->ae.wbGainMaxRatio, 8000 * 4096 / 4096);
  EXPECT_EQ(tele->matchedWhitePoint.ratio, 8000);
  EXPECT_EQ(tele->matchedWhitePoint.cct, 5200u);
  EXPECT_FLOAT_EQ(tele->matchedWhitePoint.x, 14.25f);
  EXPECT_FLOAT_EQ(tele->matchedWhitePoint.y, 16.5f);
  EXPECT_FLOAT_EQ(tele->matchedWhitePoint.daylight, 0.75f) << "the master's detection weight";
  EXPECT_EQ(results.BufferInPoolGet(), 2u) << "the result went back";

  // ISP gains past 16 bits: saturated, and the spread of the gains as they are.
  send(0, 4, entry(3000, 2048, 5000, 20));
  EXPECT_EQ(gains(2), (std::vector<uint16_t>{3000, 2048, 2048, 5000}));
  EXPECT_EQ(Core(2).CurrentMetaData()->ae.wbCalGain[0][0], 60000);
  EXPECT_EQ(Core(2).CurrentMetaData()->ae.wbCalGain[0][3], 65535);
  EXPECT_EQ(Core(2).CurrentMetaData()->ae.wbGainMaxRatio, 5000 * 4096 / 2048);

  sSlaveCameraAWBParam zero = entry(6000, 4096, 8000, 1);
  zero.calibratedGain[1] = 0;
  send(0, 1, zero);
  EXPECT_EQ(tele->ae.wbGainMaxRatio, 0) << "no spread without a smallest gain";

  sSlaveCameraAWBParam stale = entry(7000, 4096, 7000, 1);
  stale.valid = 0;
  send(0, 1, stale);
  Core(1).FrameRecord()->captureCore.wbLock = 1;
  send(0, 1, entry(7000, 4096, 7000, 1));
  EXPECT_EQ(gains(1), (std::vector<uint16_t>{6000, 4096, 4096, 8000}));
  send(1, 4, entry(7000, 4096, 7000, 1));
  EXPECT_EQ(gains(2), (std::vector<uint16_t>{3000, 2048, 2048, 5000}));
}

// The secondary integration of a split readout, a quarter of the main one: below half a flicker
// period it is the quarter itself; past a period it spans whole periods, and the gain makes up
// the light; it never passes the budget.
TEST(MultiSyncSecondary, TheSecondaryIntegrationKeepsItsLightInWholeFlickerPeriods) {
  struct sCase {
    uint32_t exposure;
    uint16_t gain;
    uint32_t budget;
    uint32_t flicker;
  };
  const sCase kCases[] = {
      {1000, 256, 100000, 10000},     // a quarter of 1000, far below the period
      {200000, 256, 1000000, 10000},  // 50000 wanted: whole periods, light kept
      {200000, 512, 1000000, 10000},
      {200000, 256, 25000, 10000},  // the budget cuts it to two periods
      {200000, 256, 100000, 0},     // no flicker: the quarter
  };
  for (const sCase& test : kCases) {
    SCOPED_TRACE(::testing::Message() << test.exposure << " " << test.gain << " " << test.budget);
    sAEMetaData record{};
    record.exposureClocks = test.exposure;
    record.analogGain = test.gain;
    record.ispGain = 300;
    Group::SetSifrParam(&record, 0.25f, test.budget, test.flicker);
    const double want = test.exposure * (test.gain / 256.0) * 0.25;
    EXPECT_LE(record.sifrExposureClocks, test.budget);
    EXPECT_EQ(record.sifrIspGain, 300);
    if (test.flicker == 0 || want < test.flicker / 2.0) {
      EXPECT_EQ(record.sifrExposureClocks, static_cast<uint32_t>(want));
      EXPECT_EQ(record.sifrAnalogGain, 256);
    } else {
      EXPECT_EQ(record.sifrExposureClocks % test.flicker, 0u);
      const double light = record.sifrExposureClocks * (record.sifrAnalogGain / 256.0);
      if (record.sifrExposureClocks < test.budget) {
        EXPECT_NEAR(light, want, want * 0.01);
      }
    }
  }
}
}  // namespace
}  // namespace irisk
