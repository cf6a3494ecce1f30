// The LM3566 driver against the simulator's model of the chip, through the real SMBus
// controller on its master's model: what the chip is left doing, judged by the model's registers
// and by the light it gives.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/strobes/CStrobeLM3566.h"
#include "sim/devices/strobe/flash_chip.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using sim::FlashChip;
using sim::FlashFault;
using sim::Led;
using sim::LedMode;
using testing::HasSubstr;
using testing::Not;

class LM3566OnTheModel : public SmbOnTheModel {
 protected:
  LM3566OnTheModel() { master_.Attach(CStrobeLM3566::kAddress, chip_); }

  void Make() {
    strobe_ = std::unique_ptr<CStrobeLM3566>(
        CStrobeLM3566::IsAttached(smb_, "Strobe", vrm::CRoot::Instance()));
    ASSERT_NE(strobe_, nullptr);
  }
  /// Lets the queued writes reach the chip.
  void Settle() { vrm::os::TaskDelay(2); }
  sim::Time Now() const { return machine_.clock.Now(); }
  double Total(sim::Time at) const {
    return chip_.CurrentAt(at, Led::kCool) + chip_.CurrentAt(at, Led::kWarm);
  }

  FlashChip chip_{machine_.clock, FlashChip::kLm3566};
  std::unique_ptr<CStrobeLM3566> strobe_;
};

TEST_F(LM3566OnTheModel, AChipAtItsPowerOnStateIsConfiguredOnceAndLeftDark) {
  Make();
  Settle();
  // The board's monitor at 2900 mV is code 3 above 2.6 V; its thermistor threshold of 450 mV has
  // no step of its own and takes the 600 mV one (code 4); both carry bit 6 on this board.
  EXPECT_EQ(chip_.Register(0x01), 0x20) << "idle";
  EXPECT_EQ(chip_.Register(0x02), 0x41 | 3 << 3);
  EXPECT_EQ(chip_.Register(0x08), 0x0E);
  EXPECT_EQ(chip_.Register(0x09), 0x40 | 4 << 1 | 1);
  EXPECT_EQ(strobe_->ChipCountGet(), 1u);
  EXPECT_EQ(chip_.ModeAt(Now(), Led::kCool), LedMode::kOff);
  EXPECT_EQ(chip_.ModeAt(Now(), Led::kWarm), LedMode::kOff);

  // A second driver finds the chip running and leaves it as it is.
  const size_t writes = chip_.writes().size();
  CStrobeLM3566 again("Again", nullptr, smb_);
  again.PowerOn();
  Settle();
  EXPECT_EQ(chip_.writes().size(), writes);
}

TEST_F(LM3566OnTheModel, ThePreflashLightsBothLedsInTorchModeAtTheMaximumUntilStandby) {
  Make();
  strobe_->SetCCT(4000, 5);
  strobe_->SetPreFlash(strobe_->GetCPreMax());
  Settle();
  const sim::Time lit = Now();
  EXPECT_EQ(chip_.ModeAt(lit, Led::kCool), LedMode::kTorch);
  EXPECT_EQ(chip_.ModeAt(lit, Led::kWarm), LedMode::kTorch);
  // The pair is scaled to the pre-flash maximum of 50 mA; each LED's code steps 1.4 mA down.
  EXPECT_LE(Total(lit), 50.0);
  EXPECT_GE(Total(lit), 50.0 - 2 * 1.4 - 1.0);
  EXPECT_GT(chip_.CurrentAt(lit, Led::kCool), chip_.CurrentAt(lit, Led::kWarm))
      << "4000 K is mostly the cool LED";
  EXPECT_EQ(strobe_->TorchOnGet(), 1u);

  strobe_->Standby(true);
  Settle();
  EXPECT_EQ(chip_.ModeAt(Now(), Led::kCool), LedMode::kOff);
  EXPECT_EQ(chip_.ModeAt(Now(), Led::kWarm), LedMode::kOff);
  EXPECT_EQ(strobe_->TorchOnGet(), 0u);
  EXPECT_TRUE(chip_.flashes().empty());
}

