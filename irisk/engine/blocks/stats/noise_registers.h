// The noise-processing block's registers and tables in the register image.
#pragma once

#include <cstdint>

#include "base/registers.h"

namespace irisk::noise {

using base::Field;
using base::Register32;

// Width sits in the low half and height in the high half, 13 bits each, so neither can exceed
// 8191.
inline constexpr Register32 kSourceSize{0x50004};
inline constexpr Field kSourceWidth{.shift = 0, .width = 13};
inline constexpr Field kSourceHeight{.shift = 16, .width = 13};

// A colour-space converter, from its base register.
inline constexpr uint32_t kCscBypass = 0x00;
// These are byte distances to add to a converter's base, not addresses. Three words separate one
// group from the next, except for the nine coefficient words from 0x18 to 0x38.
inline constexpr uint32_t kCscFirstOffsets = 0x0C;
inline constexpr uint32_t kCscCoefficients = 0x18;
inline constexpr uint32_t kCscSecondOffsets = 0x3C;
inline constexpr uint32_t kCscClipMinimum = 0x48;
inline constexpr uint32_t kCscClipMaximum = 0x54;
inline constexpr uint32_t kCscFirstClipCount = 0x60;
inline constexpr uint32_t kCscSecondClipCount = 0x6C;
inline constexpr uint32_t kSeventeenBits = 0x1FFFF;

inline constexpr Register32 kGamma1Bypass{0x500D8};
inline constexpr Register32 kGamma6Bypass{0x50688};

// The temporal filter.
inline constexpr Register32 kCtfFormatA[2] = {{0x50024}, {0x50034}};
// The A and B registers alternate, 8 bytes apart. CTFDataFormatConfig writes the possibly reduced
// depth to A and the full depth to B.
inline constexpr Register32 kCtfFormatB[2] = {{0x5002C}, {0x5003C}};
// Shared by CTFBypass, CTFConfig and CTFTablesCompute, so each must keep the bits that belong to
// the others.
inline constexpr Register32 kCtfControl{0x50164};
inline constexpr Field kCtfBypass{.shift = 0};
inline constexpr Field kCtfHighWeight{.shift = 14};  // chooses the larger weight factor
inline constexpr Register32 kCtfRegionStart{0x50170};
inline constexpr Register32 kCtfRegionEnd{0x50174};
inline constexpr Register32 kCtfTotalWeight{0x50188};  // three words
inline constexpr Register32 kCtfChromaIn{0x50194};     // three words
inline constexpr Register32 kCtfChromaOut{0x501A0};    // five words
// Twelve words, up to 0x501E0, filled from kMotionWeights.
inline constexpr Register32 kCtfMotionWeights{0x501B4};
inline constexpr Register32 kCtfMotionTable{0x50254};
inline constexpr Field kCtfMotionShift{.shift = 0, .width = 4};
inline constexpr Field kCtfMotionOffset{.shift = 16, .width = 16};
inline constexpr Register32 kCtfGainStops{0x50258};
inline constexpr Register32 kCtfUnitGain{0x50288};  // three words
// Four words here and three from kCtfAltTail, written in the filter's `altMode` only.
inline constexpr Register32 kCtfAltConstants{0x50304};
inline constexpr Register32 kCtfAltTail{0x50344};

// The spatial and chroma noise filters.
inline constexpr Register32 kNfControl{0x50460};
inline constexpr Field kNfBypass{.shift = 0};
inline constexpr Register32 kNfLumaShift{0x50474};
// Each word holds one tap in its low byte and that tap's enable in bit 31.
inline constexpr Register32 kNfKernel{0x504E8};  // 25 words
inline constexpr Field kNfKernelTap{.shift = 0, .width = 8};
inline constexpr Field kNfKernelEnable{.shift = 31};
inline constexpr Register32 kNfValue{0x50550};
inline constexpr Register32 kCnfMode{0x50554};
inline constexpr Register32 kCnfShapeA{0x50558};
// The run ends right below kCnfWeights, so a sixth index would overwrite the first weight.
inline constexpr Register32 kCnfCoefficients{0x5055C};  // five words
inline constexpr Register32 kCnfWeights{0x50570};       // two words
inline constexpr Register32 kNfStrength0{0x50578};
inline constexpr Register32 kCnfSignedLimits{0x5057C};    // two words
inline constexpr Register32 kCnfUnsignedLimits{0x50584};  // two words
inline constexpr Register32 kCnfSwitches{0x5059C};
inline constexpr Register32 kCnfHorizontal{0x505A0};
inline constexpr Register32 kCnfShapeB{0x505A4};
inline constexpr Register32 kCnfShapeC{0x505A8};
inline constexpr Register32 kCnfLevels{0x505AC};  // two words
inline constexpr Register32 kCnfScale{0x505B4};
inline constexpr Register32 kNfVerticalShift{0x505C0};
inline constexpr Register32 kCnfThresholds{0x505C4};  // three words
inline constexpr Register32 kNfStrength12{0x505D0};
inline constexpr Register32 kNfStrength34{0x505D4};
inline constexpr Register32 kNfSignedValues{0x505D8};    // three words
inline constexpr Register32 kNfUnsignedValues{0x505E4};  // three words

// Tables.
inline constexpr uint32_t kGamma1Table = 83;
// Table numbers index regmap::kMemTables and are not register offsets. The motion table is
// accessed in copy 0.
inline constexpr uint32_t kCtfMotionTableId = 85;
// CTFTablesCompute writes the same 33 entries to copies 1, 2 and 3.
inline constexpr uint32_t kCtfNoiseTable = 86;
// Nine rows of nine sums, stored row by row in copies 1 and 2.
inline constexpr uint32_t kCtfNoiseSumTable = 87;
inline constexpr uint32_t kCtfTable88 = 88;
// Read by CTFStatProcess, which takes 64 entries and uses the last.
inline constexpr uint32_t kCtfStatisticsTable = 90;
inline constexpr uint32_t kNfLumaTable = 92;
inline constexpr uint32_t kNfCbTable = 94;
inline constexpr uint32_t kNfCrTable = 95;
inline constexpr uint32_t kNfVerticalTable = 97;
inline constexpr uint32_t kGamma6Table = 98;

/// The register whose section is the block's.
inline constexpr uint32_t kSectionProbe = 0x940FC;

}  // namespace irisk::noise
