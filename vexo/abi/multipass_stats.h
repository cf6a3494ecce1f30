// What a first pass tells the host about each frame, and what the host hands to the final pass.
// The host finds the scenes and adds up the summaries.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "vexo/abi/types.h"

namespace vexo {

/// Which bucket steered a frame's quantiser.
enum eBucketState : uint16_t {
  kBucketLong = 0,
  kBucketShort = 1,    // the stream needs much less than its bit rate
  kBucketPeak = 2,     // or much more
  kBucketLowRate = 3,  // so little that the quantiser is held
  kBucketStates,
};

/// Where in a frame summary's arrays each state is counted.
inline constexpr uint32_t kSummarySlotOfState[kBucketStates] = {0, 2, 3, 1};

inline constexpr uint32_t kComplexityBins = 16;
inline constexpr float kComplexityBinWidth = 0.1875f;  // of log10(complexity)
inline constexpr uint32_t kComplexityClasses = 4;

/// Of one frame as the firmware writes it; of a whole scene as the host returns it.
struct PACKED sFrameSummary {
  uint32_t summaryValid;  // the host sets it in the first record of a scene
  uint32_t startDisplayOrder;
  uint32_t reserved[2];
  float averageBlockSum;
  uint32_t frames;
  uint32_t iFrames;
  uint64_t bits;
  uint64_t iBits;
  uint64_t headerBits;
  uint64_t iHeaderBits;
  uint64_t pHeaderBits;
  double qscaleSum;
  double iQscaleSum;
  float minQscale;
  float maxQscale;
  uint32_t entropyWords[2];
  uint32_t stateFrames[kBucketStates];  // see kSummarySlotOfState
  uint64_t stateBits[kBucketStates];
  double stateQscaleSum[kBucketStates];
  double complexityPow;
  double rateFactor;
  uint32_t complexityHistogram[kComplexityBins];
  float complexityLogSum[kComplexityBins];
  SliceType frameSliceType;  // these three: of one frame, the scene's first
  uint32_t frameBits;
  float frameQscale;
};
ASSERT_OFFSET(sFrameSummary, qscaleSum, 68);
ASSERT_OFFSET(sFrameSummary, stateFrames, 100);
ASSERT_OFFSET(sFrameSummary, complexityHistogram, 196);
ASSERT_SIZE(sFrameSummary, 336);

struct PACKED sListMotion {
  uint32_t blocks;  // predicted from this list
  int32_t sumX;
  int32_t sumY;
  uint32_t distance;  // frames to the reference; 0 without blocks
};

struct PACKED sEntropyCounts {
  uint32_t headerCount;  // bits
  uint32_t residualCount;
  uint32_t shareBlocks;  // which the B-frame look-ahead takes as poorly predicted
  uint32_t words[2];
  uint32_t pictureBlocks;
};

inline constexpr uint32_t kEmptyPassRecord = 0xFFFFFFFF;

struct PACKED _S_VEXO_MultiPassStats {
  uint32_t recordSize;
  uint32_t width;
  uint32_t height;
  float frameRate;
  uint8_t blockSizeCode;  // the bit depth: 8 means blocks of 256 samples, else 1024
  uint8_t reserved0[3];
  uint32_t displayOrder;  // or kEmptyPassRecord
  uint32_t frameIndex;    // in coding order
  SliceType sliceType;
  uint8_t nonReference;
  uint8_t reserved1[3];
  uint32_t frameType;
  uint32_t frameBits;
  uint32_t headerBits;
  int32_t bitsCorrection;
  float frameQscale;
  int64_t pts;
  uint32_t timeScale;
  uint8_t reserved2[12];
  uint32_t typeHint;
  uint32_t inputWord;
  uint64_t sumA;
  uint64_t varianceSum;  // the final pass gets it back with the frame type
  sListMotion lists[2];
  sEntropyCounts entropy;
  uint64_t lrmeWords[2];
  uint32_t lumaHistogram[256];
  sFrameSummary summary;
  float bucketFill[4];  // sequence, long, short, peak
  float avgRate;
  float currentQscale;
  float complexityPow;
  float rateFactor;
  float cplxLog;
  eBucketState activeBucket;
};
ASSERT_OFFSET(_S_VEXO_MultiPassStats, pts, 56);
ASSERT_OFFSET(_S_VEXO_MultiPassStats, lists, 104);
ASSERT_OFFSET(_S_VEXO_MultiPassStats, lrmeWords, 160);
ASSERT_OFFSET(_S_VEXO_MultiPassStats, summary, 1200);
ASSERT_SIZE(_S_VEXO_MultiPassStats, 1574);

/// Sums over the whole sequence. The firmware takes each scene out of its copy as it starts.
struct PACKED sSequenceSummary {
  uint32_t seqScenes;
  uint32_t seqFrames;
  uint64_t seqBits;
  uint32_t seqIFrames;
  uint64_t seqIBits;
  struct PACKED {
    uint32_t frames;
    uint64_t bits;
  } states[kBucketStates];
  float seqAvgQscale;
  double seqIQscaleSum;
  uint8_t reserved0[16];
  uint32_t seqHist[kComplexityBins];
  uint8_t reserved1[64];
  uint32_t seqClassCount[kComplexityClasses];  // the firmware works them out
  float classCentre[kComplexityClasses];       // rising, as log10(complexity)
};
ASSERT_OFFSET(sSequenceSummary, seqAvgQscale, 76);
ASSERT_OFFSET(sSequenceSummary, seqClassCount, 232);
ASSERT_SIZE(sSequenceSummary, 264);

/// The final pass looks this many frames ahead.
inline constexpr uint32_t kLookAheadRecords = 11;

/// `MultiPassStatsInBuffer`. Frame 0 brings all the records; frame n only that of frame n + 10, or
/// one with display order 0 beyond the end.
struct PACKED sMultiPassInput {
  sSequenceSummary sequence;
  _S_VEXO_MultiPassStats records[kLookAheadRecords];
};
ASSERT_SIZE(sMultiPassInput, 17578);

/// Bits of `ui32MultiPassFlags`.
enum eMultiPassFlags : uint32_t {
  kMultiPassEndMargin = 1u << 0,       // keep a reserve for the last seconds
  kMultiPassCorrectionGain = 1u << 2,  // correct harder the further the budget is off
  kMultiPassNarrowScenes = 1u << 3,    // scenes stay within 10 % of the bit rate
  kMultiPassSceneDeviation = 1u << 4,  // a scene makes up for what earlier ones missed
  kMultiPassSceneMixRate = 1u << 5,    // the sequence bucket drains at the scene's rate
  kMultiPassOneBucket = 1u << 8,
  kMultiPassPeakTimes4 = 1u << 9,
  kMultiPassPeakTimes5 = 1u << 11,
  kMultiPassShortWindow = 1u << 12,  // settle the budget within half the sequence
};

}  // namespace vexo
