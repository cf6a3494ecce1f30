// The IR projector of channel 3 on the generation-6 filter, with a projector model that lights
// only while it is enabled, out of standby and out of protection, and that notes every mode it was
// given: the mode table and pattern building the frame sequence that drives it and the sensor's
// exposure, a depth-proximity report turning it off after the driver's number of pulses and back
// on when cleared, each fault reaching the host on "IO_T2H" with the frame number, and a stop in
// every run state leaving it dark.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "irisk/abi/back_channel.h"
#include "irisk/abi/host_metadata_capture.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CMotionCaptureBase.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/capture/gen6/tests/quil_rig.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "irisk/capture/tests/projector_doubles.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/testing/CHostEnd.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::CErrorChannel;
using testing::CExposureSensor;
using testing::CProjectorModel;
using testing::TwoModePattern;

class CProjectorRig : public CQuilRig {
 public:
  CProjectorRig(CStrobeDriver* projector, CImageSensor* sensor) : CQuilRig(3, 60) {
    Attach(kDeviceImageSensor, sensor);
    Attach(kDeviceStrobe, projector);
    Initialization();
  }
  void Record(sMetaData* record) { meta_ = record; }
  void Frames(uint32_t count) { outputFrames_ = count; }
  /// The frame's host metadata, its header listing the projector section at `offset` as the
  /// filter's table has it.
  void HostMeta(vrm::CBuffer* buffer, uint32_t offset) {
    hostMeta_ = buffer;
    hostSections_[kHostMetaProjector].enabled = buffer != nullptr ? 1 : 0;
    hostSections_[kHostMetaProjector].offset = offset;
    if (buffer != nullptr) {
      auto* header = buffer->Data<sCIspMetaDataShared>();
      header->sectionCount = kHostMetaSections;
      header->sectionOffset[kHostMetaProjector] = offset;
    }
  }
  /// A new buffer of the frame, its header written from the filter's own table.
  void HostMetaTaken(vrm::CBuffer* buffer) {
    hostMeta_ = buffer;
    HostMetaHeaderInit(buffer);
  }
  uint32_t HostMetaEnd() const { return hostMetaEnd_; }
  using CImageCaptureQuil::controlCount_;
  using CImageCaptureQuil::frameRate_;
  using CImageCaptureQuil::IsProjector;
  using CImageCaptureQuil::ispTimers_;
  using CImageCaptureQuil::motionLink_;
  using CImageCaptureQuil::NowUs;
  using CImageCaptureQuil::PDESafetyUpdate;
  using CImageCaptureQuil::powerCycled_;
  using CImageCaptureQuil::ProjectorConfigCheck;
  using CImageCaptureQuil::ProjectorControl;
  using CImageCaptureQuil::ProjectorDopplerSignalSend;
  using CImageCaptureQuil::ProjectorErrorFilter;
  using CImageCaptureQuil::projectorErrorHandling_;
  using CImageCaptureQuil::ProjectorLUTUpdate;
  using CImageCaptureQuil::ProjectorMetaUpdate;
  using CImageCaptureQuil::ProjectorOptions;
  using CImageCaptureQuil::ProjectorPatternSet;
  using CImageCaptureQuil::ProjectorPowerOff;
  using CImageCaptureQuil::ProjectorPowerOn;
  using CImageCaptureQuil::ProjectorRequestAnswer;
  using CImageCaptureQuil::projectorRunState_;
  using CImageCaptureQuil::ProjectorSeqCreate;
  using CImageCaptureQuil::ProjectorStart;
  using CImageCaptureQuil::projectorStartState_;
  using CImageCaptureQuil::ProjectorStop;
  using CImageCaptureQuil::ProjectorUpdateDopplerWindow;
  using CImageCaptureQuil::PropertyAccess;
  using CImageCaptureQuil::readoutTime_;
  using CImageCaptureQuil::streaming_;
  int DeviceStreamingStart() { return CImageCaptureQuil::StartDeviceStreaming(0, 0, 0); }
  void Firing(bool on) { frameOutput_ = on; }
  uint32_t PeriodUs() const { return FramePeriodUs(); }
};

