// The build-information sections of the older layouts: the field decodings of the "V2" order, the
// lens and driver rules of the header-variant-2 classes, the serial check, and the multi-module
// sections' configuration and posture bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "irisk/drivers/nvm/CNVMParserBuildInfo.h"
#include "irisk/drivers/nvm/CNVMParserBuildInfoV2.h"
#include "irisk/drivers/nvm/nvm_parser_registry.h"
#include "irisk/drivers/nvm/tests/section_parent.h"
#include "irisk/records/distortion_arrangements.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::CSectionParent;

template <typename Base>
std::unique_ptr<Base> Made(vrm::CObject* object) {
  return std::unique_ptr<Base>(static_cast<Base*>(object));
}

class BuildInfoSections : public ::testing::Test {
 protected:
  void SetUp() override { vrm::CNativeRig::LogTake(); }
  vrm::CNativeRig rig_;
  CSectionParent parent;
};

TEST_F(BuildInfoSections, V2OrderDecodesEachField) {
  std::vector<uint8_t> b(28);
  const uint8_t bytes[] = {2,    0,    0x17, 0x0A, 0xFF, 0x41, 0x05, 0x01, 0x02, 0x03,
                           0x04, 0x05, 0x06, 0x07, 0x11, 0x22, 0x33, 0x44, 0x09, 0x0A,
                           0x0B, 0xFF, 0x60, 0x0D, 0xE7, 0x0F, 0x10, 0x12};
  std::memcpy(b.data(), bytes, sizeof(bytes));
  auto p = Made<CNVMParserBuildInfoBase>(
      CNVMParserBuildInfoV2::Create("BldInfo", &parent, b.data(), 28));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetBuildInfoCameraProject(), 0x17);
  EXPECT_EQ(p->GetBuildInfoProjectVersion(), 0x0A);
  EXPECT_EQ(p->GetBuildInfoIntegratorPlantCode(), 31);
  EXPECT_EQ(p->GetBuildInfoCameraBuild(), 0x41);
  EXPECT_EQ(p->GetBuildInfoConfigNumber(), 0x05);
  EXPECT_EQ(p->GetBuildInfoPPPYWW(), 0x01020304u);
  EXPECT_EQ(p->GetBuildInfoDSSSS(), 0x00050607u);
  EXPECT_EQ(p->GetBuildInfoEEEERX(), 0x11223344u);
  EXPECT_EQ(p->GetBuildInfoIRCF(), 0x09);
  EXPECT_EQ(p->GetBuildInfoSubstrate(), 0x0A);
  EXPECT_EQ(p->GetBuildInfoSensor(), 0x0B);
  EXPECT_EQ(p->GetBuildInfoActuator(), 7);
  EXPECT_EQ(p->GetBuildInfoLens(), 3);
  EXPECT_EQ(p->GetBuildInfoDriver(), 0x0D);
  EXPECT_EQ(p->GetBuildInfoTorviSensor(), 0xE7);  // the whole byte
  EXPECT_EQ(p->GetBuildInfoAPS(), 0x0F);
  EXPECT_EQ(p->GetBuildInfoFlex(), 0x10);
  EXPECT_EQ(p->GetBuildInfoStiffener(), 0x12);
  EXPECT_EQ(p->Valid(), 1);
  // Info shows only the top three bits of that byte.
  EXPECT_NE(vrm::CNativeRig::InfoOf(*p).find("Torvi Sensor                          0x07"),
            std::string::npos);
  EXPECT_EQ(CNVMParserBuildInfoV2::Create("BldInfo", &parent, b.data(), 27), nullptr);
}

