// The AF movement driver on the simulator's models: a DW9712 focus chip on the SMBus master
// driving the focus coil of a lens plant, and the ISP timers counting its step delays. The plant's
// true lens position judges what the frames report; the chip's write log judges the steps.

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/actuators/CAutoFocusDW97.h"
#include "irisk/drivers/actuators/tests/voice_coil_bench.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "irisk/drivers/frontend/tests/config_drv_double.h"
#include "irisk/drivers/lens/CLensCtrlAfDrv.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CLensService.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/motion_records.h"
#include "sim/core/device.h"
#include "sim/devices/isp_timers/isp_timers.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/pools/CSignalPool.h"

namespace irisk {
namespace {

constexpr uint32_t kFrameUs = 33333;   // 30 frames a second
constexpr uint32_t kVblankUs = 30000;  // the frame's rows are read by then
constexpr uint32_t kClockHz = 24000000;
constexpr uint32_t kTag = 0x1234;

/// The ISP's time code on the simulator's clock, at the 24 MHz timebase.
class CSimTimeCode final : public CConfigDrvDouble {
 public:
  explicit CSimTimeCode(const sim::Clock& clock) : clock_(clock) {}
  void TimeCodeGet(uint32_t* low, uint32_t* high) const override {
    const uint64_t code = clock_.Ticks();
    *low = static_cast<uint32_t>(code);
    *high = static_cast<uint32_t>(code >> 32);
  }
  uint32_t IspTimestampFrequency() override { return kClockHz; }
  uint32_t ClockToMicroSecondConvert(uint32_t ticks) override { return ticks / 24; }
  uint32_t IspTimerFrequency() override { return kClockHz; }

 private:
  const sim::Clock& clock_;
};

/// The system configurator's timer pool, holding the one timer that the test lends.
class CTimerLender final : public CSystemConfigurator {
 public:
  CTimerLender() : CSystemConfigurator("SysConfigurator", nullptr, false) {}
  /// The configurator deletes it with its own.
  void Lend(CISPTimer* timer) { timer_[0] = {timer, 1}; }
  void Withhold() { timer_[0].free = 0; }
  bool Free() const { return timer_[0].free != 0; }
  uint32_t ClockToMicroSecondConvert(uint32_t ticks) override { return ticks / 24; }
};

/// What a frame's records said, and where the lens really was at the frame's start.
struct sFrameSeen {
  sim::Time start;
  uint16_t position;
  uint8_t moving;
  uint32_t tag;
  double z;
};

class AfMovement : public VoiceCoilOnTheModel {
 protected:
  AfMovement() {
    machine_.bus.Map(isp_timer::kBase, sim::IspTimers::kBytes, timers_);
    for (unsigned t = 0; t < sim::IspTimers::kTimers; ++t) {
      Route(timers_.lines[t], isp_timer::kFirstInterrupt + static_cast<int>(t));
    }
    // The configurator makes the controllers of the board's buses, bus 0 the chip's among them:
    // the bench's own controller makes way for it.
    delete smb_;
    smb_ = nullptr;
    {
      board_testing::CRegisterFile scratch;  // its own start reads the ISP's registers
      new CSimTimeCode(machine_.clock);      // the configurator takes it
      configurator_ = std::make_unique<CTimerLender>();
    }
    smb_ = configurator_->SMBInstanceGet(0);
    smb_->SetSMBRegisters(0, 0);
    vrm::os::TaskDelay(2);  // the bus's task resets the block and installs its handler
    Place(sim::FocusChip::kDw9712);
    plant_.Record(100 * sim::kMicrosecond);
    EXPECT_NE(Attach(CAutoFocusDW9712::IsAttached), nullptr);
    timer_ = new CISPTimerWexa("AfTimer", vrm::CRoot::Instance(), isp_timer::kBase,
                               isp_timer::kFirstInterrupt, kClockHz);
    configurator_->Lend(timer_);
    afSemaphore_ = vrm::SignalAcquire();
    lens_ = std::make_unique<CLensCtrlDrv>("LensDrv0", vrm::CRoot::Instance(), device_, nullptr,
                                           nullptr, nullptr, CLensCtrlDrv::Semaphores{}, 0, 1000,
                                           nullptr);
    af_ = std::make_unique<CLensCtrlAfDrv>("LensAfDrv0", vrm::CRoot::Instance(), 0, lens_.get(),
                                           afSemaphore_);
    const uint64_t sizes[1] = {sizeof(sMetaData)};
    const uint64_t alignments[1] = {64};
    metas_ = std::make_unique<vrm::CBufferPoolStatic>("Meta", nullptr, 4, 1, sizes, alignments);
  }
  ~AfMovement() override {
    for (vrm::CBuffer* b : {previous_, current_}) {
      if (b != nullptr) {
        b->Release();
      }
    }
    af_.reset();
    lens_.reset();
    vrm::SignalReturn(afSemaphore_);
    // The driver sends its standby on the configurator's bus, so it goes first.
    delete device_;
    device_ = nullptr;
    {
      board_testing::CRegisterFile scratch;
      configurator_.reset();
    }
    smb_ = nullptr;
    CConfigDrv::instance = nullptr;
  }

