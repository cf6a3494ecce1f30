// The contrast-focus engine of one camera channel. The focus filter owns one per channel and, on
// its own task and once per frame, hands it the frame's statistics and blur-metric output, has it
// score the focus windows, runs the current mode (one-shot search, peak tracking, matrix or tensor
// focus, manual, follow or phase-detection positioning) and reads back the lens position and
// metadata.
//
// The engine has no task, lock or timer: every call runs on the filter's task, and none blocks.
// Lens positions are logical, 0 to 255; scores are unsigned 64-bit contrast sums. Histories are
// indexed by the order in which a search scored its frames (entry p), not by lens position, and the
// lens position of each entry is kept beside it. At most one automatic mode runs at a time.
//
// Invariants: `numScanPositions` <= 256; `numValidWindows` <= 16; entries beyond 256 are not
// recorded. The statistics, blur-metric and metadata records belong to the caller and are used only
// during the call that hands them over. The engine owns every buffer it allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "irisk/bases/sensor_tuning_records.h"
#include "irisk/focus/focus_types.h"
#include "irisk/focus/matrix_focus.h"
#include "vrm/core/CObject.h"

namespace irisk {

struct _FE_3A_Stats_Wexa;
struct _AF_Stat_Elem_Wexa;
class CFEStatsReader;
struct sMetaData;
struct sAFMetaData;
struct sBlurMOutput;
struct CPDAFResult;
struct sCIspMetaDataSharedAF;
struct sCIspMetaDataSharedCBAFDebug;
struct sCIspMetaDataSharedBlurAFDebug;
struct sCIspAFScoreHistory;

class CAFAFE : public vrm::CObject {
 public:
  CAFAFE(const char* name, vrm::CObject* parent);
  ~CAFAFE() override;

  void Info() const override;

  // Set-up and buffers.
  void Reset();
  void Initialize();
  /// `count` 0 allocates nothing. A request while buffers exist keeps them; when any buffer cannot
  /// be had, none is kept and the history and tensor modes stay off.
  void AllocateAFHistoryBuffers(uint32_t count);

  // Per-frame inputs.
  /// Each length is what its block really holds (the buffer's payload), not what its header says;
  /// every place in a block is checked against it. `stats2` may be null.
  void SetStats(const _FE_3A_Stats_Wexa* stats, size_t length, const _FE_3A_Stats_Wexa* stats2,
                size_t length2);
  /// The dense AF tiles of `stats` are still to be invalidated from the data cache: the first read
  /// of them does it. SetStats clears the mark.
  void AfTilesStaleSet() { afTilesStale = true; }
  void SetBlurMStats(const sBlurMOutput* blurM) { blurMStats = blurM; }
  bool decideBlurMDataValid(const sMetaData* meta) const;
  uint8_t SetBlurMObjectIdForAf();
  virtual void ComputeWeightedAFScore(sCIspMetaDataSharedAF* hostAF, sMetaData* meta, bool newStats,
                                      sCIspMetaDataSharedCBAFDebug* dbg, bool afTiles,
                                      bool blurMTiles);
  void UpdateWeightedSumModeDataPerFilter();

  // Settings and queries.
  void SetInitialPosition(uint16_t pos) { bestScanPos = pos; }
  void SetWindowWeight(const uint8_t* w);
  void GetWindowWeight(uint8_t* w) const;
  /// n above 16 is refused (false) and copies nothing.
  bool SetOneShotJitterWinWeights(const float* a, const float* b, uint16_t n);
  /// n above 256 is refused (false) and changes nothing.
  bool SetSearchPosition(const uint8_t* pos, uint16_t n);
  void GetSearchPosition(uint8_t* pos, uint16_t& n) const;
  void SetEarlyOutParam(const uint8_t* p1, const uint8_t* p2, const uint8_t* p3, const uint8_t* p4);
  void GetEarlyOutParam(uint8_t* p1, uint8_t* p2, uint8_t* p3, uint8_t* p4) const;
  void FocusPosOverride(uint16_t pos) { focusPosOverride = pos; }
  void PeakPredictionEnable(bool on) { peakPredictionEnabled = on ? 1 : 0; }
  void FocusModeSet(uint16_t m) { focusMode = m; }
  void FocusModeGet(uint16_t* m) const { *m = focusMode; }
  void SetSlaveWindowID(int32_t id) { slaveWindowID = lastSlaveWindowID = id; }
  void ResetSlaveWindowID() { slaveWindowID = -1; }
  void EnableContinuousFocus(bool on);
  bool CanSetOneShotSearchPositions() const;
  bool IsOneShotFocusInProcess() const { return oneShotState != kOneShotIdle; }
  bool IsPeakTrackingFocusInProcess() const { return peakTrackingState != kPeakTrackingIdle; }
  bool IsPDAFInProcess() const;
  bool IsManualPositionInProcess() const { return manualState != kPositionIdle; }
  bool IsFollowPositionInProcess() const;
  bool ResetPdafState(uint32_t status);
  bool AbortFocus();
  static const sFocusPeakTrackingSpeedTable& DefaultSpeedTable();
  bool HistoryExistsForTest() const { return HistoryExists(); }

  // Focus curves.
  static void focusCurveSmooth(uint64_t* curve, short n);
  static void focusCurveSmoothDBL(double* curve, short n);
  static void blurCurveFlipDBL(double* curve, short n);
  static float computePercentile(const uint64_t* values, size_t n, uint16_t pct);
  static double computePercentileDBL(const double* values, size_t n, uint16_t pct);
  static void diff1d(const uint8_t* table, uint32_t n, float* out);
  static uint64_t focusCurveQualityCheck(const uint64_t* curve, short n);
  static double focusCurveQualityCheckDBL(const double* curve, short n);
  static int32_t PeakPredictGauss(const uint64_t* scores, const uint16_t* pos, int n);
  static uint16_t PeakPredictGaussDBL(const double* scores, const uint16_t* pos, int n,
                                      double* quality, double* error);
  static uint16_t PeakPredict(const uint64_t* scores, const uint16_t* pos, int n);
  bool peakPredictEarlyOut();
  bool peakPredictTensorEarlyOut(MatrixFocusDebug* dbg, bool useFilter3, bool unused);

