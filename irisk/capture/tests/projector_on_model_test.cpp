// A rear camera's capture core driving the depth projector's emitter on the simulator's model,
// through the projector's driver and the SMBus controller: the look-up table and sequence firing
// one mode a frame, a proximity report switching the emission off and its clearing back on, each
// fault that the chip latches reaching the host on "IO_T2H", and a stop in every run state
// leaving the emitter dark. Judged by the pulses that the model fired.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "irisk/abi/back_channel.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "irisk/capture/testing/core_projector_steps.h"
#include "irisk/capture/testing/projector_on_the_model.h"
#include "irisk/drivers/board/CGPIODrivers.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/projector_fault_line.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/drivers/buses/CSpmiControllerWexa.h"
#include "irisk/records/capture_replies.h"
#include "irisk/records/frame_metadata.h"
#include "sim/devices/harro/harro_pmu.h"
#include "sim/devices/isp_spmi/isp_spmi.h"
#include "sim/devices/projector/kelva.h"
#include "vrm/core/CRoot.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

using testing::Send;

class CModelCore : public CImageCaptureCoreWexa {
 public:
  CModelCore() : CImageCaptureCoreWexa("IC0", vrm::CRoot::Instance(), 60, 0, nullptr, false) {}
  using CImageCaptureCore::DataProcessor;
  using CImageCaptureCore::frameRate_;
  using CImageCaptureCore::meta_;
  using CImageCaptureCore::motionLink_;
  using CImageCaptureCore::projectorInterrupt_;
  using CImageCaptureCore::projectorRun_;
  using CImageCaptureCore::PropertyAccess;
  using CImageCaptureCore::Signal;
  using CImageCaptureCoreWexa::InterruptsControl;
  using CImageCaptureCoreWexa::InterruptsRegister;
  using CImageCaptureCoreWexa::InterruptsUnregister;
  using CImageCaptureCoreWexa::SignalProcessor;
  /// The host's memory: one script text, at any address.
  std::string host;

 protected:
  int ScriptTextCopy(uint32_t, uint32_t length, char* text) override {
    if (length > host.size()) {
      return -1;
    }
    std::memcpy(text, host.data(), length);
    return 0;
  }
};

/// A look-up mode: iout1 and iout0 in mA and the pulse width in µs.
ProjectorMode Mode(uint32_t iout1, uint32_t iout0, uint32_t width) {
  ProjectorMode mode = {};
  mode.groups[0] = {iout1, 0, width};
  mode.groups[1] = {iout0, 0, iout0 != 0 ? width : 0};
  return mode;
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
    // As a core marks the projector's fault interrupt enabled: the per-frame control reads the
    // chip's latches.
    core_->projectorInterrupt_ = -1;
  }
  ~CoreProjectorOnTheModel() override {
    core_->ProjectorRelease();
    core_->meta_ = nullptr;
    core_->AttachDevice(kDeviceStrobe, nullptr);
    core_->AttachDevice(kDeviceImageSensor, nullptr);
    core_.reset();
  }

  /// The slots' modes and counts through the host's commands; then the stream's start.
  void SequenceAndStart(std::initializer_list<sSlot> slots) override {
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
  void SequenceAndStart() override {
    SequenceAndStart({{2, kModeTwo, 3}, {5, kModeFive, 1}});
    ASSERT_EQ(core_->ControlEntries(), 4u);
  }
  void Frames(int count) override {
    ProjectorOnTheModel::Frames(count, [this] { core_->ProjectorControl(); });
  }
  void ProjectorStop(bool hard) override { core_->ProjectorStop(hard); }
  void Link(CMotionCaptureBase* link) override { core_->motionLink_ = link; }
  void Report(uint32_t word) {
    const uint32_t report[3] = {word, 7, 0};
    core_->DataProcessor(CImageCaptureCore::kInputDepthSafety, sizeof report,
                         const_cast<uint32_t*>(report));
  }

  /// The host's configuration check of the projector, with a strobe count expected.
  uint32_t HostCheck() {
    tChannelRecord<ic_cmd::ProjectorValidateConfig> record = {};
    record.args.index = 1;
    core_->ProjectorCommand(ic_cmd::ProjectorValidateConfig::code, sizeof record,
                            reinterpret_cast<uint8_t*>(&record));
    return record.args.result;
  }

  static inline const ProjectorMode kModeTwo = Mode(1000, 0, 1000);
  static inline const ProjectorMode kModeFive = Mode(1200, 800, 2000);

  CKernelTimeCode timeCode_;
  sMetaData record_ = {};
  std::unique_ptr<CModelCore> core_;
};

