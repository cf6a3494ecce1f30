// The configurations of the scene nodes, as the blobs compiled into the image hold them: packed
// little-endian records that each node copies whole and checks by length. Each begins with the
// version text that the node reports as its model version. Pixel values are pixels of the network
// input unless a field says otherwise.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr unsigned kAcVersionBytes = 20;
inline constexpr unsigned kAcTensorNameBytes = 32;

/// One network tensor's shape as a configuration or the node's parameters give it.
struct AcDetTensorDesc {
  uint32_t height;
  uint32_t width;
  uint32_t channels;
  uint32_t dataType;  // a BmBuffer type code
  float scale;
  uint32_t reserved;  // 0
};
ASSERT_SIZE(AcDetTensorDesc, 24);

// The detector: a single-shot anchor network of up to six feature levels with 42 output slots.
inline constexpr unsigned kAcDetMaxLevels = 6;
inline constexpr unsigned kAcDetMaxAnchors = 20;  // per level
inline constexpr unsigned kAcDetOutputSlots = 42;
inline constexpr unsigned kAcDetClasses = 6;        // foreground classes of a level
inline constexpr unsigned kAcDetClassNumbers = 10;  // entries of the threshold tables
inline constexpr unsigned kAcDetRollBins = 12;
inline constexpr unsigned kAcDetYawBins = 8;

struct AcDetNodeConfig {
  char version[kAcVersionBytes];
  AcDetTensorDesc input;
  uint32_t numClasses;     // channels per anchor of a class output, at least 2
  uint32_t maxDetections;  // faces plus objects, 1 to 10
  float reserved0;
  float reserved1;
  float mergeCostThreshold;
  float mergeDistanceWeight;
  float nmsIouThreshold;
  float crossClassIouThreshold;
  float smallRectOverlapThreshold;
  float smallRectAreaRatio;
  float lowMergeIouThreshold;
  uint32_t lowMergeCountMargin;
  uint32_t lowMergeCountMin;
  uint32_t maxCandidates;     // the candidate guard's position in the sorted candidates
  float candidateScoreLimit;  // the score there at which the frame is dropped
  uint32_t numLevels;         // 1 to 6
  uint32_t gridWidth[kAcDetMaxLevels];
  uint32_t gridHeight[kAcDetMaxLevels];
  float anchorOffsetX[kAcDetMaxLevels];  // centre of cell column 0
  float anchorOffsetY[kAcDetMaxLevels];
  float anchorStride[kAcDetMaxLevels];
  uint32_t anchorsPerLevel[kAcDetMaxLevels];
  float anchorWidth[kAcDetMaxLevels][kAcDetMaxAnchors];
  float anchorHeight[kAcDetMaxLevels][kAcDetMaxAnchors];
  uint32_t splitClassCount[kAcDetMaxLevels];
  uint32_t classChannel[kAcDetMaxLevels][kAcDetClasses];
  float scoreThreshold[kAcDetClassNumbers];  // per class number
  float lowScoreThreshold[kAcDetClassNumbers];
  uint32_t classId[kAcDetClasses];  // class number of each foreground class, below 10
  uint32_t numRollBins;
  int32_t rollBinAngle[kAcDetRollBins];  // degrees
  uint32_t numYawBins;
  int32_t yawBinAngle[kAcDetYawBins];
  uint32_t numSplitLevels;         // at most numLevels
  uint32_t numBackgroundChannels;  // at most 5
  float outputScale[kAcDetOutputSlots];
  char outputName[kAcDetOutputSlots][kAcTensorNameBytes];  // byte 30 of each must be 0
  uint32_t objOutputCount[kAcDetMaxLevels];  // the objectness map and its max-pooled copies
  uint32_t objOutputFirst[kAcDetMaxLevels];
  float objLogitThreshold[kAcDetMaxLevels];
  uint8_t mergeEnable;
  uint8_t padding[3];
};
ASSERT_OFFSET(AcDetNodeConfig, input, 20);
ASSERT_OFFSET(AcDetNodeConfig, numClasses, 44);
ASSERT_OFFSET(AcDetNodeConfig, mergeCostThreshold, 60);
ASSERT_OFFSET(AcDetNodeConfig, lowMergeCountMargin, 88);
ASSERT_OFFSET(AcDetNodeConfig, maxCandidates, 96);
ASSERT_OFFSET(AcDetNodeConfig, numLevels, 104);
ASSERT_OFFSET(AcDetNodeConfig, gridWidth, 108);
ASSERT_OFFSET(AcDetNodeConfig, gridHeight, 132);
ASSERT_OFFSET(AcDetNodeConfig, anchorOffsetX, 156);
ASSERT_OFFSET(AcDetNodeConfig, anchorOffsetY, 180);
ASSERT_OFFSET(AcDetNodeConfig, anchorStride, 204);
ASSERT_OFFSET(AcDetNodeConfig, anchorsPerLevel, 228);
ASSERT_OFFSET(AcDetNodeConfig, anchorWidth, 252);
ASSERT_OFFSET(AcDetNodeConfig, anchorHeight, 732);
ASSERT_OFFSET(AcDetNodeConfig, splitClassCount, 1212);
ASSERT_OFFSET(AcDetNodeConfig, classChannel, 1236);
ASSERT_OFFSET(AcDetNodeConfig, scoreThreshold, 1380);
ASSERT_OFFSET(AcDetNodeConfig, lowScoreThreshold, 1420);
ASSERT_OFFSET(AcDetNodeConfig, classId, 1460);
ASSERT_OFFSET(AcDetNodeConfig, numRollBins, 1484);
ASSERT_OFFSET(AcDetNodeConfig, rollBinAngle, 1488);
ASSERT_OFFSET(AcDetNodeConfig, numYawBins, 1536);
ASSERT_OFFSET(AcDetNodeConfig, yawBinAngle, 1540);
ASSERT_OFFSET(AcDetNodeConfig, numSplitLevels, 1572);
ASSERT_OFFSET(AcDetNodeConfig, numBackgroundChannels, 1576);
ASSERT_OFFSET(AcDetNodeConfig, outputScale, 1580);
ASSERT_OFFSET(AcDetNodeConfig, outputName, 1748);
ASSERT_OFFSET(AcDetNodeConfig, objOutputCount, 3092);
ASSERT_OFFSET(AcDetNodeConfig, objOutputFirst, 3116);
ASSERT_OFFSET(AcDetNodeConfig, objLogitThreshold, 3140);
ASSERT_OFFSET(AcDetNodeConfig, mergeEnable, 3164);
ASSERT_SIZE(AcDetNodeConfig, 3168);

