// The lens controller on the native kernel: its command table as the posters see it, a channel
// with and without a lens driver, the properties, the frame input's buffers, and the focus move
// that never waits.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/lens/CLensCtrlAfDrv.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/lens/CLensController.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CMultiFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr int kPriority = 40;
constexpr uint64_t kChannels = 4;
constexpr uint64_t kAlignments[] = {64};
constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};

// A focus actuator without a position sensor that records what it was asked.
class CTestFocus final : public CAutoFocusDevice {
 public:
  CTestFocus() : CAutoFocusDevice("Focus", nullptr, nullptr, 0x0C) {}

  int MoveToPosition(uint16_t position) override {
    moves.push_back(position);
    return 0;
  }
  float GetLensTemperture() override { return temperature; }
  int EnableAFRingingControlSet(uint8_t on) override {
    ringing = on;
    return 0;
  }
  int EnableAFRingingControlGet(uint8_t* on) override {
    *on = ringing;
    return 0;
  }
  void SetPWM(int8_t a, int8_t b) override { pwm = {a, b}; }

  std::vector<uint16_t> moves;
  float temperature = 25.0f;
  uint8_t ringing = 0;
  std::vector<int8_t> pwm;
};

class LensController : public ::testing::Test {
 protected:
  void SetUp() override {
    lens_.ShowCmdSendWarnMsg(false);
    vrm::CNativeRig::LogTake();
  }

  /// Posts a command by its bare identifier, as a poster would that the table does not know.
  int Raw(uint32_t id, uint64_t channel = 0) {
    sLCCmd record{};
    record.channel = channel;
    record.posted = 1;
    vrm::sCIOObjectCmd command =
        vrm::sCIOObjectCmd::Make(static_cast<int32_t>(id), &record, sizeof record);
    return lens_.Cmd(&command, vrm::kForever);
  }

  vrm::CNativeRig rig_;
  CTestFocus focus_;  // outlives the drivers that hold it
  vrm::CBufferPoolStatic metas_{"LensMeta", nullptr, 4, 1, kMetaSizes, kAlignments};
  CLensControllerWexa lens_{"FlowWexaLensController", nullptr, kPriority, 96, kChannels};
  vrm::CMultiFilterHarness<CLensControllerWexa> harness_{
      lens_, {kChannels, 1, CLensController::kInputsPerChannel}};
};

TEST_F(LensController, UnknownAndReservedIdentifiersAnswerAsTheirRows) {
  for (uint32_t id : {6u, 58u, 72u, 200u}) {
    EXPECT_EQ(Raw(id), -1) << id;
    EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Unsupported command " + std::to_string(id)));
  }
  for (uint32_t id : {4u, 5u, 7u, 8u, 9u, 57u, 70u, 71u}) {
    EXPECT_EQ(Raw(id), 0) << id;
  }
  EXPECT_THAT(vrm::CNativeRig::LogTake(), Not(HasSubstr("Unsupported")));
  // A channel beyond the arrays is refused.
  EXPECT_EQ(Raw(kLCCmdOisRunModeGet, 6), -1);
  EXPECT_EQ(lens_.SpecialFn(0, 0, 0, 1), 0u);
  EXPECT_EQ(lens_.SpecialFn(0, 0, 0, 3), 0u);
}

TEST_F(LensController, AChannelWithoutADriverSucceedsAndAnswersZeros) {
  sLCApsPosition position;
  std::memset(&position, 0x5A, sizeof position);
  EXPECT_EQ(lens_.ApsPositionGet(1, &position), 0);
  const sLCApsPosition zero{};
  EXPECT_EQ(std::memcmp(&position, &zero, sizeof zero), 0);

  sLCApsStartupCalStats stats;
  std::memset(&stats, 0x5A, sizeof stats);
  EXPECT_EQ(lens_.ApsStartupCalibrationGet(1, &stats), 0);
  const sLCApsStartupCalStats noStats{};
  EXPECT_EQ(std::memcmp(&stats, &noStats, sizeof stats), 0);

  uint32_t value = 1234;
  EXPECT_EQ(lens_.PropertyRead(1, 0x554, &value), 0);
  EXPECT_EQ(value, 1234u);
  EXPECT_EQ(lens_.OisRunModeSet(1, OisModeStill), 0);
  EXPECT_EQ(lens_.EnableAFRingingControlSet(1, 1), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("LC_CMD_AF_RINGING_CONTROL_SET pCtrlDrvArray = null"));
  EXPECT_EQ(Raw(kLCCmdReset, 1), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("CmdProcessorCommon: Reset unsupported!"));
  EXPECT_EQ(lens_.GetLensPosition(1), 0u);
}

