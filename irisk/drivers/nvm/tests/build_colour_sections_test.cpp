// The build-information and colour-and-focus section parsers: each field from its bytes as the
// section tables place them, the integrators' fixes, the serial check that decides a replacement,
// and the focus record's gravity sag from a line fit worked out by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "irisk/drivers/nvm/CNVMParserBuildInfo.h"
#include "irisk/drivers/nvm/CNVMParserColorAFCal.h"
#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/nvm/tests/section_owner.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using COwner = testing::CSectionOwner;

/// A section of `size` bytes, laid out as the build-information table has it.
std::vector<uint8_t> BuildInfoSection(uint16_t project, uint32_t size = 39) {
  std::vector<uint8_t> s(size);
  s[0] = 1;
  s[2] = project & 0xFF;
  s[3] = project >> 8;
  s[4] = 0;     // project version
  s[5] = 0x5F;  // plant 11 in bits 3-7
  s[6] = 0x50;  // build
  s[7] = 0x20;  // configuration
  const uint8_t serial[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0x01, 0x02, 0x03, 0x04};
  std::memcpy(&s[8], serial, sizeof(serial));
  // Part codes 1 to 10 in the high nibbles of bytes 20, 22, ..., 38.
  for (int i = 0; i < 10; ++i) {
    s[20 + 2 * i] = static_cast<uint8_t>((i + 1) << 4 | 0x0F);
  }
  return s;
}

std::string PointerText(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", pointer);
  return text;
}

class SectionParsers : public ::testing::Test {
 protected:
  void SetUp() override { vrm::CNativeRig::LogTake(); }

  template <typename Class>
  std::unique_ptr<Class> Make(const std::vector<uint8_t>& bytes) {
    return std::unique_ptr<Class>(static_cast<Class*>(Class::Create(
        "IMX614NVMV2BldInfo", &owner_, bytes.data(), static_cast<uint32_t>(bytes.size()))));
  }

  vrm::CNativeRig rig_;
  COwner owner_;
};

TEST_F(SectionParsers, CommonBuildInformationLayout) {
  std::vector<uint8_t> bytes = BuildInfoSection(0x3F);
  bytes[31] = 0xE0;  // Info's Torvi sensor: the high three bits of byte 31
  auto parser = Make<CNVMParserBuildInfo_H2V3>(bytes);
  ASSERT_NE(parser, nullptr);
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "CNVMParserBuildInfo_H2V3 pBuildInfo = " +
                                            PointerText(bytes.data()) + " version = 0x1\n");
  EXPECT_EQ(parser->GetBuildInfoCameraProject(), 0x3F);
  EXPECT_EQ(parser->GetBuildInfoIntegratorPlantCode(), 11);
  EXPECT_EQ(parser->GetBuildInfoCameraBuild(), 0x50);
  EXPECT_EQ(parser->GetBuildInfoConfigNumber(), 0x20);
  EXPECT_EQ(parser->GetBuildInfoPPPYWW(), 0x12345678u);
  EXPECT_EQ(parser->GetBuildInfoDSSSS(), 0x9ABCDEu);
  EXPECT_EQ(parser->GetBuildInfoEEEERX(), 0x01020304u);
  const uint8_t codes[] = {parser->GetBuildInfoIRCF(),        parser->GetBuildInfoSubstrate(),
                           parser->GetBuildInfoSensor(),      parser->GetBuildInfoActuator(),
                           parser->GetBuildInfoLens(),        parser->GetBuildInfoDriver(),
                           parser->GetBuildInfoTorviSensor(), parser->GetBuildInfoAPS(),
                           parser->GetBuildInfoFlex(),        parser->GetBuildInfoStiffener()};
  EXPECT_EQ(std::vector<uint8_t>(codes, codes + 10),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // Its serial is never compared.
  EXPECT_EQ(parser->Valid(), 1);
  const std::string info = vrm::CNativeRig::InfoOf(*parser);
  EXPECT_NE(info.find("    Camera Project                         0x3F\n"), std::string::npos);
  EXPECT_NE(info.find("    Torvi Sensor                          0x07\n"), std::string::npos);

  // A section one byte short of its layout makes no parser.
  const std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
  EXPECT_EQ(Make<CNVMParserBuildInfo_H2V3>(cut), nullptr);
}