TEST_F(CoreProjectorOnTheModel, TheSequenceFiresOneModeAFrameWithItsCurrentsAndWidth) {
  ExpectThePatternFiresOneModeAFrame({kModeFive, kModeTwo, kModeTwo, kModeTwo});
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
    ExpectAHazardSwitchesTheEmissionOff(Mode(1500, 0, 9000), core_->frameRate_, c.cause);
    EXPECT_EQ(core_->SafetyState(), 3) << c.what << ": off by safety";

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
  EXPECT_EQ(HostCheck(), 0u) << "the chip holds the frame's context and fired";
  EXPECT_EQ(HostCheck(), 0x10000u) << "no strobe since the last check";
  Frames(1);
  EXPECT_EQ(HostCheck(), 0u);
  fenn_.Inject(sim::Fenn::Fault::kOverCurrent, 0);
  Frames(1);
  host_.Notification();
  host_.Notification();
  EXPECT_NE(HostCheck() & 0x8000, 0u) << "the latched fault";
  core_->ProjectorStop(false);
}

// A discharge resets the chip, which latches no fault that the core reports: the emitter is dark,
// and the host's configuration check finds the chip not active.
TEST_F(CoreProjectorOnTheModel, ADischargeLeavesTheEmitterDarkAndTheHostsCheckFailing) {
  SequenceAndStart();
  Frames(3);
  EXPECT_EQ(HostCheck(), 0u);
  fenn_.Inject(sim::Fenn::Fault::kDischarge);
  const size_t reset = PulseCount();
  Frames(2);
  EXPECT_TRUE(Dark(PulsesFrom(reset)));
  EXPECT_FALSE(host_.t2h.Receive().has_value()) << "no error report";
  EXPECT_NE(HostCheck(), 0u) << "the check tells the host";
  core_->ProjectorStop(false);
}

// The module's thermistor, read every frame: once its mean of three readings reaches 70 degrees
// the emitter goes dark but for a safe dot every eleventh frame, and back below 60 the sequence
// fires again at its own currents.
TEST_F(CoreProjectorOnTheModel, AnOverheatedModuleGoesDarkUntilItCools) {
  SequenceAndStart({{2, Mode(1500, 0, 1000), 1}});
  Frames(3);
  Heat(80);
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

  ExpectBackOnOnceCool([this](int count) { Frames(count); }, 1500);
  core_->ProjectorStop(false);
}

TEST_F(CoreProjectorOnTheModel, AHotModuleIsPacedAlsoWithTheLinkToTheAlwaysOnProcessor) {
  ExpectAHotModuleIsPacedWithTheLink(Mode(1500, 0, 1000));
}

// Each fault that the chip latches raises its line; the next frame's control reads the latches
// and reports them to the host, camera 0's, the second word ending in the chip's state, with the
// companion chips' own reports for their alarms; the chip has shut itself down.
TEST_F(CoreProjectorOnTheModel, EachLatchedFaultReachesTheHost) {
  ExpectEachLatchedFaultReachesTheHost([] { return 0u; });
}

