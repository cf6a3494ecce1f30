// Gaussian 5 x 5 kernels of the multi-band noise reduction. Element (dy, dx) of a kernel weighs
// the neighbour at squared distance d^2 = dy^2 + dx^2 by exp(-d^2 / (2 sigma^2)), relative to the
// centre; by symmetry only d^2 = 1, 2, 4, 5 and 8 occur. Sigma grows with the strength (1/128)
// and, for the first kernel, with the noise that the gain brings.

#include <cmath>

#include "base/arithmetic.h"
#include "irisk/records/coefficients/AlgoMisc.h"
#include "irisk/records/coefficients/AlgoMiscWexa.h"
#include "irisk/records/coefficients/gain_nodes.h"

namespace irisk {
namespace {

constexpr int kSquaredDistances[5] = {1, 2, 4, 5, 8};
constexpr int kKernelEntries = 25;

// Weights of d^2 = 1, 2, 4, 5, 8 (those past `used` stay 0): trunc(centre * g + bias).
struct sWeights {
  int8_t w1, w2, w4, w5, w8;
};

sWeights GaussianWeights(float sigma, float centre, float bias, int used) {
  int8_t w[5] = {};
  if (sigma != 0) {
    for (int i = 0; i < used; ++i) {
      const float g = std::exp(-kSquaredDistances[i] / (2 * sigma * sigma));
      w[i] = base::SaturatingCast<int8_t>(centre * g + bias);
    }
  }
  return {w[0], w[1], w[2], w[3], w[4]};
}

void FullKernel(const sWeights& w, int8_t centre, int8_t* kernel) {
  const int8_t k[kKernelEntries] = {
      w.w8, w.w5, w.w4,   w.w5, w.w8,  //
      w.w5, w.w2, w.w1,   w.w2, w.w5,  //
      w.w4, w.w1, centre, w.w1, w.w4,  //
      w.w5, w.w2, w.w1,   w.w2, w.w5,  //
      w.w8, w.w5, w.w4,   w.w5, w.w8,
  };
  for (int e = 0; e < kKernelEntries; ++e) {
    kernel[e] = k[e];
  }
}

// The quadrant dy, dx = 0..2 of a kernel, entry 3 dy + dx.
void QuadrantKernel(const sWeights& w, int8_t centre, int8_t* kernel) {
  const int8_t k[9] = {centre, w.w1, w.w4, w.w1, w.w2, w.w5, w.w4, w.w5, w.w8};
  for (int e = 0; e < 9; ++e) {
    kernel[e] = k[e];
  }
}

// The noise-filter factor of the generation-12 MBNR at the gain nodes.
constexpr float kNoiseFilterRow[5] = {0.475f, 0.65f, 0.825f, 1.0f, 1.0f};

}  // namespace

// The base form: full 25-byte kernels with a centre of 64. With mode 0 the first kernel's sigma
// follows the gain (a line from 0.475 at unity gain to 0.8 at 64, flat beyond) and only its
// nearest ring is used; with mode > 0 a second kernel is made from strength2.
int AlgoMisc::CalcMBNRNFCoeff(uint32_t gain, uint8_t strength1, uint8_t strength2, float, int mode,
                              bool, int8_t* kernel1, int8_t* kernel2) {
  constexpr int8_t kCentre = 64;
  float sigma1;
  if (mode != 0) {
    sigma1 = strength1 * 0.9f / 128;
  } else {
    for (int e = 0; e < kKernelEntries; ++e) {
      kernel2[e] = 0;
    }
    const float h = gain / 256.0f;
    const float f = h <= 64 ? 0.475f + (h - 1) * (0.8f - 0.475f) / 63 : 0.8f;
    sigma1 = f * strength1 / 128;
  }
  FullKernel(GaussianWeights(sigma1, 64, 0.5f, mode > 0 ? 5 : 2), kCentre, kernel1);
  if (mode > 0) {
    const float sigma2 = strength2 * 1.8f / 128;
    FullKernel(GaussianWeights(sigma2, 64, 0.5f, 5), kCentre, kernel2);
  }
  return 0;
}

void AlgoMiscWexa::Calc5x5Coeff(float sigma1, float sigma2, bool both, int8_t* kernel1,
                                int8_t* kernel2, bool compact) {
  constexpr int8_t kCentre = 63;
  constexpr float kBias = 0.499f;
  const sWeights w1 = GaussianWeights(sigma1, 63, kBias, both ? 5 : 2);
  if (compact && both) {
    QuadrantKernel(w1, kCentre, kernel1);
  } else if (compact) {
    kernel1[0] = kCentre;
    kernel1[1] = w1.w1;
    kernel1[2] = w1.w2;
  } else {
    FullKernel(w1, kCentre, kernel1);
  }
  if (both) {
    const sWeights w2 = GaussianWeights(sigma2, 63, kBias, 5);
    if (compact) {
      QuadrantKernel(w2, kCentre, kernel2);
    } else {
      FullKernel(w2, kCentre, kernel2);
    }
  }
}

int AlgoMiscWexa::CalcMBNRNFCoeff(uint32_t gain, uint8_t strength1, uint8_t strength2, float noise,
                                  int mode, bool halfStrength, int8_t* kernel1, int8_t* kernel2) {
  float sigma1;
  if (mode != 0) {
    sigma1 = 1.2f * strength1 / 128;
  } else {
    kernel2[0] = kernel2[1] = kernel2[2] = 0;
    if (halfStrength) {
      sigma1 = 0.5f * strength1 / 128;
    } else {
      float spread = std::sqrt(noise) * GainNodeInterpolate(kNoiseFilterRow, gain / 256.0f);
      // Also where the noise is negative and its root NaN.
      if (!(spread > 0.475f)) {
        spread = 0.475f;
      }
      sigma1 = spread * strength1 / 128;
    }
  }
  const float sigma2 = mode > 0 ? 1.2f * strength2 / 128 : 0;
  Calc5x5Coeff(sigma1, sigma2, mode > 0, kernel1, kernel2, true);
  return 0;
}

}  // namespace irisk
