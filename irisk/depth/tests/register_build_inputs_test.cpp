// Register builds from calibrations that no camera has: every preset must still come to an end,
// with every real value converted into its field without undefined behaviour (the test build stops
// at a float-to-integer conversion out of range).

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "irisk/depth/RegsUpdate.h"
#include "irisk/depth/tests/depth_fixture.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

void FillDoubles(sDrusaCameraBlock& block, double v) {
  block.pixelSize = block.focalLength = block.principalX = block.principalY = v;
  for (unsigned i = 0; i < kDrusaRadii; ++i) {
    block.idealRadius[i] = block.distortedRadius[i] = v;
  }
}

sCIspCmdChDrusaCalibration Filled(double v) {
  sCIspCmdChDrusaCalibration c = testing::SyntheticCalibration();
  for (sDrusaCameraBlock* block : {&c.blockP, &c.blockIR, &c.blockC}) {
    FillDoubles(*block, v);
  }
  c.planeDist = v;
  return c;
}

TEST(RegisterBuildInputs, DegenerateCalibrationsEndEveryBuild) {
  vrm::CNativeRig rig{{.channels = true}};
  sCIspCmdChDrusaCalibration zero{};
  sCIspCmdChDrusaCalibration tiny = testing::SyntheticCalibration();
  tiny.irNative = tiny.cNative = {1, 1};
  tiny.blockIR.pixelSize = tiny.blockC.pixelSize = 1e-300;
  const sCIspCmdChDrusaCalibration cases[] = {zero,          Filled(kNaN),  Filled(kInf),
                                              Filled(-kInf), Filled(1e300), tiny};
  RegsUpdate update;
  ASSERT_TRUE(update.IsReady());
  for (unsigned p = 0; p < kDepthPresetCount; ++p) {
    const auto preset = static_cast<DepthCfgPreset>(p);
    PCEDepthConfig config = *RegsUpdate::GetDepthConfigPreset(preset);
    for (const sCIspCmdChDrusaCalibration& calibration : cases) {
      SCOPED_TRACE(p);
      const int rc = update.CreateRegistersList(calibration, config);
      EXPECT_LE(rc, 0);
      update.UpdateRegistersForTargetCamera(calibration, config);
    }
    // A configuration of zeros where a scale, a depth or a size belongs.
    config.sensorScale = config.refScale = config.minDepth = config.maxDepth = 0;
    config.outWidth = config.outHeight = 0;
    config.scaledCamWidth = config.scaledCamHeight = kNaN;
    for (const sCIspCmdChDrusaCalibration& calibration : cases) {
      SCOPED_TRACE(p);
      update.CreateRegistersList(calibration, config);
    }
  }
}

}  // namespace
}  // namespace irisk
