// The focus filter's state of one channel, `sCAFCameraFocusState`: zero-filled when the filter is
// built, then given its defaults. Only the filter's task touches it.
#pragma once

#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/records/GVSMath.h"
#include "irisk/records/blur_metric_output.h"
#include "irisk/records/pdaf_result.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

class CAFAFEWexa;

inline constexpr unsigned kFocusInputs = 4;
inline constexpr unsigned kFocusHeldBuffers = 14;
inline constexpr unsigned kFocusRegionWindows = 16;
inline constexpr unsigned kFocusBandSamples = 7;  // frames of each window's band history
inline constexpr unsigned kFocusMotionRing = 32;
inline constexpr unsigned kFocusOrientationRing = 8;
inline constexpr unsigned kFocusGravityLog = 256;

/// The host's focus-now request, kept whole.
struct sCIspCmdOrvakChAFFocusNow {
  uint8_t header[12];   // the message header and the channel word
  uint8_t endWithWait;  // with `waitForFocus`, ends a pending focus now
  uint8_t
      waitForFocus;  // completes only when the focus is done; no hints or no-data timer meanwhile
  uint8_t reserved0[2];
  uint32_t timeLimitMs;
  uint32_t reserved1;        // 2 by default
  uint32_t continuousStart;  // 2 or 3: an automatic continuous focus starts with peak tracking
  uint32_t reserved2;
  int32_t mode;        // the focus-now mode
  uint32_t reserved3;  // 9 by default
  uint32_t requestId;
};
ASSERT_OFFSET(sCIspCmdOrvakChAFFocusNow, endWithWait, 12);
ASSERT_OFFSET(sCIspCmdOrvakChAFFocusNow, timeLimitMs, 16);
ASSERT_OFFSET(sCIspCmdOrvakChAFFocusNow, continuousStart, 24);
ASSERT_OFFSET(sCIspCmdOrvakChAFFocusNow, mode, 32);
ASSERT_OFFSET(sCIspCmdOrvakChAFFocusNow, requestId, 40);
ASSERT_SIZE(sCIspCmdOrvakChAFFocusNow, 44);

struct sCAFCameraFocusState {
  // Identity.
  CAFAFEWexa* engine;
  uint64_t channel;  // relative to the filter's first channel

  // Flags and counters.
  uint8_t bInFlash;  // a flash focus is under way
  uint16_t counter;  // frames answered; compared with the counter of the frame's focus request
  uint32_t peakTrackingDirection;  // 0 none, 1 toward larger positions, 2 toward smaller
  uint32_t peakTrackingSpeed;      // 3 by default
  uint32_t engineDirection;        // the per-frame copies handed to the engine
  uint32_t engineSpeed;
  uint8_t cafRequested;
  uint8_t cafEnabled;
  uint8_t pdafRequested;  // 1 by default
  uint8_t pdafActive;

  // Phase detection.
  CPDAFResult pdafResultIn;  // the newest result
  CPDAFResult pdafResult;    // the result used this frame
  uint32_t pdafPrevStatus;
  uint8_t pdafPrevFlags[2];
  uint8_t pdafPrevByte;  // 15 by default
  uint16_t pdafStepArg;  // 1 by default
  uint16_t peakTrackingAbortDistance;
  uint8_t pdafAbortMarker;
  uint32_t pdafRoi[4];
  uint8_t pdafNoDataTransition;

  // Continuous focus.
  uint8_t focusRequest;
  uint8_t pdafHintFlag;
  uint8_t cafKind;  // 0 automatic, 1, 2
  uint8_t cafTriggerKind;
  uint8_t cafStartedOneShot;

  // Motion.
  double prevQuaternion[4];  // 1, 0, 0, 0 when the motion service has none
  sPanningRingBuffer panningRing;
  uint32_t panningRingIndex;  // modulo 10
  uint8_t panning;
  uint8_t notPanning;

  // Suspend and manual modes.
  uint8_t focusSuspendedCh;
  uint8_t manualPositionActive;
  uint8_t oneShotDeferral;
  uint8_t keepContinuousAfterOneShot;

  // Focus now.
  uint32_t focusNowIdDone;  // both 0xDEADBEEF when idle
  uint32_t focusNowId;
  uint32_t focusNowPending;
  uint8_t focusStartedThisFrame;
  uint8_t focusNowMarkerA;
  uint8_t focusNowMarkerB;
  sCIspCmdOrvakChAFFocusNow focusNowRecord;
  uint64_t focusNowTime;

