// The colour and focus sections of the older layouts: the relative drive codes by project, the
// peak limits, the colour ratios and their override, the sag fit, and the revision mend of V4.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "irisk/drivers/nvm/CNVMParserColorAFCalV3.h"
#include "irisk/drivers/nvm/tests/section_parent.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::CSectionParent;
using testing::PutU16;

// Checks the colour and focus parsers against byte blocks filled by hand at fixed offsets. A test
// hands its block and the fixture's parent to a layout's Create, and Made turns the result into an
// owning pointer. The parent is the shared input: the project and the override are looked up when
// a getter is called, while V4 uses the build fields during creation. Creation messages are read
// from the rig's log, which has to be emptied between parsers to tell their lines apart.
std::unique_ptr<CNVMParserColorAFCalBase> Made(vrm::CObject* object) {
  return std::unique_ptr<CNVMParserColorAFCalBase>(static_cast<CNVMParserColorAFCalBase*>(object));
}

class ColorAFSections : public ::testing::Test {
 protected:
  void SetUp() override { vrm::CNativeRig::LogTake(); }
  vrm::CNativeRig rig_;
  CSectionParent parent;
};

TEST_F(ColorAFSections, LimitsAndPeaksByProject) {
  std::vector<uint8_t> h2(66);
  PutU16(h2, 14, 0x0100);
  PutU16(h2, 16, 0x0200);
  PutU16(h2, 20, 10);
  PutU16(h2, 22, 20);
  PutU16(h2, 24, 30);
  std::vector<uint8_t> v3(62);
  PutU16(v3, 10, 0x0100);
  PutU16(v3, 12, 0x0200);
  PutU16(v3, 16, 10);
  PutU16(v3, 18, 20);
  auto h2v1 = Made(CNVMParserColorAFCal_H2V1::Create("ClrAFCal", &parent, h2.data(), 66));
  auto h2v2 = Made(CNVMParserColorAFCal_H2V2::Create("ClrAFCal", &parent, h2.data(), 66));
  auto v3p = Made(CNVMParserColorAFCalV3::Create("ClrAFCal", &parent, v3.data(), 62));
  ASSERT_TRUE(h2v1 && h2v2 && v3p);

  // For project 44, H2V1 adds 1024 to the stored codes: 0x0100 becomes 0x0500 and 10 becomes 1034.
  // For 45 the limits come as stored and the peak call returns 1 with zeros. V3 splits 23, 26 and
  // 27 the same way, with its third peak always 0 here.
  struct Case {
    CNVMParserColorAFCalBase* parser;
    uint16_t project;
    uint16_t infinity, macro;
    uint16_t p1, p2, p3;
    int peaksResult;
  } const cases[] = {
      {h2v1.get(), 44, 0x0500, 0x0600, 1034, 1044, 1054, 0},
      {h2v1.get(), 45, 0x0100, 0x0200, 0, 0, 0, 1},
      {h2v2.get(), 44, 0, 0, 1034, 1044, 1054, 0},
      {v3p.get(), 23, 0x0500, 0x0600, 1034, 1044, 0, 0},
      {v3p.get(), 26, 0x0100, 0x0200, 10, 20, 0, 0},
      {v3p.get(), 27, 0x0100, 0x0200, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.project);
    parent.project = c.project;
    // The 7s prove that outputs are written even when the peak call returns 1: they must come back
    // as 0.
    uint16_t lo = 7, hi = 7, a = 7, b = 7, d = 7;
    EXPECT_EQ(c.parser->GetAFLimits(&lo, &hi), 0);
    EXPECT_EQ(lo, c.infinity);
    EXPECT_EQ(hi, c.macro);
    EXPECT_EQ(c.parser->GetAFPeakLimits(&a, &b, &d), c.peaksResult);
    EXPECT_EQ(a, c.p1);
    EXPECT_EQ(b, c.p2);
    EXPECT_EQ(d, c.p3);
  }
  EXPECT_EQ(CNVMParserColorAFCal_H2V1::Create("ClrAFCal", &parent, h2.data(), 65), nullptr);
  EXPECT_EQ(CNVMParserColorAFCalV3::Create("ClrAFCal", &parent, v3.data(), 61), nullptr);
}

TEST_F(ColorAFSections, ColourRatiosComeShiftedUnlessOverridden) {
  std::vector<uint8_t> b(62);
  // Stored order is C, A, D, B, not the order of the arguments. Each ratio is shifted left by
  // three within sixteen bits: 0x0800 gives 0x4000, and 0x2345 gives 0x11A28, cut to 0x1A28.
  PutU16(b, 2, 0x0800);  // C
  PutU16(b, 4, 0x2345);  // A: the top bits are lost
  PutU16(b, 6, 0x0001);  // D
  PutU16(b, 8, 0x0400);  // B
  auto p = Made(CNVMParserColorAFCalV5::Create("ClrAFCal", &parent, b.data(), 62));
  ASSERT_NE(p, nullptr);
  uint16_t a = 0, bb = 0, c = 0, d = 0;
  EXPECT_EQ(p->GetABSColorCal(&a, &bb, &c, &d), 0);
  EXPECT_EQ(a, 0x1A28);
  EXPECT_EQ(bb, 0x2000);
  EXPECT_EQ(c, 0x4000);
  EXPECT_EQ(d, 0x0008);
  // Set after creation, so the parser must ask for the override at each call.
  parent.hasOverride = true;
  parent.override[0] = 1;
  parent.override[1] = 2;
  parent.override[2] = 3;
  parent.override[3] = 4;
  EXPECT_EQ(p->GetABSColorCal(&a, &bb, &c, &d), 0);
  EXPECT_EQ(a + bb + c + d, 10);
}

