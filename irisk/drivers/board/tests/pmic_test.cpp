// The bias DAC, the NCP6904C power IC and its status LED, on an I2C bus of register-file chips.

#include <gmock/gmock.h>

#include <vector>

#include "irisk/drivers/board/CCD3710.h"
#include "irisk/drivers/board/CLEDDriverNCP6904C.h"
#include "irisk/drivers/board/CPowerSupplyNCP6904C.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/drivers/board/tests/fake_i2c_bus.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using T = fakes::CFakeI2cBus::sTransfer;

// ---- The bias DAC ----

class Dac : public testing::Test {
 protected:
  // Registers 0x00 and 0x01 hold the identity that the constructor's log line shows as 3710. The
  // limits are seeded before any test makes the DAC, because the driver reads them from the chip.
  Dac() {
    std::vector<uint8_t>& chip = bus_.Slave(CCD3710::kAddress);
    chip[0x00] = 0x37;
    chip[0x01] = 0x10;
    chip[0x1E] = 60;    // the most positive code
    chip[0x23] = 0x01;  // the most negative code: 0x120
    chip[0x24] = 0x20;
    chip[0x25] = 0xFE;  // the high byte's other bits are the chip's
  }

  // Needs dac_ to be set. Clearing the record first leaves out the transfers of construction, so
  // the result holds the writes of this one Reset().
  std::vector<T> WritesAfterReset() {
    bus_.wire.clear();
    dac_->Reset();
    return bus_.Writes();
  }

  vrm::CNativeRig rig_;
  fakes::CFakeI2cBus bus_;
  // Each test makes the DAC itself, after the constructor has filled the chip, and deletes it at
  // its end.
  CCD3710* dac_ = nullptr;
};

TEST_F(Dac, ResetUnlocksTheChipAndReadsItsLimits) {
  dac_ = new CCD3710("VSPAD", vrm::CRoot::Instance(), &bus_);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("CD3710 OXTRA VSPAD 3710"));
  const uint16_t a = CCD3710::kAddress;
  EXPECT_THAT(
      WritesAfterReset(),
      ElementsAre(T{false, a, 0x27, {0xFF, 0x3F}}, T{false, a, 0x50, {0x5A}},
                  T{false, a, 0x50, {0xA5}}, T{false, a, 0x50, {0xC3}}, T{false, a, 0x4A, {0x02}},
                  T{false, a, 0x50, {0x00}}, T{false, a, 0x43, {0xFF, 0xFF}}));
  EXPECT_EQ(bus_.CounterGet(), 0u);
  // A chip that wakes slowly costs the bus nothing; one that is missing is reported.
  bus_.failingReads = 1;
  dac_->Reset();
  EXPECT_EQ(bus_.CounterGet(), 0u);
  bus_.slaves.clear();
  dac_->Reset();
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("WRN: "));
  // 6000 mV lies within the output's range, at code (6000 - 4750) / 50 = 25, so the 0 comes from
  // the missing chip and not from the level.
  EXPECT_EQ(dac_->SetVoutLevel(CCD3710::kPositiveOutput, 6000), 0);
  delete dac_;
}

TEST_F(Dac, LevelsBecomeCodesWithinTheChipsLimits) {
  dac_ = new CCD3710("VSPAD", vrm::CRoot::Instance(), &bus_);
  std::vector<uint8_t>& chip = bus_.Slave(CCD3710::kAddress);
  struct sCase {
    uint32_t output;
    float millivolts;
    std::vector<uint8_t> code;  // at 0x1F or 0x25
  };
  // Output 4 counts 50 mV steps up from 4750 mV: 5000 gives 5, and 9000 would give 85 but stops at
  // the chip's 60. Output 5 counts 20 mV steps down from -16250 mV: -18250 gives 100, and -30000
  // stops at 0x120. Its ninth bit goes into bit 0 of the high byte, beside the chip's own 0xFE,
  // which makes 0xFF.
  const sCase cases[] = {
      {4, 4750, {0}},         {4, 5000, {5}},           {4, 9000, {60}},
      {5, -16250, {0xFE, 0}}, {5, -18250, {0xFE, 100}}, {5, -30000, {0xFF, 0x20}},
  };
  // A level takes two writes in a fixed order: the code first, then register 0x28 with the bit of
  // the output to update, 0x80 for the positive and 0x40 for the negative one.
  for (const sCase& c : cases) {
    bus_.wire.clear();
    EXPECT_EQ(dac_->SetVoutLevel(c.output, c.millivolts), 1);
    const uint8_t reg = c.output == 4 ? 0x1F : 0x25;
    const uint8_t update = c.output == 4 ? 0x80 : 0x40;
    const std::vector<T> writes = bus_.Writes();
    ASSERT_EQ(writes.size(), 2u) << c.millivolts;
    EXPECT_EQ(writes[0], (T{false, CCD3710::kAddress, reg, c.code})) << c.millivolts;
    EXPECT_EQ(writes[1].reg, 0x28u);
    EXPECT_NE(writes[1].data[0] & update, 0);
  }
  // The same positive level again writes nothing; another output is not the DAC's.
  bus_.wire.clear();
  // This relies on 9000 being the last positive level of the table; the negative levels set after
  // it must not make the driver forget it.
  EXPECT_EQ(dac_->SetVoutLevel(4, 9000), 1);
  EXPECT_EQ(dac_->SetVoutLevel(6, 9000), 0);
  EXPECT_TRUE(bus_.wire.empty());
  bus_.failWrites = {0x1F};
  // 5100 mV is code 7, different from the 60 in place, so the driver has to attempt the write that
  // is set to fail.
  EXPECT_EQ(dac_->SetVoutLevel(4, 5100), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("VSPAD SetVPOSLevel failed"));
  // The failed positive write leaves the negative output as the last table row set it.
  EXPECT_EQ(chip[0x25], 0xFF);
  delete dac_;
}