  // Results and metadata.
  void GetMetaDataCommon(sAFMetaData* m, sCIspMetaDataSharedAF* hostAF);
  void GetMetaData(sAFMetaData* m, sCIspMetaDataSharedAF* hostAF, bool a, bool b);
  void GetPeakTrackingMetaData(sAFMetaData* m, sCIspMetaDataSharedAF* hostAF);
  void GetPDAFMetaData(sAFMetaData* m, sCIspMetaDataSharedAF* hostAF);
  void GetManualPositionMetaData(sAFMetaData* m, sCIspMetaDataSharedAF* hostAF);
  /// `history` holds 16 records, one a window.
  void ScanHistoryGet(uint32_t* count, uint16_t* positions, sCIspAFScoreHistory* history) const;
  void GetScanHistoryMetaData(sCIspMetaDataSharedAF* hostAF) const;
  void GetNewStatsScanHistoryMetaData(sCIspMetaDataSharedAF* hostAF,
                                      sCIspMetaDataSharedCBAFDebug* cb,
                                      sCIspMetaDataSharedBlurAFDebug* bl, const sAFMetaData* m,
                                      bool flag, bool b2, bool b3, bool tilesOn, bool blurOn) const;
  void GetAFScanTimes(uint64_t* start, uint64_t* end, uint32_t* us);
  void GetAFScanBlurmSyncTimes(uint64_t* start, uint64_t* end, uint32_t* us);
  void GetAfMaxScanAngle(float* angle) const { *angle = maxScanAngle; }
  static float GetMaxGravityAngle(const float* gx, const float* gy, const float* gz, uint32_t n);
  void PrintAFTileScoreHistoryPerObj(uint16_t obj) const;
  void PrintBlurMScoreHistoryPerObj(uint16_t obj) const;

  // Manual, follow and phase-detection positioning.
  void ManualPositionSet(uint32_t requestId, uint16_t pos, bool clearHistory);
  void ProcessManualPosition(bool withFilters);
  void FollowPositionSet(uint16_t pos, bool clearHistory);
  void ProcessFollowPosition(bool withFilters);
  void UpdatePDAF(const CPDAFResult& r);
  void ProcessPDAF(const CPDAFResult* r, short unused1, uint32_t unused2);

  // One-shot search planning and per-frame search.
  void InitAdaptiveStepSizeParams(sMetaData* meta, uint32_t unused1, bool unused2, bool hintedScan);
  void GetScanDirectionFromFocusCurve(sMetaData* meta, uint32_t directionHint, bool tensorMode,
                                      bool objectTiles, bool blurMetric, bool hintedScan);
  void GetScanDirectionFromBlurCurve(sMetaData* meta, uint32_t directionHint, bool tensorMode,
                                     bool objectTiles, bool blurMetric, bool hintedScan);
  void InitScanAfterJitter(sMetaData* meta, bool objectTiles, bool blurMetric, bool hintedScan);
  void InitScanAfterJitterBlurM();
  void UpdateOneShotJitterData(int16_t index);
  void UpdateOneShotJitterBlurMData(int16_t index);
  void UpdateOneShotScanData(int16_t index, bool tensorMode, bool objectTiles, sMetaData* meta);
  void UpdateOneShotBlurMScanData(int16_t index);
  void UpdateScanPrevMeasurement(int16_t index, bool tensorMode);
  void GetStepSizeFromFocusCurve(int16_t index);
  void GetStepSizeFromBlurMSharpnessCurve(int16_t index);
  void decideAFTile4FD(bool objectTiles);
  void SetDebugPrintMode(const sCAFDbgPrint* flags);
  // The per-object store and save family: tile entries at 64 p + 4 tile + object, averages at
  // 4 p + object; an object above 3 or without tiles does nothing.
  void StoreAFScoreHistoryPerObjAtSinglePos(uint16_t object, uint16_t pos);
  void StoreJitterAFScoreHistoryPerObjAtSinglePos(uint16_t object, uint16_t pos);
  void StoreBlurMScoreHistoryPerObjAtSinglePos(uint16_t object, uint16_t pos);
  void StoreJitterBlurMScoreHistoryPerObjAtSinglePos(uint16_t object, uint16_t pos);
  void SaveAFScoreHistoryPerObjAtSinglePos(uint16_t object, uint16_t pos);
  void SaveBlurMScoreHistoryPerObjAtSinglePos(uint16_t object, uint16_t pos);
  void SaveJitterAFScoreHistoryPerObjAtSinglePos(uint16_t object, uint16_t pos);
  void SaveJitterBlurMScoreHistoryPerObjAtSinglePos(uint16_t object, uint16_t pos);
  uint32_t GetLastActiveFocusingMethod() const { return lastActiveFocusingMethod; }
  bool MatrixModeUsedOverrideDefaultPosition() const { return usedOverrideDefaultPosition != 0; }
  void MatrixModeOverrideDefaultPosition(int16_t pos) { overrideDefaultPosition = pos; }
  void SingleAF(bool restartOnRegionChange, bool, bool, bool);
  void StartSingleAF(bool, bool, bool);
  void RestartSingleAF(bool restartOnRegionChange, bool tensorMode, bool adaptiveScan,
                       bool jitterStart, bool blurMetric, bool fixedListScan, uint16_t lux);
  void ProcessSingleAF(bool tensorMode, bool zarvoMode, bool adaptiveScan, bool jitterStart,
                       bool objectTiles, bool blurMetric, bool hintedScan, bool fixedListScan,
                       sMetaData* meta, uint32_t directionHint);
  uint32_t GetSingleAFRoiType();

