// Made by irisk/whitebalance/locus_tables.py; regenerate with it rather than edit.
// clang-format off
#pragma once

#include <cstdint>

namespace irisk {

/// A point of a locus: reciprocal temperature (mired) and CIE 1931 x, y.
struct sLocusPoint {
  uint32_t mired;
  float x;
  float y;
};

/// The Planckian locus at 0-100 mired in steps of 10, then to 600 in steps of 25.
inline constexpr sLocusPoint kPlanckianLocus[] = {
    {0, 0.23988f, 0.23404f},
    {10, 0.24258f, 0.23803f},
    {20, 0.24559f, 0.24240f},
    {30, 0.24890f, 0.24713f},
    {40, 0.25252f, 0.25222f},
    {50, 0.25646f, 0.25763f},
    {60, 0.26071f, 0.26333f},
    {70, 0.26526f, 0.26929f},
    {80, 0.27011f, 0.27547f},
    {90, 0.27524f, 0.28181f},
    {100, 0.28063f, 0.28829f},
    {125, 0.29519f, 0.30477f},
    {150, 0.31100f, 0.32115f},
    {175, 0.32775f, 0.33691f},
    {200, 0.34510f, 0.35161f},
    {225, 0.36276f, 0.36496f},
    {250, 0.38044f, 0.37675f},
    {275, 0.39792f, 0.38689f},
    {300, 0.41501f, 0.39535f},
    {325, 0.43156f, 0.40216f},
    {350, 0.44745f, 0.40740f},
    {375, 0.46261f, 0.41120f},
    {400, 0.47700f, 0.41368f},
    {425, 0.49059f, 0.41498f},
    {450, 0.50339f, 0.41526f},
    {475, 0.51541f, 0.41465f},
    {500, 0.52668f, 0.41330f},
    {525, 0.53724f, 0.41132f},
    {550, 0.54714f, 0.40884f},
    {575, 0.55640f, 0.40594f},
    {600, 0.56509f, 0.40272f},
};

/// The daylight locus at 100, 150-400 mired in steps of 25, 450 and 500.
inline constexpr sLocusPoint kDaylightLocus[] = {
    {100, 0.27880f, 0.29197f},
    {150, 0.31016f, 0.32656f},
    {175, 0.32761f, 0.34325f},
    {200, 0.34574f, 0.35867f},
    {225, 0.36413f, 0.37228f},
    {250, 0.38234f, 0.38377f},
    {275, 0.39995f, 0.39298f},
    {300, 0.41651f, 0.39994f},
    {325, 0.43160f, 0.40486f},
    {350, 0.44478f, 0.40803f},
    {375, 0.45563f, 0.40986f},
    {400, 0.46371f, 0.41077f},
    {450, 0.46983f, 0.41119f},
    {500, 0.45969f, 0.41037f},
};

}  // namespace irisk
