// The STAMFI and SX8750 drivers against the simulator's chips: the STAMFI's charge pulses, which
// the model turns into the actuator's charge, and the SX8750's position code held to its range.

#include <gmock/gmock.h>

#include <cstdint>
#include <vector>

#include "irisk/drivers/actuators/CAutoFocusSTAMFI.h"
#include "irisk/drivers/actuators/CAutoFocusSX8750.h"
#include "irisk/drivers/actuators/tests/voice_coil_bench.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::SizeIs;

class FocusStamfi : public VoiceCoilOnTheModel {
 protected:
  FocusStamfi() {
    chip_ = std::make_unique<sim::FocusChip>(machine_.clock, sim::FocusChip::kStamfi, plant_);
    master_.Attach(CAutoFocusSTAMFI::kAddress, chip_->i2c());
  }
  ~FocusStamfi() override { master_.Detach(CAutoFocusSTAMFI::kAddress); }
};

TEST_F(FocusStamfi, TheProbeTakesOnlyItsIdentityAndResetsWithTenPulsePairs) {
  chip_->registers.SetValue(0x01, 0x01);
  EXPECT_EQ(Attach(CAutoFocusSTAMFI::IsAttached), nullptr);
  chip_->registers.SetValue(0x01, 0x00);
  ASSERT_NE(Attach(CAutoFocusSTAMFI::IsAttached), nullptr);
  EXPECT_EQ(device_->IDGet(), 0x57AF1u);
  Drain();
  EXPECT_THAT(chip_->registers.WritesTo(0x2C), ElementsAre(0x01));
  EXPECT_THAT(chip_->registers.WritesTo(0x1D), ElementsAre(0x30));
  // Ten discharges and ten charges of amplitude 500 (code 49) and 4000 us (code 39).
  EXPECT_THAT(chip_->registers.WritesTo(0x0A), SizeIs(20));
  EXPECT_THAT(chip_->registers.WritesTo(0x12), testing::Each(39u));
  EXPECT_EQ(chip_->registers.WritesTo(0x11).back(), 0x80u | 49u);
}

TEST_F(FocusStamfi, AMoveDischargesThenChargesByThePosition) {
  ASSERT_NE(Attach(CAutoFocusSTAMFI::IsAttached), nullptr);
  device_->Standby(false);
  const size_t before = chip_->registers.WritesTo(0x11).size();
  device_->MoveToPosition(0);
  Drain();
  // Charge amplitude 240 (code 23) for 100 us (code 0).
  const std::vector<uint32_t> amplitudes = chip_->registers.WritesTo(0x11);
  EXPECT_THAT(
      std::vector<uint32_t>(amplitudes.begin() + static_cast<long>(before), amplitudes.end()),
      ElementsAre(49u, 0x80u | 23u));
  EXPECT_EQ(chip_->registers.WritesTo(0x12).back(), 0u);
  const uint32_t low = Code();
  EXPECT_EQ(device_->FocusDACPositionGet(), 320);
  device_->MoveToPosition(255);
  EXPECT_EQ(chip_->registers.WritesTo(0x12).back(), 28u);  // 2900 us
  EXPECT_GT(Code(), low);
  EXPECT_EQ(device_->FocusDACPositionGet(), 619);  // 320 + trunc(255 x 301 / 256)
  // Past the logical range the pulse stays that of the top of it.
  device_->MoveToPosition(1000);
  EXPECT_EQ(chip_->registers.WritesTo(0x12).back(), 28u);
  EXPECT_EQ(chip_->registers.WritesTo(0x13).back(), 0u);
}

class FocusSX8750 : public VoiceCoilOnTheModel {
 protected:
  FocusSX8750() { Place(sim::FocusChip::kSx8750); }
};

TEST_F(FocusSX8750, ThePositionCodeNeverLeavesItsRange) {
  ASSERT_NE(Attach(CAutoFocusSX8750::IsAttached), nullptr);
  EXPECT_EQ(device_->IDGet(), 0x8750u);
  device_->Standby(false);
  device_->MoveToPosition(0);
  EXPECT_EQ(Code(), 320u);
  device_->FocusLimitsSet(0, 1000);
  device_->MoveToPosition(255);
  EXPECT_EQ(device_->FocusDACPositionGet(), 997);
  EXPECT_EQ(Code(), 620u);
}

TEST_F(FocusSX8750, ADisabledFocusHoldsTheLensAndTheRampsTakeItToTheHoldCode) {
  ASSERT_NE(Attach(CAutoFocusSX8750::IsAttached), nullptr);
  device_->Standby(false);
  device_->MoveToPosition(128);
  const uint32_t moved = Code();
  device_->FocusEnable(false, 500);
  EXPECT_EQ(Code(), moved);  // the lens stays, not at 500
  uint32_t delay = 0;
  EXPECT_EQ(device_->InfinityToStandby(&delay), 1);
  EXPECT_EQ(Code(), 500u);
  EXPECT_EQ(delay, 33333000u);
  // Enabled again: the landing goes to 320, the wake back up to the lowest code.
  device_->Standby(false);
  device_->FocusEnable(true, 0);
  device_->MoveToPosition(200);
  EXPECT_EQ(device_->InfinityToStandby(&delay), 1);
  EXPECT_EQ(Code(), 320u);
  device_->FocusLimitsSet(400, 620);
  EXPECT_EQ(device_->StandbyToInfinity(&delay), 0);
  EXPECT_EQ(Code(), 400u);
  EXPECT_EQ(device_->StandbyToInfinity(&delay), 1);
}

}  // namespace
}  // namespace irisk