  // Peak tracking.
  void PeakTrackingAFStart(eAFPeakTrackingType type, bool unused);
  void SetPeakTrackingSpeedTable(const sFocusPeakTrackingSpeedTable* table);
  void ProcessPeakTrackingAF(bool reduceStep, uint16_t lux, bool tensorMode, bool adaptiveStep,
                             bool objectTiles, bool blurMetric, sMetaData* meta, uint16_t lensPos,
                             uint32_t directionHint, uint32_t speed, bool useSeparateWindow,
                             bool returnToFinal);
  void ProcessSinglePeakTrackingAF(bool reduceStep, uint16_t lux, bool tensorMode,
                                   bool adaptiveStep, bool objectTiles, bool blurMetric,
                                   sMetaData* meta, uint16_t lensPos, uint32_t directionHint,
                                   uint32_t speed, bool useSeparateWindow, bool returnToFinal);
  /// The position to move to after a climbing frame; may end the climb (state 7 or 9).
  int16_t CheckForPeakTrackingLimits(bool tensorMode, bool adaptiveStep, bool objectTiles,
                                     bool blurMetric, int16_t next, uint32_t count,
                                     int16_t* direction, ePeakTrackingAFState* state);
  void GetPeakTrackingStepSizeFromFocusCurve(int16_t count);
  void GetPeakTrackingStepSizeFromBlurMSharpnessCurve(int16_t count);

  // Matrix and tensor focus.
  void MatrixModeConfigSet(uint16_t selectPercentile, uint16_t peakDropCount,
                           uint16_t peakDropRatio, uint16_t contrastThreshold,
                           uint16_t defaultPosition);
  void MatrixModeConfigGet(uint16_t* selectPercentile, uint16_t* peakDropCount,
                           uint16_t* peakDropRatio, uint16_t* contrastThreshold,
                           uint16_t* defaultPosition) const;
  void TensorModeConfigSet(float qualityThreshold, bool altThresholdEnable,
                           float altQualityThreshold, eAFTensorBestPosSelectMode mode,
                           uint16_t thresholdLevel, bool restrictFilters, uint16_t scanLevelLimit,
                           const uint8_t* table, uint32_t tableLength, uint16_t qualityPercentile,
                           bool reportFlag, bool mediumStepSelect, uint8_t blurSpreadDisable);
  void MatrixModeDebugGet(uint32_t* candidatePos, uint8_t* candidateWeight,
                          uint8_t* candidateWindow, uint16_t* lensPos, uint64_t* scoreMatrix,
                          uint16_t* resultPos, uint16_t* numWindows, uint16_t* numPositions) const;
  int32_t MatrixModeWindowIDGet() const { return matrixModeWindowID; }
  void MatrixModeWindowIDReset() { matrixModeWindowID = -1; }

  // The searches. Each returns a lens position; N windows (at most 16) over S samples, sample s
  // taken at positions[s]. Window histories are read at w + stride x s, tile histories at
  // (base + 4 w) + 64 s; entries beyond a history read as 0.
  uint16_t matrixFocusLensPosition(const uint64_t* history, uint32_t stride, const uint8_t* weights,
                                   uint32_t windows, const uint16_t* positions, uint32_t samples,
                                   const MatrixFocusParameters* p, MatrixFocusDebug* dbg);
  uint16_t tensorSingleWinFocusLensPos(const sFilterBankScanPosAFScores* scores,
                                       const uint16_t* positions, uint32_t samples,
                                       const MatrixFocusParameters* p, MatrixFocusDebug* dbg,
                                       bool rejectEdgePeaks, bool unused);
  uint16_t tensorSingleWinFocusLensPosPeakTracking(
      const sFilterBankHillTrackAFScoresPerFilter* scores, const uint16_t* positions,
      uint32_t samples, const MatrixFocusParameters* p, MatrixFocusDebug* dbg, bool wideChoice);
  uint16_t zarvoFocusLensPosition(const sFilterBankMatrixAFScores* histories, uint32_t stride,
                                  const uint8_t* weights, uint32_t windows,
                                  const uint16_t* positions, uint32_t samples,
                                  const MatrixFocusParameters* p, MatrixFocusDebug* dbg);
  uint16_t tensorFocusLensPosition(const sFilterBankMatrixAFScores* histories, uint32_t stride,
                                   const uint8_t* weights, uint32_t windows,
                                   const uint16_t* positions, uint32_t samples,
                                   const MatrixFocusParameters* p, MatrixFocusDebug* dbg,
                                   bool rejectEdgePeaks, bool unused, bool forceFallback);
  uint16_t tensorFocusLensPositionAFTiles(uint16_t tileBase, const sFilterBankAFTileScores* tiles,
                                          uint32_t stride, const uint8_t* weights, uint32_t windows,
                                          const uint16_t* positions, uint32_t samples,
                                          const MatrixFocusParameters* p, MatrixFocusDebug* dbg,
                                          bool rejectEdgePeaks, bool unused, bool forceFallback);
  uint16_t tensorFocusLensPositionBlurM(uint16_t blurBase, const sBlurMTileScores* blur,
                                        uint32_t stride, const uint8_t* weights, uint32_t windows,
                                        const uint16_t* positions, uint32_t samples,
                                        const MatrixFocusParameters* p, MatrixFocusDebug* dbg);
  uint16_t tensorFocusLensPositionHybrid(uint16_t blurBase, const sBlurMTileScores* blur,
                                         const sFilterBankMatrixAFScores* histories,
                                         uint32_t stride, const uint8_t* weights, uint32_t windows,
                                         const uint16_t* positions, uint32_t samples,
                                         const MatrixFocusParameters* p, MatrixFocusDebug* dbg,
                                         bool forceFallback, bool excludeBlurCurves);
  uint16_t tensorFocusLensPositionHybridAFTiles(
      uint16_t blurBase, const sBlurMTileScores* blur, uint16_t tileBase,
      const sFilterBankAFTileScores* tiles, uint32_t stride, const uint8_t* weights,
      uint32_t windows, const uint16_t* positions, uint32_t samples, const MatrixFocusParameters* p,
      MatrixFocusDebug* dbg, bool forceFallback, bool excludeBlurCurves);

