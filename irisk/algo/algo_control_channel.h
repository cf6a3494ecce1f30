// One channel of algorithm control: `sAlgoControlChDescr`, with its queues, its frame in work, the
// state of its multi-pass and multi-step frames, its held buffers and the parameters that the
// commands store for the next frame's set-up. The filter keeps one per channel, zeroed at
// construction; only the filter's task touches them.
//
// Statistics: `sAlgoControlStatCfg` is what the statistics commands set for one front-end
// statistics block. A block measures a crop of its input decimated by 2^hShift x 2^vShift;
// full-frame rectangles are kept as requested and mapped whenever they are programmed.
#pragma once

#include <cstdint>

#include "irisk/abi/bracketing_tuning.h"
#include "irisk/abi/rect.h"
#include "irisk/algo/algo_control_frame_setup.h"
#include "irisk/algo/algo_control_types.h"
#include "irisk/bases/image_sensor_records.h"
#include "irisk/records/awb_metadata.h"
#include "irisk/records/lens_shading.h"
#include "irisk/stats/fe_stat_commands.h"
#include "vrm/containers/CMsgQueue.h"
#include "vrm/io/sCIOObjectCmd.h"

namespace vrm {
class CBuffer;
struct sFSM;
}  // namespace vrm

namespace irisk {

class CAlgoControl;
class CFlowControl;
class CAdaptiveLS2;
class CISPBESProcDrvWexa;
class CISPCLRProcDrvWexa;
class CISPFEStatsDrvWexa;
class CISPLOSTRADrv;
class CISPMSProcDrvWexa;
class CISPNOIProcDrv;
class CISPRawProcDrvWexa;
class CLensShadingQuil;
class CLSCCalibration;
class CIspEngineClient;
class CIspHWRegConfigWexa;
class CLuxAdaptiveController;
class CVisCtrlDrv;

/// A queued frame request or outgoing frame: a buffers entry of the framework's message queue,
/// with its payload (the request's extra information, or an sAlgoControlProcessedFrame) after it.
using sEntry = vrm::CMsgQueue::sEntry;
inline constexpr uint64_t kEntryPayloadBytes = 80;
inline constexpr uint64_t kEntryBytes = vrm::CMsgQueue::EntrySize(kEntryPayloadBytes);

inline constexpr unsigned kStatBlocks = 2;
inline constexpr unsigned kStatHeaderBytes = 19528;
inline constexpr unsigned kStatTileAreaOffset = 19584;  // where the DMA areas of a buffer start
inline constexpr unsigned kAeAwbWindows = 8;
inline constexpr unsigned kAfWindows = 16;
inline constexpr unsigned kStatComponents = 16;
inline constexpr unsigned kFlowTypes = 3;
inline constexpr unsigned kDmaEnableBytes = 42;
inline constexpr unsigned kOutputEnableBytes = 7;
inline constexpr unsigned kCurveEntries = 257;
inline constexpr unsigned kVisionResOutputs = 4;

/// An AF window as it was when a bracket capture began.
struct sSavedAFWindow {
  uint8_t enabled;
  sBTRect rectangle;  // full-frame
};

/// One statistics block's configuration. Rectangles are full-frame, as requested.
struct sAlgoControlStatCfg {
  uint8_t statEnable;  // the block is in use by the channel
  // Decimation and crop.
  uint8_t hShift;
  uint8_t vShift;
  uint8_t decimationUpdated;    // re-apply the windows at the next frame
  uint8_t decimationConfig[2];  // horizontal, vertical shift from the next frame
  uint32_t inputWidth;
  uint32_t inputHeight;
  sBTRect crop;  // x, y the origin; width, height 0 for the whole input
  // Windows and regions.
  sBTRect aeAwbWindows[kAeAwbWindows];
  sBTRect afWindows[kAfWindows + 1];  // the last entry is not used
  sBTRect bracketAFWindows[kAfWindows];
  uint8_t bracketWindowsConfigured;
  uint8_t bracketRestorePending;  // the next frame restores `savedAFWindows`
  sSavedAFWindow savedAFWindows[kAfWindows];
  sBTRect componentRegions[kStatComponents];
  uint8_t componentEnables[kStatComponents];
  // The AF windows that follow faces or float.
  uint16_t faceAFWindowIndex;  // 0xFFFF none
  uint16_t faceWindowScale;    // unsigned Q12
  uint8_t faceAFEnable;
  uint8_t faceAFEnableChanged;
  uint8_t faceAFSourceEnable;
  uint8_t faceAFActive;  // the primary face is large enough to drive the window
  uint8_t faceDenseAFSet;
  uint64_t faceAFSourceChannel;
  sBTRect faceAFWindow;            // as last applied
  sBTRect faceAFWindowHw;          // as last read back from the driver
  uint32_t faceAFWindowNorm[4];    // the applied face box, thousandths
  float faceSize;                  // diagonal of the last primary face box, face pixels
  sBTRect awbFaceWindow;           // face pixels
  uint16_t floatingAFWindowIndex;  // 0xFFFF none
  sBTRect floatingAFWindow;
  sBTRect floatingAFWindowHw;
  uint32_t afWindowsSetWord;  // kept only
  // Tiles, crop-scale window, shading grid, thumbnails, local histogram.
  uint16_t tileIntervalH;
  uint16_t tileIntervalV;
  sBTRect cropScaleRect;
  uint16_t cropScaleValues[2];  // kept only
  uint8_t cropScaleUpdated;
  uint16_t lscGridIntervalX;
  uint16_t lscGridIntervalY;
  uint16_t lscGridOffset[2];
  uint16_t lscGridSpacing[2];
  uint16_t thumbnailDownsampleX;
  uint16_t thumbnailDownsampleY;
  uint16_t localHistBlockWidth;
  uint16_t localHistBlockHeight;
  sCFEStatFPNSConfig fpnsConfig;  // as given
  // The host's statistics black level per Bayer channel, in 16-bit units, and its gain: the
  // generation layer adds the frame's black level to these offsets each frame.
  uint32_t blcOffsetA[4];
  uint32_t blcOffsetB[4];
  uint16_t blcGain[4];
  // Read back from the driver after a set.
  int16_t cscCoefficients[9];
  int16_t csc2Coefficients[9];
  int16_t afHorzFiltCoefficients[4][4];
  // Kept only.
  uint16_t lumaWeights[3];
  uint32_t pixelOutputSrc;
  uint32_t pixelOutputDest;
  uint8_t localHistMetaDataEnable;
  uint8_t rawAvgMode;
  PDAF::Sensor pdpSensorInfo;
  // Which outputs of each flow type take this block's statistics.
  uint8_t outputEnables[kFlowTypes][kOutputEnableBytes];
  uint8_t statsOutConfig[9];
  // A colour-histogram capture that the next frame's statistics fill.
  uint8_t colorHistCaptureRequest;
  uint32_t* colorHistCaptureDest;
  uint32_t statsBufferSize;  // from the last header fill
  uint8_t focusPixelStatEn;  // the phase-detection pixels are measured
};

/// The noise-reduction parameters of one use case.
struct sMbnrUseCase {
  uint32_t mbnrMode;
  uint8_t chEn;
  uint8_t lumaStrength[10];
  uint8_t reserved;
};
ASSERT_SIZE(sMbnrUseCase, 16);

/// The manual overrides of white balance, colour correction and the tone curves.
inline constexpr unsigned kManualControlTypes = 6;
struct sAlgoControlManual {
  uint32_t mode[kManualControlTypes];  // eControlType: 2 uses the manual values
  uint16_t wbGain[2][4];               // R, Gr, Gb, B per set
  int16_t ccm[9];
  uint16_t gtc[kCurveEntries];
  uint16_t ltmGtc[kCurveEntries];
  uint8_t* pLTMData;  // heap, freed with the filter
  uint32_t ltmDataCapacity;
  uint8_t ltmFlag;
  uint16_t ltmCount;
  uint8_t ltmUpdated;
};

/// One flow type's colour conversion.
struct sAlgoControlCsc {
  int16_t coefficients[9];
  uint8_t settings[48];  // sCLRProcCSCSettings
};

/// One back-end scaler output.
struct sBesOutput {
  uint32_t outW;
  uint32_t outH;
  uint32_t outFormat;
  uint8_t outEn;
  uint8_t pendingOutEn;  // a switch waiting for its frame
  uint8_t pendingValue;
  uint8_t recorded;  // the state of the other outputs when it was switched
  uint32_t pendingOutFrame;
  sBTRect scalerCrop;
};

/// What the per-frame tuning selection leaves for the generation layer.
struct sFrameTuning {
  uint8_t mbnrStrength[12];
  uint8_t mbnrHw;
  uint8_t rnfStrength;
  uint8_t colour;
  uint8_t noise;
  uint8_t toneCurveType;
  uint8_t tuning[2];
  uint8_t sqrtToneCurve;
  uint32_t hostMetaValue;
  uint32_t totalGain;   // 8.8
  uint32_t secondGain;  // 8.8
  uint32_t hrGain;
  float fsclScale;
};

/// What the commands of set-up, properties, features, raw and colour processing, noise, lux,
/// outputs and face detection store for the next frames. A reset zeroes it, keeping the manual
/// LTM block.
struct sAlgoControlCmdParams {
  // Properties (the numbered switches of PropertyWrite).
  uint32_t visOn;
  uint32_t visEff;
  uint8_t prop1402En;
  uint8_t prop1403En;
  uint8_t prop1404En;
  uint8_t prop140CEn;
  uint8_t prop140FEn;
  uint8_t prop1423En;
  uint8_t ltmFreeze;  // the LTM set-up neither chooses nor re-samples curves; cleared at stop
  uint8_t ltmMetaDataEn;
  uint8_t rawResizeMode;

