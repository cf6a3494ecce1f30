// The blocks that both codecs share: the low-resolution motion estimator (LRME), the macroblock
// input, the motion estimator and its two search engines.
#pragma once

#include "vexo/registers/control.h"

namespace vexo::reg {

/// Undoes a reference's weight and offset, so that the search compares like with like.
namespace inverse_weight {
inline constexpr uint32_t kUnity = 0x400;
inline constexpr Field kScale{0, 14};
inline constexpr Field kOffset{16, 8};
inline constexpr int32_t kSatdScaleDividend = 0x40000;  // the mode decision takes this / scale
}  // namespace inverse_weight

namespace lrme {
inline constexpr Register32 kStart{0x1150100};
inline constexpr Register32 kFirstRow{0x1150104};
inline constexpr Register32 kRows{0x1150108};
inline constexpr Register32 kPictureSize{0x115010C};

inline constexpr Register32 kMode{0x1150110};  // common::kLrmeMode has the same fields
inline constexpr Field kHevc{0};
inline constexpr Field kDeepInput{2};
inline constexpr Field kSliceType{4, 2};
inline constexpr Field kHistogram{12};
inline constexpr Field kMotionPeaks{13};
inline constexpr Field kSearchRange{16, 3};
inline constexpr uint32_t kEnable = Bit(20);
inline constexpr Field kHostBits{21, 6};

inline constexpr Register32 kReference{0x1150114};      // [slot]
inline constexpr Register32 kInverseWeight{0x1150124};  // [slot]

inline constexpr Register32 kLambda{0x1150134};  // [slot]: one lambda for each block size
inline constexpr Field kSmallLambda{0, 8};
inline constexpr Field kMediumLambda{8, 9};
inline constexpr Field kLargeLambda{17, 10};

inline constexpr Register32 kSmallCost{0x1150144};  // [slot], as are the next two
inline constexpr Register32 kMediumCost{0x1150154};
inline constexpr Register32 kLargeCost{0x1150164};

inline constexpr Register32 kClockEnable{0x1150174};

// The statistics of the last run.
inline constexpr Register32 kZeroMotionSad{0x115017C};  // [4]
inline constexpr Field kSad{0, 26};
inline constexpr Register32 kCostSum{0x115018C};        // [4]
inline constexpr Register32 kLumaHistogram{0x115019C};  // [256]
inline constexpr Field kBinCount{0, 20};
inline constexpr Register32 kHorizontalSum{0x115059C};  // [2]
inline constexpr Field kHorizontalSumValue{0, 21};
inline constexpr Register32 kVerticalSum{0x11505A4};  // [2]
inline constexpr Field kVerticalSumValue{0, 20};
inline constexpr Register32 kZeroMotionBins{0x11505AC};  // [2]
inline constexpr Field kZeroMotionCount{0, 14};
inline constexpr Register32 kPeaks{0x11505B4};  // [2][8], the strongest first
inline constexpr Field kPeakX{0, 7};
inline constexpr Field kPeakY{8, 6};
inline constexpr Field kPeakCount{16, 14};
}  // namespace lrme

namespace mb_input {
inline constexpr Register32 kReference{0x117000C};  // [slot]
inline constexpr Register32 kStart{0x1170100};
// Bit 1 of the first hands the blocks' data to the fixed-function path; bit 1 of the second is
// set either way. The mode word is 2 with the micro-CPUs and 0 without.
inline constexpr Register32 kBypassControl{0x1170108};
inline constexpr Register32 kInputControl{0x117010C};
inline constexpr uint32_t kFixedFunction = Bit(1);
inline constexpr Register32 kMcpuMode{0x1170110};
inline constexpr Register32 kFirmwareData{0x1170270};
inline constexpr uint32_t kNoFirmwareData = Bit(1);
}  // namespace mb_input

namespace me {
inline constexpr Register32 kFrameConfig{0x1190000};
inline constexpr Register32 kReference{0x119000C};  // [slot]
inline constexpr Register32 kStart{0x1190100};
inline constexpr Register32 kFirstRow{0x1190108};
inline constexpr Register32 kRows{0x119010C};
inline constexpr uint32_t kRowsMask = 0x1FFF;

// H.264 direct prediction.
inline constexpr Register32 kDistScaleFactorL0{0x1190110};  // [entry]
inline constexpr Register32 kDistScaleFactorL1{0x1190150};
inline constexpr Register32 kReferenceCostL0{0x1190190};  // [slot]
inline constexpr Register32 kReferenceCostL1{0x11901D0};
inline constexpr uint32_t kReferenceCost = 0x10;
inline constexpr Register32 kList0Count{0x1190250};
inline constexpr Register32 kList0Mask{0x1190254};
inline constexpr uint32_t kList0All = 0x00FFFFFF;
inline constexpr Register32 kDirectControl{0x1190258};
inline constexpr uint32_t kDirectSetting = 0x40000000;

inline constexpr Register32 kColocated{0x119025C};
inline constexpr Field kColocatedPresent{1};

inline constexpr Register32 kSequence{0x1190260};    // as avc::picture::kSps
inline constexpr Register32 kSlice{0x1190268};       // as avc::picture::kSlice
inline constexpr Register32 kSkipDirect{0x119026C};  // as avc::picture::kSkipDirect
inline constexpr Register32 kWeights{0x1190270};     // [slot][luma, Cb, Cr]
inline constexpr Register32 kHostOption{0x11902A0};

/// How one slot is searched.
struct SlotSearch {
  uint64_t at;
  Register32 fullPelLambda{at};        // [3]
  Register32 subPelLambda{at + 0x0C};  // [4], 14, 12, 10 and 8 bits wide
  Register32 bias{at + 0x1C};          // [3]
  Register32 costLimit{at + 0x28};
  Register32 candidates{at + 0x2C};
  Register32 refinement{at + 0xD0};
  Register32 inverseWeight{at + 0xD4};
  Register32 twinSearch{at + 0xD8};
  Register32 predictor{at + 0xDC};
  Register32 secondPredictor{at + 0xE0};
};
constexpr SlotSearch Slot(uint32_t slot) { return {0x1190300 + 0x100 * slot}; }

inline constexpr Field kPredictorX{0, 9};
inline constexpr Field kPredictorY{11, 21};
}  // namespace me

/// A search engine: a fetch unit, a full-pel unit and a sub-pel unit.
struct SearchEngine {
  uint64_t at;
  Register32 frameConfig{at};
  Register32 pictureSize{at + 0x4};
  Register32 lrmePictureSize{at + 0x8};
  Register32 reference{at + 0xC};  // [slot], as are all references and predictors
  Register32 start{at + 0x100};
  Register32 enable{at + 0x104};
  Register32 firstRow{at + 0x108};
  Register32 rows{at + 0x10C};

  Register32 fullPelReference{at + 0x400C};
  Register32 fullPelStart{at + 0x4100};
  Register32 fullPelEnable{at + 0x4110};
  Register32 predictor{at + 0x4118};

  Register32 subPelReference{at + 0x800C};
  Register32 subPelStart{at + 0x8100};
  Register32 subPelEnable{at + 0x8110};
};
inline constexpr SearchEngine kSearchEngines[] = {{0x11E0000}, {0x11F0000}};

}  // namespace vexo::reg
