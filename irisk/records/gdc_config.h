// A channel's lens-distortion configuration, as the algorithm control keeps it and the back-end
// warp and the tile-height estimate read it.
//
// The lens model moves a point at radius r (millimetres from the optical centre) to
// r / (1 + (P(s) + Q(s) * blend) * strength / 100), with s = min(r, maxRadius)^2 and P, Q
// polynomials of degree 7 in s. Two models are kept, one for each warp pass.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr unsigned kGdcPolynomialTerms = 8;

struct sGdcCfg {
  float centreOffsetX;                            // optical centre from the sensor centre, mm
  float centreOffsetY;                            // likewise, vertical
  double firstCoeffs[kGdcPolynomialTerms];        // P of the first model, coefficient of s^0 first
  double secondCoeffs[kGdcPolynomialTerms];       // P of the second model
  uint8_t flags1[8];                              // the distortion source's, carried over
  double firstBlendCoeffs[kGdcPolynomialTerms];   // Q of the first model
  double secondBlendCoeffs[kGdcPolynomialTerms];  // Q of the second model
  uint8_t flags2[8];
  float pixelPitch;  // of the sensor, micrometres
  float further[2];  // the distortion source's, carried over
  float strength;    // of the correction, percent
  float blend;       // weight of Q: the lens's image distance, mm
  float maxRadius;   // the polynomials are not evaluated beyond it, mm
};
ASSERT_OFFSET(sGdcCfg, firstCoeffs, 8);
ASSERT_OFFSET(sGdcCfg, secondCoeffs, 72);
ASSERT_OFFSET(sGdcCfg, firstBlendCoeffs, 144);
ASSERT_OFFSET(sGdcCfg, secondBlendCoeffs, 208);
ASSERT_OFFSET(sGdcCfg, pixelPitch, 280);
ASSERT_OFFSET(sGdcCfg, strength, 292);
ASSERT_OFFSET(sGdcCfg, maxRadius, 300);
ASSERT_SIZE(sGdcCfg, 304);

}  // namespace irisk
