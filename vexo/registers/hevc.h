// The HEVC half of the pipe.
#pragma once

#include "vexo/registers/control.h"

namespace vexo::reg::hevc {

/// Each block begins with its own copy of the reference words.
inline constexpr Register32 kReferenceCopies[] = {
    {0x135003C}, {0x131003C}, {0x133003C}, {0x137003C}, {0x139003C}, {0x13D003C},
};

/// One word in each block of the pipe, set to 1 for a stream whose wavefront rows are not left
/// to the stitching task.
inline constexpr Register32 kInlineJoin[] = {
    {0x117027C}, {0x11902B4}, {0x1330954}, {0x1350234}, {0x1370A04},
    {0x1390274}, {0x13D034C}, {0x13F0528}, {0x13F0928},
};

/// The sequence's tools, for the picture block and the entropy engines.
namespace sps_word {
inline constexpr Field kChromaFormat{0, 2};
inline constexpr Field kMinCodingBlock{4, 2};
inline constexpr Field kCodingBlockRange{6, 2};
inline constexpr Field kMinTransformBlock{8, 2};
inline constexpr Field kTransformBlockRange{10, 2};
inline constexpr Field kInterDepth{12, 2};
inline constexpr Field kIntraDepth{14, 2};
inline constexpr Field kPcm{17};
inline constexpr Field kStrongIntraSmoothing{28};
}  // namespace sps_word

/// The picture parameter set's tools, likewise.
namespace pps_word {
inline constexpr Field kCbQpOffset{0, 5};
inline constexpr Field kCrQpOffset{8, 5};
inline constexpr Field kConstrainedIntra{16};
inline constexpr Field kTransformSkip{17};
inline constexpr Field kCuQpDelta{18};
inline constexpr Field kChromaOffsetList{19};
inline constexpr Field kCuQpDeltaDepth{20, 2};
inline constexpr Field kChromaOffsetDepth{22, 2};
inline constexpr Field kTransquantBypass{24};
inline constexpr Field kChromaOffsetListLast{28, 3};
inline constexpr Field kWavefronts{31};
}  // namespace pps_word

namespace picture {
inline constexpr Register32 kFlags{0x1310000};  // the host's candidate count is or-ed in
inline constexpr Field kColocated{1};
inline constexpr Field kPeriodicIntra{2};
inline constexpr Field kPipeMode{4, 2};
inline constexpr uint32_t kNormalPipeMode = 1;
inline constexpr Field kSearchRange{12, 3};

inline constexpr Register32 kPictureSize{0x1310004};

inline constexpr Register32 kBitDepths{0x1310008};
inline constexpr Field kLumaDepth{0, 4};  // less 8
inline constexpr Field kChromaDepth{4, 4};

inline constexpr Register32 kSps{0x131000C};
inline constexpr Register32 kPps{0x1310010};
inline constexpr Register32 kChromaQpOffsets{0x1310014};  // [6], with the PPS word's two fields

inline constexpr Register32 kSlice{0x131002C};
inline constexpr Field kDependent{0};
inline constexpr Field kSliceType{1, 2};
inline constexpr Field kTemporalMvp{3};
inline constexpr Field kSaoLuma{4};
inline constexpr Field kSaoChroma{5};
inline constexpr Field kMvdL1Zero{6};
inline constexpr Field kSignHiding{7};
inline constexpr Field kCabacInit{8};
inline constexpr Field kCollocatedFromL0{9};
inline constexpr Field kFiveMinusMergeCandidates{10, 3};
inline constexpr Field kCuChromaQpOffset{13};

inline constexpr Register32 kLists{0x1310030};
inline constexpr Field kList0Last{0, 4};
inline constexpr Field kList1Last{4, 4};
inline constexpr Field kCollocatedIndex{16, 4};

inline constexpr Register32 kWeighting{0x1310034};
inline constexpr Field kWeightedPred{0};
inline constexpr Field kWeightedBipred{1};
inline constexpr Field kLumaDenominator{8, 3};
inline constexpr Field kChromaDenominatorDelta{12, 4};

inline constexpr Register32 kQp{0x1310038};
inline constexpr Field kQpValue{0, 6};

inline constexpr Register32 kReference{0x131003C};    // [slot]
inline constexpr Register32 kSliceTuning{0x131004C};  // [35]: reference ids and vector scaling
inline constexpr uint32_t kSliceTuningWords = 35;

inline constexpr Register32 kWeights{0x13100D8};  // [slot][luma, Cb, Cr]
inline constexpr Field kOffset{16, 10};           // the weight is the low byte
}  // namespace picture

namespace mode_decision {
inline constexpr Register32 kReference{0x133003C};  // [slot]
inline constexpr Register32 kStart{0x1330200};
inline constexpr Register32 kSatdScale{0x1330208};  // [slot]
inline constexpr Register32 kInterModes{0x133054C};
inline constexpr Register32 kSkipModes{0x1330550};
inline constexpr Register32 kMergeCosts{0x13305D4};  // [5]
inline constexpr uint32_t kMergeCostWords = 5;
inline constexpr uint32_t kNeutralCost = 0x100000;

// The luma quantisation matrices, in raster order, intra then inter; one word per entry.
inline constexpr Register32 kMatrix4{0x13305E8};   // [2][16]
inline constexpr Register32 kMatrix8{0x1330668};   // [2][64]
inline constexpr Register32 kMatrixDc{0x1330868};  // [4], for 16x16 and 32x32

// The frame's tuning: QP, lambdas, rounding, the modes tried and the weights of their costs. The
// meaning of most words is the micro-CPU program's; the firmware fixes only their values.
inline constexpr Register32 kLambda{0x1330218};      // [21]
inline constexpr Register32 kRootLambda{0x133026C};  // [21], 16 x the square root
inline constexpr Register32 kLambdaTail{0x13302C0};  // [5]
inline constexpr uint32_t kLambdaWords = 21;
inline constexpr uint32_t kLambdaTailWords = 5;
inline constexpr Register32 kCostTables{0x13302D4};  // [4][35]
inline constexpr uint32_t kCostTableWords = 35;
inline constexpr Register32 kModeMasks{0x1330504};   // [4], one after each cost table
inline constexpr Register32 kDepthMasks{0x1330514};  // [4]
inline constexpr Register32 kModeCosts{0x1330524};   // [9]
inline constexpr Register32 kIntraModes{0x1330548};
inline constexpr Register32 kBlockCosts{0x1330554};  // [25]
inline constexpr Register32 kPartitions{0x13305B8};
inline constexpr Register32 kPartitionCosts{0x13305BC};  // [5]
inline constexpr Register32 kCandidates{0x13305D0};
inline constexpr Register32 kRounding{0x1330878};  // [4][2]: first offset, second offset
inline constexpr Register32 kQp{0x1330898};
inline constexpr Register32 kQpBytes{0x133089C};  // [5], the 6-bit QP in each byte
inline constexpr Register32 kMergeCandidates{0x13308B0};
inline constexpr Register32 kMergeCandidateCounts{0x13308B4};
inline constexpr Register32 kTuning{0x13308B8};         // [19]
inline constexpr Register32 kTuningWeights{0x1330904};  // [8]
inline constexpr Register32 kTuningTail{0x1330924};     // [5]
inline constexpr Register32 kBypassModes{0x1330938};
inline constexpr Register32 kOptions{0x133093C};
inline constexpr Register32 kSplitOptions{0x1330940};
}  // namespace mode_decision

namespace prediction {
inline constexpr Register32 kStart{0x1350200};
}  // namespace prediction

/// Reconstruction and rate.
namespace rcr {
inline constexpr Register32 kFifoSelect{0x137000C};
inline constexpr Register32 kStart{0x1370200};
inline constexpr Register32 kTools{0x1370208};
inline constexpr Field kTransformSkip{0};
inline constexpr Field kPcm{1};
inline constexpr Field kChroma444Tuning{2};
inline constexpr Register32 kLambda{0x137020C};      // [2], 16 x the square root of lambda
inline constexpr Register32 kCostTables{0x1370214};  // [4][35]
inline constexpr Register32 kModeMasks{0x1370444};   // [4], one after each cost table
inline constexpr Register32 kDepthMasks{0x1370454};  // [4]
inline constexpr Register32 kRounding{0x1370984};    // [4][2]
inline constexpr Register32 kFifoMode{0x13709F8};

// The chroma quantisation matrices: intra Cb, intra Cr, inter Cb, inter Cr.
inline constexpr Register32 kMatrix4{0x1370464};   // [4][16]
inline constexpr Register32 kMatrix8{0x1370564};   // [4][64]
inline constexpr Register32 kMatrixDc{0x1370964};  // [8]

// A block that the firmware makes up and pushes through by hand.
inline constexpr Register32 kPushPosition{0x1374304};
inline constexpr Register32 kPushModes{0x13743B0};
inline constexpr Register32 kPushFlags{0x13743B4};
}  // namespace rcr

/// The in-loop filters.
namespace bef {
inline constexpr Register32 kStart{0x1390200};
inline constexpr Register32 kDeblock{0x1390208};
inline constexpr Field kDeblockOff{0};
inline constexpr Field kAcrossSlices{1};
inline constexpr Field kTcOffset{16, 4};
inline constexpr Field kBetaOffset{20, 4};
inline constexpr Register32 kDeblockMask{0x139020C};
inline constexpr Register32 kSaoOffsets{0x1390210};
inline constexpr uint32_t kSaoOffsetMask = 0x031F031F;
inline constexpr uint32_t kSaoOffsets8Bit = 0x03070307;
inline constexpr Register32 kLambda{0x1390214};  // [6]
// The rate-distortion tuning words; the host may override each. The last two are the luma and
// chroma offsets of switching SAO off.
inline constexpr Register32 kSaoTuning{0x139022C};  // [14]
inline constexpr uint32_t kSaoTuningWords = 14;
inline constexpr Register32 kFilterMasks{0x13B0210};  // [4]
inline constexpr Register32 kSaoEnable{0x1390264};
inline constexpr Register32 kDeblockEnable{0x13B020C};
}  // namespace bef

/// The block after the loop filters, which writes the reconstruction.
namespace recon_out {
inline constexpr Register32 kStart{0x13D0200};
}  // namespace recon_out

}  // namespace vexo::reg::hevc
