// The product controller's record of one camera channel, and its generation-8 extension. The
// controller keeps one of each per channel, zeroed at allocation, and only its own task touches
// them. Both are private to the controller: nothing outside the image sees their layout.
//
// Where a command layer names a member only by what it holds, the member is named here for that
// and its comment says which layer keeps it. A rectangle is x, y, width, height.
#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/abi/fe_stats_config.h"
#include "irisk/abi/rect.h"
#include "irisk/abi/zoom_command.h"
#include "irisk/records/capture_info.h"
#include "irisk/records/flow_numbers.h"
#include "irisk/records/sensor_noise_model.h"
#include "irisk/records/zoom.h"

namespace vrm {
class CBufferPoolDynamic;
class CBufferPoolStatic;
class CFilter;
class CPipe;
}  // namespace vrm

namespace irisk {

class CAEBase;
class CAFBase;
class CAFilterBase;
class CAWBBase;
class CDPCOrvak;
class CFEStat;
class CICBase;
class CLSC;
class CLTM;
class CToneCurve;
class CVisionResize;

inline constexpr unsigned kMaxChannels = 6;
inline constexpr uint32_t kNoConfiguration = 0xFFFF;  // `configNum` before a selection
inline constexpr unsigned kIsoTableEntries = 14;
inline constexpr unsigned kSensorNoiseModels = 13;
inline constexpr unsigned kAeTableEntries = 16;
inline constexpr unsigned kOutputCount = 3;  // preview, preview scaler 1, capture
inline constexpr unsigned kAeIntegrationTableMessageBytes = 212;

/// Where a back-end output writes, as the host configured it.
struct sDSCOutputConfig {
  uint32_t x;
  uint32_t y;
  uint32_t width;
  uint32_t height;
  uint32_t paddingRows;
  uint8_t compression;
  uint32_t format;
  uint32_t colourRange;
  uint32_t strides[3];  // per plane
  uint32_t spare;
  uint32_t bufferHeight;
};

/// What the tuning allows of the sensor and front-end crops. An alignment a applies as value & -a.
struct sCropOption {
  uint8_t enable;  // the sensor crop is allowed
  uint8_t frontEndCrop;
  uint16_t sensorAlignX;
  uint16_t sensorAlignY;
  uint16_t frontEndAlignX;
  uint16_t frontEndAlignY;
  uint8_t sensorCropFlag;
  uint8_t useCase;
};

struct sDSCZoomFactors {
  uint16_t outputs[3];  // 1/1024; set-up 1024 each
  uint8_t bPerOutput;
  uint16_t pending[2];  // the two-camera switch-over's output factors, applied at configuration
};

struct sDSCMaxOutSize {
  uint32_t width;
  uint32_t height;
  uint32_t words[2];
};

struct sDSCAeTableEntry {
  uint64_t integration;
  uint32_t gain;
};

struct sIsoCharacterisation {
  uint32_t words[2];
};

struct sDSCChannelInfo {
  uint64_t channel;                 // its index in the controller's array
  vrm::CBufferPoolDynamic** pools;  // `kPoolKinds` entries, by `CImageFlowDynamicPooID`
  CICBase* icFilter;
  CAFBase* afFilter;
  CAEBase* aeFilter;
  CAWBBase* awbFilter;  // null when the channel has no white balance
  CLSC* lscFilter;
  CLTM* ltmFilter;
  CToneCurve* toneCurveFilter;
  vrm::CFilter* depthHistFilter;  // null without a depth-histogram processor
  vrm::CPipe* pipeReprocess;      // "PipeReprocess": the channel's input pipe
  vrm::CPipe* pipeOfflineFD;
  vrm::CPipe* pipeGeneralProcess;
  vrm::CPipe* pipeUserAgent;
  vrm::CPipe* pipeOfflineFDDcn;
  uint8_t setupFlagA;
  uint8_t setupFlagB;
  uint8_t bMultiCamMember;
  uint8_t bLocalRawOut;  // also the local-raw-buffer flag of the raw-output command
  uint8_t bSyncFlow;
  uint8_t bSecondaryStatAF;  // generation 12: the byte after `bSyncFlow`
  uint8_t bZoomMargin;
  uint8_t bFrameSkipSlave;
  uint32_t skipRatio;
  uint32_t streamDecimation;
  uint32_t flowMode;  // 1 synchronised; 3 otherwise, or 3 and 4 in generation 12
  uint8_t bStandby;
  uint8_t bStandbyRequest;
  uint8_t bRecycling;
  uint8_t bRecycleWithoutSink;
  uint16_t hwInfoWord;
  uint32_t prevConfigNum;
  uint32_t configNum;
  sCICConfigurationGet config;  // the capture filter's description of `configNum`
  uint32_t bContextSwitch;      // the context-switch mode
  uint32_t ctxSwitchConfig;     // 0xFFFF none
  uint64_t maxCtxWidth;
  uint64_t maxCtxHeight;
  uint32_t ctxInitWord;
  uint8_t ctxInitBytes[5];
  sCIspRect sensorCrop;
  int32_t activeX;
  int32_t activeY;
  uint32_t sensorWidth;  // 640 x 480 when the channel has no hardware
  uint32_t sensorHeight;
  sCIspRect activeRect;
  uint8_t bCropFlag0;  // crop state, cleared at configuration selection
  uint8_t bCropFlag1;
  uint8_t bCropFlag2;
  uint8_t bCropFlag3;
  uint8_t bPreviewScaler0;
  uint8_t bPreviewScaler1;
  uint8_t bPreviewScaler2;
  uint8_t bZoomLimitByFullRes;
  uint8_t previewScaler;  // 0, 1 or 2
  int32_t initOne;
  sCIspRect fdCrop;
  sCIspRect fdRegion;  // thousandths of the preview crop; the face-detection window
  uint16_t binningH;   // 1 = 2x, 2 = 4x
  uint16_t binningV;
  uint32_t configWord40;
  uint16_t configSyncWord;
  int32_t sensorId;  // also the identifier of the last successful sensor install
  uint32_t bayerFirstPixel;
  uint64_t metaRecordCount;
  uint32_t frameLengthMin;
  uint32_t frameLengthMax;
  uint16_t maxFrameRate;  // 8.8
  uint16_t maxFrameRateCopy;
  uint16_t configWord46;
  uint16_t configWord52;
  uint16_t configWord54;
  uint32_t property1Value;  // flow-type override; the DSC streaming mode
  uint32_t multiCamSlot;    // -1 outside a session
  uint32_t rawOutMode;      // the flow type, an `eImageFlowStreamingMode`
  uint32_t property4Value;
  uint8_t property4ReadBit0;
  uint8_t property4ReadBit1;
  sCropOption cropOption;
  sCIspRect procWindowRect;
  uint32_t hwInfoByte;
  uint32_t hwFlag1;
  uint32_t hwFlag2;
  uint32_t procWindowWords[3];
  uint8_t bConfigSelected;  // also the "sensor configuration count" that the set-file load tests
  sDSCOutputConfig outputs[kOutputCount];
  // Crops of preview scaler 0 (the BES crop of output 0), preview scaler 1 (output 1), the
  // full-resolution size (an auxiliary crop), preview scaler 2 (the YCC crop) and the
  // full-resolution size again (the other auxiliary crop).
  sCIspRect previewCrops[5];
  sCIspRect* activePreviewCrop;
  uint16_t fdInputWidth;
  uint16_t fdInputHeight;
  uint16_t fdOutputSize[2];
  uint32_t fdSource;  // 1: preview scaler 1's geometry; 0: the processing size
  uint16_t captureWidth;
  uint16_t captureHeight;
  uint16_t invWbGainR;  // 0x10000000 / the sensor's gain; the colour-calibration inverse gains
  uint16_t invWbGainB;
  uint16_t focusLimitLow;  // the stored native focus limits
  uint16_t focusLimitHigh;
  uint8_t bHasFocus;  // the focus-actuator flag: focus commands run only here
  uint64_t procPixelCount;
  uint8_t bFdOutputRequest;
  uint32_t fdState;  // 0 disabled, 1 enabled, 2 started
  uint32_t fdMaxFaces;
  uint32_t fdFaceLimit;
  uint32_t fdWidthTarget;
  uint32_t fdHeightTarget;
  uint32_t fdFlags;  // the face-detection enable mask: bit 0 neural detector, bit 1 the second
  sCIspRectNormalized* afWindow;
  uint8_t aeEnabled;  // exposure running
  uint8_t aeRestore;
  uint8_t awbEnabled;
  uint32_t sifrMode;
  uint8_t bNoSensorType3;
  uint8_t bHighFpsAf;
  uint8_t toneCurveEnabled;
  uint8_t toneCurveLock;
  uint32_t aeMaxGain;
  uint32_t aeGainLimit;
  uint32_t setupWordA;
  uint32_t setupWordB;
  struct {
    uint32_t first;
    int16_t values[23];
    uint32_t last;
  } clearedAtSetup;
  vrm::CBufferPoolStatic* controllerMetaPool;
  uint8_t bIdealColorCal;
  uint16_t idealColorCal[4];  // low-CCT R/G, B/G, high-CCT R/G, B/G
  uint8_t bAbsColorCalOverride;
  uint16_t absColorCalOverride[4];
  uint16_t rawWidth;
  uint16_t rawHeight;
  uint8_t* afFocusFlag;
  uint16_t flowBufferCount;
  uint16_t reprocessWord;
  uint32_t reprocessMask;
  uint8_t bToneCurveViaLtm;
  uint64_t extraStreamingBuffers;
  uint32_t fullResWidth;
  uint32_t fullResHeight;
  sDSCMaxOutSize maxOutSize[2];
  uint16_t zoomRefWidth;  // a copy of the FES output width: the FES reference width
  uint8_t bSensorPresent;
  uint8_t bStarted;
  sDSCZoomFactors zoomFactors;
  uint8_t bZoomFlag;
  sSensorNoiseModel* sensorNoiseModels;  // `kSensorNoiseModels` entries
  sCIspRect savedPreviewCrops[3];
  uint16_t procWidth;
  uint16_t procHeight;
  uint16_t ltmWord;
  uint8_t bLtmFlagA;
  uint8_t bLtmFlagB;
  uint16_t procSizeCopy[2];
  uint16_t maxFesSize[2];
  uint8_t pdafSensorInfo[40];  // the phase-detection filter's sensor description
  struct {
    uint32_t a;  // 5000
    uint32_t b;  // 2
    uint64_t c;  // 1
    uint64_t d;  // 0
  } initWords;
  uint8_t bZoomOutputLimit;
  uint8_t bQuadraFullRes;
  uint32_t quadraMode;
  uint8_t bSbsStill;
  uint8_t sbsOverride;  // 0xFF: follow the tuning
  uint8_t binningShift;
  uint8_t bDualRscl;  // generation 12: the byte after `binningShift`
  uint32_t rawOutSelect;
  uint32_t rawFormat;
  uint32_t rawPackType;  // 0: packed in 16-pixel groups
  uint8_t rawModeByte;   // also the replay SIF DMA enable
  uint8_t bRawPacked;
  uint8_t rawSpareByte;
  uint32_t sensorType;      // 1 infrared
  uint16_t procLimitWidth;  // the two-camera zoom's switch-over factors
  uint16_t procLimitHeight;
  uint32_t property4353Value;
  uint16_t aeTableCount;
  uint8_t bAeTable;
  sDSCAeTableEntry aeTable[kAeTableEntries];
  void* bufferRefs[7];
  uint8_t auxSclFlags[3];  // on, second switch, level
  uint16_t auxSclWord;
  uint8_t bAuxSclPyr;
  uint8_t bSplitPd;
  uint32_t splitPdSize;
  uint16_t splitPdWord;
  uint8_t bSifr;
  uint8_t bHrEnabled;
  uint16_t sifrWord;
  sCIspCmdChZoomFactorSet zoomCommands[4];  // the last zoom commands, as the host sent them
  uint8_t bZoomPending;
  uint32_t zoomWord;
  uint8_t scl1MaxOutSel;  // output 1 scales output 0's picture; the secondary-scaler source
  uint8_t bZoomInit;
  uint8_t bBoardFlag;
  uint8_t bZoomFlag2;
  uint8_t bZoomFlag3;
  uint8_t syncMultiplier;
  uint32_t setfileWordA[kMaxChannels];
  uint32_t setfileWordB[kMaxChannels];
  uint8_t flowByte;  // also: the tile buffers start at the top of the front-end picture
  uint8_t bTileGdc;  // also: a start asks for the colour back end's tile buffers
  uint16_t flowWord;
  uint16_t localRawMode;  // 1: the master channel allocates the group's raw buffers
  uint8_t spareByte;
  uint32_t hwInfoA;
  uint32_t hwInfoB;
  uint32_t hwInfoC;
  uint8_t bCh2BoardFlag;
  // The camera's two field-of-view ratios against the group's reference, 1024 = 1.0; handed
  // to the capture filter at set-up.
  uint16_t multiCamFovDelta[2];
  uint32_t pyramidOutputMode;  // 1 or 3: the pyramid takes an output's format
  uint32_t tileBufferFormat;   // of the tile buffers, and of a pyramid that takes no output's

