// The whole-image calibration parsers over images written from the layout tables: where each
// layout finds its blocks, what its small getters answer, the distortion and extrinsic records,
// the colour ratios and focus limits, and the pixel-defect coefficients.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "irisk/drivers/nvm/CNVMParserV4.h"
#include "irisk/drivers/nvm/tests/whole_image_fixture.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/dual_colour_recal.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::sImage;
namespace place = testing::place;

// The first layout's dual header: dual camera, stabilisation re-calibration, extrinsic and
// distortion offsets at 1010, 1014, 1016 and 1018.
sImage FirstLayout(uint8_t project, uint8_t build) {
  // Each block's first byte is its revision, and the first layout's parser takes only revision 1
  // here, so a test drops a block by changing that byte. Bytes not written must read as zero: the
  // extrinsic test expects transY to be 0.0 although nothing sets it.
  sImage image(place::kImageSize);
  testing::WriteHeader(image, 1, project, build);
  testing::WriteColourFocus(image, place::kColorAFCal, 1);
  image.U16(1010, place::kDualCamera);
  image.U16(1014, place::kTorviReCal);
  image.U16(1016, place::kExtrinsic);
  image.U16(1018, place::kDistortion);
  // The posture lies in the dual-camera block but is answered in the distortion record, as
  // calibrationPosture, so the distortion test depends on this byte too.
  image.U8(place::kDualCamera + 25, 1);  // posture
  image.U8(place::kExtrinsic, 1);
  // The three bytes run from low to high. In 0x3F8000 the top byte 0x3F is the exponent 63, which
  // equals the bias, and 0x8000 of 0x10000 is a fraction of 0.5, giving 1.5. One more in the top
  // byte doubles the value, so 0x408000 is 3.0, and exponent 0x7F with a zero fraction is
  // infinity.
  image.F24(place::kExtrinsic + 2, 0x00, 0x80, 0x3F);  // 1.5
  const size_t d = place::kDistortion;
  image.U8(d, 1);
  image.U16(d + 2, testing::kHalfOneAndQuarter);
  image.F32(d + 6, 4.25f);
  image.F24(d + 10, 0x00, 0x00, 0x7F);  // radius: infinity
  image.F24(d + 13, 0x00, 0x80, 0x40);  // distortion centre x: 3.0
  image.F24(d + 19, 0x00, 0x80, 0x3F);  // optical centre x: 1.5
  for (int i = 0; i < 7; ++i) {
    // Seven doubles take 56 bytes, so the group at 193 is the fourth from 25, as 25 + 3 * 56 =
    // 193. Every order gets its own value, which exposes a reader that is off by one: index 6 has
    // to give 6.5.
    image.F64(d + 25 + 8 * i, 0.5 + i);    // base orders 2 .. 14
    image.F64(d + 193 + 8 * i, -1.0 - i);  // dynamic inverse
  }
  for (int c = 0; c < 5; ++c) {
    // A chart's row holds five floats, 20 bytes, and +8 picks the third. The rows run 400, 700,
    // 1000, 1500, 2000, so row 3 makes Chart1500 answer 103.
    image.F32(d + 279 + 20 * c + 8, 100.0f + c);  // PFL at focus position 3
    // Raising the top byte by one doubles the number: 1.5, 3, 6, 12, 24. Row 2, the 1000-mm chart,
    // therefore holds the 6.0 that the test expects.
    image.F24(d + 394 + 3 * c, 0x00, 0x80, static_cast<uint8_t>(0x3F + c));  // 1.5 * 2^c
  }
  image.F32(d + 409, -2.5f);
  image.F32(d + 413, 7.0f);
  return image;
}

// The later layouts share one arrangement; each test sets the revisions it needs.
sImage LaterLayout(uint8_t project, uint8_t build) {
  // The image starts with revision 2 in the header, colour, dual-header, extrinsic and distortion
  // blocks. Tests overwrite single revision bytes afterwards, which works because the fields set
  // here keep their places across the revisions that the tests choose.
  sImage image(place::kImageSize);
  testing::WriteHeader(image, 2, project, build);
  testing::WriteColourFocus(image, place::kColorAFCal, 2);
  const size_t h = place::kDualHeader;
  image.U8(h, 2);
  image.U16(h + 2, place::kDualCamera);
  image.U16(h + 6, place::kDualColorReCal);
  // The slot at +8 names the colour override in this arrangement, while the first layout keeps its
  // extrinsic offset in the same place. The extrinsic block has moved to +12 and the distortion
  // block to +14.
  image.U16(h + 8, place::kOverrideColour);
  image.U16(h + 10, place::kTorviReCal);
  image.U16(h + 12, place::kExtrinsic);
  image.U16(h + 14, place::kDistortion);
  image.U8(place::kDualCamera + 25, 1);
  const size_t e = place::kExtrinsic;
  image.U8(e, 2);
  image.F24(e + 2, 0x00, 0x80, 0x3F);    // transX 1.5
  image.F24(e + 29, 0x00, 0x80, 0x40);   // disChart2000 3.0
  image.U16(e + 32, testing::kHalfTwo);  // errEuclideanMean
  image.F32(e + 76, 9.5f);               // teleAPSOffset
  const size_t d = place::kDistortion;
  image.U8(d, 2);
  image.F32(d + 6, 4.25f);
  // This layout mixes widths within a coefficient group: orders 2 to 8 are floats at 25, 29, 33
  // and 37, and orders 10 to 14 are doubles at 41, 49 and 57. The tiny values below would not
  // survive being read at the wrong width.
  image.F32(d + 25, 0.25f);   // base order 2 (float)
  image.F64(d + 41, 1e-9);    // base order 10 (double)
  image.F64(d + 57, -3e-12);  // base order 14
  for (int c = 0; c < 4; ++c) {
    // The codes are signed and stored as two's complement, so -100 becomes 0xFF9C, and a parser
    // that read them unsigned would answer 65436. Five 16-bit codes make a row of 10 bytes, and +4
    // is the third.
    image.U16(d + 289 + 10 * c + 4, static_cast<uint16_t>(-100 * (c + 1)));  // DAC, position 3
    // Here the four charts of one focus position lie side by side, two bytes apart, unlike the
    // codes above, where each chart has a row of its own.
    image.U16(d + 345 + 2 * c, testing::kHalfOne);                           // z, position 1
    image.U16(d + 377 + 4 * c, static_cast<uint16_t>(400 + c));
  }
  image.F32(d + 393, -2.5f);
  return image;
}

