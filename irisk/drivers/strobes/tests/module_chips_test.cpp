// The projector module's capacitance and temperature chips on their models: which arming states
// the probe takes, what an armed chip is spared, the capacitance and the temperature against what
// the models hold, the thermistor calibration from the OTP image against a standard 10 kOhm part.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "irisk/drivers/strobes/CJubo.h"
#include "irisk/drivers/strobes/CKelva.h"
#include "irisk/drivers/strobes/tests/module_bench.h"

namespace irisk {
namespace {

class ModuleChips : public ModuleBench {
 protected:
  std::unique_ptr<CKelva> ProbeKelva() {
    return std::unique_ptr<CKelva>(CKelva::IsAttached(smb_, "ProjectorKV", nullptr));
  }
  /// The scale of one count of the model's measurement.
  static double CountScale() {
    const double x = sim::Kelva::kTrimX, y = sim::Kelva::kTrimY;
    return (0.04 * x + (0.989 * y - x) * 0.04 / 600 * 200) * 1.957842912754752;
  }
};

TEST_F(ModuleChips, TheProbeTakesArmingStatesZeroOneTwoAndSixOnly) {
  for (uint32_t state = 0; state < 8; ++state) {
    module_.kelva.status = state << 1;
    const bool taken = state == 0 || state == 1 || state == 2 || state == 6;
    EXPECT_EQ(ProbeKelva() != nullptr, taken) << "arming state " << state;
  }
}

TEST_F(ModuleChips, AnUnarmedChipMeasuresTheModelsCapacitance) {
  module_.kelva.capacitance = 2500;
  auto kelva = ProbeKelva();
  ASSERT_NE(kelva, nullptr);
  EXPECT_NEAR(kelva->Capacitance(kMeasureStartAndWait), 2500, CountScale() + 1);
  EXPECT_EQ(kelva->Capacitance(kMeasureStartOnly), 0u) << "started, not read";
  Wait(1);
  EXPECT_NEAR(kelva->Capacitance(kMeasureReadOnly), 2500, CountScale() + 1);
}

TEST_F(ModuleChips, AnArmedChipWithoutMeasurementsSeesNoTraffic) {
  module_.kelva.status = 1 << 1;
  auto kelva = ProbeKelva();
  ASSERT_NE(kelva, nullptr);
  kelva->PowerOn();
  kelva->PowerOff();
  EXPECT_EQ(kelva->Capacitance(kMeasureStartAndWait), 0u);
  EXPECT_TRUE(module_.kelva.writes().empty());
  // Armed with measurements (state 6), a start-only call still waits and converts.
  module_.kelva.status = 6 << 1;
  module_.kelva.capacitance = 1800;
  kelva = ProbeKelva();
  ASSERT_NE(kelva, nullptr);
  EXPECT_NEAR(kelva->Capacitance(kMeasureStartOnly), 1800, CountScale() + 1);
}

/// A coefficient's mantissa field and exponent as the OTP image holds them.
void Encode(std::array<uint8_t, 216>& image, int at, int exponentAt, bool highNibble,
            double value) {
  int exponent = 0;
  double n = std::abs(value);
  while (n < 1.0) {
    n *= 10;
    ++exponent;
  }
  // Four significant digits fit the 14-bit mantissa, read back as one digit before the point.
  const auto m = static_cast<uint32_t>(std::lround(n * 1000));
  image[at] = static_cast<uint8_t>((value > 0 ? 0x80 : 0) | (m >> 7));
  image[at + 1] = static_cast<uint8_t>((m & 0x7F) << 1);
  image[exponentAt] |= static_cast<uint8_t>(highNibble ? exponent << 4 : exponent);
}

// Steinhart-Hart coefficients fitted to a 10 kOhm, B = 3435 thermistor, whose table gives 0 °C at
// 28.70 kOhm, 25 °C at 10 kOhm and 85 °C at 1.451 kOhm; the cubic term is 0, a mantissa of 0.
TEST_F(ModuleChips, TheThermistorCalibrationOfEitherLayoutGivesTheStandardTable) {
  const struct {
    uint8_t version;
    int build;
    int mantissas;
    int exponents;
  } layouts[] = {{4, 28, 52, 58}, {5, 11, 64, 70}};
  for (const auto& layout : layouts) {
    std::array<uint8_t, 216> image = {};
    image[0] = layout.version;
    image[layout.build] = 0x51;
    Encode(image, layout.mantissas, layout.exponents, true, 6.727e-4);
    Encode(image, layout.mantissas + 2, layout.exponents, false, 2.911e-4);
    module_.kelva.otp = image;
    auto kelva = ProbeKelva();
    ASSERT_NE(kelva, nullptr);
    EXPECT_EQ(kelva->GetBrimselBuild(), 0x51) << int{layout.version};
    EXPECT_NEAR(kelva->TemperatureCal(28704), 0.0, 0.1) << int{layout.version};
    EXPECT_NEAR(kelva->TemperatureCal(10000), 25.0, 0.1) << int{layout.version};
    EXPECT_NEAR(kelva->TemperatureCal(1451), 85.0, 0.1) << int{layout.version};
    EXPECT_NEAR(kelva->TemperatureCal(25.0f), 25.0, 0.3) << "through a nominal part";
  }
}

TEST_F(ModuleChips, ANewImageWithoutCalibrationLeavesTheConversionToTheProjector) {
  auto kelva = ProbeKelva();
  ASSERT_NE(kelva, nullptr);
  uint32_t length = 0;
  const char* serial = kelva->GetBrimselSN(&length);
  EXPECT_EQ(length, CKelva::kSerialBytes);
  EXPECT_NE(serial[0], '\0');
  EXPECT_EQ(kelva->GetBrimselBuild(), 0x50);
  EXPECT_EQ(kelva->TemperatureCal(10000), CKelva::kUnusable);
  // The debug command sets coefficients in units of 1e-8.
  kelva->SpecialFn(3, 100930, 23784, 20);
  EXPECT_NEAR(kelva->TemperatureCal(10000), 25.0, 0.5);
}

TEST_F(ModuleChips, TheTemperatureChipReadsTheModelsTemperatureInItsSteps) {
  module_.jubo.thermometer = nullptr;  // its own temperature, not the module's thermal mass
  std::unique_ptr<CJubo> jubo(CJubo::IsAttached(nullptr, "ProjectorJB", nullptr));
  ASSERT_NE(jubo, nullptr);
  EXPECT_TRUE(jubo->Identified());
  for (double t : {30.0, 50.0, 75.0, 10.0}) {
    module_.jubo.temperature = t;
    const int read = jubo->GetTemperature(false);
    EXPECT_LE(std::abs(read - t), 2.58) << t;
  }
  module_.jubo.temperature = 60;
  jubo->GetTemperature(true);
  Wait(1);
  EXPECT_LE(std::abs(jubo->GetTemperature(true) - 60), 2.58) << "the conversion started before";
  module_.jubo.status = 0x12;
  EXPECT_EQ(jubo->Status(), 0x12u);
  link_.down = true;
  EXPECT_EQ(jubo->GetTemperature(false), CJubo::kNoTemperature);
  EXPECT_EQ(jubo->Status(), 0xFFFFFFFFu);
}

TEST_F(ModuleChips, NoMotionLinkNoTemperatureChip) {
  CMotionCaptureBase::pInstance = nullptr;
  EXPECT_EQ(CJubo::IsAttached(nullptr, "ProjectorJB", nullptr), nullptr);
}

}  // namespace
}  // namespace irisk