// A script that the host loads as text, once enabled and the projector powered on, fires its
// pulse lines in order, one a frame, the loop's line as often as the loop says and then the
// whole table over; a line asking for currents that no emitter carries fires dark.
TEST_F(CoreProjectorOnTheModel, AScriptFiresItsLinesInTurnAndItsLoopAsOftenAsItSays) {
  core_->host =
      "# a loop of one mode, then two more\n240\n5 1000 0 0 0 1000\n241 2\n"
      "5 1200 800 0 0 2000\n5 70000 70000 0 0 1000\n";
  ASSERT_EQ(core_->CmdProjectorScriptSet(static_cast<uint32_t>(core_->host.size()), 0x1000), 0);
  core_->PropertyAccess(0x731, 1, true);
  core_->ProjectorPowerOn();
  core_->ProjectorStart();
  const size_t first = PulseCount();
  Frames(15);
  const auto pulses = PulsesFrom(first);
  ASSERT_GE(pulses.size(), 14u);
  struct sFired {
    int iout1, iout0, width;
  };
  const sFired kLoop = {1000, 0, 1000};
  const sFired kAfter[] = {{1200, 800, 2000}, {0, 0, 1000}, kLoop};  // the second, the dark
  for (size_t i = 0; i < pulses.size(); ++i) {
    const sFired& expected = i < 3 ? kLoop : kAfter[(i - 3) % 3];
    EXPECT_NEAR(MilliAmps(pulses[i], 1), expected.iout1, 10) << "pulse " << i;
    EXPECT_NEAR(MilliAmps(pulses[i], 0), expected.iout0, 10) << "pulse " << i;
    EXPECT_NEAR(WidthUs(pulses[i]), expected.width, 1) << "pulse " << i;
    EXPECT_EQ(pulses[i].Lit(), expected.iout1 != 0) << "pulse " << i;
  }
  core_->ProjectorStop(false);
}

TEST_F(CoreProjectorOnTheModel, AStopInEveryRunStateLeavesTheEmitterDark) {
  using testing::eProjectorStop;
  // The force-off locks the projector down for good, so it comes last.
  for (eProjectorStop how :
       {eProjectorStop::kCaptureStop, eProjectorStop::kPowerOff, eProjectorStop::kHardStop,
        eProjectorStop::kProtected, eProjectorStop::kStop, eProjectorStop::kForceOff}) {
    SequenceAndStart();
    const size_t started = PulseCount();
    Frames(2);
    ASSERT_FALSE(Dark(PulsesFrom(started))) << static_cast<int>(how);
    testing::ProjectorStopBy(*core_, how, [this] { driver_->EnterProtectionMode(true, 0); });
    const size_t stopped = PulseCount();
    Frames(4);
    EXPECT_TRUE(Dark(PulsesFrom(stopped))) << static_cast<int>(how);
    core_->ProjectorStop(true);
    EXPECT_EQ(core_->ProjectorRunState(), 0);
    driver_->DenyOn();
  }
}

/// The system configurator's part in the projector's fault line, on the SPMI controller of the
/// test; its own start runs on a scratch register file.
class CFaultLineConfigurator final : public CSystemConfigurator {
 public:
  explicit CFaultLineConfigurator(CSpmiController& spmi)
      : CSystemConfigurator("SysConfigurator", nullptr, false), spmi_(spmi) {}
  int DrusaInterruptCtrl(bool enable, vrm::Semaphore handler) override {
    return projector_fault::LineControl(spmi_, enable, handler);
  }
  uint64_t DrusaIntTimeStamp() override { return projector_fault::LineTimeStamp(spmi_); }
  int DrusaIntEventClear() override { return projector_fault::LineClear(spmi_); }

 private:
  CSpmiController& spmi_;
};

/// The board's fault line: the emitter's interrupt into an input pin of the camera PMU on SPMI bus
/// 0, whose vector the bus's controller turns into the core's projector signal. The core enables
/// it itself, for a driver whose interrupt is ready.
class CoreProjectorFaultLine : public CoreProjectorOnTheModel {
 protected:
  static constexpr uint64_t kCsr = 0xF140'0000;
  static constexpr uint64_t kSpmiBus = 0xF141'0000;
  static constexpr int kSpmiLine = 29;
  static constexpr int kProjectorLine = 14;  // the platform's external line of the projector
  static constexpr unsigned kFaultPin = projector_fault::kVector - 4;  // a pin raises pin + 4

