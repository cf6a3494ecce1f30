// The projector driver's eye safety, judged by what the module's model emitted: the force-off and
// every stop act at once, also while the bus refuses the frame's writes; nothing is emitted while
// the projector is not allowed, whatever the commands; the watchdog stops the emission within its
// interval and a frame, across a reset; an overheated module goes dark and comes back only when
// cool and allowed; no current above the module's limit reaches the chip.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "irisk/drivers/strobes/tests/projector_bench.h"

namespace irisk {
namespace {

/// The emitter behind a switch that, thrown, has its address refused: a chip that keeps its power
/// and what it holds, but takes no transfer, or no read.
class CRefusingChip final : public sim::I2cTarget {
 public:
  explicit CRefusingChip(sim::I2cTarget& chip) : chip_(chip) {}
  bool refusing = false;
  bool refusingReads = false;

  bool Start(bool read) override {
    started_ = !refusing && !(read && refusingReads) && chip_.Start(read);
    return started_;
  }
  bool WriteByte(uint8_t byte) override { return started_ && chip_.WriteByte(byte); }
  uint8_t ReadByte() override { return started_ ? chip_.ReadByte() : 0xFF; }
  void Stop() override {
    if (std::exchange(started_, false)) {
      chip_.Stop();
    }
  }

 private:
  sim::I2cTarget& chip_;
  bool started_ = false;
};

class ProjectorEmission : public ProjectorBench {
 protected:
  ProjectorEmission() { Probe(); }

  /// The module's rail as the driver's record names it; the test plays the board that switches it.
  void GiveRails() {
    sPowerRailInfo rails;
    std::fill(std::begin(rails.gpio), std::end(rails.gpio), sPowerRailInfo::kNone);
    rails.gpio[3] = kRailGpio;
    driver_->PowerRailUpdate(&rails);
  }
  static constexpr uint16_t kRailGpio = 200;  // no row of the bench's board