// A parser over an exact-size copy of the image, as a sensor hands over its buffer.
template <typename Parser>
struct sParsed {
  // The heap block has exactly the image's length, so a memory checker can notice a read of even
  // one byte past the end. The comma expression fills the block before the parser's constructor
  // sees the pointer. The constructor may write into the buffer, as the fixed extrinsic block
  // shows, and the copy keeps the test's own image unchanged.
  explicit sParsed(const sImage& image)
      : bytes(new uint8_t[image.bytes.size()]),
        parser((std::memcpy(bytes.get(), image.bytes.data(), image.bytes.size()), "NVM"), nullptr,
               bytes.get(), static_cast<uint32_t>(image.bytes.size())) {}
  // This member has to stay declared before the parser: members are built in declaration order, so
  // the buffer exists when the parser is constructed, and it is freed only after the parser is
  // gone.
  std::unique_ptr<uint8_t[]> bytes;
  Parser parser;
};

// The record is filled with 0xEE first, so a field that the getter leaves alone shows up as
// garbage instead of passing for zero. The getter answers 0 even when there is no distortion
// block; callers recognise that case by a calDataVersion of 0.
sDistortionCalDataC303 Distortion(CNVMParserV1& parser) {
  sDistortionCalData record;
  std::memset(&record, 0xEE, sizeof record);
  EXPECT_EQ(parser.GetDistortionCalData(&record), 0);
  sDistortionCalDataC303 out;
  std::memcpy(&out, &record, sizeof out);
  return out;
}

// Expects a block to be present. Without one this getter answers 1, unlike the distortion getter,
// so tests of a dropped block call it directly.
sExtBaseCalDataFlat Extrinsic(CNVMParserV1& parser) {
  sExtBaseCalData record{};
  EXPECT_EQ(parser.GetExtBaseCalData(&record), 0);
  sExtBaseCalDataFlat out;
  std::memcpy(&out, &record, sizeof out);
  return out;
}

// Reads the double at byte offset `group` plus 8 * i, where `group` is an offsetof value. Index i
// stands for order 2 + 2 * i, so 4 is order 10 and 6 is order 14. Copying the bytes avoids any
// assumption about the alignment of the record's fields.
double Coefficient(const sDistortionCalDataC303& record, size_t group, int i) {
  double value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(&record) + group + 8 * i, 8);
  return value;
}

class WholeImage : public ::testing::Test {
 protected:
  // Drops what earlier tests logged, so that text found in the log later belongs to the running
  // test.
  void SetUp() override { vrm::CNativeRig::LogTake(); }
  vrm::CNativeRig rig_;
};

TEST_F(WholeImage, CalibrationCrcIsTheEightBitCheckOfTheDigits) {
  const char digits[] = "123456789";
  // The length is given as 9 because the array also holds the terminating zero, which must not
  // enter the sum.
  EXPECT_EQ(CNVMParserV1::ComputeCRC8(reinterpret_cast<const uint8_t*>(digits), 9, 0xEA), 0xBC);
  EXPECT_EQ(CNVMParserV1::ComputeCRC8(reinterpret_cast<const uint8_t*>(digits), 0, 0xEA), 0);
}

// Either byte alone is enough to mark the old format: 0xFD with type 0 does, and so does 0xFF with
// type 1. The colour getter then fails with 1 and the project reads as 0. The other two cases also
// show the seventh parser falling back to a first-layout colour block.
TEST_F(WholeImage, FirstBytesTellTheOldFormatAndItAnswersNothing) {
  const struct {
    uint8_t flag, type;
    bool old;
  } cases[] = {{0xFE, 0, false}, {0xFF, 0, false}, {0xFD, 0, true}, {0xFF, 1, true}};
  for (const auto& c : cases) {
    sImage image = FirstLayout(24, 0x20);
    image.U8(0, c.flag);
    image.U8(1, c.type);
    sParsed<CNVMParserV7> p(image);
    uint16_t a = 7, b = 7, x = 7, y = 7;
    EXPECT_EQ(p.parser.GetABSColorCal(&a, &b, &x, &y), c.old ? 1 : 0) << int{c.flag};
    EXPECT_EQ(p.parser.GetBuildInfoCameraProject(), c.old ? 0u : 24u);
    EXPECT_EQ(vrm::CNativeRig::LogTake().find("NVM is old format") != std::string::npos, c.old);
  }
}

