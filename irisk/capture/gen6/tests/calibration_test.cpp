// The camera calibration that the host hands the generation-6 filter: matched to the sensor's
// unbinned configuration of the same aspect ratio, its optical centre moved into the current
// configuration's crop and binning, and one that matches no configuration kept as it came.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/capture/gen6/tests/quil_rig.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// Full resolution, and a 2 x 2 binned mode cropped 8 pixels in.
constexpr sCImageSensorConfig kModes[2] = {
    {.sensorId = 1,
     .width = 4032,
     .height = 3024,
     .lineLength = 5000,
     .frameLength = 3100,
     .pixelRate = 100000000},
    {.sensorId = 1,
     .width = 2016,
     .height = 1512,
     .binH = 1,
     .binV = 1,
     .lineLength = 5000,
     .frameLength = 1600,
     .pixelRate = 100000000,
     .xOffset = 8,
     .yOffset = 8},
};

class CTwoModeSensor final : public CImageSensorDummy {
 public:
  CTwoModeSensor() : CImageSensorDummy("TwoModes", nullptr) {}
  const sCImageSensorConfig* ConfigGet(uint32_t configuration) override {
    return configuration < 2 ? &kModes[configuration] : nullptr;
  }
};

class CCalibrationRig : public CQuilRig {
 public:
  explicit CCalibrationRig(CImageSensor* sensor) : CQuilRig(2, 60) {
    Attach(kDeviceImageSensor, sensor);
  }
  using CImageCaptureQuil::cameraCal_;
  using CImageCaptureQuil::cameraCalPresent_;
  using CImageCaptureQuil::CmdCameraCalibrationDataSet;
  using CImageCaptureQuil::ComputeCameraCalData;
  using CImageCaptureQuil::configuration_;
  using CImageCaptureQuil::derivedCal_;
};

sCameraCalibrationData Calibration(uint16_t width, uint16_t height) {
  sCameraCalibrationData record = {};
  // f, g, cx, cy; a focal length of 1 (of the image's width) makes the scale a pixel.
  const double values[4] = {1.0, 0.75, 2016.0, 1512.0};
  std::memcpy(record.calibration, values, sizeof values);
  record.width = width;
  record.height = height;
  record.configIndex = 99;
  return record;
}

TEST(QuilCalibration, MatchesTheUnbinnedModeAndMovesTheCentreIntoTheCurrentOne) {
  vrm::CNativeRig rig;
  CKernelTimeCode timeCode;
  CTwoModeSensor sensor;
  CCalibrationRig filter(&sensor);
  sCameraCalibrationData record = Calibration(4032, 3024);
  EXPECT_EQ(filter.CmdCameraCalibrationDataSet(&record), 0);
  EXPECT_EQ(record.configIndex, 0) << "the binned mode is passed over";
  EXPECT_DOUBLE_EQ(filter.derivedCal_[0], 0.75);
  EXPECT_DOUBLE_EQ(filter.derivedCal_[1], 2016.0);
  // In the binned mode: the crop's 8 pixels off the centre, then halved by the binning.
  filter.configuration_ = 1;
  filter.ComputeCameraCalData();
  EXPECT_DOUBLE_EQ(filter.derivedCal_[1], (2016.0 - 8.0) * 0.5);
  EXPECT_DOUBLE_EQ(filter.derivedCal_[2], (1512.0 - 8.0) * 0.5);
  filter.Attach(kDeviceImageSensor, nullptr);
}

// A calibration that no configuration matches, a flat one among them, is kept all the same with
// the index the host gave; one of no width moves no centre.
TEST(QuilCalibration, ACalibrationWithoutAMatchIsKeptAndOneOfNoSizeMovesNoCentre) {
  vrm::CNativeRig rig;
  CKernelTimeCode timeCode;
  CTwoModeSensor sensor;
  CCalibrationRig filter(&sensor);
  struct sCase {
    uint16_t width;
    uint16_t height;
  };
  for (const sCase& c : {sCase{1000, 1000}, sCase{4032, 0}, sCase{0, 3024}, sCase{0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    filter.cameraCalPresent_ = false;
    filter.derivedCal_[1] = filter.derivedCal_[2] = -1.0;
    sCameraCalibrationData record = Calibration(c.width, c.height);
    record.configIndex = 0;
    EXPECT_EQ(filter.CmdCameraCalibrationDataSet(&record), 0);
    EXPECT_TRUE(filter.cameraCalPresent_);
    EXPECT_EQ(filter.cameraCal_.width, c.width);
    EXPECT_EQ(filter.cameraCal_.height, c.height);
    EXPECT_EQ(filter.cameraCal_.configIndex, 0);
    if (c.width == 0) {
      EXPECT_EQ(filter.derivedCal_[1], -1.0) << "no scale to move the centre by";
      EXPECT_EQ(filter.derivedCal_[2], -1.0);
    } else {
      // Configuration 0 is the host's: the scale is its width over the calibration's.
      const double s = 1.0 / 4032 * c.width;
      EXPECT_DOUBLE_EQ(filter.derivedCal_[1], 2016.0 / s);
    }
  }
  filter.Attach(kDeviceImageSensor, nullptr);
}

}  // namespace
}  // namespace irisk
