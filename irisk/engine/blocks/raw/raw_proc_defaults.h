// The raw-processing block's default registers and the highlight-recovery stage's default curves.
//
// The four default scripts are the hardware's reset data of the block: (register offset, value)
// pairs, applied in the order A (the raw scaler windows), B (0x44000), C (0x48000), D (0x4C000).
// Their values are not known to us beyond the rows quoted here, so each script holds only those;
// a build that has the full data links it in their place. Nothing depends on the rows' contents.

#pragma once

#include <cstdint>

namespace irisk::raw_defaults {

struct sScript {
  const uint32_t* pairs;  // offset, value, offset, value, ...
  uint32_t count;         // pairs
};

/// In the order in which Reset applies them.
extern const sScript kScripts[4];

inline constexpr uint32_t HRMixClipLutSize = 65;
inline constexpr uint32_t HRInBlendSize = 129;
inline constexpr uint32_t HRHppInBlendSize = 129;
inline constexpr uint32_t HRRcvSize = 17;
inline constexpr uint32_t HRSoftClipSize = 325;
inline constexpr uint32_t HRHpbpSize = 1089;  // 33 x 33

extern const uint16_t HRMixClipLut[HRMixClipLutSize];
extern const uint16_t HRInBlend[HRInBlendSize];
extern const uint16_t HRHPPPInBlend[HRHppInBlendSize];
extern const uint16_t HRRcv[HRRcvSize];
/// The hardware's high-pass band weights are not known to us: all 0 here (ours).
extern const uint16_t HRHpbp[HRHpbpSize];
/// The soft clip is the calculator's curve at level 0.6, which gives every value that is known of
/// the hardware's (0, 19, 41, 64, 89, ... 4095, 4096).
inline constexpr float kSoftClipLevel = 0.6f;

}  // namespace irisk::raw_defaults
