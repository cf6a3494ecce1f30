// The visco-elastic plant model: its creep leads at their reference temperature are the Tustin
// forms of the calibrated creep, they follow the temperature along a parabola that stops at its
// turning point, and in high-temperature mode they blend along the lens position.
#include <gtest/gtest.h>

#include <cmath>

#include "irisk/drivers/lens/control/CApsAbrunModel.h"

namespace irisk {
namespace {

// The high-frequency gain of k (1 - z^-1) / (1 - p z^-1), at z = -1: rho for rho tau s/(tau s + 1).
float CreepGain(float k, float p) { return 2.0f * k / (1.0f + p); }

CNVMAPSControllerParam Calibration() {
  CNVMAPSControllerParam p{};
  p.afResFreq = 72.0f;
  p.afResQ = 0.9f;
  p.veValid = 1;
  p.veLowTau1 = 0.002f;
  p.veLowTau2 = 0.05f;
  p.veLowRho1 = 0.3f;
  p.veLowRho2 = -0.2f;
  p.veLowTemp = 25.0f;
  p.veHighTau1 = 0.003f;
  p.veHighTau2 = 0.06f;
  p.veHighRho1 = 0.5f;
  p.veHighRho2 = -0.4f;
  p.veHighTemp = 60.0f;
  p.afResFreqHighTemp = 65.0f;
  p.afResQHighTemp = 0.8f;
  p.veBlendPos1 = 1000.0f;
  p.veBlendPos2 = 3000.0f;
  return p;
}

TEST(ApsAbrunModel, AtItsReferenceTemperatureTheLeadsAreTheCalibratedCreep) {
  CApsAbrunModel model(18);
  CNVMAPSControllerParam p = Calibration();  // no high-temperature set: 0.9 low + 0.1 high
  model.setNVMParameters(&p);
  EXPECT_FALSE(model.HighTemperature());
  model.setTemperature(0.9f * 25.0f + 0.1f * 60.0f);
  abrunModel_t m{};
  model.useTemperature(2000.0f, &m);
  EXPECT_FLOAT_EQ(m.f0, 72.0f);
  EXPECT_NEAR(m.zeta, 0.5f / (3.0f * 0.9f), 1e-6f);
  EXPECT_FLOAT_EQ(m.gainRatio, 1.0f);
  EXPECT_NEAR(CreepGain(m.lead1K, m.lead1P), 0.9f * 0.3f + 0.1f * 0.5f, 1e-5f);
  EXPECT_NEAR(CreepGain(m.lead2K, m.lead2P), 0.9f * -0.2f + 0.1f * -0.4f, 1e-5f);
  EXPECT_FLOAT_EQ(m.position, 2000.0f);
}

TEST(ApsAbrunModel, LeadsFollowTheTemperatureUpToTheTurningPoint) {
  CApsAbrunModel model(19);
  CNVMAPSControllerParam p = Calibration();
  p.veValid = 0;  // the default creep of the saddle-point Q, referred to 30 °C
  p.afResQSaddle = 0.8f;
  model.setNVMParameters(&p);
  const auto k1At = [&](float temperature) {
    model.setTemperature(temperature);
    abrunModel_t m{};
    model.useTemperature(0.0f, &m);
    EXPECT_FLOAT_EQ(m.gainRatio, 1.0f);  // Q keeps still without a high-temperature set
    return m.lead1K;
  };
  const float at30 = k1At(30.0f);
  const float rho1 = 5.712956f * 0.8f - 5.1172104f * 0.64f + 0.12113388f;
  EXPECT_NEAR(CreepGain(at30, (2 * 0.0016649445f - 0.001f) / (0.001f + 2 * 0.0016649445f)), rho1,
              1e-4f);
  // 1 + a (T - 30)² + b (T - 30) with a = 0.00035986, b = -0.028385: falling, flat from
  // about 39 K above.
  EXPECT_NEAR(k1At(40.0f) / at30, 1.0f + 0.00035985999f * 100.0f - 0.28385f, 1e-5f);
  EXPECT_NEAR(k1At(70.0f), k1At(80.0f), 1e-6f);
  EXPECT_LT(k1At(69.0f), k1At(50.0f));
}

TEST(ApsAbrunModel, HighTemperatureModeBlendsAlongThePosition) {
  CApsAbrunModel model(20);
  CNVMAPSControllerParam p = Calibration();
  p.veHighTempValid = 1;
  model.setNVMParameters(&p);
  EXPECT_TRUE(model.HighTemperature());
  abrunModel_t m{};
  model.getUpdatedModelCoeff(&m);
  EXPECT_FLOAT_EQ(m.f0, 65.0f);
  EXPECT_NEAR(m.zeta, 0.5f / 0.8f, 1e-6f);
  // At 60 °C the high set sits at its reference; the low set has moved along its own law.
  model.setTemperature(60.0f);
  abrunModel_t low{}, mid{}, high{}, beyond{};
  model.useTemperature(500.0f, &low);
  model.useTemperature(2000.0f, &mid);
  model.useTemperature(3000.0f, &high);
  model.useTemperature(5000.0f, &beyond);
  EXPECT_NEAR(CreepGain(high.lead1K, high.lead1P), 0.5f, 1e-5f);
  EXPECT_NEAR(mid.lead1K, 0.5f * (low.lead1K + high.lead1K), 1e-6f);
  EXPECT_NEAR(beyond.lead1K - high.lead1K, high.lead1K - low.lead1K, 1e-5f);  // not limited
  EXPECT_NE(low.gainRatio, 1.0f);                               // Q follows the temperature here
  EXPECT_NEAR(low.zeta, 0.5f / (0.8f * low.gainRatio), 1e-5f);  // base Q 0.8
}

TEST(ApsAbrunModel, Versions) {
  EXPECT_TRUE(CApsAbrunModel::HasVersion(18));
  EXPECT_TRUE(CApsAbrunModel::HasVersion(20));
  EXPECT_FALSE(CApsAbrunModel::HasVersion(21));
  EXPECT_FALSE(CApsAbrunModel::HasVersion(17));
}

}  // namespace
}  // namespace irisk