  // Multi-camera.
  int16_t lastSlaveTarget;      // -1 none
  uint16_t slavePosition;       // 0 to 255
  int32_t slaveObjectDistance;  // 24.8
  int32_t slaveFocusPosition;   // 24.8
  int32_t slaveSearchHigh;
  int32_t slaveSearchLow;
  uint8_t savedSearchPositions[256];
  uint16_t savedSearchCount;
  uint8_t slaveListSaved;  // the list above waits to be given back to the engine
  uint8_t bAFDonePreflashCh;
  uint8_t focusDone;
  uint8_t started;
  uint8_t masterCam;  // 1 at construction
  uint8_t masterCamPreview;
  uint8_t pdafSlaveSync;
  int32_t slaveWindowId;  // -1 none
  uint8_t masterChangeResync;

  // Times and modes.
  uint64_t noDataStartTime;
  uint32_t apsRunMode;      // the lens service's run mode this frame
  int32_t singleAfRoiType;  // -1 none

  // Held inputs, one slot an input.
  struct sHeldInput {
    uint64_t count;  // at most kFocusHeldBuffers
    vrm::CBuffer* buffer[kFocusHeldBuffers];
  } held[kFocusInputs];
  uint16_t expectedInputs;  // 0, 1 or 2
  uint16_t inputArrived[kFocusInputs];

  // Blur metric.
  sBlurMOutput blurMOutput;  // the newest

  uint32_t historyBufferCount;  // while 0 the debug prints stay silent
  uint8_t lowLightSearch;

  // Hint bookkeeping of the per-frame process.
  uint16_t focusHint;
  uint8_t pdafListTrim;
  uint8_t pdafListAccumulating;
  uint16_t pdafListCountSum;
  uint32_t pdafListFrames;
  uint32_t hintTuningCount;
  uint8_t flashFocusStarted;
  uint8_t flashSearchReset;
  uint8_t objectRoleChanged;
  uint8_t partnerHandOver[2];
  uint64_t hintBlockTime;
  uint32_t hintBlockElapsedUs;
  uint64_t cafStartTime;
  uint32_t cafStartElapsedUs;
  uint8_t cafStartChangeFlag;

  // Focus regions and the pyramid AF windows.
  sBTRect focusRoi[3];  // the region, the matrix search's window, spare
  sBTRect focusRoiPrev;
  int16_t pyrAfFifteenWindows;
  int16_t pyrAfObjectWindow;
  int16_t pyrAfWindow15Overlaps;
  int16_t pyrAfWindowRects[kFocusRegionWindows][4];  // thousandths of the sensor output
  int16_t pyrAfWindowX[kFocusRegionWindows];         // thousandths of the blur-metric grid
  int16_t pyrAfWindowY[kFocusRegionWindows];
  int16_t pyrAfWindowW[kFocusRegionWindows];
  int16_t pyrAfWindowH[kFocusRegionWindows];

  // Search positions.
  uint32_t searchCount;  // 13
  uint32_t searchMinPos;
  uint32_t searchMaxPos;  // 255
  uint32_t scanStart;
  uint32_t scanEnd;  // 255
  uint32_t scanPhase;
  uint32_t scanStartFloor;  // 13
  uint8_t scanFromStart;
  uint16_t matrixCfg[5];
  uint16_t matrixCfgAlt;
  float tensorStepScale;
  uint16_t tensorWeight;
  uint8_t tensorList[256];
  uint32_t tensorCount;
  uint32_t tensorConfigured;  // 1 once the tensor search has been configured
  uint8_t searchPositions[256];
  uint8_t peakPredictionEnable;  // 1
  float lensKnee;                // 70
  float lensSlopeLow;            // 1.2
  float lensSlopeHigh;           // 1.0
  float restrictLower;
  float restrictUpper;
  uint8_t searchRestricted;
  uint8_t orientationClass;  // 4 keeps the scan start off its floor
  uint8_t objectActive;      // an object is tracked on this channel
  float lastTotalGain;       // of the last frame
  float gravityNow[3];