  /// The lens controller's part: each signal of the AF semaphore is a step timer's expiry.
  void RunFor(uint32_t us) {
    const sim::Time end = machine_.clock.Now() + us * sim::kMicrosecond;
    while (machine_.clock.Now() < end) {
      if (vrm::os::SemaphoreWait(afSemaphore_, 1)) {
        af_->TimerExpired();
      }
    }
  }
  uint32_t NowUs() const { return static_cast<uint32_t>(machine_.clock.Now() / sim::kMicrosecond); }

  /// A frame's start: the next record is a copy of this one, as the capture core makes it.
  void FrameStart() {
    af_->VBlankProcessingSet(false, IspTimeCodeGet());
    vrm::CBuffer* next = metas_->Get(vrm::kNoWait);
    ASSERT_NE(next, nullptr);
    if (current_ != nullptr) {
      std::memcpy(next->Data<sMetaData>(), current_->Data<sMetaData>(), sizeof(sMetaData));
    } else {
      std::memset(next->Data<sMetaData>(), 0, sizeof(sMetaData));
    }
    next->Data<sMetaData>()->valid = 1;
    next->Data<sMetaData>()->frameKind = kMetaFrameKindPreview;
    if (previous_ != nullptr) {
      previous_->Release();
    }
    previous_ = std::exchange(current_, next);
    if (!af_->Started()) {
      ASSERT_EQ(af_->FocusStart(current_), 0);
    } else {
      af_->UpdateInternalMetaData(previous_, current_);
    }
    const sAFMetaData& af = Meta().af;
    seen_.push_back({machine_.clock.Now(), af.targetPosition, af.moving, af_->appliedTag,
                     plant_.focus.Position()});
  }
  /// One frame: its start, its rows until the vertical blank, and the blank.
  void Frame(uint32_t requestAtUs = 0, uint16_t target = 0) {
    FrameStart();
    if (requestAtUs != 0) {
      RunFor(requestAtUs);
      Request(target);
      RunFor(kVblankUs - requestAtUs);
    } else {
      RunFor(kVblankUs);
    }
    af_->VBlankProcessingSet(true, IspTimeCodeGet());
    RunFor(kFrameUs - kVblankUs);
  }
  sMetaData& Meta() { return *current_->Data<sMetaData>(); }
  /// Started, with the module's step delay (its lens settles to 2 % in about 30 ms), two frames in.
  void StartAtTheModulesStepDelay() {
    ASSERT_EQ(af_->Start(), 0);
    af_->SpecialFn(0, 300, 6, 30000);
    af_->SpecialFn(0, 301, 6, 30000);
    Frame();
    Frame();
  }
  int Request(uint16_t target, uint32_t tag = kTag) {
    sAFMetaData request{};
    request.requestFlags = 1;
    request.targetPosition = target;
    request.tag = tag;
    return af_->AfControl(sizeof request, &request);
  }
  /// The lens's travel for the chip's drive now, by the coil law and the plant's gain.
  double StaticUm() const {
    return Code() * sim::FocusChip::kDw9712.law.ma_per_code * plant_.parameters().focus.um_per_ma;
  }
  /// When the lens last left the band of `fraction` of the step around where it came to rest.
  sim::Time SettledAt(double from, double fraction) const {
    const double final = plant_.log().back().z;
    const double band = std::fabs(final - from) * fraction;
    sim::Time at = 0;
    for (const sim::LensPlant::Sample& s : plant_.log()) {
      if (std::fabs(s.z - final) > band) {
        at = s.time;
      }
    }
    return at;
  }

