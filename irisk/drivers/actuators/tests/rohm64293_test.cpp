// The ROHM64293 driver against the simulator's chip and lens plant: the modules it runs for, its
// command words, its landing and wake, and the open-loop model's position against the plant's.

#include <gmock/gmock.h>

#include <cstdint>

#include "irisk/drivers/actuators/CAutoFocusROHM64293.h"
#include "irisk/drivers/actuators/tests/voice_coil_bench.h"
#include "sim/devices/lens/calibration.h"

namespace irisk {
namespace {

using testing::ElementsAre;

class FocusROHM64293 : public VoiceCoilOnTheModel {
 protected:
  FocusROHM64293() { Place(sim::FocusChip::kRohm64293); }
  template <typename Step>
  int Loop(Step step) {
    uint32_t delay = 0;
    int calls = 0;
    while ((device_->*step)(&delay) == 0 && ++calls < 500) {
      Wait(delay);
    }
    return calls + 1;
  }
};

TEST_F(FocusROHM64293, OnlyItsTwoModulesAreProbedAndTheChipMustAnswerAsOne) {
  EXPECT_EQ(Attach(CAutoFocusROHM64293::IsAttached, 0x67), nullptr);
  EXPECT_EQ(Attach(CAutoFocusROHM64293::IsAttached), nullptr);
  EXPECT_EQ(Writes(), 0u) << "no traffic for another module";
  ASSERT_NE(Attach(CAutoFocusROHM64293::IsAttached, 0x47), nullptr);
  EXPECT_EQ(device_->IDGet(), 0x64293u);
}

TEST_F(FocusROHM64293, CommandWordsCarryTheModeTheReferenceAndTheResonance) {
  ASSERT_NE(Attach(CAutoFocusROHM64293::IsAttached, 0x47), nullptr);
  size_t first = Writes();
  device_->Standby(false);  // 80 Hz, reference 0x60, ISRC off
  EXPECT_THAT(WritesFrom(first), ElementsAre(0xE03Au, 0xD860u, 0xF821u));
  first = Writes();
  device_->MoveToPosition(255);
  device_->Standby(true);
  EXPECT_THAT(WritesFrom(first), ElementsAre(0xD000u | 730u, 0xD180u, 0x5180u));
  device_->FocusISRCEnableSet(true);
  first = Writes();
  device_->ApsSetRawActuatorValue(0x155);
  EXPECT_THAT(WritesFrom(first), ElementsAre(0xD555u));
}

TEST_F(FocusROHM64293, LandingRampsOntoTheReferenceAndWakingOntoTheWindow) {
  ASSERT_NE(Attach(CAutoFocusROHM64293::IsAttached, 0x47), nullptr);
  device_->Standby(false);
  device_->NativeFocusLimitsSet(144, 399);
  // From 400 toward 384 two codes a call: eight calls, the last answering 1.
  device_->MoveToPosition(256);
  ASSERT_EQ(device_->FocusDACPositionGet(), 400);
  EXPECT_EQ(Loop(&CAutoFocusDevice::InfinityToStandby), 8);
  EXPECT_EQ(Code(), 384u);
  // From an odd code the last step lands on the reference instead of stepping past it.
  device_->Standby(false);
  device_->MoveToPosition(255);
  ASSERT_EQ(device_->FocusDACPositionGet(), 399);
  EXPECT_EQ(Loop(&CAutoFocusDevice::InfinityToStandby), 8);
  EXPECT_EQ(Code(), 384u);
  // A wake from standby, and one straight after a teardown's standby from the top.
  device_->Standby(false);
  EXPECT_LT(Loop(&CAutoFocusDevice::StandbyToInfinity), 200);
  EXPECT_EQ(Code(), 144u);
  device_->MoveToPosition(255);
  device_->Standby(true);
  device_->Standby(false);
  EXPECT_LT(Loop(&CAutoFocusDevice::StandbyToInfinity), 200);
  EXPECT_EQ(Code(), 144u);
  // With ringing suppression the landing is one jump.
  device_->FocusISRCEnableSet(true);
  device_->MoveToPosition(255);
  EXPECT_EQ(Loop(&CAutoFocusDevice::InfinityToStandby), 1);
  EXPECT_EQ(Code(), 384u);
}

TEST_F(FocusROHM64293, OutOfRangePositionsStayInsideTheCodeField) {
  ASSERT_NE(Attach(CAutoFocusROHM64293::IsAttached, 0x57), nullptr);
  device_->Standby(false);
  const size_t first = Writes();
  device_->NativeFocusLimitsSet(732, 132);  // refused
  device_->MoveToPosition(1000);
  int z = 0;
  device_->APSMoveToPositionOL(2000 * 256, &z);
  device_->APSMoveToPositionOL(-2000 * 256, &z);
  device_->ApsSetRawActuatorValue(30000);
  for (const uint32_t word : WritesFrom(first)) {
    EXPECT_EQ(word & 0xF800u, 0xD000u) << std::hex << word;
  }
}

TEST_F(FocusROHM64293, FaceUpModelPositionIsThePlantsWithinAMicrometre) {
  ASSERT_NE(Attach(CAutoFocusROHM64293::IsAttached, 0x47), nullptr);
  sApsCalData cal =
      sim::GenerateApsCalibration({.plant = plant_.parameters(),
                                   .west = chip_->west,
                                   .east = chip_->east,
                                   .ma_per_code = sim::FocusChip::kRohm64293.law.ma_per_code});
  // The whole drive range is the linear range of this plant, face up and face down alike.
  cal.linear_Bottom_Delta_DAC = cal.linear_Bottom_Delta_down_DAC = 0;
  cal.linear_Top_Delta_DAC = cal.linear_Top_Delta_down_DAC = 1023;
  cal.aps_down_bottomEndStop_zPos = cal.aps_bottomEndStop_zPos;
  cal.aps_down_topEndStop_zPos = cal.aps_topEndStop_zPos;
  device_->APSCalibrationDataSet(&cal);
  device_->Standby(false);
  device_->UpdateZGravity(1.0f, false);
  OpenLoopMovesReportThePlant();
}

}  // namespace
}  // namespace irisk
