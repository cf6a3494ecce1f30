// The camera calibration that the host hands the generation-6 filter: matched to the sensor's
// unbinned configuration of the same aspect ratio, its optical centre moved into the current
// configuration's crop and binning, and a calibration of no height refused.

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

  sCameraCalibrationData flat = Calibration(4032, 0);
  EXPECT_EQ(filter.CmdCameraCalibrationDataSet(&flat), -1) << "no height, no aspect ratio";
  filter.Attach(kDeviceImageSensor, nullptr);
}

}  // namespace
}  // namespace irisk
