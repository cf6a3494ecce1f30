/*
 * Maps a measured gyro interval to a nominal rate, the number of inputs per 20 ms output, and the
 * bounds within which that choice stays valid.
 */
#include "lumo/motion/gyro_interval.h"

#include <cmath>
#include <cstddef>

namespace lumo::motion {
namespace {

// Must stay in ascending order: the bounds are midpoints between neighbours.
constexpr uint32_t kIntervals[] = {1000, 1250, 2500, 5000, 10000, 20000};
constexpr size_t kCount = sizeof kIntervals / sizeof kIntervals[0];
constexpr uint16_t kNoUpperBound = 0xffff;

}  // namespace

sGyroInterval SelectGyroInterval(uint32_t measuredUs) {
  if (measuredUs >= kPassThroughUs) {
    return {.nominalUs = measuredUs,
            .lowerUs = kPassThroughUs - 1,
            .upperUs = kNoUpperBound,
            .passThrough = true,
            .every = 1,
            .dtSeconds = static_cast<float>(measuredUs) * 1e-6f};
  }
  size_t best = 0;
  for (size_t i = 1; i < kCount; ++i) {
    const uint32_t distance =
        measuredUs > kIntervals[i] ? measuredUs - kIntervals[i] : kIntervals[i] - measuredUs;
    const uint32_t bestDistance = measuredUs > kIntervals[best] ? measuredUs - kIntervals[best]
                                                                : kIntervals[best] - measuredUs;
    // Accepting equality gives a tie to the later, longer entry: 7500 lies midway between 5000 and
    // 10000 and takes 10000.
    if (distance <= bestDistance) {
      best = i;
    }
  }
  const uint32_t nominal = kIntervals[best];
  const float dt = static_cast<float>(nominal) * 1e-6f;
  // For a measured 5100 the nominal is 5000, which gives 4 inputs per output and bounds of 3750
  // and 7500.
  const long every = std::lround(kDecimatedPeriodSeconds / dt);
  return {.nominalUs = nominal,
          .lowerUs = static_cast<uint16_t>(best == 0 ? 0 : (kIntervals[best - 1] + nominal) / 2),
          .upperUs = best + 1 == kCount
                         ? kNoUpperBound
                         : static_cast<uint16_t>((nominal + kIntervals[best + 1]) / 2),
          .passThrough = false,
          .every = every < 1 ? 1u : static_cast<uint32_t>(every),
          .dtSeconds = dt};
}

}  // namespace lumo::motion