  // Generation 12 (the windows are filled by the generation-8 window commands).
  sCIspRectNormalized aeWindows[8];
  sCIspRectNormalized afWindows[16];
  sCIspRectNormalized awbWindows[8];
  uint32_t afWindowCount;
  uint16_t histWindow[4];  // per mille
  uint8_t bHistWindow;
  uint8_t bLocalHistDefault;
  uint8_t bLocalHist;
  uint16_t afFdWindow;
  uint16_t ltmWidth;  // the local tone mapping's size and buffer count as last applied
  uint16_t ltmHeight;
  uint16_t ltmMode;
  uint32_t vioDownScaleFactor;

  // Zoom, crop and statistics windows (the generation-8 layer).
  sCIspRect frontEndCrop;
  sCIspRect fesCrop;
  sCIspRect bes1xCrops[2];  // the crops of outputs 0 and 1 at zoom 1.0x
  int32_t fullResX;         // the full-resolution region's origin; its size is `fullResWidth`
  int32_t fullResY;
  uint32_t zoomSequence;
  uint32_t residualCropSwitch;
  uint8_t bFesZoom;  // set once the host has given an FES output size
  uint8_t bNoVerticalFrontEndCrop;
  uint8_t bNoBesOffset;
  uint8_t yccZoom;
  uint8_t bFdOutput;
  uint8_t bZoomApplied;
  uint16_t multiCamZoomMark;
  uint8_t multiCamZoomEntry[8];  // this channel's entry of the last multi-camera zoom
  // The last multi-camera zoom command: a u16 entry count at byte 8, then up to six entries of 8
  // bytes, each beginning with a u16 channel.
  alignas(4) uint8_t multiCamZoomCommand[60];
  uint16_t hostFesOutputSize[2];
  sCIspRect scalerCrops[2];
  // The crops that the host asked for, of output 0, output 1 and the YCC output.
  sCIspRect requestedCrops[3];
  sCIspRect scalerSourceRect;  // the sensor-side rectangle that the scaler crops lie within
  sZoomSize scalerInputSizes[2];
  // From requested coordinates to sensor coordinates: x' = x nx / dx + ox, likewise for y.
  struct {
    uint32_t nx;
    uint16_t dx;
    uint32_t ny;
    uint16_t dy;
    uint32_t ox;
    uint32_t oy;
  } cropMapping;
  uint8_t bCropSet[4];        // scaler 0, scaler 1, YCC, YCC capture
  uint8_t bOutputEnabled[5];  // output 0, output 1, YCC, auxiliary 2, auxiliary 4
  uint8_t bFesAutoAdjust;
  uint8_t bFesAdjustRequest;
  uint8_t bFesReadjust;
  uint8_t bCentreFov;
  uint8_t bBeVirtualCrop;
  uint8_t bOutputConfigured[kOutputCount];
  uint8_t bStatWindowsSet;
  uint32_t scalerCropZoomMode;
  uint32_t yccFormat;
  uint32_t yccWidth;
  uint32_t yccStride;
  uint32_t bytesPerLine;
  uint8_t bAfWindowEnable[16];
  uint8_t bFpWindow;  // the fixed-pattern statistics window
  sCIspRectNormalized fpWindow;
  uint8_t bLtmEnable;
  uint8_t bSecondaryBound;
  uint8_t statDecimation[2];  // the statistics' horizontal and vertical decimation shifts
  uint8_t bRowSums;           // the statistics measure the luma row sums of the preview
  sCIspRect captureCrop;
  uint8_t bCaptureCropSet;
  uint32_t previewStream;
  uint16_t fullResShading[4];  // the full-resolution shading table's geometry
  uint8_t bFullResShading;
  uint16_t mbnrBufferSize[2];
  uint8_t bToneCurveSuspended;
  uint8_t yccCompression;
  uint32_t yccPlaneFactor;
  uint32_t yccCapturePlaneFactor;
  uint32_t yccColorRange;
  int32_t afWindowSum;      // every focus window that the host stores adds its index
  uint8_t bLuxTableSet[5];  // the host has set lux-adaptation table 0-4
  uint8_t bVhdr[2];         // video HDR on: both set and cleared together by the host
  uint8_t bEdgeMap;         // the statistics' pixel output carries the edge map
  uint8_t bLscTableSet;     // the host has given the lens shading its table

