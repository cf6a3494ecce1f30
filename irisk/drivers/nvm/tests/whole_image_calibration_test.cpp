// The stabilisation and focus-position-sensor records of the whole-image parsers, over blocks
// written from the layout tables, judged against values worked out by hand from the formulas'
// definitions: gains, axes, the hard stops of each family, the sag and the dynamic-distortion fit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "irisk/drivers/nvm/CNVMParserV4.h"
#include "irisk/drivers/nvm/tests/whole_image_fixture.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::sImage;
namespace place = testing::place;

constexpr uint16_t kHalfHalf = 0x3800;                   // 0.5
constexpr uint16_t kHalfThreeAndThreeQuarters = 0x4380;  // 3.75

template <typename Parser>
struct sParsed {
  explicit sParsed(const sImage& image)
      : bytes(new uint8_t[image.bytes.size()]),
        parser((std::memcpy(bytes.get(), image.bytes.data(), image.bytes.size()), "NVM"), nullptr,
               bytes.get(), static_cast<uint32_t>(image.bytes.size())) {}
  std::unique_ptr<uint8_t[]> bytes;
  Parser parser;
};

// A stabilisation block whose gains are easy to follow: coils 1.0, sensitivities 2.0, Hall
// ratios 0.5, every angle 0 and the neutral positions 0; the Hall readings of the +X stop are
// -500 and 2000 (offsets 60, 62), of the -X stop 400 and -3000 (64, 66).
void WriteTorvi(sImage& image, uint8_t revision) {
  const size_t t = place::kTorviCal;
  image.U8(t, revision);
  image.U8(t + 2, 0x12);
  image.U8(t + 3, 0x34);
  image.U8(t + 4, 7);
  image.U8(t + 5, 9);
  image.U16(t + 6, testing::kHalfTwo);  // fudge 2.0
  image.U16(t + 8, testing::kHalfOne);
  image.U16(t + 10, testing::kHalfOne);
  image.U16(t + 28, testing::kHalfTwo);
  image.U16(t + 30, testing::kHalfTwo);
  for (const size_t ratio : {48, 50, 52, 54}) {
    image.U16(t + ratio, kHalfHalf);
  }
  image.U16(t + 56, testing::kHalfOneAndQuarter);
  image.U16(t + 32, testing::kHalfMinusThree);
  image.U16(t + 60, static_cast<uint16_t>(-500));
  image.U16(t + 62, 2000);
  image.U16(t + 64, 400);
  image.U16(t + 66, static_cast<uint16_t>(-3000));
  image.U16(t + 80, testing::kHalfTwo);  // a coupling of the focus coil
}

sImage SecondLayoutTorvi(uint8_t project, uint8_t build) {
  sImage image(place::kImageSize);
  testing::WriteHeader(image, 2, project, build);
  WriteTorvi(image, 3);
  return image;
}

class WholeImageCalibration : public ::testing::Test {
 protected:
  void SetUp() override { vrm::CNativeRig::LogTake(); }
  vrm::CNativeRig rig_;
};

TEST_F(WholeImageCalibration, SecondLayoutTeleModelFromFactoryValues) {
  sParsed<CNVMParserV2> p(SecondLayoutTorvi(24, 0x45));
  sOisCalData cal{};
  cal.oisFlags = 0x41;
  ASSERT_EQ(p.parser.GetOISCalData(&cal), 0);
  // Factory neutral positions: the fudge factor is 1.0, and there is no gain factor.
  EXPECT_EQ(cal.calFudgeFactor, 1.0f);
  EXPECT_EQ(cal.hToMicrons[0], 65536);  // 65536 / (2.0 * 0.5)
  EXPECT_EQ(cal.micronsToB[0], 256);
  EXPECT_EQ(cal.emCoupling[1], 65536);  // 2.0 / 1.0 * (1 - 0.5) * 65536
  EXPECT_FLOAT_EQ(cal.radiansFromXtoH[0], static_cast<float>(-M_PI));
  EXPECT_EQ(cal.zulp_BzH_emCoupling_p[0], -2.0f);
  // +X: a = 2000 - 1023 (the coupling at full drive), b = 500; 256 a - 256 b.
  EXPECT_EQ(cal.hardStopPX, 122112);
  // -X: a = -3000 + 1023, b = -400.
  EXPECT_EQ(cal.hardStopNX, -403712);
  // The Y stops see the sine of 0 and of -pi: within 90 µm, so the defaults stand.
  EXPECT_EQ(cal.hardStopPY, 23040);
  EXPECT_EQ(cal.hardStopNY, -23040);
  EXPECT_EQ(cal.oisControllerVersion, 7);
  EXPECT_EQ(cal.oisFlags, 0x49);  // new calculation and model computed, bit 0 kept
  EXPECT_EQ(cal.hallOffsetTrim[1], 9);
  EXPECT_EQ(cal.focusActuatorId, 3);
}

