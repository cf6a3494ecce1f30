// The colour block's compiled curves and tables: YSH's two curves and gain shape, the gain
// fall-off curves that scale YSH and local contrast, the blender's normalisation table and the
// local-contrast table.

#pragma once

#include <cstdint>

namespace irisk::clr {

inline constexpr uint32_t kYshCurveEntries = 65;
inline constexpr uint32_t kYshGainEntries = 129;

/// Table 125 after a reset: flat at 1.0 (4096), falling over entries 29-31 to 410.
inline constexpr uint16_t kYshInitialCurve[kYshCurveEntries] = {
    4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096,
    4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096,
    4096, 4096, 4096, 3174, 2253, 1331, 410,  410,  410,  410,  410,  410,  410,
    410,  410,  410,  410,  410,  410,  410,  410,  410,  410,  410,  410,  410,
    410,  410,  410,  410,  410,  410,  410,  410,  410,  410,  410,  410,  410};

/// Table 126 of every frame.
inline constexpr uint16_t kYshCurve[kYshCurveEntries] = {
    4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096,
    4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4088,
    4064, 4026, 3975, 3912, 3840, 3759, 3671, 3578, 3480, 3379, 3277, 3175, 3074,
    2976, 2882, 2794, 2714, 2641, 2579, 2528, 2490, 2466, 2458, 2458, 2458, 2458,
    2458, 2458, 2458, 2458, 2458, 2458, 2458, 2458, 2458, 2458, 2458, 2458, 2458};

/// The first half (C0 to C64) of YSH's gain shape, odd about C64: C(128 - i) = -Ci. Ours but for
/// C0, C16, C32, C48, C56, C60, C63 and C64: a monotone cubic (PCHIP) through those points,
/// rounded.
inline constexpr int16_t kYshGainShapeHalf[kYshCurveEntries] = {
    -20480, -20206, -19930, -19653, -19374, -19093, -18810, -18526, -18240, -17953, -17664,
    -17373, -17081, -16787, -16492, -16195, -15896, -15596, -15293, -14988, -14681, -14373,
    -14062, -13750, -13436, -13121, -12805, -12487, -12168, -11848, -11527, -11205, -10883,
    -10559, -10234, -9907,  -9579,  -9249,  -8918,  -8585,  -8252,  -7918,  -7583,  -7247,
    -6910,  -6573,  -6235,  -5897,  -5559,  -5222,  -4886,  -4550,  -4212,  -3871,  -3526,
    -3175,  -2816,  -2441,  -2053,  -1665,  -1292,  -927,   -572,   -256,   0};

/// Ci of the gain shape, i = 0 to 128.
constexpr int32_t YshGainShape(uint32_t i) {
  return i <= 64 ? kYshGainShapeHalf[i] : -kYshGainShapeHalf[128 - i];
}

struct sFallOffPoint {
  float gain;
  float factor;
};
/// A gain's fall-off factor, piecewise linear in the gain.
inline constexpr sFallOffPoint kStandardFallOff[] = {
    {1, 1.0f}, {8, 0.75f}, {64, 0.5f}, {512, 0.25f}, {4096, 0.25f}};
inline constexpr sFallOffPoint kAlternativeFallOff[] = {{1, 1.0f},  {2, 1.0f},    {4, 0.6f},
                                                        {16, 0.2f}, {31, 0.075f}, {64, 0.075f}};

inline constexpr uint32_t kLceTableEntries = 65;

}  // namespace irisk::clr
