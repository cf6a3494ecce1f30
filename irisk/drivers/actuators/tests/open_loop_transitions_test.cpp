// The open-loop focus drivers of the ROHM64241, ROHM64742, ROHM64290, STAMFI and SX8750 chips,
// each against the simulator's model of its chip, as the lens controller and the host use them:
// the landing and wake loops end, also when the capture's teardown has put the device straight
// into standby, and positions and limits out of range never take the chip outside its field.

#include <gmock/gmock.h>

#include <cstdint>
#include <string>

#include "irisk/drivers/actuators/CAutoFocusROHM.h"
#include "irisk/drivers/actuators/CAutoFocusROHM64290.h"
#include "irisk/drivers/actuators/CAutoFocusSTAMFI.h"
#include "irisk/drivers/actuators/CAutoFocusSX8750.h"
#include "irisk/drivers/actuators/tests/voice_coil_bench.h"

namespace irisk {
namespace {

struct Driver {
  const char* name;
  Probe probe;
  const sim::FocusChip::Kind* chip;
  uint16_t actuatorCode;
  uint16_t low, high;  // the window the test sets, in the chip's codes
  bool codeIsTheCoil;  // the chip's drive code is the coil code (the STAMFI's is its charge)
  uint32_t topCode;    // the highest code the chip's field holds
  bool words;          // moves are bare ROHM words: 0xC000 | mode << 10 | code, mode 0-2
};

const Driver kDrivers[] = {
    {"ROHM64241", CAutoFocusROHM64241::IsAttached, &sim::FocusChip::kRohm64241, 2, 100, 400, true,
     1023, true},
    {"ROHM64742", CAutoFocusROHM64742::IsAttached, &sim::FocusChip::kRohm64241, 6, 100, 400, true,
     1023, true},
    {"ROHM64290IMX149", CAutoFocusROHM64290IMX149::IsAttached, &sim::FocusChip::kRohm64241, 0x17,
     100, 400, true, 1023, true},
    {"ROHM64290OV5690", CAutoFocusROHM64290OV5690::IsAttached, &sim::FocusChip::kRohm64241, 0x27,
     100, 400, true, 1023, true},
    {"STAMFI", CAutoFocusSTAMFI::IsAttached, &sim::FocusChip::kStamfi,
     CAutoFocusVoiceCoil::kAnyActuator, 320, 620, false, 0, false},
    {"SX8750", CAutoFocusSX8750::IsAttached, &sim::FocusChip::kSx8750,
     CAutoFocusVoiceCoil::kAnyActuator, 350, 600, true, 620, false},
};

class OpenLoopFocus : public VoiceCoilOnTheModel, public testing::WithParamInterface<Driver> {
 protected:
  OpenLoopFocus() { Place(*GetParam().chip); }
  /// Calls a landing or wake step as the lens controller does until it reports done.
  int Calls(int (CAutoFocusDevice::*step)(uint32_t*)) {
    return Loop([&](uint32_t* delay) { return (device_->*step)(delay); }, 500);
  }
  /// Moves as the lens controller does, a call a frame, until the driver stands at `position`
  /// (the ROHM64290 slews near the ends).
  void MoveTo(uint16_t position) {
    for (int i = 0; i < 30; ++i) {
      device_->MoveToPosition(position);
      Wait(1000000);
    }
  }
  /// The window's lower end, where a wake leaves the device.
  uint16_t WakeCode() const {
    uint16_t low = 0;
    device_->FocusLimitsGet(&low, nullptr);
    return low;
  }
};

TEST_P(OpenLoopFocus, LandingAndWakeEndAlsoAfterADirectStandby) {
  ASSERT_NE(Attach(GetParam().probe, GetParam().actuatorCode), nullptr);
  ASSERT_EQ(device_->FocusLimitsSet(GetParam().low, GetParam().high), 0);
  device_->Standby(false);
  EXPECT_LT(Calls(&CAutoFocusDevice::StandbyToInfinity), 500);
  MoveTo(255);
  EXPECT_LT(Calls(&CAutoFocusDevice::InfinityToStandby), 500);
  // The capture's teardown: standby straight from a high position, then the next start's wake.
  device_->Standby(false);
  MoveTo(200);
  device_->Standby(true);
  device_->Standby(false);
  EXPECT_LT(Calls(&CAutoFocusDevice::StandbyToInfinity), 500);
  if (GetParam().codeIsTheCoil && device_->IDGet() != 0x64241) {
    // The 64241 keeps the base's wake, which moves nothing: its next move drives the lens.
    EXPECT_EQ(Code(), WakeCode());
  }
  // And it moves again afterwards.
  MoveTo(128);
  EXPECT_GT(device_->FocusDACPositionGet(), GetParam().low);
}

TEST_P(OpenLoopFocus, PositionsAndLimitsOutOfRangeKeepTheChipInsideItsField) {
  ASSERT_NE(Attach(GetParam().probe, GetParam().actuatorCode), nullptr);
  device_->Standby(false);
  ASSERT_EQ(device_->FocusLimitsSet(GetParam().low, GetParam().high), 0);
  // A window whose minimum lies above its maximum is refused, and the one in use stays.
  EXPECT_EQ(device_->FocusLimitsSet(GetParam().high, GetParam().low), 1);
  EXPECT_EQ(device_->NativeFocusLimitsSet(GetParam().high, GetParam().low), 1);
  uint16_t low = 0;
  uint16_t high = 0;
  device_->FocusLimitsGet(&low, &high);
  EXPECT_EQ(low, GetParam().low);
  EXPECT_EQ(high, GetParam().high);
  // A host position of 1000 is the top of the range.
  MoveTo(255);
  const uint32_t top = Code();
  const int topDac = device_->FocusDACPositionGet();
  MoveTo(1000);
  EXPECT_EQ(Code(), top);
  EXPECT_EQ(device_->FocusDACPositionGet(), topDac);
  if (!GetParam().codeIsTheCoil) {
    return;
  }
  EXPECT_LE(Code(), GetParam().high);
  // A window past the chip's field: the lens goes to the chip's top code, not round to a low
  // one, and a ROHM move word keeps its command bits (without the 64742's three-byte ringing
  // control, which is no move word).
  device_->SlewRateControlSet(0);
  device_->NativeFocusLimitsSet(0, 4000);
  const size_t first = Writes();
  MoveTo(255);
  EXPECT_EQ(Code(), GetParam().topCode);
  if (GetParam().words) {
    for (const uint32_t word : WritesFrom(first)) {
      EXPECT_EQ(word & 0xF000u, 0xC000u) << std::hex << word;
      EXPECT_NE(word & 0x0C00u, 0x0C00u) << std::hex << word;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, OpenLoopFocus, testing::ValuesIn(kDrivers),
                         [](const testing::TestParamInfo<Driver>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace irisk