  sim::IspTimers timers_{machine_.clock};
  std::unique_ptr<CTimerLender> configurator_;
  CLensService service_{"LensService", nullptr, 64, 2};
  CISPTimerWexa* timer_ = nullptr;
  vrm::Semaphore afSemaphore_ = 0;
  std::unique_ptr<CLensCtrlDrv> lens_;
  std::unique_ptr<CLensCtrlAfDrv> af_;
  std::unique_ptr<vrm::CBufferPoolStatic> metas_;
  vrm::CBuffer* previous_ = nullptr;
  vrm::CBuffer* current_ = nullptr;
  std::vector<sFrameSeen> seen_;
};

TEST_F(AfMovement, AStepOfManyCodesIsOneWriteAndNoFrameReportsTheLensAtRestBeforeItSettles) {
  StartAtTheModulesStepDelay();
  const double from = plant_.focus.Position();
  const size_t writes = Writes();
  const sim::Time asked = machine_.clock.Now() + 10000 * sim::kMicrosecond;
  Frame(10000, 200);  // mid-frame, outside the vertical blank
  EXPECT_EQ(Writes() - writes, 1u) << "a move of more than two codes is one step";
  for (int i = 0; i < 5; ++i) {
    Frame();
  }
  EXPECT_EQ(af_->State(), FocusIdle);
  const double settled = static_cast<double>(SettledAt(from, 0.02));
  const auto firstAtRest = std::find_if(seen_.begin(), seen_.end(), [&](const sFrameSeen& f) {
    return f.start > asked && f.moving == 0 && f.position == 200;
  });
  ASSERT_NE(firstAtRest, seen_.end());
  EXPECT_GE(static_cast<double>(firstAtRest->start), settled)
      << "a frame reports the lens at rest " << (settled - firstAtRest->start) / sim::kMicrosecond
      << " us before it settled";
  EXPECT_EQ(firstAtRest->tag, kTag);
  for (auto f = seen_.begin(); f != seen_.end(); ++f) {
    if (f->start > asked && f < firstAtRest) {
      EXPECT_EQ(f->moving, 1) << "frame " << (f - seen_.begin());
    }
  }
  // The lens rests where the drive puts it: the steady error against the true position.
  EXPECT_NEAR(plant_.focus.Position(), StaticUm(), 0.5);
  EXPECT_GT(plant_.focus.Position() - from, 50.0);
}

// The focus filter names the same bytes in its own words: a step asks with its `status` to go to
// `afLensPosition`, and it steps again on the first frame whose record hands its `counter` back
// with its `status` and `request` sharing no flag and `focusMovingOld` clear. That frame must see
// the lens settled where the step asked, and every frame before it must hold the filter back.
TEST_F(AfMovement, TheFocusFiltersCounterComesBackOnlyOnceTheLensHasSettledWhereItAsked) {
  StartAtTheModulesStepDelay();
  const double from = plant_.focus.Position();
  sAFMetaData step{};
  step.status = 1;
  step.counter = 7;
  step.afLensPosition = 180;
  FrameStart();
  RunFor(2000);
  ASSERT_EQ(af_->AfControl(sizeof step, &step), 0);
  RunFor(kVblankUs - 2000);
  af_->VBlankProcessingSet(true, IspTimeCodeGet());
  RunFor(kFrameUs - kVblankUs);
  bool released = false;
  for (int n = 0; n < 8 && !released; ++n) {
    const sAFMetaData& af = Meta().af;
    released = af.counter == 7 && (af.status & af.request) == 0 && af.focusMovingOld == 0;
    if (!released) {
      Frame();
    }
  }
  ASSERT_TRUE(released) << "the counter never came back";
  EXPECT_EQ(Meta().af.afLensPosition, 180);
  // Where the lens stood as the releasing frame began, against where it came to rest.
  const double step_um = StaticUm() - from;
  EXPECT_GT(step_um, 50.0);
  EXPECT_NEAR(seen_.back().z, StaticUm(), 0.02 * step_um);
}

TEST_F(AfMovement, AtTheStopTheLensParksAndLandsAndTheNextStartWakesItBackToWhereItWas) {
  ASSERT_EQ(af_->Start(), 0);
  Frame();
  Frame(5000, 150);
  Frame();
  Frame();
  const uint32_t code = Code();
  ASSERT_NEAR(plant_.focus.Position(), StaticUm(), 0.5);

  EXPECT_EQ(af_->PrepareToStop(), 0);
  RunFor(300000);
  EXPECT_EQ(af_->State(), FocusIdle);
  EXPECT_EQ(device_->PowerStateGet(), CDeviceDriver::kPowerStandby);
  EXPECT_FALSE(Driven()) << "the chip is powered down after its landing";
  EXPECT_EQ(Meta().frameKind, kMetaFrameKindLensParked);
  EXPECT_TRUE(configurator_->Free()) << "parking gives the step timer back";
  EXPECT_LT(plant_.focus.Position(), 1.0);
  EXPECT_EQ(af_->Stop(), 0);

  ASSERT_EQ(af_->Start(), 0);
  EXPECT_FALSE(configurator_->Free());
  Frame();  // the first frame restores the position it had at the stop
  RunFor(300000);
  EXPECT_EQ(device_->CurrentPositionGet(), 150);
  EXPECT_TRUE(Driven());
  EXPECT_EQ(Code(), code);
}

TEST_F(AfMovement, WithoutAStepTimerAMoveIsDirectAndTakesTheDevicesSettlingTime) {
  configurator_->Withhold();
  EXPECT_EQ(af_->Start(), 1);  // "Could not get AF step timer"
  const size_t writes = Writes();
  EXPECT_EQ(af_->StartMoveToPosition(120, false), device_->SettlingTimeGet());
  EXPECT_EQ(Writes() - writes, 1u);
  EXPECT_EQ(device_->CurrentPositionGet(), 120);
  EXPECT_EQ(af_->State(), FocusIdle);
}

TEST_F(AfMovement, RequestsAreRefusedWhileTheirFlagsArePendingAndWhenEveryUpdateIsTaken) {
  ASSERT_EQ(af_->Start(), 0);
  af_->SpecialFn(0, 300, 6, 200000);  // long enough that no move completes meanwhile
  af_->SpecialFn(0, 301, 6, 200000);
  af_->TimeSensitiveUpdateSet(false);
  Frame();
  Frame();  // the second start of frame gives the frame period
  EXPECT_EQ(Request(100), 0);
  EXPECT_EQ(Request(110), 1) << "Old request not complete!";
  // Each new request with a fresh flag takes one of the eight updates.
  int refused = 0;
  for (uint16_t flag = 1; flag < 12; ++flag) {
    sAFMetaData request{};
    request.requestFlags = static_cast<uint16_t>(1u << flag);
    request.targetPosition = static_cast<uint16_t>(120 + flag);
    refused += af_->AfControl(sizeof request, &request);
  }
  EXPECT_EQ(refused, 4) << "Update rejected, update queue returned NULL";
  // A request for where the lens stands completes at once, with its tag.
  Meta().af.pendingFlags = 0;
  sAFMetaData here{};
  here.requestFlags = 1;
  here.targetPosition = Meta().af.targetPosition;
  here.tag = 77;
  EXPECT_EQ(af_->AfControl(sizeof here, &here), 0);
  EXPECT_EQ(af_->appliedTag, 77u);
}

/// A focus actuator that reports ringing control and records the moves it is told, with the
/// simulator's time: the planner's quarter steps are judged by their positions and spacing.
class CRingingFocus final : public CAutoFocusDevice {
 public:
  explicit CRingingFocus(const sim::Clock& clock)
      : CAutoFocusDevice("Ringing", nullptr, nullptr, 0x0C), clock_(clock) {
    PowerStateSet(kPowerActive);
  }
  int MoveToPosition(uint16_t position) override {
    MoveToPosition(position, 0);
    return 0;
  }
  void MoveToPosition(uint16_t position, uint16_t fraction) override {
    moves.push_back({clock_.Now(), uint32_t{position} << 16 | fraction});
    currentPosition = position;
  }
  int UpdateZGravity(float gz, bool apply) override {
    gravity.push_back({gz, apply});
    return 0;
  }
  int EnableAFRingingControlGet(uint8_t* on) override {
    *on = ringing;
    return 0;
  }
  void SoftwareSlewRateControlConfigGet(CAutoFocusSoftwareSlewRateConfigGet* config,
                                        bool infinity) override {
    *config = {};
    config->stepDelay = infinity ? 4000 : 1500;
    config->stepControl = 1;
    config->maxStep = 3;
  }