  CoreProjectorFaultLine() {
    // The module's capacitance chip is what tells the driver that its fault line is there.
    master_.Attach(projector::kelva::kBusAddress, kelva_);
    machine_.bus.Map(kCsr, sim::IspSpmi::kCsrBytes, csr_);
    machine_.bus.Map(kSpmiBus, sim::IspSpmi::kBytes, spmiBus_);
    spmiBus_.Attach(sim::HarroPmu::kSlave, pmu_);
    pmu_.raise_vector = [this](unsigned vector) {
      spmiBus_.RaiseSlaveVector(sim::HarroPmu::kSlave, vector);
    };
    Route(spmiBus_.interrupt, kSpmiLine);
    spmi_ = std::make_unique<CSpmiControllerWexa>("Spmi00", vrm::CRoot::Instance(), kCsr, kSpmiBus,
                                                  kSpmiLine, 20);
    pmu_.SetReset(true);
    // The PMU's own driver brings it up, and with it the bus's external interrupts.
    harro_ = std::make_unique<CGPIODriverHarro>("GPIODrvPMU", vrm::CRoot::Instance(), spmi_.get());
    EXPECT_EQ(harro_->Initialize(false), 0);
    // The configurator makes the controllers of the board's buses, among them the emitter's: the
    // rig's own controller and driver make way for them.
    core_->ProjectorRelease();
    core_->AttachDevice(kDeviceStrobe, nullptr);
    driver_.reset();
    delete smb_;
    smb_ = nullptr;
    {
      // A board whose projector's fault line comes through the PMU.
      board_testing::CBootInfo::Set(kBoardKq8x, {{13, board_testing::kNoOptics}});
      board_testing::CRegisterFile scratch;  // its own start reads the ISP's registers
      new CKernelTimeCode;                   // the configurator takes it
      configurator_ = std::make_unique<CFaultLineConfigurator>(*spmi_);
    }
    CSMBusController* bus = configurator_->SMBInstanceGet(0);
    bus->SetSMBRegisters(0, 0);
    vrm::os::TaskDelay(2);  // the bus's task resets the block and installs its handler
    driver_.reset(CStrobeFenn::IsAttached(bus, "Projector", nullptr, 0));
    core_->AttachDevice(kDeviceStrobe, driver_.get());
    core_->ProjectorReset();
    core_->ProjectorInit();
    fenn_.interrupt.OnChange([this](bool up) { pmu_.SetInput(kFaultPin, up); });
    core_->projectorInterrupt_ = 0;
    core_->InterruptsRegister();
  }
  ~CoreProjectorFaultLine() override {
    core_->InterruptsUnregister();
    // The driver powers its module's chips off on the configurator's bus, so it goes first.
    core_->AttachDevice(kDeviceStrobe, nullptr);
    driver_.reset();
    board_testing::CRegisterFile scratch;
    configurator_.reset();
    CConfigDrv::instance = &timeCode_;
  }

  /// The wrapper's task: the core's projector signal, taken within `ticks`, goes to the core.
  bool FaultSignalled(int ticks) {
    const vrm::Semaphore fault = core_->Signal(kSignalProjectorGpio);
    if (!vrm::os::SemaphoreWait(fault, ticks)) {
      return false;
    }
    core_->SignalProcessor(fault);
    return true;
  }

  sim::Kelva kelva_{machine_.clock, "kelva"};
  sim::RegisterFile csr_;
  sim::IspSpmi spmiBus_{machine_.clock, 0, csr_};
  sim::HarroPmu pmu_{machine_.clock, sim::HarroPmu::kB0, 5};
  std::unique_ptr<CSpmiControllerWexa> spmi_;
  std::unique_ptr<CGPIODriverHarro> harro_;
  std::unique_ptr<CFaultLineConfigurator> configurator_;
};