TEST_F(SectionParsers, IntegratorClassesDifferInTheirPartCodes) {
  std::vector<uint8_t> wi = BuildInfoSection(0x31);
  wi[28] = 0xE0;
  auto v21 = Make<CNVMParserBuildInfo_WI_V21>(wi);
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(v21->GetBuildInfoDriver(), 3);
  EXPECT_EQ(v21->GetBuildInfoDriver(), 3);
  EXPECT_EQ(vrm::CNativeRig::LogTake(),
            "BuildInfo_WI_V21:: Hack WI to report buildInfo_Driver 3\n"
            "BuildInfo_WI_V21:: Hack WI to report buildInfo_Driver 3\n");
  EXPECT_EQ(v21->GetBuildInfoLens(), 7);
  EXPECT_EQ(v21->GetBuildInfoSubstrate(), 0);
  EXPECT_EQ(v21->GetBuildInfoTorviSensor(), 0);
  EXPECT_EQ(v21->GetBuildInfoAPS(), 0);

  auto format2 = Make<CNVMParserBuildInfo_H4_Format2>(wi);
  EXPECT_EQ(format2->GetBuildInfoLens(), 7);
  std::vector<uint8_t> other = wi;
  other[2] = 0x48;
  auto format2Other = Make<CNVMParserBuildInfo_H4_Format2>(other);
  EXPECT_EQ(format2Other->GetBuildInfoLens(), 14);
  EXPECT_EQ(format2Other->GetBuildInfoDriver(), 6);

  std::vector<uint8_t> format3Bytes = BuildInfoSection(0x4A);
  format3Bytes[34] = 0xF8;
  auto format3 = Make<CNVMParserBuildInfo_H4_Format3>(format3Bytes);
  EXPECT_EQ(format3->GetBuildInfoFlex(), 7);        // byte 32
  EXPECT_EQ(format3->GetBuildInfoStiffener(), 31);  // byte 34 >> 3
  EXPECT_EQ(format3->GetBuildInfoDriver(), 6);
}

TEST_F(SectionParsers, PaSectionKeepsItsSerialAfterThePartCodesAndFixesTwoModules) {
  std::vector<uint8_t> bytes = BuildInfoSection(0x3D, 54);
  const uint8_t serial[] = {0xAA, 0xBB, 0xCC, 0xDD, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  std::memcpy(&bytes[43], serial, sizeof(serial));
  bytes[29] = 0;
  bytes[30] = 0;
  auto mr = Make<CNVMParserBuildInfo_PA_V1>(bytes);
  ASSERT_NE(mr, nullptr);
  EXPECT_NE(vrm::CNativeRig::LogTake().find(" version = Kq9xBase\n"), std::string::npos);
  EXPECT_EQ(mr->GetBuildInfoPPPYWW(), 0xAABBCCDDu);
  EXPECT_EQ(mr->GetBuildInfoDSSSS(), 0x112233u);
  EXPECT_EQ(mr->GetBuildInfoEEEERX(), 0x44556677u);
  EXPECT_EQ(mr->GetBuildInfoDriver(), 0);
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "");
  bytes[30] = 0x60;
  EXPECT_EQ(mr->GetBuildInfoDriver(), 0);
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "BuildInfo_PA_V1:: Hack MR to report buildInfo_Driver 0\n");
  EXPECT_EQ(Make<CNVMParserBuildInfo_PA_V1>(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)),
            nullptr);

  // One integrator's build 0x50 of module 0x3E wrote project version 16 for 33.
  std::vector<uint8_t> br = BuildInfoSection(0x3E, 54);
  br[4] = 16;
  auto fixed = Make<CNVMParserBuildInfo_PA_V1>(br);
  EXPECT_EQ(fixed->GetBuildInfoProjectVersion(), 33);
  EXPECT_EQ(br[4], 33);
}

TEST_F(SectionParsers, SerialCheckComparesWithTheBuildInformationHeld) {
  const std::vector<uint8_t> bytes = BuildInfoSection(0x31);
  owner_.project = 0x31;
  owner_.serial[0] = 0x12345678;
  owner_.serial[1] = 0x9ABCDE;
  owner_.serial[2] = 0x01020304;
  auto same = Make<CNVMParserBuildInfo_WI_V26>(bytes);
  EXPECT_EQ(same->Valid(), 1);
  owner_.serial[2] = 0x01020305;
  same->DbgLevelSet(10);
  EXPECT_EQ(same->Valid(), 0);
  // A parser made while the owner has another module's serial says so (at debug level 10).
  vrm::CNativeRig::LogTake();
  auto other = Make<CNVMParserBuildInfo_WI_V26>(bytes);
  EXPECT_NE(other, nullptr);
}

