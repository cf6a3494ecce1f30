// The stabiliser's Z calibration sections: the registers and drift model of each layout, the
// means and posture values of layout C, and the dump. Packed floats by hand: half precision
// 0x3C00 = 1.0, 0x4200 = 3.0; 24-bit 00 00 40 = 2.0, 00 80 3F = 1.5.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "irisk/drivers/nvm/CNVMParserOisZCal.h"
#include "irisk/records/aps_calibration.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// Builds packed calibration sections in memory and checks what the Z parsers decode, reject and
// log. A helper fills a layout C section and the fixture turns bytes into a parser; each test then
// reads the result through GetOisZCalData or triggers a dump with SpecialFn. Log text gathers in a
// store shared through static LogTake calls, so a test empties it just before the step whose
// output it checks.
std::vector<uint8_t> LayoutC(uint8_t postureMode) {
  std::vector<uint8_t> s(156);
  s[0] = 3;
  s[2] = 0x34;  // bias
  s[4] = 0x56;  // gain
  s[6] = 0x78;  // offset
  // Low byte first, with a 7-bit exponent biased by 63 above a 16-bit fraction: 00 80 3F reads as
  // 0x3F8000, exponent 63 and fraction one half, giving 1.5.
  const auto f24 = [&](uint32_t at, uint8_t b0, uint8_t b1, uint8_t b2) {
    s[at] = b0;
    s[at + 1] = b1;
    s[at + 2] = b2;
  };
  const auto u16 = [&](uint32_t at, uint16_t v) {
    s[at] = v & 0xFF;
    s[at + 1] = v >> 8;
  };
  f24(8, 0x00, 0x80, 0x3F);   // the drift model's first term
  // With 3.0 at 180 degrees, this 1.0 gives the expected half span: (3.0 - 1.0) / 2 = 1.0.
  u16(48, 0x3C00);            // z position at 0 degrees
  u16(50, 0x4200);            // at 180 degrees
  f24(95, 0x00, 0x00, 0x40);  // coefficient 5
  u16(115, 10);
  u16(117, 20);
  s[119] = postureMode;
  f24(123, 0x00, 0x80, 0x3F);  // the first mean: (1.5 + 2.0) / 2
  f24(141, 0x00, 0x00, 0x40);
  return s;
}

class OisZSections : public ::testing::Test {
 protected:
  // rig_ is already constructed when SetUp runs, so this also drops anything logged during its
  // construction.
  void SetUp() override { vrm::CNativeRig::LogTake(); }
  // A null from Create passes through the cast as an empty pointer, which lets the tests compare a
  // refused section with nullptr.
  template <typename Class>
  std::unique_ptr<CNVMParserOisZCalBase> Make(const std::vector<uint8_t>& s) {
    return std::unique_ptr<CNVMParserOisZCalBase>(static_cast<CNVMParserOisZCalBase*>(
        Class::Create("IMX614NVMV2ZulpZCal", nullptr, s.data(), static_cast<uint32_t>(s.size()))));
  }
  vrm::CNativeRig rig_;
};

TEST_F(OisZSections, LayoutCTakesItsMeansAndPostureOffset) {
  // Both passes use the same section except for byte 119, so the 2.0 between the expected offsets
  // comes from the posture mode alone.
  for (const auto& [mode, offset] : {std::pair{3, 28.0f}, std::pair{2, 30.0f}}) {
    const std::vector<uint8_t> section = LayoutC(static_cast<uint8_t>(mode));
    auto parser = Make<CNVMParserOisZCal_WI_V3>(section);
    ASSERT_NE(parser, nullptr);
    sOisZCalData cal = {};
    EXPECT_EQ(parser->GetOisZCalData(&cal), 0);
    EXPECT_EQ(cal.oisZValid, 1);
    EXPECT_EQ(cal.oisZBias, 0x34);
    EXPECT_EQ(cal.oisZGain, 0x56);
    EXPECT_EQ(cal.oisZOffset, 0x78);
    EXPECT_EQ(cal.OISZ_delta_0deg_x_c1, 1.5f);
    EXPECT_EQ(cal.oisZCoef5, 2.0f);
    EXPECT_EQ(cal.oisZMeanCoef0, 1.75f);
    EXPECT_EQ(cal.oisZPostureHalfSpan, 1.0f);
    EXPECT_EQ(cal.oisZPostureOffset, offset) << mode;
  }
  EXPECT_NE(vrm::CNativeRig::LogTake().find("GetOisZCalData pOisZCal_revision = 3\n"),
            std::string::npos);
}