// The main flash waits for the strobe input, lasts while it is high, and gives the currents that
// the driver reports to the capture code.
TEST_F(LM3566OnTheModel, TheMainFlashIsArmedForTheStrobeInputAndGivesTheReportedCurrent) {
  Make();
  strobe_->SetCCT(4000, 5);
  const uint32_t level = strobe_->GetCStrMax();
  EXPECT_EQ(strobe_->SetStrobe(level), 0);
  Settle();
  EXPECT_EQ(chip_.ModeAt(Now(), Led::kCool), LedMode::kOff) << "armed, not lit";
  EXPECT_TRUE(chip_.flashes().empty());

  const sim::Time rise = Now();
  chip_.strobe().Raise();
  machine_.Advance(4 * sim::kMillisecond);
  chip_.strobe().Lower();
  const sim::Time fall = Now();
  ASSERT_EQ(chip_.flashes().size(), 1u);
  const FlashChip::Flash& flash = chip_.flashes()[0];
  EXPECT_TRUE(flash.by_strobe);
  EXPECT_FALSE(flash.timed_out);
  EXPECT_EQ(flash.start, rise);
  EXPECT_EQ(flash.end, fall);
  EXPECT_EQ(chip_.ModeAt(rise + sim::kMillisecond, Led::kCool), LedMode::kFlash);
  uint32_t total = 0;
  uint32_t cool = 0;
  strobe_->LEDConvertStrobeRegisterToCurrents(level, &total, &cool);
  EXPECT_NEAR(Total(rise + sim::kMillisecond), total, 1.0);
  EXPECT_NEAR(chip_.CurrentAt(rise + sim::kMillisecond, Led::kCool), cool, 0.5);
  EXPECT_EQ(chip_.ModeAt(fall, Led::kCool), LedMode::kOff);

  // Standby disarms it: a later edge lights nothing.
  strobe_->Standby(true);
  Settle();
  chip_.strobe().Raise();
  machine_.Advance(sim::kMillisecond);
  chip_.strobe().Lower();
  EXPECT_EQ(chip_.flashes().size(), 1u);
}

// A second chip at its own address is configured with the first, lit with it at the same codes,
// and counted in the main-flash currents that the driver reports.
TEST_F(LM3566OnTheModel, ASecondChipIsConfiguredLitAndCountedWithTheFirst) {
  FlashChip second(machine_.clock, FlashChip::kLm3566, CStrobeLM3566::kSecondAddress);
  master_.Attach(CStrobeLM3566::kSecondAddress, second);
  strobe_ = std::make_unique<CStrobeLM3566>("Strobe", nullptr, smb_, smb_);
  Settle();
  EXPECT_EQ(strobe_->ChipCountGet(), 2u);
  for (const FlashChip* chip : {&chip_, &second}) {
    EXPECT_EQ(chip->Register(0x01), 0x20);
    EXPECT_EQ(chip->Register(0x02), 0x41 | 3 << 3);
    EXPECT_EQ(chip->Register(0x08), 0x0E);
  }

  strobe_->SetCCT(4000, 5);
  strobe_->SetPreFlash(strobe_->GetCPreMax());
  Settle();
  for (const Led led : {Led::kCool, Led::kWarm}) {
    EXPECT_EQ(second.ModeAt(Now(), led), LedMode::kTorch);
    EXPECT_DOUBLE_EQ(second.CurrentAt(Now(), led), chip_.CurrentAt(Now(), led));
  }

  const uint32_t level = strobe_->GetCStrMax();
  strobe_->SetStrobe(level);
  Settle();
  chip_.strobe().Raise();
  second.strobe().Raise();
  machine_.Advance(2 * sim::kMillisecond);
  const sim::Time lit = Now() - sim::kMillisecond;
  uint32_t total = 0;
  uint32_t cool = 0;
  strobe_->LEDConvertStrobeRegisterToCurrents(level, &total, &cool);
  const double both =
      Total(lit) + second.CurrentAt(lit, Led::kCool) + second.CurrentAt(lit, Led::kWarm);
  EXPECT_NEAR(both, total, 2.0);
  EXPECT_NEAR(chip_.CurrentAt(lit, Led::kCool) + second.CurrentAt(lit, Led::kCool), cool, 1.0);
  chip_.strobe().Lower();
  second.strobe().Lower();

  strobe_->Standby(true);
  Settle();
  EXPECT_EQ(second.ModeAt(Now(), Led::kCool), LedMode::kOff);
  EXPECT_EQ(second.ModeAt(Now(), Led::kWarm), LedMode::kOff);
  master_.Detach(CStrobeLM3566::kSecondAddress);
}

