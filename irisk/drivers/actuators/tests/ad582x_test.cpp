// The AD5820 and AD5823 drivers against the simulator's focus chips.

#include <gmock/gmock.h>

#include <cstdint>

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

}  // namespace
}  // namespace irisk