TEST_F(WholeImage, FirstLayoutBuildInformationAndModuleRecord) {
  sParsed<CNVMParserV1> p(FirstLayout(24, 0x20));
  CNVMParserV1& v1 = p.parser;
  EXPECT_EQ(v1.GetRevision(), 0x21u);
  EXPECT_EQ(v1.GetBuildInfoSensor(), 0x21u);
  EXPECT_EQ(v1.GetBuildInfoProjectVersion(), 14u);
  EXPECT_EQ(v1.GetBuildInfoIntegratorPlantCode(), 2u);
  EXPECT_EQ(v1.GetBuildInfoConfigNumber(), 0x95u);
  EXPECT_EQ(v1.GetBuildInfoPPPYWW(), 0x12345678u);
  EXPECT_EQ(v1.GetBuildInfoDSSSS(), 0x9ABCDEu);
  EXPECT_EQ(v1.GetBuildInfoEEEERX(), 0x01234567u);
  EXPECT_EQ(v1.GetBuildInfoIRCF(), 0x44u);
  EXPECT_EQ(v1.GetBuildInfoSubstrate(), 0x44u);
  EXPECT_EQ(v1.GetBuildInfoActuator(), 3u);
  EXPECT_EQ(v1.GetBuildInfoLens(), 5u);
  EXPECT_EQ(v1.GetBuildInfoStiffener(), 0x1Bu);
  sCImageSensorModuleInfo info{};
  // A value the image does not supply, set beforehand to show that the update leaves this field as
  // the caller had it.
  info.chipRevision = 0x77;
  EXPECT_EQ(v1.UpdateModuleBuildInfo(&info), 0);
  EXPECT_EQ(info.integrator, 2);
  EXPECT_EQ(info.actuatorId, 3);
  EXPECT_EQ(info.lensId, 5);
  EXPECT_EQ(info.irFilterId, 0x44);
  EXPECT_EQ(info.focusId, 0x17);
  EXPECT_EQ(info.moduleBuild, 0x20);
  EXPECT_EQ(info.chipRevision, 0x77);
  // The crosstalk getter answers an offset into the image, whereas the gain-map getter answers a
  // pointer into the parser's buffer, valid only while that buffer lives.
  EXPECT_EQ(v1.GetFocusPixelXtalkAddress(), place::kFPCXTalk);
  EXPECT_EQ(v1.GetFocusPixelGainMap(), p.bytes.get() + place::kFPCGain);
}

// Raw ratios are scaled by 8. The focus limits depend on the project: 24 adds 0x400 to both kinds,
// 26 adds nothing, and 27 has no peak limits.
TEST_F(WholeImage, FirstLayoutColourAndFocusLimitsByProjectAndOverride) {
  {
    sParsed<CNVMParserV1> p(FirstLayout(24, 0x20));
    uint16_t first, second, third, fourth;
    ASSERT_EQ(p.parser.GetABSColorCal(&first, &second, &third, &fourth), 0);
    EXPECT_EQ(first, 0x4800);   // 0x0900 << 3
    EXPECT_EQ(second, 0x5800);  // 0x0B00 << 3
    EXPECT_EQ(third, 0x4000);
    EXPECT_EQ(fourth, 0x5000);
    uint16_t infinity, macro;
    ASSERT_EQ(p.parser.GetAFLimits(&infinity, &macro), 0);
    EXPECT_EQ(infinity, 0x0300);  // 0xFF00 + 0x400 wraps at 16 bits
    EXPECT_EQ(macro, 0x0523);
    ASSERT_EQ(p.parser.GetAFPeakLimits(&infinity, &macro), 0);
    EXPECT_EQ(infinity, 0x0410);
  }
  {
    sParsed<CNVMParserV1> p(FirstLayout(26, 0x20));
    uint16_t infinity = 9, macro = 9;
    ASSERT_EQ(p.parser.GetAFPeakLimits(&infinity, &macro), 0);
    EXPECT_EQ(infinity, 0x0010);
    ASSERT_EQ(p.parser.GetAFLimits(&infinity, &macro), 0);
    EXPECT_EQ(infinity, 0xFF00);
  }
  {
    sImage image = FirstLayout(27, 0x20);
    // With this first byte the override block supplies both the colours and the limits. The ratio
    // at +4 is still scaled, 0x0100 to 0x0800, while project 27 gets the limit at +10 without an
    // offset.
    image.U8(place::kOverride, 0x03);
    image.U16(place::kOverride + 4, 0x0100);
    image.U16(place::kOverride + 10, 0x0042);
    sParsed<CNVMParserV1> p(image);
    uint16_t infinity = 9, macro = 9;
    EXPECT_EQ(p.parser.GetAFPeakLimits(&infinity, &macro), 1);
    // Both values are unsigned 16-bit numbers added as int, so the sum is 0 only if both were
    // cleared; their starting value of 9 shows that the failing getter wrote them.
    EXPECT_EQ(infinity + macro, 0);
    vrm::CNativeRig::LogTake();
    ASSERT_EQ(p.parser.GetAFLimits(&infinity, &macro), 0);
    EXPECT_EQ(infinity, 0x0042);
    EXPECT_NE(vrm::CNativeRig::LogTake().find("override af limits   42    0"), std::string::npos);
    uint16_t first, second, third, fourth;
    ASSERT_EQ(p.parser.GetABSColorCal(&first, &second, &third, &fourth), 0);
    EXPECT_EQ(first, 0x0800);
  }
}