TEST_F(ColorAFSections, SagFitAndResonance) {
  std::vector<uint8_t> b(66);
  PutU16(b, 56, 0x5640);  // 100.0
  PutU16(b, 62, 0x3C00);  // 1.0
  PutU16(b, 64, 0x4000);  // 2.0
  auto p = Made(CNVMParserColorAFCal_H2V1::Create("ClrAFCal", &parent, b.data(), 66));
  ASSERT_NE(p, nullptr);
  sApsCalData aps{};
  // Four charts on the line y = 0.5 x + 100; slot 3 is not used.
  const int16_t codes[5] = {100, 200, 300, 9999, 500};
  for (int i = 0; i < 5; ++i) {
    aps.chartDAC[i] = codes[i];
    aps.chartZEstimate[i] = 0.5f * codes[i] + 100.0f;
  }
  // The line reaches z = 90 at code (90 - 100) / 0.5 = -20, which gives the stereo sag of 20. The
  // single sag of 2.0 is the halfword at 64.
  aps.pAps_B_zPos = 90.0f;
  parent.project = 54;
  EXPECT_EQ(p->GetAPSCalFromColorAFCal(&aps), 0);
  EXPECT_FLOAT_EQ(aps.vcmSagUmStereo, 20.0f);
  EXPECT_EQ(aps.vcmSagUm, 2.0f);
  sOisCalData ois{};
  p->GetOISCalFromColorAFCal(&ois);
  EXPECT_EQ(ois.apsXResFreq, 100.0f);
  EXPECT_EQ(ois.apsYResQFactor, 1.0f);

  // V3, project 26: codes relative to the centre, and without bit 2 of the source byte the
  // stereo sag stands for the single one.
  std::vector<uint8_t> v3(62);
  PutU16(v3, 60, 0x4000);
  auto v = Made(CNVMParserColorAFCalV3::Create("ClrAFCal", &parent, v3.data(), 62));
  for (int i = 0; i < 5; ++i) {
    // The z estimates stay unchanged, so the parser must take the 1024 off again to find the same
    // line. On the raw codes the intercept would be -412 and the sag -1004.
    aps.chartDAC[i] = static_cast<int16_t>(codes[i] + 1024);
  }
  parent.project = 26;
  aps.apsCalByte3 = 0;
  EXPECT_EQ(v->GetAPSCalFromColorAFCal(&aps), 0);
  EXPECT_FLOAT_EQ(aps.vcmSagUmStereo, 20.0f);
  EXPECT_FLOAT_EQ(aps.vcmSagUm, 20.0f);
  aps.apsCalByte3 = 0x04;
  v->GetAPSCalFromColorAFCal(&aps);
  EXPECT_EQ(aps.vcmSagUm, 2.0f);
}

TEST_F(ColorAFSections, V4MendsTheMisnumberedRevision) {
  std::vector<uint8_t> b(62);
  b[0] = 1;
  b[1] = 0x23;
  parent.plant = 2;
  parent.project = 35;
  parent.version = 27;
  parent.build = 80;
  parent.config = 82;
  auto p = Made(CNVMParserColorAFCalV4::Create("ClrAFCal", &parent, b.data(), 62));
  std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("CNVMParserColorAFCalV4 Sharp TX-R C5052 revision is written incorrectly as "
                     "0x1, changing to 0x4\n"),
            std::string::npos);
  EXPECT_NE(log.find("version = 0x4, NOTE only name change to version 0x3\n"), std::string::npos);

  parent.config = 81;
  p = Made(CNVMParserColorAFCalV4::Create("ClrAFCal", &parent, b.data(), 62));
  log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("Unexpected build info for ColorAFCal\n"), std::string::npos);

  // Byte 0 still holds 1 and config is still 81, yet with 0x22 here the revision is neither mended
  // nor complained about.
  b[1] = 0x22;
  p = Made(CNVMParserColorAFCalV4::Create("ClrAFCal", &parent, b.data(), 62));
  log = vrm::CNativeRig::LogTake();
  EXPECT_EQ(log.find("Unexpected"), std::string::npos);
  EXPECT_NE(log.find("version = 0x1, NOTE only name change to version 0x3\n"), std::string::npos);
}

}  // namespace
}  // namespace irisk