  struct sMove {
    sim::Time at;
    uint32_t position;  // 16.16
  };
  std::vector<sMove> moves;
  std::vector<std::pair<float, bool>> gravity;
  uint8_t ringing = 1;

 private:
  const sim::Clock& clock_;
};

class AfQuarterSteps : public AfMovement {
 protected:
  AfQuarterSteps() {
    af_.reset();
    lens_.reset();
    lens_ = std::make_unique<CLensCtrlDrv>("LensDrv1", vrm::CRoot::Instance(), &ringing_, nullptr,
                                           nullptr, nullptr, CLensCtrlDrv::Semaphores{}, 0, 1000,
                                           nullptr);
    af_ = std::make_unique<CLensCtrlAfDrv>("LensAfDrv1", vrm::CRoot::Instance(), 0, lens_.get(),
                                           afSemaphore_);
  }
  ~AfQuarterSteps() override {
    af_.reset();
    lens_.reset();
  }
  CRingingFocus ringing_{machine_.clock};
};

TEST_F(AfQuarterSteps, AMoveOfOneOrTwoCodesTakesFourQuarterStepsSpacedByTheInfinityDelay) {
  struct sCase {
    uint16_t from;
    uint16_t to;
    uint8_t ringing;
    size_t steps;
  };
  // Either way the quarter steps are 95 % of a quarter of the infinity group's 4000 us apart.
  for (const sCase& c : {sCase{100, 102, 1, 4}, sCase{100, 99, 1, 4}, sCase{100, 102, 0, 1},
                         sCase{100, 110, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << " ringing " << int{c.ringing});
    ringing_.ringing = c.ringing;
    ringing_.CurrentPositionSet(c.from);
    ASSERT_EQ(af_->Start(), 0);
    ringing_.moves.clear();
    af_->StartMoveToPosition(c.to, false);
    RunFor(100000);
    EXPECT_EQ(af_->State(), FocusIdle);
    ASSERT_EQ(ringing_.moves.size(), c.steps);
    EXPECT_EQ(ringing_.moves.back().position, uint32_t{c.to} << 16);
    if (c.steps == 4) {
      const int64_t quarter = (int64_t{c.to} - c.from) * 65536 / 4;
      for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(int64_t{ringing_.moves[k].position}, (int64_t{c.from} << 16) + quarter * (k + 1))
            << k;
      }
      // The first step waits the direction's whole delay, the others the quarter delay.
      for (size_t k = 1; k + 1 < 4; ++k) {
        const double gap = static_cast<double>(ringing_.moves[k + 1].at - ringing_.moves[k].at) /
                           sim::kMicrosecond;
        EXPECT_NEAR(gap, 4000 * 0.95 * 0.25, 20) << k;
      }
    }
    af_->Stop();
    configurator_->Lend(timer_);
  }
}

/// The frames that a move spoils, counted on a 1000-row image whose focus window ends at the
/// bottom: a short step (1500 us, well under a frame) spoils the frame it arrives in unless the
/// rows are already read, and the request's flags add frames.
class AfFrameCounting : public AfQuarterSteps {
 protected:
  AfFrameCounting() {
    sProcWindowSize sizes[kProcWindowSizes] = {};
    sizes[PROC_WINDOW_SIZE_SENSOR] = {1000, 1000};
    windows_.ProcWindowSet(0, 0, nullptr, sizes, false, 0, 1u << PROC_WINDOW_SIZE_SENSOR, {}, {},
                           false, false, false, false);
  }
  /// A 10-code move with the request's soft byte and kind.
  void Ask(uint8_t soft, uint32_t kind) {
    sAFMetaData request{};
    request.requestFlags = 1;
    request.targetPosition = 110;
    request.soft = soft;
    request.requestKind = kind;
    request.tag = kTag;
    AFLensFieldPut<uint32_t>(request, offsetof(sAFLensFields, focusWindowEndRow), 1000);
    af_->AfControl(sizeof request, &request);
  }
  bool Shown() { return Meta().af.pending == 0 && af_->appliedTag == kTag; }

