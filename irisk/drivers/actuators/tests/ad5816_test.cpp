// The AD5816 driver and its module forms against the simulator's AD5816 chip at 0x0E.

#include <gmock/gmock.h>

#include <cstdint>

#include "irisk/drivers/actuators/CAutoFocusAD5816.h"
#include "irisk/drivers/actuators/tests/voice_coil_bench.h"

namespace irisk {
namespace {

using testing::ElementsAre;

class FocusAD5816 : public VoiceCoilOnTheModel {
 protected:
  FocusAD5816() { Place(sim::FocusChip::kAd5816); }
};

TEST_F(FocusAD5816, OnlyTheFormThatTheModuleNamesIsTaken) {
  for (const Probe probe : {CAutoFocusAD5816::IsAttached, CAutoFocusAD5816IMX149::IsAttached,
                            CAutoFocusAD5816OV5690::IsAttached}) {
    EXPECT_EQ(Attach(probe, 7), nullptr);
  }
  EXPECT_EQ(chip_->registers.transactions(), 0u);
  EXPECT_EQ(Attach(CAutoFocusAD5816::IsAttached, 0x15), nullptr);
  EXPECT_EQ(Attach(CAutoFocusAD5816OV5690::IsAttached, 0x15), nullptr);
  ASSERT_NE(Attach(CAutoFocusAD5816IMX149::IsAttached, 0x15), nullptr);
  EXPECT_EQ(device_->IDGet(), 0x5816u);
  EXPECT_TRUE(device_->FocusDACLimitingGet());
  delete device_;
  device_ = nullptr;
  EXPECT_NE(Attach(CAutoFocusAD5816::IsAttached, 0), nullptr);
}

TEST_F(FocusAD5816, TheBringUpRestsTheCoilByTheChipsVersion) {
  // Version 6: no test registers, rest code 0.
  ASSERT_NE(Attach(CAutoFocusAD5816::IsAttached), nullptr);
  Drain();
  EXPECT_THAT(chip_->registers.WritesTo(0x02), ElementsAre(0x0D, 0x0E));
  EXPECT_TRUE(chip_->registers.WritesTo(0xC0).empty());
  EXPECT_THAT(chip_->registers.WritesTo(0x04), ElementsAre(0x00));
  delete device_;
  device_ = nullptr;
  // Version 5: the test registers, then the rest code 1.
  chip_->registers.SetValue(0x01, 5);
  ASSERT_NE(Attach(CAutoFocusAD5816::IsAttached), nullptr);
  Drain();
  EXPECT_THAT(chip_->registers.WritesTo(0xC0), ElementsAre(0xB6));
  EXPECT_THAT(chip_->registers.WritesTo(0xD1), ElementsAre(0x07));
  EXPECT_THAT(chip_->registers.WritesTo(0x04), ElementsAre(0x00, 0x02, 0x01));
  EXPECT_EQ(Code(), 1u);
}

TEST_F(FocusAD5816, TheLensSlowsNearTheEndsAndTheGravityWindowFollowsTheTilt) {
  ASSERT_NE(Attach(CAutoFocusAD5816IMX149::IsAttached, 0x15), nullptr);
  device_->Standby(false);
  EXPECT_THAT(Path(100, 10), ElementsAre(51, 31, 11, 10));
  EXPECT_THAT(Path(230, 255), ElementsAre(240, 250, 255));
  EXPECT_THAT(Path(210, 204), ElementsAre(204));
  // 40 um in codes from each end: trunc(40 / 0.0978 / 5.44) = 75, so [171, 948] at full tilt.
  device_->FocusLimitsSet(96, 1023);
  device_->CurrentPositionSet(255);
  device_->MoveToPosition(255);
  EXPECT_EQ(Code(), 1023u);
  device_->UpdateZGravity(-1.0f, true);
  EXPECT_EQ(Code(), 948u);
  // In standby nothing follows, nor is the gravity kept.
  device_->Standby(true);
  device_->UpdateZGravity(1.0f, true);
  EXPECT_EQ(device_->FocusDACPositionGet(), 0);
  EXPECT_EQ(device_->InfinityToStandbyDelayGet(), 25600000u);
}

// The plain chip knows no sensitivity: DAC limiting that the host switches on then keeps no margin,
// rather than one worked out from a division by zero.
TEST_F(FocusAD5816, LimitingWithoutASensitivityKeepsTheWholeRange) {
  ASSERT_NE(Attach(CAutoFocusAD5816::IsAttached), nullptr);
  device_->Standby(false);
  device_->FocusDACLimitingEnable(true);
  device_->FocusLimitsSet(96, 1023);
  device_->UpdateZGravity(-1.0f, true);
  device_->CurrentPositionSet(255);
  device_->MoveToPosition(255);
  EXPECT_EQ(Code(), 1023u);
  device_->UpdateZGravity(1.0f, true);
  device_->CurrentPositionSet(0);
  device_->MoveToPosition(0);
  EXPECT_EQ(Code(), 96u);
}

TEST_F(FocusAD5816, ItLandsThroughCode20AndWakesOntoTheWindowsLowerEnd) {
  ASSERT_NE(Attach(CAutoFocusAD5816::IsAttached), nullptr);
  device_->Standby(false);
  device_->CurrentPositionSet(128);
  device_->MoveToPosition(128);
  Drain();
  const size_t first = chip_->registers.WritesTo(0x04).size();
  uint32_t delay = 0;
  EXPECT_EQ(device_->InfinityToStandby(&delay), 1);
  EXPECT_EQ(delay, 800000u);
  Drain();
  const std::vector<uint32_t> low = chip_->registers.WritesTo(0x04);
  EXPECT_THAT(std::vector<uint32_t>(low.begin() + static_cast<long>(first), low.end()),
              ElementsAre(20u, 0u));
  EXPECT_EQ(device_->PowerStateGet(), CDeviceDriver::kPowerStandby);
  device_->Standby(false);
  EXPECT_EQ(device_->StandbyToInfinity(&delay), 0);
  EXPECT_EQ(delay, 30000000u);
  EXPECT_EQ(Code(), 96u);
  EXPECT_EQ(device_->StandbyToInfinity(&delay), 1);
}

// A chip that rests at code 1 under limits from 0: after the capture's direct standby the wake
// ends on the rest code instead of writing it for ever.
TEST_F(FocusAD5816, TheWakeFinishesWhenTheRestCodeLiesAboveTheLowerEnd) {
  chip_->registers.SetValue(0x01, 5);
  ASSERT_NE(Attach(CAutoFocusAD5816::IsAttached), nullptr);
  device_->Standby(false);
  device_->FocusLimitsSet(0, 1023);
  device_->MoveToPosition(128);
  EXPECT_EQ(Loop([&](uint32_t* d) { return device_->InfinityToStandby(d); }), 1);
  EXPECT_EQ(Code(), 0u);
  device_->Standby(false);
  EXPECT_LT(Loop([&](uint32_t* d) { return device_->StandbyToInfinity(d); }), 10);
  device_->MoveToPosition(128);
  device_->Standby(true);
  EXPECT_EQ(Code(), 1u) << "parked at the rest code";
  device_->Standby(false);
  EXPECT_LT(Loop([&](uint32_t* d) { return device_->StandbyToInfinity(d); }), 10);
  EXPECT_EQ(Code(), 1u);
}

}  // namespace
}  // namespace irisk
