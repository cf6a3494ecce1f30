// The generation-12 coefficient calculator, the one that the system makes. It keeps the base
// class's scaler banks, converter inverses and tile-line estimate, and supplies:
// - the HPP grid tables, computed four levels at a time;
// - the Gaussian noise-filter kernels in the compact forms of the generation-12 blocks;
// - the inverse-noise tables of the raw-processing and multi-scale MBNR, with a 7-bit mantissa;
// - the three highlight-recovery curves.
#pragma once

#include "irisk/records/coefficients/AlgoMisc.h"

namespace irisk {

class AlgoMiscWexa : public AlgoMisc {
 public:
  void CalcHPPGridLut(const sCalcHPPGridLutConfig* config, int outStride, uint16_t* out,
                      uint16_t* work, float frameGain, bool useGrid, bool flag) override;

  /// Weights 63 * exp(-d^2 / (2 sigma^2)) for d^2 = 1, 2, 4, 5, 8 around a centre of 63. With
  /// `compact`, kernel1 gets the 9-byte quadrant (with `both`) or centre, edge and corner (3
  /// bytes), and kernel2 the quadrant; otherwise both are full 25-byte kernels.
  void Calc5x5Coeff(float sigma1, float sigma2, bool both, int8_t* kernel1, int8_t* kernel2,
                    bool compact) override;
  /// With mode 0 (the generation layer's), kernel1 gets 3 bytes and kernel2's first 3 are
  /// cleared; with mode > 0, two 9-byte quadrants.
  int CalcMBNRNFCoeff(uint32_t gain, uint8_t strength1, uint8_t strength2, float noise, int mode,
                      bool halfStrength, int8_t* kernel1, int8_t* kernel2) override;

  /// `std` holds the deviation at the 33 level knots; `invStdA` (three u16) and `invStdB` (three
  /// s16) are 4.12 factors of the three noise terms.
  void CalcMBNRinvStdMemValue(const float* std, uint32_t* out, uint8_t invStdParam,
                              const uint16_t* invStdA, const int16_t* invStdB) override;
  using AlgoMisc::CalcMBNRinvStdMemValue;
  void GetMBNRInvStdScale(const uint32_t*& first, const uint32_t*& second) override;
  void CalcMsMBNRinvStdMemValue(const uint32_t* std, uint32_t* out, uint8_t strength) override;

  /// `level` is the highlight level below which nothing is recovered, < 1. The tables hold 17,
  /// 129 and 325 entries.
  void CalcHRrcvLUT(uint16_t* lut, float level) override;
  void CalcHRInBlendLUT(uint16_t* lut, float level) override;
  void CalcHRSoftClipLUT(uint16_t* lut, float level) override;

  /// A smooth step from 0 at `lo` to 1 at `hi`; clamps each input to at most `hi` in place.
  void weightlum(float* in, float* out, float hi, float lo, int count);
  /// A monotone rational quadratic from (x0, y0) to (x1, y1) with end slopes d0 and d1.
  void quadra(const float* in, float* out, float x0, float x1, float y0, float y1, float d0,
              float d1, int count);
};

}  // namespace irisk
