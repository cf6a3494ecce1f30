// The ROHM64241 and ROHM64742 drivers against the simulator's ROHM focus chip.

#include <gmock/gmock.h>

#include <cstdint>
#include <vector>

#include "irisk/drivers/actuators/CAutoFocusROHM.h"
#include "irisk/drivers/actuators/tests/voice_coil_bench.h"

namespace irisk {
namespace {

using testing::ElementsAre;

class FocusROHM : public VoiceCoilOnTheModel {
 protected:
  FocusROHM() { Place(sim::FocusChip::kRohm64241); }
};

TEST_F(FocusROHM, TheProbesRunForTheirOwnCodeOrNone) {
  EXPECT_EQ(Attach(CAutoFocusROHM64241::IsAttached, 6), nullptr);
  EXPECT_EQ(Writes(), 0u);
  ASSERT_NE(Attach(CAutoFocusROHM64742::IsAttached, 6), nullptr);
  EXPECT_EQ(device_->IDGet(), 0x64742u);
}

TEST_F(FocusROHM, Rohm64241MovesSlewedOrNotWakesWithItsWordsAndParksAtOnce) {
  ASSERT_NE(Attach(CAutoFocusROHM64241::IsAttached), nullptr);
  device_->Standby(false);
  EXPECT_THAT(WritesFrom(0), ElementsAre(0xCC3B, 0xD401, 0xDC02, 0xE421));
  device_->MoveToPosition(255);
  device_->SlewRateControlSet(0);
  device_->MoveToPosition(255);
  EXPECT_THAT(WritesFrom(4), ElementsAre(0xC5EF, 0xC1EF));
  EXPECT_EQ(Code(), 495u);
  // Past the logical range the code stays in its field and the word a move.
  device_->MoveToPosition(900);
  EXPECT_EQ(Code(), 495u);
  EXPECT_TRUE(Driven());
  device_->Standby(true);
  EXPECT_FALSE(Driven());
  EXPECT_EQ(device_->FocusDACPositionGet(), 0);
}

TEST_F(FocusROHM, Rohm64241LandsTwoCodesAStepAndEntersStandbyBelowAStep) {
  ASSERT_NE(Attach(CAutoFocusROHM64241::IsAttached), nullptr);
  device_->Standby(false);
  device_->FocusLimitsSet(5, 496);
  device_->MoveToPosition(0);
  const size_t first = Writes();
  uint32_t delay = 0;
  EXPECT_EQ(device_->InfinityToStandby(&delay), 0);
  EXPECT_EQ(device_->InfinityToStandby(&delay), 0);
  EXPECT_EQ(device_->InfinityToStandby(&delay), 1);
  EXPECT_EQ(delay, 1000000u);
  EXPECT_THAT(WritesFrom(first), ElementsAre(0xC003, 0xC001, 0x4000));
  EXPECT_EQ(device_->PowerStateGet(), CDeviceDriver::kPowerStandby);
}

TEST_F(FocusROHM, Rohm64742SendsRingingControlBeforeALargeJumpAndWakesOntoTheLowestCode) {
  ASSERT_NE(Attach(CAutoFocusROHM64742::IsAttached), nullptr);
  device_->Standby(false);
  EXPECT_EQ(Writes(), 0u) << "no wake words";
  device_->FocusLimitsSet(0, 1023);
  device_->MoveToPosition(50);  // code 200: a jump of 200
  EXPECT_EQ(Code(), 200u);
  device_->FocusLimitsSet(184, 1023);
  device_->MoveToPosition(0);  // code 184: a jump of 16
  EXPECT_EQ(Code(), 184u);
  const std::vector<uint32_t> writes = WritesFrom(0);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back(), 0xC0B8u);
  // Landed at 0, the wake climbs to the lowest code 96 in 32 steps of 3.
  device_->FocusLimitsSet(96, 496);
  uint32_t delay = 0;
  int calls = 0;
  while (device_->InfinityToStandby(&delay) == 0 && calls < 1000) {
    Wait(delay);
    ++calls;
  }
  EXPECT_EQ(device_->FocusDACPositionGet(), 0);
  device_->Standby(false);
  calls = 0;
  while (device_->StandbyToInfinity(&delay) == 0 && calls < 1000) {
    Wait(delay);
    ++calls;
  }
  EXPECT_EQ(calls, 32);
  EXPECT_EQ(Code(), 96u);
  // A direct standby high in the range: the wake comes down onto the lowest code and ends.
  device_->MoveToPosition(255);
  device_->Standby(true);
  device_->Standby(false);
  calls = 0;
  while (device_->StandbyToInfinity(&delay) == 0 && calls < 1000) {
    Wait(delay);
    ++calls;
  }
  EXPECT_LT(calls, 1000);
  EXPECT_EQ(Code(), 96u);
  EXPECT_EQ(device_->StandbyToInfinityDelayGet(), 48000000u);
}

}  // namespace
}  // namespace irisk