TEST_F(LensController, ASetUpChannelHasItsDriversAndAnswersThroughThem) {
  ASSERT_EQ(lens_.SetupLensDeviceByChannel(0, &focus_, nullptr, nullptr, nullptr), 0);
  ASSERT_NE(lens_.Driver(0), nullptr);
  EXPECT_STREQ(lens_.Driver(0)->Name(), "LensDrv0");
  ASSERT_NE(lens_.AfDriver(0), nullptr);
  EXPECT_STREQ(lens_.AfDriver(0)->Name(), "LensAfDrv0");
  EXPECT_EQ(lens_.Driver(0)->deviceClass, kLensDeviceNone);

  focus_.temperature = 31.27f;
  sLCCmdLensTemperatureGet temperature{};
  EXPECT_EQ(lens_.LensTemperatureGet(0, &temperature), 0);
  EXPECT_EQ(temperature.temperature, 3127);

  EXPECT_EQ(lens_.EnableAFRingingControlSet(0, 1), 0);
  uint8_t ringing = 0;
  EXPECT_EQ(lens_.EnableAFRingingControlGet(0, &ringing), 0);
  EXPECT_EQ(ringing, 1);
  EXPECT_EQ(lens_.PWMModeSet(0, -3, 7), 0);
  EXPECT_THAT(focus_.pwm, testing::ElementsAre(-3, 7));

  // Property 0x5C4 reads back; 0x55C only reports itself unsupported, both ways, and leaves the
  // value.
  EXPECT_EQ(lens_.PropertyWrite(0, 0x5C4, 5), 0);
  uint32_t value = 0;
  EXPECT_EQ(lens_.PropertyRead(0, 0x5C4, &value), 0);
  EXPECT_EQ(value, 1u);
  value = 77;
  EXPECT_EQ(lens_.PropertyWrite(0, 0x55C, 1), 0);
  EXPECT_EQ(lens_.PropertyRead(0, 0x55C, &value), 0);
  EXPECT_EQ(value, 77u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("CmdPropertyRead: Unsupported property: 1372 (not yet implemented)"));
  // The AF driver's flags: ringing steps allowed reads back.
  EXPECT_EQ(lens_.PropertyWrite(0, 0x5C1, 0), 0);
  value = 9;
  EXPECT_EQ(lens_.PropertyRead(0, 0x5C1, &value), 0);
  EXPECT_EQ(value, 0u);

  // The motion processing switches and the metadata enables reach the channel.
  lens_.HostMetaDataEnable(0, kMetaDataOis, true);
  lens_.HostMetaDataEnable(0, static_cast<eCISPMetaDataField>(50), true);
  EXPECT_EQ(lens_.Driver(0)->oisMetaDataEnable, 1);
  EXPECT_EQ(lens_.Driver(0)->statsMetaDataEnable, 1);
  EXPECT_EQ(lens_.Driver(0)->apsMetaDataEnable, 0);
}

