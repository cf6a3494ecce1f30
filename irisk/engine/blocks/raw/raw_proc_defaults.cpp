// The rows of the raw-processing block's default data that are known.

#include "irisk/engine/blocks/raw/raw_proc_defaults.h"

namespace irisk::raw_defaults {

namespace {

// Script A: the raw scaler windows (no rows known).
// Script B: window 0x44000; its first rows.
constexpr uint32_t kScriptB[] = {0x44000, 0x04A40840, 0x44004, 0x2100, 0x44008, 1};
// Script C: window 0x48000, one row.
constexpr uint32_t kScriptC[] = {0x48004, 0x2100};
// Script D: window 0x4C000 (no rows known).

}  // namespace

const sScript kScripts[4] = {
    {nullptr, 0},
    {kScriptB, sizeof kScriptB / 8},
    {kScriptC, sizeof kScriptC / 8},
    {nullptr, 0},
};

const uint16_t HRMixClipLut[HRMixClipLutSize] = {203};

const uint16_t HRInBlend[HRInBlendSize] = {
    4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096,
    4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096,
    4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096,
    4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096,
    4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096,
    // entries 78-128
    4092, 4081, 4064, 4041, 4012, 3976, 3934, 3886, 3832, 3771, 3704, 3631, 3552, 3466, 3374, 3276,
    3171, 3061, 2944, 2821, 2691, 2556, 2414, 2266, 2111, 1953, 1800, 1653, 1513, 1378, 1250, 1128,
    1013, 903, 800, 703, 613, 528, 450, 378, 313, 253, 200, 153, 113, 78, 50, 28, 13, 3, 0};

const uint16_t HRHPPPInBlend[HRHppInBlendSize] = {4096, 4096, 4090, 4019, 3868, 3639, 3331, 2944,
                                                  2478, 1936, 1422, 988,  632,  356,  158,  40};

const uint16_t HRRcv[HRRcvSize] = {0, 0,  0,   0,    0,    0,    0,    0,   0,
                                   0, 32, 392, 1152, 2296, 3296, 3896, 4096};

const uint16_t HRHpbp[HRHpbpSize] = {};

}  // namespace irisk::raw_defaults
