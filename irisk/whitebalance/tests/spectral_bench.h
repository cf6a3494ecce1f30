// Made by irisk/whitebalance/tests/spectral_bench.py; regenerate with it rather than edit.
// clang-format off
#pragma once

namespace irisk::spectral_bench {

struct sLight {
  const char* name;
  float cct;  // kelvin, from the light's own chromaticity
  float grey[3][3];  // raw R, G, B of the 18, 50 and 90 % patches, 0-255
};

inline constexpr sLight kLights[] = {
    {"A", 2855.9f, {{26.5781f, 44.0000f, 9.3874f}, {73.8280f, 122.2222f, 26.0761f}, {132.8904f, 220.0000f, 46.9370f}}},
    {"D65", 6503.1f, {{22.9950f, 44.0000f, 28.7178f}, {63.8749f, 122.2222f, 79.7717f}, {114.9749f, 220.0000f, 143.5890f}}},
    {"F2", 3918.0f, {{23.9128f, 44.0000f, 14.7327f}, {66.4244f, 122.2222f, 40.9242f}, {119.5638f, 220.0000f, 73.6636f}}},
    {"F11", 3523.5f, {{24.9574f, 44.0000f, 13.6062f}, {69.3260f, 122.2222f, 37.7951f}, {124.7869f, 220.0000f, 68.0312f}}},
    {"P4000", 4000.0f, {{24.4323f, 44.0000f, 16.9975f}, {67.8676f, 122.2222f, 47.2153f}, {122.1616f, 220.0000f, 84.9875f}}},
};

/// A Planckian radiator's white as the camera records it, green at 200.
struct sPlanckWhite {
  unsigned kelvin;
  float rgb[3];
};

inline constexpr sPlanckWhite kPlanckWhites[] = {
    {2500, {126.8174f, 200.0000f, 31.6809f}},
    {2762, {122.1910f, 200.0000f, 39.7439f}},
    {3192, {116.7899f, 200.0000f, 53.1428f}},
    {3721, {112.5734f, 200.0000f, 69.1859f}},
    {4327, {109.7079f, 200.0000f, 86.3090f}},
    {4997, {107.9459f, 200.0000f, 103.3365f}},
    {5724, {106.9762f, 200.0000f, 119.5308f}},
    {6500, {106.5400f, 200.0000f, 134.4156f}},
};

/// The camera's sensitivities are the observer's scaled by these: raw = scale * XYZ.
inline constexpr float kCameraScale[3] = {0.5500f, 1.0000f, 0.6000f};

/// The flash's two LEDs as the camera records them: R/G and B/G.
struct sLed {
  float rg;
  float bg;
};

inline constexpr sLed kLeds[2] = {
    {0.441365f, 0.347736f},
    {0.602666f, 0.146634f},
};

/// The 90 % grey lit by a mix of the LEDs alone (no ambient light), green at 220.
struct sFlashGrey {
  float mix;  // share of the second LED
  float rgb[3];
};

inline constexpr sFlashGrey kFlashGreys[] = {
    {0.0f, {97.1004f, 220.0000f, 76.5018f}},
    {0.3f, {107.8789f, 220.0000f, 63.0636f}},
    {0.7f, {122.0724f, 220.0000f, 45.3679f}},
};

/// The second camera's 50 % grey under each light of kLights, green at 122.2.
inline constexpr float kSecondCameraGrey[][3] = {
    {74.4497f, 122.2222f, 25.3968f},
    {65.4014f, 122.2222f, 70.1431f},
    {67.7191f, 122.2222f, 37.7702f},
    {70.3570f, 122.2222f, 35.1626f},
    {69.0311f, 122.2222f, 43.0127f},
};

/// The colour-matching model from the first camera's gains to the second's.
inline constexpr int kMatchModelA[3] = {12887, 57318, -39};
inline constexpr int kMatchModelB[3] = {74954, -27521, 60868};

}  // namespace irisk::spectral_bench
