// The Uq23 module's fixed calibration layout: its build information, the sign-magnitude fixed
// point whose fraction counts one too many, the focal length's nominal base by camera side, the
// two's-complement position-sensor line, the chart temperature and the extrinsic baseline.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "irisk/drivers/nvm/CNVMParserUq23V1.h"
#include "irisk/records/aps_calibration.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint32_t kDistortion = 1440;

// Builds an image of zeros and fills in only the blocks that fit, so a small size yields a
// truncated module. Bytes 0 to 6 are written without a check, so the size must be at least 7.
std::vector<uint8_t> Image(uint8_t layout, uint32_t size = 2048) {
  std::vector<uint8_t> m(size);
  m[0] = layout;
  m[1] = 0x23;  // project
  m[4] = 0x50;  // build
  m[6] = 0x77;  // IR-cut filter
  if (size > 9) {
    m[9] = 0xA0;  // actuator 5 in bits 5-7
  }
  // Read big-endian, the first four bytes give the 0x00ABCDEF and the last four the 0x0020000C
  // that the tele test expects.
  const uint8_t serial[] = {0x00, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x00, 0x20, 0x00, 0x0C};
  if (size >= 30) {
    std::memcpy(&m[19], serial, sizeof serial);
  }
  // Copies without a bounds check, so each call relies on the size test around it.
  const auto put = [&](uint32_t at, std::vector<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), m.begin() + at);
  };
  if (size >= 1060) {
    put(1056, {0x81, 0x80, 0x00, 0x01});  // the baseline: 1.5
  }
  // The last field written ends at 496 + 2 = 498, so an image even one byte shorter gets none of
  // these values.
  if (size >= kDistortion + 498) {
    put(kDistortion + 0, {0x81, 0x80, 0x00, 0x01});  // 1.5
    // A clear top bit negates the integer part alone and the fraction is still added: -1 + 0.5 =
    // -0.5, not -1.5.
    put(kDistortion + 4, {0x01, 0x80, 0x00, 0x01});  // -0.5
    put(kDistortion + 8, {0x80, 0x00, 0x00, 0x01});  // 0, so the nominal focal length
    put(kDistortion + 12, {0xC0, 0x01});             // 1, plus 2.8
    // 0xFF80 is -128 in two's complement, and -128 / 256 = -0.5.
    put(kDistortion + 344, {0xFF, 0x80});            // the 1000 mm chart's temperature: -0.5
    put(kDistortion + 494, {0x40, 0x00});            // 1, over 256
    // 0xC000 is -16384, here with 12 fraction bits: -16384 / 4096 = -4.
    put(kDistortion + 496, {0xC0, 0x00});            // -4
  }
  return m;
}

class Uq23 : public ::testing::Test {
 protected:
  // Discards anything logged before the test body, so that later checks see only the text of their
  // own calls.
  void SetUp() override { vrm::CNativeRig::LogTake(); }
  vrm::CNativeRig rig_;
};

TEST_F(Uq23, FixedPointFormsFollowTheirDefinitions) {
  const std::vector<uint8_t> bytes = {0x81, 0x80, 0x00, 0x01, 0x01, 0x80, 0x00, 0x01,
                                      0x40, 0x00, 0xC0, 0x00, 0xC0, 0x01, 0x40, 0x01};
  const base::ByteView view(bytes.data(), bytes.size());
  // A set top bit means plus. 0x81800001 holds integer 1 and fraction 0x800001; less one, that is
  // 0x800000 / 2^24 = 0.5, giving 1.5.
  EXPECT_EQ(CNVMParserUq23V1::SignMagnitude(view, 0, 32, 24), 1.5f);
  EXPECT_EQ(CNVMParserUq23V1::SignMagnitude(view, 4, 32, 24), -0.5f);
  // The last argument here counts integer bits with the sign, not fraction bits as above: 2 leaves
  // 14 for the fraction, and 0x4000 / 2^14 = 1.
  EXPECT_EQ(CNVMParserUq23V1::TwosComplement16(view, 8, 2), 1.0f);
  EXPECT_EQ(CNVMParserUq23V1::TwosComplement16(view, 10, 2), -1.0f);
  EXPECT_EQ(CNVMParserUq23V1::SignMagnitude(view, 12, 16, 14), 1.0f);
  EXPECT_EQ(CNVMParserUq23V1::SignMagnitude(view, 14, 16, 14), -1.0f);
  // Only one byte remains at offset 15 where four are needed, and the answer is 0 rather than a
  // partial read.
  EXPECT_EQ(CNVMParserUq23V1::SignMagnitude(view, 15, 32, 24), 0.0f) << "past the end";
}

