// The laser module judged from its bus, its strobe input and the emission log: what lights the
// laser and what keeps it dark, what its converter reads when converted back by the thermistor's
// Beta equation and the divider's law, and how its emission heats it.

#include <gmock/gmock.h>

#include <cmath>
#include <vector>

#include "sim/devices/buses/chip_bus.h"
#include "sim/devices/laser/laser_module.h"

namespace sim {
namespace {

using testing::ElementsAre;

using testing_bus::Read;
using testing_bus::Write;

class GoskTest : public testing::Test {
 protected:
  GoskTest() { module_.laser.emissions = &log_; }

  I2cTarget& laser() { return module_.laser.i2c(); }
  void Set(uint8_t reg, uint8_t value) { ASSERT_TRUE(Write(laser(), {reg, value})); }
  uint8_t Get(uint8_t reg) { return Read(laser(), {reg}, 1).at(0); }
  /// A conversion as the driver makes it: start, wait, read the two bytes.
  double Volts(unsigned channel) {
    Set(gosk::kAdc, static_cast<uint8_t>(channel * 4 | gosk::kAdcStart));
    clock_.AdvanceTo(clock_.Now() + Gosk::kAdcTime);
    const std::vector<uint8_t> bytes = Read(laser(), {gosk::kAdc}, 2);
    EXPECT_EQ(bytes[0] & gosk::kAdcBusy, 0);
    return ((bytes[0] & 3) << 8 | bytes[1]) / 1023.0 * 1.6;
  }
  void Strobe(Time width) {
    module_.laser.strobe.Raise();
    clock_.AdvanceTo(clock_.Now() + width);
    module_.laser.strobe.Lower();
  }