TEST_F(WholeImageCalibration, SecondLayoutReCalibrationTruncatesBeforeScaling) {
  sImage image = SecondLayoutTorvi(24, 0x45);
  const size_t r = place::kTorviReCalV2;
  image.U8(r, 0x26);         // revision bits 001, neutral positions and fudge factor present
  image.U16(r + 2, 0x3B9A);  // 0.95
  image.U16(r + 4, kHalfThreeAndThreeQuarters);
  image.U16(r + 6, testing::kHalfTwo);
  sParsed<CNVMParserV2> p(image);
  sOisCalData cal{};
  ASSERT_EQ(p.parser.GetOISCalData(&cal), 0);
  EXPECT_EQ(cal.neutralHallPosition[0], -768);  // -trunc(3.75) * 256
  EXPECT_EQ(cal.neutralHallPosition[1], 512);
  EXPECT_EQ(cal.calFudgeFactor, 1.0f);  // project 24 keeps 1.0 whatever the block says
  EXPECT_EQ(cal.hToMicrons[0], 65536);

  // Project 23 takes the fixed fudge of a re-calibrated module and the gain factor.
  image.U8(place::kBuildInfo + 2, 23);
  sParsed<CNVMParserV2> wide(image);
  ASSERT_EQ(wide.parser.GetOISCalData(&cal), 0);
  EXPECT_EQ(cal.calFudgeFactor, 0.9637f);
  EXPECT_EQ(cal.neutralHallPosition[0], 512);
  EXPECT_EQ(cal.oisControllerVersion, 8);
}

TEST_F(WholeImageCalibration, OtherProjectsGetOnlyTheCommonPart) {
  sParsed<CNVMParserV2> p(SecondLayoutTorvi(30, 0x45));
  sOisCalData cal{};
  cal.hardStopPX = 77;
  cal.oisControllerVersion = 5;
  ASSERT_EQ(p.parser.GetOISCalData(&cal), 0);
  EXPECT_EQ(cal.calFudgeFactor, 2.0f);
  EXPECT_EQ(cal.hardStopPX, 77);
  EXPECT_EQ(cal.oisControllerVersion, 5);
  EXPECT_EQ(cal.oisFlags, 0x08);
}

TEST_F(WholeImageCalibration, FourthLayoutTeleFamilyAgreesWithTheSecondWithoutQuadraticTerms) {
  sImage image = SecondLayoutTorvi(24, 0x45);
  WriteTorvi(image, 4);
  image.U16(place::kTorviCal + 6, testing::kHalfOne);
  sParsed<CNVMParserV4> p(image);
  sOisCalData cal{};
  ASSERT_EQ(p.parser.GetOISCalData(&cal), 0);
  EXPECT_EQ(cal.hardStopPX, 122112);
  EXPECT_EQ(cal.hardStopNX, -403712);
  EXPECT_EQ(cal.zulpCoefA[0], 1.25f);  // the interaction coefficients
  EXPECT_EQ(cal.zulpCoefB[0], -3.0f);
  EXPECT_EQ(cal.oisControllerVersion, 17);
}

