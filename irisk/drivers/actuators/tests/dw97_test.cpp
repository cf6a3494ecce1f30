// The DW9712, DW9717A and DW9718 drivers against the simulator's focus chips.

#include <gmock/gmock.h>

#include <cstdint>
#include <vector>

#include "irisk/drivers/actuators/CAutoFocusDW97.h"
#include "irisk/drivers/actuators/tests/voice_coil_bench.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

class FocusDW97 : public VoiceCoilOnTheModel {};

TEST_F(FocusDW97, EachProbeRunsOnlyForItsOwnCodeOrNoneAndTakesBackAMiss) {
  Place(sim::FocusChip::kDw9717a);
  struct Case {
    Probe probe;
    uint16_t code;
    bool found;
  };
  for (const Case& c :
       {Case{CAutoFocusDW9712::IsAttached, 5, false}, Case{CAutoFocusDW9718::IsAttached, 5, false},
        Case{CAutoFocusDW9717A::IsAttached, 5, true},
        Case{CAutoFocusDW9712::IsAttached, 0xFFFF, true},
        Case{CAutoFocusDW9718::IsAttached, 0xFFFF, true},
        Case{CAutoFocusDW9712::IsAttached, 0x84, false}}) {
    const uint64_t before = chip_->registers.transactions();
    EXPECT_EQ(Attach(c.probe, c.code) != nullptr, c.found) << c.code;
    if (!c.found) {
      EXPECT_EQ(chip_->registers.transactions(), before) << "no traffic for code " << c.code;
    }
    delete device_;
    device_ = nullptr;
  }
  // No chip: no driver, and the miss is no bus error.
  chip_->registers.absent = true;
  const uint32_t errors = smb_->CounterGet();
  EXPECT_EQ(Attach(CAutoFocusDW9712::IsAttached), nullptr);
  EXPECT_EQ(smb_->CounterGet(), errors);
}

TEST_F(FocusDW97, Dw9712WordsCarryTheCodeAndTheSlewModeOfTheStep) {
  Place(sim::FocusChip::kDw9712);
  ASSERT_NE(Attach(CAutoFocusDW9712::IsAttached), nullptr);
  EXPECT_EQ(device_->IDGet(), 0x9712u);
  size_t first = Writes();
  EXPECT_EQ(device_->MoveToPosition(0), 0);
  EXPECT_EQ(device_->MoveToPosition(255), 0);
  EXPECT_THAT(WritesFrom(first), ElementsAre(0x0605, 0x1EFB));  // codes 96 and 495
  device_->SlewRateControlSet(0);
  device_->MoveToPosition(0);
  first = Writes();
  device_->MoveToPosition(255);
  EXPECT_THAT(WritesFrom(first), ElementsAre(0x1EF0));
  EXPECT_EQ(Code(), 495u);
  // The lens settles where the coil law puts it.
  vrm::os::TaskDelay(500);
  const double expected = Code() * chip_->kind().law.ma_per_code * 2.5;  // um per mA, the plant's
  EXPECT_NEAR(plant_.focus.Position(), expected, 0.5);
  // A position past the logical range goes to the top of it, never into the power-down bit.
  first = Writes();
  device_->MoveToPosition(1000);
  EXPECT_THAT(WritesFrom(first), ElementsAre(0x1EF0));
  EXPECT_EQ(Code(), 495u);
  EXPECT_TRUE(Driven());
  EXPECT_EQ(device_->CurrentPositionGet(), 1000);
}

TEST_F(FocusDW97, Dw9717aSendsItsSetUpWordThenMoves) {
  Place(sim::FocusChip::kDw9717a);
  ASSERT_NE(Attach(CAutoFocusDW9717A::IsAttached), nullptr);
  EXPECT_THAT(WritesFrom(0), ElementsAre(0x41C0));
  device_->MoveToPosition(128);
  device_->SlewRateControlSet(0);
  device_->MoveToPosition(128);
  EXPECT_THAT(WritesFrom(1), ElementsAre(0x1284, 0x1280));
  EXPECT_EQ(Code(), 0x128u);
  device_->Standby(false);
  device_->Standby(true);
  EXPECT_FALSE(Driven());
  EXPECT_EQ(device_->PowerStateGet(), CDeviceDriver::kPowerStandby);
}

TEST_F(FocusDW97, Dw9718ResetsItsRegistersAndMovesOverItsWiderRange) {
  Place(sim::FocusChip::kDw9718);
  ASSERT_NE(Attach(CAutoFocusDW9718::IsAttached), nullptr);
  // 0x00 = 1 then 0, 0x01 = 0x31, the code 0x02-0x03 = 0, 0x04 = 0x30, 0x05 = 0x60.
  Drain();
  EXPECT_THAT(chip_->registers.WritesTo(0x00), ElementsAre(1, 0));
  EXPECT_THAT(chip_->registers.WritesTo(0x01), ElementsAre(0x31));
  EXPECT_THAT(chip_->registers.WritesTo(0x04), ElementsAre(0x30));
  EXPECT_THAT(chip_->registers.WritesTo(0x05), ElementsAre(0x60));
  EXPECT_TRUE(Driven());
  device_->MoveToPosition(255);
  EXPECT_EQ(Code(), 1005u);
  device_->MoveToPosition(1);
  EXPECT_EQ(Code(), 99u);
  EXPECT_EQ(device_->SettlingTimeGet(), 30000u);
  EXPECT_EQ(device_->InfinityToStandbyDelayGet(), 25600000u);
}