  // Feature switches, vision outputs and manual control.
  uint8_t visResEn[kVisionResOutputs];
  sBTRect visResCrop[kVisionResOutputs];
  uint32_t visResWidth[kVisionResOutputs];
  uint32_t visResHeight[kVisionResOutputs];
  uint8_t visResSizeChanged;
  uint8_t awbSuspended;
  uint8_t focusPixelEn[6];
  uint8_t rawPdpEn;
  uint16_t keyPointCfg[4];  // param0, param1, stepX, stepY
  uint64_t metaDataRequired[2];
  sAlgoControlManual paramManual;
  float aeMasterSlaveRatio;
  uint8_t vioEn;

  // Raw processing.
  uint16_t blcLevel[2][4];
  uint32_t blcGain[4];
  uint16_t zeroBias;
  uint8_t rnfEn;
  uint8_t rnfKnob;
  uint8_t rnfKnobCmd;
  uint8_t rnfKnobGainAdaptEn;
  uint16_t rnfKnobGainCount;
  uint16_t rnfKnobGains[8];
  uint8_t rnfKnobValues[8];
  uint8_t rnfRadiusScale;
  uint16_t rnfRadialGain[kCurveEntries];  // 4096 = 1.0
  sBTRect fsclCrop;
  uint16_t fsclOutputSize[2];
  uint8_t pdafSensor[40];
  uint8_t pdcRawEn[2];
  uint8_t fpcDataEn[2];