TEST_F(WholeImageCalibration, FourthLayoutRevisionByteAndFamilyBuilds) {
  // 0x84 is revision 4 with the 24-bit layout; for builds 49 and 32 the tele family keeps only
  // the positive X coupling of the focus coil.
  sImage image = SecondLayoutTorvi(24, 49);
  WriteTorvi(image, 0x84);
  sParsed<CNVMParserV4> p(image);
  sOisCalData cal{};
  cal.zulp_BzH_emCoupling_n[1] = 5.0f;
  ASSERT_EQ(p.parser.GetOISCalData(&cal), 0);
  EXPECT_EQ(cal.zulp_BzH_emCoupling_p[0], -2.0f);
  EXPECT_EQ(cal.zulp_BzH_emCoupling_n[1], 0.0f);
  // The 24-bit layout's sensitivities are 0 here: the gains saturate rather than overflow.
  EXPECT_EQ(cal.hToMicrons[0], INT32_MAX);

  // Revision 5 is none of this layout's: the first layout's model answers (project 24: 8).
  image.U8(place::kTorviCal, 0x85);
  sParsed<CNVMParserV4> other(image);
  ASSERT_EQ(other.parser.GetOISCalData(&cal), 0);
  EXPECT_EQ(cal.oisControllerVersion, 8);
}

TEST_F(WholeImageCalibration, FourthLayoutTeleQuadraticCorrectionIsBoundedToATenthOfTheGain) {
  sImage image = SecondLayoutTorvi(24, 0x45);
  WriteTorvi(image, 0x84);  // the 24-bit-float layout
  const size_t t = place::kTorviCal;
  image.U16(t + 6, testing::kHalfOne);
  image.F24(t + 89, 0x00, 0x80, 0x3F);  // coil sensitivities 1.5
  image.F24(t + 95, 0x00, 0x80, 0x3F);
  image.F24(t + 113, 0x00, 0x80, 0x40);  // Hall sensitivities 3.0
  image.F24(t + 119, 0x00, 0x80, 0x40);
  image.F24(t + 122, 0x00, 0x80, 0x3F);  // Hall B's linear quadratic term 1.5
  sParsed<CNVMParserV4> p(image);
  sOisCalData cal{};
  ASSERT_EQ(p.parser.GetOISCalData(&cal), 0);
  // G = trunc(65536 / (0.5 * 3)) = 43690; K = trunc(3 / 1.5 * 0.5 * 65536) = 65536, so the
  // coupling terms are 1023; the linear quadratic term is 1.5 * 256 / 0.5 = 768.
  EXPECT_EQ(cal.hToMicrons[0], 43690);
  EXPECT_EQ(cal.emCoupling[1], 65536);
  EXPECT_EQ(cal.micronsToB[0], 384);
  EXPECT_EQ(cal.zulp_H1_quad_x[0], 768.0f);
  // +X: X = 500, Y = 2000 - 1023; a = -G/256 (the turned axis), b = G/256; the correction is far
  // above a tenth of b, so it is cut to 0.1 b: a X + 1.1 b Y, worked out in single precision.
  EXPECT_EQ(cal.hardStopPX, 98080);
  // -X: X = -400, Y = -3000 + 1023; the correction is cut to -0.1 b.
  EXPECT_EQ(cal.hardStopNX, -235396);
}

TEST_F(WholeImageCalibration, SeventhLayoutContactStopsOfProjectTwentyFive) {
  sImage image = SecondLayoutTorvi(25, 0x45);
  WriteTorvi(image, 0x87);
  image.U16(place::kTorviCal + 6, testing::kHalfOne);
  image.U8(place::kBuildInfo + 3, 17);
  image.U16(place::kTorviCal + 86, 10);     // coil drive X at the +X contact
  image.U16(place::kTorviCal + 102, 1000);  // Hall X there
  sParsed<CNVMParserV7> p(image);
  sOisCalData cal{};
  ASSERT_EQ(p.parser.GetOISCalData(&cal), 0);
  // G1 = trunc(65536 / (2 * 0.5) * 1.22) = 79953; K1 = -65536 (the opposite sense).
  EXPECT_EQ(cal.hToMicrons[0], 79953);
  EXPECT_EQ(cal.emCoupling[0], -65536);
  // X = trunc(1000 - 10 * -65536 / 65536) = 1010; 79953 / 256 * 1010.
  EXPECT_EQ(cal.contactHardStopPX, 315439);
  EXPECT_EQ(cal.oisFlags & 0x20, 0x20);
  EXPECT_EQ(cal.oisLoopParam, 35);
  EXPECT_EQ(cal.oisControllerVersion, 9);

  image.U8(place::kBuildInfo + 3, 16);
  sParsed<CNVMParserV7> older(image);
  sOisCalData none{};
  none.contactHardStopPX = 5;
  ASSERT_EQ(older.parser.GetOISCalData(&none), 0);
  EXPECT_EQ(none.contactHardStopPX, 5);
  EXPECT_EQ(none.oisFlags & 0x20, 0);
}

