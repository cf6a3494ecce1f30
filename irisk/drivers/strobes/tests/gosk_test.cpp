// The time-of-flight laser driver against the simulator's laser module on the SMBus master's model.
// The judge is the board's emission log, which the laser model keeps as it lights and goes dark,
// and the chip's own log of what reached its registers; the driver's word is never taken for it.
//
// Frames are played as the time-of-flight capture runs them: the sensor raises the laser's strobe
// input while it integrates, and at each frame's end the capture checks the laser's watchdog.

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "base/native/bus.h"
#include "irisk/abi/tof_records.h"
#include "irisk/capture/tof/tof_host.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/frontend/tests/config_drv_double.h"
#include "irisk/drivers/strobes/CStrobeGosk.h"
#include "irisk/records/projector_mode.h"
#include "sim/devices/emission/emission_log.h"
#include "sim/devices/laser/laser_module.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr uint32_t kTimeCodeHz = 6'000'000;  // 6000 a kernel tick, as the board counts it
constexpr int kFrameTicks = 33;              // 30 frames a second
constexpr int kIntegrationTicks = 10;        // the sensor's strobe is high this long a frame
constexpr uint8_t kEnableReg = 0x55;
constexpr uint8_t kIntensityReg = 0x54;
constexpr const char* kChip = "gosk";

/// The ISP's time code, counted on the simulator's clock.
class CClockedConfigDrv final : public CConfigDrvDouble {
 public:
  explicit CClockedConfigDrv(const sim::Clock& clock) : clock_(clock) {}
  /// Time-code ticks added to the clock's, for a jump far ahead.
  uint64_t ahead = 0;

  void TimeCodeGet(uint32_t* low, uint32_t* high) const override {
    const uint64_t code = clock_.Now() / (sim::kSecond / kTimeCodeHz) + ahead;
    *low = static_cast<uint32_t>(code);
    *high = static_cast<uint32_t>(code >> 32);
  }
  uint32_t IspTimestampFrequency() override { return kTimeCodeHz; }

 private:
  const sim::Clock& clock_;
};

/// The rest of the ISP's registers as plain storage, so that the system configurator can be built
/// beside the SMBus master's model, which keeps its own block. The configurator's own SMBus
/// blocks read idle, with both lines high.
class CIspRegistersBeside final : public base::port::Bus {
 public:
  CIspRegistersBeside(uint64_t modelBase, uint64_t modelBytes)
      : next_(base::port::AttachedBus()), modelBase_(modelBase), modelBytes_(modelBytes) {
    base::port::AttachBus(this);
  }
  ~CIspRegistersBeside() { base::port::AttachBus(&next_); }

 private:
  static constexpr uint64_t kSmbStatus = 0x14;
  static constexpr uint64_t kLinesHigh = (1u << 4) | (1u << 3);

  bool Mine(uint64_t address) const {
    const bool isp = address >= 0x2'2A00'0000 && address < 0x2'2C00'0000;
    const bool model = address >= modelBase_ && address < modelBase_ + modelBytes_;
    return (isp && !model) || (address >= 0xF000'0000 && address < 0x1'0000'0000);
  }
  static bool IsSmbStatus(uint64_t address) {
    return address >= CSystemConfigurator::kSmbBase &&
           address < CSystemConfigurator::kSmbBase + 4 * CSystemConfigurator::kSmbStride &&
           (address & 0xFFF) == kSmbStatus;
  }
  uint64_t Load(uint64_t address, unsigned bytes) override {
    if (!Mine(address)) {
      return next_.Load(address, bytes);
    }
    return IsSmbStatus(address) ? words_[address] | kLinesHigh : words_[address];
  }
  void Store(uint64_t address, unsigned bytes, uint64_t value) override {
    if (!Mine(address)) {
      next_.Store(address, bytes, value);
    } else if (!IsSmbStatus(address)) {
      words_[address] = value;
    }
  }
  void* ToPointer(uint64_t address) override { return next_.ToPointer(address); }
  uint64_t ToAddress(const void* pointer) override { return next_.ToAddress(pointer); }

  base::port::Bus& next_;
  uint64_t modelBase_;
  uint64_t modelBytes_;
  std::map<uint64_t, uint64_t> words_;
};

/// The laser module on an SMBus master of its own, beside the system configurator, whose board
/// leaves that bus unused.
class Gosk : public OnTheModels {
 protected:
  static constexpr uint32_t kBus = 1;
  static constexpr uint64_t kSmb =
      CSystemConfigurator::kSmbBase + kBus * CSystemConfigurator::kSmbStride;