/// The saliency map's post-processing. The map is H x W of the output, at most 80 x 56.
struct AcSaliencyNodeConfig {
  char version[kAcVersionBytes];
  AcDetTensorDesc input;
  AcDetTensorDesc output;  // the map: height, width, 1 channel, signed 8-bit
  float mapScale;          // dequantisation factor of the map
  char outputName[kAcTensorNameBytes];
  float edgeDensityRatio;        // share of the box's mean that an edge line must reach
  float edgeTolerance;           // share of the box's mean within which an edge stays
  float mapFloor;                // map values at or below it are stored as 0
  uint8_t regionThreshold;       // 8-bit value that a pixel of a region must exceed
  uint8_t strongPixelThreshold;  // 8-bit value that a strong pixel must exceed
  uint8_t padding[2];
  float confidenceExponent;
};
ASSERT_OFFSET(AcSaliencyNodeConfig, input, 20);
ASSERT_OFFSET(AcSaliencyNodeConfig, output, 44);
ASSERT_OFFSET(AcSaliencyNodeConfig, mapScale, 68);
ASSERT_OFFSET(AcSaliencyNodeConfig, outputName, 72);
ASSERT_OFFSET(AcSaliencyNodeConfig, edgeDensityRatio, 104);
ASSERT_OFFSET(AcSaliencyNodeConfig, mapFloor, 112);
ASSERT_OFFSET(AcSaliencyNodeConfig, regionThreshold, 116);
ASSERT_OFFSET(AcSaliencyNodeConfig, strongPixelThreshold, 117);
ASSERT_OFFSET(AcSaliencyNodeConfig, confidenceExponent, 120);
ASSERT_SIZE(AcSaliencyNodeConfig, 124);

// The attribute network: smile, blink and head angles of each face, seven outputs.
inline constexpr unsigned kAcAttrOutputs = 7;
inline constexpr unsigned kAcAttrProcedures = 10;

