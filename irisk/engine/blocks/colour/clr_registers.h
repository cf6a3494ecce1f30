// The colour block's registers: section 34 (0x68000-0x685FF) and section 35 (0x6C000-0x6C40F).
// Offsets are byte offsets in the register space; arrays of words are named by their first word.

#pragma once

#include <cstdint>

#include "base/bits.h"

namespace irisk::clr {

// The first section.
inline constexpr uint32_t kHistConfig = 0x68000;
inline constexpr uint32_t kSbmInputSize = 0x68004;
/// Bit 0 of a unit's configuration word: 1 bypasses the unit.
inline constexpr base::Field kBypass{.shift = 0};
// The fields from here to kLtmLumaShift all lie in this one word, so changing one of them must
// keep the rest.
inline constexpr uint32_t kLtmConfig = 0x68038;
inline constexpr base::Field kLtmBypass{.shift = 0};
inline constexpr base::Field kLtcEnable{.shift = 1};
inline constexpr base::Field kLtmCcmMode{.shift = 2, .width = 2};
// Overlaps kLtmCcmMode: it is the low bit of that two-bit field, so writing it alone also changes
// the mode.
inline constexpr base::Field kLtmCcmLow{.shift = 2};
inline constexpr base::Field kLtmHorzFilter{.shift = 6};
inline constexpr base::Field kLtmMixSelect{.shift = 8};
inline constexpr base::Field kLtmWeightMixLut{.shift = 9};
inline constexpr base::Field kLtmHppCopy{.shift = 10};
inline constexpr base::Field kLtmGtcEnable{.shift = 11};
inline constexpr base::Field kLtmLumaShift{.shift = 12, .width = 4};
inline constexpr uint32_t kLtmRegionStart = 0x68040;
inline constexpr uint32_t kLtmRegionEnd = 0x68044;
// Words step by 4, so the three end at 0x68050. The word at 0x68054 belongs to neither this array
// nor kLtmMaximumY.
inline constexpr uint32_t kLtmAverageY = 0x68048;  // 3 words
inline constexpr uint32_t kLtmMaximumY = 0x68058;  // 3 words
inline constexpr uint32_t kLtmGridOffsetX = 0x68090;
inline constexpr uint32_t kLtmGridOffsetY = 0x68094;
inline constexpr base::Field kGridOffset{.shift = 0, .width = 26};
inline constexpr uint32_t kLtmGridStepX = 0x68098;
inline constexpr uint32_t kLtmGridStepY = 0x6809C;
inline constexpr uint32_t kLtmGridSize = 0x680A0;
// Columns and rows share the kLtmGridSize word, up to 63 and 127: 32 columns and 24 rows give
// 0x00180020.
inline constexpr base::Field kGridColumns{.shift = 0, .width = 6};
inline constexpr base::Field kGridRows{.shift = 16, .width = 7};
inline constexpr uint32_t kLtmLinearFilter = 0x680D4;  // 3 words
inline constexpr uint32_t kLtmCompGainA = 0x68100;
inline constexpr uint32_t kLtmCompGainB = 0x68104;
inline constexpr uint32_t kLtmCcmMid = 0x68110;
inline constexpr uint32_t kLtmCcmMidReciprocal = 0x68114;
inline constexpr uint32_t kLtmCcmHighReciprocal = 0x68118;
// Thumbnail i has its word at 0x681C0 + 4 * i. The region start at 0x681D8 leaves space for six
// such words.
inline constexpr uint32_t kThumbnail = 0x681C0;  // one word per thumbnail
inline constexpr base::Field kThumbnailEnable{.shift = 0};
inline constexpr base::Field kThumbnailInput{.shift = 8, .width = 3};
inline constexpr base::Field kThumbnailGeneration{.shift = 16, .width = 2};
inline constexpr uint32_t kThumbnailRegionStart = 0x681D8;
inline constexpr uint32_t kThumbnailRegionEnd = 0x681DC;
inline constexpr uint32_t kThumbnailHalfFactor = 0x681E0;
inline constexpr uint32_t kThumbnailFactor = 0x681E4;
inline constexpr uint32_t kThumbnailReciprocal = 0x681E8;
inline constexpr uint32_t kLocalHist = 0x681EC;
inline constexpr base::Field kLocalHistEnable{.shift = 0};
inline constexpr base::Field kLocalHistInput{.shift = 8, .width = 3};
inline constexpr base::Field kLocalHistShift{.shift = 16, .width = 3};
inline constexpr uint32_t kLocalHistRegionStart = 0x681F0;
inline constexpr uint32_t kLocalHistRegionEnd = 0x681F4;
inline constexpr uint32_t kLocalHistBlock0 = 0x681F8;
inline constexpr uint32_t kLocalHistBlock1 = 0x681FC;
inline constexpr uint32_t kLocalHistOffset = 0x68200;
inline constexpr base::Field kLocalHistOffsetField{.shift = 0, .width = 16};
inline constexpr uint32_t kLocalHistScale = 0x68204;
inline constexpr base::Field kSeventeenBits{.shift = 0, .width = 17};
inline constexpr uint32_t kGlobalHist = 0x68208;
// The offsets and scales are adjacent with no gap, so an index of 4 here would land on the first
// scale at 0x6821C.
inline constexpr uint32_t kGlobalHistOffsets = 0x6820C;  // 4 words
inline constexpr uint32_t kGlobalHistScales = 0x6821C;   // 4 words
inline constexpr uint32_t kGlobalHistRegionStart = 0x6822C;
inline constexpr uint32_t kGlobalHistRegionEnd = 0x68230;
// The base of a gain/offset/clip unit; add the offsets in the goc namespace to reach its words.
// kGoc2 is a second unit with the same layout, so its gains start at 0x68368 + 0x0C = 0x68374.
inline constexpr uint32_t kGoc1 = 0x68240;
// The base of a matrix unit, laid out as in the matrix namespace: its coefficients start at
// 0x682A4 + 0x18 = 0x682BC.
inline constexpr uint32_t kCcm = 0x682A4;
inline constexpr uint32_t kClut = 0x68320;
// The second switch has the lower bit and the first the higher one; the back end's pair below is
// ordered the same way.
inline constexpr base::Field kClutSecond{.shift = 4};
inline constexpr base::Field kClutFirst{.shift = 8};
inline constexpr uint32_t kClutInputOffsets = 0x68324;   // 3 words
inline constexpr uint32_t kClutOutputOffsets = 0x68330;  // 3 words
inline constexpr uint32_t kGoc2 = 0x68368;
inline constexpr uint32_t kGamma = 0x683CC;
inline constexpr uint32_t kHist = 0x683DC;
// Unlike the global histogram's arrays, these have a spare word between them: the offsets end at
// 0x683E8 and the scales start at 0x683F0.
inline constexpr uint32_t kHistOffsets = 0x683E0;  // 3 words
inline constexpr uint32_t kHistScales = 0x683F0;   // 3 words
inline constexpr uint32_t kHistRegionStart = 0x68400;
inline constexpr uint32_t kHistRegionEnd = 0x68404;
inline constexpr uint32_t kCsc = 0x684E0;
inline constexpr uint32_t kLce = 0x6855C;
// The 25 words end at 0x685C0, directly before kLceGain, so writing one too many would overwrite
// the gain and mode.
inline constexpr uint32_t kLceKernel = 0x68560;  // 25 words
inline constexpr uint32_t kLceGain = 0x685C4;
// The gain and the mode share the kLceGain word, so setting one must preserve the other.
inline constexpr base::Field kLceGainValue{.shift = 0, .width = 16};
inline constexpr base::Field kLceMode{.shift = 16, .width = 4};
inline constexpr uint32_t kLceControl = 0x685C8;
inline constexpr uint32_t kLceStrength = 0x685CC;

// The second section.
inline constexpr uint32_t kSbmInputSize2 = 0x6C000;
inline constexpr uint32_t kSbmOutputSize = 0x6C004;
inline constexpr uint32_t kBackEnd = 0x6C008;
inline constexpr base::Field kBackEndSecond{.shift = 0};
inline constexpr base::Field kBackEndFirst{.shift = 1};
inline constexpr base::Field kBackEndHdrOn{.shift = 2};
inline constexpr base::Field kBackEndHdrMode{.shift = 3};
inline constexpr uint32_t kSbm = 0x6C038;
// Four words up to 0x6C048; kSbmControl follows immediately.
inline constexpr uint32_t kSbmParameters = 0x6C03C;  // 4 words
inline constexpr uint32_t kSbmControl = 0x6C04C;
inline constexpr uint32_t kHpp = 0x6C054;
inline constexpr uint32_t kHppHalfStepX = 0x6C058;
inline constexpr uint32_t kHppHalfStepY = 0x6C05C;
inline constexpr uint32_t kHppParameters = 0x6C060;
inline constexpr uint32_t kHppGridOffsetX = 0x6C064;
inline constexpr uint32_t kHppGridOffsetY = 0x6C068;
inline constexpr uint32_t kHppRegionStart = 0x6C06C;
inline constexpr uint32_t kHppRegionEnd = 0x6C070;
inline constexpr uint32_t kHppReserved = 0x6C074;
/// The weight-mix converter is a matrix unit without bypass, clips or counters.
inline constexpr uint32_t kSbmWeightMixCsc = 0x6C070;
inline constexpr uint32_t kYsh = 0x6C0BC;
// The 33 noise levels run right up to the kernel (0x6C0C0 + 33 * 4 = 0x6C144), and the kernel's 25
// words run right up to kYshParameter. The loop counts must therefore be exact.
inline constexpr uint32_t kYshNoiseLevels = 0x6C0C0;  // 33 words
inline constexpr uint32_t kYshKernel = 0x6C144;       // 25 words
inline constexpr uint32_t kYshParameter = 0x6C1A8;
inline constexpr uint32_t kYshParameter2 = 0x6C1AC;
inline constexpr uint32_t kYshGainControl = 0x6C1C8;
inline constexpr uint32_t kYshInitialControl = 0x6C1D4;
inline constexpr uint32_t kYshCurveControl = 0x6C1E0;
inline constexpr base::Field kYshControl{.shift = 0, .width = 2};
inline constexpr uint32_t kCpp = 0x6C1F8;
inline constexpr base::Field kCppHueSatLut{.shift = 18};
inline constexpr uint32_t kBHist = 0x6C224;
inline constexpr uint32_t kBHistRegionStart = 0x6C240;
inline constexpr uint32_t kBHistRegionEnd = 0x6C244;
inline constexpr uint32_t kHdec = 0x6C254;
inline constexpr uint32_t kBackEndCsc1 = 0x6C278;
inline constexpr uint32_t kTile = 0x6C408;
inline constexpr base::Field kTileMode{.shift = 1};
inline constexpr base::Field kTileOn{.shift = 2};
inline constexpr base::Field kTileSet{.shift = 4};

inline constexpr uint32_t kYshNoiseLevelCount = 33;
// The length of both kernels, kLceKernel and kYshKernel.
inline constexpr uint32_t kKernelWords = 25;
// The bits to keep when a rectangle word is written: 13 to 15 and 29 to 31. That leaves two 13-bit
// halves, each up to 8191; 4000 in the low half and 3000 in the high one give 0x0BB80FA0.
inline constexpr uint32_t kRectangleKeep = 0xE000E000;

// The gain/offset/clip unit's words from its base.
namespace goc {
// Each group is three words, hence the steps of 0x0C, and the unit's configuration word with the
// bypass bit is at the base itself.
inline constexpr uint32_t kGains = 0x0C;
inline constexpr uint32_t kInputOffsets = 0x18;
inline constexpr uint32_t kOutputOffsets = 0x24;
inline constexpr uint32_t kLowClips = 0x30;
inline constexpr uint32_t kHighClips = 0x3C;
inline constexpr uint32_t kLowCounts = 0x48;
inline constexpr uint32_t kHighCounts = 0x54;
}  // namespace goc

// The matrix unit's words from its base.
namespace matrix {
// The base of kSbmWeightMixCsc equals kHppRegionEnd, so that unit must be written from this offset
// onward: 0x6C070 + 0x0C = 0x6C07C, past kHppReserved. A write to its base would change the HPP
// region instead.
inline constexpr uint32_t kInputOffsets = 0x0C;
// Nine words, a 3 by 3 matrix: 0x18 + 9 * 4 = 0x3C, where the output offsets begin. The other
// groups have three words each.
inline constexpr uint32_t kCoefficients = 0x18;
inline constexpr uint32_t kOutputOffsets = 0x3C;
inline constexpr uint32_t kLowClips = 0x48;
inline constexpr uint32_t kHighClips = 0x54;
inline constexpr uint32_t kLowCounts = 0x60;
inline constexpr uint32_t kHighCounts = 0x6C;
}  // namespace matrix

}  // namespace irisk::clr