  // Bracketing, focus-now and raw reprocessing (the generation-8 layer).
  uint8_t afFocusNow[44];  // the host's last focus-now command, copied whole
  uint32_t captureMode;    // -1 not set
  uint32_t bracketingTag;
  uint32_t rawReprocessMode;  // 0 off, 1 on, 2 the focus and zoom paths' mode
  uint16_t dualBracketCount;
  uint16_t dualBracketValues[12][2];
  uint32_t bracketingFocusMode;
  // The last focus-delta command: the count (at most 12), then the deltas of the first and of the
  // second kind.
  uint16_t bracketFocusDeltaCount;
  int16_t bracketFocusDeltas[2][12];
  // A projector locked against manual exposure, unless the override is set as well.
  uint8_t bProjectorLocked;
  uint8_t bProjectorLockOverride;
  // The host's last gamma curve for the statistics, laid out as its message: 257 u16 from byte 12.
  alignas(4) uint8_t setfileGammaBlock[12 + 2 * 257];
  uint32_t afWindowsPending;
  // The host buffers of the current general-process request, linked: input metadata, output
  // metadata, input, then up to five outputs.
  void* generalProcessBuffers[8];
  uint16_t blackLevel;

  // Configuration, buffers and raw reprocessing (the base command layer).
  uint8_t bSharedWithPartner;    // buffer return also runs on the partner channel
  uint8_t forcedDmaCompression;  // 0xFF: none
  uint8_t bSifCompression;       // as last applied to the sensor interface
  uint8_t bSifCompanding;
  uint32_t sifMode;  // the sensor interface's mode; 2 replay
  uint32_t reprocessOutputFormat;
  sIsoCharacterisation isoTable[kIsoTableEntries];
  uint8_t bPoolInUse[kPoolKinds];  // kinds 1, 6, 7 and 9 are marked
  uint32_t replayState;

