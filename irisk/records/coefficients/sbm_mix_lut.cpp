// The SBM weight-mix table: a target curve seen through the inverse of a tone curve, so that the
// mix is looked up by the value that the curve produced rather than by the one that went in.

#include <algorithm>

#include "irisk/records/coefficients/AlgoMisc.h"
#include "irisk/records/coefficients/linear_interpolate.h"

namespace irisk {
namespace {

constexpr int kNodes = 257;  // 0, 256, ..., 65536
constexpr int kNodeStep = 256;

// The 257-node curve at one value, the last segment extended beyond 65536.
int64_t NodeCurveAt(const uint32_t* curve, int64_t value) {
  const int64_t j = std::clamp<int64_t>(value / kNodeStep + 1, 1, kNodes - 1);
  const int64_t left = (j - 1) * kNodeStep;
  return interpolate_detail::Segment(left, curve[j - 1], left + kNodeStep, curve[j], value,
                                     value >= left && value <= left + kNodeStep);
}

}  // namespace

int AlgoMisc::CalcSBMwMixLut(const uint32_t* remapA, const uint32_t* remapB, const uint16_t* curve,
                             const uint16_t* target, uint16_t* out) {
  // The 33-point curve on the levels 0, 2048, ..., 65536, at every node.
  int samples[33];
  for (int i = 0; i < 33; ++i) {
    samples[i] = curve[i];
  }
  int c[kNodes];
  LinearInterpolate(0, 2048, 65536, samples, 0, kNodeStep, 65536, c);
  for (const uint32_t* remap : {remapA, remapB}) {
    if (remap != nullptr) {
      for (int k = 0; k < kNodes; ++k) {
        c[k] = static_cast<int>(NodeCurveAt(remap, c[k]));
      }
    }
  }

  // Where the curve changes value: (value, node position) pairs, from which the flat stretches of
  // the curve are left out.
  int positions[kNodes];
  int values[kNodes];
  int points = 0;
  positions[points] = 0;
  values[points++] = c[0];
  for (int k = 1; k < kNodes; ++k) {
    if (c[k] != c[k - 1]) {
      positions[points] = kNodeStep * k;
      values[points++] = c[k];
    }
  }
  if (out == nullptr) {
    return points;
  }

  int nodes[kNodes];
  for (int k = 0; k < kNodes; ++k) {
    nodes[k] = kNodeStep * k;
  }
  // The curve with each flat stretch replaced by a ramp to its next value, so that it rises. A
  // curve of one value stays as it is.
  int ramped[kNodes];
  std::copy(c, c + kNodes, ramped);
  LinearInterpolate(points, positions, values, kNodes, nodes, ramped);
  int mix[kNodes];
  for (int k = 0; k < kNodes; ++k) {
    mix[k] = target[k];
  }
  int seen[kNodes];
  LinearInterpolate(kNodes, ramped, mix, kNodes, nodes, seen);
  for (int k = 0; k < kNodes; ++k) {
    out[k] = static_cast<uint16_t>(std::clamp(seen[k], 0, 32768));
  }
  return points;
}

}  // namespace irisk