TEST_F(FocusDW97, TheDw9712RampsStepDownIntoStandbyAndBackUpToTheLowestCode) {
  Place(sim::FocusChip::kDw9712);
  ASSERT_NE(Attach(CAutoFocusDW9712::IsAttached), nullptr);
  EXPECT_EQ(device_->StandbyToInfinityDelayGet(), 32000000u);
  // Up from 0: 32 steps of 3 codes to 96, then done without a write.
  size_t first = Writes();
  std::vector<uint32_t> expected;
  uint32_t delay = 0;
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(device_->StandbyToInfinity(&delay), 0);
    EXPECT_EQ(delay, 1000000u);
    expected.push_back(static_cast<uint32_t>((3 * (i + 1)) << 4));
  }
  EXPECT_EQ(device_->StandbyToInfinity(&delay), 1);
  EXPECT_THAT(WritesFrom(first), ElementsAreArray(expected));
  EXPECT_EQ(Code(), 96u);
  // Down from code 10 while active: four steps of two codes, then standby.
  device_->Standby(false);
  device_->MoveToPosition(0);
  device_->FocusLimitsSet(10, 496);
  device_->MoveToPosition(0);
  first = Writes();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(device_->InfinityToStandby(&delay), 0);
  }
  EXPECT_EQ(device_->InfinityToStandby(&delay), 1);
  EXPECT_THAT(WritesFrom(first), ElementsAre(0x0085, 0x0065, 0x0045, 0x0025, 0x8000));
  EXPECT_EQ(device_->PowerStateGet(), CDeviceDriver::kPowerStandby);
  EXPECT_EQ(device_->FocusDACPositionGet(), 0);
}

// The wake after a direct standby from high in the range, as the capture's power-down leaves it,
// lands on the lowest code and ends.
TEST_F(FocusDW97, AWakeAfterADirectStandbyEndsOnTheLowestCode) {
  for (const auto* kind : {&sim::FocusChip::kDw9712, &sim::FocusChip::kDw9718}) {
    Place(*kind);
    ASSERT_NE(Attach(kind == &sim::FocusChip::kDw9712 ? CAutoFocusDW9712::IsAttached
                                                      : CAutoFocusDW9718::IsAttached),
              nullptr);
    device_->Standby(false);
    device_->MoveToPosition(255);
    device_->Standby(true);
    EXPECT_TRUE(!Driven() || Code() == 0) << "parked";
    device_->Standby(false);
    uint32_t delay = 0;
    int calls = 0;
    while (device_->StandbyToInfinity(&delay) == 0 && calls < 1000) {
      Wait(delay);
      ++calls;
    }
    EXPECT_LE(calls, 1) << kind->name;
    EXPECT_EQ(Code(), 96u) << kind->name;
    delete device_;
    device_ = nullptr;
  }
}

// The DW9717A keeps the base's ramps: the landing parks the coil in one call, the wake ends at
// once, and the next move drives the coil again.
TEST_F(FocusDW97, TheDw9717aLandsAndWakesInOneCallEach) {
  Place(sim::FocusChip::kDw9717a);
  ASSERT_NE(Attach(CAutoFocusDW9717A::IsAttached), nullptr);
  device_->Standby(false);
  device_->MoveToPosition(128);
  ASSERT_TRUE(Driven());
  uint32_t delay = 1;
  EXPECT_EQ(device_->InfinityToStandby(&delay), 1);
  EXPECT_EQ(delay, 0u);
  EXPECT_FALSE(Driven());
  EXPECT_EQ(device_->PowerStateGet(), CDeviceDriver::kPowerStandby);
  device_->Standby(false);
  EXPECT_EQ(device_->StandbyToInfinity(&delay), 1);
  device_->MoveToPosition(128);
  EXPECT_TRUE(Driven());
  EXPECT_EQ(Code(), 0x128u);
}

TEST_F(FocusDW97, TheDw9718LandsInStepsAndItsWakeIsOneWrite) {
  Place(sim::FocusChip::kDw9718);
  ASSERT_NE(Attach(CAutoFocusDW9718::IsAttached), nullptr);
  uint32_t delay = 0;
  EXPECT_EQ(device_->StandbyToInfinity(&delay), 0);
  EXPECT_EQ(delay, 30000000u);
  EXPECT_EQ(Code(), 96u);
  EXPECT_EQ(device_->StandbyToInfinity(&delay), 1);
  // Down from code 9: 6, 3, 0, the last ending the ramp without standby.
  device_->FocusLimitsSet(9, 1008);
  device_->Standby(false);
  device_->MoveToPosition(0);
  EXPECT_EQ(device_->InfinityToStandby(&delay), 0);
  EXPECT_EQ(Code(), 6u);
  EXPECT_EQ(device_->InfinityToStandby(&delay), 0);
  EXPECT_EQ(device_->InfinityToStandby(&delay), 1);
  EXPECT_EQ(delay, 800000u);
  EXPECT_EQ(Code(), 0u);
  EXPECT_EQ(device_->PowerStateGet(), CDeviceDriver::kPowerActive);
}

TEST_F(FocusDW97, StandbyParksOnceAndLimitsThatCrossAreRefused) {
  Place(sim::FocusChip::kDw9712);
  ASSERT_NE(Attach(CAutoFocusDW9712::IsAttached), nullptr);
  // At code 0 standby writes nothing; a second standby and a wake write nothing either.
  size_t first = Writes();
  device_->Standby(true);
  device_->Standby(true);
  device_->Standby(false);
  EXPECT_EQ(Writes(), first);
  EXPECT_EQ(device_->PowerStateGet(), CDeviceDriver::kPowerActive);
  device_->FocusLimitsSet(500, 100);
  uint16_t min = 0;
  uint16_t max = 0;
  device_->FocusLimitsGet(&min, &max);
  EXPECT_EQ(min, 96);
  EXPECT_EQ(max, 496);
  device_->MoveToPosition(128);
  EXPECT_EQ(Code(), 96u + 200u);
}

}  // namespace
}  // namespace irisk