  // Acceptable focus bands, one entry a window.
  uint32_t bandWindowCount;
  uint8_t bandUniformWeights;
  uint64_t scoreHist[kFocusRegionWindows][kFocusBandSamples];
  float auxHist[kFocusRegionWindows][kFocusBandSamples];
  double beHist[kFocusRegionWindows][kFocusBandSamples];
  double sh1Hist[kFocusRegionWindows][kFocusBandSamples];
  double sh2Hist[kFocusRegionWindows][kFocusBandSamples];
  uint64_t bandLowPct;    // 325
  uint64_t bandHighPct;   // 325
  uint64_t bandFloorPct;  // 85
  float auxBandLowPct;
  float auxBandHighPct;
  float auxBandFloorPct;
  double beBandLowK;  // 3
  double beBandHighK;
  double shBandLowK;
  double shBandHighK;
  double shBandFloorFactor;  // 85
  uint64_t fsMean[kFocusRegionWindows];
  uint64_t fsStd[kFocusRegionWindows];
  int64_t fsBandLow[kFocusRegionWindows];
  int64_t fsBandHigh[kFocusRegionWindows];
  float auxMean[kFocusRegionWindows];
  float auxStd[kFocusRegionWindows];
  float auxBandLow[kFocusRegionWindows];
  float auxBandHigh[kFocusRegionWindows];
  uint64_t windowWeight[kFocusRegionWindows];
  float windowWeightF[kFocusRegionWindows];
  float windowJitterWeightF[kFocusRegionWindows];
  double beMean[kFocusRegionWindows], beStd[kFocusRegionWindows];
  double beBandLow[kFocusRegionWindows], beBandHigh[kFocusRegionWindows];
  double sh1Mean[kFocusRegionWindows], sh1Std[kFocusRegionWindows];
  double sh1BandLow[kFocusRegionWindows], sh1BandHigh[kFocusRegionWindows];
  double sh2Mean[kFocusRegionWindows], sh2Std[kFocusRegionWindows];
  double sh2BandLow[kFocusRegionWindows], sh2BandHigh[kFocusRegionWindows];

  // The focus-hint detector: motion, the seven-frame means and the arming, hold and trigger
  // bookkeeping. The hold itself is the focus-now record's wait flag and time limit.
  float gravityPrev[3];
  float motionRing[kFocusMotionRing];  // squared change of gravity between frames
  uint32_t motionRingIndex;
  uint8_t orientationRing[kFocusOrientationRing];
  uint32_t orientationRingIndex;
  float motionFactor;
  float gravityLogX[kFocusGravityLog], gravityLogY[kFocusGravityLog], gravityLogZ[kFocusGravityLog];
  uint32_t gravityLogCount;
  float maxScanAngle;
  float scanAngleLimit;  // 0.044
  uint64_t fsCurMean[kFocusRegionWindows], fsPrevMean[kFocusRegionWindows];
  float auxCurMean[kFocusRegionWindows], auxPrevMean[kFocusRegionWindows];
  float fsStablePct, auxStablePct;                // 7
  float beStablePct, sh1StablePct, sh2StablePct;  // 20
  uint8_t hintArmed;
  uint32_t hintSettleCount, hintSettleLimit;     // 3
  uint32_t hintWarmupCount, hintWarmupFrames;    // 7
  uint32_t hintTriggerCount, hintTriggerFrames;  // 5
  uint32_t fsStableRun, auxStableRun;
  float motionMin20, motionMax3;
  float totalGain;  // 1
  uint16_t aeLevel;
  uint16_t aeBrightness;     // 8.8
  float hintWeightFraction;  // 0.666
  uint64_t hintWeightTotal, hintWeightTriggered, hintWeightFsStable, hintWeightAuxStable;
  uint64_t holdStartTime, holdNowTime;
  uint32_t holdElapsedUs;
  uint64_t scanTimeStart, scanTimeEnd;
  uint32_t scanTimeCount;
  uint32_t gravityLogCountAtArm;
  uint64_t hintFireTime;
  float motionLimit;  // 0.02
  uint32_t objectSizeMatchPct;
  uint8_t objectSizeMatch, objectNewlySeen, objectPrevActive, objectPosStable, motionSustained;
  float objectPosStablePct;  // 20
  double singleBandFactor;
  uint32_t singleTriggerMult;
  float bandWidenFs, bandWidenAux;  // 1, 5

  // The later detector generations: the object window tracked over seven frames (x, y, width,
  // height), and the three blur measures of each window with their means and weight sums.
  float objectHist[4][kFocusBandSamples];
  float objectMean[4], objectPrevMean[4];
  float objectSizeNorm, objectPosNorm, objectSizeNormPrev, objectPosNormPrev;
  double beCurMean[kFocusRegionWindows], bePrevMean[kFocusRegionWindows];
  double sh1CurMean[kFocusRegionWindows], sh1PrevMean[kFocusRegionWindows];
  double sh2CurMean[kFocusRegionWindows], sh2PrevMean[kFocusRegionWindows];
  uint64_t beTriggeredWeight, sh1TriggeredWeight, sh2TriggeredWeight;
  uint64_t beStableWeight, sh1StableWeight, sh2StableWeight;
  uint32_t beStableRun, sh1StableRun, sh2StableRun;
  double beWindowAverage;
  uint8_t hintBlurFlags;  // BE, SH1, SH2 of the window judged last, bits 0 to 2
  // This frame's measures of the counted windows, in counted order, as the detector takes them.
  uint64_t afWindowScore[kFocusRegionWindows];
  float afWindowAux[kFocusRegionWindows];
  double afWindowBe[kFocusRegionWindows], afWindowSh1[kFocusRegionWindows],
      afWindowSh2[kFocusRegionWindows];
};

}  // namespace irisk