TEST_F(Dac, ARampWithoutTheSupplyGoodLineStopsAndDumpsTheRegisters) {
  dac_ = new CCD3710("VSPAD", vrm::CRoot::Instance(), &bus_);
  // Drops the constructor's messages, so that the log taken below holds those of the ramp alone.
  vrm::CNativeRig::LogTake();
  // The start code's low byte is that of minus the start: 0x10 starts at 0xF0.
  dac_->SpecialFn(CCD3710::kOpcodeRampFrom, 0x100, 4, 0x10);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("CD3710 init val: fef0"));
  EXPECT_THAT(log, HasSubstr("VSPAD ramp up failed @ f0 ffff00"));
  EXPECT_THAT(log, HasSubstr("CD3710 reg dump:"));
  EXPECT_THAT(log, HasSubstr("    0x0060: "));
  // The start code is still in place after the failed ramp: high byte 0xFE, low byte 0xF0.
  dac_->SpecialFn(CCD3710::kOpcodeState, 0, 0, 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("VSPAD OXTRA Outputs: fef0"));
  delete dac_;
}

// ---- The NCP6904C ----

class Pmic : public testing::Test {
 protected:
  // The 4 in register 0x00 is the identity IsAttached() looks for. The frequency code sits above
  // two other bits in register 0x09, so 20 << 2 gives 0x50.
  Pmic() {
    chip_ = &bus_.Slave(CPowerSupplyNCP6904C::kAddress);
    (*chip_)[0x00] = 4;
    (*chip_)[0x09] = 0x50;  // a PWM frequency code of 20
  }
  // Runs before bus_ and rig_ are destroyed, so the supply never outlives the bus it was given. In
  // a test that never calls Make() the pointer is null and the delete does nothing.
  ~Pmic() override { delete pmic_; }

  // Call it once per test, since pmic_ holds a single supply. The constructor's transfers are
  // cleared, so tests count only what they cause themselves.
  CPowerSupplyNCP6904C& Make() {
    pmic_ = new PmicBoard("PowerSupplyDrv", &bus_);
    bus_.wire.clear();
    return *pmic_;
  }

  /// The board class that gives the rails' bitfields.
  class PmicBoard final : public CPowerSupplyNCP6904C {
   public:
    PmicBoard(const char* name, CSMBusController* bus)
        : CPowerSupplyNCP6904C(name, nullptr, bus, kAddress) {}
    // The rail is ignored and the channel goes into the top byte: channel 2 gives 0x02000000.
    uint32_t ConvertPowerRailBitfields(uint32_t channel, ePowerRail) override {
      return channel << 24;
    }
  };

  vrm::CNativeRig rig_;
  fakes::CFakeI2cBus bus_;
  std::vector<uint8_t>* chip_ = nullptr;
  CPowerSupplyNCP6904C* pmic_ = nullptr;
};

