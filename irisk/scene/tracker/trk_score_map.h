// The numbers of a score map: the network's half-precision cells, and the sub-cell position of a
// peak from the parabola through five cells around it.
#pragma once

#include <cstdint>

namespace irisk {

/// An IEEE half-precision value as a float: normal and subnormal values exactly, infinities as
/// infinities, any NaN as a quiet NaN.
float acTrkHalfToFloat(uint16_t half);

/// The vertex, in 0..4, of the least-squares parabola through samples[0..4] at x = 0..4 (2 is the
/// peak cell): a maximum beyond the samples stops at 4, a fit without a maximum ahead gives 0, and
/// a straight line, which has none, gives 2.
float acTrkParabolaVertex(const float* samples);

}  // namespace irisk