// The shading getter reports the other way round from most getters here: 1 means a good table and
// 0 a bad one. A failed checksum or a zero flag byte changes only the result, and the table is
// copied all the same.
TEST_F(WholeImage, ShadingTableIsCopiedAndItsChecksumJudged) {
  sImage image = FirstLayout(24, 0x20);
  const size_t s = place::kShading;
  for (size_t i = 2; i < 664; ++i) {
    image.U8(s + i, static_cast<uint8_t>(i * 7));
  }
  // The checksum at +1 covers the 662 bytes from +2 to the block's end at 664. The table starts at
  // +4, so two bytes before it are covered as well.
  image.U8(s + 1, testing::Crc8(&image.bytes[s + 2], 662));
  const struct {
    uint8_t flags;
    bool corrupt;
    int result;
  } cases[] = {{0x01, false, 1}, {0x02, false, 1}, {0x01, true, 0}, {0x00, false, 0}};
  for (const auto& c : cases) {
    sImage copy = image;
    copy.U8(s, c.flags);
    if (c.corrupt) {
      copy.U8(s + 300, copy.bytes[s + 300] ^ 0x10);
    }
    sParsed<CNVMParserV1> p(copy);
    uint8_t table[660] = {};
    EXPECT_EQ(p.parser.GetLSC(table, sizeof table), c.result);
    EXPECT_EQ(std::memcmp(table, &copy.bytes[s + 4], sizeof table), 0);
  }
  sParsed<CNVMParserV1> p(image);
  // One byte too small for the table, which must stop the copy altogether. The table's first byte
  // is 4 * 7 = 28, so a zero in small[0] proves that nothing was written.
  uint8_t small[659] = {};
  EXPECT_EQ(p.parser.GetLSC(small, sizeof small), 0);
  EXPECT_EQ(small[0], 0);
}

TEST_F(WholeImage, FirstLayoutDistortionAndExtrinsicRecords) {
  sParsed<CNVMParserV1> p(FirstLayout(24, 0x20));
  const sDistortionCalDataC303 d = Distortion(p.parser);
  EXPECT_EQ(d.calDataVersion, 0xC303u);
  EXPECT_EQ(d.errReprojectionMean, 1.25);
  EXPECT_EQ(d.efl, 4.25);
  EXPECT_TRUE(std::isinf(d.radius));
  EXPECT_EQ(d.dis_oc_x, 3.0);
  EXPECT_EQ(d.oc_X, 1.5);
  EXPECT_EQ(Coefficient(d, offsetof(sDistortionCalDataC303, base_approx), 6), 6.5);
  EXPECT_EQ(Coefficient(d, offsetof(sDistortionCalDataC303, dynamic_approx_inverse), 0), -1.0);
  // Each group has eight slots but the layout fills seven; the last must be cleared, or the 0xEE
  // filling would show.
  EXPECT_EQ(Coefficient(d, offsetof(sDistortionCalDataC303, base_approx), 7), 0.0);
  EXPECT_EQ(d.apsModelLinearM, -2.5);
  EXPECT_EQ(d.apsModelLinearB, 7.0);
  EXPECT_EQ(d.Chart400.focus3_pfl, 100.0);
  EXPECT_EQ(d.Chart1500.focus3_pfl, 103.0);
  EXPECT_EQ(d.Chart1000.focus3_sensor_temp, 6.0);
  EXPECT_EQ(d.temperature, 6.0);  // the 1000-mm chart's
  EXPECT_EQ(d.Chart1500.focus1DAC, 0.0);
  EXPECT_EQ(d.calibrationPosture, 1);
  const sExtBaseCalDataFlat e = Extrinsic(p.parser);
  EXPECT_EQ(e.extVersion, 0x9010u);
  EXPECT_EQ(e.transX, 1.5);
  EXPECT_EQ(e.transY, 0.0);
}

// Three ways to end up without a block: a revision the parser does not take, an extrinsic block at
// the fixed offset 1116, and a zero offset in the dual header.
TEST_F(WholeImage, FirstLayoutDropsBlocksOfAnotherRevisionAndMarksTheFixedExtrinsic) {
  {
    sImage image = FirstLayout(24, 0x20);
    image.U8(place::kDistortion, 2);
    image.U8(place::kExtrinsic, 3);
    sParsed<CNVMParserV1> p(image);
    p.parser.DbgLevelSet(10);
    sExtBaseCalData ext{};
    EXPECT_EQ(p.parser.GetExtBaseCalData(&ext), 1);
    EXPECT_EQ(Distortion(p.parser).calDataVersion, 0u);
  }
  {
    // With camera build 0x40 the extrinsic block is taken from 1116. The dual header still names a
    // valid revision 1 block, yet the getter answers 1, so that one is not used as a substitute.
    sImage image = FirstLayout(24, 0x40);
    image.U8(1116, 1);
    image.F24(1118, 0x00, 0x80, 0x40);
    sParsed<CNVMParserV1> p(image);
    // Marked as taken; the revision check then sees 2 and drops it under build information 1.
    EXPECT_EQ(p.bytes[1116], 2);
    sExtBaseCalData ext{};
    EXPECT_EQ(p.parser.GetExtBaseCalData(&ext), 1);
  }
  {
    sImage image = FirstLayout(24, 0x20);
    image.U16(1018, 0);
    // The missing block is reported during construction: the log is read before any getter has
    // been called.
    sParsed<CNVMParserV1> p(image);
    EXPECT_NE(vrm::CNativeRig::LogTake().find("Distortion Calibration Data not available."),
              std::string::npos);
    EXPECT_EQ(Distortion(p.parser).calDataVersion, 0u);
  }
}

