// The ROHM64290 driver against the simulator's ROHM focus chip: its software slewing near the ends
// of the travel, the gravity window, and its landing and wake.

#include <gmock/gmock.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "irisk/drivers/actuators/CAutoFocusROHM64290.h"
#include "irisk/drivers/actuators/tests/voice_coil_bench.h"

namespace irisk {
namespace {

using testing::ElementsAre;

class FocusROHM64290 : public VoiceCoilOnTheModel {
 protected:
  FocusROHM64290() { Place(sim::FocusChip::kRohm64241); }
};

TEST_F(FocusROHM64290, EachFormRunsOnlyForItsOwnModule) {
  EXPECT_EQ(Attach(CAutoFocusROHM64290IMX149::IsAttached), nullptr) << "a module naming none";
  EXPECT_EQ(Attach(CAutoFocusROHM64290OV5690::IsAttached, 0x17), nullptr);
  EXPECT_EQ(Writes(), 0u);
  ASSERT_NE(Attach(CAutoFocusROHM64290IMX149::IsAttached, 0x17), nullptr);
  EXPECT_EQ(device_->IDGet(), 0x64290u);
  EXPECT_TRUE(device_->FocusDACLimitingGet());
  int distance = 0;
  device_->GetHyperFocalObjectDistance(static_cast<int>(device_->GetNominalEFL()), nullptr,
                                       &distance);
  EXPECT_EQ(distance, 51712);  // about 2029 mm for 3.3 mm
}

TEST_F(FocusROHM64290, TheLensSlowsDownNearBothEndsOfItsTravel) {
  ASSERT_NE(Attach(CAutoFocusROHM64290OV5690::IsAttached, 0x27), nullptr);
  device_->Standby(false);
  EXPECT_THAT(Path(30, 0), ElementsAre(10, 0));
  EXPECT_THAT(Path(220, 255), ElementsAre(240, 250, 255));
  EXPECT_THAT(Path(100, 10), ElementsAre(51, 31, 11, 10));
  EXPECT_THAT(Path(100, 150), ElementsAre(150));
  // Every move is slewed, and its code is the position's share of the window.
  device_->CurrentPositionSet(128);
  device_->MoveToPosition(128);
  EXPECT_EQ(Code(), 96u + 400u * 128u / 255u);
  EXPECT_EQ(WritesFrom(0).back() & 0xFC00u, 0xC400u);
  // A position past the range is the top of it.
  device_->CurrentPositionSet(250);
  device_->MoveToPosition(900);
  EXPECT_EQ(device_->CurrentPositionGet(), 255);
  EXPECT_EQ(Code(), 496u);
}

TEST_F(FocusROHM64290, TheGravityWindowNarrowsWithTiltAndKeepsTheCoilInside) {
  ASSERT_NE(Attach(CAutoFocusROHM64290IMX149::IsAttached, 0x17), nullptr);
  device_->Standby(false);
  // With DAC limiting: 40 um in codes from each end, trunc(40 / 0.0977 / 5.44) = 75.
  device_->FocusLimitsSet(96, 496);
  device_->CurrentPositionSet(255);
  device_->MoveToPosition(255);
  EXPECT_EQ(Code(), 496u);
  // Face up (gz 1) the window is [171, 496]; face down (-1) [96, 421].
  device_->UpdateZGravity(-1.0f, true);
  EXPECT_EQ(Code(), 421u);
  device_->UpdateZGravity(1.0f, true);
  EXPECT_EQ(Code(), 496u);
  // An accelerating module's 5 g is taken as 1 g, a gravity that is not a number is ignored.
  device_->UpdateZGravity(-5.0f, true);
  EXPECT_EQ(Code(), 421u);
  device_->UpdateZGravity(NAN, true);
  EXPECT_EQ(Code(), 421u);
  // Standby: the window no longer follows.
  device_->Standby(true);
  EXPECT_EQ(Code(), 0u);
  device_->UpdateZGravity(1.0f, true);
  EXPECT_EQ(Code(), 0u);
}

TEST_F(FocusROHM64290, ItLandsTwentyCodesATickAndWakesOntoTheWindowsLowerEnd) {
  ASSERT_NE(Attach(CAutoFocusROHM64290OV5690::IsAttached, 0x27), nullptr);
  device_->Standby(false);
  EXPECT_THAT(WritesFrom(0), ElementsAre(0xCC3A, 0xD401, 0xDC02, 0xF401, 0xE421));
  device_->FocusLimitsSet(45, 496);
  device_->MoveToPosition(0);
  const size_t first = Writes();
  uint32_t delay = 0;
  EXPECT_EQ(device_->InfinityToStandby(&delay), 1);
  EXPECT_THAT(WritesFrom(first), ElementsAre(0xC400 | 25, 0xC400 | 5, 0xC400));
  EXPECT_EQ(device_->PowerStateGet(), CDeviceDriver::kPowerStandby);
  EXPECT_EQ(device_->InfinityToStandbyDelayGet(), 33333000u);
  device_->Standby(false);
  EXPECT_EQ(device_->StandbyToInfinity(&delay), 0);
  EXPECT_EQ(Code(), 45u);
  EXPECT_EQ(device_->StandbyToInfinity(&delay), 1);
}

}  // namespace
}  // namespace irisk
