// The coefficient calculator: turns tuning values into the fixed-point coefficients and look-up
// tables that the ISP blocks take. Polyphase filter banks for the back-end and front scalers,
// colour-converter inverses, 5 x 5 noise-filter kernels, inverse-noise tables, the high-pass
// processing (HPP) grid tables, the highlight-recovery curves and the number of extra input lines
// that the distortion warp needs for a tile.
//
// It keeps no state: every operation reads its arguments and constant tables only, so any task may
// call it at any time. One instance exists, made by the system configurator as it is constructed
// (`CreateInstance`) and deleted, with `mpInstance` cleared, in its teardown. The instance is
// always the generation-12 calculator `AlgoMiscWexa`; where this base class "does nothing", that
// class supplies the operation.
//
// Fixed-point forms: converter coefficients in 4.12 (4096 = 1.0), scaler steps in 16.16
// (0x10000 = 1:1), scaler filter taps in 1/8192 (each phase sums to 8192), strengths in 1/128.
#pragma once

#include <cstdint>

namespace irisk {

struct sGdcCfg;

class AlgoMisc {
 public:
  /// What the HPP grid tables are computed from; the generation layer fills it per frame.
  struct sCalcHPPGridLutConfig {
    uint32_t cellsX;  // cells of the grid across
    uint32_t cellsY;  // cells of the grid down
    // Each cell's local tone curve: 65 u16 on the levels 0, 1024, ..., 65536, at the start of a
    // record of 65 u16 (92 with `wideCells`). Records of one grid row follow each other.
    const uint16_t* cells;
    uint32_t cellsStride;  // bytes from one grid row of `cells` to the next
    // Curves on the 257 nodes 0, 256, ..., 65536.
    uint32_t inputCurve[257];   // applied first
    uint32_t auxCurve[257];     // not read by the calculator that the system makes
    uint32_t midCurve[257];     // applied after the cell's curve
    uint32_t outputCurve[257];  // applied last
    uint16_t gainQ12;           // tone gain, 4.12
    uint8_t wideOutput;         // not read by the calculator that the system makes
    uint8_t wideCells;          // cell records hold 92 entries instead of 65
    uint8_t reserved[3];
    uint8_t unityGain;  // take the tone gain as 1.0 and ignore `gainQ12`
  };

  // Coefficient sets, in 1/8192.
  static constexpr unsigned kBESSets = 14;
  static constexpr unsigned kBESSetEntries = 72;  // 9 taps x 8 phases, tap-major
  static constexpr unsigned kFSCLSets = 15;
  static constexpr unsigned kFSCLSetEntries = 144;  // 9 taps x 16 phases, tap-major

  /// The one calculator, or null before the system configurator has made it.
  static AlgoMisc* mpInstance;

  /// Stores a new `CreateAlgoMisc()` in `mpInstance`. Called once, by the system configurator's
  /// constructor; it does not look for an earlier calculator.
  static void CreateInstance();

  virtual ~AlgoMisc() = default;

  /// The HPP grid tables. The base form runs the kernel one level at a time; the calculator that
  /// the system makes replaces it with the four-wide form, which gives the same tables.
  virtual void CalcHPPGridLut(const sCalcHPPGridLutConfig* config, int outStride, uint16_t* out,
                              uint16_t* work, float frameGain, bool useGrid, bool flag);

  /// The target curve seen through the inverse of a 33-point curve (optionally remapped by two
  /// 257-node curves), as 257 u16 in `out`. With `out` null, returns the number of points of
  /// the inverse.
  virtual int CalcSBMwMixLut(const uint32_t* remapA, const uint32_t* remapB, const uint16_t* curve,
                             const uint16_t* target, uint16_t* out);

