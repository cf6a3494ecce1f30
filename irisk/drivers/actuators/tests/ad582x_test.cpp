// The AD5820 and AD5823 drivers against the simulator's focus chips.

#include <gmock/gmock.h>

#include <cstdint>

#include "irisk/drivers/actuators/CAutoFocusAD5816.h"
#include "irisk/drivers/actuators/CAutoFocusAD582x.h"
#include "irisk/drivers/actuators/tests/voice_coil_bench.h"

namespace irisk {
namespace {

using testing::ElementsAre;

class FocusAD582x : public VoiceCoilOnTheModel {};

TEST_F(FocusAD582x, ANamedOtherActuatorOrCodeZeroStopsBothProbesWithoutTraffic) {
  Place(sim::FocusChip::kAd5823);
  for (const Probe probe : {CAutoFocusAD5820::IsAttached, CAutoFocusAD5823::IsAttached}) {
    for (const uint16_t code : {uint16_t{0}, uint16_t{5}}) {
      const uint64_t before = chip_->registers.transactions();
      EXPECT_EQ(Attach(probe, code), nullptr) << code;
      EXPECT_EQ(chip_->registers.transactions(), before);
    }
  }
  ASSERT_NE(Attach(CAutoFocusAD5823::IsAttached, CAutoFocusAD5823::kActuatorCode), nullptr);
  EXPECT_EQ(device_->IDGet(), 0x5823u);
  EXPECT_EQ(Writes(), 0u) << "no bring-up at construction";
}

TEST_F(FocusAD582x, Ad5820WordsCarryTheStepModeAndStandbyPowersDown) {
  Place(sim::FocusChip::kAd5820);
  ASSERT_NE(Attach(CAutoFocusAD5820::IsAttached), nullptr);
  device_->MoveToPosition(255);
  device_->SlewRateControlSet(0);
  device_->MoveToPosition(255);
  EXPECT_THAT(WritesFrom(0), ElementsAre(0x1EFF, 0x1EF1));
  EXPECT_EQ(Code(), 495u);
  device_->Standby(false);
  device_->Standby(true);
  EXPECT_FALSE(Driven());
  device_->Standby(true);
  device_->Standby(false);
  EXPECT_THAT(WritesFrom(2), ElementsAre(0x8001));
  // The next move wakes it; a position past the range stays in the code's field.
  device_->MoveToPosition(300);
  EXPECT_TRUE(Driven());
  EXPECT_EQ(Code(), 495u);
}

TEST_F(FocusAD582x, Ad5823BringsItselfUpOnWakingAndLandsInSteps) {
  Place(sim::FocusChip::kAd5823);
  ASSERT_NE(Attach(CAutoFocusAD5823::IsAttached), nullptr);
  device_->Standby(false);
  Drain();
  EXPECT_THAT(chip_->registers.WritesTo(0x01), ElementsAre(1));
  EXPECT_THAT(chip_->registers.WritesTo(0x02), ElementsAre(0x02));
  EXPECT_THAT(chip_->registers.WritesTo(0x03), ElementsAre(0x74));
  device_->MoveToPosition(0);
  Drain();
  EXPECT_THAT(chip_->registers.WritesTo(0x04), ElementsAre(0x04));  // 0x0460: ringing, code 96
  EXPECT_EQ(Code(), 96u);
  EXPECT_EQ(device_->InfinityToStandbyDelayGet(), 25600000u);
  // From code 7 with steps of 3: 4, then 1, then standby.
  device_->FocusLimitsSet(7, 496);
  device_->MoveToPosition(0);
  uint32_t delay = 0;
  EXPECT_EQ(device_->InfinityToStandby(&delay), 0);
  EXPECT_EQ(Code(), 4u);
  EXPECT_EQ(device_->InfinityToStandby(&delay), 0);
  EXPECT_EQ(Code(), 1u);
  EXPECT_EQ(device_->InfinityToStandby(&delay), 1);
  EXPECT_EQ(delay, 800000u);
  EXPECT_EQ(Code(), 0u);
  EXPECT_EQ(device_->PowerStateGet(), CDeviceDriver::kPowerStandby);
  // The wake is one write to the lowest code.
  device_->Standby(false);
  EXPECT_EQ(device_->StandbyToInfinity(&delay), 0);
  EXPECT_EQ(delay, 30000000u);
  EXPECT_EQ(Code(), 7u);
  EXPECT_EQ(device_->StandbyToInfinity(&delay), 1);
}

// The capture's teardown puts an awake lens straight into standby, which parks the coil at 0; the
// next wake must bring it back to the lowest code rather than report it awake where it lies.
TEST_F(FocusAD582x, Ad5823WakesOntoTheLowestCodeAfterADirectStandby) {
  Place(sim::FocusChip::kAd5823);
  ASSERT_NE(Attach(CAutoFocusAD5823::IsAttached), nullptr);
  device_->Standby(false);
  EXPECT_LT(Loop([&](uint32_t* d) { return device_->StandbyToInfinity(d); }), 10);
  EXPECT_EQ(Code(), 96u);
  Settle();
  const double awake = plant_.focus.Position();
  device_->Standby(true);
  EXPECT_EQ(Code(), 0u);
  EXPECT_EQ(device_->FocusDACPositionGet(), 0) << "the code the coil holds";
  device_->Standby(false);
  EXPECT_LT(Loop([&](uint32_t* d) { return device_->StandbyToInfinity(d); }), 10);
  EXPECT_EQ(Code(), 96u);
  Settle();
  EXPECT_NEAR(plant_.focus.Position(), awake, 0.1);
  // Down from 96 three codes a call.
  EXPECT_EQ(Loop([&](uint32_t* d) { return device_->InfinityToStandby(d); }, 100), 32);
  EXPECT_EQ(Code(), 0u);
}

// The host's limits and positions: limits whose ends cross are refused, and neither a maximum
// past the chip's field nor a position past the scale puts a code outside the field on the wire.
TEST_F(FocusAD582x, OutOfRangeLimitsAndPositionsStayInTheCodeField) {
  struct Row {
    const sim::FocusChip::Kind* kind;
    Probe probe;
    uint32_t reg;      // the register whose writes carry the code's top bits; 0 for bare words
    uint32_t allowed;  // the bits of those writes that the code and its mode may use
  };
  const Row rows[] = {
      {&sim::FocusChip::kAd5816, CAutoFocusAD5816::IsAttached, 0x03, 0x03},
      {&sim::FocusChip::kAd5823, CAutoFocusAD5823::IsAttached, 0x04, 0x07},
      {&sim::FocusChip::kAd5820, CAutoFocusAD5820::IsAttached, 0, 0x3FFF},
  };
  for (const Row& row : rows) {
    if (chip_ != nullptr) {
      master_.Detach(chip_->kind().address);
    }
    Place(*row.kind);
    ASSERT_NE(Attach(row.probe), nullptr) << row.kind->name;
    device_->Standby(false);
    uint16_t min = 0;
    uint16_t max = 0;
    device_->FocusLimitsGet(&min, &max);
    EXPECT_NE(device_->FocusLimitsSet(500, 100), 0) << row.kind->name;
    uint16_t newMin = 0;
    uint16_t newMax = 0;
    device_->FocusLimitsGet(&newMin, &newMax);
    EXPECT_EQ(newMin, min) << row.kind->name;
    EXPECT_EQ(newMax, max) << row.kind->name;
    const size_t first = Writes();
    device_->NativeFocusLimitsSet(0, 4000);
    for (const uint16_t position : {uint16_t{255}, uint16_t{1000}, uint16_t{0xFFFF}}) {
      device_->CurrentPositionSet(255);
      device_->MoveToPosition(position);
    }
    EXPECT_TRUE(Driven()) << row.kind->name;
    EXPECT_EQ(Code(), 1023u) << row.kind->name;
    const auto& writes = chip_->registers.writes();
    ASSERT_GT(writes.size(), first);
    for (size_t i = first; i < writes.size(); ++i) {
      if (row.reg == 0 || writes[i].reg == row.reg) {
        EXPECT_EQ(writes[i].value & ~row.allowed, 0u) << row.kind->name;
      }
    }
    delete device_;
    device_ = nullptr;
  }
}

}  // namespace
}  // namespace irisk