TEST_F(Pmic, OnlyAChipThatSaysFourIsAttached) {
  uint16_t variant = 0;
  EXPECT_TRUE(CPowerSupplyNCP6904C::IsAttached(&bus_, "PowerSupplyDrv", &variant, nullptr));
  EXPECT_EQ(variant, 16);
  (*chip_)[0x00] = 5;
  // Set back to 0 so that the 16 of the successful probe can't be mistaken for a result of the
  // failed one.
  variant = 0;
  EXPECT_FALSE(CPowerSupplyNCP6904C::IsAttached(&bus_, "PowerSupplyDrv", &variant, nullptr));
  EXPECT_EQ(variant, 0);
  bus_.slaves.clear();
  EXPECT_FALSE(CPowerSupplyNCP6904C::IsAttached(&bus_, "PowerSupplyDrv", &variant, nullptr));
  // Neither the wrong identity nor the absent chip may count as a bus error, since probing for a
  // chip that isn't there is normal.
  EXPECT_EQ(bus_.CounterGet(), 0u);
}

TEST_F(Pmic, TheClockTakesTheRowBelowTheRequest) {
  CPowerSupplyNCP6904C& pmic = Make();
  struct sCase {
    uint32_t hz;
    uint32_t output;
  };
  // The neighbouring requests bracket the row limits: 13 MHz still gets 24 MHz, while 1 Hz less
  // gets 12 MHz. Requests below the lowest row, even 0, get 3 MHz.
  const sCase cases[] = {{13000000, 24000000}, {12999999, 12000000}, {7000000, 12000000},
                         {6999999, 6000000},   {3999999, 3000000},   {0, 3000000}};
  for (const sCase& c : cases) {
    EXPECT_EQ(pmic.ClockFrequencySet(2, c.hz), c.output) << c.hz;
  }
  // Enabled, the clock keeps its code; asked again, nothing is written.
  EXPECT_EQ(pmic.EnableClock(2), 1);
  // The table ended on 0 Hz, so the 3 MHz code 0x03 is in place, and the enable bit 0x04 makes it
  // 0x07.
  EXPECT_EQ(pmic.ShadowGet(CPowerSupplyNCP6904C::kClkSettings), 0x07);
  bus_.wire.clear();
  EXPECT_EQ(pmic.EnableClock(2), 1);
  EXPECT_EQ(pmic.ClockFrequencySet(2, 24000000), 24000000u);
  EXPECT_EQ((*chip_)[0x06], 0x04);
  EXPECT_EQ(pmic.DisableClock(2), 1);
  EXPECT_EQ((*chip_)[0x06], 0x00);
  // One write for the change to 24 MHz and one for the disable.
  EXPECT_EQ(bus_.Writes().size(), 2u);
}

TEST_F(Pmic, TheLdosAndTheGpioFollowTheRail) {
  CPowerSupplyNCP6904C& pmic = Make();
  EXPECT_EQ(pmic.setLdoEnable(kRailActuator, true), 0);
  EXPECT_TRUE(bus_.wire.empty());
  EXPECT_EQ(pmic.setLdoEnable(kRailAll, true), 1);
  EXPECT_EQ((*chip_)[0x01], 0x0B);  // LDOs 1, 2 and 4
  EXPECT_FALSE(pmic.GpioSet(0, 3));
  // The sensor rail covers all three LDOs, so switching it off clears the whole 0x0B.
  EXPECT_EQ(pmic.setLdoEnable(kRailSensor, false), 1);
  EXPECT_EQ((*chip_)[0x01], 0x00);

  bus_.wire.clear();
  EXPECT_TRUE(pmic.TurnOnPower(2, kRailAll));
  EXPECT_TRUE(pmic.IsPowerOn(2, kRailAll));
  const std::vector<T> on = bus_.Writes();
  // Guards front() and back(), which are undefined on an empty vector, and demands at least one
  // write between holding the reset and releasing it.
  ASSERT_GE(on.size(), 3u);
  EXPECT_EQ(on.front(), (T{false, 16, 0x0A, {0x02}}));  // held in reset while the rails come up
  EXPECT_EQ(on.back(), (T{false, 16, 0x0A, {0x03}}));
  // Enable bit 0x04 with frequency code 1. Powering off clears the enable bit alone, which is why
  // 0x01 remains below.
  EXPECT_EQ((*chip_)[0x06], 0x05);
  EXPECT_EQ(pmic.GpioRead(0), 1);
  EXPECT_TRUE(pmic.TurnOffPower(2, kRailAll));
  EXPECT_FALSE(pmic.IsPowerOn(2, kRailAll));
  EXPECT_EQ((*chip_)[0x0A], 0x02);
  EXPECT_EQ((*chip_)[0x06], 0x01);
  EXPECT_EQ((*chip_)[0x01], 0x00);
  EXPECT_FALSE(pmic.TurnOnPower(2, kRailStrobe));
}