  // Exposure, focus and lens commands.
  uint8_t bAeAttached;
  uint8_t bAeSuspended;
  uint8_t bNoReconverge;   // the next flash-parameter command must not re-converge the exposure
  int16_t bracketingMode;  // -1 none; consumed by every frame-history capture
  uint32_t oisBracketingMode;
  uint16_t maxFrameRateSet;  // 8.8, as the host sent them; 0 none
  uint16_t minFrameRateSet;
  uint32_t gainCap;
  alignas(4) uint8_t aeIntegrationTable[kAeIntegrationTableMessageBytes];  // table type 4's message
  uint32_t focusHintMode;  // 1 one-shot, 2 peak tracking
  uint32_t peakTrackingStart[2];
  // The full-resolution shading table's geometry as the host gave it, and whether it did.
  uint16_t fullResLscGeometry[4];
  uint8_t bFullResLscGeometry;
  uint32_t oisType;     // 0: no OIS actuator
  uint32_t apsType;     // closed-loop APS; 0 none
  uint32_t apsAltType;  // the alternative position-sensor model; 0 none

  // Face detection.
  uint32_t fdInputWords[2];
  uint32_t cropMode;  // 1: the face-detection window is scaled by the output's crop
};
// The generation-12 layer names these two bytes by their neighbours.
static_assert(offsetof(sDSCChannelInfo, bSecondaryStatAF) ==
              offsetof(sDSCChannelInfo, bSyncFlow) + 1);
static_assert(offsetof(sDSCChannelInfo, bDualRscl) == offsetof(sDSCChannelInfo, binningShift) + 1);

/// The generation-8 layer's own per-channel state. Sized as its allocation, 320 bytes a channel.
struct sDSCChannelInfoSule {
  CFEStat* primaryStatFilter;
  CDPCOrvak* dpcFilter;
  uint8_t bTemporalFilter;
  uint8_t temporalFilterFlag;  // 1; handed to the temporal filter's configuration
  uint8_t switches[3];         // set-up 1, 1, 0; the second enables the raw noise filter
  uint16_t temporalFilterParams[2];
  // The reference frames' address where the flow hands one out; this image's flow keeps them in
  // the video flow's pool, and the stride below marks them as held.
  void* tfReferenceBuffer;
  uint32_t tfState;  // 2 configured, 0 off
  void* motionHistoryBuffer;
  uint32_t tfReferenceStride;  // non-zero while the reference frames are held
  uint32_t motionHistoryStride;
  uint16_t statGrid[2];     // 16 x 16 by default
  uint16_t statWindow[4];   // thousandths of the frame
  int32_t statPixelSource;  // -1 none
  uint8_t bSetfileCsc;
  uint8_t bSetfileColorHist;
  uint8_t bSetfileGamma;
  sFEStatCSCConfig cscConfig;
  uint8_t* setfileGamma;  // its 257 u16 entries start 12 bytes in
  // The statistics filter's second colour-space conversion (`sFEStatCSC2Config`), kept whole.
  alignas(2) uint8_t csc2Config[42];
  sFEStatColorHistConfig colorHistConfig;
  uint16_t clearedWord;
  uint8_t bLocalHistEnable;
  uint32_t localHistRequest;
  uint32_t setupWords[2];  // 0 and 4
  uint32_t dataFile18[2];  // address and size of data file type 18
  CVisionResize* visionResize;
  uint16_t visionResizeOutput[2];  // 216 x 256 for an infrared channel without one
  sCIspRect visionResizeCrop;
  uint32_t visionResizeFormat;  // of the raw resizer's output, 0-4
  uint8_t bRawAverage;
  uint8_t visionControl;     // the back end's vision output is on
  uint16_t radialGainScale;  // of the raw noise filter's radial gains, as the host set it
  uint8_t bRadialGainsSet;
  uint8_t reserved[3];
};

/// The temporal filter holds its reference frames from its start until its stop.
inline bool TemporalFilterHeld(const sDSCChannelInfoSule& sule) {
  return sule.tfReferenceStride != 0 || sule.tfReferenceBuffer != nullptr;
}
static_assert(sizeof(sDSCChannelInfoSule) == 320, "the controller allocates 320 bytes a channel");

}  // namespace irisk
