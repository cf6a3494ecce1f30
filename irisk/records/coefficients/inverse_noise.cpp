// Inverse-noise tables: for each of 33 signal levels, the inverse of the noise deviation that the
// block's noise reduction expects there, scaled by its strength, as block floating words.

#include <cmath>

#include "irisk/records/coefficients/AlgoMisc.h"
#include "irisk/records/coefficients/AlgoMiscWexa.h"
#include "irisk/records/coefficients/inverse_noise_word.h"
#include "irisk/records/coefficients/linear_interpolate.h"

namespace irisk {
namespace {

constexpr int kLevels = 33;

// The generation-12 blocks' level knots: 0-1024 in steps of 128, then the step doubles at 1024,
// 2048, ..., 32768, up to 65536.
constexpr float kLevelKnots[kLevels] = {
    0,     128,   256,   384,   512,   640,   768,   896,   1024,  1280,  1536,
    1792,  2048,  2560,  3072,  3584,  4096,  5120,  6144,  7168,  8192,  10240,
    12288, 14336, 16384, 20480, 24576, 28672, 32768, 40960, 49152, 57344, 65536};

// The curve (xs[k], ys[k]) evaluated at every knot, the first and last segments extended, with
// one segment cursor moving forward. A segment of zero width takes its left value.
void ResampleAtKnots(const float* xs, const float* ys, float* out) {
  int j = 1;
  for (int k = 0; k < kLevels; ++k) {
    const float q = kLevelKnots[k];
    while (j < kLevels - 1 && q > xs[j]) {
      ++j;
    }
    const float span = xs[j] - xs[j - 1];
    out[k] = span == 0 ? ys[j - 1] : ys[j - 1] + (ys[j] - ys[j - 1]) * (q - xs[j - 1]) / span;
  }
}

constexpr float kQ12 = 4096;
constexpr unsigned kWexaMantissaBits = 7;

// Words that a caller may use as fixed scales; nothing in this system asks for them.
constexpr uint32_t kInvStdScaleFirst[2] = {0x10CA1, 0x10C89};
constexpr uint32_t kInvStdScaleSecond[2] = {0x263DB, 0x2006F};

}  // namespace

// The base form: a noise curve of `count` points (level, deviation in 16.16) resampled at the
// levels 0, 1024, ..., 32768; the words have a 16-bit mantissa.
void AlgoMisc::CalcMBNRinvStdMemValue(uint16_t, const int* levels, const uint32_t* stds, int count,
                                      uint32_t* out, uint8_t strength) {
  int queries[kLevels];
  for (int k = 0; k < kLevels; ++k) {
    queries[k] = 1024 * k;
  }
  uint32_t samples[kLevels] = {};
  LinearInterpolate(count, levels, stds, kLevels, queries, samples);
  const auto factor = static_cast<float>(strength * 0.8 / 128);
  for (int k = 0; k < kLevels; ++k) {
    const float c = static_cast<float>(samples[k]) * factor;
    out[k] = InverseNoiseWord(65536 / c, 16);
  }
}

// The deviation at each knot is the root of the sum of three squared terms: the deviation there,
// and the deviation curve read with its levels stretched by two factors. invStdA holds the first
// term's factor and the two stretches, invStdB the three terms' weights, all in 4.12.
void AlgoMiscWexa::CalcMBNRinvStdMemValue(const float* std, uint32_t* out, uint8_t invStdParam,
                                          const uint16_t* invStdA, const int16_t* invStdB) {
  const float h = invStdA[1] / kQ12;
  const float o = invStdA[2] / kQ12;
  const float k = (invStdB[1] / kQ12) * (invStdA[0] / kQ12);
  const float m = (invStdB[0] / kQ12) * h;
  const float n = (invStdB[2] / kQ12) * o;
  float knots1[kLevels];
  float knots2[kLevels];
  for (int i = 0; i < kLevels; ++i) {
    knots1[i] = h * kLevelKnots[i];
    knots2[i] = o * kLevelKnots[i];
  }
  float a[kLevels];
  float b[kLevels];
  ResampleAtKnots(knots1, std, a);
  ResampleAtKnots(knots2, std, b);
  for (int i = 0; i < kLevels; ++i) {
    const float first = k * std[i];
    const float second = m * a[i];
    const float third = n * b[i];
    const float deviation = std::sqrt(first * first + second * second + third * third);
    const float v = 1 / (invStdParam * 1.1f / 128 * deviation);
    out[i] = InverseNoiseWord(v, kWexaMantissaBits);
  }
}

// std: 33 deviations in the multi-scale block's units; 8388608 = 2^23 is its unit of inverse.
void AlgoMiscWexa::CalcMsMBNRinvStdMemValue(const uint32_t* std, uint32_t* out, uint8_t strength) {
  for (int i = 0; i < kLevels; ++i) {
    const float b = static_cast<float>(strength) * static_cast<float>(std[i]);
    out[i] = InverseNoiseWord(8388608 / b, kWexaMantissaBits);
  }
}

void AlgoMiscWexa::GetMBNRInvStdScale(const uint32_t*& first, const uint32_t*& second) {
  first = kInvStdScaleFirst;
  second = kInvStdScaleSecond;
}

}  // namespace irisk
