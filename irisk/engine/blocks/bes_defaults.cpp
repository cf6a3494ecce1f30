// The back-end scaler's default registers, and where each value comes from.

#include "irisk/engine/blocks/bes_defaults.h"

#include <iterator>

namespace irisk::bes_defaults {

namespace {

constexpr uint32_t kUnitStep = 0x10000;  // 1.0 in 16.16
constexpr uint32_t kCoefficients = 72;

constexpr sDefault kTable[] = {
    // The auxiliary pyramid, as the set-up leaves it with the pyramid off: the SBM, the HDR mask
    // and the input switches off; every level off; the source taken whole (bit 0) and not through
    // the second path (bit 2, the inverse of the second switch).
    {0x74000, 1, 0x5, eValue::kWord, eSource::kSetUp},
    {0x74004, 2, 0, eValue::kWord, eSource::kNoStream},  // the two source sizes
    {0x74034, 1, 0x1, eValue::kWord, eSource::kSetUp},   // SBM bypassed
    {0x74054, 1, 0x1, eValue::kWord, eSource::kSetUp},   // level 0 off, no HDR mask
    {0x7406C, 1, 0x1, eValue::kWord, eSource::kSetUp},   // the levels off, no HDR mask

    // Scaler 0.
    {0x64004, 2, 0, eValue::kWord, eSource::kNoStream},  // source and output size
    // The coefficient tables: luma across and down, chroma across and down.
    {0x64010, kCoefficients, 0, eValue::kUnscaledCoefficients, eSource::kUnscaled},
    {0x64130, kCoefficients, 0, eValue::kUnscaledCoefficients, eSource::kUnscaled},
    {0x64250, kCoefficients, 0, eValue::kUnscaledCoefficients, eSource::kUnscaled},
    {0x64370, kCoefficients, 0, eValue::kUnscaledCoefficients, eSource::kUnscaled},
    // The second warp word without distortion correction: no tiling, no warp pass.
    {0x644E8, 1, 0, eValue::kWord, eSource::kSetUp},
    {0x644EC, 1, 0, eValue::kWord, eSource::kNoStream},          // crop start x
    {0x644F0, 1, kUnitStep, eValue::kWord, eSource::kUnscaled},  // step x
    {0x644F4, 1, 0, eValue::kWord, eSource::kNoStream},          // crop start y
    {0x644F8, 1, kUnitStep, eValue::kWord, eSource::kUnscaled},  // step y
    {0x64504, 1, 0, eValue::kWord, eSource::kNoStream},          // tile configuration

    // Scaler 0's DMA channels. Channels 170 and 175 (0x94798, 0x94800), which copies leave out,
    // and the compressed outputs' tile offsets at 0x94E7C and 0x94ED8, which the hardware writes,
    // are not among them.
    {0x94738, 24, 0, eValue::kWord, eSource::kChannelOff},  // channels 166-169
    {0x947A0, 24, 0, eValue::kWord, eSource::kChannelOff},  // 171-174
    {0x94808, 25, 0, eValue::kWord, eSource::kChannelOff},  // 176-178
    {0x94E24, 22, 0, eValue::kWord, eSource::kChannelOff},  // 179, and 180 but its last word
    {0x94E80, 22, 0, eValue::kWord, eSource::kChannelOff},  // 181, and 182 but its last word
    {0x94EDC, 26, 0, eValue::kWord, eSource::kChannelOff},  // 183 and 184
};

}  // namespace

std::span<const sDefault> Table() { return kTable; }

}  // namespace irisk::bes_defaults
