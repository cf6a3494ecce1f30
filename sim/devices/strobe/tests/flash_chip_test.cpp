// The flash chip models judged from their bus and their light: the register sequences that a
// driver sends, the currents that the chip's code steps give, when a flash starts and ends, and
// what each fault leaves in the flags.

#include "sim/devices/strobe/flash_chip.h"

#include <gmock/gmock.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "base/registers.h"
#include "sim/devices/isp_smb/smb_master.h"
#include "sim/native/native_machine.h"

namespace sim {
namespace {

/// A driver's view of the currents: a code's mA rounded to whole mA.
int WholeMilliamps(double milliamps) { return static_cast<int>(std::trunc(milliamps + 0.5)); }

class FlashChipTest : public testing::Test {
 protected:
  explicit FlashChipTest(const FlashChip::Kind& kind = FlashChip::kLm3566) : chip_(clock_, kind) {}

  /// One transfer: the register address, then the data to consecutive registers.
  void Write(uint8_t reg, std::initializer_list<uint8_t> data) {
    ASSERT_TRUE(chip_.Start(false));
    chip_.WriteByte(reg);
    for (const uint8_t byte : data) {
      chip_.WriteByte(byte);
    }
    chip_.Stop();
  }
  std::vector<uint8_t> Read(uint8_t reg, size_t count) {
    chip_.Start(false);
    chip_.WriteByte(reg);
    chip_.Start(true);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i) {
      bytes.push_back(chip_.ReadByte());
    }
    chip_.Stop();
    return bytes;
  }
  void Advance(Time duration) { clock_.AdvanceTo(clock_.Now() + duration); }
  int Cool() const { return WholeMilliamps(chip_.CurrentAt(clock_.Now(), Led::kCool)); }
  int Warm() const { return WholeMilliamps(chip_.CurrentAt(clock_.Now(), Led::kWarm)); }
  LedMode CoolMode() const { return chip_.ModeAt(clock_.Now(), Led::kCool); }

  /// A driver's main flash on the LM3566: currents, time-out, then enable through the idle flash
  /// value, as the strobe input will fire it.
  void ArmLm3566Flash(uint8_t cool, uint8_t warm, uint8_t enable = 0x33) {
    Write(0x08, {0x0E});
    Write(0x03, {cool});
    Write(0x04, {warm});
    Write(0x01, {0xB0});
    Write(0x01, {enable});
    Write(0x02, {0x41 | (3 << 3)});
  }

