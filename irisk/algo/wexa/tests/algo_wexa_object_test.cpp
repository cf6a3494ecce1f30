// The generation-12 algorithm control as an object: its channels' reset values, and the set-ups
// whose programming is not built, which answer -1.
#include <gtest/gtest.h>

#include "irisk/abi/fe_stats.h"
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

class CProbe : public CAlgoControlWexa {
 public:
  explicit CProbe(uint64_t channels = 2)
      : CAlgoControlWexa("AlgoCtrl", nullptr, 15, kAlgoControlQueueDepth, channels) {}
  using CAlgoControlWexa::ParamReset;
  using CAlgoControlWexa::SetupAbsent;
  using CAlgoControlWexa::StatHdrBufferFill;
};

TEST(AlgoWexaObject, ChannelsStartWithTheirResetValues) {
  vrm::CNativeRig rig;
  CProbe algo;
  for (uint64_t channel = 0; channel < 2; ++channel) {
    const sAlgoControlWexaCh* w = algo.WexaChannelGet(channel);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->tfBufferFormat, 3);
    EXPECT_EQ(w->tfConfigSwitch, 0);
    EXPECT_EQ(w->hrdStrength, 128);
    EXPECT_EQ(w->imageSizeStart, 1);
    for (uint16_t gain : w->rnfRadialGain) {
      EXPECT_EQ(gain, 4096);
    }
  }
  EXPECT_EQ(algo.WexaChannelGet(2), nullptr);
  algo.WexaChannelGet(1)->hrdStrength = 7;
  algo.ParamReset(1);
  EXPECT_EQ(algo.WexaChannelGet(1)->hrdStrength, 128);
}

TEST(AlgoWexaObject, ASetUpThatIsNotBuiltAnswersFailure) {
  vrm::CNativeRig rig;
  CProbe algo;
  EXPECT_EQ(algo.SetupAbsent(0, "Probe"), -1);
  EXPECT_EQ(algo.SetupAbsent(0, "Probe"), -1);
}

TEST(AlgoWexaObject, OnlyChannelsZeroAndOneGetTheDenseAfTileArea) {
  vrm::CNativeRig rig;
  CProbe algo(3);
  for (uint64_t channel = 0; channel < 3; ++channel) {
    _FE_3A_Stats_Wexa* h = algo.StatHeader(channel, 0);
    ASSERT_NE(h, nullptr);
    h->afTileWidth = h->afTileHeight = 16;
    h->afTileColumns = h->afTileRows = 4;
    algo.StatHdrBufferFill(channel, 0);
    const uint32_t end = (h->localHistEnd + h->fpnsBytes + 63) & ~63U;
    if (channel < 2) {
      EXPECT_EQ(h->afTileStatsOffset, end) << channel;
      EXPECT_EQ(h->afTileStatsOffset % 64, 0u);
      EXPECT_EQ(h->afTileStatsBytes, 0x120000u);
      EXPECT_EQ(h->statsTotalSize, end + 0x120000u);
      EXPECT_EQ(algo.DescriptorGet(channel)->statCfg[0].statsBufferSize, h->statsTotalSize);
      EXPECT_EQ(h->afTileColumns, 4);
    } else {
      EXPECT_EQ(h->afTileStatsBytes, 0u);
      EXPECT_EQ(h->afTileWidth, 0);
      EXPECT_EQ(h->afTileColumns, 0);
      EXPECT_EQ(h->afTileRows, 0);
      EXPECT_LT(h->statsTotalSize, end + 0x120000u);
    }
  }
  // A kind beyond the two is refused: nothing is laid out.
  algo.StatHdrBufferFill(0, 2);
}

// The luma row and column sums take room of their own after the last area, each rounded as the
// statistics filter writes them, so that a buffer of this size holds everything the filter puts in.
TEST(AlgoWexaObject, TheLumaSumsGrowTheStatisticsBuffer) {
  vrm::CNativeRig rig;
  CProbe algo(2);
  struct Case {
    bool rows, columns;
    uint32_t extra;  // for 736 rows and 1296 columns
  };
  for (const Case& c : {Case{false, false, 0}, Case{true, false, 832}, Case{false, true, 1408},
                        Case{true, true, 832 + 1408}}) {
    _FE_3A_Stats_Wexa* h = algo.StatHeader(0, 0);
    ASSERT_NE(h, nullptr);
    h->lumaRowSumEnable = c.rows;
    h->lumaRowSumHeight = 736;
    h->lumaColSumEnable = c.columns;
    h->lumaColSumWidth = 1296;
    algo.StatHdrBufferFill(0, 0);
    EXPECT_EQ(algo.DescriptorGet(0)->statCfg[0].statsBufferSize, h->statsTotalSize + c.extra)
        << c.rows << c.columns;
  }
}

}  // namespace
}  // namespace irisk
