// The depth projector of a rear camera's capture core, with a projector model that fires only while
// enabled, out of standby and out of protection: the look-up table and the sequence building the
// control table that drives it and the sensor's exposure, loop-backs, a proximity report turning
// it off after the driver's number of pulses and back on when cleared, each fault reaching the
// host on "IO_T2H", the permission to switch on, and a stop in every run state leaving it dark.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_capture.h"
#include "irisk/bases/CCommandProxy.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CMotionCaptureBase.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "irisk/capture/projector_words.h"
#include "irisk/capture/testing/core_projector_steps.h"
#include "irisk/capture/tests/projector_doubles.h"
#include "irisk/capture/tof/tests/tof_doubles.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/records/capture_replies.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::CErrorChannel;
using testing::CExposureSensor;
using testing::CProjectorModel;
using testing::Send;

class CProjectorCore : public CImageCaptureCoreWexa {
 public:
  CProjectorCore() : CImageCaptureCoreWexa("IC0", vrm::CRoot::Instance(), 60, 0, nullptr, false) {}
  using CImageCaptureCore::BufferPool;
  using CImageCaptureCore::DataProcessor;
  using CImageCaptureCore::debugFlags_;
  using CImageCaptureCore::dopplerWindow_;
  using CImageCaptureCore::hostMeta_;
  using CImageCaptureCore::HostMetadataSectionInit;
  using CImageCaptureCore::hostSections_;
  using CImageCaptureCore::manualExposureTime_;
  using CImageCaptureCore::meta_;
  using CImageCaptureCore::MiscBufferRequest;
  using CImageCaptureCore::motionLink_;
  using CImageCaptureCore::projectorRun_;
  using CImageCaptureCore::throttleWord_;
};

/// The always-on processor's link: the Doppler signals it was given, and what it answers.
class CDopplerLink : public CMotionCaptureBase {
 public:
  CDopplerLink() : CMotionCaptureBase("DopplerLink", nullptr, 10, 0) {}
  struct sSignal {
    uint32_t state, type, value;
    bool operator==(const sSignal&) const = default;
  };
  int SendDrusaCmdToLUMO(uint32_t command) override {
    commands.push_back(command);
    return 0;
  }
  // The projector's temperature chip is not on this link.
  int SendI2CReadMsgToLUMO(uint32_t, uint8_t, uint8_t, uint16_t, uint8_t, uint8_t*) override {
    return -1;
  }
  int SendI2CWriteMsgToLUMO(uint32_t, uint8_t, uint8_t, uint16_t, uint8_t, uint8_t*) override {
    return -1;
  }
  int SendDrusaSignalToDoppler(uint32_t state, uint32_t type, uint32_t value) override {
    signals.push_back({state, type, value});
    return answer;
  }
  std::vector<sSignal> signals;
  std::vector<uint32_t> commands;  // 0 subscribes to the Doppler report, 1 ends it
  int answer = 0;
};

/// A mode of the look-up table: group 1's current and on-time, and its control word.
ProjectorMode Mode(uint32_t current, uint32_t onTime, uint32_t control = 0) {
  ProjectorMode mode = {};
  mode.control = control;
  mode.groups[0].current = current;
  mode.groups[0].delay = onTime;
  return mode;
}

