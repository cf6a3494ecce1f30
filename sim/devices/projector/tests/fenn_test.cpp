// The emitter judged from its bus, its strobe input and its interrupt line: what a register write
// makes it fire, for how long and at what current; what each fault does to the emission; what its
// temperature registers read when converted back the way the module's documentation does.

#include "sim/devices/projector/fenn.h"

#include <gmock/gmock.h>

#include <cmath>
#include <vector>

#include "irisk/abi/projector_module.h"
#include "sim/core/error.h"
#include "sim/devices/buses/chip_bus.h"

namespace sim {
namespace {

namespace reg = irisk::projector::fenn;
using Fault = Fenn::Fault;
using testing::ElementsAre;

constexpr Time kUs = kMicrosecond;

// Each test gets its own clock and chip, and simulated time moves only when a test calls
// AdvanceTo, so widths and start times can be compared exactly.
class FennTest : public testing::Test {
 protected:
  void Set(uint8_t address, uint8_t value) { testing_bus::Write(fenn_, {address, value}); }
  std::vector<uint8_t> Get(uint8_t address, size_t count) {
    return testing_bus::Read(fenn_, {address}, count);
  }
  // at() throws when the chip does not answer and the vector is empty, so a silent chip fails the
  // test instead of yielding a stray value.
  uint8_t Get(uint8_t address) { return Get(address, 1).at(0); }

  /// The driver's dot pattern on iout1 with a code, context A on, enabled.
  void ArmDot(uint8_t code) {
    // A new chip has its power-on reset latched and the interrupt line up; masking that bit lowers
    // the line, so a test can then watch for its own fault.
    Set(reg::kFaultMask0, reg::kPowerOnReset);
    Set(reg::kCurrentCode0 + 1, code);
    Set(reg::kContextAEnable, 1);
    Set(reg::kChannelSelect, 0x02);
    Enable();
  }
  /// Enables the chip and lets it wake.
  void Enable() {
    Set(reg::kEnable, reg::kEnableKey);
    EXPECT_EQ(Get(reg::kDeviceState), Fenn::kWaking);
    // The chip turns ready only after the wake time has passed; a strobe before that fires
    // nothing.
    clock_.AdvanceTo(clock_.Now() + Fenn::kWakeTime);
    EXPECT_EQ(Get(reg::kDeviceState), Fenn::kReady);
  }
  /// The sensor's strobe output, high for `width` from now; time then runs past its fall.
  void Expose(Time width, Time after = 100 * kUs) {
    // A pulse begins on the rising edge, so the chip must be ready before this is called. The time
    // after the fall must cover any programmed delay, or the pulse is still under way on return.
    fenn_.strobe.Raise();
    clock_.AdvanceTo(clock_.Now() + width);
    fenn_.strobe.Lower();
    clock_.AdvanceTo(clock_.Now() + after);
  }

