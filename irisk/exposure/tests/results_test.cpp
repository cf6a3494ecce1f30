// The engine's results: the exposure record handed to the capture side, the host's exposure
// section and the tone-mapping statistics.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "irisk/abi/host_metadata_frame.h"
#include "irisk/abi/host_metadata_processing.h"
#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/tests/ae_bench.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

class ExposureResults : public testing::Test {
 protected:
  vrm::CNativeRig rig;
  CAEAFE engine{"AEDev0", nullptr};
  CStatsFrame frame{16, 16};
  std::unique_ptr<sMetaData> meta = NewFrameMeta();
  std::unique_ptr<sCIspMetaDataSharedAE> host = std::make_unique<sCIspMetaDataSharedAE>();

  void SetUp() override {
    engine.PropertyWrite(0x116, 1);
    engine.SetInitialEIT(1'000'000);
    frame.SetAll({20, 20, 20});
    engine.SetStats(meta.get(), frame.Stats(), frame.Length(), nullptr, nullptr, 0);
    engine.Process(60u << 16, meta.get(), nullptr, 0, false, false);
  }
};

TEST_F(ExposureResults, AnUpdateIsHandedOutOnce) {
  ASSERT_NE(engine.currentUpdate.updateMask, 0);
  sAEMetaData first = {};
  engine.GetMetaData(meta.get(), &first, host.get(), nullptr, nullptr);
  EXPECT_EQ(first.flags, ae_update::kFull);
  EXPECT_EQ(first.exposureClocks, engine.currentUpdate.exposure);
  EXPECT_EQ(first.eit, engine.currentUpdate.eit);
  EXPECT_EQ(engine.inFlightUpdateValid, 1);
  EXPECT_EQ(engine.inFlightUpdateCounter, 1);
  EXPECT_EQ(engine.inFlightUpdate.eit, engine.currentUpdate.eit);
  EXPECT_EQ(host->aeValid, 1);
  EXPECT_EQ(host->curSceneBrightnessEstimate, engine.curSceneBrightnessEstimate);
  EXPECT_EQ(host->frameStartEIT[0], 1'000'000u);
  EXPECT_EQ(host->frameStartEIT[1], 0u);

  sAEMetaData second = {};
  engine.GetMetaData(meta.get(), &second, nullptr, nullptr, nullptr);
  EXPECT_EQ(second.flags, 0);
  EXPECT_EQ(second.exposureClocks, first.exposureClocks);
}

TEST_F(ExposureResults, TheDigitalShareGoesOutAsTheISPGain) {
  // The capture side applies only the ISP gain; the share beyond the analogue gain must reach it.
  for (const auto& [extra, isp] :
       {std::pair<uint32_t, uint16_t>{256, 256}, {700, 700}, {70'000, 65'535}}) {
    engine.currentUpdate.extraGain = extra;
    sAEMetaData out = {};
    engine.GetMetaData(meta.get(), &out, nullptr, nullptr, nullptr);
    EXPECT_EQ(out.ispGain, isp) << extra;
    EXPECT_EQ(out.extraGain, extra);
  }
}