  Clock clock_;
  EmissionLog log_{clock_};
  LaserModule module_{clock_, "gosk"};
};

TEST_F(GoskTest, ShowsItsIdentityOtpAndCompanionsAndKeepsTheOtpFromWrites) {
  EXPECT_THAT(Read(laser(), {gosk::kIdentity}, 4), ElementsAre(0x0E, 0x75, 0x01, 0x01));
  EXPECT_THAT(Read(laser(), {gosk::kBankFields}, 2), ElementsAre(0x25, 0x90));
  EXPECT_EQ(Get(gosk::kArming), gosk::kArmed);
  // The initialisation table reaches 0x30 and 0x3D: the first takes it, the module type not.
  ASSERT_TRUE(Write(laser(), {0x30, 0x00}));
  ASSERT_TRUE(Write(laser(), {gosk::kModuleType, 0x00}));
  EXPECT_EQ(Get(0x30), 0);
  EXPECT_EQ(Get(gosk::kModuleType), 0x27);
  EXPECT_THAT(Read(module_.ovp, {LaserModule::kOvpState}, 1), ElementsAre(3));
  EXPECT_THAT(Read(module_.store, {0x00, 0x04}, 1), ElementsAre(0x30));
  ASSERT_TRUE(Write(module_.companion, {0x01, 0xEA, 0x02}));
  EXPECT_THAT(module_.companion.WritesTo(0x01EA), ElementsAre(2));
  EXPECT_EQ(Get(gosk::kFsm), gosk::kFsmStandby);
}

TEST_F(GoskTest, LightsOnlyWhileEnabledStrobedDrivenAndFaultFree) {
  Set(gosk::kIntensity, 0xB2);
  Strobe(kMillisecond);  // enable still 0
  Set(gosk::kEnable, 1);
  EXPECT_EQ(Get(gosk::kFsm), gosk::kFsmEnabled);
  EXPECT_FALSE(module_.laser.lit());  // no strobe
  const Time rise = clock_.Now();
  Strobe(kMillisecond);
  ASSERT_EQ(log_.emissions().size(), 1u);
  EXPECT_EQ(log_.emissions()[0],
            (Emission{rise, rise + kMillisecond, "gosk", 0, 0xB2, 0xB2 * Gosk::kMilliampsPerCode}));

  // A change of intensity while lit ends one light and begins the next.
  module_.laser.strobe.Raise();
  clock_.AdvanceTo(clock_.Now() + kMicrosecond);
  Set(gosk::kIntensity, 0x40);
  EXPECT_TRUE(log_.Emitting());
  Set(gosk::kIntensity, 0);
  EXPECT_FALSE(log_.Emitting());
  Set(gosk::kIntensity, 0x40);
  Set(gosk::kEnable, 0);
  EXPECT_FALSE(log_.Emitting());
  ASSERT_EQ(log_.emissions().size(), 4u);
  EXPECT_EQ(log_.emissions()[1].code, 0xB2u);
  EXPECT_EQ(log_.emissions()[2].code, 0x40u);

  // A latched fault keeps it dark whatever the enable says, and 0x57 shows it.
  Set(gosk::kEnable, 1);
  EXPECT_TRUE(log_.Emitting());
  module_.laser.Latch(gosk::kFaults, 0x04);  // over-current
  EXPECT_FALSE(log_.Emitting());
  EXPECT_EQ(Get(gosk::kFsm), gosk::kFsmFault);
  EXPECT_THAT(Read(laser(), {gosk::kBrick}, 4), ElementsAre(0, 0x04, 0, 0));
  Set(gosk::kFaults, 0);  // read only
  EXPECT_EQ(Get(gosk::kFaults), 0x04);

  // Power goes: dark, and the faults and registers are forgotten.
  module_.SetPowered(false);
  EXPECT_TRUE(Read(laser(), {gosk::kIdentity}, 1).empty());
  module_.SetPowered(true);
  EXPECT_EQ(Get(gosk::kFaults), 0);
  EXPECT_EQ(Get(gosk::kEnable), 0);
  EXPECT_FALSE(module_.laser.lit());
}

TEST_F(GoskTest, WithoutAStrobeWireAnEnabledLaserCountsAsLit) {
  Gosk unwired(clock_, "unwired", {.strobe_wired = false});
  unwired.emissions = &log_;
  ASSERT_TRUE(Write(unwired.i2c(), {gosk::kIntensity, 0x10, 0x01}));  // 0x54, then 0x55
  EXPECT_TRUE(log_.Emitting("unwired"));
  ASSERT_TRUE(Write(unwired.i2c(), {gosk::kEnable, 0x00}));
  EXPECT_FALSE(log_.Emitting("unwired"));
  EXPECT_THAT(unwired.chip().WritesTo(gosk::kEnable), ElementsAre(1, 0));
}

TEST_F(GoskTest, ConvertersReadTheThermistorDieTraceAndSupplies) {
  constexpr double kStep = 1.6 / 1023;
  // The NTC by the Beta form that the module's documentation gives.
  const double ntc = Volts(4);
  const double r = ntc * 15000 / (1.8 - ntc) / 10000;
  EXPECT_NEAR(998951.575 / (298.15 * std::log(r) + 3350.5) - 273.15, 30, 0.3);
  EXPECT_NEAR(Volts(0), 0.7849 + 0.00504 * 30, kStep);
  // The tamper trace through its divider: R = (1.8 - V) P / V.
  const double trace = Volts(1);
  EXPECT_NEAR((1.8 - trace) * 60400 / trace, 20000, 150);
  module_.laser.SetTraceOhms(INFINITY);
  EXPECT_EQ(Volts(1), 0);
  EXPECT_NEAR(Volts(8), (5 * 0.05 + 4.75) / 5, kStep);
  EXPECT_NEAR(Volts(3), 0.9, kStep);
  EXPECT_EQ(Volts(2), 0);

  // Busy until the conversion is done, and for ever when stuck.
  Set(gosk::kAdc, 4 * 4 | gosk::kAdcStart);
  EXPECT_EQ(Read(laser(), {gosk::kAdc}, 1)[0] & gosk::kAdcBusy, gosk::kAdcBusy);
  module_.laser.adc_stuck_busy = true;
  clock_.AdvanceTo(clock_.Now() + kSecond);
  EXPECT_EQ(Read(laser(), {gosk::kAdc}, 1)[0] & gosk::kAdcBusy, gosk::kAdcBusy);

  // The headroom sampler: (b1 << 2 | b0 & 3) x 1.6 / 0.75 / 1023.
  ASSERT_TRUE(Write(laser(), {gosk::kHeadroom, 0xE0}));
  EXPECT_EQ(module_.laser.headroom_selection(), 0xE0);
  const std::vector<uint8_t> h = Read(laser(), {gosk::kHeadroom}, 2);
  EXPECT_NEAR(((h[1] << 2) | (h[0] & 3)) * 1.6 / 0.75 / 1023, 0.6, 0.003);
}

TEST_F(GoskTest, ItsLightHeatsTheModuleAndTheThermistorShowsIt) {
  // Strobed 10 ms of every 40 at 0xC0 (2.304 A, 5.76 W while lit): 1.44 W mean, 28.8 K at
  // equilibrium with 20 K/W.
  Set(gosk::kIntensity, 0xC0);
  Set(gosk::kEnable, 1);
  for (int period = 0; period < 400; ++period) {
    const Time start = clock_.Now();
    Strobe(10 * kMillisecond);
    clock_.AdvanceTo(start + 40 * kMillisecond);
  }
  const double ntc = Volts(4);
  const double r = ntc * 15000 / (1.8 - ntc) / 10000;
  EXPECT_NEAR(998951.575 / (298.15 * std::log(r) + 3350.5) - 273.15, 30 + 28.8, 1.0);
  Set(gosk::kEnable, 0);
  clock_.AdvanceTo(clock_.Now() + 10 * kSecond);
  EXPECT_NEAR(module_.laser.heat().Celsius(), 30, 0.01);
}

TEST_F(GoskTest, InjectedRefusalsAndStallsReachEveryChipOfTheModule) {
  std::vector<Time> stalls;
  module_.ConnectStall([&stalls](Time stretch) { stalls.push_back(stretch); });
  module_.laser.chip().starts_to_refuse = 1;
  EXPECT_FALSE(Write(laser(), {gosk::kEnable, 1}));
  EXPECT_EQ(Get(gosk::kEnable), 0);
  module_.ovp.StallNextStarts(1, 5 * kMillisecond);
  EXPECT_THAT(Read(module_.ovp, {LaserModule::kOvpState}, 1), ElementsAre(3));
  EXPECT_THAT(stalls, ElementsAre(5 * kMillisecond));
}

}  // namespace
}  // namespace sim
