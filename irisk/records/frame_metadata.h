// The per-frame metadata record `sMetaData`: the payload of a buffer of a channel's "ICMeta" pool,
// which the capture filter hands downstream beside each raw frame, so that every later stage reads
// one description of the frame.
//
// Invariants:
// - 10816 bytes, no pointers; copied and cleared as one block. The next frame's record starts as a
//   copy of this one, so every field persists unless a stage overwrites it.
// - Three parts in this order: the frame header, the exposure and colour record `ae`, the trailer.
// - The offsets that a stage reads by number are asserted below with the reason; the rest are ours.
//   A stage that knows a field under another name reads this record's field of that meaning
//   (frame_metadata_groups.h lists those names).
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/records/ae_metadata.h"
#include "irisk/records/af_metadata.h"
#include "irisk/records/afe_proc_metadata.h"
#include "irisk/records/flash_metadata.h"
#include "irisk/records/frame_metadata_groups.h"

namespace irisk {

inline constexpr unsigned kMetaDataBytes = 10816;

/// One exposure of a vHDR frame.
struct sMetaVhdrExposure {
  uint32_t integration;  // the sensor's integration value
  uint16_t gain;         // 8.8
  uint16_t reserved;
};

/// Bits of `sMetaData::formatWord`; the others are 0.
namespace format_word {
inline constexpr unsigned kBayerOrderShift = 0;      // 8 bits, from the sensor's first-pixel type
inline constexpr unsigned kInputModeShift = 8;       // 8 bits; 7 is the mode without statistics
inline constexpr unsigned kPixelFormatShift = 16;    // 8 bits; 0 to 15 select a DMA input format
inline constexpr unsigned kFirstPixelShift = 24;     // 8 bits, as the sensor delivers it
inline constexpr unsigned kPackingShift = 32;        // 4 bits
inline constexpr unsigned kCompandingShift = 36;     // 4 bits
inline constexpr unsigned kFromHostShift = 40;       // 8 bits; 1 for raw reprocessing or replay
inline constexpr unsigned kRawFormatFlagShift = 48;  // 1 bit
inline constexpr uint64_t kInputModeNoStatistics = 7;
}  // namespace format_word

/// What the generation-6 capture filter marks in each frame's record beside the header.
struct sMetaQuilFrame {
  uint16_t errorFlags;       // bit 0: a receiver error was seen during the frame
  uint16_t focusState;       // low three bits: the focus movement that the frame reports
  uint16_t projectorWord;    // bit 0: the projector lights the frame
  uint16_t projectorResult;  // the strobe's result for a flood frame
  uint8_t fullResolution;    // the frame is a full-resolution capture without binning
  uint8_t updateSetPending;  // an exposure update set remains queued after this frame
  uint8_t afFlashPending;    // a delayed focus entry hands the AF-flash value over
  uint8_t reserved;
};
ASSERT_SIZE(sMetaQuilFrame, 12);

/// `sMetaData::requestKind` of a host raw-reprocessing frame.
inline constexpr uint64_t kRequestKindHostReprocess = 14;

/// `sMetaData::frameKind`: the frame's kind as the later stages test it.
enum eMetaFrameKind : uint8_t {
  kMetaFrameKindPreview = 0,
  kMetaFrameKindStill = 2,
  kMetaFrameKindReprocess = 5,  // uses the host's exposure section
  kMetaFrameKindReprocess2 = 6,
  kMetaFrameKindLensParked = 8,  // written by the lens drivers
};

struct sMetaData {
  // The frame header.
  uint8_t valid;  // 1 in every record that a capture filter prepared
  uint8_t reserved0[3];
  uint32_t frameCount;  // the channel's frame number
  uint64_t timestamp;   // start of frame, ISP timer ticks
  uint32_t frameTime;
  uint32_t modeLines;  // the frame's image line count
  uint32_t modeValue;
  sMetaSensorModeInfo sensorModeInfo;
  int32_t inputSource;    // DMA input index + 5 for replay, else the sensor-interface index
  uint16_t blackLevel16;  // pedestal << (16 - raw bit depth); the detectors read it signed
  uint16_t pedestalGain;  // 8.8; the frame history's black compensation gain
  uint16_t frameRate;     // 8.8 frames per second
  uint16_t reserved1;
  float decimationRatio;  // at least 1.0
  uint8_t channel;        // capture channel, 0 to 5
  uint8_t aeValid;        // the frame may feed the exposure loop
  // The second switch of the exposure loop. The depth paths read this byte as their wide/super-wide
  // flag, and the slow-sync test of the tuning parameters compares it with `aeValid`.
  uint8_t aeValid2;
  uint8_t wbGainsNormalised;
  uint8_t startUp;  // while the start-up countdown runs
  uint8_t reserved2[3];
  uint32_t calValue[3];  // 8192 each without a lens-shading calibration
  uint16_t wbGain[4];    // R, Gr, Gb, B in 4.12
  uint32_t pixelFormat;  // raw pixel format index, as formatWord bits 16-23
  // The Bayer and white-balance set-ups' mode word: bits 8-11 equal to 1 select their bypass
  // colour mode, which passes the raw colours through at unity gain with the pipeline's pedestal
  // added back. It is not the capture filters' input mode of `formatWord`, which is 1 on every
  // frame that comes through memory; no capture filter writes this word, so it stays 0.
  uint32_t bayerModeWord;
  uint64_t requestKind;  // the filter's frame-request code
  // The frame's capture kind is the flash phase that the capture filter writes, `flash.aePhase`.
  uint32_t reserved23;
  uint32_t sensorFrameLength;  // lines; the frame-lines argument of bracketed frames
  uint64_t formatWord;         // format_word; the depth paths read its bytes 2 and 4
  uint8_t prepared;            // 1 in a fresh record
  uint8_t reserved4[3];
  uint32_t sensorId;  // the tuning parameters are looked up under it
  uint32_t tuningId;
  sFlashMetaData flash;  // its main-flash frame flag is one of the depth paths' event bytes
  uint32_t strobeValue;  // for a replayed main-flash frame
  // The semaphore that whoever waits for the lens controller's handling of this frame set; the
  // lens controller signals it. 0 (none) in a fresh record.
  uint32_t afDoneSemaphore;
  uint32_t hostAuxValue;