struct AcAttrNodeConfig {
  char version[kAcVersionBytes];
  uint32_t smileThreshold;        // percent
  uint32_t blinkThreshold;        // percent
  uint32_t blinkRejectThreshold;  // percent of the third blink class that rejects the scores
  float yawMax;                   // degrees: the ends of the bin ranges
  float yawMin;
  float rollMax;
  float rollMin;
  float pitchMax;
  float pitchMin;
  float yawLimit;  // a face at or beyond it loses all scores
  float pitchLimit;
  float cropScale;  // enlargement of the face box about its centre
  uint32_t inputWidth;
  uint32_t inputHeight;
  uint32_t inputChannels;  // bytes per interleaved input pixel
  uint32_t outputWidth[kAcAttrOutputs];
  uint32_t outputHeight[kAcAttrOutputs];
  uint32_t outputChannels[kAcAttrOutputs];
  uint32_t outputDataType[kAcAttrOutputs];  // BmBuffer type codes
  float outputScale[kAcAttrOutputs];
  char outputName[kAcAttrOutputs][kAcTensorNameBytes];
  char extraName[kAcTensorNameBytes];  // copied to the parameters only
  char procedureName[kAcAttrProcedures][kAcTensorNameBytes];
};
ASSERT_OFFSET(AcAttrNodeConfig, smileThreshold, 20);
ASSERT_OFFSET(AcAttrNodeConfig, yawMax, 32);
ASSERT_OFFSET(AcAttrNodeConfig, yawLimit, 56);
ASSERT_OFFSET(AcAttrNodeConfig, cropScale, 64);
ASSERT_OFFSET(AcAttrNodeConfig, inputWidth, 68);
ASSERT_OFFSET(AcAttrNodeConfig, outputWidth, 80);
ASSERT_OFFSET(AcAttrNodeConfig, outputHeight, 108);
ASSERT_OFFSET(AcAttrNodeConfig, outputChannels, 136);
ASSERT_OFFSET(AcAttrNodeConfig, outputDataType, 164);
ASSERT_OFFSET(AcAttrNodeConfig, outputScale, 192);
ASSERT_OFFSET(AcAttrNodeConfig, outputName, 220);
ASSERT_OFFSET(AcAttrNodeConfig, extraName, 444);
ASSERT_OFFSET(AcAttrNodeConfig, procedureName, 476);
ASSERT_SIZE(AcAttrNodeConfig, 796);

/// How the tracker associates its tracks with a detection frame's detections.
struct AcTrkObjectAssocParams {
  float minMatchSimilarity;  // an assignment matches when 1 - cost reaches it
  float contextAmount;       // template margin as a fraction of w + h
  float minTemplateRatio;
  float sizeSmoothing;  // weight of the track's old size against the detection's
  float birthOverlapThreshold;
  float crossClassIoUGate;
  uint32_t maxMisses[3];  // per class group: class 0, class 1, the others
  uint8_t refreshBoxFromDetection;
  uint8_t padding[3];
};
ASSERT_OFFSET(AcTrkObjectAssocParams, maxMisses, 24);
ASSERT_OFFSET(AcTrkObjectAssocParams, refreshBoxFromDetection, 36);
ASSERT_SIZE(AcTrkObjectAssocParams, 40);

/// When a tracked frame counts as bad, per class group.
struct AcTrkLossThresholds {
  float peakDropThreshold;
  float divergenceRiseThreshold;
  float lowPeakThreshold;
  float highDivergenceThreshold;
  float peakThreshold;
  float divergenceThreshold;
  uint8_t requireBoth;  // 1: a bad frame needs a drop and a rise
  uint8_t padding[3];
};
ASSERT_SIZE(AcTrkLossThresholds, 28);

inline constexpr unsigned kAcTrkClassGroups = 3;
inline constexpr unsigned kAcTrkWindowEntries = 129 * 129;
inline constexpr unsigned kAcTrkClasses = 7;
inline constexpr unsigned kAcTrkProcedures = 10;