// Each fault that the chip latches raises its line at once: the core, signalled through the PMU and
// the SPMI bus, reads the latches, reports them to the host and clears the PMU's latch, with no
// frame in between; the platform's line of the projector is unmasked with the core's other lines.
// Once the core's interrupts are unregistered a fault signals nothing.
TEST_F(CoreProjectorFaultLine, EachLatchedFaultReachesTheHostOverTheFaultLine) {
  EXPECT_EQ(core_->projectorInterrupt_, -1) << "enabled for a driver whose interrupt is ready";
  core_->InterruptsControl(true, -1);
  EXPECT_FALSE(rig_.IsUnmasked(kProjectorLine));
  core_->InterruptsControl(false, -1);
  EXPECT_TRUE(rig_.IsUnmasked(kProjectorLine));
  for (const sLatchedFault& c : LatchedFaults()) {
    SequenceAndStart();
    Frames(2);
    EXPECT_FALSE(FaultSignalled(0)) << c.what << ": nothing before the fault";
    fenn_.Inject(c.fault, c.which, 0x1234);
    ASSERT_TRUE(FaultSignalled(5)) << c.what;
    EXPECT_EQ(ExpectReported(c, 0) & 0xFF, sim::Fenn::kShutDown) << c.what;
    EXPECT_EQ(pmu_.ReadRegister(projector_fault::kLatch), 0) << c.what << ": the PMU's latch";
    const size_t after = PulseCount();
    Frames(3);
    EXPECT_TRUE(Dark(PulsesFrom(after))) << c.what;
    EXPECT_FALSE(host_.t2h.Receive().has_value()) << c.what << ": reported once";
    core_->ProjectorStop(false);
  }

  core_->InterruptsUnregister();
  EXPECT_EQ(core_->projectorInterrupt_, 0);
  SequenceAndStart();
  Frames(2);
  fenn_.Inject(sim::Fenn::Fault::kOverCurrent, 0);
  EXPECT_FALSE(FaultSignalled(5)) << "no longer enabled";
  core_->ProjectorStop(false);
}

// The host's own commands on the emitter's model: a look-up entry above the module's limits (2002
// mA on iout0 and iout1) fires at those limits, and a watchdog of one second set before the
// stream's start, whose reset neither feeds nor drops it, stops the emission within its interval
// and a frame once the host no longer sends it. The board's configurator gives the watchdog its
// clock.
TEST_F(CoreProjectorFaultLine, TheHostsWatchdogAndLimitsHoldOnTheModel) {
  ASSERT_TRUE(Send<ic_cmd::ProjectorWDTSet>(*core_, {1}));
  const sim::Time fed = machine_.clock.Now();
  vrm::os::TaskDelay(300);  // the stream starts a while after
  SequenceAndStart({{2, Mode(4000, 3000, 1000), 1}});
  const size_t started = PulseCount();
  Frames(40);
  const auto pulses = PulsesFrom(started);
  size_t lit = 0;
  for (const sim::Fenn::Pulse& pulse : pulses) {
    EXPECT_LE(MilliAmps(pulse, 0), 2002.5);
    EXPECT_LE(MilliAmps(pulse, 1), 2002.5);
    if (pulse.Lit()) {
      ++lit;
      EXPECT_GT(MilliAmps(pulse, 1), 1990) << "at the limit";
      EXPECT_LE(pulse.start, fed + sim::kSecond + kFramePeriod) << "past the watchdog";
    }
  }
  EXPECT_GE(lit, 15u) << "it fired while fed";
  EXPECT_FALSE(fenn_.enabled()) << "the chip is in standby";
  core_->ProjectorStop(true);
}

// A host watchdog whose milliseconds pass a 32-bit word (4294968 s, which would wrap to 704 ms)
// stands at the longest interval the word holds: the stream fires on past the wrapped interval.
TEST_F(CoreProjectorFaultLine, AHostsWatchdogPastTheWordsRangeIsNotCutShort) {
  ASSERT_TRUE(Send<ic_cmd::ProjectorWDTSet>(*core_, {4294968}));
  SequenceAndStart({{2, Mode(1000, 0, 1000), 1}});
  const size_t started = PulseCount();
  Frames(45);  // 1.5 s
  const auto pulses = PulsesFrom(started);
  ASSERT_GE(pulses.size(), 40u);
  EXPECT_TRUE(pulses.back().Lit()) << "stopped by a watchdog the host never asked for";
  core_->ProjectorStop(true);
}

}  // namespace
}  // namespace irisk