class CaptureProjector : public ::testing::Test {
 protected:
  void SetUp() override {
    core_ = std::make_unique<CProjectorCore>();
    core_->AttachDevice(kDeviceImageSensor, &sensor_);
    core_->AttachDevice(kDeviceStrobe, &projector_);
    core_->meta_ = &record_;
    core_->ProjectorReset();
    core_->ProjectorInit();
    projector_.powered = 1;
    projector_.spec.kind = 0x01020007;
  }
  void TearDown() override {
    core_->ProjectorRelease();
    core_->meta_ = nullptr;
    core_->AttachDevice(kDeviceStrobe, nullptr);
    core_->AttachDevice(kDeviceImageSensor, nullptr);
    core_.reset();
  }
  /// Modes at look-up indexes; then the sequence of {index, count}, through the host's commands.
  void Table(std::initializer_list<std::pair<uint32_t, ProjectorMode>> modes,
             std::vector<uint16_t> indexes, std::vector<uint16_t> counts) {
    indexes.push_back(64);
    counts.push_back(0);
    indexes.resize(64, 64);
    counts.resize(64, 0);
    ASSERT_TRUE(Send<ic_cmd::ProjectorSequenceSet>(*core_, {indexes.data(), counts.data()}));
    // The sequence's look-up updates clear the control words: the modes come after it.
    for (const auto& [index, mode] : modes) {
      ProjectorMode m = mode;
      m.slot = index;
      ASSERT_TRUE(Send<ic_cmd::ProjectorLUTSet>(*core_, {m, 0}));
    }
    core_->ProjectorSeqCreate(true);
  }
  void Start() {
    core_->ProjectorStart();
    projector_.currents.clear();
    sensor_.exposures.clear();
  }
  vrm::CNativeRig rig_{{.channels = true}};
  CKernelTimeCode timeCode_;
  CErrorChannel host_;
  CSMBusControllerDummy bus_{"ProjectorBus", nullptr};
  CProjectorModel projector_{&bus_};
  CExposureSensor sensor_;
  sMetaData record_ = {};
  std::unique_ptr<CProjectorCore> core_;
};

TEST_F(CaptureProjector, TheLookUpTableAndSequenceDriveTheProjectorAndTheExposure) {
  Table({{2, Mode(100, 1000)}, {5, Mode(400, 2000)}}, {2, 5}, {3, 1});
  ASSERT_EQ(core_->ControlEntries(), 4u) << "three of mode 2 and one of mode 5";
  Start();
  EXPECT_EQ(core_->ProjectorRunState(), 1);
  for (int frame = 0; frame < 8; ++frame) {
    core_->ProjectorControl();
  }
  EXPECT_EQ(projector_.currents, (std::vector<uint32_t>{100, 100, 100, 400, 100, 100, 100, 400}));
  // Each change of pulse reaches the sensor a frame ahead, so that the exposure matches it.
  EXPECT_EQ(sensor_.exposures, (std::vector<uint32_t>{2000, 1000, 2000, 1000}));
  EXPECT_TRUE(projector_.Lit());
  EXPECT_EQ(record_.ae.projector.groups[0].current, 400u) << "the frame's mode in its metadata";
}

TEST_F(CaptureProjector, AFrameSkipIntervalHoldsEachModeForItsFrames) {
  Table({{2, Mode(100, 1000)}, {5, Mode(400, 1000)}}, {2, 5}, {1, 1});
  ASSERT_EQ(core_->ControlEntries(), 2u);
  core_->PropertyAccess(0x509, 2, true);
  ASSERT_EQ(core_->ControlEntries(), 4u);
  core_->ProjectorStart();
  projector_.currents.clear();
  for (int frame = 0; frame < 4; ++frame) {
    core_->ProjectorControl();
  }
  EXPECT_EQ(projector_.currents, (std::vector<uint32_t>{100, 100, 400, 400}));
}

TEST_F(CaptureProjector, TheTorchBitOfTheDebugFlagsStepsTheProjectorAndAResetResumesIt) {
  constexpr uint32_t kTorch = 1u << 19;
  projector_.torchSteps.clear();
  core_->PropertyAccess(0x5A2, kTorch | 1, true);
  core_->PropertyAccess(0x5A2, kTorch | 3, true);  // the bit stays: no step
  core_->PropertyAccess(0x5A2, 3, true);
  EXPECT_EQ(projector_.torchSteps, (std::vector<uint32_t>{4, 5}));
  EXPECT_EQ(core_->PropertyAccess(0x5A2, 0, false), 3u);
  core_->PropertyAccess(0x541, 7, true);
  EXPECT_EQ(projector_.resumes, 1);
}

TEST_F(CaptureProjector, ALoopBackRepeatsItsRunAndThenStepsPastItself) {
  // Mode 7 is a loop marker: back to the first entry twice, then on to mode 3.
  Table({{2, Mode(100, 1000)}, {5, Mode(400, 1000)}, {7, Mode(0, 0, 0xA000)}, {3, Mode(300, 1000)}},
        {2, 5, 7, 3}, {1, 1, 2, 1});
  ASSERT_EQ(core_->ControlEntries(), 4u);
  EXPECT_EQ(core_->ControlTable()[2].mode.control, 0xA000u);
  Start();
  for (int frame = 0; frame < 9; ++frame) {
    core_->ProjectorControl();
  }
  EXPECT_EQ(projector_.currents,
            (std::vector<uint32_t>{100, 400, 100, 400, 100, 400, 300, 100, 400}));
}

