// The focus actuator's calibration sections: a field of each encoding at its layout's offset, the
// controller settings by project and build, the interaction set by the module's side, the
// visco-elastic test, and the Format3 gain. The packed floats are written as bytes by hand:
// half precision 0x3C00 = 1.0, 0x4200 = 3.0, 0x5640 = 100.0; 24-bit 00 80 3F = 1.5,
// 00 00 40 = 2.0, 00 80 C0 = -3.0.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "irisk/drivers/nvm/CNVMParserAPSCal.h"
#include "irisk/drivers/nvm/CNVMParserBase.h"
#include "irisk/drivers/nvm/tests/section_owner.h"
#include "irisk/records/aps_calibration.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using COwner = testing::CSectionOwner;

class CBlock {
 public:
  explicit CBlock(uint32_t size) : bytes(size) { bytes[0] = 2; }
  void U8(uint32_t at, uint8_t v) { bytes.at(at) = v; }
  void U16(uint32_t at, uint16_t v) {
    bytes.at(at) = v & 0xFF;
    bytes.at(at + 1) = v >> 8;
  }
  void F24(uint32_t at, uint8_t b0, uint8_t b1, uint8_t b2) {
    bytes.at(at) = b0;
    bytes.at(at + 1) = b1;
    bytes.at(at + 2) = b2;
  }
  void F32(uint32_t at, float v) { std::memcpy(&bytes.at(at), &v, 4); }
  std::vector<uint8_t> bytes;
};

class ApsSections : public ::testing::Test {
 protected:
  void SetUp() override {
    vrm::CNativeRig::LogTake();
    owner_.project = 0x39;
  }

  template <typename Class>
  std::unique_ptr<CNVMParserAPSComCalBase> Make(const CBlock& block) {
    return std::unique_ptr<CNVMParserAPSComCalBase>(static_cast<CNVMParserAPSComCalBase*>(
        Class::Create("IMX614NVMV2AFCal", &owner_, block.bytes.data(),
                      static_cast<uint32_t>(block.bytes.size()))));
  }

  /// Decodes `block` with a parser of `Class` into a record whose fields all start at -7.
  template <typename Class>
  sApsCalData Decode(const CBlock& block) {
    auto parser = Make<Class>(block);
    EXPECT_NE(parser, nullptr);
    sApsCalData cal;
    std::memset(&cal, 0xF9, sizeof cal);
    cal.ois_inter_c0 = -7.0f;
    cal.ois_inter_c0_Tele = -7.0f;
    cal.VE_LowTemp_tau1 = -7.0f;
    cal.aps_EFL = -7;
    cal.EFL = -7;
    cal.EFL_Model_Temp_COE = -7.0f;
    if (parser != nullptr) {
      EXPECT_EQ(parser->GetAPSCalData(&cal), 0);
    }
    return cal;
  }

  vrm::CNativeRig rig_;
  COwner owner_;
};

/// A Kq9x block with one field of each encoding set.
CBlock Kq9xBlock(uint32_t size = 318) {
  CBlock b(size);
  b.U8(3, 0x77);
  b.U8(10, 0x12);                // current bias
  b.F24(232, 0x00, 0x80, 0x3F);  // sensitivity 1.5
  b.U16(33, 0x7C00);             // calibration temperature B: infinity
  b.U16(19, 0x4200);             // temperature A and the EFL model's temperature: 3.0
  b.U16(143, 0x3C00);            // laser bottom 1.0 x 256
  b.U16(13, 0xFF38);             // chart distance -200
  b.F32(15, 4.25f);              // PFL
  b.F24(53, 0x00, 0x80, 0xC0);   // delta C0 -3.0
  b.F24(163, 0x00, 0x00, 0x40);  // interaction b1 2.0
  b.F24(169, 0x00, 0x80, 0x3F);  // interaction c0 1.5
  b.U16(119, 0x9000);            // delta code 1
  b.U16(313, 0x5640);            // gravity sag 100
  b.U16(265, 0x3C00);            // visco-elastic low temperature 1.0: the model is there
  b.F32(249, 0.125f);            // its first time constant
  return b;
}