  // Shading. The host's configurations point into the channel's own copies.
  const sCIspCmdOrvakChLSCConfigure* lsFullImageCfg;
  const sCIspCmdOrvakChFlashLSCConfigure* flashLsCfg;
  uint8_t flashLsCfgValid;
  uint8_t lsCropped[64];
  uint8_t lsCroppedValid;
  uint32_t lsMode;
  uint8_t lsModeIs1;

  // Noise reduction, temporal filter, sharpening.
  uint8_t dualRsclEnable;
  uint8_t mbnrCfgChanged;
  uint8_t msMbnrFlags[3];
  uint16_t tfSize[2];
  uint8_t tfSwitch;
  uint32_t tfRestart;
  uint8_t tnrAvgEn;
  uint32_t tnrAvgMode;
  uint32_t tnrAvgCounter;
  uint32_t tnrAvgFrameCount;
  float ctfParam[16];
  uint8_t ctfParamValid;
  uint8_t shKnob[kAlgoControlUseCases];
  uint8_t nfKnob;
  uint8_t cnfKnob;  // in effect: the lux adaptation of the last programmed frame
  uint8_t cnfEnAlt;
  uint8_t lceKnob[kAlgoControlUseCases];
  uint8_t laSuspended[5];

  // Colour, tone mapping, histograms and thumbnails.
  uint16_t gammaTable[kCurveEntries];
  sAlgoControlCsc cscCfg[2];
  uint16_t thumbEn[6];
  uint16_t thumbCount;
  uint16_t thumbDownsample[2];
  uint32_t localHistSel;
  uint8_t hithSwitchA;
  uint8_t hithSwitchB;
  sBTRegion hithRegion;
  sBTRegion hithRegion2;
  int32_t ltmGrid[2];       // the tone-mapping grid's start phase
  uint16_t ltmGridSize[2];  // and its blocks' width and height, in pixels
  uint32_t ltmProcMode;
  uint32_t hithSectionOffsets[3];  // of the histogram-and-thumbnail statistics buffer
  uint32_t hithSectionSizes[2];    // of its first two sections
  sBTRect clrProcCrop[2];
  uint8_t clrZoomUpdate;

