// The records of a module whose memory is a sectioned image, in every sensor of the IMX343 family
// that fills its module record from a newer-layout image and whose modules carry one (the IMX343's
// own never do).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/nvm/tests/section_parent.h"
#include "irisk/drivers/nvm/tests/writer_run.h"
#include "irisk/drivers/sensors/CImageSensorIMX343.h"
#include "irisk/drivers/sensors/CImageSensorIMX353.h"
#include "irisk/drivers/sensors/CImageSensorIMX356.h"
#include "irisk/drivers/sensors/CImageSensorIMX403.h"
#include "irisk/drivers/sensors/CImageSensorIMX503.h"
#include "irisk/drivers/sensors/tests/imx403_fixture.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/lens_calibration.h"
#include "irisk/records/pdaf/sensor_unit.h"
#include "irisk/records/pdaf_geometry.h"
#include "vrm/core/CRoot.h"

namespace irisk {
namespace {

// On board 173, where the IMX353 and IMX356 modules also carry the sectioned image.
class SectionedModule : public Imx403Bench {
 protected:
  SectionedModule() : Imx403Bench(173) {}
};

/// What a record-filling query answered: its status and the record's bytes.
template <typename Record>
struct sAnswer {
  int status = -1;
  Record record{};
  bool operator==(const sAnswer& other) const {
    return status == other.status && std::memcmp(&record, &other.record, sizeof record) == 0;
  }
};

template <typename Record, typename Ask>
sAnswer<Record> Answer(Ask ask) {
  sAnswer<Record> answer;
  std::memset(&answer.record, 0, sizeof answer.record);
  answer.status = ask(&answer.record);
  return answer;
}

// A module whose memory is a sectioned image also gets the whole-image parser over the same bytes
// in some sensors, which reads the image by its own layout. Every record the sensor gives from the
// module (its lens records and project, the distortion, the extended baseline, the shading grid
// and the refilled focus record) must be what the sectioned image's own parser answers.
TEST_F(SectionedModule, EveryRecordOfASectionedImageIsTheSectionedParsers) {
  if (!testing::HaveWriter()) {
    GTEST_SKIP() << "no python3 for the image writer";
  }
  std::string written;
  const std::vector<uint8_t> image = testing::WriterFixture("imx403-wide", &written);
  ASSERT_FALSE(image.empty());
  ASSERT_LE(image.size(), size_t{Imx403Image::kBytes});
  Imx403Image module;
  std::memcpy(module.bytes, image.data(), image.size());
  vrm::CObject* root = vrm::CRoot::Instance();
  struct {
    const char* name;
    uint32_t id;
    bool wholeImage;  // the sensor makes both parsers over this image
    std::function<CImageSensor*()> make;
  } const sensors[] = {
      {"IMX353", 0x353, true,
       [&] { return new CImageSensorIMX353("Sensor", root, smb_, module.data(), false); }},
      {"IMX356", 0x356, true,
       [&] { return new CImageSensorIMX356("Sensor", root, smb_, module.data(), false); }},
      {"IMX356A", 0x356, false,
       [&] { return new CImageSensorIMX356A("Sensor", root, smb_, module.data(), false); }},
      {"IMX403", 0x403, true,
       [&] { return new CImageSensorIMX403("Sensor", root, smb_, module.data()); }},
      {"IMX503", 0x503, false,
       [&] { return new CImageSensorIMX503("Sensor", root, smb_, module.data()); }},
  };
  constexpr eLensApsCalibrationSource kCommon{0};
  for (const auto& s : sensors) {
    SCOPED_TRACE(s.name);
    Release();
    reinterpret_cast<sSensorModuleDeviceData*>(module.raw)->sensorId = s.id;
    chip_.registers[0x0008] = 1;
    sensor_ = s.make();
    sensor_->CameraChannelSet(0);
    sensor_->ModuleInfoGet();
    auto* family = static_cast<CImageSensorIMX343*>(sensor_);
    ASSERT_NE(family->DualCameraParserGet(), nullptr);
    EXPECT_EQ(family->WholeImageParserGet() != nullptr, s.wholeImage);

    // The sectioned image's own parser over the same bytes, apart from the sensor.
    std::vector<uint8_t> copy = image;
    testing::CSectionParent parent;
    std::unique_ptr<CNVMParserDualCamera> parser(CNVMParserDualCamera::IsSupported(
        "SensorNVMV2", &parent, copy.data(), s.id, 0, static_cast<uint32_t>(copy.size())));
    ASSERT_NE(parser, nullptr);

    const auto aps = Answer<sApsCalData>([&](sApsCalData* r) { return sensor_->ApsCalDataGet(r); });
    const auto ois = Answer<sOisCalData>([&](sOisCalData* r) { return sensor_->OisCalDataGet(r); });
    EXPECT_EQ(aps, Answer<sApsCalData>(
                       [&](sApsCalData* r) { return parser->GetAPSCalData(r, kCommon); }));
    EXPECT_EQ(ois, Answer<sOisCalData>([&](sOisCalData* r) { return parser->GetOISCalData(r); }));
    EXPECT_EQ(aps.status, 0);
    EXPECT_NE(ois.record.hToBScaling[0], 0);
    EXPECT_EQ(sensor_->GetProjectID(), 44u);

    const auto distortion = Answer<sDistortionCalData>(
        [&](sDistortionCalData* r) { return sensor_->DistCalDataGet(r); });
    EXPECT_EQ(distortion.status, 0);
    EXPECT_EQ(distortion, Answer<sDistortionCalData>([&](sDistortionCalData* r) {
                return parser->GetDistortionCalData(r);
              }));
    const auto baseline =
        Answer<sExtBaseCalData>([&](sExtBaseCalData* r) { return sensor_->ExtBaseCalDataGet(r); });
    EXPECT_EQ(baseline.status, 0);
    EXPECT_EQ(baseline, Answer<sExtBaseCalData>(
                            [&](sExtBaseCalData* r) { return parser->GetExtBaseCalData(r); }));

    uint8_t columns = 0;
    uint8_t rows = 0;
    uint16_t bytes = 0;
    sensor_->PerModuleLSCInfoGet(&columns, &rows, &bytes);
    ASSERT_GT(bytes, 0u);
    std::vector<uint8_t> grid(bytes, 0xA5);
    std::vector<uint8_t> expectedGrid(bytes, 0xA5);
    uint8_t valid = 0xFF;
    sensor_->PerModuleLSCGet(&valid, grid.data(), nullptr, nullptr);
    EXPECT_EQ(valid, parser->GetLSC(expectedGrid.data(), bytes));
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(grid, expectedGrid);

    // The sectioned image holds no focus-pixel maps, so no phase-detection unit is decoded from
    // what the whole-image parser would find at its own places.
    ASSERT_EQ(parser->GetFocusPixelGainMap(), nullptr);
    PDAF::Sensor focusPixels{};
    sensor_->PDAFInfoGet(0, &focusPixels);
    if (focusPixels.unit != nullptr) {
      const PDAF::SensorUnit undecoded{};
      EXPECT_EQ(std::memcmp(&focusPixels.unit->nvm, &undecoded.nvm, sizeof undecoded.nvm), 0);
    }

    // The focus record refilled from the sectioned image's common calibration.
    EXPECT_EQ(sensor_->UpdateApsCalData(kCommon), 0);
    EXPECT_EQ(Answer<sApsCalData>([&](sApsCalData* r) { return sensor_->ApsCalDataGet(r); }), aps);
  }
}

}  // namespace
}  // namespace irisk
