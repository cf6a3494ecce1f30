// The overlay's colours as video-range Y, U, V.
#pragma once

#include <cstdint>

namespace irisk {

/// Overlay colour numbers run from 0 (black) to kColorLast.
using _eColor = uint32_t;
inline constexpr _eColor kColorLast = 45;

/// Y | U << 8 | V << 16. A colour past kColorLast draws as colour 0.
uint32_t getColorMapping2YUV(_eColor colour);

}  // namespace irisk