TEST_F(WholeImageCalibration, FirstLayoutWideStopsWithANeutralPositionBelowZero) {
  sImage image(place::kImageSize);
  testing::WriteHeader(image, 1, 23, 0x20);
  WriteTorvi(image, 1);
  // A re-calibration block without flags (an offset of 0 would name the image's header).
  image.U16(1014, place::kTorviReCal);
  const size_t t = place::kTorviCal;
  image.U16(t + 6, testing::kHalfOne);  // fudge 1.0
  image.U16(t + 24, 0x3CB0);            // 1.171875: the Y neutral position -300
  for (const size_t ratio : {48, 50, 52, 54}) {
    image.U16(t + ratio, testing::kHalfOne);  // no coupling
  }
  sParsed<CNVMParserV1> p(image);
  sOisCalData cal{};
  ASSERT_EQ(p.parser.GetOISCalData(&cal), 0);
  EXPECT_EQ(cal.neutralHallPosition[1], -300);
  EXPECT_EQ(cal.hToMicrons[0], 39976);  // 65536 / 2 * 1.22, the constant in single precision
  EXPECT_EQ(cal.emCoupling[0], 0);
  // The Y term gains -(-300 / 256) = +1: a = 500 + 1 and b = 2000, at 156 (whole) counts per
  // 1/256 µm, the Y axis turned by half a turn.
  EXPECT_EQ(cal.hardStopPX, 156 * (2000 - 501));
  EXPECT_EQ(cal.hardStopNX, 156 * (-3000 + 399));
  EXPECT_EQ(cal.hardStopPY, 23040);  // the sines of 0 and of -pi leave it within 90 µm
  EXPECT_EQ(cal.oisControllerVersion, 7);
}

TEST_F(WholeImageCalibration, ThirdLayoutFudgeAndControllerVersionsByActuator) {
  {
    sParsed<CNVMParserV3> p(SecondLayoutTorvi(24, 0x45));  // plant code 2
    sOisCalData cal{};
    ASSERT_EQ(p.parser.GetOISCalData(&cal), 0);
    EXPECT_EQ(cal.calFudgeFactor, 0.87f);
    EXPECT_EQ(cal.oisControllerVersion, 16);  // actuator 3
    EXPECT_EQ(cal.zulpCoefA[0], 1.25f);
  }
  {
    sImage image = SecondLayoutTorvi(23, 0x45);
    image.U8(place::kBuildInfo + 21, 2u << 5);
    sParsed<CNVMParserV3> p(image);
    sOisCalData cal{};
    ASSERT_EQ(p.parser.GetOISCalData(&cal), 0);
    EXPECT_EQ(cal.oisControllerVersion, 12);
    EXPECT_EQ(cal.calFudgeFactor, 2.0f);  // not replaced in this layout
  }
}

TEST_F(WholeImageCalibration, SixthLayoutProjectsThirtyFiveAndThirtySix) {
  for (const uint8_t project : {uint8_t{35}, uint8_t{36}}) {
    sImage image(place::kImageSize);
    testing::WriteHeader(image, 2, project, 0x45);
    WriteTorvi(image, 4);
    const size_t a = place::kAPS;
    image.U8(a, 7);
    image.U8(a + 10, 0xAB);
    image.F24(a + 196, 0x00, 0x80, 0x3F);  // group A: 1.5
    image.F24(a + 232, 0x00, 0x80, 0x40);  // group C: 3.0
    sParsed<CNVMParserV6> p(image);
    sApsCalData cal{};
    cal.controllerVersion = 5;
    ASSERT_EQ(p.parser.GetAPSCalData(&cal), 0);
    if (project == 36) {
      EXPECT_EQ(cal.ois_inter_c0, 3.0f);  // swapped: the tele groups first
      EXPECT_EQ(cal.ois_inter_c0_Tele, 1.5f);
      EXPECT_EQ(cal.controllerVersion, 9);
      EXPECT_EQ(cal.apsControllerParam, 400.0f);
      EXPECT_EQ(cal.apsCurrentBiasReg, 0xAB00);
    } else {
      EXPECT_EQ(cal.ois_inter_c0, 0.0f);
      EXPECT_EQ(cal.controllerVersion, 5);
      EXPECT_EQ(cal.apsControllerParam, 0.0f);
      EXPECT_EQ(cal.apsCurrentBiasReg, 0);
    }
  }
}

