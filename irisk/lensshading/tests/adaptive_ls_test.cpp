// Adaptive lens shading: the temperature's road to its target and the tables it applies.

#include <gtest/gtest.h>

#include <memory>

#include "irisk/lensshading/CAdaptiveLS.h"
#include "irisk/lensshading/CLensShadingQuil.h"
#include "irisk/lensshading/lsc_calibration.h"
#include "irisk/lensshading/tests/lsc_fixture.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

sLsConfigMeta Frame(int16_t cctState = 1, uint16_t sceneValue = 0) {
  sLsConfigMeta m = {};
  m.cctState = cctState;
  m.sceneValue = sceneValue;
  return m;
}

class AdaptiveLS : public ::testing::Test {
 protected:
  void SetUp() override {
    als_->SetEnable(true, kALSMethodPolynomial);
    const sLsConfigMeta m = Frame();
    uint32_t cct = 4000;
    als_->UpdateT(&m, &cct);  // the restart after enabling
  }
  uint32_t Step(uint32_t* cct, const sLsConfigMeta& m = Frame()) {
    als_->UpdateT(&m, cct);
    return *cct;
  }
  std::unique_ptr<CAdaptiveLS> als_ = std::make_unique<CAdaptiveLS>();
};

TEST_F(AdaptiveLS, TargetFollowsTheManualTemperatureWithinItsLimits) {
  struct Case {
    uint32_t enable;
    uint32_t manual;
    uint32_t lower;
    uint32_t upper;
    uint16_t scene;
    uint32_t target;
  } cases[] = {
      {0, 6500, 0, 0, 0, 4000},        // not tracking: neutral whatever the scene
      {1, 6500, 0, 5000, 0, 6500},     // one limit 0: no clamping
      {1, 6500, 3000, 5000, 0, 5000},  // clamped
      {1, 2000, 3000, 5000, 0, 3000},
      {1, 6500, 3000, 5000, 65535, 4000},  // the brightest scene pulls both limits to 4000
      {1, 6500, 3000, 5000, 42767, 4500},  // halfway: upper limit (5000 + 4000) / 2
  };
  for (const Case& c : cases) {
    als_->SetALSManualCCT(c.enable, c.manual);
    als_->SetCCTLimits(c.lower, c.upper);
    uint32_t cct = 4100;
    EXPECT_EQ(Step(&cct, Frame(1, c.scene)), c.target) << c.manual << " " << c.scene;
  }
}

TEST_F(AdaptiveLS, ConvergesByItsWeightAndLandsWithinTheThreshold) {
  als_->SetALSManualCCT(1, 6500);
  als_->SetCCTFilter(kALSCCTConverge);
  als_->SetCCTConvSpeed(64, 256);  // a quarter of the way each frame
  als_->SetCCTDeltaThres(50);
  uint32_t cct = 2856;
  const uint32_t weight = 64 * 255 / 256;
  for (int frame = 0; frame < 60 && cct != 6500; ++frame) {
    const uint32_t before = cct;
    Step(&cct);
    if (6500 - before <= 50) {
      EXPECT_EQ(cct, 6500u);
    } else {
      EXPECT_EQ(cct, (weight * 6500 + (255 - weight) * before) / 255);
    }
  }
  EXPECT_EQ(cct, 6500u);
  EXPECT_EQ(als_->UpdateT(&static_cast<const sLsConfigMeta&>(Frame()), &cct), 0);
}

TEST_F(AdaptiveLS, InvalidOrSuspendedFramesKeepTheTemperature) {
  als_->SetALSManualCCT(1, 6500);
  uint32_t cct = 3000;
  const sLsConfigMeta notTracked = Frame(2);
  EXPECT_EQ(als_->UpdateT(&notTracked, &cct), 0);
  EXPECT_EQ(cct, 3000u);
  als_->SuspendALSUpdates(true);
  EXPECT_EQ(Step(&cct), 3000u);
  // Resuming restarts: the target applies at once.
  als_->SuspendALSUpdates(false);
  EXPECT_EQ(Step(&cct), 6500u);
}

