// The groups of a frame's metadata record that one stage or a few fill and others read. Each group
// is a plain record without pointers; `sMetaData` places them. Their inner offsets are ours.
//
// A stage often names a value that the record already holds under another name. Such a value has
// one field only, the one named here:
// - the frame number, camera index, time stamp, frame rate, black level and white-balance gains:
//   `frameCount`, `channel`, `timestamp`, `frameRate`, `blackLevel16`, `wbGain`;
// - the exposure, gains, lens position and lux level: the fields of `ae` (`ae.focusPosition`,
//   `ae.luxLevel`, `ae.luxEstimate` with the quartiles for the lux record);
// - the camera-to-camera field-of-view factors (algorithm control's four camera zoom ratios) and
//   the synchronisation word: `exposure.fovScale`, `exposure.syncWord`;
// - the frame history's image sizes, applied gains, two exposure and three gain fields (the second
//   exposure is the one compared with 10000), secondary exposure and exposure ratio:
//   `exposure.imageWidth` and `imageHeight`, `wbGain`, `ae.exposureClocks`, `ae.exposureTimeUs`,
//   `ae.analogGain`, `ae.sensorDigitalGain`, `ae.ispGain`, the `ae.sifr` fields,
//   `ae.exposureRatio`; its range-expansion curve is `stats.linearisation[0]`;
// - the video flow's 24-bit frame count: `frameCountWord`;
// - the statistics filters' input mode (1 memory input, 5 host-directed output) and memory-input
//   word: `formatWord` bits 8-15, 16-23 and 32-35; the generation-12 statistics filter's 64-bit
//   mode word is `formatWord`, its two printed bracketing values `ae.bracketParameter1` and 2, its
//   PDP sensor crop `pdaf.sensorCrop`;
// - tone mapping's `integrationTime`, `luxEstimate`, principal point and `flashTileMap`:
//   `ae.exposureTimeUs`, `ae.luxLevel`, `centre2Adj`, the first 256 of
//   `ae.flashTileGain`;
// - the white-balance filter's two flash-phase words and exposure-stable flag: `flash.awbPhase`,
//   `flash.aePhase`, `ae.isStable`;
// - algorithm control's crop-change list, flash byte, HR exposure ratio, two gain sets and four
//   gains: the history's enqueue configuration, `flashFrame`, `tone.hdrExposureRatio`, the first
//   two of `ae.wbCalGain`, `frameGainA`, `frameGainB`, `frameGainC` and `ispGain`; "prevMS" of its
//   frame log is `algo.previewMaster`;
// - the phase-detection filter's windows A and B: `afeProc.windowA` and `afeProc.windowB`; its
//   two statistics windows of the focus engine: the phase-detection processor's windows
//   `afeProc.pdpCrop`; its ROI type word: `afeProc.verticalMode`;
// - the focus-engine processing filter's level gain: `captureCore.whiteLevelGain`;
// - the generation-12 core's SIFR-raw flag, bracket-SIFR flag and frame-window rectangle:
//   `sifrRawDma`, `ae.bracketSifrMode`, `ae.frameRect`;
// - the back-end set-ups' front-scaler output size: `algo.frontScalerOutputSize` (width in the
//   low 16 bits, height in the high ones);
// - the warp agent's six buffer references of the frame: the frame history's five stage buffers
//   `history.stage[n].bufferRef` and its `history.requestDescription`;
// - the capture wrappers' focus word that keeps a frame's paired lens parameters short:
//   `focusMovingWord`.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/rect.h"
#include "irisk/records/awb_metadata.h"
#include "vrm/port/kernel.h"