  // The early-out tests: true when the windows that have passed their peak hold the share
  // `selectPercentile` of the weight.
  bool matrixFocusEarlyOut(const uint64_t* history, uint32_t stride, const uint8_t* weights,
                           uint32_t windows, const uint16_t* positions, uint32_t samples,
                           const MatrixFocusParameters* p);
  bool tensorFocusEarlyOut(const sFilterBankMatrixAFScores* histories, uint32_t stride,
                           const uint8_t* weights, uint32_t windows, const uint16_t* positions,
                           uint32_t samples, const MatrixFocusParameters* p, MatrixFocusDebug* dbg,
                           bool alsoFilter3, bool unused);
  bool tensorBlurMSharpnessEarlyOut(uint16_t blurBase, const sBlurMTileScores* histories,
                                    uint32_t stride, const uint8_t* weights, uint32_t windows,
                                    const uint16_t* positions, uint32_t samples,
                                    const MatrixFocusParameters* p, MatrixFocusDebug* dbg);

  // The focus statistics record of one window, 248 bytes, as the engine reads it.
  static constexpr unsigned kWindowRecordBytes = 248;

 public:
  // Everything below is the engine's state. The filter and the tests read it; only the engine's
  // own operations write it.

  // The frame's inputs, set per frame and not owned.
  const _FE_3A_Stats_Wexa* stats = nullptr;
  const _FE_3A_Stats_Wexa* stats2 = nullptr;
  size_t statsLength = 0;  // bytes that `stats` really holds
  size_t stats2Length = 0;
  const uint8_t* afWindowStats = nullptr;
  const uint8_t* afWindowStats2 = nullptr;
  const uint8_t* tileStats = nullptr;
  const uint8_t* tileStats2 = nullptr;
  bool afTilesStale = false;
  const sBlurMOutput* blurMStats = nullptr;
  uint8_t numActiveWindows = 0;
  uint32_t singleWindowDesc = 0;
  uint16_t singleWindowIndex = 0;
  uint16_t singleWindowExtent[2] = {};
  uint32_t secondaryWindowDesc = 0;
  int16_t separateWindowIndex = -1;

  // Search set-up, settable by the host.
  uint16_t scanPos[kFocusScanPositions] = {};
  uint16_t numScanPositions = 0;
  uint8_t windowWeight[kFocusWindows] = {};
  uint8_t earlyOutEnable = 0;
  uint8_t earlyOutAllowPeakAtStart = 0;
  uint8_t earlyOutDropFrames = 0;
  uint8_t earlyOutRatio = 0;  // 1/64 of the peak
  float jitterWeightA[kFocusWindows] = {};
  float jitterWeightB[kFocusWindows] = {};
  uint8_t peakPredictionEnabled = 0;
  uint16_t focusPosOverride = 256;  // 256: none
  uint16_t focusMode = 0;
  uint8_t continuousFocusEnabled = 0;
  int32_t slaveWindowID = -1;
  int32_t lastSlaveWindowID = -1;
  const sFocusPeakTrackingSpeedTable* speedTable = nullptr;  // the built-in table or speedTableCopy
  sFocusPeakTrackingSpeedTable speedTableCopy = {};
  uint32_t historyBuffersAllocated = 0;

  // One-shot scan state.
  uint16_t bestScanPos = 0;
  uint16_t curScanPositionIndex = kFocusNoIndex;
  uint16_t reportScanPositionIndex = kFocusNoIndex;
  uint8_t scanActive = 0;
  uint32_t oneShotState = kOneShotIdle;
  uint8_t oneShotFlag = 0;
  uint64_t score[kFocusScanPositions] = {};
  uint64_t peakMeasurement = 0;
  uint64_t preMeasurement = 0;
  uint16_t peakIndex = 0;
  uint8_t dropCount = 0;
  uint64_t earlyOutThreshold = 0;
  sFilterBankScanPosAFScores filterScore = {};
  uint64_t filterPeakMeasurement[kFocusFilters] = {};
  uint64_t filterPreMeasurement[kFocusFilters] = {};
  uint16_t filterPeakIndex[kFocusFilters] = {};
  uint16_t filterPeakPos[kFocusFilters] = {};
  uint8_t filterDropCount[kFocusFilters] = {};
  uint64_t filterEarlyOutThreshold[kFocusFilters] = {};
  uint64_t scanStartTime = 0;
  uint64_t scanEndTime = 0;
  uint32_t scanDurationUs = 0;
  uint64_t blurMSyncStartTime = 0;
  uint64_t blurMSyncEndTime = 0;
  uint32_t blurMSyncDurationUs = 0;
  float maxScanAngle = 0.0f;