TEST_F(CaptureProjector, TablesThatCannotBeBuiltLeaveNoneAndSpecialCurrentsResolve) {
  // A sequence that ends at its first slot builds nothing and stops the projector.
  Table({}, {}, {});
  EXPECT_EQ(core_->ControlTable(), nullptr);
  EXPECT_EQ(core_->ProjectorRunState(), 0);
  // 0xCAFE takes the default current, 0xCA1B the maximum: 0 when the projector record has none.
  projector_.spec.defaultCurrent[0] = 700;
  projector_.spec.maxCurrent[1] = 0;
  ProjectorMode mode = Mode(0xCAFE, 1000);
  mode.groups[1].current = 0xCA1B;
  mode.slot = 9;
  ASSERT_TRUE(Send<ic_cmd::ProjectorLUTSet>(*core_, {mode, 0}));
  EXPECT_EQ(core_->ProjectorLUT()[9].mode.groups[0].current, 700u);
  EXPECT_EQ(core_->ProjectorLUT()[9].mode.groups[1].current, 0u);
  // A sequence too long for the table is refused whole: 64 slots of 65535 frames.
  ASSERT_TRUE(Send<ic_cmd::ProjectorLUTSet>(*core_, {Mode(100, 1000), 0}));
  std::vector<uint16_t> all(64, 0);
  std::vector<uint16_t> longest(64, 0xFFFF);
  ASSERT_TRUE(Send<ic_cmd::ProjectorSequenceSet>(*core_, {all.data(), longest.data()}));
  EXPECT_EQ(core_->ControlTable(), nullptr);
  // An index of 64 is refused.
  ProjectorMode far = Mode(1, 1);
  core_->ProjectorLUTUpdate(&far, 64, 0);
  EXPECT_EQ(core_->ProjectorLUT()[64].mode.groups[0].current, 0u);
}

TEST_F(CaptureProjector, AProximityReportTurnsItOffAfterThreePulsesAndBackOnWhenCleared) {
  Table({{2, Mode(100, 1000)}}, {2}, {4});
  Start();
  core_->ProjectorControl();
  ASSERT_TRUE(projector_.Lit());
  // The depth engine's report on input 9: something too close.
  const uint32_t tooClose[3] = {1u << 16, 7, 0};
  core_->DataProcessor(CImageCaptureCore::kInputDepthSafety, sizeof tooClose,
                       const_cast<uint32_t*>(tooClose));
  core_->ProjectorControl();
  core_->ProjectorControl();
  EXPECT_TRUE(projector_.Lit()) << "two pulses counted, the driver allows three";
  EXPECT_EQ(core_->SafetyState(), 1);
  core_->ProjectorControl();
  EXPECT_TRUE(projector_.protection) << "off at the third";
  EXPECT_FALSE(projector_.Lit());
  EXPECT_EQ(core_->SafetyState(), 3);
  core_->ProjectorControl();
  EXPECT_NE(core_->ProjectorErrorFlags() & 0x2000, 0) << "a cause while not firing: safety off";

  // The host's safety query (request 3, 4).
  uint32_t state = 0;
  uint32_t offCount = 0;
  uint32_t values[7] = {};
  ASSERT_TRUE(Send<ic_cmd::ProjectorRequest>(*core_, {3, 4, &state, &offCount, values, 28}));
  EXPECT_EQ(state, 3u);
  EXPECT_EQ(offCount, 1u);
  EXPECT_EQ(values[0], 4u) << "the depth cause counted in four frames";

  const uint32_t cleared[3] = {0, 8, 0};
  core_->DataProcessor(CImageCaptureCore::kInputDepthSafety, sizeof cleared,
                       const_cast<uint32_t*>(cleared));
  core_->ProjectorControl();
  EXPECT_FALSE(projector_.protection);
  EXPECT_TRUE(projector_.Lit()) << "back on";
  ASSERT_TRUE(Send<ic_cmd::ProjectorRequest>(*core_, {3, 4, &state, &offCount, values, 28}));
  EXPECT_EQ(state, 0u);
}