TEST_F(ExposureResults, IntermediateGainBridgesALongerIntegration) {
  meta->ae.exposureClocks = 500'000;
  meta->ae.analogGain = 256;
  meta->ae.sensorDigitalGain = 256;
  meta->ae.ispGain = 256;
  sAEMetaData ae = {};
  ae.flags = ae_update::kFull;
  ae.exposureClocks = 1'000'000;  // doubled
  ae.analogGain = 256;
  engine.GetIntermediateGain(meta.get(), &ae);
  EXPECT_EQ(ae.flags & ae_update::kIntermediateGain, ae_update::kIntermediateGain);
  EXPECT_EQ(ae.gainAux, 384);  // 1.5x on the old integration: the midpoint
  EXPECT_EQ(engine.intermediateEIT, 750'000u);

  sAEMetaData same = {};
  same.flags = ae_update::kGainsAndFrame;  // the integration stays
  same.exposureClocks = 500'000;
  same.analogGain = 512;
  engine.GetIntermediateGain(meta.get(), &same);
  EXPECT_EQ(same.flags, ae_update::kGainsAndFrame);
  EXPECT_EQ(same.gainAux, 0);
}

TEST_F(ExposureResults, TilesAndHistogramInTheHostSection) {
  engine.EnableTilesMatrixMetaData(1);
  engine.debugFlags |= 0x10;
  for (unsigned i = 0; i < 256; ++i) {
    engine.fdHistogram[i] = i == 255 ? 70'000 : i;  // the largest does not fit 16 bits
  }
  engine.tileLuma[0][1] = 70'000;  // the frame record keeps 16 bits of a tile
  sAEMetaData ae = {};
  engine.GetMetaData(meta.get(), &ae, host.get(), nullptr, nullptr);
  EXPECT_EQ(ae.tileLuma[0][1], 65535);
  EXPECT_EQ(host->tileLumaValid, 1);
  EXPECT_EQ(host->tileLuma[0], engine.tileLuma[0][0]);
  EXPECT_EQ(host->tileLuma[255], engine.tileLuma[15][15]);
  EXPECT_EQ(host->tileLuma[256 + 255], 1024);  // scaled to the largest
  EXPECT_EQ(host->tileLuma[256 + 100], 100 * 1024 / 70'000);
  EXPECT_EQ(host->numTilesX, 16);
  EXPECT_EQ(ae.tileLuma[15][15], engine.tileLuma[15][15]);
}

TEST_F(ExposureResults, ToneStatisticsKeepToTheirSection) {
  CStatsFrame wide(32, 16);  // 512 tiles, twice what the section holds
  wide.SetAll({10, 20, 30});
  engine.SetStats(meta.get(), wide.Stats(), wide.Length(), nullptr, nullptr, 0);
  engine.Process(60u << 16, meta.get(), nullptr, 0, false, false);
  struct {
    sCIspMetaDataSharedCTMStats ctm;
    uint32_t guard[4];
  } room = {};
  std::memset(room.guard, 0xA5, sizeof room.guard);
  sAEMetaData ae = {};
  engine.GetMetaData(meta.get(), &ae, nullptr, nullptr, &room.ctm);
  EXPECT_EQ(room.ctm.numTilesX, 32);
  // Red, green and blue means x 4 in 10 bits each.
  EXPECT_EQ(room.ctm.tileRGB[255], 40u | 80u << 10 | 120u << 20);
  EXPECT_EQ(room.guard[0], 0xA5A5A5A5u);
}

TEST_F(ExposureResults, AHistogramWithoutRoomAfterTheTilesIsLeftOut) {
  // A grid of 32 x 16 fills the section's 512 tile entries: the histogram that would follow
  // them must not run into the face-exposure debug values behind.
  CStatsFrame wide(32, 16);
  wide.SetAll({10, 20, 30});
  engine.SetStats(meta.get(), wide.Stats(), wide.Length(), nullptr, nullptr, 0);
  engine.Process(60u << 16, meta.get(), nullptr, 0, false, false);
  engine.EnableTilesMatrixMetaData(1);
  engine.debugFlags |= 0x10;
  std::fill(std::begin(engine.fdHistogram), std::end(engine.fdHistogram), 777);
  for (unsigned i = 0; i < 12; ++i) {
    engine.fdAEDebugParam[i] = 1000 + i;
  }
  engine.tileLuma[15][31] = 321;
  sAEMetaData ae = {};
  engine.GetMetaData(meta.get(), &ae, host.get(), nullptr, nullptr);
  EXPECT_EQ(host->numTilesX, 32);
  EXPECT_EQ(host->tileLuma[511], 321);  // the last of the 512 tiles
  for (unsigned i = 0; i < 12; ++i) {
    EXPECT_EQ(host->fdAEDebugParam[i], 1000 + i) << i;
  }
}

TEST_F(ExposureResults, CrossChannelCopiesOnlyStabilityWithoutTheMainFlash) {
  sAEMetaData ae = {};
  ae.luxLevel = 77;
  engine.isStable = 1;
  // A marker in the flash maps shows which calls write them.
  const auto mark = [&] {
    std::fill(std::begin(host->flashTileGain), std::end(host->flashTileGain), 0x5A5A);
    std::fill(std::begin(host->flashDiffTileLuma), std::end(host->flashDiffTileLuma), 0x5A5A);
    std::fill(std::begin(host->flashRefTileLuma), std::end(host->flashRefTileLuma), 0x5A5A);
  };
  mark();
  engine.GetCrossChannelMetaData(&ae, host.get());
  EXPECT_EQ(ae.isStable, 1);
  EXPECT_EQ(ae.luxLevel, 77);
  EXPECT_EQ(host->flashDiffTileLuma[0], 0x5A5A);
  // A frame without valid statistics leaves them too.
  meta->statsValid = 0;
  engine.GetMetaData(meta.get(), &ae, host.get(), nullptr, nullptr);
  EXPECT_EQ(host->flashTileGain[0], 0x5A5A);
  EXPECT_EQ(host->flashDiffTileLuma[0], 0x5A5A);
  EXPECT_EQ(host->flashRefTileLuma[255], 0x5A5A);

  mark();
  engine.mainFlashActive = 1;
  engine.flashLuxLevel = 500;
  engine.GetCrossChannelMetaData(&ae, host.get());
  EXPECT_EQ(ae.luxLevel, 500);
  EXPECT_EQ(host->luxLevel, 500u);
  // The main flash's maps, all of them, for the camera that borrows them.
  EXPECT_EQ(host->flashTileGain[0], engine.flashTileGain[0][0]);
  EXPECT_EQ(host->flashDiffTileLuma[0], 0);
  EXPECT_EQ(host->flashRefTileLuma[255], 0);
  EXPECT_EQ(host->flashRefTileLuma[256], 0x5A5A);  // past the 16 x 16 grid
}

TEST_F(ExposureResults, FlashLux) {
  sAEMetaData ae = {};
  engine.flashAmbientLux = 100;
  engine.flashPreflashLux = 50;  // darker with the pre-flash: the flash-off brightness stands
  engine.flashOffBrightness[0] = 321;
  engine.EstimateFlashLux(&ae);
  EXPECT_EQ(ae.luxLevel, 321);
  // Without flash tone mapping: ambient plus 0.8 of what the main flash adds.
  engine.flashPreflashLux = 150;
  engine.flashMainToPreflashRatio = 4 << 8;
  engine.flashCount = 1;
  engine.EstimateFlashLux(&ae);
  EXPECT_EQ(ae.luxLevel, 100 + 0.8 * 50 * 4);
}

}  // namespace
}  // namespace irisk