TEST_F(OisZSections, LayoutAKeepsItsValuesTwoBytesFurther) {
  std::vector<uint8_t> section(104);
  section[10] = 0x00;
  section[11] = 0x80;
  section[12] = 0x3F;  // the drift model's first term
  section[52] = 0x00;
  section[53] = 0x42;  // z position at 180 degrees
  section[101] = 0x00;
  section[102] = 0x00;
  section[103] = 0x40;  // coefficient 6
  auto parser = Make<CNVMParserOisZCal_WI_V0>(section);
  ASSERT_NE(parser, nullptr);
  sOisZCalData cal = {};
  // A preset that decoding would not plausibly produce: finding it intact afterwards shows the
  // parser left the field alone.
  cal.oisZPostureOffset = -7.0f;
  EXPECT_EQ(parser->GetOisZCalData(&cal), 0);
  EXPECT_EQ(cal.OISZ_delta_0deg_x_c1, 1.5f);
  EXPECT_EQ(cal.OISZ_delta_posture_zPos_180deg, 3.0f);
  EXPECT_EQ(cal.oisZCoef6, 2.0f);
  EXPECT_EQ(cal.oisZPostureOffset, -7.0f) << "layout A has no posture offset";
  EXPECT_EQ(parser->GetOisZCalData(nullptr), 1);
  // One byte short of the 104 accepted above, whose last three bytes hold coefficient 6.
  EXPECT_EQ(Make<CNVMParserOisZCal_WI_V0>(std::vector<uint8_t>(103)), nullptr);
  EXPECT_EQ(Make<CNVMParserOisZCal_H4_Format1>(std::vector<uint8_t>(155)), nullptr);
}

TEST_F(OisZSections, DumpShowsTheLayoutsBlockButNoMoreThanTheSectionHolds) {
  std::vector<uint8_t> image(600, 0x11);
  image[0] = 0;
  auto a = Make<CNVMParserOisZCal_WI_V0>(image);
  // Discards whatever creating the parser logged, so the empty log expected below speaks for
  // SpecialFn alone.
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(a->SpecialFn(0, 0, 0, 2), 0u);
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "");
  a->SpecialFn(0, 0, 0, 1);
  const std::string dump = vrm::CNativeRig::LogTake();
  // The image has 600 bytes, so 110 is the layout's own block size, not the section's length.
  EXPECT_NE(dump.find("unsigned char RCAM_OISZ_CAL_WI_V0[110] = {\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("OISZ Bias, Offset, Gain = (0x1111, 0x1111, 0x1111)\n"), std::string::npos);

  image[0] = 4;
  auto h4 = Make<CNVMParserOisZCal_H4_Format1>(image);
  vrm::CNativeRig::LogTake();
  h4->SpecialFn(0, 0, 0, 1);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("RCAM_OISZ_CAL_WI_V4[460] = {\n"), std::string::npos);

  // A section at the end of its image: the dump stops there.
  const std::vector<uint8_t> tail(image.end() - 200, image.end());
  // The tail starts with the filler 0x11, and the number in the dump's name follows that first
  // byte: 0x11 is 17, hence V17 although the class is V3.
  auto v3 = Make<CNVMParserOisZCal_WI_V3>(tail);
  vrm::CNativeRig::LogTake();
  v3->SpecialFn(0, 0, 0, 1);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("RCAM_OISZ_CAL_WI_V17[200] = {\n"), std::string::npos);
}

}  // namespace
}  // namespace irisk