// The record's bytes where the driver puts them: the latches, the continuity state and status and
// the device state, the companion chips' status and the two throttle status words; every other
// byte is a trap that no report may carry.
TEST_F(CaptureProjector, EachFaultReachesTheHostOnItsChannel) {
  std::memset(projector_.errors.bytes, 0xEE, sizeof projector_.errors.bytes);
  const struct {
    size_t at;
    uint8_t value;
  } bytes[] = {{0, 0x01},  {1, 0xC4},  {2, 0x03},  {3, 0x00},  {4, 0x05},  {8, 0x0A},
               {9, 0x0B},  {10, 0x24}, {16, 0x1A}, {17, 0x1B}, {24, 0x2A}, {25, 0x2B},
               {32, 0x10}, {33, 0x00}, {34, 0x20}, {35, 0x00}};
  for (const auto& b : bytes) {
    projector_.errors.bytes[b.at] = b.value;
  }
  projector_.fault = 0x7C01;
  core_->ProjectorErrorFilter(-1);
  struct sExpected {
    uint32_t kind;
    uint32_t value;
  };
  for (const sExpected& expected : {sExpected{3, 0x01C40300}, sExpected{4, 0x050A0B24},
                                    sExpected{6, 0x1A1B}, sExpected{5, 0x2A2B}}) {
    const sCIspErrorNotification message = host_.Notification();
    EXPECT_EQ(message.header.id, CISP_CMD_CH_ERROR_NOTIFICATION);
    EXPECT_EQ(message.kind, expected.kind);
    EXPECT_EQ(message.value, expected.value);
    EXPECT_EQ(message.stream, 0u) << "camera 0";
  }
  EXPECT_EQ(core_->ProjectorErrorFlags() & 0x1E0, 0x1E0);
  EXPECT_EQ(core_->throttleWord_, 0x8000'0030u) << "the sum of the two status words, new";
  // No fault, no report.
  core_->ProjectorErrorFilter(-1);
  EXPECT_FALSE(host_.t2h.Receive().has_value());
}

TEST_F(CaptureProjector, DopplerWindowSignalsNeedAStartFirst) {
  record_.captureCore.dopplerType = 0;
  EXPECT_EQ(core_->ProjectorDopplerSignal(0, 3, 500), -1);
  EXPECT_EQ(core_->ProjectorDopplerSignal(0, 2, 0), -1);
  EXPECT_EQ(record_.captureCore.dopplerType, 0);
  EXPECT_EQ(core_->ProjectorDopplerSignal(1, 1, 33333), 0);
  EXPECT_EQ(record_.captureCore.dopplerState, 1);
  EXPECT_EQ(core_->ProjectorDopplerSignal(1, 3, 500), 0) << "a window once started";
  EXPECT_EQ(record_.captureCore.dopplerType, 3);
  EXPECT_EQ(core_->ProjectorDopplerSignal(1, 0, 0), 0);
  EXPECT_EQ(record_.captureCore.dopplerState, 255) << "stopped";
}

TEST_F(CaptureProjector, DopplerSignalsReachTheLinkUnlessSwitchedOff) {
  using Signals = std::vector<CDopplerLink::sSignal>;
  CDopplerLink link;
  core_->motionLink_ = &link;
  record_.captureCore.dopplerType = 0;
  EXPECT_EQ(core_->ProjectorDopplerSignal(1, 254, 33333), 0);
  EXPECT_EQ(record_.captureCore.dopplerType, 1) << "a start from the window goes as a start";
  link.answer = -7;
  EXPECT_EQ(core_->ProjectorDopplerSignal(1, 3, 500), -7) << "the link's answer";
  link.answer = 0;
  EXPECT_EQ(core_->ProjectorDopplerSignal(1, 3, 500), 0) << "a window request is always sent";
  EXPECT_EQ(link.signals, (Signals{{1, 1, 33333}, {1, 3, 500}, {1, 3, 500}}));

  // Doppler signals off: the frame's record follows, the link hears nothing.
  link.signals.clear();
  core_->debugFlags_ |= projector::kNoDopplerSignals;
  EXPECT_EQ(core_->ProjectorDopplerSignal(2, 1, 40000), 0);
  EXPECT_EQ(record_.captureCore.dopplerState, 2);
  EXPECT_TRUE(link.signals.empty());
  core_->debugFlags_ &= ~projector::kNoDopplerSignals;

  // The window update: the first firing frame starts the Doppler state; a state that the frame's
  // record no longer holds is sent again. A huge least lead keeps the window itself shut.
  core_->motionLink_ = nullptr;
  Table({{2, Mode(100, 1000)}}, {2}, {4});
  Start();
  core_->ProjectorControl();
  ASSERT_TRUE(projector_.Lit());
  core_->motionLink_ = &link;
  core_->dopplerWindow_ = 0x0FFFFFFF;
  core_->ProjectorUpdateDopplerWindow();
  ASSERT_EQ(link.signals.size(), 1u);
  EXPECT_EQ(link.signals[0].state, 1u);
  EXPECT_EQ(link.signals[0].type, 1u);
  record_.captureCore.dopplerState = 9;
  core_->ProjectorUpdateDopplerWindow();
  ASSERT_EQ(link.signals.size(), 2u);
  EXPECT_EQ(link.signals[1].state, 9u) << "the record's state, as a start";
  EXPECT_EQ(link.signals[1].type, 1u);

  // The host's switch that disables the window tells the link its value first.
  link.signals.clear();
  core_->SpecialFn(0, 0x20171013, CImageCaptureCore::kDopplerConfirmation, 0x55);
  EXPECT_EQ(link.signals, (Signals{{1, 1, 0x55}}));
  core_->motionLink_ = nullptr;
}

// A stream's projector subscribes to the always-on processor's Doppler report at its start and
// ends it at its stop, unless the link is switched off; each start counts its usage afresh.
TEST_F(CaptureProjector, AStreamSubscribesToTheDopplerReportAndCountsItsUsageAfresh) {
  CDopplerLink link;
  core_->motionLink_ = &link;
  Table({{2, Mode(100, 1000)}}, {2}, {1});
  Start();
  EXPECT_EQ(link.commands, (std::vector<uint32_t>{0}));
  ASSERT_EQ(link.signals.size(), 1u);
  EXPECT_EQ(link.signals[0].type, projector::kDopplerStart);
  core_->ProjectorControl();
  core_->ProjectorConfigCheck(0);
  sProjectorUsage usage = {};
  ASSERT_TRUE(Send<ic_cmd::ProjectorUsageGet>(*core_, {&usage}));
  EXPECT_EQ(usage.totals[3], 1000u);
  core_->ProjectorStop(false);
  EXPECT_EQ(link.commands, (std::vector<uint32_t>{0, 1}));

  link.commands.clear();
  core_->debugFlags_ |= projector::kNoMotionLink;
  Table({{2, Mode(100, 1000)}}, {2}, {1});
  Start();
  EXPECT_TRUE(link.commands.empty()) << "the link is switched off";
  ASSERT_TRUE(Send<ic_cmd::ProjectorUsageGet>(*core_, {&usage}));
  EXPECT_EQ(usage.totals[3], 0u) << "a new stream's usage";
  core_->ProjectorStop(false);
  core_->motionLink_ = nullptr;
}

TEST_F(CaptureProjector, AllowOnNeedsASpecNewerThan0x101) {
  for (const auto& [version, allowed] : {std::pair{0x101u, false}, std::pair{0x102u, true}}) {
    projector_.spec.kind = version << 16 | 7;
    projector_.DenyOn();
    tChannelRecord<ic_cmd::ProjectorAllowOn> record = {};
    core_->ProjectorCommand(ic_cmd::ProjectorAllowOn::code, sizeof record,
                            reinterpret_cast<uint8_t*>(&record));
    EXPECT_EQ(projector_.OnPermissionGet() > 0, allowed) << std::hex << version;
  }
}

TEST_F(CaptureProjector, AStopInEveryRunStateLeavesItDark) {
  using testing::eProjectorStop;
  for (eProjectorStop how :
       {eProjectorStop::kCaptureStop, eProjectorStop::kPowerOff, eProjectorStop::kForceOff,
        eProjectorStop::kHardStop, eProjectorStop::kProtected}) {
    Table({{2, Mode(100, 1000)}}, {2}, {2});
    projector_.AllowOn();
    Start();
    core_->ProjectorControl();
    ASSERT_TRUE(projector_.Lit());
    testing::ProjectorStopBy(*core_, how, [this] { projector_.protection = true; });
    if (how == eProjectorStop::kForceOff) {
      EXPECT_LT(projector_.OnPermissionGet(), 0) << "locked down";
    }
    EXPECT_FALSE(projector_.Lit()) << static_cast<int>(how);
    core_->ProjectorControl();
    EXPECT_FALSE(projector_.Lit()) << "the next frame fires nothing " << static_cast<int>(how);
    core_->ProjectorStop(true);
    EXPECT_EQ(core_->ProjectorRunState(), 0);
    EXPECT_FALSE(projector_.Lit());
  }
}

// The host's force-off reaches a time-of-flight laser too: it is locked down, so that nothing
// lights it until the host allows it again.
TEST_F(CaptureProjector, ForceOffLocksATimeOfFlightLaserDown) {
  testing::CTofLaserModel laser;
  core_->AttachDevice(kDeviceStrobe, &laser);
  laser.AllowOn();
  tChannelRecord<ic_cmd::ProjectorForceOff> record = {};
  core_->ProjectorCommand(ic_cmd::ProjectorForceOff::code, sizeof record,
                          reinterpret_cast<uint8_t*>(&record));
  EXPECT_EQ(laser.OnPermissionGet(), CStrobeDriver::kLockedDown);
  core_->AttachDevice(kDeviceStrobe, &projector_);
}

// The frame's projector section: what fired, its pulse and currents, the depth engine's codes and
// the temperatures in 1/32 degrees at the new buffer; the throttle and error words at frame done,
// each reported once. A buffer too short for the section gets nothing.
TEST_F(CaptureProjector, TheFramesProjectorSectionTellsWhatFiredAndWhatWentWrong) {
  constexpr uint64_t kSizes[] = {512};
  constexpr uint64_t kAlignments[] = {64};
  vrm::CBufferPoolStatic pool{"Host", nullptr, 1, 1, kSizes, kAlignments};
  core_->HostMetadataSectionInit();
  core_->hostSections_ = uint64_t{1} << kHostMetaProjector;  // the host's switch: only this one
  core_->BufferPool(5, &pool);
  Table({{2, Mode(100, 1000)}}, {2}, {3});
  Start();
  core_->ProjectorControl();
  core_->ProjectorControl();  // the second copy of mode 2 fires
  projector_.pattern[0] = 4096;
  projector_.pattern[1] = 7;
  projector_.temperature.status = 2;
  projector_.temperature.temperature[0] = 25.5f;
  projector_.temperature.temperature[1] = -3.99f;
  projector_.temperature.temperature[6] = 40.03125f;
  core_->MiscBufferRequest();
  ASSERT_NE(core_->hostMeta_, nullptr);
  const CHostMetaBuffer host(core_->hostMeta_->Data<uint8_t>(), core_->hostMeta_->Size());
  const auto* section = host.SectionAs<sCIspMetaDataSharedProjector>(kHostMetaProjector);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->magic, 0x100A);
  EXPECT_EQ(section->firing, 1);
  EXPECT_EQ(section->kind, 3) << "the flood";
  EXPECT_EQ(section->count, 1) << "the copy that fires";
  EXPECT_EQ(section->pulseWidth, 1000u);
  EXPECT_EQ(section->currents123[0], 100u);
  EXPECT_EQ(section->compatibility[0], 4096);
  EXPECT_EQ(section->compatibility[1], 7);
  EXPECT_EQ(section->temperatures[0], 816);
  EXPECT_EQ(section->temperatures[1], -127) << "toward zero";
  EXPECT_EQ(section->furtherTemperature, 1281);
  EXPECT_EQ(section->entryLit, 0);
  const sCIspErrorNotification warning = host_.Notification();
  EXPECT_EQ(warning.kind, 8u);
  EXPECT_EQ(warning.value, static_cast<uint32_t>(-127) | 1u << 31);

  projector_.errors.bytes[0] = 0x01;
  projector_.fault = 0x7C01;
  core_->ProjectorErrorFilter(-1);
  while (host_.t2h.Receive().has_value()) {
  }
  core_->throttleWord_ = 0x8000'0005;
  auto* written = host.SectionAs<sCIspMetaDataSharedProjector>(kHostMetaProjector);
  core_->ProjectorMetaUpdate(false);
  EXPECT_EQ(written->throttle, 0x8000'0005u);
  EXPECT_EQ(written->errors[0] >> 24, 0x01u);
  core_->ProjectorMetaUpdate(false);
  EXPECT_EQ(written->throttle, 0u) << "reported once";
  EXPECT_EQ(written->errors[0], 0u);

  // A buffer that ends inside the section.
  core_->hostMeta_->Release();
  core_->hostMeta_ = nullptr;
  constexpr uint64_t kShort[] = {sizeof(sCIspMetaDataShared) + 40};
  vrm::CBufferPoolStatic small{"Short", nullptr, 1, 1, kShort, kAlignments};
  vrm::CBuffer* buffer = small.Get(vrm::kNoWait);
  ASSERT_NE(buffer, nullptr);
  buffer->Data<sCIspMetaDataShared>()->sectionOffset[kHostMetaProjector] =
      sizeof(sCIspMetaDataShared);
  const std::vector<uint8_t> before(buffer->Data<uint8_t>(),
                                    buffer->Data<uint8_t>() + buffer->Size());
  core_->hostMeta_ = buffer;
  core_->ProjectorMetaUpdate(true);
  core_->ProjectorMetaUpdate(false);
  EXPECT_EQ(std::vector<uint8_t>(buffer->Data<uint8_t>(), buffer->Data<uint8_t>() + buffer->Size()),
            before);
  core_->hostMeta_ = nullptr;
  buffer->Release();
  core_->BufferPool(5, nullptr);
}

TEST_F(CaptureProjector, UsageAndTheCommandsWithoutAProjectorAnswerZero) {
  Table({{2, Mode(100, 1000)}}, {2}, {1});
  Start();
  core_->ProjectorControl();
  core_->ProjectorConfigCheck(0);  // a pulse of 1000 µs with group 1 at 100 mA
  sProjectorUsage usage = {};
  ASSERT_TRUE(Send<ic_cmd::ProjectorUsageGet>(*core_, {&usage}));
  EXPECT_EQ(usage.totals[3], 1000u) << "a weak first group";
  core_->ProjectorStop(true);
  core_->ProjectorRelease();
  core_->AttachDevice(kDeviceStrobe, nullptr);
  usage.totals[3] = 7;
  ASSERT_TRUE(Send<ic_cmd::ProjectorUsageGet>(*core_, {&usage}));
  EXPECT_EQ(usage.totals[3], 0u);
}

/// A projector driver that counts its deletions.
class CCountedProjector : public CStrobeDriver {
 public:
  CCountedProjector(CSMBusController* bus, uint32_t kind, int* deleted)
      : CStrobeDriver("Projector", nullptr, nullptr, bus, 0x60), kind_(kind), deleted_(deleted) {}
  ~CCountedProjector() override { ++*deleted_; }
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  void PowerOff() override {}
  int SetStrobe(uint32_t) override { return 0; }
  int DurationGet(uint32_t*, uint32_t*) override { return 0; }
  uint32_t GetLEDType() override { return kind_; }

 private:
  uint32_t kind_;
  int* deleted_;
};

/// A power supply whose registry the test can read.
class CRegistrySupply : public CPowerSupply {
 public:
  CRegistrySupply() : CPowerSupply("RegistrySupply", nullptr, 0) {}
  int Standby(bool) override { return 0; }
  bool CmdTurnOffDevicePower(uint32_t) override { return false; }
  uint32_t ConvertPowerRailBitfields(uint32_t, ePowerRail) override { return 0; }
  using CPowerSupply::DeviceAt;
};

/// A core whose strobe discovery made, as its probe would.
class COwningCore : public CProjectorCore {
 public:
  void Discovered(CStrobeDriver* strobe) {
    devices_[kDeviceStrobe] = strobe;
    strobeOwned_ = true;
    if (CPowerSupply* power = CPowerSupply::instance) {
      power->RegisterDevice(strobe, 0, kRailStrobe);
    }
  }
  /// The sensor that discovery's probe made, registered on the sensor rail.
  void DiscoveredSensor(CImageSensor* sensor) {
    devices_[kDeviceImageSensor] = sensor;
    installedSensor_ = sensor;
    installedOwned_ = true;
    if (CPowerSupply* power = CPowerSupply::instance) {
      power->RegisterDevice(sensor, 0, kRailSensor);
    }
  }
  using CImageCaptureCore::captureState_;
  using CImageCaptureCore::PropertyAccess;
};

// Bit 2 of property 0x5A1 deletes the depth projector's driver that discovery made, once: the
// core and the power supply forget it, and the core's own end does not delete it again. A driver
// attached from outside is only forgotten, a flash LED is kept, and a capture that runs keeps its
// projector. A projector never deleted goes with its core.
TEST(CaptureProjectorDriver, BitTwoOfTheErrorFlagSwitchDeletesTheProjectorThatTheCoreOwnsOnce) {
  vrm::CNativeRig rig;
  CRegistrySupply supply;
  CPowerSupply::instance = &supply;
  CSMBusControllerDummy bus("ProjectorBus", nullptr);
  struct sCase {
    uint32_t kind;
    bool owned;
    eCaptureState state;
    bool forgotten;    // by the property
    int deletedAfter;  // deletions once the property was written; then once the core is gone
    int deletedAtEnd;
  };
  const sCase cases[] = {
      {4, true, kCaptureIdle, true, 1, 1},       {5, true, kCaptureStopped, true, 1, 1},
      {4, false, kCaptureIdle, true, 0, 0},      {0, true, kCaptureIdle, false, 0, 1},
      {4, true, kCaptureStreaming, false, 0, 1}, {5, true, kCaptureStarted, false, 0, 1},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " owned " << c.owned << " state "
                                      << static_cast<int>(c.state));
    int deleted = 0;
    auto* strobe = new CCountedProjector(&bus, c.kind, &deleted);
    {
      COwningCore core;
      if (c.owned) {
        core.Discovered(strobe);
      } else {
        core.AttachDevice(kDeviceStrobe, strobe);
      }
      core.captureState_ = c.state;
      core.PropertyAccess(0x5A1, 0x4, true);
      EXPECT_EQ(core.PropertyAccess(0x5A1, 0, false), 0x4u) << "the switch keeps its value";
      EXPECT_EQ(core.Device(kDeviceStrobe) == nullptr, c.forgotten);
      EXPECT_EQ(deleted, c.deletedAfter);
      if (c.forgotten) {
        EXPECT_EQ(supply.DeviceAt(0, kRailStrobe), nullptr);
      }
      core.captureState_ = kCaptureStopped;
    }
    EXPECT_EQ(deleted, c.deletedAtEnd);
    EXPECT_EQ(supply.DeviceAt(0, kRailStrobe), nullptr);
    if (deleted == 0) {
      delete strobe;
    }
  }
  CPowerSupply::instance = nullptr;
}