TEST_F(ApsSections, Kq9xLayoutDecodesEachEncoding) {
  const sApsCalData cal = Decode<CNVMParserAPSComCal_QC_V2>(Kq9xBlock());
  EXPECT_NE(vrm::CNativeRig::LogTake().find("CNVMParserAPSComCal_QC_V2 pAPSCommonCal = "),
            std::string::npos);
  EXPECT_EQ(cal.apsCurrentBiasReg, 0x12);
  EXPECT_EQ(cal.vcmSensitivity, 1.5f);
  EXPECT_EQ(cal.vcmHigherPrecision, 1.5f);
  EXPECT_EQ(cal.calTempBWhole, 32767) << "an infinite temperature saturates its 16 bits";
  EXPECT_EQ(cal.calTempAWhole, 3);
  EXPECT_EQ(cal.calTempA, 3.0f);
  EXPECT_EQ(cal.aps_EFL_Model_T, 3.0f);
  EXPECT_EQ(cal.linear_zLaser_BottomLin, 256);
  EXPECT_EQ(cal.PFL_chart_distance, -200.0f);
  EXPECT_EQ(cal.singleModulePFL, 4.25f);
  EXPECT_EQ(cal.APS_Delta_C0, -3.0f);
  EXPECT_EQ(cal.APS_Lin_C0, -3.0f);
  EXPECT_EQ(cal.APS_Delta_C0_f24, 0xC08000u);
  EXPECT_EQ(cal.deltaCode1, 0x9000);
  EXPECT_EQ(cal.apsCalByte3, 0x77);
  // Module 0x39 is the wide camera of its pair.
  EXPECT_EQ(cal.ois_inter_b1, 2.0f);
  EXPECT_EQ(cal.ois_inter_c0, 1.5f);
  EXPECT_EQ(cal.ois_inter_c0_Tele, -7.0f);
  EXPECT_EQ(cal.vcmSagUm, 100.0f);
  EXPECT_EQ(cal.controllerVersion, 24);
  EXPECT_EQ(cal.controllerVersionIL, 31);
  EXPECT_EQ(cal.apsControllerParam2, 110.0f);
  EXPECT_EQ(cal.infdPeak, 1100);
  EXPECT_EQ(cal.afPeakAux, 1300);
  EXPECT_EQ(cal.apsFixedLimit4, 2000.0f);
  EXPECT_EQ(cal.cameraModule, 0x39);
  EXPECT_EQ(cal.veModelValid, 1);
  EXPECT_EQ(cal.VE_LowTemp_tau1, 0.125f);

  // Without the visco-elastic model its fields stay, and it is marked absent.
  CBlock cold = Kq9xBlock();
  cold.U16(265, 0x0000);
  const sApsCalData without = Decode<CNVMParserAPSComCal_QC_V1>(cold);
  EXPECT_EQ(without.veModelValid, 0);
  EXPECT_EQ(without.veTempValid, 0);
  EXPECT_EQ(without.VE_LowTemp_tau1, -7.0f);
}

TEST_F(ApsSections, ControllerSettingsFollowProjectAndBuild) {
  struct {
    uint16_t project;
    uint8_t build;
    int32_t controller;
    uint8_t mode3, mode4;
  } const cases[] = {
      {0x31, 0x4F, 25, 0, 1}, {0x31, 0x50, 25, 0, 0}, {0x3C, 0x3F, 29, 0, 0},
      {0x3C, 0x40, 23, 0, 0}, {0x39, 0x3F, 24, 1, 1}, {0x39, 0x40, 24, 0, 1},
  };
  for (const auto& c : cases) {
    owner_.project = c.project;
    owner_.build = c.build;
    const sApsCalData cal = Decode<CNVMParserAPSComCal_MO_V1>(Kq9xBlock());
    EXPECT_EQ(cal.controllerVersion, c.controller) << std::hex << c.project << " " << +c.build;
    EXPECT_EQ(cal.apsModeFlag3, c.mode3) << std::hex << c.project << " " << +c.build;
    EXPECT_EQ(cal.apsModeFlag4, c.mode4) << std::hex << c.project << " " << +c.build;
  }
}

