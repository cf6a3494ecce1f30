// Written by sim/host/irisk/imx248_white_balance.py; do not edit.
//
// A STAND-IN white-balance tuning for the simulated IMX248, derived from the simulator's
// colour model of the sensor, not measured on any sensor. The script says how.
// clang-format off
#pragma once

#include <cstdint>

namespace sim::imx248_white_balance {

/// The statistics colour conversion: rotation (Q12) and chroma offsets (whole log steps);
/// its luma weights are the controller's defaults.
inline constexpr int16_t kRotationCos = 1701;
inline constexpr int16_t kRotationSin = 3726;
inline constexpr int16_t kOffsetX = 152;
inline constexpr int16_t kOffsetY = 51;
/// The colour histogram's scales, unsigned 16.16.
inline constexpr uint32_t kScaleX = 11616;
inline constexpr uint32_t kScaleY = 65536;
/// Histogram x (Q8), y (Q8) and kelvin of the sensor's greys, x descending.
inline constexpr uint16_t kXToCct[8][3] = {
    {5804, 4716, 2500},
    {5212, 4902, 2850},
    {4621, 5003, 3300},
    {4120, 5018, 3800},
    {3731, 4982, 4300},
    {3316, 4901, 5000},
    {2965, 4798, 5800},
    {2732, 4715, 6500},
};
/// The white region of every lux zone: five vertices (Q8), the same in each zone.
inline constexpr int16_t kWhiteRegion[5][2] = {
    {2250, 5660},
    {6568, 5660},
    {6568, 3792},
    {4409, 3792},
    {2250, 3792},
};
/// The lux thresholds of the six zones.
inline constexpr int16_t kZoneLux[6] = {1, 60, 400, 1500, 6400, 20000};
/// The colour-correction matrix's base, x and y terms (Q12, element 3j + i is row i, column
/// j), which give each light's matrix at its grey:
///   A at x 20.32, y 19.18
///   D65 at x 10.75, y 16.46
///   F2 at x 14.97, y 18.40
inline constexpr int16_t kColourMatrixTerms[3][9] = {
    {2968, -429, 260, 1137, 5720, -1696, -9, -1195, 5532},
    {2959, -550, 303, -2826, 385, -1625, -133, 165, 1322},
    {-125, 333, -488, 78, -933, 1913, 47, 600, -1425},
};

}  // namespace sim::imx248_white_balance