TEST_F(Uq23, TeleLayoutGivesItsDistortionAndBaseline) {
  std::vector<uint8_t> image = Image(CNVMParserUq23V1::kLayoutTele);
  CNVMParserUq23V1 parser("IMX343NVM", nullptr, image.data(), static_cast<uint32_t>(image.size()));
  auto cal = std::make_unique<sDistortionCalData>();
  ASSERT_EQ(parser.GetDistortionCalData(cal.get()), 0);
  sDistortionCalDataC303 record;
  std::memcpy(&record, cal.get(), sizeof record);
  EXPECT_EQ(record.calDataVersion, 0xC302u);
  EXPECT_EQ(record.errReprojectionMean, 1.5);
  EXPECT_EQ(record.errReprojectionMax, -0.5);
  // The stored value is 0, leaving the nominal base. 6.6f widened to double differs from 6.6, so
  // the exact comparison needs the float literal.
  EXPECT_EQ(record.efl, double{6.6f}) << "the tele camera's nominal focal length";
  EXPECT_EQ(record.radius, double{1.0f + 2.8f});
  EXPECT_EQ(record.apsModelLinearM, 1.0 / 256.0);
  EXPECT_EQ(record.apsModelLinearB, -4.0);
  // The image holds one non-zero temperature, that of the 1000 mm chart, and it shows up in both
  // fields.
  EXPECT_EQ(record.temperature, -0.5);
  EXPECT_EQ(record.Chart1000.focus3_sensor_temp, -0.5);
  // A field of zeros is one fraction step below zero (the stored fraction less one), plus the
  // nominal focal length.
  EXPECT_EQ(record.Chart400.focus1_pfl, double{-1.0f / 1073741824.0f + 6.6f});

  EXPECT_EQ(parser.GetRevision(), 0x14u);
  EXPECT_EQ(parser.GetBuildInfoCameraProject(), 0x23u);
  EXPECT_EQ(parser.GetBuildInfoSubstrate(), 0x77u);
  EXPECT_EQ(parser.GetBuildInfoIRCF(), 0x77u);
  EXPECT_EQ(parser.GetBuildInfoActuator(), 5u);
  EXPECT_EQ(parser.GetBuildInfoPPPYWW(), 0x00ABCDEFu);
  EXPECT_EQ(parser.GetBuildInfoEEEERX(), 0x0020000Cu);
  sApsCalData aps = {};
  // A marker value: the call below reports success yet must leave this field as it was.
  aps.controllerVersion = 7;
  EXPECT_EQ(parser.GetAPSCalData(&aps), 0);
  EXPECT_EQ(aps.controllerVersion, 7);

  // Empties the log first, because the check below wants the extrinsic text at position 0.
  vrm::CNativeRig::LogTake();
  parser.SpecialFn(0, 0, 0, 0);
  const std::string extrinsic = vrm::CNativeRig::LogTake();
  EXPECT_EQ(extrinsic.find("Tele ExtBase:\n         transX = 1.5000000000000000\n"), 0u)
      << extrinsic;
  EXPECT_EQ(extrinsic.find("Wide ExtBase:"), std::string::npos);
  parser.SpecialFn(0, 1, 0x7D31E5A09C4F6B28, 0);
  const std::string distortion = vrm::CNativeRig::LogTake();
  EXPECT_EQ(distortion.find("Uq23V1 - Tele Distortion Calibrateion Data:\n"), 0u);
  EXPECT_NE(distortion.find("         error_reprojection_mean = 1.5000000000000000\n"),
            std::string::npos);
  EXPECT_NE(distortion.find("         dynamic_approx_coef_order_16 = "), std::string::npos);
  EXPECT_NE(distortion.find("         chart1000_focus3_sensor_temp = -0.5000000000000000\n"),
            std::string::npos);
  EXPECT_NE(distortion.find("unsigned char DistCalDataTele[1664] = {\n"), std::string::npos);
}

TEST_F(Uq23, OtherLayoutIsTheWideCameraWithoutExtrinsics) {
  std::vector<uint8_t> image = Image(CNVMParserUq23V1::kLayoutOther);
  CNVMParserUq23V1 parser("IMX343NVM", nullptr, image.data(), static_cast<uint32_t>(image.size()));
  auto cal = std::make_unique<sDistortionCalData>();
  ASSERT_EQ(parser.GetDistortionCalData(cal.get()), 0);
  sDistortionCalDataC303 record;
  std::memcpy(&record, cal.get(), sizeof record);
  EXPECT_EQ(record.efl, 4.0);
  // The baseline bytes are present in this image too, so the 1 comes from the layout and not from
  // missing data.
  EXPECT_EQ(parser.ParseExtBaseCalData(), 1);
  vrm::CNativeRig::LogTake();
  parser.SpecialFn(0, 0, 0, 0);
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "");
}

TEST_F(Uq23, AnImageCutBeforeItsDistortionBlockHasNone) {
  // One byte short of the 498 the block needs. The call still returns 0, so the version of 0 is
  // what shows that no calibration was found.
  std::vector<uint8_t> image = Image(CNVMParserUq23V1::kLayoutTele, kDistortion + 497);
  CNVMParserUq23V1 parser("IMX343NVM", nullptr, image.data(), static_cast<uint32_t>(image.size()));
  auto cal = std::make_unique<sDistortionCalData>();
  ASSERT_EQ(parser.GetDistortionCalData(cal.get()), 0);
  EXPECT_EQ(cal->version, 0u);
  std::vector<uint8_t> tiny = Image(CNVMParserUq23V1::kLayoutTele, 12);
  CNVMParserUq23V1 small("IMX343NVM", nullptr, tiny.data(), 12);
  EXPECT_EQ(small.GetBuildInfoPPPYWW(), 0u) << "the build information lies past the image";
  // The layout is tele here, but 12 bytes end long before the baseline at 1056.
  EXPECT_EQ(small.ParseExtBaseCalData(), 1);
}

}  // namespace
}  // namespace irisk
