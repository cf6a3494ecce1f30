// The ROHM64303 driver against the simulator's chip and lens plant: its probe and bring-up, the
// landing and wake loops, the position of its two per-side models with a calibration measured on
// the plant, and its limits.

#include <gmock/gmock.h>

#include <cstdint>

#include "irisk/drivers/actuators/CAutoFocusROHM64303.h"
#include "irisk/drivers/actuators/tests/voice_coil_bench.h"
#include "sim/devices/lens/calibration.h"

namespace irisk {
namespace {

class FocusROHM64303 : public VoiceCoilOnTheModel {
 protected:
  FocusROHM64303() {
    Place(sim::FocusChip::kRohm64303);
    master_.Attach(0x0D, chip_->hall_port());
  }
  ~FocusROHM64303() override {
    delete device_;
    device_ = nullptr;
    master_.Detach(0x0D);
  }
  /// Waits as the lens controller does, calling until the step answers 1.
  template <typename Step>
  int Loop(Step step) {
    uint32_t delay = 0;
    int calls = 0;
    while ((device_->*step)(&delay) == 0 && ++calls < 10) {
      Wait(delay);
    }
    return calls;
  }
};

TEST_F(FocusROHM64303, ProbeBringsUpItsOwnChipOnlyAndAnAbsentOneIsNoBusError) {
  master_.Detach(0x0D);
  const uint32_t errors = smb_->CounterGet();
  EXPECT_EQ(Attach(CAutoFocusROHM64303::IsAttached), nullptr);
  EXPECT_EQ(smb_->CounterGet(), errors);
  master_.Attach(0x0D, chip_->hall_port());
  chip_->registers.SetValue(0x00, 0x0005);
  EXPECT_EQ(Attach(CAutoFocusROHM64303::IsAttached), nullptr);
  chip_->registers.SetValue(0x00, 0x0003);
  ASSERT_NE(Attach(CAutoFocusROHM64303::IsAttached), nullptr);
  EXPECT_EQ(device_->IDGet(), 0x64303u);
  // It offers the lens controller no position loop: it moves by codes only.
  EXPECT_EQ(device_->ApsFlagGet(), 0);
  // Brought up inside the probe: the set-up ends with the coil at rest.
  EXPECT_EQ(Code(), 1024u);
  EXPECT_THAT(chip_->registers.WritesTo(0x06), testing::ElementsAre(0x027Du));
}

TEST_F(FocusROHM64303, LandingAndWakeLoopsFinishAlsoAfterADirectStandby) {
  ASSERT_NE(Attach(CAutoFocusROHM64303::IsAttached), nullptr);
  device_->Standby(false);
  device_->FocusLimitsSet(100, 900);
  EXPECT_LT(Loop(&CAutoFocusDevice::StandbyToInfinity), 10);
  EXPECT_EQ(Code(), 200u);
  device_->MoveToPosition(180);
  EXPECT_LT(Loop(&CAutoFocusDevice::InfinityToStandby), 10);
  EXPECT_EQ(Code(), 1024u);
  // A teardown straight into standby, then a wake.
  device_->Standby(false);
  device_->MoveToPosition(255);
  device_->Standby(true);
  device_->Standby(false);
  EXPECT_LT(Loop(&CAutoFocusDevice::StandbyToInfinity), 10);
  EXPECT_EQ(Code(), 200u);
}

TEST_F(FocusROHM64303, ReportedPositionIsThePlantsWithinAMicrometre) {
  ASSERT_NE(Attach(CAutoFocusROHM64303::IsAttached), nullptr);
  const sApsCalData cal =
      sim::GenerateApsCalibration({.plant = plant_.parameters(),
                                   .west = chip_->west,
                                   .east = chip_->east,
                                   .ma_per_code = sim::FocusChip::kRohm64303.law.ma_per_code});
  device_->APSCalibrationDataSet(&cal);
  device_->Standby(false);
  for (const double celsius : {-10.0, 25.0, 60.0}) {
    plant_.SetCelsius(celsius);
    device_->SensorTemperatureSet(static_cast<float>(celsius));
    for (const uint16_t position : {130, 150, 170, 190}) {
      device_->MoveToPosition(position);
      vrm::os::TaskDelay(300);
      device_->ApsGetRawSensorMeasurement(nullptr, nullptr, nullptr, true);
      int z = 0;
      device_->APSGetPosition(&z, 0, 0, 0.0f, false);
      EXPECT_NEAR(z / 256.0, plant_.focus.Position(), 1.0)
          << celsius << " C, position " << position;
    }
  }
}

TEST_F(FocusROHM64303, LimitsAndPositionsStayInsideTheChipsField) {
  ASSERT_NE(Attach(CAutoFocusROHM64303::IsAttached), nullptr);
  device_->Standby(false);
  device_->FocusLimitsSet(0, 1100);
  uint16_t low = 0;
  uint16_t high = 0;
  device_->FocusLimitsGet(&low, &high);
  EXPECT_EQ(low, 0u);  // 1 halved
  EXPECT_EQ(high, 1023u);
  device_->MoveToPosition(255);
  EXPECT_EQ(Code(), 2039u);  // 1 + 2046 x 255 / 256
  // An inverted window is refused; a position past the range stops at the chip's top code.
  device_->FocusLimitsSet(900, 100);
  device_->FocusLimitsGet(&low, &high);
  EXPECT_EQ(high, 1023u);
  device_->MoveToPosition(1000);
  EXPECT_EQ(Code(), 2047u);
}

}  // namespace
}  // namespace irisk