  // The exposure filter's and engine's view of the frame.
  uint16_t overlayGain;  // 8.8
  // 8.8, the gain applied after the sensor. The black-level curve of the tuning parameters is read
  // at totalGain x 256 / postGain, the sensor's share of the gain.
  uint16_t postGain;
  uint32_t frameExposure;  // pixel clocks
  uint16_t frameGainA;     // 8.8
  uint16_t frameGainC;
  uint16_t frameGainB;
  uint16_t sensorGain;       // 8.8
  uint16_t binningFactor;    // 8.8
  uint16_t aeUpdateCounter;  // the exposure update that this frame reflects
  uint32_t sensorConfig;     // context-switch configuration, 0 to 4
  uint16_t frameStamp;       // compared with the pending exposure record
  uint16_t reserved6;
  uint64_t frameEIT;
  uint32_t totalGain;  // 8.8, the sensor's and the ISP's gains together
  uint8_t sifrEnabled;
  uint8_t sifrStatus;  // bits 1-3 tested
  uint8_t flashFrame;  // a flash capture frame
  uint8_t autoSifr;    // read when no pending exposure record exists
  int32_t sifrCount;
  uint32_t ispGain;             // 8.8
  uint32_t statsNormalization;  // tile sums are multiplied by value / 8192 before clipping
  uint16_t wbGainR;             // 2.14
  uint16_t wbGainB;
  uint32_t cropRect[4];  // thousandths of the image
  // The capture kind. The depth paths act on 11, 13 and 18; the generation-12 control on 13.
  uint8_t captureKind;
  uint8_t flashFieldsSuppress;
  uint8_t skipMarkerA;  // either marker keeps the infrared exposure off the frame
  uint8_t probeFlag;
  uint8_t cameraKind;   // 1, 4 and others select bracketing tables
  uint8_t bracketSwap;  // of dual-camera bracketing
  uint8_t skipMarkerB;
  uint8_t frameKind;         // eMetaFrameKind
  uint32_t bracketModeWord;  // low byte 0xFF: not bracketed
  uint32_t projectorModeWord;
  uint8_t validPDE;    // the projector's depth estimate is valid
  uint8_t statsValid;  // 0: the exposure loop does not run on the frame
  uint8_t frameFlagB;  // tested together with statsValid
  uint8_t lockDeferral;
  uint32_t strobeType;  // 0 unlit, 3 lit, others projector patterns
  uint32_t qeltFlowType;
  uint32_t detectorFrameNumber;  // the number that the detectors print as "frNbr"
  // The address of the frame's PDP parameters, 0 for none: a number, so that the record holds no
  // pointer type and copies as plain bytes.
  uint64_t pdpParams;
  uint32_t debugFrameNumber;  // names the scene filter's debug files
  uint8_t sampleBitDepth;
  uint8_t pixelPacking;
  uint8_t bracketByte[2];  // logged by the face detector

