// The APS model driver: which controller a calibration record makes and selects, what a record
// without a usable controller leaves (nothing that drives), and the selected controller holding a
// simulated actuator through the driver's integer steps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "irisk/drivers/lens/control/CApsModelDrv.h"
#include "irisk/records/aps_calibration.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

sApsCalData Record(int main, int innerLoop = 31, int abrun = 31) {
  sApsCalData cal{};
  cal.controllerVersion = main;
  cal.controllerVersionIL = innerLoop;
  cal.controllerVersionInverseDamp = abrun;
  cal.afResFreq = 72.0f;
  cal.afResFreqQ = 0.9f;
  cal.vcmSagUm = 12.0f;
  cal.APS_Lin_C1 = 1.0f;
  return cal;
}

class ApsModelDriver : public testing::Test {
 protected:
  std::string Log() { return vrm::CNativeRig::LogTake(); }
  vrm::CNativeRig rig;
  CApsModelDrv driver{"ApsModel0", nullptr};
};

TEST_F(ApsModelDriver, AMainKq8xLooksInTheEmptyInnerLoopSlot) {
  const sApsCalData cal = Record(21);
  driver.SetCalibrationData(&cal);
  EXPECT_FALSE(driver.HasController());
  Log();
  int command = 77, feedForward = 88;
  driver.Step(100, 90, &command, &feedForward);
  EXPECT_NE(Log().find("ApsModel0: Step: Controller not selected."), std::string::npos);
  EXPECT_EQ(command, 77);
  EXPECT_EQ(feedForward, 88);
  EXPECT_EQ(driver.ModifyControllerForTemperture(1000.0f), 0.0f);
}

TEST_F(ApsModelDriver, TheMainControllerEndsUpSelected) {
  const sApsCalData cal = Record(10, 17);
  driver.SetCalibrationData(&cal);
  EXPECT_EQ(driver.SelectedControllerVer(), 10u);
  EXPECT_FALSE(driver.QueryUseWithInnerLoop());
  sInnerLoopParams params{};
  driver.QueryInnerLoopParam(&params);
  EXPECT_EQ(params.enable, 1);  // as the inner-loop controller reported it
  driver.SelectController(17);
  EXPECT_TRUE(driver.QueryUseWithInnerLoop());
  EXPECT_FLOAT_EQ(driver.ModifyControllerForTemperture(0.0f), 3.7737999f);
  driver.Info();
  EXPECT_NE(Log().find("controller [z]: Kq7x Controller ZB-P: C4.1 w/ inner-loop"),
            std::string::npos);
}

// Versions whose tables the image does not have, and versions that never existed, make nothing:
// the loop runs its open-loop backup rather than a controller of unknown numbers.
TEST_F(ApsModelDriver, VersionsWithoutAControllerMakeNone) {
  for (int version : {0, 1, 2, 3, 4, 5, 6, 7, 23, 30}) {
    Log();
    const sApsCalData cal = Record(version);
    driver.SetCalibrationData(&cal);
    EXPECT_FALSE(driver.HasController()) << version;
    EXPECT_NE(
        Log().find("CreateController: Unsupported controller version " + std::to_string(version)),
        std::string::npos);
  }
  driver.Info();
  EXPECT_NE(Log().find("controller [z]: Unknown"), std::string::npos);
}

// A resonance from module memory that is 0, negative or no number designs no controller.
TEST_F(ApsModelDriver, AnUnusableResonanceDesignsNothing) {
  for (float frequency : {0.0f, -70.0f, std::numeric_limits<float>::quiet_NaN()}) {
    sApsCalData cal = Record(8);
    cal.afResFreq = frequency;
    Log();
    driver.SetCalibrationData(&cal);
    EXPECT_FALSE(driver.HasController()) << frequency;
    EXPECT_NE(Log().find("Unsupported calibration for the main controller version 8"),
              std::string::npos);
  }
  sApsCalData cal = Record(8);
  cal.afResFreqQ = 0.0f;
  driver.SetCalibrationData(&cal);
  EXPECT_FALSE(driver.HasController());
  // The high-temperature model divides by the distance of its blend positions, which a record
  // without a current-to-position map puts both at 0.
  cal = Record(8, 31, 19);
  cal.veModelValid = 1;
  cal.veResFreqValid = 1;
  cal.afResFreqHTemp = 65.0f;
  cal.afResFreqQHTemp = 0.8f;
  cal.mcupPeak = 1200;
  cal.afPeakAux = 1100;
  Log();
  driver.SetCalibrationData(&cal);
  EXPECT_NE(Log().find("Unsupported calibration for the feed-forward controller version 19"),
            std::string::npos);
  EXPECT_TRUE(driver.HasController());  // the main controller does not need the model
  // Creep constants that are no number.
  cal.mcupPeak = 1400;
  cal.aps_vcm_c1_ummA = 2.0f;
  cal.VE_HighTemp_tau2 = std::numeric_limits<float>::infinity();
  Log();
  driver.SetCalibrationData(&cal);
  EXPECT_NE(Log().find("Unsupported calibration for the feed-forward controller version 19"),
            std::string::npos);
}

