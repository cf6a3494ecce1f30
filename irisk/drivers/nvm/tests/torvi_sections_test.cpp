// The stabiliser's calibration sections: the alignment of Hall sensors and magnets, the fudge
// factor, the derived scales and angles of a section worked out by hand, a hard stop, and the
// re-calibration's overrides. Half precision by hand: 0x3800 = 0.5, 0x3C00 = 1.0, 0x4000 = 2.0,
// 0x4400 = 4.0, 0x3400 = 0.25.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "irisk/drivers/nvm/CNVMParserBase.h"
#include "irisk/drivers/nvm/CNVMParserTorviCal.h"
#include "irisk/drivers/nvm/tests/section_owner.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using COwner = testing::CSectionOwner;

/// A linear-model section: Hall axes at `hallX` and 90 degrees, magnets at `magnetX` and 90,
/// Hall ratios 0.5 (aligned) and 0.25 (crossed), sensitivities 1, magnet gains 2, fudge 1.
std::vector<uint8_t> Section(float hallX, float magnetX) {
  std::vector<uint8_t> s(222);
  s[0] = 1;
  const auto u16 = [&](uint32_t at, uint16_t v) {
    s[at] = v & 0xFF;
    s[at + 1] = v >> 8;
  };
  const auto f32 = [&](uint32_t at, float v) { std::memcpy(&s[at], &v, 4); };
  u16(2, 0x1234);  // bias register
  u16(6, 0x5678);  // auxiliary register
  u16(8, 0x3C00);  // fudge 1.0
  u16(10, 0x4000);
  u16(12, 0x4000);  // magnet gains 2.0
  f32(14, magnetX);
  f32(18, 90.0f);
  u16(30, 0x3C00);
  u16(32, 0x3C00);  // Hall sensitivities 1.0
  f32(38, hallX);
  f32(42, 90.0f);
  u16(50, 0x3800);
  u16(56, 0x3800);  // ratios when aligned 0.5
  u16(54, 0x3400);
  u16(52, 0x3400);   // when crossed 0.25
  u16(62, 1000);     // the +X stop's Hall X reading
  u16(212, 0x4400);  // resonance of the X visco-elastic term
  return s;
}

class TorviSections : public ::testing::Test {
 protected:
  void SetUp() override {
    vrm::CNativeRig::LogTake();
    owner_.project = 0x48;
  }
  template <typename Class>
  std::unique_ptr<CNVMParserTorviCalBase> Make(const std::vector<uint8_t>& s) {
    return std::unique_ptr<CNVMParserTorviCalBase>(static_cast<CNVMParserTorviCalBase*>(
        Class::Create("IMX614NVMV2ZulpCal", &owner_, s.data(), static_cast<uint32_t>(s.size()))));
  }
  vrm::CNativeRig rig_;
  COwner owner_;
};

TEST_F(TorviSections, AlignedSectionGivesItsScalesAnglesAndHardStop) {
  const std::vector<uint8_t> section = Section(0.0f, 0.0f);
  auto parser = Make<CNVMParserTorviCal_H4_Format1>(section);
  ASSERT_NE(parser, nullptr);
  sOisCalData cal = {};
  EXPECT_EQ(parser->GetOISCalData(&cal, -1.0f), 0);
  EXPECT_EQ(cal.calFudgeFactor, 1.0f);
  EXPECT_EQ(cal.oisFlags, 0x48) << "new calculation, project model, no swap, linear model";
  EXPECT_EQ(cal.signHx[0], 1);
  EXPECT_EQ(cal.signHx[1], 1);
  EXPECT_EQ(cal.focusActuatorId, 6);
  EXPECT_EQ(cal.oisControllerVersion, 26);  // module 0x48: boost 1, two iterations
  EXPECT_EQ(cal.oisControllerVersionIL, 29);
  // k 65536 / (sensitivity / fudge x ratio) and gain / fudge / k x 256.
  EXPECT_EQ(cal.hToMicrons[0], 131072);
  EXPECT_EQ(cal.micronsToB[0], 512);
  EXPECT_EQ(cal.emCoupling[0], 16384);  // sensitivity / gain x (1 - ratio) x 65536
  EXPECT_EQ(cal.hToBScaling[0], 4.0f);
  EXPECT_EQ(cal.emCorrection[0], 1.0f);
  EXPECT_FLOAT_EQ(cal.radiansFromXtoH[1], 1.5707964f);
  // The +X stop: reading 1000 less the coil's coupling at full drive (1023 x 0.25) is 744.25
  // codes, 512 (µm x 256) each; the Y coil, crossed to X, contributes nothing.
  EXPECT_EQ(cal.hardStopPX, 381056);
  EXPECT_EQ(cal.hardStopPY, 23040) << "never closer than 90 µm";
  EXPECT_EQ(cal.hardStopNX, -23040);
  EXPECT_EQ(cal.viscoElasticX.resFreqHz, 4.0f);
  EXPECT_EQ(cal.veModelVersion, 2);

  sApsCalData aps = {};
  EXPECT_EQ(parser->GetAPSCalData(&aps), 1);
  EXPECT_EQ(aps.oisBiasReg, 0x1234);
  EXPECT_EQ(aps.oisAuxReg, 0x5678);
}

