// The focus engine's set-up, statistics intake, base window scoring and settings.

#include <gtest/gtest.h>

#include <numeric>

#include "irisk/abi/host_metadata_frame.h"
#include "irisk/focus/CAFAFE.h"
#include "irisk/focus/tests/focus_stats_fixture.h"
#include "irisk/records/af_metadata.h"
#include "irisk/records/pdaf_result.h"

namespace irisk {
namespace {

// The scoring adds sums 2 and 3 and shifts the total right by 16, so callers pass values already
// shifted left by 16 to get whole numbers; the other sums stay zero.
_AF_Stat_Elem_Wexa Contrast(uint64_t a, uint64_t b) {
  _AF_Stat_Elem_Wexa r = {};
  r.secondSum[2] = a;
  r.secondSum[3] = b;
  return r;
}

// The positions rise in steps of 32, but the ninth would be 256, which does not fit the 8-bit
// search list, so it is 255.
TEST(FocusEngine, ResetGivesTheNinePositionSearchAndFullWeights) {
  CAFAFE engine("AF", nullptr);
  ASSERT_EQ(engine.numScanPositions, 9);
  const uint16_t expected[] = {0, 32, 64, 96, 128, 160, 192, 224, 255};
  for (unsigned i = 0; i < 9; ++i) {
    EXPECT_EQ(engine.scanPos[i], expected[i]);
  }
  for (uint8_t w : engine.windowWeight) {
    EXPECT_EQ(w, 255);
  }
  // 256 lies one past the last lens code and -1 one before the first, so neither default can be
  // taken for a real position.
  EXPECT_EQ(engine.focusPosOverride, 256);
  EXPECT_EQ(engine.matrixParams.selectPercentile, 75);
  EXPECT_EQ(engine.matrixParams.defaultPosition, 42);
  EXPECT_EQ(engine.pdafTargetPos, -1);
  EXPECT_EQ(engine.manualRequestId, 0xDEADBEEFu);
  EXPECT_EQ(engine.curScanPositionIndex, kFocusNoIndex);
}

TEST(FocusEngine, WindowsScoreTheirContrastPerArea) {
  test::FocusStats fs;
  // ((A + B) >> 16) x 4096 / width / height.
  fs.Window(0, 64, 32, Contrast(3ull << 16, 1ull << 16));
  // Window 3 scores 5000 x 4096 / 100 / 50 = 4096, far from window 0's 4 x 4096 / 64 / 32 = 8, so
  // any mixing of the two would show in the weighted score.
  fs.Window(3, 100, 50, Contrast(5000ull << 16, 0));
  fs.Header().floatAfWindowIndex = 3;           // scored on its own
  fs.Window(5, 0, 0, Contrast(1ull << 20, 0));  // size 0: not scored
  CAFAFE engine("AF", nullptr);
  // With a single window in the average, its weight must divide out again: the weighted score
  // stays 8, not 16.
  engine.windowWeight[0] = 2;
  engine.SetStats(fs.Block(), fs.Length(), nullptr, 0);
  EXPECT_EQ(engine.numActiveWindows, 2);
  sCIspMetaDataSharedAF host = {};
  engine.ComputeWeightedAFScore(&host, nullptr, false, nullptr, false, false);

  EXPECT_EQ(engine.numValidWindows, 1u);
  EXPECT_EQ(engine.windowScore[0], 4u * 4096 / 64 / 32);
  EXPECT_EQ(engine.weightedAFScore, 4u * 4096 / 64 / 32);
  EXPECT_EQ(engine.separateWindowScore, 5000u * 4096 / 100 / 50);
  EXPECT_EQ(engine.separateWindowMeanScore, engine.separateWindowScore);
  EXPECT_EQ(engine.windowValid[0], 1);
  EXPECT_EQ(engine.windowValid[3], 0);
  EXPECT_EQ(host.windowFocusScore[0].Get(), 8u);
  EXPECT_EQ(host.windowFocusScore[3].Get(), 0u);  // the separate window reports 0
  EXPECT_EQ(host.newStatsValid, 1);
  EXPECT_EQ(engine.weightedScoreHistory[0], 8u);
}

// An empty frame must end in plain zeros, and the null host record must be accepted.
TEST(FocusEngine, NoWindowsGiveNoScores) {
  test::FocusStats fs;
  CAFAFE engine("AF", nullptr);
  engine.SetStats(fs.Block(), fs.Length(), nullptr, 0);
  engine.ComputeWeightedAFScore(nullptr, nullptr, false, nullptr, false, false);
  EXPECT_EQ(engine.numValidWindows, 0u);
  EXPECT_EQ(engine.weightedAFScore, 0u);
}

TEST(FocusEngine, TheDesignatedWindowIsScoredAloneWhateverItsSize) {
  test::FocusStats fs;
  // Scored in the ordinary way this window would give 4096 / 10 / 10 = 40; the designation of
  // window 7 has to keep it out.
  fs.Window(0, 10, 10, Contrast(1ull << 16, 0));
  fs.Store(7, Contrast(1ull << 30, 0));
  fs.Header().faceAfWindowIndex = 7;
  fs.Header().faceAfWindowSize = 1;
  CAFAFE engine("AF", nullptr);
  engine.SetStats(fs.Block(), fs.Length(), nullptr, 0);
  engine.ComputeWeightedAFScore(nullptr, nullptr, false, nullptr, false, false);
  EXPECT_EQ(engine.numValidWindows, 1u);
  EXPECT_EQ(engine.windowValid[7], 1);
  EXPECT_EQ(engine.windowValid[0], 0);
  EXPECT_EQ(engine.windowScore[0], 0u);  // its size word is 0: no division
}

TEST(FocusEngine, AShortBufferScoresNothingAndReadsNothingPastIt) {
  test::FocusStats fs;
  fs.Window(0, 8, 8, Contrast(1ull << 20, 0));
  CAFAFE engine("AF", nullptr);
  // Only 64 bytes follow the data offset, too few for the window records, so the intake leaves
  // their pointer null and scoring has to cope with that.
  engine.SetStats(fs.Block(), kFEStatsDataOffset + 64, nullptr, 0);
  EXPECT_EQ(engine.afWindowStats, nullptr);
  engine.ComputeWeightedAFScore(nullptr, nullptr, false, nullptr, false, false);
  EXPECT_EQ(engine.windowScore[0], 0u);
}

TEST(FocusEngine, ABlockShorterThanItsHeaderIsNoBlock) {
  test::FocusStats fs;
  fs.Window(0, 8, 8, Contrast(1ull << 20, 0));
  CAFAFE engine("AF", nullptr);
  engine.SetStats(fs.Block(), 1024, nullptr, 0);
  EXPECT_EQ(engine.stats, nullptr);
  sAFMetaData m = {};
  engine.GetMetaDataCommon(&m, nullptr);  // reads no header
  engine.ComputeWeightedAFScore(nullptr, nullptr, false, nullptr, false, false);
  EXPECT_EQ(engine.numValidWindows, 0u);
}

TEST(FocusEngine, SettingsRoundTripAndRefuseWhatTheTablesCannotHold) {
  CAFAFE engine("AF", nullptr);
  uint8_t positions[256];
  std::iota(positions, positions + 256, 0);
  ASSERT_TRUE(engine.SetSearchPosition(positions, 256));
  // The count needs 16 bits: a full list of 256 would read back as 0 from a byte.
  uint8_t back[256] = {};
  uint16_t n = 0;
  engine.GetSearchPosition(back, n);
  EXPECT_EQ(n, 256);
  EXPECT_EQ(back[255], 255);
  // The array holds only 256 entries, so the count must be refused before anything is copied. The
  // list set earlier stays in force.
  EXPECT_FALSE(engine.SetSearchPosition(positions, 257));
  EXPECT_EQ(engine.numScanPositions, 256);

  const float a[3] = {2, 3, 4};
  const float b[3] = {5, 6, 7};
  ASSERT_TRUE(engine.SetOneShotJitterWinWeights(a, b, 3));
  EXPECT_EQ(engine.jitterWeightA[2], 4.0f);
  EXPECT_EQ(engine.jitterWeightB[0], 5.0f);
  // Entries beyond the three given hold the neutral weight 1.
  EXPECT_EQ(engine.jitterWeightA[3], 1.0f);
  EXPECT_FALSE(engine.SetOneShotJitterWinWeights(a, b, 17));

  const uint8_t p1 = 1, p2 = 0, p3 = 2, p4 = 48;
  engine.SetEarlyOutParam(&p1, &p2, &p3, &p4);
  uint8_t q[4];
  engine.GetEarlyOutParam(&q[0], &q[1], &q[2], &q[3]);
  EXPECT_EQ(q[3], 48);
}

TEST(FocusEngine, PerFilterPeaksSetTheirEarlyOutLevel) {
  CAFAFE engine("AF", nullptr);
  const uint8_t on = 1, zero = 0, ratio = 48;
  engine.SetEarlyOutParam(&on, &zero, &zero, &ratio);
  // This index picks both the score that is compared and the lens position recorded for the peak:
  // entry 4 of the default list is 128.
  engine.curScanPositionIndex = 4;
  engine.filterScore.score[3][4] = 1000;
  engine.UpdateWeightedSumModeDataPerFilter();
  // The division by 64 comes before the multiplication: 1000 / 64 truncates to 15, and 15 x 48 =
  // 720. Multiplying first would give 750.
  EXPECT_EQ(engine.filterEarlyOutThreshold[3], 48u * 15);
  EXPECT_EQ(engine.filterPeakPos[3], 128);
  engine.filterScore.score[3][4] = 1000;
  // Clearing the level makes a second update visible: if an equal score counted as a new peak, 720
  // would be back.
  engine.filterEarlyOutThreshold[3] = 0;
  engine.UpdateWeightedSumModeDataPerFilter();  // equal: nothing changes
  EXPECT_EQ(engine.filterEarlyOutThreshold[3], 0u);
}

TEST(FocusEngine, ModeQueriesAndAbort) {
  CAFAFE engine("AF", nullptr);
  engine.pdafState = PDAF::kStatusTracking;
  engine.pdafFocusing = 1;
  EXPECT_TRUE(engine.IsPDAFInProcess());
  engine.EnableContinuousFocus(false);
  EXPECT_FALSE(engine.IsPDAFInProcess());

  // A manual request and a one-shot run side by side here. The abort ends only the one-shot, and
  // the manual request left pending does not block new search positions.
  engine.manualState = kPositionRequested;
  engine.oneShotState = kOneShotScanning;
  EXPECT_FALSE(engine.CanSetOneShotSearchPositions());
  EXPECT_TRUE(engine.AbortFocus());
  EXPECT_TRUE(engine.IsManualPositionInProcess());
  EXPECT_FALSE(engine.IsOneShotFocusInProcess());
  EXPECT_TRUE(engine.CanSetOneShotSearchPositions());
}

TEST(FocusEngine, HistoryBuffersComeOnceAndFollowTheirFlag) {
  CAFAFE engine("AF", nullptr);
  EXPECT_EQ(engine.tileScoreHistory.filter[0], nullptr);
  engine.AllocateAFHistoryBuffers(1);
  ASSERT_NE(engine.tileScoreHistory.filter[9], nullptr);
  ASSERT_NE(engine.blurMTileScoreHistory.metric[3], nullptr);
  uint64_t* first = engine.tileScoreHistory.filter[0];
  // This mark, far into the buffer, shows that Initialize clears the contents while the buffer
  // itself stays in place.
  first[16383] = 7;
  engine.AllocateAFHistoryBuffers(2);  // kept, not allocated again
  EXPECT_EQ(engine.tileScoreHistory.filter[0], first);
  // The flag takes the latest value even when the call allocates nothing.
  EXPECT_EQ(engine.historyBuffersAllocated, 2u);
  engine.Initialize();
  EXPECT_EQ(first[16383], 0u);
  engine.AllocateAFHistoryBuffers(0);
  EXPECT_EQ(engine.historyBuffersAllocated, 0u);
}

}  // namespace
}  // namespace irisk