TEST_F(WholeImage, SecondLayoutDistortionChartsAndExtrinsicPose) {
  // This layout keeps the extrinsic block where the first layout's dual header names it.
  sImage image = LaterLayout(24, 0x45);
  // Without this line the slot would still point at the colour override, and the parser would look
  // there for the extrinsic record.
  image.U16(place::kDualHeader + 8, place::kExtrinsic);
  sParsed<CNVMParserV2> p(image);
  const sDistortionCalDataC303 d = Distortion(p.parser);
  EXPECT_EQ(d.calDataVersion, 0xC304u);
  EXPECT_EQ(Coefficient(d, offsetof(sDistortionCalDataC303, base_approx), 0), 0.25);
  EXPECT_EQ(Coefficient(d, offsetof(sDistortionCalDataC303, base_approx), 4), 1e-9);
  EXPECT_EQ(Coefficient(d, offsetof(sDistortionCalDataC303, base_approx), 6), -3e-12);
  EXPECT_EQ(d.Chart400.focus3DAC, -100.0);
  EXPECT_EQ(d.Chart1000.focus3DAC, -300.0);
  EXPECT_EQ(d.Chart2000.focus3DAC, -400.0);  // the block's fourth chart
  EXPECT_EQ(d.Chart1500.focus3DAC, 0.0);     // the layout has none
  EXPECT_EQ(d.Chart2000.focus1_pfl_zestimate, 1.0);
  EXPECT_EQ(d.Chart700.chartDistanceA, 401.0);
  EXPECT_EQ(d.apsModelLinearM, -2.5);
  const sExtBaseCalDataFlat e = Extrinsic(p.parser);
  EXPECT_EQ(e.extVersion, 0x9020u);
  EXPECT_EQ(e.transX, 1.5);
  EXPECT_EQ(e.disChart2000, 3.0);
  EXPECT_EQ(e.errEuclideanMean, 2.0);
  EXPECT_EQ(e.teleAPSOffset, 9.5);
}

TEST_F(WholeImage, SecondLayoutTakesAFirstRevisionDistortionOnlyForBuildsOfTheFortySeries) {
  // The same revision 1 block is accepted for build 0x45 and then answers under this layout's own
  // tag 0xC304, while build 0x33 drops it.
  for (const uint8_t build : {uint8_t{0x45}, uint8_t{0x33}}) {
    sImage image = LaterLayout(24, build);
    image.U8(place::kDistortion, 1);
    sParsed<CNVMParserV2> p(image);
    EXPECT_EQ(Distortion(p.parser).calDataVersion, build == 0x45 ? 0xC304u : 0u) << int{build};
  }
}

TEST_F(WholeImage, SecondLayoutColourReCalibrationAndFallbacks) {
  sImage image = LaterLayout(24, 0x45);
  const size_t r = place::kDualColorReCal;
  image.U8(r, 2);
  // The A ratios and their exposure ratio come first, at +2 to +6, and the D50 set follows at +8
  // to +12. Ratios are scaled by 8, so 0x0303 becomes 0x1818, while the half-floats pass unscaled.
  image.U16(r + 2, 0x0101);
  image.U16(r + 4, 0x0202);
  image.U16(r + 6, testing::kHalfTwo);
  image.U16(r + 8, 0x0303);
  image.U16(r + 10, 0x0404);
  image.U16(r + 12, testing::kHalfMinusThree);
  // An override that this layout does not consult.
  image.U8(place::kOverride, 0x03);
  sParsed<CNVMParserV2> p(image);
  sDualColorReCalData recal{};
  ASSERT_EQ(p.parser.GetDualColorReCalData(&recal), 0);
  EXPECT_EQ(recal.mode, 2);
  EXPECT_EQ(recal.D50_R_G, 0x1818);
  EXPECT_EQ(recal.A_B_G, 0x1010);
  EXPECT_EQ(recal.D50_AE_ratio, -3.0f);
  EXPECT_EQ(recal.A_AE_ratio, 2.0f);
  uint16_t infinity, macro;
  ASSERT_EQ(p.parser.GetAFLimits(&infinity, &macro), 0);
  // The block's own 0xFF00 plus 0x400, wrapped to 16 bits. Had the override been used, its zero
  // limit would have given 0x0400.
  EXPECT_EQ(infinity, 0x0300);

  // Build information of revision 1: no distortion block of this layout, and the first
  // layout's colour block answers once this layout's is gone too.
  image.U8(place::kBuildInfo, 1);
  image.U8(place::kColorAFCal, 1);
  sParsed<CNVMParserV2> old(image);
  EXPECT_EQ(Distortion(old.parser).calDataVersion, 0u);
  ASSERT_EQ(old.parser.GetAFLimits(&infinity, &macro), 0);
  EXPECT_EQ(infinity, 0x0400);  // the first layout's override block: 0 + 1024
}

TEST_F(WholeImage, ThirdLayoutLensTemperatureModelAndPixelSize) {
  sImage image = LaterLayout(24, 0x45);
  const size_t d = place::kDistortion;
  image.U8(d, 5);
  image.F32(d + 401, 0.125f);
  image.F24(d + 405, 0x00, 0x80, 0x40);  // 3.0
  image.U16(d + 425, testing::kHalfTwo);
  // The last field of the block, which ends at 440 + 2 = 442 bytes. The record holds it twice, as
  // 1.25 in micrometres and as 1250 in nanometres.
  image.U16(d + 440, testing::kHalfOneAndQuarter);
  sParsed<CNVMParserV3> p(image);
  const sDistortionCalDataC303 r = Distortion(p.parser);
  EXPECT_EQ(r.calDataVersion, 0xC305u);
  EXPECT_EQ(r.apsOpticalOffset, 0.125);
  EXPECT_EQ(r.lensTempEFLTempCo_um_degC, 3.0);
  EXPECT_EQ(r.lensTempT1degC, 2.0);
  EXPECT_EQ(r.pixSize_um, 1.25);
  EXPECT_EQ(r.pixSize_nm, 1250.0);
  EXPECT_EQ(r.Chart1000.focus3DAC, -300.0);
  EXPECT_EQ(r.calibrationPosture, 1);
}

