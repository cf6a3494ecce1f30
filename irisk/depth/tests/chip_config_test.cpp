// The chip configuration's cameras and scalars, worked by hand from the synthetic calibration.

#include <gtest/gtest.h>

#include <cmath>

#include "irisk/depth/RegsUpdate.h"
#include "irisk/depth/tests/depth_fixture.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

class ChipConfig : public ::testing::Test {
 protected:
  /// Runs the default chip configuration of `config` and returns the implementation.
  RegsUpdateImpl& Run(const PCEDepthConfig& config) {
    config_ = config;
    impl_.config_ = &config_;
    impl_.calibCopy_ = calibration_;  // as a register build stores it first
    EXPECT_EQ(impl_.ProduceDefaultChipConfig(calibration_), 0);
    return impl_;
  }

  vrm::CNativeRig rig_{{.channels = true}};
  sCIspCmdChDrusaCalibration calibration_ = testing::SyntheticCalibration();
  PCEDepthConfig config_{};
  RegsUpdateImpl impl_;
};

TEST_F(ChipConfig, NormalModeWidensTheReferenceViewByItsMargins) {
  const RegsUpdateImpl& u = Run(*RegsUpdate::GetDepthConfigPreset(kDepthPresetProjectorScaled));
  const CamParams& depth = u.calib_.cam[0];
  const CamParams& reference = u.calib_.cam[1];
  // 8 ceil(0.8 * 1104 / 8) by 8 ceil(0.8 * 1310 / 8).
  EXPECT_EQ(depth.width, 888u);
  EXPECT_EQ(depth.height, 1048u);
  EXPECT_EQ(depth.calibWidth, 1104u);
  EXPECT_DOUBLE_EQ(depth.pixelScale, 0.0014 / 0.8);
  // 24 + 1104 + 16 columns; 8 ceil(0.8 * 1144 / 8) = 920.
  EXPECT_EQ(reference.calibWidth, 1144u);
  EXPECT_EQ(reference.width, 920u);
  EXPECT_DOUBLE_EQ(reference.cx, calibration_.blockP.principalX + 0.0014 * 24);
  EXPECT_EQ(u.shiftParams_.scale, 0.8);
  // The baseline runs from the depth camera to the first relay camera.
  EXPECT_EQ(u.baseline_, -20.0);
  EXPECT_EQ(u.camParams_[0].width, 552u);
  EXPECT_EQ(u.camParams_[0].numRadii, 2);
  // 111 and 101 at a 16-pixel window.
  EXPECT_EQ(u.rgLevel1_, 101);
  EXPECT_EQ(u.rgLevel2_, 101);
}

TEST_F(ChipConfig, NonPositiveBaselineTakesTheNearPlaneOffset) {
  const RegsUpdateImpl& u = Run(*RegsUpdate::GetDepthConfigPreset(kDepthPresetProjector));
  const double k = u.baseline_ * u.calib_.cam[0].f / u.calib_.cam[0].pixelScale;
  EXPECT_LT(u.baseline_, 0);
  EXPECT_EQ(u.disparityOffset_,
            static_cast<uint16_t>(std::ceil(k * (1e-5 - 1 / calibration_.planeDist)) + 10));
  // With the relay camera on the other side the offset covers the nearest depth.
  calibration_.relayPosition[0] = 20;
  const RegsUpdateImpl& v = Run(*RegsUpdate::GetDepthConfigPreset(kDepthPresetProjector));
  const double k2 = 20 * v.calib_.cam[0].f / v.calib_.cam[0].pixelScale;
  EXPECT_EQ(v.disparityOffset_, static_cast<uint16_t>(std::ceil(k2 * (1.0 / 200 - 1.0 / 600))));
}