// A sensor that discovery made goes out of the power supply's registry when it goes: when the
// sensor-install property replaces it, and with its core. The power sequence would otherwise
// switch a deleted sensor on and off.
TEST(CaptureOwnedSensor, ASensorThatDiscoveryMadeLeavesThePowerSupplysRegistryWithIt) {
  vrm::CNativeRig rig;
  CRegistrySupply supply;
  CPowerSupply::instance = &supply;
  for (const bool replaced : {true, false}) {
    SCOPED_TRACE(replaced ? "replaced by the install property" : "gone with the core");
    {
      COwningCore core;
      core.DiscoveredSensor(new CImageSensorDummy("Discovered", nullptr));
      ASSERT_NE(supply.DeviceAt(0, kRailSensor), nullptr);
      if (replaced) {
        // No fake sensor answers this selector: the camera is left without a sensor.
        core.PropertyAccess(0x5B0, 5, true);
        EXPECT_EQ(core.Device(kDeviceImageSensor), nullptr);
        EXPECT_EQ(supply.DeviceAt(0, kRailSensor), nullptr);
      }
    }
    EXPECT_EQ(supply.DeviceAt(0, kRailSensor), nullptr);
  }
  CPowerSupply::instance = nullptr;
}

}  // namespace
}  // namespace irisk