  // Scores of the current frame.
  uint64_t windowScore[kFocusWindows] = {};  // compacted in window order
  uint32_t numValidWindows = 0;
  uint8_t windowValid[kFocusWindows] = {};
  uint64_t weightedAFScore = 0;
  uint64_t filterWindowScore[kFocusFilters][kFocusWindows] = {};  // compacted like windowScore
  uint64_t filterWeightedAFScore[kFocusFilters] = {};
  uint64_t separateWindowScore = 0;
  uint64_t separateWindowMeanScore = 0;
  uint64_t separateWindowReserved = 0;  // the value after the mean, kept 0
  uint64_t filterSeparateWindowScore[kFocusFilters] = {};
  uint8_t objectScoreBlock[5][64] = {};
  uint16_t blurMObjectSource = 0;  // 0 none, 1 first kind (face), 2 second kind (touch)

  // The generation-12 scoring's view of the frame (CAFAFEWexa).
  uint8_t contrastNormalisationEnable = 0;
  uint32_t windowNormalised[kFocusWindows] = {};
  uint32_t windowAuxValues[kFocusWindows][4] = {};
  float windowChannelMeans[kFocusWindows][4] = {};
  float windowLumaMean[kFocusWindows] = {};
  float windowCountPercent[kFocusWindows][6] = {};
  float channelWeightsA[kFocusWindows][3] = {};
  float channelWeightsB[kFocusWindows][3] = {};
  uint64_t roiWindowScores[1 + kFocusFilters] = {};  // the focus score, then the ten filters
  uint64_t roiScore = 0;
  uint64_t slaveScore = 0;
  uint64_t objectWindowScore = 0;
  uint64_t slaveFilterAverages[kFocusFilters] = {};
  uint64_t objectWindowFilterAverages[kFocusFilters] = {};
  // Ten filter scores, by metric m (the scoring's filter order), object and tile.
  uint64_t objectTileScores[kFocusFilters][kFocusObjects][kFocusObjectTiles] = {};
  double objectBlurMTileScores[4][kFocusObjects][kFocusObjectTiles] = {};
  double objectBlurMAverages[4][kFocusObjects] = {};

  // History of a search: one entry per scored frame.
  uint32_t historyCount = 0;
  uint16_t historyPos[kFocusScanPositions] = {};
  uint64_t weightedScoreHistory[16] = {};
  uint64_t filterWeightedScoreHistory[kFocusFilters][16] = {};
  uint64_t* windowScoreHistory = nullptr;  // 4096, at p x numValidWindows + i

  // Mode states.
  uint32_t peakTrackingState = kPeakTrackingIdle;
  uint32_t peakTrackingType = kPeakTrackingType0;
  uint32_t pdafState = 0;
  uint8_t pdafFocusing = 0;
  float pdafConfidence = 0.0f;
  float pdafRawPos = 0.0f;
  float pdafFilteredPos = 0.0f;
  int16_t pdafTargetPos = -1;
  uint16_t pdafStartPos = 0;
  uint32_t manualState = kPositionIdle;
  uint16_t manualPos = 0;
  uint32_t manualRequestId = 0xDEADBEEF;
  uint32_t reportedManualRequestId = 0xDEADBEEF;
  uint32_t followState = kPositionIdle;
  uint16_t followPos = 0;
  uint64_t finalScore = 0;
  uint64_t finalFilterScore[kFocusFilters] = {};
  int16_t finalPosition = 0;
  uint32_t focusingMethod = kFocusingNone;
  uint32_t lastActiveFocusingMethod = kFocusingNone;

  // Matrix and tensor focus.
  uint32_t reserved[3] = {};  // 3, 6 and 3 after Initialize
  MatrixFocusParameters matrixParams = {};
  MatrixFocusDebug matrixDebug = {};
  int32_t matrixModeWindowID = -1;
  uint32_t matrixModeWindowList[kFocusWindows] = {};
  int16_t overrideDefaultPosition = -1;
  uint8_t usedOverrideDefaultPosition = 0;

  // History buffers, allocated on request and zero-filled.
  sFilterBankMatrixAFScores filterWindowScoreHistory = {};  // 10 x 4096
  uint32_t* objectScoreHistory[kFocusObjects] = {};         // 4 x 4096
  uint64_t* jitterWindowHistory[1 + kFocusFilters] = {};    // 11 x 1024
  uint64_t* jitterTileHistory[kFocusFilters] = {};          // 10 x 4096
  double* jitterBlurMTileHistory[4] = {};                   // 4 x 4096
  double* jitterBlurMAvg[4] = {};                           // 4 x 256
  double* blurMAvgL1 = nullptr;                             // 1024 each, at 4p + object
  double* blurMAvgL2 = nullptr;
  double* blurMAvgConf = nullptr;
  double* blurMAvgExtent = nullptr;
  sFilterBankAFTileScores tileScoreHistory = {};  // 10 x 16384, at 64p + 4 tile + object
  sBlurMTileScores blurMTileScoreHistory = {};    // 4 x 16384

  // One-shot search per frame.
  struct sRoiSnapshot {
    uint32_t desc;
    uint16_t extent[2];
    uint16_t index;
  } roiSnapshot = {};
  uint8_t roiRestarted = 0;
  uint16_t blurMScanIndex = 0;
  int16_t blurMWaitIndex = -1;
  uint16_t blurMScanPos[kFocusScanPositions] = {};
  uint8_t blurMSyncLost = 0;
  uint8_t blurMEndSyncLost = 0;
  uint8_t blurMPositionMismatch = 0;
  uint8_t blurMUnusable = 0;
  uint8_t useObjectTiles = 0;
  uint8_t finalFallbackUsed = 0;
  int32_t singleAFRoiType = -1;

  // Adaptive-scan plan.
  int16_t minStep = 20;
  int16_t midStep = 40;
  int16_t maxStep = 60;
  int16_t stepIncrement = 5;
  int16_t scanDirection = 1;
  int16_t scanStep = 20;
  int16_t stepHoldCount = 0;
  uint8_t slowingDown = 0;
  uint64_t blurMStepConstA = 25;
  uint64_t blurMStepConstB = 13;
  double blurMStepConstADbl = 25.0;
  double blurMStepConstBDbl = 13.0;
  int16_t stepHoldLimit = 2;
  int16_t blurMScanStep = 20;

