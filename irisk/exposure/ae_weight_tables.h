// The exposure engine's built-in tables: the centre weights, the default tile weights, the scene
// region map, and the curves of the exposure bias and of the context-switch prediction.
#pragma once

#include <cstdint>

namespace irisk {

inline constexpr unsigned kAEWeightSide = 16;

/// Centre weights: the face-weighted exposure and the context-switch prediction weigh tiles by
/// them. Symmetric about the centre, largest in the middle four tiles.
extern const uint16_t (&kAECentreWeights)[kAEWeightSide][kAEWeightSide];
/// The default tile weights of tile metering (256 = full weight).
extern const uint16_t (&spatialFDAEWeights)[kAEWeightSide][kAEWeightSide];
/// Regions of scene-dynamic metering: 0 none, 1 to 8 outer regions, 9 the inner ring, 10 the
/// centre.
extern const uint8_t kAESceneRegions[kAEWeightSide][kAEWeightSide];

/// A node of a piecewise-linear curve.
struct sAECurveNode {
  float x;
  float y;
};
/// The factor applied to the target for a linear exposure bias (bias / 256).
inline constexpr sAECurveNode kAEBiasCurve[] = {
    {1.0f / 16, 0.0625f}, {1.0f / 8, 0.125f}, {1.0f / 4, 0.25f}, {1.0f / 2, 0.5f}, {1.0f, 1.0f},
    {2.0f, 2.0f},         {4.0f, 2.85f},      {8.0f, 6.0f},      {16.0f, 12.0f},
};

/// How much brighter a tile of the low-light configuration reads at a given 10-bit brightness,
/// in 8.8: the highlights gain more than the shadows.
struct sAEHighlightNode {
  uint32_t x;
  uint32_t y;
};
inline constexpr sAEHighlightNode kAEHighlightCurve[] = {
    {0, 256},    {318, 257},  {359, 261},  {386, 268},  {416, 285},  {448, 324},  {493, 433},
    {622, 1020}, {659, 1148}, {688, 1210}, {713, 1244}, {741, 1263}, {773, 1273}, {802, 1278},
};

}  // namespace irisk

namespace irisk {

/// The centre weights in force, shared by every channel's engine: each engine's Initialize fills
/// them from the built-in table, and a crop change on any channel rewrites them for all.
extern uint16_t centerWeightFDAE[kAEWeightSide][kAEWeightSide];

}  // namespace irisk
