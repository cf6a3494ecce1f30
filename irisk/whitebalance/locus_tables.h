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
    {0, 0.23992f, 0.23414f},
    {10, 0.24262f, 0.23814f},
    {20, 0.24563f, 0.24251f},
    {30, 0.24894f, 0.24725f},
    {40, 0.25257f, 0.25234f},
    {50, 0.25650f, 0.25775f},
    {60, 0.26075f, 0.26345f},
    {70, 0.26530f, 0.26942f},
    {80, 0.27015f, 0.27559f},
    {90, 0.27528f, 0.28194f},
    {100, 0.28068f, 0.28842f},
    {125, 0.29524f, 0.30490f},
    {150, 0.31106f, 0.32129f},
    {175, 0.32780f, 0.33704f},
    {200, 0.34515f, 0.35174f},
    {225, 0.36281f, 0.36508f},
    {250, 0.38049f, 0.37687f},
    {275, 0.39796f, 0.38700f},
    {300, 0.41505f, 0.39545f},
    {325, 0.43159f, 0.40226f},
    {350, 0.44748f, 0.40750f},
    {375, 0.46263f, 0.41128f},
    {400, 0.47701f, 0.41375f},
    {425, 0.49060f, 0.41505f},
    {450, 0.50339f, 0.41532f},
    {475, 0.51541f, 0.41471f},
    {500, 0.52668f, 0.41335f},
    {525, 0.53724f, 0.41137f},
    {550, 0.54713f, 0.40889f},
    {575, 0.55639f, 0.40599f},
    {600, 0.56507f, 0.40277f},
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