  // Back-end outputs, scaler and geometric correction.
  uint16_t outExtraLines[kBackEndOutputs];
  uint16_t outBufW[kBackEndOutputs];
  uint16_t outBufH[kBackEndOutputs];
  uint32_t outSize0[2];
  uint32_t outSize1[2];
  uint32_t outPackType[kBackEndOutputs];
  uint8_t outFlag[kBackEndOutputs];
  uint8_t out01En;
  sBTRect zoom1xCrop[2];
  uint8_t chromaOffsetH[kBackEndOutputs];
  uint8_t chromaOffsetV[kBackEndOutputs];
  uint8_t scalerSharpKnob;  // at most 10
  uint8_t interleave;
  uint8_t auxPyrFlag;
  uint8_t auxPyrLevels;
  uint8_t auxCascadeEn;
  uint16_t vioOutW;
  uint16_t vioOutH;
  uint8_t hasDistCal;
  uint8_t gdcStrengthSet;
  sCIspRect besVirtualCrop;
  uint8_t besVirtualCropEn;
  uint8_t vioReplayChanged;
  uint32_t maxInputTileLines;

  // Face detection and the back-end interface.
  uint16_t fdMapW;
  uint16_t fdMapH;
  uint16_t fdMap2W;
  uint16_t fdMap2H;
  uint32_t fdPreMapSize;
  uint16_t fdInW;
  uint16_t fdInH;
  sBTRect fdCrop;
  uint16_t fdCropParam;
  uint8_t fdHalfWidth;
  uint32_t beifPixFmt;
  uint32_t beifPixFmt2;
};

struct sAlgoControlChDescr {
  CAlgoControl* owner;
  CFlowControl* videoFlow;
  CFlowControl* stillFlow;
  CIspEngineClient* engineClient;
  uint8_t videoFlowStarted;
  uint8_t stillFlowStarted;
  uint64_t channel;
  vrm::sFSM* fsm;
  char fsmName[16];

  // Queues on the filter's entry pool, and the entries in work.
  vrm::CMsgQueue* inQ;
  vrm::CMsgQueue* sentQ;
  vrm::CMsgQueue* stillQ;
  sEntry* curEntry;
  sEntry* heldStillEntry;
  sEntry* heldVideoEntry;

  // The frame in work.
  uint8_t multiPassActive;
  uint8_t multiStepActive;
  uint8_t stillFrame;
  uint8_t prevStillFrame;
  uint8_t dualRsclActive;
  uint8_t sbsActive;
  uint8_t mbnrOn;
  uint8_t bGenPyramid;
  uint8_t flashStill;
  uint8_t gdc;
  uint8_t gdc2;  // the second tile-GDC switch of the frame's kind
  uint8_t vioReplay;
  uint8_t mbnrApplied;  // the generation layer set it while programming
  uint8_t ltmUsed;      // the generation layer used an LTM result for the frame
  uint8_t reprocessFrame;
  uint8_t perFrameHr;
  uint32_t frameInWork;
  uint32_t captureConfig;  // the entry metadata's capture-configuration word
  float gdcStrengthFrame;
  uint8_t decimationEnables[8];
  sFrameTuning tuning;

  // Statistics.
  sAlgoControlStatCfg statCfg[kStatBlocks];
  uint8_t stats0En;
  uint8_t stats1En;
  uint8_t* statHeader[kStatBlocks];            // kStatHeaderBytes each
  CISPFEStatsDrvWexa* feStatDrv[kStatBlocks];  // the generation layer makes them
  uint8_t dmaEnables[kFlowTypes][kDmaEnableBytes];
  uint8_t outputEnables[kFlowTypes][kOutputEnableBytes];