  // Step-rule trace.
  int16_t stepPos[3] = {};
  int16_t stepPosDiff[2] = {20, 20};
  uint64_t stepScoreA[3] = {};
  uint64_t stepScoreB[3] = {};
  double stepSlopeA[2] = {};  // current, previous
  double stepSlopeB[2] = {};
  double stepCurvA[2] = {};
  double stepCurvB[2] = {};
  uint8_t nearPeak = 0;
  uint8_t peakPassed = 0;
  uint64_t stepScoreBNow = 0;
  uint64_t stepScoreBPrev = 0;
  uint64_t stepScoreBMax = 0;
  uint64_t stepScoreBDelta = 0;
  struct sBlurMStepTrace {
    double avgL1[3];
    double avgL2[3];
    double extentMinusConf[3];
    double slopeL1[2];  // current, previous
    double slopeL2[2];
    double slopeExtent[2];
    double curvL1[2];
    double curvL2[2];
    double curvExtent[2];
    double sharpness[2];  // this frame, the previous
    double blurConf[2];
    double blurExtent[2];
    double maxSharpness;
    double fitSlope;  // line fit of the extent-minus-confidence series
    double fitIntercept;
    double fitZeroCrossing;  // clamped to 0 to 255
    uint8_t blurNearPeak;
    uint8_t blurPeakPassed;
    int16_t pos[3];  // the blur rule's own position trace, oldest first
    double sharpnessDelta;
  } blurMTrace = {};

  // Jitter.
  uint32_t jitterPhase = 0;
  int16_t jitterCurPos = 0;
  uint8_t directionDecided = 0;
  uint8_t startAtLowEnd = 0;
  uint8_t startAtHighEnd = 0;
  uint8_t continueFromJitter = 0;
  uint8_t continueFromJitterB = 0;
  uint8_t skipNextUpdate = 0;
  int16_t jitterStep = 0;
  int16_t jitterSpeedRatio = 0;
  int16_t jitterDirection = 0;
  int16_t jitterStartPos = 0;
  int16_t jitterPos[3] = {};
  uint16_t numJitterPositions = 3;
  int16_t jitterIndex = -1;
  // The sample measured this frame, also by the sweeps of peak tracking; -1 before the first.
  int16_t sweepMeasuredIndex = -1;
  int16_t jitterDir = -1;
  uint16_t jitterOrigin = 0;
  uint16_t jitterTargetPos = 0;
  double jitterSlopeA[kFocusWindows] = {};
  double jitterSlopeB[kFocusWindows] = {};
  float jitterSumNegA = 0.0f;
  float jitterSumPosA = 0.0f;
  float jitterSumNegB = 0.0f;
  float jitterSumPosB = 0.0f;
  double jitterBlurSlopeL1[kFocusWindows] = {};
  double jitterBlurSlopeL2[kFocusWindows] = {};
  float jitterBlurSumNegL1 = 0.0f;
  float jitterBlurSumPosL1 = 0.0f;
  float jitterBlurSumNegL2 = 0.0f;
  float jitterBlurSumPosL2 = 0.0f;

  // Per-position records of a scan.
  uint32_t scanFrameId[kFocusScanPositions] = {};
  uint32_t blurMFrameId[kFocusScanPositions] = {};
  float gravityX[kFocusGravitySamples] = {};
  float gravityY[kFocusGravitySamples] = {};
  float gravityZ[kFocusGravitySamples] = {};
  sCAFDbgPrint dbgPrint = {};

  // Peak tracking.
  uint64_t trackScore = 0;
  uint64_t trackFilterScore[kFocusFilters] = {};
  double trackBlurL1 = 0.0, trackBlurL2 = 0.0, trackBlurConf = 0.0, trackBlurExtent = 0.0;
  double prevBlurL1 = 0.0, prevBlurL2 = 0.0, prevBlurConf = 0.0, prevBlurExtent = 0.0;
  double peakBlurL1 = 0.0, peakBlurL2 = 0.0, peakBlurConf = 0.0, peakBlurExtent = 0.0;
  uint16_t sweepPos[kFocusSweepSamples] = {};
  int16_t trackDirection = 1;
  uint64_t sweepScore[kFocusSweepSamples] = {};
  uint64_t sweepFilterScore[kFocusFilters][kFocusSweepSamples] = {};
  double sweepBlur[4][kFocusSweepSamples] = {};
  uint64_t sweepMax = 0;
  uint64_t sweepFilterMax[kFocusFilters] = {};
  double sweepBlurMax[4] = {};
  uint64_t sweepMin = 0;
  uint64_t sweepFilterMin[kFocusFilters] = {};
  double sweepBlurMin[4] = {};
  int16_t sweepMaxIndex = 0;
  int16_t sweepMinIndex = 0;
  uint8_t sweepCount = 0;
  uint8_t bounceCount = 0;
  uint32_t sweepStepSpeed = 0;
  uint32_t climbStepSpeed = 0;
  uint32_t manualClimbStep = 0;
  uint32_t currentStep = 0;
  uint64_t climbScore[kFocusClimbSamples] = {};
  sFilterBankHillTrackAFScoresPerFilter hillTrackScores = {};
  double climbBlur[4][kFocusClimbSamples] = {};
  uint16_t climbPos[kFocusClimbSamples] = {};
  uint32_t climbCount = 0;
  uint32_t climbStepCount = 0;
  uint16_t peakPos = 0;
  uint16_t trackTarget = 0;
  uint8_t returningToFinal = 0;