  Clock clock_;
  FlashChip chip_;
};

TEST_F(FlashChipTest, PowerOnStateReadsBackAndPowerLossForgetsTheRegisters) {
  EXPECT_EQ(chip_.address(), 0x63);
  EXPECT_EQ(Read(0x01, 1)[0], 0x80);
  EXPECT_EQ(Read(0x0C, 1)[0], 0x03);
  Write(0x01, {0x00, 0x41});  // a burst reaches 0x01 and 0x02
  Write(0x05, {0x1B});
  Write(0x0C, {0x07});  // the revision is read only
  EXPECT_EQ(Read(0x01, 2), (std::vector<uint8_t>{0x00, 0x41}));
  EXPECT_EQ(Read(0x0C, 1)[0], 0x03);

  chip_.SetPowered(false);
  EXPECT_FALSE(chip_.Start(false));
  chip_.SetPowered(true);
  EXPECT_EQ(Read(0x01, 1)[0], 0x80);
  EXPECT_EQ(Read(0x05, 1)[0], 0x00);
  EXPECT_TRUE(chip_.writes().empty());

  FlashChip old(clock_, FlashChip::kLm3566, 0x67, 0x02);
  EXPECT_EQ(old.address(), 0x67);
  EXPECT_EQ(old.Register(0x0C), 0x02);
}

// Codes 0x1B and 0x23 are 39 mA and 50 mA: 1.4 mA a step above 0.977 mA.
TEST_F(FlashChipTest, TorchLightsTheEnabledLedsAtTheirTorchCodesUntilStandby) {
  Write(0x05, {0x1B, 0x23});
  Write(0x01, {0x1B});
  EXPECT_EQ(CoolMode(), LedMode::kTorch);
  EXPECT_EQ(Cool(), 39);
  EXPECT_EQ(Warm(), 50);
  Advance(kSecond);  // a torch has no time-out
  EXPECT_EQ(Cool(), 39);

  Write(0x01, {0x19});  // the cool LED alone
  EXPECT_EQ(Cool(), 39);
  EXPECT_EQ(Warm(), 0);
  Write(0x05, {0x7F});
  EXPECT_EQ(Cool(), 179);

  Write(0x01, {0x20});
  EXPECT_EQ(CoolMode(), LedMode::kOff);
  EXPECT_EQ(Cool(), 0);
  EXPECT_TRUE(chip_.flashes().empty());
}

// Codes 64 and 32 are 761 mA and 386 mA: 11.725 mA a step above 10.9 mA.
TEST_F(FlashChipTest, StrobeFiresTheArmedFlashForAsLongAsItIsHigh) {
  ArmLm3566Flash(64, 32);
  Advance(10 * kMillisecond);
  EXPECT_EQ(Cool(), 0) << "armed, not lit";

  const Time start = clock_.Now();
  chip_.strobe().Raise();
  EXPECT_EQ(chip_.ModeAt(start, Led::kCool), LedMode::kFlash);
  EXPECT_EQ(Cool(), 761);
  EXPECT_EQ(Warm(), 386);
  Advance(40 * kMillisecond);
  chip_.strobe().Lower();
  EXPECT_EQ(Cool(), 0);
  EXPECT_EQ(WholeMilliamps(chip_.CurrentAt(start + 39 * kMillisecond, Led::kCool)), 761);

  // Still armed: the next pulse flashes again.
  Advance(100 * kMillisecond);
  chip_.strobe().Raise();
  Advance(5 * kMillisecond);
  chip_.strobe().Lower();
  ASSERT_EQ(chip_.flashes().size(), 2u);
  EXPECT_EQ(chip_.flashes()[0].start, start);
  EXPECT_EQ(chip_.flashes()[0].end, start + 40 * kMillisecond);
  EXPECT_TRUE(chip_.flashes()[0].by_strobe);
  EXPECT_FALSE(chip_.flashes()[0].timed_out);
  EXPECT_EQ(Read(0x0A, 2), (std::vector<uint8_t>{0x00, 0x00}));
}

TEST_F(FlashChipTest, TimeOutEndsAFlashAndItsFlagClearsOnRead) {
  ArmLm3566Flash(64, 32);
  EXPECT_EQ(chip_.FlashTimeout(), 350 * kMillisecond);
  const Time start = clock_.Now();
  chip_.strobe().Raise();
  Advance(400 * kMillisecond);
  EXPECT_EQ(Cool(), 0);
  EXPECT_EQ(chip_.flashes().at(0).end, start + 350 * kMillisecond);
  EXPECT_TRUE(chip_.flashes()[0].timed_out);
  EXPECT_EQ(Read(0x0A, 2), (std::vector<uint8_t>{0x01, 0x00}));
  EXPECT_EQ(Read(0x0A, 2), (std::vector<uint8_t>{0x00, 0x00}));
  chip_.strobe().Lower();
  EXPECT_EQ(chip_.flashes().size(), 1u) << "the falling edge after a time-out starts nothing";
}

// Without the strobe bit's mask the trigger bit starts the flash at the enable write; it runs to
// the time-out and the chip drops back to idle.
TEST_F(FlashChipTest, TriggeredFlashStartsAtOnceAndRunsToTheTimeOut) {
  ArmLm3566Flash(10, 0, 0xB1);
  const Time start = chip_.writes()[4].time;
  EXPECT_EQ(Cool(), 128);
  EXPECT_EQ(Warm(), 0);
  Advance(kSecond);
  ASSERT_EQ(chip_.flashes().size(), 1u);
  EXPECT_FALSE(chip_.flashes()[0].by_strobe);
  EXPECT_EQ(chip_.flashes()[0].end - start, 350 * kMillisecond);
  EXPECT_EQ(Read(0x01, 1)[0], 0x30);
  EXPECT_EQ(Read(0x0A, 1)[0], 0x01);

  // Standby in mid-flash ends it there.
  Write(0x01, {0xB1});
  Advance(20 * kMillisecond);
  Write(0x01, {0x20});
  EXPECT_EQ(chip_.flashes().at(1).end - chip_.flashes()[1].start, 20 * kMillisecond);
  EXPECT_FALSE(chip_.flashes()[1].timed_out);
}

TEST_F(FlashChipTest, TransmitBurstHoldsTheFlashAtTorchCurrent) {
  Write(0x05, {0x1B, 0x23});
  ArmLm3566Flash(64, 32);
  chip_.strobe().Raise();
  chip_.tx().Raise();
  EXPECT_EQ(CoolMode(), LedMode::kFlash);
  EXPECT_EQ(Cool(), 39);
  EXPECT_EQ(Warm(), 50);
  Advance(kMillisecond);
  chip_.tx().Lower();
  EXPECT_EQ(Cool(), 761);
  EXPECT_EQ(Read(0x0A, 1)[0], 0x80);
}

struct FaultCase {
  FlashFault fault;
  unsigned output;
  uint8_t flags_a, flags_b;
};

class FlashChipFaults : public FlashChipTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(FlashChipFaults, FaultSetsItsFlagAndSwitchesTheLedsOff) {
  const FaultCase& c = GetParam();
  Write(0x05, {0x1B, 0x23});
  Write(0x01, {0x1B});  // torch with NTC protection
  chip_.InjectFault(c.fault, c.output);
  EXPECT_EQ(Cool() + Warm(), 0);
  EXPECT_EQ(Read(0x01, 1)[0] & 0x03, 0) << "the LEDs' enable bits cleared";
  EXPECT_EQ(Read(0x0A, 2), (std::vector<uint8_t>{c.flags_a, c.flags_b}));
}

INSTANTIATE_TEST_SUITE_P(Lm3566, FlashChipFaults,
                         testing::Values(FaultCase{FlashFault::kOverTemperature, 0, 0x00, 0x01},
                                         FaultCase{FlashFault::kNtcShort, 0, 0x00, 0x08},
                                         FaultCase{FlashFault::kNtcOpen, 0, 0x00, 0x10},
                                         FaultCase{FlashFault::kLedShort, 0, 0x08, 0x00},
                                         FaultCase{FlashFault::kLedShort, 1, 0x10, 0x00},
                                         FaultCase{FlashFault::kOverVoltage, 0, 0x02, 0x00},
                                         FaultCase{FlashFault::kTimeout, 0, 0x01, 0x00},
                                         FaultCase{FlashFault::kInputVoltage, 0, 0x00, 0x04}));

TEST_F(FlashChipTest, ThermistorFaultsNeedNtcProtection) {
  Write(0x05, {0x1B, 0x23});
  Write(0x01, {0x0B});  // torch without NTC protection
  chip_.InjectFault(FlashFault::kNtcShort);
  EXPECT_EQ(Cool(), 39);
  EXPECT_EQ(Read(0x0A, 2), (std::vector<uint8_t>{0x00, 0x00}));

  // A fault in mid-flash ends the flash there.
  ArmLm3566Flash(64, 32);
  chip_.strobe().Raise();
  Advance(3 * kMillisecond);
  chip_.InjectFault(FlashFault::kOverTemperature);
  EXPECT_EQ(Cool(), 0);
  EXPECT_EQ(chip_.flashes().at(0).end - chip_.flashes()[0].start, 3 * kMillisecond);
  chip_.strobe().Lower();
  chip_.strobe().Raise();
  EXPECT_EQ(chip_.flashes().size(), 1u) << "no longer armed";
}

// The driver's threshold codes: NTC code 4 in 0x09 bits 3..1 is 600 mV, input-monitor code 3 in
// 0x02 bits 5..3 is 2900 mV.
TEST_F(FlashChipTest, MonitorsTripAtTheProgrammedThresholds) {
  Write(0x09, {0x41 | 4 << 1});
  EXPECT_EQ(chip_.NtcThreshold(), 600);
  Write(0x05, {0x1B, 0x23});
  Write(0x01, {0x1B});
  chip_.SetNtcVoltage(610);
  EXPECT_EQ(Cool(), 39);
  chip_.SetNtcVoltage(590);  // the LED heats
  EXPECT_EQ(Cool(), 0);
  EXPECT_EQ(Read(0x0A, 2), (std::vector<uint8_t>{0x00, 0x08}));
  Write(0x01, {0x1B});
  EXPECT_EQ(Cool(), 0) << "a hot LED trips again at once";
  chip_.SetNtcVoltage(1000);
  Read(0x0A, 2);

  // The input monitor watches flashes only.
  ArmLm3566Flash(64, 32);
  EXPECT_EQ(chip_.InputThreshold(), 2900);
  chip_.SetInputVoltage(2850);
  Write(0x01, {0x1B});
  EXPECT_EQ(Cool(), 39);
  Write(0x01, {0x33});
  chip_.SetInputVoltage(2950);
  chip_.strobe().Raise();
  EXPECT_EQ(Cool(), 761);
  Advance(kMillisecond);
  chip_.SetInputVoltage(2890);  // the battery sags under the flash
  EXPECT_EQ(Cool(), 0);
  EXPECT_EQ(chip_.flashes().at(0).end - chip_.flashes()[0].start, kMillisecond);
  EXPECT_EQ(Read(0x0A, 2), (std::vector<uint8_t>{0x00, 0x04}));
}

class Lm3567Test : public FlashChipTest {
 protected:
  Lm3567Test() : FlashChipTest(FlashChip::kLm3567) {}
};

// Torch code 0x23 is 50 mA an output (1.41 mA a step above 0.525 mA), so a pair gives 100 mA;
// flash code 0x40 is 507 mA an output (7.8 mA a step above 7.325 mA).
TEST_F(Lm3567Test, FourOutputsLightInPairsByTheirModeFields) {
  EXPECT_EQ(chip_.address(), 0x65);
  EXPECT_EQ(Read(0x00, 1)[0], 0x80);
  EXPECT_EQ(Read(0x1B, 1)[0], 0x40);
  Write(0x00, {0x7A, 0x50, 0x00, 0x0F, 0x0A});
  Write(0x09, {0x23, 0x23, 0x10, 0x10});
  Write(0x01, {0x5F, 0xAA, 0x0F});
  EXPECT_EQ(CoolMode(), LedMode::kTorch);
  EXPECT_EQ(Cool(), 2 * 50);
  EXPECT_EQ(Warm(), 2 * 23);
  Write(0x01, {0x53});  // the cool pair alone
  EXPECT_EQ(Warm(), 0);

  Write(0x01, {0x50});
  Write(0x05, {0x40, 0x40, 0x20, 0x20});
  Write(0x01, {0x5F});
  Write(0x02, {0xFF});
  EXPECT_EQ(Cool(), 0) << "armed, not lit";
  EXPECT_EQ(chip_.FlashTimeout(), 150 * kMillisecond);
  const Time start = clock_.Now();
  chip_.strobe().Raise();
  EXPECT_EQ(chip_.ModeAt(start, Led::kWarm), LedMode::kFlash);
  EXPECT_EQ(WholeMilliamps(chip_.CurrentAt(start, Led::kCool) / 2), 507);
  EXPECT_EQ(WholeMilliamps(chip_.CurrentAt(start, Led::kWarm) / 2), 257);
  Advance(200 * kMillisecond);
  EXPECT_EQ(chip_.flashes().at(0).end - start, 150 * kMillisecond);
  // A time-out flag for each output that flashed; the flags stay after a read.
  EXPECT_EQ(Read(0x14, 3), (std::vector<uint8_t>{0x0F, 0x00, 0x00}));
  EXPECT_EQ(Read(0x14, 1)[0], 0x0F);
}

// Torch code 127 is 179.6 mA (the 180 mA an output may carry in torch), 0xFF twice that; a
// flash at 0xFF counts only as a flash.
TEST_F(Lm3567Test, EachOutputsPeakIsKeptByMode) {
  Write(0x09, {127, 0xFF, 0x10, 0x00});
  Write(0x05, {0xFF, 0xFF, 0xFF, 0xFF});
  Write(0x02, {0xAA});
  Write(0x01, {0x0F});
  EXPECT_NEAR(chip_.PeakMilliamps(0, LedMode::kTorch), 179.595, 1e-9);
  EXPECT_NEAR(chip_.PeakMilliamps(1, LedMode::kTorch), 360.075, 1e-9);
  EXPECT_NEAR(chip_.PeakMilliamps(2, LedMode::kTorch), 23.085, 1e-9);
  Write(0x04, {0x0A});
  Write(0x02, {0xFF});  // flash at once: no strobe bit
  Advance(200 * kMillisecond);
  EXPECT_NEAR(chip_.PeakMilliamps(0, LedMode::kFlash), 1996.325, 1e-9);
  EXPECT_NEAR(chip_.PeakMilliamps(0, LedMode::kTorch), 179.595, 1e-9);
  EXPECT_EQ(chip_.PeakMilliamps(3, LedMode::kTorch), 0.525);
  EXPECT_EQ(chip_.flashes().at(0).end - chip_.flashes()[0].start, 150 * kMillisecond);
}

TEST_F(Lm3567Test, FaultsShowInTheirOwnFlagBytes) {
  Write(0x0E, {0x0F});
  Write(0x09, {0x23, 0x23, 0x10, 0x10});
  Write(0x01, {0x5F, 0xAA});
  chip_.InjectFault(FlashFault::kLedShort, 3);
  EXPECT_EQ(Cool() + Warm(), 0);
  chip_.InjectFault(FlashFault::kOverVoltage);
  chip_.InjectFault(FlashFault::kInputVoltage);
  chip_.InjectFault(FlashFault::kNtcShort);
  chip_.InjectFault(FlashFault::kOverTemperature);
  EXPECT_EQ(Read(0x14, 3), (std::vector<uint8_t>{0x00, 0x58, 0x41}));
  chip_.SetPowered(false);
  chip_.SetPowered(true);
  EXPECT_EQ(Read(0x14, 3), (std::vector<uint8_t>{0x00, 0x00, 0x00}));
}

// Input-monitor code 3 is 2650 mV on a revision above 0x40 (50 mV steps) and 2800 mV below;
// NTC code 4 is 450 mV (50 mV steps above 250 mV).
TEST(Lm3567Thresholds, StepsFollowTheRevision) {
  Clock clock;
  for (const auto& [identity, input_mv] : {std::pair{0x40, 2800.0}, std::pair{0x41, 2650.0}}) {
    FlashChip chip(clock, FlashChip::kLm3567, 0, identity);
    chip.Start(false);
    for (const uint8_t byte : {0x0F, 0x04}) {
      chip.WriteByte(byte);
    }
    chip.Start(false);
    for (const uint8_t byte : {0x11, 0x82 | 3 << 2}) {
      chip.WriteByte(byte);
    }
    chip.Stop();
    EXPECT_EQ(chip.InputThreshold(), input_mv) << identity;
    EXPECT_EQ(chip.NtcThreshold(), 450);
  }
}

// Through an SMBus master at 400 kHz, at the chip's own address: the revision reads back, and
// each write reaches the chip as the bus delivers it.
TEST(FlashChipBus, AnswersAtItsAddressAndTakesBusTime) {
  NativeMachine machine;
  constexpr uint64_t kBase = 0x4000'0000;
  SmbMaster master(machine.clock, 0);
  machine.bus.Map(kBase, SmbMaster::kBytes, master);
  FlashChip chip(machine.clock, FlashChip::kLm3566);
  master.Attach(chip.address(), chip);
  constexpr uint32_t kCommands = 0x00, kReceived = 0x04, kClock = 0x1C, kStart = 0x100,
                     kStop = 0x200, kRead = 0x400;
  const auto set = [](uint32_t offset, uint32_t value) {
    base::port::Store<uint32_t>(kBase + offset, value);
  };
  set(kClock, 18 | 0x800);  // 24 MHz / (18 x 3 + 6): 400 kHz
  set(kCommands, kStart | 0x63 << 1);
  set(kCommands, 0x0C);
  set(kCommands, kStart | 0x63 << 1 | 1);
  set(kCommands, kRead | kStop | 1);
  const Time sent = machine.clock.Now();
  set(kCommands, kStart | 0x63 << 1);
  set(kCommands, 0x05);
  set(kCommands, 0x1B | kStop);
  machine.Advance(kMillisecond);

  EXPECT_EQ(base::port::Load<uint32_t>(kBase + kReceived) & 0xFF, 0x03u);
  ASSERT_EQ(chip.writes().size(), 1u);
  EXPECT_EQ(chip.Register(0x05), 0x1B);
  // Two transfers of some 9 bits a byte at 2.5 us a bit before the data byte lands.
  EXPECT_GT(chip.writes()[0].time - sent, 100 * kMicrosecond);
  EXPECT_LT(chip.writes()[0].time - sent, 300 * kMicrosecond);
}

}  // namespace
}  // namespace sim