TEST_F(WholeImage, FourthLayoutCorrectsOneModulesColourRatios) {
  // Project 25, version 14, build 48: plant code 1 is corrected, plant code 2 is not.
  for (const uint8_t plant : {uint8_t{1}, uint8_t{2}}) {
    sImage image = LaterLayout(25, 48);
    // The plant code starts at bit 3 of this byte, so plant 1 is stored as 0x08 and plant 2 as
    // 0x10.
    image.U8(place::kBuildInfo + 4, static_cast<uint8_t>(plant << 3));
    testing::WriteColourFocus(image, place::kColorAFCal, 3);
    sParsed<CNVMParserV4> p(image);
    uint16_t first, second, third, fourth;
    ASSERT_EQ(p.parser.GetABSColorCal(&first, &second, &third, &fourth), 0);
    if (plant == 1) {
      // trunc(float32(factor) * 8r + 0.5), worked out in single precision.
      EXPECT_EQ(first, 18421);   // 0.99943 * 18432
      EXPECT_EQ(second, 22501);  // 0.99881 * 22528
      EXPECT_EQ(third, 16659);   // 1.0168 * 16384
      EXPECT_EQ(fourth, 20799);  // 1.0156 * 20480
    } else {
      EXPECT_EQ(first, 0x4800);
      EXPECT_EQ(third, 0x4000);
    }
  }
}

TEST_F(WholeImage, FourthLayoutFocusLimitsAndColourReCalibration) {
  sImage image = LaterLayout(26, 0x45);
  testing::WriteColourFocus(image, place::kColorAFCal, 3);
  image.U8(place::kDualColorReCal, 3);
  // In revision 3 the block starts with the D50 set, at the offsets where revision 2 keeps the A
  // set. There is no A set, so those fields stay 0 and the mode is 1.
  image.U16(place::kDualColorReCal + 2, 0x0800);
  image.U16(place::kDualColorReCal + 4, 0x0400);
  image.U16(place::kDualColorReCal + 6, testing::kHalfOneAndQuarter);
  sParsed<CNVMParserV4> p(image);
  uint16_t infinity, macro;
  ASSERT_EQ(p.parser.GetAFPeakLimits(&infinity, &macro), 0);
  EXPECT_EQ(infinity, 0x0010);  // project 26: no offset
  sDualColorReCalData recal{};
  ASSERT_EQ(p.parser.GetDualColorReCalData(&recal), 0);
  EXPECT_EQ(recal.mode, 1);
  EXPECT_EQ(recal.D50_R_G, 0x4000);
  EXPECT_EQ(recal.D50_B_G, 0x2000);
  EXPECT_EQ(recal.A_R_G, 0);
  EXPECT_EQ(recal.D50_AE_ratio, 1.25f);
  const std::string info = vrm::CNativeRig::InfoOf(p.parser);
  EXPECT_NE(info.find("CNVMParserV4\n"), std::string::npos);
  // The raw 0x0400 is 0x2000 in the record and is listed as 1.0, so 0x2000 is the unit factor.
  EXPECT_NE(info.find("  D50 B/G correctionFactor        1.000000\n"), std::string::npos);
}

TEST_F(WholeImage, ColourOverrideOfTheFifthAndSixthLayouts) {
  sImage image = LaterLayout(25, 0x45);
  testing::WriteColourFocus(image, place::kColorAFCal, 3);
  const size_t o = place::kOverrideColour;
  image.U8(o, 0x02);
  // The getter's order differs from the block's: the ratio at +2 comes back third, as 0x0111 * 8 =
  // 0x0888, and the one at +4 comes back first, as 0x0222 * 8 = 0x1110.
  image.U16(o + 2, 0x0111);
  image.U16(o + 4, 0x0222);
  {
    sParsed<CNVMParserV5> p(image);
    uint16_t first, second, third, fourth;
    ASSERT_EQ(p.parser.GetABSColorCal(&first, &second, &third, &fourth), 0);
    EXPECT_EQ(first, 0x1110);  // A B/G of the override
    EXPECT_EQ(third, 0x0888);
    EXPECT_NE(
        vrm::CNativeRig::InfoOf(p.parser).find("    Override Color Cal                    1\n"),
        std::string::npos);
  }
  {
    sImage other = image;
    other.U8(place::kBuildInfo + 2, 24);  // project 24 keeps its colour block
    sParsed<CNVMParserV5> p(other);
    uint16_t first, second, third, fourth;
    ASSERT_EQ(p.parser.GetABSColorCal(&first, &second, &third, &fourth), 0);
    EXPECT_EQ(first, 0x4800);
  }
  {
    // A dual header of revision 3 names the override for every project.
    sImage third = image;
    third.U8(place::kBuildInfo + 2, 24);
    third.U8(place::kDualHeader, 3);
    sParsed<CNVMParserV6> p(third);
    uint16_t first, second, third_, fourth;
    ASSERT_EQ(p.parser.GetABSColorCal(&first, &second, &third_, &fourth), 0);
    EXPECT_EQ(first, 0x1110);
  }
}

TEST_F(WholeImage, SixthLayoutFindsItsBlocksThroughTheThirdDualHeader) {
  // The extrinsic slot at +8 is not patched here as it is for the second layout: this parser reads
  // the offset at +12, so the 9.5 is found with the override still named at +8.
  sImage image = LaterLayout(24, 0x45);
  image.U8(place::kDualHeader, 3);
  image.U8(place::kDistortion, 5);
  sParsed<CNVMParserV6> p(image);
  EXPECT_EQ(Distortion(p.parser).calDataVersion, 0xC305u);
  EXPECT_EQ(Extrinsic(p.parser).teleAPSOffset, 9.5);
  const std::string info = vrm::CNativeRig::InfoOf(p.parser);
  EXPECT_NE(info.find("CNVMParserV6\n"), std::string::npos);
  EXPECT_NE(info.find("  Distortion          07d0\n"), std::string::npos);
}