TEST_F(Pmic, ThePwmDutyIsLimitedAndItsFrequencyKept) {
  CPowerSupplyNCP6904C& pmic = Make();
  const uint16_t a = CPowerSupplyNCP6904C::kAddress;
  // Duties are held between 51 and 1023 and sent low byte first: 10 becomes {51, 0}, and 2000
  // becomes 0x3FF, sent as {0xFF, 0x03}.
  pmic.setPwmDuty(10);
  EXPECT_EQ(bus_.Writes().back(), (T{false, a, 0x08, {51, 0}}));
  pmic.setPwmDuty(2000);
  EXPECT_EQ(bus_.Writes().back(), (T{false, a, 0x08, {0xFF, 0x03}}));
  // From full back to dark is written too.
  pmic.setPwmDuty(51);
  EXPECT_EQ(bus_.Writes().back(), (T{false, a, 0x08, {51, 0}}));
  pmic.setPwmFreq(static_cast<eNCP6904C_PWMFrequency>(20));
  EXPECT_EQ(bus_.Writes().back(), (T{false, a, 0x09, {0x50}}));
  bus_.wire.clear();
  pmic.setPwmFreq(kNCP6904CPwmFrequencyKeep);
  EXPECT_TRUE(bus_.Writes().empty());
}

TEST_F(Pmic, TheLedDriverIsMadeOnceAndNamedAfterTheSupply) {
  CPowerSupplyNCP6904C& pmic = Make();
  CLEDDriver* led = pmic.LedDriver();
  ASSERT_NE(led, nullptr);
  EXPECT_EQ(pmic.LedDriver(), led);
  EXPECT_STREQ(led->Name(), "PowerSupplyDrvLEDDrv");
  EXPECT_EQ(led->Parent(), &pmic);
  pmic.Info();
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("     led_pwm2            0x50"));
}

// ---- The status LED ----

class LedProbe final : public CLEDDriverNCP6904C {
 public:
  using CLEDDriverNCP6904C::CLEDDriverNCP6904C;
  using CLEDDriverNCP6904C::Target;
};

class Led : public Pmic {
 protected:
  // The supply has to exist before the LED driver that is given it. What Init() writes is cleared,
  // so Duties() starts out empty.
  Led() {
    Make();
    led_ = new LedProbe("LEDDrv", pmic_);
    led_->Init();
    bus_.wire.clear();
  }
  // A derived destructor runs before its base's, so the LED driver goes before the supply it
  // points to.
  ~Led() override { delete led_; }

  /// The duties written so far, in order.
  std::vector<int> Duties() const {
    std::vector<int> duties;
    for (const T& t : bus_.Writes()) {
      if (t.reg == 0x08) {
        // Joins the low byte with the two high bits; the shift binds tighter than the bitwise or,
        // so {0xFF, 0x03} gives 1023.
        duties.push_back(t.data[0] | (t.data[1] & 3) << 8);
      }
    }
    return duties;
  }

  LedProbe* led_ = nullptr;
};

TEST_F(Led, BrightnessStepsAQuarterOfTheWayAndSettles) {
  // 400 lux is above the upper limit, so the target is 0xFFFF. Each step adds a quarter of it,
  // 16383, to three quarters of the last value: 16383, then 16383 + 12287 = 28670, then 16383 +
  // 21502 = 37885.
  led_->setAmbientLux(400);
  std::vector<uint16_t> steps;
  for (int i = 0; i < 60; ++i) {
    led_->updateLED();
    steps.push_back(led_->BrightnessGet());
  }
  EXPECT_THAT(std::vector<uint16_t>(steps.begin(), steps.begin() + 3),
              ElementsAre(0x3FFF, 0x6FFE, 0x93FD));
  // A quarter of 0xFFFF, and three quarters rounded down of the last, meet at 0xFFF9.
  EXPECT_EQ(steps.back(), 0xFFF9);
  // Writes stop once a step changes nothing.
  const std::vector<int> duties = Duties();
  EXPECT_LT(duties.size(), 60u);
  // Brightness maps onto the duty range above the floor of 51: (0xFFF9 * 972) >> 16 is 971, and
  // 971 + 51 = 1022.
  EXPECT_EQ(duties.back(), 1022);
  EXPECT_EQ(duties.front(), ((0x3FFF * 972) >> 16) + 51);
}

TEST_F(Led, TheTargetFollowsTheLightBetweenFiftyAndThreeHundredLux) {
  // Between the limits the target is (lux - 50) * 65535 / 250, rounded down: 175 lux gives 32767.
  const std::pair<uint16_t, uint16_t> cases[] = {{0, 0},       {49, 0},      {50, 0},
                                                 {175, 32767}, {300, 65535}, {301, 65535}};
  for (const auto& [lux, target] : cases) {
    led_->setAmbientLux(lux);
    EXPECT_EQ(led_->Target(), target) << lux;
  }
  // Before anyone says how light it is, it is dark.
  LedProbe fresh("Fresh", pmic_);
  EXPECT_EQ(fresh.Target(), 0);
}