namespace irisk {

/// The sensor's description of the current mode, as its driver fills it at start of frame.
struct sMetaSensorModeInfo {
  uint32_t sifrLineCount;  // the frame's line count while the secondary readout is on
  uint32_t lineLength;     // pixel clocks
  uint32_t minFrameLength;
  uint32_t reserved;
};
ASSERT_SIZE(sMetaSensorModeInfo, 16);

/// What the lens-control driver and the stabilisation loop leave in a frame.
struct sLensControlMeta {
  float state[4];
  uint32_t oisRunMode;
  uint32_t motionWord;
  uint32_t oisStatus;
  uint32_t boost;
  uint16_t meanTorviCurrent;
  uint8_t modeSwitchFrame;  // the stabiliser's temporary mode switch ends after this frame
  uint8_t reserved;
  uint32_t meanAbsErrorX;
  uint32_t meanAbsErrorY;
  int32_t gravityOffsetX;
  int32_t gravityOffsetY;
  int32_t meanLensX;  // x 256
  int32_t meanLensY;
  int32_t meanObjectDistance;  // of the frame's APS samples
};
ASSERT_SIZE(sLensControlMeta, 64);

/// The exposure filter's and engine's per-frame inputs beyond the frame header.
struct sMetaExposureInputs {
  uint32_t imageWidth;   // pixels; also the frame size of the focus and statistics filters
  uint32_t imageHeight;  // pixels; also the minimum frame length in lines before margins
  uint32_t frameScaleX;  // thousandths
  uint32_t frameScaleY;
  // Camera-to-camera field-of-view factors, in memory order: channel 0 to 1, 1 to 0, 4 to 0 and
  // 0 to 4. Algorithm control reads them as f1 to f4, the focus-pixel filter as its inter-camera
  // scale factors.
  float fovScale[4];
  // Sync tag in bits 0-23, the channels in sync in bits 24-27, a flag in bit 31.
  uint32_t syncWord;
  uint32_t flashDelayUs;  // part of the slow-sync minimum gap
  uint32_t lensSettleTime;
  uint32_t integrationLimitUs;    // the infrared exposure's limit for the frame
  uint8_t bracketCompletionCode;  // 10 to 13
  uint8_t bracketCompletionValid;
  uint8_t faceOutputSuppress;  // suppresses the per-face debug lines
  uint8_t faceCropReference;   // face windows are relative to processing window 0's crop
};
ASSERT_SIZE(sMetaExposureInputs, 52);

/// The focus filters' inputs: the focus filter itself, its regions and hints, the blur metric.
struct sMetaFocusInputs {
  uint8_t masterCamera;
  uint8_t masterPreviewCamera;
  uint8_t focusTrigger;
  uint8_t stillFlag;
  uint16_t aeGain0;  // the exposure gains, 8.8
  uint16_t aeGain1;
  uint16_t aeGain2;
  uint16_t gainCap;           // 8.8
  uint32_t secondGainFactor;  // 8.8
  uint16_t gainCapSelector;
  uint8_t focusBlock;
  uint8_t resumeFlag;
  int32_t initialLensPosition;  // negative: none
  uint16_t lensCode;
  uint16_t bracketingBusy;
  int32_t slaveObjectDistance;  // 24.8
  int32_t slaveFocusPosition;
  int32_t searchUpper;
  int32_t searchLower;
  int32_t rangeMax;
  int32_t rangeMin;
  float cameraScale[2];
  uint32_t captureModeValue;
  uint32_t tag;
  uint16_t level;            // 8.8
  uint16_t aeBrightness;     // 8.8
  uint32_t debugMethod;      // printed as the method
  uint32_t debugHyperfocal;  // printed as the hyper-focal position
  uint16_t aeLevel;
  uint16_t gainLimit;
  uint8_t flashByte;
  uint8_t settle[2];
  uint8_t scaledStatsFlag;  // the statistics of this frame are scaled
  uint8_t gainCapMode;
  uint8_t lensUpdatePending;  // a lens-position update for the frame is queued
  uint16_t currentLensPosition;
  uint32_t afLogEnable;
  uint16_t refObjectWidth;
  uint16_t refObjectSize;
  int16_t refObjectId;     // -1: none
  uint16_t regionDefault;  // the blur metric's region flags: the default region,
  float UMPFD;             // micrometres per focus distance, of the focus hints
  float lensPositions[3];
  int32_t focusPositionEstimate;
  // The 16 focus windows, in thousandths of the image.
  uint16_t windowLeft[16];
  uint16_t windowTop[16];
  uint16_t windowWidth[16];
  uint16_t windowHeight[16];
  uint16_t regionFace;       // window 0 is a face,
  uint16_t regionTouchGrid;  // the windows form a touch-focus grid
};
ASSERT_SIZE(sMetaFocusInputs, 256);

/// The phase-detection filters' inputs and those of the small per-frame analysis filters.
struct sMetaPdafInputs {
  uint32_t lensTimeOffset;  // to the lens service's time
  uint8_t master;           // the camera runs its own exposure: the capture core's AE-master flag
  uint8_t reserved;         // the frame's flash state is its flash record's strobe phase
  uint8_t pdafDisable[2];
  uint8_t reservedGains[4];  // the frame's two sensor gains are its exposure record's
  uint16_t exposureFactor16;
  uint32_t exposureFactor32;
  uint32_t timeMilli;  // thousandths
  int16_t rate[2];     // 8.8
  uint16_t curveInput;
  uint16_t lensTarget;
  uint8_t lensState;
  uint8_t lensMethod;
  uint8_t preflashFocus;
  uint8_t focusMap;
  uint32_t sequenceNumber;
  uint8_t scaleX;  // the frame information's scaleX
  uint8_t scaleY;
  uint8_t frameFlag;
  uint8_t shiftMapPresent;
  sCIspRect activeWindow;
  uint8_t reserved1[4];
  // Two inputs of the tone mapping that no stage writes: the handle of a re-processing pass's own
  // curve buffer (0 for none), and the LTM mode, whose value 3 leaves the curve buffers unused.
  uint8_t ltmOwnCurves[8];
  uint8_t ltmMode;
  // The LTM header's request to gather no statistics and take the whole set-up, the exposure
  // record's like request, and the header's static-colour-table byte, which the set-up records.
  // No stage asks to skip.
  uint8_t ltmSkip;
  uint8_t exposureSkip;
  uint8_t ltmStaticClut;
  uint8_t reserved1b[20];
  sCIspRect correctionWindow[2];
  uint32_t shiftMapStartX;
  uint32_t shiftMapStartY;
  uint32_t shiftMapEndX;
  uint32_t shiftMapEndY;
  uint32_t shiftMapSize;
  uint32_t shiftMapStride;
  int32_t shiftMapBias;
  int32_t shiftMapScale;
  // The focus-engine processing filter's inputs.
  uint8_t rawMode;
  uint8_t splitFlag;
  uint16_t reserved2;
  int32_t sensorCrop[4];  // x, y, width, height in binned pixels
  // The filter's two sensor gains are the exposure record's, and its third pair the pedestal gain
  // with the exposure record's ISP gain.
  uint8_t reservedGains2[6];
  uint16_t pdLevel;
  uint32_t reservedGain3;
  // The analysis filters'.
  uint32_t frameTypeWord;  // kind in bits 24-27
  uint8_t reinitialise;
  uint8_t hdrRatioFlag;
  uint16_t hdrFrameCounter;
  uint8_t overlayDomain;
  uint8_t tagFlags[4];
  uint8_t toneMode;
  uint8_t pairingTag;
  uint8_t reserved0;
  uint32_t brightnessIndex;
  uint32_t adaptiveShading[2];
  uint32_t statsKindWord;  // kind in bits 24-27, counter in bits 0-23
  float crossCameraScale;
};
ASSERT_SIZE(sMetaPdafInputs, 228);

/// The statistics kind of a frame, from its kind word.
inline constexpr uint32_t StatsKindOf(const sMetaPdafInputs& p) {
  return p.statsKindWord >> 24 & 0xF;
}

/// The white point that `CAWBOrvak::SetStatsSlaveCameraAWBSetting` copies from the master camera.
struct sMetaMatchedWhitePoint {
  float x;
  float y;
  float daylight;
  uint32_t cct;
  uint16_t calibrationGain[2];
  uint16_t gain[3];
  uint16_t calibratedGain[3];
  uint16_t ccm[9];
  uint16_t ratio;
  uint16_t normalisedGain[3];
  uint8_t matchedGain;
  uint8_t reserved;
};
ASSERT_SIZE(sMetaMatchedWhitePoint, 60);

/// The white-balance and lens-shading filters' inputs.
struct sMetaWhiteBalanceInputs {
  uint16_t flashLevel[3];
  uint8_t threeARun[2];  // 1 for the camera whose statistics drive the loops
  uint8_t streamingMode;
  uint8_t aeUpdateFlag[3];  // read together for the host's flash-in-progress word
  uint8_t oneFrameRequest[2];
  uint8_t cropOrigin;  // clear in streaming mode 7
  uint8_t synchronisedCapture;
  uint8_t settleEnd[2];
  uint8_t useMatchedWhitePoint;  // set for one frame by the statistics filter
  // The source bytes of the engine's frame flags word.
  uint8_t flagA;
  uint8_t flagB;
  uint8_t flagC;
  uint16_t flagValue;
  uint32_t luxExposure;
  uint16_t luxGainA;
  uint16_t luxGainB;
  uint16_t luxWBGainR;
  uint16_t luxWBGainB;
  uint16_t luxWeight[3];
  uint16_t luxScale;
  uint16_t adaptiveCount;
  uint8_t awbReflow;
  uint8_t reserved0;
  uint64_t luxDivisor;
  uint32_t luxFactor;
  uint32_t luxShift;
  uint32_t adaptiveLevel;  // the second adaptive shading method's level
  uint32_t reflowFrame;
  uint32_t reflowIlluminant;
  uint32_t reflowValue;
  uint16_t reflowPair[2];
  uint8_t reflowBlock[3][8];
  uint8_t reflowTail[18];
};
ASSERT_SIZE(sMetaWhiteBalanceInputs, 128);

/// The colour record that local tone mapping reads.
struct sMetaToneColour {
  uint32_t gamutAnalysisEnable;
  uint8_t spatialCcmEnable;
  uint8_t slowSyncFlash;
  uint16_t ccmWhiteR;
  uint16_t ccmWhiteB;
  uint16_t flashWhiteR;
  uint16_t flashWhiteB;
  int16_t colourMatrix[9];  // 4.12
  float flashStrength;
  uint32_t spatialCcmStrength;  // 24.8
};
ASSERT_SIZE(sMetaToneColour, 40);

/// The tone filters' inputs: the HDR ratio search and local tone mapping (with `sMetaToneColour`).
struct sMetaToneInputs {
  uint8_t hdrMode;  // 5: the ratio search ignores a forced value
  uint8_t hdrFlag[2];
  uint8_t singleFrame;
  uint8_t temporalFilterFlag;
  uint8_t warpAllowFlag;
  uint8_t referenceExposureValid;
  uint8_t stillCaptureType;
  uint32_t exposureMode;
  uint32_t ltmProcessingMode;
  uint16_t exposureGain[5];  // 8.8
  uint16_t toneGain;
  uint16_t extraGain;  // 0: absent
  uint16_t referenceGain;
  uint32_t digitalGain;  // 24.8
  float modeGain;
  uint32_t referenceIntegrationTime;
  uint32_t stillGain;  // 24.8
  uint8_t hdrRatioValid;
  uint8_t statsHalfRange;
  uint16_t hdrExposureRatio;  // 4.12
  float brightnessValue;
  float statsGain;
  float statsLumaGain;
  float focalLength;  // pixels
  uint8_t passThroughBitA;
  uint8_t passThroughFieldB;
  uint8_t passThroughBitC;
  uint8_t passThroughFieldD;
};
ASSERT_SIZE(sMetaToneInputs, 72);

/// What algorithm control and the block drivers read to set up a frame.
struct sMetaAlgoInputs {
  uint8_t multiCameraMode;
  uint8_t outsideOrdering;
  uint8_t previewMaster;
  uint8_t statsMaster;
  uint32_t focusMode;
  uint8_t faceAfRequest;
  uint8_t bracketCapture;
  uint8_t bracketNoSave;  // do not save again
  uint8_t bracketEnd;
  uint8_t pyramid;
  uint8_t slotReady;
  uint8_t releasedFrame;
  uint8_t holdUntilReleased;
  uint8_t hrOn;
  uint8_t stillAwbRequest;
  uint8_t noiseSelector;  // the block drivers'
  uint8_t sensorIndex;    // 0 to 5
  uint16_t sensorMode;
  uint8_t rawFormatCode;
  uint8_t rawFormatFlags;
  uint32_t rawFormatWord;
  uint8_t masterFrame;
  uint8_t referenceFrame;
  uint8_t syncHold;
  uint8_t secondRawScalerPath;
  sCIspRect inputRect;
  sCIspRect frameCrop;
  sCIspRect rawCrop;
  uint32_t altInputWidth;
  uint32_t altInputHeight;
  uint32_t frontScalerOutputSize;
  uint32_t colourOutputMode;
  sCIspRect colourOutputCrop;
  sCIspRect stillOutputCrop;
  uint16_t outputWidth;
  uint16_t outputHeight;
  uint8_t outputSizeFlag;
  uint8_t multiSensorStats;  // low 4 bits; bits 1-3 are flags
  uint8_t markerFlag;
  uint8_t sceneKind;
  uint16_t markerValue;
  uint8_t algoCaptureKind;
  uint8_t altProcessing;
  sCIspRectNormalized histogramRegion;
  uint32_t processingMode;  // rewritten for slave frames
  uint32_t passWord;
  uint32_t aeValue[2];
  uint16_t extraGain;  // 4.12
  uint8_t extraGainFlag;
  uint8_t reserved0;
  uint32_t temporalFilterInput;
  uint32_t sensorBlock[11];
  float calibration[4][4];
  uint32_t borrowedPyramid;
  uint32_t blackLevel;  // a black-level value of the intake
  // Values that the intake only logs.
  uint8_t logSkipDepth;
  uint8_t logGenHue;
  uint8_t logBrM;
  uint8_t logPB;
  uint8_t logBC;
  // The block drivers'.
  uint8_t noiseModelFlagA;  // A and B are ORed into one flag
  uint8_t noiseModelFlagB;
  uint8_t noiseModelFlag4;
  uint64_t timeCode;  // stamped by the per-frame set-up
  uint8_t binning[2];
  uint16_t noiseModelValue1;
  uint16_t noiseModelValue4;
  uint16_t noiseModelValue5;
};
ASSERT_SIZE(sMetaAlgoInputs, 312);

/// Algorithm control's own per-frame words: what its intake writes for the later stages and what
/// the capture side asks of it beyond `algo`.
struct sMetaAlgoControl {
  uint8_t hrProcessing;    // written at intake: the frame runs the HR steps
  uint8_t stillAlternate;  // selects the alternate still parameters (use case 2)
  uint8_t sbsSelect;       // 1: a still takes the channel's SBS switch
  uint8_t windowSelector;  // which of `algo`'s input, frame and raw crops is the control window
  uint8_t windowScale[2];  // multiply the doubled control window, when non-zero
  uint8_t flashRequest;    // a flash still asks for the stored white balance
  uint8_t flashRequestValue;
  uint8_t slotReady[3];  // the decimation slots 22, 23 and 25 may run
  uint8_t slot25Request;
  uint8_t keepAwb;  // a mode-2 still keeps its white balance for later frames
  uint8_t awbReflowSelector;
  uint8_t statsForce[2];   // both set: the frame carries statistics whatever the decimation
  uint8_t bracketIndex;    // 0 to 20
  uint8_t captureState;    // 6: a capture frame, which freezes the curves; no stage writes it
  uint8_t captureHold;     // the capture asks for its curves to be held; no stage writes it
  uint8_t sceneChange;     // a new scene: synchronised curves keep the latest; no stage writes it
  uint32_t captureConfig;  // selects the block subsets that the generation layer programs
  uint32_t companionValue[2];  // from the capture companion buffer
  float ltmGain;               // of the LTM result that programmed the frame, else 1.0
  sCIspRect controlWindow;     // a slave's: the master camera's control window
};
ASSERT_SIZE(sMetaAlgoControl, 52);

/// The generation-12 control's tests of a frame.
struct sMetaGen12Inputs {
  // Bits 0-3 the step count, 4-7 the step index, 8-11 the multi-step mode (the low nibble of the
  // high byte, as the generation-12 control reads it).
  uint16_t multiStep;
  uint8_t outputCropSwitch;
  uint8_t dualSize;
  uint32_t inputMode;          // the capture core's sensor-interface mode; 1 is memory input
  uint32_t visionRawResize;    // 4096 with memory input sets the vision raw-resize switch
  int32_t rawCropMergeSelect;  // -1 or 1 (or capture kind 13) runs only crop merge and PDP
  // Bits 0-3 the pass count, 4-7 the pass index, 8 the first pass, 12-15 the multi-pass mode
  // (the frame history's pass kind), 16 capture mode 1, 17 the final still output, 18 a
  // bracket of bracket source 2. The frame history writes it for a still; algorithm control
  // reads the mode and writes the count and index.
  uint32_t multiPass;
  uint32_t rawOutputMode;  // 2 and 3
  sCIspRect outputCrop[2];
  uint16_t altWidth[2];
  uint16_t altHeight[2];
  uint8_t binningH;
  uint8_t binningV;
  uint8_t pyramidByte;
  uint8_t pyramidSource;
  uint32_t fdImageOffset;
  uint32_t fdResultOffset;
};
ASSERT_SIZE(sMetaGen12Inputs, 76);

/// The geometry of a frame's thumbnail: the image that the sensor interface reduces and the
/// reduction. The thumbnail's own size is the image's divided by the two divisors (0 for a
/// divisor of 0).
struct sMetaThumbnailGeometry {
  uint16_t thumbImageWidth;
  uint16_t thumbRawHeight;  // the image's lines as the raw buffer holds them
  uint16_t thumbHeight;
  uint16_t thumbWidth;
  uint32_t thumbDownscaleH;
  uint32_t thumbDownscaleV;
};
ASSERT_OFFSET(sMetaThumbnailGeometry, thumbRawHeight, 2);
ASSERT_OFFSET(sMetaThumbnailGeometry, thumbHeight, 4);
ASSERT_OFFSET(sMetaThumbnailGeometry, thumbWidth, 6);
ASSERT_OFFSET(sMetaThumbnailGeometry, thumbDownscaleH, 8);
ASSERT_OFFSET(sMetaThumbnailGeometry, thumbDownscaleV, 12);
ASSERT_SIZE(sMetaThumbnailGeometry, 16);

/// What the capture core and the generation-12 capture filter write besides the header.
struct sMetaCaptureCoreInfo {
  uint32_t configurationIndex;
  uint32_t statsSkip;
  uint32_t historyRequest;
  uint32_t readoutTime;
  uint16_t blackLevelTable[4];
  uint16_t whiteLevelGain;  // 0xDEFF00 / (range - pedestal)
  uint8_t wbLock;
  uint8_t metadataKind;
  uint8_t replay;
  uint8_t sifrActiveFlag;
  uint8_t thumbnail;
  uint8_t dopplerState;
  uint32_t replayFrameIndex;
  uint8_t dopplerType;
  uint8_t frameCaptured;  // 1 when the sensor interface was armed for the frame
  uint8_t captureType;    // eStreamingMode of the go step that took the frame
  uint8_t sifrRatioFlag;  // 1 while the sensor's secondary readout skips frames
  uint32_t irPatternCode;
  uint32_t strobeRatio;
  uint32_t strobeBase;
  uint32_t colourTemperature[2];
  sMetaThumbnailGeometry hrThumbnail;  // written when the frame has a thumbnail
  uint8_t sensorData[16];              // the sensor's per-frame data record
};
ASSERT_OFFSET(sMetaCaptureCoreInfo, hrThumbnail, 60);
ASSERT_OFFSET(sMetaCaptureCoreInfo, sensorData, 76);
ASSERT_SIZE(sMetaCaptureCoreInfo, 92);

/// The statistics filters' inputs.
struct sMetaStatsInputs {
  uint8_t reserved0;
  uint8_t twoPartFrame;
  uint8_t frameSwitch;  // remembered per frame
  uint8_t faceInTileCheck;
  uint32_t altFrameSize[2];
  uint32_t captureModeWord;   // 0, 1, 2
  uint32_t pixelPackingWord;  // bits 0-3
  uint32_t dataSourceWord;    // 5 or 6, written
  uint32_t digitalGain;
  sCIspRectNormalized floatingWindow[2];
  uint8_t floatingWindowSwitch[2];
  uint8_t bracketCaptureOn;
  uint8_t bracketCaptureSaved;
  uint8_t bracketCaptureRestore;
  uint8_t displaySelector;
  uint8_t compandingSwitch;
  uint8_t crossChannelSwitch;
  uint16_t secondGain;  // written back when scaled
  uint16_t channelGain[3];
  int16_t matrixValue[2];
  uint16_t lumaWeight[3][3];
  uint16_t reserved1;
  uint32_t compandingWord;
  uint8_t linearisationSwitch[2];
  // Written by the capture core. The frame history reads table 0 as its range-expansion curve.
  uint16_t linearisation[2][257];
};
ASSERT_SIZE(sMetaStatsInputs, 1120);

/// The video flow's inputs.
struct sMetaFlowInfo {
  uint8_t frameRate;
  uint8_t ownOutputBuffer;
  uint8_t multiPassKeep;  // bit 0
  uint8_t fdPyramid;
  uint32_t startTime;  // engine time codes
  uint32_t secondStamp;
  uint32_t previewMode;  // 3 and 4 consult the decimation service
  uint32_t outputMode;   // 1 allows output 3
  uint32_t output3Value;
  uint8_t output3Switch[2];
  uint8_t vioPyramid;
  uint8_t output6Switch[2];
  uint8_t pyramidPackType;  // written
  uint8_t pyramidDepth;     // written: 8 or 10
  uint8_t reserved0;
  uint32_t rawInputSelection;     // 1 takes the request's seventh buffer for output 0
  uint16_t lineOffsetMultiplier;  // for compressed input
  uint8_t lineOffsetShift;
  uint8_t reserved1;
};
ASSERT_SIZE(sMetaFlowInfo, 40);

/// What the back-end warp agent reads. The frame's buffers that it forwards and releases after a
/// picture's last job are the frame history's: its stage buffers and its request description.
struct sMetaWarpInfo {
  uint8_t compression;
  uint8_t reserved[3];
  uint32_t stripFrameCount;
};
ASSERT_SIZE(sMetaWarpInfo, 8);

/// One stage of a frame's processing in the frame history.
struct sMetaHistoryStage {
  uint8_t state[32];
  uint64_t bufferRef;
};
ASSERT_SIZE(sMetaHistoryStage, 40);

/// One entry of the frame history's enqueue configuration.
struct sMetaEnqueueEntry {
  uint16_t channel;
  uint16_t value;
  uint32_t slaveProcessingMode;
};
ASSERT_SIZE(sMetaEnqueueEntry, 8);

/// The frame history's fields.
/// `sMetaHistoryInfo::visionMode` of a frame whose vision down-scale goes to the face detector.
inline constexpr uint32_t kVisionModeFaceDetection = 1;

struct sMetaHistoryInfo {
  uint32_t sensorModeCode;  // 7 or 33 for a general-processing frame
  uint16_t ageScale;
  uint8_t dropStart;
  uint8_t stillMaster;
  uint8_t masterChannel;
  uint8_t hueMapRequest;
  uint8_t frameMode;  // 1 and 5 have meanings here
  uint8_t frameModeNext[3];
  uint8_t stillCapture;
  uint8_t focusMultiCamera;
  uint32_t stillType;  // 1, 2
  uint32_t finalStill;
  uint8_t bracketingMode;  // eAEBracketingMode
  uint8_t bracketSource;
  uint8_t bracketStill;
  uint8_t lastBracket;
  uint8_t multiFrameStill;
  uint8_t exposureMultiCamera;
  int16_t exposureBias;
  uint32_t settingsId;
  uint8_t captureFrameType;  // eCIspCaptureFrameType
  uint8_t spdRequest;
  uint8_t feOnTheFly;
  uint8_t replayedStill;
  uint32_t captureFrameTypeWord;
  int64_t focusSum[16];
  uint16_t fullResolution;
  uint16_t whiteCompensation;
  uint32_t statsScale;              // 1, 2
  sSlaveCameraAWBParam slaveWb[6];  // per camera index; the validity byte at entry byte 68
  uint32_t hostMetaFill;            // 1: the frame history fills the host record from this one
  uint32_t visionMode;              // 1 face-detection down-scale, 2
  sMetaHistoryStage stage[5];
  uint8_t stripProcessing;
  uint8_t outputReady;
  uint8_t syncBypass;
  uint8_t stillPass;
  uint32_t reserved;  // a still's processing word travels in the multi-pass word
  uint8_t enqueuePresent;
  uint8_t enqueue;
  uint16_t enqueueCount;
  uint16_t largestCalibrationGain;  // the larger of a general-processing frame's two, Q14
  sMetaEnqueueEntry enqueueEntry[4];
  vrm::Semaphore afReady;  // 0 for none
  uint8_t slaveWbOverride;
  uint8_t frameFlag;
  uint8_t appliedFlag;
  uint8_t tuningByte;
  float frameRate;
  uint8_t rangeExpansion;
  uint8_t blackOffsetValid;
  uint16_t rangeGain;
  uint16_t blackOffset[4];
  uint16_t rawWhiteLevel;       // a general-processing request's raw white level
  uint64_t requestDescription;  // the request description's buffer handle
  uint32_t statsMode;
  uint16_t rawValue[2];  // the two further 16-bit values of the request's raw input
  uint64_t statsCount;
  uint8_t hostReport[64];  // the group that the host record receives
};
ASSERT_SIZE(sMetaHistoryInfo, 1136);
ASSERT_OFFSET(sMetaHistoryInfo, largestCalibrationGain, 980);
ASSERT_OFFSET(sMetaHistoryInfo, rawWhiteLevel, 1044);
ASSERT_OFFSET(sMetaHistoryInfo, rawValue, 1060);

/// The black levels of a secondary-exposure (SIFR) frame, which the generation-12 raw scalers take
/// in place of `sMetaStatsGen12Inputs::perChannelBlackLevel` when `sMetaRawInputs::sifrWord` is 1.
struct sMetaRawBlackSifr {
  uint32_t black[4];
};
ASSERT_SIZE(sMetaRawBlackSifr, 16);

/// What the generation-12 raw scalers' black level and linearisation read of a frame.
struct sMetaRawInputs {
  uint8_t sifrWord;           // 1: the frame's black levels are `sMetaRawBlackSifr`'s
  uint8_t extraGainOn;        // `extraGain` multiplies the black-level gains
  uint8_t linearisationMode;  // 16 and above load the built-in linearisation table
  uint8_t cropOff;            // the two raw scalers run uncropped
  uint8_t pathWord;           // 1: raw scaler 1 is out of the path
  uint8_t reserved0;
  uint16_t extraGain;  // 8.8
};
ASSERT_SIZE(sMetaRawInputs, 8);

/// `sMetaStatsGen12Inputs::visionPixelType`: a Bayer mosaic, or a monochrome picture (the infrared
/// camera's), which the vision resize scales by its fixed setting.
inline constexpr uint32_t kVisionPixelTypeMosaic = 0;
inline constexpr uint32_t kVisionPixelTypeMonochrome = 1;

/// The generation-12 statistics and vision resize filters' inputs.
struct sMetaStatsGen12Inputs {
  uint32_t rawWidth;
  uint32_t rawHeight;
  int32_t pdpParam[2];
  uint32_t destinationWord;
  uint8_t sifrSplitMode;
  uint8_t vhdr;
  uint8_t noiseModelFlag;
  uint8_t pdpBlackLevelDisable;
  uint32_t vhdrWidth;  // written: input size / 4
  uint32_t vhdrHeight;
  uint32_t visionPixelType;
  uint16_t noiseModelInput[2];
  uint8_t rvcAxis[2];  // choose the RVC bytes
  uint8_t overrideFlag[2];
  uint32_t deliverAll;
  uint8_t focusRequest[2];
  uint8_t afForced;
  uint8_t awbDecimationSkip;
  uint8_t awbEnable;
  uint8_t awbRestart;  // written
  uint8_t binning;
  uint8_t modeOverride;
  uint32_t overrideModeWord;
  uint32_t perChannelBlackLevel[4];
  uint16_t pdpBlackLevel;
  uint8_t afConfigSkip;
  uint8_t useTunedAf;
  uint8_t zarvo;
  uint8_t afClipLimitDisable;
  uint16_t reserved0;
  uint32_t afClipModeWord;
  uint32_t statDecimationWord;
  uint16_t binnedCrop[4];
  uint16_t cropOffset[2];
};
ASSERT_SIZE(sMetaStatsGen12Inputs, 104);

/// The lens drivers' and the stabilisation and geometry stages' fields.
struct sMetaGeometryInputs {
  vrm::Semaphore afDone;  // signalled by the lens controller; 0 for none
  uint8_t modeSwitchFrame;
  uint8_t reserved0;
  uint16_t verticalBinning;
  uint32_t rowOffset[2];         // their sum is the first row of the frame's image
  float interFrameTransform[9];  // written by the cross-correlation filter
};
ASSERT_SIZE(sMetaGeometryInputs, 56);

/// What the generation-12 back-end set-ups read of a frame beyond the other groups: the front
/// scaler's output and crop, the digital zoom, the throttled-statistics words, the white-balance
/// normaliser and ratio gain of the HR stage, and the frame's marks.
/// The front scaler's output is `sMetaAlgoInputs::frontScalerOutputSize`.
struct sMetaBackEndInputs {
  uint16_t fesCropWidth;  // the front end's crop, which the front scaler reduces
  uint16_t fesCropHeight;
  uint16_t digitalZoomWidth;
  uint16_t digitalZoomHeight;
  uint16_t digitalZoomRefWidth;
  uint16_t digitalZoomRefHeight;
  uint8_t digitalZoom;
  uint8_t captureMark;  // a capture frame: the vision targets and the PDE's GDC follow it
  uint8_t pdeForbid;    // the frame takes no phase-detection-engine output
  uint8_t m3Valid;      // `geometry.interFrameTransform` holds the frame's warp matrix
};
ASSERT_SIZE(sMetaBackEndInputs, 16);

/// The words of the generation-12 back-end set-ups.
struct sMetaBackEndWords {
  uint32_t throttledWords[2];  // copied into the output-info section in throttled mode
  uint32_t wbNormaliser;       // of the HR gains; 0 leaves them 0
  uint32_t ratioGain;          // the word that the tone set-up reads
};
ASSERT_SIZE(sMetaBackEndWords, 16);

/// The face detector's pre-processing of a frame: its crop and sizes as capture asks for them,
/// and what the back-end set-up leaves for the detector.
struct sMetaFaceDetectInputs {
  uint8_t cropPresent;
  uint8_t skip[2];  // either skips the pre-processing
  uint8_t reserved0;
  uint16_t detectionWidth;
  uint16_t detectionHeight;
  uint16_t crop[4];         // x, y, width, height
  uint16_t preOutputWidth;  // the pre-processor's output as capture asks for it
  uint16_t preOutputHeight;
};
ASSERT_SIZE(sMetaFaceDetectInputs, 20);

/// What the back-end set-up writes when the face detector's pre-processor ran.
struct sMetaFaceDetectPreOut {
  uint16_t preOutWidth;
  uint16_t preOutHeight;
  uint16_t mapWidth;
  uint16_t mapHeight;
  uint16_t stored[2];
};
ASSERT_SIZE(sMetaFaceDetectPreOut, 12);

/// What the back-end set-ups write into a frame for the face detector and the PDE.
struct sMetaFaceDetectMaps {
  uint32_t mapSize[7];
};
ASSERT_SIZE(sMetaFaceDetectMaps, 28);

struct sMetaFaceDetectResult {
  uint32_t preMapSize;
  uint32_t parameterId;
  uint32_t reserved;
};
ASSERT_SIZE(sMetaFaceDetectResult, 12);

/// The PDE's crop and the frame's crop (x, y, width, height each), and its GDC tables' strength
/// and identifier; the tables themselves are `idealRadius` and `distortedRadius`.
struct sMetaPdeRecord {
  uint16_t crop[4];
  uint16_t frameCrop[4];
  float gdcStrength;
  uint32_t gdcTableId;
};
ASSERT_SIZE(sMetaPdeRecord, 24);

/// The HR stage's white-balance gains, written by algorithm control.
struct sMetaHrGains {
  uint16_t gain[4];
  uint32_t reference;
};
ASSERT_SIZE(sMetaHrGains, 12);

}  // namespace irisk
