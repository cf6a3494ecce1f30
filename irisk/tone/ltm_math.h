// Small functions that the steps of the local tone-mapping computation share: the contrast
// response of the perceptual models, curve look-ups on the 65-node grid and the output transfer
// functions. All are single precision unless a comment says otherwise; none has state.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/arithmetic.h"

namespace irisk::ltm {

/// The perceived contrast of a curve node at luminance `node` against a histogram bin at `bin`:
/// a brighter bin pulls the node's response down, a darker one pushes it up.
inline float ContrastResponse(float node, float bin) {
  const float e = std::fabs(node - bin);
  float x;
  double w;
  if (node >= bin) {
    x = e / (bin + 0.39f);
    w = static_cast<double>(8.22f);
  } else {
    x = 0.945f * e / (node + 0.39f + 0.055f * e);
    w = static_cast<double>(-7.07f);
  }
  return static_cast<float>(w * std::log10(static_cast<double>(6.58f * x + 1.0f)));
}

/// A 65-node curve on i/64 at x: the end nodes outside 0-1, else linear between the nodes that
/// enclose x.
inline float GridValue65(const float* f, float x) {
  if (x <= 0.0f) {
    return f[0];
  }
  if (x >= 1.0f) {
    return f[64];
  }
  unsigned j = 1;
  while (j < 64 && x > static_cast<float>(j) / 64.0f) {
    ++j;
  }
  const float t = x * 64.0f - static_cast<float>(j - 1);
  return f[j - 1] + t * (f[j] - f[j - 1]);
}

/// The grid look-up of a 65-node curve with the node taken from ceil(64x): f[a] at x = a/64.
inline float GridLookup65(const float* f, float x) {
  if (x <= 0.0f) {
    return f[0];
  }
  if (x >= 1.0f) {
    return f[64];
  }
  const float s = 64.0f * x;
  const int a = std::clamp(base::SaturatingCast<int>(std::ceil(s)) - 1, 0, 63);
  return f[a] + (s - static_cast<float>(a)) * (f[a + 1] - f[a]);
}

/// ITU-R BT.709 opto-electronic transfer function.
inline float EncodeBt709(float v) {
  if (v < 0.018f) {
    return 4.5f * v;
  }
  return 1.099f * std::pow(v, 0.45f) - 0.099f;
}

/// Hybrid log-gamma encoding with the curve's own rounded constants (0.0833 for 1/12, 0.2847 and
/// 0.5599 for b and c): within 2e-5 of the broadcast standard.
inline float EncodeHlg(float v) {
  if (v < 0.0833f) {
    return std::sqrt(3.0f * v);
  }
  const float inner = 12.0f * v - 0.2847f;
  return static_cast<float>(0.1788327693939209 * std::log(static_cast<double>(inner)) +
                            0.5598999857902527);
}

/// The sRGB decoding (electro-optical) function.
inline float DecodeSrgb(float v) {
  if (static_cast<double>(v) < 0.04045) {
    return v * 0.07739938f;
  }
  return std::pow(0.9478673f * v + 0.0521327f, 2.4f);
}

/// trunc(clamp(v x factor, 0, 65535)) into a 16-bit table entry.
inline uint16_t CurveCode(float v, float factor = 65535.0f) {
  return base::ClampedCast<uint16_t>(v * factor, 0, 65535, 0);
}

}  // namespace irisk::ltm
