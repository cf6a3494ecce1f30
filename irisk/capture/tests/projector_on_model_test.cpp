// A rear camera's capture core driving the depth projector's emitter on the simulator's model,
// through the projector's driver and the SMBus controller: the look-up table and sequence firing
// one mode a frame, a proximity report switching the emission off and its clearing back on, each
// fault that the chip latches reaching the host on "IO_T2H", and a stop in every run state
// leaving the emitter dark. Judged by the pulses that the model fired.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "irisk/abi/back_channel.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "irisk/capture/testing/projector_on_the_model.h"
#include "irisk/records/capture_replies.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/core/CRoot.h"

namespace irisk {
namespace {

class CModelCore : public CImageCaptureCoreWexa {
 public:
  CModelCore() : CImageCaptureCoreWexa("IC0", vrm::CRoot::Instance(), 60, 0, nullptr, false) {}
  using CImageCaptureCore::DataProcessor;
  using CImageCaptureCore::frameRate_;
  using CImageCaptureCore::meta_;
  using CImageCaptureCore::projectorInterrupt_;
  using CImageCaptureCore::projectorRun_;
};

/// A look-up mode: iout1 and iout0 in mA and the pulse width in µs.
ProjectorMode Mode(uint32_t iout1, uint32_t iout0, uint32_t width) {
  ProjectorMode mode = {};
  mode.groups[0] = {iout1, 0, width};
  mode.groups[1] = {iout0, 0, iout0 != 0 ? width : 0};
  return mode;
}

template <typename Command>
bool Send(CModelCore& core, typename Command::Arguments args) {
  tChannelRecord<Command> record = {};
  record.args = args;
  return core.ProjectorCommand(Command::code, sizeof record, reinterpret_cast<uint8_t*>(&record));
}

class CoreProjectorOnTheModel : public testing::ProjectorOnTheModel {
 protected:
  CoreProjectorOnTheModel() {
    core_ = std::make_unique<CModelCore>();
    core_->AttachDevice(kDeviceImageSensor, &sensor_);
    core_->AttachDevice(kDeviceStrobe, driver_.get());
    core_->meta_ = &record_;
    core_->ProjectorReset();
    core_->ProjectorInit();
    // The emitter's fault line, as the board's GPIO interrupt would tell the core of it.
    fenn_.interrupt.OnChange([this](bool up) {
      if (up && core_ != nullptr) {
        core_->projectorInterrupt_ = true;
      }
    });
  }
  ~CoreProjectorOnTheModel() override {
    core_->ProjectorRelease();
    core_->meta_ = nullptr;
    core_->AttachDevice(kDeviceStrobe, nullptr);
    core_->AttachDevice(kDeviceImageSensor, nullptr);
    core_.reset();
  }

  struct sSlot {
    uint16_t index;
    ProjectorMode mode;
    uint16_t count;
  };
  /// The slots' modes and counts through the host's commands; then the stream's start.
  void SequenceAndStart(std::initializer_list<sSlot> slots) {
    std::vector<uint16_t> indexes;
    std::vector<uint16_t> counts;
    for (const sSlot& slot : slots) {
      indexes.push_back(slot.index);
      counts.push_back(slot.count);
    }
    indexes.resize(64, 64);
    counts.resize(64, 0);
    ASSERT_TRUE(Send<ic_cmd::ProjectorSequenceSet>(*core_, {indexes.data(), counts.data()}));
    // The sequence's look-up updates clear the control words: the modes come after it.
    for (const sSlot& slot : slots) {
      ProjectorMode m = slot.mode;
      m.slot = slot.index;
      ASSERT_TRUE(Send<ic_cmd::ProjectorLUTSet>(*core_, {m, 0}));
    }
    core_->ProjectorSeqCreate(true);
    driver_->AllowOn();
    core_->ProjectorStart();
  }
  /// Mode 2 three times, then mode 5 once.
  void SequenceAndStart() {
    SequenceAndStart({{2, kModeTwo, 3}, {5, kModeFive, 1}});
    ASSERT_EQ(core_->ControlEntries(), 4u);
  }
  void Frames(int count) {
    ProjectorOnTheModel::Frames(count, [this] { core_->ProjectorControl(); });
  }
  void Report(uint32_t word) {
    const uint32_t report[3] = {word, 7, 0};
    core_->DataProcessor(CImageCaptureCore::kInputDepthSafety, sizeof report,
                         const_cast<uint32_t*>(report));
  }