  // Objects of the channel; the generation layer's drivers live in its own channel record.
  CLuxAdaptiveController* luxCtrl;
  CVisCtrlDrv* visCtrlDrv;  // made with the channel

  // Held buffers.
  vrm::CBuffer* feAuxBuf;
  vrm::CBuffer* statHoldBuf;
  vrm::CBuffer* ltmLatest;
  vrm::CBuffer* ltmOlder;
  vrm::CBuffer* ltmEngineBuf;  // kept for the multi-pass frame's engine block
  vrm::CBuffer* toneCurveBuf;
  vrm::CBuffer* heldLtmBuf;
  vrm::CBuffer* generationHeld[8];  // the generation layer's, released at stop

  // Tone curve and LTM results.
  uint8_t toneCurveUpdated;
  uint8_t toneCurveFreeze;
  uint8_t ltmUpdated;
  uint8_t ltmPackedGrid;  // the channel's LTM grid is copied as one block
  uint16_t toneCurveFirst;
  uint32_t toneCurveWord[3];  // the last is the curve's frame number
  uint32_t toneCurveFrame;

  // Engine request.
  CIspHWRegConfigWexa* ispReq;
  uint32_t ispReqId;
  uint32_t ispReqIdCopy;
  CIspHWRegConfigWexa* ispReqCopy;

  // Multi-pass frame.
  uint32_t mpMode;
  uint16_t passId;
  uint32_t mpFrame;
  uint32_t mpTag;
  uint32_t dataExp;
  uint32_t dataAct;
  uint8_t mpOnGoing;
  uint8_t awbPreset;
  uint32_t mpCounter;
  uint32_t requestIdCopy;
  // The data each pass of each mode waits for; per channel, since two cells follow its switches.
  uint32_t mpDataDependency[kMultiPassModes][kMultiPassModes];
  uint32_t absentResults;  // mp_data bits of the results that nothing on the channel produces
  uint8_t absentLogged;    // the skipped wait has been logged
  // Multi-step sequence.
  uint32_t msMode;
  uint32_t stepId;
  uint32_t msFrame;
  uint8_t msOnGoing;
  uint8_t msGoArmed;
  uint8_t msGoCount;

  // White balance kept for later passes and frames.
  sAWBMetaData awbCopy;
  uint32_t awbFrame;
  uint32_t awbTag;

  // Multi-camera.
  uint8_t groupMember;
  uint8_t previewMaster;
  uint8_t masterSwitched;
  uint8_t switchedMark;
  uint32_t masterSwitchRamp;  // 0 to 1024
  uint32_t rampStep;
  uint32_t rampStartFrame;
  uint32_t lastVideoSyncTag;
  uint32_t lastStillSyncTag;
  uint32_t cropChangeValue;
  uint8_t cropChanged;
  sBTRect windowRecord;
  float fovScale[4];  // f1 to f4

  // Counters.
  uint64_t bufRecvd;
  uint32_t stillReq;
  uint64_t frameDropped;
  uint32_t videoFramesSent;
  uint32_t stillFramesSent;
  uint8_t orderSync;
  uint8_t chStarted;

  // Commands waiting for the frame loop.
  vrm::sDeferredCmd goCmd;
  vrm::sDeferredCmd waitOutputCmd;
  uint8_t waitDrain;                 // waitDrain
  uint32_t outputChangeFrameNumber;  // where the last output change took effect; -1 for none