struct AcTrkNodeConfig {
  char version[kAcVersionBytes];
  uint32_t netStride;  // score-map cell in instance-crop pixels
  uint32_t reserved0;
  float windowInfluence;  // weight of the window in the score-map blend
  float reserved1;
  uint32_t numScales;  // score maps per track, at most 3
  float reserved2;
  uint32_t reserved3[2];
  float reserved4[2];
  uint32_t instanceSize;  // crop sides in network pixels
  uint32_t exemplarSize;
  float window[kAcTrkWindowEntries];  // smScoreMapSize x smScoreMapSize, row-major
  AcTrkObjectAssocParams assocParams;
  AcTrkLossThresholds lossThresholds[kAcTrkClassGroups];
  uint32_t maxBadFrames;
  uint32_t maxResultCount;  // 1 to 10
  uint32_t maxTrackCount;   // 1 to maxResultCount; also the network slots used
  uint32_t instanceWidth;
  uint32_t instanceHeight;
  uint32_t instanceChannels;
  uint32_t exemplarWidth;
  uint32_t exemplarHeight;
  uint32_t exemplarChannels;
  uint32_t kernelWidth;
  uint32_t kernelHeight;
  uint32_t kernelChannels;
  uint32_t kernelDataType;
  uint32_t scoreMapDataType;
  uint32_t smScoreMapSize;  // below 24
  uint32_t reserved5;
  uint32_t detectionPeriod;
  float detFrameOverlapThreshold;
  float sameClassOverlapThreshold;
  float crossClassOverlapThreshold;
  float detOverlapThreshold;
  float class0NonFaceScoreThreshold;
  float class0NonFaceLowScoreThreshold;
  float detScoreThreshold[kAcTrkClasses];
  float detLowScoreThreshold[kAcTrkClasses];
  char instanceInputName[kAcTensorNameBytes];
  char kernelInputName[kAcTensorNameBytes];
  char reservedName0[kAcTensorNameBytes];
  char procedureNames1[kAcTrkProcedures][kAcTensorNameBytes];  // entry n - 1 for n instances
  char reservedName1[kAcTensorNameBytes];
  char procedureNames2[kAcTrkProcedures][kAcTensorNameBytes];
};
ASSERT_OFFSET(AcTrkNodeConfig, netStride, 20);
ASSERT_OFFSET(AcTrkNodeConfig, windowInfluence, 28);
ASSERT_OFFSET(AcTrkNodeConfig, numScales, 36);
ASSERT_OFFSET(AcTrkNodeConfig, instanceSize, 60);
ASSERT_OFFSET(AcTrkNodeConfig, exemplarSize, 64);
ASSERT_OFFSET(AcTrkNodeConfig, window, 68);
ASSERT_OFFSET(AcTrkNodeConfig, assocParams, 66632);
ASSERT_OFFSET(AcTrkNodeConfig, lossThresholds, 66672);
ASSERT_OFFSET(AcTrkNodeConfig, maxBadFrames, 66756);
ASSERT_OFFSET(AcTrkNodeConfig, maxTrackCount, 66764);
ASSERT_OFFSET(AcTrkNodeConfig, instanceWidth, 66768);
ASSERT_OFFSET(AcTrkNodeConfig, exemplarWidth, 66780);
ASSERT_OFFSET(AcTrkNodeConfig, kernelWidth, 66792);
ASSERT_OFFSET(AcTrkNodeConfig, kernelDataType, 66804);
ASSERT_OFFSET(AcTrkNodeConfig, smScoreMapSize, 66812);
ASSERT_OFFSET(AcTrkNodeConfig, detectionPeriod, 66820);
ASSERT_OFFSET(AcTrkNodeConfig, detFrameOverlapThreshold, 66824);
ASSERT_OFFSET(AcTrkNodeConfig, detOverlapThreshold, 66836);
ASSERT_OFFSET(AcTrkNodeConfig, class0NonFaceLowScoreThreshold, 66844);
ASSERT_OFFSET(AcTrkNodeConfig, detScoreThreshold, 66848);
ASSERT_OFFSET(AcTrkNodeConfig, detLowScoreThreshold, 66876);
ASSERT_OFFSET(AcTrkNodeConfig, instanceInputName, 66904);
ASSERT_OFFSET(AcTrkNodeConfig, kernelInputName, 66936);
ASSERT_OFFSET(AcTrkNodeConfig, procedureNames1, 67000);
ASSERT_OFFSET(AcTrkNodeConfig, reservedName1, 67320);
ASSERT_OFFSET(AcTrkNodeConfig, procedureNames2, 67352);
ASSERT_SIZE(AcTrkNodeConfig, 67672);

}  // namespace irisk