TEST_F(SectionParsers, MultiBuildSectionGivesThePairsConfigurationAndPosture) {
  std::vector<uint8_t> bytes(49);
  bytes[0] = 1;
  bytes[9] = 0x95;
  bytes[48] = 1;
  auto parser = std::unique_ptr<CNVMParserMultiBuildInfo_H4_Kq9xBase>(
      static_cast<CNVMParserMultiBuildInfo_H4_Kq9xBase*>(
          CNVMParserMultiBuildInfo_H4_Kq9xBase::Create("IMX614NVMV2MultiBld", &owner_, bytes.data(),
                                                       49)));
  ASSERT_NE(parser, nullptr);
  EXPECT_EQ(parser->GetMultiBuildInfoConfigNumber(), 0x95);
  auto cal = std::make_unique<sDistortionCalData>();
  EXPECT_EQ(parser->ParseDistCalData(cal.get()), 0);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(cal.get())[1740], 1);
  EXPECT_EQ(CNVMParserMultiBuildInfo_H4_Kq9xBase::Create("x", &owner_, bytes.data(), 48), nullptr);
}

/// A colour-and-focus section of 66 bytes.
std::vector<uint8_t> ColourSection() {
  std::vector<uint8_t> s(66);
  s[0] = 1;
  const uint8_t colour[] = {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00};
  std::memcpy(&s[2], colour, sizeof(colour));
  const auto put16 = [&](uint32_t at, uint16_t value) {
    s[at] = value & 0xFF;
    s[at + 1] = value >> 8;
  };
  put16(14, 100);  // infinity
  put16(16, 300);  // macro
  put16(20, 10);
  put16(22, 20);
  put16(24, 30);
  put16(56, 0x5A40);  // 200.0
  put16(58, 0x4500);  // 5.0
  put16(60, 0x5A80);  // 208.0
  put16(62, 0x4600);  // 6.0
  put16(64, 0xBC00);  // -1.0
  return s;
}

TEST_F(SectionParsers, ColourValuesComeFromTheOverrideSectionWhenItHasThem) {
  const std::vector<uint8_t> bytes = ColourSection();
  auto parser = Make<CNVMParserColorAFCal_WI_V2>(bytes);
  ASSERT_NE(parser, nullptr);
  EXPECT_EQ(vrm::CNativeRig::LogTake().find("CNVMParserColorAFCal_H4_Kq9xBase pColorAFCal = "), 0u);
  uint16_t c[4] = {};
  EXPECT_EQ(parser->GetABSColorCal(&c[0], &c[1], &c[2], &c[3]), 0);
  EXPECT_EQ(std::vector<uint16_t>(c, c + 4), (std::vector<uint16_t>{16, 32, 8, 24}));
  owner_.overrides = true;
  EXPECT_EQ(parser->GetABSColorCal(&c[0], &c[1], &c[2], &c[3]), 0);
  EXPECT_EQ(std::vector<uint16_t>(c, c + 4), (std::vector<uint16_t>{1, 2, 3, 4}));
}

TEST_F(SectionParsers, FocusLimitsAreRelativeOnlyForSomeModules) {
  const std::vector<uint8_t> bytes = ColourSection();
  struct {
    uint16_t project;
    std::unique_ptr<CNVMParserColorAFCalLayout> parser;
    uint16_t infinity, macro;
    int peakResult;
    uint16_t peak0;
  } cases[] = {
      {0x47, Make<CNVMParserColorAFCal_PA_V1>(bytes), 100, 300, 1, 0},
      {0x39, Make<CNVMParserColorAFCal_QC_V2>(bytes), 1124, 1324, 0, 1034},
      {0x3E, Make<CNVMParserColorAFCal_BR_V1>(bytes), 0, 0, 1, 0},
      {0x47, Make<CNVMParserColorAFCal_H4_Format1>(bytes), 1124, 1324, 0, 1034},
  };
  for (auto& c : cases) {
    owner_.project = c.project;
    uint16_t limits[2] = {7, 7};
    EXPECT_EQ(c.parser->GetAFLimits(&limits[0], &limits[1]), 0);
    EXPECT_EQ(limits[0], c.infinity);
    EXPECT_EQ(limits[1], c.macro);
    uint16_t peaks[3] = {7, 7, 7};
    EXPECT_EQ(c.parser->GetAFPeakLimits(&peaks[0], &peaks[1], &peaks[2]), c.peakResult);
    EXPECT_EQ(peaks[0], c.peak0);
  }
}