  static inline const ProjectorMode kModeTwo = Mode(1000, 0, 1000);
  static inline const ProjectorMode kModeFive = Mode(1200, 800, 2000);

  CKernelTimeCode timeCode_;
  sMetaData record_ = {};
  std::unique_ptr<CModelCore> core_;
};

TEST_F(CoreProjectorOnTheModel, TheSequenceFiresOneModeAFrameWithItsCurrentsAndWidth) {
  SequenceAndStart();
  const size_t first = PulseCount();
  Frames(12);
  const auto pulses = PulsesFrom(first);
  EXPECT_GE(pulses.size(), 11u) << "a pulse every frame";
  ExpectPattern(pulses, {kModeFive, kModeTwo, kModeTwo, kModeTwo});
  EXPECT_TRUE(StartSawTheChipReady());
  core_->ProjectorStop(false);
}

// Either cause, the depth engine's report of something too close or the always-on processor's
// Doppler state of a pocket, lets the budget's pulses through and then switches the emission off;
// its clearing brings it back on.
TEST_F(CoreProjectorOnTheModel, AHazardSwitchesTheEmissionOffAndItsClearingBackOn) {
  core_->frameRate_ = 30 * 256;
  const struct {
    const char* what;
    std::function<void(bool)> cause;
  } causes[] = {
      {"too close", [this](bool on) { Report(on ? 1u << 16 : 0); }},
      {"in a pocket", [this](bool on) { Pocket(on); }},
  };
  for (const auto& c : causes) {
    SequenceAndStart({{2, Mode(1500, 0, 9000), 1}});
    Frames(2);
    const uint32_t budget = Budget(core_->frameRate_);
    c.cause(true);
    const size_t reported = PulseCount();
    Frames(static_cast<int>(budget) + 30);
    EXPECT_EQ(core_->SafetyState(), 3) << c.what << ": off by safety";
    ExpectBudgetThenSafeDots(PulsesFrom(reported), budget, 1500);

    c.cause(false);
    Frames(2);
    const size_t cleared = PulseCount();
    Frames(8);
    EXPECT_EQ(core_->SafetyState(), 0) << c.what;
    const auto after = PulsesFrom(cleared);
    ASSERT_GE(after.size(), 7u);
    for (const sim::Fenn::Pulse& pulse : after) {
      EXPECT_NEAR(MilliAmps(pulse, 1), 1500, 10) << c.what << ": back on at its own current";
    }
    core_->ProjectorStop(false);
  }
}

// The host's configuration check reads the chip's context back against what was programmed, and
// wants a strobe since the last check; a latched fault fails it.
TEST_F(CoreProjectorOnTheModel, TheConfigurationCheckReadsTheChipsContextBack) {
  SequenceAndStart();
  Frames(3);
  const auto check = [this] {
    tChannelRecord<ic_cmd::ProjectorValidateConfig> record = {};
    record.args.index = 1;
    core_->ProjectorCommand(ic_cmd::ProjectorValidateConfig::code, sizeof record,
                            reinterpret_cast<uint8_t*>(&record));
    return record.args.result;
  };
  EXPECT_EQ(check(), 0u) << "the chip holds the frame's context and fired";
  EXPECT_EQ(check(), 0x10000u) << "no strobe since the last check";
  Frames(1);
  EXPECT_EQ(check(), 0u);
  fenn_.Inject(sim::Fenn::Fault::kOverCurrent, 0);
  Frames(1);
  host_.Notification();
  host_.Notification();
  EXPECT_NE(check() & 0x8000, 0u) << "the latched fault";
  core_->ProjectorStop(false);
}

// The module's thermistor, read every frame: once its mean of three readings reaches 70 degrees
// the emitter goes dark but for a safe dot every eleventh frame, and back below 60 the sequence
// fires again at its own currents.
TEST_F(CoreProjectorOnTheModel, AnOverheatedModuleGoesDarkUntilItCools) {
  SequenceAndStart({{2, Mode(1500, 0, 1000), 1}});
  Frames(3);
  sim::Fenn::Temperatures hot;
  hot.ntc_active = 80;
  fenn_.SetTemperatures(hot);
  const size_t heated = PulseCount();
  Frames(25);
  // The mean reaches 70 at the third reading (80, 80, 80), after two frames at 50 and 65 and the
  // pulse armed before the first.
  const auto during = PulsesFrom(heated);
  ASSERT_GE(during.size(), 24u);
  size_t lastLit = 2;
  for (size_t i = 0; i < during.size(); ++i) {
    if (i < 3) {
      EXPECT_NEAR(MilliAmps(during[i], 1), 1500, 10) << "pulse " << i;
    } else if (during[i].Lit()) {
      EXPECT_NEAR(MilliAmps(during[i], 1), 394, 10) << "pulse " << i << ": only safe dots";
      EXPECT_GE(i - lastLit, 11u) << "pulse " << i << ": at most one frame in eleven";
      lastLit = i;
    }
  }
  EXPECT_GT(lastLit, 2u) << "the safe dots go on while it is hot";

  fenn_.SetTemperatures({});  // 35 degrees
  Frames(4);
  const size_t cooled = PulseCount();
  Frames(5);
  for (const sim::Fenn::Pulse& pulse : PulsesFrom(cooled)) {
    EXPECT_NEAR(MilliAmps(pulse, 1), 1500, 10) << "back on at the sequence's own current";
  }
  core_->ProjectorStop(false);
}

// Each fault that the chip latches raises its line; the next frame's control reads the latches
// and reports them to the host, camera 0's, the second word ending in the chip's state, with the
// companion chips' own reports for their alarms; the chip has shut itself down.
TEST_F(CoreProjectorOnTheModel, EachLatchedFaultReachesTheHost) {
  for (const sLatchedFault& c : LatchedFaults()) {
    SequenceAndStart();
    Frames(2);
    fenn_.Inject(c.fault, c.which, 0x1234);
    Frames(1);
    EXPECT_EQ(ExpectReported(c, 0) & 0xFF, sim::Fenn::kShutDown) << c.what << ": the chip's state";
    const size_t after = PulseCount();
    Frames(3);
    EXPECT_TRUE(Dark(PulsesFrom(after))) << c.what;
    core_->ProjectorStop(false);
  }
}

TEST_F(CoreProjectorOnTheModel, AStopInEveryRunStateLeavesTheEmitterDark) {
  enum class eHow { kCaptureStop, kPowerOff, kHardStop, kProtected, kStop, kForceOff };
  // The force-off locks the projector down for good, so it comes last.
  for (eHow how : {eHow::kCaptureStop, eHow::kPowerOff, eHow::kHardStop, eHow::kProtected,
                   eHow::kStop, eHow::kForceOff}) {
    SequenceAndStart();
    const size_t started = PulseCount();
    Frames(2);
    ASSERT_FALSE(Dark(PulsesFrom(started))) << static_cast<int>(how);
    switch (how) {
      case eHow::kCaptureStop:
        core_->projectorRun_ = CImageCaptureCore::kProjectorStopRequested;
        core_->ProjectorConfigCheck(0);
        break;
      case eHow::kPowerOff:
        core_->ProjectorPowerOff();
        core_->ProjectorConfigCheck(0);
        break;
      case eHow::kForceOff: {
        tChannelRecord<ic_cmd::ProjectorForceOff> record = {};
        core_->ProjectorCommand(ic_cmd::ProjectorForceOff::code, sizeof record,
                                reinterpret_cast<uint8_t*>(&record));
        core_->ProjectorConfigCheck(0);
        break;
      }
      case eHow::kHardStop:
        core_->ProjectorStop(true);
        break;
      case eHow::kProtected:
        driver_->EnterProtectionMode(true, 0);
        core_->ProjectorStop(true);
        break;
      case eHow::kStop:
        core_->ProjectorStop(false);
        break;
    }
    const size_t stopped = PulseCount();
    Frames(4);
    EXPECT_TRUE(Dark(PulsesFrom(stopped))) << static_cast<int>(how);
    core_->ProjectorStop(true);
    EXPECT_EQ(core_->ProjectorRunState(), 0);
    driver_->DenyOn();
  }
}

}  // namespace
}  // namespace irisk
