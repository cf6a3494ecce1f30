// A channel's lens-distortion configuration, as the algorithm control keeps it and the back-end
// warp and the tile-height estimate read it; and the per-frame warp geometry, the radial table and
// its header that the back-end scaler driver computes from it.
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

/// One pass of a warp: the part of the input it reads, and the output it makes.
struct sGdcPassWindow {
  float x;
  float y;
  float width;
  uint32_t height;
  uint32_t outputWidth;
  uint32_t outputHeight;
};
ASSERT_SIZE(sGdcPassWindow, 24);

/// The back-end warp's geometry for one frame. The callers fill the crop, window, sizes and
/// binning; the driver writes the valid rectangle, the pass split and the optical centre.
struct sGdcMetaInfo {
  int32_t cropX;  // sensor crop origin, binned sensor pixels
  int32_t cropY;
  uint32_t cropW;  // binned
  uint32_t cropH;
  int32_t winX;  // the scaler's input window, input-image pixels
  int32_t winY;
  uint32_t winW;
  uint32_t winH;
  uint32_t inW;  // input image
  uint32_t inH;
  uint32_t outW;  // output
  uint32_t outH;
  int32_t sensorW;  // the whole sensor, binned
  int32_t sensorH;
  uint16_t binShiftX;  // sensor pixels = binned << shift
  uint16_t binShiftY;
  uint32_t validX;  // the output rectangle that holds picture everywhere
  uint32_t validY;
  uint32_t validW;
  uint32_t validH;
  uint32_t pass0InWidth;  // the split of a two-pass warp
  uint32_t pass1InWidth;
  uint32_t pass1InPad;
  uint32_t passOverlap;
  uint32_t pass0OutExtra;
  uint32_t pass1OutWidth;
  uint32_t numPass;  // 1 or 2
  float centreX;     // optical centre, input-image pixels
  float centreY;
  sGdcPassWindow pass[2];
};
ASSERT_OFFSET(sGdcMetaInfo, binShiftX, 56);
ASSERT_OFFSET(sGdcMetaInfo, validX, 60);
ASSERT_OFFSET(sGdcMetaInfo, numPass, 100);
ASSERT_OFFSET(sGdcMetaInfo, pass, 112);
ASSERT_SIZE(sGdcMetaInfo, 160);

/// The header of a radial correction table, as the warp processor reads it.
struct GDCHeader {
  int32_t gdcCentreX;  // optical centre, 1/16 input pixel
  int32_t gdcCentreY;
  uint8_t gridParamX;
  uint8_t gridParamY;
  uint8_t radiusShift;
  uint8_t fracBits;     // of the table's entries
  int32_t gdcCentreX2;  // the centre for a second pass
  int32_t gdcCentreY2;
  uint32_t params2;  // the four bytes from gridParamX, for the second pass
};
ASSERT_OFFSET(GDCHeader, gridParamX, 8);
ASSERT_OFFSET(GDCHeader, gdcCentreX2, 12);
ASSERT_SIZE(GDCHeader, 24);

inline constexpr unsigned kGdcTableEntries = 256;

/// Radial displacements at equal radius steps, in the header's fixed point.
struct GDCTable {
  int16_t entry[kGdcTableEntries];
};
ASSERT_SIZE(GDCTable, 512);

}  // namespace irisk
