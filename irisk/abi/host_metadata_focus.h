// The two debug sections of the focus engine, which the host switches on: the contrast-focus record
// (section 45) and the blur-metric focus record (section 61); and the host's score-history record.
// 64-bit values are stored as halves (host_word64.h). A history block is 16 entries: the first
// min(count, 16) of a search, then zeros.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_word64.h"

namespace irisk {

inline constexpr unsigned kHostFocusWindows = 16;
inline constexpr unsigned kHostFocusFilters = 10;
inline constexpr unsigned kHostFocusHistory = 16;
inline constexpr unsigned kHostFocusObjects = 4;
inline constexpr unsigned kHostFocusTileArrayBytes = 3072;

using sHostFocusHistoryU64 = sHostU64[kHostFocusHistory];
using sHostFocusHistoryF64 = sHostF64[kHostFocusHistory];

/// Section 45.
struct sCIspMetaDataSharedCBAFDebug {
  uint32_t historyCount;
  uint16_t historyPos[kHostFocusHistory];
  uint8_t reserved0[968];
  sHostU64 filterWeightedAFScore[kHostFocusFilters];
  // The frame's filter scores of each window, in the engine's filter order, 0 for the focus-region
  // window.
  sHostU64 windowFilterScore[kHostFocusFilters][kHostFocusWindows];
  uint16_t contrastThreshold;
  uint8_t reserved1[2];
  sHostU64 finalFilterScore[kHostFocusFilters];
  sHostFocusHistoryU64 filterWeightedScoreHistory[kHostFocusFilters];
  sHostFocusHistoryU64 filterWindowHistory[kHostFocusFilters][kHostFocusWindows];
  // The matrix and tensor searches.
  uint32_t searchMethod;
  sHostF64 filterQuality[kHostFocusFilters][kHostFocusWindows];
  uint32_t bestFilter[kHostFocusWindows];
  uint8_t filterEarlyOut[kHostFocusFilters];
  uint8_t earlyOutDropCount[kHostFocusFilters];
  sHostU64 filterEarlyOutLevel[kHostFocusFilters];
  uint8_t flag;  // the caller's flag of the frame
  uint8_t reserved2[3];
  uint32_t focusDebug0;        // the first of the focus filter's four words after `afReserved`
  uint8_t statsHorzFilterSet;  // the statistics header's byte and two words at 0x3FEC
  uint8_t reserved3;
  uint16_t statsBandPassIndex;
  uint16_t statsIirIndex;
  uint8_t reserved4[2418];
  uint32_t focusDebug1[3];  // the other three
  uint32_t oneShotFlag;
  int32_t bayerToLuma[3];  // the coefficients the frame's scoring set
  float channelWeightsA[3][kHostFocusWindows];
  float channelWeightsB[3][kHostFocusWindows];
  sHostU64 scanStartTime;
  sHostU64 scanEndTime;
  uint32_t scanDurationUs;
  uint32_t matrixModeWindowList[kHostFocusWindows];
  float channelMean[4][kHostFocusWindows];
  float lumaMean[kHostFocusWindows];
  float countPercent[6][kHostFocusWindows];
  uint32_t windowNormalised[kHostFocusWindows];
  float gravityX[65];
  float gravityY[65];
  float gravityZ[65];
  float maxScanAngle;
  uint32_t usedOverrideDefaultPosition;
  int32_t overrideDefaultPosition;
  uint8_t reserved5[20];
  uint16_t scanLevelLimit;
  uint8_t reserved6[2];
  uint32_t searchTableLength;
  uint8_t searchTable[16];
  float searchTableSlope[12];
  uint8_t reserved7[16];
  uint16_t qualityPercentile;
  uint8_t reserved8[2];
  uint32_t reportFlag;
  uint32_t mediumStepSelect;
  // The one-shot planning's jitter and adaptive-scan state; the layout inside each range is the
  // engine's, and the host tools follow it.
  uint32_t jitterPhase;
  int16_t jitterCurPos;
  uint8_t reserved9[2];
  uint32_t directionDecided;
  uint32_t startAtLowEnd;
  uint32_t startAtHighEnd;
  uint32_t continueFromJitterB;
  uint32_t continueFromJitter;
  uint32_t skipNextUpdate;
  int16_t jitterStep;
  int16_t jitterSpeedRatio;
  int16_t jitterDirection;
  int16_t jitterStartPos;
  int16_t jitterPos[3];
  int16_t jitterValue[2];
  uint8_t reserved10[2];
  uint8_t jitterRecords[4][128];
  float jitterWeightA[kHostFocusWindows];
  float jitterWeightB[kHostFocusWindows];
  uint8_t adaptiveScan[276];
  sHostU64 jitterWindowScoreA[kHostFocusWindows][3];  // filter 2 at the three jitter samples
  sHostU64 jitterWindowScoreB[kHostFocusWindows][3];  // filter 3
  uint32_t tileLayout[56];  // the statistics header's words 0x218 to 0x2F7
  uint8_t reserved11[4];
  uint8_t tileArray[5][kHostFocusTileArrayBytes];
  // Object o, filter f, tile t.
  sHostFocusHistoryU64 tileScoreHistory[kHostFocusObjects][kHostFocusFilters][16];
  uint8_t reserved12[4];
  uint32_t tileLayoutValid[4];  // the statistics header's words 0x4034 to 0x4043
  uint32_t useObjectTiles;
  uint32_t finalFallbackUsed;
  uint8_t tileArrayLast[kHostFocusTileArrayBytes];
};
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, filterWeightedAFScore, 0x3EC);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, windowFilterScore, 1084);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, contrastThreshold, 0x93C);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, finalFilterScore, 0x940);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, filterWeightedScoreHistory, 0x990);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, filterWindowHistory, 0xE90);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, searchMethod, 0x5E90);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, filterQuality, 0x5E94);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, bestFilter, 0x6394);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, filterEarlyOut, 0x63D4);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, earlyOutDropCount, 0x63DE);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, filterEarlyOutLevel, 0x63E8);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, flag, 0x6438);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, focusDebug0, 0x643C);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, statsHorzFilterSet, 0x6440);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, statsBandPassIndex, 0x6442);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, statsIirIndex, 0x6444);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, focusDebug1, 0x6DB8);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, oneShotFlag, 0x6DC4);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, bayerToLuma, 28104);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, channelWeightsA, 28116);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, channelWeightsB, 28308);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, scanStartTime, 0x6F54);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, matrixModeWindowList, 0x6F68);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, channelMean, 28584);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, lumaMean, 28840);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, countPercent, 28904);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, windowNormalised, 29288);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, gravityX, 0x72A8);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, gravityY, 0x73AC);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, gravityZ, 0x74B0);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, maxScanAngle, 0x75B4);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, overrideDefaultPosition, 0x75BC);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, scanLevelLimit, 0x75D4);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, searchTableLength, 0x75D8);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, searchTableSlope, 0x75EC);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, qualityPercentile, 0x762C);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, reportFlag, 0x7630);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, jitterPhase, 0x7638);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, directionDecided, 0x7640);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, jitterStep, 0x7658);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, jitterRecords, 0x766C);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, jitterWeightA, 0x786C);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, jitterWeightB, 0x78AC);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, adaptiveScan, 0x78EC);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, jitterWindowScoreA, 0x7A00);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, jitterWindowScoreB, 0x7B80);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, tileLayout, 0x7D00);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, tileArray, 0x7DE4);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, tileScoreHistory, 0xB9E4);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, tileLayoutValid, 0x1F9E8);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, useObjectTiles, 0x1F9F8);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, finalFallbackUsed, 0x1F9FC);
ASSERT_OFFSET(sCIspMetaDataSharedCBAFDebug, tileArrayLast, 0x1FA00);
ASSERT_SIZE(sCIspMetaDataSharedCBAFDebug, 132608);
static_assert(sizeof(sCIspMetaDataSharedCBAFDebug) == kHostMetaSectionBytes[kHostMetaFocusDebug]);