  // Parameters the commands set; ParamReset restores them.
  uint32_t camProcMode;
  uint32_t rampStepDefault;
  uint8_t DPCEn;
  uint8_t mbnrHwEn[kAlgoControlUseCases];
  sMbnrUseCase mbnr[kAlgoControlUseCases];
  uint8_t rnfStrength[kAlgoControlUseCases];
  uint8_t SBS;
  uint8_t sbsMode;
  uint8_t DualRscl;
  uint8_t fscl;
  uint8_t tfDisabled;
  uint8_t ctfStopped;
  uint8_t ctfStopPending;
  uint8_t tfConfigBits;  // tfConfigBits: bit 0 TF on, 1 bypassTF, 2 its configuration switch, 3 LTM
                         // lock
  uint8_t CNFEn;
  uint8_t CTFPixFmt;
  uint32_t clrProcFormat;  // the output format, eCIspOutputFormats
  uint8_t bCmp;
  uint8_t bUseLtmRgbGTC;
  uint8_t YCCEn;
  uint8_t yccEnRequest;
  uint8_t yccPendingValue;
  uint32_t yccEnValue;
  uint8_t outputChanged;
  sBesOutput bes[kBackEndOutputs];
  float GDCStrength[2];  // video, still
  uint8_t auxPyrEn;
  uint8_t bVIOReplay;
  uint8_t tileGdcMaster;
  uint8_t tileGdc[2][2];  // per kind (video, still): the two switches
  uint8_t dpmEn;
  uint8_t pdeEnPreview;
  uint8_t pdeEnStill;
  uint8_t FD;
  uint8_t keyPointEn;
  uint8_t rawResize;
  uint8_t hrEn[kAlgoControlUseCases];  // highlight recovery per use case
  uint8_t reflowSwitch;
  uint8_t secondaryAwbSwitch;
  uint8_t decimationSwitch;
  uint8_t pyramidSwitch;
  uint8_t sqrtToneCurveEn;
  uint8_t stillTuning[2];
  uint8_t videoTuning[2];
  uint16_t whiteLevel;
  uint32_t blackLevelOffset;
  uint32_t fsclIn[2];  // width, height
  uint32_t fsclOut[2];
  uint32_t visionOutW;
  uint32_t visionOutH;      // aspect at most 1.4
  uint32_t visionOutHWide;  // aspect above 1.4
  uint32_t visionWord;
  uint16_t visionPair[2][2];
  uint16_t visionTable[2][25];
  sCIspBracketingTuningInfo bracketingTuning;
  uint32_t tuningValue[2];  // read from the channel's tuning object
  uint16_t* defaultGamma;   // kCurveEntries, a copy of the base gamma table
  uint16_t* linearRamp;     // kCurveEntries

  sAlgoControlCmdParams params;

  // The per-frame set-up's results and inputs.
  sAlgoControlImageSize size;
  sAlgoControlMiscSetup misc;
  sAlgoControlAnalysis analysis;

  // Block drivers and component objects of the channel that the commands call. Each stays null
  // until its class exists and the generation layer makes it; a command that needs one refuses.
  CISPBESProcDrvWexa* besDrv;
  CISPRawProcDrvWexa* rawProcDrv;
  CISPCLRProcDrvWexa* clrProcDrv;
  CISPMSProcDrvWexa* msProcDrv;  // the multi-scale and noise blocks, for the size set-up
  CISPNOIProcDrv* noiProcDrv;
  CISPLOSTRADrv* fdDrv;
  CLensShadingQuil* lensShading;
  CAdaptiveLS2* adaptiveLS;

  // Face detection and vision.
  uint8_t fdConfig[kFDConfigBytes];
  uint8_t fdConfigValid;
  uint32_t slaveCameraMode;
  uint32_t faceCount;
  uint8_t msControlled;  // under multi-sensor control
  uint8_t fodPending;    // a finger-occlusion result waits for the host metadata

  // Heap blocks.
  uint16_t* curve;     // kCurveEntries
  uint16_t* block325;  // 325 entries
  uint8_t* block8832;
  uint8_t* dpcTable[2];  // the static defective-pixel tables, 2400 bytes each: 0 video, 1 still
  uint32_t dpcTableSize[2];
  uint32_t dpcTableTag[2];  // 0xFFFF until set
  uint8_t unityCount;       // 4
  uint16_t* unityTable;     // kCurveEntries of 4096
  // The copies of the host's full-image and flash shading configurations, made with the first
  // configuration that arrives.
  CLSCCalibration* lsFullImageCopy;
  CLSCCalibration* flashLsCopy;
};

/// Whether the channel's frame in work runs on the channel's still flow: a still, with a still
/// flow to take it. The channel's video frames are not such frames, still flow or not.
inline bool StillFlowFrame(const sAlgoControlChDescr& d) {
  return d.stillFrame != 0 && d.stillFlow != nullptr;
}

}  // namespace irisk