TEST_F(SectionParsers, FocusRecordTakesTheSagOfAChartLineAndTheResonances) {
  const std::vector<uint8_t> bytes = ColourSection();
  owner_.project = 0x39;
  auto parser = Make<CNVMParserColorAFCal_QC_V1>(bytes);
  sApsCalData cal = {};
  // Drive codes 0, 100, 200, (unused), 400 against lens positions 5, 15, 25, (unused), 45: the
  // line is 5 + x / 10, so 5 µm at drive 0; the bottom stop at 1 µm leaves a sag of 2 x 4.
  cal.apsChartCode0 = 0;
  cal.apsChartCode1 = 100;
  cal.apsChartCode2 = 200;
  cal.apsChartCode3 = 999;
  cal.apsChartCode4 = 400;
  cal.apsChartValue0 = 5;
  cal.apsChartValue1 = 15;
  cal.apsChartValue2 = 25;
  cal.apsChartValue3 = -99;
  cal.apsChartValue4 = 45;
  cal.pAps_B_zPos = 1;
  EXPECT_EQ(parser->GetAPSCalFromColorAFCal(&cal), 0);
  EXPECT_FLOAT_EQ(cal.vcmSagUmStereo, 8.0f);
  EXPECT_EQ(cal.vcmSagUm, -1.0f);
  EXPECT_EQ(cal.infdPeak, 1034);
  EXPECT_EQ(cal.mcupPeak, 1044);
  EXPECT_EQ(cal.afPeakAux, 1054);

  sOisCalData ois = {};
  EXPECT_EQ(parser->GetOISCalFromColorAFCal(&ois), 0);
  EXPECT_EQ(ois.apsXResFreq, 200.0f);
  EXPECT_EQ(ois.apsXResQFactor, 5.0f);
  EXPECT_EQ(ois.apsYResFreq, 208.0f);
  EXPECT_EQ(ois.apsYResQFactor, 6.0f);

  // Without the sag the class needs two bytes less; the others keep the record's sag.
  const std::vector<uint8_t> shorter(bytes.begin(), bytes.end() - 2);
  EXPECT_EQ(Make<CNVMParserColorAFCal_QC_V1>(shorter), nullptr);
  auto plain = Make<CNVMParserColorAFCal_MO_V1>(shorter);
  ASSERT_NE(plain, nullptr);
  cal.vcmSagUm = 3.0f;
  plain->GetAPSCalFromColorAFCal(&cal);
  EXPECT_EQ(cal.vcmSagUm, 3.0f);
}

TEST_F(SectionParsers, RegistryPicksTheIntegratorsClassForTheModule) {
  // A revision-4 image of module 0x31 whose build information is revision 0x15, then 0x16.
  for (const auto& [first, variant, made] :
       {std::tuple{0x15, 0, true}, std::tuple{0x15, 1, true}, std::tuple{0x16, 0, false}}) {
    std::vector<uint8_t> image(0x200);
    image[2] = 4;
    image[4] = 0x31;
    image[6] = static_cast<uint8_t>(variant);
    image[9] = 0x00;
    image[10] = 0x01;  // build information at 0x100
    const std::vector<uint8_t> section = BuildInfoSection(0x31);
    std::memcpy(&image[0x100], section.data(), section.size());
    image[0x100] = static_cast<uint8_t>(first);
    vrm::CNativeRig::LogTake();
    CNVMParserDualCamera parser("IMX614NVMV2", nullptr, image.data(),
                                static_cast<uint32_t>(image.size()), 0);
    const std::string log = vrm::CNativeRig::LogTake();
    EXPECT_EQ(log.find("CNVMParserBuildInfo_WI_V21 pBuildInfo = ") != std::string::npos, made)
        << log;
    EXPECT_EQ(parser.GetBuildInfoCameraProject(), made ? 0x31 : 0);
  }
}

}  // namespace
}  // namespace irisk