/// Section 61.
struct sCIspMetaDataSharedBlurAFDebug {
  uint8_t reserved0[0x13F0];
  // The one-shot planning's blur-metric state and the blur part of the matrix debug record; the
  // layout inside is the engine's.
  uint8_t blurScanState[0x300];
  // Per blur-metric slot, the per-region values of the blur-metric output.
  uint8_t slotValues[3][1488];
  uint32_t slotIndex;  // these eleven, each widened to 32 bits, from the blur-metric output
  uint32_t slotWord[2];
  uint32_t slotHalf;
  uint32_t slotWord2;
  uint32_t lensPosition;
  uint32_t trailer[5];
  sHostF64 jitterBlurM[2][192];  // L1 and L2 of the jitter samples
  // Kind c (L1, L2, confidence, extent), object o, tile t.
  sHostFocusHistoryF64 tileHistory[4][kHostFocusObjects][16];
  sHostFocusHistoryF64 averageHistory[4][kHostFocusObjects];
  uint32_t blurMUnusable;
  uint32_t blurMSyncLost;
  uint32_t blurMEndSyncLost;
  uint32_t blurMPositionMismatch;
};
ASSERT_OFFSET(sCIspMetaDataSharedBlurAFDebug, blurScanState, 0x13F0);
ASSERT_OFFSET(sCIspMetaDataSharedBlurAFDebug, slotValues, 0x16F0);
ASSERT_OFFSET(sCIspMetaDataSharedBlurAFDebug, slotIndex, 0x2860);
ASSERT_OFFSET(sCIspMetaDataSharedBlurAFDebug, jitterBlurM, 0x288C);
ASSERT_OFFSET(sCIspMetaDataSharedBlurAFDebug, tileHistory, 0x348C);
ASSERT_OFFSET(sCIspMetaDataSharedBlurAFDebug, averageHistory, 0xB48C);
ASSERT_OFFSET(sCIspMetaDataSharedBlurAFDebug, blurMUnusable, 0xBC8C);
ASSERT_SIZE(sCIspMetaDataSharedBlurAFDebug, 48284);
static_assert(sizeof(sCIspMetaDataSharedBlurAFDebug) ==
              kHostMetaSectionBytes[kHostMetaBlurFocusDebug]);

/// One window's scores of the last search, as the host's history query returns them.
struct sCIspAFScoreHistory {
  sHostU64 score[256];
  uint8_t valid;
  uint8_t reserved[3];
};
ASSERT_OFFSET(sCIspAFScoreHistory, valid, 0x800);
ASSERT_SIZE(sCIspAFScoreHistory, 2052);

}  // namespace irisk