class QuilProjector : public ::testing::Test {
 protected:
  void SetUp() override {
    filter_ = std::make_unique<CProjectorRig>(&projector_, &sensor_);
    filter_->Record(&record_);
  }
  void TearDown() override {
    filter_->Record(nullptr);
    filter_->Attach(kDeviceStrobe, nullptr);
    filter_->Attach(kDeviceImageSensor, nullptr);
    filter_.reset();
  }
  /// Modes 2 (100 mA, 1000 µs) and 5 (400 mA, 2000 µs); the pattern mode 2 x 3, mode 5 x 1.
  void Sequence() { TwoModePattern(*filter_); }
  vrm::CNativeRig rig_{{.channels = true}};
  CKernelTimeCode timeCode_;
  CErrorChannel host_;
  CSMBusControllerDummy bus_{"ProjectorBus", nullptr};
  CProjectorModel projector_{&bus_};
  CExposureSensor sensor_;
  sMetaData record_ = {};
  std::unique_ptr<CProjectorRig> filter_;
};

TEST_F(QuilProjector, TheTableAndPatternDriveTheProjectorAndTheExposure) {
  Sequence();
  EXPECT_EQ(filter_->controlCount_, 4u) << "three of mode 2 and one of mode 5";
  filter_->ProjectorStart();
  projector_.currents.clear();
  sensor_.exposures.clear();
  for (int frame = 0; frame < 8; ++frame) {
    filter_->ProjectorControl();
  }
  EXPECT_EQ(projector_.currents, (std::vector<uint32_t>{100, 100, 100, 400, 100, 100, 100, 400}));
  // Each change of pulse goes to the sensor one frame ahead, so that the exposure matches it.
  EXPECT_EQ(sensor_.exposures, (std::vector<uint32_t>{1000, 2000, 1000, 2000, 1000}));
  EXPECT_TRUE(projector_.Lit());
}

TEST_F(QuilProjector, TheProjectorSectionTellsTheHostThePulseAndItsCurrents) {
  Sequence();
  filter_->ProjectorStart();
  filter_->ProjectorControl();
  constexpr uint64_t kSizes[] = {512};
  constexpr uint64_t kAlignments[] = {64};
  vrm::CBufferPoolStatic pool("Host", nullptr, 1, 1, kSizes, kAlignments);
  vrm::CBuffer* host = pool.Get(vrm::kNoWait);
  ASSERT_NE(host, nullptr);
  std::memset(host->Data(), 0xA5, host->Size());
  // Temperatures go in 1/32 degree; a broken sensor's readings saturate or, no number, read 0.
  projector_.temperature.temperature[0] = 25.5f;
  projector_.temperature.temperature[1] = NAN;
  projector_.temperature.temperature[2] = 1e9f;
  projector_.temperature.temperature[6] = -INFINITY;
  filter_->HostMeta(host, kHostMetaHeaderBytes);
  filter_->ProjectorMetaUpdate(true);
  sCIspMetaDataSharedProjector section{};
  std::memcpy(&section, host->Data<uint8_t>() + kHostMetaHeaderBytes, sizeof section);
  EXPECT_EQ(section.magic, 0x100A);
  EXPECT_EQ(section.zero, 0u);
  EXPECT_EQ(section.pulseWidth, 1000u) << "mode 2's on-time";
  EXPECT_EQ(section.currents123[0], 100u);
  EXPECT_EQ(section.throttle, 0u) << "nothing to report";
  EXPECT_EQ(section.temperatures[0], 816);
  EXPECT_EQ(section.temperatures[1], 0);
  EXPECT_EQ(section.temperatures[2], std::numeric_limits<int32_t>::max());
  EXPECT_EQ(section.furtherTemperature, std::numeric_limits<int32_t>::min());
  // A section that would run past the buffer is not written.
  std::memset(host->Data(), 0xA5, host->Size());
  filter_->HostMeta(host, 512 - sizeof section + 4);
  const std::vector<uint8_t> before(host->Data<uint8_t>(), host->Data<uint8_t>() + host->Size());
  filter_->ProjectorMetaUpdate(true);
  filter_->ProjectorMetaUpdate(false);
  EXPECT_EQ(std::memcmp(host->Data(), before.data(), before.size()), 0);
  filter_->HostMeta(nullptr, 0);
  host->Release();
}