TEST_F(BuildInfoSections, Variant2LensAndDriverRules) {
  std::vector<uint8_t> b(39);
  b[0] = 1;
  b[2] = 0x31;  // project 49
  b[28] = 0xE0;
  b[30] = 0x50;
  auto h2 = Made<CNVMParserBuildInfoBase>(
      CNVMParserBuildInfo_H2V1::Create("BldInfo", &parent, b.data(), 39));
  auto kq = Made<CNVMParserBuildInfoBase>(
      CNVMParserBuildInfo_H4_Kq9xBase::Create("BldInfo", &parent, b.data(), 39));
  ASSERT_NE(h2, nullptr);
  ASSERT_NE(kq, nullptr);
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(h2->GetBuildInfoLens(), 14);
  EXPECT_EQ(kq->GetBuildInfoLens(), 7);
  EXPECT_EQ(h2->GetBuildInfoDriver(), 5);
  EXPECT_EQ(kq->GetBuildInfoDriver(), 3);
  EXPECT_EQ(vrm::CNativeRig::LogTake(),
            "BuildInfo_H4_Kq9xBase:: Hack WI to report buildInfo_Driver 3\n");

  b[2] = 61;
  b[29] = 0;
  b[30] = 0;
  EXPECT_EQ(kq->GetBuildInfoDriver(), 0);
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "");
  b[30] = 0x50;
  EXPECT_EQ(kq->GetBuildInfoDriver(), 0);
  EXPECT_EQ(vrm::CNativeRig::LogTake(),
            "BuildInfo_H4_Kq9xBase:: Hack MR to report buildInfo_Driver 0\n");
  EXPECT_EQ(CNVMParserBuildInfo_H2V2::Create("BldInfo", &parent, b.data(), 38), nullptr);
}

TEST_F(BuildInfoSections, Kq9xBaseIsValidOnlyWithTheOwnersSerial) {
  std::vector<uint8_t> b(39);
  const uint8_t serial[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};
  std::memcpy(&b[8], serial, sizeof(serial));
  parent.project = 0x39;
  parent.pppyww = 0x01020304;
  parent.dssss = 0x050607;
  parent.eeeerx = 0x08090A0C;
  auto kq = Made<CNVMParserBuildInfoBase>(
      CNVMParserBuildInfo_H4_Kq9xBase::Create("BldInfo", &parent, b.data(), 39));
  ASSERT_NE(kq, nullptr);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("version = Kq9xBase\n"), std::string::npos);
  EXPECT_NE(log.find("inval 0x102030405060708090a0b != 0x102030405060708090a0c (BldInf)"),
            std::string::npos)
      << log;
  EXPECT_EQ(kq->Valid(), 0);
  parent.eeeerx = 0x08090A0B;
  EXPECT_EQ(kq->Valid(), 1);
}

TEST_F(BuildInfoSections, MultiModuleSectionsGiveConfigurationAndPosture) {
  struct Case {
    NVMParserFactory create;
    uint8_t configAt, postureAt;
    const char* label;
  } const cases[] = {
      {&CNVMParserDualBuildInfoV1::Create, 8, 25, "Dual Camera Config"},
      {&CNVMParserMultiBuildInfo_H2V1::Create, 9, 37, "Multi Camera Config"},
      {&CNVMParserMultiBuildInfo_H2V2::Create, 9, 26, "Multi Camera Config"},
      {&CNVMParserMultiBuildInfo_H2V3::Create, 9, 48, "Multi Camera Config"},
      {&CNVMParserMultiBuildInfo_H2V4::Create, 9, 15, "Multi Camera Config"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.postureAt);
    const uint32_t size = std::max(c.configAt, c.postureAt) + 1u;
    std::vector<uint8_t> b(size);
    b[c.configAt] = 0x42;
    b[c.postureAt] = 1;
    EXPECT_EQ(c.create("MultiBld", &parent, b.data(), size - 1), nullptr);
    auto p = Made<CNVMParserDualBuildInfoBase>(c.create("MultiBld", &parent, b.data(), size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetMultiBuildInfoConfigNumber(), 0x42);
    sDistortionCalData record{};
    EXPECT_EQ(p->ParseDistCalData(&record), 0);
    sDistortionCalDataC303 arranged;
    std::memcpy(&arranged, &record, sizeof(record));
    EXPECT_EQ(arranged.calibrationPosture, 1);
    EXPECT_NE(vrm::CNativeRig::InfoOf(*p).find(c.label), std::string::npos);
  }
}

}  // namespace
}  // namespace irisk
