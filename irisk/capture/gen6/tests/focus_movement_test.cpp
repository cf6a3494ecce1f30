// The generation-6 filter's focus movement with a voice-coil actuator that keeps its position in
// 16.16 steps: direct moves and their checks, the stepped landing of a short move, the park with
// its landing sequence, the wake from standby, and the frames that a move spoils.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/capture/gen6/tests/quil_rig.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "vrm/containers/CFifo.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

/// An actuator whose lens lands where it is told, fractions included.
class CCoilActuator final : public CAutoFocusDevice {
 public:
  CCoilActuator() : CAutoFocusDevice("Coil", nullptr, nullptr, 0x0C) {}
  int MoveToPosition(uint16_t position) override {
    currentPosition = position;
    fraction = 0;
    moves.push_back(uint32_t{position} << 16);
    return 0;
  }
  void MoveToPosition(uint16_t position, uint16_t part) override {
    currentPosition = position;
    fraction = part;
    moves.push_back(uint32_t{position} << 16 | part);
  }
  void SoftwareSlewRateControlConfigGet(CAutoFocusSoftwareSlewRateConfigGet* config,
                                        bool falling) override {
    *config = {};
    config->stepDelay = falling ? 4000 : 1500;
    config->stepControl = stepping;
    config->maxStep = 3;
  }
  int EnableAFRingingControlGet(uint8_t* on) override {
    *on = 1;
    return 0;
  }
  int InfinityToStandby(uint32_t* delay) override {
    if (neverLands) {
      ++landings;
      *delay = 0;
      return 0;  // neither a delay nor the end
    }
    *delay = landings++ == 0 ? 700 : 0;  // one step of 700 µs, then down
    if (*delay == 0) {
      PowerStateSet(kPowerStandby);
    }
    return 1;
  }
  int StandbyToInfinity(uint32_t* delay) override {
    const auto step = static_cast<uint32_t>(wakeSteps.size());
    wakeSteps.push_back(step);
    *delay = step < 2 ? 300 : 0;
    return step < 2 ? 0 : 1;
  }
  int Standby(bool enter) override {
    PowerStateSet(enter ? kPowerStandby : kPowerActive);
    return 0;
  }
  uint32_t SettlingTimeGet() override { return 25000; }
  void At(uint16_t position) { currentPosition = position; }
  uint32_t ClosedLoopLimit(int end) const { return closedLoopLimits[end]; }

  std::vector<uint32_t> moves;  // 16.16
  std::vector<uint32_t> wakeSteps;
  uint16_t fraction = 0;
  uint8_t stepping = 1;
  int landings = 0;
  bool neverLands = false;
};

class CFocusRig : public CQuilRig {
 public:
  CFocusRig(CCoilActuator* coil, CISPTimer* timer) : CQuilRig(2, 60) {
    Attach(kDeviceFocusActuator, coil);
    Initialization();
    FocusInit();
    ispTimers_[0] = timer;
  }
  ~CFocusRig() override { ispTimers_[0] = nullptr; }
  int State() const { return vrm::CFSM::Get(fsmFocus_); }
  void Timer() { vrm::CFSM::PostCallback(fsmFocus_, 2); }
  uint32_t Delay() const { return multistep_.stepDelayNow; }
  void Record(sMetaData* record) { meta_ = record; }
  using CImageCaptureQuil::CmdImmediate;
  using CImageCaptureQuil::FocusPositionUpdate;
  using CImageCaptureQuil::frameRate_;
  using CImageCaptureQuil::height_;
  using CImageCaptureQuil::ProcessAFSensitiveUpdate;
  using CImageCaptureQuil::SpoiledFrames;
  using CImageCaptureQuil::StartMoveToPosition;
  using CImageCaptureQuil::steppingSwitch_;
};

class QuilFocus : public ::testing::Test {
 protected:
  void SetUp() override {
    coil_.Standby(false);
    filter_ = std::make_unique<CFocusRig>(&coil_, &timer_);
  }
  void TearDown() override {
    filter_->Record(nullptr);
    filter_->Attach(kDeviceFocusActuator, nullptr);
    filter_.reset();
  }
  /// Runs timer expiries until the machine leaves `state`, at most `limit`; how many it took.
  int RunWhile(int state, int limit = 20) {
    int expiries = 0;
    while (filter_->State() == state && expiries < limit) {
      filter_->Timer();
      ++expiries;
    }
    return expiries;
  }