// The first layout's per-camera focus-sensor block.
TEST_F(WholeImageCalibration, FirstLayoutFocusSensorRecord) {
  sImage image(place::kImageSize);
  testing::WriteHeader(image, 1, 24, 0x20);
  const size_t a = place::kAPS;
  image.U8(a + 14, 0x12);
  image.U8(a + 15, 0x34);
  image.U8(a + 18, 0x12);
  image.U8(a + 19, 0x34);
  image.U16(a + 22, static_cast<uint16_t>(-120));  // resonance
  image.U16(a + 64, static_cast<uint16_t>(-384));  // initial temperature, 8.8
  image.F24(a + 249, 0x00, 0x00, 0x00);            // sensitivity 0
  sParsed<CNVMParserV1> p(image);
  sApsCalData cal{};
  ASSERT_EQ(p.parser.GetAPSCalData(&cal), 0);
  EXPECT_EQ(cal.apsCurrentBiasReg, 0x1234);  // big-endian
  EXPECT_EQ(cal.afeOffsetReg, 0x3412);
  EXPECT_EQ(cal.afResFreq, -120.0f);
  EXPECT_EQ(cal.ApsInitialTemp_Delta, -1.5f);
  EXPECT_TRUE(std::isinf(cal.vcmSensitivityInverse));
  EXPECT_EQ(cal.controllerVersion, 9);
  EXPECT_EQ(cal.chartDistance[3], 1500.0f);
  EXPECT_EQ(cal.apsControllerParam, 400.0f);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("Some APS data not updated"), std::string::npos);
}

TEST_F(WholeImageCalibration, SecondLayoutSagByBuild) {
  const struct {
    uint8_t build;
    float sag;
  } cases[] = {{0x33, 2.0f}, {0x41, 0.0f}, {0x42, 2.0f}, {0x50, 0.0f}};
  for (const auto& c : cases) {
    sImage image(place::kImageSize);
    testing::WriteHeader(image, 2, 27, c.build);
    image.U8(place::kAPS, 3);
    image.U16(1978, testing::kHalfTwo);
    sParsed<CNVMParserV2> p(image);
    sApsCalData cal{};
    cal.controllerVersion = 6;
    ASSERT_EQ(p.parser.GetAPSCalData(&cal), 0);
    EXPECT_EQ(cal.vcmSagUm, c.sag) << int{c.build};
    EXPECT_EQ(cal.controllerVersion, 6);  // project 27 has none
    EXPECT_EQ(cal.apsControllerParam, 0.0f);
  }
}

TEST_F(WholeImageCalibration, FourthLayoutSensitivitySwapAndRegisters) {
  for (const uint8_t byte3 : {uint8_t{0x00}, uint8_t{0x80}}) {
    sImage image(place::kImageSize);
    testing::WriteHeader(image, 2, 23, 48);  // plant code 2
    WriteTorvi(image, 4);
    const size_t a = place::kAPS;
    image.U8(a, 6);
    image.U8(a + 3, byte3);
    image.F24(a + 280, 0x00, 0x80, 0x3F);  // 1.5
    image.F24(a + 295, 0x00, 0x80, 0x40);  // 3.0
    image.U8(a + 10, 0xAB);
    image.U8(a + 11, 0xCD);
    sParsed<CNVMParserV4> p(image);
    sApsCalData cal{};
    ASSERT_EQ(p.parser.GetAPSCalData(&cal), 0);
    EXPECT_EQ(cal.vcmHigherPrecision, byte3 == 0 ? 1.5f : 3.0f);
    EXPECT_EQ(cal.vcmSensitivityInverse, byte3 == 0 ? 3.0f : 1.5f);
    EXPECT_EQ(cal.apsCurrentBiasReg, 0xABCD);
    EXPECT_EQ(cal.oisBiasReg, 0x1234);
    EXPECT_EQ(cal.controllerVersion, 8);
    EXPECT_EQ(cal.chartDistance[3], 1000.0f);
  }
}

