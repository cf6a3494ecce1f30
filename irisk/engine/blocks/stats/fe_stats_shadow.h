// The register tables of a front-end statistics block in the shadow, by their ids for the block at
// 0x20000; the other block's are these plus kInstanceTableStep.
#pragma once

#include <cstdint>

namespace irisk {

inline constexpr uint32_t kSLinTable = 0;
inline constexpr uint32_t kCscGammaTable = 5;
inline constexpr uint32_t kColorHistTable = 6;
inline constexpr uint32_t kAfLutTable = 8;
inline constexpr uint32_t kComponentHistTable = 9;
inline constexpr uint32_t kInstanceTableStep = 17;

}  // namespace irisk
