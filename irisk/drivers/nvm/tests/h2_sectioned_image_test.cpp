// A sectioned image of header revision 2 through the dual-camera parser: the registry makes the
// stabiliser, re-calibration, distortion and extrinsic parsers of its sections, and the records
// that a sensor asks for come from them; a section cut by the image's end makes no parser.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// Where header revision 2 keeps the sections' u16 offsets.
constexpr uint32_t kTorviField = 14, kReCalField = 16, kExtField = 22, kDistField = 26;
constexpr uint32_t kTorviAt = 0x100, kReCalAt = 0x1E0, kDistAt = 0x200, kExtAt = 0x340;
constexpr uint32_t kImageSize = 0x380;

class H2SectionedImage : public ::testing::Test {
 protected:
  void SetUp() override {
    vrm::CNativeRig::LogTake();
    image_.assign(kImageSize, 0);
    image_[2] = 2;  // header revision
    Offset(kTorviField, kTorviAt);
    Offset(kReCalField, kReCalAt);
    Offset(kDistField, kDistAt);
    Offset(kExtField, kExtAt);
    image_[kTorviAt] = 9;
    U16(kTorviAt + 6, 0x3C00);    // the section's own fudge, 1.0
    U16(kTorviAt + 218, 0x4E40);  // visco-elastic temperature 25
    image_[kReCalAt] = 0x44;      // revision 4, a fudge factor
    U16(kReCalAt + 2, 0x3800);    // 0.5
    image_[kDistAt] = 10;
    const float efl = 4.25f;
    std::memcpy(&image_[kDistAt + 11], &efl, sizeof(efl));
    image_[kExtAt] = 3;
    image_[kExtAt + 11] = 3;
    image_[kExtAt + 12 + 2] = 0x3F;  // pair 0's translation X, 1.0
  }
  void Offset(uint32_t field, uint32_t at) { U16(field, static_cast<uint16_t>(at)); }
  void U16(uint32_t at, uint16_t v) {
    image_[at] = v & 0xFF;
    image_[at + 1] = v >> 8;
  }
  std::unique_ptr<CNVMParserDualCamera> Parse(uint32_t size) {
    exact_ = std::make_unique<uint8_t[]>(size);
    std::memcpy(exact_.get(), image_.data(), size);
    return std::make_unique<CNVMParserDualCamera>("IMX614NVMV2", nullptr, exact_.get(), size, 0);
  }

  vrm::CNativeRig rig_;
  std::vector<uint8_t> image_;
  std::unique_ptr<uint8_t[]> exact_;
};

TEST_F(H2SectionedImage, SectionsGiveTheSensorsRecords) {
  auto parser = Parse(kImageSize);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("CNVMParserTorviCal_H2V9 pTorviCal"), std::string::npos) << log;
  EXPECT_NE(log.find("CNVMParserTorviReCal_H2V4 pTorviReCal"), std::string::npos) << log;
  EXPECT_NE(log.find("CNVMParserDistCal_H2V10 pDistCal"), std::string::npos) << log;
  EXPECT_NE(log.find("CNVMParserExtCal_H2V3 pExtCal"), std::string::npos) << log;

  sOisCalData ois = {};
  parser->GetOISCalData(&ois);
  EXPECT_EQ(ois.calFudgeFactor, 0.5f) << "the re-calibration's factor";
  EXPECT_EQ(ois.veModelVersion, 2);
  EXPECT_EQ(ois.viscoElasticY.temp, 25.0f);

  auto distortion = std::make_unique<sDistortionCalData>();
  EXPECT_EQ(parser->GetDistortionCalData(distortion.get()), 0);
  EXPECT_EQ(distortion->version, kDistCalVersionC306);
  EXPECT_EQ(double{distortion->efl}, 4.25);

  auto extrinsics = std::make_unique<sExtBaseCalData>();
  EXPECT_EQ(parser->GetExtBaseCalData(extrinsics.get()), 0);
  EXPECT_EQ(extrinsics->version, kExtCalVersionPairs);
  EXPECT_EQ(double{extrinsics->transX[0]}, 1.0);
}

TEST_F(H2SectionedImage, ASectionCutByTheImagesEndMakesNoParser) {
  // The extrinsic section needs 62 bytes; the image ends one byte short of them.
  auto parser = Parse(kExtAt + 61);
  auto extrinsics = std::make_unique<sExtBaseCalData>();
  extrinsics->version = 0x1234;
  parser->GetExtBaseCalData(extrinsics.get());
  EXPECT_NE(extrinsics->version, kExtCalVersionPairs);
  auto distortion = std::make_unique<sDistortionCalData>();
  EXPECT_EQ(parser->GetDistortionCalData(distortion.get()), 0);
  EXPECT_EQ(distortion->version, kDistCalVersionC306);
}

}  // namespace
}  // namespace irisk
