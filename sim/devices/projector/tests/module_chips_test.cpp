// The projector module's capacitance and temperature chips judged from their buses, and the
// module's rails and alarms across its three chips.

#include <gmock/gmock.h>

#include <cmath>
#include <vector>

#include "irisk/abi/projector_module.h"
#include "sim/devices/buses/chip_bus.h"
#include "sim/devices/projector/projector_module.h"

namespace sim {
namespace {

namespace kv = irisk::projector::kelva;
namespace jb = irisk::projector::jubo;
using testing::ElementsAre;
using testing::ElementsAreArray;

// High byte first: 0x1234 becomes {0x12, 0x34}.
std::vector<uint8_t> Address16(uint16_t address) {
  return {static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
}

class KelvaTest : public testing::Test {
 protected:
  void Put(uint16_t address, uint32_t word) {
    // Address and data go out in one write, the word's most significant byte first, matching the
    // order in which Word puts the bytes together.
    std::vector<uint8_t> bytes = Address16(address);
    for (int shift = 24; shift >= 0; shift -= 8) {
      bytes.push_back(static_cast<uint8_t>(word >> shift));
    }
    testing_bus::Write(kelva_, bytes);
  }
  uint32_t Word(uint16_t address) {
    const std::vector<uint8_t> b = testing_bus::Read(kelva_, Address16(address), 4);
    // `at` throws when the chip sent fewer than four bytes, so a chip that does not answer fails
    // the test instead of yielding a made-up word. The first byte is widened to unsigned before
    // its shift by 24, which could otherwise reach the sign bit of an int.
    return uint32_t{b.at(0)} << 24 | b.at(1) << 16 | b.at(2) << 8 | b.at(3);
  }
  void Control(uint32_t a, uint32_t b) {
    Put(kv::kControlA, a);
    Put(kv::kControlB, b);
  }
  /// The capacitance that the count stands for, by the chip's documented conversion.
  double Converted() {
    // The trims word packs two ten-bit numbers, x in bits 0-9 and y in bits 10-19, and the count
    // is the low 20 bits of its word. With x = 300 and y = 600 the bracket is 12 + 293.4 x 0.04 /
    // 3 = 15.912, so one count is worth about 31.15.
    const uint32_t trims = Word(kv::kTrims);
    const double x = trims & 0x3FF;
    const double y = (trims >> 10) & 0x3FF;
    const double n = Word(kv::kCount) & 0xFFFFF;
    return (0.04 * x + (0.989 * y - x) * 0.04 / 600 * 200) * 1.957842912754752 * n;
  }

  // Declared before the chip because members are constructed in this order, and the chip takes the
  // clock in its constructor.
  Clock clock_;
  Kelva kelva_{clock_, "kv"};
};

TEST_F(KelvaTest, IdentifiesItselfAndGivesItsStatus) {
  EXPECT_THAT(testing_bus::Read(kelva_, Address16(kv::kIdentity), 4),
              ElementsAre(0x01, 0x59, 0x52, 0xA0));
  // All sixteen bits are set to show that only the low ten come back on the bus.
  kelva_.status = 0xFFFF;
  EXPECT_EQ(Word(kv::kStatus), 0x3FFu);
}

TEST_F(KelvaTest, UnarmedItMeasuresOnlyAfterTheUnlockAndThePowerOnWords) {
  kelva_.capacitance = 3000;
  // The chip is still locked here, so the power-on pair must have no effect.
  Control(kv::kPowerOnA, kv::kPowerOnB);
  Control(kv::kMeasureA, kv::kMeasureB);
  EXPECT_FALSE(kelva_.measuring_part_on());
  Put(kv::kUnlock, kv::kUnlockWord);
  Control(kv::kMeasureA, kv::kMeasureB);  // not yet powered on
  // Twice the measuring time is enough for a measurement wrongly begun by either earlier start to
  // have finished and been counted.
  clock_.AdvanceTo(Kelva::kMeasureTime * 2);
  EXPECT_EQ(kelva_.measurements(), 0u);

  Control(kv::kPowerOnA, kv::kPowerOnB);
  Control(kv::kMeasureA, kv::kMeasureB);
  EXPECT_EQ(Word(kv::kDone), 0u);
  // Stops one tick short of the end, then steps onto it, which pins the done flag to exactly
  // kMeasureTime after the start.
  clock_.AdvanceTo(clock_.Now() + Kelva::kMeasureTime - 1);
  EXPECT_EQ(Word(kv::kDone), 0u);
  clock_.AdvanceTo(clock_.Now() + 1);
  EXPECT_EQ(Word(kv::kDone), 1u);
  // The count is a whole number, so the converted value can only come near the capacitance that
  // was set.
  EXPECT_NEAR(Converted(), 3000, 3);

  // Powered off, a measurement start is not taken.
  Control(kv::kPowerOffA, kv::kPowerOffB);
  // The count must stay at the 1 left by the measurement above.
  Control(kv::kMeasureA, kv::kMeasureB);
  clock_.AdvanceTo(clock_.Now() + Kelva::kMeasureTime);
  EXPECT_EQ(kelva_.measurements(), 1u);
}

TEST_F(KelvaTest, ArmedItIgnoresControlWordsAndMeasuresOnTheStartPair) {
  // This is 0x0C, a 6 placed in bits 1-3. It is the only setup that differs from the unarmed test,
  // and it makes the chip follow the armed rules.
  kelva_.status = 6 << 1;
  kelva_.capacitance = 1234;
  Put(kv::kUnlock, kv::kUnlockWord);
  Control(kv::kMeasureA, kv::kMeasureB);
  Control(kv::kPowerOffA, kv::kPowerOffB);
  Put(kv::kArmedStart2, kv::kArmedStartWord2);  // out of order
  // One wait covers all three attempts: the measuring pair after an unlock, the power-off pair,
  // and the second start word sent without the first.
  clock_.AdvanceTo(Kelva::kMeasureTime);
  EXPECT_EQ(kelva_.measurements(), 0u);
  Put(kv::kArmedStart1, kv::kArmedStartWord1);
  Put(kv::kArmedStart2, kv::kArmedStartWord2);
  clock_.AdvanceTo(clock_.Now() + Kelva::kMeasureTime);
  EXPECT_EQ(kelva_.measurements(), 1u);
  EXPECT_NEAR(Converted(), 1234, 3);
}

TEST_F(KelvaTest, ItsPagesAndThresholdsReadAsStored) {
  for (unsigned i = 0; i < kv::kOtpBytes; ++i) {
    // Among any 256 consecutive bytes no two are equal, so a page read from a slightly wrong place
    // shows up as a mismatch.
    kelva_.otp[i] = static_cast<uint8_t>(i ^ 0x5A);
  }
  // The four pages lie end to end in `otp`, so the offset carries on from one page to the next.
  unsigned offset = 0;
  for (unsigned page = 0; page < 4; ++page) {
    const std::vector<uint8_t> bytes =
        testing_bus::Read(kelva_, Address16(kv::kOtpPages[page]), kv::kOtpPageBytes[page]);
    EXPECT_THAT(bytes, ElementsAreArray(kelva_.otp.begin() + offset,
                                        kelva_.otp.begin() + offset + kv::kOtpPageBytes[page]));
    offset += kv::kOtpPageBytes[page];
  }
  // Threshold k is bits 20k..20k+19 of W0 + W1 x 2^32 + W2 x 2^64.
  kelva_.thresholds = {0xABCDE, 0x12345, 0xFEDCB, 0x6789A};
  const uint64_t w0 = Word(kv::kThresholds), w1 = Word(kv::kThresholds + 0x20);
  const uint64_t w2 = Word(kv::kThresholds + 0x40);
  const uint64_t low = w0 | w1 << 32;
  EXPECT_EQ(low & 0xFFFFF, 0xABCDEu);
  EXPECT_EQ((low >> 20) & 0xFFFFF, 0x12345u);
  EXPECT_EQ((low >> 40) & 0xFFFFF, 0xFEDCBu);
  // The last threshold straddles two words: its low four bits are the top of W1 and the other
  // sixteen come from W2. For 0x6789A that is 0xA from W1 and 0x6789 from W2, shifted up by four.
  EXPECT_EQ((low >> 60 | w2 << 4) & 0xFFFFF, 0x6789Au);
}

TEST_F(KelvaTest, WithoutPowerItAnswersNothingAndForgetsTheUnlock) {
  Put(kv::kUnlock, kv::kUnlockWord);
  EXPECT_TRUE(kelva_.unlocked());
  kelva_.SetPowered(false);
  EXPECT_TRUE(testing_bus::Read(kelva_, Address16(kv::kIdentity), 4).empty());
  kelva_.SetPowered(true);
  EXPECT_FALSE(kelva_.unlocked());
  EXPECT_EQ(kelva_.otp, Kelva::DefaultOtp());
}

class JuboTest : public testing::Test {
 protected:
  uint8_t Get(uint8_t address) { return testing_bus::Read(jubo_, {address}, 1).at(0); }
  /// The temperature of a result, as the chip's documentation converts it.
  int Celsius(uint8_t result) {
    // Each step of the six-bit code is 2.58 degrees away from the trim, and the cast drops the
    // fraction: 11 steps up give 58.38, read as 58.
    return static_cast<int>(((result & 0x3F) - (Get(jb::kTrim) & 0x3F)) * 2.58 + 30);
  }

  Clock clock_;
  Jubo jubo_{clock_, "jb"};
};

TEST_F(JuboTest, IdentifiesItselfAndGivesItsStatus) {
  EXPECT_THAT(testing_bus::Read(jubo_, {jb::kIdentity}, 2), ElementsAre(0x0E, 0x74));
  jubo_.status = 0x21;
  EXPECT_EQ(Get(jb::kStatus), 0x21);
}

TEST_F(JuboTest, AConversionIsBusyForItsTimeThenGivesTheTemperature) {
  // The expected values include the chip's coarse steps. 75 is 17.4 steps above 30 and reads as 17
  // steps, 73.86, cut to 73. -200 is far off the scale and is held at 17 steps below the trim,
  // -13.86, cut to -13.
  const struct {
    double celsius;
    int read;
  } cases[] = {{30, 30}, {27.42, 27}, {32.58, 32}, {58.4, 58}, {75, 73}, {-200, -13}};
  for (const auto& c : cases) {
    jubo_.temperature = c.celsius;
    // Must be read before the start: while busy, the chip still shows the previous code with the
    // busy bit added.
    const uint8_t before = Get(jb::kResult);
    testing_bus::Write(jubo_, {jb::kResult, jb::kStart});
    EXPECT_EQ(Get(jb::kResult), before | jb::kBusy);
    clock_.AdvanceTo(clock_.Now() + Jubo::kConversionTime);
    const uint8_t result = Get(jb::kResult);
    EXPECT_EQ(result & jb::kBusy, 0);
    EXPECT_EQ(Celsius(result), c.read) << c.celsius;
  }
}

TEST(ProjectorModule, TheRailsReachTheEmitterAndTheCapacitanceChipOnly) {
  Clock clock;
  ProjectorModule module(clock, "proj");
  module.SetPowered(false);
  EXPECT_FALSE(module.fenn.Start(false));
  EXPECT_FALSE(module.kelva.Start(false));
  EXPECT_TRUE(module.jubo.Start(false));
  // Ends the transaction that the temperature chip accepted; the other two chips refused theirs.
  module.jubo.Stop();
  module.SetPowered(true);
  EXPECT_TRUE(module.fenn.powered());
  EXPECT_TRUE(module.kelva.powered());
}

TEST(ProjectorModule, TheTemperatureChipReadsWhatTheEmitterHeats) {
  Clock clock;
  ProjectorModule module(clock, "proj");
  // Unlike Celsius in the fixture, this keeps the fraction, so the result can be compared within
  // half a step: a step is 2.58, hence the tolerance of 1.3 below.
  const auto convert = [&] {
    testing_bus::Write(module.jubo, {jb::kResult, jb::kStart});
    clock.AdvanceTo(clock.Now() + Jubo::kConversionTime);
    const uint8_t result = testing_bus::Read(module.jubo, {jb::kResult}, 1).at(0);
    return 30 + ((result & 0x3F) - module.jubo.trim) * 2.58;
  };
  const ThermalBody::Parameters& heat = module.fenn.heat().parameters();
  EXPECT_NEAR(convert(), heat.ambient_celsius, 1.3);
  module.fenn.heat().SetPower(1);  // a watt for five time constants
  clock.AdvanceTo(clock.Now() + 5 * heat.time_constant);
  // After five time constants the rise has reached 1 - e^-5, about 99.3% of its final value.
  EXPECT_NEAR(convert(), heat.ambient_celsius + heat.kelvin_per_watt * (1 - std::exp(-5)), 1.3);
  EXPECT_GT(convert(), 65);
}

TEST(ProjectorModule, AnAlarmOfAModuleChipLatchesInTheEmitter) {
  Clock clock;
  ProjectorModule module(clock, "proj");
  testing_bus::Write(module.fenn, {irisk::projector::fenn::kFaultMask0, 0x40});
  module.CapacitanceAlarm(0x200);
  EXPECT_TRUE(module.fenn.interrupt.IsRaised());
  EXPECT_EQ(module.kelva.status, 0x200u);
  EXPECT_EQ(module.fenn.LatchedFaults(1), 0x40);
  module.TemperatureChipAlarm(0x03);
  EXPECT_EQ(module.jubo.status, 0x03);
  // The second alarm adds bit 7 while bit 6 stays latched from the first: 0x40 | 0x80 = 0xC0.
  EXPECT_EQ(module.fenn.LatchedFaults(1), 0xC0);
}

}  // namespace
}  // namespace sim
