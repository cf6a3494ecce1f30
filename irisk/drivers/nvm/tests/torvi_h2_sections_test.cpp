// The stabiliser's calibration sections of the H2 layouts and of revision 4 with their
// revisions and re-calibration, over blocks of exactly their layout's length: scales and stops of
// a section worked out by hand, the project rules, the later revisions' visco-elastic terms, the
// creation chain and the re-calibration's overrides. Calibration floats by hand: F16 0x3800 =
// 0.5, 0x3C00 = 1.0, 0x4000 = 2.0, 0x4200 = 3.0, 0x4E40 = 25.0; F24 00 80 3F = 1.5.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "irisk/drivers/nvm/CNVMParserTorviCalH2.h"
#include "irisk/drivers/nvm/nvm_parser_registry.h"
#include "irisk/drivers/nvm/tests/section_owner.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using COwner = testing::CSectionOwner;

struct sBlock {
  explicit sBlock(uint32_t size) : bytes(size) {}
  void U16(uint32_t at, uint16_t v) {
    bytes[at] = v & 0xFF;
    bytes[at + 1] = v >> 8;
  }
  void F32(uint32_t at, float v) { std::memcpy(&bytes[at], &v, 4); }
  void F24(uint32_t at) {  // 1.5
    bytes[at] = 0x00;
    bytes[at + 1] = 0x80;
    bytes[at + 2] = 0x3F;
  }
  std::unique_ptr<uint8_t[]> Exact(uint32_t size) const {
    auto copy = std::make_unique<uint8_t[]>(size);
    std::memcpy(copy.get(), bytes.data(), size);
    return copy;
  }
  std::vector<uint8_t> bytes;
};

/// A section with aligned axes (Hall and magnet X at 0 degrees, Y at 90), fudge 1, magnet gains
/// 2, Hall sensitivities 1, Hall ratios 0.5, bias register 0x1234 (big-endian), trims 7 and 9,
/// the +X stop's sensor-0 reading 1000.
sBlock Section(uint32_t size, uint8_t first) {
  sBlock b(size);
  b.bytes[0] = first;
  b.bytes[2] = 0x12;
  b.bytes[3] = 0x34;
  b.bytes[4] = 7;
  b.bytes[5] = 9;
  b.U16(6, 0x3C00);
  b.U16(8, 0x4000);
  b.U16(10, 0x4000);
  b.F32(12, 0.0f);
  b.F32(16, 90.0f);
  b.U16(28, 0x3C00);
  b.U16(30, 0x3C00);
  b.F32(36, 0.0f);
  b.F32(40, 90.0f);
  for (uint32_t at : {48u, 50u, 52u, 54u}) {
    b.U16(at, 0x3800);
  }
  b.U16(56, 0x4000);  // first interaction coefficient
  b.U16(60, 1000);
  b.bytes[77] = 3;
  b.U16(80, 0x3C00);  // positive coupling, sensor X
  b.U16(82, 0x4000);  // negative coupling, sensor Y
  return b;
}

class TorviH2Sections : public ::testing::Test {
 protected:
  void SetUp() override {
    vrm::CNativeRig::LogTake();
    owner_.project = 44;
  }
  template <typename Class>
  std::unique_ptr<CNVMParserTorviCalBase> Make(const sBlock& block,
                                               std::unique_ptr<uint8_t[]>& data) {
    const auto size = static_cast<uint32_t>(block.bytes.size());
    data = block.Exact(size);
    return std::unique_ptr<CNVMParserTorviCalBase>(static_cast<CNVMParserTorviCalBase*>(
        Class::Create("IMX614NVMTorviCal", &owner_, data.get(), size)));
  }
  vrm::CNativeRig rig_;
  COwner owner_;
  std::unique_ptr<uint8_t[]> data_;
};