  Gosk() {
    machine_.bus.Map(kSmb, sim::SmbMaster::kBytes, master_);
    Route(master_.interrupt, static_cast<int>(kBus));
    smb_ = new CSMBusController("GoskSmb", vrm::CRoot::Instance(), kSmb, kBus, 20);
    smb_->SetSMBRegisters(kBus, 0);
    vrm::os::TaskDelay(2);  // the task resets the block and installs its handler
    module_.laser.emissions = &log_;
    module_.AttachTo(master_);
    vrm::CNativeRig::LogTake();
  }
  ~Gosk() override {
    delete laser_;
    module_.DetachFrom(master_);
    delete smb_;
    CSystemConfigurator::instance = nullptr;
  }

  CStrobeGosk* Attach() {
    laser_ = static_cast<CStrobeGosk*>(CStrobeGosk::IsAttached(smb_, "Gosk", &configurator_, 1));
    return laser_;
  }
  /// Probed, allowed, at an intensity, and on.
  void Emit(uint16_t intensity = 100) {
    if (laser_ == nullptr) {
      ASSERT_NE(Attach(), nullptr);
    }
    laser_->AllowOn();
    laser_->TofSetLaserIntensity(intensity);
    laser_->LEDTorchControl(0);
  }

  sim::Time Now() const { return machine_.clock.Now(); }
  /// One frame: the strobe while the sensor integrates, then the capture's check at frame done.
  void Frame() {
    module_.laser.strobe.Raise();
    vrm::os::TaskDelay(kIntegrationTicks);
    module_.laser.strobe.Lower();
    vrm::os::TaskDelay(kFrameTicks - kIntegrationTicks);
    tof::LaserWatchdogStandby(laser_);
  }
  void Frames(int count) {
    for (int i = 0; i < count; ++i) {
      Frame();
    }
  }
  /// Whether the laser lit at any moment since `from`.
  bool LitSince(sim::Time from) const { return !log_.During(from, sim::kNever, kChip).empty(); }
  uint8_t Register(uint8_t reg) const {
    return static_cast<uint8_t>(module_.laser.chip().Value(reg));
  }
  /// Replays the chip's log from write `first` on, the enable and the intensity starting as
  /// given: the writes after which the laser was enabled at a non-zero intensity.
  std::vector<size_t> EnabledWhileIntense(size_t first, uint32_t enable, uint32_t intensity) const {
    std::vector<size_t> found;
    const auto& writes = module_.laser.chip().writes();
    for (size_t i = first; i < writes.size(); ++i) {
      if (writes[i].reg == kEnableReg) {
        enable = writes[i].value;
      } else if (writes[i].reg == kIntensityReg) {
        intensity = writes[i].value;
      }
      if (enable == 1 && intensity != 0) {
        found.push_back(i);
      }
    }
    return found;
  }
  size_t Writes() const { return module_.laser.chip().writes().size(); }
  void Celsius(double celsius) { module_.laser.heat().SetCelsius(celsius); }
  sProjectorTemperature ReadTemperature() {
    sProjectorTemperature record{};
    laser_->ProjectorTemperatureReadGet(&record);
    return record;
  }