  // Early-out counters of the blur-metric sharpness test.
  uint8_t blurDropCountL1 = 0;
  uint8_t blurDropCountL2 = 0;

 protected:
  /// A reader of the frame's first block, checked against its real length.
  CFEStatsReader StatsReader() const;
  /// The dense AF tile area of `stats`, read from memory.
  std::span<const uint8_t> AfTilesFromMemory();
  /// Record `window` of the first block's AF windows; false when the block does not hold it.
  bool WindowRecord(unsigned window, _AF_Stat_Elem_Wexa* out) const;
  /// The blur-metric output is there and names one of its three slots.
  bool BlurMSlotValid() const;
  bool HistoryExists() const;
  /// Entry p, valid window i of the window score history, or null beyond it.
  uint64_t* WindowHistoryAt(uint32_t p, uint32_t i) const;
  uint64_t WindowHistoryScore(uint32_t entry, uint32_t validIndex) const;
  uint64_t FilterHistoryScore(unsigned filter, uint32_t entry, uint32_t validIndex) const;
  uint64_t JitterHistoryScore(unsigned buffer, uint32_t entry, uint32_t validIndex) const;
  /// The tile count of a blur-metric object in the slot in force, at most 16; 0 without one.
  uint32_t BlurMObjectTiles(unsigned object) const;

 private:
  /// Which filters of the bank may win a window.
  enum class eFilterChoice { kAll, kAllTiles, kChannels, kTwoOrThree };
  /// The forms of the multi-window tensor search.
  enum class eTensorForm { kFilters, kTiles, kBlur, kHybrid, kHybridTiles };
  static constexpr unsigned kTensorCandidates = 13;  // ten filters, L1, L2, flipped extent
  /// Where a tensor search reads its curves.
  struct sTensorSource {
    const sFilterBankMatrixAFScores* filters = nullptr;
    uint32_t stride = 0;
    const sFilterBankAFTileScores* tiles = nullptr;
    uint16_t tileBase = 0;
    const sBlurMTileScores* blur = nullptr;
    uint16_t blurBase = 0;
    double At(unsigned candidate, uint32_t window, uint32_t sample) const;
    uint64_t AtU64(unsigned candidate, uint32_t window, uint32_t sample) const;
  };
  /// One window after the per-window stage.
  struct sTensorRecord {
    uint32_t window;
    uint32_t best;
    int32_t position;
    double quality;
    uint64_t qualityU64;
  };
  /// The searches' work arrays, here rather than on the focus task's small stack.
  struct sSearchWork {
    uint64_t raw[kFocusScanPositions];
    uint64_t curve[kFocusScanPositions];
    double rawD[kFocusScanPositions];
    double curveD[3 * kFocusScanPositions];
    int32_t positions[kFocusScanPositions];
    double quality[kTensorCandidates][kFocusWindows];
    uint16_t peak[kTensorCandidates][kFocusWindows];
    sTensorRecord records[kFocusWindows];
    bool excludeBlurCurves;
  } work_ = {};

  static unsigned ChooseFilter(const uint64_t* quality, eFilterChoice choice);
  static eFilterChoice FilterChoice(bool restrict, bool rejectEdges, bool tiles);
  uint16_t FallbackPosition() const;
  void DebugScoreMatrix(MatrixFocusDebug* dbg, uint32_t windows, const uint16_t* positions,
                        uint32_t samples, uint64_t (*score)(const void*, uint32_t, uint32_t),
                        const void* source) const;
  uint16_t SingleWindowSearch(const uint64_t* scores, uint32_t rowStride, uint32_t samples,
                              const uint16_t* positions, const MatrixFocusParameters* p,
                              MatrixFocusDebug* dbg, uint32_t method, bool rejectEdges,
                              eFilterChoice choice);
  void RateIntegerWindow(const sTensorSource& src, uint32_t w, const uint16_t* positions,
                         uint32_t samples, bool rejectEdges, eFilterChoice choice,
                         sTensorRecord* record);
  void RateDoubleWindow(const sTensorSource& src, uint32_t w, const uint16_t* positions,
                        uint32_t samples, eTensorForm form, sTensorRecord* record);
  uint16_t TensorSearch(const sTensorSource& src, const uint8_t* weights, uint32_t windows,
                        const uint16_t* positions, uint32_t samples, const MatrixFocusParameters* p,
                        MatrixFocusDebug* dbg, bool rejectEdges, bool forceFallback,
                        eTensorForm form);
  bool PositionPercentile(const sTensorRecord* records, uint32_t count, uint16_t pct,
                          uint16_t lowest, bool inDoubles, double* value);
  void SetWindowList(const sTensorRecord* records, uint32_t count);
  uint16_t BlurDecision(const sTensorRecord* records, uint32_t n, const MatrixFocusParameters* p,
                        uint16_t blurBase);

  /// The one-shot search's flags of the frame, reduced as the search allows.
  struct sScanFlags {
    bool tensor, zarvo, adaptive, jitter, objectTiles, blur, hinted, fixedList;
  };
  void ChooseFirstState(bool adaptiveScan, bool jitterStart, bool blurMetric, bool fixedListScan,
                        uint16_t lux);
  sRoiSnapshot CurrentRoi() const;
  bool MultiWindowCase() const;
  void RecordFinalScore(bool tensorMode);
  void FirstScanFrame(const sScanFlags& f, sMetaData* meta);
  bool SyncBlurSample(sMetaData* meta, uint16_t i);
  bool ScoreScanFrame(const sScanFlags& f, sMetaData* meta, uint16_t i);
  bool PeakAndEarlyOut(const sScanFlags& f, uint16_t i);
  void EndScan(const sScanFlags& f, uint16_t i);
  void EvaluateBlurUsable(uint16_t i);
  void FinalPosition(const sScanFlags& f, uint16_t i);
  uint16_t SingleWindowTensorPosition(const sScanFlags& f, uint16_t i);
  void AdvanceScan(const sScanFlags& f, uint16_t i);
  void DumpScan(const sScanFlags& f) const;

