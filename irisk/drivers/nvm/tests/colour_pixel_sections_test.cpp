// The colour override, colour re-calibration, lens-shading, pixel-defect coefficient and defect
// tagging sections of the older layouts. CRCs are judged by a bitwise CRC-8 written here from its
// definition (polynomial 0xD5, initial 0, no reflection), checked against its standard vector.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "irisk/drivers/nvm/CNVMParserColorSections.h"
#include "irisk/drivers/nvm/CNVMParserFPDC.h"
#include "irisk/drivers/nvm/nvm_parser_registry.h"
#include "irisk/drivers/nvm/tests/section_parent.h"
#include "irisk/records/dual_colour_recal.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::CSectionParent;
using testing::PutU16;
using testing::PutU32;

// Checks the colour override, re-calibration, shading, defect-coefficient and tagging parsers over
// hand-filled blocks. The parsers keep reading the test's own buffer, so several tests create one
// parser, change bytes or parent fields, and call it again; the buffer therefore has to outlive
// the parser. Crc8 supplies the stored checksum wherever a section carries one, independently of
// the code under test. What a return value of 0 or 1 means differs from getter to getter.
uint8_t Crc8(const uint8_t* data, size_t length) {
  uint8_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) {
      // The highest bit leaves first, and the cast drops bit 8 after the shift. A single byte 0x01
      // moves up to 0x80 in seven steps, and the eighth gives 0x100 ^ 0x1D5 in effect, so its CRC
      // is 0xD5.
      crc = (crc & 0x80) ? static_cast<uint8_t>((crc << 1) ^ 0xD5) : static_cast<uint8_t>(crc << 1);
    }
  }
  return crc;
}

template <typename Base>
std::unique_ptr<Base> Made(vrm::CObject* object) {
  return std::unique_ptr<Base>(static_cast<Base*>(object));
}

class ColourPixelSections : public ::testing::Test {
 protected:
  void SetUp() override { vrm::CNativeRig::LogTake(); }
  vrm::CNativeRig rig_;
  CSectionParent parent;
};

TEST(Crc8Judge, StandardVector) {
  const char text[] = "123456789";
  // Nine leaves out the terminating zero, which would change the result.
  EXPECT_EQ(Crc8(reinterpret_cast<const uint8_t*>(text), 9), 0xBC);
}

TEST_F(ColourPixelSections, OverrideWinsOnlyWhileEnabled) {
  std::vector<uint8_t> b(10);
  b[0] = 0x01;
  PutU16(b, 2, 0x0800);
  PutU16(b, 4, 0x2345);
  PutU16(b, 6, 0x0001);
  PutU16(b, 8, 0x0400);
  auto p = Made<CNVMParserOverrideCalBase>(
      CNVMParserOverrideCal_H2V1::Create("OvrdCal", &parent, b.data(), 10));
  ASSERT_NE(p, nullptr);
  vrm::CNativeRig::LogTake();
  uint16_t a = 9, bb = 9, c = 9, d = 9;
  EXPECT_EQ(p->GetColorCalOverride(&a, &bb, &c, &d), 0);
  EXPECT_EQ(a + bb + c + d, 36);
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "");
  // Bit 0 set means no override: the call returned 0, logged nothing and left the four 9s alone.
  // Cleared, the same parser returns 1, logs a line and delivers the ratios shifted left by three.
  b[0] = 0x00;
  EXPECT_EQ(p->GetColorCalOverride(&a, &bb, &c, &d), 1);
  EXPECT_EQ(a, 0x1A28);
  EXPECT_EQ(bb, 0x2000);
  EXPECT_EQ(c, 0x4000);
  EXPECT_EQ(d, 0x0008);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("GetColorCalOverride line "), std::string::npos);
  EXPECT_EQ(CNVMParserOverrideCalV2::Create("OvrdCal", &parent, b.data(), 9), nullptr);
}

TEST_F(ColourPixelSections, ReCalibrationInTwoFourteenWithItsExposureRatio) {
  std::vector<uint8_t> b(12);
  b[0] = 3;
  PutU16(b, 2, 0x0800);
  PutU16(b, 4, 0x0400);
  PutU16(b, 6, 0x3C00);   // 1.0, the V3 ratio
  PutU16(b, 10, 0x4000);  // 2.0, the H2V1 ratio
  struct Case {
    NVMParserFactory create;
    float ratio;
  } const cases[] = {{&CNVMParserColorReCalV3::Create, 1.0f},
                     {&CNVMParserColorReCal_H2V1::Create, 2.0f}};
  for (const Case& c : cases) {
    auto p = Made<CNVMParserColorReCalBase>(c.create("ClrReCal", &parent, b.data(), 12));
    ASSERT_NE(p, nullptr);
    sDualColorReCalData r;
    // The pattern exposes fields the parser fails to write; the A fields, which have no stored
    // source here, must come back as 0.
    std::memset(&r, 0xA5, sizeof(r));
    EXPECT_EQ(p->GetDualColorReCalData(&r), 0);
    EXPECT_EQ(r.mode, 1);
    EXPECT_EQ(r.D50_R_G, 0x4000);
    EXPECT_EQ(r.D50_B_G, 0x2000);
    EXPECT_EQ(r.A_R_G, 0);
    EXPECT_EQ(r.A_B_G, 0);
    EXPECT_EQ(r.D50_AE_ratio, c.ratio);
    EXPECT_EQ(r.A_AE_ratio, 0.0f);
    const std::string info = vrm::CNativeRig::InfoOf(*p);
    EXPECT_NE(info.find("        D50_R_G       1.000000\n"), std::string::npos) << info;
  }
  // The H2V1 ratio occupies bytes 10 and 11, so eleven bytes are too few. The V3 ratio ends at
  // byte 7, and eight bytes are enough.
  EXPECT_EQ(CNVMParserColorReCal_H2V1::Create("ClrReCal", &parent, b.data(), 11), nullptr);
  EXPECT_NE(CNVMParserColorReCalV3::Create("ClrReCal", &parent, b.data(), 8), nullptr);
}

