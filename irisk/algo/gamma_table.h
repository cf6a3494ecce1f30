// The base gamma curve of the pipeline: the ITU-R BT.709 transfer function on 257 nodes, in the
// 8.8 position of an 8-bit code (65280 = 255 * 256 is white).
#pragma once

#include <array>
#include <cstdint>

namespace irisk {

inline constexpr int kGammaNodes = 257;

/// Entry i = 65280 * E(i / 256), rounded half up, with E(x) = 4.5 x below 0.018 and
/// 1.099 x^0.45 - 0.099 from there on.
extern const std::array<uint16_t, kGammaNodes> baseGammaTable1;

}  // namespace irisk
