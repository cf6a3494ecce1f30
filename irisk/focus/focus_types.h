// The numbers and score records that the contrast-focus engine and its filter share: lens positions
// are logical, 0 to 255, in 16-bit fields; scores are unsigned 64-bit contrast sums.
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr unsigned kFocusWindows = 16;
inline constexpr unsigned kFocusFilters = 10;  // the filter bank of the focus statistics
inline constexpr unsigned kFocusObjects = 4;   // tracked objects with tiles
inline constexpr unsigned kFocusObjectTiles = 16;
inline constexpr unsigned kFocusScanPositions = 256;
inline constexpr uint16_t kFocusLastPosition = 255;
inline constexpr uint16_t kFocusNoIndex = 0xFFFF;
/// Window score history: one entry per scored frame and valid window.
inline constexpr unsigned kFocusWindowHistory = 4096;
/// Tile history: 64 entries a scored frame, at 64 p + 4 tile + object.
inline constexpr unsigned kFocusTileHistory = 16384;
inline constexpr unsigned kFocusTileHistoryStride = kFocusObjectTiles * kFocusObjects;
inline constexpr unsigned kFocusJitterWindowHistory = 1024;
inline constexpr unsigned kFocusBlurMAvgHistory = 1024;
inline constexpr unsigned kFocusJitterBlurMAvg = 256;
inline constexpr unsigned kFocusClimbSamples = 65;
inline constexpr unsigned kFocusSweepSamples = 64;
inline constexpr unsigned kFocusGravitySamples = 65;
inline constexpr unsigned kFocusDebugPrintFlags = 19;

/// Microseconds between two readings of the 6 MHz time code.
inline uint32_t ElapsedUs(uint64_t from, uint64_t to) {
  return to > from ? static_cast<uint32_t>(std::min<uint64_t>((to - from) / 6, UINT32_MAX)) : 0;
}

/// Per filter, the score at each position of a one-shot scan: sample i of filter f at [f][i].
struct sFilterBankScanPosAFScores {
  uint64_t score[kFocusFilters][kFocusScanPositions];
};

/// Per filter, the window score history: filter f, sample s, window w at [f][w + stride s].
struct sFilterBankMatrixAFScores {
  uint64_t* filter[kFocusFilters];
};

/// Per filter, the object-tile score history at [f][64 s + 4 tile + object].
struct sFilterBankAFTileScores {
  uint64_t* filter[kFocusFilters];
};

/// The blur metric's tile history: L1, L2, confidence and extent, indexed as the tile history.
struct sBlurMTileScores {
  double* metric[4];
};

/// The climb samples of peak tracking, per filter: sample i of filter f at [f][i].
struct sFilterBankHillTrackAFScoresPerFilter {
  uint64_t score[kFocusFilters][kFocusClimbSamples];
};

/// The filter's debug-print switches, one byte each. The engine reads four of them.
struct sCAFDbgPrint {
  uint8_t flag[kFocusDebugPrintFlags];
};
ASSERT_SIZE(sCAFDbgPrint, kFocusDebugPrintFlags);
inline constexpr unsigned kDbgPrintDumps = 0;
inline constexpr unsigned kDbgPrintWindowHistory = 6;
inline constexpr unsigned kDbgPrintTileHistory = 7;
inline constexpr unsigned kDbgPrintBlurMHistory = 8;

/// The kinds of peak tracking; the engine only reports which one ran.
enum eAFPeakTrackingType : uint32_t {
  kPeakTrackingType0 = 0,
  kPeakTrackingType1 = 1,
  kPeakTrackingType2 = 2,
};

enum ePeakTrackingAFState : uint32_t {
  kPeakTrackingIdle = 0,
  kPeakTrackingStart = 1,
  kPeakTrackingSweepReverse = 2,
  kPeakTrackingSweepAgain = 3,
  kPeakTrackingSweeping = 4,
  kPeakTrackingReturnToFinal = 5,
  kPeakTrackingClimbFromSweep = 6,
  kPeakTrackingClimbFromEnd = 7,
  kPeakTrackingClimbing = 8,
  kPeakTrackingMoveToTarget = 9,
  kPeakTrackingTargetReached = 10,
  kPeakTrackingFinished = 11,
};

/// How the multi-window tensor searches pick their answer.
enum eAFTensorBestPosSelectMode : uint32_t {
  kTensorBestPosBestWindow = 0,
  kTensorBestPosPercentile = 1,
  kTensorBestPosMedian = 2,
};

/// The one-shot search's states, as the host sees them.
enum eAFOneShotState : uint32_t {
  kOneShotIdle = 0,
  kOneShotScanning = 1,
  kOneShotScanFinished = 2,
  kOneShotReported = 3,  // cleared to idle by the metadata that reports it
  kOneShotRequested = 4,
  kOneShotDirectionFinding = 5,
  kOneShotWaitLastBlurM = 7,
};

/// Manual and follow positioning.
enum eAFPositionState : uint32_t {
  kPositionIdle = 0,
  kPositionRequested = 1,
  kPositionSent = 2,
  kPositionDone = 3,  // follow only
};

/// The focusing method reported with each frame.
enum eAFFocusingMethod : uint32_t {
  kFocusingNone = 0,
  kFocusingOneShot = 1,
  kFocusingPeakTracking = 2,  // of type 0 or 2
  kFocusingPeakTrackingOther = 3,
  kFocusingPdafWaiting = 4,
  kFocusingFollow = 5,
};

}  // namespace irisk