TEST_F(ChipConfig, CropModeReferenceScaleIsAMultipleOfOneThirtySecond) {
  const RegsUpdateImpl& u = Run(*RegsUpdate::GetDepthConfigPreset(kDepthPresetCrop));
  const double s = u.shiftParams_.scale;
  EXPECT_GT(s, 0);
  EXPECT_EQ(s * 32, std::round(s * 32));
  EXPECT_EQ(u.marginLeft_, 0);
  EXPECT_EQ(u.calib_.cam[0].width, 368u);  // pad16(360)
  EXPECT_EQ(u.calib_.cam[1].maxRadius, calibration_.blockC.idealRadius[255]);
  // The scaled camera's angles in milliradians of the depth camera's turned pose.
  const Matrix3& r = u.camParams_[0].R;
  EXPECT_NEAR(u.camParams_[0].angles[2], 1000 * std::atan2(r(1, 0), r(0, 0)), 1e-9);
  EXPECT_NEAR(std::fabs(u.camParams_[0].angles[2]), 1000 * M_PI / 2, 30);
}

TEST_F(ChipConfig, RotatedModePairsTheOutputHeightWithTheNativeWidth) {
  // Preset 22: 480 by 640 after the multi-pass correction.
  const RegsUpdateImpl& u = Run(*RegsUpdate::GetDepthConfigPreset(kDepthPresetStereo));
  const double s1 = 640.0 / 1104;
  const double s2 = 480.0 / 1310;
  const double harmonic = 2 * s1 * s2 / (s1 + s2);
  EXPECT_DOUBLE_EQ(u.calib_.cam[0].pixelScale, 0.0030 / harmonic);
  EXPECT_EQ(u.calib_.cam[1].width, 528u);  // pad16(480 + 40)
  EXPECT_EQ(u.calib_.cam[1].height, 688u);
  EXPECT_EQ(u.camParams_[0].width, 240u);
  // The wide-superwide presets pair the output width with it instead.
  PCEDepthConfig config = *RegsUpdate::GetDepthConfigPreset(kDepthPresetWideSuperwide);
  const RegsUpdateImpl& v = Run(config);
  const double t1 = 480.0 / 1104;
  const double t2 = 640.0 / 1310;
  EXPECT_DOUBLE_EQ(v.calib_.cam[0].pixelScale, 0.0030 / (2 * t1 * t2 / (t1 + t2)));
}

TEST_F(ChipConfig, SwappedCamerasPairTheHalfResolutionAndScaledCameras) {
  impl_.camParams_[4].width = 77;
  const RegsUpdateImpl& u = Run(*RegsUpdate::GetDepthConfigPreset(kDepthPresetSwapped));
  // After the swap camera 0 is the reference view.
  EXPECT_EQ(u.calib_.cam[0].calibWidth, 1144u);
  EXPECT_EQ(u.camParams_[1].width, u.calib_.cam[0].width / 2);
  EXPECT_DOUBLE_EQ(u.camParams_[1].pixelScale, 2 * u.calib_.cam[0].pixelScale);
  EXPECT_EQ(u.camParams_[2].width, u.camParams_[0].width);
  EXPECT_EQ(u.camParams_[3].width, u.camParams_[1].width);
  EXPECT_EQ(u.camParams_[4].width, 77u);
}

TEST_F(ChipConfig, WideSuperwideVariantKeepsRelayCamerasAndZeroesMargins) {
  Run(*RegsUpdate::GetDepthConfigPreset(kDepthPresetProjector));
  const Vector3 relay = impl_.calib_.cam[2].T;
  config_ = *RegsUpdate::GetDepthConfigPreset(kDepthPresetWideSuperwide);
  calibration_.relayPosition[0] = 99;
  EXPECT_EQ(impl_.ProduceDefaultChipConfigWq218WSWPP(calibration_), 0);
  EXPECT_EQ(impl_.calib_.cam[2].T[0], relay[0]);
  EXPECT_EQ(impl_.marginLeft_, 0);
  EXPECT_EQ(impl_.baseline_, -calibration_.irTranslation[0]);
  // 8 ceil(rnd(5/9 * 1104) / 8) = 616.
  EXPECT_EQ(impl_.calib_.cam[0].width, 616u);
  EXPECT_EQ(impl_.camParams_[0].width, 308u);
}

}  // namespace
}  // namespace irisk
