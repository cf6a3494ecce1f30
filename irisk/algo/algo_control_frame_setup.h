// What the per-frame set-up of a channel keeps in its descriptor: the sizes, crops and regions of
// the frame (image-size set-up), the values copied from the frame's metadata (miscellaneous set-up)
// and the records of the per-frame analysis (distortion strength, HDR-score model). Each is
// written by the filter's task as it programs the channel's frame and read by the later steps of
// the same frame and by the host metadata.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/rect.h"

namespace irisk {

/// A width and height of 16 bits.
struct sSize16 {
  uint16_t width;
  uint16_t height;
};

/// A local-tone-mapping region and grid candidate.
struct sLtmCandidate {
  uint32_t x;
  uint32_t y;
  uint32_t width;
  uint32_t height;
  int32_t startX;  // 16.16 phase
  int32_t startY;
  uint16_t blockWidth;
  uint16_t blockHeight;
};

/// The block layout of a region: where the tone-mapping grid starts and how large its cells are,
/// and the thumbnail and local-histogram layout of the same region.
struct sLtmLayout {
  int32_t startX;
  int32_t startY;
  uint16_t blockWidth;
  uint16_t blockHeight;
  sBTRegion thumbRegion;
  sBTRegion localHistRegion;
  uint8_t localHistBlockWidth;
  uint8_t localHistBlockHeight;
  uint16_t layoutValue[2];
  uint8_t sumShift;
};

/// What a still pass leaves for the host metadata.
struct sStillHithLayout {
  sSize16 noiSize;
  sLtmLayout layout;
  sBTRegion ltmRegion;
  int32_t ltmGridStart[2];
  sSize16 ltmBlockSize;
};

/// The sizes and regions of the channel's frame.
struct sAlgoControlImageSize {
  sBTRect frameCrop;  // copies of the metadata's rectangles
  sBTRect inputRect;
  sBTRect rawCrop;
  sSize16 inputFrameSize;
  sSize16 rsclSrcSize;
  sSize16 rsclHalfSize;
  sSize16 rawProcSize;
  sSize16 rsclOutputSize;
  sSize16 msInputSize;
  sSize16 noiSize;
  sSize16 noiSizePrev;
  sSize16 sbmOutputSize;
  uint8_t noiSizeChanged;
  uint8_t sizeSetupDone;
  uint8_t ltmFromSlaveValid[2];  // video, still
  sSize16 besSrcSize;
  sSize16 fsclOutputSize;
  sBTRegion histRegion;
  sBTRegion bhistRegion;
  sBTRegion globalHistRegion;
  sBTRegion histRegionProgrammed;  // the histogram region as the colour block gets it
  sBTRegion thumbRegion;
  sBTRegion localHistRegion;
  sLtmLayout layout;  // of the control region
  sBTRect hithControlRoi;
  sBTRect hithStatsRoi;  // the control region that the histogram statistics take
  sLtmCandidate previewLtmCandidate;
  sLtmCandidate slaveLtmCandidate;
  sBTRegion ltmRegion;
  int32_t ltmGridStart[2];
  sSize16 ltmBlockSize;
  sStillHithLayout stillHithLayout;
  sBTRect stillCropInSrc;
  sSize16 stillOutputOrigin;
  sSize16 stillOutputSize;
  sBTRect clrProcFrameCrop;
  // Inputs that no command writes yet; they read as zero.
  sBTRect stillReferenceRect;
  uint32_t reprocessKind;
  uint8_t stillLtmAdjust;
  uint8_t shrink11;  // outputs shrunk by 1.1
  uint32_t outputSizeMode;
  sBTRect output1Rect;
  sBTRect output2Rect;
  sBTRect auxCrop;  // in the first scaler's grid
  uint8_t auxCropFlag;
  uint8_t geometryBlocks[3][48];
};

/// The values of the frame that the miscellaneous set-up keeps.
struct sAlgoControlMiscSetup {
  int32_t rawFormatCode;
  uint32_t rawFormatBits;
  uint8_t rawFormatFlag;
  uint32_t rawFormatBitsHigh;
  uint32_t rawFormatExtra;
  uint32_t lastFrameNumber;
  sSize16 frameSize;
  float zoomRatios[4];
  sBTRect frameCropCopy;
  sBTRect inputRectCopy;
  sBTRect rawCropCopy;
  uint8_t releaseStatsAtOnce;
  uint8_t aeSyncByte[2];
  uint32_t aeSyncWord;
  uint16_t aeSyncWb16;
  uint32_t aeSyncWb32;
  uint32_t aeSyncWbWord;
  uint32_t msRefreshStamp[2];
  uint8_t msRefreshDue[2];
  uint8_t msRefreshNow;
  uint32_t slaveModeThisFrame;
  uint8_t useMasterAuxPyramid;
  uint32_t markerFrameNumber;
  uint8_t markerFrameValid;
  uint8_t outputChangeValid;
  uint8_t auxPyramidConfigured;
  uint32_t auxPyramidSize;
  sBTRect auxPyramidRect;
  // The values of the host metadata that a slave frame copies from its reference.
  uint32_t referenceFrameNumber;
  uint32_t referenceFrameDelta;
  uint16_t depthAid[3];  // the value, then the two that the output's aspect chooses between
  uint8_t depthAidValid;
  uint8_t depthAidBlock[512];
  uint8_t hostRecord[36];  // copied whole into its host-metadata section
};

/// One term of the HDR-score model.
struct sHdrScoreTerm {
  uint16_t kind;
  uint16_t bin;
  float weight;
};

/// The distortion-correction records of the frame.
struct sGdcMetaRecord {
  sBTRect mappedBesSrc;
  sBTRect crop;
  uint32_t besSrcWidth;
  uint32_t besSrcHeight;
  uint32_t callerValue[2];
  uint32_t frameWidth;
  uint32_t frameHeight;
  uint16_t metaValue[2];
};

struct sAlgoControlAnalysis {
  sGdcMetaRecord gdcMetaInfo;
  uint8_t gdcMetaUpdated;
  float maxGdcStrength;
  float hdrBias;
  uint32_t hdrTermCount;  // at most 16
  sHdrScoreTerm hdrTerms[16];
  float hdrExponent;
  uint8_t luxLevelHold;  // the lux-adaptive knob is held
  uint8_t luxKnob;
};

/// The target size of the key-point vision output.
struct sAlgoCtrlVisionParam {
  uint32_t targetWidth;
  uint32_t targetHeight;
};

/// The frame companion's configuration.
struct sFrameCompanionM$ConfigInfo {
  uint16_t value[2];
};

enum eFlowBaseFrameCompanionGroupID : uint32_t {};
enum e3AControlPixelFilterUsage : uint32_t {};

}  // namespace irisk