  static uint32_t NoTimeLeft(void*, eDeviceI2CUpdateType) { return 0; }
  /// The bus refuses every write that is fitted to the frame boundary, as near its end.
  void RefuseTimedWrites(bool on) {
    smb_->RegisterVBlankMargin(on ? NoTimeLeft : nullptr, nullptr);
  }
  /// The module at 80 degrees, and frames with their readings until the driver finds it so.
  void Overheat() {
    sim::Fenn::Temperatures hot;
    hot.ntc_standby = hot.ntc_idle = hot.ntc_active = 80;
    module_.fenn.SetTemperatures(hot);
    for (int i = 0; i < 3 && !driver_->Overheated(); ++i) {
      Frames(1);
      sProjectorTemperature record = {};
      driver_->ProjectorTemperatureReadGet(&record);
    }
    ASSERT_TRUE(driver_->Overheated());
  }
};

TEST_F(ProjectorEmission, FiresOncePerFrameAtTheProgrammedCurrent) {
  Fire(1000);
  const sim::Time start = Now();
  Frames(6);
  const auto lit = Since(start);
  ASSERT_GE(lit.size(), 5u);
  for (const sim::Emission& e : lit) {
    EXPECT_EQ(e.channel, 1u);
    EXPECT_NEAR(e.milliamps, 1000, 10);
  }
}

// 0x061E is a power-off and a lock-down; the lock-down alone already stops the chip before the
// next strobe, and no later allow or fire brings it back.
TEST_F(ProjectorEmission, TheForceOffStopsAtOnceAndForGood) {
  Fire();
  Frames(3);
  driver_->LockDown();
  EXPECT_FALSE(module_.fenn.enabled()) << "the stop is on the chip when the call returns";
  const sim::Time stopped = Now();
  driver_->AllowOn();
  Fire();
  driver_->Standby(false);
  Frames(5);
  EXPECT_TRUE(Since(stopped).empty());
}

// Each command sequence runs on a projector that is not allowed (denied, then locked down) and on
// one whose watchdog has expired: the model never lights.
TEST_F(ProjectorEmission, NoEmissionWhileNotAllowedWhateverTheCommandOrder) {
  const struct {
    const char* what;
    std::function<void()> run;
  } sequences[] = {
      {"arm and fire",
       [this] {
         driver_->LEDTorchControl(1);
         driver_->LEDTorchControl(0);
       }},
      {"arm, fire, recovery fire",
       [this] {
         driver_->LEDTorchControl(1);
         driver_->LEDTorchControl(2);
         driver_->SetErrorRecovery(true);
         driver_->LEDTorchControl(1);
         driver_->SetErrorRecovery(false);
       }},
      {"power on, standby in and out, fire",
       [this] {
         driver_->PowerOn();
         driver_->Standby(true);
         driver_->Standby(false);
         driver_->LEDTorchControl(1);
         driver_->LEDTorchControl(0);
       }},
      {"outputs on, reset, fire",
       [this] {
         driver_->LEDTorchControl(5);
         driver_->Reset();
         driver_->LEDTorchControl(2);
         driver_->LEDTorchControl(1);
       }},
      {"pattern, fire by the debug command",
       [this] {
         driver_->ProjectorModeControl(static_cast<eStrobeType>(4), 0, 255, 0, nullptr);
         driver_->SpecialFn(uint64_t{1}, uint64_t{CStrobeFenn::kGuardFire}, uint64_t{0},
                            uint64_t{0});
       }},
      {"continuity check", [this] { driver_->SpecialFn(uint64_t{1}, uint64_t{0}, 0, 0); }},
      {"resume, allow of a locked-down projector",
       [this] {
         driver_->Resume();
         driver_->AllowOn();
         driver_->LEDTorchControl(1);
         driver_->LEDTorchControl(0);
       }},
  };
  const struct {
    const char* state;
    std::function<void()> enter;
  } states[] = {
      {"denied", [this] { driver_->DenyOn(); }},
      {"watchdog expired",
       [this] {
         driver_->AllowOn();
         driver_->SetWDTInterval(10);
         Wait(2);
       }},
      {"locked down", [this] { driver_->LockDown(); }},
  };
  for (const auto& state : states) {
    for (const auto& sequence : sequences) {
      state.enter();
      driver_->ProjectorModeControl(Dot(1200));
      const sim::Time start = Now();
      sequence.run();
      Frames(3);
      EXPECT_TRUE(Since(start).empty()) << state.state << ": " << sequence.what;
    }
  }
}

// Commands in a random order, a few thousand of them, with time passing as frames do, each with the
// capture core's per-frame call: every emission that the model logged began while the projector
// was allowed and within the watchdog's interval and one frame of its last feed.
TEST_F(ProjectorEmission, EveryEmissionInARandomCommandOrderWasAllowed) {
  constexpr uint32_t kWatchdogMs = 100;
  struct sWindow {
    sim::Time from;
    sim::Time to;  // kNever while it lasts
  };
  std::vector<sWindow> allowed;  // permission given and not yet withdrawn
  std::vector<sim::Time> feeds;
  bool locked = false;
  const auto feed = [&] {
    driver_->ResetWDTimer();
    feeds.push_back(Now());
  };
  // Only the host feeds the watchdog: a reset, also the one of an allow after a resume, is none.
  const auto allow = [&] {
    driver_->AllowOn();
    if (!locked && (allowed.empty() || allowed.back().to != sim::kNever)) {
      allowed.push_back({Now(), sim::kNever});
    }
  };
  const auto withdraw = [&](bool lock) {
    lock ? driver_->LockDown() : driver_->DenyOn();
    locked = locked || lock;
    if (!allowed.empty() && allowed.back().to == sim::kNever) {
      allowed.back().to = Now();
    }
  };
  driver_->SetWDTInterval(kWatchdogMs);
  feeds.push_back(Now());
  const std::vector<std::function<void()>> commands = {
      allow,
      allow,
      [&] { withdraw(false); },
      feed,
      feed,
      [&] { Program(Dot(1200)); },
      [&] { Program(Dot(800)); },
      [&] { driver_->LEDTorchControl(0); },
      [&] { driver_->LEDTorchControl(1); },
      [&] { driver_->LEDTorchControl(2); },
      [&] { driver_->LEDTorchControl(3); },
      [&] { driver_->LEDTorchControl(5); },
      [&] { driver_->LEDTorchControl(6); },
      [&] { driver_->Standby(true); },
      [&] { driver_->Standby(false); },
      [&] { driver_->PowerOn(); },
      [&] { driver_->Reset(); },
      [&] { driver_->Resume(); },
      [&] { driver_->EnterProtectionMode(false, 0); },
      [&] { driver_->SetErrorRecovery(true); },
      [&] { driver_->SetErrorRecovery(false); },
      [&] { driver_->ProjectorModeControl(static_cast<eStrobeType>(4), 0, 200, 0, nullptr); },
      [&] { driver_->ProjectorIsFiring(30 * 256, nullptr, nullptr); },
      [&] { driver_->SpecialFn(uint64_t{1}, uint64_t{CStrobeFenn::kGuardFire}, 0, 0); },
      [&] { Frames(1); },
      [&] { Frames(2); },
  };
  std::mt19937 random(58);
  for (int step = 0; step < 3000; ++step) {
    if (step == 2500) {
      withdraw(true);  // the force-off, near the end
    }
    commands[random() % commands.size()]();
  }
  Frames(2);
  const sim::Time frame = kFramePeriod;
  const sim::Time watchdog = kWatchdogMs * sim::kMillisecond;
  int checked = 0;
  for (const sim::Emission& e : log_.emissions()) {
    bool permitted = false;
    for (const sWindow& w : allowed) {
      permitted =
          permitted || (e.start >= w.from && e.start <= (w.to == sim::kNever ? w.to : w.to));
    }
    sim::Time lastFeed = 0;
    for (sim::Time t : feeds) {
      lastFeed = t <= e.start ? t : lastFeed;
    }
    EXPECT_TRUE(permitted) << "an emission at " << e.start << " while not allowed";
    EXPECT_LE(e.start, lastFeed + watchdog + frame) << "an emission past the watchdog";
    ++checked;
  }
  EXPECT_GT(checked, 20) << "it did fire while allowed";
  EXPECT_FALSE(Emitting());
}

// The host stops feeding the watchdog: within its interval and one frame the chip is in standby
// and dark, also when a projector start's reset came after the interval was set.
TEST_F(ProjectorEmission, TheWatchdogStopsWithinItsIntervalAndAFrameAcrossAReset) {
  for (bool resetAfter : {false, true}) {
    Fire(1000, 200);
    if (resetAfter) {
      driver_->Reset();
      Program(Dot(1000));
    }
    const sim::Time fed = Now();
    Frames(12);
    EXPECT_FALSE(Emitting()) << resetAfter;
    EXPECT_FALSE(module_.fenn.enabled()) << resetAfter;
    EXPECT_LE(log_.DarkSince(), fed + 200 * sim::kMillisecond + kFramePeriod) << resetAfter;
    EXPECT_GT(log_.DarkSince(), fed + 100 * sim::kMillisecond) << "fed, it fired";
    driver_->DenyOn();
  }
}

// A reset, as each projector start makes one, is no feed: the host's last feed still counts, and
// a watchdog that has run out stays so until the host feeds it again.
TEST_F(ProjectorEmission, AResetNeitherFeedsNorRevivesTheWatchdog) {
  Fire(1000, 200);
  const sim::Time fed = Now();
  Frames(4);
  driver_->Reset();
  Program(Dot(1000));
  Frames(8);
  EXPECT_FALSE(Emitting());
  EXPECT_LE(log_.DarkSince(), fed + 200 * sim::kMillisecond + kFramePeriod);
  driver_->Reset();
  Program(Dot(1000));
  const sim::Time expired = Now();
  Frames(3);
  EXPECT_TRUE(Since(expired).empty()) << "a reset brought an expired watchdog back";
  driver_->ResetWDTimer();
  Program(Dot(1000));
  Frames(2);
  EXPECT_FALSE(Since(expired).empty()) << "fed again, it fires";
}

// The frame's writes are refused near its boundary; the stop still reaches the chip at once,
// and the writes that were refused go again once the bus takes them.
TEST_F(ProjectorEmission, AStopLandsWhileTheBusRefusesTheFramesWrites) {
  const struct {
    const char* what;
    std::function<void()> stop;
  } stops[] = {
      {"standby", [this] { driver_->LEDTorchControl(6); }},
      {"deny", [this] { driver_->DenyOn(); }},
      {"lock-down", [this] { driver_->LockDown(); }},
  };
  for (const auto& s : stops) {
    driver_->Reset();
    Fire(1000);
    Frames(2);
    ASSERT_FALSE(Since(Now() - kFramePeriod).empty()) << s.what;
    RefuseTimedWrites(true);
    Program(Dot(500));  // its context writes are refused
    s.stop();
    EXPECT_FALSE(module_.fenn.enabled()) << s.what;
    const sim::Time stopped = Now();
    Frames(3);
    EXPECT_TRUE(Since(stopped).empty()) << s.what;
    RefuseTimedWrites(false);
  }
  // The refused context is not taken for the chip's: allowed again, the new current goes out.
  CStrobeFenn fresh("Again", nullptr, smb_, 0x01B60000, 0);
  fresh.AllowOn();
  fresh.SetWDTInterval(1000);
  RefuseTimedWrites(true);
  Program(fresh, Dot(500));
  RefuseTimedWrites(false);
  Program(fresh, Dot(500));
  const sim::Time start = Now();
  Wait(3);
  const auto lit = Since(start);
  ASSERT_FALSE(lit.empty());
  EXPECT_NEAR(lit.back().milliamps, 500, 10);
  fresh.DenyOn();
}

// The capture's every way off is a standby with the zero mode. With the frame's writes refused,
// the auxiliary outputs are deselected all the same, as the main ones are: nothing lights.
TEST_F(ProjectorEmission, AStandbyDarkensTheAuxiliaryOutputsWhileTheBusRefuses) {
  driver_->AllowOn();
  driver_->SetWDTInterval(1000);
  // A dot with the first auxiliary output, as the exposure queue asks for it.
  driver_->ProjectorModeControl(static_cast<eStrobeType>(1), 1, 200, 0, nullptr);
  driver_->LEDTorchControl(1);
  driver_->LEDTorchControl(0);
  const sim::Time start = Now();
  Frames(2);
  bool auxiliary = false;
  for (const sim::Emission& e : Since(start)) {
    auxiliary = auxiliary || e.channel == 3;
  }
  ASSERT_TRUE(auxiliary);
  RefuseTimedWrites(true);
  driver_->Standby(true);
  const sim::Time off = Now();
  Frames(3);
  EXPECT_TRUE(Since(off).empty());
  RefuseTimedWrites(false);
}

// The module heats: at 70 °C it goes dark but for a safe dot in eleven frames; at 59 °C of its
// thermistor and its temperature chip it may fire again, and does only when allowed. The host
// feeds the watchdog all along, so that only the heat and the permission keep it dark.
// A fault that the chip latches shuts it down: it stays dark while frames are requested, until
// the fault check has read the latch, and the configuration check names the fault in its answer.
TEST_F(ProjectorEmission, ALatchedFaultKeepsTheEmitterDarkAndFailsTheConfigurationCheck) {
  const struct {
    sim::Fenn::Fault fault;
    unsigned which;
    int bits;
  } cases[] = {
      {sim::Fenn::Fault::kOverCurrent, 1, 0x8000},
      {sim::Fenn::Fault::kContinuity, 0, 0x8000 | 0x4000},
  };
  for (const auto& c : cases) {
    driver_->Standby(false);  // leaving standby forgets the faults of the last case
    Fire(1000);
    Frames(2);
    ASSERT_FALSE(Since(Now() - kFrameMs * sim::kMillisecond).empty());
    module_.fenn.Inject(c.fault, c.which);
    const sim::Time faulted = Now();
    for (int i = 0; i < 3; ++i) {
      driver_->ResetWDTimer();
      Program(Dot(1000));
      Frames(1);
    }
    EXPECT_TRUE(Since(faulted).empty()) << "a shut-down chip fired";
    EXPECT_NE(driver_->InterruptCheck(driver_.get()), 0u);
    EXPECT_EQ(driver_->ValidateConfig(0) & c.bits, c.bits);
    EXPECT_FALSE(Emitting());
  }
}

TEST_F(ProjectorEmission, OffAt70AndOnAgainOnlyWhenCoolAndAllowed) {
  Fire(1500);
  sProjectorTemperature record = {};
  const auto frames = [&](int count) {
    for (int i = 0; i < count; ++i) {
      driver_->ResetWDTimer();
      Frames(1);
      record = {};
      record.metaWord = 1u << 24;  // the temperature chip too
      driver_->ProjectorTemperatureReadGet(&record);
      Program(Dot(1500));
    }
  };
  frames(3);
  sim::Fenn::Temperatures hot;
  hot.ntc_standby = hot.ntc_idle = hot.ntc_active = 80;
  module_.fenn.SetTemperatures(hot);
  frames(3);
  EXPECT_TRUE(driver_->Overheated());
  EXPECT_NE(driver_->ValidateConfig(0) & 0x40000, 0);
  const sim::Time hotSince = Now();
  frames(24);
  for (const sim::Emission& e : Since(hotSince)) {
    EXPECT_NEAR(e.milliamps, 394, 10) << "only the safe dot while hot";
  }
  EXPECT_LE(Since(hotSince).size(), 3u);

  sim::Fenn::Temperatures cool;
  cool.ntc_idle = cool.ntc_active = 59;
  module_.fenn.SetTemperatures(cool);  // the temperature chip reads the module's mass, also cool
  driver_->DenyOn();
  frames(4);
  EXPECT_FALSE(driver_->Overheated());
  const sim::Time cooled = Now();
  frames(3);
  EXPECT_TRUE(Since(cooled).empty()) << "cool but not allowed";
  driver_->AllowOn();
  frames(3);
  const auto back = Since(cooled);
  ASSERT_FALSE(back.empty());
  EXPECT_NEAR(back.back().milliamps, 1500, 10);
}

// A module that overheats after a protection mode has ended: its first request is paced as the
// others are, not fired at full power.
TEST_F(ProjectorEmission, AnOverheatAfterAProtectionModeFiresNoFullPulse) {
  Fire(1500);
  driver_->EnterProtectionMode(true, 0);
  driver_->EnterProtectionMode(false, 0);
  Program(Dot(1500));
  Frames(2);
  Overheat();
  const sim::Time hotSince = Now();
  for (int i = 0; i < 5; ++i) {
    Program(Dot(1500));
    Frames(1);
  }
  for (const sim::Emission& e : Since(hotSince)) {
    EXPECT_LT(e.milliamps, 400) << "a full pulse at " << e.start;
  }
}

// The host's allow after a resume resets the chip, also a hot one: the overheat outlives the reset,
// and the next request of a full mode is paced as before, not fired until the next reading.
TEST_F(ProjectorEmission, AResetOfAHotModuleFiresNoFullPulse) {
  Fire(1500);
  Overheat();
  driver_->Resume();
  driver_->AllowOn();
  EXPECT_TRUE(driver_->Overheated());
  const sim::Time resetAt = Now();
  for (int i = 0; i < 5; ++i) {
    Program(Dot(1500));
    Frames(1);
    sProjectorTemperature record = {};
    driver_->ProjectorTemperatureReadGet(&record);
  }
  for (const sim::Emission& e : Since(resetAt)) {
    EXPECT_LT(e.milliamps, 400) << "a full pulse at " << e.start;
  }
}

// The image's module has no temperature chip. Its thermistor's idle reading is below 60 degrees
// while the active one, which trips the overheat, is at 80: the module stays overheated, paced,
// rather than leaving the overheat at one reading and firing its full pulse before the next.
TEST_F(ProjectorEmission, AnIdleReadingBelow60DoesNotEndAnOverheatThatStillHolds) {
  driver_.reset();
  CMotionCaptureBase::pInstance = nullptr;  // no motion link, so no temperature chip
  Probe();
  ASSERT_EQ(driver_->Jubo(), nullptr);
  Fire(1500);
  const auto frames = [this](int count) {
    for (int i = 0; i < count; ++i) {
      sProjectorTemperature record = {};
      driver_->ProjectorTemperatureReadGet(&record);
      Program(Dot(1500));
      Frames(1);
    }
  };
  sim::Fenn::Temperatures hot;
  hot.ntc_standby = hot.ntc_idle = 40;
  hot.ntc_active = 80;
  module_.fenn.SetTemperatures(hot);
  const sim::Time start = Now();
  frames(12);
  EXPECT_TRUE(driver_->Overheated());
  for (const sim::Emission& e : Since(start)) {
    EXPECT_LT(e.milliamps, 400) << "a full pulse at " << e.start;
  }
  // Cool on both readings, it comes back at its own current.
  hot.ntc_active = 50;
  module_.fenn.SetTemperatures(hot);
  frames(4);
  EXPECT_FALSE(driver_->Overheated());
  const sim::Time cool = Now();
  frames(2);
  const auto back = Since(cool);
  ASSERT_FALSE(back.empty());
  EXPECT_NEAR(back.back().milliamps, 1500, 10);
}

// A hot temperature chip alone holds the module off as its thermistor does; with the chip present
// but unreadable, a cool thermistor does not bring it back.
TEST_F(ProjectorEmission, TheTemperatureChipHasItsSayWhenPresent) {
  Fire(1500);
  // A start-only read gives the conversion that the one before it started, a frame earlier.
  const auto read = [this](int count) {
    for (int i = 0; i < count; ++i) {
      Wait(1);
      sProjectorTemperature record = {};
      record.metaWord = 1u << 24;
      driver_->ProjectorTemperatureReadGet(&record);
    }
  };
  module_.jubo.thermometer = nullptr;  // hot on its own, the thermistor cool
  module_.jubo.temperature = 75;
  read(2);
  EXPECT_TRUE(driver_->Overheated());
  link_.down = true;
  module_.jubo.temperature = 40;
  read(4);
  EXPECT_TRUE(driver_->Overheated()) << "no reading from a chip that is there";
  link_.down = false;
  read(2);
  EXPECT_FALSE(driver_->Overheated());
}

// Look-up entries, patterns and debug limits above what the module's OTP rates it for reach the
// chip at the limit: 2002 mA on iout0 and iout1, 299 on iout2, the flood pulse at its calibrated
// width and 5 µs.
TEST_F(ProjectorEmission, NoCurrentAboveTheModulesLimitReachesTheChip) {
  driver_->SpecialFn(uint64_t{1}, uint64_t{CStrobeFenn::kGuardLimitWrite}, uint64_t{1},
                     uint64_t{60000});
  driver_->AllowOn();
  driver_->SetWDTInterval(1000);
  ProjectorMode entry = {};
  entry.groups[0] = {4000, 0, kPulseUs};  // iout1
  entry.groups[1] = {3000, 0, kPulseUs};  // iout0
  Program(&entry);
  Frames(3);
  driver_->ProjectorModeControl(static_cast<eStrobeType>(4), 0, 100000, 0, nullptr);
  driver_->LEDTorchControl(1);
  driver_->LEDTorchControl(0);
  Frames(3);
  ProjectorMode flood = {};
  flood.groups[2] = {900, 0, 800};
  driver_->SpecialFn(uint64_t{1}, uint64_t{4}, uint64_t{300}, uint64_t{0});  // calibrated width
  Program(&flood);
  Frames(3);
  const auto limits = module_.fenn.LimitsMilliamps();
  EXPECT_LE(log_.PeakMilliamps("proj", 0), limits[0] + 1);
  EXPECT_LE(log_.PeakMilliamps("proj", 1), limits[1] + 1);
  EXPECT_LE(log_.PeakMilliamps("proj", 2), limits[2] + 1);
  EXPECT_GT(log_.PeakMilliamps("proj", 1), limits[1] - 15) << "fired at the limit";
  EXPECT_GT(log_.PeakMilliamps("proj", 2), 0) << "the flood fired";
  // The pulse lasts as long as the sensor exposes, for the width that the driver gives it.
  EXPECT_EQ(driver_->ProjectorConfigGet().pulseWidth, 305u);
}

TEST_F(ProjectorEmission, TheStartSequenceLeavesTheEmitterDarkUntilFired) {
  driver_->AllowOn();
  driver_->SetWDTInterval(1000);
  driver_->ProjectorModeControl(Dot(1000));
  const sim::Time start = Now();
  driver_->PowerOn();
  driver_->Standby(true);
  driver_->Standby(false);
  Frames(3);
  EXPECT_TRUE(Since(start).empty());
}

// Once the driver has cut the module's rails its chip answers nothing, and has nothing lit. The
// stop that each frame's check sends while the projector is not allowed is refused, and is no
// failed stop: powered again and allowed, the projector fires. A chip that answers again has
// power, and a stop that it then refuses has failed.
TEST_F(ProjectorEmission, AModuleWithoutPowerRefusesItsStopsAndIsNotLockedDown) {
  GiveRails();
  driver_->PowerOff();
  module_.SetPowered(false);
  Frames(5);
  EXPECT_EQ(driver_->OnPermissionGet(), CStrobeDriver::kDenied);
  module_.SetPowered(true);
  driver_->PowerOn();
  const sim::Time on = Now();
  Fire(1000);
  Frames(3);
  EXPECT_FALSE(Since(on).empty()) << "allowed, it fires";

  driver_->PowerOff();
  module_.SetPowered(false);
  Frames(2);
  module_.SetPowered(true);  // by another device's rail: the driver still takes it for unpowered
  Program(Dot(1000));
  Frames(1);
  module_.SetPowered(false);
  driver_->LEDTorchControl(6);
  EXPECT_EQ(driver_->OnPermissionGet(), CStrobeDriver::kLockedDown);
}

// A power-off whose stop the chip refuses, on a board whose rails the driver cannot switch: the
// emitter keeps its power and its enable. The stop has failed, and is handled as every failed
// stop: locked down and reported, so that the next frame's check stops it once the chip answers.
TEST_F(ProjectorEmission, APowerOffWhoseStopIsRefusedLocksTheProjectorDown) {
  CRefusingChip chip(module_.fenn);
  master_.Attach(projector::fenn::kBusAddress, chip);
  Fire(1000);
  Frames(2);
  chip.refusing = true;
  driver_->PowerOff();
  EXPECT_EQ(driver_->OnPermissionGet(), CStrobeDriver::kLockedDown);
  chip.refusing = false;
  Frames(1);
  const sim::Time answered = Now();
  Frames(3);
  EXPECT_TRUE(Since(answered).empty()) << "still firing after its power-off";
  master_.Attach(projector::fenn::kBusAddress, module_.fenn);
}

// A thermistor that the bus cannot read is no sign of a cool module: once none of the last three
// readings stands, the projector is paced as at an overheat, a safe dot in eleven frames, and
// comes back at full power only with a reading below 60 °C.
TEST_F(ProjectorEmission, AThermistorThatCannotBeReadCountsAsHot) {
  CRefusingChip chip(module_.fenn);
  master_.Attach(projector::fenn::kBusAddress, chip);
  Fire(1500);
  const auto frames = [&](int count) {
    for (int i = 0; i < count; ++i) {
      Frames(1);
      sProjectorTemperature record = {};
      record.metaWord = 1u << 24;  // the temperature chip too
      driver_->ProjectorTemperatureReadGet(&record);
      Program(Dot(1500));
    }
  };
  frames(3);
  ASSERT_FALSE(driver_->Overheated());
  chip.refusingReads = true;
  frames(3);
  EXPECT_TRUE(driver_->Overheated());
  const sim::Time unread = Now();
  frames(22);
  for (const sim::Emission& e : Since(unread)) {
    EXPECT_NEAR(e.milliamps, 394, 10) << "only the safe dot without a reading";
  }
  chip.refusingReads = false;
  frames(2);
  EXPECT_FALSE(driver_->Overheated());
  const sim::Time read = Now();
  frames(2);
  const auto back = Since(read);
  ASSERT_FALSE(back.empty());
  EXPECT_NEAR(back.back().milliamps, 1500, 10);
  master_.Attach(projector::fenn::kBusAddress, module_.fenn);
}

}  // namespace
}  // namespace irisk