  bool StartJitter(sMetaData* meta, int direction, bool objectTiles, bool blurMetric,
                   bool hintedScan, bool blurJitter);
  void EndJitter();
  void ClearJitterSlopes();
  void StoreJitterSample(int16_t index, bool tensorMode, bool objectTiles, bool blurMetric,
                         sMetaData* meta);
  void JitterFrame(sMetaData* meta, int direction, bool tensorMode, bool objectTiles,
                   bool blurMetric, bool hintedScan, bool blurJitter);
  bool BlurSampleHere(const sMetaData* meta) const;
  bool BlurSampleMayGoOn(const sMetaData* meta);
  void DecideDirection(sMetaData* meta, bool objectTiles, bool blurMetric, bool hintedScan,
                       bool blurJitter);
  void BlurJitterSums();
  void ApplyMatrixOverride();
  void ClearFocusStepTrace();
  void ClearFirstPositions(bool objectTiles, bool blurMetric);
  bool ObjectPresent(unsigned object) const;
  uint32_t ObjectTiles(unsigned object) const;
  void StoreGravity(int16_t index);
  template <typename T>
  static void CopyTileEntries(T* const* to, const T* const* from, unsigned arrays, uint32_t size,
                              uint16_t object, uint32_t toPos, uint32_t fromPos, uint32_t tiles);
  void StoreFrameTiles(uint64_t* const* to, uint32_t size, uint16_t object, uint16_t pos);
  void StoreFrameBlurTiles(double* const* to, uint32_t size, double* const* averages,
                           uint32_t averageSize, uint16_t object, uint16_t pos);
  int16_t StepPosition(int16_t index) const;
  void AdaptStep(int16_t* step, bool nearPeakNow, double slope);
  void ShiftFocusTrace(uint64_t a, uint64_t b, int16_t position, bool first);
  void FocusCurveStep(uint64_t b, uint64_t previous, bool passed, bool near);
  void ShiftBlurTrace(double sharp, double l2, double conf, double extent, int16_t position,
                      bool first);
  void KeepBlurTrace();
  void BlurCurveStep(bool passed, bool near, bool predict, int reach);
  void JitterWindowSums(double spacing);
  uint32_t AddBlurTileVotes(unsigned object, uint32_t firstWeight, double spacing);
  void TrackFocusShape(bool restart);
  void TrackBlurShape(bool restart);

  // Peak tracking's own steps.
  void TrackSweepSetUp(bool reduceStep, uint16_t lux, bool tensorMode, bool adaptiveStep,
                       bool blurMetric, sMetaData* meta, uint16_t lensPos, uint32_t directionHint,
                       uint32_t speedIndex, uint32_t speed);
  void TrackSweepFrame(bool adaptiveStep, bool blurMetric, bool tensorMode, bool objectTiles,
                       sMetaData* meta, bool returnToFinal);
  void TrackClimbSetUp(bool reduceStep, uint16_t lux, bool tensorMode, bool adaptiveStep,
                       bool objectTiles, bool blurMetric, sMetaData* meta);
  void TrackStoreClimbTiles(uint16_t at, bool objectTiles, bool blurMetric);
  void TrackClimbFrame(bool tensorMode, bool adaptiveStep, bool objectTiles, bool blurMetric,
                       sMetaData* meta, bool returnToFinal);
  void TrackStoreClimbSample(uint32_t at, bool tensorMode);
  uint16_t TrackFinalSearch(bool tensorMode, bool adaptiveStep, bool objectTiles, bool blurMetric);
  void TrackBoundedMove(bool firstMove);
  uint32_t TrackScaled(uint32_t value, bool tensorMode, const sMetaData* meta,
                       bool single = false) const;
  /// The frame's per-filter scores and blur-metric values into a peak, previous or extreme set.
  void TrackCopyTo(uint64_t* filters, double* l1, double* l2, double* conf, double* extent) const;

  struct sHistoryBuffer;
  static constexpr size_t kHistoryBufferCount = 61;
  size_t HistoryBuffers(sHistoryBuffer* out);
  void FreeHistory();
  void ClearHistory();
  void InitializeSearchWorkingValues();
  void StartPosition(uint32_t* state, uint16_t* target, uint16_t pos, bool clearHistory);
  void AdvancePosition(uint32_t* state, uint16_t target, uint32_t endState, bool withFilters);
  void WriteCommonHostFields(sCIspMetaDataSharedAF* hostAF, uint32_t status, uint32_t method,
                             uint32_t reported, uint16_t pdafWaiting) const;
  void BeginModeMetaData(sAFMetaData* m, sCIspMetaDataSharedAF* hostAF);
  void RoiSnapshotWords(uint16_t* words) const;
  void FillContrastDebug(sCIspMetaDataSharedCBAFDebug* cb, const sAFMetaData* m, bool flag,
                         uint32_t used, bool tilesOn) const;
  void FillTileDebug(sCIspMetaDataSharedCBAFDebug* cb, uint32_t used) const;
  void FillBlurDebug(sCIspMetaDataSharedBlurAFDebug* bl, uint32_t used) const;
  void DumpAdaptiveScan(uint8_t* area, size_t size) const;
  void DumpBlurMScan(uint8_t* area, size_t size) const;
  static const uint8_t* WindowRecords(const _FE_3A_Stats_Wexa* block, size_t length);
  static const uint8_t* TileRecords(const _FE_3A_Stats_Wexa* block, size_t length);
};

}  // namespace irisk