TEST_F(QuilProjector, WithItsSectionSwitchedOffTheProjectorLeavesTheFramesHeaderAsTheHostReadsIt) {
  // No projector kind was named when the filter laid its sections out, so the projector section is
  // off; the frame's metadata still carries everything else, the exposure first of all.
  Sequence();
  filter_->ProjectorStart();
  filter_->ProjectorControl();
  const uint64_t sizes[] = {filter_->HostMetaEnd()};
  constexpr uint64_t kAlignments[] = {64};
  vrm::CBufferPoolStatic pool("Host", nullptr, 1, 1, sizes, kAlignments);
  vrm::CBuffer* host = pool.Get(vrm::kNoWait);
  ASSERT_NE(host, nullptr);
  std::memset(host->Data(), 0, host->Size());
  filter_->HostMetaTaken(host);
  const sCIspMetaDataShared header = *host->Data<sCIspMetaDataShared>();
  ASSERT_EQ(header.sectionOffset[kHostMetaProjector], 0u);
  ASSERT_EQ(header.sectionOffset[kHostMetaExposure], 5312u);
  filter_->ProjectorMetaUpdate(true);
  filter_->ProjectorMetaUpdate(false);
  const auto& after = *host->Data<sCIspMetaDataShared>();
  EXPECT_EQ(after.version, kHostMetaVersion);
  EXPECT_EQ(after.sectionCount, kHostMetaSections);
  EXPECT_EQ(std::memcmp(&after, &header, sizeof header), 0);
  filter_->HostMeta(nullptr, 0);
  host->Release();
}

TEST_F(QuilProjector, AProximityReportTurnsItOffAfterThreePulsesAndBackOnWhenCleared) {
  Sequence();
  filter_->ProjectorStart();
  filter_->ProjectorControl();
  ASSERT_TRUE(projector_.Lit());
  filter_->PDESafetyUpdate(1u << 16, 7, 0);
  filter_->ProjectorControl();
  filter_->ProjectorControl();
  EXPECT_TRUE(projector_.Lit()) << "two frames counted, the driver allows three";
  // With error polling on, the frame that turns it off still polls the driver's faults.
  filter_->projectorErrorHandling_ = 1;
  projector_.fault = 0x7C01;
  filter_->ProjectorControl();
  EXPECT_TRUE(projector_.protection) << "off on the third";
  EXPECT_EQ(projector_.fault, 0u) << "the fault was polled in the same frame";
  EXPECT_EQ(host_.Notification().kind, 3u);
  filter_->projectorErrorHandling_ = 0;
  EXPECT_FALSE(projector_.Lit());
  // The host's safety query (request 3, 4) while it is off.
  uint32_t state = 0;
  uint32_t offCount = 0;
  uint32_t out[7] = {};
  ic_cmd::ProjectorRequest::Arguments query = {.request = 3,
                                               .value = 4,
                                               .first = &state,
                                               .second = &offCount,
                                               .third = out,
                                               .size = sizeof out};
  filter_->ProjectorRequestAnswer(query);
  EXPECT_EQ(state, 3u) << "off";
  EXPECT_EQ(offCount, 1u);
  EXPECT_EQ(out[0], 3u) << "three frames counted the depth hazard";
  filter_->PDESafetyUpdate(0, 8, 0);
  filter_->ProjectorControl();
  EXPECT_FALSE(projector_.protection);
  EXPECT_TRUE(projector_.Lit()) << "back on";
  filter_->ProjectorRequestAnswer(query);
  EXPECT_EQ(state, 0u) << "clear";
}