  sim::SmbMaster master_{machine_.clock, kBus};
  sim::EmissionLog log_{machine_.clock};
  sim::LaserModule module_{machine_.clock, kChip};
  CIspRegistersBeside registers_{kSmb, sim::SmbMaster::kBytes};
  CClockedConfigDrv* clock_ = new CClockedConfigDrv(machine_.clock);  // the configurator's
  CSystemConfigurator configurator_{"Configurator", nullptr, false};
  CSMBusController* smb_ = nullptr;
  CStrobeGosk* laser_ = nullptr;
};

TEST_F(Gosk, TheProbeBringsTheModuleUpAndReadsItsOtpAndSafetyState) {
  ASSERT_NE(Attach(), nullptr);
  EXPECT_EQ(laser_->IDGet(), 0x0E75u);
  EXPECT_EQ(laser_->GetLEDType(), 12u);
  // The bus bring-up runs in the probe and again in the reset that ends it.
  EXPECT_THAT(module_.companion.WritesTo(0x01EA), ElementsAre(2, 2));
  EXPECT_THAT(module_.companion.WritesTo(0x0116), ElementsAre(0, 0));
  EXPECT_THAT(module_.laser.chip().WritesTo(0x60), ElementsAre(0x80, 0x80));
  // OTP fields 0x25, 0x90 decode by hand to the codes of entries 1, 1, 3 and 1.
  EXPECT_EQ(laser_->BankIntensityGet(0), 0xB2);
  EXPECT_EQ(laser_->BankIntensityGet(1), 0xB2);
  EXPECT_EQ(laser_->BankIntensityGet(2), 0x00);
  EXPECT_EQ(laser_->BankIntensityGet(3), 0xB2);
  // The initialisation table reached the chip, the laser dark and at intensity 0.
  EXPECT_EQ(Register(0x3C), 0x60);
  EXPECT_EQ(Register(0x31), 0xFF);
  EXPECT_EQ(Register(kEnableReg), 0);
  EXPECT_EQ(Register(kIntensityReg), 0);
  uint8_t state = 0;
  EXPECT_EQ(laser_->ProjectorState(false, &state), 3);
  EXPECT_EQ(laser_->GetProjectorStatus(eProjectorComponent{3}, true), CStrobeGosk::kArmed);
  EXPECT_EQ(laser_->GetProjectorStatus(eProjectorComponent{1}, true), 0xFFFFFFFFu);
  float supply = 0;
  EXPECT_EQ(laser_->MiscOutputParamGet(eProjectorOutputParam{0}, &supply), 1);
  EXPECT_FLOAT_EQ(supply, 5000.0f);  // code 5
  EXPECT_FALSE(log_.Emitting());
}

TEST_F(Gosk, AWrongOrMissingChipGivesNoDriverAndNoBusError) {
  module_.laser.chip().SetValue(0x01, 0x74);
  const uint32_t errors = smb_->CounterGet();
  EXPECT_EQ(Attach(), nullptr);
  EXPECT_EQ(smb_->CounterGet(), errors);
  module_.laser.chip().absent = true;
  EXPECT_EQ(Attach(), nullptr);
}

TEST_F(Gosk, OnOffCyclesLeaveTheEnableAtZeroAfterEveryStop) {
  ASSERT_NE(Attach(), nullptr);
  // After a power cycle the driver's standby flag starts clear, the case in which a stop that
  // trusts the flag is skipped from the second cycle on.
  laser_->PowerOff();
  laser_->PowerOn();
  laser_->AllowOn();
  laser_->TofSetLaserIntensity(100);
  for (int cycle = 0; cycle < 3; ++cycle) {
    const sim::Time on = Now();
    laser_->LEDTorchControl(0);
    Frames(2);
    EXPECT_TRUE(LitSince(on)) << cycle;
    laser_->LEDTorchControl(6);
    const sim::Time off = Now();
    EXPECT_EQ(Register(kEnableReg), 0) << cycle;
    Frames(2);
    EXPECT_FALSE(LitSince(off)) << cycle;
    uint8_t state = 0;
    EXPECT_EQ(laser_->ProjectorState(false, &state), 1) << cycle;
  }
  EXPECT_EQ(log_.During(0, sim::kNever, kChip).size(), 6u);  // two frames in each cycle
  // The power-off that ends it stops the laser too, and nothing later lights it.
  laser_->LEDTorchControl(0);
  laser_->PowerOff();
  const sim::Time off = Now();
  EXPECT_EQ(Register(kEnableReg), 0);
  laser_->LEDTorchControl(0);
  laser_->Standby(false);
  Frames(2);
  EXPECT_FALSE(LitSince(off));
}

TEST_F(Gosk, NoRoadEnablesTheLaserWhileItIsNotAllowed) {
  ASSERT_NE(Attach(), nullptr);
  const size_t first = Writes();
  laser_->TofSetLaserIntensity(200);
  // The start sequence of the capture and the recovery, then every command that asks for light.
  laser_->PowerOff();
  laser_->PowerOn();
  laser_->Standby(true);
  laser_->Standby(false);
  laser_->TofSetLaserIntensity(200);
  laser_->LEDTorchControl(0);
  laser_->LEDTorchControl(2);
  laser_->RecoverESDFault(0);
  laser_->Reset();
  laser_->TofSetBankLaserIntensity(0);
  laser_->LEDTorchControl(0);
  laser_->GetProjectorStatus(eProjectorComponent{3}, false);
  Frames(3);
  // The safety read's window opens the enable only with the intensity at 0.
  EXPECT_THAT(EnabledWhileIntense(first, 0, 0), IsEmpty());
  EXPECT_TRUE(log_.During(0, sim::kNever, kChip).empty());
  EXPECT_EQ(Register(kEnableReg), 0);

  // A permission that is withdrawn or a lock-down stops a laser at once.
  laser_->AllowOn();
  laser_->LEDTorchControl(0);
  const sim::Time allowed = Now();
  Frame();
  EXPECT_TRUE(LitSince(allowed));
  laser_->DenyOn();
  EXPECT_EQ(Register(kEnableReg), 0);
  const sim::Time denied = Now();
  laser_->LEDTorchControl(0);
  Frames(2);
  EXPECT_FALSE(LitSince(denied));
  laser_->AllowOn();
  laser_->LEDTorchControl(0);
  laser_->LockDown();
  const sim::Time locked = Now();
  EXPECT_EQ(Register(kEnableReg), 0);
  laser_->AllowOn();  // a locked-down strobe stays so
  laser_->LEDTorchControl(0);
  laser_->Standby(false);
  Frames(2);
  EXPECT_FALSE(LitSince(locked));
}

TEST_F(Gosk, AnExpiredWatchdogStopsTheLaserWithinItsIntervalAndOneFrame) {
  constexpr int kIntervalTicks = 200;
  ASSERT_NE(Attach(), nullptr);
  laser_->SetWDTInterval(kIntervalTicks);  // ms, a kernel tick each
  Emit();
  // Fed every few frames, it goes on.
  for (int i = 0; i < 4; ++i) {
    Frames(3);
    laser_->ResetWDTimer();
  }
  EXPECT_TRUE(LitSince(Now() - 3 * kFrameTicks * sim::kMillisecond));
  const sim::Time fed = Now();
  Frames(12);
  const sim::Time dark = log_.DarkSince(kChip);
  ASSERT_NE(dark, sim::kNever);
  EXPECT_LE(dark, fed + (kIntervalTicks + kFrameTicks) * sim::kMillisecond);
  EXPECT_EQ(Register(kEnableReg), 0);
  // A new intensity after the watchdog ran out stops the laser at once, before any frame's end.
  laser_->ResetWDTimer();
  laser_->LEDTorchControl(0);
  ASSERT_EQ(Register(kEnableReg), 1);
  vrm::os::TaskDelay(kIntervalTicks + 1);
  laser_->TofSetLaserIntensity(200);
  EXPECT_EQ(Register(kEnableReg), 0);
  // Nothing brings it back until the host feeds the watchdog again.
  laser_->LEDTorchControl(0);
  laser_->Standby(false);
  Frames(2);
  EXPECT_FALSE(LitSince(dark));
  laser_->ResetWDTimer();
  laser_->LEDTorchControl(0);
  Frame();
  EXPECT_TRUE(LitSince(dark));

  // A stream start resets the chip and enables the laser again; the watchdog outlives the reset.
  laser_->Reset();
  laser_->TofSetLaserIntensity(100);
  laser_->LEDTorchControl(0);
  const sim::Time started = Now();
  Frame();
  EXPECT_TRUE(LitSince(started));
  Frames(11);
  EXPECT_LE(log_.DarkSince(kChip), started + (kIntervalTicks + kFrameTicks) * sim::kMillisecond);
}

// An interval whose time-code ticks pass 32 bits keeps its length: 715828 ms would wrap to a
// fifth of a millisecond, 268435456 ms (75 hours) to 0, which is no watchdog at all.
TEST_F(Gosk, ALongWatchdogWrapsNeitherToAShortOneNorToNone) {
  constexpr uint32_t kTicksPerMs = kTimeCodeHz / 1000;
  ASSERT_NE(Attach(), nullptr);
  laser_->SetWDTInterval(715828);
  Emit();
  Frames(3);
  EXPECT_TRUE(LitSince(Now() - kFrameTicks * sim::kMillisecond)) << "cut short";

  constexpr uint32_t kWrapsToNone = 268435456;
  laser_->SetWDTInterval(kWrapsToNone);
  laser_->LEDTorchControl(0);
  clock_->ahead += uint64_t{kWrapsToNone - 1000} * kTicksPerMs;
  Frame();
  EXPECT_TRUE(LitSince(Now() - kFrameTicks * sim::kMillisecond)) << "a second before it runs out";
  clock_->ahead += uint64_t{2000} * kTicksPerMs;
  Frame();
  const sim::Time expired = Now();
  EXPECT_EQ(Register(kEnableReg), 0);
  Frames(2);
  EXPECT_FALSE(LitSince(expired));
}

TEST_F(Gosk, TheSafetyReadLightsNothingAndGivesBackOnlyWhatTheGateAllows) {
  Emit(100);
  Frame();
  const size_t first = module_.laser.chip().writes().size();
  EXPECT_EQ(laser_->GetProjectorStatus(eProjectorComponent{3}, false), CStrobeGosk::kArmed);
  // Replayed from the chip's log: the enable is never 1 while the intensity is up, but at the end.
  const std::vector<size_t> intense = EnabledWhileIntense(first, 1, 100);
  EXPECT_THAT(intense, ElementsAre(module_.laser.chip().writes().size() - 1));
  // It ends as it began.
  EXPECT_EQ(Register(kEnableReg), 1);
  EXPECT_EQ(Register(kIntensityReg), 100);
  uint8_t state = 0;
  EXPECT_EQ(laser_->ProjectorState(false, &state), 4);

  // A watchdog that ran out since the laser went on: the read leaves the laser off.
  laser_->SetWDTInterval(10);
  vrm::os::TaskDelay(20);
  laser_->GetProjectorStatus(eProjectorComponent{3}, false);
  EXPECT_EQ(Register(kEnableReg), 0);
  const sim::Time after = Now();
  Frame();
  EXPECT_FALSE(LitSince(after));
}

TEST_F(Gosk, TheSafetyStatesComeFromTheArmingTypeAndFaultRegisters) {
  ASSERT_NE(Attach(), nullptr);
  struct Case {
    uint8_t arming;
    uint8_t type;
    uint8_t brick;   // 0x43
    uint8_t faults;  // 0x44
    uint32_t status;
  };
  for (const Case& c :
       {Case{0x00, 0x27, 0, 0, CStrobeGosk::kUnarmed}, Case{0x80, 0x3B, 0, 0, CStrobeGosk::kArmed},
        Case{0x80, 0x3F, 0, 0x04, CStrobeGosk::kSoftBricked},
        Case{0x80, 0x3E, 0x01, 0x40, CStrobeGosk::kHardBricked},
        Case{0x80, 0x20, 0, 0, 0xFFFFFFFF}}) {
    module_.laser.SetPowered(false);
    module_.laser.SetPowered(true);
    module_.laser.chip().SetValue(0x40, c.arming);
    module_.laser.chip().SetValue(0x3D, c.type);
    if (c.brick != 0) {
      module_.laser.Latch(0x43, c.brick);
    }
    if (c.faults != 0) {
      module_.laser.Latch(0x44, c.faults);
    }
    EXPECT_EQ(laser_->GetProjectorStatus(eProjectorComponent{3}, false), c.status)
        << std::hex << +c.arming << " " << +c.type;
  }
  // The bricked state reported last is kept for the forced question.
  EXPECT_EQ(laser_->GetProjectorStatus(eProjectorComponent{3}, true), CStrobeGosk::kHardBricked);
}

TEST_F(Gosk, AStopLandsWhileTheBusRefusesWritesAndOneThatCannotLocksTheLaserDown) {
  // The laser writes at once, not fitted to the frame boundary: no time left before it is no
  // reason to skip a stop.
  smb_->RegisterVBlankMargin([](void*, eDeviceI2CUpdateType) { return 0u; }, nullptr);
  Emit();
  Frame();
  module_.laser.chip().starts_to_refuse = 7;  // more than one write's own attempts
  laser_->LEDTorchControl(6);
  EXPECT_EQ(Register(kEnableReg), 0);
  const sim::Time off = Now();
  Frame();
  EXPECT_FALSE(LitSince(off));
  EXPECT_EQ(laser_->OnPermissionGet(), CStrobeDriver::kAllowed);

  // A chip that takes no stop at all: locked down, reported, and the module's supply switched off.
  laser_->LEDTorchControl(0);
  Frame();
  module_.laser.chip().starts_to_refuse = 1000;
  laser_->LEDTorchControl(6);
  EXPECT_EQ(laser_->OnPermissionGet(), CStrobeDriver::kLockedDown);
  EXPECT_THAT(module_.companion.WritesTo(0x01EA), ElementsAre(2, 2, 0));
  // Once the bus is back, no command lights it, and the next stop is sent again.
  module_.laser.chip().starts_to_refuse = 0;
  laser_->AllowOn();
  laser_->LEDTorchControl(0);
  EXPECT_EQ(Register(kEnableReg), 0);
  const sim::Time back = Now();
  Frame();
  EXPECT_FALSE(LitSince(back));
}

TEST_F(Gosk, OverheatStopsTheLaserAndTheCoolDownBringsItBackOnlyWhenAllowed) {
  Emit();
  Frame();
  Celsius(69.5);
  ReadTemperature();
  EXPECT_FALSE(laser_->OverheatGet());
  Celsius(70.5);
  const sProjectorTemperature hotRecord = ReadTemperature();
  EXPECT_TRUE(laser_->OverheatGet());
  EXPECT_NEAR(hotRecord.temperature[2], 70.5f, 0.5f);  // the NTC, byte 12
  EXPECT_EQ(hotRecord.metaWord, 0x00010001u);          // overheated, flagged
  EXPECT_EQ(Register(kEnableReg), 0);
  const sim::Time hot = Now();
  laser_->LEDTorchControl(0);
  laser_->Standby(false);
  Frames(2);
  EXPECT_FALSE(LitSince(hot));
  EXPECT_EQ(laser_->ValidateConfig(0) & 0x40000, 0x40000);
  Celsius(60.5);  // not yet cool
  ReadTemperature();
  EXPECT_TRUE(laser_->OverheatGet());
  // Cool, but the permission went meanwhile: it stays dark.
  laser_->DenyOn();
  Celsius(59.5);
  ReadTemperature();
  EXPECT_FALSE(laser_->OverheatGet());
  Frames(2);
  EXPECT_FALSE(LitSince(hot));
  // On again, hot and cool while allowed: back on.
  laser_->AllowOn();
  laser_->LEDTorchControl(0);
  Celsius(71);
  ReadTemperature();
  Celsius(50);
  ReadTemperature();
  const sim::Time cool = Now();
  Frame();
  EXPECT_TRUE(LitSince(cool));
  // A laser that a stop had put in standby before it overheated stays there after the cool-down.
  laser_->LEDTorchControl(6);
  Celsius(71);
  ReadTemperature();
  Celsius(50);
  ReadTemperature();
  EXPECT_FALSE(laser_->OverheatGet());
  const sim::Time stopped = Now();
  Frame();
  EXPECT_FALSE(LitSince(stopped));
}

// A power cycle clears the overheat, as it clears every hold, but a module that is still hot is
// measured before its laser comes back: it stays dark.
TEST_F(Gosk, APowerCycleOfAHotModuleLeavesTheLaserDark) {
  Emit();
  Frame();
  Celsius(75);
  ReadTemperature();
  ASSERT_TRUE(laser_->OverheatGet());
  // The start sequence: power on, then the intensity.
  laser_->PowerOff();
  laser_->PowerOn();
  laser_->TofSetLaserIntensity(100);
  EXPECT_TRUE(laser_->OverheatGet());
  EXPECT_EQ(Register(kEnableReg), 0);
  const sim::Time cycled = Now();
  laser_->LEDTorchControl(0);
  Frames(2);
  EXPECT_FALSE(LitSince(cycled));
  // The cool-down gives the start the laser that it asked for.
  Celsius(50);
  ReadTemperature();
  const sim::Time cooled = Now();
  Frame();
  EXPECT_TRUE(LitSince(cooled));
  Celsius(75);
  ReadTemperature();
  ASSERT_TRUE(laser_->OverheatGet());
  // Cool, the same cycle brings it back.
  Celsius(40);
  laser_->PowerOff();
  laser_->PowerOn();
  laser_->TofSetLaserIntensity(100);
  const sim::Time cool = Now();
  Frame();
  EXPECT_TRUE(LitSince(cool));
}

TEST_F(Gosk, ABrokenTamperTraceHoldsTheLaserOffUntilPowerOn) {
  Emit();
  Frame();
  module_.laser.SetTraceOhms(std::numeric_limits<double>::infinity());
  EXPECT_EQ(laser_->SpecialFn(uint64_t{4}, 0, 0, 0) >> 32, uint64_t{CStrobeGosk::kArmed});
  EXPECT_TRUE(laser_->TraceFaultGet());
  EXPECT_EQ(Register(kEnableReg), 0);
  EXPECT_EQ(laser_->ValidateConfig(0) & 0x20000, 0x20000);
  const sim::Time broken = Now();
  laser_->LEDTorchControl(0);
  laser_->Reset();
  laser_->LEDTorchControl(2);
  Frames(2);
  EXPECT_FALSE(LitSince(broken));
  // Mended and powered again.
  module_.laser.SetTraceOhms(20000);
  laser_->PowerOff();
  laser_->PowerOn();
  EXPECT_FALSE(laser_->TraceFaultGet());
  laser_->TofSetLaserIntensity(100);
  laser_->LEDTorchControl(0);
  const sim::Time mended = Now();
  Frame();
  EXPECT_TRUE(LitSince(mended));
}

TEST_F(Gosk, IntensityIsScaledSaturatedAndWrittenOnlyWhenItChanges) {
  ASSERT_NE(Attach(), nullptr);
  laser_->TofSetLaserIntensityScale(0.5f);
  EXPECT_EQ(laser_->TofSetLaserIntensity(200), 0);
  EXPECT_EQ(Register(kIntensityReg), 100);
  laser_->TofSetLaserIntensityScale(2.0f);
  EXPECT_EQ(Register(kIntensityReg), 255);
  const size_t before = module_.laser.chip().WritesTo(kIntensityReg).size();
  laser_->TofSetLaserIntensity(200);
  EXPECT_EQ(module_.laser.chip().WritesTo(kIntensityReg).size(), before);
  EXPECT_EQ(laser_->TofSetBankLaserIntensity(7), 1);
  EXPECT_EQ(Register(kIntensityReg), 255);
  laser_->TofSetLaserIntensityScale(1.0f);
  laser_->TofSetBankLaserIntensity(0);
  EXPECT_EQ(Register(kIntensityReg), 0xB2);
  uint16_t intensity = 0;
  laser_->TofGetLaserIntensity(&intensity);
  EXPECT_EQ(intensity, 0xB2);
  // Off, it answers 1 and leaves the bus alone.
  laser_->PowerOff();
  const uint64_t transactions = module_.laser.chip().transactions();
  EXPECT_EQ(laser_->TofSetLaserIntensity(50), 1);
  EXPECT_EQ(module_.laser.chip().transactions(), transactions);
}

TEST_F(Gosk, TheConfigurationCheckReportsActivityFaultsAndPower) {
  Emit();
  EXPECT_EQ(laser_->ValidateConfig(0), 0x400);  // active while allowed
  module_.laser.Latch(0x45, 0x10);              // clock fault: the chip goes to its fault state
  const int faulted = laser_->ValidateConfig(0);
  EXPECT_EQ(faulted & 0x8000, 0x8000);
  EXPECT_EQ(faulted & 0x400000, 0);
  ProjectorError errors{};
  laser_->GetProjectorErrors(&errors);
  EXPECT_THAT(std::vector<uint8_t>(errors.bytes, errors.bytes + 4), ElementsAre(0, 0, 0x10, 0));
  laser_->PowerOff();
  EXPECT_EQ(laser_->ValidateConfig(0), 0x400);
}

TEST_F(Gosk, TheComplianceRecordHoldsTheModulesVoltagesWithinOneConverterStep) {
  Emit(60);
  Celsius(45);
  sCIspTofProjectorCompliance record{};
  record.headRoomIndex = 1;
  ASSERT_EQ(laser_->TofGetProjectorCompliance(&record), 0);
  constexpr float kStep = 1.6f / 1023;
  const sim::Gosk& chip = module_.laser;
  const float* m = record.projectorMeasurement;
  EXPECT_EQ(record.laserIntensity, 60);
  EXPECT_NEAR(m[0], chip.ChannelVolts(1), kStep);
  EXPECT_NEAR(m[1], 20000.0f, 200.0f);  // the trace's resistance from the divider
  EXPECT_NEAR(m[2], 0.6f, 4 * kStep);   // the headroom, read at a quarter of the converter's step
  EXPECT_NEAR(m[3], chip.ChannelVolts(8), kStep);
  EXPECT_NEAR(m[4], 5.0f, 5 * kStep);
  EXPECT_NEAR(m[5], chip.ChannelVolts(3), kStep);
  EXPECT_NEAR(m[7], chip.ChannelVolts(4), kStep);
  EXPECT_NEAR(m[8], 45.0f, 0.5f);
  EXPECT_NEAR(m[9], chip.ChannelVolts(0), kStep);
  EXPECT_NEAR(m[10], 45.0f, 0.5f);
  EXPECT_EQ(record.projectorRegister[0], 0x80);
  EXPECT_EQ(record.projectorRegister[4], 0x06);  // the model's enabled state
  EXPECT_EQ(record.projectorRegister[5], 0x27);
  EXPECT_FLOAT_EQ(record.projectorValue, 5.0f);
  EXPECT_EQ(module_.laser.headroom_selection(), 0xE0);
}

// A conversion that stays busy gives no temperature, which is no sign of a cool module: the laser
// goes off as at an overheat, and only a reading below the cool-down point brings it back.
TEST_F(Gosk, ATemperatureThatCannotBeReadStopsTheLaserUntilACoolReading) {
  Emit();
  Celsius(40);
  Frame();
  module_.laser.adc_stuck_busy = true;
  ReadTemperature();
  EXPECT_EQ(Register(kEnableReg), 0);
  EXPECT_TRUE(laser_->OverheatGet());
  EXPECT_EQ(laser_->ValidateConfig(0) & 0x40000, 0x40000);
  const sim::Time unread = Now();
  laser_->LEDTorchControl(0);
  laser_->Standby(false);
  ReadTemperature();
  Frames(2);
  EXPECT_FALSE(LitSince(unread));
  module_.laser.adc_stuck_busy = false;
  ReadTemperature();
  EXPECT_FALSE(laser_->OverheatGet());
  const sim::Time read = Now();
  Frame();
  EXPECT_TRUE(LitSince(read));
}

TEST_F(Gosk, AConverterThatStaysBusyReadsZeroAndDoesNotHoldTheStopBack) {
  Emit();
  Frame();
  module_.laser.adc_stuck_busy = true;
  EXPECT_EQ(laser_->ADCMeasurement(CStrobeGosk::kAdcNtc), 0.0f);
  ReadTemperature();
  laser_->LEDTorchControl(6);
  EXPECT_EQ(Register(kEnableReg), 0);
}

}  // namespace
}  // namespace irisk