TEST_F(WholeImageCalibration, SeventhLayoutDynamicDistortionFitByLensVendor) {
  const struct {
    uint8_t lens;
    uint16_t e, f;
    bool fitted;
  } cases[] = {{1, testing::kHalfOne, testing::kHalfTwo, true},
               {3, testing::kHalfOne, testing::kHalfTwo, false},
               {1, testing::kHalfTwo, testing::kHalfTwo, false},
               {1, 0x0000, 0x8000, false}};  // +0 and -0
  for (const auto& c : cases) {
    sImage image(place::kImageSize);
    testing::WriteHeader(image, 2, 25, 0x45);
    image.U8(place::kBuildInfo + 3, 17);
    image.U8(place::kBuildInfo + 22, static_cast<uint8_t>(c.lens << 5));
    const size_t a = place::kAPS;
    image.U8(a, 17);
    image.U16(a + 46, c.e);
    image.U16(a + 30, c.f);
    sParsed<CNVMParserV7> p(image);
    p.parser.DbgLevelSet(10);
    sApsCalData cal{};
    cal.dynamicDistortionFactor_m = 7.0f;
    ASSERT_EQ(p.parser.GetAPSCalData(&cal), 0);
    const std::string log = vrm::CNativeRig::LogTake();
    if (c.fitted) {
      // Through (1, zB) and (2, zA) of the first vendor's reference positions.
      EXPECT_EQ(cal.dynamicDistortionFactor_m, static_cast<float>(-0.218321997643349));
      EXPECT_EQ(cal.dynamicDistortionFactor_b, static_cast<float>(4.434223044910815));
    } else {
      EXPECT_EQ(cal.dynamicDistortionFactor_m, 7.0f);
      EXPECT_NE(log.find(c.lens == 3 ? "Unknown lens vendor; need to obtain new values"
                                     : "KY-H zEst values identical"),
                std::string::npos);
    }
    EXPECT_EQ(cal.controllerVersion, 10);
    EXPECT_EQ(cal.controllerVersionIL, 31);
    EXPECT_EQ(cal.apsGainHigh, 1.2f);
    EXPECT_EQ(cal.apsControllerParam, 100.0f);
  }
}

TEST_F(WholeImageCalibration, SagFitThroughTheChartsForProjectTwentySix) {
  sImage image(place::kImageSize);
  testing::WriteHeader(image, 2, 26, 0x45);
  testing::WriteColourFocus(image, place::kColorAFCal, 3);
  image.U16(place::kColorAFCal + 60, testing::kHalfTwo);
  image.U8(place::kAPS, 6);
  image.U16(place::kAPS + 103, testing::kHalfOne);  // the bottom end stop's position
  sParsed<CNVMParserV4> p(image);
  sApsCalData cal{};
  // The chart codes and positions are the distortion block's; none here, so set them: the points
  // (code - 1024, z) lie on z = 10 + x / 100, whose value at the middle code is 10.
  const int16_t codes[5] = {1024 - 200, 1024, 1024 + 100, 0, 1024 + 300};
  for (int j = 0; j < 5; ++j) {
    cal.chartDAC[j] = codes[j];
    cal.chartZEstimate[j] = 10.0f + static_cast<float>(codes[j] - 1024) / 100.0f;
  }
  ASSERT_EQ(p.parser.GetAPSCalData(&cal), 0);
  EXPECT_FLOAT_EQ(cal.vcmSagUmStereo, 2.0f * (10.0f - 1.0f));
  EXPECT_FLOAT_EQ(cal.vcmSagUm, cal.vcmSagUmStereo);
  EXPECT_EQ(cal.controllerVersion, 11);
  EXPECT_EQ(cal.apsCurrentBiasReg, 0);  // project 26: the single byte 10
}

}  // namespace
}  // namespace irisk