TEST_F(QuilProjector, EachFaultReachesTheHostWithTheFrameNumber) {
  projector_.errors.bytes[0] = 0x01;
  projector_.errors.bytes[1] = 0x02;
  projector_.errors.bytes[2] = 0x03;
  projector_.errors.bytes[3] = 0x04;
  projector_.errors.bytes[4] = 0x05;
  projector_.errors.bytes[8] = 0x06;
  projector_.errors.bytes[9] = 0x07;
  projector_.errors.bytes[10] = 0x08;
  for (uint32_t frame : {41u, 42u}) {
    filter_->Frames(frame);
    projector_.fault = 0x7C01;
    filter_->ProjectorErrorFilter(-1);
    const auto first = host_.Notification();
    EXPECT_EQ(first.header.id, CISP_CMD_CH_ERROR_NOTIFICATION);
    EXPECT_EQ(first.kind, 3u);
    EXPECT_EQ(first.value, 0x01020304u);
    EXPECT_EQ(first.stream, frame);
    const auto second = host_.Notification();
    EXPECT_EQ(second.kind, 4u);
    EXPECT_EQ(second.value, 0x05060708u);
    EXPECT_EQ(second.stream, frame);
  }
  // No fault, no report.
  filter_->ProjectorErrorFilter(-1);
  EXPECT_FALSE(host_.t2h.Receive().has_value());
}

TEST_F(QuilProjector, AStopInEveryRunStateLeavesItDark) {
  struct sCase {
    const char* what;
    int runState;
  };
  for (const sCase& c :
       {sCase{"running", 1}, sCase{"stop requested", 2}, sCase{"power-off requested", 4}}) {
    Sequence();
    filter_->ProjectorStart();
    filter_->ProjectorControl();
    ASSERT_TRUE(projector_.Lit()) << c.what;
    if (c.runState == 4) {
      filter_->ProjectorPowerOff();
    }
    filter_->projectorRunState_ = c.runState;
    if (c.runState == 1) {
      filter_->ProjectorStop(false);
    } else {
      // The next readout's configuration check completes the request.
      filter_->ProjectorConfigCheck(0);
    }
    EXPECT_FALSE(projector_.Lit()) << c.what;
    filter_->ProjectorStop(true);
    EXPECT_FALSE(projector_.Lit()) << c.what;
  }
}

// The properties that reach the projector: its torch step when the options word's bit 19
// changes, its own special function, and the mode that the mode-count property selects.
TEST_F(QuilProjector, PropertiesReachTheProjector) {
  constexpr uint32_t kTorch = 1u << 19;
  const uint32_t options = filter_->PropertyAccess(0x5A2, 0, false);
  projector_.torchSteps.clear();
  filter_->PropertyAccess(0x5A2, options | kTorch, true);
  filter_->PropertyAccess(0x5A2, options | kTorch | 1, true);  // bit 19 stays: no step
  filter_->PropertyAccess(0x5A2, options, true);
  EXPECT_EQ(projector_.torchSteps, (std::vector<uint32_t>{4, 5}));
  EXPECT_EQ(filter_->PropertyAccess(0x5A2, 0, false), options);

  filter_->PropertyAccess(0x10D, 7, false);  // a read does nothing
  filter_->PropertyAccess(0x10D, 7, true);
  ASSERT_EQ(projector_.specialFns.size(), 1u);
  EXPECT_EQ(projector_.specialFns[0], (std::array<uint32_t, 4>{1, 0xDEADBEEF, 0, 1000}));

  // Mode count v selects mode v - 1 (the mode-index property); the current mode + 1, and a mode
  // beyond the 64 of the table, select nothing.
  Sequence();
  filter_->PropertyAccess(0x509, 3, true);
  EXPECT_EQ(filter_->PropertyAccess(0x5A4, 0, false), 2u);
  EXPECT_EQ(filter_->controlCount_, 4u) << "the table was built again from the pattern";
  filter_->PropertyAccess(0x509, 65, true);
  EXPECT_EQ(filter_->PropertyAccess(0x5A4, 0, false), 2u);
  EXPECT_EQ(filter_->PropertyAccess(0x509, 0, false), 0u);
  filter_->PropertyAccess(0x509, 3, true);
  EXPECT_EQ(filter_->PropertyAccess(0x509, 0, false), 3u) << "stored as the count";
  EXPECT_EQ(filter_->PropertyAccess(0x5A4, 0, false), 2u);
}