TEST_F(TorviH2Sections, SixteenBitSectionGivesItsScalesAnglesAndStops) {
  auto parser = Make<CNVMParserTorviCal_H2V5>(Section(166, 5), data_);
  ASSERT_NE(parser, nullptr);
  sOisCalData cal = {};
  EXPECT_EQ(parser->GetOISCalData(&cal, -1.0f), 0);
  EXPECT_EQ(cal.calFudgeFactor, 1.0f);
  // New calculation, contact stops and the project's model; no swap, 16-bit layout.
  EXPECT_EQ(cal.oisFlags, 0x68);
  EXPECT_EQ(cal.oisControllerVersion, 22);
  EXPECT_EQ(cal.oisLoopParam, 25);
  EXPECT_EQ(cal.hallOffsetTrim[1], 9);
  EXPECT_EQ(cal.zulp_Hall_Spin_Mode, 3);
  EXPECT_EQ(cal.zulpCoefA[0], 2.0f);
  EXPECT_EQ(cal.zulp_BzH_emCoupling_p[0], 1.0f);
  EXPECT_EQ(cal.zulp_BzH_emCoupling_n[1], 2.0f);
  // Gain 1.4: 2 / 1.4 x 256, 1.4 x 65536 / 0.5, 1 / 2 x 0.5 x 65536.
  EXPECT_EQ(cal.micronsToB[0], 365);
  EXPECT_EQ(cal.hToMicrons[0], 183500);
  EXPECT_EQ(cal.emCoupling[1], 16384);
  EXPECT_EQ(cal.hToBScaling[0], 4.0f);
  EXPECT_EQ(cal.emCorrection[1], 1.0f);
  EXPECT_FLOAT_EQ(cal.radiansFromXtoH[1], 1.5707964f);
  // +X: (1000 - 1023 x 0.25) x 183500 / 256 in one pass; -X read nothing: the limit.
  EXPECT_NEAR(cal.hardStopPX, 533476, 1);
  EXPECT_EQ(cal.hardStopNX, -23040);
  EXPECT_EQ(cal.contactHardStopPX, 23040);

  sApsCalData aps = {};
  EXPECT_EQ(parser->GetAPSCalData(&aps), 0);
  EXPECT_EQ(aps.oisBiasReg, 0x1234);
}

TEST_F(TorviH2Sections, TheProjectDecidesLayoutGainAndPasses) {
  struct Case {
    uint16_t project;
    uint8_t build;
    uint8_t flagsLow;  // bits 0 and 1
    float quadB1;      // zulp_B1_quad_y[1]
    bool reported;
  };
  const Case cases[] = {
      {54, 80, 0x01, 0.0f, false},    // the 24-bit flag, measured as the 16-bit layout
      {63, 81, 0x03, 384.0f, false},  // 1.5 x 256, gain 1
      {77, 81, 0x03, INFINITY, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.project);
    owner_.project = c.project;
    owner_.build = c.build;
    sBlock block = Section(166, 0x85);
    for (uint32_t at : {86u, 89u, 92u, 95u, 98u, 101u, 104u, 107u, 110u, 113u, 116u, 119u, 122u,
                        125u, 128u, 131u}) {
      block.F24(at);
    }
    auto parser = Make<CNVMParserTorviCal_H2V5>(block, data_);
    parser->DbgLevelSet(10);
    vrm::CNativeRig::LogTake();
    sOisCalData cal = {};
    parser->GetOISCalData(&cal, -1.0f);
    EXPECT_EQ(cal.oisFlags & 0x03, c.flagsLow);
    EXPECT_EQ(cal.zulp_B1_quad_y[1], c.quadB1);
    EXPECT_EQ(
        vrm::CNativeRig::LogTake().find("GetOISCalData: Unsupport project") != std::string::npos,
        c.reported);
    if (c.reported) {
      // Gain 0: no Hall scale, and the coil's scale saturates instead of being undefined.
      EXPECT_EQ(cal.hToMicrons[0], 0);
      EXPECT_EQ(cal.micronsToB[0], INT16_MAX);
      EXPECT_EQ(cal.oisFlags & 0x40, 0);
    }
  }
}

TEST_F(TorviH2Sections, RevisionEightDecodesBothSensorsQuadraticTerms) {
  sBlock block = Section(196, 0x88);
  for (uint32_t at = 86; at < 146; at += 3) {
    block.F24(at);
  }
  owner_.build = 81;
  for (const uint16_t projectCode : {44, 54}) {
    SCOPED_TRACE(projectCode);
    owner_.project = projectCode;
    std::unique_ptr<uint8_t[]> data;
    auto parser = Make<CNVMParserTorviCal_H2V8>(block, data);
    sOisCalData cal = {};
    parser->GetOISCalData(&cal, -1.0f);
    if (projectCode == 44) {
      // The root's pairs: sensor 0 along x and sensor 1 along y are not in its layout.
      EXPECT_EQ(cal.zulp_H0_quad_x[0], 0.0f);
      EXPECT_EQ(cal.zulp_H1_quad_y[0], 0.0f);
      EXPECT_EQ(cal.zulp_B1_quad_y[1], 1.5f / 1.4f * 256.0f);
    } else {
      // 1.5 x 256 / 0.5 for every Hall term; the magnets' without the gain.
      for (const float term : {cal.zulp_H0_quad_x[0], cal.zulp_H1_quad_x[1], cal.zulp_H0_quad_y[1],
                               cal.zulp_H1_quad_y[0]}) {
        EXPECT_EQ(term, 768.0f);
      }
      EXPECT_EQ(cal.zulp_B2_quad_x[1], 384.0f);
    }
    EXPECT_EQ(cal.oisFlags & 0x20, 0x20);
    EXPECT_EQ(cal.veModelVersion, 1);
  }
}

