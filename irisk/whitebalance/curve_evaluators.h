// The small piecewise-linear curves of the white-balance, lens-shading and tone tuning. Six kinds
// are in use, and they differ where it shows: which segment a value picks, what equal knots give,
// whether the result is clamped, and in which arithmetic. So each has its own function here, named
// for its curve, and none is written in terms of another: tuning data made for one rule would give
// other numbers under its neighbour.
//
// Every function reads only the points that its count names, with the count first limited to the
// room of its table, so a host count can never make one read past the points. None blocks; all are
// safe in any context.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "irisk/records/awb_engine.h"

namespace irisk {

/// A point of a curve held as (x, y) floats.
struct sFloatCurvePoint {
  float x;
  float y;
};

/// The white-balance engine's tuning curve: integer knots, y in Q8, a weight that is never
/// negative. The segment is the first whose upper knot exceeds v; past the last knot the last
/// segment, with its fraction limited to 1; before the first knot the fraction is 0. Equal knots
/// give the upper knot's y. A curve of one point gives that point; of none, 0.
inline float TuningCurveWeight(const sTuningCurvePoint& curve, uint32_t v) {
  const uint32_t n = std::min<uint32_t>(curve.count, kAWBTuningCurvePoints);
  if (n < 2) {
    return n == 1 ? std::max(0.0f, static_cast<float>(curve.y[0]) / 256.0f) : 0.0f;
  }
  uint32_t s = 1;
  while (s < n - 1 && v >= curve.x[s]) {
    ++s;
  }
  const float x0 = static_cast<float>(curve.x[s - 1]);
  const float x1 = static_cast<float>(curve.x[s]);
  const float y0 = static_cast<float>(curve.y[s - 1]);
  const float y1 = static_cast<float>(curve.y[s]);
  if (x1 == x0) {
    return std::max(0.0f, y1 / 256.0f);
  }
  float t = std::min(1.0f, (static_cast<float>(v) - x0) / (x1 - x0));
  if (t < 0.0f) {
    t = 0.0f;
  }
  return std::max(0.0f, (t * y1 + (1.0f - t) * y0) / 256.0f);
}

/// A curve of three knots split at its middle knot (the dual-LED flash tuning): knots 1 and 2 from
/// x[1] up, knots 0 and 1 below; equal knots give the upper knot's y; fraction and result both
/// limited to [0, 1].
inline float ThreeKnotCurve(const float (&x)[3], const float (&y)[3], float v) {
  const unsigned lo = v >= x[1] ? 1 : 0;
  const unsigned hi = lo + 1;
  float value;
  if (x[hi] == x[lo]) {
    value = y[hi];
  } else {
    const float f = std::clamp((v - x[lo]) / (x[hi] - x[lo]), 0.0f, 1.0f);
    value = (1.0f - f) * y[lo] + f * y[hi];
  }
  return std::clamp(value, 0.0f, 1.0f);
}

/// A curve of three (x, y) points, the face assist's: below the middle point the first segment,
/// else the second; t = (v - xa) / (xb - xa) limited to [0, 1] (the segment's yb when xa = xb),
/// y = yb t + (1 - t) ya, limited to [0, 1].
inline float MiddlePointCurve(const sFloatCurvePoint (&points)[3], float v) {
  const sFloatCurvePoint& a = v < points[1].x ? points[0] : points[1];
  const sFloatCurvePoint& b = v < points[1].x ? points[1] : points[2];
  float y;
  if (a.x == b.x) {
    y = b.y;
  } else {
    const float t = std::clamp((v - a.x) / (b.x - a.x), 0.0f, 1.0f);
    y = b.y * t + (1.0f - t) * a.y;
  }
  return std::clamp(y, 0.0f, 1.0f);
}

inline constexpr unsigned kPhotometerCurvePoints = 4;

/// The photometer's curve of 2 to 4 float points (a count outside that range is limited to it):
/// v limited to [x0, x(n-1)], the segment the first with v below its upper point, else the last,
/// straight interpolation in single precision and no limit on the result. Equal knots give the
/// upper point's y.
inline float PhotometerCurve(uint32_t count, const float (&x)[kPhotometerCurvePoints],
                             const float (&y)[kPhotometerCurvePoints], float v) {
  const uint32_t n = std::clamp<uint32_t>(count, 2, kPhotometerCurvePoints);
  v = std::max(v, x[0]);
  v = std::min(v, x[n - 1]);
  uint32_t k = 0;
  while (k < n - 2 && !(v < x[k + 1])) {
    ++k;
  }
  if (x[k + 1] == x[k]) {
    return y[k + 1];
  }
  return y[k] + (y[k + 1] - y[k]) * (v - x[k]) / (x[k + 1] - x[k]);
}

/// The tone curve's lux-table setting: fewer than 2 points give the first value; otherwise the
/// first point e >= 1 with lux <= lux[e], and the values of e - 1 and e weighted by the distances
/// to the far point, in integers (truncating). A lux past the last point gives 0, as does a point
/// whose two distances are both 0. `count` is limited to the tables' room.
inline int16_t LuxTableSetting(uint32_t count, std::span<const uint16_t> lux,
                               std::span<const int16_t> value, uint16_t at) {
  const uint32_t n = std::min<uint64_t>({count, lux.size(), value.size()});
  if (n < 2) {
    return value.empty() ? 0 : value[0];
  }
  for (uint32_t e = 1; e < n; ++e) {
    if (at <= lux[e]) {
      const int64_t dLow = std::abs(int64_t{at} - lux[e - 1]);
      const int64_t dHigh = std::abs(int64_t{at} - lux[e]);
      if (dLow + dHigh == 0) {
        return 0;
      }
      return static_cast<int16_t>((value[e - 1] * dHigh + value[e] * dLow) / (dLow + dHigh));
    }
  }
  return 0;
}

inline constexpr unsigned kModulationPoints = 4;

/// The lens-shading modulation weight of a brightness index, on a table of 1 to 4 descending
/// breakpoints (a count outside that range is limited to it): the first weight at or above the
/// first breakpoint, the last at or below the last, else the straight line between the two
/// breakpoints around the index, in signed 64-bit, truncating. A table that is not descending
/// gives 256.
inline int32_t ComputeModulationWeight(uint32_t count,
                                       const uint32_t (&breakpoint)[kModulationPoints],
                                       const int32_t (&weight)[kModulationPoints], uint32_t index) {
  const uint32_t n = std::clamp<uint32_t>(count, 1, kModulationPoints);
  if (index >= breakpoint[0]) {
    return weight[0];
  }
  if (index <= breakpoint[n - 1]) {
    return weight[n - 1];
  }
  for (uint32_t k = 0; k + 1 <= n - 1; ++k) {
    if (breakpoint[k + 1] <= index) {
      const int64_t above = std::abs(int64_t{breakpoint[k]} - index);
      const int64_t below = std::abs(int64_t{index} - breakpoint[k + 1]);
      if (above + below == 0) {
        return weight[k];
      }
      return static_cast<int32_t>((weight[k] * below + weight[k + 1] * above) / (above + below));
    }
  }
  return 256;
}

}  // namespace irisk