TEST_F(LM3566OnTheModel, EachFaultIsReportedOnceByNameAndTheChipGoesDark) {
  struct sCase {
    FlashFault fault;
    const char* name;
    uint32_t bits;  // its group in the second flag byte, which the capture code is given
  };
  const sCase cases[] = {
      {FlashFault::kOverTemperature, "ThermalFault", 0x01},
      {FlashFault::kInputVoltage, "IVFM_Trip", 0x04},
      {FlashFault::kNtcShort, "NTCOpen_Short", 0x18},
      {FlashFault::kNtcOpen, "NTCOpen_Short", 0x18},
      {FlashFault::kTimeout, "StrobeTimeout", 0},
      {FlashFault::kLedShort, "LEDShort", 0},
  };
  Make();
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.name);
    strobe_->SetPreFlash(strobe_->GetCPreMax());
    Settle();
    ASSERT_EQ(chip_.ModeAt(Now(), Led::kCool), LedMode::kTorch);
    chip_.InjectFault(c.fault);
    EXPECT_EQ(chip_.ModeAt(Now(), Led::kCool), LedMode::kOff);
    vrm::CNativeRig::LogTake();
    const uint32_t status = strobe_->StrobeNTCStatusGet();
    EXPECT_EQ(status & 0x1D & ~c.bits, 0u);
    EXPECT_EQ((status & c.bits) != 0, c.bits != 0);
    const std::string log = vrm::CNativeRig::LogTake();
    EXPECT_THAT(log, HasSubstr(c.name));
    EXPECT_THAT(log, HasSubstr("ERR: "));
    EXPECT_EQ(strobe_->StrobeNTCStatusGet(), 0u) << "the read cleared the flags";
    EXPECT_THAT(vrm::CNativeRig::LogTake(), Not(HasSubstr("Strobe Error")));
    strobe_->Standby(true);
  }
}

TEST_F(LM3566OnTheModel, TheProbeTakesARevisionOfThreeAndAbsentChipsCostNoBusError) {
  {
    FlashChip old(machine_.clock, FlashChip::kLm3566, 0, 2);
    master_.Attach(CStrobeLM3566::kAddress, old);
    vrm::CNativeRig::LogTake();
    EXPECT_EQ(CStrobeLM3566::IsAttached(smb_, "Strobe", nullptr), nullptr);
    EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Revision < 3 Error. REV: 2"));
  }
  master_.Attach(CStrobeLM3566::kAddress, chip_);
  Make();
  EXPECT_EQ(strobe_->IDGet(), 0x3566u);

  master_.Detach(CStrobeLM3566::kAddress);
  const uint32_t errors = smb_->CounterGet();
  EXPECT_EQ(CStrobeLM3566::IsAttached(smb_, "Strobe", nullptr), nullptr);
  EXPECT_EQ(smb_->CounterGet(), errors) << "the expected miss is taken back";
}

}  // namespace
}  // namespace irisk
