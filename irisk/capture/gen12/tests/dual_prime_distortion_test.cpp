// The dual-prime pair and its own distortion driver: the host's distortion queries as the
// controller sends them, through a camera's command proxy, answered from the pair's driver; and the
// distortion crop update at the sync master's frame end, which takes each lens's image size from
// its camera's processing window and follows each camera's newest lens position from the lens
// service.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/capture/distortion_calibration.h"
#include "irisk/capture/gen12/CImageCaptureWexaDualPrime.h"
#include "irisk/capture/gen12/CImageCaptureWexaStub.h"
#include "irisk/geometry/distortion/CDistDrv.h"
#include "irisk/geometry/distortion/CDistMultiDrv.h"
#include "irisk/geometry/distortion/tests/distortion_fixture.h"
#include "irisk/records/capture_replies.h"
#include "irisk/services/CLensService.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/lens_records.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

uint32_t Chip() { return 10; }

class CCalSensor : public CImageSensorDummy {
 public:
  CCalSensor() : CImageSensorDummy("CalSensor", nullptr) {}
  int DistCalDataGet(sDistortionCalData* out) override {
    *out = cal;
    return 0;
  }
  int ExtBaseCalDataGet(sExtBaseCalData* /*out*/) override { return 1; }
  sDistortionCalData cal = {};
};

/// A focus actuator that only keeps its position.
class CLens : public CAutoFocusDevice {
 public:
  explicit CLens(CSMBusController* bus) : CAutoFocusDevice("Lens", nullptr, bus, 0x0C) {}
  int MoveToPosition(uint16_t position) override {
    CurrentPositionSet(position);
    return 0;
  }
};

class CPair : public CImageCaptureWexaDualPrime {
 public:
  CPair() : CImageCaptureWexaDualPrime("ICWrapperDualPrime", vrm::CRoot::Instance(), 60, 0, 0) {}
  using CImageCaptureWexaDualPrime::AllChannelsReady;
  using CImageCaptureWexaDualPrime::DistortionCropUpdate;
};

class PrimeDistortion : public ::testing::Test {
 protected:
  void SetUp() override {
    pair_ = std::make_unique<CPair>();
    pair_->Run();
    testing::sLensSpec tele;
    tele.focalMm = 6.0;
    sensors_[0].cal = testing::Calibration(tele, testing::eCoefficientPlace::kSingle);
    sensors_[1].cal =
        testing::Calibration(testing::sLensSpec{}, testing::eCoefficientPlace::kSingle);
    for (uint64_t camera = 0; camera < 2; ++camera) {
      pair_->Camera(camera)->AttachDevice(kDeviceImageSensor, &sensors_[camera]);
    }
    pair_->AllChannelsReady();
    CDistDrv* drv = pair_->DistortionDriver();
    drv->SetSensorSize(kDistLens0, 4032, 3024);
    drv->SetSensorSize(kDistLens1, 4032, 3024);
  }
  void TearDown() override {
    pair_.reset();
    delete std::exchange(CDistMultiDrv::ms_distMultiDrv, nullptr);
  }

  vrm::CNativeRig rig_;
  CCalSensor sensors_[2];
  std::unique_ptr<CPair> pair_;
};

TEST_F(PrimeDistortion, TheHostsQueriesThroughTheCameraProxyAreAnsweredFromThePairsDriver) {
  // Camera 0 is the pair driver's lens 1, camera 1 its lens 0.
  const CDistDrv* drv = pair_->DistortionDriver();
  for (const uint64_t camera : {uint64_t{0}, uint64_t{1}}) {
    SCOPED_TRACE(camera);
    CImageCaptureWexaStub* stub = pair_->Camera(camera);
    const sDistortion& lens = drv->Dynamic(camera == 0 ? kDistLens1 : kDistLens0);

    sCICCmdDistortionInfo info = {};
    ASSERT_EQ(stub->DistortionInfoGet(camera, &info, eICDistCalType{0}), 0);
    sCICCmdDistortionInfo expected = {};
    DistortionInfoFromCalibration(sensors_[camera].cal, &expected);
    EXPECT_EQ(info.values[0], expected.values[0]) << "the calibration's first value";
    EXPECT_NE(info.values[0], 0);

    uint8_t calibration[1768] = {};
    uint8_t coefficients[2204] = {};
    uint8_t header[384] = {};
    sCICCmdDistortionData data = {calibration, coefficients, header};
    ASSERT_EQ(stub->DistortionDataGet(camera, &data, eICDistCalType{0}), 0);
    sDistortionParams params = {};
    std::memcpy(&params, coefficients, sizeof params);
    EXPECT_EQ(params.sensorWidth, 4032);
    EXPECT_EQ(params.sensorHeight, 3024);
    EXPECT_FLOAT_EQ(params.centre.x, lens.centre.x);
    EXPECT_FLOAT_EQ(params.centreCorr.y, lens.centreCorr.y);
    EXPECT_EQ(std::memcmp(calibration, &sensors_[camera].cal, sizeof calibration), 0);
  }
}