  vrm::CNativeRig rig_;
  CKernelTimeCode timeCode_;
  std::array<uint32_t, 8> timerRegisters_{};
  CISPTimer timer_{"FocusTimer", nullptr, base::port::ToAddress(timerRegisters_.data()), 8,
                   24000000};
  CCoilActuator coil_;
  std::unique_ptr<CFocusRig> filter_;
};

// The closed-loop search limits are for an actuator with a position sensor only.
TEST_F(QuilFocus, ClosedLoopLimitsReachOnlyAnActuatorWithAPositionSensor) {
  sChannelCommand<sTwoValuesArgs<uint32_t>> record{2, 1, 0, {100, 900}};
  int status = 0;
  ASSERT_TRUE(filter_->CmdImmediate(59, sizeof record, &record, &status));
  EXPECT_EQ(status, -1);
  EXPECT_EQ(coil_.ClosedLoopLimit(0), 0u);
  coil_.ApsFlagSet(1);
  ASSERT_TRUE(filter_->CmdImmediate(59, sizeof record, &record, &status));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(coil_.ClosedLoopLimit(0), 100u);
  EXPECT_EQ(coil_.ClosedLoopLimit(1), 900u);
}

// Limits whose ends cross are refused by the actuator, and the command fails, by either form.
TEST_F(QuilFocus, CrossedFocusLimitsFailTheCommandAndLeaveTheWindow) {
  for (const uint64_t code : {uint64_t{12}, uint64_t{170}}) {
    sChannelCommand<sTwoValuesArgs<uint16_t>> record{2, 1, 0, {100, 900}};
    int status = 0;
    ASSERT_TRUE(filter_->CmdImmediate(code, sizeof record, &record, &status));
    EXPECT_EQ(status, 0) << code;
    record.args = {900, 100};
    ASSERT_TRUE(filter_->CmdImmediate(code, sizeof record, &record, &status));
    EXPECT_EQ(status, -1) << code;
    uint16_t low = 0;
    uint16_t high = 0;
    coil_.FocusLimitsGet(&low, &high);
    EXPECT_EQ(low, 100) << code;
    EXPECT_EQ(high, 900) << code;
  }
}

TEST_F(QuilFocus, ATenPositionMoveIsDirectAndCheckedAfterItsDirectionsStepDelay) {
  struct sCase {
    uint16_t from;
    uint16_t to;
    uint32_t delay;
  };
  // Towards lower positions the falling group's delay, towards higher the rising group's.
  for (const sCase& c : {sCase{100, 90, 4000}, sCase{100, 110, 1500}}) {
    coil_.At(c.from);
    coil_.moves.clear();
    filter_->StartMoveToPosition(c.to, false);
    EXPECT_EQ(filter_->State(), 1) << c.to;
    ASSERT_EQ(coil_.moves.size(), 1u);
    EXPECT_EQ(coil_.moves[0], uint32_t{c.to} << 16) << "one move to the target";
    EXPECT_EQ(filter_->Delay(), c.delay) << c.to;
    filter_->Timer();
    EXPECT_EQ(filter_->State(), 0) << "the lens is there: done";
  }
}

TEST_F(QuilFocus, ATwoPositionMoveLandsInFourHalfSteps) {
  coil_.At(100);
  filter_->StartMoveToPosition(98, true);
  // Each step waits 0.95 x 0.25 of the falling step delay.
  EXPECT_EQ(filter_->Delay(), 950u);
  RunWhile(1);
  EXPECT_EQ(filter_->State(), 0);
  const std::vector<uint32_t> expected = {(99u << 16) | 0x8000, 99u << 16, (98u << 16) | 0x8000,
                                          98u << 16};
  EXPECT_EQ(coil_.moves, expected);
  EXPECT_EQ(coil_.fraction, 0);
}

