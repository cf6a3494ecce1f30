// The H.264 half of the pipe.
#pragma once

#include "vexo/registers/control.h"

namespace vexo::reg::avc {

/// Each block begins with its own copy of the reference words.
inline constexpr Register32 kReferenceCopies[] = {
    {0x127A020}, {0x129A020}, {0x120A020}, {0x124A020}, {0x126A020},
    {0x128A020}, {0x12AA020}, {0x12BA020}, {0x12DA020}, {0x12EA020},
};

/// Of the word with a component's explicit prediction weight, which is its low byte.
inline constexpr Field kWeightOffset{16, 8};

namespace picture {
inline constexpr Register32 kFlags{0x120A000};
inline constexpr Field kWide{0};
inline constexpr Field kColocated{1};
inline constexpr uint32_t kEnable = Bit(2);

inline constexpr Register32 kPictureSize{0x120A004};  // the narrow form

inline constexpr Register32 kFirstRow{0x120A008};
inline constexpr Field kFirstRowValue{12, 8};

inline constexpr Register32 kRows{0x120A00C};
inline constexpr Field kRowCount{16, 9};

inline constexpr Register32 kSps{0x120A010};
inline constexpr Field kChromaFormat{0, 2};
inline constexpr Field kTransformBypass{2};
inline constexpr Field kDirect8x8Inference{3};
inline constexpr Field kProfile{4, 2};  // 0 baseline, 1 main, 2 high
inline constexpr Field kMonochrome{6};

inline constexpr Register32 kPps{0x120A014};
inline constexpr Field kCbQpOffset{0, 5};
inline constexpr Field kCrQpOffset{8, 5};
inline constexpr Field kConstrainedIntra{16};
inline constexpr Field kTransform8x8{17};
inline constexpr Field kWeightedPred{18};
inline constexpr Field kWeightedBipred{20};

inline constexpr Register32 kSlice{0x120A018};
inline constexpr Field kSliceType{0, 2};
inline constexpr Field kDirectSpatial{2, 8};  // overlaps the next two, so it should be 0 or 1
inline constexpr Field kList0Last{4, 4};
inline constexpr Field kList1Last{8, 4};
inline constexpr Field kLumaDenominator{12, 3};
inline constexpr Field kChromaDenominator{16, 3};
inline constexpr Field kQp{20, 6};

inline constexpr Register32 kSkipDirect{0x120A01C};
inline constexpr Field kSkip{0};
inline constexpr Field kDirect{1};

inline constexpr Register32 kReference{0x120A020};  // [slot]
inline constexpr Register32 kWeights{0x120A030};    // [slot][luma, Cb, Cr]
}  // namespace picture

namespace intra_est {
// The quantiser's tables, as in recon_luma.
inline constexpr Register32 kMatrix4{0x124A088};          // [16]
inline constexpr Register32 kMatrix8{0x124A0C8};          // [64]
inline constexpr Register32 kRoundingOffsets{0x124A234};  // [3]
inline constexpr Register32 kCancelHeader{0x124A240};     // [2]
inline constexpr Register32 kCancelCost4{0x124A248};      // [16]
inline constexpr Register32 kCancelCost8{0x124A288};      // [64]
inline constexpr Register32 kQp{0x124A1C8};
inline constexpr Register32 kQuantiser{0x124A1CC};
inline constexpr Register32 kModes{0x124A1D0};  // [4x4, 8x8, 16x16]
}  // namespace intra_est

namespace mode_decision {
inline constexpr Register32 kSatdScale{0x126A08C};  // [slot]
inline constexpr Register32 kIntraLambda{0x126A09C};
inline constexpr Register32 kInterLambda{0x126A0A0};
inline constexpr Register32 kModes{0x126A0A4};  // [kModeCount]: intra, skip, then the partitions
inline constexpr uint32_t kModeCount = 25;
inline constexpr uint32_t kIntraMode = 0;
inline constexpr uint32_t kSkipMode = 1;
inline constexpr uint32_t kFirstPartition = 2;

// The word of a mode.
inline constexpr Field kAllowed{0};
inline constexpr Field kCostOffset{4, 12};
inline constexpr Field kCostScale{16, 16};  // in 1/256
inline constexpr uint32_t kNeutralMode = kCostScale(256) | kAllowed(true);
}  // namespace mode_decision

namespace luma_prediction {
inline constexpr Register32 kStart{0x127A080};
}  // namespace luma_prediction

namespace recon_luma {
inline constexpr Register32 kTransformSizes{0x128A088};
inline constexpr Field kTransformMode{0, 2};
inline constexpr Register32 kSkipMode{0x128A08C};
inline constexpr Register32 kQp{0x128A090};
inline constexpr Register32 kQuantiser{0x128A094};
// Quantisation matrices in raster order, one word per entry; intra then inter.
inline constexpr Register32 kMatrix4{0x128A0A0};  // [2][16]
inline constexpr Register32 kMatrix8{0x128A120};  // [2][64]
// Two 12-bit rounding offsets per word, in bits 16-27 and 0-11.
inline constexpr Register32 kRoundingOffsets{0x128A320};  // [5]
// Coefficient cancellation: three header words for 4x4 and three for 8x8, then the costs by scan
// position.
inline constexpr Register32 kCancelHeader{0x128A334};  // [6]
inline constexpr Register32 kCancelCost4{0x128A34C};   // [16]
inline constexpr Register32 kCancelCost8{0x128A38C};   // [64]
}  // namespace recon_luma

namespace chroma_prediction {
inline constexpr Register32 kStart{0x129A080};
}  // namespace chroma_prediction

namespace recon_chroma {
inline constexpr Register32 kSkipMode{0x12AA08C};
// As in recon_luma. The 4x4 matrices: intra Cb, intra Cr, inter Cb, inter Cr.
inline constexpr Register32 kMatrix4{0x12AA0A4};          // [4][16]
inline constexpr Register32 kMatrix8{0x12AA1A4};          // [4][64]
inline constexpr Register32 kRoundingOffsets{0x12AA5A4};  // [7]
inline constexpr Register32 kCancelHeader{0x12AA5C0};     // [6]
inline constexpr Register32 kCancelCost4{0x12AA5D8};      // [16]
inline constexpr Register32 kCancelCost8{0x12AA618};      // [64]
}  // namespace recon_chroma

namespace deblock {
inline constexpr Register32 kStart{0x12BA080};
inline constexpr Register32 kEnable{0x12BA090};

inline constexpr Register32 kControl{0x12BA094};
inline constexpr Field kDisableIdc{0, 2};
inline constexpr Field kAlphaOffset{16, 4};
inline constexpr Field kBetaOffset{20, 4};

// The filter tells pictures apart by the number of their buffer.
inline constexpr Register32 kBufferL0{0x12BA098};  // [slot]
inline constexpr Register32 kBufferL1{0x12BA0A8};  // [slot]
inline constexpr uint32_t kNoBuffer = 0xF;
inline constexpr Register32 kBufferFlags{0x12BA0B8};  // [2]
}  // namespace deblock

namespace cavlc {
inline constexpr Register32 kQp{0x12DA08C};  // [4], one for each entropy buffer
}  // namespace cavlc

}  // namespace vexo::reg::avc
