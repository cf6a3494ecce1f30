// The projector driver's module data and checks on the emitter's model: the limits from the
// module's OTP, the current codes, the protection pacing, the configuration check, the host's
// module-data reads, the fixed-calibration module's serial number, and the lock-down after a stop
// that the chip did not take.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "irisk/drivers/strobes/tests/projector_bench.h"

namespace irisk {
namespace {

class ProjectorDriver : public ProjectorBench {};

// m = 160 gives (160 x 9860 + 990) / 1000 = 1578 mA; below 41 steps the floor of 395 mA; a flood
// count below 10 gives no flood current at all rather than a negative one.
TEST_F(ProjectorDriver, TheLimitsComeFromTheModulesOtp) {
  const struct {
    uint8_t m0, m1, k;
    uint32_t max0, max1, max2;
  } cases[] = {
      {160, 203, 46, 1578, 2002, 299},
      {40, 41, 9, 395, 405, 0},
  };
  for (const auto& c : cases) {
    sim::Fenn::SetLimitSteps(module_.fenn.otp(), c.m0, c.m1, c.k);
    module_.SetPowered(false);
    module_.SetPowered(true);
    Probe();
    ProjectorSpec spec = {};
    driver_->GetProjectorSpec(&spec);
    EXPECT_EQ(spec.defaultCurrent[0], c.max0);
    EXPECT_EQ(spec.defaultCurrent[1], c.max1);
    EXPECT_EQ(spec.defaultCurrent[2], c.max2);
    EXPECT_EQ(spec.kind >> 16, 0x203u) << "the hardware version from the OTP";
    EXPECT_EQ(spec.further[3], 0x50u) << "the capacitance chip's build";
  }
}

TEST_F(ProjectorDriver, CurrentCodes) {
  Probe();
  const struct {
    uint32_t microamps;
    uint8_t channel;
    uint8_t code;
  } cases[] = {
      {1529000, 1, 155}, {0, 2, 10}, {2600000, 0, 0xFF},
      {2514300, 0, 255}, {0, 0, 0},  {2032760, 2, 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(driver_->GetCurrentCode(c.microamps, c.channel), c.code)
        << c.microamps << " uA on " << int{c.channel};
  }
}

// Protection is entered for a hazard: from the first request on, ten are dark and the eleventh
// fires the safe dot.
TEST_F(ProjectorDriver, ProtectionPacesTenDarkThenASafeDot) {
  Probe();
  Fire(1500);
  Frames(2);
  driver_->EnterProtectionMode(true, 0);
  std::vector<double> fired;
  for (int i = 0; i < 22; ++i) {
    Program(Dot(1500));
    const sim::Time start = Now();
    Frames(1);
    const auto lit = Since(start);
    fired.push_back(lit.empty() ? 0 : lit.back().milliamps);
  }
  for (size_t i = 0; i < fired.size(); ++i) {
    EXPECT_NEAR(fired[i], i % 11 == 10 ? 394 : 0, 10) << "request " << i;
  }
  EXPECT_NE(driver_->ValidateConfig(0) & 0x20000, 0);
}

TEST_F(ProjectorDriver, TheConfigurationCheckWantsAStrobeAndReadsTheChipBack) {
  Probe();
  Fire(1000);
  Frames(3);
  EXPECT_EQ(driver_->ValidateConfig(1), 0);
  EXPECT_EQ(driver_->ValidateConfig(1), 0x10000) << "no strobe since the last check";
  Frames(1);
  EXPECT_EQ(driver_->ValidateConfig(1), 0);
  // A chip that answers nothing fails, and never with what an earlier read left behind.
  module_.fenn.SetPowered(false);
  EXPECT_EQ(driver_->ValidateConfig(0), 0x400);
}

TEST_F(ProjectorDriver, ModuleDataReadsStopAtTheImagesEnd) {
  Probe();
  std::vector<uint8_t> buffer(300, 0xEE);
  EXPECT_EQ(driver_->NVMDataGet(eProjectorComponent{0}, 60, buffer.data(), 2), 0u);
  EXPECT_EQ(driver_->NVMDataGet(eProjectorComponent{0}, 60, buffer.data(), 8), 4u);
  EXPECT_EQ(0, std::memcmp(buffer.data(), module_.fenn.otp().data() + 76, 4));
  EXPECT_EQ(driver_->NVMDataGet(eProjectorComponent{0}, 64, buffer.data(), 100), 0u);
  EXPECT_EQ(driver_->NVMDataGet(eProjectorComponent{0}, 0xFFFFFFF0, buffer.data(), 100), 0u);
  EXPECT_EQ(driver_->NVMDataGet(eProjectorComponent{1}, 200, buffer.data(), 16), 16u);
  EXPECT_EQ(0, std::memcmp(buffer.data(), module_.kelva.otp.data() + 200, 16));
  EXPECT_EQ(driver_->NVMDataGet(eProjectorComponent{1}, 216, buffer.data(), 16), 0u);
}

TEST_F(ProjectorDriver, TheFixedCalibrationModuleKeepsItsCurrent) {
  Probe();
  uint8_t serial[17] = "ABCDEFGHIJKJYKYZ";
  driver_->SetWirrelSN(serial, 5);  // too short to hold the tag: refused
  ProjectorSpec spec = {};
  driver_->GetProjectorSpec(&spec);
  EXPECT_EQ(spec.floodPulseWidth, 9000u);
  driver_->SetWirrelSN(serial, 16);
  uint32_t currents[3] = {0, 0, 40000};
  driver_->SetCalCurrents(currents);
  driver_->GetProjectorSpec(&spec);
  EXPECT_EQ(spec.floodPulseWidth, 2500u);
  EXPECT_EQ(spec.maxCurrent[2], 1754u);
}

// A chip that takes no stop: the projector is locked down, and no later allow or fire reaches it.
TEST_F(ProjectorDriver, AStopThatTheChipDoesNotTakeLocksTheProjectorDown) {
  Probe();
  Fire(1000);
  Frames(2);
  module_.fenn.SetPowered(false);
  driver_->LEDTorchControl(6);
  EXPECT_EQ(driver_->OnPermissionGet(), CStrobeDriver::kLockedDown);
  module_.fenn.SetPowered(true);
  driver_->AllowOn();
  driver_->Reset();
  Program(Dot(1000));
  const sim::Time start = Now();
  Frames(3);
  EXPECT_TRUE(Since(start).empty());
}

}  // namespace
}  // namespace irisk
