// The chip configuration's cameras and scalars, worked by hand from the synthetic calibration.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>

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

/// The camera of a calibration block as calibrated: native pixels, its own pose.
CamParams NativeCamera(sDrusaCameraBlock& block, const double (&r)[9], const double (&t)[3]) {
  CamParams cam;
  cam.f = block.focalLength;
  cam.cx = block.principalX;
  cam.cy = block.principalY;
  cam.pixelScale = block.pixelSize;
  cam.numRadii = 256;
  cam.idealRadii = block.idealRadius;
  cam.distortedRadii = block.distortedRadius;
  std::memcpy(cam.R.v, r, sizeof cam.R.v);
  cam.T = Vector3{{t[0], t[1], t[2]}};
  return cam;
}

/// Where `to` sees what `from`'s pixel (x, y) sees on the plane z = 600.
std::pair<double, double> Transfer(CamParams& from, CamParams& to, double x, double y) {
  double xt = 0;
  double yt = 0;
  RegsUpdate_ApplyHomographyBetweenCams(600, Vector3{{0, 0, 1}}, from, to, x, y, xt, yt);
  return {xt, yt};
}

// A turned camera looks through the depth camera's own lens with its image a quarter turn round:
// the native column u runs down the working rows, the native row v right to left along the
// columns. The crop window of the native image fills the output frame, corner for corner.
TEST_F(ChipConfig, TurnedDepthCamerasSeeTheCropWindowOnTheirWholeFrame) {
  struct sCase {
    const char* what;
    DepthCfgPreset preset;
    bool scaled;                 // the scaled camera, else camera 0
    double left, right, bottom;  // the frame's columns and last row
  };
  // 1024 x 576 of the native 1104 x 1310 onto 360 x 640: the crop mode pads to 368 columns on
  // the left, the scaled camera of the rotated kind fills 360 exactly.
  const sCase cases[] = {{"crop mode", kDepthPresetCrop, false, 8, 368, 640},
                         {"turned scaled camera", kDepthPresetPortrait, true, 0, 360, 640}};
  const double nw = calibration_.irNative.nativeWidth;
  const double nh = calibration_.irNative.nativeHeight;
  const double u0 = (nw - 1024) / 2;
  const double v0 = (nh - 576) / 2;
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.what);
    PCEDepthConfig config = *RegsUpdate::GetDepthConfigPreset(c.preset);
    config.outWidth = 360;
    config.outHeight = 640;
    config.cropWidth = 1024;
    config.cropHeight = 576;
    config.scaledCamWidth = 360;
    config.scaledCamHeight = 640;
    RegsUpdateImpl& u = Run(config);
    CamParams& turned = c.scaled ? u.camParams_[0] : u.calib_.cam[0];
    CamParams ir =
        NativeCamera(calibration_.blockIR, calibration_.irRotation, calibration_.irTranslation);
    // Corners of the window, and its centre.
    const double corners[][4] = {{u0, v0, c.right, 0},
                                 {u0 + 1024, v0, c.right, c.bottom},
                                 {u0, v0 + 576, c.left, 0},
                                 {u0 + 1024, v0 + 576, c.left, c.bottom},
                                 {nw / 2, nh / 2, (c.left + c.right) / 2, c.bottom / 2}};
    for (const auto& k : corners) {
      const auto [x, y] = Transfer(ir, turned, k[0], k[1]);
      EXPECT_NEAR(x, k[2], 1e-6) << k[0] << ", " << k[1];
      EXPECT_NEAR(y, k[3], 1e-6) << k[0] << ", " << k[1];
    }
  }
}

// The rotated mode turns the whole rig: the reference view and the depth camera see their native
// images turned a quarter, and what the plane carries between them is the native transfer turned.
TEST_F(ChipConfig, RotatedModeTurnsTheWholeRig) {
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const double origin[3] = {0, 0, 0};
  RegsUpdateImpl& u = Run(*RegsUpdate::GetDepthConfigPreset(kDepthPresetStereo));
  CamParams& depth = u.calib_.cam[0];
  CamParams& reference = u.calib_.cam[1];
  CamParams c = NativeCamera(calibration_.blockC, identity, origin);
  CamParams ir =
      NativeCamera(calibration_.blockIR, calibration_.irRotation, calibration_.irTranslation);
  // The turn: native (u, v) of a block to working (width - v k, u k), k native pixels per working
  // pixel of that camera.
  const auto turn = [](const CamParams& cam, double pixelSize, double x, double y) {
    const double k = pixelSize / cam.pixelScale;
    return std::pair{cam.width - k * y, k * x};
  };
  for (const auto& [x, y] : {std::pair{552.0, 655.0}, {100.0, 80.0}, {1000.0, 1200.0}}) {
    const auto [nx, ny] = Transfer(c, ir, x, y);
    const auto [rx, ry] = turn(reference, calibration_.blockC.pixelSize, x, y);
    const auto [dx, dy] = Transfer(reference, depth, rx, ry);
    const auto [ex, ey] = turn(depth, calibration_.blockIR.pixelSize, nx, ny);
    EXPECT_NEAR(dx, ex, 1e-6) << x << ", " << y;
    EXPECT_NEAR(dy, ey, 1e-6) << x << ", " << y;
  }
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