TEST_F(ColourPixelSections, ShadingRevisionBits) {
  std::vector<uint8_t> b(888);
  struct Case {
    NVMParserFactory create;
    uint8_t first, revision;
  } const cases[] = {
      {&CNVMParserColorShading_H2V1::Create, 0x7D, 31},
      {&CNVMParserColorShadingV1::Create, 0x7D, 31},
      {&CNVMParserColorShading_H2V1::Create, 0xFD, 31},
      {&CNVMParserColorShadingV1::Create, 0xFD, 63},
      {&CNVMParserColorShadingV2::Create, 0xFD, 63},
  };
  // The revision starts at bit 2. 0xFD >> 2 is 63, which V1 and V2 report whole, while H2V1 keeps
  // five bits and reports 31; 0x7D gives 31 either way.
  for (const Case& c : cases) {
    b[0] = c.first;
    auto p = Made<CNVMParserColorShadingBase>(c.create("ClrShade", &parent, b.data(), 888));
    ASSERT_NE(p, nullptr);
    uint8_t revision = 0;
    EXPECT_EQ(p->GetLSCRevision(&revision), 0);
    EXPECT_EQ(revision, c.revision);
  }
  EXPECT_EQ(CNVMParserColorShading_H2V1::Create("ClrShade", &parent, b.data(), 663), nullptr);
  EXPECT_EQ(CNVMParserColorShadingV2::Create("ClrShade", &parent, b.data(), 887), nullptr);
}

TEST_F(ColourPixelSections, ShadingGridCopyAndCrc) {
  // 17 x 13 cells of four bytes: 884 bytes of grid, 886 of CRC span.
  std::vector<uint8_t> b(4 + 884);
  b[0] = 0x09;  // revision 2, CRC present
  b[2] = 17;
  b[3] = 13;
  for (size_t i = 4; i < b.size(); ++i) {
    b[i] = static_cast<uint8_t>(i * 7);
  }
  // The span starts at the two dimension bytes, 2 + 884 = 886, and leaves out byte 0 and the CRC
  // itself. Byte 0 can thus change below without a new CRC.
  b[1] = Crc8(&b[2], 886);
  auto p = Made<CNVMParserColorShadingBase>(CNVMParserColorShading_H2V2::Create(
      "ClrShade", &parent, b.data(), static_cast<uint32_t>(b.size())));
  ASSERT_NE(p, nullptr);
  std::vector<uint8_t> out(884);
  EXPECT_EQ(p->GetLSC(out.data(), 884), 1);
  EXPECT_EQ(std::memcmp(out.data(), &b[4], 884), 0);
  b[100] ^= 1;
  EXPECT_EQ(p->GetLSC(out.data(), 884), 0);
  EXPECT_EQ(out[96], b[100]);  // copied before the verdict

  // No CRC bits: copied, no verdict.
  b[0] = 0x08;
  // The return is 1 only for a CRC that was present and matched, so 0 alone does not tell a
  // mismatch from a missing CRC or a refused copy.
  EXPECT_EQ(p->GetLSC(out.data(), 884), 0);

  // A grid larger than the caller's buffer, or than the section, is not copied.
  std::vector<uint8_t> small(660, 0xEE);
  EXPECT_EQ(p->GetLSC(small.data(), 660), 0);
  EXPECT_EQ(small[0], 0xEE);
  b[2] = 255;
  b[3] = 255;
  // 255 x 255 x 4 = 260100 bytes fit this buffer, so only the section's 888 bytes can be the
  // ground for refusing.
  std::vector<uint8_t> huge(255 * 255 * 4, 0xEE);
  EXPECT_EQ(p->GetLSC(huge.data(), static_cast<uint32_t>(huge.size())), 0);
  EXPECT_EQ(huge[0], 0xEE);
}