TEST_F(Led, ManualBrightnessAndOverridesHoldUntilCleared) {
  led_->setAmbientLux(300);
  led_->setManBrightness(0x1000);
  EXPECT_EQ(led_->getManBrightness(), 0x1000);
  EXPECT_EQ(led_->Target(), 0x1000);
  // Zero means no manual brightness, so the target goes back to the one for 300 lux.
  led_->setManBrightness(0);
  EXPECT_EQ(led_->Target(), 0xFFFF);
  // A lux override freezes the ambient light, and applies at once.
  led_->setDebugOverrides(0, 100, 0xFFFF);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("using OVERRIDE Ambient Lux !!!! : 64"));
  led_->setAmbientLux(300);
  // 3276750 is 50 * 65535, the lower limit scaled, so 100 lux gives 13107. The 300 lux set just
  // before has no effect.
  EXPECT_EQ(led_->Target(), (100 * 65535 - 3276750) / 250);
  // The single write is the override's own; setting the ambient light or a manual brightness only
  // changes the target.
  EXPECT_EQ(Duties().size(), 1u);
  // 0xFFFF stands for no override, in the lux as in the correction argument.
  led_->setDebugOverrides(0, 0xFFFF, 0xFFFF);
  led_->setAmbientLux(300);
  EXPECT_EQ(led_->Target(), 0xFFFF);
  // At a settled brightness an override with the same target still makes one write.
  for (int i = 0; i < 60; ++i) {
    led_->updateLED();
  }
  bus_.wire.clear();
  led_->updateLED();
  EXPECT_TRUE(Duties().empty());
  led_->setDebugOverrides(1, 300, 0xFFFF);
  EXPECT_EQ(Duties().size(), 1u);
  const std::string log = vrm::CNativeRig::LogTake();
  // 0x3FE is 1022, the duty of the settled brightness 0xFFF9.
  EXPECT_THAT(log, HasSubstr("DutyCycle : 3fe"));
  EXPECT_THAT(log, HasSubstr("Using NVM LED correction factor"));
}

TEST_F(Led, TheCorrectionScalesTheDutyUpToFull) {
  // Factors have 14 fraction bits, so 0x4000 is 1.0. The factor is 1024 * 0x4000 / value, kept
  // between 0.8 and 2: 100 stops at 0x8000, and 2000 gives the same 13107 as 1280 would. The
  // values 0 and 0xFFFF yield 1.0.
  EXPECT_EQ(led_->CalculateCilCorrectionFactor(1024), 0x4000);
  EXPECT_EQ(led_->CalculateCilCorrectionFactor(100), 0x8000);
  EXPECT_EQ(led_->CalculateCilCorrectionFactor(2000), 13107);
  EXPECT_EQ(led_->CalculateCilCorrectionFactor(0), 0x4000);
  EXPECT_EQ(led_->CalculateCilCorrectionFactor(0xFFFF), 0x4000);
  // A factor of 2: half brightness is full, and brighter stays full.
  led_->CorrectionFactorSet(0x8000);
  led_->SetBrightness(0x8000);
  led_->SetBrightness(0xC000);
  EXPECT_THAT(Duties(), ElementsAre(1022, 1022));
  bus_.wire.clear();
  // The override's factor replaces the 0x8000 set above. Applying it may write a duty of its own,
  // so the check below looks at the last one: 0xFFFF scales to 52427, which gives 777 + 51 = 828.
  led_->setDebugOverrides(0, 0xFFFF, 1280);  // overrides with a factor of 0.8
  led_->SetBrightness(0xFFFF);
  EXPECT_EQ(Duties().back(), ((((13107u * 0xFFFF) >> 14) * 972) >> 16) + 51);
  // The calibration's default duty.
  bus_.wire.clear();
  led_->SetPMUDefaultPWMDuty(1024);
  led_->SetPMUDefaultPWMDuty(0);
  EXPECT_THAT(Duties(), ElementsAre(767, 51));
  led_->CorrectionFactorSet(0x6000);
  led_->Info();
  // 0x6000 / 0x4000 is 1.5: Info() prints the factor that was set, although the override of 1280
  // has not been cleared.
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Correction Factor = 1.500"));
}

}  // namespace
}  // namespace irisk