TEST_F(QuilFocus, WithoutSteppingAShortMoveIsDirect) {
  filter_->steppingSwitch_ = false;
  coil_.At(100);
  filter_->StartMoveToPosition(98, true);
  ASSERT_EQ(coil_.moves.size(), 1u);
  EXPECT_EQ(coil_.moves[0], 98u << 16);
}

TEST_F(QuilFocus, AParkAtZeroLandsAtOnceAndMovesDuringTheParkAreIgnored) {
  coil_.At(0);
  filter_->StartMoveToPosition(0, true);
  EXPECT_EQ(filter_->State(), 2) << "parking, the landing sequence under way";
  EXPECT_EQ(coil_.landings, 1);
  filter_->StartMoveToPosition(50, false);
  EXPECT_TRUE(coil_.moves.empty()) << "a move during the park is ignored";
  filter_->Timer();
  EXPECT_EQ(filter_->State(), 0);
  EXPECT_EQ(coil_.PowerStateGet(), CDeviceDriver::kPowerStandby);

  // The next move wakes the lens through the standby state, step by step.
  coil_.At(0);
  filter_->StartMoveToPosition(40, false);
  EXPECT_EQ(filter_->State(), 3);
  filter_->Timer();
  filter_->Timer();
  EXPECT_EQ(coil_.wakeSteps, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(filter_->State(), 1) << "awake: the move goes on";
  EXPECT_EQ(coil_.CurrentPositionGet(), 40);
}

TEST_F(QuilFocus, AParkFromAPositionMovesThenLands) {
  coil_.At(30);
  filter_->StartMoveToPosition(0, true);
  EXPECT_EQ(filter_->State(), 2);
  RunWhile(2);
  EXPECT_EQ(coil_.CurrentPositionGet(), 0);
  EXPECT_EQ(filter_->State(), 0);
  EXPECT_EQ(coil_.PowerStateGet(), CDeviceDriver::kPowerStandby);
}

TEST_F(QuilFocus, ALandingThatNeverEndsIsAskedABoundedNumberOfTimes) {
  coil_.neverLands = true;
  coil_.At(0);
  filter_->StartMoveToPosition(0, true);
  EXPECT_EQ(filter_->State(), 0) << "the park ends, so that a stop is answered";
  EXPECT_EQ(coil_.landings, 16);
}

TEST_F(QuilFocus, SpoiledFramesFollowTheSettlingTimeAndTheFocusMode) {
  sMetaData record = {};
  filter_->Record(&record);
  filter_->frameRate_ = 30 * 256;  // 33,333 µs frames
  filter_->height_ = 1000;         // the focus window begins at the first row
  record.ae.exposureTimeUs = 1000;
  record.ae.focusPosition = 100;
  record.af.largeMoveThreshold = 50;
  struct sCase {
    const char* what;
    uint16_t position;
    uint8_t sensitive;
    uint8_t mode;
    uint32_t settling;
    uint32_t frames;
  };
  // The first frame of the stream adds one in every case: none has been processed here.
  constexpr sCase kCases[] = {
      {"short settle, no sensitive flag", 110, 0, 0, 25000, 2},
      {"short settle, sensitive", 110, 1, 0, 25000, 2},
      // A lens that settles after the frame has begun spoils that frame too.
      {"2.1 frames of settling", 110, 1, 0, 70000, 5},
      {"1.2 frames of settling", 110, 1, 0, 40000, 4},
      {"focus mode 4 adds one", 110, 1, 4, 25000, 3},
      {"a big move in mode 8", 200, 0, 8, 70000, 4},
      {"a big move with no settling", 200, 0, 8, 0, 1},
      {"no settling, not sensitive", 110, 0, 0, 0, 0},
  };
  for (const sCase& c : kCases) {
    const sQuilDelayedFocus update = {.countdown = 0,
                                      .position = c.position,
                                      .frameNumber = 0,
                                      .sensitive = c.sensitive,
                                      .focusMode = c.mode};
    EXPECT_EQ(filter_->SpoiledFrames(update, c.settling), c.frames) << c.what;
  }
}

}  // namespace
}  // namespace irisk
