// The fixed normalisation tables that more than one block loads, 35 words each: that of the SBS
// and blender stages (the raw back end's table 82 and the colour block's table 121), and that of
// the AI weighting (the fusion block's table 107 and the auxiliary pyramid's table 132).

#pragma once

#include <cstdint>

namespace irisk::blocks {

inline constexpr uint32_t kNormalisationEntries = 35;

inline constexpr uint32_t kSbsNormalisation[kNormalisationEntries] = {
    65536, 17476, 10082, 7085, 5461, 10486, 7282, 5578, 4520, 5699, 4599, 3855,
    3913,  3361,  2979,  7490, 5699, 4599,  3855, 4681, 3913, 3361, 3404, 2979,
    2675,  3972,  3404,  2979, 3013, 2675,  2427, 2703, 2427, 2222, 2048};

inline constexpr uint32_t kAiNormalisation[kNormalisationEntries] = {
    0x8000, 0x4925, 0x3333, 0x2762, 0x2000, 0x1F08, 0x1A42, 0x16C1, 0x1414, 0x11A8, 0x1000, 0xEA1,
    0xC56,  0xB81,  0x97B,  0x1AF3, 0x1746, 0x147B, 0x1249, 0x1041, 0xED7,  0xDA7,  0xBA3,  0xAE5,
    0x910,  0xF0F,  0xDD6,  0xCCD,  0xB03,  0xA58,  0x8AE,  0xA73,  0x9D9,  0x853,  0x800};

}  // namespace irisk::blocks