TEST_F(ApsSections, TeleModulesFillTheTeleSet) {
  owner_.project = 0x3C;
  const sApsCalData ar = Decode<CNVMParserAPSComCal_AR_V1>(Kq9xBlock());
  EXPECT_EQ(ar.ois_inter_c0, -7.0f);
  EXPECT_EQ(ar.ois_inter_c0_Tele, 1.5f);
  EXPECT_EQ(ar.ois_inter_b1, 2.0f);

  // Module 0x3F is tele but has no settings in this layout: reported, decoded all the same.
  owner_.project = 0x3F;
  const CBlock v2Block = Kq9xBlock(319);
  auto parser = Make<CNVMParserAPSComCal_H4_Kq9xBaseV2>(v2Block);
  ASSERT_NE(parser, nullptr);
  parser->DbgLevelSet(10);
  vrm::CNativeRig::LogTake();
  sApsCalData cal = {};
  cal.controllerVersion = 5;
  EXPECT_EQ(parser->GetAPSCalData(&cal), 0);
  EXPECT_EQ(cal.controllerVersion, 5);
  EXPECT_EQ(cal.ois_inter_c0_Tele, 1.5f);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("GetAPSCalData: Unsupport project 0x3f"),
            std::string::npos);

  owner_.project = 0x48;
  const CBlock format2Block = Kq9xBlock(319);
  auto format2 = Make<CNVMParserAPSSingleCal_H4_Format2>(format2Block);
  ASSERT_NE(format2, nullptr);
  format2->DbgLevelSet(10);
  vrm::CNativeRig::LogTake();
  sApsCalData single = {};
  EXPECT_EQ(format2->GetAPSCalData(&single), 0);
  EXPECT_EQ(single.ois_inter_c0, 0.0f);
  EXPECT_EQ(single.ois_inter_c0_Tele, 0.0f);
  EXPECT_EQ(single.controllerVersion, 29);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("GetAPSCalData: Module not WIDE nor TELE 0x48"),
            std::string::npos);
}

TEST_F(ApsSections, H2V20TakesItsBiasBigEndianAndScalesItsSaddleQ) {
  owner_.project = 0x3F;
  struct {
    uint16_t saddle;  // half precision
    float scale;
  } const cases[] = {
      {0x3B48, 0.91f / 0.91015625f},    // about 0.91: scaled to 0.91, nearly 1
      {0x3A00, 1.0f},                   // 0.75 exactly: not above the lower bound
      {0x3A66, 0.91f / 0.7998046875f},  // about 0.8
      {0x3C34, 1.0f},                   // just above 1.05: not below the upper bound
  };
  for (const auto& c : cases) {
    CBlock block(304);
    block.U8(10, 0x12);
    block.U8(11, 0x34);
    block.U16(260, c.saddle);
    block.F24(176, 0x00, 0x00, 0x40);  // tele b1
    block.F24(182, 0x00, 0x80, 0x3F);  // tele c0
    const sApsCalData cal = Decode<CNVMParserAPSComCal_H2V20>(block);
    EXPECT_EQ(cal.apsCurrentBiasReg, 0x1234);
    EXPECT_FLOAT_EQ(cal.apsQScale, c.scale) << std::hex << c.saddle;
    EXPECT_EQ(cal.controllerVersion, 15);
    EXPECT_EQ(cal.ois_inter_c0_Tele, 1.5f);
    EXPECT_EQ(cal.ois_inter_b1, 2.0f);
    EXPECT_EQ(cal.veModelValid, 1);
    EXPECT_EQ(cal.apsCalFlag4, 1);
    EXPECT_EQ(cal.apsRefCode, 0);
  }
  EXPECT_EQ(Make<CNVMParserAPSComCal_H2V20>(CBlock(303)), nullptr);
}

