// Strided vector routines for the keyword front end and the network layers.
//
// Element i of a vector given as (pointer, stride) lies at pointer[i x stride]; a stride of -1
// walks down from the pointer. A count of 0 leaves the output untouched (`dsp_dot` then gives 0).
// None blocks or allocates; all may run in an interrupt handler.
#pragma once

#include <cstdint>

namespace lumo {

/// out[i] = re^2 + im^2 over interleaved complex pairs (the stride counts pairs).
void dsp_mag_squared(const float* pairs, int32_t pairStride, float* out, int32_t outStride,
                     uint32_t count);
/// The sum of a[i] x b[i], each term fused into the running sum.
float dsp_dot(const float* a, int32_t aStride, const float* b, int32_t bStride, uint32_t count);
void dsp_int16_to_float(const int16_t* in, int32_t inStride, float* out, int32_t outStride,
                        uint32_t count);
void dsp_mul(const float* a, int32_t aStride, const float* b, int32_t bStride, float* out,
             int32_t outStride, uint32_t count);
/// Flips the sign bit of each value, so that NaNs and zeros change sign too.
void dsp_negate(const float* in, int32_t inStride, float* out, int32_t outStride, uint32_t count);
void dsp_add_scalar(const float* in, int32_t inStride, float s, float* out, int32_t outStride,
                    uint32_t count);
/// out[i] = in[i] x a + b.
void dsp_scale_add_scalar(const float* in, int32_t inStride, float a, float b, float* out,
                          int32_t outStride, uint32_t count);
/// out[i] = a[i] x sa + b[i] x sb.
void dsp_scale_add_scaled(const float* a, int32_t aStride, float sa, const float* b,
                          int32_t bStride, float sb, float* out, int32_t outStride, uint32_t count);
/// 1 / in[i], from a coarse estimate refined by two Newton steps.
void dsp_reciprocal(const float* in, int32_t inStride, float* out, int32_t outStride,
                    uint32_t count);
void dsp_sqrt(const float* in, int32_t inStride, float* out, int32_t outStride, uint32_t count);
float dsp_sum(const float* in, int32_t inStride, uint32_t count);
/// The sum divided by the count; 0 for no values.
float dsp_mean(const float* in, int32_t inStride, uint32_t count);
/// e^in[i], the argument clamped to the float range.
void dsp_exp(const float* in, int32_t inStride, float* out, int32_t outStride, uint32_t count);
/// ln in[i]: negative gives NaN, 0 and subnormals minus infinity, infinity itself, NaN NaN.
void dsp_log(const float* in, int32_t inStride, float* out, int32_t outStride, uint32_t count);

/// Scalar forms of the two above, the same arithmetic.
float dsp_exp_one(float x);
float dsp_log_one(float x);

}  // namespace lumo
