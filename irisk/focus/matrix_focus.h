// The parameter and debug records of the matrix and tensor searches and their early-out tests.
#pragma once

#include <cstdint>

#include "irisk/focus/focus_types.h"

namespace irisk {

inline constexpr unsigned kMatrixDebugPositions = 20;
inline constexpr unsigned kMatrixSearchTable = 256;

struct MatrixFocusParameters {
  uint16_t selectPercentile;   // share of window weight, or percentile of window positions
  uint16_t peakDropCount;      // samples below the drop ratio that mark a window past its peak
  uint16_t peakDropRatio;      // 1/64: a sample counts when 64 x sample < ratio x running maximum
  uint16_t contrastThreshold;  // percent; the tensor searches compare qualities with its square
  int16_t defaultPosition;     // the answer when no window can be used
  float qualityThreshold;
  uint8_t altThresholdEnable;
  float altQualityThreshold;
  eAFTensorBestPosSelectMode bestPosSelectMode;
  uint16_t thresholdLevel;  // the frame's lux level; the alternate threshold applies up to 3
  uint8_t restrictFilters;
  uint16_t scanLevelLimit;     // lux from which a one-shot search starts with direction finding
  uint32_t searchTableLength;  // at most 256
  uint8_t searchTable[kMatrixSearchTable];
  float searchTableSlope[kMatrixSearchTable];
  uint16_t qualityPercentile;
  uint8_t reportFlag;
  uint8_t mediumStepSelect;
  uint8_t blurSpreadDisable;
};

/// What the searches and tests saw, for the debug query and the focus metadata.
struct MatrixFocusDebug {
  uint32_t candidatePos[kFocusWindows];
  uint8_t candidateWeight[kFocusWindows];
  uint8_t candidateWindow[kFocusWindows];
  uint16_t lensPos[kMatrixDebugPositions];
  uint64_t scoreMatrix[kFocusWindows * kMatrixDebugPositions];  // window w, sample s: w x n + s
  uint16_t resultPos;
  uint16_t numWindows;
  uint16_t numPositions;
  uint32_t resultWindow;
  uint8_t windowConfident[kFocusWindows];
  uint32_t searchMethod;  // 0 multi-window, 1 single window, 2 single window over a climb
  double filterQuality[kFocusFilters][kFocusWindows];
  uint32_t bestFilter[kFocusWindows];
  uint8_t filterEarlyOut[kFocusFilters];
  uint8_t earlyOutDropCount[kFocusFilters];
  uint64_t filterEarlyOutLevel[kFocusFilters];
  double blurQualityL1[kFocusWindows];
  double blurQualityL2[kFocusWindows];
  double blurQualityExtent[kFocusWindows];
  uint8_t sharpnessEarlyOutL1;
  uint8_t sharpnessEarlyOutL2;
  uint8_t sharpnessDropCountL1;
  uint8_t sharpnessDropCountL2;
  double sharpnessLevelL1;
  double sharpnessLevelL2;
};

}  // namespace irisk
