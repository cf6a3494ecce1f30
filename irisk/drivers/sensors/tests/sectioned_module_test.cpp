// The lens records of a module whose memory is a sectioned image, in every sensor of the IMX343
// family that fills its module record from a newer-layout image and whose modules carry one (the
// IMX343's own never do).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "irisk/drivers/actuators/tests/sectioned_records.h"
#include "irisk/drivers/nvm/tests/writer_run.h"
#include "irisk/drivers/sensors/CImageSensorIMX343.h"
#include "irisk/drivers/sensors/CImageSensorIMX353.h"
#include "irisk/drivers/sensors/CImageSensorIMX356.h"
#include "irisk/drivers/sensors/CImageSensorIMX403.h"
#include "irisk/drivers/sensors/CImageSensorIMX503.h"
#include "irisk/drivers/sensors/tests/imx403_fixture.h"
#include "vrm/core/CRoot.h"

namespace irisk {
namespace {

// On board 173, where the IMX353 and IMX356 modules also carry the sectioned image.
class SectionedModule : public Imx403Bench {
 protected:
  SectionedModule() : Imx403Bench(173) {}
};

// A module whose memory is a sectioned image also gets the whole-image parser over the same
// bytes, which reads no stabiliser or focus block there. The lens records must be the sectioned
// image's, in every sensor of the family that fills its module record from a newer-layout image.
TEST_F(SectionedModule, TheLensRecordsOfASectionedImageAreTheSectionedParsers) {
  if (!testing::HaveWriter()) {
    GTEST_SKIP() << "no python3 for the image writer";
  }
  sApsCalData expectedAps{};
  sOisCalData expectedOis{};
  FocusRecord("wide-sectioned", &expectedAps, &expectedOis);
  ASSERT_FALSE(HasFatalFailure());
  std::string record;
  const std::vector<uint8_t> image = testing::WriterFixture("wide-sectioned", &record);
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
  for (const auto& s : sensors) {
    Release();
    reinterpret_cast<sSensorModuleDeviceData*>(module.raw)->sensorId = s.id;
    chip_.registers[0x0008] = 1;
    sensor_ = s.make();
    sensor_->CameraChannelSet(0);
    sensor_->ModuleInfoGet();
    auto* family = static_cast<CImageSensorIMX343*>(sensor_);
    ASSERT_NE(family->DualCameraParserGet(), nullptr) << s.name;
    EXPECT_EQ(family->WholeImageParserGet() != nullptr, s.wholeImage) << s.name;
    sApsCalData aps{};
    sOisCalData ois{};
    ASSERT_EQ(sensor_->ApsCalDataGet(&aps), 0) << s.name;
    ASSERT_EQ(sensor_->OisCalDataGet(&ois), 0) << s.name;
    EXPECT_EQ(std::memcmp(&aps, &expectedAps, sizeof aps), 0) << s.name;
    EXPECT_EQ(std::memcmp(&ois, &expectedOis, sizeof ois), 0) << s.name;
    EXPECT_NE(ois.hToBScaling[0], 0) << s.name;
    EXPECT_EQ(sensor_->GetProjectID(), 44u) << s.name;
  }
}

}  // namespace
}  // namespace irisk
