// The white-balance engine's built-in tuning: what a reset restores before the host sends its own.
// Coordinates are Q8 chroma-histogram bins, temperatures kelvin.
#pragma once

#include <array>
#include <cstdint>

#include "irisk/records/awb_engine.h"

namespace irisk::awb_defaults {

/// Five vertices a lux zone, P0 top-left, P1 top-right, P2 right, P3 bottom, P4 left.
extern const int16_t kProjectionPoint[kAWBProjectionPoints][2];
extern const int16_t kDaylightProjectionPoint[kAWBProjectionPoints][2];
extern const uint16_t kXToCCTLut[kAWBXToCCTEntries][3];
/// The colour-correction bases: base, x, y, x^2, y^2 and weight terms.
extern const int16_t kCCM2DCoef[6][9];
extern const int16_t kZoneLux[kAWBLuxZones];
extern const int16_t kSnowSceneX[kAWBLuxZones];
extern const uint16_t kTrimFilterV[13];
extern const uint16_t kTrimFilterH[3];
extern const uint16_t kTrimScaleProfile[32];
extern const uint16_t kMixLightingXLoc[3];
extern const int16_t kMixLightingCCM[9];
extern const sTuningCurvePoint kLowLightWPBlending;
extern const sTuningCurvePoint kCCMStrengthCurve;
/// White x, white y, skin x, skin y.
extern const std::array<std::array<uint16_t, 4>, kAWBSkinToWhiteEntries> kSkinToWhiteLut;
/// The temporal-coherence filter's blend weights by divergence index, for low and for high lux.
extern const std::array<uint16_t, 256> kTemporalLowLux;
extern const std::array<uint16_t, 256> kTemporalHighLux;

/// The chroma mapping of a camera before the host configures it: luma weights 930, 2759, 407,
/// rotation cos 2402 and sin 3318 (Q12), offsets 117 and 66 log steps, scales 16384 and 65536.
inline constexpr int16_t kLumaWeight[3] = {930, 2759, 407};
inline constexpr int16_t kRotationCos = 2402;
inline constexpr int16_t kRotationSin = 3318;
inline constexpr int16_t kChromaOffset[2] = {117, 66};
inline constexpr uint32_t kXScale = 16384;
inline constexpr uint32_t kYScale = 65536;

}  // namespace irisk::awb_defaults
