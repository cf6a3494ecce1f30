// Statistics decimation and crop on a real front-end statistics driver over a register image:
// when the update runs, how regions convert, and the floating windows kept inside the frame.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/engine/blocks/stats/CISPFEStatsDrvWexa.h"
#include "irisk/engine/tests/register_image_fixture.h"
#include "irisk/records/frame_metadata.h"

namespace irisk {
namespace {

class CProbe : public CAlgoControlWexa {
 public:
  CProbe() : CAlgoControlWexa("AlgoCtrl", nullptr, 15, kAlgoControlQueueDepth, 2) {}
  using CAlgoControlWexa::DecimationAndCropUpdate;
  using CAlgoControlWexa::StatDecimationProcess;
  using CAlgoControlWexa::ValidateFloatingWindow;
};

class Decimation : public RegisterImage {
 protected:
  Decimation() {
    driver = std::make_unique<CISPFEStatsDrvWexa>("FEStats0", nullptr, &NewShadow("Channel"),
                                                  CISPFEStatsDrvWexa::kInstance0);
    algo.WexaChannelGet(0)->feStatsDrv[0] = driver.get();
    meta = std::make_unique<sMetaData>();
    std::memset(meta.get(), 0, sizeof *meta);
  }
  sAlgoControlStatCfg& Cfg() { return algo.DescriptorGet(0)->statCfg[0]; }
  _FE_3A_Stats_Wexa& Header() {
    return *reinterpret_cast<_FE_3A_Stats_Wexa*>(algo.DescriptorGet(0)->statHeader[0]);
  }

  CProbe algo;
  std::unique_ptr<CISPFEStatsDrvWexa> driver;
  std::unique_ptr<sMetaData> meta;
};

TEST_F(Decimation, AnUnchangedCropWithNothingPendingSkipsTheUpdate) {
  meta->pdaf.sensorCrop[2] = 2000;
  meta->pdaf.sensorCrop[3] = 1500;
  Cfg().crop = {0, 0, 2000, 1500};
  Cfg().decimationUpdated = 0;  // a reset asks for one update; this frame has none pending
  Header().cropScaleWidth = 0xBEEF;
  algo.StatDecimationProcess(0, 0, meta.get(), nullptr);
  EXPECT_EQ(Header().cropScaleWidth, 0xBEEF) << "no update";

  meta->pdaf.sensorCrop[2] = 1000;  // a new crop
  Cfg().decimationConfig[0] = 1;    // as the tuning last gave it
  algo.StatDecimationProcess(0, 0, meta.get(), nullptr);
  EXPECT_EQ(Cfg().crop.width, 1000u);
  EXPECT_EQ(Header().cropScaleWidth, 500) << "1000 >> 1";
  EXPECT_EQ(Header().hShift, 1);
  EXPECT_EQ(Header().scaleX, 0x10000u);
  EXPECT_EQ(Cfg().decimationUpdated, 0);
}

TEST_F(Decimation, RegionsConvertIntoTheDecimatedCropAndThumbnailsKeepTheirLeastFactors) {
  sAlgoControlStatCfg& cfg = Cfg();
  cfg.crop = {100, 100, 1000, 800};
  // A histogram region ending 3 pixels past the crop's origin ends at 8.
  cfg.componentRegions[kFEStatHistogram] = {100, 100, 3, 3};
  // Thumbnails in 10 x 10 cells of a 1000 x 800 region: 10 cells across gives the least 16.
  cfg.componentRegions[kFEStatThumbnails] = {100, 100, 1000, 800};
  cfg.thumbnailDownsampleX = cfg.thumbnailDownsampleY = 10;
  algo.DecimationAndCropUpdate(0, 0);
  sBTRect r = {};
  driver->RegionGet(kFEStatHistogram, &r);
  EXPECT_EQ(r.x, 0u);
  EXPECT_EQ(r.y, 0u);
  EXPECT_EQ(r.x + r.width, 8u);
  EXPECT_EQ(r.y + r.height, 8u);
  EXPECT_EQ(Header().thumbnailDsX, 16);
  EXPECT_EQ(Header().thumbnailDsY, 10);
  EXPECT_EQ(Header().thumbnailX, 0) << "a span past the frame's edge starts earlier, not below 0";

  // Tiles narrower than one cell are programmed empty rather than divided by zero.
  cfg.componentRegions[kFEStatTiles] = {100, 100, 5, 5};
  cfg.tileIntervalH = cfg.tileIntervalV = 10;
  algo.DecimationAndCropUpdate(0, 0);
  driver->RegionGet(kFEStatTiles, &r);
  EXPECT_EQ(r.width, 0u);
}

TEST_F(Decimation, AFloatingWindowPastTheFrameMovesToItsLastFourPixels) {
  Cfg().crop = {0, 0, 1000, 800};
  driver->AWBAECongfig(2, true);
  driver->AWBAEWindowCongfig(2, 1000, 100, 1200, 200);
  driver->AWBAECongfig(3, true);
  driver->AWBAEWindowCongfig(3, 100, 100, 200, 200);
  algo.ValidateFloatingWindow(0, 0);
  sBTRect r = {};
  driver->AWBAEWindowGet(2, &r);
  EXPECT_EQ(r.x, 996u);
  EXPECT_EQ(r.width, 4u);
  driver->AWBAEWindowGet(3, &r);
  EXPECT_EQ(r.x, 100u);
  EXPECT_EQ(r.width, 100u);

  // A frame narrower than 8 is left alone: W - 4 would wrap round.
  Cfg().crop = {0, 0, 6, 800};
  driver->AWBAEWindowCongfig(3, 100, 100, 200, 200);
  algo.ValidateFloatingWindow(0, 0);
  driver->AWBAEWindowGet(3, &r);
  EXPECT_EQ(r.x, 100u);
}

}  // namespace
}  // namespace irisk
