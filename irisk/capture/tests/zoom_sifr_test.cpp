// A secondary-readout skip ratio that the sensor's configuration cannot honour is reported and
// switches the core's SIFR mode off; any new ratio recomputes the readout window.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// Both answers are plain fields, so a test can change the ratio and the readout state between two
// calls on the same core.
class CSkippingSensor : public CImageSensorDummy {
 public:
  CSkippingSensor() : CImageSensorDummy("SkippingSensor", nullptr) {}
  uint32_t SifrSkipRatioGet() override { return ratio; }
  int IsSifrOnGet(uint32_t) override { return sifrOn; }
  uint32_t ratio = 0;
  int sifrOn = 0;
};

class CZoomCore : public CImageCaptureCoreWexa {
 public:
  CZoomCore() : CImageCaptureCoreWexa("IC0", vrm::CRoot::Instance(), 60, 0, nullptr, false) {}
  using CImageCaptureCore::sifrMode_;
  using CImageCaptureCore::ZoomSifrSkipRatioUpdate;
  using CImageCaptureCore::zoomUpdate_;
};

TEST(ZoomSifr, ASkipRatioWithoutTheSecondReadoutIsReportedAndSwitchesSifrOff) {
  struct sCase {
    uint32_t ratio;
    int sifrOn;
    uint8_t modeAfter;
    uint8_t flag;
  };
  // Ratio 2 with the readout off clears the mode, and the same ratio with it on keeps the mode.
  // Ratio 0 asks for no skipping, so the mode stays 1 even with the readout off, and the flag is
  // 0.
  constexpr sCase kCases[] = {{2, 0, 0, 1}, {2, 1, 1, 1}, {0, 0, 1, 0}};
  for (const sCase& c : kCases) {
    vrm::CNativeRig rig;
    CSkippingSensor sensor;
    CZoomCore core;
    core.AttachDevice(kDeviceImageSensor, &sensor);
    sMetaData meta{};
    core.sifrMode_ = 1;
    // Applies ratio 5 first. It differs from the 2 and the 0 of the cases, so the second call sees
    // a change each time, even for 0.
    sensor.ratio = 5;
    sensor.sifrOn = 1;
    core.ZoomSifrSkipRatioUpdate(&meta);
    // Cleared after the priming call, so that a true value below can only come from the case's own
    // ratio.
    core.zoomUpdate_ = false;
    sensor.ratio = c.ratio;
    sensor.sifrOn = c.sifrOn;
    core.ZoomSifrSkipRatioUpdate(&meta);
    SCOPED_TRACE(testing::Message() << c.ratio << " " << c.sifrOn);
    EXPECT_EQ(core.sifrMode_, c.modeAfter);
    EXPECT_EQ(meta.captureCore.sifrRatioFlag, c.flag);
    EXPECT_TRUE(core.zoomUpdate_) << "a new ratio recomputes the window";
    core.zoomUpdate_ = false;
    core.ZoomSifrSkipRatioUpdate(&meta);
    EXPECT_FALSE(core.zoomUpdate_) << "an unchanged ratio does not";
  }
}

}  // namespace
}  // namespace irisk
