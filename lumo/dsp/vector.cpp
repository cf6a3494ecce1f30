// The routines are plain strided loops; the compiler vectorises the unit-stride case. Exponential
// and logarithm are the classic single-precision range reduction and polynomial, so that they
// give the same values on every build.

#include "lumo/dsp/vector.h"

#include <bit>
#include <cmath>

namespace lumo {
namespace {

inline int64_t At(uint32_t i, int32_t stride) { return static_cast<int64_t>(i) * stride; }

/// A reciprocal estimate good to 8 bits, as the vector unit's estimate instruction gives one.
float ReciprocalEstimate(float x) {
  return std::bit_cast<float>(std::bit_cast<uint32_t>(1.0f / x) & 0xFFFF8000u);
}

float Reciprocal(float x) {
  float e = ReciprocalEstimate(x);
  if (!std::isfinite(e) || e == 0.0f) {
    return e;
  }
  e = e * (2.0f - x * e);
  return e * (2.0f - x * e);
}

}  // namespace

float dsp_exp_one(float x) {
  // Beyond these the result is no longer a normal float.
  constexpr float kHigh = 88.3762626647949f, kLow = -87.3365447504019f;
  constexpr float kLog2e = 1.44269504088896341f;
  constexpr float kLn2High = 0.6933594f, kLn2Low = -0.00021219444f;
  if (std::isnan(x)) {
    return x;
  }
  x = std::fmin(std::fmax(x, kLow), kHigh);
  const float n = std::nearbyint(x * kLog2e);
  const float r = (x - n * kLn2High) - n * kLn2Low;
  float p = 1.9875691500e-4f;
  p = p * r + 1.3981999507e-3f;
  p = p * r + 8.3334519073e-3f;
  p = p * r + 4.1665795894e-2f;
  p = p * r + 1.6666665459e-1f;
  p = p * r + 5.0000001201e-1f;
  const float y = p * r * r + r + 1.0f;
  // 2^n by writing the exponent field; n lies in [-126, 128) after the clamp, and at the top end
  // the product with y < 2 is taken in two halves so that it stays finite.
  const int32_t exponent = static_cast<int32_t>(n);
  if (exponent > 127) {
    return y * 2.0f * std::bit_cast<float>(static_cast<uint32_t>(exponent - 1 + 127) << 23);
  }
  if (exponent < -126) {
    return y * 0.5f * std::bit_cast<float>(static_cast<uint32_t>(exponent + 1 + 127) << 23);
  }
  return y * std::bit_cast<float>(static_cast<uint32_t>(exponent + 127) << 23);
}

float dsp_log_one(float x) {
  constexpr float kLn2 = 0.6931472f;
  constexpr float kSqrtHalf = 0.707106781186547524f;
  if (std::isnan(x) || x < 0.0f) {
    return __builtin_nanf("");
  }
  if (std::isinf(x)) {
    return x;
  }
  if (x < 1.17549435e-38f) {
    return -__builtin_inff();
  }
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  int32_t exponent = static_cast<int32_t>(bits >> 23) - 126;
  float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F000000u);  // in [0.5, 1)
  if (m < kSqrtHalf) {
    exponent -= 1;
    m = m + m - 1.0f;
  } else {
    m = m - 1.0f;
  }
  const float z = m * m;
  float p = 7.0376836292e-2f;
  p = p * m - 1.1514610310e-1f;
  p = p * m + 1.1676998740e-1f;
  p = p * m - 1.2420140846e-1f;
  p = p * m + 1.4249322787e-1f;
  p = p * m - 1.6668057665e-1f;
  p = p * m + 2.0000714765e-1f;
  p = p * m - 2.4999993993e-1f;
  p = p * m + 3.3333331174e-1f;
  const float y = p * m * z - 0.5f * z;
  return m + y + static_cast<float>(exponent) * kLn2;
}

void dsp_mag_squared(const float* pairs, int32_t pairStride, float* out, int32_t outStride,
                     uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const float* pair = pairs + 2 * At(i, pairStride);
    out[At(i, outStride)] = pair[0] * pair[0] + pair[1] * pair[1];
  }
}

float dsp_dot(const float* a, int32_t aStride, const float* b, int32_t bStride, uint32_t count) {
  float sum = 0.0f;
  for (uint32_t i = 0; i < count; ++i) {
    sum = std::fma(a[At(i, aStride)], b[At(i, bStride)], sum);
  }
  return sum;
}

void dsp_int16_to_float(const int16_t* in, int32_t inStride, float* out, int32_t outStride,
                        uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    out[At(i, outStride)] = static_cast<float>(in[At(i, inStride)]);
  }
}

void dsp_mul(const float* a, int32_t aStride, const float* b, int32_t bStride, float* out,
             int32_t outStride, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    out[At(i, outStride)] = a[At(i, aStride)] * b[At(i, bStride)];
  }
}

void dsp_negate(const float* in, int32_t inStride, float* out, int32_t outStride, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    out[At(i, outStride)] =
        std::bit_cast<float>(std::bit_cast<uint32_t>(in[At(i, inStride)]) ^ 0x80000000u);
  }
}

void dsp_add_scalar(const float* in, int32_t inStride, float s, float* out, int32_t outStride,
                    uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    out[At(i, outStride)] = in[At(i, inStride)] + s;
  }
}

void dsp_scale_add_scalar(const float* in, int32_t inStride, float a, float b, float* out,
                          int32_t outStride, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    out[At(i, outStride)] = in[At(i, inStride)] * a + b;
  }
}

void dsp_scale_add_scaled(const float* a, int32_t aStride, float sa, const float* b,
                          int32_t bStride, float sb, float* out, int32_t outStride,
                          uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    out[At(i, outStride)] = a[At(i, aStride)] * sa + b[At(i, bStride)] * sb;
  }
}

void dsp_reciprocal(const float* in, int32_t inStride, float* out, int32_t outStride,
                    uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    out[At(i, outStride)] = Reciprocal(in[At(i, inStride)]);
  }
}

void dsp_sqrt(const float* in, int32_t inStride, float* out, int32_t outStride, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    out[At(i, outStride)] = std::sqrt(in[At(i, inStride)]);
  }
}

float dsp_sum(const float* in, int32_t inStride, uint32_t count) {
  // Four partial sums, as the vector unit keeps them, joined at the end.
  float partial[4] = {};
  for (uint32_t i = 0; i < count; ++i) {
    partial[i % 4] += in[At(i, inStride)];
  }
  return (partial[0] + partial[1]) + (partial[2] + partial[3]);
}

float dsp_mean(const float* in, int32_t inStride, uint32_t count) {
  if (count == 0) {
    return 0.0f;
  }
  return dsp_sum(in, inStride, count) / static_cast<float>(count);
}

void dsp_exp(const float* in, int32_t inStride, float* out, int32_t outStride, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    out[At(i, outStride)] = dsp_exp_one(in[At(i, inStride)]);
  }
}

void dsp_log(const float* in, int32_t inStride, float* out, int32_t outStride, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    out[At(i, outStride)] = dsp_log_one(in[At(i, inStride)]);
  }
}

}  // namespace lumo