TEST_F(TorviSections, AlignmentFollowsTheAnglesBetweenHallAxesAndMagnets) {
  // Hall X at 0, magnet X at 25 degrees: crossed, the crossed ratios.
  const std::vector<uint8_t> crossedSection = Section(0.0f, 25.0f);
  auto crossed = Make<CNVMParserTorviCal_H4_Format1>(crossedSection);
  sOisCalData cal = {};
  crossed->GetOISCalData(&cal, -1.0f);
  EXPECT_EQ(cal.oisFlags & 0x10, 0x10);
  EXPECT_EQ(cal.hToMicrons[0], 262144) << "ratio 0.25";

  // Hall X at 190, magnet X at 0: aligned, polarity -1, the Hall angle turned by half a turn.
  const std::vector<uint8_t> turnedSection = Section(190.0f, 0.0f);
  auto turned = Make<CNVMParserTorviCal_H4_Format1>(turnedSection);
  sOisCalData other = {};
  turned->GetOISCalData(&other, 0.0f);
  EXPECT_EQ(other.oisFlags & 0x10, 0);
  EXPECT_EQ(other.signHx[0], -1);
  EXPECT_FLOAT_EQ(other.radiansFromXtoH[0], 10.0f * 3.14159265f / 180.0f);
  EXPECT_EQ(other.calFudgeFactor, 0.0f) << "a factor of 0 is used as given";
}

TEST_F(TorviSections, QuadraticModelIsChosenByTheFirstBytesTopBit) {
  std::vector<uint8_t> section = Section(0.0f, 0.0f);
  section[0] = 0x81;
  owner_.project = 0x39;
  auto parser = Make<CNVMParserTorviCal_QC_V1>(section);
  ASSERT_NE(parser, nullptr);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("CNVMParserTorviCal_H4_Kq9xBase pTorviCal = "), std::string::npos);
  EXPECT_NE(log.find("version = 0x1, NOTE based on Kq9xBase\n"), std::string::npos);
  sOisCalData cal = {};
  parser->GetOISCalData(&cal, -1.0f);
  EXPECT_EQ(cal.oisFlags & 0x03, 0x03);
  EXPECT_EQ(cal.oisControllerVersion, 28);
  EXPECT_EQ(cal.zulpControlParam, 15.0f);
  EXPECT_EQ(
      Make<CNVMParserTorviCal_QC_V1>(std::vector<uint8_t>(section.begin(), section.end() - 1)),
      nullptr);
}

TEST_F(TorviSections, ReCalibrationGivesItsFactorAndNeutralPositionByItsFlags) {
  const std::vector<uint8_t> section = Section(0.0f, 25.0f);  // crossed
  auto torvi = Make<CNVMParserTorviCal_H4_Format1>(section);
  const std::vector<uint8_t> recal = {0x06, 0, 0x00, 0x38, 0x00, 0x3C, 0x00, 0x40};
  auto parser = std::unique_ptr<CNVMParserTorviReCalBase>(static_cast<CNVMParserTorviReCalBase*>(
      CNVMParserTorviReCal_H4_Kq9xBase::Create("ZulpReCal", &owner_, recal.data(), 8)));
  ASSERT_NE(parser, nullptr);
  EXPECT_EQ(parser->GetFudgeFactor(), 0.5f);
  sOisCalData cal = {};
  EXPECT_EQ(parser->GetOISCalData(&cal, torvi.get()), 0);
  // 1.0 and 2.0 x 256, in the crossed order; the Hall X axis stands at right angles to magnet Y,
  // whose cosine is no more than 0: polarity -1.
  EXPECT_EQ(cal.neutralHallPosition[0], 512);
  EXPECT_EQ(cal.neutralHallPosition[1], -256);

  const std::vector<uint8_t> none = {0x00, 0, 0x00, 0x38, 0x00, 0x3C, 0x00, 0x40};
  auto plain = std::unique_ptr<CNVMParserTorviReCalBase>(static_cast<CNVMParserTorviReCalBase*>(
      CNVMParserTorviReCal_H4_Kq9xBase::Create("ZulpReCal", &owner_, none.data(), 8)));
  EXPECT_EQ(plain->GetFudgeFactor(), -1.0f);
  sOisCalData kept = {};
  kept.neutralHallPosition[0] = 9;
  plain->GetOISCalData(&kept, torvi.get());
  EXPECT_EQ(kept.neutralHallPosition[0], 9);
  EXPECT_EQ(CNVMParserTorviReCal_H4_Kq9xBase::Create("ZulpReCal", &owner_, none.data(), 7),
            nullptr);
}

}  // namespace
}  // namespace irisk