// Bit 2 of the projector control word destroys the projector's driver, but not under a stream
// whose frames still drive it.
TEST_F(QuilProjector, TheControlWordDestroysTheDriverOnlyWhileStopped) {
  auto* model = new CProjectorModel(&bus_);
  filter_->Attach(kDeviceStrobe, model);
  filter_->streaming_ = true;
  filter_->PropertyAccess(0x5A1, 4, true);
  EXPECT_TRUE(filter_->IsProjector());
  filter_->streaming_ = false;
  filter_->PropertyAccess(0x5A1, 4, true);
  EXPECT_FALSE(filter_->IsProjector());  // gone; the sanitizer tells a leak or a double free
  EXPECT_EQ(filter_->PropertyAccess(0x5A1, 0, false), 4u);
  filter_->PropertyAccess(0x10D, 1, true);  // nothing left to reach
}

/// A power supply that notes how the projector's enable line is switched.
class CEnableLineSupply final : public CPowerSupply {
 public:
  CEnableLineSupply() : CPowerSupply("EnableLineSupply", nullptr, 0) {}
  int Standby(bool) override { return 0; }
  bool CmdTurnOffDevicePower(uint32_t) override { return false; }
  uint32_t ConvertPowerRailBitfields(uint32_t, ePowerRail) override { return 0; }
  bool GetPowerRail(uint32_t channel, uint32_t rail, const sPowerRailDescr** descriptor) override {
    *descriptor = channel == 3 && rail == kRailFuse ? &line_ : nullptr;
    return *descriptor != nullptr;
  }
  int ForceTurnOnPowerRail(bool on, const sPowerRailDescr* descriptor) override {
    if (descriptor == &line_) {
      switched.push_back(on);
    }
    return 0;
  }
  std::vector<bool> switched;

 private:
  sPowerRailDescr line_ = {sPowerRailDescr::kFirstToken, 17};
};

// A projector that never gets ready and holds an error in its latch has its fault taken; a
// module that may be power-cycled, with the fault that asks for it, has its enable line switched
// low and high, its latch reset and a new enable: once a boot, and only for that fault and kind.
TEST_F(QuilProjector, AProjectorThatNeverGetsReadyIsPowerCycledOnceABoot) {
  CEnableLineSupply supply;
  CPowerSupply* const before = std::exchange(CPowerSupply::instance, &supply);
  const struct {
    const char* what;
    uint32_t kind;
    uint8_t fault;
    bool cycled;
  } cases[] = {
      {"another kind", 4, 0x40, false},
      {"another fault", 7, 0x02, false},
      {"the module and its fault", 7, 0x40, true},
      {"a second time", 7, 0x40, false},
  };
  filter_->powerCycled_ = false;
  projector_.powerUpState = 2;  // powering up, and never ready
  projector_.latches = 1;
  for (const auto& c : cases) {
    projector_.spec.kind = c.kind;
    projector_.errors.bytes[1] = c.fault;
    projector_.latchResets = 0;
    supply.switched.clear();
    Sequence();
    projector_.fault = 0x0101;
    filter_->ProjectorStart();
    EXPECT_EQ(projector_.fault, 0u) << c.what << ": the fault was taken";
    const std::vector<bool> cycle = c.cycled ? std::vector<bool>{false, true} : std::vector<bool>{};
    EXPECT_EQ(supply.switched, cycle) << c.what;
    EXPECT_EQ(projector_.latchResets, c.cycled ? 1 : 0) << c.what;
    filter_->ProjectorStop(false);
  }
  CPowerSupply::instance = before;
}