  CProcWindowService windows_{"ProcWin", nullptr, 6, [] { return 12u; }};
};

TEST_F(AfFrameCounting, AShortMoveIsShownInTheFrameItArrivesInOnlyDuringTheVerticalBlank) {
  struct sCase {
    const char* what;
    bool blank;
    uint8_t soft;
    uint32_t kind;
    bool timeSensitive;
    bool atOnce;
    uint16_t spoiled;
  };
  for (const sCase& c : {sCase{"in the blank", true, 0, 0, false, true, 1},
                         sCase{"while the rows are read", false, 0, 0, false, false, 2},
                         sCase{"soft, in the blank", true, 1, 0, false, true, 1},
                         sCase{"of kind 4, in the blank", true, 0, 4, false, false, 2},
                         // The time left in the frame covers the settle time.
                         sCase{"timed, while the rows are read", false, 0, 0, true, true, 2}}) {
    SCOPED_TRACE(c.what);
    ringing_.CurrentPositionSet(100);
    ASSERT_EQ(af_->Start(), 0);
    af_->TimeSensitiveUpdateSet(c.timeSensitive);
    FrameStart();
    RunFor(kFrameUs);
    FrameStart();  // the frame period is known from the second start of frame
    if (c.blank) {
      RunFor(kVblankUs);
      af_->VBlankProcessingSet(true, IspTimeCodeGet());
    }
    Ask(c.soft, c.kind);
    EXPECT_EQ(Shown(), c.atOnce);
    EXPECT_EQ(af_->framesToSettle, c.spoiled);
    RunFor(kFrameUs);
    FrameStart();
    EXPECT_TRUE(Shown()) << "one frame later";
    af_->Stop();
  }
}

// Without start-of-frame reports (the placeholder sensor raises none) the frame period stays 0;
// the row test then has no row time to divide by, and the move completes with the next frame.
TEST_F(AfFrameCounting, WithoutAFramePeriodAMoveStillCompletes) {
  ringing_.CurrentPositionSet(100);
  ASSERT_EQ(af_->Start(), 0);
  af_->TimeSensitiveUpdateSet(false);
  FrameStart();
  Ask(0, 0);
  EXPECT_FALSE(Shown());
  RunFor(kFrameUs);
  vrm::CBuffer* next = metas_->Get(vrm::kNoWait);
  std::memcpy(next->Data<sMetaData>(), current_->Data<sMetaData>(), sizeof(sMetaData));
  previous_ = std::exchange(current_, next);
  EXPECT_EQ(af_->UpdateInternalMetaData(previous_, current_), 0);
  EXPECT_TRUE(Shown());
  EXPECT_EQ(ringing_.CurrentPositionGet(), 110);
  af_->Stop();
}

TEST_F(AfQuarterSteps, TheDebugCommandsSetTheirDirectionsSettings) {
  ASSERT_EQ(af_->Start(), 0);
  const sAfStepSettings& s = *af_->settings;
  EXPECT_EQ(af_->SpecialFn(0, 40, 5, (uint64_t{7000} << 32) | 900), 0u);
  EXPECT_EQ(s.infinitySettings.vcmSoftLandingLimit, 40);
  EXPECT_EQ(s.infinitySettings.vcmSoftLandingStepSize, 5);
  EXPECT_EQ(s.infinitySettings.vcmSoftLandingDelay, 7000u);
  EXPECT_EQ(s.infinitySettings.vcmSoftLandingStepDelay, 900u);
  af_->SpecialFn(0, 301, 8, 1234);
  af_->SpecialFn(0, 303, 2, 555);
  af_->SpecialFn(0, 307, 0x1FF, 0);
  af_->SpecialFn(0, 304, 0, 0);
  af_->SpecialFn(0, 311, 99, 0);
  EXPECT_EQ(s.macroSettings.vcmSoftLandingStepSize, 8);
  EXPECT_EQ(s.macroSettings.vcmSoftLandingStepDelay, 1234u);
  EXPECT_EQ(s.macroSettings.slrSoftLandingStepDelay, 555u);
  EXPECT_EQ(s.macroSettings.maxStep, 0xFF);  // the low byte
  EXPECT_EQ(s.infinitySettings.stepControl, 0);
  EXPECT_EQ(s.macroSettings.buffer, 99u);
  EXPECT_EQ(s.infinitySettings.buffer, 0u);
  EXPECT_EQ(af_->SpecialFn(0, 999, 0, 0), 0u);  // unsupported, with the help
  EXPECT_EQ(af_->SpecialFn(2, 0, 0, 0), 1u);
  EXPECT_EQ(af_->SpecialFn(1, 0, 0, 0), 0u);
}

// Gravity reaches the actuator's sag compensation, applied only while the lens stands still.
TEST_F(AfQuarterSteps, GravityIsAppliedOnlyWhileNoMoveRuns) {
  ASSERT_EQ(af_->Start(), 0);
  sMotionDataMeta sample{};
  sample.kind = kMotionSampleConverted;
  sample.gravity = {0.0f, 0.0f, -0.5f};
  af_->MotionDataProcess(&sample);
  ringing_.CurrentPositionSet(100);
  af_->StartMoveToPosition(140, false);
  af_->MotionDataProcess(&sample);
  RunFor(100000);
  sample.kind = 0;  // a raw sample is no attitude
  af_->MotionDataProcess(&sample);
  ASSERT_EQ(ringing_.gravity.size(), 2u);
  EXPECT_EQ(ringing_.gravity[0], std::make_pair(-0.5f, true));
  EXPECT_EQ(ringing_.gravity[1], std::make_pair(-0.5f, false));
  // The host's override goes to the device and is applied at once when the lens is still.
  EXPECT_EQ(af_->FocusGravityZOverride(1, 128), 0);
  EXPECT_EQ(ringing_.gravity.back(), std::make_pair(128.0f, true));
  EXPECT_EQ(af_->FocusGravityZOverride(1, 32767), 1) << "beyond +-256 the device refuses";
}

}  // namespace
}  // namespace irisk