TEST_F(TorviH2Sections, SharedAxisOrderAndHardStopRules) {
  // Crossed axes with polarities (+1, -1): Hall X at 90, magnet X at 0, magnet Y at 270.
  sBlock crossedBlock = Section(166, 5);
  crossedBlock.F32(36, 90.0f);
  crossedBlock.F32(40, 0.0f);
  crossedBlock.F32(16, 270.0f);
  std::unique_ptr<uint8_t[]> crossedData;
  auto crossed = Make<CNVMParserTorviCal_H2V5>(crossedBlock, crossedData);
  int pair[2];
  crossed->CheckHxSignFlip(pair, 3, 5, true);
  EXPECT_EQ(pair[0], 5);
  EXPECT_EQ(pair[1], -3);
  crossed->CheckHxSignFlip(pair, 3, 5, false);
  EXPECT_EQ(pair[1], 3);

  // Aligned, unit gains, no coupling or neutral offset, no refinement: each stop is its reading,
  // cut to a whole number and never inside the limit; NaN gives the limit.
  auto aligned = Make<CNVMParserTorviCal_H2V5>(Section(166, 5), data_);
  sOisCalData cal = {};
  cal.hToMicrons[0] = 256;
  cal.hToMicrons[1] = 256;
  cal.radiansFromXtoH[1] = 1.5707964f;
  cal.calFudgeFactor = 1.0f;
  const float neutral[2] = {0.0f, 0.0f};
  const CNVMParserTorviCalBase::QuadParams drive[2] = {};
  const CNVMParserTorviCalBase::QuadParams hall0 = {25000.9f, -25000.9f, 0.0f, 0.0f};
  const CNVMParserTorviCalBase::QuadParams hall1 = {0.0f, 0.0f, 2560.0f, NAN};
  CNVMParserTorviCalBase::QuadParams stops = {};
  aligned->ComputeHardStop(&cal, 0, false, 23040, neutral, drive, hall0, hall1, stops);
  EXPECT_EQ(stops.px, 25000.0f);
  EXPECT_EQ(stops.nx, -25000.0f);
  EXPECT_EQ(stops.py, 23040.0f);
  EXPECT_EQ(stops.ny, -23040.0f);
}

TEST_F(TorviH2Sections, RevisionFourProjectRules) {
  // Project 24, build 49: the focus coil's couplings but one cleared, the clamped model.
  owner_.project = 24;
  owner_.build = 49;
  owner_.actuator = 1;
  auto parser = Make<CNVMParserTorviCalV4>(Section(134, 4), data_);
  ASSERT_NE(parser, nullptr);
  sOisCalData cal = {};
  cal.veModelVersion = 2;
  cal.contactHardStopPX = 5;
  parser->GetOISCalData(&cal, 0.9f);
  EXPECT_EQ(cal.calFudgeFactor, 0.9f) << "the re-calibration's factor wins";
  EXPECT_EQ(cal.oisControllerVersion, 19);
  EXPECT_EQ(cal.oisControllerVersionIL, 29);
  EXPECT_EQ(cal.zulp_BzH_emCoupling_p[0], 1.0f);
  EXPECT_EQ(cal.zulp_BzH_emCoupling_n[1], 0.0f);
  EXPECT_EQ(cal.veModelVersion, 0);
  EXPECT_EQ(cal.contactHardStopPX, 5) << "revision 4 has no contact stops";
  EXPECT_EQ(cal.oisFlags & 0x20, 0);

  // Project 35 of version 25 and build 0x53 takes a fudge of 1 whatever it is given.
  owner_.project = 35;
  owner_.version = 25;
  owner_.build = 0x53;
  owner_.actuator = 2;
  parser->GetOISCalData(&cal, 0.9f);
  EXPECT_EQ(cal.calFudgeFactor, 1.0f);
  EXPECT_EQ(cal.oisControllerVersion, 13);
  EXPECT_EQ(cal.oisControllerVersionIL, 20);
}