  sAEMetaData ae;

  // The trailer.
  uint8_t hostInput;  // converted from host metadata; 0 in every new record
  uint8_t sensorVarFrameLength;
  uint8_t sifrInput;
  uint8_t sifrRawDma;
  uint32_t startedSlaveMask;  // 0 in every new record
  sLensControlMeta lensControl;
  sMetaAlgoInputs algo;
  sMetaFocusInputs focus;
  sMetaFlowInfo flow;
  sMetaBackEndInputs backEnd;
  uint32_t focusMovingWord;  // the depth paths read it at 3560; non-zero while the lens moves
  uint32_t zoomSequence;     // the controller's number of the zoom record in force
  sAFMetaData af;
  sAFEProcMetaData afeProc;
  sMetaGeometryInputs geometry;
  sMetaFaceDetectMaps fdMaps;
  // Split phase-detection readout, as the depth filter reads and writes it.
  uint32_t splitPdWidth;
  uint8_t splitPdDense[2];  // either selects the denser line decimation; the sensor's mode, flags
  uint8_t splitPdFactor;    // 1 << the horizontal shift of the processing
  uint8_t reserved9;
  uint32_t splitPdStride;
  uint32_t splitPdHeight;
  sMetaFaceDetectResult fdResult;
  uint32_t splitPdRoi[4];  // x, y, width, height
  uint32_t splitPdTimeUs;  // when the sensor's split-PD description was read
  // Written by the depth filter: startX, startY, endX, endY, sizeX, sizeY, byteStrideDX,
  // byteStrideScore, offset, scale.
  uint16_t splitPdOutput[10];
  sMetaHistoryInfo history;
  sMetaStatsInputs stats;
  sMetaWhiteBalanceInputs wb;
  sMetaFaceDetectPreOut fdPreOut;
  uint16_t faceOriginX;  // offset to the origin
  uint16_t faceOriginY;
  uint8_t faceCrop;
  uint8_t previewScaler;  // the host's preview-scaler switch
  uint8_t splitPdZoom;    // the zoom record's split phase-detection zoom flag
  uint8_t reserved13[5];
  sMetaPdafInputs pdaf;
  sMetaExposureInputs exposure;
  uint8_t eventMark;  // with the main-flash frame and the skip markers, marks the frame for dumps
  uint8_t reserved14[3];
  sMetaToneInputs tone;
  sMetaHrGains hr;
  uint16_t reserved15;
  int16_t colourReading;
  sMetaToneColour toneColour;
  sMetaRawBlackSifr rawBlackSifr;
  uint32_t frameCountWord;   // low 24 bits: the number that frames are paired by
  uint32_t stereoCropWidth;  // the front stereo path's crop source
  uint32_t stereoCropHeight;
  sMetaPdeRecord pde;
  int16_t engineShiftX;  // the depth engine's crop source width
  uint16_t reserved18;
  int16_t engineShiftY;
  uint16_t reserved19;
  sMetaBackEndWords backEndWords;
  // The frame's lens model, as the capture wrappers publish it at start of frame, in the order
  // of the distortion driver's record. The depth path reads the crop window, the second centre
  // (pixels; the principal point of the later stages) and the pixel size here. The header's
  // `cropRect` is the exposure's crop in thousandths; the lens's crop window is `lensCropRect`.
  sBTRect lensCropRect;  // the frame's crop window for the lens pair
  uint16_t crop[4];      // the crop window of the camera's lens: x, y, width, height
  float focusDistPx;     // the focus image distance in pixels
  float centreCorr[2];   // the optical centre with the host's correction
  float centre2Adj[2];
  float pixelSizeMm;  // what the depth path calls the frame's scale
  float scale;        // the lens's sensor width over its image width
  int32_t imageDistScaled;
  uint16_t frameValue;  // its low 16 bits
  uint16_t reserved21;
  uint16_t gmsCorrectionId;  // the applied correction
  uint16_t reserved22;
  float postureShift[2];   // pixels; (0, 0) when the camera has no focus device
  float centreAdj[2];      // the optical centre adjusted for binning and posture
  float secCentreCorr[2];  // the secondary calibration's corrected centre
  float secCentre2Adj[2];  // the secondary calibration's adjusted second centre
  float secCentreAdj[2];   // the secondary calibration's adjusted centre
  uint8_t hasSecondary;
  uint8_t reserved20[3];
  float gravity[3];
  float principalOffset[2];
  float pflScale;
  float focalPx;  // the published focal length in pixels
  sMetaFaceDetectInputs fd;
  float idealRadius[256];  // pixels
  float distortedRadius[256];
  uint16_t zoomOutputFactors[2];  // 1/1024; the zoom's pending output factors
  uint32_t projectorSubMode;      // eCIspProjectorSubMode: 0 to 4, 0x1000 without the pattern
  uint32_t probeMode;             // eCIspProjectorProbeMode: 1 and 2 check the probing pattern
  float projectorTemperature;
  sMetaStatsGen12Inputs statsGen12;
  sMetaCaptureCoreInfo captureCore;
  sMetaGen12Inputs gen12;
  sMetaMatchedWhitePoint matchedWhitePoint;  // copied from the master camera's white balance
  sMetaAlgoControl algoControl;
  // A vHDR frame's two exposures, as the vision resize reads their ratio and noise.
  sMetaVhdrExposure vhdrExposure[2];
  sMetaRawInputs raw;
  sMetaWarpInfo warp;
  sMetaQuilFrame quil;
};

// Fixed by the tuning parameters' slow-sync and black-level tests.
ASSERT_OFFSET(sMetaData, aeValid, 61);
ASSERT_OFFSET(sMetaData, aeValid2, 62);
ASSERT_OFFSET(sMetaData, postGain, 254);
ASSERT_OFFSET(sMetaData, totalGain, 288);
// Fixed by the depth paths.
ASSERT_OFFSET(sMetaData, frameCount, 4);
ASSERT_OFFSET(sMetaData, timestamp, 8);
ASSERT_OFFSET(sMetaData, channel, 60);
ASSERT_OFFSET(sMetaData, formatWord, 112);
static_assert(offsetof(sMetaData, flash) + offsetof(sFlashMetaData, mainFlashFrame) == 140);
ASSERT_OFFSET(sMetaData, captureKind, 328);
ASSERT_OFFSET(sMetaData, skipMarkerA, 330);
ASSERT_OFFSET(sMetaData, skipMarkerB, 334);
static_assert(offsetof(sMetaData, ae) + offsetof(sAEMetaData, projector) == 1580);
static_assert(offsetof(sMetaData, ae) + offsetof(sAEMetaData, patternlessSource) == 2644);
ASSERT_OFFSET(sMetaData, focusMovingWord, 3560);
ASSERT_OFFSET(sMetaData, splitPdWidth, 5204);
ASSERT_OFFSET(sMetaData, splitPdStride, 5212);
ASSERT_OFFSET(sMetaData, splitPdHeight, 5216);
ASSERT_OFFSET(sMetaData, splitPdRoi, 5232);
ASSERT_OFFSET(sMetaData, splitPdOutput, 5252);
ASSERT_OFFSET(sMetaData, faceOriginX, 7668);
ASSERT_OFFSET(sMetaData, faceOriginY, 7670);
ASSERT_OFFSET(sMetaData, faceCrop, 7672);
ASSERT_OFFSET(sMetaData, eventMark, 7960);
ASSERT_OFFSET(sMetaData, colourReading, 8050);
ASSERT_OFFSET(sMetaData, frameCountWord, 8108);
ASSERT_OFFSET(sMetaData, engineShiftX, 8144);
ASSERT_OFFSET(sMetaData, engineShiftY, 8148);
ASSERT_OFFSET(sMetaData, crop, 8184);
ASSERT_OFFSET(sMetaData, centre2Adj, 8204);
ASSERT_OFFSET(sMetaData, pixelSizeMm, 8212);
// Fixed by the order of the lens model's fields between the depth path's ones.
ASSERT_OFFSET(sMetaData, focusDistPx, 8192);
ASSERT_OFFSET(sMetaData, centreCorr, 8196);
ASSERT_OFFSET(sMetaData, scale, 8216);
ASSERT_OFFSET(sMetaData, imageDistScaled, 8220);
ASSERT_OFFSET(sMetaData, frameValue, 8224);
ASSERT_OFFSET(sMetaData, gmsCorrectionId, 8228);
ASSERT_OFFSET(sMetaData, lensCropRect, 8168);
ASSERT_OFFSET(sMetaData, postureShift, 8232);
ASSERT_OFFSET(sMetaData, centreAdj, 8240);
ASSERT_OFFSET(sMetaData, secCentreCorr, 8248);
ASSERT_OFFSET(sMetaData, secCentre2Adj, 8256);
ASSERT_OFFSET(sMetaData, secCentreAdj, 8264);
ASSERT_OFFSET(sMetaData, hasSecondary, 8272);
ASSERT_OFFSET(sMetaData, gravity, 8276);
ASSERT_OFFSET(sMetaData, principalOffset, 8288);
ASSERT_OFFSET(sMetaData, pflScale, 8296);
ASSERT_OFFSET(sMetaData, focalPx, 8300);
ASSERT_OFFSET(sMetaData, idealRadius, 8324);
ASSERT_OFFSET(sMetaData, distortedRadius, 9348);
ASSERT_OFFSET(sMetaData, projectorSubMode, 10376);
ASSERT_OFFSET(sMetaData, probeMode, 10380);
ASSERT_OFFSET(sMetaData, projectorTemperature, 10384);
// Ours, asserted so that the layout cannot drift.
ASSERT_OFFSET(sMetaData, ae, 376);
ASSERT_OFFSET(sMetaData, hostInput, 2864);
ASSERT_OFFSET(sMetaData, algo, 2936);
ASSERT_OFFSET(sMetaData, af, 3568);
ASSERT_OFFSET(sMetaData, afeProc, 4728);
ASSERT_OFFSET(sMetaData, history, 5272);
ASSERT_OFFSET(sMetaData, wb, 7528);
ASSERT_OFFSET(sMetaData, pdaf, 7680);
ASSERT_OFFSET(sMetaData, backEnd, 3544);
ASSERT_OFFSET(sMetaData, fdPreOut, 7656);
ASSERT_OFFSET(sMetaData, backEndWords, 8152);
ASSERT_OFFSET(sMetaData, fd, 8304);
ASSERT_OFFSET(sMetaData, warp, 10796);
ASSERT_OFFSET(sMetaData, statsGen12, 10388);
ASSERT_OFFSET(sMetaData, matchedWhitePoint, 10660);
ASSERT_OFFSET(sMetaData, algoControl, 10720);
ASSERT_SIZE(sMetaData, kMetaDataBytes);

}  // namespace irisk