  // Declared before the chip, which is constructed with a reference to it and so has to be
  // destroyed first.
  Clock clock_;
  Fenn fenn_{clock_, "fenn"};
};

TEST_F(FennTest, IdentifiesItselfInThreeBytes) {
  // The device ID comes high byte first and the revision follows it: 0x01B6 and 0x21 by default.
  EXPECT_THAT(Get(reg::kDevId, 3), ElementsAre(0x01, 0xB6, 0x21));
  Fenn early(clock_, "early", {.devid = 0x00B6, .revision = 0x10});
  EXPECT_THAT(testing_bus::Read(early, {reg::kDevId}, 3), ElementsAre(0x00, 0xB6, 0x10));
}

TEST_F(FennTest, FiresForAsLongAsTheStrobeIsHighAtTheCodesCurrents) {
  ArmDot(155);  // 1529 mA asked: 155 steps of 9.86 mA
  const Time rise = clock_.Now();
  Expose(2940 * kUs);
  ASSERT_EQ(fenn_.pulses().size(), 1u);
  const Fenn::Pulse& pulse = fenn_.pulses()[0];
  EXPECT_EQ(pulse.start, rise);
  EXPECT_EQ(pulse.width, 2940 * kUs);
  EXPECT_THAT(pulse.current_ua, ElementsAre(0, 1528300, 0, 0, 0));
  EXPECT_FALSE(pulse.cut);
  // The strobe count sits above the two lowest bits of its register, hence the shift, while the
  // pulse counts take one byte per channel.
  EXPECT_EQ(Get(reg::kStrobeCount) >> 2, 1);
  EXPECT_THAT(Get(reg::kPulseCounts, 3), ElementsAre(0, 1, 0));
}

TEST_F(FennTest, EveryChannelHasItsOwnStep) {
  // The codes and expected currents (in microamperes) are in channel order: iout0 to iout2, then
  // the two auxiliaries. In aux_select, 0x20 alone lights the first auxiliary and 0x30 lights
  // both.
  struct Case {
    uint8_t select, aux_select;
    uint8_t codes[5];
    uint32_t expected[5];
  };
  const Case cases[] = {
      // Flood at 222 mA asked: code 37 of 8.297 mA steps less 81.98 mA.
      {0x04, 0, {0, 0, 37, 0, 0}, {0, 0, 225009, 0, 0}},
      // The flood step's offset: code 10 is 990 uA, codes below it give nothing.
      {0x04, 0, {0, 0, 10, 0, 0}, {0, 0, 990, 0, 0}},
      {0x04, 0, {0, 0, 9, 0, 0}, {0, 0, 0, 0, 0}},
      // Two dot channels and both auxiliaries at 58 mA asked (code 11 of 5.254 mA).
      {0x03, 0x30, {185, 155, 0, 11, 11}, {1824100, 1528300, 0, 57794, 57794}},
      // A code without its select bit does not light.
      {0x01, 0x20, {100, 100, 100, 10, 10}, {986000, 0, 0, 52540, 0}},
  };
  for (const Case& c : cases) {
    // A new chip for each case keeps codes and pulses of the last one out, so exactly one pulse is
    // expected. It shares the fixture's clock, so times are taken relative to Now().
    Fenn fenn(clock_, "fenn");
    const auto set = [&fenn](uint8_t address, uint8_t value) {
      testing_bus::Write(fenn, {address, value});
    };
    for (uint8_t channel = 0; channel < 3; ++channel) {
      set(reg::kCurrentCode0 + channel, c.codes[channel]);
    }
    set(reg::kAuxCode3, c.codes[3]);
    set(reg::kAuxCode3 + 1, c.codes[4]);
    set(reg::kChannelSelect, c.select);
    set(reg::kAuxSelect, c.aux_select);
    set(reg::kContextAEnable, 1);
    set(reg::kEnable, reg::kEnableKey);
    clock_.AdvanceTo(clock_.Now() + Fenn::kWakeTime);
    fenn.strobe.Raise();
    clock_.AdvanceTo(clock_.Now() + 1000 * kUs);
    fenn.strobe.Lower();
    ASSERT_EQ(fenn.pulses().size(), 1u);
    EXPECT_THAT(
        fenn.pulses()[0].current_ua,
        ElementsAre(c.expected[0], c.expected[1], c.expected[2], c.expected[3], c.expected[4]))
        << "codes " << int{c.codes[0]} << " " << int{c.codes[2]} << " " << int{c.codes[3]};
  }
}

TEST_F(FennTest, APulseKeepsTheCurrentsOfItsStartAndTheNextTakesNewOnes) {
  ArmDot(100);
  fenn_.strobe.Raise();
  clock_.AdvanceTo(clock_.Now() + 1000 * kUs);
  // These writes land in the middle of the pulse and must not alter it. The next pulse takes them
  // all: 50 x 9.86 = 493 mA on iout1 and, newly selected by bit 2, 37 x 8.297 - 81.98 = 225.009 mA
  // on iout2.
  Set(reg::kCurrentCode0 + 1, 50);
  Set(reg::kChannelSelect, 0x06);
  Set(reg::kCurrentCode0 + 2, 37);
  clock_.AdvanceTo(clock_.Now() + 1000 * kUs);
  fenn_.strobe.Lower();
  clock_.AdvanceTo(clock_.Now() + 30 * kMillisecond);
  Expose(1000 * kUs);
  ASSERT_EQ(fenn_.pulses().size(), 2u);
  EXPECT_THAT(fenn_.pulses()[0].current_ua, ElementsAre(0, 986000, 0, 0, 0));
  EXPECT_EQ(fenn_.pulses()[0].width, 2000 * kUs);
  EXPECT_THAT(fenn_.pulses()[1].current_ua, ElementsAre(0, 493000, 225009, 0, 0));
  // 2 ms of pulse plus the 30 ms wait.
  EXPECT_EQ(fenn_.pulses()[1].start - fenn_.pulses()[0].start, 32 * kMillisecond);
}

TEST_F(FennTest, TheDelayShiftsThePulseByItsMclkCounts) {
  ArmDot(100);
  // 100 us at 12 MHz: 1200 counts, 0x0004B0.
  Set(reg::kDelay, 0xB0);
  // The delay is stored low byte first over three bytes.
  Set(reg::kDelay + 1, 0x04);
  Set(reg::kDelay + 2, 0xF0);  // the high nibble is not the delay's
  const Time rise = clock_.Now();
  Expose(1000 * kUs, 0);
  // The strobe has already fallen, but the delayed pulse runs from 100 to 1100 us. It joins
  // pulses() only when it ends, so the list is still empty while the chip is lit.
  EXPECT_TRUE(fenn_.pulses().empty());
  EXPECT_TRUE(fenn_.lit());
  clock_.AdvanceTo(clock_.Now() + 100 * kUs);
  ASSERT_EQ(fenn_.pulses().size(), 1u);
  EXPECT_EQ(fenn_.pulses()[0].start, rise + 100 * kUs);
  EXPECT_EQ(fenn_.pulses()[0].width, 1000 * kUs);
}

TEST_F(FennTest, FiresNothingInStandbyOrWithoutContextA) {
  ArmDot(100);
  Set(reg::kEnable, 0);
  EXPECT_EQ(Get(reg::kDeviceState), Fenn::kStandby);
  Expose(500 * kUs);
  // Still waking: the strobe finds it not ready.
  Set(reg::kEnable, reg::kEnableKey);
  // No time follows the fall here, and the full wake time is added after it, so the chip is sure
  // to be ready at the next check.
  Expose(500 * kUs, 0);
  clock_.AdvanceTo(clock_.Now() + Fenn::kWakeTime);
  EXPECT_EQ(Get(reg::kDeviceState), Fenn::kReady);
  // The key again while ready does not wake it anew.
  Set(reg::kEnable, reg::kEnableKey);
  EXPECT_EQ(Get(reg::kDeviceState), Fenn::kReady);
  Set(reg::kContextAEnable, 0);
  EXPECT_EQ(Get(reg::kChannelSelectC), 0x00);
  Expose(500 * kUs);
  EXPECT_TRUE(fenn_.pulses().empty());
  // Strobes that come while the chip is in standby, waking or without its context are not counted
  // either.
  EXPECT_EQ(Get(reg::kStrobeCount), 0);

  // The output register darkens a channel, but the strobe still counts.
  Set(reg::kContextAEnable, 1);
  EXPECT_EQ(Get(reg::kChannelSelectC), reg::kContextAInUse);
  // 0x1D has bit 1 clear, which turns off iout1, the one channel that ArmDot selects. The strobe
  // therefore still makes a pulse record, but one without current.
  Set(reg::kOutputs, 0x1D);
  Expose(500 * kUs);
  ASSERT_EQ(fenn_.pulses().size(), 1u);
  EXPECT_FALSE(fenn_.pulses()[0].Lit());
  EXPECT_EQ(Get(reg::kStrobeCount), 1 << 2);
}

TEST_F(FennTest, LeavingTheEnabledStateEndsThePulseAtOnce) {
  ArmDot(100);
  fenn_.strobe.Raise();
  clock_.AdvanceTo(clock_.Now() + 300 * kUs);
  EXPECT_EQ(Get(reg::kDeviceState), Fenn::kLit);
  Set(reg::kEnable, 0);
  // The strobe stays high for another 300 us after the chip is disabled, so a width of 300 rather
  // than 600 us shows that the disabling ended the pulse and not the strobe's fall.
  clock_.AdvanceTo(clock_.Now() + 300 * kUs);
  fenn_.strobe.Lower();
  ASSERT_EQ(fenn_.pulses().size(), 1u);
  EXPECT_EQ(fenn_.pulses()[0].width, 300 * kUs);
  EXPECT_TRUE(fenn_.pulses()[0].cut);
}

TEST_F(FennTest, TheStrobeCountKeepsSixBits) {
  ArmDot(1);
  for (int i = 0; i < 65; ++i) {
    Expose(10 * kUs, 10 * kUs);
  }
  // The model's own counter does not wrap, while the register does: 65 modulo 64 is 1, held from
  // bit 2 up, so it reads 4. The pulse count of iout1 also reads 1 after 65 pulses.
  EXPECT_EQ(fenn_.strobes(), 65u);
  EXPECT_EQ(Get(reg::kStrobeCount), 1 << 2);
  EXPECT_EQ(Get(reg::kPulseCounts + 1), 1);
}

TEST_F(FennTest, EachFaultLatchesItsBitsRaisesTheLineAndStopsTheEmission) {
  // which picks the channel or source where a fault has several, group is the index of the latch
  // register that takes it, and bits is the value expected there.
  struct Case {
    Fault fault;
    unsigned which;
    unsigned group;
    uint8_t bits;
  };
  const Case cases[] = {
      {Fault::kOverCurrent, 0, 0, 0x01},     {Fault::kOverCurrent, 1, 0, 0x02},
      {Fault::kOverCurrent, 2, 0, 0x04},     {Fault::kThrottle, 0, 1, 0x04},
      {Fault::kPhotoCurrent, 0, 1, 0x20},    {Fault::kCapacitance, 0, 1, 0x40},
      {Fault::kTemperatureChip, 0, 1, 0x80}, {Fault::kDutyCycle, 0, 2, 0x10},
      {Fault::kDutyCycle, 1, 2, 0x40},       {Fault::kDutyCycle, 2, 3, 0x01},
      {Fault::kDutyCycle, 3, 3, 0x04},       {Fault::kSupplyThrottle, 0, 3, 0x10},
      {Fault::kContinuity, 0, 4, 0x01},      {Fault::kContinuity, 1, 4, 0x02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fault " << static_cast<int>(c.fault) << "/" << c.which);
    // The new chip has power-on reset latched. It is masked and then read away below, because
    // otherwise group 0 would show that bit next to the fault's own.
    Fenn fenn(clock_, "fenn");
    const auto set = [&fenn](uint8_t address, uint8_t value) {
      testing_bus::Write(fenn, {address, value});
    };
    const auto get = [&fenn](uint8_t address) {
      return testing_bus::Read(fenn, {address}, 1).at(0);
    };
    set(reg::kFaultMask0, reg::kPowerOnReset);
    get(reg::kFaultLatch0);
    set(reg::kCurrentCode0, 50);
    set(reg::kChannelSelect, 0x01);
    set(reg::kContextAEnable, 1);
    set(reg::kEnable, reg::kEnableKey);
    clock_.AdvanceTo(clock_.Now() + Fenn::kWakeTime);
    EXPECT_FALSE(fenn.interrupt.IsRaised());
    fenn.strobe.Raise();
    clock_.AdvanceTo(clock_.Now() + 200 * kUs);
    fenn.Inject(c.fault, c.which);
    EXPECT_TRUE(fenn.interrupt.IsRaised());
    // The strobe is still high here, so the pulse can only be in the list because the fault ended
    // it.
    ASSERT_EQ(fenn.pulses().size(), 1u);
    EXPECT_TRUE(fenn.pulses()[0].cut);
    EXPECT_EQ(fenn.pulses()[0].width, 200 * kUs);
    EXPECT_EQ(get(reg::kDeviceState), Fenn::kShutDown);
    // The chip clears its enable register on a fault, so the driver has to write the key again.
    EXPECT_EQ(get(reg::kEnable), 0);
    fenn.strobe.Lower();

    // Re-enabling is not taken until the latch has been read; the read clears it.
    set(reg::kEnable, reg::kEnableKey);
    EXPECT_EQ(get(reg::kDeviceState), Fenn::kShutDown);
    // The latches lie two addresses apart. Reading every group checks that no other one caught the
    // fault and also clears the latch, which releases the interrupt line.
    for (unsigned group = 0; group < reg::kFaultGroups; ++group) {
      EXPECT_EQ(get(reg::kFaultLatch0 + 2 * group), group == c.group ? c.bits : 0);
    }
    EXPECT_FALSE(fenn.interrupt.IsRaised());
    EXPECT_EQ(get(reg::kFaultLatch0 + 2 * c.group), 0);
    // Clearing the latch does not restart the chip; it stays shut down until the key is written
    // once more.
    EXPECT_EQ(get(reg::kDeviceState), Fenn::kShutDown);
    set(reg::kEnable, reg::kEnableKey);
    clock_.AdvanceTo(clock_.Now() + Fenn::kWakeTime);
    EXPECT_EQ(get(reg::kDeviceState), Fenn::kReady);
    fenn.strobe.Raise();
    clock_.AdvanceTo(clock_.Now() + 100 * kUs);
    fenn.strobe.Lower();
    EXPECT_EQ(fenn.pulses().size(), 2u);
  }
}

TEST_F(FennTest, FaultsBringTheirStatusWords) {
  fenn_.Inject(Fault::kThrottle, 0, 0x1234);
  fenn_.Inject(Fault::kSupplyThrottle, 0, 0x0A0B);
  fenn_.Inject(Fault::kContinuity, 1, 0x7);
  // The supply throttle's word comes first and the throttle's second, each low byte first.
  EXPECT_THAT(Get(reg::kStatusWordA, 4), ElementsAre(0x0B, 0x0A, 0x34, 0x12));
  // Continuity source 1 shows as bit 1, so 0x02, and the status word given with the fault lands in
  // its own register.
  EXPECT_EQ(Get(reg::kCcState), 0x02);
  EXPECT_EQ(Get(reg::kCcDetail), 0x02);
  EXPECT_EQ(Get(reg::kCcStatus), 0x07);
  // The duty cycle fault knows sources 0 to 3; a larger one is refused with an exception.
  EXPECT_THROW(fenn_.Inject(Fault::kDutyCycle, 4), Error);
}

TEST_F(FennTest, AMaskedFaultOnlyLatches) {
  ArmDot(100);
  // The masks take one address per group, unlike the latches, which take two, so this is group 1
  // and its latch is at kFaultLatch0 + 2.
  Set(reg::kFaultMask0 + 1, 0x04);
  fenn_.strobe.Raise();
  clock_.AdvanceTo(clock_.Now() + 100 * kUs);
  fenn_.Inject(Fault::kThrottle);
  EXPECT_FALSE(fenn_.interrupt.IsRaised());
  EXPECT_TRUE(fenn_.lit());
  // Unmasking it raises the line for the bit already latched.
  Set(reg::kFaultMask0 + 1, 0);
  // The line follows the unmasked latched bits as a level, not the moment of the fault.
  EXPECT_TRUE(fenn_.interrupt.IsRaised());
  EXPECT_EQ(Get(reg::kFaultLatch0 + 2), 0x04);
  EXPECT_FALSE(fenn_.interrupt.IsRaised());
}

TEST_F(FennTest, PowerOnResetLatchesUntilMaskedOrRead) {
  EXPECT_TRUE(fenn_.interrupt.IsRaised());
  Set(reg::kFaultMask0, reg::kPowerOnReset);
  // Masking lowers the line without touching the latch, so the bit can still be read below.
  EXPECT_FALSE(fenn_.interrupt.IsRaised());
  // It latched nonetheless, and does not keep the chip from being enabled.
  Enable();
  EXPECT_EQ(Get(reg::kFaultLatch0), reg::kPowerOnReset);
  EXPECT_EQ(Get(reg::kFaultLatch0), 0);
}

TEST_F(FennTest, ADischargeResetsTheChipAndItsConfiguration) {
  ArmDot(100);
  fenn_.strobe.Raise();
  clock_.AdvanceTo(clock_.Now() + 100 * kUs);
  fenn_.Inject(Fault::kDischarge);
  // ArmDot had masked the power-on reset, so the raised line shows that the discharge cleared the
  // mask along with the other registers.
  EXPECT_TRUE(fenn_.interrupt.IsRaised());
  ASSERT_EQ(fenn_.pulses().size(), 1u);
  EXPECT_TRUE(fenn_.pulses()[0].cut);
  EXPECT_EQ(Get(reg::kDeviceState), Fenn::kStandby);
  EXPECT_EQ(Get(reg::kCurrentCode0 + 1), 0);
  EXPECT_EQ(Get(reg::kChannelSelect), 0);
  EXPECT_EQ(Get(reg::kFaultLatch0), reg::kPowerOnReset);
}

TEST_F(FennTest, WithoutPowerItAnswersNothingAndForgets) {
  ArmDot(100);
  // Written to the programmed memory itself, not through the bus, so it must outlast the loss of
  // power that clears the registers.
  fenn_.otp()[5] = 0x5A;
  fenn_.strobe.Raise();
  clock_.AdvanceTo(clock_.Now() + 100 * kUs);
  fenn_.SetPowered(false);
  EXPECT_FALSE(fenn_.interrupt.IsRaised());
  // The form with a count is used because it returns an empty vector when the chip is silent; the
  // one-byte form would throw.
  EXPECT_TRUE(Get(reg::kDevId, 3).empty());
  ASSERT_EQ(fenn_.pulses().size(), 1u);
  EXPECT_TRUE(fenn_.pulses()[0].cut);
  fenn_.strobe.Lower();
  fenn_.SetPowered(true);
  EXPECT_EQ(Get(reg::kCurrentCode0 + 1), 0);
  EXPECT_EQ(Get(reg::kEnable), 0);
  EXPECT_TRUE(fenn_.writes().empty());
  Set(reg::kOtpPage, 1);
  EXPECT_EQ(Get(reg::kOtpWindow + 5), 0x5A);
}

TEST_F(FennTest, TheOtpPageShowsTheModuleDataAndTakesWritesOnlyInTheTestMode) {
  for (unsigned i = 0; i < reg::kOtpBytes; ++i) {
    fenn_.otp()[i] = static_cast<uint8_t>(3 * i + 1);
  }
  // The window shows a copy of the programmed memory, and the power cycle makes the chip take the
  // new image into it.
  fenn_.SetPowered(false);
  fenn_.SetPowered(true);
  Set(reg::kOtpPage, 1);
  const std::vector<uint8_t> image = Get(reg::kOtpWindow, reg::kOtpBytes);
  EXPECT_EQ(image, std::vector<uint8_t>(fenn_.otp().begin(), fenn_.otp().end()));

  Set(reg::kOtpWindow + 20, 0xEE);
  EXPECT_EQ(fenn_.refused_writes(), 1u);
  // Byte 20 was programmed as 3 x 20 + 1 = 61 and is unchanged, since the write came outside the
  // test mode.
  EXPECT_EQ(Get(reg::kOtpWindow + 20), 61);

  Set(reg::kOtpPage, 0);
  Set(reg::kTestAccess, reg::kTestModeCode);
  EXPECT_TRUE(fenn_.test_mode());
  Set(reg::kOtpPage, 1);
  Set(reg::kOtpWindow + 20, 0xEE);
  EXPECT_EQ(Get(reg::kOtpWindow + 20), 0xEE);
  Set(reg::kOtpPage, 0);
  Set(reg::kTestAccess, 0);
  EXPECT_FALSE(fenn_.test_mode());
  // A reset brings the programmed bytes back.
  fenn_.Inject(Fault::kDischarge);
  Set(reg::kOtpPage, 1);
  EXPECT_EQ(Get(reg::kOtpWindow + 20), 61);
}

TEST_F(FennTest, TheTestBankHidesTheRegistersBehindIt) {
  Set(0xE4, 0x11);
  Set(reg::kTestAccess, reg::kTestModeCode);
  Set(reg::kTestBank, 1);
  // With the bank selected, this address leads to a different store, so the 0x11 written before
  // must survive.
  Set(0xE4, 0xFF);
  EXPECT_EQ(Get(0xE4), 0xFF);
  Set(reg::kTestBank, 0);
  EXPECT_EQ(Get(0xE4), 0x11);
}

// The codes converted back as the module's documentation does, without the module's own
// thermistor calibration: its divider and its B constant for the thermistor, a line for the die.
double NtcCelsius(uint32_t code) {
  const double r = (code * 3825.0 / 256) / ((1.8 - 1.8 * code / 1024) * 10000);
  return 1 / (std::log(r) / 3400 + 1.0 / 298) - 273;
}
// Code 709 stands for 27 degrees and higher codes are colder; one code is about 0.41 degrees.
double DieCelsius(uint32_t code) { return (code - 709.0) / -2.4213 + 27; }

// Three 10-bit codes lie end to end from bit 0 of four bytes, lowest byte first; the top two bits
// are dropped. The bytes 01 08 30 00 unpack to 1, 2 and 3. The caller must pass at least four
// bytes, as nothing checks the size.
std::vector<uint32_t> Unpack(const std::vector<uint8_t>& b) {
  return {b[0] | (b[1] & 3u) << 8, b[1] >> 2 | (b[2] & 0xFu) << 6, b[2] >> 4 | (b[3] & 0x3Fu) << 4};
}

TEST_F(FennTest, TemperaturesReadAsTheirCodes) {
  fenn_.SetTemperatures({.ntc_standby = -5,
                         .ntc_idle = 25,
                         .ntc_active = 70,
                         .die_standby = 20,
                         .die_idle = 45,
                         .die_active = 88});
  // The thermistor's codes come in the order standby, idle, active.
  const std::vector<uint32_t> ntc = Unpack(Get(reg::kNtcTemperature, 4));
  EXPECT_NEAR(NtcCelsius(ntc[0]), -5, 0.5);
  EXPECT_NEAR(NtcCelsius(ntc[1]), 25, 0.5);
  EXPECT_NEAR(NtcCelsius(ntc[2]), 70, 0.5);
  // The die's order differs: active first, then standby and idle.
  const std::vector<uint32_t> die = Unpack(Get(reg::kDieTemperature, 4));
  EXPECT_NEAR(DieCelsius(die[0]), 88, 0.5);
  EXPECT_NEAR(DieCelsius(die[1]), 20, 0.5);
  EXPECT_NEAR(DieCelsius(die[2]), 45, 0.5);

  // A temperature that is not a number reads as code 0.
  fenn_.SetTemperatures({.ntc_active = NAN, .die_active = NAN});
  EXPECT_EQ(Unpack(Get(reg::kNtcTemperature, 4))[2], 0u);
  EXPECT_EQ(Unpack(Get(reg::kDieTemperature, 4))[0], 0u);
}

TEST_F(FennTest, PulsesHeatTheModuleByTheirMeanPowerAndItCools) {
  Clock clock;
  Fenn fenn(clock, "hot",
            {.heat = {.ambient_celsius = 30, .kelvin_per_watt = 40, .time_constant = kSecond}});
  const auto set = [&fenn](uint8_t address, uint8_t value) {
    testing_bus::Write(fenn, {address, value});
  };
  set(reg::kFaultMask0, reg::kPowerOnReset);
  set(reg::kCurrentCode0, 203);  // 2001.58 mA on iout0
  set(reg::kContextAEnable, 1);
  set(reg::kChannelSelect, 0x01);
  set(reg::kEnable, reg::kEnableKey);
  clock.AdvanceTo(Fenn::kWakeTime);
  // Both start at the ambient temperature, so whatever the registers gain later comes from the
  // pulses.
  fenn.SetTemperatures({.ntc_active = 30, .die_active = 30});
  // 3 ms of every 33 ms for 20 time constants: 2.00158 A x 2.2 V x 3/33 = 0.4003 W, 16.0 K.
  constexpr Time kFrame = 33 * kMillisecond;
  for (Time start = clock.Now(); clock.Now() < start + 20 * kSecond;) {
    const Time frame = clock.Now();
    fenn.strobe.Raise();
    clock.AdvanceTo(frame + 3 * kMillisecond);
    fenn.strobe.Lower();
    clock.AdvanceTo(frame + kFrame);
  }
  const double mean = 30 + 40 * 2.00158 * Fenn::kForwardVolts * 3 / 33;
  // Each pulse lifts the mass by about 0.5 K (4.4 W x 40 K/W x 3 ms / 1 s). The loop ends just
  // before the next pulse, at the low point of that ripple, about 0.25 K under the mean, which the
  // tolerance has to cover.
  EXPECT_NEAR(fenn.heat().Celsius(), mean, 0.3);
  const auto ntc = [&fenn] {
    return NtcCelsius(Unpack(testing_bus::Read(fenn, {reg::kNtcTemperature}, 4))[2]);
  };
  EXPECT_NEAR(ntc(), mean, 0.6);
  EXPECT_NEAR(DieCelsius(Unpack(testing_bus::Read(fenn, {reg::kDieTemperature}, 4))[0]), mean, 0.6);
  // Ten time constants leave less than a thousandth of a degree of the 16 K rise.
  clock.AdvanceTo(clock.Now() + 10 * kSecond);
  EXPECT_NEAR(ntc(), 30, 0.5);
}

TEST_F(FennTest, EveryLitChannelGoesIntoTheEmissionLogAndNothingElse) {
  EmissionLog log(clock_);
  fenn_.emissions = &log;
  Set(reg::kFaultMask0, reg::kPowerOnReset);
  Set(reg::kCurrentCode0, 100);
  Set(reg::kCurrentCode0 + 2, 50);
  Set(reg::kContextAEnable, 1);
  Set(reg::kChannelSelect, 0x05);  // iout0 and iout2
  Enable();
  const Time rise = clock_.Now();
  Expose(1000 * kUs);
  Set(reg::kCurrentCode0, 0);
  Expose(1000 * kUs);  // iout0 at code 0 lights nothing
  Set(reg::kEnable, 0);
  Expose(1000 * kUs);  // in standby: no pulse
  // Two entries come from the first exposure, one from the second and none from the third.
  ASSERT_EQ(log.emissions().size(), 3u);
  EXPECT_EQ(log.emissions()[0], (Emission{rise, rise + 1000 * kUs, "fenn", 0, 100, 986}));
  EXPECT_EQ(log.emissions()[1].channel, 2u);
  // 332.87 mA, compared with a tolerance because the product is not exact in floating point.
  EXPECT_NEAR(log.emissions()[1].milliamps, 50 * 8.297 - 81.98, 1e-9);
  EXPECT_EQ(log.emissions()[2].channel, 2u);
  EXPECT_FALSE(log.Emitting());
}

TEST_F(FennTest, TheProgrammedLimitsAreTheStepCountsCurrents) {
  // The defaults amount to 203, 203 and 46 steps: 203 x 9.86 = 2001.58 and 46 x 8.297 - 81.98 =
  // 299.682.
  EXPECT_THAT(fenn_.LimitsMilliamps(), ElementsAre(2001.58, 2001.58, 299.682));
  std::array<uint8_t, 80> otp = Fenn::DefaultOtp();
  Fenn::SetLimitSteps(otp, 160, 40, 255);
  EXPECT_EQ(otp[63], 3);  // the neighbours stay
  fenn_.otp() = otp;
  EXPECT_THAT(fenn_.LimitsMilliamps(), ElementsAre(1577.6, 394.4, 2033.755));
  // The image as the driver reads it, with page 1 selected.
  fenn_.SetPowered(false);
  fenn_.SetPowered(true);
  Set(reg::kOtpPage, 1);
  // Read as one little-endian word, the bytes are 0x0FF28A00, with the step counts at bits 4, 12
  // and 20: 0xA0 (160), 0x28 (40) and 0xFF (255).
  EXPECT_THAT(Get(reg::kOtpWindow + 53, 4), ElementsAre(0x00, 0x8A, 0xF2, 0x0F));
}

}  // namespace
}  // namespace sim