TEST_F(TorviH2Sections, LaterRevisionsAddTheirViscoElasticTerms) {
  sBlock block = Section(220, 9);
  block.F32(178, 0.25f);  // first term, tau X
  block.F32(206, 0.75f);  // second term, rho Y
  block.U16(194, 0x4000);
  block.U16(210, 0x4200);  // resonance X
  block.U16(218, 0x4E40);  // the temperature, over the one revision 8 reads at 194
  auto parser = Make<CNVMParserTorviCal_H2V9>(block, data_);
  ASSERT_NE(parser, nullptr);
  const std::string log = vrm::CNativeRig::LogTake();
  const char* const chain[] = {
      "CNVMParserTorviCal_H2V5 pTorviCal",
      "CNVMParserTorviCal_H2V6 pTorviCal = ", "version = 0x9, NOTE extends on version 0x6",
      "version = 0x9, NOTE extends on version 0x7", "version = 0x9, NOTE extends on version 0x8"};
  size_t at = 0;
  for (const char* line : chain) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log;
    at = found;
  }
  EXPECT_NE(log.find("NOTE based on version 0x5"), std::string::npos);

  sOisCalData cal = {};
  parser->GetOISCalData(&cal, -1.0f);
  EXPECT_EQ(cal.veModelVersion, 2);
  EXPECT_EQ(cal.veValid, 1);
  EXPECT_EQ(cal.viscoElasticX.tau1, 0.25f);
  EXPECT_EQ(cal.viscoElasticY.rho2, 0.75f);
  EXPECT_EQ(cal.viscoElasticX.resFreqHz, 3.0f);
  EXPECT_EQ(cal.viscoElasticX.temp, 25.0f);
  EXPECT_EQ(cal.viscoElasticY.temp, 25.0f);
  EXPECT_EQ(cal.oisControllerVersion, 24);
  EXPECT_EQ(cal.oisFlags & 0x20, 0x20);
  EXPECT_NE(vrm::CNativeRig::InfoOf(*parser).find("zulp_ViscoElastic_rho_y2 = 0.750"),
            std::string::npos);

  // Revision 7: one term at 166, its temperature at 182.
  sBlock seven = Section(184, 7);
  seven.F32(166, 0.5f);
  seven.U16(182, 0x4000);
  std::unique_ptr<uint8_t[]> sevenData;
  auto v7 = Make<CNVMParserTorviCal_H2V7>(seven, sevenData);
  v7->GetOISCalData(&cal, -1.0f);
  EXPECT_EQ(cal.veModelVersion, 1);
  EXPECT_EQ(cal.veValid, 0);
  EXPECT_EQ(cal.viscoElasticX.tau1, 0.5f);
  EXPECT_EQ(cal.viscoElasticY.rho2, 0.0f);
  EXPECT_EQ(cal.viscoElasticY.temp, 2.0f);
}

/// The contact stops of a revision-5 section of project 35, version 27, on `board`.
sOisCalData ContactsOnBoard(uint32_t board) {
  vrm::sRigOptions options;
  options.platformId = board;
  vrm::CNativeRig rig(options);
  COwner owner;
  owner.project = 35;
  owner.version = 27;
  sBlock block = Section(166, 5);
  block.U16(150, 2000);  // +X contact reading
  auto data = block.Exact(166);
  std::unique_ptr<vrm::CObject> parser(
      CNVMParserTorviCalV5::Create("Torvi", &owner, data.get(), 166));
  sOisCalData cal = {};
  static_cast<CNVMParserTorviCalBase*>(parser.get())->GetOISCalData(&cal, -1.0f);
  return cal;
}

TEST(TorviH2SectionsOnBoards, BoardOf196MovesRevisionFivesContactStopsInward) {
  const sOisCalData elsewhere = ContactsOnBoard(7);
  const sOisCalData moved = ContactsOnBoard(196);
  EXPECT_GT(elsewhere.contactHardStopPX, 23040);
  EXPECT_EQ(moved.contactHardStopPX, elsewhere.contactHardStopPX - 2560);
  EXPECT_EQ(moved.contactHardStopNX, elsewhere.contactHardStopNX + 5120);
  EXPECT_EQ(moved.oisFlags & 0x80, 0x80);
  EXPECT_EQ(elsewhere.oisFlags & 0xA0, 0x20);
  EXPECT_EQ(elsewhere.oisLoopParam, 35);
}