TEST_F(WholeImage, SeventhLayoutFocusLimitsOnlyForProjectTwentyFive) {
  for (const uint8_t project : {uint8_t{23}, uint8_t{25}, uint8_t{26}}) {
    sImage image = LaterLayout(project, 0x45);
    testing::WriteColourFocus(image, place::kColorAFCal, 6);
    sParsed<CNVMParserV7> p(image);
    uint16_t infinity = 9, macro = 9;
    ASSERT_EQ(p.parser.GetAFLimits(&infinity, &macro), 0);
    // Only project 25 gets the 0x400 offset from this revision, so the others keep 0xFF00. Project
    // 26 also loses the peak limits that it had from a revision 3 block.
    EXPECT_EQ(infinity, project == 25 ? 0x0300 : 0xFF00) << int{project};
    EXPECT_EQ(p.parser.GetAFPeakLimits(&infinity, &macro), project == 25 ? 0 : 1);
    EXPECT_EQ(infinity, project == 25 ? 0x0410 : 0);
  }
}

TEST_F(WholeImage, SeventhLayoutPixelDefectCoefficientsAndTheirCrc) {
  sImage image = LaterLayout(25, 0x45);
  const size_t f = place::kFPDC;
  image.U8(f, 1);
  for (uint32_t i = 0; i < 14; ++i) {
    // Fourteen different bit patterns, so a swapped or shifted word is noticed: the last must be
    // 0x3F800000 + 13, or 0x3F80000D. They are compared as integers, with no float conversion
    // involved.
    image.U32(f + 2 + 4 * i, 0x3F800000u + i);
  }
  image.U8(f + 1, testing::Crc8(&image.bytes[f + 2], 56));
  for (const bool corrupt : {false, true}) {
    sImage copy = image;
    if (corrupt) {
      // Damages the stored checksum rather than the data. The getter still succeeds and delivers
      // all coefficients, and only `valid` tells the caller not to rely on them.
      copy.U8(f + 1, copy.bytes[f + 1] ^ 1);
    }
    sParsed<CNVMParserV7> p(copy);
    uint32_t revision = 9, valid = 9;
    uCIspFPDCCoeff coeffs;
    // The pattern shows which words the getter writes: the reserved ones must come back untouched.
    std::memset(&coeffs, 0xAB, sizeof coeffs);
    EXPECT_EQ(p.parser.GetFPDCCoeffs(&revision, &coeffs, &valid), 0);
    EXPECT_EQ(revision, 1u);
    EXPECT_EQ(valid, corrupt ? 0u : 1u);
    EXPECT_EQ(coeffs.coeff01, 0x3F800000u);
    EXPECT_EQ(coeffs.coeffResErr04, 0x3F80000Du);
    EXPECT_EQ(coeffs.reserved[0], 0xABABABABu);
    EXPECT_EQ(p.parser.GetFPDCCoeffs(nullptr, &coeffs, &valid), 1);
  }
}

TEST_F(WholeImage, DiagnosticsDumpBytesAsCSource) {
  sParsed<CNVMParserV1> p(FirstLayout(24, 0x20));
  EXPECT_EQ(p.parser.SpecialFn(1, 1, 0, 0), 0u);
  // The log since SetUp also covers the construction, so an image with all its blocks in place
  // must not log anything either.
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "");
  const std::string info = vrm::CNativeRig::InfoOf(p.parser);
  EXPECT_NE(info.find("  Distortion          07d0\n"), std::string::npos);
  EXPECT_NE(info.find("  pDistCal            "), std::string::npos);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

// Every query a sensor may make, through the first layout's interface.
void AskEverything(CNVMParserV1& parser) {
  // The answers are ignored, since the point is to make the parser touch every block it has
  // located. Any new getter belongs here too, or the cut images will not exercise its reads.
  uint16_t a, b, c, d;
  parser.GetABSColorCal(&a, &b, &c, &d);
  parser.GetAFLimits(&a, &b);
  parser.GetAFPeakLimits(&a, &b);
  sDualColorReCalData recal;
  parser.GetDualColorReCalData(&recal);
  uint8_t table[660];
  parser.GetLSC(table, sizeof table);
  sDistortionCalData distortion;
  parser.GetDistortionCalData(&distortion);
  sExtBaseCalData extrinsic;
  parser.GetExtBaseCalData(&extrinsic);
  uint32_t revision, valid;
  uCIspFPDCCoeff coeffs;
  parser.GetFPDCCoeffs(&revision, &coeffs, &valid);
  sCImageSensorModuleInfo info{};
  parser.UpdateModuleBuildInfo(&info);
  sOisCalData ois{};
  parser.GetOISCalData(&ois);
  sApsCalData aps{};
  parser.GetAPSCalData(&aps);
  parser.GetBuildInfoPPPYWW();
  parser.GetBuildInfoEEEERX();
  parser.GetFocusPixelXtalkAddress();
  parser.SpecialFn(0, 1, 0x7D31E5A09C4F6B28, 0);
  parser.SpecialFn(0, 0, 0x7D31E5A09C4F6B28, 0);
  vrm::CNativeRig::InfoOf(parser);
}