// A module with a high-temperature creep set: the plant model follows the lens temperature, and
// the inner-loop gain that the driver hands back follows the model's Q, adapted only when the
// temperature moved by 5 degrees or more.
TEST_F(ApsModelDriver, ThePlantModelFollowsTheTemperature) {
  sApsCalData cal = Record(12, 21, 19);
  cal.afResFreqQ = 0.8f;
  cal.veModelValid = 1;
  cal.veResFreqValid = 1;
  cal.afResFreqHTemp = 66.0f;
  cal.afResFreqQHTemp = 0.85f;
  cal.VE_LowTemp_tau1 = 0.002f;
  cal.VE_LowTemp_tau2 = 0.05f;
  cal.VE_LowTemp_rho1 = 0.3f;
  cal.VE_LowTemp_rho2 = -0.2f;
  cal.VE_LowTemp = 25.0f;
  cal.VE_HighTemp_tau1 = 0.003f;
  cal.VE_HighTemp_tau2 = 0.06f;
  cal.VE_HighTemp_rho1 = 0.5f;
  cal.VE_HighTemp_rho2 = -0.4f;
  cal.VE_HighTemp = 60.0f;
  cal.aps_vcm_c1_ummA = 2.0f;  // µm per mA
  cal.mcupPeak = 1400;
  cal.afPeakAux = 1300;
  driver.SetCalibrationData(&cal);
  EXPECT_EQ(driver.SelectedControllerVer(), 12u);
  driver.SelectController(21);
  ASSERT_TRUE(driver.HasController());
  driver.SetTemperature(60.0f);
  const float hot = driver.ModifyControllerForTemperture(100.0f);
  driver.SetTemperature(57.0f);  // less than 5 degrees: nothing changes
  EXPECT_EQ(driver.ModifyControllerForTemperture(100.0f), hot);
  driver.SetTemperature(25.0f);
  const float cold = driver.ModifyControllerForTemperture(100.0f);
  EXPECT_NE(cold, hot);
  EXPECT_GE(cold, 5.25f);  // version 21's range
  EXPECT_LE(cold, 6.5f);
  int command = 0, feedForward = 0;
  driver.SetControlArch(kApsArchFeedForwardDob);
  for (int k = 0; k < 50; ++k) {
    driver.Step(3000, 2900, &command, &feedForward);
  }
  // A filter designed into NaN would give 0 here (the conversion takes NaN to 0).
  EXPECT_NE(command, 0);
  EXPECT_LT(std::abs(command), 100000);
}

// Through the driver's integer steps the selected controller holds a 72 Hz actuator: judged by a
// plain simulation of the actuator's resonance with unit gain.
TEST_F(ApsModelDriver, StepsHoldAnActuator) {
  const sApsCalData cal = Record(12);
  driver.SetCalibrationData(&cal);
  ASSERT_TRUE(driver.HasController());
  driver.SetGravity(1.0f);
  const double w = 2.0 * M_PI * 72.0, zeta = 0.5 / 0.9, dt = 1e-5;
  double z = 0.0, v = 0.0;
  for (int k = 0; k < 400; ++k) {
    int command = 0, feedForward = 0;
    driver.Step(12800, static_cast<int>(z), &command, &feedForward);
    for (int i = 0; i < 100; ++i) {  // 1 ms of the plant, finely integrated
      const double a = w * w * (command + feedForward - z) - 2.0 * zeta * w * v;
      v += a * dt;
      z += v * dt;
    }
  }
  EXPECT_NEAR(z, 12800.0, 20.0);
  driver.SetMode(kApsModeOff);  // resets the controller: from rest, the first command is 0
  int command = 5, feedForward = 5;
  driver.Step(12800, 0, &command, &feedForward);
  EXPECT_EQ(command, 0);
}

}  // namespace
}  // namespace irisk
