// The fusion block's registers (section 53): the first window at 0x5C000 and the stages at
// 0x60000. Offsets are byte offsets in the register space; arrays are named by their first word.

#pragma once

#include <cstdint>

#include "base/bits.h"

namespace irisk::fuse {

inline constexpr uint32_t kSourceSize = 0x5C000;
inline constexpr uint32_t kMode = 0x5C004;
// The multi-scale stage.
inline constexpr uint32_t kMsConfig = 0x60000;
inline constexpr uint32_t kMsNcc = 0x60004;
inline constexpr uint32_t kMsLongGains = 0x6000C;  // 2 words
inline constexpr uint32_t kMsWeights = 0x60014;    // 5 pairs
inline constexpr uint32_t kMsMinDenWeight1 = 0x6003C;
inline constexpr uint32_t kMsMinDenWeight2 = 0x60040;
inline constexpr uint32_t kMsCsc1Offsets = 0x60044;       // 3 words
inline constexpr uint32_t kMsCsc1Coefficients = 0x60050;  // 9 words
inline constexpr uint32_t kMsCsc2Offsets = 0x60074;
inline constexpr uint32_t kMsCsc2Coefficients = 0x60080;
inline constexpr uint32_t kMsInvStdScales = 0x600AC;  // 5 words
inline constexpr uint32_t kMsInvStdMax = 0x600C0;
inline constexpr uint32_t kMsPd1 = 0x600C4;  // 5 words each
inline constexpr uint32_t kMsPd2 = 0x600D8;
inline constexpr uint32_t kMsNccParams = 0x600EC;
inline constexpr uint32_t kMsNccMods = 0x60100;
inline constexpr uint32_t kMsRadialCentre = 0x60114;
inline constexpr uint32_t kMsRadialValues = 0x60118;
// The full-resolution stage.
inline constexpr uint32_t kFuseConfig = 0x60128;
inline constexpr uint32_t kFuseNcc = 0x6012C;
inline constexpr uint32_t kFuseLongGains = 0x60134;  // 2 words
inline constexpr uint32_t kFuseWeights = 0x6013C;    // 2 words
inline constexpr uint32_t kFuseMinDenWeight1 = 0x60144;
inline constexpr uint32_t kFuseMinDenWeight2 = 0x60148;
inline constexpr uint32_t kFuseOffsets = 0x6014C;  // 2 words
inline constexpr uint32_t kFuseInvStdMax = 0x6015C;
inline constexpr uint32_t kFusePd = 0x60160;  // first field of each set, 2 words
inline constexpr uint32_t kFuseNccParam = 0x60168;
inline constexpr uint32_t kFuseNccMod = 0x6016C;
inline constexpr uint32_t kFuseRadialCentre = 0x60170;
inline constexpr uint32_t kFuseRadialValues = 0x60174;
// The SBS stage.
inline constexpr uint32_t kSbs = 0x60184;
inline constexpr uint32_t kSbsThresholds = 0x60188;
inline constexpr uint32_t kSbsThreshold3 = 0x6018C;
inline constexpr uint32_t kSbsCoefficients = 0x60190;  // 4 words

inline constexpr base::Field kBypass{.shift = 0};
inline constexpr base::Field kRadialShift{.shift = 6, .width = 3};
inline constexpr base::Field kScaleCount{.shift = 9, .width = 3};
inline constexpr base::Field kOffset17{.shift = 0, .width = 17};
inline constexpr base::Field kRange13{.shift = 0, .width = 13};
inline constexpr base::Field kParameter20{.shift = 0, .width = 20};
inline constexpr base::Field kModifier29{.shift = 0, .width = 29};
inline constexpr base::Field kWeight9{.shift = 0, .width = 9};
inline constexpr base::Field kLow16{.shift = 0, .width = 16};
inline constexpr base::Field kCoefficient6{.shift = 0, .width = 6};

}  // namespace irisk::fuse