TEST_F(ColourPixelSections, ShadingLongCrcOfOneBuild) {
  // 2 x 2 cells: 16 bytes of grid; the long span adds 640 bytes.
  std::vector<uint8_t> b(4 + 16 + 640);
  b[0] = 0x01;
  b[2] = 2;
  b[3] = 2;
  for (size_t i = 4; i < b.size(); ++i) {
    b[i] = static_cast<uint8_t>(i);
  }
  // The long span is 2 + 16 + 640 = 658 bytes and applies to project 53, build 80. Build 81 checks
  // just 18 bytes, so this CRC fails there until it is recomputed.
  b[1] = Crc8(&b[2], 16 + 642);
  parent.project = 53;
  parent.build = 80;
  auto v3 = Made<CNVMParserColorShadingBase>(CNVMParserColorShading_H2V3::Create(
      "ClrShade", &parent, b.data(), static_cast<uint32_t>(b.size())));
  uint8_t out[16];
  EXPECT_EQ(v3->GetLSC(out, 16), 1);
  parent.build = 81;
  EXPECT_EQ(v3->GetLSC(out, 16), 0);
  b[1] = Crc8(&b[2], 18);
  EXPECT_EQ(v3->GetLSC(out, 16), 1);
  // The long span in a section that ends early cannot match.
  parent.build = 80;
  // Byte 1 now holds the CRC of the short span, so a fallback to that span would return 1. The
  // result 0 shows there is none.
  auto cut = Made<CNVMParserColorShadingBase>(
      CNVMParserColorShading_H2V3::Create("ClrShade", &parent, b.data(), 100));
  EXPECT_EQ(cut->GetLSC(out, 16), 0);
}

TEST_F(ColourPixelSections, FPDCCoefficientsAndCrc) {
  std::vector<uint8_t> b(58);
  b[0] = 1;
  for (uint32_t i = 0; i < 14; ++i) {
    PutU32(b, 2 + 4 * i, 0x3F800000u + i);
  }
  b[1] = Crc8(&b[2], 56);
  auto p = Made<CNVMParserFPDCBase>(CNVMParserFPDC_H3V1::Create("FPDCInfo", &parent, b.data(), 58));
  ASSERT_NE(p, nullptr);
  uint32_t revision = 0, valid = 9;
  // A null destination returns 1, yet the revision and the validity flag are still filled in.
  EXPECT_EQ(p->GetCoeffs(&revision, nullptr, &valid), 1);
  EXPECT_EQ(revision, 1u);
  EXPECT_EQ(valid, 1u);
  uCIspFPDCCoeff c;
  std::memset(&c, 0xA5, sizeof(c));
  EXPECT_EQ(p->GetCoeffs(&revision, &c, &valid), 0);
  EXPECT_EQ(c.coeff01, 0x3F800000u);
  EXPECT_EQ(c.coeffResErr04, 0x3F80000Du);
  EXPECT_EQ(c.reserved[0], 0xA5A5A5A5u);
  // Word 4 starts at 2 + 4 * 4 = 18, so byte 20 holds its bits 16 to 23. Bit 0x40 was clear there,
  // which makes the flip an addition of 0x40 << 16. The damaged words are still copied with a
  // return of 0; only the flag tells.
  b[20] ^= 0x40;
  EXPECT_EQ(p->GetCoeffs(&revision, &c, &valid), 0);
  EXPECT_EQ(valid, 0u);
  EXPECT_EQ(c.words[4], 0x3F800000u + 4 + (0x40u << 16));
  EXPECT_NE(vrm::CNativeRig::InfoOf(*p).find("  pFPDCInfo_H3V1      "), std::string::npos);
  EXPECT_EQ(CNVMParserFPDCV1::Create("FPDCInfo", &parent, b.data(), 57), nullptr);
}

TEST_F(ColourPixelSections, TaggingListsCopyWholeWhateverTheCount) {
  std::vector<uint8_t> b(46);
  b[0] = 2;
  b[4] = 0;
  b[26] = 3;
  for (int i = 0; i < 19; ++i) {
    b[5 + i] = static_cast<uint8_t>(0x10 + i);
    b[27 + i] = static_cast<uint8_t>(0x40 + i);
  }
  auto p = Made<CNVMParserMultiDPCTaggingBase>(
      CNVMParserMultiDPCTagging_H2V2::Create("MultiDPCTag", &parent, b.data(), 46));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetD50HermitDefectCount(), 0u);
  EXPECT_EQ(p->GetDarkHermitDefectCount(), 3u);
  // The getter copies nineteen entries even for a count of 0, so a caller's buffer must have room
  // for all of them.
  uint8_t list[19] = {};
  EXPECT_EQ(p->GetD50HermitDefecList(list), 0);
  EXPECT_EQ(list[18], 0x10 + 18);
  EXPECT_EQ(p->GetDarkHermitDefecList(list), 0);
  EXPECT_EQ(list[0], 0x40);
  EXPECT_EQ(CNVMParserMultiDPCTagging_H2V1::Create("MultiDPCTag", &parent, b.data(), 45), nullptr);
}

}  // namespace
}  // namespace irisk