TEST_F(PrimeDistortion, TheCropUpdateTakesTheOutputSizeAndEachCamerasNewestLensPosition) {
  CSMBusControllerDummy bus("FocusBus", nullptr);
  CLens lenses[2] = {CLens(&bus), CLens(&bus)};
  for (uint64_t camera = 0; camera < 2; ++camera) {
    pair_->Camera(camera)->AttachDevice(kDeviceFocusActuator, &lenses[camera]);
  }
  CLensService service("lens", nullptr, 64, 4);
  CLensService::instance = &service;
  // Channel 0 has an older and a newer position, channel 1 one; positions in µm on the sensor.
  const float newest[2][2] = {{12.2f, -6.1f}, {-2.44f, 3.66f}};
  _sLenPositionXY sample = {};
  sample.x = 100.0f;
  sample.y = 100.0f;
  sample.time = 10;
  ASSERT_EQ(service.AddLenXYPos(0, &sample), 0);
  for (uint32_t channel = 0; channel < 2; ++channel) {
    sample.x = newest[channel][0];
    sample.y = newest[channel][1];
    sample.time = 20 + channel;
    ASSERT_EQ(service.AddLenXYPos(channel, &sample), 0);
  }
  // Each lens's image is its camera's processing-window output.
  CProcWindowService windows("ProcWin", nullptr, 6, &Chip);
  sProcWindowRect crops[kProcWindowCrops] = {};
  sProcWindowSize sizes[kProcWindowSizes] = {};
  sizes[PROC_WINDOW_SIZE_FSCL_OUTPUT] = {2016, 1512};
  for (uint8_t channel = 0; channel < 2; ++channel) {
    windows.ProcWindowSet(channel, 0, crops, sizes, false, 0, 1u << PROC_WINDOW_SIZE_FSCL_OUTPUT,
                          {}, {}, false, false, false, false);
  }
  pair_->DistortionCropUpdate();

  // Lens 1 (camera 0) scales its 4032-pixel sensor to the 2016-pixel output.
  EXPECT_FLOAT_EQ(pair_->DistortionDriver()->Dynamic(kDistLens1).scale, 2.0f);
  // The correction moves the adjusted centre by the position over the pixel pitch (1.22 µm),
  // halved along a binned axis of the camera's mode.
  const CDistDrv* drv = pair_->DistortionDriver();
  for (uint64_t camera = 0; camera < 2; ++camera) {
    SCOPED_TRACE(camera);
    const sCImageSensorConfig* mode = sensors_[camera].ConfigGet(0);
    ASSERT_NE(mode, nullptr);
    const float fx = mode->binH != 0 ? 2.0f : 1.0f;
    const float fy = mode->binV != 0 ? 2.0f : 1.0f;
    const sDistortion& lens = drv->Dynamic(camera == 0 ? kDistLens1 : kDistLens0);
    EXPECT_NEAR(lens.centreCorr.x - lens.centreAdj.x, newest[camera][0] / 1.22f / fx, 1e-3);
    EXPECT_NEAR(lens.centreCorr.y - lens.centreAdj.y, newest[camera][1] / 1.22f / fy, 1e-3);
  }
  CLensService::instance = nullptr;
  for (uint64_t camera = 0; camera < 2; ++camera) {
    pair_->Camera(camera)->AttachDevice(kDeviceFocusActuator, nullptr);
  }
}

}  // namespace
}  // namespace irisk