// A value that the driver refuses comes back to the poster as a failure, and leaves the driver's
// setting as it was.
TEST_F(LensController, ARefusedValueIsAFailureForThePoster) {
  ASSERT_EQ(lens_.SetupLensDeviceByChannel(0, &focus_, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(lens_.OisActivePreviewLimit(0, 2560), 0);
  EXPECT_NE(lens_.OisActivePreviewLimit(0, -1), 0);
  EXPECT_EQ(lens_.Driver(0)->oisActivePreviewLimit, 2560);
}

TEST_F(LensController, ControllerVersionsAreRefusedWhileTheChannelStreams) {
  ASSERT_EQ(lens_.SetupLensDeviceByChannel(0, &focus_, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(lens_.ChannelStart(0), 0);
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(lens_.PropertyWrite(0, 0x55B, 12), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("CmdPropertyWrite: controller set fail while streaming"));
  ASSERT_EQ(lens_.ChannelStop(0), 0);
  EXPECT_EQ(lens_.PropertyWrite(0, 0x55B, 12), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), Not(HasSubstr("fail while streaming")));
}

TEST_F(LensController, AFrameForAChannelWithoutADriverLeavesEveryBufferFree) {
  ASSERT_EQ(lens_.ChannelStart(2), 0);
  vrm::CBuffer* frame = metas_.Get(vrm::kNoWait);
  vrm::CBuffer* host = metas_.Get(vrm::kNoWait);
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(host, nullptr);
  std::memset(frame->Data(), 0, frame->Size());
  vrm::CBuffer* list[] = {nullptr, frame, host};
  EXPECT_EQ(harness_.Post(2, 0, CLensController::kInputFrame, vrm::vrmMsg::Buffers(list)), 0);
  frame->Release();
  host->Release();
  // A command behind the frame comes back only after the frame was handled.
  EXPECT_EQ(lens_.OisRunModeSet(2, OisModeStill), 0);
  EXPECT_EQ(metas_.BufferInPoolGet(), 4u);
  ASSERT_EQ(lens_.ChannelStop(2), 0);
}

TEST_F(LensController, AFocusMoveDoesNotWaitAndTheLastOneWins) {
  ASSERT_EQ(lens_.SetupLensDeviceByChannel(0, &focus_, nullptr, nullptr, nullptr), 0);
  // Open loop: the move goes straight to the actuator, in the order the requests came.
  EXPECT_EQ(lens_.MoveToPosition(0, 40), 0);
  EXPECT_EQ(lens_.MoveToPosition(0, 90), 0);
  EXPECT_EQ(lens_.MoveToPosition(7, 90), -1);
  uint32_t value = 0;
  EXPECT_EQ(lens_.PropertyRead(0, 0x554, &value), 0);  // behind the moves
  ASSERT_FALSE(focus_.moves.empty());
  EXPECT_EQ(focus_.moves.back(), 90);
}

// The generation-12 controller with its frame-sync state in view.
class CSyncedLens final : public CLensControllerWexa {
 public:
  using CLensControllerUlve::rvSyncCount_;
  using CLensControllerUlve::syncPhase_;
  using CLensControllerWexa::CLensControllerWexa;
};

// The interrupt handlers only stamp, count and signal: the timer's ring keeps its first 128
// stamps, and each sync source is its channel's, one the generation does not number channel 0's;
// an FV sync after an RV sync in one call leaves the phase at 1.
TEST(LensControllerInterrupts, StampAndCountByChannel) {
  vrm::CNativeRig rig;
  CSyncedLens lens{"FlowWexaLensController", nullptr, kPriority, 96, kChannels};
  for (int tick = 0; tick < 129; ++tick) {
    CLensControllerUlve::LensCtrlTimerISRCallBack(0, &lens);
  }
  EXPECT_EQ(lens.StampCount(), CLensControllerUlve::kStampRing);

  constexpr uint32_t kRv = 0x4;
  constexpr uint32_t kFv = 0x8;
  const auto source = [](uint32_t s) { return static_cast<eHemrikInterruptSource>(s); };
  EXPECT_EQ(CLensControllerUlve::SensorInterfaceISR(&lens, kRv | kFv, source(3)), 1);
  EXPECT_EQ(lens.rvSyncCount_[1], 1u);
  EXPECT_EQ(lens.syncPhase_[1], 1);
  CLensControllerUlve::SensorInterfaceISR(&lens, kRv, source(5));
  EXPECT_EQ(lens.rvSyncCount_[3], 1u);
  EXPECT_EQ(lens.syncPhase_[3], 0);
  CLensControllerUlve::SensorInterfaceISR(&lens, kRv, source(2));
  CLensControllerUlve::SensorInterfaceISR(&lens, kRv, source(57));
  EXPECT_EQ(lens.rvSyncCount_[0], 2u);
  EXPECT_EQ(lens.rvSyncCount_[2], 0u);
}

// The supply's requests as the board's power-supply driver sees them.
class CRecordingSupply final : public CPowerSupply {
 public:
  struct Request {
    ePowerOutputSrc output;
    float value;
    int flag;
    uint32_t channels;
  };

  CRecordingSupply() : CPowerSupply("Supply", nullptr, 0) {}
  bool CmdTurnOffDevicePower(uint32_t) override { return true; }
  uint32_t ConvertPowerRailBitfields(uint32_t, ePowerRail) override { return 0; }
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  bool MiscOutputSet(ePowerOutputSrc output, float value, int flag, uint32_t channels) override {
    requests.push_back({output, value, flag, channels});
    return true;
  }
  std::vector<Request> requests;
};

// On a Kq8x board the actuators' supply follows their drives: a resting lens asks for the floor
// of the range, 1.8 V, the same value asks for nothing new, and the host's switch holds it.
class LensControllerSupply : public ::testing::Test {
 protected:
  static constexpr uint32_t kKq8x = 0xAC;
  // The driver names itself from its task; without one, the test does.
  LensControllerSupply() { CPowerSupply::instance = &supply_; }
  ~LensControllerSupply() override { CPowerSupply::instance = nullptr; }

  vrm::CNativeRig rig_{{.platformId = kKq8x}};
  CRecordingSupply supply_;
  CLensControllerWexa lens_{"FlowWexaLensController", nullptr, kPriority, 96, kChannels};
};

TEST_F(LensControllerSupply, FollowsTheCoilsOnlyWhenItChangesAndWhileEnabled) {
  const sDynamicVoltageCurrent rest{};
  lens_.DynamicVoltage(rest, rest, 25.0f, 0.2f, 0);
  ASSERT_EQ(supply_.requests.size(), 1u);
  EXPECT_EQ(supply_.requests[0].output, kOutputActuatorSupply);
  EXPECT_FLOAT_EQ(supply_.requests[0].value, 1800.0f);
  EXPECT_EQ(supply_.requests[0].flag, -1);
  EXPECT_EQ(supply_.requests[0].channels, 0xFFFFFFFFu);
  lens_.DynamicVoltage(rest, rest, 25.0f, 0.2f, 0);
  EXPECT_EQ(supply_.requests.size(), 1u);

  // A full-scale focus drive of 0.3 A on channel 0 raises the need above the floor.
  const sDynamicVoltageCurrent driven{0, 0, 2048};
  lens_.DynamicVoltage(driven, rest, 25.0f, 0.2f, 0);
  ASSERT_EQ(supply_.requests.size(), 2u);
  EXPECT_GT(supply_.requests[1].value, 1800.0f);
  EXPECT_LE(supply_.requests[1].value, 3000.0f);

  ASSERT_EQ(lens_.DynamicVoltageEnable(false), 0);
  lens_.DynamicVoltage(rest, rest, 25.0f, 0.2f, 0);
  EXPECT_EQ(supply_.requests.size(), 2u);
}

}  // namespace
}  // namespace irisk