TEST_F(ApsSections, Format3ScalesByItsProjectsGain) {
  CBlock block(297);
  block.U16(136, 0x9000);           // delta code 1
  block.F24(76, 0x00, 0x00, 0x40);  // delta C2 2.0
  block.U16(22, 0x4200);            // temperature A 3.0
  block.U16(36, 0x4400);            // temperature B 4.0
  block.F32(18, 4.0f);              // EFL at A
  block.F32(32, 4.002f);            // EFL at B
  block.U8(13, 0xAB);               // Z bias register
  owner_.project = 0x49;
  const sApsCalData scaled = Decode<CNVMParserAPSSingleCal_H4_Format3>(block);
  EXPECT_EQ(scaled.deltaCode1, 0x2000) << "twice 0x9000 keeps 16 bits";
  EXPECT_EQ(scaled.APS_Delta_C2, 0.5f);
  EXPECT_EQ(scaled.APS_Delta_C2_f24, 0x3E0000u) << "0.5 packed again";
  EXPECT_EQ(scaled.EFL, 262144);
  EXPECT_EQ(scaled.aps_EFL, 262144);
  EXPECT_NEAR(scaled.EFL_Model_Temp_COE, 2.0f, 1e-3f);
  EXPECT_EQ(scaled.oisZCal.oisZBias, 0xAB);
  EXPECT_EQ(scaled.oisZCal.oisZValid, 0);
  EXPECT_EQ(scaled.alpha_Delta, 0.0f);

  owner_.project = 0x4A;
  const sApsCalData plain = Decode<CNVMParserAPSSingleCal_H4_Format3>(block);
  EXPECT_EQ(plain.deltaCode1, 0x9000);
  EXPECT_EQ(plain.APS_Delta_C2, 2.0f);
  EXPECT_EQ(plain.APS_Delta_C2_f24, 0x400000u);
  EXPECT_EQ(plain.EFL, -7);
  EXPECT_EQ(plain.EFL_Model_Temp_COE, -7.0f);
}

TEST_F(ApsSections, SingleCalibrationsTakeTheirSagAndCodesFromTheirOwnBytes) {
  CBlock block = Kq9xBlock(320);
  block.U16(315, 0x1111);
  block.U16(317, 0x2222);
  block.U16(316, 0x4200);  // overlaps the codes: 3.0
  block.U16(318, 0x4321);
  const sApsCalData v3 = Decode<CNVMParserAPSSingleCal_QC_V3>(block);
  EXPECT_EQ(v3.vcmSagUm, 3.0f);
  EXPECT_EQ(v3.apsAuxCode1, 0x4321);
  EXPECT_EQ(v3.apsAuxCode2, 0x4321);
  EXPECT_EQ(v3.apsAuxCodesDefault, 1);
  // Each class needs its whole layout.
  EXPECT_EQ(Make<CNVMParserAPSSingleCal_QC_V3>(CBlock(319)), nullptr);
  EXPECT_EQ(Make<CNVMParserAPSSingleCal_QC_V2>(CBlock(317)), nullptr);
  EXPECT_EQ(Make<CNVMParserAPSComCal_QC_V1>(CBlock(304)), nullptr);
  EXPECT_NE(Make<CNVMParserAPSComCal_QC_V1>(CBlock(305)), nullptr);

  const sApsCalData format1 = Decode<CNVMParserAPSSingleCal_H4_Format1>(Kq9xBlock(315));
  EXPECT_EQ(format1.EFL, 278528) << "4.25 mm as Q16.16";
  EXPECT_EQ(format1.controllerVersion, 25);
  EXPECT_EQ(format1.ois_inter_b1, 2.0f);
  EXPECT_EQ(format1.ois_inter_c0, -7.0f) << "no c set";
  EXPECT_EQ(format1.vcmSagUm, 100.0f);
}

}  // namespace
}  // namespace irisk
