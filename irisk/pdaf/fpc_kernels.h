// The constant 5 x 5 interpolation kernels of the focus-pixel correction, row-major, 256 = 1.0.
// Each kernel estimates the pixel at its centre from its neighbours; the correction blends the
// colour-ratio-weighted tables with `baseKernel` (plain same-colour interpolation) by the frame's
// gain and level. Index [0] of each pair is for an unbinned frame, [1] for a binned one.
#pragma once

#include <cstdint>

namespace irisk::PDAF::ISP {

using Kernel5x5 = int16_t[5][5];

inline constexpr int16_t baseKernel[5][5] = {
    {-64, 0, 128, 0, -64}, {0, 0, 0, 0, 0},       {128, 0, 0, 0, 128},
    {0, 0, 0, 0, 0},       {-64, 0, 128, 0, -64},
};

/// Centred on a green pixel.
inline constexpr int16_t greenKernel[2][5][5] = {
    {{11, -31, 11, -31, 11},
     {-31, 42, 62, 42, -31},
     {11, 62, 0, 62, 11},
     {-31, 42, 62, 42, -31},
     {11, -31, 11, -31, 11}},
    {{-64, 0, 128, 0, -64},
     {0, 0, 0, 0, 0},
     {128, 0, 0, 0, 128},
     {0, 0, 0, 0, 0},
     {-64, 0, 128, 0, -64}},
};

/// Centred on a green pixel, for sensors with one focus pixel per site.
inline constexpr int16_t greenKernelA[2][5][5] = {
    {{11, -31, 11, -31, 11},
     {-31, 42, 62, 42, -31},
     {11, 62, 0, 62, 11},
     {-31, 42, 62, 42, -31},
     {11, -31, 11, -31, 11}},
    {{6, -46, 33, -15, 6},
     {-15, 19, 30, 6, -15},
     {33, 92, 0, 30, 33},
     {-46, 56, 92, 19, -46},
     {6, -46, 33, -15, 6}},
};

/// Centred on a blue pixel, for sensors with paired focus pixels.
inline constexpr int16_t blueKernel[2][5][5] = {
    {{-64, 0, 128, 0, -64},
     {-15, 0, 30, 0, -15},
     {128, 0, 0, 0, 128},
     {-15, 0, 30, 0, -15},
     {-64, 0, 128, 0, -64}},
    {{-64, 0, 128, 0, -64},
     {0, 0, 0, 0, 0},
     {128, 0, 0, 0, 128},
     {0, 0, 0, 0, 0},
     {-64, 0, 128, 0, -64}},
};

}  // namespace irisk::PDAF::ISP