TEST_F(AdaptiveLS, HostTablesOutOfRangeAreRefused) {
  const int64_t coeffs[5] = {1, 2, 3, 4, 5};
  const uint32_t ccts[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(als_->SetALSPolynomialTable(4, 4, 5000, coeffs), -1);
  EXPECT_EQ(als_->SetALSPolynomialTable(0, 9, 5000, coeffs), -1);
  EXPECT_EQ(als_->SetCCTTableForALS(5, ccts), -1);
  EXPECT_EQ(als_->SetALSPolynomialTable(2, 4, 5500, coeffs), 0);
  uint8_t count = 0;
  uint32_t cct = 0;
  int64_t back[4] = {};
  EXPECT_EQ(als_->GetALSPolynomialTable(2, &count, &cct, back), 0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(cct, 5500u);
  EXPECT_EQ(back[3], 4);
}

TEST(AdaptiveLSFastMode, TheSwitchIsLoggedInTheDriversOwnWords) {
  vrm::CNativeRig rig;
  CAdaptiveLS als;
  vrm::CNativeRig::LogTake();
  als.ALSFastmodeEnable(true);
  EXPECT_NE(vrm::CNativeRig::LogTake().find(
                "CAdaptiveLS::ALSFastmodeEnable(1) line 843: setting fastModeEn = 1 \n"),
            std::string::npos);
}

TEST_F(AdaptiveLS, ConvergenceWeightAboveOneIsHeldAtOne) {
  als_->SetALSManualCCT(1, 6500);
  als_->SetCCTFilter(kALSCCTConverge);
  als_->SetCCTConvSpeed(300, 100);
  uint32_t cct = 3000;
  EXPECT_EQ(Step(&cct), 6500u);
}

class AdaptiveLSTables : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(calibration_->Set(testing::CalibrationMessage(
                  17, 13, 32, 1024, 768, [](unsigned, uint32_t, uint32_t) { return 10000; })),
              kLSCAccepted);
    const sLSParamsCropped crop = testing::WholeFrame(1024, 768);
    shading_->GenerateLSProfile(calibration_->Config(), &crop, false, 1.0f, 256, true,
                                profile_.get());
    als_->SetParamsFullImage(1024, 768);
    als_->SetEnable(true, kALSMethodPolynomial);
    als_->SetParamsCroppedImage(&crop, profile_.get());
  }
  uint16_t Plane2At(uint32_t cct, uint32_t point) {
    auto p = std::make_unique<sLensShadingProfile>(*profile_);
    als_->UpdateALS(cct, p.get());
    return p->gain[kLSPlaneColour1][point];
  }
  std::unique_ptr<CLSCCalibration> calibration_ = std::make_unique<CLSCCalibration>();
  std::unique_ptr<CLensShadingQuil> shading_ = std::make_unique<CLensShadingQuil>();
  std::unique_ptr<sLensShadingProfile> profile_ = std::make_unique<sLensShadingProfile>();
  std::unique_ptr<CAdaptiveLS> als_ = std::make_unique<CAdaptiveLS>();
};

TEST_F(AdaptiveLSTables, CalibratedTemperaturesCopyTheirTablesAndOthersInterpolate) {
  // Table 1's polynomial is zero: f = 4096, the plane as generated.
  const uint32_t corner = 12 * 17 + 16;
  EXPECT_EQ(Plane2At(4000, corner), 10000);
  EXPECT_EQ(als_->ReferenceTable(1)[12 * 72 + 16], 10000);
  const uint16_t at2000 = Plane2At(2000, corner);
  const uint16_t at6000 = Plane2At(6000, corner);
  EXPECT_EQ(at2000, als_->ReferenceTable(0)[12 * 72 + 16]);
  EXPECT_EQ(at6000, als_->ReferenceTable(2)[12 * 72 + 16]);
  EXPECT_EQ(Plane2At(1000, corner), at2000);  // below the table: its first entry
  EXPECT_EQ(Plane2At(3000, corner), (1000u * 10000 + 1000u * at2000) / 2000);
  EXPECT_EQ(Plane2At(5500, corner), (1500u * at6000 + 500u * 10000) / 2000);
  // The corner lies (256, 192) from the centre (a quarter of the calibration size): d = 320,
  // and the default polynomials in real numbers, in units of 2^47.
  auto f = [](double c4, double c3, double c2) {
    const double d = 320;
    return 1.0 + (c4 * d * d * d * d + c3 * d * d * d + c2 * d * d) / 140737488355328.0 / 4096.0;
  };
  EXPECT_NEAR(at2000, 10000 * f(930359, -13792700416, 4221446876930), 3);
  EXPECT_NEAR(at6000, 10000 * f(-28745728, 22309400049, -4466321063936), 3);
  // The other planes are not adapted.
  auto p = std::make_unique<sLensShadingProfile>(*profile_);
  als_->UpdateALS(2000, p.get());
  EXPECT_EQ(p->gain[kLSPlaneColour2][corner], 10000);
}

TEST_F(AdaptiveLSTables, HalfPatternAdaptsTheLeftHalfOnly) {
  als_->EnableHalfALSC(true);
  EXPECT_NE(Plane2At(2000, 12 * 17 + 0), 10000);
  EXPECT_EQ(Plane2At(2000, 12 * 17 + 16), 10000);
}

TEST_F(AdaptiveLSTables, NothingWhileDisabled) {
  als_->SetEnable(false, kALSMethodPolynomial);
  EXPECT_EQ(Plane2At(2000, 0), 10000);
  EXPECT_EQ(als_->CurrentCct(), 4000u);
}

}  // namespace
}  // namespace irisk