/// The always-on processor's link, noting the Doppler signals it is given.
class CNotingLink final : public CMotionCaptureBase {
 public:
  CNotingLink() : CMotionCaptureBase("NotingLink", nullptr, 10, 0) {}
  int SendDrusaCmdToLUMO(uint32_t) override { return 0; }
  // The projector's temperature chip is not on this link.
  int SendI2CReadMsgToLUMO(uint32_t, uint8_t, uint8_t, uint16_t, uint8_t, uint8_t*) override {
    return -1;
  }
  int SendI2CWriteMsgToLUMO(uint32_t, uint8_t, uint8_t, uint16_t, uint8_t, uint8_t*) override {
    return -1;
  }
  int SendDrusaSignalToDoppler(uint32_t state, uint32_t type, uint32_t value) override {
    signals.push_back({state, type, value});
    return -5;  // what the link answers does not change the signal's own result
  }
  std::vector<std::vector<uint32_t>> signals;
};

// The Doppler signals reach the always-on processor's link, a start after a change as a start,
// unless the host switched them off; a window with no Doppler running goes nowhere.
TEST_F(QuilProjector, DopplerSignalsReachTheLinkUnlessSwitchedOff) {
  CNotingLink link;
  filter_->motionLink_ = &link;
  EXPECT_EQ(filter_->ProjectorDopplerSignalSend(1, 3, 500), -1) << "no Doppler running";
  EXPECT_EQ(filter_->ProjectorDopplerSignalSend(1, 254, 33333), 0);
  EXPECT_EQ(filter_->ProjectorDopplerSignalSend(1, 3, 500), 0);
  EXPECT_EQ(link.signals, (std::vector<std::vector<uint32_t>>{{1, 1, 33333}, {1, 3, 500}}));
  link.signals.clear();
  filter_->ProjectorOptions() |= 1u << 3;  // no Doppler signals
  EXPECT_EQ(filter_->ProjectorDopplerSignalSend(1, 2, 0), 0);
  EXPECT_TRUE(link.signals.empty()) << "switched off by the host";
  filter_->motionLink_ = nullptr;
}

// The response window opens 1020 µs before the next pulse, which starts a frame period less the
// pulse after the readout sync: how long the last frame's readout took does not move it.
TEST_F(QuilProjector, TheResponseWindowLeadsTheNextPulseFromTheReadoutSync) {
  CNotingLink link;
  filter_->motionLink_ = &link;
  Sequence();
  filter_->frameRate_ = 30 * 256;
  filter_->ProjectorStart();
  filter_->ProjectorControl();
  filter_->Firing(true);
  record_.captureCore.readoutTime = 5000;  // µs of the frame's readout
  filter_->readoutTime_ = filter_->NowUs();
  filter_->ProjectorUpdateDopplerWindow();
  const uint32_t width = projector_.ProjectorConfigGet().pulseWidth;
  ASSERT_GT(filter_->PeriodUs(), width + 1020 + 2000);
  ASSERT_FALSE(link.signals.empty());
  const std::vector<uint32_t>& window = link.signals.back();
  EXPECT_EQ(window[1], 3u) << "a window start";
  EXPECT_EQ(window[2], filter_->PeriodUs() - width - 1020);
  filter_->ProjectorStop(false);
  filter_->motionLink_ = nullptr;
}

// The stream's start arms the projector's one-shot timer to count at once, so that its tick sets
// up the first frame's projector 11 ms on; waiting for an external trigger would leave that to a
// line that nothing drives.
TEST_F(QuilProjector, TheStreamStartArmsTheProjectorTimerToCountAtOnce) {
  std::array<uint32_t, 8> registers{};
  CISPTimer timer{"ProjectorTimer", nullptr, base::port::ToAddress(registers.data()), 8, 24000000};
  filter_->ispTimers_[1] = &timer;
  filter_->DeviceStreamingStart();
  EXPECT_EQ(filter_->projectorStartState_, 1);
  EXPECT_TRUE(timer.IsRunning());
  EXPECT_EQ(registers[0] & isp_timer::kTriggeredBit, 0u) << "not waiting for a trigger";
  timer.Stop();
  filter_->ispTimers_[1] = nullptr;
}

}  // namespace
}  // namespace irisk
