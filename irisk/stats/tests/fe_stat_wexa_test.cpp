// The generation-12 filter: its pipe, its interrupt selection, and what completes a frame.

#include "irisk/abi/fe_stats_view.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "irisk/stats/CFEStatWexa.h"
#include "irisk/stats/tests/fe_stat_rig.h"

namespace irisk::testing_stats {
namespace {

/// Gives every channel the rig's driver, on pipe `pipe`.
class CTestResources : public CIspRTResourceManager {
 public:
  CTestResources(CFEStatsDrvWexa& driver, int32_t pipe)
      : CIspRTResourceManager("RTResources", nullptr), driver_(driver), pipe_(pipe) {}
  int32_t GetStatsIndex(uint32_t) override { return pipe_; }
  CFEStatsDrvWexa* GetStatsDrvHandle(uint32_t) override { return &driver_; }

 private:
  CFEStatsDrvWexa& driver_;
  int32_t pipe_;
};

class FEStatWexa : public CStatsRig {};

TEST_F(FEStatWexa, ChannelsWithAFTilesMakeRoomForTheirTileArea) {
  CTestResources resources(driver_, 0);
  for (const uint32_t channel : {0u, 1u, 2u}) {
    CFEStatWexa filter("FEStatW", nullptr, 40, 16, channel);
    sCFEStatConfig config{};
    ASSERT_EQ(filter.ConfigGet(&config), 0);
    const _FE_3A_Stats_Wexa& h = filter.Header();
    EXPECT_EQ(config.alignment, 64u);
    EXPECT_EQ(config.bufferBytes % 64, 0u);
    EXPECT_EQ(config.bufferBytes, h.statsTotalSize);
    EXPECT_EQ(h.localHistBins, 64);
    if (channel < 2) {
      EXPECT_EQ(h.afTileStatsBytes, kAfTileStatsBytes) << channel;
      EXPECT_GE(config.bufferBytes, uint64_t{h.afTileStatsOffset} + kAfTileStatsBytes);
    } else {
      EXPECT_EQ(h.afTileColumns, 0);
      EXPECT_LT(config.bufferBytes, kAfTileStatsBytes) << channel;
    }
  }
}

}  // namespace
}  // namespace irisk::testing_stats
