// Piecewise-linear resampling of integer curves, as the calculators and the fusion driver use it.
//
// The arithmetic is 64-bit integer and every division truncates toward zero; a zero divisor gives
// 0 and a divisor of -1 negates (as arm64 divides). Queries must not decrease: one segment cursor
// moves forward through the curve for all of them. Queries outside the curve are extrapolated
// along its first or last segment.
#pragma once

#include <cstdint>

#include "base/arithmetic.h"

namespace irisk {
namespace interpolate_detail {

// The value at q of the segment from (x0, y0) to (x1, y1); `inside` chooses the weighted form of
// a query within the segment, otherwise the value is projected from (x0, y0).
inline int64_t Segment(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t q, bool inside) {
  using base::DivideOrZero;
  using base::WrappingAdd;
  using base::WrappingMultiply;
  using base::WrappingSubtract;
  const int64_t span = x1 - x0;
  if (inside) {
    return DivideOrZero(WrappingAdd(WrappingMultiply(y0, x1 - q), WrappingMultiply(y1, q - x0)),
                        span);
  }
  return WrappingAdd(y0, DivideOrZero(WrappingMultiply(q - x0, WrappingSubtract(y1, y0)), span));
}

}  // namespace interpolate_detail

/// Resamples the n points (xs[i], ys[i]), xs rising, at the m queries qs. Fewer than two points
/// give nothing.
template <typename Value>
void LinearInterpolate(int n, const int* xs, const Value* ys, int m, const int* qs, Value* out) {
  if (n < 2) {
    return;
  }
  int j = 1;
  for (int i = 0; i < m; ++i) {
    const int q = qs[i];
    while (j < n - 1 && q > xs[j]) {
      ++j;
    }
    const bool inside = q >= xs[j - 1] && q <= xs[j];
    out[i] = static_cast<Value>(interpolate_detail::Segment(
        xs[j - 1], static_cast<int64_t>(ys[j - 1]), xs[j], static_cast<int64_t>(ys[j]), q, inside));
  }
}

/// The same for a curve sampled at x0, x0 + step, ..., xLast and the queries q0, q0 + qStep, ...,
/// qLast, both ends included. Nothing is written when qLast < q0 or either step is not positive.
template <typename Value>
void LinearInterpolate(int x0, int step, int xLast, const Value* ys, int q0, int qStep, int qLast,
                       Value* out) {
  if (qLast < q0 || step <= 0 || qStep <= 0 || xLast < x0) {
    return;
  }
  const int64_t points = base::DivideOrZero<int64_t>(static_cast<int64_t>(xLast) - x0, step) + 1;
  if (points < 2) {
    return;
  }
  int64_t j = 1;
  int i = 0;
  for (int64_t q = q0; q <= qLast; q += qStep, ++i) {
    while (j < points - 1 && q > x0 + j * step) {
      ++j;
    }
    const int64_t left = x0 + (j - 1) * step;
    const int64_t right = left + step;
    const bool inside = q >= left && q <= right;
    out[i] = static_cast<Value>(interpolate_detail::Segment(
        left, static_cast<int64_t>(ys[j - 1]), right, static_cast<int64_t>(ys[j]), q, inside));
  }
}

}  // namespace irisk