TEST_F(TorviH2Sections, ReCalibrationReplacesFudgeAndNeutralInTheDriveAxes) {
  // Crossed axes with polarities (+1, -1): Hall X at 90, magnet X at 0, magnet Y at 270.
  sBlock block = Section(166, 5);
  block.F32(36, 90.0f);
  block.F32(40, 0.0f);
  block.F32(16, 270.0f);
  auto calibration = Make<CNVMParserTorviCal_H2V5>(block, data_);
  sBlock recal(8);
  recal.bytes[0] = 0x46;
  recal.U16(2, 0x3B33);
  recal.U16(4, 0x4000);
  recal.U16(6, 0x4200);
  auto recalData = recal.Exact(8);
  std::unique_ptr<CNVMParserTorviReCalBase> parser(static_cast<CNVMParserTorviReCalBase*>(
      CNVMParserTorviReCal_H2V4::Create("ReCal", &owner_, recalData.get(), 8)));
  ASSERT_NE(parser, nullptr);
  EXPECT_EQ(parser->GetFudgeFactor(), 0.89990234375f);  // the half float nearest 0.9
  sOisCalData cal = {};
  EXPECT_EQ(parser->GetOISCalData(&cal, nullptr), 0);
  EXPECT_EQ(cal.neutralHallPosition[0], 0) << "no calibration parser, nothing changed";
  parser->GetOISCalData(&cal, calibration.get());
  EXPECT_EQ(cal.neutralHallPosition[0], 768);
  EXPECT_EQ(cal.neutralHallPosition[1], -512);

  recalData[0] = 0x40;
  EXPECT_EQ(parser->GetFudgeFactor(), -1.0f);
}

TEST_F(TorviH2Sections, ReCalibrationOfRevisionNibbleZero) {
  struct Case {
    uint8_t build;
    const char* line;
    const char* version;
  };
  const Case cases[] = {
      {80,
       "CNVMParserTorviReCal_H2V4 C5.0 ON module revision is written incorrectly as 0x0, "
       "changing to 0x4\n",
       "version = 0x4\n"},
      {81, "Unexpected build info for TorviReCal\n", "version = 0x0\n"},
  };
  for (const Case& c : cases) {
    owner_.build = c.build;
    sBlock recal(8);
    recal.bytes[0] = 0x06;
    auto data = recal.Exact(8);
    vrm::CNativeRig::LogTake();
    std::unique_ptr<vrm::CObject> parser(
        CNVMParserTorviReCal_H2V4::Create("ReCal", &owner_, data.get(), 8));
    const std::string log = vrm::CNativeRig::LogTake();
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_NE(log.find(c.version), std::string::npos) << log;
  }
}

TEST_F(TorviH2Sections, BlocksShorterThanTheirLayoutMakeNoParser) {
  struct Case {
    NVMParserFactory create;
    uint32_t size;
  };
  const Case cases[] = {
      {&CNVMParserTorviCal_H2V5::Create, 166},  {&CNVMParserTorviCal_H2V6::Create, 166},
      {&CNVMParserTorviCal_H2V7::Create, 184},  {&CNVMParserTorviCal_H2V8::Create, 196},
      {&CNVMParserTorviCal_H2V9::Create, 220},  {&CNVMParserTorviCal_H2V10::Create, 220},
      {&CNVMParserTorviCal_H2V16::Create, 208}, {&CNVMParserTorviCal_H2V17::Create, 220},
      {&CNVMParserTorviCalV4::Create, 134},     {&CNVMParserTorviCalV5::Create, 166},
      {&CNVMParserTorviCalV6::Create, 166},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    for (const uint8_t projectCode : {44, 54}) {
      owner_.project = projectCode;
      const sBlock block = Section(c.size, 0x80);
      auto cut = block.Exact(c.size - 1);
      EXPECT_EQ(c.create("Torvi", &owner_, cut.get(), c.size - 1), nullptr);
      // Over exactly its bytes, in both layouts, every call stays inside them (ASan watches).
      auto exact = block.Exact(c.size);
      std::unique_ptr<vrm::CObject> made(c.create("Torvi", &owner_, exact.get(), c.size));
      ASSERT_NE(made, nullptr);
      auto* parser = static_cast<CNVMParserTorviCalBase*>(made.get());
      sOisCalData cal = {};
      sApsCalData aps = {};
      parser->GetOISCalData(&cal, -1.0f);
      parser->GetAPSCalData(&aps);
      vrm::CNativeRig::InfoOf(*parser);
    }
  }
  for (const NVMParserFactory create :
       {&CNVMParserTorviReCal_H2V4::Create, &CNVMParserTorviReCalV4::Create}) {
    const sBlock block(8);
    auto cut = block.Exact(7);
    EXPECT_EQ(create("ReCal", &owner_, cut.get(), 7), nullptr);
  }
}

}  // namespace
}  // namespace irisk