// Every block of the seventh layout at its newest revision, so that each version finds the
// blocks it knows.
sImage NewestLayout() {
  // Mostly revision and flag bytes are raised; the blocks' remaining fields may stay zero, because
  // the cut test looks for reads past the end and not for values.
  sImage image = LaterLayout(25, 0x45);
  testing::WriteColourFocus(image, place::kColorAFCal, 6);
  image.U8(place::kShading, 0x01);
  image.U8(place::kTorviCal, 7);
  image.U8(place::kAPS, 17);
  image.U8(place::kDualHeader, 4);
  image.U8(place::kDistortion, 6);
  image.U8(place::kFPDC, 1);
  image.U8(place::kDualColorReCal, 3);
  image.U8(place::kOverrideColour, 0x02);
  image.U8(place::kTorviReCal, 0x41);
  return image;
}

template <typename Parser>
void AskOverEveryCut(const sImage& whole) {
  // Each block's first byte, the byte after it, its last byte and the byte after its end.
  const size_t blocks[][2] = {
      {0, 30},
      {place::kBuildInfo, 28},
      {place::kColorAFCal, 62},
      {place::kOverride, 14},
      {place::kShading, 664},
      {place::kTorviCal, 134},
      {place::kDualHeader, 16},
      {place::kTorviReCalV2, 8},
      {1116, 5},
      {1224, 15},
      {place::kAPS, 298},
      {place::kFPDC, 58},
      {place::kDualCamera, 26},
      {place::kDualColorReCal, 14},
      {place::kOverrideColour, 10},
      {place::kTorviReCal, 60},
      {place::kExtrinsic, 80},
      {1978, 2},
      {place::kDistortion, 442},
  };
  // The 19 blocks with four cuts each give 76 images for every parser. For the 28-byte build
  // information these keep 0, 1, 27 and 28 of its bytes: absent, revision only, one byte short and
  // complete.
  for (const auto& block : blocks) {
    for (const size_t cut :
         {block[0], block[0] + 1, block[0] + block[1] - 1, block[0] + block[1]}) {
      sImage image = whole;
      // The very first cut is 0, so each parser is also built over an empty image.
      image.bytes.resize(cut);
      sParsed<Parser> p(image);
      AskEverything(p.parser);
      // What lies wholly before the cut is still there.
      if (cut >= place::kBuildInfo + 28u) {
        EXPECT_EQ(p.parser.GetBuildInfoCameraProject(), whole.bytes[place::kBuildInfo + 2]) << cut;
      }
      uint8_t table[660] = {};
      // Until all 664 bytes are there the table must be refused as a whole. From that length on
      // nothing is asserted about it here.
      if (cut < place::kShading + 664u) {
        EXPECT_EQ(p.parser.GetLSC(table, sizeof table), 0) << cut;
        EXPECT_EQ(table[0], 0) << "a cut shading table is not copied";
      }
    }
  }
}

// Each parser gets an image with revisions it accepts. A block of an unknown revision would be
// dropped after its first byte, and cutting through it would then test nothing. When a parser
// learns a new revision, its image here should carry it.
TEST_F(WholeImage, EveryLayoutCutAtEachBlockBoundaryReadsNothingPastTheEnd) {
  AskOverEveryCut<CNVMParserV1>(FirstLayout(24, 0x20));
  AskOverEveryCut<CNVMParserV2>(LaterLayout(24, 0x45));
  sImage third = LaterLayout(24, 0x42);
  third.U8(place::kDistortion, 5);
  third.U8(place::kAPS, 5);
  third.U8(place::kTorviReCal, 0x31);
  AskOverEveryCut<CNVMParserV3>(third);
  sImage fourth = LaterLayout(24, 0x45);
  testing::WriteColourFocus(fourth, place::kColorAFCal, 3);
  fourth.U8(place::kTorviCal, 0x84);
  fourth.U8(place::kAPS, 6);
  fourth.U8(place::kDistortion, 5);
  AskOverEveryCut<CNVMParserV4>(fourth);
  AskOverEveryCut<CNVMParserV5>(fourth);
  sImage sixth = fourth;
  sixth.U8(place::kDualHeader, 3);
  sixth.U8(place::kAPS, 7);
  AskOverEveryCut<CNVMParserV6>(sixth);
  AskOverEveryCut<CNVMParserV7>(NewestLayout());
}

TEST_F(WholeImage, ABlockThatDoesNotFitIsNotThereAndTheRestStays) {
  // The distortion block is cut by one byte: no distortion record, while the colour block and
  // the extrinsic block before it still answer.
  sImage image = LaterLayout(24, 0x45);
  image.U16(place::kDualHeader + 8, place::kExtrinsic);
  // The second layout's block ends at +401, where the third layout's additional fields begin, so
  // 400 bytes leave it one short. Dropping the whole block also keeps its intact leading fields
  // from being answered.
  image.bytes.resize(place::kDistortion + 400);
  sParsed<CNVMParserV2> p(image);
  EXPECT_EQ(Distortion(p.parser).calDataVersion, 0u);
  EXPECT_EQ(Extrinsic(p.parser).transX, 1.5);
  uint16_t first, second, third, fourth;
  EXPECT_EQ(p.parser.GetABSColorCal(&first, &second, &third, &fourth), 0);
  // An offset that points past the end names no block.
  sImage far = LaterLayout(24, 0x45);
  far.U16(8, 0xFFF0);
  far.U8(place::kBuildInfo, 1);
  sParsed<CNVMParserV2> q(far);
  EXPECT_EQ(q.parser.GetABSColorCal(&first, &second, &third, &fourth), 1);
}

}  // namespace
}  // namespace irisk
