// What the codec controllers hand to rate control and to the frame-type decision.
#pragma once

#include <cstdint>

#include "vexo/abi/types.h"

namespace vexo {

/// How frames are arranged in layers; also the frame-type decision's pattern mode.
enum HIERARCHICAL_MODE : uint32_t {
  kHierarchyNone = 0,
  kHierarchyLayeredB = 1,  // temporal layers, the upper ones of B frames
  kHierarchyLayeredP = 2,  // temporal layers of P frames
  kHierarchyB = 3,         // hierarchical B frames
};

/// The answer of a reference query for a level that has none.
inline constexpr uint32_t kNoReference = 0xBAAAAAAD;

/// A QP in here is the standard's plus `qpBdOffset`, except for the limits.
struct sCRCInitParams {
  VEXO_VIDEO_CODEC_TYPE codecType;
  uint32_t width;
  uint32_t height;
  uint8_t rcMode;  // eRateControlFlag; 3 counts as VEXO_RC_ON
  uint32_t bitRate;
  int32_t frameRate;  // 0 means 30
  uint32_t nonDroppableFrameRate;
  uint32_t idrPeriod;  // 1 = all intra
  int32_t qpBdOffset;
  uint32_t minQp;  // 0 = none
  uint32_t maxQp;
  uint32_t minQpSoftMode;
  uint32_t maxQpSoftMode;  // 1: the state of the buffer moves both limits
  bool fixedBufferScale;   // HEVC: the buffer does not grow with the stream's age
  bool frameDropEnabled;
  bool estimatedBitsMode;      // account the pipe's estimate until the coded size is known
  bool estimatedBitsDiscount;  // CABAC will make the frame smaller than that
  bool refSpacingSet;
  bool allowFrameReordering;
  bool hierarchicalB;
  uint32_t bFrames;
  bool adaptiveB;
  uint32_t refSpacingP;
  uint32_t refSpacingB0;
  uint32_t refSpacingB1;
  uint32_t lowDelay;
  uint32_t initialQpI;
  uint32_t initialQpP;
  uint32_t initialQpB;
  uint32_t numTemporalLayers;
  uint32_t numBTemporalLayers;
  uint32_t constantQp;
  bool staticAreasLowQp;
  bool dataRateLimitsEnabled;
  bool externalBitTarget;
  float drlWindow[2];  // seconds
  float drlBudget[2];  // bits
  uint32_t inputChromaFormat;
  bool extraMinQp;  // the frame's QP hint raises the floor
  bool realTime;
  bool multiPass;
  eMultiPassMode mpMode;
  int32_t mpParam1;  // the constant QP
  int32_t mpParam2;  // and its quantiser mode
  int32_t mpParam3;
  int32_t mpParam4;  // eMultiPassFlags
};

struct RCFrameInfo {
  uint32_t frameNumber;  // in display order
  eFrameType frameType;
  int64_t pts;
  int32_t timeScale;       // ticks per second; 0 = no time stamp
  uint32_t frameTypeHint;  // 2 asks for an IDR frame, anything else but 0 for an I frame
  bool disposable;         // a P frame that nothing may refer to
  bool keepAnchorState;    // the reference queries leave their state as it is
  uint32_t bitRate;        // 0 = unchanged
  bool keyFrame;           // starts a new sequence
  bool holdQp;
  bool layerSkip;
  uint32_t refCount;
  uint16_t temporalId;
  uint32_t framesSinceIrap;  // written by the frame-type decision
  bool noHistory;            // rate control starts afresh with this frame
};

enum eCodingFlags : uint32_t {
  kCodingEstimatedCavlc = 0,
  kCodingFinalCavlc = 1,
  kCodingEstimatedCabac = 2,
  kCodingFinalCabac = 3,
};

/// The result of one frame.
struct sCRCStatPerFrame {
  uint32_t bitsFromCAVLC;  // the pipe's estimate
  uint32_t bitsFromTranscode;
  uint32_t complexityA;  // SATD of the intra blocks
  uint32_t complexityB;  // and of the inter blocks
  uint32_t interBlocks;  // rate control does not read these four
  uint32_t intraBlocks;
  uint32_t reconWords[2];
  eCodingFlags codingFlags;
};

enum Engine : uint32_t {
  kEnginePipe = 0,
  kEngineTranscode = 1,
};

/// The frame whose QP is wanted.
struct sQpRequest {
  uint32_t nonB;  // 0: a B frame starts from the higher of the last two QPs
  SliceType sliceType;
  uint32_t encodeOrder;
  uint32_t displayOrder;
  bool intraRefresh;
  uint32_t hint;           // the frame's activity
  bool gradualRateChange;  // a new bit rate is approached in ten steps, from the next I frame
  bool onIntraOnly;        // a new bit rate is taken on I frames only
  bool staticFrame;
  uint32_t forceStatic;
  int32_t qpHint;
};

/// The frame whose result has come in.
struct sFrameResult {
  SliceType sliceType;
  uint32_t encodeOrder;
  uint32_t displayOrder;
  sCRCStatPerFrame stats;
};

/// A quantiser finer than a whole QP.
struct qp_tuple_s {
  int16_t qp;
  uint16_t mode;  // 0 to 6
  float qscale;
};

struct _MultiPassControlRCParams {
  uint32_t qpBdOffset;
  float fps;
  uint32_t bitRate;
  uint32_t mbCount;
  float complexityPow;
  float rateFactor;
};

inline constexpr uint32_t HEVC_VEXO2_MAX_TLAYER = 7;

struct sCFrameTypeInitParams {
  uint64_t keyFrameInterval;  // most time between I frames, in 100 us; 0 = none
  uint32_t idrPeriod;         // most frames between them; all ones = none
  uint32_t bFrames;
  uint32_t lowDelay;
  bool closedGop;
  uint16_t numTemporalLayers;
  uint32_t numBTemporalLayers;
  uint32_t frameRate;  // this and the next may be kNotGiven
  uint32_t nonDroppableFrameRate;
  HIERARCHICAL_MODE patternMode;
  uint32_t totalFrames;
};

struct FrameTypeDecision {
  eFrameType frameType;
  uint16_t temporalId;
  uint16_t level;
  bool anchorFlag;  // a P frame placed early, to close a run of B frames
  HIERARCHICAL_MODE patternMode;
  uint32_t firstPassVariance;  // in the final pass
};

}  // namespace vexo
