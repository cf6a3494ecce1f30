// The focus sub-record of a frame's metadata, `sAFMetaData`: the focus engine's result for the
// frame and the lens controller's view of it. 1160 bytes, no pointers; offsets are ours.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

struct sAFMetaData {
  // Written by the focus engine.
  uint16_t version;  // 3
  uint16_t afLensPosition;
  uint8_t afValid;
  uint8_t afDone;
  uint8_t afScanFinished;
  uint8_t afPdafFocusing;
  uint32_t afOneShotState;
  uint32_t afPeakTrackingState;
  uint32_t afPdafState;
  float afPdafConfidence;
  float afPdafRawPos;
  float afPdafFilteredPos;
  int16_t afPdafTargetPos;
  uint16_t reserved0;
  uint32_t afWindowWidth;
  uint64_t afWindowScores[16];
  uint64_t afFilter2WindowScores[16];
  uint64_t afFilter3WindowScores[16];
  uint8_t afObjectBlocks[5][64];
  uint8_t afWindowWeights[16];
  uint16_t afSearching;
  uint16_t afPeakTracking;
  uint16_t afPdafWaiting;
  uint16_t afPrevLensPosition;
  uint16_t afFirstScanPos;
  uint16_t afSeparateWindowIndex;
  uint16_t afManual;
  uint8_t afRoiRestarted;
  uint8_t reserved1;
  uint64_t afSeparateScore;
  uint32_t afStatus;
  uint32_t afFocusingMethod;
  uint32_t afLastFocusingMethod;
  uint32_t afManualState;
  uint32_t afManualRequestId;
  int32_t afSlaveWindowID;
  uint32_t afReserved;  // -1
  uint32_t afDebug[4];  // the focus filter's four words after afReserved
  uint16_t afRoiSnapshot[5];

  // The generation-12 focus filter's view of the result.
  uint16_t status;
  uint16_t request;
  uint16_t counter;
  uint16_t gotoPosition;
  uint8_t flashFocusRequest[2];
  uint8_t focusMovingOld;
  uint8_t reserved2;
  uint64_t windowScores[16];
  float windowAux[16];

  // The lens controller's steps, as the focus engine reads them.
  int16_t fineStep;  // lens-position units
  int16_t mediumStep;
  int16_t coarseStep;
  uint16_t referencePosition;
  float stepScale;

  uint8_t reserved3[100];
};
ASSERT_OFFSET(sAFMetaData, afOneShotState, 8);
ASSERT_OFFSET(sAFMetaData, afWindowScores, 40);
ASSERT_OFFSET(sAFMetaData, afObjectBlocks, 424);
ASSERT_OFFSET(sAFMetaData, afSeparateScore, 776);
ASSERT_OFFSET(sAFMetaData, afReserved, 808);
ASSERT_OFFSET(sAFMetaData, windowScores, 856);
ASSERT_OFFSET(sAFMetaData, fineStep, 1048);
ASSERT_SIZE(sAFMetaData, 1160);

}  // namespace irisk