  /// The offsets of the converter that undoes one with the given offsets.
  virtual void CalcSBMwMixCSCOffset(const int* inOffset, const int* outOffset, int* newInOffset,
                                    int* newOutOffset);
  /// The inverse of a 3 x 3 converter matrix in 4.12, row-major; entries beyond the range of s16
  /// saturate. A singular matrix has none: the result is then false and `out` is left as it was,
  /// so that the caller can keep the converter that it has.
  virtual bool CalcSBMwMixCSCCoeffs(const int16_t* matrix, int16_t* out);
  virtual bool CalcMBNRCSC1Coeffs(const int16_t* matrix, int16_t* out);
  /// The inverse of matrix x diag(gains[1], (gains[0] + gains[3]) / 2, gains[2]), likewise.
  virtual bool CalcMBNRCSC2Coeffs(const int16_t* matrix, const uint16_t* gains, int16_t* out);

  /// Gaussian 5 x 5 kernels in the compact forms of the generation-12 blocks. Nothing here.
  virtual void Calc5x5Coeff(float sigma1, float sigma2, bool both, int8_t* kernel1, int8_t* kernel2,
                            bool compact);
  /// The two noise-filter kernels of the MBNR. The base form writes full 25-byte kernels.
  /// `gain` is 8.8. The result carries no meaning.
  virtual int CalcMBNRNFCoeff(uint32_t gain, uint8_t strength1, uint8_t strength2, float noise,
                              int mode, bool halfStrength, int8_t* kernel1, int8_t* kernel2);

  /// 33 inverse-noise words from 33 float deviations at the level knots. Nothing here.
  virtual void CalcMBNRinvStdMemValue(const float* std, uint32_t* out, uint8_t invStdParam,
                                      const uint16_t* invStdA, const int16_t* invStdB);
  /// 33 inverse-noise words (16-bit mantissa) from a noise curve of `count` points.
  virtual void CalcMBNRinvStdMemValue(uint16_t ignored, const int* levels, const uint32_t* stds,
                                      int count, uint32_t* out, uint8_t strength);

  /// The coefficient set for a scaling step in 16.16 and its number, which comes back through
  /// `selection` so that a driver can skip rewriting an unchanged set.
  virtual const int16_t* GetBESCoeffs(uint32_t ratio, int8_t& selection);
  virtual const int16_t* GetBESCoeffs4Taps(uint32_t ratio, int8_t& selection);
  virtual const int16_t* GetFSCLCoeffs(uint32_t ratio, int8_t& selection);

  /// How many input lines the distortion model moves a line by across a width x height frame.
  virtual uint32_t CalcMaxInputTileLines(uint32_t width, uint32_t height, const sGdcCfg* cfg);

  // Operations that only the generation-12 calculator fills in; here they do nothing and leave
  // their outputs as they are.
  virtual void GetMBNRInvStdScale(const uint32_t*& first, const uint32_t*& second);
  virtual void CalcMsMBNRNFCoeff(uint16_t gain, uint8_t strength1, uint8_t strength2,
                                 int8_t* kernel1, int8_t* kernel2);
  virtual void CalcMsMBNRCSC1Coeffs(const int16_t* matrix, int16_t* out);
  virtual void CalcMsMBNRCSC2Coeffs(const int16_t* matrix, const uint16_t* gains, int16_t* out);
  virtual void CalcMsMBNRinvStdMemValue(const uint32_t* std, uint32_t* out, uint8_t strength);
  virtual void GetMsMBNRInvStdScale(const uint32_t*& first, const uint32_t*& second);
  virtual void CalcHRrcvLUT(uint16_t* lut, float level);
  virtual void CalcHRInBlendLUT(uint16_t* lut, float level);
  virtual void CalcHRSoftClipLUT(uint16_t* lut, float level);

  // The polyphase banks. A set is nine groups, one per tap; group t holds tap t of every phase.
  static const int16_t mBESCoeffTable[kBESSets][kBESSetEntries];       // back-end scaler, 8 taps
  static const int16_t mBESCoeffTable4Taps[kBESSets][kBESSetEntries];  // only taps 2-5 non-zero
  static const int16_t mGentleFlatCoeffTable[kFSCLSets][kFSCLSetEntries];  // front scaler
};

/// Makes the calculator of this chip's generation.
AlgoMisc* CreateAlgoMisc();

}  // namespace irisk
